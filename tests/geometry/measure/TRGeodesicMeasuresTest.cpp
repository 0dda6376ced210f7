/*
 * Checks geodesic distances, azimuths, destinations, lengths and areas on the WGS-84 ellipsoid,
 * along with Mercator angles and the short-range chord distance. Expected values come from known
 * constants, from a Python script holding Vincenty's formulas, or from other functions of the same
 * API that must agree. A test that needs the script sends its requests in a single run, one per
 * line, and gets one flat list of numbers back, so each answer is found purely by its position.
 * Coordinates are degrees with latitude first, azimuths are radians, and input that has no place
 * on the ellipsoid is expected to measure exactly 0 rather than NaN.
 */
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "support/TestHome.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr TRCoordinateType Real = TRCoordinateTypeReal;
constexpr TRCoordinateType GCJ = TRCoordinateTypeGCJ02;
constexpr TRCoordinateType Invalid = TRCoordinateTypeInvalid;
// Stands for an unknown altitude. A leg with this value at either end is expected to be measured
// flat, with no climb added.
constexpr float NoAltitude = TRCoordinateAltitudeNone;

// Quarter of the WGS-84 meridian.
constexpr double quarterMeridian = 10001965.729;

// Vincenty's inverse and direct solutions on WGS-84, written out here as an
// independent check of the geodesic routine (they agree with it to well
// under a millimetre away from antipodal points).
const char* vincenty = R"(
import math, sys
a = 6378137.0
f = 1 / 298.257223563
b = a * (1 - f)

def series(u2):
    A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)))
    B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)))
    return A, B

def inverse(lat1, lon1, lat2, lon2):
    L = math.radians(lon2 - lon1)
    U1 = math.atan((1 - f) * math.tan(math.radians(lat1)))
    U2 = math.atan((1 - f) * math.tan(math.radians(lat2)))
    sU1, cU1, sU2, cU2 = math.sin(U1), math.cos(U1), math.sin(U2), math.cos(U2)
    lam = L
    for _ in range(2000):
        sl, cl = math.sin(lam), math.cos(lam)
        ss = math.hypot(cU2 * sl, cU1 * sU2 - sU1 * cU2 * cl)
        if ss == 0:
            return 0.0, 0.0
        cs = sU1 * sU2 + cU1 * cU2 * cl
        sigma = math.atan2(ss, cs)
        sa = cU1 * cU2 * sl / ss
        c2a = 1 - sa * sa
        c2sm = cs - 2 * sU1 * sU2 / c2a if c2a != 0 else 0.0
        C = f / 16 * c2a * (4 + f * (4 - 3 * c2a))
        prev = lam
        lam = L + (1 - C) * f * sa * (sigma + C * ss * (c2sm + C * cs * (-1 + 2 * c2sm * c2sm)))
        if abs(lam - prev) < 1e-14:
            break
    A, B = series(c2a * (a * a - b * b) / (b * b))
    ds = B * ss * (c2sm + B / 4 * (cs * (-1 + 2 * c2sm * c2sm)
         - B / 6 * c2sm * (-3 + 4 * ss * ss) * (-3 + 4 * c2sm * c2sm)))
    az = math.atan2(cU2 * math.sin(lam), cU1 * sU2 - sU1 * cU2 * math.cos(lam))
    return b * A * (sigma - ds), az

def direct(lat1, lon1, az, s):
    U1 = math.atan((1 - f) * math.tan(math.radians(lat1)))
    sU1, cU1 = math.sin(U1), math.cos(U1)
    sa1, ca1 = math.sin(az), math.cos(az)
    s1 = math.atan2(math.tan(U1), ca1)
    sa = cU1 * sa1
    c2a = 1 - sa * sa
    A, B = series(c2a * (a * a - b * b) / (b * b))
    sigma = s / (b * A)
    for _ in range(2000):
        c2sm = math.cos(2 * s1 + sigma)
        ss, cs = math.sin(sigma), math.cos(sigma)
        ds = B * ss * (c2sm + B / 4 * (cs * (-1 + 2 * c2sm * c2sm)
             - B / 6 * c2sm * (-3 + 4 * ss * ss) * (-3 + 4 * c2sm * c2sm)))
        prev = sigma
        sigma = s / (b * A) + ds
        if abs(sigma - prev) < 1e-14:
            break
    c2sm = math.cos(2 * s1 + sigma)
    ss, cs = math.sin(sigma), math.cos(sigma)
    lat2 = math.atan2(sU1 * cs + cU1 * ss * ca1,
                      (1 - f) * math.hypot(sa, sU1 * ss - cU1 * cs * ca1))
    lam = math.atan2(ss * sa1, cU1 * cs - sU1 * ss * ca1)
    C = f / 16 * c2a * (4 + f * (4 - 3 * c2a))
    L = lam - (1 - C) * f * sa * (sigma + C * ss * (c2sm + C * cs * (-1 + 2 * c2sm * c2sm)))
    lon2 = (lon1 + math.degrees(L) + 540) % 360 - 180
    return math.degrees(lat2), lon2

for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    v = [float(x) for x in w[1:]]
    if w[0] == 'inverse':
        print('%.17g %.17g' % inverse(*v))
    elif w[0] == 'direct':
        print('%.17g %.17g' % direct(*v))
    elif w[0] == 'ellipsoid':
        e = math.sqrt(f * (2 - f))
        print('%.17g' % (2 * math.pi * a * a + math.pi * b * b / e * math.log((1 + e) / (1 - e))))
    elif w[0] == 'band':
        # Area between two parallels over a span of longitude (authalic form).
        lat1, lat2, dlon = v
        e = math.sqrt(f * (2 - f))
        def q(lat):
            s = math.sin(math.radians(lat))
            return s / (1 - e * e * s * s) + math.log((1 + e * s) / (1 - e * s)) / (2 * e)
        print('%.17g' % (math.radians(dlon) * b * b / 2 * (q(lat2) - q(lat1))))
)";

// Feeds the requests to the script on standard input and collects the printed numbers in order. An
// inverse or direct request yields two numbers, an ellipsoid or band request one, so callers must
// index accordingly.
std::vector<double> pythonNumbers(const std::string& requests) {
    std::istringstream out(tervio::test::runPython(vincenty, requests));
    std::vector<double> numbers;
    double v;
    // Reading stops at the first token that is not a number, or at the end of the output. A script
    // that fails part way therefore gives a short list, which is why callers assert the size
    // before indexing.
    while (out >> v)
        numbers.push_back(v);
    return numbers;
}

// Takes latitude before longitude, both in degrees, and does no range check, so it can also build
// invalid points such as latitude 91.
TRLocationCoordinate C(double lat, double lng) {
    return TRLocationCoordinate{lat, lng};
}

} // namespace

// Distances known without any solver: pole to equator is one quarter meridian, pole to pole is
// two, and a pole written with longitudes 0 and 180 is one and the same point, hence 0.
TEST(TRGeodesicMeasures, KnownDistances) {
    struct Case {
        TRLocationCoordinate a, b;
        double metres;
    } cases[] = {
        {C(-90, 0), C(0, 0), quarterMeridian},
        {C(-90, 0), C(90, 0), 2 * quarterMeridian},
        {C(-90, 0), C(-90, 180), 0},
        {C(12, 34), C(12, 34), 0},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(TRMetersBetweenCoodinates(k.a, k.b), k.metres, 1e-3);
        // The arguments are swapped here, so each case checks that the two functions agree and
        // also that distance does not depend on direction.
        EXPECT_NEAR(TRMetersBetweenCoordinatesOnEllipsoid(k.b, k.a), k.metres, 1e-3);
    }
}

// The pairs mix a meridian, the equator, long lines, a line of about a kilometre, a few hundred
// metres at latitude 60, and a crossing of the antimeridian. None is near antipodal, where
// Vincenty's iteration converges badly.
TEST(TRGeodesicMeasures, DistancesAndAzimuthsMatchVincenty) {
    const TRLocationCoordinate pairs[][2] = {
        {C(-90, 0), C(0, 0)},
        {C(0, 0), C(0, 90)},
        {C(48.8566, 2.3522), C(40.7128, -74.006)},
        {C(-33.8688, 151.2093), C(-33.4489, -70.6693)},
        {C(39.9, 116.4), C(39.91, 116.41)},
        {C(10, 179.5), C(-10, -179.5)},
        {C(60, 5), C(59.999, 5.002)},
    };
    std::string requests;
    // Seventeen significant digits reproduce a double exactly, so the script and the C++ code
    // start from identical inputs and the tolerances cover only the difference between the two
    // methods.
    for (const auto& p : pairs)
        requests += KSFormat("inverse %.17g %.17g %.17g %.17g\n", p[0].latitude, p[0].longitude,
                             p[1].latitude, p[1].longitude);
    std::vector<double> expected = pythonNumbers(requests);
    // Each pair answers with distance at 2 * i and azimuth at 2 * i + 1. The assertion ends the
    // test before a short list could be indexed past its end.
    ASSERT_EQ(expected.size(), 2 * std::size(pairs));
    for (size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(i);
        double d = TRMetersBetweenCoordinatesOnEllipsoid(pairs[i][0], pairs[i][1]);
        EXPECT_NEAR(d, expected[2 * i], 1e-3);
        // Coinciding points have no direction, so the azimuth is compared only for a positive
        // distance. The expected value comes from atan2 and lies between -pi and pi, so a westward
        // line such as the third pair must give a negative azimuth, not one above pi.
        if (d > 0) {
            EXPECT_NEAR(TRAzimuthBetweenCoordinates(pairs[i][0], pairs[i][1]), expected[2 * i + 1],
                        1e-8);
        }
    }
}

// Solves the direct problem: start, azimuth and distance in, end point out. The end is held
// against the script and then measured back to the start, so an error shared by both directions
// would still show up against Vincenty.
TEST(TRGeodesicMeasures, DestinationsMatchVincenty) {
    struct Case {
        TRLocationCoordinate start;
        double azimuth, metres;
    } cases[] = {
        {C(0, 0), pi / 2, 1000000},
        {C(45, 10), 1, 5000000},
        {C(-30, 170), 0.25, 2500000},
        {C(51.5, -0.12), 3 * pi / 2, 300000},
    };
    std::string requests;
    for (const Case& k : cases)
        requests += KSFormat("direct %.17g %.17g %.17g %.17g\n", k.start.latitude,
                             k.start.longitude, k.azimuth, k.metres);
    std::vector<double> expected = pythonNumbers(requests);
    // The script answers each request with latitude, then longitude brought into the range from
    // -180 up to 180.
    ASSERT_EQ(expected.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& k = cases[i];
        TRLocationCoordinate end = TRCoordinateAtDistanceAndAzimuth(k.start, k.azimuth, k.metres);
        // A tolerance of 1e-8 degrees is about a millimetre on the ground, since a degree of
        // latitude is roughly 111 km.
        EXPECT_NEAR(end.latitude, expected[2 * i], 1e-8);
        EXPECT_NEAR(end.longitude, expected[2 * i + 1], 1e-8);
        // And back: the distance is the one travelled.
        EXPECT_NEAR(TRMetersBetweenCoordinatesOnEllipsoid(k.start, end), k.metres, 1e-4);
    }
    // An azimuth of -pi/2 wraps to 3pi/2: west.
    TRLocationCoordinate west = TRCoordinateAtDistanceAndAzimuth(C(0, 0), -pi / 2, 111319.49);
    // One degree of longitude on the equator is 6378137 * pi / 180, about 111319.49 m, so
    // travelling that far west from longitude 0 ends at -1.
    EXPECT_NEAR(west.latitude, 0, 1e-9);
    EXPECT_NEAR(west.longitude, -1, 1e-6);
    // Azimuths are clockwise from north.
    EXPECT_NEAR(TRAzimuthBetweenCoordinates(C(0, 0), C(10, 0)), 0, 1e-12);
    EXPECT_NEAR(TRAzimuthBetweenCoordinates(C(0, 0), C(0, 10)), pi / 2, 1e-12);
    EXPECT_NEAR(TRAzimuthBetweenCoordinates(C(0, 0), C(-10, 0)), pi, 1e-12);
}

// Coordinates of one type are measured on their numbers as given, while mixed types are first
// brought to WGS-84. An invalid type or place gives 0 in the 2D, 3D and 4D forms alike.
TEST(TRGeodesicMeasures, TypedDistances) {
    TRLocationCoordinate beijing = C(39.9, 116.4);
    // The same place in GCJ-02 numbers. Measured against the original with the types respected,
    // the distance must vanish; comparing the bare numbers would give the offset between the two
    // systems instead.
    TRLocationCoordinate beijingGCJ = TRCoordinateWGS84ToGCJ02(beijing);
    TRLocationCoordinate nearby = C(39.91, 116.41);
    double plain = TRMetersBetweenCoordinatesOnEllipsoid(beijing, nearby);

    // A tolerance of 0 demands exactly 0 for the invalid records. The mixed case allows 0.2 m,
    // because converting to GCJ-02 and back does not have to restore the numbers exactly.
    struct Case {
        const char* name;
        TRCoordinate2D a, b;
        double metres, tolerance;
    } cases[] = {
        {"same type", {beijing, Real}, {nearby, Real}, plain, 1e-9},
        {"same type, GCJ-02 numbers as they are",
         {beijingGCJ, GCJ},
         {nearby, GCJ},
         TRMetersBetweenCoordinatesOnEllipsoid(beijingGCJ, nearby),
         1e-9},
        {"mixed types meet on WGS-84", {beijingGCJ, GCJ}, {beijing, Real}, 0, 0.2},
        // A record of type 100 has no place: 0, as the 3D and 4D forms say,
        // not a distance from (-180, -180).
        {"an invalid first record", TRCoordinate2DInvalid, {beijing, Real}, 0, 0},
        {"an invalid second record", {beijing, Real}, TRCoordinate2DInvalid, 0, 0},
        {"two invalid records", TRCoordinate2DInvalid, TRCoordinate2DInvalid, 0, 0},
        {"invalid type with real numbers", {beijing, Invalid}, {nearby, Invalid}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        double d = TRCoordinate2DDistanceInMeters(k.a, k.b);
        EXPECT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, k.metres, k.tolerance);
    }

    // The climb is joined to the ground distance as the other leg of a right triangle: about 1.40
    // km flat with 1000 m of climb gives about 1.72 km. With either altitude unknown only the flat
    // distance remains.
    struct AltitudeCase {
        const char* name;
        float a1, a2;
        double metres;
    } altitudes[] = {
        {"equal altitudes", 100, 100, plain},
        {"one unknown", NoAltitude, 500, plain},
        {"the other unknown", 500, NoAltitude, plain},
        {"a climb", 0, 1000, std::hypot(plain, 1000.0)},
    };
    for (const AltitudeCase& k : altitudes) {
        SCOPED_TRACE(k.name);
        EXPECT_NEAR(TRMetersBetweenCoordinatesWithAltitudes(beijing, nearby, k.a1, k.a2), k.metres,
                    1e-6);
        EXPECT_NEAR(TRCoordinate3DDistanceInMeters({beijing, Real, k.a1}, {nearby, Real, k.a2}),
                    k.metres, 1e-6);
        // The fourth components, 0 and 10, differ on purpose to show that they do not enter the
        // distance.
        EXPECT_NEAR(
            TRCoordinate4DDistanceInMeters({beijing, Real, k.a1, 0}, {nearby, Real, k.a2, 10}),
            k.metres, 1e-6);
    }
    EXPECT_EQ(TRMetersBetweenCoordinatesWithAltitudes(TRLocationCoordinateInvalid, nearby, 0, 0),
              0);
    // The numbers here are a real place, so the invalid type alone must be enough to give 0,
    // whichever of the two records carries it.
    EXPECT_EQ(TRCoordinate3DDistanceInMeters({beijing, Invalid, 0}, {nearby, Real, 0}), 0);
    EXPECT_EQ(TRCoordinate4DDistanceInMeters({beijing, Real, 0, 0}, {nearby, Invalid, 0, 0}), 0);
    EXPECT_NEAR(TRCoordinate3DDistanceInMeters({beijingGCJ, GCJ, 0}, {beijing, Real, 0}), 0, 0.2);
}

// Points are packed as latitude and longitude pairs and the count is in points, not doubles: the
// six values of the line are 3 points. Closing adds the leg from the last point to the first.
TEST(TRGeodesicMeasures, PolylineLengths) {
    const double line[] = {0, 0, 0, 1, 1, 1};
    double d01 = TRMetersBetweenCoordinatesOnEllipsoid(C(0, 0), C(0, 1));
    double d12 = TRMetersBetweenCoordinatesOnEllipsoid(C(0, 1), C(1, 1));
    double d20 = TRMetersBetweenCoordinatesOnEllipsoid(C(1, 1), C(0, 0));
    EXPECT_NEAR(TRPolylineLengthInMeters(line, 3, false), d01 + d12, 1e-6);
    EXPECT_NEAR(TRPolylineLengthInMeters(line, 3, true), d01 + d12 + d20, 1e-6);
    // A single point has no leg even when closed, and a null array gives 0 whatever count is
    // passed with it.
    EXPECT_EQ(TRPolylineLengthInMeters(line, 1, true), 0);
    EXPECT_EQ(TRPolylineLengthInMeters(nullptr, 3, true), 0);

    // Altitudes are judged leg by leg. The first leg climbs 100 m, while the second ends at an
    // unknown altitude and so counts flat, without spoiling the first.
    const float altitudes[] = {0, 100, NoAltitude};
    EXPECT_NEAR(TRPolylineLengthWithAltitudes(line, altitudes, 3, false),
                std::hypot(d01, 100.0) + d12, 1e-6);
    // The closing leg drops from 300 back to 0, and a descent lengthens the leg just as a climb
    // does: the legs carry height differences of 100, 200 and 300.
    const float climb[] = {0, 100, 300};
    EXPECT_NEAR(TRPolylineLengthWithAltitudes(line, climb, 3, true),
                std::hypot(d01, 100.0) + std::hypot(d12, 200.0) + std::hypot(d20, 300.0), 1e-6);
    // Altitudes are optional: a null array measures every leg flat, the closing one included.
    EXPECT_NEAR(TRPolylineLengthWithAltitudes(line, nullptr, 3, true), d01 + d12 + d20, 1e-6);
}

TEST(TRGeodesicMeasures, PolygonAreas) {
    // One octant of the ellipsoid: the equator and two meridians are
    // geodesics, so the triangle is exact.
    std::vector<double> expected = pythonNumbers("ellipsoid\nband 0 0.1 0.1\nband 10 10.1 0.1\n");
    // One number per request here: the whole ellipsoid first, then the two bands, each 0.1 degrees
    // high and 0.1 degrees wide, starting at latitudes 0 and 10.
    ASSERT_EQ(expected.size(), 3u);
    const double octant[] = {0, 0, 0, 90, 90, 0};
    // An octant is about 6.4e13 square metres, so the allowed 1e3 is a relative error of less than
    // 2e-11.
    EXPECT_NEAR(TRPolygonAreaInSquareMeters(octant, 3), expected[0] / 8, 1e3);

    // A 3-point ring and its closed 4-point form give one area, whichever
    // way round.
    const double open[] = {10, 10, 10, 11, 11, 10.5};
    const double closed[] = {10, 10, 10, 11, 11, 10.5, 10, 10};
    const double reversed[] = {11, 10.5, 10, 11, 10, 10};
    double area = TRPolygonAreaInSquareMeters(open, 3);
    // The sign left by the winding direction must not reach the caller: both the ring and its
    // reversal are expected to give a positive area.
    EXPECT_GT(area, 0);
    // Exact equality holds the repeated closing point to adding nothing at all, not merely
    // something small.
    EXPECT_EQ(TRPolygonAreaInSquareMeters(closed, 4), area);
    EXPECT_EQ(ptarray_area_spheroid(closed, 4), area);
    EXPECT_NEAR(TRPolygonAreaInSquareMeters(reversed, 3), area, 1e-3);
    EXPECT_EQ(TRPolygonAreaInSquareMeters(open, 2), 0);
    // Unlike the polygon function, this one needs the closing point in the array: the first three
    // points alone, which the other call measures as a triangle, give 0 here.
    EXPECT_EQ(ptarray_area_spheroid(closed, 3), 0);

    // Small regions: the six-point ring's geodesic edges stay within a
    // hair of the parallels.
    double low = TRCoordinateRegionAreaInSquareMeters(Real, TRCoordinateRegionMake(0, 0, 0.1, 0.1));
    // Dividing by the expected area turns the check into a relative one, so both regions can share
    // the limit of 1e-5 although their areas differ.
    EXPECT_NEAR(low / expected[1], 1, 1e-5);
    // The band request takes only a span of longitude, so a region from 20 to 20.1 compares with a
    // span of 0.1: on an ellipsoid of revolution the area does not depend on where the span
    // starts.
    double mid =
        TRCoordinateRegionAreaInSquareMeters(Real, TRCoordinateRegionMake(10, 20, 10.1, 20.1));
    EXPECT_NEAR(mid / expected[2], 1, 1e-5);
}

// Points without a place (invalid coordinates, NaN) are left out: the
// valid points on either side are joined, and a ring closes from its last
// valid point to its first.
TEST(TRGeodesicMeasures, InvalidPointsAreLeftOut) {
    // Latitude -180 is outside the valid range, so the pair built from this value has to be
    // skipped as a whole.
    const double x = -180; // the invalid coordinate (-180, -180)
    const double nan = NAN;
    const double valid[] = {10, 10, 10, 11, 11, 10.5};
    const float validAltitudes[] = {0, 100, 300};
    // Each altitude list has an entry for every point, valid or not. A skipped point must take its
    // altitude with it: in the middle case, dropping entries 50 and 60 leaves 0, 100 and 300. If
    // points and altitudes fell out of step, the climbs would change and the lengths would no
    // longer match.
    struct Case {
        const char* name;
        std::vector<double> points;
        std::vector<float> altitudes;
    } cases[] = {
        {"first", {x, x, 10, 10, 10, 11, 11, 10.5}, {50, 0, 100, 300}},
        {"middle", {10, 10, x, x, 10, 11, nan, 3, 11, 10.5}, {0, 50, 100, 60, 300}},
        {"last", {10, 10, 10, 11, 11, 10.5, 95, 10}, {0, 100, 300, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t n = c.points.size() / 2;
        // With the invalid point first or last, the closed length shows that the closing leg joins
        // valid points and not simply the two ends of the array.
        for (bool closed : {false, true}) {
            double length = TRPolylineLengthInMeters(c.points.data(), n, closed);
            ASSERT_TRUE(std::isfinite(length));
            EXPECT_NEAR(length, TRPolylineLengthInMeters(valid, 3, closed), 1e-9);
            EXPECT_NEAR(
                TRPolylineLengthWithAltitudes(c.points.data(), c.altitudes.data(), n, closed),
                TRPolylineLengthWithAltitudes(valid, validAltitudes, 3, closed), 1e-9);
        }
        double area = TRPolygonAreaInSquareMeters(c.points.data(), n);
        ASSERT_TRUE(std::isfinite(area));
        EXPECT_NEAR(area, TRPolygonAreaInSquareMeters(valid, 3), 1e-6);
    }
    // Fewer than two or three valid points measure nothing.
    const double lonely[] = {10, 10, x, x, nan, nan};
    // One valid point is left, so there is no leg to measure, not even a closing one.
    EXPECT_EQ(TRPolylineLengthInMeters(lonely, 3, true), 0);
    const double pair[] = {10, 10, x, x, 10, 11};
    // Three points are passed but only two are valid, and two points enclose no area. The count
    // has to be judged after the skipping, not before.
    EXPECT_EQ(TRPolygonAreaInSquareMeters(pair, 3), 0);
}

TEST(TRGeodesicMeasures, RegionAndEllipseMeasures) {
    // The order is south, west, north, east. Both regions are one degree by one degree; the second
    // has west at 179.5 and east at -179.5, and must count as 1 degree wide, not 359.
    TRCoordinateRegion plain = TRCoordinateRegionMake(0, -0.5, 1, 0.5);
    TRCoordinateRegion seam = TRCoordinateRegionMake(0, 179.5, 1, -179.5);
    double area = TRCoordinateRegionAreaInSquareMeters(Real, plain);
    // Across the antimeridian the region is measured the short way round.
    EXPECT_NEAR(TRCoordinateRegionAreaInSquareMeters(Real, seam), area, area * 1e-9);
    double perimeter = TRCoordinateRegionPerimeterInMeters(Real, plain);
    EXPECT_NEAR(TRCoordinateRegionPerimeterInMeters(Real, seam), perimeter, 1e-6);
    // The outline the perimeter follows: the four corners plus the midpoint of the southern and
    // northern edges. The midpoints keep the geodesic legs closer to the parallels.
    const double ring[] = {0, -0.5, 0, 0, 0, 0.5, 1, 0.5, 1, 0, 1, -0.5};
    EXPECT_NEAR(perimeter, TRPolylineLengthInMeters(ring, 6, true), 1e-9);

    // Regions without height, without width or without valid edges give 0 in all four measures.
    // West above east is no fault by itself, since it marks an antimeridian crossing; 170 to -170
    // is refused here because its south lies above its north.
    for (TRCoordinateRegion flat :
         {TRCoordinateRegionMake(5, 0, 5, 1), TRCoordinateRegionMake(0, 3, 1, 3),
          TRCoordinateRegionInvalid, TRCoordinateRegionMake(NAN, 0, 1, 1),
          // No region: north below south, edges beyond a pole or the
          // antimeridian.
          TRCoordinateRegionMake(12, 20, 10, 24), TRCoordinateRegionMake(12, 170, 10, -170),
          TRCoordinateRegionMake(-95, 20, 12, 24), TRCoordinateRegionMake(10, 20, 12, 200)}) {
        EXPECT_EQ(TRCoordinateRegionAreaInSquareMeters(Real, flat), 0);
        EXPECT_EQ(TRCoordinateRegionPerimeterInMeters(Real, flat), 0);
        EXPECT_EQ(TREllipseAreaInSquareMeters(Real, flat), 0);
        EXPECT_EQ(TREllipsePerimeterInMeters(Real, flat), 0);
    }

    // A 2 km by 2 km region holds an ellipse (a circle) of about pi km^2.
    double dLat = 1000 / 110574.0, dLng = 1000 / 111319.49;
    // The half sides are 1000 m turned into degrees with the lengths of a degree of latitude and
    // of longitude at the equator, so both semi-axes of the ellipse are about 1000 m.
    TRCoordinateRegion square = TRCoordinateRegionMake(-dLat, -dLng, dLat, dLng);
    // Both limits are one part in a thousand: 1e-3 of the area, and 2 * pi metres of a perimeter
    // of 2 * pi * 1000.
    EXPECT_NEAR(TREllipseAreaInSquareMeters(Real, square), pi * 1e6, pi * 1e6 * 1e-3);
    EXPECT_NEAR(TREllipsePerimeterInMeters(Real, square), 2 * pi * 1000, 2 * pi);
    // A GCJ-02 region is measured on its WGS-84 numbers: about the same.
    TRCoordinateRegion beijing = TRCoordinateRegionMake(39.9, 116.4, 39.92, 116.43);
    // The region is shifted to GCJ-02 and then measured under that type, which has to undo the
    // shift. Only the rounding and conversion error may remain, hence a ratio within 1e-3 of 1.
    double gcj =
        TREllipseAreaInSquareMeters(GCJ, TRCoordinateRegionConvertType(Real, GCJ, beijing));
    EXPECT_NEAR(gcj / TREllipseAreaInSquareMeters(Real, beijing), 1, 1e-3);
    EXPECT_EQ(TREllipseAreaInSquareMeters(Invalid, beijing), 0);
}

// These angles start at east and grow clockwise, as on a screen with y pointing down: south is pi
// / 2 and north 3 * pi / 2. They are not interchangeable with azimuths, which start at north.
TEST(TRGeodesicMeasures, MercatorAngles) {
    EXPECT_NEAR(TRMercatorAngleBetweenCoordinates(C(0, 0), C(0, 10)), 0, 1e-12);
    EXPECT_NEAR(TRMercatorAngleBetweenCoordinates(C(0, 0), C(10, 0)), 3 * pi / 2, 1e-12);
    EXPECT_NEAR(TRMercatorAngleBetweenCoordinates(C(10, 0), C(0, 0)), pi / 2, 1e-12);
    // Eastwards across the antimeridian, not the long way west.
    EXPECT_NEAR(TRMercatorAngleBetweenCoordinates(C(0, 170), C(0, -170)), 0, 1e-12);
}

// Close points are measured from their chord: against the geodesic over
// latitudes from pole to pole, across the equator and the antimeridian, in
// eight directions and from a millimetre to past the kilometre where the
// geodesic itself takes over.
TEST(TRGeodesicMeasures, NearbyDistancesMatchTheGeodesic) {
    // The starts sit near both poles, on and just beside the equator, and within a fraction of a
    // degree of the antimeridian and of longitude 0, so that short steps cross these lines.
    const TRLocationCoordinate starts[] = {{47.3, 11.4},     {0, 0},        {-0.000001, 30},
                                           {89.99, 10},      {-89.9, -120}, {-33.9, 179.9999},
                                           {64.1, -179.999}, {75, 60},      {12.5, -0.0000001}};
    // 999 and 1001 lie on either side of the kilometre where the method changes.
    const double distances[] = {0.001, 0.05, 0.3, 1, 3.7, 55, 400, 999, 1001, 20000};
    double worst = 0;
    for (const auto& start : starts) {
        for (int a = 0; a < 8; ++a) {
            for (double metres : distances) {
                // The 0.1 radian offset keeps all eight directions off the exact meridians and
                // parallels, so both coordinates change on each step.
                const double azimuth = a * std::numbers::pi / 4 + 0.1;
                const TRLocationCoordinate end =
                    TRCoordinateAtDistanceAndAzimuth(start, azimuth, metres);
                SCOPED_TRACE(testing::Message() << start.latitude << "," << start.longitude
                                                << " azimuth " << azimuth << " " << metres << " m");
                const double geodesic = TRMetersBetweenCoordinatesOnEllipsoid(start, end);
                // Equal altitudes at both ends add no climb, so the result can be held against the
                // bare geodesic.
                const double nearby =
                    TRMetersBetweenNearbyCoordinatesWithAltitudes(start, end, -100000, -100000);
                // Past the kilometre both calls are expected to give the very same number, so
                // equality is exact and the case is left out of the worst chord error.
                if (metres > 1000) {
                    EXPECT_EQ(nearby, geodesic);
                    continue;
                }
                // Degrees in doubles place a point to some nanometres and the
                // geodesic routine is that noisy on a short line (checked
                // against 50-digit arithmetic, the chord is not): within 1e-9
                // relative, or 5 nm on steps of a few metres.
                EXPECT_NEAR(nearby, geodesic, 1e-9 * geodesic + 5e-9);
                // Below ten metres the fixed 5 nm dominates, at 1 m five times the relative part,
                // so a relative error there would mostly measure noise. Only 55, 400 and 999 m
                // feed the worst value.
                if (metres >= 10)
                    worst = std::max(worst, std::abs(nearby - geodesic) / geodesic);
            }
        }
    }
    // Stricter than the check in the loop, because the fixed 5 nm is not granted here: at 55 m it
    // allows 55 nm where the loop allowed 60.
    EXPECT_LT(worst, 1e-9);
    // Roughly 1.9 m apart on the ground; with the 3.5 m climb the distance is about 4 m.
    const TRLocationCoordinate a{47.3, 11.4}, b{47.30001, 11.40002};
    EXPECT_NEAR(TRMetersBetweenNearbyCoordinatesWithAltitudes(a, b, 900, 903.5),
                TRMetersBetweenCoordinatesWithAltitudes(a, b, 900, 903.5), 5e-9);
    EXPECT_EQ(TRMetersBetweenNearbyCoordinatesWithAltitudes(a, a, 900, 900), 0);
    // A purely vertical step returns the climb itself. Both altitudes are exact in binary, so 3.5
    // can be compared for equality.
    EXPECT_EQ(TRMetersBetweenNearbyCoordinatesWithAltitudes(a, a, 900, 903.5), 3.5);
    // An invalid end gives 0 even though the altitudes differ: the climb must not be returned on
    // its own.
    EXPECT_EQ(TRMetersBetweenNearbyCoordinatesWithAltitudes(a, {NAN, 11.4}, 900, 903.5), 0);
    EXPECT_EQ(TRMetersBetweenNearbyCoordinatesWithAltitudes(a, {91, 11.4}, 900, 903.5), 0);
}
