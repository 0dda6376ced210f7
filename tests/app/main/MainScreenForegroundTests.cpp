// The main screen leaving and returning to the foreground over a real
// store: which location and compass updates stay on in the background, and
// the one question about a photo album that changed meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/main/TRMainViewController.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

// Reads the wording from the app's own strings, so the alert checks compare with what the app
// shows in whatever language the tests run.
std::string mfgText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// One main screen per test. The base SetUp runs first, the location source factory is installed
// before start() creates the screen, and TearDown undoes the process-wide state that would
// otherwise reach the next test.
class MainScreenForegroundTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        // The lambda keeps the source it hands out in the fixture, so a test drives and inspects
        // the same object the screen uses. source stays null until the screen asks for one.
        TRMainViewController::setLocationSourceFactory([this] {
            source = TRScriptedLocationSource::create();
            return source;
        });
        platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // This flag is static and outlives the screen. Left set by an unanswered question, it
        // would carry over into the next test.
        TRMainViewController::setAlbumChangedQuestionIsShown(false);
        TRConfigurationsDAO::sharedDAO().setMediaGroup(nullptr);
        main.reset();
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
        // The factory captured this fixture by pointer and is static itself, so it must not stay
        // installed after the fixture is gone.
        TRMainViewController::setLocationSourceFactory(nullptr);
        if (auto manager = TRGPSTrackManager::sharedManager()) {
            manager->setDelegate(nullptr);
            manager->removeAllData();
        }
        // The managers and the store go last, after the screen has been released and the main loop
        // drained, so late blocks still find them.
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }
    void start() {
        main = TRMainViewController::initWithDefaultNib();
        makeWindow(platform::Size{390, 844}, false, main);
        ASSERT_TRUE(waitFor([this] { return main->isInitMapDataLoaded(); }));
    }
    // Checks, runs the main loop for up to 0.05 s, then moves the driver on by 0.02 s. The limit
    // counts rounds rather than measured time: 20 seconds are about 400 rounds. The closing check
    // catches a condition met in the last round.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            driver->advance(0.02);
        }
        return done();
    }
    // Runs 20 rounds of 0.05, one second of driver time, without a condition to stop early. That
    // suits checks that something did not appear, where waitFor would have nothing to wait for.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            platform::RunLoop::drainMain();
            driver->advance(0.05);
        }
    }
    // The window loses the focus, and gets it back.
    static void leave() {
        // The state set is Inactive, not a background state; the tests rest on the screen reacting
        // to the loss of focus alone.
        platform::Application::shared().setApplicationState(platform::ApplicationState::Inactive);
    }
    static void come_back() {
        platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
    }
    // Counts the matches instead of stopping at the first, so a question asked twice shows up as
    // 2.
    int alertsTitled(const std::string& key) {
        int n = 0;
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            n += alert->alertTitle() == mfgText(key);
        return n;
    }
    TRiOSMapViewManager& map() { return *main->mapViewManager(); }

    std::shared_ptr<TRMainViewController> main;
    std::shared_ptr<TRScriptedLocationSource> source;
};

} // namespace

// Leaving keeps the fixes a recording or a reminder needs and stops the
// compass whenever it was on; with nothing needing them both stop.
TEST_F(MainScreenForegroundTest, LeavingStopsWhatNothingNeedsInTheBackground) {
    start();
    struct Case {
        const char* name;
        bool recording;
        bool reminder;
        // Modes 14 and 10 differ by 4 only, and the row names tie that difference to the heading
        // being on or off.
        int32_t mode;
        bool locationKept;
        // True in the reminder row although the mode has no heading: the test starts the compass
        // by hand, and leaving does not touch a compass the mode never turned on.
        bool headingKept;
    } cases[] = {
        {"recording, heading on", true, false, 14, true, false},
        {"a reminder, heading off", false, true, 10, true, true},
        {"nothing needs fixes", false, false, 14, false, false},
    };
    auto manager = TRGPSTrackManager::sharedManager();
    ASSERT_TRUE(manager);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the leave() of the previous row; in the first row the state is Active already.
        come_back();
        if (c.recording)
            ASSERT_TRUE(manager->discardAndStartNewTracking());
        std::shared_ptr<TRUserPlacemark> place;
        if (c.reminder) {
            place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.01, 8.0},
                                                      TRCoordinateTypeReal,
                                                      TRAnnotationTypeUserPlacemark);
            place->setRemindRangeInMeter(200);
            place->setRemindEnable(true);
            map().addRemindForItem(place);
        }
        map().setUserLocatingMode(c.mode);
        // Lets the mode change finish before the source is started by hand, so that its late
        // effects cannot overwrite the starting point.
        settle();
        // Both updates are running before every leave. Otherwise a row expecting false could pass
        // merely because nothing had been started.
        source->startUpdatingLocation();
        source->startUpdatingHeading();
        leave();
        // There is no settle() after leave(), so the updates must have been stopped by the time
        // the state change returns.
        EXPECT_EQ(source->isUpdatingLocation(), c.locationKept);
        EXPECT_EQ(source->isUpdatingHeading(), c.headingKept);
        // Ends the need for fixes again; a recording or reminder left over would keep location
        // updates on in the last row.
        if (c.recording)
            manager->stopAndSaveTracking();
        if (place)
            map().removeRemindOfItem(place);
        settle();
    }
}

// Coming back with locating off leaves the location source as it is; with
// locating on, the source is set up for the mode again.
TEST_F(MainScreenForegroundTest, ReturningRestartsOnlyWhatTheMapLocates) {
    start();
    map().setUserLocatingMode(0);
    settle();
    leave();
    // Started after leaving, so only the return could stop it. A return that reset the source
    // regardless of mode 0 would fail the next check.
    source->startUpdatingLocation();
    come_back();
    EXPECT_TRUE(source->isUpdatingLocation()) << "the source was touched with locating off";

    map().setUserLocatingMode(14);
    settle();
    leave();
    // Nothing is recorded and no reminder is set, so leaving has to stop both, and the restart
    // below can only come from the return.
    EXPECT_FALSE(source->isUpdatingLocation());
    EXPECT_FALSE(source->isUpdatingHeading());
    come_back();
    EXPECT_TRUE(source->isUpdatingLocation());
}

// The album changing twice before the user answers gives one question,
// worded with the album's name; without an album configured none.
TEST_F(MainScreenForegroundTest, OneAlbumQuestionForTwoChanges) {
    start();
    main->setAlbumMapHasBeenChangedAfterLoaded(true);
    leave();
    come_back();
    settle();
    EXPECT_EQ(alertsTitled("Album_Changed_TT"), 0) << "asked without an album";
    // The mark is cleared even though no question was asked, so setting an album later does not
    // bring up an old change.
    EXPECT_FALSE(main->albumMapHasBeenChangedAfterLoaded());

    auto group = std::make_shared<KSMediaItemGroup>();
    group->setName(std::string("Trip"));
    TRConfigurationsDAO::sharedDAO().setMediaGroup(group);
    // The first question stays open during the second round, so the count must remain 1 and the
    // second mark must still be cleared.
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change);
        main->setAlbumMapHasBeenChangedAfterLoaded(true);
        leave();
        come_back();
        settle();
        EXPECT_EQ(alertsTitled("Album_Changed_TT"), 1);
        EXPECT_FALSE(main->albumMapHasBeenChangedAfterLoaded());
    }
    auto alerts = KSPopAlertController::currentVisibleAlerts();
    // Counts alerts of any title, which also rules out a different one beside the question.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE((*alerts.begin())->alertMessage().value_or("").find("Trip"), std::string::npos);
}
