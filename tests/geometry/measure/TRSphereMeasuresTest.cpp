/*
 * Checks measures taken on a sphere of radius 6371000 m: central angles, altitude interpolation,
 * the longitude width of a distance, circles given by a latitude span, and generated rings of
 * circle points. Most expected values follow from spherical formulas; the banded ring is also
 * rebuilt point by point in Python. The ring function hands over an array that the caller must
 * free, reports its length through a pointer, and may shrink the radius it was given, so tests
 * that reuse a radius set it again before the next call.
 */
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestHome.h"

#include "foundation/runtime/KSMemory.h"
#include "geometry/measure/TRSphereMeasures.h"

namespace {

constexpr double pi = std::numbers::pi;
// With this radius a degree of latitude is 6371000 * pi / 180, about 111194.93 m, the figure
// behind the constants further down.
constexpr double earthRadius = 6371000;
constexpr float NoAltitude = TRCoordinateAltitudeNone;

TRLocationCoordinate C(double lat, double lng) {
    return TRLocationCoordinate{lat, lng};
}

// Owns a ring made by TRCirclePointsMake.
struct Ring {
    TRLocationCoordinate* points = nullptr;
    uint64_t count = 0;
    // Freeing here covers tests that stop early on a failed assertion. A Ring must not be copied:
    // the default copy would share the pointer and free it twice.
    ~Ring() { KSMemoryFree(points); }
};

} // namespace

// Angles are in radians. Longitudes 179 and -179 are 2 degrees apart, not 358, and an invalid
// point on either side gives 0.
TEST(TRSphereMeasures, CentralAngles) {
    struct Case {
        TRLocationCoordinate a, b;
        double angle;
    } cases[] = {
        {C(0, 0), C(0, 90), pi / 2}, {C(0, 0), C(90, 0), pi / 2},
        {C(-90, 0), C(90, 0), pi},   {C(0, 179), C(0, -179), 2 * pi / 180},
        {C(10, 20), C(10, 20), 0},   {TRLocationCoordinateInvalid, C(0, 0), 0},
        {C(0, 0), C(91, 0), 0},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(TRCentralAngleBetweenCoordinates(k.a, k.b), k.angle, 1e-12);
}

// The altitude follows the share of the way from the first point to the target: a quarter of the
// way from 100 to 200 is 125. With one altitude unknown, the other is returned unchanged.
TEST(TRSphereMeasures, AltitudeInterpolation) {
    // In the nearly equal case a midpoint would be 100.0025, outside the 1e-3 limit, so the first
    // altitude itself is expected. Two coinciding ends have no length to divide by, and the mean
    // of 150 is expected instead.
    struct Case {
        const char* name;
        TRLocationCoordinate c1;
        float a1;
        TRLocationCoordinate c2;
        float a2;
        TRLocationCoordinate target;
        float altitude;
    } cases[] = {
        {"halfway", C(0, 0), 100, C(0, 2), 200, C(0, 1), 150},
        {"a quarter of the way", C(0, 0), 100, C(0, 4), 200, C(0, 1), 125},
        {"no first altitude", C(0, 0), NoAltitude, C(0, 2), 200, C(0, 1), 200},
        {"no second altitude", C(0, 0), 100, C(0, 2), NoAltitude, C(0, 1), 100},
        {"nearly equal altitudes", C(0, 0), 100, C(0, 2), 100.005f, C(0, 1), 100},
        {"one point twice", C(5, 5), 100, C(5, 5), 200, C(5, 5), 150},
        {"at the first end", C(0, 0), 100, C(0, 2), 200, C(0, 0), 100},
        {"at the second end", C(0, 0), 100, C(0, 2), 200, C(0, 2), 200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_NEAR(TRAltitudeInterpolateAtCoordinate(k.c1, k.a1, k.c2, k.a2, k.target), k.altitude,
                    1e-3);
    }
}

TEST(TRSphereMeasures, LongitudeWidthOfADistance) {
    EXPECT_DOUBLE_EQ(TRMetersPerLatitudeDegree(), 111194.92664455873);
    // The width at 60 degrees is slightly more than 2 because the widest point of a circle is not
    // at its centre's latitude in this formula: 2 * asin(sin(0.5 deg) / cos(60 deg)) gives
    // 2.000076. Where that quotient exceeds 1, as at latitude 89.99 with 100 km, asin has no value
    // and 180 is expected.
    struct Case {
        const char* name;
        double metres, latitude, degrees;
    } cases[] = {
        {"a degree at the equator", 111194.92664455873, 0, 1},
        {"twice as wide at 60 degrees", 111194.92664455873, 60, 2.0000761645},
        {"at a pole", 1000, 90, 0},
        {"at the south pole", 1000, -90, 0},
        {"no distance", 0, 10, 0},
        // Near the pole the circle reaches round it: the half turn, not NaN.
        {"round the pole", 100000, 89.99, 180},
        {"a circle larger than its parallel", 3000000, 80, 180},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        double d = TRLongitudeDeltaForDistanceAtLatitude(k.metres, k.latitude);
        EXPECT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, k.degrees, 1e-6);
    }
}

// The span is the diameter in degrees, so the angular radius is half of it: perimeter 2 * pi * R *
// sin(span / 2) and area 2 * pi * R^2 * (1 - cos(span / 2)).
TEST(TRSphereMeasures, CirclesFromLatitudeSpans) {
    EXPECT_EQ(TRCirclePerimeterForLatitudeSpan(0), 0);
    EXPECT_EQ(TRCircleAreaForLatitudeSpan(0), 0);
    // A diameter spanning half the meridian is a great circle round a
    // hemisphere; the whole meridian closes round the antipode.
    EXPECT_NEAR(TRCirclePerimeterForLatitudeSpan(180), 40030173.59204114, 1e-6);
    // The negative span gives the same area as a positive one, so its sign does not matter.
    EXPECT_NEAR(TRCircleAreaForLatitudeSpan(-180), 2 * pi * earthRadius * earthRadius, 1);
    EXPECT_NEAR(TRCirclePerimeterForLatitudeSpan(90), 40030173.59204114 * std::sin(pi / 4), 1e-6);
    EXPECT_NEAR(TRCirclePerimeterForLatitudeSpan(360), 0, 1e-6);
    EXPECT_NEAR(TRCircleAreaForLatitudeSpan(360), 4 * pi * earthRadius * earthRadius, 1);
    // A small circle is nearly flat: pi r^2 and 2 pi r.
    double span = 2000 / 111194.92664455873; // 1 km radius
    EXPECT_NEAR(TRCircleAreaForLatitudeSpan(span), pi * 1e6, 1);
    EXPECT_NEAR(TRCirclePerimeterForLatitudeSpan(span), 2 * pi * 1000, 1e-3);
}

TEST(TRSphereMeasures, CircleRingLiesOnTheCircle) {
    struct Case {
        const char* name;
        TRLocationCoordinate centre;
        double radius;
        int64_t n;
        bool band;
    } cases[] = {
        {"equator, one step a quarter", C(0, 0), 1000, 1, false},
        {"with the band", C(0, 0), 1000, 1, true},
        {"mid latitude", C(48.85, 2.35), 25000, 5, true},
        {"south", C(-33.9, 151.2), 500000, 8, false},
        {"across the antimeridian", C(10, 179.99), 5000, 3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        double radius = k.radius;
        Ring ring;
        ring.points = TRCirclePointsMake(&radius, k.n, k.band, &ring.count, k.centre);
        ASSERT_NE(ring.points, nullptr);
        // A ring has 4n + 4 points and the band triples it: n = 1 gives 8 or 24.
        uint64_t m = 4 * static_cast<uint64_t>(k.n) + 4;
        EXPECT_EQ(ring.count, k.band ? 3 * m : m);
        // The radius is passed by pointer because it can be reduced near the poles; these circles
        // are clear of them, so it must come back untouched.
        EXPECT_EQ(radius, k.radius);
        for (uint64_t i = 0; i < ring.count; ++i) {
            const TRLocationCoordinate& p = ring.points[i];
            EXPECT_TRUE(TRLocationCoordinateIsValid(p)) << i;
            // The angle times the earth radius turns back into metres, and each point, band points
            // included, may be off by a millionth of the radius: 1 mm for 1000 m.
            EXPECT_NEAR(TRCentralAngleBetweenCoordinates(k.centre, p) * earthRadius, k.radius,
                        k.radius * 1e-6)
                << i;
        }
    }
}

TEST(TRSphereMeasures, CircleRingOrder) {
    double radius = 1000;
    Ring ring;
    ring.points = TRCirclePointsMake(&radius, 1, false, &ring.count, C(0, 0));
    ASSERT_EQ(ring.count, 8u);
    // The factor is degrees per metre, the inverse of 111194.93, so d is the radius as a latitude
    // offset of about 0.009 degrees.
    double d = 1000 * 8.993216059187306e-6;
    // North, three down the west side, south, three up the east side.
    EXPECT_EQ(ring.points[0], C(d, 0));
    EXPECT_EQ(ring.points[4], C(-d, 0));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_LT(ring.points[i].longitude, 0) << i;
        EXPECT_GT(ring.points[8 - i].longitude, 0) << i;
        EXPECT_EQ(ring.points[i].latitude, ring.points[8 - i].latitude) << i;
        EXPECT_LT(ring.points[i].latitude, ring.points[i - 1].latitude) << i;
    }
    // Latitudes follow a cosine, d * cos(pi * i / 4), so point 2 lies level with the centre up to
    // rounding, a full d to the west.
    EXPECT_NEAR(ring.points[2].latitude, 0, 1e-15);
    EXPECT_NEAR(ring.points[2].longitude, -d, 1e-12);

    // With the band the first ring is unchanged and the two more rings lie
    // a hair inside and outside each latitude.
    Ring band;
    band.points = TRCirclePointsMake(&radius, 1, true, &band.count, C(0, 0));
    ASSERT_EQ(band.count, 24u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(band.points[i], ring.points[i]) << i;
    EXPECT_NEAR(band.points[16].latitude, d - 1e-6, 1e-12); // phi_0 - t, west
    EXPECT_NEAR(band.points[8].latitude, d - 1e-6, 1e-12);  // phi_0 - t, east
    // The last west-side step is 4 and the ring size 8, so the southern pair sits at 8 + 4 and 16
    // + 4. It is moved north, since a latitude below the southern end would leave the circle.
    EXPECT_NEAR(band.points[12].latitude, -d + 1e-6, 1e-12);
    EXPECT_NEAR(band.points[20].latitude, -d + 1e-6, 1e-12);
}

// Every point of a banded ring, including where each band point goes,
// against python's math module running the ring construction on its own.
TEST(TRSphereMeasures, CircleRingWithBandMatchesPython) {
    // In the script, w solves the haversine formula for the longitude offset at a given latitude,
    // and pair replaces a latitude beyond either end with that end point. With n = 2 there are 12
    // points to a ring and 36 in all. The centre at -179.9 makes the west side pass -180, so
    // wrapping is covered too.
    const char* program = R"(
import math, sys
lat, lng, radius, n = 47.3, -179.9, 30000.0, 2
d = radius * 8.993216059187306e-6
north, south = lat + d, lat - d
m = 4 * n + 4
k = math.sin(math.radians(d) / 2)
q = math.cos(math.radians(lat))
span = north - south
t = min(0.000001, span / (10 if span < 1e-8 else 100))
last = 2 * n + 2
def phi(i):
    return (north + south) / 2 + (span / 2) * math.cos(math.pi * i / last)
def w(p):
    h = (k * k - math.sin(math.radians(p - lat) / 2) ** 2) / (q * math.cos(math.radians(p)))
    return abs(math.degrees(2 * math.asin(math.sqrt(min(max(h, 0.0), 1.0)))))
pts = [None] * (3 * m)
pts[0] = (north, lng)
pts[last] = (south, lng)
for i in range(1, last):
    pts[i] = (phi(i), lng - w(phi(i)))
    pts[m - i] = (phi(i), lng + w(phi(i)))
def pair(psi):
    if psi > north:
        return (north, lng), (north, lng)
    if psi < south:
        return (south, lng), (south, lng)
    return (psi, lng - w(psi)), (psi, lng + w(psi))
pts[2 * m], pts[m] = pair(phi(0) - t)
for i in range(1, last):
    pts[2 * m + i], pts[2 * m - i] = pair(phi(i) - t)
    pts[m + i], pts[3 * m - i] = pair(phi(i) + t)
pts[m + last], pts[2 * m + last] = pair(phi(last) + t)
def wrap(x):
    if -180 <= x <= 180:
        return x
    return x + 360 if x < -180 else x - 360
for a, b in pts:
    print(repr(a), repr(wrap(b)))
)";
    std::istringstream lines(tervio::test::runPython(program));
    std::vector<TRLocationCoordinate> expected;
    double a = 0, b = 0;
    // Values are read in pairs, and a partial or failed output gives fewer than 36, caught by the
    // size check before the comparison.
    while (lines >> a >> b)
        expected.push_back(C(a, b));

    double radius = 30000;
    Ring ring;
    ring.points = TRCirclePointsMake(&radius, 2, true, &ring.count, C(47.3, -179.9));
    ASSERT_EQ(ring.count, 36u);
    ASSERT_EQ(expected.size(), 36u);
    for (uint64_t i = 0; i < ring.count; ++i) {
        EXPECT_NEAR(ring.points[i].latitude, expected[i].latitude, 1e-12) << i;
        EXPECT_NEAR(ring.points[i].longitude, expected[i].longitude, 1e-9) << i;
    }
}

TEST(TRSphereMeasures, CircleRingNearThePolesAndRefusals) {
    double radius = 1000;
    Ring ring;
    ring.points = TRCirclePointsMake(&radius, 2, false, &ring.count, C(84.995, 10));
    ASSERT_NE(ring.points, nullptr);
    // The circle may reach latitude 85 at most. From 84.995 that leaves 0.005 degrees, or 555.97
    // m, and the reduced radius is written back to the caller.
    EXPECT_NEAR(radius, 555.97, 0.01);
    EXPECT_NEAR(ring.points[0].latitude, 85, 1e-9);

    // The previous call shortened the radius, so it must be restored or the southern case would
    // start from 555.97.
    radius = 1000;
    Ring south;
    south.points = TRCirclePointsMake(&radius, 2, false, &south.count, C(-84.995, 10));
    EXPECT_NEAR(radius, 555.97, 0.01);
    // Index 6 is 2n + 2 for n = 2, the southernmost point.
    EXPECT_NEAR(south.points[6].latitude, -85, 1e-9);

    // An arbitrary marker: refused calls return null and must leave the count as it was, which the
    // last check confirms.
    uint64_t count = 99;
    double r = 1000;
    EXPECT_EQ(TRCirclePointsMake(nullptr, 2, false, &count, C(0, 0)), nullptr);
    EXPECT_EQ(TRCirclePointsMake(&r, 2, false, &count, TRLocationCoordinateInvalid), nullptr);
    EXPECT_EQ(TRCirclePointsMake(&r, 0, false, &count, C(0, 0)), nullptr);
    r = 0;
    EXPECT_EQ(TRCirclePointsMake(&r, 2, false, &count, C(0, 0)), nullptr);
    // A centre beyond latitude 85 leaves no room for a circle.
    r = 1000;
    EXPECT_EQ(TRCirclePointsMake(&r, 2, false, &count, C(88, 0)), nullptr);
    EXPECT_EQ(count, 99u);
}
