/*
 * Draws a scanner model that is not itself part of the view tree. This view therefore hands the
 * model its size and layout by hand and asks for a redraw; drawRect then reads the mask and the
 * indicator band back from the model and paints them with cairo.
 */
#include "documents/qr/TRQRCodeScannerHostView.h"

#include "platform/graphics/GraphicsContext.h"

namespace {

platform::Rect qrHostRect(const KSGRect& r) {
    return platform::Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

} // namespace

// The model's frame starts at 0,0, so its rects need no shift to be in this view's coordinates.
TRQRCodeScannerHostView::TRQRCodeScannerHostView(const platform::Rect& frame, double cropBoxSize)
    : platform::View(frame), scanner_(std::make_shared<KSQRCodeScannerView>(
                                 KSGRect{{0, 0}, {frame.width, frame.height}}, cropBoxSize)) {}

platform::Rect TRQRCodeScannerHostView::cropBoxFrame() const {
    return qrHostRect(scanner_->cropBoxFrame());
}

void TRQRCodeScannerHostView::layoutSubviews() {
    platform::View::layoutSubviews();
    const platform::Rect b = bounds();
    scanner_->setFrame(KSGRect{{0, 0}, {b.width, b.height}});
    scanner_->layoutSubviews();
    setNeedsDisplay();
}

void TRQRCodeScannerHostView::drawRect(const platform::Rect&) {
    auto* context = platform::GraphicsContext::current();
    if (!context)
        return;
    cairo_t* cr = context->cairo();
    if (auto mask = scanner_->maskView()) {
        cairo_save(cr);
        // The mask draws from its own origin; the shift is undone before the line is drawn.
        const KSGRect frame = mask->frame();
        cairo_translate(cr, frame.origin.x, frame.origin.y);
        mask->drawRect(cr);
        cairo_restore(cr);
    }
    if (!scanner_->isIndicatorHidden()) {
        // The line sits in the middle of the indicator's band.
        const KSGRect band = scanner_->indicatorFrame();
        // A band at y 100 and 40 high gives y 120: the solid line covers 119 to 121, the faint
        // glow 116 to 124.
        const double y = band.origin.y + band.size.height / 2;
        cairo_save(cr);
        cairo_rectangle(cr, band.origin.x, y - 1, band.size.width, 2);
        cairo_set_source_rgba(cr, 0.2, 0.85, 0.35, 0.9);
        cairo_fill(cr);
        cairo_rectangle(cr, band.origin.x, y - 4, band.size.width, 8);
        cairo_set_source_rgba(cr, 0.2, 0.85, 0.35, 0.2);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}
