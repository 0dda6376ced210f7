/*
 * Puts the hand-drawing model on screen. The touch handlers feed drawing_ and then call syncParts,
 * which copies the model's state back to the label, the "done" button and the redraw flag. Layout
 * goes the same way: the view gives its size and safe area to the model and applies the frames
 * that come back. The buttons call done() and cancel() on the model directly, and the model calls
 * the delegate.
 */
#include "markup/handdraw/MUHandDrawOverlayView.h"

#include "foundation/image/KSImageNamed.h"
#include "platform/graphics/GraphicsContext.h"
#include "ui/Touch.h"

using platform::Rect;

namespace {

std::shared_ptr<platform::Button> handDrawButton(const std::string& imageName) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setImageForState(KSImageNamed(imageName), platform::ControlStateNormal);
    // The pressed picture is found by name, so "markup_btn_save" needs a "markup_btn_save_hl"
    // beside it.
    button->setImageForState(KSImageNamed(imageName + "_hl"), platform::ControlStateHighlighted);
    button->setFrame(Rect{0, 0, MUHandDrawView::kButtonSide, MUHandDrawView::kButtonSide});
    return button;
}

KSGRect handDrawRect(const Rect& r) {
    return KSGRect{{r.x, r.y}, {r.width, r.height}};
}

Rect handDrawPlatformRect(const KSGRect& r) {
    return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

} // namespace

MUHandDrawOverlayView::MUHandDrawOverlayView(const Rect& frame,
                                             std::shared_ptr<MUAnnotationStyle> style,
                                             MUHandDrawViewDelegate* delegate)
    : View(frame),
      drawing_(handDrawRect(Rect{0, 0, frame.width, frame.height}), std::move(style), delegate) {
    setMultipleTouchEnabled(false);
    setBackgroundColor(drawing_.backgroundColor());
    setOpaque(false);
    setAutoresizesSubviews(false);

    tips_ = std::make_shared<platform::Label>();
    tips_->setNumberOfLines(0);
    tips_->setTextColor(platform::Color::whiteColor());
    // Keep this size equal to the one MUHandDrawView::layoutSubviews measures with, or the text
    // will not fit the frame computed there.
    tips_->setFont(platform::Font::systemFont(15));
    tips_->setBackgroundColor(std::nullopt);
    tips_->setOpaque(false);
    tips_->setShadowColor(platform::Color{0, 0, 0, 1});
    tips_->setShadowOpacity(0.3);
    tips_->setShadowOffset(platform::Size{1, 1});
    tips_->setShadowRadius(0);
    tips_->setText(drawing_.tipsText());
    tips_->setUserInteractionEnabled(false);
    addSubview(tips_);

    doneButton_ = handDrawButton("markup_btn_save");
    doneButton_->setEnabled(false);
    // The delegate may free this view during the call, so the action must touch nothing after
    // done().
    doneButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { drawing_.done(); },
        platform::ControlEventTouchUpInside);
    addSubview(doneButton_);
    cancelButton_ = handDrawButton("markup_btn_back");
    cancelButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { drawing_.cancel(); },
        platform::ControlEventTouchUpInside);
    addSubview(cancelButton_);
}

void MUHandDrawOverlayView::layoutSubviews() {
    Rect b = bounds();
    // The model needs the new size first, since its layoutSubviews computes from the stored frame.
    // The origin stays at 0, 0 because touches and ink are in this view's own coordinates.
    drawing_.setFrame(handDrawRect(Rect{0, 0, b.width, b.height}));
    platform::EdgeInsets safe = safeAreaInsets();
    MUHandDrawView::Layout layout =
        drawing_.layoutSubviews(MUEdgeInsets{safe.top, safe.left, safe.bottom, safe.right});
    if (drawing_.isTipsVisible() || tipsFading_)
        tips_->setFrame(handDrawPlatformRect(layout.tips));
    doneButton_->setFrame(handDrawPlatformRect(layout.doneButton));
    cancelButton_->setFrame(handDrawPlatformRect(layout.cancelButton));
}

void MUHandDrawOverlayView::drawRect(const Rect&) {
    drawing_.drawInContext(platform::GraphicsContext::current());
}

KSGPoint MUHandDrawOverlayView::touchPoint(const platform::TouchList& touches) const {
    // An empty list gives 0, 0 instead of reading a first touch that is not there.
    platform::Point p = touches.empty() ? platform::Point{} : touches.front()->locationInView(this);
    return KSGPoint{p.x, p.y};
}

// The model decides; the views follow: the hint fades once, "done" is
// enabled after a stroke with a curve, the ink is redrawn.
void MUHandDrawOverlayView::syncParts() {
    // The first touchesBegan hides the hint in the model. tipsFading_ is set here and never
    // cleared, so later touches, which may arrive while alpha is still above 0, do not start the
    // animation again.
    if (!drawing_.isTipsVisible() && !tipsFading_ && tips_->alpha() > 0) {
        tipsFading_ = true;
        // The animation holds the label weakly, so it does not keep the label alive once the
        // overlay is gone.
        std::weak_ptr<platform::View> weakTips = tips_;
        View::animateWithDurationAnimationsCompletion(
            0.25,
            [weakTips] {
                if (auto tips = weakTips.lock())
                    tips->setAlpha(0);
            },
            nullptr);
    }
    doneButton_->setEnabled(drawing_.isDoneEnabled());
    setNeedsDisplay();
}

void MUHandDrawOverlayView::touchesBegan(const platform::TouchList& touches,
                                         const platform::Event&) {
    drawing_.touchesBegan(touchPoint(touches));
    syncParts();
}

void MUHandDrawOverlayView::touchesMoved(const platform::TouchList& touches,
                                         const platform::Event&) {
    drawing_.touchesMoved(touchPoint(touches));
    syncParts();
}

void MUHandDrawOverlayView::touchesEnded(const platform::TouchList& touches,
                                         const platform::Event&) {
    drawing_.touchesEnded(touchPoint(touches));
    syncParts();
}

void MUHandDrawOverlayView::touchesCancelled(const platform::TouchList&, const platform::Event&) {
    // No point is passed on: the model ends the stroke from the points it already has.
    drawing_.touchesCancelled();
    syncParts();
}
