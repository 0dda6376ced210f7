/*
 * Follows one member of a GIS layer through a map that shows just the layer. The member is added
 * with a new place, selected by its id and removed, and after these steps the test looks at the
 * layer's features and at the redraws the map recorded. The steps build on one another, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include "map/gis/GISLayerTestSupport.h"
#include "map/manager/TRMapViewManager.h"
#include "support/RecordingMapViewManager.h"

using namespace map_test;

class GISMemberTest : public tervio::test::GISLayerStoreTest {
protected:
    void TearDown() override {
        // The map holds the layer, so it is let go before the base class takes down its own
        // set-up.
        map_.reset();
        GISLayerStoreTest::TearDown();
    }

    // Declared before the map, and therefore destroyed after it, because the map uses it as its
    // delegate.
    RecordingMapScreen screen_;
    std::shared_ptr<RecordingMapViewManager> map_;
};

TEST_F(GISMemberTest, MembersAreNeverListedTheirLayerIsUpdatedAndRedrawn) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    auto kept = addPoint(layer, 10, 10);
    auto moving = addPoint(layer, 20, 20);
    ASSERT_EQ(moving->GISLayerID(), layer->itemID());
    // Loads the two points into the layer before the map gets it; false forbids skipping the load.
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, false);
    ASSERT_EQ(layer->countOfFeatures(), 2u);

    map_ = makeRecordingMap(screen_);
    map_->addItemSelectedAnimated(layer, false, false);
    ASSERT_EQ(map_->allGISLayers().size(), 1u);
    EXPECT_EQ(map_->existingGISLayerForMemberID(moving->itemID()), layer);
    EXPECT_EQ(map_->existingGISLayerOfMemberItem(moving), layer);

    // Moved in memory and added: the layer takes the new place.
    auto moved = std::make_shared<TRUserPlacemark>();
    // A new object with the ids of the stored point: the layer recognises its member by id, not by
    // pointer.
    moved->setItemID(moving->itemID());
    moved->setGISLayerID(layer->itemID());
    moved->setRecordCoordinateRecordType({25, 25}, TRCoordinateTypeReal);
    map_->clearCalls();
    map_->addItemSelectedAnimated(moved, false, false);
    EXPECT_FALSE(map_->existsItem(moved));
    EXPECT_EQ(map_->countOfVisibleItems(), 1u) << "the layer alone";
    auto redraws = map_->callsNamed("updateViewOfOverlay");
    ASSERT_EQ(redraws.size(), 1u);
    EXPECT_EQ(redraws[0].items[0], layer);
    TRMapRect now = layer->boundingMapRectForFeatureOfID(moving->itemID());
    TRMapPoint there = TRMapPointForCoordinate({25, 25});
    EXPECT_NEAR(TRMapRectGetMidX(now), there.x, 1);
    EXPECT_NEAR(TRMapRectGetMidY(now), there.y, 1);

    // Selected by id: the feature is asked of the data source with its layer.
    screen_.items[moving->itemID()] = moved;
    EXPECT_TRUE(map_->selectFeatureOfIDAnimated(moving->itemID(), false));
    EXPECT_EQ(screen_.log.back(), "willSelect 1 (null)");
    EXPECT_EQ(screen_.countOf(KSFormat("mapItemOfID %llu layer=1 lock=1",
                                       (unsigned long long)moving->itemID())),
              1u);

    // Removed: the feature leaves the layer and the layer is redrawn.
    map_->clearCalls();
    map_->removeItemAnimated(moved, false);
    EXPECT_EQ(layer->countOfFeatures(), 1u);
    EXPECT_FALSE(layer->existsMemberOfID(moving->itemID()));
    EXPECT_EQ(map_->countOf("updateViewOfOverlay"), 1u);
    // The member was not on the map as an annotation, so there is none to take off.
    EXPECT_EQ(map_->countOf("removeAnnotationsFromMapView"), 0u);

    map_->removeGISLayerMemberOfIDsAnimatedWithoutSaveEditing({kept->itemID()}, false, true);
    EXPECT_EQ(layer->countOfFeatures(), 0u);
    // The layer stays on the map even when its last feature is gone.
    EXPECT_EQ(map_->countOfVisibleItems(), 1u);
}
