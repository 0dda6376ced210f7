#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/View.h"

namespace platform {

struct AnimationGroupState;

// What the view's sources share among themselves: animated properties, the
// layout pass, the renderer and the change counter the window's image
// cache is keyed on.
enum class AnimatedProperty : int32_t {
    Center = 0,
    Bounds = 1,
    Transform = 2,
    Alpha = 3,
    Background = 4
};
using AnimatedValue = std::array<double, 6>;

struct View::Internal {
    // Animation capture: a setter reports the change before it stores it.
    static void willChange(View& view, AnimatedProperty property, const AnimatedValue& from,
                           const AnimatedValue& to);
    static AnimatedValue presentation(const View& view, AnimatedProperty property,
                                      const AnimatedValue& model);
    static bool anyAnimationRunning();
    // Forgets every block animation still waiting to end (the test
    // driver's clock is gone): their completions never run.
    static void abandonAnimations();

    // Runs pending layouts of the subtree, top-down.
    static void layoutTree(View& view);
    // The same, given the superview's safe area as the walk computed it, so
    // that no view climbs to the window for its own.
    static void layoutTreeWithin(View& view, const EdgeInsets* superviewSafeArea);
    // The view's safe area from its superview's.
    static EdgeInsets safeAreaWithin(const View& view, const EdgeInsets& superviewSafeArea);
    // What lies above views whose pixels the host draws over the window
    // (web pages): only what is painted after the first of them; each
    // later one clears what was painted before it where it lies.
    struct RenderAbove {
        const std::vector<const View*>* covers = nullptr;
        bool started = false;
    };
    // Draws the view and its subtree; `root` draws it in its own bounds
    // space (a snapshot), otherwise it is placed in its superview's. With
    // `above`, only what lies above the covering views.
    static void renderTree(View& view, GraphicsContext& context, bool root,
                           RenderAbove* above = nullptr);
    static void drawContent(View& view, GraphicsContext& context, const Rect& bounds);
    static void drawVisibleContent(View& view, GraphicsContext& context, const Rect& bounds);
    static void drawStraightIntoFrame(View& view, GraphicsContext& context, const Rect& bounds);
    static bool drawContentImage(View& view, const Rect& bounds, const Rect& part, double scale,
                                 bool partial);

    static void setWindowPointer(View& view, Window* window) { view.window_ = window; }
    static void dropFinishedAnimations(View& view, const AnimationGroupState* group);

    // Counts every change that can alter a rendered image.
    static uint64_t generation();
    static void bumpGeneration();
};

// A transform that squashes the plane onto a line or a point (a scale of 0
// on either axis): the view covers no area, so it draws nothing and takes
// no touch.
inline bool viewTransformIsFlat(const AffineTransform& t) {
    double det = t.a * t.d - t.b * t.c;
    return det == 0 || !std::isfinite(det);
}

inline AnimatedValue animatedValueOf(Point p) {
    return {p.x, p.y, 0, 0, 0, 0};
}
inline AnimatedValue animatedValueOf(const Rect& r) {
    return {r.x, r.y, r.width, r.height, 0, 0};
}
inline AnimatedValue animatedValueOf(const AffineTransform& t) {
    return {t.a, t.b, t.c, t.d, t.tx, t.ty};
}
inline AnimatedValue animatedValueOf(double v) {
    return {v, 0, 0, 0, 0, 0};
}
// No colour animates as clear.
inline AnimatedValue animatedValueOf(const std::optional<Color>& c) {
    Color v = c.value_or(Color::clearColor());
    return {v.red, v.green, v.blue, v.alpha, 0, 0};
}

} // namespace platform
