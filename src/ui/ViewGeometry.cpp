/*
 * Plain arithmetic for views: shrinking rectangles by insets, making and applying affine
 * transforms, placing content inside bounds, and easing animation progress. Points are treated as
 * row vectors, and the rotation, concatenation and inversion formulas all depend on that layout.
 * The functions keep no state and return new values, so order matters only in how transforms are
 * concatenated.
 */
#include <algorithm>
#include <cmath>

#include "ui/View.h"

namespace platform {

Rect insetRect(const Rect& rect, const EdgeInsets& insets) {
    return Rect{rect.x + insets.left, rect.y + insets.top, rect.width - insets.left - insets.right,
                rect.height - insets.top - insets.bottom};
}

AffineTransform affineTransformMakeScale(double sx, double sy) {
    return AffineTransform{sx, 0, 0, sy, 0, 0};
}

AffineTransform affineTransformMakeRotation(double angle) {
    double c = std::cos(angle);
    double s = std::sin(angle);
    return AffineTransform{c, s, -s, c, 0, 0};
}

AffineTransform affineTransformMakeTranslation(double tx, double ty) {
    return AffineTransform{1, 0, 0, 1, tx, ty};
}

// Applies t1 first, then t2. Scaling by 2 and then moving by 10 takes x = 3 to 16; with the
// arguments swapped it gives 26.
AffineTransform affineTransformConcat(const AffineTransform& t1, const AffineTransform& t2) {
    return AffineTransform{
        t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
        t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
        t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

AffineTransform affineTransformInvert(const AffineTransform& t) {
    double det = t.a * t.d - t.b * t.c;
    // The finite test also catches an overflowed or NaN determinant, which would spoil every
    // division below.
    if (det == 0 || !std::isfinite(det))
        return t; // the platform answers a singular transform unchanged
    return AffineTransform{t.d / det,
                           -t.b / det,
                           -t.c / det,
                           t.a / det,
                           (t.c * t.ty - t.d * t.tx) / det,
                           (t.b * t.tx - t.a * t.ty) / det};
}

Point pointApplyAffineTransform(Point p, const AffineTransform& t) {
    return Point{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

bool affineTransformIsIdentity(const AffineTransform& t) {
    return t == AffineTransform{};
}

Rect contentRectForMode(ViewContentMode mode, Size content, const Rect& bounds) {
    double w = content.width;
    double h = content.height;
    switch (mode) {
    case ViewContentMode::ScaleToFill:
    case ViewContentMode::Redraw:
        return bounds;
    case ViewContentMode::ScaleAspectFit:
    case ViewContentMode::ScaleAspectFill: {
        // Empty content has no aspect ratio, and dividing by its size would fail.
        if (w <= 0 || h <= 0)
            return bounds;
        double sx = bounds.width / w;
        double sy = bounds.height / h;
        // Content of 100x50 in 200x200 gives factors 2 and 4: fit makes it 200x100 at y offset 50,
        // fill makes it 400x200 at x offset -100.
        double s = mode == ViewContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        w *= s;
        h *= s;
        return Rect{bounds.x + (bounds.width - w) / 2, bounds.y + (bounds.height - h) / 2, w, h};
    }
    default:
        break;
    }
    // The remaining modes keep the content's own size, so content larger than the bounds sticks
    // out.
    double left = bounds.x;
    double centerX = bounds.x + (bounds.width - w) / 2;
    double right = bounds.maxX() - w;
    double top = bounds.y;
    double centerY = bounds.y + (bounds.height - h) / 2;
    double bottom = bounds.maxY() - h;
    switch (mode) {
    case ViewContentMode::Top:
        return Rect{centerX, top, w, h};
    case ViewContentMode::Bottom:
        return Rect{centerX, bottom, w, h};
    case ViewContentMode::Left:
        return Rect{left, centerY, w, h};
    case ViewContentMode::Right:
        return Rect{right, centerY, w, h};
    case ViewContentMode::TopLeft:
        return Rect{left, top, w, h};
    case ViewContentMode::TopRight:
        return Rect{right, top, w, h};
    case ViewContentMode::BottomLeft:
        return Rect{left, bottom, w, h};
    case ViewContentMode::BottomRight:
        return Rect{right, bottom, w, h};
    default:
        return Rect{centerX, centerY, w, h};
    }
}

double animationCurveValue(AnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case AnimationCurve::Linear:
        return t;
    case AnimationCurve::EaseIn:
        return t * t;
    case AnimationCurve::EaseOut:
        return 1 - (1 - t) * (1 - t);
    case AnimationCurve::EaseInOut:
    default:
        // Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
        return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    }
}

} // namespace platform
