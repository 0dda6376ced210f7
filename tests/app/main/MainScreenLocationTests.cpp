// The main screen's location source and track recorder over a real store:
// which fixes and compass readings reach the map, what the background
// keeps, how permission answers and source errors change the locating
// mode, and what a recording's start, stop and save do.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRReplayLocationSource.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/geo/ScriptedGeoServices.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

constexpr double kMSLPi = 3.14159265358979323846;
// Metres per degree of latitude, near enough for fixes metres apart.
constexpr double kMSLMetresPerDegree = 111195;

std::string mslText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class MainScreenLocationTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        TRMainViewController::setLocationSourceFactory([this] {
            source = TRScriptedLocationSource::create();
            return source;
        });
        TRMainViewController::resetLocationThinningForTesting();
        platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        main.reset();
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
        TRMainViewController::setLocationSourceFactory(nullptr);
        // Also after a test that failed before putting its own back.
        platform::setGeoServicesForTesting(nullptr);
        if (auto manager = TRGPSTrackManager::sharedManager()) {
            manager->setDelegate(nullptr);
            manager->removeAllData();
        }
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }
    void start() {
        main = TRMainViewController::initWithDefaultNib();
        makeWindow(platform::Size{390, 844}, false, main);
        ASSERT_TRUE(waitFor([this] { return main->isInitMapDataLoaded(); }));
    }
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            driver->advance(0.02);
        }
        return done();
    }
    // Lets queued work and animations run their course.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            platform::RunLoop::drainMain();
            driver->advance(0.05);
        }
    }
    TRiOSMapViewManager& map() { return *main->mapViewManager(); }
    std::shared_ptr<TRMapCurrentPositionAnnotation> marker() {
        return map().currentUserPositionAnnotation();
    }
    // A fix `north` metres north of 47 N 8 E, at second `t` of a made-up
    // clock; the speed tags it so a test sees which fix the marker took.
    static TRLocationFix fix(double north, double t, double accuracy, double speed = 1) {
        TRLocationFix f;
        f.coordinate = TRLocationCoordinate{47.0 + north / kMSLMetresPerDegree, 8.0};
        f.horizontalAccuracy = accuracy;
        f.verticalAccuracy = -1;
        f.speed = speed;
        f.timestamp = 1.8e9 + t;
        return f;
    }
    static TRLocationHeading reading(double degrees, double accuracy = 5) {
        TRLocationHeading h;
        h.trueHeading = degrees;
        h.magneticHeading = degrees;
        h.headingAccuracy = accuracy;
        return h;
    }
    int alertsTitled(const std::string& key) {
        int n = 0;
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            n += alert->alertTitle() == mslText(key);
        return n;
    }

    std::shared_ptr<TRMainViewController> main;
    std::shared_ptr<TRScriptedLocationSource> source;
};

} // namespace

// Which fix the thinning lets through: coarse fixes never; the minimum
// movement is the track setting but at most 5 m; a pause of more than 30 s
// or an accuracy more than 3 m better lets a fix through without movement.
// Only fixes better than 200 m test the use region.
TEST_F(MainScreenLocationTest, FixesAreThinnedByAccuracyMovementAndTime) {
    start();
    struct Case {
        const char* name;
        double setting;
        std::optional<TRLocationFix> before;
        TRLocationFix next;
        bool accepted;
    } cases[] = {
        {"accuracy 2500 m", 10, std::nullopt, fix(0, 0, 2500, 11), false},
        {"accuracy 1500 m", 10, std::nullopt, fix(0, 0, 1500, 12), true},
        {"2 m, 1 s, setting 10 m", 10, fix(0, 0, 10), fix(2, 1, 10, 13), false},
        {"6 m, 1 s, setting 10 m", 10, fix(0, 0, 10), fix(6, 1, 10, 14), true},
        {"1 m, 1 s, setting 1 m", 1, fix(0, 0, 10), fix(1.05, 1, 10, 15), true},
        {"31 s, no movement", 10, fix(0, 0, 10), fix(0, 31, 10, 16), true},
        {"30 s, no movement", 10, fix(0, 0, 10), fix(0, 30, 10, 17), false},
        {"accuracy 20 to 16", 10, fix(0, 0, 20), fix(0, 1, 16, 18), true},
        {"accuracy 20 to 18", 10, fix(0, 0, 20), fix(0, 1, 18, 19), false},
        {"same second, moved", 10, fix(0, 0, 10), fix(20, 0, 10, 20), false},
    };
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRMainViewController::resetLocationThinningForTesting();
        settings.setGpsTrackMinDistanceToRecord(c.setting);
        settings.setLastUseRegion(0);
        if (c.before)
            main->locationManagerDidUpdateNewLocation(*c.before);
        main->locationManagerDidUpdateNewLocation(c.next);
        const bool took = marker() && marker()->speedInMPS() == float(c.next.speed);
        EXPECT_EQ(took, c.accepted);
        // Only the fixes of 10 m and 20 m asked where the device is.
        EXPECT_EQ(settings.lastUseRegion(), c.before ? 2 : 0);
    }
}

// The use region is asked again only after more than 300 s on the clock
// that never jumps; the first good fix asks at once.
TEST_F(MainScreenLocationTest, TheUseRegionIsAskedAgainAfterFiveMinutesOnTheSteadyClock) {
    double now = 5;
    struct ClockGuard {
        ~ClockGuard() { platform::setMonotonicClockForTesting({}); }
    } restore;
    platform::setMonotonicClockForTesting([&] { return now; });
    start();
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    TRMainViewController::resetLocationThinningForTesting();
    settings.setLastUseRegion(0);
    main->locationManagerDidUpdateNewLocation(fix(0, 0, 10));
    EXPECT_EQ(settings.lastUseRegion(), 2);
    struct Step {
        double at;
        int64_t region;
    } steps[] = {{305, 0}, {305.5, 2}, {400, 0}, {605.6, 2}};
    double t = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        settings.setLastUseRegion(0);
        now = step.at;
        main->locationManagerDidUpdateNewLocation(fix(0, t++, 10));
        EXPECT_EQ(settings.lastUseRegion(), step.region);
    }
}

// With the overlay open on the position marker, a slow good fix far from
// the last asked place asks its address when the last question is more
// than 600 s old, or dated ahead of now by a clock since set back.
TEST_F(MainScreenLocationTest, TheMarkersAddressIsAskedAgainAfterTenMinutesOrAClockSetBack) {
    auto geo = platform::ScriptedGeoServices::create();
    platform::setGeoServicesForTesting(geo);
    start();
    main->locationManagerDidUpdateNewLocation(fix(0, 0, 10));
    ASSERT_TRUE(marker());
    main->showInfoControllerForItemAtTargetRect(marker(), platform::Rect{180, 400, 30, 30});
    ASSERT_TRUE(main->infoController() && main->infoController()->isForItemOf(marker()));
    struct Case {
        const char* name;
        double askedAgo;
        bool asks;
    } cases[] = {
        {"10 s ago", 10, false},
        {"700 s ago", 700, true},
        {"an hour ahead", -3600, true},
    };
    double t = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double asked = platform::wallSeconds() - c.askedAgo;
        marker()->setLastQueryAddressTime(asked);
        marker()->setLastQueryAddressCoordinate(
            TRCoordinate2D{TRLocationCoordinate{46.0, 8.0}, TRCoordinateTypeReal});
        main->locationManagerDidUpdateNewLocation(fix(0, t, 10));
        t += 40;
        EXPECT_EQ(marker()->lastQueryAddressTime() != asked, c.asks);
        EXPECT_EQ(marker()->lastQueryAddressCoordinate().latlng.latitude != 46.0, c.asks);
    }
    main->dismissCurrentInfoController();
    settle();
}

// In the background an accepted fix reaches the reminders and the recorder,
// but not the position marker nor the coordinate-change posts.
TEST_F(MainScreenLocationTest, InTheBackgroundOnlyRemindersAndTheRecorderHearAFix) {
    start();
    main->locationManagerDidUpdateNewLocation(fix(0, 0, 10, 1));
    ASSERT_TRUE(marker());
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.01, 8.0}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle("Harbour");
    place->setRemindRangeInMeter(200);
    place->setRemindEnable(true);
    place->setRemindRepeatEnable(true);
    map().addRemindForItem(place);
    auto manager = TRGPSTrackManager::sharedManager();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->discardAndStartNewTracking());
    ASSERT_TRUE(manager->isTracking());
    settle();

    int posts = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserver(TRItemCoordsChangeNotification, nullptr,
                                    [&](const platform::Notification&) { ++posts; });
    platform::Application::shared().setApplicationState(platform::ApplicationState::Background);
    // 1100 m north: 12 m from the reminder's place.
    main->locationManagerDidUpdateNewLocation(fix(1100, 40, 8, 5));
    settle();
    EXPECT_TRUE(place->isRemindForLeaving()) << "the reminder did not hear the fix";
    EXPECT_EQ(manager->trackedPointCount(), 1u);
    EXPECT_EQ(marker()->speedInMPS(), 1.0f) << "the marker moved in the background";
    EXPECT_EQ(posts, 0);

    // In front the same kind of fix moves the marker and is posted.
    platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
    main->locationManagerDidUpdateNewLocation(fix(1200, 80, 8, 6));
    ASSERT_TRUE(waitFor([&] { return posts > 0; }));
    EXPECT_EQ(marker()->speedInMPS(), 6.0f);
    center.removeObserver(token);
}

// Compass readings reach the map on a jump of more than 45 degrees or a
// steady turn of more than a degree; differences go the short way round
// north, so readings jittering about 0 are no turn. An unusable reading
// forgets the applied heading, so the next is applied whatever it is.
TEST_F(MainScreenLocationTest, HeadingsReachTheMapOnASteadyTurnOrAJump) {
    start();
    map().setUserLocatingMode(14);
    main->locationManagerDidUpdateNewLocation(fix(0, 0, 10));
    ASSERT_TRUE(marker());
    struct Case {
        const char* name;
        std::vector<TRLocationHeading> readings;
        std::vector<bool> applied;
    } cases[] = {
        {"10, 10.5, 12", {reading(10), reading(10.5), reading(12)}, {true, false, true}},
        {"10, 80", {reading(10), reading(80)}, {true, true}},
        {"10, 30, 50: no steady turn",
         {reading(10), reading(30), reading(50)},
         {true, false, false}},
        {"359.5, 0.5, 359.5", {reading(359.5), reading(0.5), reading(359.5)}, {true, false, false}},
        {"358, 0.5: a turn across north", {reading(358), reading(0.5)}, {true, true}},
        {"10, unusable, 10.2", {reading(10), reading(50, -1), reading(10.2)}, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRMainViewController::resetLocationThinningForTesting();
        for (size_t i = 0; i < c.readings.size(); ++i) {
            SCOPED_TRACE(i);
            marker()->setHeadingLightAngle(-100);
            main->locationSourceDidUpdateHeading(*source, c.readings[i]);
            const double expected = c.readings[i].trueHeading * kMSLPi / 180;
            EXPECT_EQ(std::fabs(marker()->headingLightAngle() - expected) < 1e-9, c.applied[i]);
        }
    }
    // Without heading updates wanted the compass is not heard.
    map().setUserLocatingMode(10);
    TRMainViewController::resetLocationThinningForTesting();
    marker()->setHeadingLightAngle(-100);
    main->locationSourceDidUpdateHeading(*source, reading(90));
    EXPECT_EQ(marker()->headingLightAngle(), -100);
}

// Locating asked for under each permission: undetermined asks the user and
// goes on with the answer; restricted and denied alert with the way to the
// settings and turn locating off; granted starts the fixes and the compass.
// With location services off the unavailable alert shows.
TEST_F(MainScreenLocationTest, LocatingFollowsThePermissionAndTheServices) {
    start();
    struct Case {
        const char* name;
        TRLocationAuthorizationStatus status;
        TRLocationAuthorizationStatus answer;
        bool services;
        bool updating;
        const char* alert;
    } cases[] = {
        {"0, allowed", TRLocationAuthorizationNotDetermined, TRLocationAuthorizationWhenInUse, true,
         true, nullptr},
        {"0, refused", TRLocationAuthorizationNotDetermined, TRLocationAuthorizationDenied, true,
         false, nullptr},
        {"1", TRLocationAuthorizationRestricted, TRLocationAuthorizationRestricted, true, false,
         "Locating_Error_Denied_TT"},
        {"2", TRLocationAuthorizationDenied, TRLocationAuthorizationDenied, true, false,
         "Locating_Error_Denied_TT"},
        {"3", TRLocationAuthorizationAlways, TRLocationAuthorizationAlways, true, true, nullptr},
        {"4", TRLocationAuthorizationWhenInUse, TRLocationAuthorizationWhenInUse, true, true,
         nullptr},
        {"services off", TRLocationAuthorizationWhenInUse, TRLocationAuthorizationWhenInUse, false,
         false, "Locating_Unavailable_TT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        map().setUserLocatingMode(0);
        main->updateLocationManagerWithMapLocatingMode(0);
        source->setAuthorizationStatus(c.status);
        source->setAuthorizationRequestAnswer(c.answer);
        source->setLocationServicesEnabled(c.services);
        settle();
        bool finished = false;
        main->tryToStartCurrentUserLocatingThen([&] { finished = true; });
        ASSERT_TRUE(waitFor([&] { return finished; }));
        settle();
        EXPECT_EQ(source->isUpdatingLocation(), c.updating);
        EXPECT_EQ(source->isUpdatingHeading(), c.updating);
        EXPECT_EQ(map().userLocatingMode(), c.updating ? 14 : 0);
        if (c.alert)
            EXPECT_EQ(alertsTitled(c.alert), 1);
        else
            for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
                ADD_FAILURE() << alert->alertTitle().value_or("") << " / "
                              << alert->alertMessage().value_or("");
    }
    source->setLocationServicesEnabled(true);
    // Permission taken away while locating: locating ends without an alert.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    source->setAuthorizationStatus(TRLocationAuthorizationDenied);
    ASSERT_TRUE(waitFor([&] { return map().userLocatingMode() == 0; }));
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());
}

// Errors of the source: denied turns locating off with one alert per error;
// a failed feed alerts and spins the location button; no fix yet only spins
// it; a fix that arrives stops the spinning.
TEST_F(MainScreenLocationTest, SourceErrorsAlertAndSpinTheLocationButton) {
    start();
    auto button = main->onmapButtonOfID(TROnMapButtonIDLocation);
    ASSERT_TRUE(button);
    struct Case {
        const char* name;
        TRLocationErrorCode code;
        const char* alert;
        bool busy;
        int32_t mode;
    } cases[] = {
        {"no fix yet", TRLocationErrorLocationUnknown, nullptr, true, 14},
        {"feed failed", TRLocationErrorNetwork, "Locating_Error_Network_TT", true, 14},
        {"denied", TRLocationErrorDenied, "Locating_Error_Denied_TT", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        button->setShowBusyIndicator(false);
        map().setUserLocatingMode(14);
        main->locationSourceDidFailWithError(*source, KSError(TRLocationErrorDomain, c.code));
        settle();
        EXPECT_EQ(button->showBusyIndicator(), c.busy);
        EXPECT_EQ(map().userLocatingMode(), c.mode);
        if (c.alert)
            EXPECT_EQ(alertsTitled(c.alert), 1);
        else
            EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());
    }
    button->setShowBusyIndicator(true);
    main->locationManagerDidUpdateNewLocation(fix(0, 0, 10));
    EXPECT_FALSE(button->showBusyIndicator());
}

// A recording's start: its tip, the location button's recording look, the
// resume setting, the map brought near (from zoom 12 or farther) and made to
// follow (whose own tip then shows); its stop undoes the look and the setting.
TEST_F(MainScreenLocationTest, RecordingStartBringsTheMapNearAndFollows) {
    start();
    auto manager = TRGPSTrackManager::sharedManager();
    ASSERT_TRUE(manager);
    auto button = main->onmapButtonOfID(TROnMapButtonIDLocation);
    ASSERT_TRUE(button);
    struct Case {
        int32_t zoom;
        int32_t mode;
        int32_t expectedZoom;
        int32_t expectedMode;
        const char* tip;
    } cases[] = {
        {10, 0, 17, 14, "Locating_Tips_AutoCenter_ON"},
        {12, 10, 17, 10, "GPSTrack_Tips_Record"},
        {13, 10, 13, 10, "GPSTrack_Tips_Record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        map().setUserLocatingMode(c.mode);
        map().zoomToDisplayLevelAnimated(c.zoom, false);
        ASSERT_TRUE(waitFor([&] { return map().displayZoomLevel() == c.zoom; }));
        settle();
        main->gpsTrackManagerDidStartTracking(manager.get());
        EXPECT_EQ(main->tipPanel()->tipsLabel()->text(), mslText(c.tip));
        if (std::string(c.tip) == "GPSTrack_Tips_Record") {
            // Above the followed position in the middle of the visible map,
            // not over it.
            const auto& panel = *main->tipPanel();
            const platform::Rect shown = panel.superview()->convertRectToView(
                platform::Rect{panel.center().x - panel.bounds().width / 2,
                               panel.center().y - panel.bounds().height / 2, panel.bounds().width,
                               panel.bounds().height},
                main->contentView().get());
            const platform::EdgeInsets insets = main->visibleViewportEdgeInsetsForMap();
            const platform::Rect content = main->contentView()->bounds();
            const double middle = insets.top + (content.height - insets.top - insets.bottom) / 2;
            EXPECT_LT(shown.maxY(), middle - 20);
            EXPECT_GE(shown.y, insets.top);
        }
        ASSERT_TRUE(waitFor([&] { return map().displayZoomLevel() == c.expectedZoom; }));
        settle();
        EXPECT_EQ(map().displayZoomLevel(), c.expectedZoom);
        EXPECT_EQ(map().userLocatingMode(), c.expectedMode);
        EXPECT_EQ(button->status(), 1);
        EXPECT_TRUE(TRSettingsDAO::sharedDAO().gpsAutoResumeTracking());

        main->gpsTrackManagerDidStopTracking(manager.get());
        EXPECT_EQ(button->status(), 0);
        EXPECT_FALSE(TRSettingsDAO::sharedDAO().gpsAutoResumeTracking());
        EXPECT_EQ(main->tipPanel()->tipsLabel()->text(), mslText("GPSTrack_Tips_Stop"));
    }
}

// A finished recording saved: stored in the working category, on the map
// anchored at its last point, and posted as imported without asking to show
// it, so the browser lists it; a store that refuses the row alerts and
// answers NO, so the recorder keeps the track.
TEST_F(MainScreenLocationTest, ASavedTrackIsStoredPostedAndOnTheMap) {
    start();
    auto manager = TRGPSTrackManager::sharedManager();
    ASSERT_TRUE(manager);
    auto record = [&] {
        ASSERT_TRUE(manager->discardAndStartNewTracking());
        for (int i = 0; i < 3; ++i)
            manager->trackLocationWithCoordinateType(fix(100.0 * i, 10.0 * i, 5, 10),
                                                     TRCoordinateTypeReal);
        ASSERT_EQ(manager->trackedPointCount(), 3u);
    };
    int imports = 0;
    uint64_t postedCategory = 99;
    bool postedToShow = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto token =
        center.addObserver(TRItemImportNotification, nullptr, [&](const platform::Notification& n) {
            ++imports;
            if (auto it = n.userInfo.find(TRNotificationKeyCategoryID); it != n.userInfo.end())
                postedCategory = it->second.uint64Value();
            postedToShow = n.userInfo.count(TRNotificationKeyShowItems) > 0;
        });
    const uint64_t category = main->preferCategoryForSave()->itemID();
    auto storedTracks = [&] {
        int64_t n = -1;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery(
                "SELECT count(*) FROM t_item WHERE type = 10 AND parent_id = ?", category);
            if (rs && rs->next())
                n = rs->int64ForColumnIndex(0);
        });
        return n;
    };

    record();
    ASSERT_TRUE(manager->stopAndSaveTracking());
    ASSERT_TRUE(waitFor([&] { return imports == 1; }));
    EXPECT_EQ(postedCategory, category);
    EXPECT_FALSE(postedToShow);
    EXPECT_EQ(storedTracks(), 1);
    EXPECT_FALSE(manager->hasUnsavedData());

    // The store refuses new rows: an alert, and the recorder keeps the track.
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [](TRUserDataDAO& dao, KSError*) {
        return dao.sqliteDB()->executeUpdate("CREATE TRIGGER location_refuse BEFORE INSERT ON "
                                             "t_item BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }));
    record();
    manager->stopAndSaveTracking();
    settle();
    EXPECT_EQ(alertsTitled("GPSTrack_Save_Failed_TT"), 1);
    EXPECT_TRUE(manager->hasUnsavedData());
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(storedTracks(), 1);
    center.removeObserver(token);
}

// A log replayed in the window, recorded, and stopped 10 s after its end on
// the recorder's clock (the replay's own clock driven by the test): the
// saved track ends at the log's last fix, with the log's duration as
// gpxpy reads it off the file.
TEST_F(MainScreenLocationTest, AReplayStoppedAfterItsEndKeepsTheLogsDuration) {
    const int kPoints = 40;
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < kPoints; ++i)
        gpx += KSFormat("<trkpt lat=\"%.7f\" lon=\"8.0\"><time>2019-06-01T08:%02d:%02dZ</time>"
                        "<hdop>1</hdop></trkpt>\n",
                        47.0 + 30.0 * i / kMSLMetresPerDegree, 10 * i / 60, 10 * i % 60);
    gpx += "</trkseg></trk></gpx>\n";
    const std::string path =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/walk.gpx", gpx);
    const double expected = std::stod(
        tervio::test::runPython("import sys\n"
                                "try:\n"
                                "    import gpxpy\n"
                                "except ImportError:\n"
                                "    sys.path.append('/usr/lib/python3/dist-packages')\n"
                                "    import gpxpy\n"
                                "print(gpxpy.parse(open(sys.stdin.read())).get_duration())\n",
                                path));
    ASSERT_NEAR(expected, 10.0 * (kPoints - 1), 1e-6);

    // The replay's pace follows a clock of the test's, each wait passed at once.
    double steady = 5000;
    platform::setMonotonicClockForTesting([&steady] { return steady; });
    struct ClockReset {
        ~ClockReset() { platform::setMonotonicClockForTesting(nullptr); }
    } clockReset;
    KSError error;
    auto replay = TRReplayLocationSource::initWithFileAtPathSpeed(path, 1, &error);
    ASSERT_TRUE(replay) << error.description();
    replay->setTimer([&steady](double seconds, platform::Task task) {
        steady += seconds;
        platform::DispatchQueue::main()->async(std::move(task));
    });
    bool finished = false;
    replay->setFinishedHandler([&finished] { finished = true; });
    TRMainViewController::setLocationSourceFactory([replay] { return replay; });
    TRSettingsDAO::sharedDAO().setGpsAddLastPoint(true);
    start();
    auto manager = TRGPSTrackManager::sharedManager();
    ASSERT_TRUE(manager);
    // The wall clock stands still while the log plays, years after it was made.
    double wall = 1.9e9;
    manager->setWallClockForTesting([&wall] { return wall; });
    ASSERT_TRUE(manager->discardAndStartNewTracking());
    map().setUserLocatingMode(2);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    settle();
    ASSERT_EQ(manager->trackedPointCount(), uint64_t(kPoints));
    auto track = manager->trackPath();

    wall += 10;
    ASSERT_TRUE(manager->stopAndSaveTracking());
    settle();
    EXPECT_FALSE(manager->hasUnsavedData());
    ASSERT_TRUE(track);
    EXPECT_NEAR(track->caculateStatics().duration, expected, 0.005 * expected);
    int64_t stored = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        auto rs = dao.sqliteDB()->executeQuery("SELECT count(*) FROM t_item WHERE type = 10");
        if (rs && rs->next())
            stored = rs->int64ForColumnIndex(0);
    });
    EXPECT_EQ(stored, 1);
    manager->setWallClockForTesting(nullptr);
}
