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

// Set up once: its series coefficients cost about as much as a short
// inverse problem, and the geodesic routines only read it.
const geod_geodesic& wgs84() {
    static const geod_geodesic g = [] {
        geod_geodesic fresh;
        geod_init(&fresh, wgs84SemiMajorAxis, wgs84Flattening);
        return fresh;
    }();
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

// Below this chord the chord lifted by the curvature between its ends
// matches the geodesic to about 1e-12 relative (the terms left out grow
// with the square of the length times the flattening).
constexpr double nearbyChordLimit = 1000;
// Radians; a kilometre is at most 1.6e-4 of latitude, more of longitude
// only within 9 degrees of a pole, where the geodesic takes over.
constexpr double nearbyAngleLimit = 1e-3;

// u2 - u1 for u = a t / w, t the cosine (or sine) of a latitude and
// w = sqrt(1 - e2 sin^2), from (t2 w1)^2 - (t1 w2)^2 known in closed form:
// two close points' values are not subtracted, which would cancel digits.
double nearbyDifference(double t1, double w1, double t2, double w2, double squaresDifference) {
    const double a = wgs84SemiMajorAxis;
    const double sum = t2 * w1 + t1 * w2;
    if (t1 * t2 <= 0 || sum == 0)
        return a * t2 / w2 - a * t1 / w1;
    return a * squaresDifference / sum / (w1 * w2);
}

// sin x for |x| <= nearbyAngleLimit, to the last bits there.
double nearbySin(double x) {
    const double x2 = x * x;
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42)));
}

// The geodesic length of a line shorter than nearbyChordLimit from its
// chord through the ellipsoid, the difference of the two points' earth-
// centred coordinates taken from differences of angles so that a step of
// a millimetre keeps its digits; -1 for a longer line (or one whose ends
// differ by more than nearbyAngleLimit in latitude or longitude).
double nearbyGeodesicLength(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    constexpr double radians = pi / 180;
    const double e2 = wgs84Flattening * (2 - wgs84Flattening);
    double dLongitude = c2.longitude - c1.longitude;
    if (dLongitude > 180)
        dLongitude -= 360;
    else if (dLongitude < -180)
        dLongitude += 360;
    const double dPhi = (c2.latitude - c1.latitude) * radians;
    const double dLambda = dLongitude * radians;
    if (!(std::abs(dPhi) <= nearbyAngleLimit && std::abs(dLambda) <= nearbyAngleLimit))
        return -1;
    // The second latitude's sine and cosine from the first's and the small
    // difference: two library calls instead of four, to the same digits.
    const double phi1 = c1.latitude * radians;
    const double sin1 = std::sin(phi1), cos1 = std::cos(phi1);
    const double sinDiff = nearbySin(dPhi), halfDiff = nearbySin(dPhi / 2);
    const double cosDiff = 1 - 2 * halfDiff * halfDiff;
    const double sin2 = sin1 * cosDiff + cos1 * sinDiff;
    const double cos2 = std::max(0.0, cos1 * cosDiff - sin1 * sinDiff);
    const double w1 = std::sqrt(1 - e2 * sin1 * sin1), w2 = std::sqrt(1 - e2 * sin2 * sin2);
    // (cos2 w1)^2 - (cos1 w2)^2 and (sin2 w1)^2 - (sin1 w2)^2 in closed form.
    const double sinSum = sin1 * cos2 + cos1 * sin2;
    const double dRadius = nearbyDifference(cos1, w1, cos2, w2, -(1 - e2) * sinSum * sinDiff);
    const double dZ = (1 - e2) * nearbyDifference(sin1, w1, sin2, w2, sinSum * sinDiff);
    // In the meridian plane of the first point, the second point turned by dLambda.
    const double radius2 = wgs84SemiMajorAxis * cos2 / w2;
    const double halfTurn = nearbySin(dLambda / 2);
    const double dX = dRadius - 2 * radius2 * halfTurn * halfTurn;
    const double dY = radius2 * nearbySin(dLambda);
    const double chord = std::sqrt(dX * dX + dY * dY + dZ * dZ);
    if (!(chord < nearbyChordLimit))
        return -1;
    if (chord == 0)
        return 0;
    // The curvature of the surface along the line (Euler's formula; where
    // along a line this short makes no difference to the digits kept): an
    // arc of curvature k is longer than its chord by chord^3 k^2 / 24.
    const double meridian = wgs84SemiMajorAxis * (1 - e2) / (w1 * w1 * w1);
    const double normal = wgs84SemiMajorAxis / w1;
    const double north = meridian * dPhi, east = normal * cos1 * dLambda;
    const double across = north * north + east * east;
    const double k = across > 0 ? (north * north / meridian + east * east / normal) / across : 0;
    return chord * (1 + chord * chord * k * k / 24);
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
    const geod_geodesic& g = wgs84();
    double s12 = 0;
    geod_inverse(&g, c1.latitude, c1.longitude, c2.latitude, c2.longitude, &s12, nullptr, nullptr);
    return s12;
}

double TRMetersBetweenCoodinates(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    return TRMetersBetweenCoordinatesOnEllipsoid(c1, c2);
}

double TRAzimuthBetweenCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    const geod_geodesic& g = wgs84();
    double azi1 = 0;
    geod_inverse(&g, c1.latitude, c1.longitude, c2.latitude, c2.longitude, nullptr, &azi1, nullptr);
    return azi1 * pi / 180;
}

TRLocationCoordinate TRCoordinateAtDistanceAndAzimuth(TRLocationCoordinate start, double azimuth,
                                                      double metres) {
    const geod_geodesic& g = wgs84();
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

double TRMetersBetweenNearbyCoordinatesWithAltitudes(TRLocationCoordinate c1,
                                                     TRLocationCoordinate c2, float altitude1,
                                                     float altitude2) {
    if (!TRLocationCoordinateIsValid(c1) || !TRLocationCoordinateIsValid(c2))
        return 0;
    double d = nearbyGeodesicLength(c1, c2);
    if (d < 0)
        d = TRMetersBetweenCoordinatesOnEllipsoid(c1, c2);
    // As liftedLength, without hypot's care for overflow that metres of
    // height over metres of ground never need.
    if (altitudeKnown(altitude1) && altitudeKnown(altitude2) && altitude1 != altitude2) {
        const double dz = static_cast<double>(altitude2) - altitude1;
        return std::sqrt(d * d + dz * dz);
    }
    return d;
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
    const geod_geodesic& g = wgs84();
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
