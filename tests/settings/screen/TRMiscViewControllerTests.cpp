/*
 * Drives the settings screen end to end through a simulated touch driver and checks what it shows,
 * stores and announces. A test typically seeds the shared settings object, opens the screen
 * through the fixture, taps a row, works the editor that comes up, then reads the setting back
 * from the store or the row. Rows are addressed by cell id, which the screen turns into an index
 * path, so most tests do not depend on row order. Settings, app binding, link addresses, URL
 * opener and the screen-always-on manager are process-wide, so the fixture resets them around
 * tests. Singletons used by one test only, such as the speech synthesizer or the track manager,
 * are put back by that test itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "detail/editors/TRInputColorViewController.h"
#include "detail/input/TRInputEmailAddressesViewController.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputScreenTestFixture.h"
#include "detail/input/TRInputTextViewController.h"
#include "documents/picker/TRDocumentItemCell.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/speech/TRInstructionSpeechManager.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/shape/TRLocationFix.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/speech/FakeSpeechSynthesizer.h"
#include "settings/TRMiscViewController.h"
#include "settings/TRSettingsLinks.h"
#include "settings/TRSettingsSeams.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/Application.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertView.h"

using platform::IndexPath;

namespace {

// Expected texts go through the same string table as the screen's, so the comparisons hold in
// whatever language the bundle resolves to.
std::string miscTestText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Counts the settings screen's notifications by name.
class MiscNotificationCounter {
public:
    // The observers capture this object's address, so the counter must stay where it was built
    // until its destructor removes them. Passing the object as owner lets a single call take them
    // out again.
    MiscNotificationCounter() {
        for (const char* name : {TRMiscViewController::unitChangeNotification,
                                 TRMiscViewController::gpsAccuracyChangeNotification,
                                 TRMiscViewController::gpsActivityTypeChangeNotification})
            platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this, name](const platform::Notification&) { ++counts[name]; },
                this);
    }
    // Without this a later post would increment a map that no longer exists.
    ~MiscNotificationCounter() {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    }
    // A name enters the map only with its first post. Comparing the whole map with a single entry
    // therefore also proves that the other two notifications stayed silent.
    std::map<std::string, int> counts;
};

// Answers every save as done.
class MiscTrackSaver : public TRGPSTrackManagerDelegate {
public:
    bool gpsTrackManagerSavePathEditAfterSaved(TRGPSTrackManager*,
                                               const std::shared_ptr<TRMapTrackPath>&,
                                               bool) override {
        return true;
    }
    void gpsTrackManagerDidStartTracking(TRGPSTrackManager*) override {}
    void gpsTrackManagerDidStopTracking(TRGPSTrackManager*) override {}
    void gpsTrackManagerDidAddPoint(TRGPSTrackManager*, uint64_t) override {}
};

// Opens the screen on the base fixture's navigation and offers helpers that act by cell id. The
// helpers use ASSERT, which ends only the helper and not the calling test, so a failed step is
// reported and the test body runs on.
class MiscScreenTest : public TRInputScreenTest {
protected:
    void SetUp() override {
        // The settings are reset ahead of the base set-up, so nothing it builds can pick up the
        // settings object of the previous test.
        TRSettingsDAO::resetSharedDAOForTesting();
        TRInputScreenTest::SetUp();
    }
    void TearDown() override {
        // The fixture's reference goes first; otherwise the screen would outlive the base class's
        // tear-down.
        screen.reset();
        TRInputScreenTest::TearDown();
        // The binding and the URL opener may hold lambdas that refer to locals of the test body,
        // which is over by now, so they have to be cleared before anything can call them again.
        TRSettingsSetAppBinding({});
        for (const char* key :
             {TRSettingsLinks::kManualPageURLInfoKey, TRSettingsLinks::kStoreRatingURLInfoKey,
              TRSettingsLinks::kStoreAppPageURLInfoKey, TRSettingsLinks::kStoreWebPageURLInfoKey,
              TRSettingsLinks::kSupportMailAddressInfoKey})
            TRSettingsLinks::setAddressForTesting(key, std::nullopt);
        platform::Application::shared().setURLOpener(nullptr);
        platform::MailComposeViewController::setCanSendMailForTesting(false);
        KSScreenAlwaysOnManager::reset();
        TRSettingsDAO::resetSharedDAOForTesting();
    }

    // The flag selects only the rows given to the controller; the current device is left alone, so
    // a test that needs a tablet device sets that separately. A second call replaces the held
    // screen, which is why looping tests pop to the root between rounds.
    void open(bool isTablet = false) {
        screen = TRMiscViewController::controllerWithSectionIDsAndSectionCellIDs(
            TRMiscViewController::mainScreenSectionIDs(),
            TRMiscViewController::mainScreenSectionCellIDs(isTablet));
        push(screen);
        ASSERT_TRUE(isShown(screen));
    }
    // Valid only after open(), since the screen pointer is empty until then.
    platform::TableView& table() { return *screen->tableView(); }
    // The row of a cell id, scrolled into view.
    std::shared_ptr<platform::TableViewCell> rowOf(uint32_t cellID) {
        // An id without a row fails the test here and yields null, so callers only have to guard
        // against the null.
        auto path = screen->indexPathOfCellID(cellID);
        EXPECT_TRUE(path) << "no row for cell " << cellID;
        if (!path)
            return nullptr;
        // The row is brought to the middle without animation and the driver settles before the
        // cell is fetched, so the cell's position is final when a caller taps its centre.
        table().scrollToRowAtIndexPathAtScrollPositionAnimated(
            *path, platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        return table().cellForRowAtIndexPath(*path);
    }
    std::string valueOf(uint32_t cellID) {
        // Tests often change a setting directly in the store, behind the screen's back, so the
        // table is rebuilt before its text is read. An empty result can also mean a missing row,
        // but rowOf has then already recorded a failure.
        table().reloadData();
        auto cell = rowOf(cellID);
        return cell ? cell->detailTextLabel()->text() : std::string();
    }
    // A tap on the row, as a finger does it.
    void tapCell(uint32_t cellID) {
        auto cell = rowOf(cellID);
        ASSERT_TRUE(cell);
        driver->tap(middleOf(*cell));
        // Gives the screen opened by the tap time to arrive before the caller looks for it on top.
        driver->advance(0.5);
    }
    void flipSwitch(uint32_t cellID) {
        auto cell = std::dynamic_pointer_cast<TRSwitchCell>(rowOf(cellID));
        ASSERT_TRUE(cell);
        // The tap goes to the middle of the switch, not of the row as in tapCell. The cast above
        // makes the helper fail on a row that is not a switch row.
        driver->tap(middleOf(cell->theSwitch()));
        driver->advance(0.5);
    }
    // What the screen (or the navigation holding it) presents.
    std::shared_ptr<platform::ViewController> presented() const {
        // The screen is asked first and the navigation second, because either may be the one that
        // presents.
        if (auto shown = screen->presentedViewController())
            return shown;
        return navigation->presentedViewController();
    }
    // Gives null when the top screen is of another type, so callers assert on the result to prove
    // which screen was opened.
    template <typename T> std::shared_ptr<T> topAs() { return std::dynamic_pointer_cast<T>(top()); }
    // Picks the row of `key` on the choice screen on top.
    void choose(const platform::Value& key) {
        auto choice = topAs<TRInputOptionsViewController>();
        ASSERT_TRUE(choice);
        const auto& keys = choice->keys();
        // The position of the key in the list is used as the row in section 0. With keys 1, 3, 2,
        // 5, 4, choosing 5 finds position 3 and taps the fourth row. The row is not scrolled to,
        // so it has to be in view already.
        auto it = std::find(keys.begin(), keys.end(), key);
        ASSERT_NE(it, keys.end());
        auto cell = choice->tableView()->cellForRowAtIndexPath(IndexPath{0, it - keys.begin()});
        ASSERT_TRUE(cell);
        driver->tap(middleOf(*cell));
        driver->advance(0.5);
    }
    // Saves the slider on top at `value`.
    void slideAndSave(double value) {
        auto slider = topAs<TRInputRangeViewController>();
        ASSERT_TRUE(slider);
        // The value is narrowed to float, so 0.3 reaches the slider as roughly 0.30000001. Setting
        // it in code is followed by an explicit onChangeValue, so the screen takes the new value
        // before the key button saves it.
        slider->inputRangeSlider()->setValue(float(value));
        slider->onChangeValue();
        tapToolView(*slider, TRBasicViewController::kKeyToolViewID);
    }

    std::shared_ptr<TRMiscViewController> screen;
};

} // namespace

// The main map's table: section 7 holds 12 rows on a phone and 14 on a
// tablet, the info-panel rows after the triple-tap switch; lookups of ids no
// section shows answer nothing.
TEST_F(MiscScreenTest, TableModelOfPhoneAndTablet) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        auto phone = platform::currentDevice();
        // The device found at the start is kept and put back at the end of each round; only the
        // tablet flag of the copy is changed.
        auto device = phone;
        device.isTablet = tablet;
        platform::setCurrentDevice(device);
        open(tablet);
        EXPECT_EQ(screen->title(), miscTestText("Misc_Title"));
        ASSERT_EQ(table().numberOfSections(), 8);
        // Section ids and section positions are different numbers: the lookup turns the id into
        // position 6, and the row checks below work with that position.
        const int64_t others = screen->sectionOfSectionID(TRMiscSectionIDOthers);
        ASSERT_EQ(others, 6);
        EXPECT_EQ(table().numberOfRowsInSection(others), tablet ? 15 : 13);
        // The layouts part at row 2, where the tablet shows cell 29 and the phone cell 31. Cell 30
        // has a row on the tablet only.
        EXPECT_EQ(screen->cellIDAtIndexPath(IndexPath{others, 2}), tablet ? 29u : 31u);
        EXPECT_EQ(screen->indexPathOfCellID(30).has_value(), tablet);
        // Cell 17 is the twelfth row of the third section in both layouts, so the tablet's extra
        // rows must not move it.
        EXPECT_EQ(screen->indexPathOfCellID(17), (std::optional<IndexPath>(IndexPath{2, 11})));
        // The two lookups report a miss differently: an unplaced cell id gives an empty optional,
        // an unplaced section id gives KSNotFound.
        EXPECT_FALSE(screen->indexPathOfCellID(28));
        EXPECT_FALSE(screen->indexPathOfCellID(99));
        EXPECT_EQ(screen->sectionOfSectionID(9), KSNotFound);
        EXPECT_EQ(screen->tableViewTitleForHeaderInSection(table(), 1),
                  miscTestText("Measure_Unit_Header"));
        EXPECT_EQ(screen->tableViewTitleForHeaderInSection(table(), 7), TRAppInfo::appName());
        EXPECT_EQ(screen->tableViewTitleForFooterInSection(table(), 7),
                  miscTestText("App_Set_Footer"));
        // Only the phone round takes the picture, so the tablet round cannot overwrite it.
        if (!tablet) {
            std::string picture = tervio::test::testHome() + "/settings.png";
            ASSERT_TRUE(driver->renderPNG(picture, nullptr));
            tervio::test::keepScreenshot(picture, "settings-screen.png");
        }
        // Returns to the root so that the next round pushes its screen onto the same starting
        // stack.
        navigation->popToRootViewControllerAnimated(false);
        driver->advance(0.5);
        platform::setCurrentDevice(phone);
    }
    // A section id listed in the dictionary but not shown has no rows.
    auto partial = TRMiscViewController::controllerWithSectionIDsAndSectionCellIDs(
        {2}, {{2, {1, 2}}, {3, {7}}});
    EXPECT_FALSE(partial->indexPathOfCellID(7));
    // Section id 2 is the only one shown and so sits at position 0; cell 2 is second in its list,
    // which gives the path 0, 1.
    EXPECT_EQ(partial->indexPathOfCellID(2), (std::optional<IndexPath>(IndexPath{0, 1})));
}

// What the rows read for the values at the edges of their rules.
TEST_F(MiscScreenTest, RowsShowTheStoredValues) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    struct Case {
        // The change is kept as a callback and run inside the loop, because several cases write
        // the same setting and would overwrite one another if applied while the table is built.
        std::function<void()> store;
        uint32_t cellID;
        std::string shown;
    };
    // Several cases sit on either side of a limit. Panel position 8 still has its own text, while
    // 9 and 0 both read as the pop-around one. A search key of 10 characters is shown whole; with
    // 11 it is cut to the first five, three dots and the last five, so "abcdefghijk" reads
    // "abcde...ghijk". A speech language of 7 matches no choice and leaves the value empty.
    const Case cases[] = {
        {[&] { s.setGpsDefaultTrackLineWidth(0); }, TRMiscCellIDGPSTrackLineWidth,
         miscTestText("Shape_LineWidth_Auto")},
        {[&] { s.setGpsDefaultTrackLineWidth(4); }, TRMiscCellIDGPSTrackLineWidth, "4"},
        {[&] { s.setGpsTrackMinTimeToRecord(0); }, TRMiscCellIDGPSMinTrackInterval,
         miscTestText("Set_GPS_MinTrackInterval_NoLimit")},
        {[&] { s.setOnmapInfoPanelDefaultPosition(9); }, TRMiscCellIDInfoPanelPosition,
         miscTestText("Position_PopAround")},
        {[&] { s.setOnmapInfoPanelDefaultPosition(0); }, TRMiscCellIDInfoPanelPosition,
         miscTestText("Position_PopAround")},
        {[&] { s.setOnmapInfoPanelDefaultPosition(8); }, TRMiscCellIDInfoPanelPosition,
         miscTestText("Position_Bottom_Right")},
        {[&] { s.setMaxSearchSuggestionCount(0); }, TRMiscCellIDSearchSuggestionCount,
         miscTestText("Other_Set_Search_Suggestion_NoLimit")},
        {[&] { s.setGoogleSearchAPIKey(std::string("abcdefghij")); }, TRMiscCellIDSearchAPIKey,
         "abcdefghij"},
        {[&] { s.setGoogleSearchAPIKey(std::string("abcdefghijk")); }, TRMiscCellIDSearchAPIKey,
         "abcde...ghijk"},
        {[&] { s.setGoogleSearchAPIKey(std::string()); }, TRMiscCellIDSearchAPIKey,
         miscTestText("None")},
        {[&] {
             // With detect type 0 the text also depends on the last region used, so both are
             // stored; region 2 gives the automatic outside-China text. The next case stores type
             // 1 alone and expects the fixed text.
             s.setUseRegionDetectType(0);
             s.setLastUseRegion(2);
         },
         TRMiscCellIDRegionDetect, miscTestText("Other_Set_Use_Region_Detect_Opt_AutoOutChina")},
        {[&] { s.setUseRegionDetectType(1); }, TRMiscCellIDRegionDetect,
         miscTestText("Other_Set_Use_Region_Detect_Opt_InChina")},
        {[&] { s.setDirectionRouteSpeechLanguage(7); }, TRMiscCellIDSpeechLanguage, ""},
    };
    // The info-panel rows are a tablet's.
    open(true);
    // One screen serves all cases and the stored values carry over from one to the next, so each
    // case sets whatever its row depends on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown + " in cell " + std::to_string(c.cellID));
        c.store();
        EXPECT_EQ(valueOf(c.cellID), c.shown);
    }
    // No addresses: a value row reading "None"; stored ones in a subtitle
    // row, joined.
    s.setMailShareAddresses(std::nullopt);
    // Unlike valueOf, rowOf does not reload. The reload is needed here because the number of
    // addresses decides the cell's style as well as its text.
    table().reloadData();
    auto none = rowOf(TRMiscCellIDMailShareAddresses);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->style(), platform::TableViewCellStyle::Value1);
    EXPECT_EQ(none->detailTextLabel()->text(), miscTestText("None"));
    s.setMailShareAddresses(std::vector<std::string>{"a@example.org", "b@example.org"});
    table().reloadData();
    auto two = rowOf(TRMiscCellIDMailShareAddresses);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->style(), platform::TableViewCellStyle::Subtitle);
    EXPECT_EQ(two->detailTextLabel()->text(), "a@example.org, b@example.org");
}

// Each unit choice stores its value and posts exactly one unit change; the
// accuracy and the activity type post their own notifications.
TEST_F(MiscScreenTest, ChoicesStoreAndPostOnce) {
    open();
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    struct Case {
        uint32_t cellID;
        platform::Value key;
        const char* notification;
        // Returns a double so that integer settings and the fractional accuracy can share one
        // comparison with the chosen key. The integers used are small enough to convert exactly.
        std::function<double()> stored;
    };
    const Case cases[] = {
        {1, platform::Value(int64_t(2)), TRMiscViewController::unitChangeNotification,
         [&] { return double(s.latlngFormat()); }},
        {2, platform::Value(int64_t(2)), TRMiscViewController::unitChangeNotification,
         [&] { return double(s.altitudeFormat()); }},
        {3, platform::Value(int64_t(10)), TRMiscViewController::unitChangeNotification,
         [&] { return double(s.distanceFormat()); }},
        {4, platform::Value(int64_t(4)), TRMiscViewController::unitChangeNotification,
         [&] { return double(s.speedFormat()); }},
        {5, platform::Value(int64_t(13)), TRMiscViewController::unitChangeNotification,
         [&] { return double(s.areaFormat()); }},
        {6, platform::Value(int64_t(3)), TRMiscViewController::unitChangeNotification,
         [&] { return double(s.assistCoordinateType()); }},
        {7, platform::Value(-2.0), TRMiscViewController::gpsAccuracyChangeNotification,
         [&] { return s.gpsAccuracy(); }},
        {9, platform::Value(int64_t(5)), TRMiscViewController::gpsActivityTypeChangeNotification,
         [&] { return double(s.gpsActivityType()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cellID);
        // Built anew for each case and before the tap, so it starts empty and also sees posts made
        // while the choice screen opens.
        MiscNotificationCounter counter;
        tapCell(c.cellID);
        choose(c.key);
        // Picking a row must also close the choice screen, with no separate save.
        EXPECT_TRUE(isShown(screen));
        EXPECT_EQ(c.stored(), c.key.doubleValue());
        EXPECT_EQ(counter.counts, (std::map<std::string, int>{{c.notification, 1}}));
    }
}

// The activity types in their order, the stored one checked.
TEST_F(MiscScreenTest, ActivityTypesInOrder) {
    // Stored before the screen opens, so the choice list has a value other than its first entry to
    // mark.
    TRSettingsDAO::sharedDAO().setGpsActivityType(2);
    open();
    tapCell(TRMiscCellIDGPSActivityType);
    auto choice = topAs<TRInputOptionsViewController>();
    ASSERT_TRUE(choice);
    std::vector<int64_t> keys;
    for (const auto& key : choice->keys())
        keys.push_back(key.int64Value());
    EXPECT_EQ(keys, (std::vector<int64_t>{1, 3, 2, 5, 4}));
    EXPECT_EQ(choice->values().front(), miscTestText("Set_GPS_Activity_Type_Default"));
    // This is a position and not a key: type 2 happens to be third in the order 1, 3, 2, 5, 4,
    // which is position 2.
    EXPECT_EQ(choice->selectedIndex(), 2);
}

// The sliders' limits: the alpha never below 0.1 nor above 1.0, the download
// count at least 1 and heard by the download manager, the info panel's
// smallest width stored as 0 (the system's).
TEST_F(MiscScreenTest, SlidersKeepTheirLimits) {
    // The second and third hooks supply the smallest and largest share of the width for the info
    // panel; 0.3 and 0.8 come back below as the slider's limits.
    TRSettingsSetAppBinding({nullptr, [] { return 0.3; }, [] { return 0.8; }});
    // The manager is shared by the whole process, so it is rebuilt before the test and again at
    // its end to keep the count of 6 from reaching other tests.
    TRTiledMapDownloadManager::resetSharedManagerForTesting();
    open(true);
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();

    tapCell(TRMiscCellIDGPSCurrentPositionAlpha);
    // This slider works in percent while the setting is a fraction: 10 is stored as 0.1 and 100 as
    // 1.0. The comparison allows for float rounding, as 0.1 has no exact float value.
    slideAndSave(10);
    EXPECT_FLOAT_EQ(s.gpsCurrentPositionMaxAlpha(), 0.1f);
    tapCell(TRMiscCellIDGPSCurrentPositionAlpha);
    slideAndSave(100);
    EXPECT_FLOAT_EQ(s.gpsCurrentPositionMaxAlpha(), 1.0f);
    EXPECT_EQ(valueOf(TRMiscCellIDGPSCurrentPositionAlpha), "100%");

    tapCell(TRMiscCellIDDownloadConcurrentCount);
    auto count = topAs<TRInputRangeViewController>();
    ASSERT_TRUE(count);
    EXPECT_EQ(count->minValue(), 1);
    // A value under the slider's minimum still stores 1.
    ASSERT_TRUE(count->completionBlock()(0.2, nullptr));
    // The block was called directly, past the slider and its minimum of 1, so the limit seen here
    // is applied while storing: 0.2 becomes 1 in the settings and in the running manager.
    EXPECT_EQ(s.downloadTiledMapMaxConcurrentCount(), 1);
    EXPECT_EQ(TRTiledMapDownloadManager::sharedManager()->maxConcurrentOperationCount(), 1);
    // Calling the block left the slider on top, so the same screen can take a second value, this
    // time by its key button.
    slideAndSave(6);
    EXPECT_EQ(s.downloadTiledMapMaxConcurrentCount(), 6);
    EXPECT_EQ(TRTiledMapDownloadManager::sharedManager()->maxConcurrentOperationCount(), 6);

    s.setOnmapInfoPanelDefaultWidthPercentage(0.5);
    EXPECT_EQ(valueOf(TRMiscCellIDInfoPanelWidth), "50%");
    tapCell(TRMiscCellIDInfoPanelWidth);
    auto width = topAs<TRInputRangeViewController>();
    ASSERT_TRUE(width);
    EXPECT_DOUBLE_EQ(width->minValue(), 0.3);
    EXPECT_DOUBLE_EQ(width->maxValue(), 0.8);
    // The slider's lower end stands for the system's own width: saving at 0.3 stores 0, not 0.3,
    // and the row then shows the system text instead of a percentage.
    slideAndSave(0.3);
    EXPECT_EQ(s.onmapInfoPanelDefaultWidthPercentage(), 0);
    EXPECT_EQ(valueOf(TRMiscCellIDInfoPanelWidth),
              miscTestText("Other_Set_InfoPanel_WidthPercent_System"));
    TRTiledMapDownloadManager::resetSharedManagerForTesting();
}

// Switches store at once and tell the others: the screen-always-on reason
// -100, the version check that reports even an up-to-date program.
TEST_F(MiscScreenTest, SwitchesActAtOnce) {
    // Records the two arguments of each version check, so both the number of checks and how they
    // were asked for can be compared.
    std::vector<std::pair<bool, bool>> checks;
    TRSettingsSetAppBinding({[&](bool allowedDisable, bool alertIfLatest) {
                                 checks.emplace_back(allowedDisable, alertIfLatest);
                             },
                             nullptr, nullptr});
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    // The setting is a "disable" flag, so true means the switch starts off and the first tap turns
    // it on.
    s.setDisableAskForUpdate(true);
    open();

    flipSwitch(TRMiscCellIDScreenAlwaysOn);
    EXPECT_TRUE(s.screenAlwaysOn());
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());
    // Releasing the screen's own reason is enough to turn the manager off, which proves that the
    // switch registered under this reason and that no other one is active. It is then enabled
    // again so that switching off below has something to release.
    KSScreenAlwaysOnManager::disableForReason(TRMiscViewController::kScreenAlwaysOnReason);
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::enableForReason(TRMiscViewController::kScreenAlwaysOnReason);
    flipSwitch(TRMiscCellIDScreenAlwaysOn);
    EXPECT_FALSE(s.screenAlwaysOn());
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());

    flipSwitch(TRMiscCellIDCheckUpdate);
    EXPECT_FALSE(s.disableAskForUpdate());
    // Switching on stores false and asks for one check. Switching off again only stores the flag,
    // so the count stays at 1.
    EXPECT_EQ(checks, (std::vector<std::pair<bool, bool>>{{false, true}}));
    flipSwitch(TRMiscCellIDCheckUpdate);
    EXPECT_TRUE(s.disableAskForUpdate());
    EXPECT_EQ(checks.size(), 1u);

    // The cache switch reads the inverted setting.
    const bool cleared = !s.disableAutoClearOnlinemapCacheAfterEdit();
    flipSwitch(TRMiscCellIDAutoMapCacheClear);
    // The expected value is the opposite of the flag before the tap, so the check holds whatever
    // the default is: a stored false must now be true, and the other way round.
    EXPECT_EQ(s.disableAutoClearOnlinemapCacheAfterEdit(), cleared);
}

// Google without a key opens the key editor once the choice has closed;
// with a key stored the screen stays.
TEST_F(MiscScreenTest, GoogleWithoutKeyOpensTheKeyEditor) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    // The key is set or removed at the start of each round, because the round without one ends by
    // storing a new key.
    for (bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "with key" : "without key");
        // Starts from another search service, so choosing key 0 is a real change in both rounds.
        s.setSearchAPI(1);
        s.setGoogleSearchAPIKey(withKey ? std::optional<std::string>("AIzaSyExampleKey0")
                                        : std::nullopt);
        open();
        tapCell(TRMiscCellIDSearchAPI);
        auto choice = topAs<TRInputOptionsViewController>();
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->values(),
                  (std::vector<std::string>{miscTestText("Other_Set_Search_API_Opt_Apple"),
                                            miscTestText("Other_Set_Search_API_Opt_Google"),
                                            miscTestText("Other_Set_Search_API_Opt_AutoNav")}));
        // Google has key 0 although it is second in the list; choose looks the row up by key, so
        // the two need not agree.
        choose(platform::Value(int64_t(0)));
        // The key editor follows only after the choice screen has closed, which needs more time
        // than choose itself allows.
        driver->advance(1);
        EXPECT_EQ(s.searchAPI(), 0);
        if (withKey) {
            EXPECT_TRUE(isShown(screen));
        } else {
            auto editor = topAs<TRInputTextViewController>();
            ASSERT_TRUE(editor);
            EXPECT_EQ(editor->inputTitle(),
                      miscTestText("Other_Set_Search_API_Opt_Google") +
                          miscTestText("Other_Set_Search_API_SetKey_Title_Subfix"));
            ASSERT_TRUE(editor->completionBlock()("AIogFpGlmCgb45888", nullptr));
            EXPECT_EQ(s.googleSearchAPIKey(), std::optional<std::string>("AIogFpGlmCgb45888"));
        }
        // The round without a key still has the editor on top, so the stack is cleared down to the
        // root before the screen is opened again.
        navigation->popToRootViewControllerAnimated(false);
        driver->advance(0.5);
    }
}

// The voice test speaks the chosen language's sample in its voice.
TEST_F(MiscScreenTest, SpeechLanguageSpeaksASample) {
    // Fixes the system language, on which the sample for language 0 would otherwise depend. The
    // override is removed at the end of the test.
    platform::setPreferredLanguages(std::vector<std::string>{"en"});
    auto speech = TRInstructionSpeechManager::sharedManager();
    // The speech manager is shared, so its real synthesizer is kept aside and restored once the
    // fake has done its work.
    auto saved = speech->synthesizer();
    auto fake = platform::FakeSpeechSynthesizer::create();
    speech->setSynthesizer(fake);
    open();
    struct Case {
        int64_t language;
        std::string text;
        std::optional<std::string> voice;
    };
    // Language 0 speaks the English sample but asks for no particular voice, while 1 and 2 name
    // theirs. It comes last, so a voice left over from the case before would show up.
    const Case cases[] = {{1, "English", "en-US"}, {2, "简体中文", "zh-CN"}, {0, "English", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        tapCell(TRMiscCellIDSpeechLanguage);
        choose(platform::Value(c.language));
        EXPECT_EQ(TRSettingsDAO::sharedDAO().directionRouteSpeechLanguage(), c.language);
        auto records = fake->records();
        ASSERT_FALSE(records.empty());
        // The fake keeps its records across the cases, so only the newest entry belongs to the
        // current choice.
        EXPECT_EQ(records.back().text, c.text);
        EXPECT_EQ(records.back().voiceLanguage, c.voice);
        fake->advance(5);
    }
    speech->setSynthesizer(saved);
    platform::setPreferredLanguages(std::nullopt);
}

// Help, rating and the store page open the addresses of the information
// file; without them nothing opens.
TEST_F(MiscScreenTest, LinksOpenOnlyWhatIsGiven) {
    auto& app = platform::Application::shared();
    std::vector<std::string> opened;
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        // Accepts only addresses that begin with https. The store address is noted and then
        // refused, which forces the version row to fall back to the web page.
        return url.rfind("https://", 0) == 0;
    });
    open();
    // First round with no addresses set: the taps must not even reach the opener.
    for (uint32_t cellID : {TRMiscCellIDOnlineHelp, TRMiscCellIDRate, TRMiscCellIDVersion})
        tapCell(cellID);
    EXPECT_TRUE(opened.empty());

    TRSettingsLinks::setAddressForTesting(TRSettingsLinks::kManualPageURLInfoKey,
                                          std::string("https://127.0.0.1/manual?lc=en"));
    TRSettingsLinks::setAddressForTesting(TRSettingsLinks::kStoreRatingURLInfoKey,
                                          std::string("https://127.0.0.1/rate"));
    TRSettingsLinks::setAddressForTesting(TRSettingsLinks::kStoreAppPageURLInfoKey,
                                          std::string("store://app"));
    TRSettingsLinks::setAddressForTesting(TRSettingsLinks::kStoreWebPageURLInfoKey,
                                          std::string("https://127.0.0.1/app"));
    // The address already carries a query, so the topic is joined with "&" and not "?".
    EXPECT_EQ(TRSettingsLinks::manualPageURL(5), "https://127.0.0.1/manual?lc=en&topic=5");
    // A value other than zero, so the reset to 0 checked at the end can only come from the taps.
    TRSettingsDAO::sharedDAO().setNextAlertTimestampForRateTheApp(1.0e9);
    for (uint32_t cellID : {TRMiscCellIDOnlineHelp, TRMiscCellIDRate, TRMiscCellIDVersion})
        tapCell(cellID);
    driver->advance(0.5);
    // Three taps give four entries, because the version row tries the store address first and,
    // once that is refused, the web address.
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://127.0.0.1/manual?lc=en", "https://127.0.0.1/rate",
                                        "store://app", "https://127.0.0.1/app"}));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().nextAlertTimestampForRateTheApp(), 0.0);
}

// Contact: the no-mail alert without mail; otherwise the two mails to the
// support address, the error report with the error log attached.
TEST_F(MiscScreenTest, ContactMails) {
    open();
    // Mail is still switched off at this point, so the tap must end in the alert and not in the
    // choice of mails.
    tapCell(TRMiscCellIDContactUs);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), miscTestText("App_Set_ContactUs_Error_NoMail_TT"));
    closeAlert();

    platform::MailComposeViewController::setCanSendMailForTesting(true);
    TRSettingsLinks::setAddressForTesting(TRSettingsLinks::kSupportMailAddressInfoKey,
                                          std::string("support@example.org"));
    // Puts a known line into the error log before the report is made, so the attachment can be
    // searched for it.
    KSLogError("%@", std::string("Something failed"));
    EXPECT_EQ(valueOf(TRMiscCellIDContactUs), "support@example.org");
    tapCell(TRMiscCellIDContactUs);
    auto sheet = shownAlert();
    ASSERT_TRUE(sheet);
    // The alert's content is reached through its already loaded view; the cast relies on that view
    // being a KSPopAlertView.
    auto* view = static_cast<KSPopAlertView*>(sheet->viewIfLoaded().get());
    ASSERT_TRUE(view);
    std::shared_ptr<platform::Button> report;
    // The button is picked by its title, so the test does not depend on the order of the choices.
    for (const auto& button : view->buttons())
        if (button->currentTitle() == miscTestText("App_Set_ErrorReport_TT"))
            report = button;
    ASSERT_TRUE(report);
    driver->tap(middleOf(*report));
    driver->advance(1);
    auto composer = std::dynamic_pointer_cast<platform::MailComposeViewController>(presented());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->toRecipients(), (std::vector<std::string>{"support@example.org"}));
    EXPECT_EQ(composer->subject(),
              KSFormat(miscTestText("App_Set_ErrorReport_Mail_Subject"), std::string("Tervio")));
    EXPECT_TRUE(composer->isBodyHTML());
    ASSERT_EQ(composer->attachments().size(), 1u);
    EXPECT_EQ(composer->attachments()[0].fileName, "errors.log");
    EXPECT_EQ(composer->attachments()[0].mimeType, "text/plain");
    // The attachment holds raw bytes, so they are copied into a string before the search.
    std::string attached(composer->attachments()[0].data.begin(),
                         composer->attachments()[0].data.end());
    EXPECT_NE(attached.find("Something failed"), std::string::npos);
    // The composer is finished by hand with a result, after which the screen has to take it down
    // itself.
    composer->finishWithResult(platform::MailComposeResult::Sent);
    driver->advance(1);
    EXPECT_FALSE(presented());
}

// The mail address editor stores the list; leaving the screen writes the
// settings file at once.
TEST_F(MiscScreenTest, AddressesStoredAndWrittenOnLeaving) {
    open();
    tapCell(TRMiscCellIDMailShareAddresses);
    auto editor = topAs<TRInputEmailAddressesViewController>();
    ASSERT_TRUE(editor);
    // Calls the editor's callback on the screen directly with a finished list, so only the storing
    // is tested and not the typing.
    screen->inputTextsViewControllerDidClickKeyOperationWithValues(
        *editor, {"field@example.org", "office@example.org"});
    EXPECT_EQ(TRSettingsDAO::sharedDAO().mailShareAddresses(),
              (std::optional<std::vector<std::string>>(
                  std::vector<std::string>{"field@example.org", "office@example.org"})));
    navigation->popToRootViewControllerAnimated(false);
    driver->advance(0.5);
    // The pop takes the screen off the stack and this drops the fixture's reference, so leaving
    // and release both lie behind before the file is read.
    screen.reset();
    driver->settle();
    // Read back by an independent JSON reader from the file on disk.
    const std::string file = platform::UserDefaults::standard().filePath();
    // The file's path is handed over on standard input, and the script prints the stored list
    // joined by commas; print adds the line break expected below.
    auto out = tervio::test::runPython(
        "import json,sys; "
        "print(','.join(json.load(open(sys.stdin.read()))['PK_MAIL_SHARE_ADDRESSES']))",
        file);
    EXPECT_EQ(out, "field@example.org,office@example.org\n");
}

// The contacts of the search screens: a vCard file chosen from Documents
// by the settings row, which then names it.
TEST_F(MiscScreenTest, TheContactsFileIsChosenFromDocuments) {
    const std::string documents = platform::paths::documents();
    std::filesystem::create_directories(documents);
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before the picker lists the folder.
    std::ofstream(documents + "/people.vcf") << "BEGIN:VCARD\nFN:A\nEND:VCARD\n";
    std::ofstream(documents + "/notes.txt") << "not contacts";
    TRSettingsDAO::sharedDAO().setContactsFilePath(std::string());
    open();
    EXPECT_EQ(valueOf(TRMiscCellIDContactsFile), miscTestText("Other_Set_Contacts_File_None"));
    tapCell(TRMiscCellIDContactsFile);
    auto picker = topAs<TRDocumentPickerViewController>();
    ASSERT_TRUE(picker);
    // Waits for the listing by moving the driver's clock and real time together, since work in the
    // background needs the latter. It gives up after 500 rounds, at least 5 seconds of sleeping,
    // so a stuck picker fails the test instead of hanging it.
    for (int i = 0; i < 500 && picker->isShowingBusyScreen(); ++i) {
        driver->advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver->advance(0.5);
    std::optional<int64_t> vcfRow;
    // The rows are found by title because the order of the list is not fixed here; an item's index
    // serves as its row in section 0.
    for (size_t i = 0; i < picker->itemList().size(); ++i) {
        const auto& title = picker->itemList()[i]->title();
        if (title == std::string("people.vcf"))
            vcfRow = int64_t(i);
        else if (title == std::string("notes.txt"))
            EXPECT_FALSE(std::dynamic_pointer_cast<TRDocumentItemCell>(
                             picker->tableView()->cellForRowAtIndexPath(IndexPath{0, int64_t(i)}))
                             ->isEnabled())
                << "only vCard files can be chosen";
    }
    ASSERT_TRUE(vcfRow);
    auto cell = picker->tableView()->cellForRowAtIndexPath(IndexPath{0, *vcfRow});
    ASSERT_TRUE(cell);
    driver->tap(middleOf(*cell));
    driver->advance(1);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().contactsFilePath(), documents + "/people.vcf");
    EXPECT_EQ(valueOf(TRMiscCellIDContactsFile), "people.vcf");
}

// The track being recorded takes a new default colour and width at once.
TEST_F(MiscScreenTest, TheRecordingTrackTakesTheTrackStyle) {
    TRGPSTrackManager::buildSharedManager();
    auto recorder = TRGPSTrackManager::sharedManager();
    ASSERT_TRUE(recorder);
    MiscTrackSaver saver;
    // The saver is a local handed over as a plain pointer, so it is detached again before the test
    // returns.
    recorder->setDelegate(&saver);
    ASSERT_TRUE(recorder->discardAndStartNewTracking());
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinate{46.5, 8.0};
    fix.timestamp = 1.7e9;
    fix.horizontalAccuracy = 5;
    fix.verticalAccuracy = -1;
    recorder->trackLocationWithCoordinateType(fix, 0);
    // The track is fetched before the settings change. The later checks read this same object, so
    // they pass only if the running track itself is restyled.
    auto track = recorder->trackPath();
    ASSERT_TRUE(track);
    open();

    tapCell(TRMiscCellIDGPSTrackLineColor);
    auto input = topAs<TRInputColorViewController>();
    ASSERT_TRUE(input);
    const KSColor green = KSColorMake(0, 160, 60, 80);
    input->setColor(green);
    // The colour is set in code, so the editor's controls are refreshed from it before the key
    // operation saves.
    input->updateAllUIWithCurrentColor();
    input->onClickKeyOperation();
    driver->advance(0.5);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().gpsDefaultTrackLineColor(), green);
    EXPECT_EQ(track->lineColor(), green);

    tapCell(TRMiscCellIDGPSTrackLineWidth);
    // The slider may stand between whole numbers, but the width is kept whole: 6.4 ends as 6 in
    // the settings, on the track and in the row.
    slideAndSave(6.4);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().gpsDefaultTrackLineWidth(), 6.0f);
    EXPECT_EQ(track->lineWidth(), 6.0);
    EXPECT_EQ(valueOf(TRMiscCellIDGPSTrackLineWidth), "6");

    // The delegate is detached and the local reference dropped before the shared manager is
    // destroyed, so this test no longer holds on to the manager at that point.
    recorder->setDelegate(nullptr);
    recorder.reset();
    TRGPSTrackManager::destorySharedManager();
}
