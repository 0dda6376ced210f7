/*
 * Converts coordinates between WGS-84 and GCJ-02 and tells whether they lie near China, in the
 * mainland, in Hong Kong or in Macau. forward() computes the shift, and the inverse, the array
 * conversion and the shifted border copies are built on it. The tests run from cheap to costly: a
 * table row or box first, a polygon only when that leaves the answer open. Bands and boxes apply
 * to the numbers of either type, while polygons are taken in the coordinate's own system. The only
 * state that changes is the three border copies, built on demand and shared between threads.
 */
#include "geometry/coordinates/TRChinaOffset.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSMemory.h"
#include "geometry/coordinates/TRChinaBorders.h"
#include "geometry/math/KSMathHelpers.h"
#include "geometry/plane/KSGLineShape.h"

namespace {

constexpr double pi = std::numbers::pi;
// Krasovsky ellipsoid of the published GCJ-02 approximation.
constexpr double gcjA = 6378245.0;
constexpr double gcjEE = 0.006693421622965943;

// Northward shift in metres for a point x degrees east of 105 and y degrees north of 35. At x = y
// = 0 only the constant is left: -100, so 100 m to the south.
double offsetLatitude(double x, double y) {
    double r = -100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    r += (20 * std::sin(6 * pi * x) + 20 * std::sin(2 * pi * x)) * 2 / 3;
    r += (20 * std::sin(pi * y) + 40 * std::sin(pi * y / 3)) * 2 / 3;
    r += (160 * std::sin(pi * y / 12) + 320 * std::sin(pi * y / 30)) * 2 / 3;
    return r;
}

// Eastward shift in metres, 300 at x = y = 0. Only the first sine line is the same as in
// offsetLatitude(); the other two run on x here and on y there.
double offsetLongitude(double x, double y) {
    double r = 300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    r += (20 * std::sin(6 * pi * x) + 20 * std::sin(2 * pi * x)) * 2 / 3;
    r += (20 * std::sin(pi * x) + 40 * std::sin(pi * x / 3)) * 2 / 3;
    r += (150 * std::sin(pi * x / 12) + 300 * std::sin(pi * x / 30)) * 2 / 3;
    return r;
}

double wrapLongitude(double longitude) {
    return KSWrapValueIntoRange(true, longitude, -180, 180, 360);
}

TRLocationCoordinate forward(TRLocationCoordinate c) {
    // Outside the band both systems have the same numbers, so the shift starts abruptly at the
    // band's edge. A change to the band table therefore changes conversions too, not just tests.
    if (!TRCoordinateIsNearChina(TRCoordinateTypeReal, c))
        return c;
    double x = c.longitude - 105, y = c.latitude - 35;
    double dLat = offsetLatitude(x, y);
    double dLng = offsetLongitude(x, y);
    double r = c.latitude / 180 * pi;
    double s = std::sin(r);
    double m = 1 - gcjEE * s * s;
    double sm = std::sqrt(m);
    TRLocationCoordinate g;
    // Metres become degrees by way of the ellipsoid's radii: along the meridian for latitude, and
    // for longitude that of the circle of latitude, hence the cosine. At latitude 35 and longitude
    // 105, the shifts of -100 m and 300 m are about -0.00090 and 0.00329 degrees.
    g.latitude = c.latitude + dLat * 180 / ((gcjA * (1 - gcjEE) / (m * sm)) * pi);
    g.longitude = c.longitude + dLng * 180 / (gcjA / sm * std::cos(r) * pi);
    g.longitude = wrapLongitude(g.longitude);
    return g;
}

// ---- Polygon tests ----

bool pointInRing(const TRChinaVertex* ring, size_t count, double latitude, double longitude) {
    // The polygon works in x = longitude, y = latitude, the reverse of this function's argument
    // order.
    return KSGPointInPolygon(
        count,
        [ring](uint64_t i, double& x, double& y) {
            x = ring[i].longitude;
            y = ring[i].latitude;
        },
        KSGPoint{longitude, latitude});
}

// A GCJ-02 copy of a border, built on first use and kept for the process.
class GCJBorder {
public:
    // Only the pointer is kept, so the source table must live as long as this object. The copy has
    // the same vertices in the same order, so callers go on using the source table's count.
    GCJBorder(const TRChinaVertex* source, size_t count) : source_(source), count_(count) {}

    // Null when the copy cannot be built now; a later call tries again.
    const TRChinaVertex* get() {
        // Acquire pairs with the release store below: a thread that sees the pointer also sees the
        // finished vertices, without taking the lock.
        const TRChinaVertex* copy = copy_.load(std::memory_order_acquire);
        if (copy)
            return copy;
        std::lock_guard<std::mutex> lock(mutex_);
        // Another thread may have built the copy while this one waited for the lock; without this
        // second look it would be built twice. Relaxed is enough, as the mutex gives the order.
        copy = copy_.load(std::memory_order_relaxed);
        if (copy)
            return copy;
        try {
            auto* built =
                static_cast<TRChinaVertex*>(KSMemoryAlloc(sizeof(TRChinaVertex) * count_));
            for (size_t i = 0; i < count_; ++i) {
                TRLocationCoordinate g =
                    forward(TRLocationCoordinate{source_[i].latitude, source_[i].longitude});
                // Vertices hold longitude first, TRLocationCoordinate latitude first.
                built[i] = TRChinaVertex{g.longitude, g.latitude};
            }
            copy_.store(built, std::memory_order_release);
            return built;
        } catch (const KSException&) {
        } catch (const std::bad_alloc&) {
        }
        // Reached only after one of the two exceptions. The tests that get the null answer false
        // rather than throw.
        KSLogError("Can not generate border for GCJ02 Test in China");
        return nullptr;
    }

private:
    const TRChinaVertex* source_;
    size_t count_;
    std::atomic<const TRChinaVertex*> copy_{nullptr};
    std::mutex mutex_;
};

// Constructed once, never destroyed: render threads may still test
// coordinates while the process exits.
GCJBorder& gcjMainland() {
    static GCJBorder* border = new GCJBorder(TRChinaMainlandBorder, TRChinaMainlandBorderCount);
    return *border;
}
GCJBorder& gcjHongKong() {
    static GCJBorder* border = new GCJBorder(TRChinaHongKongBorder, TRChinaHongKongBorderCount);
    return *border;
}
GCJBorder& gcjMacau() {
    static GCJBorder* border = new GCJBorder(TRChinaMacauBorder, TRChinaMacauBorderCount);
    return *border;
}

// The border for a coordinate of the type: its GCJ-02 copy for type 1.
const TRChinaVertex* borderFor(TRCoordinateType type, const TRChinaVertex* table,
                               GCJBorder& (*copy)()) {
    // The accessor is passed uncalled, so a copy is built only when a GCJ-02 coordinate needs it.
    // Only that branch can give null.
    return type == TRCoordinateTypeGCJ02 ? copy().get() : table;
}

// Number of the 0.025 degree strip holding the value: 114.11 counted from 113.8 is 0.31 / 0.025 =
// 12.4, so strip 12. The clamps keep a value that rounding puts just past either end inside the
// table.
size_t stripIndex(double value, double start, size_t count) {
    double k = std::floor((value - start) / TRChinaHongKongStrip);
    if (k < 0)
        return 0;
    return std::min(static_cast<size_t>(k), count - 1);
}

} // namespace

// ---- Transforms ----

TRLocationCoordinate TRCoordinateWGS84ToGCJ02(TRLocationCoordinate coordinate) {
    return forward(coordinate);
}

// Inverts forward() by a guess and one correction. The guess q takes the shift at p for the shift
// at the unknown point; sending q forward again shows by how much it misses p, and that is
// subtracted. For a latitude of 30.0000 with forward(p) at 30.0020, q is 29.9980; if q goes
// forward to 30.0001, the result is 29.9979.
TRLocationCoordinate TRCoordinateGCJ02ToWGS84(TRLocationCoordinate p) {
    if (!TRCoordinateIsNearChina(TRCoordinateTypeGCJ02, p))
        return p;
    TRLocationCoordinate g = forward(p);
    TRLocationCoordinate q{2 * p.latitude - g.latitude, 2 * p.longitude - g.longitude};
    // When q falls outside the band, forward() returns it unshifted. The miss is then the whole
    // shift, and subtracting it leads back to p.
    TRLocationCoordinate f = forward(q);
    double dLat = f.latitude - p.latitude;
    double dLng = f.longitude - p.longitude;
    TRLocationCoordinate result = q;
    // A miss under a millionth of a degree, about 0.1 m of latitude, is left alone.
    if (!(std::fabs(dLat) < 0.000001 && std::fabs(dLng) < 0.000001)) {
        result.latitude -= dLat;
        result.longitude -= dLng;
    }
    result.longitude = wrapLongitude(result.longitude);
    return result;
}

TRLocationCoordinate TRCoordinateConvertType(TRCoordinateType from, TRCoordinateType to,
                                             TRLocationCoordinate coordinate) {
    if (from == TRCoordinateTypeInvalid || to == TRCoordinateTypeInvalid ||
        !TRLocationCoordinateIsValid(coordinate))
        return TRLocationCoordinateInvalid;
    if (from == TRCoordinateTypeReal && to == TRCoordinateTypeGCJ02)
        return TRCoordinateWGS84ToGCJ02(coordinate);
    if (from == TRCoordinateTypeGCJ02 && to == TRCoordinateTypeReal)
        return TRCoordinateGCJ02ToWGS84(coordinate);
    // Equal types, and any pair other than the two above, leave the numbers as they are.
    return coordinate;
}

TRCoordinate2D TRCoordinate2DConvertToType(const TRCoordinate2D& c, TRCoordinateType to) {
    TRCoordinate2D r = c;
    r.latlng = TRCoordinateConvertType(c.type, to, c.latlng);
    // The type is set even when the position was not shifted or came back invalid; unlike
    // TRCoordinate2DMake(), this does not fall back to the real type outside China.
    r.type = to;
    return r;
}

TRCoordinate3D TRCoordinate3DConvertToType(const TRCoordinate3D& c, TRCoordinateType to) {
    // Copying first carries over the fields besides position and type unchanged.
    TRCoordinate3D r = c;
    r.latlng = TRCoordinateConvertType(c.type, to, c.latlng);
    r.type = to;
    return r;
}

TRCoordinate4D TRCoordinate4DConvertToType(const TRCoordinate4D& c, TRCoordinateType to) {
    TRCoordinate4D r = c;
    r.latlng = TRCoordinateConvertType(c.type, to, c.latlng);
    r.type = to;
    return r;
}

TRCoordinateRegion TRCoordinateRegionConvertType(TRCoordinateType from, TRCoordinateType to,
                                                 const TRCoordinateRegion& region) {
    if (from == TRCoordinateTypeInvalid || to == TRCoordinateTypeInvalid ||
        !TRCoordinateRegionIsFinite(region))
        return TRCoordinateRegionInvalid;
    TRCoordinateRegion r;
    // The two corners are converted independently: one outside the band stays put while the other
    // shifts, and one that is not a valid coordinate becomes the invalid one.
    r.northeast = TRCoordinateConvertType(from, to, region.northeast);
    r.southwest = TRCoordinateConvertType(from, to, region.southwest);
    return r;
}

TRCoordinateRegionWithType
TRCoordinateRegionWithTypeConvertToType(const TRCoordinateRegionWithType& region,
                                        TRCoordinateType to) {
    return TRCoordinateRegionWithType{TRCoordinateRegionConvertType(region.type, to, region.region),
                                      to};
}

// ---- Makers ----

TRCoordinate2D TRCoordinate2DMake(TRCoordinateType type, double latitude, double longitude) {
    TRLocationCoordinate c{latitude, longitude};
    return TRCoordinate2D{c, TRCoordinateTypeForCoordinate(type, c)};
}

TRCoordinateRegionWithType TRCoordinateRegionWithTypeMake(TRCoordinateType type, double south,
                                                          double west, double north, double east) {
    TRCoordinateRegion region = TRCoordinateRegionMake(south, west, north, east);
    // One of these two corners near China is enough to keep GCJ-02.
    if (type == TRCoordinateTypeGCJ02 && !TRCoordinateIsNearChina(type, region.northeast) &&
        !TRCoordinateIsNearChina(type, region.southwest))
        type = TRCoordinateTypeReal;
    return TRCoordinateRegionWithType{region, type};
}

// ---- Tests ----

bool TRCoordinateIsNearChina(TRCoordinateType type, TRLocationCoordinate c) {
    if (type == TRCoordinateTypeInvalid || !TRLocationCoordinateIsValid(c))
        return false;
    // Besides rejecting far points, this keeps the row within the table: 73 gives row 0, and
    // anything below 135 gives at most row 61. Longitude 116.4 gives row 43, which covers 116 to
    // 117.
    if (!(c.longitude >= TRChinaQuickTestWest && c.longitude < TRChinaQuickTestEast))
        return false;
    auto row = static_cast<size_t>(std::floor(c.longitude - TRChinaQuickTestWest));
    const TRChinaBand& band = TRChinaQuickTestBands[row];
    return band.lowest - 3 <= c.latitude && c.latitude <= band.highest + 3;
}

// The near test goes first because it is cheap and also rejects invalid types and coordinates. The
// mainland polygon takes in Hong Kong and Macau, so a hit there must still be checked against
// them.
bool TRCoordinateIsInMainlandChina(TRCoordinateType type, TRLocationCoordinate c) {
    if (!TRCoordinateIsNearChina(type, c))
        return false;
    const TRChinaVertex* border = borderFor(type, TRChinaMainlandBorder, gcjMainland);
    if (!border)
        return false;
    if (!pointInRing(border, TRChinaMainlandBorderCount, c.latitude, c.longitude))
        return false;
    // Macau's box ends at 113.600925, west of Hong Kong's start at 113.8, so one of the two tests
    // is enough for a given longitude.
    if (c.longitude >= TRChinaHongKongWest && c.longitude <= TRChinaHongKongEast)
        return !TRCoordinateIsInHongKong(type, c.latitude, c.longitude);
    return !TRCoordinateIsInMacau(type, c.latitude, c.longitude);
}

bool TRCoordinateIsInHongKong(TRCoordinateType type, double latitude, double longitude) {
    if (type == TRCoordinateTypeInvalid)
        return false;
    // Written as a negation so that a NaN longitude is rejected too, before stripIndex() turns it
    // into an index.
    if (!(longitude >= TRChinaHongKongWest && longitude < TRChinaHongKongEast))
        return false;
    const TRChinaBand& band =
        TRChinaHongKongBands[stripIndex(longitude, TRChinaHongKongWest, TRChinaHongKongBandCount)];
    // A hit in the band settles it, but a miss does not: from 114.025 to 114.25 a latitude below
    // the strip's northern limit still goes to the border polygon.
    if (band.lowest <= latitude && latitude <= band.highest)
        return true;
    if (longitude >= TRChinaHongKongBorderWest && longitude < TRChinaHongKongBorderEast) {
        double limit = TRChinaHongKongNorthernLimits[stripIndex(
            longitude, TRChinaHongKongBorderWest, TRChinaHongKongNorthernLimitCount)];
        if (latitude < limit) {
            const TRChinaVertex* border = borderFor(type, TRChinaHongKongBorder, gcjHongKong);
            return border && pointInRing(border, TRChinaHongKongBorderCount, latitude, longitude);
        }
    }
    return false;
}

bool TRCoordinateIsInMacau(TRCoordinateType type, double latitude, double longitude) {
    if (type == TRCoordinateTypeInvalid)
        return false;
    // The box spares most points the polygon, and with it the building of the GCJ-02 copy.
    if (!(longitude >= TRChinaMacauWest && longitude < TRChinaMacauEast &&
          latitude >= TRChinaMacauSouth && latitude < TRChinaMacauNorth))
        return false;
    const TRChinaVertex* border = borderFor(type, TRChinaMacauBorder, gcjMacau);
    return border && pointInRing(border, TRChinaMacauBorderCount, latitude, longitude);
}

// Hong Kong, Macau and places within the band's 3 degree margin get the near-China ID, since the
// mainland test refuses them.
uint32_t TRRegionIDForCoordinate(TRCoordinateType type, TRLocationCoordinate c) {
    if (!TRCoordinateIsNearChina(type, c))
        return TRRegionIDOther;
    return TRCoordinateIsInMainlandChina(type, c) ? TRRegionIDMainlandChina : TRRegionIDNearChina;
}

// Outside the band the two systems agree, so GCJ-02 can be relabelled as real without touching the
// numbers.
TRCoordinateType TRCoordinateTypeForCoordinate(TRCoordinateType type, TRLocationCoordinate c) {
    if (type == TRCoordinateTypeGCJ02 && !TRCoordinateIsNearChina(type, c))
        return TRCoordinateTypeReal;
    return type;
}

// The coordinate is judged as one of `type`, and only a type is chosen: nothing is converted.
// Equal types skip the polygon test.
TRCoordinateType TRCoordinateTypeByMainlandChina(TRCoordinateType type, TRCoordinateType otherType,
                                                 TRLocationCoordinate c) {
    if (type == otherType || TRCoordinateIsInMainlandChina(type, c))
        return type;
    return otherType;
}

namespace {

// Tries the two stored corners, then the two mixed from them, and stops at the first hit. A region
// that surrounds China with its corners outside gives false.
template <typename Test> bool anyCorner(const TRCoordinateRegion& r, Test test) {
    const TRLocationCoordinate corners[4] = {r.northeast,
                                             r.southwest,
                                             {r.northeast.latitude, r.southwest.longitude},
                                             {r.southwest.latitude, r.northeast.longitude}};
    for (const TRLocationCoordinate& c : corners)
        if (test(c))
            return true;
    return false;
}

} // namespace

bool TRCoordinateRegionHasCornerInMainlandChina(TRCoordinateType type,
                                                const TRCoordinateRegion& region) {
    return anyCorner(
        region, [type](TRLocationCoordinate c) { return TRCoordinateIsInMainlandChina(type, c); });
}

bool TRCoordinateRegionHasCornerNearChina(TRCoordinateType type, const TRCoordinateRegion& region) {
    return anyCorner(region,
                     [type](TRLocationCoordinate c) { return TRCoordinateIsNearChina(type, c); });
}

bool TRCoordinateRegionIntersectsChinaBounds(TRCoordinateType, const TRCoordinateRegion& r) {
    constexpr double south = 4, west = 73, north = 54, east = 135;
    if (!TRCoordinateRegionIsFinite(r))
        return false;
    if (!(r.southwest.latitude <= north && r.northeast.latitude >= south))
        return false;
    // A west edge greater than the east edge means the region crosses the 180th meridian, and
    // reaching the box from either side is enough. From 100 to -170 it intersects, as 100 <= 135;
    // from 170 to -170 neither comparison holds.
    if (r.southwest.longitude <= r.northeast.longitude)
        return r.northeast.longitude >= west && r.southwest.longitude <= east;
    return r.northeast.longitude >= west || r.southwest.longitude <= east;
}

// Takes `count` pairs, not doubles, longitude first. The result is a new block from
// KSMemoryAlloc() that passes to the caller; pairs outside the band are copied unshifted.
double* TRGCJ02CoordinatePlainArrayFromReal(const double* array, int64_t count) {
    if (!array || count < 0) {
        KSLogError("Internl Error for TRDebugPrintGCJ02CoordinatePlainArrayFromReal with array: "
                   "%p, count: %ld",
                   static_cast<const void*>(array), count);
        return nullptr;
    }
    auto n = static_cast<size_t>(count);
    auto* result = static_cast<double*>(KSMemoryAlloc(sizeof(double) * 2 * n));
    for (size_t i = 0; i < n; ++i) {
        TRLocationCoordinate g = forward(TRLocationCoordinate{array[2 * i + 1], array[2 * i]});
        result[2 * i] = g.longitude;
        result[2 * i + 1] = g.latitude;
    }
    return result;
}
