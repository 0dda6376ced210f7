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
    bool allowAutogrouping() const override { return false; }
};

class DragTest : public MapGestureTest {
protected:
    std::shared_ptr<TRiOSMapViewManager> makeManager() override {
        return TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            DragTestManager>(KSGRect{{0, 0}, {kWidth, kHeight}}, &screen_, &screen_, false);
    }
};

TEST_F(DragTest, APlacemarkInAGroupComesOutOfItToBeDragged) {
    // Two placemarks a point apart group together at this zoom.
    std::vector<std::shared_ptr<TRUserPlacemark>> placemarks;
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
    platform::RunLoop::drainMain();
    auto dragged = placemarks[1];
    ASSERT_TRUE(std::dynamic_pointer_cast<TRMapAnnotationGroup>(dragged->group()));
    ASSERT_FALSE(mapView().viewForAnnotation(dragged)) << "hidden in its group";

    manager_->beginDragItem(dragged);
    platform::RunLoop::drainMain();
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
    EXPECT_FALSE(view->trDraggable());
    EXPECT_FALSE(manager_->draggingUserPlacemark());
}

} // namespace
