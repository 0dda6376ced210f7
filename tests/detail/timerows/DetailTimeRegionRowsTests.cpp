/*
 * Drives the time, time zone, region, radius, centre and text box rows of the detail screen by
 * taps and typing, then checks what came of it. A typical test stores an item, shows it, taps a
 * row, fills the editor that comes on top and saves; it then compares the live item, a fresh read
 * from the store, the row's text, the alerts and the number of edit posts. The helpers work on the
 * window, driver and navigation that show creates, so show has to run before the first tap. A test
 * that shows a second item first releases the navigation and closes the window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detail/editors/TRInputTimeZoneViewController.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/input/TRInputRegionViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/input/TRInputTimeStampViewController.h"
#include "detail/rows/TRDetailTimeRegionRows.h"
#include "foundation/image/KSImage.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRSystemProperty.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "support/ScopedTimeZone.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/container/KSContainerView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;
using F = TRDetailValueFormatter;

namespace {

// View ID by which tapTool finds the Save button in the footer of the time, text and region
// editors. If an editor used another ID, the lookup would give null and tapTool would fail there.
constexpr int64_t kTimeRowsSaveTool = 71;
constexpr int64_t kTimeRowsClearTool = TRInputTimeStampViewController::kClearToolViewID;

// Expected titles and alert texts go through the same lookup as the screens, so the tests hold in
// whatever language is loaded.
std::string timeRowsLocalized(const std::string& key) {
    return TRDetailLocalizedString(key);
}

// The detail screen of a stored item, editing, pushed on a navigation in a
// phone window; taps, typing and the editors' buttons go through the
// window's test driver.
class DetailTimeRegionRowsTest : public DetailStoreTest {
protected:
    // The observer is registered with this fixture as its owner, which is the handle TearDown uses
    // to remove it. The lambda holds a bare this, so it must not outlive the fixture.
    void SetUp() override {
        DetailStoreTest::SetUp();
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr, [this](const platform::Notification&) { ++editPosts; },
            this);
    }
    // The observer goes first, so that nothing posted during the rest of the teardown reaches the
    // counter. The test clock and the alerts do not belong to the fixture and would leak into the
    // next test if left. The navigation is let go before its window closes, and the base class
    // comes last because it was set up first.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
        TRDetailSetTimeRowsClockForTesting(nullptr);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
        DetailStoreTest::TearDown();
    }

    // The item as the store reads it.
    template <typename T> std::shared_ptr<T> reread(uint64_t itemID) {
        // Gives a new object built from the database, so a value found here was really written and
        // not just set on the live item. The result is null if the ID is not found or the item is
        // not a T; callers dereference it directly.
        std::shared_ptr<TRItem> item;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& d) { item = d.itemOfIDWithDetail(itemID, true, nullptr); });
        return std::dynamic_pointer_cast<T>(item);
    }

    // Puts the detail screen on top of an empty root controller, so that editors pushed later sit
    // above it and a finished edit brings it back to the top. Callers keep the returned screen to
    // compare it with top().
    std::shared_ptr<TRDetailInfoViewController> show(const std::shared_ptr<TRItem>& item) {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 1);
        navigation = std::make_shared<platform::NavigationController>(
            std::make_shared<platform::ViewController>());
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        auto screen = open(item, TRDetailOpenModeEdit);
        navigation->pushViewControllerAnimated(screen, false);
        settle();
        // Storing and opening the item may already have posted edits. Zeroing the count here,
        // after the screen has settled, makes editPosts mean the edits made since the latest show.
        editPosts = 0;
        return screen;
    }
    // The first drain runs work already queued, the 0.6 seconds let animations and timers run on
    // the driver's clock, and the second drain runs what those queued in turn.
    void settle() {
        platform::RunLoop::drainMain();
        driver->advance(0.6);
        platform::RunLoop::drainMain();
    }
    // Null when the controller on top is of another type. Tests use this both to get at an editor
    // and to prove which screen is showing after a save.
    template <typename T> std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(navigation->topViewController());
    }

    // Takes a rect in the view's own coordinates and converts it to window coordinates, which the
    // driver taps in. The tap lands in the middle of the rect, and the screen is settled before
    // returning.
    void tapAt(const platform::View& view, const platform::Rect& rect) {
        const platform::Rect r = view.convertRectToView(rect, nullptr);
        driver->tap({r.x + r.width / 2, r.y + r.height / 2});
        settle();
    }
    // The tap goes to a position and not to a cell, so the row has to be scrolled into view first.
    // The scroll must have settled before tapAt converts the row's rect, or the tap would land
    // where the row used to be.
    void tapRow(platform::TableView& table, platform::IndexPath indexPath) {
        table.scrollToRowAtIndexPathAtScrollPositionAnimated(
            indexPath, platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        tapAt(table, table.rectForRowAtIndexPath(indexPath));
    }
    // Turns a cell ID into the row it has at this moment, since the rows shown depend on the item.
    // INT64_MAX is the answer for a cell that is not there.
    void tapInformationRow(TRDetailInfoViewController& screen, int64_t cellID) {
        const int64_t row = screen.firstCellRowIndexForInformationWithCellID(cellID);
        ASSERT_NE(row, INT64_MAX) << cellID;
        tapRow(*screen.tableView(), {TRDetailInfoSectionInformations, row});
    }
    // A failed ASSERT in this and the other helpers leaves just the helper, not the test that
    // called it. The test body runs on, so the first failure reported is the one to look at.
    void tapTool(TRBasicViewController& screen, int64_t viewID) {
        auto tool = screen.footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(viewID);
        ASSERT_NE(tool, nullptr) << viewID;
        tapAt(*tool->button(), tool->button()->bounds());
    }
    // A finger in the field, Select All from its edit menu, the new text
    // typed over the selection.
    void type(platform::TextField& field, const std::string& text) {
        tapAt(field, field.bounds());
        ASSERT_TRUE(field.isFirstResponder());
        // Without the selection the typed text would be added to the value already in the field.
        // An empty field has nothing to select and goes straight to typing.
        if (field.hasText())
            field.performAction("selectAll", nullptr);
        ASSERT_TRUE(driver->typeText(text));
        // Checks that the field took the text as typed, so that a later mismatch cannot come from
        // a dropped or changed character.
        ASSERT_EQ(field.text(), text);
    }
    // Types into the one-line editor and taps Save.
    void enter(const std::string& text) {
        // Does not check that the editor closes, because some tests enter a refused value on
        // purpose and then call this again on the same editor.
        auto editor = top<TRInputTextViewController>();
        ASSERT_NE(editor, nullptr);
        type(*editor->inputTextField(), text);
        tapTool(*editor, kTimeRowsSaveTool);
    }
    // The arguments go north, west, east, south, while TRCoordinateRegionMake takes south, west,
    // north, east. So enterRegion("10", "170", "-170", "-10") is the region
    // TRCoordinateRegionMake(-10, 170, 10, -170). Mixing up the two orders compiles without
    // complaint when the numbers are edited.
    void enterRegion(const std::string& north, const std::string& west, const std::string& east,
                     const std::string& south) {
        auto editor = top<TRInputRegionViewController>();
        ASSERT_NE(editor, nullptr);
        type(*editor->inputNorthField(), north);
        type(*editor->inputWestField(), west);
        type(*editor->inputEastField(), east);
        type(*editor->inputSouthField(), south);
        tapTool(*editor, kTimeRowsSaveTool);
    }
    // Finds the zone by its offset in seconds from UTC; its index in timeZones() is also its row
    // in section 0. The tap on the row completes the choice, with no Save to follow.
    void pickTimeZone(int32_t offset) {
        auto picker = top<TRInputTimeZoneViewController>();
        ASSERT_NE(picker, nullptr);
        const auto& zones = picker->timeZones();
        auto at = std::find(zones.begin(), zones.end(), offset);
        ASSERT_NE(at, zones.end()) << offset;
        tapRow(*picker->tableView(), {0, int64_t(at - zones.begin())});
    }

    // An alert without a message is kept as an empty string, so the size of the list is still the
    // number of visible alerts.
    static std::vector<std::string> alertMessages() {
        std::vector<std::string> messages;
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            messages.push_back(alert->alertMessage().value_or(""));
        return messages;
    }
    // One value as python's own SQLite reads the store's file.
    static std::string storeAnswer(const std::string& sql) {
        // Path and query travel on standard input, parted at the first line break, so the SQL
        // needs no shell quoting and may itself span lines. The query must return at least one
        // row, because the script indexes the result of fetchone. Being a separate connection, it
        // sees committed data and not a change still pending in the app.
        std::string answer =
            tervio::test::runPython("import sqlite3, sys\n"
                                    "path, sql = sys.stdin.read().split('\\n', 1)\n"
                                    "print(sqlite3.connect(path).execute(sql).fetchone()[0])\n",
                                    dao()->sqliteDB()->databasePath().value_or("") + "\n" + sql);
        // Python's print ends its output with a line break, which has to go before the answer can
        // be compared with a plain string such as "0".
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
        return answer;
    }
    // Reads the text from the screen's row model and not from a drawn cell, so the row need not be
    // scrolled into view. No value means the row is missing, which differs from a row with empty
    // text.
    static std::optional<std::string> rowText(TRDetailInfoViewController& screen, int64_t cellID) {
        const int64_t row = screen.firstCellRowIndexForInformationWithCellID(cellID);
        if (row == INT64_MAX)
            return std::nullopt;
        return screen.informations()[size_t(row)]->textValue();
    }
    // The store refuses every write to the table, as a full or broken disk
    // would: the next write fails in SQLite itself.
    static void refuseWritesTo(const std::string& table) {
        // Makes one trigger for each kind of write, with names such as refuse_INSERT_t_place that
        // the test later uses to drop them. SQLite fires triggers for each affected row, so an
        // UPDATE or DELETE that matches no row is not refused: the item under test needs a stored
        // row for its write to fail.
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            ASSERT_TRUE(dao()->sqliteDB()->executeUpdate(
                "CREATE TRIGGER refuse_" + std::string(event) + "_" + table + " BEFORE " + event +
                " ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }

    // A time of 0 or an offset of TRTimeZoneUTCOffsetNone means that value is not written. Both
    // are written by item ID and are not set on the returned object here, so tests show a reread
    // item and not this one.
    static std::shared_ptr<TRUserPlacemark> storedPlace(double time, int32_t offset) {
        auto place = add(placemark("Camp"), TRUserCategoryIDUserRoot);
        update([&](TRUserDataDAO& d, KSError* e) {
            if (time != 0 && !d.updatePlaceOfIDTimestamp(place->itemID(), time))
                return false;
            return offset == TRTimeZoneUTCOffsetNone ||
                   d.insertOrUpdateTimeZoneOffsetForItemOfID(offset, place->itemID(), e);
        });
        return place;
    }
    // The returned object is the one tests put on the screen, which lets them check the live item
    // and its stored copy separately.
    static std::shared_ptr<TRUserEllipse> storedEllipse(const TRCoordinateRegion& region) {
        auto ellipse = std::make_shared<TRUserEllipse>();
        ellipse->setTitle(std::string("Pond"));
        ellipse->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
        return add(ellipse, TRUserCategoryIDUserRoot);
    }
    static std::shared_ptr<TRUserCircle> storedCircle(TRLocationCoordinate centre, double radius) {
        auto circle = std::make_shared<TRUserCircle>();
        circle->setTitle(std::string("Well"));
        circle->setRecordCenterCoordinate2DRadiusInMeters({centre, TRCoordinateTypeReal}, radius);
        return add(circle, TRUserCategoryIDUserRoot);
    }

    // Created anew by show. A test that shows two items resets the navigation and closes the
    // window in between, as TearDown does at the end.
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
    // Number of TRItemEditNotification posts since the latest show; a refused edit must leave it
    // as it was.
    int editPosts = 0;
};

// 2026-03-01 04:00 UTC.
constexpr double kTimeRowsInstant = 1772337600;

} // namespace

// A placemark kept in GMT+8 on a device in GMT+1: the editor is titled with
// the zone and shows the time on the placemark's clock; saving it unchanged
// stores the same instant and the row keeps reading in GMT+8.
TEST_F(DetailTimeRegionRowsTest, TimeEditsInTheItemsZone) {
    // Names of the Etc/GMT family carry the reversed POSIX sign: Etc/GMT-1 is one hour ahead of
    // UTC, an offset of +3600.
    tervio::test::ScopedTimeZone zone("Etc/GMT-1");
    auto place = storedPlace(kTimeRowsInstant, 28800);
    auto screen = show(reread<TRUserPlacemark>(place->itemID()));
    tapInformationRow(*screen, TRDetailCellIDTimestamp);
    auto editor = top<TRInputTimeStampViewController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->inputTitle(), timeRowsLocalized("Detail_Edit_TimeStamp_TT") + " (GMT+08)");
    // 12:00 on the placemark's clock, shown as the device shows its own time.
    const double shownInstant = editor->dateOfComponents(editor->dateComponents());
    // The editor reads its components in the device's zone, so the instant has to be moved to show
    // the item's clock. 04:00 UTC is 12:00 in GMT+8, and the device in GMT+1 shows 12:00 at 11:00
    // UTC, which is 28800 - 3600 = 25200 seconds later than the real instant.
    EXPECT_EQ(shownInstant, kTimeRowsInstant + 28800 - 3600);
    EXPECT_EQ(editor->dateComponents().hour, 12);
    tapTool(*editor, kTimeRowsSaveTool);
    EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
    // Saving must take the same 25200 seconds off again. If only one of the two shifts were
    // applied, each save would move the time by seven hours.
    EXPECT_EQ(dao()->timestampOfPlaceID(place->itemID()), kTimeRowsInstant);
    EXPECT_EQ(rowText(*screen, TRDetailCellIDTimestamp),
              F::formattedTimestampTimeZoneUTCOffset(kTimeRowsInstant, 28800));
    // A save with nothing changed still counts as one edit.
    EXPECT_EQ(editPosts, 1);
}

// Clear stores no time (read back as 0, the column empty) without any
// shift; a stored point without a time opens at the clock's moment.
TEST_F(DetailTimeRegionRowsTest, ClearingAndAPointWithoutTime) {
    tervio::test::ScopedTimeZone zone("UTC");
    auto place = storedPlace(kTimeRowsInstant, 28800);
    auto screen = show(reread<TRUserPlacemark>(place->itemID()));
    tapInformationRow(*screen, TRDetailCellIDTimestamp);
    auto editor = top<TRInputTimeStampViewController>();
    ASSERT_NE(editor, nullptr);
    tapTool(*editor, kTimeRowsClearTool);
    // Zero stands for no time and must skip the zone shift. Shifted back like an ordinary time it
    // would be stored as -28800 on this UTC device.
    EXPECT_EQ(dao()->timestampOfPlaceID(place->itemID()), 0);
    // Asks the database file itself, since the read above could not tell a missing time from one
    // turned into 0 on the way. The coalesce gives one answer, 0, for a NULL column.
    EXPECT_EQ(storeAnswer(KSFormat("SELECT coalesce(time, 0) FROM t_place WHERE item_id = %llu",
                                   (unsigned long long)place->itemID())),
              "0");
    EXPECT_EQ(rowText(*screen, TRDetailCellIDTimestamp),
              F::formattedTimestampTimeZoneUTCOffset(0, 28800));

    // With the clock fixed, the time an empty item opens at can be compared exactly. TearDown puts
    // the real clock back.
    TRDetailSetTimeRowsClockForTesting([] { return 1790000000.0; });
    tapInformationRow(*screen, TRDetailCellIDTimestamp);
    editor = top<TRInputTimeStampViewController>();
    ASSERT_NE(editor, nullptr);
    // The clock's moment on the placemark's clock (GMT+8 on a UTC device).
    EXPECT_EQ(editor->dateOfComponents(editor->dateComponents()), 1790000000.0 + 28800);
}

// The unspecified zone deletes the stored offset; another zone is stored
// and the time row follows it.
TEST_F(DetailTimeRegionRowsTest, TimeZoneStoredOrDeleted) {
    tervio::test::ScopedTimeZone zone("UTC");
    auto place = storedPlace(kTimeRowsInstant, 28800);
    auto screen = show(reread<TRUserPlacemark>(place->itemID()));
    tapInformationRow(*screen, TRDetailCellIDTimeZone);
    auto picker = top<TRInputTimeZoneViewController>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->inputTitle(), timeRowsLocalized("Detail_Edit_TimeZone_TT"));
    pickTimeZone(-18000);
    EXPECT_EQ(dao()->timeZoneOffsetForItemOfID(place->itemID()), -18000);
    // The stored instant stays the same and just its reading changes: 04:00 UTC on 1 March is
    // 23:00 on 28 February at -18000 seconds, five hours behind UTC.
    EXPECT_EQ(rowText(*screen, TRDetailCellIDTimestamp),
              F::formattedTimestampTimeZoneUTCOffset(kTimeRowsInstant, -18000));

    tapInformationRow(*screen, TRDetailCellIDTimeZone);
    pickTimeZone(TRTimeZoneUTCOffsetNone);
    EXPECT_EQ(dao()->timeZoneOffsetForItemOfID(place->itemID()), TRTimeZoneUTCOffsetNone);
    // Counting rows shows that the property was removed. A row holding the value for "no zone"
    // would pass the check through the DAO but fail here.
    EXPECT_EQ(storeAnswer(KSFormat(
                  "SELECT count(1) FROM t_property_lkp WHERE item_id = %llu AND property_id = %d",
                  (unsigned long long)place->itemID(), int(TRSystemPropertyIDTimeZoneOffset))),
              "0");
    EXPECT_EQ(reread<TRUserPlacemark>(place->itemID())->timeZoneUTCOffset(),
              TRTimeZoneUTCOffsetNone);
    EXPECT_EQ(rowText(*screen, TRDetailCellIDTimeZone),
              F::formattedTimeZoneOffset(TRTimeZoneUTCOffsetNone));
    // Two picks, one storing and one deleting, each post one edit.
    EXPECT_EQ(editPosts, 2);
}

// The region check the area rows apply before storing.
TEST(DetailTimeRegionRowsCheck, RegionRefusals) {
    // The fields stand in the order TRCoordinateRegionMake takes. South 10 over north 5 is
    // refused, yet west 170 with east -170 is accepted, because such a region crosses the
    // antimeridian. The limits themselves are allowed, as with north 90, while -91, -181, 180.5
    // and NaN are not. A region shrunk to a point, 5, 5, 5, 5, also passes.
    struct Case {
        double south, west, north, east;
        bool accepted;
    } cases[] = {
        {10, 0, 5, 20, false},  {-10, 170, 10, -170, true}, {-91, 0, 10, 20, false},
        {0, 0, 90, 20, true},   {0, -181, 10, 20, false},   {0, 0, 10, 180.5, false},
        {0, 0, NAN, 20, false}, {5, 5, 5, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.south << " " << c.west << " " << c.north << " " << c.east);
        auto refusal =
            TRDetailRegionRefusalMessage(TRCoordinateRegionMake(c.south, c.west, c.north, c.east));
        // No message means the region is accepted; each refused case here gives the same text,
        // whichever bound is wrong.
        EXPECT_EQ(refusal, c.accepted ? std::nullopt
                                      : std::optional<std::string>(
                                            timeRowsLocalized("InputRegion_Error_Region")));
    }
}

// Region bounds typed in the editor: a south above the north never gets
// stored; a region crossing the antimeridian is stored and shown.
TEST_F(DetailTimeRegionRowsTest, RegionBounds) {
    auto ellipse = storedEllipse(TRCoordinateRegionMake(0, 0, 1, 1));
    auto screen = show(ellipse);
    tapInformationRow(*screen, TRDetailCellIDRegionNorth);
    // North 5 with south 10. The save is refused, so the editor stays on top with one alert and
    // the second attempt below goes into the same editor.
    enterRegion("5", "0", "1", "10");
    EXPECT_NE(top<TRInputRegionViewController>(), nullptr);
    EXPECT_EQ(alertMessages().size(), 1u);
    // Alerts stay in the visible list until dismissed, so this one goes before the next entry.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    EXPECT_EQ(reread<TRUserEllipse>(ellipse->itemID())->recordBoundingRegion(),
              TRCoordinateRegionMake(0, 0, 1, 1));

    enterRegion("10", "170", "-170", "-10");
    EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
    const TRCoordinateRegion crossing = TRCoordinateRegionMake(-10, 170, 10, -170);
    // The live item and the stored copy are checked apart: either could be updated without the
    // other.
    EXPECT_EQ(ellipse->recordBoundingRegion(), crossing);
    EXPECT_EQ(reread<TRUserEllipse>(ellipse->itemID())->recordBoundingRegion(), crossing);
    EXPECT_EQ(rowText(*screen, TRDetailCellIDRegionWest), F::formattedLongitude({-10, 170}));
    // The centre has to come from the geographic helper. A plain mean of 170 and -170 is 0, on the
    // far side of the globe from this region.
    EXPECT_EQ(rowText(*screen, TRDetailCellIDCenterLongitude),
              F::formattedLongitude(TRCoordinateRegionGetGeographicCenter(crossing)));
    // Just the accepted entry posts; the refused one before it adds nothing.
    EXPECT_EQ(editPosts, 1);
}

// A north radius of 0 is refused; 1000 m makes the latitude span 2000 m of
// latitude and keeps the longitude span and the centre.
TEST_F(DetailTimeRegionRowsTest, NorthRadius) {
    const TRCoordinateRegion region = TRCoordinateRegionMake(47, 8, 47.2, 8.4);
    auto ellipse = storedEllipse(region);
    auto screen = show(ellipse);
    tapInformationRow(*screen, TRDetailCellIDRadiusNorth);
    // Zero would collapse the ellipse to no height. The editor refuses it before anything is
    // stored, which is why it is still on top and no edit was posted.
    enter("0");
    EXPECT_EQ(alertMessages(),
              std::vector<std::string>{timeRowsLocalized("InputText_Error_Range_GE_0")});
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    EXPECT_NE(top<TRInputTextViewController>(), nullptr);
    EXPECT_EQ(editPosts, 0);

    enter("1000");
    EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
    auto stored = reread<TRUserEllipse>(ellipse->itemID());
    // The same checks run on the item on the screen and on its stored copy.
    for (const auto& shape : {std::static_pointer_cast<TRMapShape>(ellipse),
                              std::static_pointer_cast<TRMapShape>(stored)}) {
        const TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(shape->recordBoundingRegion());
        // The radius counts from the centre, so the span is twice 1000 m. Divided by the metres in
        // one degree of latitude that is about 0.017986 degrees, or 0.008993 on each side of 47.1.
        // The small tolerance allows for rounding when the edges are rebuilt from centre and span.
        EXPECT_NEAR(span.latitudeDelta, 2000 / 111194.92664455873, 1e-9);
        EXPECT_NEAR(span.longitudeDelta, 0.4, 1e-9);
        const TRLocationCoordinate centre =
            TRCoordinateRegionGetGeographicCenter(shape->recordBoundingRegion());
        EXPECT_NEAR(centre.latitude, 47.1, 1e-9);
        EXPECT_NEAR(centre.longitude, 8.2, 1e-9);
    }
    // The row measures the new region as its builder does.
    const TRCoordinateRegion resized = ellipse->recordBoundingRegion();
    const TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(resized);
    // Measures from the centre to the north edge along one meridian. The cast to float is part of
    // the comparison, since rounding could otherwise give a different text.
    EXPECT_EQ(rowText(*screen, TRDetailCellIDRadiusNorth),
              F::formattedDistanceInMeter(float(TRMetersBetweenCoodinates(
                  centre, {resized.northeast.latitude, centre.longitude}))));
}

// Moving the centre keeps an ellipse's span and a circle's radius.
TEST_F(DetailTimeRegionRowsTest, MovedCentreKeepsTheSize) {
    const TRCoordinateRegion region = TRCoordinateRegionMake(47, 8, 47.2, 8.4);
    auto ellipse = storedEllipse(region);
    auto screen = show(ellipse);
    tapInformationRow(*screen, TRDetailCellIDCenterLatitude);
    // Beyond the 90 degrees a latitude can have, so the editor stays open with an alert and the
    // next entry replaces the text.
    enter("123");
    EXPECT_EQ(alertMessages(),
              std::vector<std::string>{timeRowsLocalized("Detail_Edit_Latitude_Invalid")});
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    enter("50");
    auto storedEllipseRead = reread<TRUserEllipse>(ellipse->itemID());
    const TRMKCoordinateSpan span =
        TRCoordinateRegionGetSpan(storedEllipseRead->recordBoundingRegion());
    // The region moves as a whole: 47 to 47.2 becomes about 49.9 to 50.1, still 0.2 high, and the
    // width of 0.4 degrees of longitude stays too.
    EXPECT_NEAR(span.latitudeDelta, 0.2, 1e-9);
    EXPECT_NEAR(span.longitudeDelta, 0.4, 1e-9);
    EXPECT_NEAR(
        TRCoordinateRegionGetGeographicCenter(storedEllipseRead->recordBoundingRegion()).latitude,
        50, 1e-9);
    // Clears the first screen away so that show can build a new window for the circle.
    navigation.reset();
    closeTestWindow(window, driver);

    auto circle = storedCircle({47.1, 8.2}, 750);
    screen = show(circle);
    tapInformationRow(*screen, TRDetailCellIDCenterLongitude);
    enter("9.5");
    auto storedCircleRead = reread<TRUserCircle>(circle->itemID());
    EXPECT_EQ(storedCircleRead->radiusInMeters(), 750);
    // Just the longitude was entered, so the latitude must come through from the old centre. The
    // comparison is exact because neither number is recalculated.
    EXPECT_EQ(storedCircleRead->recordCenterCoordinate().latlng, (TRLocationCoordinate{47.1, 9.5}));
    EXPECT_EQ(rowText(*screen, TRDetailCellIDRadius), F::formattedDistanceInMeter(750));
    EXPECT_EQ(rowText(*screen, TRDetailCellIDCenterLongitude), F::formattedLongitude({47.1, 9.5}));
}

// A store that refuses the write: the item and the row keep the old value,
// one error alert shows, and nothing is posted.
TEST_F(DetailTimeRegionRowsTest, RefusedStoreWriteKeepsTheOldValue) {
    tervio::test::ScopedTimeZone zone("UTC");
    // One refused write: make stores the item while writes still work, edit makes one change
    // through the screen, and table is where that change would land. The check in unchanged runs
    // twice, on the live item and on a reread one, so it must hold for both.
    struct Case {
        const char* name;
        const char* table;
        std::function<std::shared_ptr<TRItem>()> make;
        std::function<void(TRDetailInfoViewController&)> edit;
        std::function<void(const std::shared_ptr<TRItem>&, TRDetailInfoViewController&)> unchanged;
    } cases[] = {
        {"time", "t_place",
         [this] { return reread<TRItem>(storedPlace(kTimeRowsInstant, 28800)->itemID()); },
         [this](TRDetailInfoViewController& s) {
             tapInformationRow(s, TRDetailCellIDTimestamp);
             tapTool(*top<TRInputTimeStampViewController>(), kTimeRowsClearTool);
         },
         [](const std::shared_ptr<TRItem>& item, TRDetailInfoViewController& s) {
             EXPECT_EQ(dao()->timestampOfPlaceID(item->itemID()), kTimeRowsInstant);
             EXPECT_EQ(rowText(s, TRDetailCellIDTimestamp),
                       F::formattedTimestampTimeZoneUTCOffset(kTimeRowsInstant, 28800));
         }},
        {"time zone", "t_property_lkp",
         [this] { return reread<TRItem>(storedPlace(kTimeRowsInstant, 28800)->itemID()); },
         [this](TRDetailInfoViewController& s) {
             tapInformationRow(s, TRDetailCellIDTimeZone);
             // Choosing no zone deletes the stored offset. The item is given 28800 beforehand so
             // that there is a row for the delete trigger to fire on.
             pickTimeZone(TRTimeZoneUTCOffsetNone);
         },
         [](const std::shared_ptr<TRItem>& item, TRDetailInfoViewController& s) {
             EXPECT_EQ(std::dynamic_pointer_cast<TRUserPlacemark>(item)->timeZoneUTCOffset(),
                       28800);
             EXPECT_EQ(dao()->timeZoneOffsetForItemOfID(item->itemID()), 28800);
             EXPECT_EQ(rowText(s, TRDetailCellIDTimeZone), F::formattedTimeZoneOffset(28800));
         }},
        {"region", "t_shape", [] { return storedEllipse(TRCoordinateRegionMake(0, 0, 1, 1)); },
         [this](TRDetailInfoViewController& s) {
             tapInformationRow(s, TRDetailCellIDRegionSouth);
             // North 2, west 0, east 1, south 0 is a valid region, so it passes the editor's check
             // and the failure can come from the store alone.
             enterRegion("2", "0", "1", "0");
         },
         [](const std::shared_ptr<TRItem>& item, TRDetailInfoViewController& s) {
             EXPECT_EQ(std::dynamic_pointer_cast<TRMapShape>(item)->recordBoundingRegion(),
                       TRCoordinateRegionMake(0, 0, 1, 1));
             EXPECT_EQ(rowText(s, TRDetailCellIDRegionNorth), F::formattedLatitue({1, 1}));
         }},
        {"radius", "t_shape",
         [] {
             return storedCircle({47.1, 8.2}, 750);
         },
         [this](TRDetailInfoViewController& s) {
             tapInformationRow(s, TRDetailCellIDRadius);
             enter("900");
         },
         [](const std::shared_ptr<TRItem>& item, TRDetailInfoViewController& s) {
             EXPECT_EQ(std::dynamic_pointer_cast<TRMapCircle>(item)->radiusInMeters(), 750);
             EXPECT_EQ(rowText(s, TRDetailCellIDRadius), F::formattedDistanceInMeter(750));
         }},
        {"text box", "t_text_overlay",
         [] {
             auto text = std::make_shared<TRUserTextOverlay>(TRCoordinateRegionMake(0, 0, 1, 1),
                                                             TRLocationCoordinate{0.5, 0.5},
                                                             TRCoordinateTypeReal);
             text->setText(std::string("Gate"));
             return add(text, TRUserCategoryIDUserRoot);
         },
         [this](TRDetailInfoViewController& s) {
             tapInformationRow(s, TRDetailCellIDTextBounding);
             // A valid box again, north 3, west 0, east 3, south 2, so that the write is reached.
             enterRegion("3", "0", "3", "2");
         },
         [](const std::shared_ptr<TRItem>& item, TRDetailInfoViewController&) {
             EXPECT_EQ(
                 std::dynamic_pointer_cast<TRMapTextOverlay>(item)->recordTextBoundingRegion(),
                 TRCoordinateRegionMake(0, 0, 1, 1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = c.make();
        auto screen = show(item);
        // Has to come after make and show, or the insert of the item itself would be refused.
        refuseWritesTo(c.table);
        c.edit(*screen);
        // Unlike a value the editor refuses, a failed write still returns to the detail screen,
        // and the error alert shows there.
        EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
        EXPECT_EQ(alertMessages(), std::vector<std::string>{timeRowsLocalized("Common_Error_MSG")});
        EXPECT_EQ(editPosts, 0);
        c.unchanged(item, *screen);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // The triggers go before the next case. The region and radius cases both use t_shape, so
        // leftovers would block storing the circle and clash with the new trigger names.
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            ASSERT_TRUE(dao()->sqliteDB()->executeUpdate("DROP TRIGGER refuse_" +
                                                        std::string(event) + "_" + c.table));
        // What the store holds is what the screen showed.
        c.unchanged(reread<TRItem>(item->itemID()), *screen);
        navigation.reset();
        closeTestWindow(window, driver);
    }
}

// A vertex of a timed track being edited: the editor gets the times
// between its neighbours (in the track's zone) and the vertex keeps its
// new time in memory only.
TEST_F(DetailTimeRegionRowsTest, TrackVertexTimeRange) {
    tervio::test::ScopedTimeZone zone("UTC");
    std::vector<TRLocationCoordinate> points;
    std::vector<double> times;
    // Gives times 5000, 5010, 5020 and 5030. The vertex below is index 2, at 5020, so its
    // neighbours are at 5010 and 5030.
    for (int i = 0; i < 4; ++i) {
        points.push_back({47, 11 + 0.001 * i});
        times.push_back(5000 + 10.0 * i);
    }
    auto track = std::make_shared<TRUserTrackPath>();
    track->setCoordinateList(std::make_shared<TRCoordinateList>(
        points.data(), TRCoordinateTypeReal, nullptr, times.data(),
        uint8_t(TRCoordinateListDimensionCoordinates | TRCoordinateListDimensionTimestamps),
        TRCoordinateListGeometryLine, uint32_t(points.size())));
    track->setTimeZoneUTCOffset(3600);
    auto vertex = std::make_shared<TRMapControlPoint>(
        TRCoordinate4D{points[2], TRCoordinateTypeReal, TRCoordinateAltitudeNone, 5020}, 2, true,
        TRControlPointOperationMove,
        TRControlPointDimension(TRControlPointDimensionPosition | TRControlPointDimensionTime));
    // The vertex has no zone or neighbours of its own; the title and the time limits checked below
    // come from this track.
    vertex->setTargetItem(track);
    auto screen = show(vertex);
    tapInformationRow(*screen, TRDetailCellIDTimestamp);
    auto editor = top<TRInputTimeStampViewController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->inputTitle(), timeRowsLocalized("Detail_Edit_TimeStamp_TT") + " (GMT+01)");
    // The limits are shifted like the shown time, so that they can be compared with what the
    // editor displays: 5010 + 3600 = 8610 and 5030 + 3600 = 8630 on a UTC device.
    EXPECT_EQ(editor->minTime(), 5010 + 3600);
    EXPECT_EQ(editor->maxTime(), 5030 + 3600);
    tapTool(*editor, kTimeRowsClearTool);
    // Clearing is allowed although 0 lies outside the limits, since it means no time and not a
    // moment before 5010. The track was never added to the store, so the vertex itself is the
    // place to look for the result.
    EXPECT_EQ(vertex->timestamp(), 0);
    EXPECT_EQ(rowText(*screen, TRDetailCellIDTimestamp),
              F::formattedTimestampTimeZoneUTCOffset(0, 3600));
    EXPECT_TRUE(alertMessages().empty());
}

// The bounds go where each kind keeps them: a screenshot's region keeps its
// coordinate type, a text overlay's text box its own column, a tiled map's
// region its region type.
TEST_F(DetailTimeRegionRowsTest, BoundsStoredByKind) {
    auto shot = std::make_shared<TRUserScreenshot>();
    shot->setTitle(std::string("Harbour"));
    // Four bytes for each of the 40 by 30 pixels, 4800 in all; the image just has to be valid for
    // its size.
    std::vector<uint8_t> rgba(size_t(40) * 30 * 4, 200);
    shot->setImage(std::make_shared<KSImage>(40, 30, std::move(rgba), 1.0));
    shot->setRecordBoundingRegionWithType(TRCoordinateRegionMake(31, 121, 31.2, 121.4),
                                          TRCoordinateTypeGCJ02);
    add(shot, TRUserCategoryIDUserRoot);
    ASSERT_TRUE(shot->isInDB());
    auto screen = show(shot);
    tapInformationRow(*screen, TRDetailCellIDRegionEast);
    enterRegion("31.3", "121", "121.5", "30.9");
    // The typed numbers are taken as coordinates of the item's own type. Comparing region and type
    // together catches a save that converts them or resets the type to TRCoordinateTypeReal.
    const TRCoordinateRegionWithType moved{TRCoordinateRegionMake(30.9, 121, 31.3, 121.5),
                                           TRCoordinateTypeGCJ02};
    EXPECT_EQ(shot->recordBoundingRegionWithType(), moved);
    EXPECT_EQ(reread<TRUserScreenshot>(shot->itemID())->recordBoundingRegionWithType(), moved);
    EXPECT_EQ(rowText(*screen, TRDetailCellIDRegionEast), F::formattedLongitude({31.3, 121.5}));
    EXPECT_EQ(rowText(*screen, TRDetailCellIDRegionSouth), F::formattedLatitue({30.9, 121}));
    navigation.reset();
    closeTestWindow(window, driver);

    auto text = std::make_shared<TRUserTextOverlay>(
        TRCoordinateRegionMake(0, 0, 1, 1), TRLocationCoordinate{0.5, 0.5}, TRCoordinateTypeReal);
    text->setText(std::string("Gate"));
    add(text, TRUserCategoryIDUserRoot);
    screen = show(text);
    tapInformationRow(*screen, TRDetailCellIDTextBounding);
    enterRegion("3", "0", "3", "2");
    // The entry is north 3, west 0, east 3, south 2, which in the order of TRCoordinateRegionMake
    // reads 2, 0, 3, 3. This is the text box; the overlay was made with the region 0, 0, 1, 1.
    EXPECT_EQ(text->recordTextBoundingRegion(), TRCoordinateRegionMake(2, 0, 3, 3));
    EXPECT_EQ(reread<TRUserTextOverlay>(text->itemID())->recordTextBoundingRegion(),
              TRCoordinateRegionMake(2, 0, 3, 3));
    // One and not two, because show set the count back to 0 after the screenshot's edit.
    EXPECT_EQ(editPosts, 1);
    navigation.reset();
    closeTestWindow(window, driver);

    TRMapRegisterTiledMapItemClasses();
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Shanghai streets"));
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    online->setUrl(std::string("https://tile.test/{z}/{x}/{y}.png"));
    online->setRecordBoundingRegionWithType(TRCoordinateRegionMake(31, 121, 31.2, 121.4),
                                            TRCoordinateTypeGCJ02);
    add(online, TRUserCategoryIDUserRoot);
    screen = show(online);
    tapInformationRow(*screen, TRDetailCellIDRegionWest);
    enterRegion("31.3", "120.8", "121.5", "30.9");
    // The four bounds all move outwards, by 0.1 or 0.2 degrees, so a bound that was dropped or
    // swapped on the way to the store would show up.
    const TRCoordinateRegionWithType widened{TRCoordinateRegionMake(30.9, 120.8, 31.3, 121.5),
                                             TRCoordinateTypeGCJ02};
    EXPECT_EQ(reread<TRUserOnlineTiledMap>(online->itemID())->recordBoundingRegionWithType(),
              widened);
    EXPECT_EQ(rowText(*screen, TRDetailCellIDRegionWest), F::formattedLongitude({31.3, 120.8}));
}
