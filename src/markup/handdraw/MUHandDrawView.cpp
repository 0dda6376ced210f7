/*
 * Smooths touch points into cubic curves and keeps the drawing until it is handed over.
 * touchesBegan opens a sub-path, touchesMoved adds a curve whenever enough points have gathered in
 * pts_, and finishStroke draws the rest when the touch ends or is cancelled. Strokes add up in
 * path_ until done() or cancel() empties it; without a delegate neither does anything.
 */
#include "markup/handdraw/MUHandDrawView.h"

#include <algorithm>

#include "markup/render/MUAnnotationRender.h"
#include "platform/Bundle.h"
#include "platform/graphics/Text.h"

namespace {

platform::Point muHandPoint(KSGPoint p) {
    return platform::Point{p.x, p.y};
}

KSGPoint muHandMid(KSGPoint a, KSGPoint b) {
    return KSGPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

} // namespace

MUHandDrawView::MUHandDrawView(const KSGRect& frame, std::shared_ptr<MUAnnotationStyle> style,
                               MUHandDrawViewDelegate* delegate)
    : delegate_(delegate), style_(std::move(style)), frame_(frame) {
    tipsText_ = platform::Bundle::main()->localizedStringForKeyValueTable(
        "PhotoMarkup_HandDraw_Tips", std::nullopt);
    double w = style_ ? style_->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 3) : 3;
    // A width of 1 or less becomes 3, while 1.5 is kept.
    lineWidth_ = w <= 1 ? 3 : w;
}

void MUHandDrawView::touchesBegan(KSGPoint point) {
    ctr_ = 0;
    strokeHasCurve_ = false;
    pts_[0] = point;
    path_.moveTo(muHandPoint(point));
    hideTipsAnimated();
}

void MUHandDrawView::touchesMoved(KSGPoint point) {
    if (ctr_ >= 3)
        return;
    pts_[++ctr_] = point;
    // The curve ends halfway between the last two points, so the next one leaves in the same
    // direction and the joint shows no corner. For 0, 10, 20, 30 along x it runs from 0 with
    // controls 10 and 20 to 25; then 25 and 30 become the first two points, and later curves need
    // two more moves each.
    if (ctr_ == 3) {
        KSGPoint m = muHandMid(pts_[2], pts_[3]);
        path_.curveTo(muHandPoint(pts_[1]), muHandPoint(pts_[2]), muHandPoint(m));
        pts_[0] = m;
        pts_[1] = pts_[3];
        ctr_ = 1;
        strokeHasCurve_ = true;
        setNeedsDisplay();
    }
}

void MUHandDrawView::touchesEnded(KSGPoint) {
    finishStroke();
    // A tap adds no curve and so nothing "done" could hand over.
    if (strokeHasCurve_)
        doneEnabled_ = true;
}

void MUHandDrawView::touchesCancelled() {
    finishStroke();
}

void MUHandDrawView::finishStroke() {
    // Draws the points no full curve has used. In the example above ctr_ is 1, and a straight
    // piece from 25 to 30 with both controls at 27.5 brings the ink up to the last move. After a
    // tap ctr_ is 0 and path_ keeps a lone move.
    if (ctr_ == 2) {
        path_.curveTo(muHandPoint(pts_[1]), muHandPoint(pts_[1]), muHandPoint(pts_[2]));
        strokeHasCurve_ = true;
    } else if (ctr_ == 1) {
        platform::Point c = muHandPoint(muHandMid(pts_[0], pts_[1]));
        path_.curveTo(c, c, muHandPoint(pts_[1]));
        strokeHasCurve_ = true;
    }
    ctr_ = 0;
    setNeedsDisplay();
}

void MUHandDrawView::done() {
    if (!delegate_)
        return;
    std::shared_ptr<MUAnnotation> annotation = MUAnnotationWithDrawnPath(path_);
    // The path is emptied before the delegate hears of it: the owner usually
    // removes and frees the overlay from within the call.
    path_ = platform::Path();
    setNeedsDisplay();
    // When the path held nothing but taps there is no annotation, and the delegate is not called.
    if (annotation)
        delegate_->handDrawViewDidFinishDrawingShape(this, annotation);
}

void MUHandDrawView::cancel() {
    if (!delegate_)
        return;
    path_ = platform::Path();
    setNeedsDisplay();
    delegate_->handDrawViewDidFinishDrawingShape(this, nullptr);
}

void MUHandDrawView::hideTipsAnimated() {
    tipsVisible_ = false;
}

MUHandDrawView::Layout MUHandDrawView::layoutSubviews(const MUEdgeInsets& insets) const {
    double w = frame_.size.width, h = frame_.size.height;
    Layout layout;
    if (tipsVisible_) {
        platform::TextAttributes attributes;
        attributes.font = platform::Font::systemFont(15);
        // The text wraps 32 points from either side. The lower bound of 0 keeps a tiny frame from
        // giving a negative limit.
        platform::Size fit = platform::measureText(
            tipsText_, attributes, platform::Size{std::max(0.0, w - 64), std::max(0.0, h - 74)});
        layout.tips = KSGRect{{(w - fit.width) / 2, 74}, {fit.width, fit.height}};
    }
    // In a 375 by 667 frame with a bottom inset of 34, "done" lands at 315, 573 and "cancel" at
    // 219, 573, which leaves 48 points between them.
    layout.doneButton =
        KSGRect{{w - 12 - kButtonSide - insets.right, h - 12 - kButtonSide - insets.bottom},
                {kButtonSide, kButtonSide}};
    layout.cancelButton = layout.doneButton;
    layout.cancelButton.origin.x -= 96;
    return layout;
}

void MUHandDrawView::drawInContext(platform::GraphicsContext* context) const {
    if (!context || path_.isEmpty())
        return;
    context->saveState();
    double a = style_ ? style_->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDAlpha, 1) : 1;
    if (a >= 0 && a < 0.99)
        context->setAlpha(a);
    platform::Color ink{0, 1, 0, 1};
    if (style_)
        ink = *style_->colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, ink);
    context->setStrokeColor(ink);
    context->setLineWidth(lineWidth_);
    context->setLineCap(platform::LineCap::Round);
    context->setLineJoin(platform::LineJoin::Round);
    context->beginPath();
    context->addPath(path_);
    context->strokePath();
    context->restoreState();
}
