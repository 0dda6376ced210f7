#include "geometry/measure/TRGeodesicMeasures.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <geodesic.h>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/math/KSMathHelpers.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/regions/TRCoordinateRegion.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double wgs84SemiMajorAxis = 6378137;
constexpr double wgs84Flattening = 1 / 298.257223563;

geod_geodesic wgs84() {
    geod_geodesic g;
    geod_init(&g, wgs84SemiMajorAxis, wgs84Flattening);
    return g;
}

TRLocationCoordinate pointAt(const double* points, uint64_t i) {
    return TRLocationCoordinate{points[2 * i], points[2 * i + 1]};
}

bool altitudeKnown(float altitude) {
    return altitude != TRCoordinateAltitudeNone;
}

// A segment lifted by the difference of two known, different altitudes.
double liftedLength(double d, float altitude1, float altitude2) {
    if (altitudeKnown(altitude1) && altitudeKnown(altitude2) && altitude1 != altitude2)
        return std::hypot(d, static_cast<double>(altitude2) - altitude1);
    return d;
}

TRLocationCoordinate toWGS84(TRCoordinateType type, TRLocationCoordinate c) {
    return TRCoordinateConvertType(type, TRCoordinateTypeReal, c);
}

// The region's edges and middles as a six-point ring; the centre longitude
// takes a region across the antimeridian the short way round.
std::vector<double> regionRing(const TRCoordinateRegion& r) {
    double s = r.southwest.latitude, w = r.southwest.longitude;
    double n = r.northeast.latitude, e = r.northeast.longitude;
    double c = TRCoordinateRegionGetGeographicCenter(r).longitude;
    return {s, w, s, c, s, e, n, e, n, c, n, w};
}

// A region read from a blob may have its north below its south or an edge
// beyond the poles or the antimeridian: it has no centre to measure from,
// and measures nothing.
bool measurable(const TRCoordinateRegion& r) {
    return TRCoordinateRegionIsFinite(r) && TRCoordinateRegionIsWellFormed(r) &&
           r.northeast.latitude != r.southwest.latitude &&
           r.northeast.longitude != r.southwest.longitude;
}

struct EllipseAxes {
    double a;  // half the west-east extent
    double bn; // centre to the north edge
    double bs; // centre to the south edge
};

bool ellipseAxes(TRCoordinateType type, const TRCoordinateRegion& region, EllipseAxes& axes) {
    if (!measurable(region))
        return false;
    TRCoordinateRegion r = region;
    if (type != TRCoordinateTypeReal) {
        r = TRCoordinateRegionConvertType(type, TRCoordinateTypeReal, region);
        if (!TRCoordinateRegionIsFinite(r))
            return false;
    }
    TRLocationCoordinate c = TRCoordinateRegionGetGeographicCenter(r);
    axes.a = TRMetersBetweenCoordinatesOnEllipsoid(c, {c.latitude, r.southwest.longitude});
    axes.bn = TRMetersBetweenCoordinatesOnEllipsoid(c, {r.northeast.latitude, c.longitude});
    axes.bs = TRMetersBetweenCoordinatesOnEllipsoid(c, {r.southwest.latitude, c.longitude});
    return true;
}

} // namespace

double TRMetersBetweenCoordinatesOnEllipsoid(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    geod_geodesic g = wgs84();
    double s12 = 0;
    geod_inverse(&g, c1.latitude, c1.longitude, c2.latitude, c2.longitude, &s12, nullptr, nullptr);
    return s12;
}

double TRMetersBetweenCoodinates(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    return TRMetersBetweenCoordinatesOnEllipsoid(c1, c2);
}

double TRAzimuthBetweenCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    geod_geodesic g = wgs84();
    double azi1 = 0;
    geod_inverse(&g, c1.latitude, c1.longitude, c2.latitude, c2.longitude, nullptr, &azi1, nullptr);
    return azi1 * pi / 180;
}

TRLocationCoordinate TRCoordinateAtDistanceAndAzimuth(TRLocationCoordinate start, double azimuth,
                                                      double metres) {
    geod_geodesic g = wgs84();
    double azi = KSWrapValueIntoRange(false, azimuth, 0, 2 * pi, 2 * pi) * 180 / pi;
    TRLocationCoordinate end;
    geod_direct(&g, start.latitude, start.longitude, azi, metres, &end.latitude, &end.longitude,
                nullptr);
    return end;
}

double TRCoordinate2DDistanceInMeters(const TRCoordinate2D& a, const TRCoordinate2D& b) {
    // A record of type 100 has no place to measure from; left to the
    // geodesic routine it would be measured from (-180, -180).
    if (a.type == TRCoordinateTypeInvalid || b.type == TRCoordinateTypeInvalid)
        return 0;
    if (a.type == b.type)
        return TRMetersBetweenCoordinatesOnEllipsoid(a.latlng, b.latlng);
    return TRMetersBetweenCoordinatesOnEllipsoid(toWGS84(a.type, a.latlng),
                                                 toWGS84(b.type, b.latlng));
}

double TRMetersBetweenCoordinatesWithAltitudes(TRLocationCoordinate c1, TRLocationCoordinate c2,
                                               float altitude1, float altitude2) {
    if (!TRLocationCoordinateIsValid(c1) || !TRLocationCoordinateIsValid(c2))
        return 0;
    return liftedLength(TRMetersBetweenCoordinatesOnEllipsoid(c1, c2), altitude1, altitude2);
}

double TRCoordinate3DDistanceInMeters(const TRCoordinate3D& a, const TRCoordinate3D& b) {
    if (a.type == TRCoordinateTypeInvalid || b.type == TRCoordinateTypeInvalid)
        return 0;
    return TRMetersBetweenCoordinatesWithAltitudes(
        toWGS84(a.type, a.latlng), toWGS84(b.type, b.latlng), a.altitude, b.altitude);
}

double TRCoordinate4DDistanceInMeters(const TRCoordinate4D& a, const TRCoordinate4D& b) {
    if (a.type == TRCoordinateTypeInvalid || b.type == TRCoordinateTypeInvalid)
        return 0;
    return TRMetersBetweenCoordinatesWithAltitudes(
        toWGS84(a.type, a.latlng), toWGS84(b.type, b.latlng), a.altitude, b.altitude);
}

double TRPolylineLengthInMeters(const double* points, uint64_t count, bool closed) {
    return TRPolylineLengthWithAltitudes(points, nullptr, count, closed);
}

double TRPolylineLengthWithAltitudes(const double* points, const float* altitudes, uint64_t count,
                                     bool closed) {
    if (!points || count < 2)
        return 0;
    auto segment = [&](uint64_t i, uint64_t j) {
        double d = TRMetersBetweenCoordinatesOnEllipsoid(pointAt(points, i), pointAt(points, j));
        return altitudes ? liftedLength(d, altitudes[i], altitudes[j]) : d;
    };
    // A point without a place is passed over: its neighbours are joined, as
    // the track statistics join them.
    double length = 0;
    uint64_t first = count, previous = count;
    for (uint64_t i = 0; i < count; ++i) {
        if (!TRLocationCoordinateIsValid(pointAt(points, i)))
            continue;
        if (previous == count)
            first = i;
        else
            length += segment(previous, i);
        previous = i;
    }
    if (closed && first != previous)
        length += segment(previous, first);
    return length;
}

double ptarray_area_spheroid(const double* points, uint64_t count) {
    if (!points || count < 4)
        return 0;
    geod_geodesic g = wgs84();
    geod_polygon polygon;
    geod_polygon_init(&polygon, 0);
    for (uint64_t i = 0; i + 1 < count; ++i)
        geod_polygon_addpoint(&g, &polygon, points[2 * i], points[2 * i + 1]);
    double area = 0;
    unsigned computed = geod_polygon_compute(&g, &polygon, 0, 1, &area, nullptr);
    if (computed != count - 1)
        KSLogError("ptarray_area_spheroid: different number of points %d vs %d",
                   static_cast<int64_t>(computed), static_cast<int64_t>(count - 1));
    return std::fabs(area);
}

double TRPolygonAreaInSquareMeters(const double* points, uint64_t count) {
    if (!points || count < 3)
        return 0;
    // A ring with points without a place is the ring of its other points.
    bool allValid = true;
    for (uint64_t i = 0; i < count && allValid; ++i)
        allValid = TRLocationCoordinateIsValid(pointAt(points, i));
    if (!allValid) {
        std::vector<double> valid;
        for (uint64_t i = 0; i < count; ++i) {
            if (TRLocationCoordinateIsValid(pointAt(points, i)))
                valid.insert(valid.end(), {points[2 * i], points[2 * i + 1]});
        }
        return TRPolygonAreaInSquareMeters(valid.data(), valid.size() / 2);
    }
    if (points[0] == points[2 * (count - 1)] && points[1] == points[2 * (count - 1) + 1])
        return ptarray_area_spheroid(points, count);
    std::vector<double> ring(points, points + 2 * count);
    ring.push_back(points[0]);
    ring.push_back(points[1]);
    return ptarray_area_spheroid(ring.data(), count + 1);
}

double TRCoordinateRegionAreaInSquareMeters(TRCoordinateType, const TRCoordinateRegion& region) {
    if (!measurable(region))
        return 0;
    std::vector<double> ring = regionRing(region);
    return TRPolygonAreaInSquareMeters(ring.data(), ring.size() / 2);
}

double TRCoordinateRegionPerimeterInMeters(TRCoordinateType, const TRCoordinateRegion& region) {
    if (!measurable(region))
        return 0;
    std::vector<double> ring = regionRing(region);
    return TRPolylineLengthInMeters(ring.data(), ring.size() / 2, true);
}

double TREllipseAreaInSquareMeters(TRCoordinateType type, const TRCoordinateRegion& region) {
    EllipseAxes axes;
    if (!ellipseAxes(type, region, axes))
        return 0;
    return pi * axes.a * (axes.bn + axes.bs) / 2;
}

double TREllipsePerimeterInMeters(TRCoordinateType type, const TRCoordinateRegion& region) {
    EllipseAxes axes;
    if (!ellipseAxes(type, region, axes))
        return 0;
    return (KSGEllipsePerimeter(3, axes.a, axes.bn) + KSGEllipsePerimeter(3, axes.a, axes.bs)) / 2;
}

double TRMercatorAngleBetweenCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    return TRMapPointAngleToNearPoint(TRMapPointForCoordinate(c1), TRMapPointForCoordinate(c2));
}
