/*
 * Brings up the main screen over prepared stores, settings and identifier answers, and checks how
 * far its start gets: a loaded map, a repair panel or an alert. A case puts its state in place
 * first, because start() loads the view and that sets the chain going. The store, the settings and
 * the GPS track manager are shared by the process, so cases that prepare a store close it again
 * before the screen opens it. Waiting runs the main queue and the driver's time in turns, as the
 * chain needs both. Cases that start more than once close the window and drop the shared objects
 * in between.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/main/TRMainViewController.h"
#include "app/startup/TRDeviceIdentifierService.h"
#include "app/startup/TRStartupRepairPanelController.h"
#include "foundation/net/LocalHTTPServer.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRLocationAccuracy.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

using tervio::test::CommandResult;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testSourcePath;

namespace {

// Expected texts are looked up by key in the main bundle, so most checks do not depend on the
// wording.
std::string mssText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Rows of the store read by python's sqlite3, one line per row.
std::string mssQuery(const std::string& sql) {
    // Runs the sqlite3 command-line program on the store's file and returns what it prints, line
    // ends included: a count of two is "2\n". It also takes statements that change rows, and
    // commands such as ".dump".
    return runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                      shellQuoted(sql))
        .output;
}

// The device-identifier service answering one body.
class MssServer {
public:
    explicit MssServer(std::string body) : server_(std::move(body)) {}
    std::string url() const { return server_.url("/device/gdid"); }
    // Lets a case show that a start or a tap asked the service exactly once.
    size_t requestCount() const { return server_.requests().size(); }

private:
    tervio::test::LocalJSONServer server_;
};

// The fixture for starts. It leaves the screen unmade, so that a case can first damage the store,
// change settings or clear the identifier, and then call start() itself.
class MainScreenStartupTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        // With an identifier already there the chain has no need to ask for one. The identifier
        // cases clear it again with nullopt.
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        // The factory keeps the newest source within reach of the case and reads denyLocation as
        // it runs. It captures the fixture, so TearDown has to clear it before the fixture goes.
        TRMainViewController::setLocationSourceFactory([this] {
            source = TRScriptedLocationSource::create();
            if (denyLocation)
                source->setAuthorizationStatus(TRLocationAuthorizationDenied);
            return source;
        });
    }
    void TearDown() override {
        finishScreen();
        main.reset();
        TRScreenTest::TearDown();
        // Runs what the closed screen left on the main queue while the track manager and the store
        // still exist; both are destroyed further down.
        platform::RunLoop::drainMain();
        TRMainViewController::setLocationSourceFactory(nullptr);
        TRDeviceIdentifierService::setServiceURLForTesting(std::nullopt);
        // The manager is shared and can outlive the screen, so its delegate is cleared before it
        // is destroyed.
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->setDelegate(nullptr);
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }

    // Alerts outlive their screen: none is left for the next case.
    void finishScreen() { KSPopAlertController::dismissAllAlertControllersAnimated(false); }
    // The main screen as the window's root: its view loading runs the chain.
    void start() {
        main = TRMainViewController::initWithDefaultNib();
        main->setTitle("Map");
        makeWindow(platform::Size{390, 844}, false, main);
    }
    // A turn runs the main queue for up to 0.05 s and then plays 0.02 s of driver time, so that
    // queued work and animations both move on. The limit counts turns and not real time: the
    // default 20 s are about 400 turns. The last check catches a condition that came true in the
    // final turn.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            driver->advance(0.02);
        }
        return done();
    }
    // Watches the loaded flag alone: a start that stops at an alert uses up the whole wait and
    // then answers false.
    bool waitForLoaded() {
        return waitFor([this] { return main->isInitMapDataLoaded(); });
    }
    // Empty both when no alert is shown and when the alert has no title; waits on has_value()
    // therefore need an alert with a title.
    std::optional<std::string> alertTitle() {
        auto alert = shownAlert();
        return alert ? alert->alertTitle() : std::nullopt;
    }
    std::string alertMessage() {
        auto alert = shownAlert();
        return alert ? alert->alertMessage().value_or("") : "";
    }
    // Taps the alert's button with that title.
    void chooseInAlert(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        for (const auto& action : alert->actions()) {
            if (action->title() == title) {
                // The alert lets go of its actions as it closes.
                auto handler = action->handler();
                alert->dismissAnimated(false);
                // Runs after the alert has gone, so an alert the handler brings up is the one
                // shownAlert() finds next.
                if (handler)
                    handler();
                return;
            }
        }
        FAIL() << "no button " << title;
    }

    std::shared_ptr<TRMainViewController> main;
    std::shared_ptr<TRScriptedLocationSource> source;
    // Read when the screen asks the factory for a source, so it has to be set before start().
    bool denyLocation = false;
};

// ---- Store states at start -------------------------------------------------------

TEST_F(MainScreenStartupTest, AMalformedStoreShowsTheRepairPanelAndNothingElseStarts) {
    // Makes a sound store and closes it, so that there is a real database file to damage.
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    TRUserDataDAO::destorySharedDAO();
    std::string bytes = readFile(TRUserDataDAO::databaseFilePath());
    ASSERT_GT(bytes.size(), 4096u);
    // SQLite keeps its file header in the first 100 bytes. They stay as they are, so the file
    // still looks like a database but the content after the header is ruined. The case with a file
    // of nothing but "x" covers the other kind of damage.
    for (size_t i = 100; i < 4096; ++i)
        bytes[i] = char(0xA5);
    tervio::test::writeFileMakingFolders(TRUserDataDAO::databaseFilePath(), bytes);

    start();
    driver->advance(0.5);
    EXPECT_TRUE(main->currentDatabaseMalformedPC());
    EXPECT_FALSE(main->isInitMapDataLoaded());
    // No track manager exists, which shows that the chain stopped at the store and did not go on
    // to recording.
    EXPECT_FALSE(TRGPSTrackManager::sharedManager());
}

// The repaired file put in place through the panel: the start goes on from
// the store and the map opens with its items.
TEST_F(MainScreenStartupTest, ARepairedStoreFromTheMalformedPanelOpensTheMap) {
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    TRUserDataDAO::destorySharedDAO();
    const std::string store = TRUserDataDAO::databaseFilePath();
    // The good copy is taken before the store is damaged and laid where the panel expects a
    // repaired file.
    std::filesystem::copy_file(store, TRDatabaseMalformedPanelController::repairedFilePath(),
                               std::filesystem::copy_options::overwrite_existing);
    std::string bytes = readFile(store);
    for (size_t i = 100; i < 4096; ++i)
        bytes[i] = char(0xA5);
    tervio::test::writeFileMakingFolders(store, bytes);

    start();
    driver->advance(0.5);
    auto panel = main->currentDatabaseMalformedPC();
    ASSERT_TRUE(panel);
    panel->replaceDamagedDatabaseAfterConfirm();
    ASSERT_TRUE(waitForLoaded());
    EXPECT_FALSE(main->currentDatabaseMalformedPC());
    // The repaired file must be gone from its own place once it has been put to use.
    EXPECT_FALSE(std::filesystem::exists(TRDatabaseMalformedPanelController::repairedFilePath()));
    // SQLite answers this check with the single line "ok" when it finds nothing wrong, so the
    // comparison also catches a store that opens but is still damaged.
    EXPECT_EQ(runCommand("sqlite3 " + shellQuoted(store) + " 'PRAGMA integrity_check'").output,
              "ok\n");
}

// Not a database at all: start-up stops with the reason and the file is
// left as it was (before, an empty map came up and nothing was saved).
TEST_F(MainScreenStartupTest, AFileThatIsNoDatabaseStopsWithAnAlertAndStaysUntouched) {
    const std::string garbage(20000, 'x');
    tervio::test::writeFileMakingFolders(TRUserDataDAO::databaseFilePath(), garbage);
    start();
    ASSERT_TRUE(waitFor([this] { return alertTitle().has_value(); }));
    EXPECT_EQ(alertTitle(), mssText("Database_Open_Failed_TT"));
    EXPECT_FALSE(main->currentDatabaseMalformedPC());
    EXPECT_FALSE(main->userDataDAOIsReady());
    EXPECT_FALSE(TRGPSTrackManager::sharedManager());
    // Compares all 20000 bytes: the failed opening may not have written anything into the file.
    EXPECT_EQ(readFile(TRUserDataDAO::databaseFilePath()), garbage);
}

// ---- Device identifier ------------------------------------------------------------------

TEST_F(MainScreenStartupTest, AGrantedIdentifierIsStoredAndTheChainGoesOn) {
    // Without an identifier the chain has to ask the service before it can go on.
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::nullopt);
    MssServer server(R"({"succeed": 1, "GDID": "ABC"})");
    TRDeviceIdentifierService::setServiceURLForTesting(server.url());
    start();
    ASSERT_TRUE(waitForLoaded());
    EXPECT_EQ(TRConfigurationsDAO::sharedDAO().uniqueDeviceID(), std::optional<std::string>("ABC"));
    // One start may ask once; a second request would mean that the chain ran its identifier step
    // twice.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(TRGPSTrackManager::sharedManager());
}

TEST_F(MainScreenStartupTest, RefusalsAndBadIdentifiersStopAtTheRetryAlert) {
    // The first body is a refusal with an error code, the others claim success but bring an
    // identifier that cannot be used: empty, a number, or with a space in it. The two groups
    // differ in the alert's title.
    struct Case {
        const char* body;
        const char* title;
        const char* messageEnd;
    } cases[] = {
        {R"({"succeed": "true", "error_code": 42})", "GDID_Error_ServerError_Failed_TT",
         "(Error Code: 42)"},
        {R"({"succeed": 1, "GDID": ""})", "GDID_Error_ServerError_InvalidID_TT", ""},
        {R"({"succeed": 1, "GDID": 5})", "GDID_Error_ServerError_InvalidID_TT", ""},
        // Spaces would go into every item GUID of this device.
        {R"({"succeed": 1, "GDID": "a b"})", "GDID_Error_ServerError_InvalidID_TT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::nullopt);
        MssServer server(c.body);
        TRDeviceIdentifierService::setServiceURLForTesting(server.url());
        start();
        ASSERT_TRUE(waitFor([this] { return alertTitle().has_value(); }));
        EXPECT_EQ(alertTitle(), mssText(c.title));
        const std::string message = alertMessage();
        // Compares the end of the message. "(Error Code: 42)" has 16 characters, so the last 16
        // are taken; with an empty ending nothing is compared and whatever message there is
        // passes.
        EXPECT_EQ(message.substr(message.size() - std::string(c.messageEnd).size()), c.messageEnd);
        EXPECT_FALSE(TRConfigurationsDAO::sharedDAO().uniqueDeviceID());
        EXPECT_FALSE(TRGPSTrackManager::sharedManager());
        // Closes the alert, the window, the screen and the store, so that the next body meets a
        // start from the beginning.
        finishScreen();
        closeWindow();
        main.reset();
        TRUserDataDAO::destorySharedDAO();
    }
}

TEST_F(MainScreenStartupTest, ANetworkFailureAsksAgainOncePerRetryTap) {
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::nullopt);
    // Nothing listens on the port of a server that has gone.
    std::string refused;
    {
        // The server ends with this block, but its address is kept and now leads nowhere.
        MssServer gone("{}");
        refused = gone.url();
    }
    TRDeviceIdentifierService::setServiceURLForTesting(refused);
    start();
    ASSERT_TRUE(waitFor([this] { return alertTitle().has_value(); }));
    EXPECT_EQ(alertTitle(), mssText("GDID_Error_NetworkError_TT"));

    // An answer that is no JSON object is a network failure too; each tap
    // of the retry button asks once.
    MssServer server("not json");
    // The screen stays up with its alert. The new address has to be picked up by the next tap,
    // without another start.
    TRDeviceIdentifierService::setServiceURLForTesting(server.url());
    for (size_t tap = 1; tap <= 2; ++tap) {
        chooseInAlert(mssText("GDID_Process_Button_Retry"));
        // Waits for the request and for the alert that follows it. The tapped alert is already
        // closed, so a title found here belongs to the new answer.
        ASSERT_TRUE(waitFor([&] { return server.requestCount() == tap && alertTitle(); }));
        EXPECT_EQ(alertTitle(), mssText("GDID_Error_NetworkError_TT"));
        // rfind from position 0 that answers 0 means the message starts with this text; more may
        // follow it.
        EXPECT_EQ(alertMessage().rfind(mssText("GDID_Error_NetworkError_MSG"), 0), 0u);
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

// The whole chain has to run through to a loaded map without a server. The identifier made on the
// way must be stored and 32 characters long.
TEST_F(MainScreenStartupTest, WithoutAServiceTheIdentifierIsMadeHere) {
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::nullopt);
    TRDeviceIdentifierService::setServiceURLForTesting(std::string());
    start();
    ASSERT_TRUE(waitForLoaded());
    auto identifier = TRConfigurationsDAO::sharedDAO().uniqueDeviceID();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(identifier->size(), 32u);
}

// ---- Upgrade -----------------------------------------------------------------------------

class MainScreenUpgradeTest : public MainScreenStartupTest {
protected:
    // Builds a store of the old version from the SQL fixture and then applies the case's own
    // changes. It expects no store file to be there yet, so a case that loads twice removes the
    // file in between.
    void loadOldStore(const std::string& extraSQL) {
        std::filesystem::create_directories(TRUserDataDAO::extendFolderPath());
        std::filesystem::create_directories(
            std::filesystem::path(TRUserDataDAO::databaseFilePath()).parent_path());
        CommandResult loaded =
            runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " < " +
                       shellQuoted(testSourcePath("store/upgrade/fixtures/v2_6_1.sql")));
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        // Statements that change rows print nothing, so any output here counts as a failure.
        if (!extraSQL.empty())
            ASSERT_EQ(mssQuery(extraSQL), "");
    }
    // Empty until both the panel and its label exist, which lets a wait poll it from the very
    // start.
    std::string progressTitle() {
        auto panel = main->progressPanel();
        return panel && panel->titleLabel() ? panel->titleLabel()->text() : std::string();
    }
};

TEST_F(MainScreenUpgradeTest, AStoreBelow261GetsTheLongTimeNote) {
    const std::string longNote = "\n\n" + mssText("Update_Version_Title_Long_Time");
    for (const char* version : {"2.6.0", "2.6.1"}) {
        SCOPED_TRACE(version);
        // The version is kept in two tables and both are changed, so that the store does not
        // contradict itself. For 2.6.1 the statement writes back the same value.
        loadOldStore(std::string("UPDATE t_version SET version = '") + version +
                     "' WHERE version = '2.6.1'; UPDATE t_metadata SET value = '" + version +
                     "' WHERE name = 'version';");
        start();
        // The panel comes up as the upgrade starts (on a loaded machine a
        // few main-queue turns later): its first title is the one checked.
        std::string title;
        // The title is copied inside the wait, which ends at the first text that is not empty.
        // Later steps of the upgrade may change the label without touching the copy.
        waitFor([&] {
            title = progressTitle();
            return !title.empty();
        });
        EXPECT_EQ(title.rfind(mssText("Update_Version_Title"), 0), 0u) << title;
        // Both sides are yes or no: the note must be there for 2.6.0 and must be missing for
        // 2.6.1, so the limit itself is tested from both sides.
        EXPECT_EQ(title.find(longNote) != std::string::npos, std::string(version) == "2.6.0")
            << title;
        // The result is left unchecked, as the title was the point. The upgrade only has to come
        // to its end, loaded or with an alert, before the screen and the store are taken away.
        waitFor([this] { return main->isInitMapDataLoaded() || alertTitle().has_value(); });
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        closeWindow();
        main.reset();
        TRUserDataDAO::destorySharedDAO();
        // The next round loads the fixture into a new file.
        std::filesystem::remove(TRUserDataDAO::databaseFilePath());
    }
}

TEST_F(MainScreenUpgradeTest, AFailedUpgradeOffersTheReportAndLoadsNothing) {
    // A table a later step makes already exists: that step fails.
    loadOldStore("CREATE TABLE t_file(id INTEGER PRIMARY KEY);");
    // The fixture's own device: opening the store writes nothing then.
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
    // The whole store as SQL text. Comparing it again after the failure shows that the steps
    // before the failing one left nothing behind either.
    const std::string before = mssQuery(".dump");
    start();
    ASSERT_TRUE(waitFor([this] { return alertTitle().has_value(); }));
    EXPECT_EQ(alertTitle(), mssText("Update_Version_Error_TT"));
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    bool offersReport = false;
    for (const auto& action : alert->actions())
        offersReport |= action->title() == mssText("App_Set_ErrorReport_TT");
    EXPECT_TRUE(offersReport);
    EXPECT_FALSE(main->userDataDAOIsReady());
    EXPECT_FALSE(main->isInitMapDataLoaded());
    // The store is closed before the file is read again, so the dump shows its final state.
    TRUserDataDAO::destorySharedDAO();
    EXPECT_EQ(mssQuery(".dump"), before);

    // No mail program here: the report says so.
    chooseInAlert(mssText("App_Set_ErrorReport_TT"));
    EXPECT_EQ(alertTitle(), mssText("App_Set_ContactUs_Error_NoMail_TT"));
}

// ---- The crash-loop guard and the loading -----------------------------------------------------

TEST_F(MainScreenStartupTest, ASecondUnfinishedStartAsksForARepairAtTheNext) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // One unfinished start is on record. The next one adds itself as it begins, which makes two,
    // and at two the repair flag is set.
    settings.setStartupContinuouslyFailedTimes(1);
    settings.synchronize();
    // The loading of this start never ends: the map is gone before it does.
    start();
    EXPECT_EQ(settings.startupContinuouslyFailedTimes(), 2u);
    EXPECT_TRUE(settings.startupNeedRepair());
    // Takes the screen away in the middle of its start, in the same order as TearDown, so that the
    // second start meets the settings an unfinished run leaves.
    closeWindow();
    main.reset();
    platform::RunLoop::drainMain();
    if (auto manager = TRGPSTrackManager::sharedManager())
        manager->setDelegate(nullptr);
    TRGPSTrackManager::destorySharedManager();
    TRUserDataDAO::destorySharedDAO();

    start();
    // The panel comes before the loading, so the items that may have caused the trouble are not
    // loaded until the user has answered.
    ASSERT_TRUE(main->currentStartupRepairPC());
    EXPECT_FALSE(main->isInitMapDataLoaded());
    // Nothing ticked: an empty dictionary, and the items load.
    main->currentStartupRepairPC()->handleDidClickOKButton(nullptr);
    ASSERT_TRUE(waitForLoaded());
    // Cleared once the start has settled.
    ASSERT_TRUE(waitFor([&] { return settings.startupContinuouslyFailedTimes() == 0; }, 6));
    EXPECT_FALSE(settings.startupNeedRepair());
}

TEST_F(MainScreenStartupTest, HidingAllItemsStartsAnEmptyMapAndKeepsTheRows) {
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    // Two placemarks, at longitudes 8 and 9, both marked as shown on the map. The count of "2\n"
    // checked further down depends on this number.
    for (int i = 0; i < 2; ++i) {
        auto place =
            std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.0, 8.0 + i},
                                              TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setShowOnMap(true);
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(place, 1, e);
        }));
    }
    TRUserDataDAO::destorySharedDAO();
    const std::string shownBefore = mssQuery("SELECT COUNT(*) FROM t_item WHERE show_on_map = 1");
    // Sets the flag directly, which saves going through two unfinished starts to reach the panel.
    TRSettingsDAO::sharedDAO().setStartupNeedRepair(true);
    start();
    ASSERT_TRUE(main->currentStartupRepairPC());
    EXPECT_FALSE(main->isInitMapDataLoaded());
    bool completed = false;
    // Passes the choice straight to the screen, without ticking it in the panel. The completion
    // writes to a local variable, so the case has to wait for it.
    main->applyRepairOptionsCompletion(
        platform::Dictionary{{TRStartupRepairOptionHideAllItemsKey, platform::Value(true)}},
        [&] { completed = true; });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_EQ(alertMessage(), mssText("StartupRepair_Repair_Completed"));
    // Off the map, still stored.
    EXPECT_EQ(shownBefore, "2\n");
    EXPECT_EQ(mssQuery("SELECT COUNT(*) FROM t_item WHERE show_on_map = 1"), "0\n");
    EXPECT_EQ(mssQuery("SELECT COUNT(*) FROM t_place"), "2\n");
}

// A recording the last run left is saved at the start, whether the
// position may be read or not, once; where it may, the recording goes on in
// a new track, with the gap since the saved track's last point; where it
// may not, the alert says the track was saved.
TEST_F(MainScreenStartupTest, AnInterruptedTrackIsSavedAndRecordingGoesOnWhereLocatingMayStart) {
    const std::string resumedTitle = mssText("GPSTrack_AutoRecovery_Alert_TT");
    const std::string savedTitle = mssText("GPSTrack_Recovered_Saved_TT");
    // Counts over both rounds, because the store's file stays between them: one saved track after
    // the first, two after the second.
    int savedBefore = 0;
    for (bool denied : {true, false}) {
        SCOPED_TRACE(denied ? "location denied" : "location allowed");
        // The manager is built before there is a screen, to play the earlier run that recorded the
        // track.
        TRGPSTrackManager::buildSharedManager();
        auto recorder = TRGPSTrackManager::sharedManager();
        ASSERT_TRUE(recorder);
        ASSERT_TRUE(recorder->discardAndStartNewTracking());
        const TRLocationCoordinate origin{47.0, 8.0};
        const double now = platform::wallSeconds();
        for (int i = 0; i < 3; ++i) {
            TRLocationFix fix;
            fix.coordinate = TRCoordinateAtDistanceAndAzimuth(origin, 0, 20.0 * i);
            // The three fixes are 600, 580 and 560 s old. The last one decides the gap the alert
            // names: 560 s are 9 minutes and 20 s, hence the "9 minutes" looked for below.
            fix.timestamp = now - 600 + 20.0 * i;
            fix.horizontalAccuracy = 5;
            fix.speed = 1;
            recorder->trackLocationWithCoordinateType(fix, TRCoordinateTypeReal);
        }
        ASSERT_TRUE(recorder->hasUnsavedData());
        // Lets go of the case's own pointer first, so that it does not keep the old manager alive
        // past the next step.
        recorder.reset();
        // The process ends without saving.
        TRGPSTrackManager::destorySharedManager();
        TRSettingsDAO::sharedDAO().setGpsAutoResumeTracking(true);
        denyLocation = denied;

        start();
        ASSERT_TRUE(waitForLoaded());
        auto manager = TRGPSTrackManager::sharedManager();
        ASSERT_TRUE(manager);
        const std::string expectedTitle = denied ? savedTitle : resumedTitle;
        // Looks through all visible alerts for the expected title, as more than one can be up, and
        // answers null when it is not among them.
        auto shown = [&] {
            for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
                if (alert->alertTitle() == expectedTitle)
                    return alert;
            return KSPopAlertController::Ptr();
        };
        // A refused position may bring an alert of its own as well.
        EXPECT_TRUE(waitFor([&] { return shown() != nullptr; }, 5));
        EXPECT_EQ(mssQuery("SELECT COUNT(*) FROM t_item WHERE type = 10"),
                  std::to_string(++savedBefore) + "\n");
        // The leftover recording must be used up by the save; otherwise the next start would save
        // the same track again.
        EXPECT_FALSE(manager->databaseHasData());
        EXPECT_EQ(manager->isTracking(), !denied);
        EXPECT_FALSE(manager->hasUnsavedData());
        // The last point was 560 s before the start.
        if (auto alert = shown())
            EXPECT_NE(alert->alertMessage().value_or("").find("9 minutes"), std::string::npos)
                << alert->alertMessage().value_or("");
        finishScreen();
        closeWindow();
        main.reset();
        // Where locating was allowed a new recording is running. It is stopped and its data
        // removed, so that the next round finds nothing but the track it records itself.
        if (manager->isTracking())
            manager->stopWithoutSaveTracking();
        manager->removeAllData();
        manager.reset();
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }
}

TEST_F(MainScreenStartupTest, MoreThanTwentyThousandLoadedItemsAskToHideSome) {
    start();
    ASSERT_TRUE(waitForLoaded());
    // The limit from both sides: 20000 items pass without a question, one more brings it up.
    for (size_t count : {size_t(20000), size_t(20001)}) {
        SCOPED_TRACE(count);
        TRMapItemArray items;
        // A step of 0.00001 degrees gives the items different places, from 47.0 up to about 47.2.
        for (size_t i = 0; i < count; ++i)
            items.push_back(std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{47.0 + i * 1e-5, 8.0}, TRCoordinateTypeReal,
                TRAnnotationTypeUserPlacemark));
        // Hands the items straight to the last step of loading, which spares the case from storing
        // 20001 rows.
        main->finishLoadingItems(items, true);
        EXPECT_EQ(alertTitle() == mssText("OnMap_Alert_Load_Too_Many_Item_TT"), count == 20001);
        // Closes the alert, so that a title read in a later round cannot come from this one.
        finishScreen();
    }
}

TEST_F(MainScreenStartupTest, BestForNavigationStaysAndOtherValuesBecomeBest) {
    struct Case {
        double stored;
        double after;
    } cases[] = {
        {TRLocationAccuracyBestForNavigation, TRLocationAccuracyBestForNavigation},
        {TRLocationAccuracyBest, TRLocationAccuracyBest},
        {100, TRLocationAccuracyBest},
    };
    for (const Case& c : cases) {
        // The value is stored before the screen is made, and no window is opened: making the
        // screen is enough to correct it. A stored 100 must come back as TRLocationAccuracyBest,
        // in the settings and on the screen alike.
        TRSettingsDAO::sharedDAO().setGpsAccuracy(c.stored);
        auto screen = TRMainViewController::initWithDefaultNib();
        EXPECT_EQ(TRSettingsDAO::sharedDAO().gpsAccuracy(), c.after) << c.stored;
        EXPECT_EQ(screen->desiredLocationAccuracy(), c.after) << c.stored;
    }
}

} // namespace
