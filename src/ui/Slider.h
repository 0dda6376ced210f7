#pragma once

#include <optional>

#include "ui/Control.h"

namespace platform {

// A value between a minimum and a maximum, set by dragging the thumb along
// the track. Continuous sliders report value-changed on every change while
// dragging, others once when the finger lifts (if the value changed).
// Setting the value in code reports nothing. Main thread only.
class Slider : public Control {
public:
    static constexpr double kThumbSize = 28;
    static constexpr double kTrackHeight = 4;

    Slider();
    explicit Slider(const Rect& frame);

    double value() const { return value_; }
    // Clamped into the range.
    void setValue(double value);
    void setValueAnimated(double value, bool animated);
    double minimumValue() const { return minimum_; }
    void setMinimumValue(double v);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool v) { continuous_ = v; }

    std::optional<Color> minimumTrackTintColor() const { return minimumTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c);
    std::optional<Color> maximumTrackTintColor() const { return maximumTint_; }
    void setMaximumTrackTintColor(std::optional<Color> c);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> c);

    virtual Rect trackRectForBounds(const Rect& bounds) const;
    virtual Rect thumbRectForBoundsTrackRectValue(const Rect& bounds, const Rect& trackRect,
                                                  double value) const;

    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "Slider"; }
    std::string debugText() const override;

private:
    double valueAtX(double x) const;
    void dragTo(const Touch& touch, const Event* event);

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    bool continuous_ = true;
    std::optional<Color> minimumTint_;
    std::optional<Color> maximumTint_;
    std::optional<Color> thumbTint_;
    double grabOffset_ = 0;
    double valueAtTouchDown_ = 0;
};

} // namespace platform
