/*
 * Pins down what a map view manager does through its own base methods: the lists it keeps without
 * a map view, the views and screen queries of its creation, the main manager's say over the road
 * map projection, and the fallback for unsupported projections. The first test builds a plain
 * manager, while others use the fixture's recording one, which map() creates on first use.
 * Projection settings are shared by the process, so tests that change them set them back.
 */
#include <gtest/gtest.h>

#include "ManagerTestSupport.h"
#include "map/manager/TRMapViewManager.h"
#include "model/document/TRUserItemImportOptions.h"
#include "store/settings/TRSettingsDAO.h"

using namespace map_test;

namespace {

// The main map of a platform whose road map uses another projection.
class HooksRoadMapMap : public RecordingMapViewManager {
public:
    // Differs from the base answer of 13857, so the result shows which manager was asked.
    TRMapProjectionID mapProjectionForTileLayerTypeRoadMap() const override { return 3; }
};

} // namespace

class HooksTest : public ManagerTest {};

TEST_F(HooksTest, TheBaseHooksKeepListsButDrawNothingAndFliesStillComplete) {
    auto base = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager(
        KSGRect{{0, 0}, {320, 480}}, &screen_, &screen_, false);
    EXPECT_EQ(base->type(), 0);
    EXPECT_FALSE(base->mapView());
    // The two lie 0.0001 degrees apart and so form one group: one visible item, but two in the
    // stored count, which leaves the group itself out.
    auto a = placemark(1, 10, 10), b = placemark(2, 10.0001, 10.0001);
    base->addItemsSelectedAnimated(TRMapItemArray{a, b}, true, true);
    EXPECT_EQ(base->countOfVisibleItems(), 1u) << "the group";
    EXPECT_EQ(base->myMapItemCount(), 2u);
    // Both start values are the opposite of what is expected, so a completion that never runs
    // fails the test.
    int completions = 0;
    bool finished = true;
    base->flyItemFromCoordinateToCoordinateCompletion(a, {10, 10}, {11, 11}, [&](bool done) {
        completions++;
        finished = done;
    });
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(TRMapRectIsNull(base->visibleMapRectExceptEdgeMargin(true)));
    EXPECT_EQ(base->screenZoomScale(), 0) << "no map view answers";
    EXPECT_EQ(base->mapProjectionForTileLayerTypeRoadMap(), 13857u);
    EXPECT_FALSE(base->isSelectedItem(a));
    EXPECT_FALSE(base->allSelectedItems());
    EXPECT_FALSE(TRLocationCoordinateIsValid(base->centerCoordinate()));
    // With no map to draw, the regrouping of the new group still runs.
    platform::RunLoop::runMainUntil([&] { return !base->isAutoGroupingBusy(); }, 10);
    // TearDown waits for map_, which this test never creates, so base has to finish its queued
    // work here while it is still alive.
    platform::RunLoop::drainMain();
}

TEST_F(HooksTest, CreationAsksTheScreenAndBuildsTheViews) {
    // The setting and the cleared log must come before map(), because that call creates the
    // manager.
    TRSettingsDAO::sharedDAO().setLastMapProjectionID(0);
    screen_.log.clear();
    RecordingMapViewManager& created = map();
    EXPECT_EQ(screen_.log, (std::vector<std::string>{"initialMapTileLayerType", "initialRegion"}));
    EXPECT_EQ(created.mapProjectionID(), 13857u);
    EXPECT_TRUE(created.isSnapWhenEditingEnable());
    auto container = created.mapContainerView();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->frame().size, (KSGSize{320, 480}));
    EXPECT_TRUE(container->isUserInteractionEnabled());
    EXPECT_TRUE(container->needsLayout());
    ASSERT_EQ(container->subviews().size(), 3u);
    EXPECT_EQ(container->subviews()[0], created.mapView());
    EXPECT_EQ(created.scaleRulerView()->order(), 1);
    EXPECT_EQ(created.scaleRulerView()->imageName(), "scale_ruler_bg");
    EXPECT_EQ(created.scaleRulerDistanceView()->order(), 2);

    // A deliberately wrong frame: layoutMapView has to replace it with the container's full 640 by
    // 960.
    created.mapView()->setFrame({{5, 5}, {10, 10}});
    container->setFrame({{0, 0}, {640, 960}});
    created.layoutMapView();
    EXPECT_EQ(created.mapView()->frame(), (KSGRect{{0, 0}, {640, 960}}));

    KSGRect port = created.calloutportInContanerView();
    EXPECT_EQ(port, (KSGRect{{0, 0}, {640, 960}}));
}

TEST_F(HooksTest, TheMainManagerAnswersTheRoadMapProjection) {
    ASSERT_FALSE(TRMapViewManager::mainMapViewManager());
    {
        auto main =
            TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<HooksRoadMapMap>(
                KSGRect{{0, 0}, {320, 480}}, &screen_, &screen_, true);
        EXPECT_EQ(TRMapViewManager::mainMapViewManager(), main);
        EXPECT_EQ(TRMapProjectionForTileLayerTypeRoadMap(), 3u);
        auto other = makeRecordingMap(screen_, false);
        EXPECT_EQ(TRMapViewManager::mainMapViewManager(), main) << "only the main one sets it";
    }
    // Leaving the block released the main manager, so the global reference does not keep it alive
    // and the projection falls back to 13857.
    EXPECT_FALSE(TRMapViewManager::mainMapViewManager());
    EXPECT_EQ(TRMapProjectionForTileLayerTypeRoadMap(), 13857u);
    TRSetMapProjectionForTileLayerTypeRoadMapHook({});
}

TEST_F(HooksTest, ProjectionsAndLocatingModesOfTheBase) {
    map().setMapProjectionID(999);
    EXPECT_EQ(map().mapProjectionID(), 13857u);
    auto log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Try to set map projection to 999, which is not supported. reset to 13857 "
                        "instead."),
              log.end());
    map().setMapProjectionID(3);
    EXPECT_EQ(TRCurrentMapProjectionID.load(), 3u);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().lastMapProjectionID(), 3u);
    // TearDown puts back the current projection but not the saved setting, which would otherwise
    // stay at 3.
    map().setMapProjectionID(13857);

    // Showing a rect leaves auto-centre mode.
    map().setUserLocatingMode(10);
    map().setVisibleMapRectAnimated(TRMapRectWorld, false);
    EXPECT_EQ(map().userLocatingMode(), 2);
}
