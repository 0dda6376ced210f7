#pragma once

#include <memory>

#include "ui/View.h"

namespace platform {

// Blur styles in use: light (1) and dark (2).
enum class BlurEffectStyle : int32_t { ExtraLight = 0, Light = 1, Dark = 2 };

// A backdrop for content over other views. Headless it is a translucent
// fill of the style's tone (no blur is computed); what it shows goes into
// its content view, which always fills it. Main thread only.
class VisualEffectView : public View {
public:
    explicit VisualEffectView(BlurEffectStyle style);

    BlurEffectStyle effectStyle() const { return style_; }
    void setEffectStyle(BlurEffectStyle style);
    const std::shared_ptr<View>& contentView() const { return content_; }
    // The fill drawn for the style.
    static Color fillColorForStyle(BlurEffectStyle style);

    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    std::string className() const override { return "VisualEffectView"; }

private:
    BlurEffectStyle style_;
    std::shared_ptr<View> content_;
};

} // namespace platform
