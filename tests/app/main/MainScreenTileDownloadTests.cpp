// The main screen follows a tile download from a loopback tile server: the
// progress shape on the map, its throttled redraws, the downloading overlay
// and the question at the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/downloadmgr/DownloadManagerTestSupport.h"
#include "map/platform/MapView.h"
#include "map/platform/OverlayRenderer.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapDownloadTiledMapProgressShape.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

using namespace downloadmgr_test;

// Expected titles are looked up in the main bundle by key, so the tests compare against the
// bundle's own text instead of wording fixed here.
std::string text(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Much of what this fixture sets up is shared by the whole process: reachability, settings, the
// download manager, the location source factory and the DAO. SetUp therefore puts its own in place
// before the screen is made, and TearDown takes the screen down before it replaces or destroys
// what the screen was using.
class MainScreenTileDownloadTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        TRMainViewController::setLocationSourceFactory(
            [] { return TRScriptedLocationSource::create(); });
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
        // From here both reachability objects answer from flags the test feeds them, so the state
        // of the host's own network does not enter into the result.
        internet_ = std::make_shared<FedSource>(kReachable);
        local_ = std::make_shared<FedSource>(kDirect);
        KSNetworkReachability::internetReachability()->setFlagsSource(internet_);
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(local_);
        // Both settings are written before the shared manager is reset and fetched, so a manager
        // made below starts with them already in place.
        TRSettingsDAO::sharedDAO().setDownloadTiledMapUseWiFiOnly(false);
        TRSettingsDAO::sharedDAO().setDownloadTiledMapMaxConcurrentCount(1);
        server_ = std::make_unique<TileServer>(tervio::test::testHome() + "/served");
        // Resetting before fetching keeps a map or condition left by an earlier test out of this
        // one. `manager_` is the shared instance itself, so what a test does to it is what the
        // screen sees.
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
        manager_ = TRTiledMapDownloadManager::sharedManager();
        // The main screen hears of the shared manager from its first load.
        main = TRMainViewController::initWithDefaultNib();
        main->setTitle("Map");
        makeWindow(platform::Size{390, 844});
        navigation = std::make_shared<platform::NavigationController>(main);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        // The tests call straight into the screen, so none of them may begin until its first map
        // data is loaded.
        ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    }
    void TearDown() override {
        server_->release();
        // The comparison relies on the order of the status values: it takes in downloading and
        // whatever is ranked above it. The stop is not taken as complete on return. The loop is
        // run until the status says no map, while the screen, the manager and the server still
        // exist.
        if (manager_ && manager_->status() >= TRTiledMapDownloadManagerStatusDownloading) {
            manager_->stopAndClearDownloading(false);
            waitFor([&] { return manager_->status() == TRTiledMapDownloadManagerStatusNoMap; });
        }
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        closeWindow();
        navigation.reset();
        main.reset();
        TRScreenTest::TearDown();
        // Blocks still queued on the main loop run here, after the screen has been released but
        // before the manager, the server and the DAO go.
        platform::RunLoop::drainMain();
        // The fixture's own reference is dropped first, so that it does not keep the old manager
        // alive past the reset.
        manager_.reset();
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
        server_.reset();
        // The fed sources are replaced by address-based ones, so later tests in the process do not
        // go on reading this fixture's flags. Value-initialisation leaves the address at zero,
        // which is the IPv4 wildcard.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        KSNetworkReachability::internetReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(any));
        sockaddr_in link{};
        link.sin_family = AF_INET;
        // This is the IPv4 link-local network. `inet_addr` already returns network byte order,
        // which is what `s_addr` holds, so no conversion is added.
        link.sin_addr.s_addr = inet_addr("169.254.0.0");
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(link));
        TRMainViewController::setLocationSourceFactory(nullptr);
        // The delegate is cleared before the manager is destroyed, so the manager holds no
        // delegate while it goes away.
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->setDelegate(nullptr);
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }
    // The limit counts rounds, not measured time: each round adds 0.05 however long it really
    // took. The default of 60 gives about 1200 rounds, in which the driver advances about 24
    // seconds at 0.02 a round. Both steps are needed, since some conditions wait for main-loop
    // blocks and others for the driver's time to move.
    bool waitFor(const std::function<bool()>& done, double seconds = 60) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            driver->advance(0.02);
        }
        // One more check catches a condition that came true during the last round's advance.
        return done();
    }

    // A prepared download of a small region at one zoom level.
    std::shared_ptr<TRUserDownloadTiledMap> prepare() {
        // The base map's URL template comes from the loopback server, so the tiles are requested
        // from there.
        auto online = std::make_shared<TRUserOnlineTiledMap>();
        online->setTitle(std::string("Loopback"));
        online->setTiledMapType(TRTiledMapTypeOnlineURL);
        online->setUrl(server_->urlTemplate());
        online->setMinTileZoom(1);
        online->setMaxTileZoom(18);
        auto region = std::make_shared<TRMapRectangle>();
        // The region spans 0.4 degrees each way, from 30.05 to 30.45 and from 120.05 to 120.45,
        // which keeps the download short.
        region->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{30.05, 120.05}, {30.45, 120.45}}, TRCoordinateTypeReal});
        // This is a reference to the manager's own condition, edited in place. Base map, edge
        // shape and zoom levels must all be set before the call below turns the condition into the
        // current map. Nothing is started here: a test that wants tiles to flow starts the
        // download itself.
        TRTiledMapDownloadCondition& condition = *manager_->preparingCondition();
        condition.setBaseMap(online);
        condition.setEdgeShape(region);
        // The condition is handed a raw pointer, so the set is kept in a named variable that
        // outlives the calls below.
        auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{8, 9});
        condition.setZoomLevels(levels.get());
        EXPECT_TRUE(manager_->setCurrentDownloadingMapFromPreparingCondition());
        return manager_->currentDownloadingMap();
    }
    // Gives null for two or more alerts as well as for none, so a test that gets an alert from it
    // has also shown that no second one is up.
    std::shared_ptr<KSPopAlertController> onlyAlert() {
        const auto& alerts = KSPopAlertController::currentVisibleAlerts();
        return alerts.size() == 1 ? *alerts.begin() : nullptr;
    }
    bool mapHolds(const std::shared_ptr<TRMapItem>& item) {
        return main->mapViewManager()->existsItem(item) != nullptr;
    }

    std::shared_ptr<FedSource> internet_, local_;
    std::unique_ptr<TileServer> server_;
    std::shared_ptr<TRTiledMapDownloadManager> manager_;
    std::shared_ptr<TRMainViewController> main;
    std::shared_ptr<platform::NavigationController> navigation;
};

// A whole download: the progress shape joins the map while tiles come in;
// at the end, with the overlay closed, the question is asked, and showing
// the map ends the download.
TEST_F(MainScreenTileDownloadTest, ARunningDownloadShowsItsProgressAndAsksAtTheEnd) {
    auto map = prepare();
    ASSERT_TRUE(map);
    // The shape is taken before the start, so the waits below look for this very object, first
    // joining the map and later leaving it.
    auto shape = map->progressShape();
    ASSERT_TRUE(shape);
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitFor([&] { return mapHolds(shape); }));
    ASSERT_TRUE(waitFor([&] { return onlyAlert() != nullptr; }));
    auto alert = onlyAlert();
    EXPECT_EQ(alert->alertTitle().value_or(""), text("DownloadMap_Done_Alert_TT"));
    // This check is fatal because the lines below index both actions.
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), text("DownloadMap_Done_Alert_Opt_Show"));
    EXPECT_EQ(alert->actions()[1]->title(), text("DownloadMap_Done_Alert_Opt_Hide"));
    EXPECT_TRUE(map->isFinished());
    // The handler is copied out before the dismissal, so that it can still be called once the
    // alert and its actions are gone.
    auto show = alert->actions()[0]->handler();
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    show();
    // Two separate effects are awaited together: the manager giving up its map and the screen
    // taking the shape away.
    EXPECT_TRUE(waitFor([&] {
        return manager_->status() == TRTiledMapDownloadManagerStatusNoMap && !mapHolds(shape);
    }));
}

// A status of no map while the downloading overlay is open closes it.
TEST_F(MainScreenTileDownloadTest, NoMapClosesTheDownloadingOverlay) {
    auto map = prepare();
    // The overlay is opened directly and the download is never started, so the change to no map is
    // what has to close it.
    main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloading);
    ASSERT_TRUE(waitFor([&] { return main->infoController() != nullptr; }));
    manager_->stopAndClearDownloading(true);
    EXPECT_TRUE(waitFor([&] { return main->infoController() == nullptr; }));
}

// Rect reports from worker threads: the first draws its own rect; ten more
// within half a second draw nothing; the first a second after the redraw
// draws all of them and its own rect, grown by 1.5 around their centre.
TEST_F(MainScreenTileDownloadTest, RectReportsAreThrottledAndTheTriggeringRectIsDrawn) {
    auto map = prepare();
    auto shape = map->progressShape();
    // No download runs in this test, so the shape is put on the map by hand. The renderer fetched
    // below is looked up by that overlay.
    main->mapViewManager()->addItemSelectedAnimated(shape, false, false);
    ASSERT_TRUE(waitFor([&] { return mapHolds(shape); }));
    auto renderer = main->mapViewManager()->platformMapView()->rendererForOverlay(
        dynamic_cast<const TRMapOverlay*>(shape.get()));
    ASSERT_TRUE(renderer);
    // The lock lets the display handler record a rect from whichever thread it is called on while
    // the test thread reads the count.
    std::mutex mutex;
    std::vector<TRMapRect> drawn;
    renderer->setDisplayHandler([&](const TRMapRect& rect, double) {
        std::lock_guard lock(mutex);
        drawn.push_back(rect);
    });
    auto drawnCount = [&] {
        std::lock_guard lock(mutex);
        return drawn.size();
    };
    // Joining the worker and then draining the main loop means that whatever the report queued
    // there has run before the count is read. A count that has not changed then means no draw, not
    // a draw still to come.
    auto report = [&](const TRMapRect& rect) {
        std::thread worker(
            [&] { main->tiledMapDownloadManagerDidDownloadMapAtRect(*manager_, map, rect); });
        worker.join();
        platform::RunLoop::drainMain();
    };
    const double start = platform::UIClock::now();
    // Putting the last redraw five seconds back lets the first report draw at once instead of
    // falling under the throttle.
    shape->setLastAccumulatedUpdateTime(start - 5);
    report(TRMapRectMake(1000, 1000, 100, 100));
    ASSERT_EQ(drawnCount(), 1u);
    // The reported rect has its centre at 1050 and its side grows from 100 to 150, so the origin
    // is 1050 - 75 = 975 on both axes.
    EXPECT_TRUE(drawn[0] == TRMapRectMake(975, 975, 150, 150));

    // Ten steps of 0.05 make half a second. The rects start at x 2000 to 2900, so together they
    // cover 2000 to 3000 and wait in the accumulated rect.
    for (int i = 0; i < 10; ++i) {
        driver->advance(0.05);
        report(TRMapRectMake(2000 + 100 * i, 2000, 100, 100));
    }
    EXPECT_EQ(drawnCount(), 1u);
    driver->advance(1.0);
    // Had this rect been left out of its own redraw, the union would end at 3000 and be drawn 1500
    // wide. With it the width is 2100 * 1.5 = 3150 around x 3050, which puts the origin at 3050 -
    // 1575 = 1475.
    report(TRMapRectMake(4000, 2000, 100, 100)); // the triggering report
    ASSERT_EQ(drawnCount(), 2u);
    // Union 2000..4100 x 2000..2100, grown by 1.5 around its centre.
    EXPECT_TRUE(drawn[1] == TRMapRectMake(1475, 1975, 3150, 150))
        << drawn[1].origin.x << " " << drawn[1].origin.y << " " << drawn[1].size.width << " "
        << drawn[1].size.height;
    // A redraw must empty the accumulated rect, or the next one would draw these areas again.
    EXPECT_TRUE(TRMapRectIsNull(shape->accumulatedUpdateRect()));
    // The handler captures `mutex` and `drawn` by reference, so it is removed before those locals
    // go out of scope.
    renderer->setDisplayHandler(nullptr);
}

// Stopping a stored download posts show-and-pan when it is shown, else no
// operation; either way the progress shape leaves the map.
TEST_F(MainScreenTileDownloadTest, StoppingAStoredMapPostsShowWhenShownElseNothing) {
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        auto map = prepare();
        // The map must have a stored row, because the post is matched below by its item ID.
        ASSERT_TRUE(map->isInDB());
        map->setShowOnMap(shown);
        auto shape = map->progressShape();
        main->mapViewManager()->addItemSelectedAnimated(shape, false, false);
        ASSERT_TRUE(waitFor([&] { return mapHolds(shape); }));
        std::vector<uint32_t> operations;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr, [&](const platform::Notification& note) {
                // Edit posts about other items, or without a map operation, are passed over, so
                // the count below covers this map alone.
                auto ids = note.userInfo.find(TRNotificationKeyItemIDs);
                auto op = note.userInfo.find(TRNotificationKeyMapOperation);
                if (ids != note.userInfo.end() && ids->second.isIndexSet() &&
                    ids->second.indexSet().count(map->itemID()) && op != note.userInfo.end())
                    operations.push_back(static_cast<uint32_t>(op->second.int64Value()));
            });
        // The delegate method is called directly and the manager is not stopped yet, so the post
        // and the removal seen here come from the screen's own handling.
        main->tiledMapDownloadManagerWillStopDownloadingMap(*manager_, map);
        EXPECT_TRUE(waitFor([&] { return !mapHolds(shape) && !operations.empty(); }));
        // The observer captures this pass's `map` and `operations` by reference, so it has to go
        // before the pass ends.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        ASSERT_EQ(operations.size(), 1u);
        EXPECT_EQ(operations[0], shown ? 2u : 0u);
        // Clearing the map returns the manager to no map, so the next pass prepares its own from a
        // clean start.
        manager_->stopAndClearDownloading(true);
        waitFor([&] { return manager_->status() == TRTiledMapDownloadManagerStatusNoMap; });
    }
}

// The set-up entry: the copyright alert until dismissed for good, then the
// page for the state of the manager.
TEST_F(MainScreenTileDownloadTest, TheEntryOpensTheDownloadingPageWhileAMapDownloads) {
    struct Case {
        const char* name;
        bool neverAlert, downloading;
        int32_t content;
    };
    const Case cases[] = {
        {"first time, idle", false, false, TROnMapOverlayContentTypeDownloadSetMap},
        {"first time, downloading", false, true, TROnMapOverlayContentTypeDownloading},
        {"dismissed for good, downloading", true, true, TROnMapOverlayContentTypeDownloading},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on every pass because confirming the alert below turns it on. Otherwise the second
        // case would inherit true from the first and show no alert.
        TRSettingsDAO::sharedDAO().setNeverAlertForDownloadMapCopyright(c.neverAlert);
        // Preparing is enough for the downloading page: the map becomes the manager's current one
        // although no tile has been asked for.
        if (c.downloading)
            prepare();
        main->chooseDownload();
        ASSERT_TRUE(waitFor([&] { return main->infoController() != nullptr; }));
        EXPECT_EQ(main->infoController()->contentType(), c.content);
        auto alert = onlyAlert();
        EXPECT_EQ(alert != nullptr, !c.neverAlert);
        if (alert) {
            EXPECT_EQ(alert->alertTitle().value_or(""), text("DownloadMap_Copyright_Alert_TT"));
            ASSERT_EQ(alert->actions().size(), 1u);
            auto confirm = alert->actions()[0]->handler();
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
            confirm();
            EXPECT_TRUE(TRSettingsDAO::sharedDAO().neverAlertForDownloadMapCopyright());
        }
        main->dismissCurrentInfoController();
        ASSERT_TRUE(waitFor([&] { return main->infoController() == nullptr; }));
        manager_->stopAndClearDownloading(true);
        waitFor([&] { return manager_->status() == TRTiledMapDownloadManagerStatusNoMap; });
    }
}

// Previous and next walk the three set-up pages and stop at their ends.
TEST_F(MainScreenTileDownloadTest, PreviousAndNextWalkTheSetUpPagesAndStopAtTheEnds) {
    const int32_t map = TROnMapOverlayContentTypeDownloadSetMap;
    const int32_t region = TROnMapOverlayContentTypeDownloadSetRegion;
    const int32_t zoom = TROnMapOverlayContentTypeDownloadSetZoomLevels;
    struct Case {
        int32_t from;
        int64_t operation;
        int32_t to;
    };
    // Operation 45 steps back and 46 steps forward through map, region and zoom. From region, 46
    // gives zoom and 45 gives map, while 45 on map and 46 on zoom leave the page as it is.
    const Case cases[] = {{map, 45, map},   {map, 46, region},  {region, 46, zoom},
                          {zoom, 46, zoom}, {zoom, 45, region}, {region, 45, map}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.operation));
        main->showInfoControllerForContent(c.from);
        // Waiting for any controller would not do, because the page of the previous case is still
        // open when the next one is asked for.
        ASSERT_TRUE(waitFor([&] {
            return main->infoController() && main->infoController()->contentType() == c.from;
        }));
        main->handleDownloadOperation(c.operation);
        EXPECT_TRUE(waitFor([&] {
            return main->infoController() && main->infoController()->contentType() == c.to;
        }));
    }
}

// Quitting the set-up takes the region shape off the map only when the map
// shows it; the condition forgets it either way.
TEST_F(MainScreenTileDownloadTest, QuittingTheSetUpDropsTheRegionShape) {
    for (bool onMap : {true, false}) {
        SCOPED_TRACE(onMap);
        auto shape = std::make_shared<TRMapRectangle>();
        shape->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{30.05, 120.05}, {30.45, 120.45}}, TRCoordinateTypeReal});
        // The condition and the map hold the shape independently. With `onMap` false it is known
        // to the condition alone, and quitting has to cope with a shape the map does not have.
        manager_->preparingCondition()->setEdgeShape(shape);
        if (onMap) {
            main->mapViewManager()->addItemSelectedAnimated(shape, false, false);
            ASSERT_TRUE(waitFor([&] { return mapHolds(shape); }));
        }
        main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetRegion);
        ASSERT_TRUE(waitFor([&] { return main->infoController() != nullptr; }));
        main->handleDownloadOperation(43);
        // The overlay must close as well as the shape leave. In the second pass the shape was
        // never on the map, so there the closing is what the wait is for.
        EXPECT_TRUE(waitFor([&] { return !mapHolds(shape) && !main->infoController(); }));
        EXPECT_FALSE(manager_->preparingCondition()->edgeShape());
    }
}

// Start: without a usable condition an alert and the pages stay; with one
// the download runs and its page opens.
TEST_F(MainScreenTileDownloadTest, StartRefusesAnEmptyConditionAndRunsAPreparedOne) {
    main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetZoomLevels);
    ASSERT_TRUE(waitFor([&] { return main->infoController() != nullptr; }));
    // The manager is new from SetUp and nothing has been prepared, so operation 44, the start, has
    // no condition to work with.
    main->handleDownloadOperation(44);
    // The alert is read without a wait, so the refusal has to be on screen by the time the
    // operation returns.
    auto alert = onlyAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle().value_or(""), text("DownloadMap_Start_Error_No_Condition"));
    EXPECT_EQ(main->infoController()->contentType(),
              TROnMapOverlayContentTypeDownloadSetZoomLevels);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    // The same operation from the same page now finds a prepared map, so the different outcome
    // comes from the condition alone.
    prepare();
    main->handleDownloadOperation(44);
    EXPECT_TRUE(waitFor([&] {
        return main->infoController() &&
               main->infoController()->contentType() == TROnMapOverlayContentTypeDownloading;
    }));
    EXPECT_TRUE(waitFor([&] { return manager_->currentDownloadingMap() != nullptr; }));
}

} // namespace
