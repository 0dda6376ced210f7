#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OverlayControllerTestSupport.h"
#include "OverlayInfoTestSupport.h"
#include "app/overlay/TRPageTitleInfoView.h"
#include "app/overlay/TRPropertyInfoView.h"
#include "browser/picker/TRItemPickerInfoView.h"
#include "browser/picker/TRItemSlot.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/RecordingMapViewManager.h"

using namespace overlay_info_test;
using namespace overlay_test;

namespace {

class OverlaySummaryTest : public OverlayMapTest {
protected:
    std::shared_ptr<TRPropertyInfoView> summary(int64_t rowID = 4) const {
        return overlay->infoViewContainer()->subviewOfIDAs<TRPropertyInfoView>(rowID);
    }
    std::vector<uint64_t> cellIDs(int64_t rowID = 4) const {
        std::vector<uint64_t> ids;
        if (auto row = summary(rowID))
            for (const auto& cell : row->cells())
                ids.push_back(cell->cellID());
        return ids;
    }
    std::string cellValue(uint64_t cellID, int64_t rowID = 4) const {
        auto row = summary(rowID);
        auto cell = row ? row->existCellForID(cellID) : nullptr;
        return cell ? cell->value() : "<none>";
    }

    // The data-point handle of point `index` of a shape.
    static std::shared_ptr<TRMapControlPoint> handleOf(const std::shared_ptr<TRMapPolyline>& shape,
                                                       uint32_t index) {
        TRCoordinate4D at;
        at.latlng = shape->coordinateList()->coordinate3DAtIndex(index).latlng;
        auto point =
            std::make_shared<TRMapControlPoint>(at, index, true, TRControlPointOperationNone, 1);
        point->setTargetItem(shape);
        return point;
    }
};

} // namespace

// Which cells the summary under the title gets, by what is selected and
// the map's mode; the distances of a handle of an open line are straight
// (with bearing) to a direct neighbour at the ends, else along the line.
TEST_F(OverlaySummaryTest, SummaryCellsFollowTheSelection) {
    struct SummaryCase {
        const char* name;
        std::function<std::shared_ptr<TRItem>()> select;
        std::vector<uint64_t> cells;
    };
    const std::vector<double> six = {0, 100, 250, 450, 700, 1000};
    std::shared_ptr<TRUserPolyline> line;
    auto lineHandle = [&](uint32_t index) {
        return [&, index]() -> std::shared_ptr<TRItem> {
            line = storedLine(six);
            return handleOf(line, index);
        };
    };
    const std::vector<SummaryCase> cases = {
        {"a track without times or altitudes, browsing",
         [&] {
             return storedLine({0, 300, 500});
         },
         {17, 52}},
        {"handle 0 of an open line of six", lineHandle(0), {20, 21}},
        {"handle 1", lineHandle(1), {18, 20, 21}},
        {"handle 2", lineHandle(2), {18, 19, 20, 21}},
        {"handle 4, before the last", lineHandle(4), {18, 19, 21}},
        {"handle 5, the last", lineHandle(5), {18, 19}},
        {"a handle of a polygon",
         [&]() -> std::shared_ptr<TRItem> {
             auto polygon = std::make_shared<TRUserPolygon>(overlayLineNorth({0, 100, 200}));
             polygon->setTitle("Field");
             addToParent(polygon, TRUserCategoryIDUserRoot);
             return handleOf(polygon, 1);
         },
         {}},
        {"a polygon while editing",
         [&]() -> std::shared_ptr<TRItem> {
             map->setMapMode(1);
             auto polygon = std::make_shared<TRUserPolygon>(overlayLineNorth({0, 100, 200}));
             addToParent(polygon, TRUserCategoryIDUserRoot);
             return polygon;
         },
         {14, 13}},
        {"the position, browsing, not recording",
         [&]() -> std::shared_ptr<TRItem> {
             TRLocationFix fix;
             fix.coordinate = kOverlayStart;
             fix.horizontalAccuracy = 10;
             fix.verticalAccuracy = 10;
             fix.timestamp = 1000;
             map->updateUserLocation(fix);
             map->setUserLocatingMode(2 | 4);
             return map->currentUserPositionAnnotation();
         },
         {4, 8, 7, 9, 10}},
        {"a circle",
         [&]() -> std::shared_ptr<TRItem> {
             auto circle = std::make_shared<TRMapCircle>(
                 TRCoordinate2D{kOverlayStart, TRCoordinateTypeReal}, 120);
             return circle;
         },
         {16, 15, 14}},
        {"an ellipse, browsing",
         [&]() -> std::shared_ptr<TRItem> {
             auto ellipse = std::make_shared<TRMapEllipse>();
             ellipse->setRecordBoundingRegionWithType(
                 TRCoordinateRegionWithType{{{46.94, 7.44}, {46.95, 7.46}}, TRCoordinateTypeReal});
             return ellipse;
         },
         {28, 14, 15}},
        {"a rectangle",
         [&]() -> std::shared_ptr<TRItem> {
             auto rectangle = std::make_shared<TRMapRectangle>();
             rectangle->setRecordBoundingRegionWithType(
                 TRCoordinateRegionWithType{{{46.94, 7.44}, {46.95, 7.46}}, TRCoordinateTypeReal});
             return rectangle;
         },
         {28}},
        {"the position while recording, editing",
         [&]() -> std::shared_ptr<TRItem> {
             startRecording();
             map->setMapMode(1);
             map->updateUserLocation(TRLocationFix{});
             return std::make_shared<TRMapCurrentPositionAnnotation>(1);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        map = map_test::makeRecordingMap(mapScreen);
        makeOverlay(c.select());
        EXPECT_EQ(cellIDs(), c.cells);
        if (c.cells.empty()) {
            // A summary without cells takes no room.
            ASSERT_TRUE(summary());
            EXPECT_EQ(summary()->heightThatFitsRowWidth(359), 0);
        }
        overlay.reset();
        stopRecording();
    }
}

// The texts of a handle's neighbour distances: straight with bearing to a
// direct neighbour, along the line over the points between otherwise.
TEST_F(OverlaySummaryTest, HandleDistancesAreStraightOrAlongTheLine) {
    auto line = storedLine({0, 100, 250, 450, 700, 1000});
    const auto& list = *line->coordinateList();
    auto straight = [&](uint32_t from, uint32_t to) {
        return TRStringFromDistanceAndBearingInStyle(list.coordinate3DAtIndex(from),
                                                     list.coordinate3DAtIndex(to), false, true);
    };
    makeOverlay(handleOf(line, 2));
    EXPECT_EQ(cellValue(18), TRStringFromDistance(true, 250));
    EXPECT_EQ(cellValue(19), straight(2, 1));
    EXPECT_EQ(cellValue(20), straight(2, 3));
    EXPECT_EQ(cellValue(21), TRStringFromDistance(true, 750));
    makeOverlay(handleOf(line, 1));
    EXPECT_EQ(cellValue(18), straight(1, 0));
    makeOverlay(handleOf(line, 4));
    EXPECT_EQ(cellValue(21), straight(4, 5));
}

// A track being recorded leaves its length and duration to the track row
// and still shows its altitudes.
TEST_F(OverlaySummaryTest, ARecordedTrackShowsItsAltitudesOnly) {
    startRecording();
    for (int i = 0; i < 6; ++i) {
        TRLocationFix fix;
        fix.coordinate = overlayNorth(40.0 * i);
        fix.altitude = 500 + 10 * (i % 3);
        fix.horizontalAccuracy = 5;
        fix.verticalAccuracy = 5;
        fix.speed = 2;
        fix.timestamp = 1000 + 20 * i;
        recorder->trackLocationWithCoordinateType(fix, TRCoordinateTypeReal);
    }
    auto track = recorder->trackPath();
    ASSERT_TRUE(track);
    ASSERT_TRUE(track->coordinateDimension() & 2);
    makeOverlay(track);
    auto cells = cellIDs();
    for (uint64_t id : {22, 23, 24, 25})
        EXPECT_NE(std::find(cells.begin(), cells.end(), id), cells.end()) << id;
    for (uint64_t id : {17, 27, 52})
        EXPECT_EQ(std::find(cells.begin(), cells.end(), id), cells.end()) << id;
}

// A stored track up 30 m and down 30 m again shows its climb as a rise and
// its descent as a fall, with the sign the item's detail rows give it.
TEST_F(OverlaySummaryTest, ATracksDescentHasTheDetailRowsSign) {
    auto list = std::make_shared<TRCoordinateList>(4, 7, 2);
    const float altitudes[] = {500, 530, 500, 500};
    for (int i = 0; i < 4; ++i)
        list->addCoordinateOfTypeAltitudeTimestamp(overlayNorth(100.0 * i), TRCoordinateTypeReal,
                                                   altitudes[i], 1000 + 60 * i);
    auto track = std::make_shared<TRUserTrackPath>();
    track->setCoordinateListStartTimeEndTime(list, 1000, 1180);
    track->setTitle("Hill");
    addToParent(track, TRUserCategoryIDUserRoot);
    makeOverlay(track);
    EXPECT_EQ(cellValue(24), TRStringFromAltitude(30));
    EXPECT_EQ(cellValue(25), TRStringFromAltitude(-30));
    EXPECT_NE(cellValue(25), cellValue(24));
}

// The estimate is counted off the main thread; a count that comes back
// after the page was rebuilt (a newer loading tag) is dropped, and one
// that comes back after the page was left touches nothing.
TEST_F(OverlaySummaryTest, ALateEstimateIsDropped) {
    platform::RunLoop::drainMain();
    makeOverlay(nullptr, 4);
    EXPECT_EQ(rows(), (std::vector<int64_t>{12, 15, 14}));
    EXPECT_EQ(cellIDs(15), (std::vector<uint64_t>{47, 48}));
    EXPECT_EQ(cellValue(47, 15), "N/A");
    // Wait for the count to be queued back, then rebuild before it runs.
    while (!platform::RunLoop::hasPendingMain())
        std::this_thread::yield();
    summary(15)->startAsynchronizeLoading();
    platform::RunLoop::drainMain();
    EXPECT_EQ(cellValue(47, 15), "N/A");

    overlay->updateDownloadSetEstimationInfo();
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return cellValue(47, 15) != "N/A"; }, 10));
    EXPECT_EQ(cellValue(47, 15), "0");
    EXPECT_EQ(cellValue(48, 15), "~0");

    overlay->updateDownloadSetEstimationInfo();
    overlay.reset();
    platform::RunLoop::runMainUntil([] { return false; }, 0.2);
}

// The zoom page offers the base map's levels (0 to 20 when its range is
// upside down) and keeps only the condition's levels inside them.
TEST_F(OverlaySummaryTest, ZoomLevelsAreCleanedToTheMapsRange) {
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto& condition = *downloads->preparingCondition();
    auto base = std::make_shared<TRMapOnlineTiledMap>();
    condition.setBaseMap(base);
    struct ZoomCase {
        int32_t min, max;
        std::vector<int64_t> stored;
        int64_t low, high;
        std::vector<int64_t> kept;
    };
    const std::vector<ZoomCase> cases = {
        {3, 12, {1, 2, 5, 12, 13, 18}, 3, 12, {5, 12}},
        {15, 4, {0, 20, 21}, 0, 20, {0, 20}},
        {-5, 2000000000, {0, 31}, 0, 30, {0}},
    };
    for (const auto& c : cases) {
        base->setMinTileZoom(c.min);
        base->setMaxTileZoom(c.max);
        auto stored = KSIntegerSet::integerSetFromNumbers(c.stored);
        condition.setZoomLevels(stored.get());
        int64_t low = -1, high = -1;
        KSIntegerSet kept = TROnMapOverlayViewController::cleanedDownloadZoomLevels(&low, &high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        std::vector<int64_t> got;
        condition.zoomLevels().enumerateIntegersUsingBlock(
            [&](int64_t level, bool*) { got.push_back(level); });
        EXPECT_EQ(got, c.kept);
        EXPECT_EQ(kept.count(), c.kept.size());
    }
}

// The running download's page: its texts follow the manager's status, and
// without a downloading map its figures are those of an empty record.
TEST_F(OverlaySummaryTest, DownloadingPageRows) {
    makeOverlay(nullptr, 5);
    EXPECT_EQ(rows(), (std::vector<int64_t>{12, 16, 17}));
    auto title = overlay->infoViewContainer()->subviewOfIDAs<TRPageTitleInfoView>(12);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->titleLabel()->text(), "DownloadMap_Downloading_Title_Stopped");
    EXPECT_EQ(cellIDs(16), (std::vector<uint64_t>{49, 50, 51}));
    EXPECT_EQ(cellValue(50, 16), "0%");
    EXPECT_EQ(cellValue(51, 16), "0");
}

// The region page's next step waits for a region with width and height.
TEST_F(OverlaySummaryTest, RegionNextStepNeedsARealRegion) {
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto& condition = *downloads->preparingCondition();
    condition.setBaseMap(std::make_shared<TRMapOnlineTiledMap>());
    struct RegionCase {
        const char* name;
        std::shared_ptr<TRMapShape> edge;
        bool enabled;
    };
    const std::vector<RegionCase> cases = {
        {"no region", nullptr, false},
        {"an empty polygon", std::make_shared<TRMapPolygon>(), false},
        {"a line north only (no width)",
         std::make_shared<TRMapPolygon>(overlayLineNorth({0, 100, 200})), false},
        {"a triangle", std::make_shared<TRMapPolygon>([] {
             std::vector<TRLocationCoordinate> points = {
                 kOverlayStart, overlayNorth(300),
                 TRCoordinateAtDistanceAndAzimuth(kOverlayStart, M_PI / 2, 300)};
             return std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal, 2,
                                                       uint32_t(points.size()));
         }()),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        condition.setEdgeShape(c.edge);
        makeOverlay(nullptr, 3);
        EXPECT_EQ(rows(), (std::vector<int64_t>{12}));
        auto next = overlay->toolViewOfID(46);
        ASSERT_TRUE(next);
        ASSERT_TRUE(next->button());
        EXPECT_EQ(next->button()->isEnabled(), c.enabled);
    }
}

// The zoom page lists the map's levels and selects the condition's; a
// rebuild after the user changed the selection shows the condition's
// levels again.
TEST_F(OverlaySummaryTest, ZoomPickerShowsTheConditionsLevelsAgainOnRebuild) {
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto& condition = *downloads->preparingCondition();
    auto base = std::make_shared<TRMapOnlineTiledMap>();
    base->setMinTileZoom(15);
    base->setMaxTileZoom(4); // upside down: levels 0 to 20
    condition.setBaseMap(base);
    auto stored = KSIntegerSet::integerSetFromNumbers(std::vector<int64_t>{2, 3, 25});
    condition.setZoomLevels(stored.get());
    makeOverlay(nullptr, 4);
    auto picker = overlay->infoViewContainer()->subviewOfIDAs<TRItemPickerInfoView>(14);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->collectionView());
    auto* grid = picker->collectionView();
    EXPECT_EQ(grid->selectedIndexes(), (std::set<uint64_t>{2, 3}));
    grid->deselectCellWithIndex(2, false);
    grid->selectCellWithIndex(9, false);
    overlay->reloadAllInfoViews();
    EXPECT_EQ(overlay->infoViewContainer()->subviewOfIDAs<TRItemPickerInfoView>(14), picker);
    EXPECT_EQ(grid->selectedIndexes(), (std::set<uint64_t>{2, 3}));
    std::vector<int64_t> kept;
    condition.zoomLevels().enumerateIntegersUsingBlock(
        [&](int64_t level, bool*) { kept.push_back(level); });
    EXPECT_EQ(kept, (std::vector<int64_t>{2, 3}));
}

// A picture of the zoom-level page with its estimate and its levels.
TEST_F(OverlaySummaryTest, ZoomLevelPagePicture) {
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto base = std::make_shared<TRMapOnlineTiledMap>();
    base->setMinTileZoom(3);
    base->setMaxTileZoom(14);
    downloads->preparingCondition()->setBaseMap(base);
    // The fixed test metrics make digits of the large level font narrower
    // than they draw, so the picture would show each level cut to "...":
    // this picture is measured as the program measures.
    platform::setTextMeasurerForTesting(nullptr);
    makeOverlay(nullptr, 4);
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return cellValue(47, 15) != "N/A"; }, 10));
    overlay->presentInViewViewport(window, platform::Rect{0, 20, 375, 480});
    driver->settle();
    renderAndKeep("overlay-download-zoom-levels.png");
    EXPECT_EQ(tools(), (std::vector<int64_t>{45, 52, 44}));
    auto picker = overlay->infoViewContainer()->subviewOfIDAs<TRItemPickerInfoView>(14);
    ASSERT_TRUE(picker && picker->collectionView());
    std::set<std::string> levels;
    for (const auto& view : picker->collectionView()->subviews())
        if (auto* slot = dynamic_cast<TRItemSlot*>(view.get()); slot && slot->titleLabel())
            levels.insert(slot->titleLabel()->text());
    EXPECT_EQ(levels, (std::set<std::string>{"3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                             "13", "14"}));
}
