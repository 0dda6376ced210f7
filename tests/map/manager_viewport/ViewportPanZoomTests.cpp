/*
 * Checks how the map manager turns pan, zoom, projection, edit-mode and locating-mode requests
 * into camera moves and callbacks. Most tests take the fixture's camera(), set a level or centre,
 * clear what was recorded, make a request and then read shownRects(), pans or the screen's log. A
 * request that reframes the map shows up as a rect, while one that only moves the centre shows up
 * in pans. Insets reach the map through viewportScreen_, and several tests change them halfway, so
 * the order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ViewportTestSupport.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRUserShapes.h"
#include "store/settings/TRSettingsDAO.h"

using namespace viewport_test;

namespace {

// Builds a line that spans one degree each way, latitude 10 to 11 and longitude 20 to 21, so its
// bounding rect has real width and height. It is the counterpart to a single placemark, which the
// pans show as a square of fixed radius.
std::shared_ptr<TRUserPolyline> panZoomLine(uint64_t itemID) {
    std::vector<TRLocationCoordinate> points{{10, 20}, {10.5, 20.5}, {11, 21}};
    auto line = std::make_shared<TRUserPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size())));
    line->setItemID(itemID);
    return line;
}

double panZoomMidX(const TRMapRect& rect) {
    return rect.origin.x + rect.size.width / 2;
}
double panZoomMidY(const TRMapRect& rect) {
    return rect.origin.y + rect.size.height / 2;
}

double panZoomLevelShowing(const TRMapRect& rect, double viewWidth) {
    double scale = std::min(viewWidth / rect.size.width, viewWidth / rect.size.height);
    return std::round(std::log2(TRZoomScaleOnScreen(scale)) + 20);
}

} // namespace

// Adds nothing to ViewportTest but a suite name. GoogleTest builds a new fixture for each test, so
// insets and the camera do not carry over from one to the next.
class ViewportPanZoomTest : public ViewportTest {};

TEST_F(ViewportPanZoomTest, ZoomButtonsStepByFourOnTheWayInAndStopAtTheEnds) {
    struct Row {
        int64_t level;
        bool in;
        double factor; // 0: no zoom
    };
    // The step depends on both level and direction: zooming in goes by four at 11 but by two at
    // 12, while zooming out goes by four at 12 and by two at 13. Level 21 on the way in and level
    // 1 on the way out leave the map alone.
    const Row rows[] = {{11, true, 4},     {12, true, 2},    {20, true, 2},    {21, true, 0},
                        {12, false, 0.25}, {13, false, 0.5}, {3, false, 0.25}, {1, false, 0}};
    CameraMap& map = camera();
    for (const Row& row : rows) {
        SCOPED_TRACE(KSFormat("level %lld %s", (long long)row.level, row.in ? "in" : "out"));
        map.setDisplayLevel(row.level);
        ASSERT_EQ(map.displayZoomLevel(), row.level);
        map.clearCalls();
        // Read before the zoom, because the expected size is this one divided by the factor: 4
        // leaves a quarter of the width and height, 0.25 makes both four times larger.
        TRMapRect before = map.visibleMapRectExceptEdgeMargin(false);
        if (row.in)
            map.zoomInAnimated(true);
        else
            map.zoomOutAnimated(true);
        std::vector<TRMapRect> shown = shownRects();
        if (row.factor == 0) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NEAR(shown[0].size.width, before.size.width / row.factor, 1e-6 * before.size.width);
        EXPECT_NEAR(shown[0].size.height, before.size.height / row.factor,
                    1e-6 * before.size.height);
        // Around the viewport's centre, here the map's.
        EXPECT_NEAR(panZoomMidX(shown[0]), panZoomMidX(before), 1e-3);
        EXPECT_NEAR(panZoomMidY(shown[0]), panZoomMidY(before), 1e-3);
        auto calls = map.callsNamed("setVisibleMapRect");
        EXPECT_FALSE(calls[0].selected) << "no edge padding";
        EXPECT_TRUE(calls[0].animated);
    }
    map.setDisplayLevel(12);
    map.clearCalls();
    TRMapRect before = map.visibleMapRectExceptEdgeMargin(false);
    // From level 12 to 15 the scale grows by 2^3, so the width drops to an eighth in one shown
    // rect, not in a series of button steps.
    map.zoomToDisplayLevelAnimated(15, false);
    ASSERT_EQ(shownRects().size(), 1u);
    EXPECT_NEAR(shownRects()[0].size.width, before.size.width / 8, 1e-6);
}

// A coordinate outside is pulled in by shrinking its offset from the centre until it meets the
// inset rect. For (10, 10) the offset is (-150, -230); the two axes allow 140/150 and 220/230, the
// smaller factor is 140/150, and the point lands at about (20, 25.3).
TEST_F(ViewportPanZoomTest, APanBringsACoordinateTwentyPointsInsideTheEdgeOnTheLineFromTheCentre) {
    struct Row {
        KSGPoint from;
        KSGPoint landsAt; // where the coordinate is after the pan
        // False for a coordinate already inside the inset rect, border included: (20, 240) lies
        // exactly on the left edge and (299, 459) one point within the corner, and neither pans.
        bool moves;
    };
    // Viewport 320 x 480 with its centre at (160, 240); inset by 20 the rect
    // is x 20..300, y 20..460.
    const Row rows[] = {
        {{10, 240}, {20, 240}, true},
        {{310, 240}, {300, 240}, true},
        {{160, 470}, {160, 460}, true},
        {{160, -300}, {160, 20}, true},
        // Along the line from the centre: leaves through the left side at
        // y = 240 - 230 * 140 / 150.
        {{10, 10}, {20, 240 - 230.0 * 140 / 150}, true},
        {{20, 240}, {20, 240}, false},
        {{299, 459}, {299, 459}, false},
    };
    CameraMap& map = camera();
    map.setDisplayLevel(10);
    for (const Row& row : rows) {
        SCOPED_TRACE(KSFormat("from %f %f", row.from.x, row.from.y));
        // Each row has to start from (0, 0) again, because a pan moves CameraMap's centre and
        // coordinateAt converts the row's screen point with the centre of that moment.
        map.centre = TRMapPointForCoordinate({0, 0});
        map.pans.clear();
        TRLocationCoordinate target = map.coordinateAt(row.from);
        map.panToCoordinateInViewportAtCenterAnimated(target, false, false);
        EXPECT_EQ(map.pans.size(), row.moves ? 1u : 0u);
        // The target is a fixed coordinate, so converting it again after the pan shows where the
        // moved camera now puts it on screen.
        KSGPoint now = map.pointOf(target);
        EXPECT_NEAR(now.x, row.landsAt.x, 1e-6);
        EXPECT_NEAR(now.y, row.landsAt.y, 1e-6);
    }

    // At the centre of the rect, and of an inner rect of the container.
    map.centre = TRMapPointForCoordinate({0, 0});
    TRLocationCoordinate target = map.coordinateAt({30, 400});
    map.panToCoordinateInViewportAtCenterAnimated(target, true, false);
    EXPECT_NEAR(map.pointOf(target).x, 160, 1e-6);
    EXPECT_NEAR(map.pointOf(target).y, 240, 1e-6);
    // The rect is in container points: it starts at (100, 100) and measures 100 by 60, so its
    // centre is (150, 130).
    map.panToCoordinateInContainerRectAtCenterAnimated(target, {{100, 100}, {100, 60}}, true,
                                                       false);
    EXPECT_NEAR(map.pointOf(target).x, 150, 1e-6);
    EXPECT_NEAR(map.pointOf(target).y, 130, 1e-6);

    map.pans.clear();
    map.panToCoordinateInViewportAtCenterAnimated(TRLocationCoordinateInvalid, true, false);
    map.panToCoordinateOfTypeWithRegionRadiusAnimated(TRLocationCoordinateInvalid,
                                                      TRCoordinateTypeReal, 100, false);
    EXPECT_TRUE(map.pans.empty());
    // The calls have not been cleared since camera() built the map, so this also shows that the
    // valid pans above did not go through setVisibleMapRect.
    EXPECT_TRUE(shownRects().empty()) << "invalid coordinates do nothing";
}

TEST_F(ViewportPanZoomTest, TheViewportKeepsTheWholeSideWhenInsetsCoverIt) {
    struct Row {
        KSGEdgeInsets insets;
        KSGRect viewport;
    };
    // Insets run top, left, bottom, right. In the first row x is 20 and the width 320 - 20 - 40 =
    // 260, y is 10 and the height 480 - 10 - 30 = 440. In the other rows one axis has nothing left
    // (320 - 400, 480 - 500, and exactly 320 - 320), and that axis goes back to the full side
    // starting at 0.
    const Row rows[] = {
        {{10, 20, 30, 40}, {{20, 10}, {260, 440}}},
        {{0, 200, 0, 200}, {{0, 0}, {320, 480}}},
        {{300, 0, 200, 0}, {{0, 0}, {320, 480}}},
        {{0, 320, 0, 0}, {{0, 0}, {320, 480}}},
    };
    CameraMap& map = camera();
    for (const Row& row : rows) {
        viewportScreen_.viewportInsets = row.insets;
        EXPECT_EQ(map.viewportInContanerView(), row.viewport);
    }
    // The viewport's centre, not the container's, is the zoom's centre.
    viewportScreen_.viewportInsets = {0, 0, 0, 160};
    map.setDisplayLevel(14);
    // With 160 points cut off on the right, the viewport spans x 0 to 160 and its centre is at 80,
    // while the container's stays at 160.
    EXPECT_NEAR(map.pointOf(map.viewportCenterCoordinate()).x, 80, 1e-6);
    map.clearCalls();
    TRMapRect before = map.visibleMapRectExceptEdgeMargin(false);
    map.zoomInAnimated(false);
    ASSERT_EQ(shownRects().size(), 1u);
    TRMapPoint anchor = TRMapPointForCoordinate(map.viewportCenterCoordinate());
    // From level 14 the zoom doubles the scale about the anchor. The anchor keeps its place on
    // screen, so the distance from it to the middle of the shown rect halves.
    EXPECT_NEAR(panZoomMidX(shownRects()[0]), anchor.x + (panZoomMidX(before) - anchor.x) / 2,
                1e-3);

    // The width comes to 320 - 200 - 200 = -80, which is logged and replaced by the full 320. The
    // left inset still sets x to 200, unlike the viewport above, whose covered axis starts at 0
    // again.
    viewportScreen_.calloutInsets = {0, 200, 0, 200};
    EXPECT_EQ(map.calloutportInContanerView(), (KSGRect{{200, 0}, {320, 480}}));
    auto log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "calloutPort width invalid -80.000000"), log.end());
}

TEST_F(ViewportPanZoomTest, PanToVisibleItemsIsIgnoredFromLevelTenOnly) {
    struct Row {
        int64_t level;
        bool ignore;
        bool farAway;
        bool pans;
    };
    // A pan is dropped when three things hold together: the ignore flag is set, the level is at
    // least 10 and the items are already in view. The second row lowers the level, the fourth
    // clears the flag and the fifth adds the distant place, and each of those pans.
    const Row rows[] = {
        {10, true, false, false}, {9, true, false, true}, {14, true, false, false},
        {10, false, false, true}, {10, true, true, true},
    };
    CameraMap& map = camera();
    // Both places lie within 0.002 degrees of (0, 0), the centre that camera() starts with, while
    // item 3 is 40 degrees away on both axes.
    auto near1 = placemark(1, 0.001, 0.001, false), near2 = placemark(2, -0.001, -0.002, false);
    auto far = placemark(3, 40, 40, false);
    map.addItemsSelectedAnimated(TRMapItemArray{near1, near2, far}, false, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(
            KSFormat("level %lld ignore %d far %d", (long long)row.level, row.ignore, row.farAway));
        map.setDisplayLevel(row.level);
        map.clearCalls();
        platform::IndexSet ids{1, 2};
        if (row.farAway)
            ids.insert(3);
        map.panToExistItemsOfIDsIgnoreIfIntersectedAnimated(ids, row.ignore, true);
        std::vector<TRMapRect> shown = shownRects();
        ASSERT_EQ(shown.size(), row.pans ? 1u : 0u);
        if (!row.pans)
            continue;
        // The expected rect is the bare union of the items' accurate rects, without a margin. The
        // edge padding is requested through the recorded call's selected flag and is not part of
        // the rect.
        TRMapRect expected = TRMapRectNearestUnion(near1->accurateBoundingMapRect(),
                                                   near2->accurateBoundingMapRect());
        if (row.farAway)
            expected = TRMapRectNearestUnion(expected, far->accurateBoundingMapRect());
        EXPECT_EQ(shown[0], expected);
        EXPECT_TRUE(map.callsNamed("setVisibleMapRect")[0].selected) << "with edge padding";
    }

    // Ids the map does not hold, and a single place: the 300 m square.
    map.clearCalls();
    map.panToExistItemsOfIDsIgnoreIfIntersectedAnimated({77}, false, false);
    map.panToExistItemsOfIDsIgnoreIfIntersectedAnimated({}, false, false);
    EXPECT_TRUE(shownRects().empty());
    // Id 77 is not on the map and drops out, which leaves item 3 alone. The request then takes the
    // single-place path and shows a square of radius 300.
    map.panToExistItemsOfIDsIgnoreIfIntersectedAnimated({3, 77}, false, false);
    ASSERT_EQ(shownRects().size(), 1u);
    TRMapRect square = TRMapRectMakeWithCoordinateAndRadius(far->coordinate(), 300);
    EXPECT_NEAR(shownRects()[0].origin.x, square.origin.x, 1e-6);
    EXPECT_NEAR(shownRects()[0].origin.y, square.origin.y, 1e-6);
    EXPECT_NEAR(shownRects()[0].size.width, square.size.width, 1e-6);
}

TEST_F(ViewportPanZoomTest, PanToItemsShowsTheirUnionOrTheSquareAroundAPoint) {
    CameraMap& map = camera();
    auto a = placemark(1, 10, 10, false), b = placemark(2, 12, 14, false);
    auto line = panZoomLine(5);

    map.panToItemsAnimated(TRMapItemArray{a, b}, false);
    map.panToItemsAnimated(TRMapItemArray{a}, false);
    map.panToItemsAnimated(TRMapItemArray{}, false);
    // These places are 2 degrees apart across the 180th meridian and 358 degrees the other way.
    // Two degrees are 2/360 of the world's width, about 0.56 percent, so only the short way passes
    // the one percent limit below.
    auto west = placemark(3, 0, -179), east = placemark(4, 0, 179);
    map.panToItemsAnimated(TRMapItemArray{west, east}, false);
    std::vector<TRMapRect> shown = shownRects();
    // Four requests give three rects, because the empty array records nothing. The indexes
    // therefore stand for the pair, the single place and the west-east pair.
    ASSERT_EQ(shown.size(), 3u) << "nothing for no items";
    EXPECT_EQ(shown[0],
              TRMapRectNearestUnion(a->accurateBoundingMapRect(), b->accurateBoundingMapRect()));
    EXPECT_EQ(shown[1], TRMapRectMakeWithCoordinateAndRadius(a->coordinate(), 300));
    EXPECT_LT(shown[2].size.width, TRMapSizeWorld.width / 100) << "the short way over the seam";

    // A single item: a line shows its rect; a place zooms to the 200 m
    // square while the map shows more, else only centres.
    map.clearCalls();
    map.setDisplayLevel(8);
    map.panToItemCenterlizeZoomInAnimated(line, false, true, false);
    map.panToItemCenterlizeZoomInAnimated(a, false, true, false);
    shown = shownRects();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], line->accurateBoundingMapRect());
    EXPECT_EQ(shown[1], TRMapRectMakeWithCoordinateAndRadius(a->coordinate(), 200));

    map.clearCalls();
    map.setDisplayLevel(20);
    map.pans.clear();
    map.panToItemCenterlizeZoomInAnimated(a, false, true, false);
    EXPECT_TRUE(shownRects().empty());
    ASSERT_EQ(map.pans.size(), 1u);
    EXPECT_NEAR(map.pointOf(a->coordinate()).x, 160, 1e-6);
    EXPECT_NEAR(map.pointOf(a->coordinate()).y, 240, 1e-6);

    // Without zooming: centred in the viewport, or just brought there.
    viewportScreen_.viewportInsets = {0, 0, 0, 160};
    map.panToItemCenterlizeZoomInAnimated(b, true, false, false);
    EXPECT_NEAR(map.pointOf(b->coordinate()).x, 80, 1e-6);
    map.pans.clear();
    map.panToItemCenterlizeZoomInAnimated(a, false, false, false);
    ASSERT_EQ(map.pans.size(), 1u);
    // The recorded centre is the place's own coordinate, so the place lands in the middle of the
    // map at x 160. The centred pan just before had to aim elsewhere to put its place at x 80, the
    // middle of the inset viewport.
    EXPECT_EQ(map.pans[0], a->coordinate());
    // A null item is ignored even with both flags set, so the count stays at the one pan made
    // above.
    map.panToItemCenterlizeZoomInAnimated(nullptr, true, true, false);
    EXPECT_EQ(map.pans.size(), 1u);
}

TEST_F(ViewportPanZoomTest, ATiledMapSeenFromFarIsShownAtItsLowestLevel) {
    CameraMap& map = camera();
    map.setDisplayLevel(3);
    auto tiled = std::make_shared<TRMapOfflineTiledMap>();
    tiled->setItemID(40);
    tiled->setMinTileZoom(10);
    tiled->setMaxTileZoom(16);
    // 14.0625 degrees: 2^22 map points, so the whole map fits a 320 point
    // view at a level a few below 10.
    tiled->setRecordBoundingRegionWithType(TRCoordinateRegion{{-2, 100}, {2, 114.0625}},
                                           TRCoordinateTypeReal);
    TRMapRect rect = tiled->accurateBoundingMapRect();
    ASSERT_FALSE(TRMapRectIsNull(rect));
    int32_t minZoom = tiled->standardZoomForTileZoom(10);
    double before = panZoomLevelShowing(rect, 320);
    // Guards the premise of the first half: the whole map has to fit at a level below its lowest
    // one, or the checks that follow would not exercise the shrinking of the rect.
    ASSERT_LT(before, minZoom);

    map.panToItemCenterlizeZoomInAnimated(tiled, true, true, false);
    ASSERT_EQ(shownRects().size(), 1u);
    TRMapRect shown = shownRects()[0];
    // The factor 1.1 lowers the level by log2(1.1), about 0.14, and the rounding in
    // panZoomLevelShowing has to absorb that for the result to equal minZoom.
    EXPECT_EQ(panZoomLevelShowing(shown, 320), minZoom);
    // The rect shrinks about its own centre by a power of two for each missing level and then gets
    // a tenth more. Three levels short, for example, would leave 1.1 / 8 = 0.1375 of the map's
    // width.
    EXPECT_NEAR(shown.size.width, rect.size.width * 1.1 / std::exp2(minZoom - before), 1e-3);
    EXPECT_NEAR(panZoomMidX(shown), panZoomMidX(rect), 1e-3);
    EXPECT_NEAR(panZoomMidY(shown), panZoomMidY(rect), 1e-3);

    // Beyond its highest level the view is widened instead.
    tiled->setMinTileZoom(3);
    tiled->setMaxTileZoom(4);
    map.clearCalls();
    map.panToItemCenterlizeZoomInAnimated(tiled, true, true, false);
    ASSERT_EQ(shownRects().size(), 1u);
    // The value in before still holds, since only the tile zooms changed and not the region. It
    // now lies above the highest level, so the power of two widens the rect: two levels beyond
    // would give 4 * 1.1 = 4.4 times the width.
    int32_t maxZoom = tiled->standardZoomForTileZoom(4);
    ASSERT_GT(before, maxZoom);
    EXPECT_NEAR(shownRects()[0].size.width, rect.size.width * std::exp2(before - maxZoom) * 1.1,
                1e-3);
}

TEST_F(ViewportPanZoomTest, AnUnsupportedProjectionFallsBackToTheRoadMapAndIsSavedOnlyWhenChanged) {
    CameraMap& map = camera();
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    map.setMapProjectionID(14326);
    // The map must really be at 14326 first, so that the fallback to 13857 is a change. That
    // change has to reach the map, the global TRCurrentMapProjectionID and the saved setting
    // alike.
    ASSERT_EQ(map.mapProjectionID(), 14326u);
    takeLog();
    map.setMapProjectionID(999);
    EXPECT_EQ(map.mapProjectionID(), 13857u);
    EXPECT_EQ(TRCurrentMapProjectionID.load(), 13857u);
    EXPECT_EQ(settings.lastMapProjectionID(), 13857u);
    auto log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Try to set map projection to 999, which is not supported. reset to 13857 "
                        "instead."),
              log.end());

    // Already the road map: the log again, nothing written.
    settings.setLastMapProjectionID(3);
    map.setMapProjectionID(999);
    EXPECT_EQ(map.mapProjectionID(), 13857u);
    // The 3 written just above serves as a marker: it survives because the map was already at
    // 13857 and the fallback saved nothing.
    EXPECT_EQ(settings.lastMapProjectionID(), 3u);
    EXPECT_EQ(takeLog().size(), 1u);

    // With no tiled map shown the base layer decides.
    EXPECT_EQ(map.bestMapProjectionIDForCurrentVisibleMaps(),
              map.mapProjectionForCurrentMapTileLayer());
    EXPECT_FALSE(map.isAllVisibleMapsMatchMapProjection(0));
    map.changeMapTileLayerType(4);
    EXPECT_TRUE(map.isAllVisibleMapsMatchMapProjection(13857));
    EXPECT_EQ(map.mapTileLayerType(), 4);

    const std::pair<int64_t, const char*> icons[] = {{0, "menu_icon_layer_roadmap"},
                                                     {1, "menu_icon_layer_saterllite"},
                                                     {2, "menu_icon_layer_hybird"},
                                                     {3, "menu_icon_layer_terrain"},
                                                     {4, "menu_icon_layer_disable"}};
    for (const auto& [type, name] : icons)
        EXPECT_EQ(TRMapViewManager::iconNameForTiledLayerOfType(type), name);
    // Type 5 is one past the last type in the table and has no icon name.
    EXPECT_FALSE(TRMapViewManager::iconNameForTiledLayerOfType(5));
}

TEST_F(ViewportPanZoomTest, LeavingEditModeReportsAnUnsavedEditOnceThenTheModeChange) {
    CameraMap& map = camera();
    auto line = panZoomLine(1);
    map.addItemSelectedAnimated(line, false, false);
    map.setMapMode(1);
    map.beginEditItem(line);
    ASSERT_TRUE(map.currentEditingItem());
    map.setHasUnsavedEditing(true);
    // The set-up itself entered mode 1 and began an edit, so the log is emptied here to start with
    // the leaving of that mode.
    viewportScreen_.log.clear();
    viewportScreen_.operations.clear();
    // The first call reports the unsaved edit, then the changed edit item, then the mode. The
    // second repeats mode 0 and logs nothing. Going to 1 and back logs two mode changes but no
    // further operation, because the edit ended with the first call.
    map.setMapMode(0);
    map.setMapMode(0);
    map.setMapMode(1);
    map.setMapMode(0);
    ASSERT_EQ(viewportScreen_.operations.size(), 1u);
    EXPECT_EQ(viewportScreen_.operations[0].first, 8u);
    EXPECT_EQ(viewportScreen_.operations[0].second, line);
    EXPECT_EQ(viewportScreen_.log,
              (std::vector<std::string>{"operation 8", "didChangedEditItem", "didChangeMapMode 1 0",
                                        "didChangeMapMode 0 1", "didChangeMapMode 1 0"}));
    EXPECT_FALSE(map.currentEditingItem());
    EXPECT_FALSE(map.hasUnsavedEditing());
}

TEST_F(ViewportPanZoomTest, TheLastTiledMapWithAProjectionChoosesTheMapsProjection) {
    // A platform whose base layer is drawn in the road-map projection.
    class BaseLayerMap : public CameraMap {
    public:
        TRMapProjectionID mapProjectionForCurrentMapTileLayer() const override { return 13857; }
    };
    // Created directly because camera() builds a CameraMap and this test needs the override above.
    // The same screen serves as data source and delegate.
    auto map = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<BaseLayerMap>(
        KSGRect{{0, 0}, {320, 480}}, &viewportScreen_, &viewportScreen_, false);
    const TRCoordinateRegion region{{40, 10}, {50, 20}};

    // An image overlay is drawn into any projection: the base layer decides.
    auto overlay = std::make_shared<TRMapImageOverlay>();
    overlay->setItemID(30);
    overlay->setProjectionID(14326);
    overlay->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
    map->addItemSelectedAnimated(overlay, false, false);
    // The overlay does count as a tiled map. Its projection 14326 is merely left out of the
    // choice, which is why the next two checks still give 13857.
    ASSERT_EQ(map->allTiledMaps().size(), 1u);
    EXPECT_EQ(map->bestMapProjectionIDForCurrentVisibleMaps(), 13857u);
    EXPECT_TRUE(map->isAllVisibleMapsMatchMapProjection(13857));

    auto geographic = std::make_shared<TRMapOfflineTiledMap>();
    geographic->setItemID(41);
    geographic->setProjectionID(14326);
    geographic->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
    map->addItemSelectedAnimated(geographic, false, false);
    EXPECT_EQ(map->bestMapProjectionIDForCurrentVisibleMaps(), 14326u);
    EXPECT_FALSE(map->isAllVisibleMapsMatchMapProjection(13857));
    // Each candidate fails on one side: 13857 does not match the tiled map, and 14326 does not
    // match the base layer. Layer type 4 takes the base layer out of the comparison, and then
    // 14326 passes.
    EXPECT_FALSE(map->isAllVisibleMapsMatchMapProjection(14326)) << "the base layer differs";
    map->changeMapTileLayerType(4);
    EXPECT_TRUE(map->isAllVisibleMapsMatchMapProjection(14326)) << "base layer off";

    // Shown in its own projection, the map keeps it.
    map->setMapProjectionID(14326);
    EXPECT_EQ(map->bestMapProjectionIDForCurrentVisibleMaps(), 14326u);
    map->removeItemAnimated(geographic, false);
    map->removeItemAnimated(overlay, false);
    // With both items gone the answer falls back to the base layer's projection. The override
    // returns 13857 whatever the layer type is, so the type 4 set above makes no difference.
    EXPECT_EQ(map->bestMapProjectionIDForCurrentVisibleMaps(), 13857u);
    // This fixture's TearDown drains the main loop only if camera() was used, which is not the
    // case here, so queued work is run while the local map is still alive.
    platform::RunLoop::drainMain();
}

TEST_F(ViewportPanZoomTest, TypedCentresAndRegionsAreInTheMapsProjection) {
    CameraMap& map = camera();
    map.centre = TRMapPointForCoordinate({47.5, 8.25});
    TRCoordinate2D centre = map.centerCoordinateWithType();
    EXPECT_EQ(centre.type, TRCoordinateTypeReal);
    EXPECT_NEAR(centre.latlng.latitude, 47.5, 1e-9);
    EXPECT_NEAR(centre.latlng.longitude, 8.25, 1e-9);
    viewportScreen_.viewportInsets = {0, 0, 0, 160};
    EXPECT_NEAR(map.pointOf(map.viewportCenterCoordinateWithType().latlng).x, 80, 1e-6);
    // Without a delegate the viewport's centre is the map's.
    map.setDelegate(nullptr);
    EXPECT_NEAR(map.pointOf(map.viewportCenterCoordinate()).x, 160, 1e-6);
    map.setDelegate(&viewportScreen_);

    TRCoordinateRegionWithType region = map.visibleRegionWithTypeExceptEdgeMargin(true);
    EXPECT_EQ(region.type, TRCoordinateTypeReal);
    TRMapRect visible = map.visibleMapRectExceptEdgeMargin(true);
    TRLocationCoordinate topLeft = TRCoordinateForMapPoint(visible.origin);
    // Taking the larger latitude and smaller longitude keeps the check independent of which corner
    // is stored as northeast. The origin of a map rect is its top left, so it must match that
    // pair.
    EXPECT_NEAR(std::max(region.region.northeast.latitude, region.region.southwest.latitude),
                topLeft.latitude, 1e-9);
    EXPECT_NEAR(std::min(region.region.northeast.longitude, region.region.southwest.longitude),
                topLeft.longitude, 1e-9);

    // A coordinate of the map's own type, shown with its radius.
    map.clearCalls();
    map.panToCoordinateOfTypeWithRegionRadiusAnimated({10, 10}, TRCoordinateTypeReal, 500, true);
    ASSERT_EQ(shownRects().size(), 1u);
    EXPECT_EQ(shownRects()[0], TRMapRectMakeWithCoordinateAndRadius({10, 10}, 500));
    EXPECT_TRUE(map.callsNamed("setVisibleMapRect")[0].selected) << "with edge padding";
}

TEST_F(ViewportPanZoomTest, TheLocatingModeDrivesThePositionMarker) {
    CameraMap& map = camera();
    map.setDisplayLevel(16);
    TRLocationFix fix;
    fix.coordinate = {47.37, 8.54};
    fix.horizontalAccuracy = 10;
    fix.timestamp = 1700000000;
    map.updateUserLocation(fix);
    // Work queued on the main loop by the new location runs here, before the marker is read.
    platform::RunLoop::drainMain();
    auto marker = map.currentUserPositionAnnotation();
    ASSERT_TRUE(marker);
    struct Row {
        int32_t mode;
        int32_t status;
        bool headingLight;
        bool pans;
        bool indicator;
        bool heard;
    };
    // The order counts, since each row starts from the mode of the row before. Setting 14 twice
    // shows that a repeated mode neither pans nor notifies, while the marker keeps its state. In
    // these rows the heading light goes with 14 and 30, the pan with a change to 14, 10 or 30, and
    // mode 0 ends the indication.
    const Row rows[] = {
        {2, 1, false, false, true, true},  {14, 1, true, true, true, true},
        {14, 1, true, false, true, false}, {10, 1, false, true, true, true},
        {0, 3, false, false, false, true}, {30, 1, true, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(KSFormat("mode %d", row.mode));
        // Saved before the switch, because the screen is expected to hear the pair of old and new
        // mode.
        int32_t before = map.userLocatingMode();
        map.pans.clear();
        viewportScreen_.locatingModes.clear();
        map.setUserLocatingMode(row.mode);
        EXPECT_EQ(map.userLocatingMode(), row.mode);
        EXPECT_EQ(marker->status(), row.status);
        EXPECT_EQ(marker->showHeadingLight(), row.headingLight);
        ASSERT_EQ(map.pans.size(), row.pans ? 1u : 0u);
        if (row.pans)
            EXPECT_EQ(map.pans[0], marker->coordinate());
        EXPECT_EQ(map.isIndicatingItem(marker), row.indicator);
        if (row.heard)
            EXPECT_EQ(viewportScreen_.locatingModes,
                      (std::vector<std::pair<int32_t, int32_t>>{{before, row.mode}}));
        else
            EXPECT_TRUE(viewportScreen_.locatingModes.empty());
    }
}
