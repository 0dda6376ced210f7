/*
 * Does the arithmetic of points and rects on a map world that repeats in x, so that shapes may
 * cross the seam. Coordinates are projected to map points first, and the rects built from them go
 * through one normalising step, which leaves the origin in the world while the right edge may run
 * past it. The relations normalise copies of both rects and then compare edges, reading anything
 * past the world's width as continuing at x = 0. Rotation, conversion between rects and fitting
 * are handed to the plane helpers, and their results are returned without wrapping.
 */
#include "geometry/mappoints/TRMapRect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/coordinates/TRWebMercator.h"
#include "geometry/math/KSMathHelpers.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/plane/KSGPointSizeRect.h"

namespace {

constexpr double W = TRMapWorldLength;
constexpr double earthRadius = 6371000;

KSGRect toKSG(const TRMapRect& r) {
    return KSGRect{{r.origin.x, r.origin.y}, {r.size.width, r.size.height}};
}

TRMapRect fromKSG(const KSGRect& r) {
    return TRMapRect{{r.origin.x, r.origin.y}, {r.size.width, r.size.height}};
}

// Takes the rect by value, so a caller's const rect can be normalised without being changed.
TRMapRect normalized(TRMapRect r) {
    TRMapRectNormalize(r);
    return r;
}

bool allFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

// ---- Points ----

void TRMapPointNormalize(TRMapPoint& point) {
    if (std::isfinite(point.x))
        point.x = KSWrapValueIntoRange(false, point.x, 0, W, W);
}

// The result may lie outside [0, W): with the reference at x = 10, a point at W - 5 becomes -5,
// ready for plain differences but not normalised.
TRMapPoint TRMapPointOffsetToNearPoint(TRMapPoint reference, TRMapPoint point) {
    if (!std::isfinite(reference.x) || !std::isfinite(point.x))
        return point;
    point.x = KSWrapValueIntoRange(false, point.x, reference.x - W / 2, reference.x + W / 2, W);
    return point;
}

TRMapPoint TRMapPointOffsetToNearRect(const TRMapRect& rect, TRMapPoint point) {
    if (!allFinite({rect.origin.x, rect.size.width, point.x}))
        return point;
    // For a rect that crosses the seam the centre itself may lie past W: origin W - 10 and width
    // 30 give W + 5, so a point at x = 3 moves to W + 3, inside the rect's span.
    double c = rect.origin.x + rect.size.width / 2;
    point.x = KSWrapValueIntoRange(false, point.x, c - W / 2, c + W / 2, W);
    return point;
}

double TRMapPointAngleToNearPoint(TRMapPoint from, TRMapPoint to) {
    TRMapPoint near = TRMapPointOffsetToNearPoint(from, to);
    return KSGPointDirectionAngle(KSGPoint{from.x, from.y}, KSGPoint{near.x, near.y});
}

TRMapPoint TRMapPointRotateAroundPoint(TRMapPoint point, TRMapPoint centre, double angle) {
    KSGPoint r =
        KSGPointRotateAroundPoint(KSGPoint{point.x, point.y}, KSGPoint{centre.x, centre.y}, angle);
    return TRMapPoint{r.x, r.y};
}

TRMapPoint TRMapPointScaleAroundPoint(TRMapPoint point, TRMapPoint centre, double sx, double sy) {
    return TRMapPoint{centre.x + (point.x - centre.x) * sx, centre.y + (point.y - centre.y) * sy};
}

// Longitude 180 stays 180 instead of folding to -180, so an east edge there lands on x = W and not
// on x = 0. The Mercator projection has no finite y at the poles, so exactly 90 and -90 are set to
// the world's top and bottom edges.
TRMapPoint TRMapPointForCoordinate(TRLocationCoordinate coordinate) {
    if (std::isfinite(coordinate.longitude))
        coordinate.longitude = KSWrapValueIntoRange(true, coordinate.longitude, -180, 180, 360);
    TRMapPoint p = TRWebMercatorMapPointForCoordinate(coordinate);
    if (coordinate.latitude == 90)
        p.y = 0;
    else if (coordinate.latitude == -90)
        p.y = W;
    return p;
}

TRLocationCoordinate TRCoordinateForMapPoint(TRMapPoint point) {
    TRMapPointNormalize(point);
    return TRWebMercatorCoordinateForMapPoint(point);
}

// The length of the latitude circle divided by the world's width: about 0.149 m at the equator and
// half of that at 60 degrees.
double TRMetersPerMapPointAtLatitude(double latitude) {
    return std::cos(latitude * std::numbers::pi / 180) * earthRadius * 2 * std::numbers::pi / W;
}

double TRMapPointsPerMeterAtLatitude(double latitude) {
    return 1 / TRMetersPerMapPointAtLatitude(latitude);
}

// ---- Rects: construction ----

void TRMapRectNormalize(TRMapRect& rect) {
    if (!std::isfinite(rect.origin.x))
        return;
    // The flip must come before the wrap because it moves the origin: x = 10 with width -30
    // becomes -20 with width 30, and then W - 20, which crosses the seam.
    if (rect.size.width < 0) {
        rect.origin.x += rect.size.width;
        rect.size.width = -rect.size.width;
    }
    if (rect.size.height < 0) {
        rect.origin.y += rect.size.height;
        rect.size.height = -rect.size.height;
    }
    rect.origin.x = KSWrapValueIntoRange(false, rect.origin.x, 0, W, W);
}

// Spans the plain numbers between the points, in either order, and never picks the way across the
// seam: x = 10 and x = W - 10 give width W - 20.
TRMapRect TRMapRectMakeWithMapPoints(TRMapPoint p1, TRMapPoint p2) {
    if (!allFinite({p1.x, p1.y, p2.x, p2.y}))
        return TRMapRectNull;
    return normalized(TRMapRect{{std::min(p1.x, p2.x), std::min(p1.y, p2.y)},
                                {std::fabs(p2.x - p1.x), std::fabs(p2.y - p1.y)}});
}

TRMapRect TRMapRectMakeWithWestAndEastPoints(TRMapPoint west, TRMapPoint east) {
    if (!allFinite({west.x, west.y, east.x, east.y}))
        return TRMapRectNull;
    // West at W - 10 and east at 10 give 20 - W, and one added world makes the width 20. Equal x
    // values give width 0.
    double width = east.x - west.x;
    if (east.x < west.x)
        width += W;
    return normalized(
        TRMapRect{{west.x, std::min(west.y, east.y)}, {width, std::fabs(east.y - west.y)}});
}

TRMapRect TRMapRectMakeWithCenterAndSize(TRMapPoint centre, TRMapSize size) {
    return normalized(TRMapRect{{centre.x - size.width / 2, centre.y - size.height / 2}, size});
}

TRMapRect TRMapRectMakeWithCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    return TRMapRectMakeWithMapPoints(TRMapPointForCoordinate(c1), TRMapPointForCoordinate(c2));
}

TRMapRect TRMapRectMakeWithSouthwestAndNortheast(TRLocationCoordinate southwest,
                                                 TRLocationCoordinate northeast) {
    return TRMapRectMakeWithWestAndEastPoints(TRMapPointForCoordinate(southwest),
                                              TRMapPointForCoordinate(northeast));
}

TRMapRect TRMapRectFromCoordinateRegion(const TRCoordinateRegion& region) {
    if (!TRCoordinateRegionIsFinite(region))
        return TRMapRectNull;
    if (region == TRCoordinateRegionWholeEarth)
        return TRMapRectWorld;
    return TRMapRectMakeWithSouthwestAndNortheast(region.southwest, region.northeast);
}

TRMapRect TRMapRectFromMKCoordinateRegion(TRLocationCoordinate centre, double latitudeSpan,
                                          double longitudeSpan) {
    if (!TRLocationCoordinateIsValid(centre) || !allFinite({latitudeSpan, longitudeSpan}))
        return TRMapRectNull;
    // The edges may pass 180 degrees, as the projection wraps them: centre 175 with span 20 gives
    // 165 and 185, the latter becomes -175, and the west-east builder then carries the rect across
    // the seam.
    TRLocationCoordinate sw{centre.latitude - latitudeSpan / 2,
                            centre.longitude - longitudeSpan / 2};
    TRLocationCoordinate ne{centre.latitude + latitudeSpan / 2,
                            centre.longitude + longitudeSpan / 2};
    return TRMapRectMakeWithSouthwestAndNortheast(sw, ne);
}

TRMapRect TRMapRectMakeWithCoordinateAndRadius(TRLocationCoordinate coordinate, double metres) {
    if (!TRLocationCoordinateIsValid(coordinate))
        return TRMapRectNull;
    // The scale at the centre's latitude serves the whole square. A zero, negative or NaN radius
    // gives an empty rect at the coordinate.
    double side = metres > 0 ? 2 * metres * TRMapPointsPerMeterAtLatitude(coordinate.latitude) : 0;
    return TRMapRectMakeWithCenterAndSize(TRMapPointForCoordinate(coordinate),
                                          TRMapSize{side, side});
}

TRMapRect TRMapRectScaleAroundPoint(const TRMapRect& rect, TRMapPoint anchor, double sx,
                                    double sy) {
    // A negative factor mirrors the rect and makes its size negative, which normalising turns
    // round: x 10 to 30 scaled by -1 about 0 becomes -30 to -10, stored from W - 30.
    return normalized(TRMapRect{
        {anchor.x + (rect.origin.x - anchor.x) * sx, anchor.y + (rect.origin.y - anchor.y) * sy},
        {rect.size.width * sx, rect.size.height * sy}});
}

TRMapRect TRMapRectScale(const TRMapRect& rect, double factor) {
    TRMapPoint centre{TRMapRectGetMidX(rect), TRMapRectGetMidY(rect)};
    return TRMapRectScaleAroundPoint(rect, centre, factor, factor);
}

TRMapRect TRMapRectRotateAroundPoint(const TRMapRect& rect, TRMapPoint centre, double angle) {
    return fromKSG(KSGRectRotateAroundPoint(toKSG(rect), KSGPoint{centre.x, centre.y}, angle));
}

TRMapRect TRMapRectConvertBetweenRects(const TRMapRect& rect, const TRMapRect& from,
                                       const TRMapRect& to) {
    TRMapRect r = rect;
    KSGRectConvertBetweenRects(r.origin.x, r.origin.y, r.size.width, r.size.height, toKSG(from),
                               toKSG(to));
    return r;
}

TRMapRect TRRectForSizeInRectWithMode(int64_t mode, TRMapSize size, const TRMapRect& rect) {
    return fromKSG(KSGRectFitSizeInRect(mode, KSGSize{size.width, size.height}, toKSG(rect)));
}

// ---- Rects: relations ----

TRMapRect TRMapRectNearestUnion(const TRMapRect& a, const TRMapRect& b) {
    // A null rect adds nothing, so the other one is returned as it was given, not normalised.
    if (TRMapRectIsNull(a))
        return b;
    if (TRMapRectIsNull(b))
        return a;
    TRMapRect r1 = normalized(a), r2 = normalized(b);
    double y = std::min(r1.origin.y, r2.origin.y);
    double height = std::max(TRMapRectGetMaxY(r1), TRMapRectGetMaxY(r2)) - y;
    if (r1.size.width >= W || r2.size.width >= W)
        return TRMapRect{{0, y}, {W, height}};
    double x1 = r1.origin.x, x2 = r2.origin.x;
    double e1 = TRMapRectGetMaxX(r1), e2 = TRMapRectGetMaxX(r2);
    double x, width;
    // The rects are apart, and the direct gap is compared with the gap across the seam. For 10 to
    // 20 and W - 30 to W - 10 these are W - 50 and 20, so the union starts at W - 30 with width
    // 50. The maximum covers a second rect that itself runs past the first one's copy.
    if (e1 < x2 && x2 - e1 > (W + x1) - e2) {
        x = x2;
        width = std::max(e1 + W, e2) - x2;
    } else if (e2 < x1 && x1 - e2 > (W + x2) - e1) {
        x = x1;
        width = std::max(e1, e2 + W) - x1;
    } else {
        // Overlapping rects, a shorter direct gap and equal gaps all take the plain span.
        x = std::min(x1, x2);
        width = std::max(e1, e2) - x;
    }
    if (width >= W) {
        x = 0;
        width = W;
    }
    return TRMapRect{{x, y}, {width, height}};
}

bool TRMapRectIntersectsRect(const TRMapRect& a, const TRMapRect& b) {
    if (TRMapRectIsNull(a) || TRMapRectIsNull(b))
        return false;
    TRMapRect r1 = normalized(a), r2 = normalized(b);
    // Closed comparisons, so rects that only share an edge row count as meeting. Rows do not
    // repeat and need no wrapping.
    if (r1.origin.y > TRMapRectGetMaxY(r2) || TRMapRectGetMaxY(r1) < r2.origin.y)
        return false;
    double x1 = r1.origin.x, x2 = r2.origin.x;
    double e1 = TRMapRectGetMaxX(r1), e2 = TRMapRectGetMaxX(r2);
    bool beyond1 = e1 > W, beyond2 = e2 > W;
    if (!beyond1 && !beyond2)
        return x1 <= e2 && x2 <= e1;
    // Both rects cover the seam, so they meet there.
    if (beyond1 && beyond2)
        return true;
    // The second rect covers x2 to W and also 0 to e2 - W. With x2 = W - 10 and e2 = W + 20, a
    // first rect from 5 to 8 misses the former part but meets the latter.
    if (beyond2)
        return x2 <= e1 || x1 <= e2 - W;
    return x1 <= e2 || x2 <= e1 - W;
}

bool TRMapRectContainsRect(const TRMapRect& a, const TRMapRect& b) {
    if (TRMapRectIsNull(a) || TRMapRectIsNull(b))
        return false;
    TRMapRect r1 = normalized(a), r2 = normalized(b);
    if (!(r1.origin.y <= r2.origin.y && TRMapRectGetMaxY(r2) <= TRMapRectGetMaxY(r1)))
        return false;
    double x1 = r1.origin.x, x2 = r2.origin.x;
    double e1 = TRMapRectGetMaxX(r1), e2 = TRMapRectGetMaxX(r2);
    bool beyond1 = e1 > W, beyond2 = e2 > W;
    if (beyond1 == beyond2)
        return x1 <= x2 && e2 <= e1;
    // The second rect ends at or before W, so starting at or after x1 is enough to lie in the part
    // before the seam; otherwise it must end within the part that continues from 0.
    if (beyond1)
        return x1 <= x2 || e2 <= e1 - W;
    // A rect that stops at the seam can hold one that crosses it only by spanning the whole world.
    return r1.size.width >= W;
}

namespace {

// Half-open on both axes, so a point on an edge shared by two neighbours belongs to one of them,
// and a rect of zero width or height holds no point.
bool containsPlain(const TRMapRect& r, double x, double y) {
    return x >= r.origin.x && x < TRMapRectGetMaxX(r) && y >= r.origin.y && y < TRMapRectGetMaxY(r);
}

} // namespace

bool TRMapRectContainsPoint(const TRMapRect& rect, TRMapPoint point) {
    if (TRMapRectIsNull(rect))
        return false;
    TRMapRect r = normalized(rect);
    TRMapPointNormalize(point);
    // A rect crossing the seam runs past x = W: the point's copy one world
    // further east is what lies in that part.
    return containsPlain(r, point.x, point.y) || containsPlain(r, point.x + W, point.y);
}
