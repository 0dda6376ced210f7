#pragma once

#include <cstdint>

#include "ui/GestureRecognizer.h"

// A tap that reports its gesture as beginning at touch-down, refuses
// touches on controls unless allowed, and is cancelled when the finger
// moves too far or too many fingers come down.
class KSTapGestureRecognizer : public platform::GestureRecognizer {
public:
    // Made without an action it prevents the platform's tap recognisers.
    KSTapGestureRecognizer();
    explicit KSTapGestureRecognizer(Action action);

    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }
    bool preventTapGestures() const { return preventTapGestures_; }
    void setPreventTapGestures(bool v) { preventTapGestures_ = v; }
    bool preventAllOtherGestures() const { return preventAllOtherGestures_; }
    void setPreventAllOtherGestures(bool v) { preventAllOtherGestures_ = v; }
    bool allowableUsingOnControls() const { return allowableUsingOnControls_; }
    void setAllowableUsingOnControls(bool v) { allowableUsingOnControls_ = v; }
    uint64_t numberOfTouchesRequried() const { return touchesRequired_; }
    void setNumberOfTouchesRequried(uint64_t count) { touchesRequired_ = count; }
    // Where the gesture began, in the recogniser's view.
    platform::Point startLocation() const { return startLocation_; }

    bool canPreventGestureRecognizer(const platform::GestureRecognizer& other) const override;
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchList& touches,
                          const platform::Event& event) override;

private:
    bool isTracking() const;
    // Failed before it began, cancelled after.
    void endGesture();

    double allowableMovement_ = 10;
    bool preventTapGestures_ = true;
    bool preventAllOtherGestures_ = false;
    bool allowableUsingOnControls_ = false;
    uint64_t touchesRequired_ = 1;
    platform::Point startLocation_;
};
