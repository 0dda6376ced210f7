/*
 * Scrolls by moving the origin of its own bounds, and zooms by scaling the view its delegate
 * names. Drags and pinches set the offset and scale directly; when the fingers lift,
 * beginDeceleration or handlePinch may hand over to a motion. A motion is kept in motion_ and the
 * timed or velocity fields, and advances one frame at a time: startMotion schedules step, and step
 * schedules the next until finishMotion tells the delegate. A new gesture or animation calls
 * stopMotion first, so that two motions don't drive the offset together.
 */
#include "ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "ui/Control.h"
#include "ui/UIClock.h"

namespace platform {

namespace {

constexpr double kSvFrame = 1.0 / 60;
// Speeds below this (points per second) count as at rest.
constexpr double kSvRestSpeed = 8;
// A flick faster than this turns the page.
constexpr double kSvPageFlickSpeed = 200;
constexpr double kSvPageDuration = 0.3;
constexpr double kSvAnimatedDuration = 0.3;
// The spring pulling content back from past an edge (critically damped).
constexpr double kSvSpring = 180;
// Past an edge a drag moves the content this fraction of the finger's way.
constexpr double kSvRubberBand = 0.5;
// A drag locks to an axis when it moves this much more along it.
constexpr double kSvLockRatio = 1.5;

// How long a finger rests on the content before the content is given it.
constexpr double kSvContentTouchDelay = 0.15;

// The scroll view's pan: while the content's touches are delayed it holds
// them back, but only for a moment; after that the content has them, and
// a drag that begins then asks the scroll view whether to take them away.
class SvPan : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;
    ~SvPan() override { cancelTimer(); }
    bool contentHasTouches() const { return contentHasTouches_; }
    void touchesBegan(const TouchList& touches, const Event& event) override {
        bool first = numberOfTouches() == touches.size();
        PanGestureRecognizer::touchesBegan(touches, event);
        auto* sv = dynamic_cast<ScrollView*>(view());
        if (!first || !sv || !sv->delaysContentTouches())
            return;
        // A finger the scroll view could never take away (a table's reorder
        // grip) is not held: held, its view would first hear of it where the
        // finger had moved to, and lose the way it had come.
        for (const auto& touch : touches)
            if (View* v = touch->view(); v && v != sv && !sv->touchesShouldCancelInContentView(v)) {
                contentHasTouches_ = true;
                setDelaysTouchesBegan(false);
                return;
            }
        // One timer serves the whole gesture. It holds the recogniser weakly, so a pending call
        // does not keep it alive.
        cancelTimer();
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        timer_ = UIClock::scheduleAfter(kSvContentTouchDelay, [weak] {
            auto self = std::static_pointer_cast<SvPan>(weak.lock());
            if (!self)
                return;
            // The call has run, so its number is forgotten before anything could try to cancel it.
            self->timer_ = 0;
            // A pan that has already begun owns the finger, and a lifted finger has nothing to
            // hand over; in both cases the touches stay as they are.
            if (self->state() == GestureRecognizerState::Possible && self->numberOfTouches() > 0) {
                // Held back until the next touch event of the finger.
                self->contentHasTouches_ = true;
                self->setDelaysTouchesBegan(false);
            }
        });
    }
    // Handing touches to the content switched the delay off for one gesture only; here it returns
    // to the scroll view's own setting for the next.
    void reset() override {
        PanGestureRecognizer::reset();
        cancelTimer();
        contentHasTouches_ = false;
        auto* sv = dynamic_cast<ScrollView*>(view());
        setDelaysTouchesBegan(sv && sv->delaysContentTouches());
    }

private:
    void cancelTimer() {
        if (timer_)
            UIClock::cancel(timer_);
        timer_ = 0;
    }
    bool contentHasTouches_ = false;
    uint64_t timer_ = 0;
};

// The pan asks its scroll view before it begins.
class SvPanDelegate : public GestureRecognizerDelegate {
public:
    // One touch in a content view that must keep it is enough to refuse the pan. Touches on the
    // scroll view itself, or without a view, don't count.
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override {
        auto* sv = dynamic_cast<ScrollView*>(recognizer.view());
        if (!sv)
            return true;
        for (const auto& touch : recognizer.touches())
            if (View* v = touch->view(); v && v != sv && !sv->touchesShouldCancelInContentView(v))
                return false;
        return true;
    }
};

double svClamp(double v, double lo, double hi) {
    // The lower bound wins if the bounds cross: svClamp(5, 10, 3) gives 10.
    return std::max(lo, std::min(hi, v));
}

} // namespace

ScrollView::ScrollView() {
    initScrollView();
}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    initScrollView();
}

ScrollView::~ScrollView() {
    if (stepCall_)
        UIClock::cancel(stepCall_);
}

void ScrollView::initScrollView() {
    setClipsToBounds(true);
    // The recognisers' actions find the scroll view through their view, so
    // they hold nothing of it.
    pan_ = std::make_shared<SvPan>([](GestureRecognizer& r) {
        if (auto* sv = dynamic_cast<ScrollView*>(r.view()))
            sv->handlePan(static_cast<PanGestureRecognizer&>(r));
    });
    pan_->setDelaysTouchesBegan(delaysContentTouches_);
    panDelegate_ = std::make_shared<SvPanDelegate>();
    pan_->setDelegate(panDelegate_);
    pinch_ = std::make_shared<PinchGestureRecognizer>([](GestureRecognizer& r) {
        if (auto* sv = dynamic_cast<ScrollView*>(r.view()))
            sv->handlePinch(static_cast<PinchGestureRecognizer&>(r));
    });
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

void ScrollView::setScrollEnabled(bool v) {
    scrollEnabled_ = v;
    pan_->setEnabled(v);
}

bool ScrollView::contentHasTouches() const {
    auto* pan = dynamic_cast<const SvPan*>(pan_.get());
    return pan && pan->contentHasTouches();
}

// Until the content has been given its touches this answers true for controls too, so the early
// hand-over in SvPan happens only for subclasses that answer otherwise.
bool ScrollView::touchesShouldCancelInContentView(View* view) {
    // A control that already has the finger keeps it; other views let the
    // scroll view take over.
    return !(contentHasTouches() && dynamic_cast<Control*>(view));
}

void ScrollView::setDelaysContentTouches(bool v) {
    delaysContentTouches_ = v;
    pan_->setDelaysTouchesBegan(v);
}

// The bounds change before the delegate is told, so it reads the new offset. An unchanged offset
// returns early and the delegate hears nothing. Nothing is clamped here, which is what lets drags
// and springs go past an edge; callers that need the limits use clampedOffset.
void ScrollView::setContentOffset(Point offset) {
    Rect b = bounds();
    if (b.x == offset.x && b.y == offset.y)
        return;
    b.x = offset.x;
    b.y = offset.y;
    setBounds(b);
    contentOffsetDidChange();
    if (auto d = delegate())
        d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffsetAnimated(Point offset, bool animated) {
    stopMotion();
    // With nothing to travel no motion starts, so scrollViewDidEndScrollingAnimation is not sent
    // for this call.
    if (!animated || offset == contentOffset()) {
        setContentOffset(offset);
        return;
    }
    motion_ = Motion::Timed;
    timedFrom_ = contentOffset();
    timedTo_ = offset;
    timedFromScale_ = timedToScale_ = zoomScale_;
    timedStart_ = UIClock::now();
    timedDuration_ = kSvAnimatedDuration;
    timedEndsDeceleration_ = false;
    startMotion();
}

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
}

void ScrollView::setContentInset(const EdgeInsets& insets) {
    contentInset_ = insets;
}

// Insets widen the range outwards: a top inset of 20 lets y go down to -20.
Point ScrollView::minimumContentOffset() const {
    return Point{-contentInset_.left, -contentInset_.top};
}

// Content 1000 high with a bottom inset of 10 in a 400 high view stops at 610. Content shorter
// than the view would give less than the minimum, so the maximum falls back to it and the range is
// never inverted.
Point ScrollView::maximumContentOffset() const {
    Point lo = minimumContentOffset();
    Size b{bounds().width, bounds().height};
    return Point{std::max(lo.x, contentSize_.width + contentInset_.right - b.width),
                 std::max(lo.y, contentSize_.height + contentInset_.bottom - b.height)};
}

bool ScrollView::canScrollHorizontally() const {
    return maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
    return maximumContentOffset().y > minimumContentOffset().y;
}

Point ScrollView::clampedOffset(Point offset) const {
    Point lo = minimumContentOffset();
    Point hi = maximumContentOffset();
    return Point{svClamp(offset.x, lo.x, hi.x), svClamp(offset.y, lo.y, hi.y)};
}

// With a maximum of 600, a raw offset of 640 gives 620. An axis that neither scrolls nor always
// bounces stays clamped.
Point ScrollView::rubberBandedOffset(Point offset) const {
    Point c = clampedOffset(offset);
    if (!bounces_)
        return c;
    bool bx = canScrollHorizontally() || alwaysBounceHorizontal_;
    bool by = canScrollVertically() || alwaysBounceVertical_;
    return Point{bx ? c.x + (offset.x - c.x) * kSvRubberBand : c.x,
                 by ? c.y + (offset.y - c.y) * kSvRubberBand : c.y};
}

// Moves as little as needed. In a view 100 high at offset 0, a rect at 150 of height 30 gives
// min(150, 80) = 80, its bottom just showing. One of height 120 gives min(150, 170) = 150, so a
// rect larger than the view shows its start.
void ScrollView::scrollRectToVisibleAnimated(const Rect& rect, bool animated) {
    Point o = contentOffset();
    Size b{bounds().width, bounds().height};
    if (rect.x < o.x)
        o.x = rect.x;
    else if (rect.x + rect.width > o.x + b.width)
        o.x = std::min(rect.x, rect.x + rect.width - b.width);
    if (rect.y < o.y)
        o.y = rect.y;
    else if (rect.y + rect.height > o.y + b.height)
        o.y = std::min(rect.y, rect.y + rect.height - b.height);
    setContentOffsetAnimated(clampedOffset(o), animated);
}

// --- Dragging

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    switch (pan.state()) {
    case GestureRecognizerState::Began: {
        bool wasDecelerating = decelerating_;
        stopMotion();
        if (wasDecelerating)
            // Caught while moving: it rests where the finger caught it.
            decelerating_ = false;
        tracking_ = dragging_ = true;
        // Later changes are measured from this offset and not from the current one, or the rubber
        // band would be applied again to an offset it had already shortened.
        dragStartOffset_ = contentOffset();
        Point t = pan.translationInView(nullptr);
        lockAxis_ = 0;
        // 1 keeps the drag horizontal, 2 vertical, 0 leaves it free. A move of (12, 5) locks to 1,
        // since 12 is at least 7.5; (10, 8) reaches neither ratio and stays free. This must be
        // read before the translation is zeroed below.
        if (directionalLock_) {
            if (std::abs(t.x) >= kSvLockRatio * std::abs(t.y))
                lockAxis_ = 1;
            else if (std::abs(t.y) >= kSvLockRatio * std::abs(t.x))
                lockAxis_ = 2;
        }
        // The content starts moving from where the finger is now, not with a
        // jump of the recogniser's hysteresis.
        pan.setTranslationInView(Point{}, nullptr);
        if (auto d = delegate())
            d->scrollViewWillBeginDragging(*this);
        break;
    }
    case GestureRecognizerState::Changed: {
        Point t = pan.translationInView(nullptr);
        if (lockAxis_ == 1)
            t.y = 0;
        else if (lockAxis_ == 2)
            t.x = 0;
        // An axis that can't move keeps its present offset instead of following the finger.
        bool bx = canScrollHorizontally() || (alwaysBounceHorizontal_ && bounces_);
        bool by = canScrollVertically() || (alwaysBounceVertical_ && bounces_);
        Point raw{bx ? dragStartOffset_.x - t.x : contentOffset().x,
                  by ? dragStartOffset_.y - t.y : contentOffset().y};
        setContentOffset(rubberBandedOffset(raw));
        break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
        tracking_ = dragging_ = false;
        Point v{0, 0};
        // The offset runs against the finger, hence the reversed signs. A cancelled drag has no
        // speed but still goes through beginDeceleration, so that content left past an edge is
        // brought back.
        if (pan.state() == GestureRecognizerState::Ended) {
            Point fv = pan.velocityInView(nullptr);
            v = Point{-fv.x, -fv.y};
        }
        if (lockAxis_ == 1)
            v.y = 0;
        else if (lockAxis_ == 2)
            v.x = 0;
        if (!canScrollHorizontally() && !alwaysBounceHorizontal_)
            v.x = 0;
        if (!canScrollVertically() && !alwaysBounceVertical_)
            v.y = 0;
        beginDeceleration(v);
        break;
    }
    default:
        break;
    }
}

// Works out where the content would come to rest, lets the delegate change that, then picks the
// motion. The delegate hears the end of the drag even when nothing further moves.
void ScrollView::beginDeceleration(Point v) {
    Point o = contentOffset();
    Point target;
    if (paging_) {
        Size page{bounds().width, bounds().height};
        auto pageTarget = [](double offset, double speed, double size) {
            if (size <= 0)
                return offset;
            // With pages 300 wide and an offset of 400, p is 1.33: a flick at 250 goes to page 2
            // (600), one at -250 to page 1 (300), and a slow release rounds to page 1. A flick
            // turns to the neighbouring page however fast it is.
            double p = offset / size;
            double n = speed > kSvPageFlickSpeed    ? std::floor(p) + 1
                       : speed < -kSvPageFlickSpeed ? std::ceil(p) - 1
                                                    : std::round(p);
            return n * size;
        };
        target = clampedOffset(
            Point{pageTarget(o.x, v.x, page.width), pageTarget(o.y, v.y, page.height)});
    } else {
        // The speed shrinks by decelerationRate_ each millisecond, so the whole way left is v / k.
        // At a rate of 0.998, k is about 2, and 1000 points per second travel about 500 points.
        double k = -1000 * std::log(decelerationRate_);
        target = clampedOffset(Point{o.x + v.x / k, o.y + v.y / k});
    }
    Point proposed = target;
    if (auto d = delegate())
        d->scrollViewWillEndDraggingWithVelocityTargetContentOffset(*this, v, target);
    // Any one reason is enough to go on: content past an edge, speed left over, a page not yet
    // reached, or a target the delegate changed.
    bool outside = clampedOffset(o) != o;
    bool moving = std::hypot(v.x, v.y) >= kSvRestSpeed;
    bool decelerate = outside || moving || (paging_ && target != o) || target != proposed;
    if (auto d = delegate())
        d->scrollViewDidEndDraggingWillDecelerate(*this, decelerate);
    if (!decelerate)
        return;
    decelerating_ = true;
    if (auto d = delegate())
        d->scrollViewWillBeginDecelerating(*this);
    // A fixed destination needs a timed motion to land on it exactly. A free one runs on its speed
    // alone, and the target above was only a forecast.
    if (paging_ || target != proposed) {
        motion_ = Motion::Timed;
        timedFrom_ = o;
        timedTo_ = target;
        timedFromScale_ = timedToScale_ = zoomScale_;
        timedStart_ = UIClock::now();
        timedDuration_ = kSvPageDuration;
        timedEndsDeceleration_ = true;
    } else {
        motion_ = Motion::Decelerate;
        velocity_ = v;
    }
    startMotion();
}

// --- Motion on the clock

void ScrollView::startMotion() {
    // At most one step is pending, or two chains of frames would run side by side. Restarting the
    // step time keeps idle time before the motion out of its first frame.
    if (stepCall_)
        UIClock::cancel(stepCall_);
    lastStepTime_ = UIClock::now();
    std::weak_ptr<Responder> weak = weak_from_this();
    stepCall_ = UIClock::scheduleAfter(kSvFrame, [weak] {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) {
            // Cleared before step runs, because step may schedule the next call and store its
            // number here.
            self->stepCall_ = 0;
            self->step();
        }
    });
}

// Ends the motion where it stands, without an end call to the delegate.
void ScrollView::stopMotion() {
    if (stepCall_)
        UIClock::cancel(stepCall_);
    stepCall_ = 0;
    motion_ = Motion::None;
    zoomBouncing_ = false;
}

void ScrollView::step() {
    double now = UIClock::now();
    // A clock that steps back counts as no time passed.
    double dt = std::max(0.0, now - lastStepTime_);
    lastStepTime_ = now;
    if (motion_ == Motion::Timed) {
        // Without a duration the motion is at its end on the first step.
        double t = timedDuration_ > 0 ? std::min(1.0, (now - timedStart_) / timedDuration_) : 1;
        double f = animationCurveValue(AnimationCurve::EaseOut, t);
        if (timedFromScale_ != timedToScale_) {
            double s = timedFromScale_ + (timedToScale_ - timedFromScale_) * f;
            // The empty anchor leaves the offset alone, since the next statement sets it on the
            // same curve as the scale.
            applyZoomScale(s, Point{});
        }
        setContentOffset(Point{timedFrom_.x + (timedTo_.x - timedFrom_.x) * f,
                               timedFrom_.y + (timedTo_.y - timedFrom_.y) * f});
        if (t >= 1) {
            finishMotion();
            return;
        }
    } else if (motion_ == Motion::Decelerate) {
        Point o = contentOffset();
        Point lo = minimumContentOffset();
        Point hi = maximumContentOffset();
        bool rest = true;
        auto axis = [&](double& x, double& v, double a, double b) {
            // Inside the limits edge equals x, so the comparison below tells free gliding from
            // being past an edge.
            double edge = svClamp(x, a, b);
            if (x == edge) {
                // The rate is per millisecond and dt in seconds. Scaling the exponent gives the
                // same slowing whatever the frame length: at 0.998 a frame of 1/60 keeps about 97%
                // of the speed.
                v *= std::pow(decelerationRate_, dt * 1000);
                x += v * dt;
                // Without bouncing the axis stops dead at the edge, and the spring is not needed.
                if (!bounces_ && (x < a || x > b)) {
                    x = svClamp(x, a, b);
                    v = 0;
                }
            } else {
                // Past the edge: a critically damped spring pulls it back.
                double acc = -kSvSpring * (x - edge) - 2 * std::sqrt(kSvSpring) * v;
                // Speed first, then position with the new speed. From rest 10 points past the
                // edge, a frame of 1/60 gives -1800 / 60 = -30 points per second and moves the
                // content back by 0.5.
                v += acc * dt;
                x += v * dt;
                // The spring only creeps up on the edge, so within half a point and below 32
                // points per second it is set there and the motion can end.
                if (std::abs(x - edge) < 0.5 && std::abs(v) < kSvRestSpeed * 4) {
                    x = edge;
                    v = 0;
                }
            }
            // One axis still moving or past its edge keeps both going.
            if (std::abs(v) >= kSvRestSpeed || x != svClamp(x, a, b))
                rest = false;
        };
        axis(o.x, velocity_.x, lo.x, hi.x);
        axis(o.y, velocity_.y, lo.y, hi.y);
        setContentOffset(rest ? clampedOffset(o) : o);
        if (rest) {
            finishMotion();
            return;
        }
    } else {
        // Reached when a delegate stopped the motion from inside a callback; no further frame is
        // scheduled.
        return;
    }
    startMotion();
}

// The state is copied and cleared before the delegate is called, so a new motion begun inside the
// callback is not wiped out afterwards. One end call is sent at most, and a zoom settling back
// takes precedence over the others.
void ScrollView::finishMotion() {
    bool wasDecelerating = decelerating_ || timedEndsDeceleration_;
    bool wasZoomBounce = zoomBouncing_;
    Motion m = motion_;
    motion_ = Motion::None;
    decelerating_ = false;
    zoomBouncing_ = false;
    timedEndsDeceleration_ = false;
    auto d = delegate();
    if (wasZoomBounce) {
        if (d)
            d->scrollViewDidEndZoomingWithViewAtScale(*this, zoomView(), zoomScale_);
        return;
    }
    if (!d)
        return;
    if (wasDecelerating)
        d->scrollViewDidEndDecelerating(*this);
    else if (m == Motion::Timed)
        d->scrollViewDidEndScrollingAnimation(*this);
}

// --- Zoom

View* ScrollView::zoomView() {
    // Asked anew each time; without a delegate, or when it names no view, zooming does nothing.
    auto d = delegate();
    return d ? d->viewForZoomingInScrollView(*this) : nullptr;
}

void ScrollView::applyZoomScale(double scale, Point anchorInBounds) {
    View* v = zoomView();
    if (!v || scale <= 0)
        return;
    double old = zoomScale_;
    Point o = contentOffset();
    // The anchor is in bounds coordinates, which include the offset; this is its place on screen.
    // From scale 1 to 2 with offset 100 and anchor 150, visible is 50 and the new offset 150 * 2 -
    // 50 = 250, so the same content stays under the finger unless clamping moves it.
    Point visible{anchorInBounds.x - o.x, anchorInBounds.y - o.y};
    zoomScale_ = scale;
    Size b{v->bounds().width, v->bounds().height};
    v->setTransform(affineTransformMakeScale(scale, scale));
    Point a = v->anchorPoint();
    // Keeps the scaled view's top left corner at the content's origin. A width of 200 at scale 2
    // with anchor 0.5 gets its centre at 200 and covers 0 to 400.
    v->setCenter(Point{b.width * scale * a.x, b.height * scale * a.y});
    contentSize_ = Size{b.width * scale, b.height * scale};
    // An empty anchor means the caller sets the offset itself.
    if (old > 0 && anchorInBounds != Point{})
        setContentOffset(clampedOffset(Point{anchorInBounds.x / old * scale - visible.x,
                                             anchorInBounds.y / old * scale - visible.y}));
    if (auto d = delegate())
        d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale) {
    setZoomScaleAnimated(scale, false);
}

void ScrollView::setZoomScaleAnimated(double scale, bool animated) {
    double s = svClamp(scale, minimumZoomScale_, maximumZoomScale_);
    Rect b = bounds();
    Point centre{b.x + b.width / 2, b.y + b.height / 2};
    if (!animated || !zoomView()) {
        applyZoomScale(s, centre);
        return;
    }
    stopMotion();
    Point visible{b.width / 2, b.height / 2};
    // Aims to keep the content now in the middle of the view in the middle at the new scale.
    Point to{centre.x / zoomScale_ * s - visible.x, centre.y / zoomScale_ * s - visible.y};
    motion_ = Motion::Timed;
    timedFrom_ = contentOffset();
    timedFromScale_ = zoomScale_;
    timedToScale_ = s;
    // Clamped against the content at the final scale.
    double keep = zoomScale_;
    // The limits depend on contentSize_, which follows the scale. The final scale is therefore
    // applied just long enough to clamp the target, then the old one is put back for the animation
    // to start from.
    applyZoomScale(s, Point{});
    timedTo_ = clampedOffset(to);
    applyZoomScale(keep, Point{});
    timedStart_ = UIClock::now();
    timedDuration_ = kSvAnimatedDuration;
    timedEndsDeceleration_ = false;
    startMotion();
}

void ScrollView::zoomToRectAnimated(const Rect& rect, bool animated) {
    if (!zoomView() || rect.width <= 0 || rect.height <= 0)
        return;
    Size b{bounds().width, bounds().height};
    // The smaller ratio lets the whole rect fit: a 100 by 200 rect in a 300 by 400 view gives
    // min(3, 2) = 2, if the limits allow it.
    double s = svClamp(std::min(b.width / rect.width, b.height / rect.height), minimumZoomScale_,
                       maximumZoomScale_);
    // The rect is in unscaled content coordinates, so its middle is multiplied by the new scale
    // before half the view is taken off.
    Point mid{rect.x + rect.width / 2, rect.y + rect.height / 2};
    Point to{mid.x * s - b.width / 2, mid.y * s - b.height / 2};
    if (!animated) {
        applyZoomScale(s, Point{});
        setContentOffset(clampedOffset(to));
        return;
    }
    stopMotion();
    double keep = zoomScale_;
    Point from = contentOffset();
    applyZoomScale(s, Point{});
    timedTo_ = clampedOffset(to);
    applyZoomScale(keep, Point{});
    setContentOffset(from);
    motion_ = Motion::Timed;
    timedFrom_ = from;
    timedFromScale_ = keep;
    timedToScale_ = s;
    timedStart_ = UIClock::now();
    timedDuration_ = kSvAnimatedDuration;
    timedEndsDeceleration_ = false;
    startMotion();
}

void ScrollView::handlePinch(PinchGestureRecognizer& pinch) {
    View* v = zoomView();
    if (!v)
        return;
    Point anchor = pinch.locationInView(this);
    switch (pinch.state()) {
    case GestureRecognizerState::Began:
        stopMotion();
        zooming_ = true;
        // The recogniser's scale counts from the start of the pinch, so it multiplies this fixed
        // value and not the scale of the last event.
        pinchStartScale_ = zoomScale_;
        if (auto d = delegate())
            d->scrollViewWillBeginZoomingWithView(*this, v);
        // The first event carries a scale too, and is applied at once.
        [[fallthrough]];
    case GestureRecognizerState::Changed: {
        double s = pinchStartScale_ * pinch.scale();
        double lo = minimumZoomScale_, hi = maximumZoomScale_;
        // With a limit of 4, a pinch to 9 shows 4 * sqrt(9 / 4) = 6; with a lower limit of 1, a
        // pinch to 0.25 shows 0.5.
        if (!bouncesZoom_)
            s = svClamp(s, lo, hi);
        else if (s > hi)
            s = hi * std::sqrt(s / hi); // resists past the limit
        else if (s < lo)
            s = lo * std::sqrt(s / lo);
        applyZoomScale(s, anchor);
        break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
        zooming_ = false;
        double s = svClamp(zoomScale_, minimumZoomScale_, maximumZoomScale_);
        // Within the limits the zoom ends here. Otherwise the delegate hears of the end from
        // finishMotion, once the scale has settled.
        if (s == zoomScale_) {
            if (auto d = delegate())
                d->scrollViewDidEndZoomingWithViewAtScale(*this, v, zoomScale_);
            return;
        }
        // Back within the limits, around the fingers' last place.
        Point o = contentOffset();
        Point visible{anchor.x - o.x, anchor.y - o.y};
        double keep = zoomScale_;
        applyZoomScale(s, Point{});
        timedTo_ =
            clampedOffset(Point{anchor.x / keep * s - visible.x, anchor.y / keep * s - visible.y});
        applyZoomScale(keep, Point{});
        setContentOffset(o);
        motion_ = Motion::Timed;
        timedFrom_ = o;
        timedFromScale_ = keep;
        timedToScale_ = s;
        timedStart_ = UIClock::now();
        timedDuration_ = kSvAnimatedDuration;
        timedEndsDeceleration_ = false;
        // Makes finishMotion report the end of zooming and not of a scrolling animation.
        zoomBouncing_ = true;
        startMotion();
        break;
    }
    default:
        break;
    }
}

} // namespace platform
