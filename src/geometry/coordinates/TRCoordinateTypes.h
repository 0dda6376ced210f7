#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/values/TRLocationCoordinate.h"

// The value records of every position the system stores, shows or
// measures, their sentinels, and the map projection ids. Geometry reports
// failure by these sentinels, never by errors.

// ---- Coordinates ----

// The datum in which a coordinate's numbers are expressed. Values other than
// these are carried unchanged.
using TRCoordinateType = uint8_t;
inline constexpr TRCoordinateType TRCoordinateTypeReal = 0;  // WGS-84
inline constexpr TRCoordinateType TRCoordinateTypeGCJ02 = 1; // the China offset datum
inline constexpr TRCoordinateType TRCoordinateTypeInvalid = 100;

// Altitude meaning "none"; every computation with altitudes tests for it.
inline constexpr float TRCoordinateAltitudeNone = -100000.0f;

struct TRCoordinate2D {
    TRLocationCoordinate latlng;
    TRCoordinateType type = TRCoordinateTypeReal;
    bool operator==(const TRCoordinate2D&) const = default;
};

struct TRCoordinate3D {
    TRLocationCoordinate latlng;
    TRCoordinateType type = TRCoordinateTypeReal;
    float altitude = TRCoordinateAltitudeNone;
    bool operator==(const TRCoordinate3D&) const = default;
};

struct TRCoordinate4D {
    TRLocationCoordinate latlng;
    TRCoordinateType type = TRCoordinateTypeReal;
    float altitude = TRCoordinateAltitudeNone;
    double timestamp = 0; // seconds since 1970
    bool operator==(const TRCoordinate4D&) const = default;
};

// A position that could not be computed.
inline constexpr TRCoordinate2D TRCoordinate2DInvalid{TRLocationCoordinateInvalid,
                                                      TRCoordinateTypeInvalid};

// ---- Regions ----

// South-west and north-east corners. West greater than east crosses the
// antimeridian; west equal to east has no width.
struct TRCoordinateRegion {
    TRLocationCoordinate southwest;
    TRLocationCoordinate northeast;
    bool operator==(const TRCoordinateRegion&) const = default;
};

struct TRCoordinateRegionWithType {
    TRCoordinateRegion region;
    TRCoordinateType type = TRCoordinateTypeReal;
    bool operator==(const TRCoordinateRegionWithType&) const = default;
};

inline constexpr double TRInfinity = std::numeric_limits<double>::infinity();

inline constexpr TRCoordinateRegion TRCoordinateRegionInvalid{{TRInfinity, TRInfinity},
                                                              {TRInfinity, TRInfinity}};
inline constexpr TRCoordinateRegion TRCoordinateRegionWholeEarth{{-90, -180}, {90, 180}};
inline constexpr TRCoordinateRegionWithType TRCoordinateRegionWithTypeInvalid{
    TRCoordinateRegionInvalid, TRCoordinateTypeInvalid};

inline TRCoordinateRegion TRCoordinateRegionMake(double south, double west, double north,
                                                 double east) {
    return TRCoordinateRegion{{south, west}, {north, east}};
}

// All four values finite. Every region operation tests this first.
inline bool TRCoordinateRegionIsFinite(const TRCoordinateRegion& r) {
    return std::isfinite(r.southwest.latitude) && std::isfinite(r.southwest.longitude) &&
           std::isfinite(r.northeast.latitude) && std::isfinite(r.northeast.longitude);
}

// -90 <= south <= north <= 90 and both longitudes in [-180, 180].
inline bool TRCoordinateRegionIsWellFormed(const TRCoordinateRegion& r) {
    return -90 <= r.southwest.latitude && r.southwest.latitude <= r.northeast.latitude &&
           r.northeast.latitude <= 90 && -180 <= r.southwest.longitude &&
           r.southwest.longitude <= 180 && -180 <= r.northeast.longitude &&
           r.northeast.longitude <= 180;
}

// A well-formed region whose west longitude lies east of its east longitude.
inline bool TRCoordinateRegionCrossesAntimeridian(const TRCoordinateRegion& r) {
    return TRCoordinateRegionIsWellFormed(r) && r.southwest.longitude > r.northeast.longitude;
}

// ---- Map points ----

// The flat world of the map display: 2^28 map points on each side, x
// growing east from longitude -180, y growing south from the northern edge
// of the Mercator world.
struct TRMapPoint {
    double x = 0;
    double y = 0;
    bool operator==(const TRMapPoint&) const = default;
};

struct TRMapSize {
    double width = 0;
    double height = 0;
    bool operator==(const TRMapSize&) const = default;
};

struct TRMapRect {
    TRMapPoint origin;
    TRMapSize size;
    bool operator==(const TRMapRect&) const = default;
};

inline constexpr double TRMapWorldLength = 268435456.0; // 2^28

inline constexpr TRMapSize TRMapSizeWorld{TRMapWorldLength, TRMapWorldLength};
inline constexpr TRMapRect TRMapRectWorld{{0, 0}, {TRMapWorldLength, TRMapWorldLength}};
inline constexpr TRMapRect TRMapRectNull{{TRInfinity, TRInfinity}, {0, 0}};

inline TRMapPoint TRMapPointMake(double x, double y) {
    return TRMapPoint{x, y};
}
inline TRMapSize TRMapSizeMake(double width, double height) {
    return TRMapSize{width, height};
}
inline TRMapRect TRMapRectMake(double x, double y, double width, double height) {
    return TRMapRect{{x, y}, {width, height}};
}

// Null exactly when the origin is that of the null rect; the size is not
// looked at.
inline bool TRMapRectIsNull(const TRMapRect& r) {
    return r.origin.x == TRMapRectNull.origin.x && r.origin.y == TRMapRectNull.origin.y;
}

inline double TRMapRectGetMinX(const TRMapRect& r) {
    return r.origin.x;
}
inline double TRMapRectGetMinY(const TRMapRect& r) {
    return r.origin.y;
}
inline double TRMapRectGetMidX(const TRMapRect& r) {
    return r.origin.x + r.size.width / 2;
}
inline double TRMapRectGetMidY(const TRMapRect& r) {
    return r.origin.y + r.size.height / 2;
}
inline double TRMapRectGetMaxX(const TRMapRect& r) {
    return r.origin.x + r.size.width;
}
inline double TRMapRectGetMaxY(const TRMapRect& r) {
    return r.origin.y + r.size.height;
}

// ---- Projection ids ----

// Ids above 10000 are 10000 plus an EPSG code.
using TRMapProjectionID = uint32_t;
inline constexpr TRMapProjectionID TRMapProjectionIDUndefined = 0;
inline constexpr TRMapProjectionID TRMapProjectionIDWebMercatorChina = 2;
inline constexpr TRMapProjectionID TRMapProjectionIDWebMercatorGrandChina = 3;
inline constexpr TRMapProjectionID TRMapProjectionIDWebMercator = 13857;
inline constexpr TRMapProjectionID TRMapProjectionIDEPSG4326 = 14326;

// The projection the map shows now; written on the main thread by the map
// view manager, read from any thread (including render threads).
extern std::atomic<TRMapProjectionID> TRCurrentMapProjectionID;

// 13857, 3, 2, 14326 for indexes 0 to 3; 2 for any larger index.
TRMapProjectionID TRProjectionIDAtIndex(uint64_t index);

// The world extent in the projection's own units: degrees for 14326
// (origin (-180, 90), size (360, -180)), the null rect for 0, the map-point
// world for every other id.
TRMapRect TRProjectionWorldRect(TRMapProjectionID projectionID);

// The part of the map-point world the projection fills: the middle half in
// y for 14326, the null rect for 0, the whole world for every other id.
TRMapRect TRProjectionWorldMapRect(TRMapProjectionID projectionID);

// ---- Region ids ----

// A hint kept by items and coordinate lists that spares the China tests.
inline constexpr uint32_t TRRegionIDMainlandChina = 1;
inline constexpr uint32_t TRRegionIDNearChina = 2;
inline constexpr uint32_t TRRegionIDOther = 99;
