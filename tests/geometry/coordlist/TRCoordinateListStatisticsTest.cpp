/*
 * Checks the summary that caculateStatics makes of a whole track: lengths, altitude range, climbs,
 * speeds, sport type and energy. Tracks are synthetic, mostly laid along the equator so that equal
 * steps in longitude have equal lengths and one measured leg serves for all. Results feed each
 * other: speeds decide the sport type, and sport type, grade, speed and time decide the energy.
 * Expected values therefore follow the same chain through the shared distance and energy
 * functions.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/coordlist/CoordinateListTestSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/services/KSSportEnergy.h"

using tervio::test::make4DList;

namespace {

constexpr float none = TRCoordinateAltitudeNone;

// Points along the equator, `step` degrees of longitude apart.
std::vector<TRLocationCoordinate> along(size_t n, double step) {
    std::vector<TRLocationCoordinate> points;
    for (size_t i = 0; i < n; ++i)
        points.push_back({0, double(i) * step});
    return points;
}

double metres(TRLocationCoordinate a, TRLocationCoordinate b) {
    return TRMetersBetweenCoodinates(a, b);
}

} // namespace

TEST(TRCoordinateListStatistics, FlatListsHaveNoAltitudesOrTimes) {
    auto points = along(3, 0.01);
    TRCoordinateList flat(points.data(), TRCoordinateTypeReal, nullptr, nullptr, 1, 2, 3);
    TRCoordinateListStatistics s = flat.caculateStatics();
    EXPECT_EQ(s.pointCount, 3u);
    EXPECT_NEAR(s.distance, 2 * metres(points[0], points[1]), 1e-6);
    // Exact equality holds because without altitudes no leg gets a vertical part.
    EXPECT_EQ(s.distance, s.horizontalDistance);
    EXPECT_EQ(s.maxAltitude, none);
    EXPECT_EQ(s.minAltitude, none);
    EXPECT_EQ(s.duration, 0);
    EXPECT_EQ(s.sportType, 0u);

    TRCoordinateListStatistics empty = TRCoordinateList().caculateStatics();
    EXPECT_EQ(empty.pointCount, 0u);
    EXPECT_EQ(empty.maxAltitude, none);
}

TEST(TRCoordinateListStatistics, ClimbingRuns) {
    auto points = along(3, 0.001);
    double d = metres(points[0], points[1]);
    auto stats = [&](std::vector<float> altitudes) {
        // The track is cut to as many points as there are altitudes, so a caller may pass at most
        // three.
        std::vector<TRLocationCoordinate> p(points.begin(), points.begin() + altitudes.size());
        TRCoordinateList list(p.data(), TRCoordinateTypeReal, altitudes.data(), nullptr, 3, 2,
                              uint32_t(altitudes.size()));
        return list.caculateStatics();
    };
    // A climb below 4 m still counts when the track ends on it.
    TRCoordinateListStatistics shortClimb = stats({0, 3});
    EXPECT_FLOAT_EQ(shortClimb.totalClimbUp, 3);
    EXPECT_NEAR(shortClimb.maxClimbUpGrade, 3 / d, 1e-12);
    EXPECT_NEAR(shortClimb.distance, std::hypot(d, 3.0), 1e-9);

    // Up 3 and down 3 to the end is one run of no rise.
    TRCoordinateListStatistics upDown = stats({0, 3, 0});
    EXPECT_EQ(upDown.totalClimbUp, 0);
    EXPECT_EQ(upDown.totalClimbDown, 0);
    EXPECT_EQ(upDown.maxClimbUpGrade, 0);

    TRCoordinateListStatistics both = stats({0, 5, 1});
    // Here both changes reach the limit: 5 m up closes one run and 4 m down makes another, each
    // measured over its own leg of length d.
    EXPECT_FLOAT_EQ(both.totalClimbUp, 5);
    EXPECT_FLOAT_EQ(both.totalClimbDown, 4);
    EXPECT_NEAR(both.maxClimbUpGrade, 5 / d, 1e-12);
    EXPECT_NEAR(both.maxClimbDownGrade, 4 / d, 1e-12);
    EXPECT_NEAR(both.averageClimbUpGrade, 5 / d, 1e-12);
    EXPECT_NEAR(both.averageClimbDownGrade, 4 / d, 1e-12);
    // The overall grade is 5 / d here, not the net rise of 1 m over the full 2 * d.
    EXPECT_NEAR(both.overallGrade, 5 / d, 1e-12);
    EXPECT_EQ(both.maxAltitude, 5);
    EXPECT_EQ(both.minAltitude, 0);
    EXPECT_NEAR(both.distance, std::hypot(d, 5.0) + std::hypot(d, 4.0), 1e-9);
    EXPECT_NEAR(both.horizontalDistance, 2 * d, 1e-9);

    // Points without altitude add their horizontal length only.
    TRCoordinateListStatistics gaps = stats({none, 10, none});
    EXPECT_EQ(gaps.totalClimbUp, 0);
    // Each leg has a known altitude at one end only, so neither can have a height difference; the
    // 10 still counts for the altitude range.
    EXPECT_NEAR(gaps.distance, 2 * d, 1e-9);
    EXPECT_EQ(gaps.maxAltitude, 10);
}

TEST(TRCoordinateListStatistics, SpeedsRejectGPSJumps) {
    // 1.1 m/s steps, one legitimate 3.3 m/s step, and a spike 11 m aside
    // (10 m/s^2 from the point before) that must not count.
    std::vector<TRLocationCoordinate> points;
    std::vector<double> times;
    double longitude = 0;
    for (int i = 0; i < 100; ++i) {
        longitude += i == 51 ? 3e-5 : 1e-5;
        // Moving point 80 by 1e-4 degrees of latitude and back makes two fast legs. Their speed
        // differs from the 1.1 m/s around them by about 10 m/s within a second, while the true
        // step at 51 changes it by about 2 m/s.
        points.push_back({i == 80 ? 1e-4 : 0, longitude});
        times.push_back(1000 + i);
    }
    std::vector<float> altitudes(points.size(), 0);
    auto track = make4DList(points, altitudes, times);
    TRCoordinateListStatistics s = track->caculateStatics();
    double fast = metres(points[50], points[51]);
    EXPECT_NEAR(s.maxSpeed, fast, 1e-9);
    EXPECT_EQ(s.startTime, 1000);
    EXPECT_EQ(s.stopTime, 1099);
    EXPECT_EQ(s.duration, 99);
    EXPECT_NEAR(s.averageSpeed, s.distance / 99, 1e-12);
    EXPECT_LT(s.averageSpeed, s.maxSpeed);
    EXPECT_EQ(s.sportType, KSSportTypeFromSpeeds(s.averageSpeed, s.maxSpeed));
    EXPECT_EQ(s.sportType, KSSportTypeWalking);
    // The track is flat, so all 99 s are charged at grade 0 and the average speed. The tolerance
    // is relative to the result.
    EXPECT_NEAR(s.calorie, KSSportEnergyOfSegment(KSSportTypeWalking, 0, s.averageSpeed, 99),
                1e-6 * s.calorie);

    // With a duration, the maximum is never below the average.
    auto jumpy = make4DList({{0, 0}, {0, 0.001}}, {0, 0}, {10, 11});
    TRCoordinateListStatistics j = jumpy->caculateStatics();
    EXPECT_GE(j.maxSpeed, j.averageSpeed);
}

TEST(TRCoordinateListStatistics, ClimbingEnergyAndMotorisedTracks) {
    auto points = along(5, 1e-4);
    double d = metres(points[0], points[1]);
    auto walk = make4DList(points, {0, 5, 10, 10, 10}, {1000, 1010, 1020, 1030, 1040});
    TRCoordinateListStatistics s = walk->caculateStatics();
    EXPECT_FLOAT_EQ(s.totalClimbUp, 10);
    // The level legs belong to the climb, so its length is two sloping legs plus two flat ones.
    // Energy uses this length for speed, while the grade above divides the 10 m by the horizontal
    // 4 * d.
    double climbLength = 2 * std::hypot(d, 5.0) + 2 * d;
    EXPECT_NEAR(s.averageClimbUpGrade, 10 / (4 * d), 1e-12);
    // Stops the test here on failure, since the energy expected below is worked out for walking.
    ASSERT_EQ(s.sportType, KSSportTypeWalking);
    // All 40 s were climbing (the level end closes the run as a climb).
    EXPECT_NEAR(
        s.calorie,
        KSSportEnergyOfSegment(KSSportTypeWalking, s.averageClimbUpGrade, climbLength / 40, 40),
        1e-9);

    // Steps of 3e-4 degrees are about 33 m each second, too fast for a sport. The times come from
    // a lambda called on the spot.
    auto drive = make4DList(along(20, 3e-4), std::vector<float>(20, 0), [] {
        std::vector<double> t;
        for (int i = 0; i < 20; ++i)
            t.push_back(500 + i);
        return t;
    }());
    TRCoordinateListStatistics car = drive->caculateStatics();
    EXPECT_EQ(car.sportType, KSSportTypeMotorised);
    // A motorised track is given no energy at all, however long it lasts.
    EXPECT_EQ(car.calorie, 0);
    EXPECT_GE(car.maxSpeed, car.averageSpeed);
}
