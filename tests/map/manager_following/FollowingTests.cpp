/*
 * Checks how the map manager follows a line: when it accepts one, what ends the following, and
 * what the screen hears. followFromStart puts the user's marker at the start of a 5 km line, adds
 * the line and asks for it to be followed; userAt then moves the user. The marker has to be there
 * before the line is set, or the request is turned down. The screen appends its following calls to
 * one list, so a test clears that list before the step it looks at.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "FollowingTestSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"

using namespace following_test;

namespace {

constexpr TRLocationCoordinate followTestStart{46.9480, 7.4474};

// A real line 5 km due north from the start.
std::shared_ptr<TRMapPolyline> followTestLine(uint64_t itemID) {
    // The far end lies exactly 5000 m north of the start, and the arrival cases place the user
    // there.
    TRLocationCoordinate points[2] = {followTestStart,
                                      TRCoordinateAtDistanceAndAzimuth(followTestStart, 0, 5000)};
    auto list = std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 2);
    auto line = std::make_shared<TRMapPolyline>(list);
    line->setItemID(itemID);
    return line;
}

} // namespace

class FollowingItemTest : public FollowingTest {
protected:
    // The marker at the start and the line followed from there.
    std::shared_ptr<TRMapPolyline> followFromStart(uint64_t itemID = 30) {
        fmap().updateUserLocation(fixAt(followTestStart));
        auto line = followTestLine(itemID);
        fmap().addItemSelectedAnimated(line, false, false);
        fmap().setCurrentFollowingItem(line);
        return line;
    }
    // The background flag travels beside the location, so the same place can be reported either
    // way.
    void userAt(TRLocationCoordinate coordinate, double accuracy = 10, bool background = false) {
        fmap().updateLocationRelatedItemsWithLocationBackgroundMode(fixAt(coordinate, accuracy),
                                                                    background);
    }
};

TEST_F(FollowingItemTest, ALineIsFollowedOnlyFromTheUsersPosition) {
    // No marker yet: nothing is followed, and the screen hears so.
    auto line = followTestLine(30);
    fmap().setCurrentFollowingItem(line);
    EXPECT_FALSE(fmap().currentFollowingItem());
    EXPECT_FALSE(line->followingInfo());
    // The refusal is reported as a change to nil although nothing was followed before.
    EXPECT_EQ(fscreen_.following, (std::vector<std::string>{"change nil"}));

    // A marker 3 km off the line: the first update fails, nothing kept.
    fmap().updateUserLocation(
        fixAt(TRCoordinateAtDistanceAndAzimuth(followTestStart, std::numbers::pi / 2, 3000)));
    fscreen_.following.clear();
    fmap().setCurrentFollowingItem(line);
    EXPECT_FALSE(fmap().currentFollowingItem());
    EXPECT_FALSE(line->followingInfo());
    EXPECT_EQ(fscreen_.following, (std::vector<std::string>{"change nil"}));

    // From the start of the line it is followed.
    fmap().currentUserPositionAnnotation()->setRecordCoordinateRecordType(followTestStart, 0);
    fscreen_.following.clear();
    // The marker was moved onto the line directly, with no location update through the manager, so
    // it is this call that starts the following.
    fmap().setCurrentFollowingItem(line);
    EXPECT_TRUE(fmap().isCurrentFollowingItem(line));
    EXPECT_TRUE(line->followingInfo());
    EXPECT_EQ(fscreen_.following, (std::vector<std::string>{"change 30"}));
    // Setting it again changes nothing.
    fmap().setCurrentFollowingItem(line);
    // The list still holds the single entry from above: asking again for the followed line is not
    // reported.
    EXPECT_EQ(fscreen_.following.size(), 1u);

    // Another line replaces it; the old one stops following.
    auto other = followTestLine(31);
    fmap().setCurrentFollowingItem(other);
    EXPECT_TRUE(fmap().isCurrentFollowingItem(other));
    EXPECT_FALSE(fmap().isCurrentFollowingItem(line));
    EXPECT_FALSE(line->followingInfo());
    EXPECT_EQ(fscreen_.following.back(), "change 31");

    // An item that cannot follow is not kept.
    fmap().setCurrentFollowingItem(placemark(9, 1, 1));
    EXPECT_FALSE(fmap().currentFollowingItem());
    // Refusing the placemark also ends the following of the line held until then; the manager does
    // not fall back to it.
    EXPECT_FALSE(other->followingInfo());
    EXPECT_EQ(fscreen_.following.back(), "change nil");
}

TEST_F(FollowingItemTest, ArrivingOrGettingLostEndsTheFollowing) {
    struct Case {
        const char* name;
        int32_t mode;
        double metresNorth;
        double metresEast;
        const char* told;
        int32_t modeAfter;
    };
    // In modeAfter the 32 in mode is gone: 46 - 32 = 14 and 42 - 32 = 10, while 10 has no 32 and
    // stays. The arrivals stand at the line's end; the lost cases stand 1000 m along it but 3000 m
    // to the side.
    const Case cases[] = {
        {"arrived, turning towards it with heading", 46, 5000, 0, "arrive 30", 14},
        {"arrived, turning towards it", 42, 5000, 0, "arrive 30", 10},
        {"lost, not turning", 10, 1000, 3000, "fail 30", 10},
        {"lost, turning towards it", 46, 1000, 3000, "fail 30", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshMap();
        // The screen outlives the manager that freshMap replaces, so its list must be emptied by
        // hand.
        fscreen_.following.clear();
        fmap().setUserLocatingMode(c.mode);
        auto line = followFromStart();
        ASSERT_TRUE(fmap().isCurrentFollowingItem(line));
        TRLocationCoordinate at =
            TRCoordinateAtDistanceAndAzimuth(followTestStart, 0, c.metresNorth);
        at = TRCoordinateAtDistanceAndAzimuth(at, std::numbers::pi / 2, c.metresEast);
        userAt(at);
        EXPECT_FALSE(fmap().currentFollowingItem());
        EXPECT_FALSE(line->followingInfo());
        // The outcome comes before the change to nil, so the screen learns why the following ended
        // before it hears that it did.
        EXPECT_EQ(fscreen_.following,
                  (std::vector<std::string>{"change 30", c.told, "change nil"}));
        EXPECT_EQ(fmap().userLocatingMode(), c.modeAfter);
    }
}

TEST_F(FollowingItemTest, GoingOnTurnsTheIndicatorsOnlyInTheForeground) {
    struct Case {
        int32_t mode;
        bool background;
        bool updated;
    };
    // The first row differs from the second only in the background flag and from the third only in
    // the 32 in mode, so each of the two is shown to be needed.
    for (Case c : {Case{46, false, true}, Case{46, true, false}, Case{14, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.mode << (c.background ? " background" : ""));
        freshMap();
        fmap().setUserLocatingMode(c.mode);
        auto line = followFromStart();
        // A place pointed at from the edge; then the camera moves without
        // telling the indicators.
        TRLocationCoordinate far = TRCoordinateAtDistanceAndAzimuth(followTestStart, 0, 50000);
        auto place = placemark(5, far.latitude, far.longitude, false);
        place->setIndicatorIndex(1);
        fmap().addItemSelectedAnimated(place, false, false);
        auto view = fmap().indicatorViewOfItem(place);
        ASSERT_TRUE(view);
        double angle = view->angle();
        // Writing the centre directly leaves the arrow stale. Seen from here the place lies 30 km
        // to the west, so a recalculated arrow gets another angle.
        fmap().centre = TRMapPointForCoordinate(
            TRCoordinateAtDistanceAndAzimuth(far, std::numbers::pi / 2, 30000));
        // This point is on the line, 1000 m along, so the following goes on and only the
        // indicators are in question.
        userAt(TRCoordinateAtDistanceAndAzimuth(followTestStart, 0, 1000), 10, c.background);
        EXPECT_TRUE(fmap().isCurrentFollowingItem(line));
        EXPECT_EQ(view->angle() != angle, c.updated);
    }
}

TEST_F(FollowingItemTest, FixesWithoutAnAccuracyLeaveTheFollowingAlone) {
    auto line = followFromStart();
    fscreen_.following.clear();
    // Far off the line, but no accuracy: not even looked at.
    userAt(TRCoordinateAtDistanceAndAzimuth(followTestStart, std::numbers::pi / 2, 9000), -1);
    // The first test is refused at 3 km from the line, so 9 km would end the following if this
    // location were used.
    EXPECT_TRUE(fmap().isCurrentFollowingItem(line));
    EXPECT_TRUE(fscreen_.following.empty());
    // The followed line leaving the map ends the following.
    fmap().removeItemAnimated(line, false);
    // Removal is reported as a plain change to nil, with neither a failure nor an arrival before
    // it.
    EXPECT_FALSE(fmap().currentFollowingItem());
    EXPECT_EQ(fscreen_.following, (std::vector<std::string>{"change nil"}));
}
