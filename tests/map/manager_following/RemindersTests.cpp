/*
 * Checks the circles drawn for place reminders and what becomes of them as the user moves. A place
 * gets its reminder settings and is added to the map, which registers it and adds a circle of its
 * range; a fix at a chosen distance follows, and the test reads what the screen was told, the
 * place's settings and the circle. A one-time reminder shrinks its range or switches off when it
 * fires, while a repeating one keeps its range and turns from arriving to leaving and back. The
 * last tests change the set of reminders in the middle of one pass over it.
 */
#include <gtest/gtest.h>

#include "FollowingTestSupport.h"
#include "model/shape/TRMapCircle.h"

using namespace following_test;

namespace {

constexpr TRLocationCoordinate remindTestPlace{48.2082, 16.3738};

struct RemindCircleLook {
    KSColor stroke;
    KSColor fill;
    double width;
    bool dashed;
};

void expectRemindCircleLook(const TRMapCircle& circle, RemindCircleLook look) {
    EXPECT_EQ(circle.lineColor(), look.stroke);
    EXPECT_EQ(circle.fillColor(), look.fill);
    EXPECT_EQ(circle.lineWidth(), look.width);
    EXPECT_EQ(circle.isDisplayModeMaskEnable(4), look.dashed);
    EXPECT_EQ(circle.dashPattern(), 1);
    EXPECT_FALSE(circle.isSelectable());
}

// The stroke and fill colours follow the direction, arriving or leaving. Width and dashes follow
// repetition: 2 and solid for once, 4 and dashed for repeating.
const RemindCircleLook remindArriving{KSColorMake(220, 44, 44, 50), KSColorMake(255, 210, 0, 10), 2,
                                      false};
const RemindCircleLook remindArrivingRepeating{KSColorMake(220, 44, 44, 50),
                                               KSColorMake(255, 210, 0, 10), 4, true};
const RemindCircleLook remindLeavingRepeating{KSColorMake(25, 198, 53, 50), 0, 4, true};

} // namespace

class RemindersTest : public FollowingTest {
protected:
    // The settings go in before the place is added, because adding is what registers the reminder
    // and draws the circle from them. Tests that keep two places at once pass different item IDs.
    std::shared_ptr<TRUserPlacemark> addReminding(int64_t range, bool repeating,
                                                  bool leaving = false, uint64_t itemID = 7) {
        auto place = placemark(itemID, remindTestPlace.latitude, remindTestPlace.longitude, false);
        place->setRemindRangeInMeter(range);
        place->setRemindRepeatEnable(repeating);
        place->setRemindForLeaving(leaving);
        fmap().addItemSelectedAnimated(place, false, false);
        return place;
    }
    // Calls the update of location related items directly, so no fix has to go through
    // updateUserLocation first. The default accuracy of 10 metres is well inside the limit of 200.
    void userAt(double metres, double accuracy = 10) {
        fmap().updateLocationRelatedItemsWithLocationBackgroundMode(
            fixAt(awayFrom(remindTestPlace, metres), accuracy), false);
    }
};

TEST_F(RemindersTest, ACircleOfTheRangeIsDrawnAroundTheItemAndLeavesWithIt) {
    auto place = addReminding(1000, false);
    ASSERT_EQ(fmap().remindItemCount(), 1u);
    std::shared_ptr<TRMapCircle> circle = fmap().remindCircleOfItem(place);
    ASSERT_TRUE(circle);
    expectRemindCircleLook(*circle, remindArriving);
    EXPECT_DOUBLE_EQ(circle->radiusInMeters(), 1000);
    EXPECT_NEAR(circle->recordCenterCoordinate().latlng.latitude, remindTestPlace.latitude, 1e-9);
    EXPECT_NEAR(circle->recordCenterCoordinate().latlng.longitude, remindTestPlace.longitude, 1e-9);
    EXPECT_TRUE(fmap().existsItem(circle));

    // Adding again, or through an update, makes no second circle.
    fmap().addRemindForItem(place);
    fmap().updateRemindOfItem(place);
    EXPECT_EQ(fmap().remindCircleOfItem(place), circle);
    // The circle object stays the same, yet one removal is expected from the two calls: a circle
    // is redrawn by taking it off the map and handing it back, as when a repeating reminder flips.
    EXPECT_EQ(fmap().countOf("removeItemFromMapView"), 1u);

    fmap().removeItemAnimated(place, false);
    EXPECT_EQ(fmap().remindItemCount(), 0u);
    EXPECT_FALSE(fmap().remindCircleOfItem(place));
    EXPECT_FALSE(fmap().existsItem(circle));

    // A reminder that is off draws nothing.
    auto off = placemark(8, 1, 1, false);
    off->setRemindEnable(false);
    fmap().addItemSelectedAnimated(off, false, false);
    EXPECT_EQ(fmap().remindItemCount(), 0u);
}

// A hit picks the next range from the distance itself and may skip steps: 120 metres takes 1000
// straight to 80, and 30 metres ends at 0. In each row with a hit the new range is smaller than
// the distance, so the user is outside the new circle and the same spot doesn't fire twice.
TEST_F(RemindersTest, ArrivingOnceStepsTheRangeDownThenSwitchesOff) {
    struct Step {
        double metres;
        int64_t range; // after the fix; 0 = switched off and removed
        bool told;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"approach", {{1200, 1000, false}, {900, 500, true}, {450, 300, true}, {60, 0, true}}},
        {"straight to 30 m", {{30, 0, true}}},
        {"stays at the edge", {{999.5, 500, true}, {600, 500, false}}},
        {"step below the midpoint of 80 and 0", {{120, 80, true}, {41, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fscreen_.reminds.clear();
        auto place = addReminding(1000, false);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.metres);
            size_t told = fscreen_.reminds.size();
            userAt(step.metres);
            ASSERT_EQ(fscreen_.reminds.size(), told + (step.told ? 1 : 0));
            if (step.told) {
                const auto& remind = fscreen_.reminds.back();
                EXPECT_EQ(remind.kind, "reach");
                EXPECT_EQ(remind.item, place);
                EXPECT_NEAR(remind.metres, step.metres, 0.01);
                EXPECT_TRUE(remind.rangeChanged);
            }
            EXPECT_EQ(place->remindRangeInMeter(), step.range);
            std::shared_ptr<TRMapCircle> circle = fmap().remindCircleOfItem(place);
            if (step.range == 0) {
                EXPECT_FALSE(place->isRemindEnable());
                EXPECT_EQ(fmap().remindItemCount(), 0u);
                EXPECT_FALSE(circle);
            } else {
                ASSERT_TRUE(circle);
                EXPECT_DOUBLE_EQ(circle->radiusInMeters(), double(step.range));
                expectRemindCircleLook(*circle, remindArriving);
            }
        }
        // The cases share item ID 7, so the place leaves the map before the next one is added,
        // even when its reminder is already off.
        fmap().removeItemAnimated(place, false);
    }
}

TEST_F(RemindersTest, ARepeatingOneFlipsBetweenArrivingAndLeaving) {
    auto place = addReminding(1000, true);
    std::shared_ptr<TRMapCircle> circle = fmap().remindCircleOfItem(place);
    ASSERT_TRUE(circle);
    expectRemindCircleLook(*circle, remindArrivingRepeating);

    fmap().clearCalls();
    // 300 metres is inside 1000, which fires the arrival. A one-time reminder would change its
    // range here; a repeating one only turns its direction, so the range stays 1000 and
    // rangeChanged is false.
    userAt(300);
    ASSERT_EQ(fscreen_.reminds.size(), 1u);
    EXPECT_EQ(fscreen_.reminds[0].kind, "reach");
    EXPECT_FALSE(fscreen_.reminds[0].rangeChanged);
    EXPECT_TRUE(place->isRemindForLeaving());
    EXPECT_EQ(place->remindRangeInMeter(), 1000);
    // The same circle is handed back to the map in its new colours.
    EXPECT_EQ(fmap().remindCircleOfItem(place), circle);
    expectRemindCircleLook(*circle, remindLeavingRepeating);
    ASSERT_EQ(fmap().countOf("removeItemFromMapView"), 1u);
    ASSERT_EQ(fmap().countOf("addItemToMapView"), 1u);
    EXPECT_EQ(fmap().callsNamed("addItemToMapView")[0].items[0], circle);

    // Inside a leaving reminder nothing happens; outside it flips back.
    userAt(500);
    EXPECT_EQ(fscreen_.reminds.size(), 1u);
    userAt(1500);
    ASSERT_EQ(fscreen_.reminds.size(), 2u);
    EXPECT_EQ(fscreen_.reminds[1].kind, "leave");
    EXPECT_NEAR(fscreen_.reminds[1].metres, 1500, 0.01);
    EXPECT_FALSE(fscreen_.reminds[1].rangeChanged);
    EXPECT_FALSE(place->isRemindForLeaving());
    expectRemindCircleLook(*circle, remindArrivingRepeating);
    EXPECT_EQ(fmap().remindItemCount(), 1u);
}

TEST_F(RemindersTest, LeavingOnceSwitchesOffWhenLeft) {
    auto place = addReminding(1000, false, true);
    std::shared_ptr<TRMapCircle> circle = fmap().remindCircleOfItem(place);
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->lineColor(), KSColorMake(25, 198, 53, 50));
    EXPECT_EQ(circle->lineWidth(), 2);
    EXPECT_FALSE(circle->isDisplayModeMaskEnable(4));
    userAt(999);
    EXPECT_TRUE(fscreen_.reminds.empty());
    // A leaving reminder doesn't step through ranges: the first fix outside, here by half a metre,
    // switches it off and takes its circle away.
    userAt(1000.5);
    ASSERT_EQ(fscreen_.reminds.size(), 1u);
    EXPECT_EQ(fscreen_.reminds[0].kind, "leave");
    EXPECT_TRUE(fscreen_.reminds[0].rangeChanged);
    EXPECT_FALSE(place->isRemindEnable());
    EXPECT_EQ(fmap().remindItemCount(), 0u);
    EXPECT_FALSE(fmap().existsItem(circle));
}

TEST_F(RemindersTest, OnlyFixesMoreAccurateThan200MetresAreTested) {
    struct Case {
        double accuracy;
        bool tested;
    };
    // The limit itself is excluded, so 200 fails and 199.99 passes. A negative accuracy is
    // rejected as well, although as a number it is below 200.
    for (Case c :
         {Case{200, false}, Case{250, false}, Case{-1, false}, Case{199.99, true}, Case{0, true}}) {
        SCOPED_TRACE(c.accuracy);
        fscreen_.reminds.clear();
        auto place = addReminding(1000, false);
        userAt(900, c.accuracy);
        EXPECT_EQ(fscreen_.reminds.size(), c.tested ? 1u : 0u);
        EXPECT_EQ(place->remindRangeInMeter(), c.tested ? 500 : 1000);
        fmap().removeItemAnimated(place, false);
    }
}

TEST_F(RemindersTest, AReminderRemovedWhileTheTestRunsDoesNotStopTheOthers) {
    // Two places at the same spot: both are tested against one fix, though
    // the first one tested is switched off and removed.
    auto first = placemark(21, remindTestPlace.latitude, remindTestPlace.longitude, false);
    auto second = placemark(22, remindTestPlace.latitude, remindTestPlace.longitude, false);
    for (const auto& place : {first, second}) {
        place->setRemindRangeInMeter(100);
        fmap().addItemSelectedAnimated(place, false, false);
    }
    ASSERT_EQ(fmap().remindItemCount(), 2u);
    // Being 10 metres away with a range of 100 ends both reminders in one pass, so the set shrinks
    // from two to none while it is being worked through.
    userAt(10);
    EXPECT_EQ(fscreen_.reminds.size(), 2u);
    EXPECT_EQ(fmap().remindItemCount(), 0u);
    EXPECT_FALSE(first->isRemindEnable());
    EXPECT_FALSE(second->isRemindEnable());
}

// The screen's answer to one reminder may take another item off the map
// while the test runs: that item is not tested any more, and no circle of
// it comes back.
TEST_F(RemindersTest, AnItemRemovedByTheScreenDuringTheTestIsNotTestedAgain) {
    struct Case {
        const char* name;
        bool repeating;
        double metres; // where the user is
    };
    const Case cases[] = {
        {"arriving once, the range steps down", false, 900},
        {"repeating, it turns into leaving", true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fscreen_.reminds.clear();
        auto first = addReminding(1000, c.repeating, false, 31);
        auto second = addReminding(1000, c.repeating, false, 32);
        ASSERT_EQ(fmap().remindItemCount(), 2u);
        std::shared_ptr<TRMapItem> removed;
        // The screen takes off whichever place it was not told about, so the test doesn't depend
        // on which one comes first. The check of removed keeps this to one removal, even if a
        // second reminder were told.
        fscreen_.afterRemind = [&](const std::shared_ptr<TRMapItem>& item) {
            if (removed)
                return;
            removed = item == first ? std::shared_ptr<TRMapItem>(second) : first;
            fmap().removeItemAnimated(removed, false);
        };
        userAt(c.metres);
        // The hook holds references to locals of this loop body, so it must be gone before they
        // are.
        fscreen_.afterRemind = nullptr;
        EXPECT_EQ(fscreen_.reminds.size(), 1u);
        ASSERT_TRUE(removed);
        EXPECT_FALSE(fmap().existsItem(removed));
        EXPECT_FALSE(fmap().isRemindingItem(removed));
        EXPECT_FALSE(fmap().remindCircleOfItem(removed));
        // The place that was told keeps its reminder: at 900 metres with a range of 500, or at 300
        // metres turned into leaving.
        EXPECT_EQ(fmap().remindItemCount(), 1u);
        for (const auto& item : {first, second})
            fmap().removeItemAnimated(item, false);
        EXPECT_EQ(fmap().remindItemCount(), 0u);
    }
}
