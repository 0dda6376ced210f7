/*
 * Carries coordinates, regions and map rects between coordinate types and map projections. Towards
 * the map, a typed coordinate is first brought to the numbers its projection draws with, WGS-84 or
 * GCJ-02, and then turned into a map point; on the way back the point's numbers are labelled with
 * the type they must have had. The region hint steers that choice in both directions, so the two
 * switch statements that read it must stay in step. Midpoints, centres and rect conversions are
 * built on these two paths, working in map points and returning to coordinates at the end.
 */
#include "geometry/regions/TRProjectedCoordinates.h"

#include <algorithm>
#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/math/KSMathHelpers.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRCoordinateRegion.h"

namespace {

constexpr double W = TRMapWorldLength;
// Stands for "no place on the map" when a projection is undefined or has no world rect. It is
// finite, so a finiteness test does not catch it.
constexpr TRMapPoint noMapPoint{-1, -1};

KSGRect toKSG(const TRMapRect& r) {
    return KSGRect{{r.origin.x, r.origin.y}, {r.size.width, r.size.height}};
}

bool isWebMercator(TRMapProjectionID projection) {
    return projection == TRMapProjectionIDWebMercator ||
           projection == TRMapProjectionIDWebMercatorChina ||
           projection == TRMapProjectionIDWebMercatorGrandChina;
}

void logUnsupported(TRMapProjectionID projection) {
    KSLogError("Not support projection ID of %ld.", static_cast<int64_t>(projection));
}

// Both values mean that the hint settles nothing, and the caller then tests where the coordinate
// itself lies.
bool hintUnknown(uint32_t hint) {
    return hint == 0 || hint == 100;
}

// The WGS-84 numbers of a typed coordinate. WGS-84 numbers are taken as they
// are, so a longitude beyond the world still reaches the wrapping below.
TRLocationCoordinate toWGS84(TRCoordinateType type, TRLocationCoordinate c) {
    if (type == TRCoordinateTypeReal)
        return c;
    return TRCoordinateConvertType(type, TRCoordinateTypeReal, c);
}

bool usable(const TRCoordinate2D& c) {
    return c.type != TRCoordinateTypeInvalid && TRLocationCoordinateIsValid(c.latlng);
}

// Checks before converting, so a coordinate with an invalid type or invalid numbers gives the
// invalid coordinate whatever type was asked for.
TRLocationCoordinate typedOrInvalid(const TRCoordinate2D& c, TRCoordinateType type) {
    if (!usable(c))
        return TRLocationCoordinateInvalid;
    return TRCoordinateConvertType(c.type, type, c.latlng);
}

} // namespace

// ---- Map points ----

TRMapPoint TRMapPointForGeographicCoordinate(TRMapProjectionID projection, double longitude,
                                             double latitude) {
    TRMapRect extent = TRProjectionWorldRect(projection);
    TRMapRect mapRect = TRProjectionWorldMapRect(projection);
    if (TRMapRectIsNull(extent) || TRMapRectIsNull(mapRect))
        return noMapPoint;
    // Out-of-range values are pinned to the edge, not wrapped: longitude 190 becomes 180 here. A
    // caller that wants it at -170 has to wrap it beforehand, as
    // TRMapPointForCoordinateInProjection does.
    double x = std::clamp(longitude, -180.0, 180.0);
    double y = std::clamp(latitude, -90.0, 90.0);
    // Converts x and y in place, from degrees in the projection's extent to map points in its map
    // rect.
    KSGPointConvertBetweenRects(x, y, toKSG(extent), toKSG(mapRect));
    return TRMapPoint{x, y};
}

TRLocationCoordinate TRGeographicCoordinateForMapPoint(TRMapProjectionID projection, double x,
                                                       double y) {
    TRMapRect extent = TRProjectionWorldRect(projection);
    TRMapRect mapRect = TRProjectionWorldMapRect(projection);
    if (TRMapRectIsNull(extent) || TRMapRectIsNull(mapRect))
        return TRLocationCoordinateInvalid;
    TRMapPoint p{x, y};
    TRMapPointNormalize(p);
    // Clamping follows normalizing, so whatever still lies outside the projection's own map rect
    // lands on its edge and the conversion cannot yield degrees beyond the extent.
    p.x = std::clamp(p.x, TRMapRectGetMinX(mapRect), TRMapRectGetMaxX(mapRect));
    p.y = std::clamp(p.y, TRMapRectGetMinY(mapRect), TRMapRectGetMaxY(mapRect));
    KSGPointConvertBetweenRects(p.x, p.y, toKSG(mapRect), toKSG(extent));
    return TRLocationCoordinate{p.y, p.x};
}

TRMapPoint TRMapPointForCoordinateInProjection(TRCoordinateType type, TRMapProjectionID projection,
                                               uint32_t hint, double latitude, double longitude) {
    // For the Web Mercator family the projections differ only in which numbers they draw with, so
    // once those are chosen one common map point formula serves all three.
    if (isWebMercator(projection))
        return TRMapPointForCoordinate(
            TRCoordinateForProjection(type, projection, hint, latitude, longitude));
    if (projection == TRMapProjectionIDUndefined)
        return noMapPoint;
    TRLocationCoordinate c = toWGS84(type, TRLocationCoordinate{latitude, longitude});
    if (projection == TRMapProjectionIDEPSG4326) {
        // Wrapping has to come before TRMapPointForGeographicCoordinate, which clamps: 190 becomes
        // -170 here, but would otherwise end up on the 180 edge.
        if (std::isfinite(c.longitude))
            c.longitude = KSWrapValueIntoRange(true, c.longitude, -180, 180, 360);
        c.latitude = std::clamp(c.latitude, -90.0, 90.0);
        return TRMapPointForGeographicCoordinate(projection, c.longitude, c.latitude);
    }
    // An unsupported projection is logged but still gets a point, the one its WGS-84 numbers have
    // in the common map point formula.
    logUnsupported(projection);
    return TRMapPointForCoordinate(c);
}

// Gives the numbers that the projection draws at this place. TRCoordinate2DMakeForProjection is
// the counterpart that labels such numbers with their type.
TRLocationCoordinate TRCoordinateForProjection(TRCoordinateType type, TRMapProjectionID projection,
                                               uint32_t hint, double latitude, double longitude) {
    TRLocationCoordinate c{latitude, longitude};
    bool toGCJ02 = false;
    switch (projection) {
    case TRMapProjectionIDUndefined:
        return TRLocationCoordinateInvalid;
    case TRMapProjectionIDWebMercator:
        return toWGS84(type, c);
    case TRMapProjectionIDWebMercatorChina:
        // A hint that names a region wins over the coordinate's position. With the mainland hint
        // even a place abroad takes GCJ-02, and with any other known hint, the near-China one
        // included, a place in the mainland takes WGS-84. The position is tested only for hints 0
        // and 100.
        toGCJ02 = hint == TRRegionIDMainlandChina ||
                  (hintUnknown(hint) && TRCoordinateIsInMainlandChina(type, c));
        break;
    case TRMapProjectionIDWebMercatorGrandChina:
        // Differs from the case above in its reach: the near-China hint also selects GCJ-02, and
        // the test for an unknown hint covers the wider near-China area.
        toGCJ02 = hint == TRRegionIDMainlandChina || hint == TRRegionIDNearChina ||
                  (hintUnknown(hint) && TRCoordinateIsNearChina(type, c));
        break;
    default:
        // Goes through the projection's own map point and reads it back with the common formula,
        // so the result is the coordinate which that formula puts at the same spot. The call does
        // not come back here, because TRMapPointForCoordinateInProjection calls this function for
        // Web Mercator projections only.
        return TRCoordinateForMapPoint(
            TRMapPointForCoordinateInProjection(type, projection, hint, latitude, longitude));
    }
    // Input that is already GCJ-02 is returned with its numbers untouched.
    if (toGCJ02)
        return type == TRCoordinateTypeGCJ02
                   ? c
                   : TRCoordinateConvertType(type, TRCoordinateTypeGCJ02, c);
    return toWGS84(type, c);
}

TRCoordinate2D TRCoordinate2DForMapPointInProjection(TRMapProjectionID projection, uint32_t hint,
                                                     double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || projection == TRMapProjectionIDUndefined)
        return TRCoordinate2DInvalid;
    if (isWebMercator(projection)) {
        // The point yields bare numbers, and the projection and hint then decide whether they are
        // WGS-84 or GCJ-02.
        TRLocationCoordinate c = TRCoordinateForMapPoint(TRMapPoint{x, y});
        return TRCoordinate2DMakeForProjection(projection, hint, c.latitude, c.longitude);
    }
    if (projection == TRMapProjectionIDEPSG4326)
        return TRCoordinate2D{TRGeographicCoordinateForMapPoint(projection, x, y),
                              TRCoordinateTypeReal};
    logUnsupported(projection);
    return TRCoordinate2D{TRCoordinateForMapPoint(TRMapPoint{x, y}), TRCoordinateTypeReal};
}

// For the Web Mercator family this only labels the numbers and does not shift them. They are taken
// to be what the projection draws, so the same numbers may come back as either type.
TRCoordinate2D TRCoordinate2DMakeForProjection(TRMapProjectionID projection, uint32_t hint,
                                               double latitude, double longitude) {
    TRLocationCoordinate c{latitude, longitude};
    bool gcj02 = false;
    switch (projection) {
    case TRMapProjectionIDUndefined:
        return TRCoordinate2DInvalid;
    case TRMapProjectionIDWebMercator:
        return TRCoordinate2D{c, TRCoordinateTypeReal};
    case TRMapProjectionIDWebMercatorChina:
        // The numbers are tested as GCJ-02 because that is what they are if the place does lie in
        // the mainland, where this projection draws with GCJ-02.
        gcj02 = hint == TRRegionIDMainlandChina ||
                (hintUnknown(hint) && TRCoordinateIsInMainlandChina(TRCoordinateTypeGCJ02, c));
        break;
    case TRMapProjectionIDWebMercatorGrandChina:
        gcj02 = hint == TRRegionIDMainlandChina || hint == TRRegionIDNearChina ||
                (hintUnknown(hint) && TRCoordinateIsNearChina(TRCoordinateTypeGCJ02, c));
        break;
    default: {
        // Reverses the default case of TRCoordinateForProjection: the common formula finds the
        // spot, and the projection then reads its own coordinate there.
        TRMapPoint p = TRMapPointForCoordinate(c);
        return TRCoordinate2DForMapPointInProjection(projection, hint, p.x, p.y);
    }
    }
    return TRCoordinate2D{c, gcj02 ? TRCoordinateTypeGCJ02 : TRCoordinateTypeReal};
}

TRLocationCoordinate TRCoordinateOfTypeForMapPointInProjection(TRMapProjectionID projection,
                                                               uint32_t hint,
                                                               TRCoordinateType wantedType,
                                                               double x, double y) {
    TRCoordinate2D c = TRCoordinate2DForMapPointInProjection(projection, hint, x, y);
    if (c.type == wantedType)
        return c.latlng;
    return TRCoordinateConvertType(c.type, wantedType, c.latlng);
}

// ---- Midpoints and centres ----

TRCoordinate2D TRCoordinate2DMidpointInProjection(const TRCoordinate2D& c1,
                                                  const TRCoordinate2D& c2,
                                                  TRMapProjectionID projection) {
    bool usable1 = usable(c1), usable2 = usable(c2);
    // With one usable end that end is the answer. With none, c2 is returned as it is, so callers
    // must still check the result.
    if (!usable1 || !usable2)
        return usable1 ? c1 : c2;
    // Hint 0 lets each end choose its numbers by its own position. Averaging map points gives the
    // middle as seen on the map, which under Web Mercator is not the mean of the two latitudes.
    TRMapPoint p1 = TRMapPointForCoordinateInProjection(c1.type, projection, 0, c1.latlng.latitude,
                                                        c1.latlng.longitude);
    TRMapPoint p2 = TRMapPointForCoordinateInProjection(c2.type, projection, 0, c2.latlng.latitude,
                                                        c2.latlng.longitude);
    TRCoordinate2D mid =
        TRCoordinate2DForMapPointInProjection(projection, 0, (p1.x + p2.x) / 2, (p1.y + p2.y) / 2);
    // Ends half a world or more apart are nearer across the antimeridian, and their plain average
    // lies on the opposite side of the earth. For longitudes 160 and -170 the average is -5, which
    // becomes 175. Ends exactly half a world apart also take this path: -90 and 90 average to 0
    // and give -180.
    if (std::fabs(p1.x - p2.x) >= W / 2 && mid.type != TRCoordinateTypeInvalid) {
        double& lng = mid.latlng.longitude;
        lng = lng < 0 ? lng + 180 : lng - 180;
    }
    return mid;
}

TRLocationCoordinate TRCoordinateMidpointInProjection(TRCoordinateType type,
                                                      TRMapProjectionID projection, double lat1,
                                                      double lng1, double lat2, double lng2) {
    TRCoordinate2D mid = TRCoordinate2DMidpointInProjection(
        TRCoordinate2D{{lat1, lng1}, type}, TRCoordinate2D{{lat2, lng2}, type}, projection);
    // The midpoint may come back in another type than its ends had, so it is converted back to the
    // caller's type.
    return typedOrInvalid(mid, type);
}

TRCoordinate2D TRCoordinate2DCenterOfRegionInProjection(TRCoordinateType type,
                                                        TRMapProjectionID projection,
                                                        const TRCoordinateRegion& region) {
    // Uses the rect built from the west and east corners, so the region's own direction counts,
    // unlike the midpoint above, which picks the shorter way round.
    TRMapRect rect = TRMapRectForCoordinateRegionInProjection(type, projection, 0, region);
    return TRCoordinate2DForMapPointInProjection(projection, 0, TRMapRectGetMidX(rect),
                                                 TRMapRectGetMidY(rect));
}

TRLocationCoordinate TRCoordinateRegionGetCenterInProjection(TRCoordinateType type,
                                                             TRMapProjectionID projection,
                                                             const TRCoordinateRegion& region) {
    return typedOrInvalid(TRCoordinate2DCenterOfRegionInProjection(type, projection, region), type);
}

// ---- Regions and map rects ----

TRMapRect TRMapRectForCoordinateRegionInProjection(TRCoordinateType type,
                                                   TRMapProjectionID projection, uint32_t hint,
                                                   const TRCoordinateRegion& region) {
    // Projection 0 places nothing: its corners would be the non-point
    // (-1, -1), not a rect.
    if (!TRCoordinateRegionIsWellFormed(region) || type == TRCoordinateTypeInvalid ||
        projection == TRMapProjectionIDUndefined)
        return TRMapRectNull;
    const TRLocationCoordinate& sw = region.southwest;
    const TRLocationCoordinate& ne = region.northeast;
    // A hint that names a region makes both corners choose alike; with 0 or 100 each corner is
    // tested by itself.
    return TRMapRectMakeWithWestAndEastPoints(
        TRMapPointForCoordinateInProjection(type, projection, hint, sw.latitude, sw.longitude),
        TRMapPointForCoordinateInProjection(type, projection, hint, ne.latitude, ne.longitude));
}

TRCoordinateRegion TRCoordinateRegionForProjection(TRCoordinateType type,
                                                   TRMapProjectionID projection, uint32_t hint,
                                                   const TRCoordinateRegion& region) {
    // The undefined projection needs no test here, since TRCoordinateForProjection returns the
    // invalid coordinate for both corners.
    if (!TRCoordinateRegionIsWellFormed(region) || type == TRCoordinateTypeInvalid)
        return TRCoordinateRegionInvalid;
    const TRLocationCoordinate& sw = region.southwest;
    const TRLocationCoordinate& ne = region.northeast;
    return TRCoordinateRegion{
        TRCoordinateForProjection(type, projection, hint, sw.latitude, sw.longitude),
        TRCoordinateForProjection(type, projection, hint, ne.latitude, ne.longitude)};
}

TRCoordinateRegionWithType TRCoordinateRegionWithTypeFromCorners(const TRCoordinate2D& northeast,
                                                                 const TRCoordinate2D& southwest,
                                                                 bool inOrder) {
    TRLocationCoordinate ne = northeast.latlng;
    // A region carries one type for both corners, so the north-east corner is converted to the
    // south-west corner's type, which becomes the type of the result.
    if (northeast.type != southwest.type)
        ne = TRCoordinateConvertType(northeast.type, southwest.type, ne);
    const TRLocationCoordinate& sw = southwest.latlng;
    // In order, the corners are kept as given, so west 170 with east -170 stays a region 20
    // degrees wide across the antimeridian, and west -100 with east 100 stays 200 degrees wide.
    // Out of order, the second pair would give the smaller region instead, 160 degrees wide across
    // the antimeridian.
    TRCoordinateRegion region =
        inOrder ? TRCoordinateRegionMake(sw.latitude, sw.longitude, ne.latitude, ne.longitude)
                : TRCoordinateRegionMakeWithCoordinates(ne, sw);
    return TRCoordinateRegionWithType{region, southwest.type};
}

TRCoordinateRegionWithType
TRCoordinateRegionWithTypeForMapRectInProjection(TRMapProjectionID projection, uint32_t hint,
                                                 const TRMapRect& rect) {
    if (TRMapRectIsNull(rect))
        return TRCoordinateRegionWithTypeInvalid;
    TRMapRect r = rect;
    TRMapRectNormalize(r);
    // Map y grows southwards, so the rect's origin is its north-west corner: the north edge is at
    // origin.y and the south edge at the maximum y.
    TRCoordinate2D topRight =
        TRCoordinate2DForMapPointInProjection(projection, hint, TRMapRectGetMaxX(r), r.origin.y);
    TRCoordinate2D bottomLeft =
        TRCoordinate2DForMapPointInProjection(projection, hint, r.origin.x, TRMapRectGetMaxY(r));
    TRCoordinateRegionWithType result = TRCoordinateRegionWithTypeFromCorners(
        topRight, bottomLeft, projection != TRMapProjectionIDUndefined);
    // A rect a world wide has both side edges on one meridian: read as
    // corners it would be a region of no width instead of every longitude.
    if (r.size.width >= W && TRCoordinateRegionIsFinite(result.region) &&
        result.type != TRCoordinateTypeInvalid) {
        // Only the longitudes are replaced, and the latitudes read from the rect stay. The tests
        // above keep a failed conversion from being turned into a region that looks valid.
        result.region.southwest.longitude = -180;
        result.region.northeast.longitude = 180;
    }
    return result;
}

TRCoordinateRegionWithType TRCoordinateRegionWithTypeMakeForProjection(TRMapProjectionID projection,
                                                                       uint32_t hint, double south,
                                                                       double west, double north,
                                                                       double east) {
    if (!std::isfinite(south) || !std::isfinite(west) || !std::isfinite(north) ||
        !std::isfinite(east))
        return TRCoordinateRegionWithTypeInvalid;
    // The corners are labelled separately and may differ in type; joining them below brings both
    // to the south-west corner's type.
    TRCoordinate2D ne = TRCoordinate2DMakeForProjection(projection, hint, north, east);
    TRCoordinate2D sw = TRCoordinate2DMakeForProjection(projection, hint, south, west);
    return TRCoordinateRegionWithTypeFromCorners(ne, sw, projection != TRMapProjectionIDUndefined);
}

TRMapRect TRMapRectConvertBetweenProjections(TRMapProjectionID from, TRMapProjectionID to,
                                             uint32_t hint, const TRMapRect& rect) {
    // Comes before the null test, so equal projections return the rect exactly as given, without
    // rounding from a trip through coordinates.
    if (from == to)
        return rect;
    if (TRMapRectIsNull(rect))
        return TRMapRectNull;
    TRCoordinateRegionWithType region =
        TRCoordinateRegionWithTypeForMapRectInProjection(from, hint, rect);
    // The region's type tells the target projection how to read the numbers. A region that is not
    // well-formed or has an invalid type ends as the null rect.
    return TRMapRectForCoordinateRegionInProjection(region.type, to, hint, region.region);
}

// ---- Compatibility ----

bool TRProjectionsAreCompatibleInRegion(TRMapProjectionID p1,
                                        const TRCoordinateRegionWithType& region,
                                        TRMapProjectionID p2) {
    // Tested before equality, so two undefined projections do not count as compatible.
    if (p1 == TRMapProjectionIDUndefined || p2 == TRMapProjectionIDUndefined)
        return false;
    if (p1 == p2)
        return true;
    // Different projections can agree only within the Web Mercator family, and not over the whole
    // earth, which takes in China, where they choose different numbers.
    if ((region.region == TRCoordinateRegionWholeEarth && region.type == TRCoordinateTypeReal) ||
        !isWebMercator(p1) || !isWebMercator(p2))
        return false;
    // The three Web Mercator projections differ only in where they use GCJ-02, so away from China
    // they place everything alike.
    if (!TRCoordinateRegionIntersectsChinaBounds(region.type, region.region))
        return true;
    auto chinese = [](TRMapProjectionID p) {
        return p == TRMapProjectionIDWebMercatorChina ||
               p == TRMapProjectionIDWebMercatorGrandChina;
    };
    // Within the China bounds plain Web Mercator keeps WGS-84 and so matches neither Chinese
    // projection. Those two both use GCJ-02 in the mainland but differ in the area around it,
    // which is why a corner must lie in the mainland.
    return TRCoordinateRegionHasCornerInMainlandChina(region.type, region.region) && chinese(p1) &&
           chinese(p2);
}
