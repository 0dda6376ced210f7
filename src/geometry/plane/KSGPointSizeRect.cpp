/*
 * Does the plane arithmetic for points, sizes, rects, edge insets and the transforms between
 * rects. The functions keep no state: most take values and return a new one, and the in-place
 * forms overwrite the caller's variables. Larger operations are built from smaller ones, so
 * rotating a rect goes through its corner points, and anchoring at a point goes through aligning
 * to a rect. Fitting shares one helper behind several entry points, and mapping between rects
 * shares one guarded scale factor. Y grows downwards, so a rect's bottom is its origin plus its
 * height.
 */
#include "geometry/plane/KSGPointSizeRect.h"

#include <algorithm>
#include <cmath>

// ---- Points ----

KSGPoint KSGPointMidpoint(KSGPoint p, KSGPoint q) {
    return KSGPoint{(p.x + q.x) / 2, (p.y + q.y) / 2};
}

// The vector leads from p to q, so the first argument is the one subtracted: p = (1, 1) and q =
// (4, 5) give (3, 4).
KSGPoint KSGPointDifference(KSGPoint p, KSGPoint q) {
    return KSGPoint{q.x - p.x, q.y - p.y};
}

KSGPoint KSGPointAdd(KSGPoint p, KSGPoint q) {
    return KSGPoint{p.x + q.x, p.y + q.y};
}

KSGPoint KSGPointScale(KSGPoint p, double factor) {
    return KSGPoint{p.x * factor, p.y * factor};
}

KSGSize KSGPointScale(KSGSize s, double factor) {
    return KSGSize{s.width * factor, s.height * factor};
}

// std::hypot avoids the overflow that squaring very large differences by hand could bring.
double KSGPointDistance(KSGPoint p, KSGPoint q) {
    return std::hypot(q.x - p.x, q.y - p.y);
}

// The sum of squares is formed in double but narrowed to float before the root, so the result has
// single precision only, unlike KSGPointDistance.
double KSGVectorLength(KSGPoint v) {
    return std::sqrt(static_cast<float>(v.x * v.x + v.y * v.y));
}

KSGPoint KSGPointRelativeToRect(const KSGRect& rect, KSGPoint p) {
    return KSGPoint{p.x - rect.origin.x, p.y - rect.origin.y};
}

KSGPoint KSGPointRotateAroundPoint(KSGPoint p, KSGPoint centre, double angle) {
    KSGPoint r = p;
    KSGPointRotateInPlace(r.x, r.y, centre, angle);
    return r;
}

KSGPoint KSGPointScaleAroundPoint(KSGPoint p, KSGPoint centre, double fx, double fy) {
    KSGPoint r = p;
    KSGPointScaleInPlace(r.x, r.y, centre, fx, fy);
    return r;
}

KSGPoint KSGPointScaleUniformAroundPoint(KSGPoint p, KSGPoint centre, double factor) {
    return KSGPointScaleAroundPoint(p, centre, factor, factor);
}

namespace {

// A source span of zero length has no scale, so it gets 0 rather than a division by zero. Callers
// then collapse that axis onto the target's origin instead of spreading infinities or NaN.
double conversionFactor(double toLength, double fromLength) {
    return fromLength == 0 ? 0 : toLength / fromLength;
}

} // namespace

// Keeps the relative place of the point on each axis. With x = 15, a source from 10 of width 20
// and a target from 100 of width 40, the factor is 2 and x becomes (15 - 10) * 2 + 100 = 110.
void KSGPointConvertBetweenRects(double& x, double& y, const KSGRect& from, const KSGRect& to) {
    double fx = conversionFactor(to.size.width, from.size.width);
    double fy = conversionFactor(to.size.height, from.size.height);
    x = (x - from.origin.x) * fx + to.origin.x;
    y = (y - from.origin.y) * fy + to.origin.y;
}

void KSGPointRotateInPlace(double& x, double& y, KSGPoint centre, double angle) {
    // Both offsets are taken before x is overwritten, because the new y still needs the old x. A
    // positive angle in radians turns +x towards +y.
    double dx = x - centre.x;
    double dy = y - centre.y;
    double c = std::cos(angle);
    double s = std::sin(angle);
    x = centre.x + dx * c - dy * s;
    y = centre.y + dx * s + dy * c;
}

void KSGPointScaleInPlace(double& x, double& y, KSGPoint centre, double fx, double fy) {
    x = centre.x + (x - centre.x) * fx;
    y = centre.y + (y - centre.y) * fy;
}

// ---- Sizes ----

KSGSize KSGSizeMakeSquare(double value) {
    return KSGSize{value, value};
}

// Each axis stops at 0 by itself, so insets wider than the size never give a negative width or
// height. A width of 10 with 8 left and 6 right gives 0, not -4.
KSGSize KSGSizeInsetByEdgeInsets(KSGSize size, const KSGEdgeInsets& insets) {
    return KSGSize{std::max(size.width - insets.left - insets.right, 0.0),
                   std::max(size.height - insets.top - insets.bottom, 0.0)};
}

// Each side of the result adds the extents that both original sides cast on that axis. The
// absolute values keep the sum right in every quadrant, where cosine or sine may be negative. A 4
// by 2 size turned a quarter becomes 2 by 4, up to rounding.
KSGSize KSGSizeRotatedBoundingSize(KSGSize size, double angle) {
    double c = std::cos(angle);
    double s = std::sin(angle);
    return KSGSize{std::fabs(size.width * c) + std::fabs(size.height * s),
                   std::fabs(size.width * s) + std::fabs(size.height * c)};
}

void KSGSizeRotateInPlace(KSGSize& size, double angle) {
    size = KSGSizeRotatedBoundingSize(size, angle);
}

KSGSize KSGSizeFitInSize(int64_t mode, KSGSize content, KSGSize container) {
    KSGSize result;
    // Only the fitted size is wanted, so the container is placed at (0, 0) and the position is
    // skipped with null pointers.
    KSGFitContentSize(mode, content, KSGRect{{0, 0}, container}, nullptr, nullptr, &result.width,
                      &result.height);
    return result;
}

// ---- Rects ----

KSGRect KSGRectMake(double x, double y, double width, double height) {
    return KSGRect{{x, y}, {width, height}};
}

KSGRect KSGRectMakeWithOriginAndSize(KSGPoint origin, KSGSize size) {
    return KSGRect{origin, size};
}

// Taking the minimum and the absolute difference lets the two points be any opposite corners, in
// any order, and the size is never negative.
KSGRect KSGRectMakeWithPoints(KSGPoint p, KSGPoint q) {
    return KSGRect{{std::min(p.x, q.x), std::min(p.y, q.y)},
                   {std::fabs(q.x - p.x), std::fabs(q.y - p.y)}};
}

KSGRect KSGRectMakeWithCenterAndSize(KSGPoint centre, KSGSize size) {
    return KSGRect{{centre.x - size.width / 2, centre.y - size.height / 2}, size};
}

KSGRect KSGRectMakeAnchoredAtPoint(int64_t mode, KSGPoint point, KSGSize size) {
    // A mode outside the anchor range is replaced before the alignment, which would otherwise
    // accept any number and treat an unlisted one as top left.
    if (mode < KSGAnchorModeRightBelow || mode > KSGAnchorModeCenter)
        mode = KSGAnchorModeRightBelow;
    // Anchoring at a point is aligning to a rect of no size at that point.
    return KSGRectAlignSizeToRect(mode, size, KSGRect{point, {0, 0}});
}

KSGPoint KSGRectGetCenter(const KSGRect& r) {
    return KSGPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

KSGPoint KSGRectGetTopRight(const KSGRect& r) {
    return KSGPoint{r.origin.x + r.size.width, r.origin.y};
}

KSGPoint KSGRectGetBottomLeft(const KSGRect& r) {
    return KSGPoint{r.origin.x, r.origin.y + r.size.height};
}

KSGPoint KSGRectGetBottomRight(const KSGRect& r) {
    return KSGPoint{r.origin.x + r.size.width, r.origin.y + r.size.height};
}

KSGPoint KSGRectGetTopCenter(const KSGRect& r) {
    return KSGPoint{r.origin.x + r.size.width / 2, r.origin.y};
}

KSGPoint KSGRectGetRightCenter(const KSGRect& r) {
    return KSGPoint{r.origin.x + r.size.width, r.origin.y + r.size.height / 2};
}

KSGPoint KSGRectGetBottomCenter(const KSGRect& r) {
    return KSGPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height};
}

KSGPoint KSGRectGetLeftCenter(const KSGRect& r) {
    return KSGPoint{r.origin.x, r.origin.y + r.size.height / 2};
}

// Corners run from the origin through top right and bottom right to bottom left. The array needs
// room for four points, or five when `close` repeats the origin at the end. It may be null when
// only the returned origin is wanted.
KSGPoint KSGRectGetCornerPoints(KSGPoint* points, bool close, const KSGRect& r) {
    const KSGPoint corners[5] = {r.origin, KSGRectGetTopRight(r), KSGRectGetBottomRight(r),
                                 KSGRectGetBottomLeft(r), r.origin};
    if (points)
        std::copy(corners, corners + (close ? 5 : 4), points);
    return corners[0];
}

KSGRect KSGRectOffset(const KSGRect& r, double dx, double dy) {
    return KSGRect{{r.origin.x + dx, r.origin.y + dy}, r.size};
}

// Scales about the coordinate origin, so the rect moves as well as resizes. A rect at 10 of width
// 20 scaled by 2 lies at 20 with width 40.
KSGRect KSGRectScale(const KSGRect& r, double f) {
    return KSGRect{{r.origin.x * f, r.origin.y * f}, {r.size.width * f, r.size.height * f}};
}

// The anchor is the point that stays put. The size is multiplied as it is, so a negative factor
// yields a negative width or height.
KSGRect KSGRectScaleAroundPoint(const KSGRect& r, KSGPoint anchor, double fx, double fy) {
    return KSGRect{
        {anchor.x + (r.origin.x - anchor.x) * fx, anchor.y + (r.origin.y - anchor.y) * fy},
        {r.size.width * fx, r.size.height * fy}};
}

KSGRect KSGRectRotateAroundPoint(const KSGRect& rect, KSGPoint centre, double angle) {
    KSGRect r = rect;
    KSGRectRotateAroundPointInPlace(r, centre, angle);
    return r;
}

// The result is the upright box around the turned corners, not the turned shape itself, so turning
// in several steps can give a larger box than one turn by the whole angle. {0, 0, 4, 2} turned a
// quarter about (0, 0) becomes {-2, 0, 2, 4}, up to rounding.
void KSGRectRotateAroundPointInPlace(KSGRect& rect, KSGPoint centre, double angle) {
    KSGPoint corners[4];
    KSGRectGetCornerPoints(corners, false, rect);
    for (KSGPoint& p : corners)
        p = KSGPointRotateAroundPoint(p, centre, angle);
    // Seeded from a real corner rather than 0, which would pull the coordinate origin into the
    // box.
    double minX = corners[0].x, maxX = corners[0].x;
    double minY = corners[0].y, maxY = corners[0].y;
    for (const KSGPoint& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    rect = KSGRect{{minX, minY}, {maxX - minX, maxY - minY}};
}

void KSGRectRotatedBoundingRect(double& x, double& y, double& width, double& height, double angle) {
    // The centre must be taken before width and height are overwritten, since the new box is laid
    // around it. {0, 0, 4, 2} turned a quarter keeps its centre (2, 1) and becomes {1, -1, 2, 4},
    // up to rounding.
    double cx = x + width / 2;
    double cy = y + height / 2;
    KSGSize s = KSGSizeRotatedBoundingSize(KSGSize{width, height}, angle);
    width = s.width;
    height = s.height;
    x = cx - width / 2;
    y = cy - height / 2;
}

void KSGRectConvertBetweenRects(double& x, double& y, double& width, double& height,
                                const KSGRect& from, const KSGRect& to) {
    KSGPointConvertBetweenRects(x, y, from, to);
    width *= conversionFactor(to.size.width, from.size.width);
    height *= conversionFactor(to.size.height, from.size.height);
}

// Rounds outwards. The size is measured from the floored origin, so the far edge is still covered:
// x = 1.3 with width 2.4 ends at 3.7, and ceil(3.7 - 1) = 3 gives the span 1 to 4. Rounding the
// width alone to 3 happens to agree here, but x = 1.9 with width 2.9 needs 4.
KSGRect KSGRectIntegral(const KSGRect& r) {
    double x = std::floor(r.origin.x);
    double y = std::floor(r.origin.y);
    return KSGRect{
        {x, y},
        {std::ceil(r.origin.x + r.size.width - x), std::ceil(r.origin.y + r.size.height - y)}};
}

KSGRect KSGRectIntegralInside(const KSGRect& r) {
    // Single precision on purpose: it keeps frames from flickering by a
    // unit when a value sits a rounding error away from a whole number.
    float x = std::ceil(static_cast<float>(r.origin.x));
    float y = std::ceil(static_cast<float>(r.origin.y));
    // The far edge is measured from the rounded-up origin: x = 1.3 with width 2.4 gives 2 and
    // floor(3.7 - 2) = 1. Where no whole unit fits, the difference goes below 0 and the return
    // clamps it.
    float w = std::floor(static_cast<float>(r.origin.x + r.size.width) - x);
    float h = std::floor(static_cast<float>(r.origin.y + r.size.height) - y);
    return KSGRect{{x, y}, {std::max(w, 0.0f), std::max(h, 0.0f)}};
}

KSGRect KSGRectInsetByEdgeInsets(const KSGRect& r, const KSGEdgeInsets& i) {
    double x = r.origin.x + i.left;
    double y = r.origin.y + i.top;
    // The far edges are held at or beyond the new origin, so oversized insets leave an empty rect
    // at the inset origin. Negative insets enlarge the rect.
    double right = std::max(r.origin.x + r.size.width - i.right, x);
    double bottom = std::max(r.origin.y + r.size.height - i.bottom, y);
    return KSGRect{{x, y}, {right - x, bottom - y}};
}

// Gives the insets that lead from outer to inner. A side where inner sticks out of outer comes out
// negative.
KSGEdgeInsets KSGEdgeInsetsBetweenRects(const KSGRect& inner, const KSGRect& outer) {
    return KSGEdgeInsets{KSGRectGetMinY(inner) - KSGRectGetMinY(outer),
                         KSGRectGetMinX(inner) - KSGRectGetMinX(outer),
                         KSGRectGetMaxY(outer) - KSGRectGetMaxY(inner),
                         KSGRectGetMaxX(outer) - KSGRectGetMaxX(inner)};
}

KSGEdgeInsets KSGEdgeInsetsMax(const KSGEdgeInsets& i, const KSGEdgeInsets& j) {
    return KSGEdgeInsets{std::max(i.top, j.top), std::max(i.left, j.left),
                         std::max(i.bottom, j.bottom), std::max(i.right, j.right)};
}

namespace {

// Grows the span [origin, origin + length] to hold v.
void unionSpan(double& origin, double& length, double v) {
    // Growing downwards keeps the far end fixed, so the length is extended while the old origin is
    // still known. The span 10 to 15 with v = 7 gets length 5 + 3 = 8 and origin 7.
    if (v < origin) {
        length += origin - v;
        origin = v;
    } else if (v > origin + length) {
        length = v - origin;
    }
}

} // namespace

KSGRect KSGRectUnionPoint(const KSGRect& rect, KSGPoint p) {
    KSGRect r = rect;
    unionSpan(r.origin.x, r.size.width, p.x);
    unionSpan(r.origin.y, r.size.height, p.y);
    return r;
}

KSGRect KSGRectBoundingPoints(const KSGPoint* points, size_t count) {
    if (!points || count == 0)
        return KSGRectNull;
    // Starts as an empty rect at the first point, so the box holds nothing but the given points. A
    // single point yields a rect of zero size there.
    KSGRect r{points[0], {0, 0}};
    for (size_t i = 1; i < count; ++i)
        r = KSGRectUnionPoint(r, points[i]);
    return r;
}

KSGPoint KSGRectKeepInsideRect(KSGPoint origin, KSGPoint offset, KSGSize size,
                               const KSGRect& bounds) {
    KSGPoint p{origin.x + offset.x, origin.y + offset.y};
    // Far edges are handled first and near edges last, so the near edges win when the size doesn't
    // fit. In bounds 0 to 100, a width of 30 at 85 moves to 70, while a width of 120 is first
    // pushed to -20 and then back to 0.
    if (p.x + size.width > KSGRectGetMaxX(bounds))
        p.x = KSGRectGetMaxX(bounds) - size.width;
    if (p.y + size.height > KSGRectGetMaxY(bounds))
        p.y = KSGRectGetMaxY(bounds) - size.height;
    if (p.x < KSGRectGetMinX(bounds))
        p.x = KSGRectGetMinX(bounds);
    if (p.y < KSGRectGetMinY(bounds))
        p.y = KSGRectGetMinY(bounds);
    return p;
}

// ---- Fitting and placing ----

namespace {

KSGRect fitContent(int64_t mode, KSGSize content, const KSGRect& rect) {
    double cw = content.width, ch = content.height;
    double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    double midX = x + w / 2, midY = y + h / 2;
    // A negative side on either part can't be fitted, so an empty rect at the middle is returned
    // whatever the mode.
    if (cw < 0 || ch < 0 || w < 0 || h < 0)
        return KSGRect{{midX, midY}, {0, 0}};
    switch (mode) {
    case KSGFitModeCenter:
        return KSGRect{{midX - cw / 2, midY - ch / 2}, content};
    case KSGFitModeTopLeft:
        return KSGRect{{x, y}, content};
    case KSGFitModeTopRight:
        return KSGRect{{x + w - cw, y}, content};
    case KSGFitModeBottomLeft:
        return KSGRect{{x, y + h - ch}, content};
    case KSGFitModeBottomRight:
        return KSGRect{{x + w - cw, y + h - ch}, content};
    case KSGFitModeAspectFit:
    case KSGFitModeAspectFill: {
        double s;
        // A zero side would divide by zero, so the scale then comes from the other side alone, or
        // is 0 when both are zero. Otherwise the smaller ratio fits and the larger one fills. For
        // 200 by 100 content in a 100 by 100 rect at (0, 0), fit takes 0.5 and gives {0, 25, 100,
        // 50}, and fill takes 1 and gives {-50, 0, 200, 100}.
        if (cw == 0 && ch == 0)
            s = 0;
        else if (cw == 0)
            s = h / ch;
        else if (ch == 0)
            s = w / cw;
        else if (mode == KSGFitModeAspectFit)
            s = std::min(w / cw, h / ch);
        else
            s = std::max(w / cw, h / ch);
        return KSGRect{{midX - s * cw / 2, midY - s * ch / 2}, {s * cw, s * ch}};
    }
    default:
        return rect;
    }
}

} // namespace

void KSGFitContentSize(int64_t mode, KSGSize content, const KSGRect& rect, double* x, double* y,
                       double* width, double* height) {
    // The whole result is computed before anything is written, so the outputs may point into the
    // rect passed in.
    KSGRect r = fitContent(mode, content, rect);
    if (x)
        *x = r.origin.x;
    if (y)
        *y = r.origin.y;
    if (width)
        *width = r.size.width;
    if (height)
        *height = r.size.height;
}

KSGRect KSGRectFitSizeInRect(int64_t mode, KSGSize content, const KSGRect& rect) {
    return fitContent(mode, content, rect);
}

KSGRect KSGRectLayoutSizeInRect(int64_t mode, KSGSize content, const KSGRect& rect) {
    return fitContent(mode, content, rect);
}

// The two axes are chosen by separate switches, and a mode missing from one keeps the near edge
// there, so 0 means top left. Modes 9 to 12 place the size outside the rect: above, left, below
// and right, centred on the other axis. For a 20 by 10 size and the rect {0, 0, 100, 50}, mode 8
// gives (40, 20) and mode 9 gives (40, -10).
KSGPoint KSGPointAlignSizeToRect(int64_t mode, KSGSize size, const KSGRect& rect) {
    double minX = KSGRectGetMinX(rect), maxX = KSGRectGetMaxX(rect), midX = KSGRectGetMidX(rect);
    double minY = KSGRectGetMinY(rect), maxY = KSGRectGetMaxY(rect), midY = KSGRectGetMidY(rect);
    double x = minX, y = minY;
    switch (mode) {
    case 1:
    case 3:
    case 7:
        x = maxX - size.width;
        break;
    case 4:
    case 6:
    case 8:
    case 9:
    case 11:
        x = midX - size.width / 2;
        break;
    case 10:
        x = minX - size.width;
        break;
    case 12:
        x = maxX;
        break;
    default:
        break;
    }
    switch (mode) {
    case 2:
    case 3:
    case 6:
        y = maxY - size.height;
        break;
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        y = midY - size.height / 2;
        break;
    case 9:
        y = minY - size.height;
        break;
    case 11:
        y = maxY;
        break;
    default:
        break;
    }
    return KSGPoint{x, y};
}

KSGRect KSGRectAlignSizeToRect(int64_t mode, KSGSize size, const KSGRect& rect) {
    return KSGRect{KSGPointAlignSizeToRect(mode, size, rect), size};
}

// ---- Transforms ----

KSGAffineTransform2D KSGAffineTransformFromRectToRect(const KSGRect& from, const KSGRect& to) {
    // The translation is what remains after scaling the source origin, so that origin lands on the
    // target's. From 10 with width 20 to 100 with width 40, the scale is 2 and the shift is 100 -
    // 10 * 2 = 80, which takes 15 to 110 as KSGPointConvertBetweenRects does.
    double sx = conversionFactor(to.size.width, from.size.width);
    double sy = conversionFactor(to.size.height, from.size.height);
    return KSGAffineTransform2D{
        sx, 0, 0, sy, to.origin.x - from.origin.x * sx, to.origin.y - from.origin.y * sy};
}

KSGAffineTransform2D KSGAffineTransformForDeviceOrientation(int64_t orientation) {
    // The turns are written as exact zeros and ones, so no rounding from sine or cosine gets in.
    // The two landscape matrices undo each other, and any orientation without a case leaves things
    // unturned.
    switch (orientation) {
    case KSGDeviceOrientationPortraitUpsideDown:
        return KSGAffineTransform2D{-1, 0, 0, -1, 0, 0};
    case KSGDeviceOrientationLandscapeLeft:
        return KSGAffineTransform2D{0, 1, -1, 0, 0, 0};
    case KSGDeviceOrientationLandscapeRight:
        return KSGAffineTransform2D{0, -1, 1, 0, 0, 0};
    default:
        return KSGAffineTransform2DIdentity;
    }
}
