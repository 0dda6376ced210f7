#include "geometry/measure/TRSphereMeasures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSMemory.h"
#include "geometry/math/KSMathHelpers.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double earthRadius = 6371000;
constexpr double metersPerLatitudeDegree = 111194.92664455873; // 2 pi R / 360
constexpr double latitudeDegreesPerMeter = 8.993216059187306e-6;
constexpr double earthCircumference = 40030173.59204114; // 2 pi R
// Circles keep clear of the poles, where longitudes crowd together.
constexpr double circleLatitudeLimit = 85;

double radians(double degrees) {
    return degrees * pi / 180;
}

double degrees(double radians) {
    return radians * 180 / pi;
}

double sinSquared(double x) {
    double s = std::sin(x);
    return s * s;
}

// The geometry of one circle ring.
struct Circle {
    double lat;
    double lng;
    double north;
    double south;
    double k; // sin(d / 2): the haversine root of the angular radius
    double q; // cos(centre latitude)

    // Half-width in degrees of longitude at latitude phi. Rounding can push
    // the root just outside [0, 1] at the ends: it is held inside.
    double halfWidth(double phi) const {
        double h = (k * k - sinSquared(radians(phi - lat) / 2)) / (q * std::cos(radians(phi)));
        return std::fabs(degrees(2 * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)))));
    }

    // The west and east points at a shifted latitude; the north or south
    // point when the shift leaves the circle.
    void pointsAt(double psi, TRLocationCoordinate& west, TRLocationCoordinate& east) const {
        if (psi > north) {
            west = east = TRLocationCoordinate{north, lng};
        } else if (psi < south) {
            west = east = TRLocationCoordinate{south, lng};
        } else {
            double w = halfWidth(psi);
            west = TRLocationCoordinate{psi, lng - w};
            east = TRLocationCoordinate{psi, lng + w};
        }
    }
};

} // namespace

double TRCentralAngleBetweenCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2) {
    if (!TRLocationCoordinateIsValid(c1) || !TRLocationCoordinateIsValid(c2) || c1 == c2)
        return 0;
    double dLat = radians(c2.latitude - c1.latitude);
    double dLng = radians(c2.longitude - c1.longitude);
    double h = sinSquared(dLat / 2) + std::cos(radians(c1.latitude)) *
                                          std::cos(radians(c2.latitude)) * sinSquared(dLng / 2);
    return 2 * std::asin(std::sqrt(std::min(h, 1.0)));
}

float TRAltitudeInterpolateAtCoordinate(TRLocationCoordinate c1, float altitude1,
                                        TRLocationCoordinate c2, float altitude2,
                                        TRLocationCoordinate target) {
    if (altitude1 == TRCoordinateAltitudeNone)
        return altitude2;
    if (altitude2 == TRCoordinateAltitudeNone || std::fabs(altitude1 - altitude2) < 0.01)
        return altitude1;
    if (c1 == c2)
        return static_cast<float>((static_cast<double>(altitude1) + altitude2) / 2);
    double l = std::fabs(TRCentralAngleBetweenCoordinates(c1, target));
    double m = std::fabs(TRCentralAngleBetweenCoordinates(target, c2));
    if (l == 0)
        return altitude1;
    if (m == 0)
        return altitude2;
    return static_cast<float>((altitude2 * l + altitude1 * m) / (l + m));
}

double TRMetersPerLatitudeDegree() {
    return metersPerLatitudeDegree;
}

double TRLongitudeDeltaForDistanceAtLatitude(double metres, double latitude) {
    if (latitude <= -90 || latitude >= 90 || metres <= 0)
        return 0;
    // Near the poles a circle reaches round the pole: the ratio passes 1
    // and the half-width is the whole half turn.
    double ratio = std::sin(metres / earthRadius / 2) / std::cos(radians(latitude));
    return std::fabs(degrees(2 * std::asin(std::clamp(ratio, -1.0, 1.0))));
}

double TRCirclePerimeterForLatitudeSpan(double span) {
    return std::sin(radians(std::fabs(span) / 2)) * earthCircumference;
}

double TRCircleAreaForLatitudeSpan(double span) {
    return (1 - std::cos(radians(std::fabs(span) / 2))) * earthRadius * earthCircumference;
}

TRLocationCoordinate* TRCirclePointsMake(double* radius, int64_t n, bool band, uint64_t* count,
                                         TRLocationCoordinate centre) {
    if (!radius || !TRLocationCoordinateIsValid(centre) || !(*radius > 0) || n <= 0)
        return nullptr;
    double lat = centre.latitude, lng = centre.longitude;
    double d = *radius * latitudeDegreesPerMeter;
    if (lat >= 0 && lat + d > circleLatitudeLimit) {
        d = circleLatitudeLimit - lat;
        *radius = d * metersPerLatitudeDegree;
    } else if (lat < 0 && lat - d < -circleLatitudeLimit) {
        d = lat + circleLatitudeLimit;
        *radius = d * metersPerLatitudeDegree;
    }
    // A centre at or beyond the limit leaves no circle to draw.
    if (!(d > 0))
        return nullptr;

    // m = 4n + 4 points per ring; refuse sizes that cannot be allocated.
    constexpr uint64_t maxSteps = (uint64_t{1} << 40);
    if (static_cast<uint64_t>(n) > maxSteps)
        return nullptr;
    uint64_t m = 4 * static_cast<uint64_t>(n) + 4;
    uint64_t total = band ? 3 * m : m;
    auto* points =
        static_cast<TRLocationCoordinate*>(KSMemoryAlloc(total * sizeof(TRLocationCoordinate)));
    if (!points) {
        KSLogError("Can not alloc memory for circle's coordinates.");
        return nullptr;
    }

    Circle c{lat, lng, lat + d, lat - d, std::sin(radians(d) / 2), std::cos(radians(lat))};
    double span = c.north - c.south;
    double t = std::min(0.000001, span / (span < 1e-8 ? 10 : 100));
    uint64_t last = 2 * static_cast<uint64_t>(n) + 2; // index of the south point
    auto phi = [&](uint64_t i) {
        return (c.north + c.south) / 2 +
               (span / 2) * std::cos(pi * static_cast<double>(i) / static_cast<double>(last));
    };

    points[0] = TRLocationCoordinate{c.north, lng};
    points[last] = TRLocationCoordinate{c.south, lng};
    for (uint64_t i = 1; i < last; ++i) {
        double p = phi(i), w = c.halfWidth(p);
        points[i] = TRLocationCoordinate{p, lng - w};
        points[m - i] = TRLocationCoordinate{p, lng + w};
    }
    if (band) {
        c.pointsAt(phi(0) - t, points[2 * m], points[m]);
        for (uint64_t i = 1; i < last; ++i) {
            c.pointsAt(phi(i) - t, points[2 * m + i], points[2 * m - i]);
            c.pointsAt(phi(i) + t, points[m + i], points[3 * m - i]);
        }
        c.pointsAt(phi(last) + t, points[m + last], points[2 * m + last]);
    }
    for (uint64_t i = 0; i < total; ++i)
        points[i].longitude = KSWrapValueIntoRange(true, points[i].longitude, -180, 180, 360);
    if (count)
        *count = total;
    return points;
}
