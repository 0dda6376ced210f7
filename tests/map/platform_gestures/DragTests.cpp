/*
 * Checks what happens when a drag is asked for on a placemark that is hidden in a group. Such a
 * placemark has no view of its own, so it must first leave the group, and it becomes draggable
 * only when its view appears on a later turn of the run loop. The tests build a group by hand,
 * call beginDragItem(), and then drain the run loop and settle the driver before they look at
 * views. The second test puts another call into that gap and checks that the waiting drag does not
 * start after all.
 */
#include <gtest/gtest.h>

#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform_gestures/MapGestureFixture.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"

namespace {

using map_gesture_test::MapGestureTest;

// Groups form only when the test asks: no regrouping queued by a zoom change
// runs in between.
class DragTestManager : public TRiOSMapViewManager {
public:
    // Turns off only the manager's own regrouping. The tests still get their group through
    // performAutoGroupingMapItemsAnimated(), which they call themselves.
    bool allowAutogrouping() const override { return false; }
};

class DragTest : public MapGestureTest {
protected:
    // Replaces the fixture's factory so that the tests run on a DragTestManager. The manager is
    // given screen_'s address twice, as data source and as delegate, so screen_ has to outlive it.
    std::shared_ptr<TRiOSMapViewManager> makeManager() override {
        return TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            DragTestManager>(KSGRect{{0, 0}, {kWidth, kHeight}}, &screen_, &screen_, false);
    }
};

TEST_F(DragTest, APlacemarkInAGroupComesOutOfItToBeDragged) {
    // Two placemarks a point apart group together at this zoom.
    std::vector<std::shared_ptr<TRUserPlacemark>> placemarks;
    // Both placemarks must allow grouping and differ in ID; they stand at x 160 and 161 on the
    // screen.
    for (uint64_t i = 0; i < 2; ++i) {
        auto p = std::make_shared<TRUserPlacemark>(coordinateAt({160 + double(i), 240}),
                                                   TRCoordinateTypeReal, 30);
        p->setItemID(18001 + i);
        p->setAutoGroupingEnable(true);
        placemarks.push_back(p);
    }
    // Grouped here and now, not by a regrouping queued for later.
    manager_->addItemsHandleAutoGroupSelectedAnimated(TRMapItemArray{placemarks[0], placemarks[1]},
                                                      false, false, false);
    driver().advance(1);
    manager_->performAutoGroupingMapItemsAnimated(false);
    driver().advance(1);
    // Work queued by the grouping has to run before the group and the missing view are checked.
    platform::RunLoop::drainMain();
    auto dragged = placemarks[1];
    ASSERT_TRUE(std::dynamic_pointer_cast<TRMapAnnotationGroup>(dragged->group()));
    ASSERT_FALSE(mapView().viewForAnnotation(dragged)) << "hidden in its group";

    manager_->beginDragItem(dragged);
    platform::RunLoop::drainMain();
    // The view is not there yet when beginDragItem() returns, so looking it up without these two
    // steps could find nothing.
    driver().settle();
    auto view =
        std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(dragged));
    ASSERT_TRUE(view) << "shown on its own";
    EXPECT_FALSE(dragged->group());
    EXPECT_TRUE(view->trDraggable());
    EXPECT_EQ(manager_->draggingUserPlacemark(), dragged);
    EXPECT_TRUE(manager_->calloutAnnotation()->isShowOnMap());
    EXPECT_EQ(manager_->calloutAnnotation()->message(),
              std::optional<std::string>(platform::Bundle::main()->localizedStringForKeyValueTable(
                  "Placemark_MSG_Drag_Tips_Start", std::nullopt)));

    manager_->endDrag();
    // The drag is kept in two places, a flag on the view and the placemark held by the manager,
    // and ending it has to clear both.
    EXPECT_FALSE(view->trDraggable());
    EXPECT_FALSE(manager_->draggingUserPlacemark());
}

// A placemark in a group starts its drag only once its view exists; a drag
// begun or ended in between wins, so that one view at most is draggable.
TEST_F(DragTest, ADragLeftBeforeTheGroupedPlacemarksViewCameIsNotStartedLater) {
    struct Case {
        const char* what;
        bool otherDragBegins; // else the drag is ended (as a tap does)
    };
    const std::vector<Case> cases = {
        {"another placemark's drag began meanwhile", true},
        {"the drag was ended meanwhile", false},
    };
    // Runs on across both passes: 18101 to 18103 in the first, 18104 to 18106 in the second, so no
    // ID is used twice.
    uint64_t id = 18100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<TRUserPlacemark>> grouped;
        for (uint64_t i = 0; i < 2; ++i) {
            auto p = std::make_shared<TRUserPlacemark>(coordinateAt({160 + double(i), 240}),
                                                       TRCoordinateTypeReal, 30);
            p->setItemID(++id);
            p->setAutoGroupingEnable(true);
            grouped.push_back(p);
        }
        manager_->addItemsHandleAutoGroupSelectedAnimated(
            TRMapItemArray{grouped[0], grouped[1]}, false, false, false);
        driver().advance(1);
        manager_->performAutoGroupingMapItemsAnimated(false);
        driver().advance(1);
        platform::RunLoop::drainMain();
        auto late = grouped[1];
        ASSERT_TRUE(std::dynamic_pointer_cast<TRMapAnnotationGroup>(late->group()));
        // Stands about 189 points from the pair and is added after the grouping pass, so it has
        // its own view at once and its drag need not wait.
        auto other = std::make_shared<TRUserPlacemark>(coordinateAt({60, 80}),
                                                       TRCoordinateTypeReal, 30);
        other->setItemID(++id);
        add(other);
        auto otherView =
            std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(other));
        ASSERT_TRUE(otherView);

        manager_->beginDragItem(late); // its view comes on a later turn
        // No turn of the run loop may come between the two calls; otherwise the first drag could
        // have its view already and the case would test nothing.
        if (c.otherDragBegins)
            manager_->beginDragItem(other);
        else
            manager_->endDrag();
        platform::RunLoop::drainMain();
        driver().settle();

        auto lateView =
            std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(late));
        ASSERT_TRUE(lateView) << "shown on its own all the same";
        EXPECT_FALSE(lateView->trDraggable());
        // Only the later request counts: the other view is draggable if its drag began, and no
        // view is if the drag was ended.
        EXPECT_EQ(otherView->trDraggable(), c.otherDragBegins);
        EXPECT_EQ(manager_->draggingUserPlacemark().get(),
                  c.otherDragBegins ? static_cast<TRMapAnnotation*>(other.get()) : nullptr);
        manager_->endDrag();
        EXPECT_FALSE(otherView->trDraggable()) << "ending the drag leaves no view draggable";
        // Gives each pass a new map. TearDown() comes before screen_ is replaced because the
        // manager was given its address, and the last SetUp() is paired with the TearDown() that
        // gtest runs after the test.
        TearDown();
        screen_ = map_gesture_test::GestureScreen();
        SetUp();
    }
}

} // namespace
