#pragma once

#include <optional>
#include <string>

#include "platform/Color.h"
#include "ui/View.h"

// A filled and outlined circle that grows and shrinks around its centre;
// too small a circle is hidden, too large a one is cut to the screen.
class TRCircleView : public platform::View {
public:
    // The fill of a new circle view: a plain blue.
    static platform::Color defaultFillColor() { return platform::Color{0, 0.478, 1, 1}; }

    TRCircleView(platform::Point center, double radius);

    double radius() const { return radius_; }
    void setRadiusAnimated(double radius, bool animated);
    const std::optional<platform::Color>& borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<platform::Color> color);
    const std::optional<platform::Color>& fillColor() const { return fillColor_; }
    void setFillColor(std::optional<platform::Color> color);
    double circleBorderWidth() const { return borderWidth_; }
    void setCircleBorderWidth(double width) { borderWidth_ = width; }
    const std::optional<std::string>& textOnCircle() const { return text_; }
    void setTextOnCircle(std::optional<std::string> text) { text_ = std::move(text); }
    double minRadius() const { return minRadius_; }
    void setMinRadius(double radius) { minRadius_ = radius; }
    double maxRadius() const { return maxRadius_; }
    void setMaxRadius(double radius) { maxRadius_ = radius; }

    void drawRect(const platform::Rect& rect) override;

private:
    double radius_ = 0;
    std::optional<platform::Color> borderColor_;
    std::optional<platform::Color> fillColor_ = defaultFillColor();
    double borderWidth_ = 1.5;
    std::optional<std::string> text_;
    double minRadius_ = 1;
    double maxRadius_ = 0;
};
