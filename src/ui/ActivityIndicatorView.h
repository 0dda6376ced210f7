#pragma once

#include <memory>
#include <optional>

#include "ui/View.h"

namespace platform {

// The platform's spinner styles in use: large white (0), medium (100) and
// large (101), the last two grey.
enum class ActivityIndicatorViewStyle : int32_t {
    WhiteLarge = 0,
    White = 1,
    Gray = 2,
    Medium = 100,
    Large = 101,
};

// A spinner: twelve spokes whose brightness runs round on the UI clock
// while animating. Hidden while stopped when hidesWhenStopped (the
// default). Main thread only.
class ActivityIndicatorView : public View {
public:
    static constexpr int kSpokes = 12;
    // One step of the spokes' round.
    static constexpr double kStepInterval = 1.0 / 12;

    explicit ActivityIndicatorView(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::Medium);
    ~ActivityIndicatorView() override;

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    // Also resizes the view to the style's size.
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
    // White for style 0, grey for the others, unless set.
    Color color() const;
    void setColor(std::optional<Color> color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool v);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The spoke drawn brightest now.
    int leadingSpoke() const { return step_; }

    static Size sizeForStyle(ActivityIndicatorViewStyle style);

    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "ActivityIndicatorView"; }

private:
    ActivityIndicatorViewStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    int step_ = 0;
    std::shared_ptr<Timer> timer_;
};

} // namespace platform
