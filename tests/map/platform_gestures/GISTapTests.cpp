/*
 * Checks that a tap on the map finds a feature that belongs to a GIS layer and was saved to and
 * loaded from a store. The fixture opens the shared store before the map comes up and closes it
 * after the map is gone. A helper saves a layer with one point, loads its features and puts it on
 * the map; the test then taps on the point in plain mode, in two picking modes, and beside it.
 */
#include <gtest/gtest.h>

#include "map/gis/TRMapGISLayer.h"
#include "map/platform_gestures/MapGestureFixture.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "store/dao/StoreTestSupport.h"

namespace {

using map_gesture_test::MapGestureTest;

// Taps on the features of a GIS layer read from a real store.
class GISTapTest : public MapGestureTest {
protected:
    // The order matters: item classes and device ID are in place before the store is built, and
    // the store before the map. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(
            std::string(tervio::test::kStoreTestDeviceID));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        MapGestureTest::SetUp();
    }
    void TearDown() override {
        // Undoes SetUp() backwards, so the map never outlives the store its layer came from.
        MapGestureTest::TearDown();
        TRUserDataDAO::destorySharedDAO();
    }

    std::shared_ptr<TRUserGISLayer> layerWithPointAt(platform::Point at) {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Wells"));
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        auto point = std::make_shared<TRUserPlacemark>();
        point->setRecordCoordinateRecordType(coordinateAt(at), TRCoordinateTypeReal);
        KSError error;
        // Both writes share one block, and && stops before the point if the layer could not be
        // added. EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) &&
                   dao.addMapItemToGISLayer(point, layer, e);
        })) << error.description();
        // No ID was set above, so it is read only after the update; the test asserts that it is
        // not 0.
        memberID_ = point->itemID();
        // The features are loaded before the layer goes on the map, so that the tap has something
        // to hit.
        layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
        add(layer);
        return layer;
    }

    uint64_t memberID_ = 0;
};

TEST_F(GISTapTest, ATapOnAFeatureSelectsItAndPickingAsksForItsGeometry) {
    const platform::Point at{140, 260};
    auto layer = layerWithPointAt(at);
    ASSERT_NE(memberID_, 0u);

    tapAt(at);
    auto picked = selected();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]->itemID(), memberID_);
    EXPECT_EQ(picked[0]->GISLayerID(), layer->itemID());
    EXPECT_EQ(screen_.emptyTaps, std::vector<bool>{false});
    // Clears the selection so that the picking cases start without one.
    manager_->deselectAnyItemAnimated(false);

    struct Case {
        const char* what;
        // A set of bits: 0x2 matches the point layer, while 0x4 | 0x8 does not.
        uint32_t picking;
        bool picked;
    };
    const std::vector<Case> cases = {
        {"picking points: the feature", 0x2, true},
        {"picking lines and polygons: a point layer is passed over", 0x4 | 0x8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> got;
        // The block holds a reference to got, so endItemPicking() has to come before the pass
        // ends.
        manager_->beginItemPickingOfTypeWithBlock(
            c.picking, [&](const TRMapItemArray& items, TRLocationCoordinate) {
                for (const auto& item : items)
                    got.push_back(item->itemID());
                return true;
            });
        tapAt(at);
        EXPECT_EQ(got, c.picked ? std::vector<uint64_t>{memberID_} : std::vector<uint64_t>{});
        manager_->endItemPicking();
    }

    // Beside the feature: nothing.
    screen_.emptyTaps.clear();
    tapAt({at.x + 60, at.y + 60});
    EXPECT_TRUE(selected().empty());
    // The tap is reported either way; the flag tells a hit (false, as above) from a tap on nothing
    // (true).
    EXPECT_EQ(screen_.emptyTaps, std::vector<bool>{true});
}

} // namespace
