/*
 * Turns streams of touch events into taps, long presses, pans, pinches and rotations. Each
 * recogniser follows the same path: touchesBegan records a baseline, touchesMoved measures against
 * it, and setState moves the recogniser out of Possible to Began, Changed, Ended or Failed. The
 * recogniser's own touch list already holds the arriving fingers in touchesBegan and still holds
 * the lifting ones in touchesEnded, so the code compares counts to tell a first or last finger.
 * Tap and long press also depend on one-shot UIClock timers, whose callbacks check the state again
 * before they change it. reset clears the measurements kept between events.
 */
#include "ui/GestureRecognizers.h"

#include <algorithm>
#include <cmath>

#include "ui/UIClock.h"
#include "ui/View.h"

namespace platform {

namespace {

double grsDistance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The fingers left after `leaving` lift (those still counted among the
// recogniser's touches).
uint64_t grsRemaining(const GestureRecognizer& recognizer, const TouchList& leaving) {
    // Only touches this recogniser counts are subtracted, as the event may carry fingers it does
    // not follow. This keeps the unsigned result from wrapping: with 2 counted touches and a
    // leaving list of one counted and one foreign touch, 1 remains.
    uint64_t gone = 0;
    for (const auto& touch : leaving) {
        if (std::find(recognizer.touches().begin(), recognizer.touches().end(), touch) !=
            recognizer.touches().end())
            ++gone;
    }
    return recognizer.numberOfTouches() - gone;
}

bool grsRunning(GestureRecognizerState state) {
    return state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed;
}

// A vector in window coordinates turned into the view's.
Point grsVectorToView(Point v, const View* view) {
    // Converting both the origin and the tip and subtracting drops the view's position, while its
    // scale and rotation stay in. If window (0,0) maps to (-50,-25) and (10,0) to (-45,-25), the
    // vector becomes (5,0). Converting only the tip would mix the view's offset into a translation
    // or speed.
    if (!view)
        return v;
    Point a = view->convertPointFromView(Point{0, 0}, nullptr);
    Point b = view->convertPointFromView(v, nullptr);
    return Point{b.x - a.x, b.y - a.y};
}

} // namespace

// --- Tap

TapGestureRecognizer::~TapGestureRecognizer() {
    cancelTimer();
}

// One timer_ serves two waits that never overlap: the limit on holding a finger down and the pause
// allowed between taps. Zero means that no timer is pending.
void TapGestureRecognizer::cancelTimer() {
    if (timer_)
        UIClock::cancel(timer_);
    timer_ = 0;
}

void TapGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
    (void)event;
    // One finger too many fails at once, so mostTouches_ can never exceed touchesRequired_.
    if (numberOfTouches() > touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // The peak is kept because fingers may lift one by one. At the last lift of a two-finger tap
    // only one touch may still be counted, yet the peak of 2 shows that both were down together.
    mostTouches_ = std::max(mostTouches_, numberOfTouches());
    if (numberOfTouches() == touches.size()) {
        // The first finger of a new tap: the wait for it is over. A later
        // finger of the same tap keeps the clock the first one started.
        cancelTimer();
        tapStart_ = locationInView(nullptr);
        if (taps_ == 0)
            firstTapStart_ = tapStart_;
        else if (grsDistance(tapStart_, firstTapStart_) > kMaximumTapDistance) {
            // Later taps are measured from the first one, not from the one before, so a series
            // cannot creep across the screen: taps at x = 0, 30 and 60 fail on the third, as 60
            // exceeds 45.
            setState(GestureRecognizerState::Failed);
            return;
        }
        // Fingers held as long as a press needs make no tap.
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        // The callback holds a weak pointer, so a pending timer does not keep the recogniser
        // alive.
        timer_ = UIClock::scheduleAfter(kMaximumTapDuration, [weak] {
            auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
            if (!self)
                return;
            // The timer has fired, so its id is dropped first; the state change below may lead to
            // cancelTimer, which must not see a spent id.
            self->timer_ = 0;
            if (self->state() == GestureRecognizerState::Possible && self->numberOfTouches() > 0)
                self->setState(GestureRecognizerState::Failed);
        });
    }
}

void TapGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    if (grsDistance(locationInView(nullptr), tapStart_) > kAllowableMovement)
        setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
    (void)event;
    // The tap is judged only when its last finger lifts; earlier lifts change nothing.
    if (grsRemaining(*this, touches) > 0)
        return;
    // Too few fingers came down during this tap.
    if (mostTouches_ != touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // The hold timer must go before timer_ takes the interval timer's id. Left running, it could
    // fire during the next tap and fail it for being held too long.
    cancelTimer();
    ++taps_;
    // The peak belongs to a single tap, so it starts from zero for the next, while taps_ carries
    // on through the series.
    mostTouches_ = 0;
    if (taps_ >= tapsRequired_) {
        setState(GestureRecognizerState::Ended);
        return;
    }
    // The next tap must come down within the interval.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = UIClock::scheduleAfter(kMaximumTapInterval, [weak] {
        auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
        if (!self)
            return;
        self->timer_ = 0;
        // With two taps required, the first lift leaves taps_ at 1 and the state Possible. If no
        // finger comes down within 0.35 seconds, this fails the gesture; a new first finger
        // cancels the timer in touchesBegan.
        if (self->state() == GestureRecognizerState::Possible)
            self->setState(GestureRecognizerState::Failed);
    });
}

void TapGestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::reset() {
    cancelTimer();
    taps_ = 0;
    mostTouches_ = 0;
}

// --- Long press

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    cancelTimer();
}

void LongPressGestureRecognizer::cancelTimer() {
    if (timer_)
        UIClock::cancel(timer_);
    timer_ = 0;
}

void LongPressGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    // Once the press has begun, further fingers neither fail it nor restart its clock.
    if (state() != GestureRecognizerState::Possible)
        return;
    if (numberOfTouches() > touchesRequired_) {
        cancelTimer();
        setState(GestureRecognizerState::Failed);
        return;
    }
    // The clock waits for the full number of fingers, so the press duration counts from the
    // arrival of the last one needed.
    if (numberOfTouches() < touchesRequired_)
        return;
    // Taken only when all required fingers are down, so that fingers arriving one after another do
    // not count as movement.
    start_ = locationInView(nullptr);
    cancelTimer();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = UIClock::scheduleAfter(minimumPressDuration_, [weak] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self)
            return;
        self->timer_ = 0;
        // A finger may have lifted or the gesture may have failed while the timer ran, so both
        // conditions are tested again when it fires.
        if (self->state() == GestureRecognizerState::Possible &&
            self->numberOfTouches() == self->touchesRequired_)
            self->setState(GestureRecognizerState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    // The movement allowance applies only before the press begins; afterwards each move is
    // reported, however far it goes.
    if (grsRunning(state())) {
        setState(GestureRecognizerState::Changed);
        return;
    }
    if (numberOfTouches() == touchesRequired_ &&
        grsDistance(locationInView(nullptr), start_) > allowableMovement_) {
        cancelTimer();
        setState(GestureRecognizerState::Failed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    // Any one finger lifting ends the press, even if others stay down. Before the press has begun,
    // the same lift is a failure.
    cancelTimer();
    if (grsRunning(state()))
        setState(GestureRecognizerState::Ended);
    else
        setState(GestureRecognizerState::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    cancelTimer();
    cancelOrFail();
}

void LongPressGestureRecognizer::reset() {
    cancelTimer();
}

// --- Pan

Point PanGestureRecognizer::centroidExcluding(const TouchList& leaving) const {
    Point sum;
    double n = 0;
    for (const auto& touch : touches()) {
        if (std::find(leaving.begin(), leaving.end(), touch) != leaving.end())
            continue;
        Point p = touch->windowLocation();
        sum.x += p.x;
        sum.y += p.y;
        n += 1;
    }
    // With no finger left there is no average, so the last known place stands in and a division by
    // zero is avoided.
    if (n == 0)
        return lastCentroid_;
    return Point{sum.x / n, sum.y / n};
}

Point PanGestureRecognizer::windowTranslation() const {
    // The way since the last rebase plus the way gathered before it, which offset_ carries.
    return Point{lastCentroid_.x - origin_.x + offset_.x, lastCentroid_.y - origin_.y + offset_.y};
}

void PanGestureRecognizer::rebase(Point newCentroid) {
    // The fingers changed: the translation goes on from where it was, and
    // the jump of the centroid is no speed.
    offset_ = windowTranslation();
    // The old centroid is needed here, so the jump is taken before lastCentroid_ is overwritten.
    // With origin 0, centroid 20 and a new centroid of 50, offset_ becomes 20 and the samples
    // shift by 30; origin and centroid then both become 50, and the translation is still 20.
    Point jump{newCentroid.x - lastCentroid_.x, newCentroid.y - lastCentroid_.y};
    for (Sample& sample : samples_)
        sample.place = Point{sample.place.x + jump.x, sample.place.y + jump.y};
    origin_ = newCentroid;
    lastCentroid_ = newCentroid;
}

// Samples must arrive in time order, as the trimming and velocityAt both rely on it. At time 1.0,
// with samples at 0.80, 0.88, 0.95 and 1.0, the window starts at 0.90: the 0.80 sample is dropped
// and 0.88 stays as the point before the start.
void PanGestureRecognizer::addSample(double time, Point place) {
    samples_.push_back(Sample{time, place});
    // One sample at or before the window's start tells where it started.
    while (samples_.size() > 2 && samples_[1].time <= time - kVelocityWindow)
        samples_.pop_front();
}

// The centroid's way over the last moments up to `time`, per second. Its
// place at the window's start lies between the samples around it; a
// gesture younger than the window counts from its first sample.
Point PanGestureRecognizer::velocityAt(double time) const {
    if (samples_.empty())
        return Point{};
    double from = time - kVelocityWindow;
    // Finds the first sample strictly inside the window; the one before it, if there is one, lies
    // at or before the window's start.
    size_t next = 0;
    while (next < samples_.size() && samples_[next].time <= from)
        ++next;
    const Sample& last = samples_.back();
    if (next == samples_.size())
        return Point{}; // no event in the window: the fingers rested
    Point start = samples_[next].place;
    double dt = time - samples_[next].time;
    if (next > 0) {
        const Sample& a = samples_[next - 1];
        const Sample& b = samples_[next];
        // With the window starting at 0.90 and samples of x = 10 at 0.88 and x = 18 at 0.96, f is
        // 0.25 and the start lies at x = 12. A last x of 20 then gives 8 points in 0.1 seconds, or
        // 80 per second.
        double f = b.time > a.time ? (from - a.time) / (b.time - a.time) : 1;
        start =
            Point{a.place.x + (b.place.x - a.place.x) * f, a.place.y + (b.place.y - a.place.y) * f};
        dt = kVelocityWindow;
    }
    // A gesture with a single sample taken at this very time has no duration to divide by.
    if (!(dt > 0))
        return Point{};
    return Point{(last.place.x - start.x) / dt, (last.place.y - start.y) / dt};
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    return grsVectorToView(windowTranslation(), view);
}

// Works backwards from the wanted translation to the offset_ that makes windowTranslation return
// it. If the fingers have moved 30 and the caller sets 0, offset_ becomes -30, and a further move
// of 5 reads as 5. Callers can thus clear the translation after each change and read increments.
void PanGestureRecognizer::setTranslationInView(Point translation, const View* view) {
    Point inWindow = translation;
    if (view) {
        Point a = view->convertPointToView(Point{0, 0}, nullptr);
        Point b = view->convertPointToView(translation, nullptr);
        inWindow = Point{b.x - a.x, b.y - a.y};
    }
    offset_ = Point{inWindow.x - (lastCentroid_.x - origin_.x),
                    inWindow.y - (lastCentroid_.y - origin_.y)};
    // The speed is measured afresh from here.
    velocity_ = Point{};
    samples_.clear();
    // The present centroid becomes the first sample, so the next move has a place to measure its
    // speed from.
    samples_.push_back(Sample{lastTime_, lastCentroid_});
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    return grsVectorToView(velocity_, view);
}

void PanGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
    if (numberOfTouches() > maximumTouches_) {
        // Too many fingers fail a pan that has not begun, but a running pan goes on. The return
        // comes before any rebase, so origin, offset and samples stay untouched.
        if (state() == GestureRecognizerState::Possible)
            setState(GestureRecognizerState::Failed);
        for (const auto& touch : touches)
            ignoreTouch(touch);
        return;
    }
    // True when all counted touches are new, which means that a fresh gesture starts; otherwise
    // fingers have joined an existing one.
    bool first = numberOfTouches() == touches.size();
    Point c = centroidExcluding({});
    if (first) {
        origin_ = c;
        offset_ = Point{};
        lastCentroid_ = c;
        velocity_ = Point{};
        samples_.clear();
    } else {
        rebase(c);
    }
    lastTime_ = event.timestamp();
    addSample(lastTime_, c);
}

void PanGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
    (void)touches;
    Point c = centroidExcluding({});
    lastCentroid_ = c;
    lastTime_ = event.timestamp();
    addSample(lastTime_, c);
    // The velocity needs the sample just added, and both are updated before setState so that they
    // are current when the state changes.
    velocity_ = velocityAt(lastTime_);
    if (grsRunning(state())) {
        setState(GestureRecognizerState::Changed);
        return;
    }
    Point t = windowTranslation();
    // The distance counts in any direction: a move of (6,8) measures exactly 10 and begins the
    // pan. The translation is not reset at that point, so it already includes those first points.
    if (numberOfTouches() >= minimumTouches_ && std::hypot(t.x, t.y) >= kHysteresis)
        setState(GestureRecognizerState::Began);
}

void PanGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
    // The speed at the lift: a finger that rested since its last move has
    // none, however fast that move was.
    Point c = centroidExcluding({});
    // The lifting fingers still count in this centroid, so the final speed describes the whole
    // group. Only then does the rebase move the origin to the fingers that stay.
    lastCentroid_ = c;
    lastTime_ = event.timestamp();
    addSample(lastTime_, c);
    velocity_ = velocityAt(lastTime_);
    uint64_t remaining = grsRemaining(*this, touches);
    if (remaining > 0)
        rebase(centroidExcluding(touches));
    if (grsRunning(state())) {
        // A running pan survives a lift while enough fingers remain. One that has not begun fails
        // only when the last finger is gone, since those left may still start it.
        if (remaining < minimumTouches_)
            setState(GestureRecognizerState::Ended);
    } else if (remaining == 0) {
        setState(GestureRecognizerState::Failed);
    }
}

void PanGestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    cancelOrFail();
}

void PanGestureRecognizer::reset() {
    origin_ = offset_ = lastCentroid_ = velocity_ = Point{};
    samples_.clear();
}

// --- Pinch

double PinchGestureRecognizer::fingerDistance() const {
    // Only the first two touches are measured. The 0 returned for fewer also means "no baseline"
    // when stored in startDistance_.
    if (numberOfTouches() < 2)
        return 0;
    return grsDistance(touches()[0]->windowLocation(), touches()[1]->windowLocation());
}

// Makes the present finger distance the baseline for the given scale. After setScale(1) with the
// fingers 200 apart, spreading them to 300 gives 1.5.
void PinchGestureRecognizer::setScale(double scale) {
    scale_ = scale;
    baseScale_ = scale;
    startDistance_ = fingerDistance();
    velocity_ = 0;
}

void PinchGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
    (void)touches;
    // A third finger finds startDistance_ already set and leaves the baseline alone. Starting from
    // scale_ rather than 1 keeps what was reached before a finger lifted and came back.
    if (numberOfTouches() >= 2 && startDistance_ <= 0) {
        startDistance_ = fingerDistance();
        baseScale_ = scale_;
        lastTime_ = event.timestamp();
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
    (void)touches;
    if (numberOfTouches() < 2 || startDistance_ <= 0)
        return;
    double d = fingerDistance();
    double scale = baseScale_ * d / startDistance_;
    double dt = event.timestamp() - lastTime_;
    // Uses the previous scale_, so it must run before the assignment below. Two events with the
    // same timestamp keep the earlier velocity instead of dividing by zero.
    if (dt > 0)
        velocity_ = (scale - scale_) / dt;
    lastTime_ = event.timestamp();
    scale_ = scale;
    // The threshold for beginning is a change in points between the fingers, not a ratio: going
    // from 100 to 105 apart is enough, inwards or outwards.
    if (grsRunning(state()))
        setState(GestureRecognizerState::Changed);
    else if (std::fabs(d - startDistance_) >= kHysteresis)
        setState(GestureRecognizerState::Began);
}

void PinchGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
    (void)event;
    uint64_t remaining = grsRemaining(*this, touches);
    if (grsRunning(state())) {
        if (remaining < 2)
            setState(GestureRecognizerState::Ended);
    } else if (remaining == 0) {
        setState(GestureRecognizerState::Failed);
    } else if (remaining < 2) {
        // One finger is left and the pinch has not begun. Clearing the baseline lets the next
        // second finger set a new one.
        startDistance_ = 0;
    }
}

void PinchGestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    cancelOrFail();
}

void PinchGestureRecognizer::reset() {
    scale_ = baseScale_ = 1;
    startDistance_ = 0;
    velocity_ = 0;
}

// --- Rotation

double RotationGestureRecognizer::fingerAngle() const {
    Point a = touches()[0]->windowLocation();
    Point b = touches()[1]->windowLocation();
    return std::atan2(b.y - a.y, b.x - a.x);
}

void RotationGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
    (void)touches;
    // tracking_ marks lastAngle_ as valid; an angle of 0 is a real value and could not serve as
    // the mark.
    if (numberOfTouches() >= 2 && !tracking_) {
        tracking_ = true;
        lastAngle_ = fingerAngle();
        lastTime_ = event.timestamp();
    }
}

void RotationGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
    (void)touches;
    if (numberOfTouches() < 2 || !tracking_)
        return;
    double angle = fingerAngle();
    // The turn since the last move, taken the short way round.
    double delta = std::remainder(angle - lastAngle_, 2 * M_PI);
    // Crossing from 3.1 to -3.1 is a raw difference of -6.2, which the remainder turns into about
    // +0.083. Each small turn is added to rotation_, which can therefore grow past a full circle.
    lastAngle_ = angle;
    double dt = event.timestamp() - lastTime_;
    if (dt > 0)
        velocity_ = delta / dt;
    lastTime_ = event.timestamp();
    rotation_ += delta;
    if (grsRunning(state()))
        setState(GestureRecognizerState::Changed);
    else if (std::fabs(rotation_) >= kHysteresis)
        setState(GestureRecognizerState::Began);
}

void RotationGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
    (void)event;
    uint64_t remaining = grsRemaining(*this, touches);
    if (grsRunning(state())) {
        if (remaining < 2)
            setState(GestureRecognizerState::Ended);
    } else if (remaining == 0) {
        setState(GestureRecognizerState::Failed);
    } else if (remaining < 2) {
        // The angle is taken anew when a second finger returns, so the different line between the
        // fingers is not counted as a turn. rotation_ keeps its value.
        tracking_ = false;
    }
}

void RotationGestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    cancelOrFail();
}

void RotationGestureRecognizer::reset() {
    rotation_ = 0;
    tracking_ = false;
    velocity_ = 0;
}

} // namespace platform
