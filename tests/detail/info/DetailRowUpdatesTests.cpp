/*
 * Checks how a detail screen changes its information rows once they are built: direct text and
 * integer updates, inserting and removing rows, and the handlers for location, time zone, geometry
 * and reminder changes. The tests compare two sides, the row model (textOf, rowOf, idsOf) and the
 * cell on display (shown). A screen has cells to look at after show has put it in a window;
 * screens that are just opened are checked through their model. After a change that moves rows or
 * scrolls, the driver settles before cells or table counts are read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/info/DetailInfoScreenSupport.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/screen/TRDetailTitleView.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "store/format/TRMeasurementFormatter.h"
#include "support/RecordingMapViewManager.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"

using namespace detail_info_test;
using F = TRDetailValueFormatter;
using platform::IndexPath;
using Ids = std::vector<int64_t>;

namespace {

// A value cell of its own kind: text updates leave it to a reload.
class OwnValueCell : public TRSimpleCell {
public:
    // Value1 is a style with a detail label, which the altitude row's text is written to.
    OwnValueCell() : TRSimpleCell(platform::TableViewCellStyle::Value1, "own") {}
    std::string className() const override { return "OwnValueCell"; }
};

// The detail screen, drawing its altitude row with a cell of its own kind.
class OwnAltitudeCellScreen : public TRDetailInfoViewController {
public:
    // Takes over one row and hands the others to the base class, so plain and own cells stand in
    // the same table and can be compared after one update.
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& table, IndexPath path) override {
        // The section is tested first because path.row is an index into informations() for this
        // section alone.
        if (path.section == TRDetailInfoSectionInformations &&
            informations()[size_t(path.row)]->cellID() == TRDetailCellIDAltitude) {
            // A new cell is made on each call instead of reusing one, so its text is the model's
            // text at the moment the row comes into view.
            auto cell = std::make_shared<OwnValueCell>();
            cell->detailTextLabel()->setText(
                informations()[size_t(path.row)]->textValue().value_or(""));
            return cell;
        }
        return TRDetailInfoViewController::tableViewCellForRowAtIndexPath(table, path);
    }
};

// The screen shown in a phone window, under a navigation.
class DetailRowUpdatesTest : public DetailInfoStoreTest {
protected:
    // The main map manager is global state, so it is cleared before the fixture lets go of its own
    // map. The navigation is released before the window closes, and the base class, which was set
    // up first, is torn down last.
    void TearDown() override {
        TRMapViewManager::setMainMapViewManager(nullptr);
        map_.reset();
        navigation_.reset();
        closeTestWindow(window_, driver_);
        DetailInfoStoreTest::TearDown();
    }

    // Fills window_, navigation_ and driver_, so a test has one shown screen at a time and must
    // call this before it uses driver_. The default height has room for the rows most tests read;
    // a smaller one leaves lower rows without cells.
    void show(const std::shared_ptr<TRDetailInfoViewController>& screen, double height = 844) {
        window_ = platform::Window::makeWindow(platform::Size{390, height}, 2);
        navigation_ = std::make_shared<platform::NavigationController>(screen);
        navigation_->setNavigationBarHidden(true);
        showInTestWindow(window_, driver_, navigation_);
    }
    // The text a visible cell of the row shows; "(off screen)" without one.
    std::string shown(TRDetailInfoViewController& screen, int64_t cellID) {
        // The index is looked up again on each call, since inserted or removed rows shift the ones
        // below them.
        int64_t index = screen.firstCellRowIndexForInformationWithCellID(cellID);
        auto cell = screen.tableView()->cellForRowAtIndexPath(
            IndexPath::indexPathForRowInSection(index, TRDetailInfoSectionInformations));
        if (!cell)
            return "(off screen)";
        // A cell without a detail label gets its own text, so that it can't be mistaken for a
        // label that is empty.
        return cell->detailTextLabel() ? cell->detailTextLabel()->text() : "(no label)";
    }
    // Each call makes and stores a separate item with the same title and position. Two results
    // differ just by identity, which the reminder test relies on.
    std::shared_ptr<TRUserPlacemark> storedPlacemark() {
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle(std::string("Hut"));
        place->setRecordCoordinateRecordType({47.5, 11.25}, TRCoordinateTypeReal);
        add(place);
        return place;
    }
    // The main map, its position marker put at the fix.
    std::shared_ptr<TRMapCurrentPositionAnnotation> fix(TRLocationCoordinate at, double altitude,
                                                        double accuracy, double speed) {
        // The map is made on the first call and kept. A later fix therefore goes to the same map,
        // and a test can hold on to the marker from the first call.
        if (!map_)
            map_ = map_test::makeRecordingMap(mapScreen_, true);
        TRLocationFix location;
        location.coordinate = at;
        location.altitude = altitude;
        location.horizontalAccuracy = accuracy;
        // Twice the horizontal value, so that the two accuracy rows can't be swapped unnoticed: a
        // fix with accuracy 8 must give "8 meters" in row 25 and "16 meters" in row 26.
        location.verticalAccuracy = accuracy * 2;
        location.speed = speed;
        location.timestamp = 1622548800;
        map_->updateUserLocation(location);
        // Runs the work queued on the main loop before the marker is fetched.
        platform::RunLoop::drainMain();
        return map_->currentUserPositionAnnotation();
    }

    // Declared before map_, which is built on it. Members are destroyed in reverse order, so the
    // screen is still there when the map goes.
    map_test::RecordingMapScreen mapScreen_;
    std::shared_ptr<map_test::RecordingMapViewManager> map_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::TestDriver> driver_;
    std::shared_ptr<platform::NavigationController> navigation_;
};

} // namespace

// Follows one coordinate change through three kinds of row: visible plain cells, a row outside the
// window, and a row whose cell is of another kind.
TEST_F(DetailRowUpdatesTest, CoordinateUpdateReachesOnlyVisibleCells) {
    auto place = storedPlacemark();
    auto screen = std::make_shared<OwnAltitudeCellScreen>();
    screen->setOpenMode(TRDetailOpenModeView);
    screen->setItem(place);
    // At 260 high the window shows the latitude row (4) but not the altitude row (23). The two
    // checks before the update make sure of this, as the rest of the test depends on it.
    show(screen, 260);
    TRCoordinate3D moved{{-33.856784, 151.215297}, TRCoordinateTypeReal, 42};
    ASSERT_NE(shown(*screen, 4), "(off screen)");
    EXPECT_EQ(shown(*screen, 23), "(off screen)");
    screen->updateItemCoordinateRefreshUI(moved, true);
    driver_->settle();

    // The model has every row; the visible plain cells show them.
    EXPECT_EQ(textOf(*screen, 4), F::formattedLatitue(moved.latlng));
    // The copy value carries a sign where the cell shows a letter: -33.856784 is copied as
    // "-33.856784" and displayed as "S 33.856784".
    EXPECT_EQ(rowOf(*screen, 4)->valueForCopy(), "-33.856784");
    EXPECT_EQ(rowOf(*screen, 5)->valueForCopy(), "151.215297");
    EXPECT_EQ(textOf(*screen, 23), "42 meters");
    EXPECT_EQ(shown(*screen, 4), "S 33.856784");
    EXPECT_EQ(textOf(*screen, 6), F::assistCoordinateText({moved.latlng, moved.type}));

    // Scrolled into view, the altitude row shows the new value; its own kind
    // of cell was made afresh. A later text update leaves that cell alone.
    int64_t altitude = screen->firstCellRowIndexForInformationWithCellID(23);
    // The row is scrolled to without animation, so its cell is requested now, after the model has
    // already changed to 42.
    screen->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
        IndexPath::indexPathForRowInSection(altitude, TRDetailInfoSectionInformations),
        platform::TableViewScrollPosition::Bottom, false);
    driver_->settle();
    EXPECT_EQ(shown(*screen, 23), "42 meters");
    // Model and screen part here on purpose: the row's model takes "7 meters" while the cell made
    // earlier still reads "42 meters".
    screen->updateInformationCellWithTextValueRefreshUI(23, std::string("7 meters"), true);
    EXPECT_EQ(textOf(*screen, 23), "7 meters");
    EXPECT_EQ(shown(*screen, 23), "42 meters");

    // Without an assist type the assist row is never touched.
    TRSettingsDAO::sharedDAO().setAssistCoordinateType(0);
    // This text was made under the earlier assist type. The move to 10, 10 would alter it if the
    // row were written, so an equal text shows that it was skipped.
    std::optional<std::string> assist = textOf(*screen, 6);
    screen->updateItemCoordinateRefreshUI({{10, 10}, TRCoordinateTypeReal, 1}, true);
    EXPECT_EQ(textOf(*screen, 6), assist);
}

// Sends one location change to four screens, covering marker and placemark, view and edit, with
// and without the distance row.
TEST_F(DetailRowUpdatesTest, LocationUpdatesByKindAndMode) {
    auto marker = fix({47.5, 11.25}, 500, 5, 1);
    ASSERT_TRUE(marker);
    marker->setStatus(1);
    auto place = storedPlacemark();
    auto markerScreen = open(marker, TRDetailOpenModeView);
    auto markerEditScreen = open(marker, TRDetailOpenModeEdit);
    auto viewScreen = open(place, TRDetailOpenModeView);
    auto distanceScreen = open(place, TRDetailOpenModeViewWithDistance);
    show(markerScreen);
    // Row 11 exists on a placemark just in the mode with distance. It is asserted because the
    // texts before and after are compared below.
    ASSERT_NE(rowOf(*distanceScreen, 11), nullptr);
    EXPECT_EQ(rowOf(*viewScreen, 11), nullptr);
    std::optional<std::string> before = textOf(*distanceScreen, 11);
    Ids ids = idsOf(*viewScreen);

    // Every value differs from the first fix, so a row that was not refreshed can't match by
    // chance. Speed 0 is a real reading and must give "0 kilometers per hour", not the text for a
    // missing speed.
    fix({47.51, 11.26}, 640, 8, 0);
    // The platform map moves the marker to the fix.
    marker->setRecordCoordinateRecordType({47.51, 11.26}, TRCoordinateTypeReal);
    TRCoordinate3D now = marker->recordCoordinate();
    // The call above passes a flat coordinate, so the altitude has to come from the fix. The
    // expected "640 meters" rests on it.
    ASSERT_EQ(now.altitude, 640);
    marker->setSubtitle(std::string("Near the hut"));
    for (auto& screen : {markerScreen, markerEditScreen, viewScreen, distanceScreen})
        screen->handleUserLocationChanges();
    driver_->settle();

    // The marker's eight rows follow in view mode, model and visible cells.
    struct Row {
        int64_t id;
        std::optional<std::string> text;
    };
    const std::vector<Row> rows = {
        {4, F::formattedLatitue(now.latlng)},
        {5, F::formattedLongitude(now.latlng)},
        {9, TRMeasurementFormatter::stringFromCoordinateType(0)},
        {6, F::assistCoordinateText({now.latlng, 0})},
        {25, "8 meters"},
        {23, "640 meters"},
        {26, "16 meters"},
        {24, "0 kilometers per hour"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(textOf(*markerScreen, r.id), r.text);
        // A row without text is shown as an empty label, hence the empty string in place of a
        // missing value.
        EXPECT_EQ(shown(*markerScreen, r.id), r.text.value_or(""));
        // The edit screen is not in the window, so its model alone is compared; it must hold the
        // same texts.
        EXPECT_EQ(textOf(*markerEditScreen, r.id), r.text);
    }
    EXPECT_EQ(markerScreen->titleView()->subtitle(), "Near the hut");
    // A placemark in view mode has no distance row and changes nothing; in
    // mode 1 its distance row follows the marker.
    EXPECT_EQ(idsOf(*viewScreen), ids);
    EXPECT_NE(textOf(*distanceScreen, 11), before);
    // The distance is taken from the marker to the placemark. The order of the two points matters,
    // as the text also depends on the bearing.
    EXPECT_EQ(textOf(*distanceScreen, 11),
              TRStringFromDistanceAndBearing(now, place->recordCoordinate(), false));
}

TEST_F(DetailRowUpdatesTest, TrackTimeZoneAndSwitchRows) {
    auto path = std::make_shared<TRUserTrackPath>();
    path->setCoordinateList(trackPoints(7));
    path->setTimeZoneUTCOffset(0);
    add(path);
    auto screen = open(path, TRDetailOpenModeView);
    EXPECT_EQ(textOf(*screen, 17), "GMT");
    std::optional<std::string> start = textOf(*screen, 34);
    // The item gets the new offset before the screen is told, as the handler doesn't set it for
    // the test. -34200 seconds is 9 hours 30 minutes west, which reads "GMT-09:30".
    path->setTimeZoneUTCOffset(-34200);
    screen->handleTimeZoneChangesTo(-34200);
    EXPECT_EQ(textOf(*screen, 17), "GMT-09:30");
    // The start time 5000 is 01:23:20 on January 1, 1970 in GMT. At -09:30 it becomes 15:53:20 on
    // the day before, so the date changes along with the hour.
    EXPECT_EQ(textOf(*screen, 34), F::formattedTimestampTimeZoneUTCOffset(5000, -34200));
    EXPECT_NE(textOf(*screen, 34), start);

    // An integer into the nearby-levels switch of a map being edited (the
    // row is a switch only while it may be changed) turns the visible
    // switch on; a row the build did not make is left alone.
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    // Starts off, so that the switch turning on can be put down to the update alone.
    online->setRenderFromNearbyLevelsEnbale(false);
    add(online);
    auto mapScreen = open(online, TRDetailOpenModeEdit);
    show(mapScreen);
    int64_t index = mapScreen->firstCellRowIndexForInformationWithCellID(67);
    auto cell =
        std::dynamic_pointer_cast<TRSwitchCell>(mapScreen->tableView()->cellForRowAtIndexPath(
            IndexPath::indexPathForRowInSection(index, TRDetailInfoSectionInformations)));
    // Null when the row has no visible cell and also when its cell is not a switch, so this covers
    // both before the cell is used.
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->isOn());
    // With 5 instead of 1 the test sees both effects: the switch reads the number as on, while the
    // model keeps 5 as given.
    mapScreen->updateInformationCellWithIntValueRefreshUI(67, 5, true);
    EXPECT_TRUE(cell->isOn());
    EXPECT_EQ(rowOf(*mapScreen, 67)->intValue(), 5);
    size_t count = mapScreen->informations().size();
    mapScreen->updateInformationCellWithIntValueRefreshUI(66, 1, true);
    EXPECT_EQ(mapScreen->informations().size(), count);
}

TEST_F(DetailRowUpdatesTest, InsertAndRemoveRows) {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    add(online);
    auto screen = open(online, TRDetailOpenModeView);
    show(screen);
    Ids before = idsOf(*screen);
    // Six IDs are passed but the screen has no row 3. Five rows go, and the unknown ID is passed
    // over.
    screen->removeInformationCellOfIDs({46, 47, 49, 48, 10, 3});
    driver_->settle();
    // The table's own count is read as well as the model's, since the two must agree after rows
    // are inserted or removed.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionInformations),
              int64_t(before.size() - 5));
    TRDetailInfoViewController::InformationList rows;
    // Listed in the order the screen had them, because insertion keeps the order of the list.
    // Placed after row 67 they must give back exactly the IDs in before.
    for (int64_t id : {46, 47, 49, 48, 10})
        rows.push_back(
            TRDetailListItem::itemWithIDWithTextValueEditable(id, std::string("x"), false));
    screen->insertInformationCellsAfterCellOfID(rows, 3); // no such row: nothing
    EXPECT_EQ(idsOf(*screen).size(), before.size() - 5);
    screen->insertInformationCellsAfterCellOfID(rows, 67);
    driver_->settle();
    EXPECT_EQ(idsOf(*screen), before);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionInformations),
              int64_t(before.size()));
    // The "x" comes from the new items, so the cell was drawn from them and not left over from the
    // removed row.
    EXPECT_EQ(shown(*screen, 46), "x");
}

TEST_F(DetailRowUpdatesTest, RegionsPolygonsAndReminders) {
    // The arguments run south, west, north, east, as the edge rows checked below show for the
    // second region.
    TRCoordinateRegion box = TRCoordinateRegionMake(47, 11, 47.01, 11.02);
    TRCoordinateRegion grown = TRCoordinateRegionMake(46.99, 10.99, 47.03, 11.05);
    auto ellipse = std::make_shared<TRUserEllipse>();
    ellipse->setRecordBoundingRegionWithType(box, TRCoordinateTypeReal);
    add(ellipse);
    auto circle = std::make_shared<TRUserCircle>();
    circle->setRecordCenterCoordinate2DRadiusInMeters({{47, 11}, TRCoordinateTypeReal}, 250);
    add(circle);
    auto ellipseScreen = open(ellipse, TRDetailOpenModeEdit);
    auto circleScreen = open(circle, TRDetailOpenModeEdit);
    Ids circleIDs = idsOf(*circleScreen);
    ellipseScreen->updateRegionAndRadiusInforCellsForRegionRefreshUI(grown, true);
    circleScreen->updateRegionAndRadiusInforCellsForRegionRefreshUI(grown, true);
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(grown);
    struct Row {
        int64_t id;
        std::optional<std::string> copy;
    };
    for (const Row& r : std::vector<Row>{{46, "47.030000"},
                                         {47, "11.050000"},
                                         {49, "46.990000"},
                                         {48, "10.990000"},
                                         {50, F::formattedLatitueForCopy(centre)},
                                         {51, F::formattedLongitudeForCopy(centre)}}) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(rowOf(*ellipseScreen, r.id)->valueForCopy(), r.copy);
    }
    // Row 52 is the distance from the centre straight up to the north edge, on the centre's own
    // longitude. That is half the region's height, here about 0.02 degrees or 2.2 km.
    EXPECT_EQ(textOf(*ellipseScreen, 52),
              F::formattedDistanceInMeter(float(TRMetersBetweenCoodinates(
                  centre, TRLocationCoordinate{grown.northeast.latitude, centre.longitude}))));
    // A circle has no edge rows to update and keeps its radius text.
    EXPECT_EQ(idsOf(*circleScreen), circleIDs);
    EXPECT_EQ(textOf(*circleScreen, 54), "250 meters");

    // A polygon's area rows follow its points; another item's change does not.
    auto polygon = std::make_shared<TRUserPolygon>();
    std::vector<TRLocationCoordinate> ring = {{47, 11}, {47.01, 11}, {47.01, 11.01}};
    polygon->setCoordinateList(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 3));
    add(polygon);
    auto polygonScreen = open(polygon, TRDetailOpenModeView);
    std::optional<std::string> area = textOf(*polygonScreen, 43);
    // The fourth corner turns the triangle into a full rectangle and roughly doubles its area, so
    // the old and new texts can't be equal. The list is then rebuilt from ring.data(), as
    // push_back may have moved the points.
    ring.push_back({47, 11.01});
    polygon->setCoordinateList(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 4));
    // The polygon has already changed at this point, yet its text must stay old, because the
    // change announced is the circle's.
    polygonScreen->handleStaticChangesForItem(circle);
    EXPECT_EQ(textOf(*polygonScreen, 43), area);
    polygonScreen->handleStaticChangesForItem(polygon);
    EXPECT_EQ(textOf(*polygonScreen, 43), F::formattedArea(polygon->areaInSquarMeters()));
    EXPECT_NE(textOf(*polygonScreen, 43), area);

    // A reminder change of the shown placemark (another copy of it) is taken
    // over; that of another item is not.
    auto place = storedPlacemark();
    place->setRemindRangeInMeter(300);
    auto screen = open(place, TRDetailOpenModeView);
    auto copy = std::make_shared<TRUserPlacemark>();
    // The shared item ID is what makes this separate object count as the shown placemark. Its
    // range of 800 must end up in place itself.
    copy->setItemID(place->itemID());
    copy->setRemindRangeInMeter(800);
    auto other = storedPlacemark();
    other->setRemindRangeInMeter(1500);
    screen->handleArrivalNotificationChangesOfItem(other);
    EXPECT_EQ(place->remindRangeInMeter(), 300);
    screen->handleArrivalNotificationChangesOfItem(copy);
    EXPECT_EQ(place->remindRangeInMeter(), 800);
}

TEST_F(DetailRowUpdatesTest, TrackRowsPicture) {
    auto path = std::make_shared<TRUserTrackPath>();
    path->setTitle(std::string("Morning walk"));
    path->setCoordinateList(trackPoints(7, 30));
    path->setTimeZoneUTCOffset(3600);
    add(path);
    auto screen = open(path, TRDetailOpenModeView);
    show(screen);
    int64_t distance = screen->firstCellRowIndexForInformationWithCellID(27);
    // Brings the distance row to the top so that the rows compared below have cells; one that
    // doesn't would read "(off screen)" and fail.
    screen->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
        IndexPath::indexPathForRowInSection(distance, TRDetailInfoSectionInformations),
        platform::TableViewScrollPosition::Top, false);
    driver_->settle();
    for (int64_t id : {27, 34, 17, 35, 30, 31})
        EXPECT_EQ(shown(*screen, id), textOf(*screen, id).value_or("")) << id;
    std::string picture = tervio::test::testHome() + "/detail-info-track.png";
    // Asserted because the next step needs the written file. The picture is kept for viewing and
    // is not compared with another here.
    ASSERT_TRUE(driver_->renderPNG(picture, nullptr));
    tervio::test::keepScreenshot(picture, "detail-info-track.png");
}
