/*
 * Builds, converts, grows and tests latitude/longitude boxes held as a southwest and a northeast
 * corner. A box whose west longitude is greater than its east one runs over the 180 degree
 * meridian, and most of the work here is keeping that case right. The usual method is to unroll:
 * 360 is added to the east edge, the sum is done on a straight line, and the result is wrapped
 * back into -180 to 180. Boxes a full turn wide or more are written as -180 to 180, since wrapping
 * their edges separately would lose the width. Bad input generally gives an invalid region or
 * coordinate, or false, so callers test the result.
 */
#include "geometry/regions/TRCoordinateRegion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/math/KSMathHelpers.h"

namespace {

constexpr double earthRadius = 6371000;
// One over earthRadius * 2 * pi / 360, about 111195 metres to a degree. It rests on the same
// sphere as earthRadius, so the two must change together.
constexpr double latitudeDegreesPerMeter = 8.993216059187306e-6;

double wrapLongitude(double longitude, bool inclusive) {
    return KSWrapValueIntoRange(inclusive, longitude, -180, 180, 360);
}

// Moves a longitude mean half a turn towards zero: the midpoint of the
// other way round.
double oppositeTowardsZero(double mean) {
    // For 170 and -160 the plain mean is 5, on the far side of the earth; 5 - 180 gives -175, the
    // true middle. A mean of exactly 0 gives -180, not 180.
    return mean < 0 ? mean + 180 : mean - 180;
}

double south(const TRCoordinateRegion& r) {
    return r.southwest.latitude;
}
double west(const TRCoordinateRegion& r) {
    return r.southwest.longitude;
}
double north(const TRCoordinateRegion& r) {
    return r.northeast.latitude;
}
double east(const TRCoordinateRegion& r) {
    return r.northeast.longitude;
}

// Whole turns as the byte they are reported in: a path winding more often
// round the earth reports 255.
uint8_t turnCount(double turns) {
    // The cap has to come before the cast: converting a double too large for uint8_t is undefined
    // behaviour.
    return static_cast<uint8_t>(std::min(turns, 255.0));
}

} // namespace

// ---- Longitudes and midpoints ----

void TRCoordinateNormalizeLongitude(TRLocationCoordinate& coordinate, bool inclusive) {
    // NaN and infinite longitudes have no place in the range and are left as they are.
    if (std::isfinite(coordinate.longitude))
        coordinate.longitude = wrapLongitude(coordinate.longitude, inclusive);
}

// Shifts the longitude by whole turns until it lies within 180 degrees of the reference; the
// latitude is untouched. The answer may leave -180 to 180 on purpose: -170 near a reference of 170
// becomes 190, so that differences and minima along a path can be taken directly.
TRLocationCoordinate TRCoordinateOffsetToNearCoordinate(TRLocationCoordinate reference,
                                                        TRLocationCoordinate coordinate) {
    if (!std::isfinite(reference.longitude) || !std::isfinite(coordinate.longitude))
        return coordinate;
    coordinate.longitude = KSWrapValueIntoRange(
        true, coordinate.longitude, reference.longitude - 180, reference.longitude + 180, 360);
    return coordinate;
}

// Midpoint along the shorter way round, whatever the order of the arguments. When one coordinate
// is invalid the other is the answer; when both are, the result is invalid too.
TRLocationCoordinate TRCoordinateNearestCenterOf(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    if (!TRLocationCoordinateIsValid(c2))
        return c1;
    if (!TRLocationCoordinateIsValid(c1))
        return c2;
    double m = (c1.longitude + c2.longitude) / 2;
    // At exactly 180 apart both ways are equally long and the opposite one is taken: -90 and 90
    // give -180, not 0.
    if (std::fabs(c2.longitude - c1.longitude) >= 180)
        m = oppositeTowardsZero(m);
    return TRLocationCoordinate{(c1.latitude + c2.latitude) / 2, m};
}

// Midpoint going eastwards from the west corner, however long that way is. From -100 to 100 it
// answers 0, where TRCoordinateNearestCenterOf would answer -180 because the span is 200.
TRLocationCoordinate TRCoordinateCenterOfWestAndEast(TRLocationCoordinate westCorner,
                                                     TRLocationCoordinate eastCorner) {
    if (!TRLocationCoordinateIsValid(eastCorner))
        return westCorner;
    if (!TRLocationCoordinateIsValid(westCorner))
        return eastCorner;
    double w = wrapLongitude(westCorner.longitude, true);
    double e = wrapLongitude(eastCorner.longitude, true);
    double m = (w + e) / 2;
    // West beyond east means the way passes 180, so the plain mean lies on the wrong side.
    if (w > e)
        m = oppositeTowardsZero(m);
    return TRLocationCoordinate{(westCorner.latitude + eastCorner.latitude) / 2, m};
}

// ---- Makers and conversions ----

TRCoordinateRegion TRCoordinateRegionMakeWithCoordinates(TRLocationCoordinate c1,
                                                         TRLocationCoordinate c2) {
    // A single valid coordinate stands in for the other one, giving a region of zero size at that
    // point.
    bool valid1 = TRLocationCoordinateIsValid(c1), valid2 = TRLocationCoordinateIsValid(c2);
    if (!valid1 && !valid2)
        return TRCoordinateRegionInvalid;
    if (!valid1)
        c1 = c2;
    else if (!valid2)
        c2 = c1;
    double minLng = std::min(c1.longitude, c2.longitude);
    double maxLng = std::max(c1.longitude, c2.longitude);
    double s = std::min(c1.latitude, c2.latitude), n = std::max(c1.latitude, c2.latitude);
    // The box takes the shorter way round. For -170 and 170 the difference is 340, so west becomes
    // 170 and east -170, a box 20 degrees wide. A difference of exactly 180 stays a plain box.
    if (maxLng - minLng > 180)
        return TRCoordinateRegionMake(s, maxLng, n, minLng);
    return TRCoordinateRegionMake(s, minLng, n, maxLng);
}

TRCoordinateRegion TRCoordinateRegionMakeWithCenterAndSpan(TRLocationCoordinate centre,
                                                           double latitudeSpan,
                                                           double longitudeSpan) {
    if (!TRLocationCoordinateIsValid(centre))
        return TRCoordinateRegionInvalid;
    // Latitudes stop at the poles instead of wrapping, so the given centre need not be the middle
    // of the result: centre 80 with span 40 gives 60 to 90.
    double s = std::clamp(centre.latitude - latitudeSpan / 2, -90.0, 90.0);
    double n = std::clamp(centre.latitude + latitudeSpan / 2, -90.0, 90.0);
    // A span of a whole turn or more goes all the way round: wrapping its
    // corners one by one would leave a strip that misses the centre.
    if (longitudeSpan >= 360)
        return TRCoordinateRegionMake(s, -180, n, 180);
    // Wrapping may leave west greater than east, which marks the crossing: centre 170 with span 40
    // gives 150 to -170.
    double w = wrapLongitude(centre.longitude - longitudeSpan / 2, true);
    double e = wrapLongitude(centre.longitude + longitudeSpan / 2, true);
    return TRCoordinateRegionMake(s, w, n, e);
}

// A degree of longitude shrinks with the cosine of the latitude, so the answer equals the latitude
// constant at the equator, doubles at 60 degrees and grows enormous towards the poles.
double TRLongitudeDegreesPerMeterAtLatitude(double latitude) {
    return 1 /
           (std::cos(latitude * std::numbers::pi / 180) * earthRadius * 2 * std::numbers::pi / 360);
}

double TRLatitudeDegreesPerMeter() {
    return latitudeDegreesPerMeter;
}

TRCoordinateRegion TRCoordinateRegionMakeWithCenterAndRadius(double latitude, double longitude,
                                                             double metres) {
    // The spans are diameters, hence the factor 2; 1000 metres at the equator gives about 0.018
    // degrees each way. Close to a pole the longitude span passes 360 and the region becomes a
    // band right round the earth.
    return TRCoordinateRegionMakeWithCenterAndSpan(
        TRLocationCoordinate{latitude, longitude}, 2 * metres * latitudeDegreesPerMeter,
        2 * metres * TRLongitudeDegreesPerMeterAtLatitude(latitude));
}

TRMKCoordinateRegion TRMKCoordinateRegionFromRegion(const TRCoordinateRegion& region) {
    TRMKCoordinateRegion mk;
    mk.center.latitude = (south(region) + north(region)) / 2;
    mk.span.latitudeDelta = std::fabs(north(region) - south(region));
    if (TRCoordinateRegionCrossesAntimeridian(region)) {
        // The east edge is unrolled before averaging. West 170 and east -160 give (170 - 160 +
        // 360) / 2 = 185, brought back to -175, with a span of 30.
        double lng = (west(region) + east(region) + 360) / 2;
        if (lng > 180)
            lng -= 360;
        mk.center.longitude = lng;
        mk.span.longitudeDelta = east(region) + 360 - west(region);
    } else {
        mk.center.longitude = (west(region) + east(region)) / 2;
        mk.span.longitudeDelta = east(region) - west(region);
    }
    return mk;
}

TRCoordinateRegion TRCoordinateRegionFromMKRegion(const TRMKCoordinateRegion& region) {
    if (!TRLocationCoordinateIsValid(region.center))
        return TRCoordinateRegionInvalid;
    // The reverse of the unrolling above: an edge that passes 180 is brought back by one turn.
    // Centre -175 with span 30 gives west -190, turned into 170, and east -160.
    double w = region.center.longitude - region.span.longitudeDelta / 2;
    if (w < -180)
        w += 360;
    double e = region.center.longitude + region.span.longitudeDelta / 2;
    if (e > 180)
        e -= 360;
    return TRCoordinateRegionMake(region.center.latitude - region.span.latitudeDelta / 2, w,
                                  region.center.latitude + region.span.latitudeDelta / 2, e);
}

TRCoordinateRegion TRCoordinateRegionFromMapRect(const TRMapRect& rect) {
    if (TRMapRectIsNull(rect))
        return TRCoordinateRegionInvalid;
    // The whole world is answered before the corners are normalized one by one.
    if (rect == TRMapRectWorld)
        return TRCoordinateRegionWholeEarth;
    // Normalizing works in place, so it is done on a copy of the caller's rect.
    TRMapRect r = rect;
    TRMapRectNormalize(r);
    TRMapPoint topLeft{r.origin.x, r.origin.y};
    TRMapPoint bottomRight{TRMapRectGetMaxX(r), TRMapRectGetMaxY(r)};
    TRMapPointNormalize(topLeft);
    TRMapPointNormalize(bottomRight);
    // Map y grows southwards, so the corner with the smallest y gives the north edge.
    TRLocationCoordinate nw = TRCoordinateForMapPoint(topLeft);
    TRLocationCoordinate se = TRCoordinateForMapPoint(bottomRight);
    return TRCoordinateRegionMake(se.latitude, nw.longitude, nw.latitude, se.longitude);
}

TRMKCoordinateRegion TRMKCoordinateRegionFromMapRect(const TRMapRect& rect) {
    return TRMKCoordinateRegionFromRegion(TRCoordinateRegionFromMapRect(rect));
}

TRLocationCoordinate TRCoordinateRegionGetGeographicCenter(const TRCoordinateRegion& region) {
    if (!TRCoordinateRegionIsWellFormed(region))
        return TRLocationCoordinateInvalid;
    double lng = (west(region) + east(region)) / 2;
    // Same half turn as in the midpoint functions, except for a mean of exactly 0: 170 to -170
    // gives 180 here, while oppositeTowardsZero would give -180.
    if (west(region) > east(region))
        lng = lng > 0 ? lng - 180 : lng + 180;
    return TRLocationCoordinate{(south(region) + north(region)) / 2, lng};
}

TRLocationCoordinate TRCoordinateRegionGetCenter(const TRCoordinateRegion& region) {
    return TRCoordinateRegionGetGeographicCenter(region);
}

TRMKCoordinateSpan TRCoordinateRegionGetSpan(const TRCoordinateRegion& region) {
    // Needs only a finite region, not a well-formed one. A zero span therefore stands both for a
    // single point and for a region that is not finite.
    if (!TRCoordinateRegionIsFinite(region))
        return TRMKCoordinateSpan{0, 0};
    double lngSpan = east(region) - west(region);
    if (west(region) > east(region))
        lngSpan += 360;
    return TRMKCoordinateSpan{north(region) - south(region), lngSpan};
}

// Writes a closed ring, counter-clockwise from the northwest corner. The caller provides room for
// seven coordinates; on false nothing is written.
bool TRCoordinateRegionGetRectangleRing(const TRCoordinateRegion& region,
                                        TRLocationCoordinate* ring) {
    if (!ring || !TRCoordinateRegionIsFinite(region))
        return false;
    TRLocationCoordinate nw{north(region), west(region)}, sw{south(region), west(region)};
    TRLocationCoordinate se{south(region), east(region)}, ne{north(region), east(region)};
    ring[0] = nw;
    ring[1] = sw;
    // The middle points halve the south and north edges, so that no piece is longer than 180
    // degrees even when the region spans the whole earth.
    ring[2] = TRCoordinateCenterOfWestAndEast(sw, se);
    ring[3] = se;
    ring[4] = ne;
    ring[5] = TRCoordinateCenterOfWestAndEast(nw, ne);
    ring[6] = nw;
    return true;
}

// ---- Unions and growth ----

TRCoordinateRegion TRCoordinateRegionNearestUnion(const TRCoordinateRegion& r1,
                                                  const TRCoordinateRegion& r2) {
    // A region that is not finite adds nothing, so the other one is returned unchanged, even if
    // that is not finite either.
    if (!TRCoordinateRegionIsFinite(r1))
        return r2;
    if (!TRCoordinateRegionIsFinite(r2))
        return r1;
    double s = std::min(south(r1), south(r2)), n = std::max(north(r1), north(r2));
    if (east(r1) - west(r1) >= 360 || east(r2) - west(r2) >= 360)
        return TRCoordinateRegionMake(s, -180, n, 180);
    // Unrolled east edges: a crossing region runs on past 180.
    double w1 = west(r1), w2 = west(r2);
    double e1 = east(r1) < w1 ? east(r1) + 360 : east(r1);
    double e2 = east(r2) < w2 ? east(r2) + 360 : east(r2);
    double w, e;
    // Two gaps are compared: the direct one from r1 east to r2, and the one over the antimeridian.
    // With r1 -170 to -160 and r2 160 to 170 they are 320 and 20, so r1 is moved one turn east and
    // the union runs from 160 to 200, stored as 160 to -160. A negative second gap means the
    // regions already overlap beyond the seam.
    if (w2 > e1 && w2 - e1 > (w1 + 360) - e2) {
        e = std::max(e1 + 360, e2);
        w = w2;
    } else if (w1 > e2 && w1 - e2 > (w2 + 360) - e1) {
        e = std::max(e2 + 360, e1);
        w = w1;
    } else {
        // The regions overlap, or the direct gap is no longer than the other way round, so plain
        // bounds serve.
        e = std::max(e1, e2);
        w = std::min(w1, w2);
    }
    if (e - w >= 360)
        return TRCoordinateRegionMake(s, -180, n, 180);
    // Only the east edge was unrolled, so only it needs wrapping.
    return TRCoordinateRegionMake(s, w, n, wrapLongitude(e, true));
}

TRCoordinateRegion TRCoordinateRegionNearestUnionCoordinate(const TRCoordinateRegion& region,
                                                            TRLocationCoordinate c) {
    bool validCoordinate = TRLocationCoordinateIsValid(c);
    if (!TRCoordinateRegionIsFinite(region)) {
        if (!validCoordinate)
            return TRCoordinateRegionInvalid;
        // With no usable region the coordinate starts one, of zero size.
        return TRCoordinateRegionMake(c.latitude, c.longitude, c.latitude, c.longitude);
    }
    if (!validCoordinate)
        return region;
    TRCoordinateRegion r = region;
    r.southwest.latitude = std::min(south(r), c.latitude);
    r.northeast.latitude = std::max(north(r), c.latitude);
    double w = west(region), e = east(region), lng = c.longitude;
    // Longitudes are already all covered; the latitudes had to be widened before this return.
    if (e - w >= 360)
        return r;
    if (TRCoordinateRegionCrossesAntimeridian(region)) {
        // In a crossing region the only longitudes outside it lie between east and west. The
        // nearer edge moves: for 170 to -170 and longitude 100, west is 70 away and east 270, so
        // west becomes 100.
        if (e < lng && lng < w) {
            if (w - lng < lng - e)
                r.southwest.longitude = lng;
            else
                r.northeast.longitude = lng;
        }
    } else if (lng < w) {
        // Compares the way to the west edge with the way over the seam to the east edge. For 100
        // to 170 and longitude -170 these are 270 and 20, so east becomes -170 and the region now
        // crosses.
        if (w - lng < lng + 360 - e)
            r.southwest.longitude = lng;
        else
            r.northeast.longitude = lng;
    } else if (lng > e) {
        if (lng - e < w + 360 - lng)
            r.northeast.longitude = lng;
        else
            r.southwest.longitude = lng;
    }
    return r;
}

TRCoordinateRegion TRCoordinateRegionExpand(const TRCoordinateRegion& region, double latitudeMargin,
                                            double longitudeMargin) {
    if (!TRCoordinateRegionIsFinite(region))
        return region;
    if (!TRCoordinateRegionIsWellFormed(region))
        return TRCoordinateRegionInvalid;
    // A well-formed region has valid corners, so both edges always grow.
    double n = std::max(std::min(north(region) + latitudeMargin, 90.0), south(region));
    // Negative margins shrink the region, and the inner bounds keep the edges from passing each
    // other: 0 to 10 with margin -20 collapses to 0, the south edge.
    double s = std::max(std::min(south(region) - latitudeMargin, n), -90.0);
    if (!TRCoordinateRegionCrossesAntimeridian(region)) {
        // A plain region stops at the antimeridian and does not grow over it: 170 to 175 with
        // margin 10 gives 160 to 180.
        double e = std::max(std::min(east(region) + longitudeMargin, 180.0), west(region));
        double w = std::max(std::min(west(region) - longitudeMargin, e), -180.0);
        return TRCoordinateRegionMake(s, w, n, e);
    }
    // Across the antimeridian the east edge is unrolled past 180 and the
    // region grows on both sides of the seam; bounding it as a plain region
    // would collapse it to the strip between its west edge and 180.
    double e = std::max(east(region) + 360 + longitudeMargin, west(region));
    // For 170 to -170 and margin 10 the edges are 160 and 200, stored as 160 to -160.
    double w = std::min(west(region) - longitudeMargin, e);
    if (e - w >= 360)
        return TRCoordinateRegionMake(s, -180, n, 180);
    return TRCoordinateRegionMake(s, wrapLongitude(w, true), n, wrapLongitude(e, true));
}

// Bounds of latitude, longitude pairs; count is the number of pairs, so twice as many doubles are
// read. With chain the points form a path and each step takes the shorter way: 170 then -170 is
// unrolled to 170 and 190, giving 170 to -170. Without it the same points give -170 to 170. The
// turn counts are optional and stay 0 unless the bounds span 360 or more.
TRCoordinateRegion TRCoordinateRegionOfCoordinates(const double* coordinates, uint64_t count,
                                                   bool chain, uint8_t* westTurns,
                                                   uint8_t* eastTurns) {
    if (westTurns)
        *westTurns = 0;
    if (eastTurns)
        *eastTurns = 0;
    if (!coordinates || count == 0)
        return TRCoordinateRegionInvalid;
    bool started = false;
    double s = 0, n = 0, w = 0, e = 0, previous = 0;
    for (uint64_t i = 0; i < count; ++i) {
        double lat = coordinates[2 * i], lng = coordinates[2 * i + 1];
        // NaN latitudes and longitudes are skipped with the out-of-range
        // latitudes: they would poison every bound.
        if (!(lat >= -90 && lat <= 90) || !std::isfinite(lng))
            continue;
        if (!started) {
            lng = wrapLongitude(lng, true);
            s = n = lat;
            w = e = previous = lng;
            started = true;
            continue;
        }
        if (chain)
            lng = TRCoordinateOffsetToNearCoordinate(TRLocationCoordinate{0, previous},
                                                     TRLocationCoordinate{lat, lng})
                      .longitude;
        // Later points are unrolled against this one, not against the first, so a path can wind on
        // over several turns. Skipped points leave it alone.
        previous = lng;
        s = std::min(s, lat);
        n = std::max(n, lat);
        w = std::min(w, lng);
        e = std::max(e, lng);
    }
    if (!started)
        return TRCoordinateRegionInvalid;
    if (e - w >= 360) {
        // Counts the turns begun beyond -180: a west bound of -600 gives 420 / 360, rounded up to
        // 2. The east count mirrors it, so 400 gives 1.
        if (westTurns && w < -180)
            *westTurns = turnCount(std::ceil((w + 180) / -360));
        if (eastTurns && e > 180)
            *eastTurns = turnCount(std::ceil((e - 180) / 360));
        return TRCoordinateRegionMake(s, -180, n, 180);
    }
    if (chain) {
        w = wrapLongitude(w, true);
        e = wrapLongitude(e, true);
    }
    return TRCoordinateRegionMake(s, w, n, e);
}

// ---- Tests ----

bool TRCoordinateRegionContainsCoordinate(const TRCoordinateRegion& region,
                                          TRLocationCoordinate c) {
    if (!TRCoordinateRegionIsFinite(region) || !TRLocationCoordinateIsValid(c))
        return false;
    // Edges belong to the region, here and in the longitude tests.
    if (!(south(region) <= c.latitude && c.latitude <= north(region)))
        return false;
    // A crossing region consists of two strips, west to 180 and -180 to east, so one match is
    // enough: 170 to -170 holds 175 and -175 but not 0.
    if (TRCoordinateRegionCrossesAntimeridian(region))
        return c.longitude <= east(region) || c.longitude >= west(region);
    return west(region) <= c.longitude && c.longitude <= east(region);
}

bool TRCoordinateRegionWithTypeContainsCoordinate(const TRCoordinateRegionWithType& region,
                                                  TRCoordinateType type,
                                                  TRLocationCoordinate coordinate) {
    // The coordinate is converted to the region's type, not the reverse, so the box keeps its
    // edges.
    if (type != region.type)
        coordinate = TRCoordinateConvertType(type, region.type, coordinate);
    return TRCoordinateRegionContainsCoordinate(region.region, coordinate);
}

bool TRCoordinateRegionContainsRegion(const TRCoordinateRegion& r1, const TRCoordinateRegion& r2) {
    if (!TRCoordinateRegionIsFinite(r1) || !TRCoordinateRegionIsFinite(r2))
        return false;
    if (!(south(r1) <= south(r2) && north(r2) <= north(r1)))
        return false;
    bool crosses1 = TRCoordinateRegionCrossesAntimeridian(r1);
    bool crosses2 = TRCoordinateRegionCrossesAntimeridian(r2);
    // When both cross or neither does, the edges compare directly.
    if (crosses1 == crosses2)
        return west(r1) <= west(r2) && east(r2) <= east(r1);
    // A plain region fits if it lies wholly in one of the two strips of r1: 175 to 180 is inside
    // 170 to -170 by its west edge.
    if (crosses1)
        return west(r1) <= west(r2) || east(r2) <= east(r1);
    // Only r2 crosses, so a plain r1 can hold it only by covering the full turn.
    return east(r1) - west(r1) >= 360;
}

bool TRCoordinateRegionIntersectsRegion(const TRCoordinateRegion& r1,
                                        const TRCoordinateRegion& r2) {
    if (!TRCoordinateRegionIsFinite(r1) || !TRCoordinateRegionIsFinite(r2))
        return false;
    // Touching edges count as an intersection, in latitude as in longitude.
    if (!(south(r1) <= north(r2) && north(r1) >= south(r2)))
        return false;
    bool crosses1 = TRCoordinateRegionCrossesAntimeridian(r1);
    bool crosses2 = TRCoordinateRegionCrossesAntimeridian(r2);
    if (!crosses1 && !crosses2)
        return east(r1) >= west(r2) && west(r1) <= east(r2);
    // Both contain the antimeridian, so they meet once their latitudes do.
    if (crosses1 && crosses2)
        return true;
    // With one region crossing, reaching either of its strips is enough, hence "or" where the
    // plain case needs both conditions.
    return east(r1) >= west(r2) || west(r1) <= east(r2);
}
