/*
 * Checks the numbers given to items with an indicator, the arrows for those outside the viewport,
 * and taps on the arrows. indicated turns a screen point into a coordinate with the present
 * camera, and adding the place gives it a number and, if it lies outside, a view. Tests then move
 * the camera by writing its centre, which tells the manager nothing, so updateAllIndicators has to
 * follow before the arrows are looked at.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "FollowingTestSupport.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"

using namespace following_test;

class IndicatorsTest : public FollowingTest {
protected:
    // A placemark pointed at, shown where the camera puts the screen point.
    std::shared_ptr<TRUserPlacemark> indicated(uint64_t itemID, KSGPoint screenPoint,
                                               int64_t index = 1) {
        // The place matches the screen point only while the camera stays as it is now; a later
        // move of the centre shifts it on the screen.
        TRLocationCoordinate c = fmap().convertPointToCoordinateFromView(screenPoint, nullptr);
        auto place = placemark(itemID, c.latitude, c.longitude, false);
        place->setIndicatorIndex(index);
        return place;
    }
    // Adding may rewrite the index a place asked for, so it is read back after each one. The order
    // counts, since earlier places take numbers from later ones.
    std::vector<int64_t> addAll(const std::vector<std::shared_ptr<TRUserPlacemark>>& places) {
        std::vector<int64_t> indexes;
        for (const auto& place : places) {
            fmap().addItemSelectedAnimated(place, false, false);
            indexes.push_back(place->indicatorIndex());
        }
        return indexes;
    }
};

TEST_F(IndicatorsTest, AFreeOldIndexIsKeptElseTheLowestFreeOne) {
    KSGPoint outside{600, 240};
    auto a = indicated(1, outside, 5);
    auto b = indicated(2, outside, 5);
    auto c = indicated(3, outside, 1);
    auto d = indicated(4, outside, 100000);
    // The first place gets its 5. The second finds 5 taken and gets 1, the lowest free; the third
    // finds 1 taken and gets 2; the last asks for a number above the limit and gets 3.
    EXPECT_EQ(addAll({a, b, c, d}), (std::vector<int64_t>{5, 1, 2, 3}));
    EXPECT_EQ(fmap().trackedItemCount(), 4u);

    // A reload keeps the numbers: the index left free is taken again.
    fmap().removeItemAnimated(a, false);
    EXPECT_EQ(fmap().trackedItemCount(), 3u);
    auto again = indicated(1, outside, 5);
    EXPECT_EQ(addAll({again}), (std::vector<int64_t>{5}));

    struct Case {
        int64_t old;
        int64_t expected;
    };
    // With 1, 2, 3 and 5 in use the lowest free number is 4. It is returned again and again
    // because asking does not reserve it. 99999 is still accepted and 100000 is not.
    for (Case k :
         {Case{0, 4}, Case{-3, 4}, Case{2, 4}, Case{7, 7}, Case{99999, 99999}, Case{100000, 4}}) {
        SCOPED_TRACE(k.old);
        EXPECT_EQ(fmap().generateNewIndicatorIndexByOld(k.old), k.expected);
    }
}

TEST_F(IndicatorsTest, NoFreeIndexSwitchesTheIndicatorOffAndTellsTheScreen) {
    fmap().setIndicatorIndexLimit(3);
    std::vector<std::shared_ptr<TRUserPlacemark>> places;
    for (uint64_t id = 1; id <= 4; ++id)
        places.push_back(indicated(id, {600, double(100 * id)}));
    // All four ask for 1. The limit itself can be used, so three get 1, 2 and 3, and the fourth
    // gets 0, which stands for no number.
    EXPECT_EQ(addAll(places), (std::vector<int64_t>{1, 2, 3, 0}));
    EXPECT_EQ(fmap().generateNewIndicatorIndexByOld(2), 0);
    EXPECT_FALSE(places[3]->isIndicatorEnable());
    ASSERT_EQ(fscreen_.failedIndicators.size(), 1u);
    EXPECT_EQ(fscreen_.failedIndicators[0], places[3]);
    EXPECT_EQ(fmap().trackedItemCount(), 3u);
    EXPECT_FALSE(fmap().isIndicatingItem(places[3]));
    EXPECT_FALSE(fmap().indicatorViewOfItem(places[3]));
    // The item is on the map all the same.
    EXPECT_TRUE(fmap().existsItem(places[3]));
}

TEST_F(IndicatorsTest, AnItemOutsideTheViewportGetsAnArrowFromItsCentre) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        const char* name;
        KSGPoint point;
        double angle;
    };
    // Angles start at east and grow towards south, as screen y grows downwards, and stay positive:
    // north is 3π/2, not -π/2. The last point is (320, 480) from the centre, which gives about
    // 0.98.
    const Case cases[] = {
        {"east", {700, 240}, 0},
        {"north", {160, -300}, 3 * pi / 2},
        {"west", {-50, 240}, pi},
        {"south-east", {160 + 320, 240 + 480}, std::atan2(480.0, 320.0)},
    };
    KSGPoint centre{160, 240};
    TRLocationCoordinate centreCoordinate =
        fmap().convertPointToCoordinateFromView(centre, nullptr);
    uint64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto place = indicated(id++, c.point);
        fmap().addItemSelectedAnimated(place, false, false);
        std::shared_ptr<TRMapItemIndicatorViewRecord> view = fmap().indicatorViewOfItem(place);
        ASSERT_TRUE(view);
        EXPECT_NEAR(view->angle(), c.angle, 1e-6);
        // The distance is measured over the ground in metres, not in screen points.
        EXPECT_NEAR(view->distance(),
                    TRMetersBetweenCoodinates(place->coordinate(), centreCoordinate), 1e-6);
        EXPECT_EQ(view->item(), place);
        EXPECT_EQ(view->superview(), fmap().mapContainerView());
    }

    // Inside the viewport there is no arrow; one that comes inside loses it.
    auto inside = indicated(id++, {300, 460});
    fmap().addItemSelectedAnimated(inside, false, false);
    // Being tracked and having an arrow are separate: the item keeps its number while it is in
    // view and has no arrow.
    EXPECT_TRUE(fmap().isIndicatingItem(inside));
    EXPECT_FALSE(fmap().indicatorViewOfItem(inside));
    auto east = fmap().existsItemOfID(1);
    std::shared_ptr<TRMapItemIndicatorViewRecord> eastView = fmap().indicatorViewOfItem(east);
    // The centre moves from x 160 to x 700, so everything shifts 540 points left. The east place
    // is now in the middle, and the one at x 300 lands at -240, outside, and gains an arrow.
    fmap().centre = TRMapPointForCoordinate(east->coordinate());
    fmap().updateAllIndicators(false);
    EXPECT_FALSE(fmap().indicatorViewOfItem(east));
    // The view is held from before the update, so this shows that it was taken off the map and not
    // just forgotten by the manager.
    EXPECT_FALSE(eastView->superview());
    EXPECT_TRUE(fmap().indicatorViewOfItem(inside));

    // An indicator switched off in passing goes at the next update.
    std::dynamic_pointer_cast<TRUserPlacemark>(east)->setIndicatorEnable(false);
    fmap().updateAllIndicators(true);
    EXPECT_FALSE(fmap().isIndicatingItem(east));
    // Five places were added, and only the one switched off is dropped.
    EXPECT_EQ(fmap().trackedItemCount(), 4u);
}

TEST_F(IndicatorsTest, TheViewportIsThePartTheScreenLeavesUncovered) {
    // A panel covers the right 100 points: a place under it is pointed at.
    fscreen_.insets = KSGEdgeInsets{0, 0, 0, 100};
    // The frame is 320 wide, so 220 points stay uncovered: x 270 is in the frame but outside the
    // viewport, x 100 is inside both.
    auto covered = indicated(1, {270, 240});
    auto visible = indicated(2, {100, 240});
    addAll({covered, visible});
    std::shared_ptr<TRMapItemIndicatorViewRecord> view = fmap().indicatorViewOfItem(covered);
    ASSERT_TRUE(view);
    EXPECT_NEAR(view->angle(), 0, 1e-6);
    EXPECT_FALSE(fmap().indicatorViewOfItem(visible));
}

TEST_F(IndicatorsTest, TheOwnMarkerHasNoArrowWhileTheMapFollowsIt) {
    TRLocationCoordinate here = fmap().convertPointToCoordinateFromView({160, 240}, nullptr);
    fmap().updateUserLocation(fixAt(here));
    auto marker = fmap().currentUserPositionAnnotation();
    ASSERT_TRUE(marker);
    fmap().setUserLocatingMode(2);
    // This place shares the marker's coordinate and serves as the control: if only the marker
    // lacks an arrow, its position is not the reason.
    auto place = placemark(5, here.latitude, here.longitude, false);
    place->setIndicatorIndex(1);
    fmap().addItemSelectedAnimated(place, false, false);
    ASSERT_TRUE(fmap().isIndicatingItem(marker));

    struct Case {
        int32_t mode;
        bool markerArrow;
    };
    // 10 and 14 both contain an 8 that 2 lacks. The last row goes back to 2 to show that the
    // hidden arrow returns.
    for (Case c : {Case{2, true}, Case{10, false}, Case{14, false}, Case{2, true}}) {
        SCOPED_TRACE(c.mode);
        fmap().setUserLocatingMode(c.mode);
        // The camera moves away from both.
        fmap().centre = TRMapPointForCoordinate({here.latitude + 5, here.longitude});
        fmap().updateAllIndicators(false);
        EXPECT_EQ(fmap().indicatorViewOfItem(marker) != nullptr, c.markerArrow);
        EXPECT_TRUE(fmap().indicatorViewOfItem(place));
    }
}

TEST_F(IndicatorsTest, ATapReportsTheIndicatorsUnderTheTouch) {
    auto a = indicated(1, {700, 240}, 7);
    auto b = indicated(2, {700, 300}, 4);
    auto c = indicated(3, {-300, 240}, 9);
    addAll({a, b, c});
    // The views lie where their layout would put them.
    fmap().indicatorViewOfItem(a)->setFrame({{280, 220}, {40, 30}});
    fmap().indicatorViewOfItem(b)->setFrame({{290, 240}, {30, 30}});
    fmap().indicatorViewOfItem(c)->setFrame({{0, 220}, {40, 30}});

    struct Case {
        int32_t state;
        KSGPoint point;
        std::vector<uint64_t> tapped; // empty: no report
        bool deselected;
    };
    // The point (300, 245) lies in the first two frames, which overlap from y 240 to 250. Numbers
    // 4 and 7 put item 2 ahead of item 1. State 2 at the same point does nothing, and (160, 240)
    // hits no frame.
    const Case cases[] = {
        {3, {300, 245}, {2, 1}, true},
        {3, {20, 230}, {3}, true},
        {3, {160, 240}, {}, true},
        {2, {300, 245}, {}, false},
    };
    for (const Case& k : cases) {
        fscreen_.tappedIndicators.clear();
        fmap().clearCalls();
        fmap().handleIndicatorTapGesture(k.state, k.point);
        // A tap in state 3 clears the selection even where no indicator lies under it.
        EXPECT_EQ(fmap().countOf("deselectAnyItem"), k.deselected ? 1u : 0u);
        if (k.tapped.empty()) {
            EXPECT_TRUE(fscreen_.tappedIndicators.empty());
            continue;
        }
        ASSERT_EQ(fscreen_.tappedIndicators.size(), 1u);
        // By indicator number.
        EXPECT_EQ(map_test::idsOf(fscreen_.tappedIndicators[0].first), k.tapped);
        EXPECT_EQ(fscreen_.tappedIndicators[0].second, k.point);
    }
}
