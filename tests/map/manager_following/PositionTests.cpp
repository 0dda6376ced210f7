/*
 * Checks how a map that follows the user reacts to location fixes, using a test map that records
 * its pans, zooms, moves and calls. A fix goes in through updateUserLocation, and the tests then
 * read the marker and the recorded lists. The first usable fix creates the marker, pans and may
 * zoom, while later ones ask for a move of that same marker. A recorded move does not shift the
 * marker, so tests that need it elsewhere set its coordinate by hand. The locating mode decides
 * whether the marker may be cleared and whether following can stop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "FollowingTestSupport.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"

using namespace following_test;

namespace {

constexpr TRLocationCoordinate positionTestStart{47.3769, 8.5417};
constexpr double positionTestPi = std::numbers::pi;

// The difference of two angles, wrapped into [-pi, pi).
double positionTestAngleDifference(double a, double b) {
    // fmod keeps the sign of its first argument, so a negative remainder needs a full turn added
    // before half a turn is taken off again. For a = 3.1 and b = -3.1 the raw difference 6.2
    // becomes about -0.083, the short way round.
    double d = std::fmod(a - b + positionTestPi, 2 * positionTestPi);
    return (d < 0 ? d + 2 * positionTestPi : d) - positionTestPi;
}

} // namespace

class PositionTest : public FollowingTest {};

// Below the wanted level the zoom factor is two to the power of the missing levels: 15 gives 2^2 =
// 4 and 10 gives 2^7 = 128. Level 16 is expected to stay as it is, although it is under 17, and 19
// is not zoomed out.
TEST_F(PositionTest, TheFirstFixAddsTheMarkerPansToItAndZoomsUpTo17) {
    struct Case {
        int32_t level;
        double factor; // 0: no zoom
    };
    for (Case c : {Case{15, 4}, Case{10, 128}, Case{1, 65536}, Case{16, 0}, Case{19, 0}}) {
        SCOPED_TRACE(c.level);
        FollowingMap& map = freshMap();
        map.setDisplayZoomLevel(c.level);
        TRLocationFix fix = fixAt(positionTestStart, 8, 2.5, 90);
        fix.floorLevel = 3;
        EXPECT_TRUE(map.updateUserLocation(fix));

        auto marker = map.currentUserPositionAnnotation();
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->status(), 2); // located, and moving with the course
        EXPECT_TRUE(map.existsItem(marker));
        auto added = map.callsNamed("addItemToMapView");
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].items[0], marker);
        EXPECT_FALSE(added[0].selected);
        EXPECT_FALSE(added[0].animated);
        TRLocationCoordinate real = marker->realCoordinate();
        EXPECT_NEAR(real.latitude, positionTestStart.latitude, 1e-9);
        EXPECT_NEAR(real.longitude, positionTestStart.longitude, 1e-9);
        EXPECT_EQ(marker->recordCoordinateType(), 0);

        ASSERT_EQ(map.pans.size(), 1u);
        EXPECT_NEAR(map.pans[0].coordinate.latitude, positionTestStart.latitude, 1e-9);
        EXPECT_TRUE(map.pans[0].keepAutoCenter);
        EXPECT_TRUE(map.pans[0].animated);
        if (c.factor == 0) {
            EXPECT_TRUE(map.zooms.empty());
            EXPECT_EQ(map.displayZoomLevel(), c.level);
        } else {
            ASSERT_EQ(map.zooms.size(), 1u);
            EXPECT_DOUBLE_EQ(map.zooms[0].factor, c.factor);
            EXPECT_TRUE(map.zooms[0].centreInvalid);
            EXPECT_TRUE(map.zooms[0].animated);
            EXPECT_EQ(map.displayZoomLevel(), 17);
        }
        // The first fix places the marker itself; nothing moves it yet.
        EXPECT_TRUE(map.moves.empty());
    }
}

TEST_F(PositionTest, TheMarkerTakesTheFixAndTheScreensFirstLook) {
    TRLocationFix fix = fixAt(positionTestStart, 8, 2.5, 90);
    fix.verticalAccuracy = 4;
    fix.altitude = 412.5;
    fmap().setUserLocatingMode(14);
    fmap().updateUserLocation(fix);
    auto marker = fmap().currentUserPositionAnnotation();
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->showHeadingLight());
    EXPECT_FLOAT_EQ(marker->maxAlpha(), 0.75f);
    EXPECT_EQ(marker->colorIndex(), 3);
    EXPECT_TRUE(marker->useSimpleDisplayMode());
    EXPECT_FALSE(marker->needScaleWithMap());
    EXPECT_EQ(marker->iconSize(), 2);
    EXPECT_DOUBLE_EQ(marker->horizontalAccuracy(), 8);
    EXPECT_DOUBLE_EQ(marker->verticalAccuracy(), 4);
    EXPECT_FLOAT_EQ(marker->recordCoordinate().altitude, 412.5f);
    EXPECT_FLOAT_EQ(marker->speedInMPS(), 2.5f);
    // No floor named: the largest value.
    EXPECT_EQ(marker->floorLevel(), std::numeric_limits<int64_t>::max());
    // Course 90 degrees (east) is the map angle 0.
    EXPECT_NEAR(marker->movingAngle(), 0, 1e-9);

    // The second fix changes the existing marker in place. The course runs in degrees clockwise
    // from north and the map angle starts at east, so 180 gives 180 - 90 = 90 degrees, which is pi
    // / 2.
    fix.floorLevel = -2;
    fix.course = 180;
    fmap().updateUserLocation(fix);
    EXPECT_EQ(marker->floorLevel(), -2);
    EXPECT_NEAR(marker->movingAngle(), positionTestPi / 2, 1e-9);
    EXPECT_EQ(fmap().currentUserPositionAnnotation(), marker);
}

TEST_F(PositionTest, LaterFixesMoveTheMarkerToWhereTheUserWillBeInASecond) {
    struct Case {
        double speed;
        double course;
        double ahead; // metres along the course; 0: the fix itself
        bool animated;
    };
    // The target lies one second ahead: 25 m/s along course 200 gives 25 metres. Both 1 and 300
    // still count as usable speeds. At 0.5, 0.99 and 301 the marker goes to the fix itself without
    // animation, whereas 0 and -1 also lead to the fix, but animated.
    const Case cases[] = {
        {10, 90, 10, true},   {0.5, 90, 0, false}, {301, 90, 0, false},
        {300, 90, 300, true}, {1, 90, 1, true},    {0.99, 90, 0, false},
        {-1, 90, 0, true},    {0, 90, 0, true},    {25, 200, 25, true},
    };
    fmap().updateUserLocation(fixAt(positionTestStart));
    auto marker = fmap().currentUserPositionAnnotation();
    TRLocationCoordinate next = awayFrom(positionTestStart, 40, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s at " << c.course);
        fmap().moves.clear();
        EXPECT_TRUE(fmap().updateUserLocation(fixAt(next, 10, c.speed, c.course)));
        ASSERT_EQ(fmap().moves.size(), 1u);
        const auto& move = fmap().moves[0];
        EXPECT_EQ(move.animated, c.animated);
        EXPECT_NEAR(TRMetersBetweenCoodinates(next, move.target), c.ahead, 1e-6);
        // With no prediction both points coincide and there is no direction to compare. Courses
        // are degrees but azimuths radians, and the wrapped difference treats 200 degrees and -160
        // degrees as the same direction.
        if (c.ahead > 0)
            EXPECT_NEAR(positionTestAngleDifference(TRAzimuthBetweenCoordinates(next, move.target),
                                                    c.course * positionTestPi / 180),
                        0, 1e-7);
    }
    // Only the first fix pans and adds.
    EXPECT_EQ(fmap().pans.size(), 1u);
    EXPECT_EQ(fmap().countOf("addItemToMapView"), 1u);
    EXPECT_EQ(fmap().currentUserPositionAnnotation(), marker);
}

TEST_F(PositionTest, WithoutACourseTheDirectionComesFromTheLastPosition) {
    fmap().updateUserLocation(fixAt(positionTestStart));
    auto marker = fmap().currentUserPositionAnnotation();
    // The marker stays where the first fix put it (the base moves nothing):
    // the direction is measured from there.
    TRLocationCoordinate next = awayFrom(positionTestStart, 40, positionTestPi / 2);
    // A course of -1 stands for none, so the line from the marker to the new fix supplies it, and
    // 12 m/s puts the target 12 metres beyond the fix.
    fmap().updateUserLocation(fixAt(next, 10, 12, -1));
    ASSERT_EQ(fmap().moves.size(), 1u);
    EXPECT_TRUE(fmap().moves[0].animated);
    EXPECT_NEAR(TRMetersBetweenCoodinates(next, fmap().moves[0].target), 12, 1e-6);
    double azimuth = TRAzimuthBetweenCoordinates(positionTestStart, next);
    EXPECT_NEAR(TRAzimuthBetweenCoordinates(next, fmap().moves[0].target), azimuth, 1e-6);
    // East of north by a quarter turn: the map angle 0.
    EXPECT_NEAR(positionTestAngleDifference(marker->movingAngle(), 0), 0, 1e-3);

    // Standing still without a course keeps the angle and predicts nothing.
    fmap().moves.clear();
    marker->setMovingAngle(1.25);
    // With the marker already on the next fix there is no line to take a direction from, so even a
    // speed of 12 predicts nothing.
    marker->setRecordCoordinateRecordType(next, 0);
    fmap().updateUserLocation(fixAt(next, 10, 12, -1));
    EXPECT_DOUBLE_EQ(marker->movingAngle(), 1.25);
    EXPECT_NEAR(TRMetersBetweenCoodinates(next, fmap().moves[0].target), 0, 1e-9);
}

TEST_F(PositionTest, TheMarkerStaysWhileLocatingAndGoesOtherwise) {
    EXPECT_TRUE(fmap().clearCurrentPositionAnnotation());
    fmap().updateUserLocation(fixAt(positionTestStart));
    auto marker = fmap().currentUserPositionAnnotation();
    struct Case {
        int32_t mode;
        bool cleared;
    };
    for (Case c : {Case{2, false}, Case{10, false}, Case{46, false}, Case{0, true}}) {
        SCOPED_TRACE(c.mode);
        fmap().setUserLocatingMode(c.mode);
        EXPECT_EQ(fmap().clearCurrentPositionAnnotation(), c.cleared);
        EXPECT_EQ(fmap().currentUserPositionAnnotation() == nullptr, c.cleared);
        EXPECT_EQ(fmap().existsItem(marker) == nullptr, c.cleared);
    }
    // The next fix makes a new marker.
    fmap().updateUserLocation(fixAt(positionTestStart));
    EXPECT_TRUE(fmap().currentUserPositionAnnotation());
    // The test still holds the old marker, so its address can't be reused and the comparison is a
    // real one.
    EXPECT_NE(fmap().currentUserPositionAnnotation(), marker);
}

TEST_F(PositionTest, TheMapStopsFollowingWhenTheMarkerDriftsFromTheCentre) {
    EXPECT_FALSE(fmap().checkAndQuitAutoCenterModeIfNeeded());
    fmap().updateUserLocation(fixAt(positionTestStart));
    auto marker = fmap().currentUserPositionAnnotation();
    struct Case {
        int32_t mode;
        KSGPoint offset;
        bool quits;
    };
    // Each axis is measured by itself, and 100 points already quits: an offset of (-99.5, 99.5) is
    // about 141 points away in a straight line and still follows. Mode 2 isn't following, so even
    // 300 points change nothing there; quitting brings 10 and 14 down to 2.
    const Case cases[] = {
        {10, {99, 0}, false},       {10, {100, 0}, true},   {10, {0, -100.5}, true},
        {14, {-99.5, 99.5}, false}, {14, {-150, 20}, true}, {2, {300, 300}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.offset.x << "," << c.offset.y);
        fmap().setUserLocatingMode(c.mode);
        // The camera centres the viewport; the marker lies off it by the offset.
        fmap().centre = TRMapPointForCoordinate(positionTestStart);
        // View point (160, 240) is the middle of the viewport, so an offset of (99, 0) asks for
        // the coordinate under (259, 240).
        TRLocationCoordinate at =
            fmap().convertPointToCoordinateFromView({160 + c.offset.x, 240 + c.offset.y}, nullptr);
        marker->setRecordCoordinateRecordType(at, 0);
        EXPECT_EQ(fmap().checkAndQuitAutoCenterModeIfNeeded(), c.quits);
        EXPECT_EQ(fmap().userLocatingMode(), c.quits ? 2 : c.mode);
    }
}

TEST_F(PositionTest, AFixWithoutAPlaceIsPassedOver) {
    // Not a number in either part, a latitude past 90, a longitude past 180 and the invalid
    // constant: each must be caught before a marker is made.
    const TRLocationCoordinate nowhere[] = {
        {std::nan(""), 8}, {47, std::nan("")}, {91, 8}, {47, 181}, TRLocationCoordinateInvalid,
    };
    for (TRLocationCoordinate c : nowhere)
        EXPECT_TRUE(fmap().updateUserLocation(fixAt(c, 5, 10, 90)));
    // No marker that the map would refuse, no pan, no zoom.
    EXPECT_FALSE(fmap().currentUserPositionAnnotation());
    EXPECT_TRUE(fmap().pans.empty());
    EXPECT_TRUE(fmap().zooms.empty());

    // The first real fix still makes and shows the marker.
    fmap().updateUserLocation(fixAt(positionTestStart));
    auto marker = fmap().currentUserPositionAnnotation();
    ASSERT_TRUE(marker);
    EXPECT_TRUE(fmap().existsItem(marker));
    // The same fixes must not disturb an existing marker either: no move is asked for and its
    // coordinate stays.
    for (TRLocationCoordinate c : nowhere)
        fmap().updateUserLocation(fixAt(c, 5, 10, 90));
    EXPECT_TRUE(fmap().moves.empty());
    EXPECT_NEAR(marker->realCoordinate().latitude, positionTestStart.latitude, 1e-9);
}
