/*
 * Places a panel in a host view, animates it in and out, and draws its background from an image or
 * as a filled bubble with a shadow and an arrow. Presenting adds the view, sizes it from the
 * viewport, the target and contentSizeThatFits, then runs an animation that reads the resulting
 * frame, so sizing has to come first. The viewport and target of the last successful placement are
 * kept for later resizes and for shrinking back into the target. Dismissal, started by a caller, a
 * touch or an accessibility escape, is guarded by one flag and ends in a single finishing routine
 * that removes the view and notifies. The panel built on top passes measuring and layout to a
 * layouter object.
 */
#include "uikit/shadow/KSShadowPanel.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "geometry/plane/KSGLayout.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "platform/graphics/GraphicsContext.h"
#include "ui/Touch.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/image/KSImageProcessExtension.h"

using platform::AffineTransform;
using platform::Point;
using platform::Rect;
using platform::View;

namespace {

constexpr double kShadowPanelResizeDuration = 0.25;
constexpr double kShadowPanelDismissDuration = 0.2;
constexpr double kShadowPanelPresentDuration = 0.25;
constexpr double kShadowPanelPopStep = 0.1;
constexpr double kShadowPanelPopStartScale = 0.2;

uint64_t shadowPanelCurveOption(platform::AnimationCurve curve) {
    // The curve number goes into the option bits from 16 up, so a curve of 1 becomes 65536 and
    // leaves the low bits free for other animation options.
    return static_cast<uint64_t>(curve) << 16;
}

void shadowPanelAnimate(double duration, platform::AnimationCurve curve,
                        const std::function<void()>& animations,
                        std::function<void(bool)> completion) {
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        duration, 0, shadowPanelCurveOption(curve), animations, std::move(completion));
}

// Rejects frames with a NaN or infinite part or without area, so a failed placement calculation
// never reaches the view's bounds and centre.
bool shadowPanelRectIsUsable(const KSGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

} // namespace

KSShadowPanel::KSShadowPanel() : View() {
    // During construction a virtual call stops at the class being built, so an override of
    // defaultInit does not run from here. A subclass has to apply its own defaults in its
    // constructor.
    defaultInit();
}

KSShadowPanel::KSShadowPanel(const Rect& frame) : View(frame) {
    defaultInit();
}

KSShadowPanel::KSShadowPanel(const std::shared_ptr<KSImage>& image, const KSGEdgeInsets& padding,
                             int32_t layoutMode)
    : View(Rect{}) {
    // The defaults go first because they overwrite the drawing, touch and arrow settings. Anything
    // set before this call could be lost.
    defaultInit();
    if (image)
        setShadowImageWithShadowPadding(image, padding);
    layoutMode_ = layoutMode;
}

KSShadowPanel::KSShadowPanel(const platform::Color& bgColor, double cornerRadius,
                             KSGSize shadowOffset, double shadowBlur,
                             std::optional<platform::Color> shadowColor, KSGSize arrowSize,
                             int32_t layoutMode)
    : View(Rect{}) {
    defaultInit();
    drawBGColor_ = bgColor;
    drawCornerRadius_ = cornerRadius;
    drawShadowOffset_ = shadowOffset;
    drawShadowBlur_ = shadowBlur;
    drawShadowColor_ = shadowColor;
    drawArrowSize_ = arrowSize;
    // The padding is derived from the arrow, blur and offset, so it is computed only once those
    // fields hold the caller's values.
    updateContentEdgePaddingWithCustomDrawParams();
    layoutMode_ = layoutMode;
}

KSShadowPanel::~KSShadowPanel() = default;

void KSShadowPanel::defaultInit() {
    setBackgroundColor(platform::Color{0, 0, 0, 0});
    setAutoresizesSubviews(false);
    dismissOutside_ = true;
    dismissInside_ = false;
    cancelTouch_ = false;
    alignWithTarget_ = false;
    preferSides_ = 0;
    edgeRange_ = 30;
    dismissing_ = false;
    drawBGColor_ = platform::Color{1, 1, 1, 1};
    drawCornerRadius_ = 0;
    drawShadowOffset_ = KSGSize{0, 0};
    drawShadowBlur_ = 0;
    drawShadowColor_.reset();
    drawArrowSize_ = KSGSize{0, 0};
    lastViewport_ = Rect{};
    lastTarget_ = Rect{};
    // A tip of (-1, -1) means no arrow: drawRect draws a bubble only for a tip inside the bounds.
    arrowTip_ = KSGPoint{-1, -1};
    setNeedsLayout();
}

void KSShadowPanel::setShadowImageWithShadowPadding(const std::shared_ptr<KSImage>& image,
                                                    const KSGEdgeInsets& padding) {
    // Without an image there is no shadow border to keep clear of, so the padding falls back to
    // zero and the body fills the bounds.
    padding_ = image ? padding : KSGEdgeInsets{};
    if (image != backgroundImage_) {
        backgroundImage_ = image;
        setNeedsDisplay();
    }
}

// Leaves room on each side for the arrow and for the blur as moved by the shadow offset, but never
// less than the arrow's height. With arrow height 10, blur 8 and offset (0, 2) the top gets 16,
// the bottom 20 and the sides 18. With a downward offset of 12 the top would come to 6 and is
// raised to 10.
void KSShadowPanel::updateContentEdgePaddingWithCustomDrawParams() {
    double a = drawArrowSize_.height, b = drawShadowBlur_;
    double ox = drawShadowOffset_.width, oy = drawShadowOffset_.height;
    padding_.top = std::max(a + b - oy, a);
    padding_.left = std::max(a + b - ox, a);
    padding_.bottom = std::max(a + b + oy, a);
    padding_.right = std::max(a + b + ox, a);
}

// The base accepts the whole offered size, so a panel fills its viewport less the padding unless a
// subclass measures its content.
KSGSize KSShadowPanel::contentSizeThatFits(KSGSize size) {
    return size;
}

// Finds the point of the panel nearest the target's centre and stores it in the panel's own
// coordinates. The frame and target must share one coordinate space.
void KSShadowPanel::updateArrowHeadPointForFrameTargetRect(const KSGRect& frame,
                                                           const KSGRect& target) {
    KSGPoint c = KSGRectGetCenter(target);
    bool inside = c.x >= frame.origin.x && c.x < frame.origin.x + frame.size.width &&
                  c.y >= frame.origin.y && c.y < frame.origin.y + frame.size.height;
    // A target centred under the panel gives the arrow no side to point to, so the arrow is
    // dropped.
    if (inside) {
        arrowTip_ = KSGPoint{-1, -1};
        return;
    }
    double a = drawArrowSize_.height;
    // This rectangle lies one arrow height outside the body, which is where a tip can reach. With
    // left padding 18 and arrow height 10 its left edge is 8 points into the panel, 10 short of
    // the body.
    KSGRect inner =
        KSGRectInsetByEdgeInsets(frame, KSGEdgeInsets{padding_.top - a, padding_.left - a,
                                                      padding_.bottom - a, padding_.right - a});
    // std::clamp needs its lower bound not to exceed the upper one. The inner max keeps that true
    // when the insets are larger than the frame.
    double x = std::clamp(c.x, inner.origin.x,
                          std::max(inner.origin.x, inner.origin.x + inner.size.width));
    double y = std::clamp(c.y, inner.origin.y,
                          std::max(inner.origin.y, inner.origin.y + inner.size.height));
    arrowTip_ = KSGPoint{x - frame.origin.x, y - frame.origin.y};
}

// Measures the content, picks a frame by layout mode and applies it. With an unknown mode or an
// unusable frame the bounds, centre and remembered rectangles stay as they were, though the arrow
// is already cleared.
void KSShadowPanel::resizeToFitViewportTargetRect(const Rect& viewport, const Rect& target) {
    KSGSize offered = KSGSizeInsetByEdgeInsets(KSGSize{viewport.width, viewport.height}, padding_);
    // A viewport smaller than the padding would give a negative size, so the content is offered
    // zero instead.
    offered.width = std::max(0.0, offered.width);
    offered.height = std::max(0.0, offered.height);
    KSGSize wanted = contentSizeThatFits(offered);
    // The smallest body side that fits two rounded corners with the arrow's base between them:
    // radius 6 and arrow width 16 need at least 28 points.
    double m = 2 * drawCornerRadius_ + drawArrowSize_.width;
    double panelWidth = std::max(wanted.width, m) + padding_.left + padding_.right;
    double panelHeight = std::max(wanted.height, m) + padding_.top + padding_.bottom;
    arrowTip_ = KSGPoint{-1, -1};

    KSGRect vp = KSGRectFromPlatform(viewport), tg = KSGRectFromPlatform(target);
    KSGRect frame;
    // Alignment codes for layout modes 1 to 5, indexed by mode minus one: mode 1 uses 8 and mode 5
    // uses 7. The order must follow the mode numbers.
    static constexpr int64_t kShadowPanelPlacements[] = {8, 4, 5, 6, 7};
    if (layoutMode_ == KSShadowPanelLayoutModeNextToTarget) {
        frame = KSGPanelFrameForTargetRect(alignWithTarget_, preferSides_, tg, vp,
                                           KSGSize{panelWidth, panelHeight}, edgeRange_);
        if (shouldCustomDrawBG() && shadowPanelRectIsUsable(frame))
            updateArrowHeadPointForFrameTargetRect(frame, tg);
    } else if (layoutMode_ >= 1 && layoutMode_ <= 5) {
        frame = KSGRectAlignSizeToRect(kShadowPanelPlacements[layoutMode_ - 1],
                                       KSGSize{panelWidth, panelHeight}, vp);
    } else {
        return;
    }
    if (!shadowPanelRectIsUsable(frame)) {
        arrowTip_ = KSGPoint{-1, -1};
        return;
    }
    // Size and position go through bounds and centre because the frame is unreliable under a
    // transform, and the pop presentation may have moved the anchor. The centre is where the
    // anchor lies: a frame at x 100, 200 wide, has its centre at x 200 for anchor 0.5 but at 150
    // for anchor 0.25.
    setBounds(Rect{0, 0, frame.size.width, frame.size.height});
    Point anchor = anchorPoint();
    setCenter(Point{frame.origin.x + frame.size.width * anchor.x,
                    frame.origin.y + frame.size.height * anchor.y});
    setNeedsDisplay();
    // Remembered only after a successful placement. resizeToFitAnimated repeats these rectangles,
    // and the shrinking dismissal aims at the target.
    lastViewport_ = viewport;
    lastTarget_ = target;
    // Scrolling is turned on only when the placement granted less height than was wanted: content
    // needing 436 points with padding in a 300-point frame scrolls.
    setScrollEnable(frame.size.height < panelHeight);
}

void KSShadowPanel::resizeToFitViewportTargetRectAnimated(const Rect& viewport, const Rect& target,
                                                          bool animated) {
    if (!animated) {
        resizeToFitViewportTargetRect(viewport, target);
        return;
    }
    View::animateWithDurationAnimations(kShadowPanelResizeDuration, [this, viewport, target] {
        resizeToFitViewportTargetRect(viewport, target);
        // Laying out inside the block lets the subviews move along with the panel instead of
        // jumping to their new places at the next layout pass.
        layoutIfNeeded();
    });
}

void KSShadowPanel::resizeToFitAnimated(bool animated) {
    // Places the panel again by the last rectangles, which suits a change of content while the
    // target stays where it is.
    resizeToFitViewportTargetRectAnimated(lastViewport_, lastTarget_, animated);
}

void KSShadowPanel::presentInViewViewportTargetRectAnimation(View* view, const Rect& viewport,
                                                             const Rect& target,
                                                             int32_t animation) {
    if (!view)
        return;
    // A panel already in this view is only moved and resized. No presentation animation runs and
    // didPresentInView is not called again.
    if (superview() == view) {
        resizeToFitViewportTargetRectAnimated(viewport, target, animation != 0);
        return;
    }
    view->addSubview(sharedView());
    resizeToFitViewportTargetRect(viewport, target);
    shadowPanelRunPresentation(animation, target);
}

// Sets a starting transform and alpha, then animates to the identity transform and full opacity.
// The panel must already be in its view and sized, since the offsets come from its frame. A code
// without a case here changes nothing and does not lead to didPresentInView.
void KSShadowPanel::shadowPanelRunPresentation(int32_t animation, const Rect& target) {
    using platform::AnimationCurve;
    // The animation blocks hold this shared reference, so the panel outlives its animation even if
    // the caller lets go of it.
    auto self = std::static_pointer_cast<KSShadowPanel>(sharedView());
    auto finished = [self](bool) { self->didPresentInView(); };
    auto toRest = [self] {
        self->setTransform(AffineTransform{});
        self->setAlpha(1);
    };
    Rect f = frame();
    switch (animation) {
    case KSShadowPanelPresentAnimationNone:
        setTransform(AffineTransform{});
        setAlpha(1);
        didPresentInView();
        return;
    case KSShadowPanelPresentAnimationPopOutOfTarget: {
        // Under a transform the frame is the transformed box, so the transform is cleared before
        // the resting frame is read.
        setTransform(AffineTransform{});
        f = frame();
        Point c{target.x + target.width / 2, target.y + target.height / 2};
        // The anchor is the target's centre as a fraction of the frame, so scaling grows out of
        // the target. A frame at (100, 200) sized 200 by 100 with a target centre of (150, 190)
        // gives (0.25, -0.1); values outside 0 to 1 are expected. The check avoids dividing by
        // zero.
        if (f.width > 0 && f.height > 0)
            setAnchorPoint(Point{(c.x - f.x) / f.width, (c.y - f.y) / f.height});
        // The centre is the anchor's place: at the target's centre the
        // untransformed frame stays where sizing put it.
        setCenter(c);
        setTransform(platform::affineTransformMakeScale(kShadowPanelPopStartScale,
                                                        kShadowPanelPopStartScale));
        setAlpha(0);
        // Three steps of 0.1 seconds, each started by the completion of the one before: the scale
        // goes from 0.2 to 1.15, 0.95 and 1, the alpha from 0 to 0.5, 0.7 and 1.
        shadowPanelAnimate(
            kShadowPanelPopStep, AnimationCurve::EaseOut,
            [self] {
                self->setTransform(platform::affineTransformMakeScale(1.15, 1.15));
                self->setAlpha(0.5);
            },
            [self, toRest, finished](bool) {
                shadowPanelAnimate(
                    kShadowPanelPopStep, AnimationCurve::EaseInOut,
                    [self] {
                        self->setTransform(platform::affineTransformMakeScale(0.95, 0.95));
                        self->setAlpha(0.7);
                    },
                    [toRest, finished](bool) {
                        shadowPanelAnimate(kShadowPanelPopStep, AnimationCurve::EaseInOut, toRest,
                                           finished);
                    });
            });
        return;
    }
    case KSShadowPanelPresentAnimationDropFromAbove:
        setTransform(platform::affineTransformMakeTranslation(0, -f.height));
        break;
    case KSShadowPanelPresentAnimationRiseFromBelow:
        setTransform(platform::affineTransformMakeTranslation(0, f.height));
        break;
    case KSShadowPanelPresentAnimationSlideFromRight:
        setAlpha(0);
        setTransform(platform::affineTransformMakeTranslation(f.width, 0));
        break;
    case KSShadowPanelPresentAnimationFadeIn:
        setAlpha(0);
        break;
    case KSShadowPanelPresentAnimationDropFromTargetTop:
        setTransform(AffineTransform{});
        // Starts with the panel's top edge level with the target's: target y 100 and resting y 150
        // give an offset of -50. The transform was cleared first so that the frame shows the
        // resting place.
        setTransform(platform::affineTransformMakeTranslation(0, target.y - frame().y));
        break;
    default:
        return;
    }
    shadowPanelAnimate(kShadowPanelPresentDuration, AnimationCurve::EaseOut, toRest, finished);
}

void KSShadowPanel::presentInViewTargetViewAnimation(View* view, const View* targetView,
                                                     int32_t animation) {
    if (!view)
        return;
    // The target view's bounds are converted into the host view's coordinates, the space in which
    // the panel is placed. Without a target view the whole host serves as the target.
    Rect target =
        targetView ? targetView->convertRectToView(targetView->bounds(), view) : view->bounds();
    presentInViewViewportTargetRectAnimation(view, view->bounds(), target, animation);
}

void KSShadowPanel::presentInViewAnimation(View* view, int32_t animation) {
    if (!view)
        return;
    presentInViewViewportTargetRectAnimation(view, view->bounds(), view->bounds(), animation);
}

void KSShadowPanel::dismiss() {
    dismissWithAnimationCompletion(defaultDismissAnimation(), {});
}

// Tells the delegate, runs the chosen animation and leaves removal to shadowPanelFinishDismiss,
// which runs at once when there is no animation.
void KSShadowPanel::dismissWithAnimationCompletion(int32_t animation,
                                                   const std::function<void()>& completion) {
    using platform::AnimationCurve;
    // A call made during a running dismissal is ignored and its completion is never run, so
    // removal and notifications happen once per dismissal.
    if (dismissing_)
        return;
    dismissing_ = true;
    auto self = std::static_pointer_cast<KSShadowPanel>(sharedView());
    if (auto d = delegate())
        d->panelWillDismiss(*this);
    auto finish = [self, completion](bool) { self->shadowPanelFinishDismiss(completion); };
    double h = frame().height;
    switch (animation) {
    case KSShadowPanelDismissAnimationNone:
        shadowPanelFinishDismiss(completion);
        return;
    case KSShadowPanelDismissAnimationSlideUp:
    case KSShadowPanelDismissAnimationSlideDown: {
        double dy = animation == KSShadowPanelDismissAnimationSlideUp ? -h : h;
        shadowPanelAnimate(
            kShadowPanelDismissDuration, AnimationCurve::EaseIn,
            [self, dy] {
                // The slide is added to the current transform, so the panel moves on from where it
                // stands rather than snapping back first.
                self->setTransform(platform::affineTransformConcat(
                    self->transform(), platform::affineTransformMakeTranslation(0, dy)));
                self->setAlpha(0);
            },
            finish);
        return;
    }
    case KSShadowPanelDismissAnimationShrinkIntoTarget: {
        setTransform(AffineTransform{});
        // Scaling shrinks towards the anchor, and the centre is the anchor's position, so putting
        // it on the target's centre makes the panel vanish into the target.
        setCenter(
            Point{lastTarget_.x + lastTarget_.width / 2, lastTarget_.y + lastTarget_.height / 2});
        shadowPanelAnimate(
            kShadowPanelDismissDuration, AnimationCurve::EaseIn,
            [self] {
                self->setTransform(platform::affineTransformMakeScale(kShadowPanelPopStartScale,
                                                                      kShadowPanelPopStartScale));
                self->setAlpha(0);
            },
            finish);
        return;
    }
    default:
        // Fade, and any code without an animation of its own.
        shadowPanelAnimate(
            kShadowPanelDismissDuration, AnimationCurve::EaseInOut, [self] { self->setAlpha(0); },
            finish);
        return;
    }
}

// The panel is already out of its superview when didDismiss, the delegate and the completion run,
// in that order.
void KSShadowPanel::shadowPanelFinishDismiss(const std::function<void()>& completion) {
    auto keep = sharedView(); // the superview may hold the last reference
    removeFromSuperview();
    didDismiss();
    if (auto d = delegate())
        d->panelDidDismiss(*this);
    if (completion)
        completion();
    // Cleared last, so a dismiss call made from one of the callbacks above is still ignored.
    dismissing_ = false;
}

void KSShadowPanel::layoutSubviews() {}

// Starts the dismissal as soon as a touch is being located, which also catches touches outside the
// panel that would never be delivered to it. Other event types pass through untouched.
View* KSShadowPanel::hitTest(Point point, const platform::Event* event) {
    if ((dismissOutside_ || dismissInside_) && event &&
        event->type() == platform::EventType::Touches) {
        Rect b = bounds();
        // The right and bottom edges count as outside: in a panel 200 wide, x 199.5 is inside and
        // x 200 is not.
        bool inside =
            point.x >= b.x && point.x < b.x + b.width && point.y >= b.y && point.y < b.y + b.height;
        if ((!inside && dismissOutside_) || (inside && dismissInside_)) {
            dismiss();
            // Returning the panel keeps the dismissing touch from the views beneath. Otherwise the
            // normal search goes on and the touch can still act on whatever it hits.
            if (cancelTouch_)
                return this;
        }
    }
    return View::hitTest(point, event);
}

bool KSShadowPanel::accessibilityPerformEscape() {
    // Escape follows the same setting as a touch outside. Returning false reports the gesture as
    // unhandled when the panel may not close this way, is already closing or is not on screen.
    if (!dismissOutside_ || dismissing_ || !window())
        return false;
    dismiss();
    return true;
}

// These four handlers neither act nor call the base, so touches delivered to the panel, including
// a dismissing touch claimed by hitTest, are not passed on from here.
void KSShadowPanel::touchesBegan(const platform::TouchList&, const platform::Event&) {}
void KSShadowPanel::touchesMoved(const platform::TouchList&, const platform::Event&) {}
void KSShadowPanel::touchesEnded(const platform::TouchList&, const platform::Event&) {}
void KSShadowPanel::touchesCancelled(const platform::TouchList&, const platform::Event&) {}

// Stretches the background image over the whole bounds, or fills a rounded body inset by the
// padding so that the shadow and arrow fall in the margin.
void KSShadowPanel::drawRect(const Rect& rect) {
    (void)rect;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    KSGRect b = KSGRectFromPlatform(bounds());
    if (!shouldCustomDrawBG()) {
        KSImageProcess::drawInRectWithCapInsets(
            backgroundImage_, b,
            KSCapInsetsForShadowImage(backgroundImage_.get(), padding_.top, padding_.left,
                                      padding_.bottom, padding_.right));
        return;
    }
    KSGRect body = KSGRectInsetByEdgeInsets(b, padding_);
    // Rules out the (-1, -1) marker as well as a tip left outside the current bounds; a plain
    // rounded rectangle is drawn then.
    bool tipInside = arrowTip_.x >= 0 && arrowTip_.y >= 0 && arrowTip_.x <= b.size.width &&
                     arrowTip_.y <= b.size.height;
    platform::Path path =
        drawArrowSize_.width > 0 && drawArrowSize_.height > 0 && tipInside
            ? KSCreateBubblePath(body, drawCornerRadius_, arrowTip_, drawArrowSize_.width)
            : KSCreateRoundedRectPath(body, drawCornerRadius_);
    // The saved state keeps the shadow and fill colour from affecting later drawing. The shadow is
    // set before the fill because it applies only to what is drawn afterwards, and body and arrow
    // form one path so they cast one shadow.
    context->saveState();
    if (drawShadowColor_ && drawShadowBlur_ >= 0)
        context->setShadow(platform::Size{drawShadowOffset_.width, drawShadowOffset_.height},
                           drawShadowBlur_, drawShadowColor_);
    context->setFillColor(drawBGColor_);
    context->beginPath();
    context->addPath(path);
    context->fillPath();
    context->restoreState();
}

TRBasicPanel::TRBasicPanel(const std::shared_ptr<TRBasicPanelLayouter>& layouter)
    : KSShadowPanel(KSImageNamed("onmap_popup_panel_bg"), KSGEdgeInsets{4, 12, 16, 12},
                    KSShadowPanelLayoutModeCenter) {
    // The base's constructor ran only its own defaults.
    setEnableAutoDismissWhenTouchInside(false);
    setEnableAutoDismissWhenTouchOutside(true);
    layouter_ = layouter;
}

// Repeats the constructor's touch settings because the base defaults turn outside dismissal on and
// inside dismissal off for themselves, and a later call to defaultInit must end in the same state.
void TRBasicPanel::defaultInit() {
    KSShadowPanel::defaultInit();
    setEnableAutoDismissWhenTouchInside(false);
    setEnableAutoDismissWhenTouchOutside(true);
}

// The layouter measures within the offered size less the content insets. Without a layouter the
// base answer applies and the whole offered size is taken.
KSGSize TRBasicPanel::contentSizeThatFits(KSGSize size) {
    if (auto l = layouter())
        return l->panelEstimatedContentSizeThatFit(
            *this, KSGSizeInsetByEdgeInsets(size, contentEdgeInsets()));
    return KSShadowPanel::contentSizeThatFits(size);
}

// The layouter receives the bounds less the content insets, in the panel's own coordinates, and is
// fetched anew on each pass, so a panel without one simply arranges nothing.
void TRBasicPanel::layoutSubviews() {
    if (auto l = layouter())
        l->panelLayoutSubViewsWithinContentBounds(
            *this, KSPlatformRect(KSGRectInsetByEdgeInsets(KSGRectFromPlatform(bounds()),
                                                           contentEdgeInsets())));
    KSShadowPanel::layoutSubviews();
}
