/*
 * Provides two independent views. One packs its subviews into wrapping rows at their present
 * sizes, using the same walk to measure the height and to set the frames. The other draws a
 * rounded box divided by horizontal lines, from parameters that its constructor sets to defaults.
 */
#include "uikit/container/KSLayoutRowView.h"

#include <algorithm>

#include "platform/Screen.h"
#include "uikit/drawing/KSDrawingHelpers.h"

using platform::Rect;

KSLayoutRowView::KSLayoutRowView(const Rect& frame) : View(frame) {
    setAutoresizesSubviews(false);
}

// With margins of 10, gaps of 5 and a width of 320, views of 100 by 30 start at 10 and 115; a
// third would end at 320, past 310, so it wraps to y 45 and the height is 85. Without subviews the
// result is the top and bottom margins.
double KSLayoutRowView::bestHeightThatFitsWidthLayoutSubviews(double width, bool layout) {
    const platform::EdgeInsets& m = edgeMargin_;
    double x = m.left, y = m.top, rowHeight = 0;
    for (const auto& view : subviews()) {
        double w = view->bounds().width, h = view->bounds().height;
        // The height test keeps a view too wide for any row from wrapping off a row that is still
        // empty.
        if (x + w > width - m.right && rowHeight > 0) {
            x = m.left;
            y += rowHeight + gapSpacing_.height;
            rowHeight = 0;
        }
        if (layout)
            view->setFrame(Rect{x, y, w, h});
        rowHeight = std::max(rowHeight, h);
        x += w + gapSpacing_.width;
    }
    return y + rowHeight + m.bottom;
}

double KSLayoutRowView::bestHeightThatFitsWidth(double width) {
    return bestHeightThatFitsWidthLayoutSubviews(width, false);
}

void KSLayoutRowView::layoutSubviews() {
    View::layoutSubviews();
    bestHeightThatFitsWidthLayoutSubviews(bounds().width, true);
}

void KSLayoutRowView::didAddSubview(platform::View* subview) {
    View::didAddSubview(subview);
    setNeedsLayout();
}

void KSLayoutRowView::willRemoveSubview(platform::View* subview) {
    View::willRemoveSubview(subview);
    setNeedsLayout();
}

KSRoundRectRowView::KSRoundRectRowView(const Rect& frame) : View(frame) {
    resetAllParamsToDefault();
}

// Only sets the fields and asks for no redraw, so a view already on screen shows the new values at
// its next drawing.
void KSRoundRectRowView::resetAllParamsToDefault() {
    double scale = platform::mainScreenScale();
    // One pixel, at least half a point.
    borderWidth_ = scale > 1 ? std::max(1 / scale, 0.5) : 1;
    // Equal red, green and blue give greys; the fourth component, set below, is the opacity.
    for (int i = 0; i < 3; ++i) {
        fillColorComponents_[i] = 247 / 255.0;
        borderColorComponents_[i] = 214 / 255.0;
    }
    fillColorComponents_[3] = 1;
    borderColorComponents_[3] = 1;
    roundCornerRadius_ = 8;
    rowHeight_ = 44;
    hideLines_ = false;
}

void KSRoundRectRowView::setHideLines(bool hide) {
    if (hide == hideLines_)
        return;
    hideLines_ = hide;
    setNeedsDisplay();
}

void KSRoundRectRowView::drawRect(const Rect& rect) {
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    const double* f = fillColorComponents_;
    const double* b = borderColorComponents_;
    KSGRect aligned = KSRectAlignedForStroke(KSGRectFromPlatform(rect), borderWidth_);
    context->setFillColor(platform::Color{f[0], f[1], f[2], f[3]});
    context->setStrokeColor(platform::Color{b[0], b[1], b[2], b[3]});
    context->setLineWidth(borderWidth_);
    context->beginPath();
    context->addPath(KSCreateRoundedRectPath(aligned, roundCornerRadius_));
    // Hiding the lines drops the border as well as the dividers, leaving the plain fill.
    context->drawPath(hideLines_ ? platform::PathDrawingMode::Fill
                                 : platform::PathDrawingMode::FillStroke);
    if (hideLines_)
        return;
    Rect a = KSPlatformRect(aligned);
    context->beginPath();
    bool any = false;
    // Stops half a row before the bottom, so the last row is never a thin strip. With rows of 44,
    // a height of 132 gets lines at 44 and 88, while 100 gets one at 44 and a last row of 56.
    // rowHeight_ must be above zero for the loop to advance.
    for (double y = a.y + rowHeight_; y < a.y + a.height - rowHeight_ / 2; y += rowHeight_) {
        platform::Path line;
        line.moveTo(platform::Point{a.x, y});
        line.lineTo(platform::Point{a.x + a.width, y});
        context->addPath(line);
        any = true;
    }
    if (any)
        context->strokePath();
}
