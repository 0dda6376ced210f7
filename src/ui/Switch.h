#pragma once

#include <optional>

#include "ui/Control.h"

namespace platform {

// An on/off control of the platform's size (51 x 31). A tap flips it, a
// drag sets the side the finger ends on; either reports value-changed once
// when the value changed. Setting the value in code reports nothing. Main
// thread only.
class Switch : public Control {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    Switch();
    explicit Switch(const Rect& frame);

    bool isOn() const { return on_; }
    void setOn(bool on);
    void setOnAnimated(bool on, bool animated);

    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color);

    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "Switch"; }
    std::string debugText() const override { return on_ ? "on" : "off"; }

private:
    bool on_ = false;
    std::optional<Color> onTint_;
    std::optional<Color> thumbTint_;
    double startX_ = 0;
    bool dragged_ = false;
};

} // namespace platform
