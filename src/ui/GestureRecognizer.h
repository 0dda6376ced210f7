#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"
#include "ui/Touch.h"

namespace platform {

class View;

// The states a recogniser passes through, numbered as the platform numbers
// them. A discrete recogniser goes from possible to ended (recognised) or
// failed; a continuous one through began, changed and ended or cancelled.
enum class GestureRecognizerState : int32_t {
    Possible = 0,
    Began = 1,
    Changed = 2,
    Ended = 3,
    Cancelled = 4,
    Failed = 5,
};

// The four answers a recogniser asks of its delegate; each optional answer
// defaults to what its absence means.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer,
                                                     const Touch& touch) {
        (void)recognizer;
        (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        GestureRecognizer& recognizer, GestureRecognizer& other) {
        (void)recognizer;
        (void)other;
        return false;
    }
    virtual bool
    gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(GestureRecognizer& recognizer,
                                                               GestureRecognizer& other) {
        (void)recognizer;
        (void)other;
        return false;
    }
};

// Turns the touches on its view (and the view's descendants) into one
// gesture. Subclasses override the four touch handlers and move the state
// with setState; the window's touch dispatch feeds every recogniser through
// dispatchTouchEvent below. Main thread only.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer& recognizer)>;

    GestureRecognizer();
    explicit GestureRecognizer(Action action);
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // Target-action: every action runs on each state change that reports
    // (began, changed, ended, cancelled).
    void addTargetAction(Action action);
    void removeAllTargetActions();

    GestureRecognizerState state() const { return state_; }
    // For subclasses and the recognisers' own bookkeeping: moves the state
    // and, when it reports, sends the actions. A recogniser waiting for
    // another to fail keeps its recognition until that one fails.
    void setState(GestureRecognizerState state);

    bool isEnabled() const { return enabled_; }
    // Switching off during a gesture cancels it.
    void setEnabled(bool enabled);

    // The view it is attached to, or null; not retained.
    View* view() const { return view_; }

    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool v) { delaysTouchesBegan_ = v; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool v) { delaysTouchesEnded_ = v; }

    // Not retained: a delegate that is gone is skipped.
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // This recogniser recognises only after the other has failed; not
    // retained.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the touches, in the view's coordinates (the window's
    // for a null view).
    Point locationInView(const View* view) const;
    Point locationOfTouchInView(uint64_t index, const View* view) const;
    uint64_t numberOfTouches() const;
    const TouchList& touches() const { return touches_; }

    // Subclass hooks. The base keeps the touch list; overrides call it.
    virtual void touchesBegan(const TouchList& touches, const Event& event);
    virtual void touchesMoved(const TouchList& touches, const Event& event);
    virtual void touchesEnded(const TouchList& touches, const Event& event);
    virtual void touchesCancelled(const TouchList& touches, const Event& event);
    // Back to possible after a gesture ended, failed or was cancelled.
    virtual void reset();
    // Whether this recogniser, recognising, stops the other, and whether the
    // other can stop this one.
    virtual bool canPreventGestureRecognizer(const GestureRecognizer& other) const;
    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const;
    virtual bool shouldRequireFailureOfGestureRecognizer(const GestureRecognizer& other) const;
    virtual bool shouldBeRequiredToFailByGestureRecognizer(const GestureRecognizer& other) const;
    // The touch is no longer given to this recogniser.
    void ignoreTouch(const std::shared_ptr<Touch>& touch);

    // Cancels a running gesture, fails one still possible.
    void cancelOrFail();
    bool requiresFailureOf(const GestureRecognizer& other) const;

    // The view's side: View::addGestureRecognizer and removeGestureRecognizer
    // (and a view being destroyed, with null) call this.
    void attachToView(View* view);

    // The window's touch dispatch hands every touch event here after hit
    // testing (each began touch carries its view). The recognisers of each
    // touch's view and of its ancestors see the touches first; `deliver` is
    // then called with the touches and phase its views get now, later from
    // the UI clock when delayed touches are let through, or as cancelled
    // touches when a recogniser takes the gesture over.
    // A touch's recognisers are those Touch::gestureRecognizers lists.
    using TouchDelivery =
        std::function<void(TouchPhase phase, const TouchList& touches, const Event& event)>;
    static void dispatchTouchEvent(TouchPhase phase, const TouchList& touches, const Event& event,
                                   const TouchDelivery& deliver);

private:
    friend class GestureArena;
    friend bool grShareTouches(const GestureRecognizer& a, const GestureRecognizer& b);
    void sendActions();
    void resetToPossible();
    Point lastLocationInWindowTo(const View* view) const;

    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    View* view_ = nullptr;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
    std::vector<Action> actions_;
    TouchList touches_;
    // Every touch of the gesture so far, down or lifted.
    TouchList gestureTouches_;
    TouchList ignored_;
    Point lastWindowLocation_;
    // Recognised while waiting for a required failure.
    bool pendingRecognition_ = false;
    GestureRecognizerState pendingState_ = GestureRecognizerState::Possible;
};

} // namespace platform
