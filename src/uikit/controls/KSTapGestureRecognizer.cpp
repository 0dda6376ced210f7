/*
 * Recognises a tap as a gesture with a duration: it begins when the required number of fingers is
 * down, and ends when one lifts. Each touch handler calls the base class first and then decides
 * the next state from the current one. A gesture still possible can only fail, whereas one that
 * has begun is cancelled, and states already final are left alone.
 */
#include "uikit/controls/KSTapGestureRecognizer.h"

#include <cmath>

#include "ui/Control.h"
#include "ui/GestureRecognizers.h"

using platform::GestureRecognizerState;

KSTapGestureRecognizer::KSTapGestureRecognizer() = default;

KSTapGestureRecognizer::KSTapGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action)), preventTapGestures_(false) {}

bool KSTapGestureRecognizer::canPreventGestureRecognizer(
    const platform::GestureRecognizer& other) const {
    // Tap recognisers have their own switch; other kinds are prevented only when
    // preventAllOtherGestures_ is set.
    if (preventTapGestures_ && dynamic_cast<const platform::TapGestureRecognizer*>(&other))
        return true;
    return preventAllOtherGestures_;
}

bool KSTapGestureRecognizer::isTracking() const {
    GestureRecognizerState s = state();
    return s == GestureRecognizerState::Possible || s == GestureRecognizerState::Began ||
           s == GestureRecognizerState::Changed;
}

// Called only while isTracking() holds, so a finished gesture is not given a second final state.
void KSTapGestureRecognizer::endGesture() {
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                         : GestureRecognizerState::Cancelled);
}

void KSTapGestureRecognizer::touchesBegan(const platform::TouchList& touches,
                                          const platform::Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    if (!isTracking())
        return;
    if (!allowableUsingOnControls_)
        for (const auto& touch : touches)
            if (dynamic_cast<platform::Control*>(touch->view())) {
                endGesture();
                return;
            }
    // With one finger required, a second finger that comes later cancels the gesture, while two
    // landing together make it fail.
    if (numberOfTouches() > touchesRequired_) {
        endGesture();
        return;
    }
    // With two required, the first finger leaves the state at possible and the second begins the
    // gesture.
    if (state() == GestureRecognizerState::Possible && numberOfTouches() == touchesRequired_) {
        // Stored before the state changes, so whatever reacts to the beginning can already read
        // startLocation().
        startLocation_ = locationInView(view());
        setState(GestureRecognizerState::Began);
    }
}

void KSTapGestureRecognizer::touchesMoved(const platform::TouchList& touches,
                                          const platform::Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    GestureRecognizerState s = state();
    // A negative allowance turns the movement limit off, and gestures of several fingers have
    // none.
    if (allowableMovement_ < 0 || touchesRequired_ != 1 ||
        (s != GestureRecognizerState::Began && s != GestureRecognizerState::Changed))
        return;
    platform::Point now = locationInView(view());
    // Each axis is checked by itself, and reaching the limit counts as too far. With 10 allowed, a
    // move of 9 by 9 passes and one of 10 by 0 cancels.
    if (std::abs(now.x - startLocation_.x) >= allowableMovement_ ||
        std::abs(now.y - startLocation_.y) >= allowableMovement_)
        setState(GestureRecognizerState::Cancelled);
}

void KSTapGestureRecognizer::touchesEnded(const platform::TouchList& touches,
                                          const platform::Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    GestureRecognizerState s = state();
    if (s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (s == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}

void KSTapGestureRecognizer::touchesCancelled(const platform::TouchList& touches,
                                              const platform::Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    GestureRecognizerState s = state();
    if (s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Cancelled);
    else if (s == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}
