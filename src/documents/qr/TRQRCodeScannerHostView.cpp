#include "documents/qr/TRQRCodeScannerHostView.h"

#include "platform/graphics/GraphicsContext.h"

namespace {

platform::Rect qrHostRect(const KSGRect& r) {
    return platform::Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

} // namespace

TRQRCodeScannerHostView::TRQRCodeScannerHostView(const platform::Rect& frame, double cropBoxSize)
    : platform::View(frame),
      scanner_(std::make_shared<KSQRCodeScannerView>(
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

void TRQRCodeScannerHostView::drawRect(const platform::Rect& rect) {
    platform::View::drawRect(rect);
    auto* context = platform::GraphicsContext::current();
    if (!context)
        return;
    cairo_t* cr = context->cairo();
    if (auto mask = scanner_->maskView()) {
        cairo_save(cr);
        const KSGRect frame = mask->frame();
        cairo_translate(cr, frame.origin.x, frame.origin.y);
        mask->drawRect(cr);
        cairo_restore(cr);
    }
    if (!scanner_->isIndicatorHidden()) {
        const KSGRect line = scanner_->indicatorFrame();
        cairo_save(cr);
        cairo_rectangle(cr, line.origin.x, line.origin.y, line.size.width,
                        std::max(line.size.height, 2.0));
        cairo_set_source_rgba(cr, 0.2, 0.8, 0.3, 0.8);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}
