#pragma once

#include <cstdint>
#include <deque>
#include <limits>

#include "ui/GestureRecognizer.h"

namespace platform {

// Recognises one to three taps of a number of fingers, each lifted within
// the tap duration and coming down within the tap interval of the last,
// near the first, none moving more than the allowable movement.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kMaximumTapInterval = 0.35;
    // A finger held this long (a long press's default) is no tap.
    static constexpr double kMaximumTapDuration = 0.5;
    static constexpr double kAllowableMovement = 10;
    // How far a later tap may come down from the first.
    static constexpr double kMaximumTapDistance = 45;

    using GestureRecognizer::GestureRecognizer;
    ~TapGestureRecognizer() override;

    uint64_t numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(uint64_t taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
    uint64_t numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(uint64_t touches) {
        touchesRequired_ = touches < 1 ? 1 : touches;
    }

    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    void cancelTimer();

    uint64_t tapsRequired_ = 1;
    uint64_t touchesRequired_ = 1;
    uint64_t taps_ = 0;
    uint64_t mostTouches_ = 0;
    Point tapStart_;
    Point firstTapStart_;
    uint64_t timer_ = 0;
};

// Recognises fingers held still (within the allowable movement) for the
// minimum duration; then reports every move until they lift.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    uint64_t numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(uint64_t touches) {
        touchesRequired_ = touches < 1 ? 1 : touches;
    }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    void cancelTimer();

    double minimumPressDuration_ = 0.5;
    uint64_t touchesRequired_ = 1;
    double allowableMovement_ = 10;
    Point start_;
    uint64_t timer_ = 0;
};

// Recognises fingers moving together once they moved the hysteresis; the
// translation is the centroid's way since the fingers came down (kept
// continuous when fingers join or leave).
class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10;

    using GestureRecognizer::GestureRecognizer;

    uint64_t minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(uint64_t n) { minimumTouches_ = n < 1 ? 1 : n; }
    uint64_t maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(uint64_t n) { maximumTouches_ = n; }

    // In the view's coordinates (the window's for null).
    Point translationInView(const View* view) const;
    void setTranslationInView(Point translation, const View* view);
    // Points per second.
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    // Where the centroid was at an event.
    struct Sample {
        double time = 0;
        Point place;
    };
    // The speed is the centroid's way over the last this many seconds, so a
    // finger that rests before it lifts lifts without speed.
    static constexpr double kVelocityWindow = 0.1;

    Point centroidExcluding(const TouchList& leaving) const;
    Point windowTranslation() const;
    void rebase(Point newCentroid);
    void addSample(double time, Point place);
    Point velocityAt(double time) const;

    uint64_t minimumTouches_ = 1;
    uint64_t maximumTouches_ = std::numeric_limits<uint64_t>::max();
    Point origin_;
    Point offset_;
    Point lastCentroid_;
    double lastTime_ = 0;
    Point velocity_;
    std::deque<Sample> samples_;
};

// Two fingers: the scale is their distance over the distance when the
// second came down; recognised once the distance changed by the
// hysteresis.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 5;

    using GestureRecognizer::GestureRecognizer;

    double scale() const { return scale_; }
    void setScale(double scale);
    // Scale per second.
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    double fingerDistance() const;

    double scale_ = 1;
    double baseScale_ = 1;
    double startDistance_ = 0;
    double velocity_ = 0;
    double lastTime_ = 0;
};

// Two fingers: the rotation (radians, clockwise positive on the y-down
// screen) of the line between them since the second came down; recognised
// once it turned by the hysteresis.
class RotationGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 0.07;

    using GestureRecognizer::GestureRecognizer;

    double rotation() const { return rotation_; }
    void setRotation(double rotation) { rotation_ = rotation; }
    // Radians per second.
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;
    void reset() override;

private:
    double fingerAngle() const;

    double rotation_ = 0;
    double lastAngle_ = 0;
    bool tracking_ = false;
    double velocity_ = 0;
    double lastTime_ = 0;
};

} // namespace platform
