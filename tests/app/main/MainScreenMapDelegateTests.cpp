// The main screen answers the main map as its data source and delegate over
// a real store: tips of the locating mode, the region kept for the next
// start, the editing banner, items by id and point edits written back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/main/TRMainViewController.h"
#include "app/measure/TREditingInfoPanelViewController.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRBaseMapConfiguration.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "ui/Application.h"
#include "uikit/panel/TRTipsPanel.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

using tervio::test::runCommand;
using tervio::test::shellQuoted;

std::string mdtQuery(const std::string& sql) {
    return runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                      shellQuoted(sql))
        .output;
}

std::string mdtText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class MainScreenMapDelegateTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        source = TRScriptedLocationSource::create();
        source->setAuthorizationStatus(TRLocationAuthorizationWhenInUse);
        TRMainViewController::setLocationSourceFactory([s = source] { return s; });
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        main.reset();
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
        TRMainViewController::setLocationSourceFactory(nullptr);
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->setDelegate(nullptr);
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }

    std::shared_ptr<TRUserPlacemark> storedPlace(const std::string& title, double lon) {
        auto place = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{47.0, lon}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setTitle(title);
        place->setShowOnMap(true);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(place, 1, e);
        })) << error.description();
        return place;
    }

    // Where the map looks at the start: a region saved by an earlier run.
    static void saveRegion(const TRCoordinateRegion& region) {
        TRSettingsDAO::sharedDAO().setMapRegion(region);
        TRSettingsDAO::sharedDAO().setMapRegionCoordinateType(100);
    }

    void start() {
        main = TRMainViewController::initWithDefaultNib();
        main->setTitle("Map");
        makeWindow(platform::Size{390, 844}, false, main);
        ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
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
    std::shared_ptr<TRiOSMapViewManager> map() const { return main->mapViewManager(); }
    // The tip shown now, "" when none.
    std::string shownTip() const {
        auto panel = main->tipPanel();
        return panel && panel->tipsLabel() ? panel->tipsLabel()->text() : std::string();
    }
    // Lets a shown tip go away.
    void dismissTip() { driver->advance(3); }

    std::shared_ptr<TRScriptedLocationSource> source;
    std::shared_ptr<TRMainViewController> main;
};

// ---- Locating mode ---------------------------------------------------------------

// Each change names what it turned off or on in one tip (the later bits win),
// and the location source follows locating and heading.
TEST_F(MainScreenMapDelegateTest, LocatingModeChangesShowOneTipAndFollowTheSource) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        int32_t from, to;
        const char* tip; // nullptr: none
        bool locating, heading, awake;
    };
    const Case cases[] = {
        {0, 2, "Locating_Tips_Location_ON", true, false, false},
        {2, 0, "Locating_Tips_Location_OFF", false, false, false},
        {2, 10, "Locating_Tips_AutoCenter_ON", true, false, true},
        {10, 2, "Locating_Tips_AutoCenter_OFF", true, false, false},
        {2, 18, "Locating_Tips_Rotate_ON", true, false, false},
        {18, 2, "Locating_Tips_Rotate_OFF", true, false, false},
        {2, 6, nullptr, true, true, false},
        {6, 2, nullptr, true, false, false},
        {2, 34, "Locating_Tips_Following_Rotate_ON", true, false, false},
        // Two bits off at once: the auto-centre tip stands over the rotate one.
        {26, 2, "Locating_Tips_AutoCenter_OFF", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // The state before the change, as the map left it.
        main->updateLocationManagerWithMapLocatingMode(c.from);
        if (c.from & 8)
            KSScreenAlwaysOnManager::enableForReason(6);
        dismissTip();
        ASSERT_EQ(shownTip(), "");
        main->mapDidChangeUserLocationModeFromTo(*map(), c.from, c.to);
        EXPECT_EQ(shownTip(), c.tip ? mdtText(c.tip) : std::string());
        EXPECT_EQ(source->isUpdatingLocation(), c.locating);
        EXPECT_EQ(source->isUpdatingHeading(), c.heading);
        EXPECT_EQ(KSScreenAlwaysOnManager::isEnable(), c.awake);
        EXPECT_EQ(main->onmapButtonOfID(1) ? main->onmapButtonOfID(1)->mode() : c.to, c.to);
        KSScreenAlwaysOnManager::disableForReason(6);
    }
    // No change, no tip.
    dismissTip();
    main->mapDidChangeUserLocationModeFromTo(*map(), 10, 10);
    EXPECT_EQ(shownTip(), "");
}

// ---- Region ------------------------------------------------------------------------

// Panning every 0.5 s for 10 s saves about every 2 s, each save of type 100;
// the last region is saved 2 s after the last change (it used to be lost).
TEST_F(MainScreenMapDelegateTest, RegionSavesAreThrottledAndTheLastOneFollows) {
    saveRegion({{45, 5}, {50, 12}});
    ASSERT_NO_FATAL_FAILURE(start());
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    auto savedCentre = [&] {
        return TRCoordinateRegionGetGeographicCenter(settings.mapRegion()).longitude;
    };
    auto shownCentre = [&] {
        return TRCoordinateRegionGetGeographicCenter(
                   TRCoordinateRegionFromMapRect(map()->visibleMapRectExceptEdgeMargin(false)))
            .longitude;
    };
    // Out of the first appearance's burst.
    driver->advance(3);
    const TRMapRect start = map()->visibleMapRectExceptEdgeMargin(false);
    int saves = 0;
    double lastSaved = savedCentre();
    for (int step = 1; step <= 20; ++step) {
        TRMapRect moved = start;
        moved.origin.x += step * start.size.width / 50;
        map()->setVisibleMapRectExceptEdgePaddingAnimated(moved, false, false);
        if (std::abs(savedCentre() - lastSaved) > 1e-9) {
            ++saves;
            lastSaved = savedCentre();
            EXPECT_EQ(settings.mapRegionCoordinateType(), 100);
        }
        driver->advance(0.5);
    }
    EXPECT_GE(saves, 4);
    EXPECT_LE(saves, 6);
    // The last change was 0.5 s ago: not saved yet, then saved once the map
    // has been still for 2 s.
    EXPECT_GT(std::abs(savedCentre() - shownCentre()), 1e-6);
    driver->advance(1.0);
    EXPECT_GT(std::abs(savedCentre() - shownCentre()), 1e-6);
    driver->advance(0.6);
    EXPECT_NEAR(savedCentre(), shownCentre(), 1e-6);
    EXPECT_EQ(settings.mapRegionCoordinateType(), 100);
}

// Leaving the foreground saves the region at once, without waiting for the
// trailing save.
TEST_F(MainScreenMapDelegateTest, ResigningActiveSavesTheRegionAtOnce) {
    saveRegion({{45, 5}, {50, 12}});
    ASSERT_NO_FATAL_FAILURE(start());
    driver->advance(3);
    TRMapRect rect = map()->visibleMapRectExceptEdgeMargin(false);
    rect.origin.x += rect.size.width / 10;
    map()->setVisibleMapRectExceptEdgePaddingAnimated(rect, false, false);
    rect.origin.x += rect.size.width / 10;
    map()->setVisibleMapRectExceptEdgePaddingAnimated(rect, false, false);
    const TRCoordinateRegion shown =
        TRCoordinateRegionFromMapRect(map()->visibleMapRectExceptEdgeMargin(false));
    platform::Application::shared().setApplicationState(platform::ApplicationState::Inactive);
    const TRCoordinateRegion saved = TRSettingsDAO::sharedDAO().mapRegion();
    EXPECT_NEAR(saved.southwest.longitude, shown.southwest.longitude, 1e-6);
    EXPECT_NEAR(saved.northeast.latitude, shown.northeast.latitude, 1e-6);
}

// The next screen starts on the saved region, not on its items.
TEST_F(MainScreenMapDelegateTest, TheNextStartShowsTheSavedRegion) {
    storedPlace("far away", 120.0);
    saveRegion({{10, 20}, {12, 23}});
    ASSERT_NO_FATAL_FAILURE(start());
    const TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(
        TRCoordinateRegionFromMapRect(map()->visibleMapRectExceptEdgeMargin(false)));
    EXPECT_NEAR(centre.latitude, 11, 0.5);
    EXPECT_NEAR(centre.longitude, 21.5, 0.5);
}

// ---- Map mode -----------------------------------------------------------------------

// Edit mode entered twice keeps one banner; browsing removes it and hides
// both tool buttons.
TEST_F(MainScreenMapDelegateTest, EditModeHasOneBannerAndBrowsingRemovesIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto banners = [&] {
        int count = 0;
        for (const auto& child : main->childViewControllers())
            if (std::dynamic_pointer_cast<TREditingInfoPanelViewController>(child))
                ++count;
        return count;
    };
    main->mapDidChangeMapModeFromTo(*map(), 0, 1);
    driver->advance(1);
    auto first = main->currentEditingVC();
    main->mapDidChangeMapModeFromTo(*map(), 2, 1);
    driver->advance(1);
    EXPECT_EQ(banners(), 1);
    EXPECT_EQ(main->currentEditingVC(), first);
    ASSERT_TRUE(first);
    auto editTools = main->onmapButtonOfID(TROnMapButtonIDEditTool);
    ASSERT_TRUE(editTools);
    EXPECT_TRUE(editTools->isVisible());

    main->mapDidChangeMapModeFromTo(*map(), 1, 0);
    driver->advance(1);
    EXPECT_EQ(banners(), 0);
    EXPECT_FALSE(main->currentEditingVC());
    for (int32_t id : {TROnMapButtonIDEditTool, TROnMapButtonIDMeasureTool})
        if (auto button = main->onmapButtonOfID(id))
            EXPECT_FALSE(button->isVisible()) << id;
}

// ---- Items by id ------------------------------------------------------------------------

// A folder among the ids is not a map item; a missing id is skipped; with or
// without the lock alike.
TEST_F(MainScreenMapDelegateTest, ItemsOfIdsAnswerOnlyMapItems) {
    auto place = storedPlace("place", 8.0);
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle("folder");
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(folder, 1, e);
    }));
    ASSERT_NO_FATAL_FAILURE(start());
    const platform::IndexSet ids{folder->itemID(), place->itemID(), 999999};
    for (bool lock : {true, false}) {
        SCOPED_TRACE(lock);
        TRMapItemArray found = main->mapItemsOfIDsLockForAccess(ids, lock);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->itemID(), place->itemID());
        EXPECT_FALSE(main->mapItemOfIDLayerLockForAccess(folder->itemID(), nullptr, lock));
    }
    EXPECT_TRUE(main->mapItemsOfIDsLockForAccess({}, true).empty());
    // A caller holding the data source's lock reads all the same.
    main->lockDataSourceForAccess();
    EXPECT_EQ(main->mapItemsOfIDsLockForAccess(ids, true).size(), 1u);
    main->unlockDataSourceForAccess();
}

// ---- Point edits --------------------------------------------------------------------------

// A finished point edit writes display mode, icon rotation and coordinate
// together; when the store refuses one of them none is kept, the map shows
// the stored point again and the error is shown.
TEST_F(MainScreenMapDelegateTest, FinishedPointEditIsOneTransaction) {
    auto place = storedPlace("dragged", 8.0);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string before =
        mdtQuery("SELECT display_mode FROM t_item WHERE id = " + std::to_string(place->itemID()));
    struct Case {
        bool refused;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.refused);
        auto held =
            std::dynamic_pointer_cast<TRUserPlacemark>(map()->existsItemOfID(place->itemID()));
        ASSERT_TRUE(held);
        held->setDisplayMode(held->displayMode() ^ 0x4);
        held->setIconRotate(1.25f);
        held->setRecordCoordinateRecordType(TRLocationCoordinate{47.5, 9.5}, TRCoordinateTypeReal);
        if (c.refused)
            mdtQuery("CREATE TRIGGER refuse_place BEFORE UPDATE ON t_place BEGIN "
                     "SELECT RAISE(ABORT, 'refused'); END");
        main->mapDidFinishedPointEditingOperationForPoint(*map(), 0, held);
        if (c.refused)
            mdtQuery("DROP TRIGGER refuse_place");
        const std::string id = std::to_string(place->itemID());
        const std::string mode = mdtQuery("SELECT display_mode FROM t_item WHERE id = " + id);
        const std::string lon =
            mdtQuery("SELECT round(longitude, 3) FROM t_place WHERE item_id = " + id);
        auto shown =
            std::dynamic_pointer_cast<TRUserPlacemark>(map()->existsItemOfID(place->itemID()));
        ASSERT_TRUE(shown);
        if (c.refused) {
            EXPECT_EQ(mode, before);
            EXPECT_EQ(lon, "8.0\n");
            EXPECT_NEAR(shown->coordinate().longitude, 8.0, 1e-9);
            auto alert = shownAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle().value_or(""), mdtText("Common_Error_TT"));
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
        } else {
            EXPECT_NE(mode, before);
            EXPECT_EQ(lon, "9.5\n");
            EXPECT_FALSE(shownAlert());
        }
    }
}

// ---- Following and indicators ------------------------------------------------------------

// Following that fails is told by an alert, an arrival by a tip.
TEST_F(MainScreenMapDelegateTest, FollowingEndsWithAnAlertOrATip) {
    auto place = storedPlace("followed", 8.0);
    ASSERT_NO_FATAL_FAILURE(start());
    auto held = map()->existsItemOfID(place->itemID());
    ASSERT_TRUE(held);
    main->mapWillFailFollowingItem(*map(), held);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle().value_or(""), mdtText("Directions_Follow_Failed_TT"));
    EXPECT_EQ(alert->alertMessage().value_or(""), mdtText("Directions_Follow_Failed_MSG"));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    dismissTip();
    main->mapDidArriveFollowingItem(*map(), held);
    EXPECT_EQ(shownTip(), mdtText("Directions_Follow_Done"));
    EXPECT_FALSE(shownAlert());
}

// The indicator the map moved an item to (its own was taken) is stored.
TEST_F(MainScreenMapDelegateTest, AnIndicatorTheMapMovedIsStored) {
    auto place = storedPlace("indicated", 8.0);
    ASSERT_NO_FATAL_FAILURE(start());
    auto held = std::dynamic_pointer_cast<TRUserPlacemark>(map()->existsItemOfID(place->itemID()));
    ASSERT_TRUE(held);
    held->setIndicatorIndex(3);
    main->mapFailedAddingIndicatorForItem(*map(), held);
    EXPECT_EQ(mdtQuery("SELECT indicator_index FROM t_item WHERE id = " +
                       std::to_string(place->itemID())),
              "3\n");
}

// ---- Taps on empty map ------------------------------------------------------------------------

// A tap on empty space brings the hidden buttons back and, on a phone,
// clears the highlights; a tap that hit something changes nothing.
TEST_F(MainScreenMapDelegateTest, ATapOnEmptySpaceRestoresButtonsAndClearsHighlights) {
    auto place = storedPlace("highlighted", 8.0);
    ASSERT_NO_FATAL_FAILURE(start());
    auto location = main->onmapButtonOfID(TROnMapButtonIDLocation);
    ASSERT_TRUE(location);
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        main->hideOnMapButtonsAnimatedIncludeShowAllButton(false, false);
        map()->addHighlightedItemOfID(place->itemID());
        main->mapDidTapWithTouchedEmptySpace(*map(), empty);
        driver->advance(0.5);
        EXPECT_EQ(location->isVisible(), empty);
        EXPECT_EQ(map()->countOfHighlightedItems(), empty ? 0u : 1u);
    }
}

} // namespace

// ---- Base map type ----------------------------------------------------------------

// The home's base maps name only a road map and the settings ask for
// satellite: the road map is drawn in its place, and the settings keep
// satellite through an option changed meanwhile, so the next start with a
// satellite source in the file draws it. A type the person picks is kept.
TEST_F(MainScreenMapDelegateTest, TheSettingsKeepTheChosenTypeWhileTheRoadMapStandsIn) {
    std::filesystem::create_directories(platform::paths::library());
    const std::string road = tervio::test::testHome() + "/road.mbtiles";
    const std::string satellite = tervio::test::testHome() + "/satellite.mbtiles";
    std::ofstream(TRBaseMapConfiguration::defaultPath())
        << R"({"roadmap": {"file": ")" << road << R"("}})";
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setMapType(1);
    settings.setMapOption(0);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(map()->mapTileLayerType(), 0);
    map()->changeMapTileLayerOption(0x1);
    EXPECT_EQ(settings.mapOption(), 0x1u);
    EXPECT_EQ(settings.mapType(), 1);
    // The road map picked while it stands in for satellite is no new choice.
    map()->changeMapTileLayerType(0);
    EXPECT_EQ(settings.mapType(), 1);

    // The next start, the file naming a satellite source now.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    main.reset();
    platform::RunLoop::drainMain();
    std::ofstream(TRBaseMapConfiguration::defaultPath())
        << R"({"roadmap": {"file": ")" << road << R"("}, "satellite": {"file": ")" << satellite
        << R"("}})";
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(map()->mapTileLayerType(), 1);
    EXPECT_EQ(settings.mapType(), 1);

    // Picked by the person: off, then the road map.
    map()->changeMapTileLayerType(4);
    EXPECT_EQ(settings.mapType(), 4);
    map()->changeMapTileLayerType(0);
    EXPECT_EQ(settings.mapType(), 0);
}
