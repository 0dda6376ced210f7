// The main screen over a real store follows the data-change posts of other
// screens, the settings posts and the photo library.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/main/TRMainViewController.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Dispatch.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "settings/TRMiscViewController.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRLocationAccuracy.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

using tervio::test::runCommand;
using tervio::test::shellQuoted;

// Goes past the DAO: the SQL runs in the sqlite3 command-line tool against the database file, so a
// write made here changes the row without the running screen being told, and a read shows what is
// really on disk.
std::string msoQuery(const std::string& sql) {
    return runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                      shellQuoted(sql))
        .output;
}

// Each test first fills the store, then calls start(), waits for the initial map data, posts as
// another screen would and checks what the map holds. Rows added after start() would not be part
// of that first load.
class MainScreenObserverTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        // The factory is static, so it is installed before a test creates a controller and cleared
        // again in TearDown; otherwise it would carry over into the next test.
        TRMainViewController::setLocationSourceFactory(
            [] { return TRScriptedLocationSource::create(); });
        // A failed assertion here skips the test body, so the tests may rely on an open store;
        // TearDown still runs.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    }
    // The screen goes first and the store last. Releasing main drops only the fixture's own
    // reference, and the drain lets work already queued on the main queue finish while the shared
    // store still exists.
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        main.reset();
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        TRMainViewController::setLocationSourceFactory(nullptr);
        // A test may already have destroyed the manager itself, as the projection test does, so
        // null is expected here.
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->setDelegate(nullptr);
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }

    // Adds a place under the parent with ID 1 and returns the same object, whose itemID the tests
    // then use to find it on the map. A failure is only recorded with EXPECT, because ASSERT
    // cannot be used in a function that returns a value.
    std::shared_ptr<TRUserPlacemark> storedPlace(const std::string& title, double lon,
                                                 bool shown = true) {
        auto place = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{47.0, lon}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setTitle(title);
        place->setShowOnMap(shown);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(place, 1, e);
        })) << error.description();
        return place;
    }
    std::shared_ptr<TRUserOnlineTiledMap> storedTiledMap(TRMapProjectionID projection, bool shown) {
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTitle("geographic tiles");
        map->setTiledMapType(TRTiledMapTypeOnlineURL);
        // The loopback address keeps tile requests on this machine; the tests look at the item and
        // the projection, not at loaded tiles.
        map->setUrl("http://127.0.0.1:9/{z}/{x}/{y}.png");
        map->setProjectionID(projection);
        map->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{45, 5}, {50, 12}}, TRCoordinateTypeReal});
        map->setShowOnMap(shown);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(map, 1, e);
        })) << error.description();
        return map;
    }
    // Makes the stored title differ from the one the map holds, so the title seen later tells
    // whether the map read the item again. The title goes between the SQL quotes unescaped, so it
    // must not contain an apostrophe.
    void renameInStore(uint64_t itemID, const std::string& title) {
        msoQuery("UPDATE t_item SET name = '" + title + "' WHERE id = " + std::to_string(itemID));
    }

    // Returns before the map data is loaded, so callers wait for isInitMapDataLoaded() before they
    // post or look anything up.
    void start() {
        main = TRMainViewController::initWithDefaultNib();
        main->setTitle("Map");
        makeWindow(platform::Size{390, 844}, false, main);
    }
    // The limit counts nominal steps rather than measured time: 20 seconds are about 400 rounds of
    // 0.05. A condition that already holds returns at once and leaves the UI clock where it was.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            // The UI clock does not follow the run loop, so it is moved by hand, 0.02 a round; a
            // full wait of 400 rounds is therefore about 8 seconds of UI time.
            driver->advance(0.02);
        }
        // The last round may have fulfilled the condition, so it is checked once more before
        // giving up.
        return done();
    }
    // Asked of the controller each time and not kept, because a restore drops the manager and
    // builds another; in between this is null.
    std::shared_ptr<TRiOSMapViewManager> map() const { return main->mapViewManager(); }
    // Reads the object held by the map, not the stored row. An untitled item gives an empty
    // string, which stays distinct from the text for an item that is absent.
    std::string heldTitle(uint64_t itemID) const {
        auto held = map()->existsItemOfID(itemID);
        return held ? held->title().value_or("") : "(not on the map)";
    }

    // An edit post as another screen makes it.
    void postEdit(const platform::IndexSet& itemIDs, const platform::IndexSet& shown,
                  TROnMapOperation op, const std::shared_ptr<TRItem>& item = nullptr) {
        TRDataChangeNotifications::
            postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
                &otherScreen, itemIDs, item, shown, op);
        // Lets work that the post queued on the main queue finish, so callers can check the result
        // right away.
        platform::RunLoop::drainMain();
    }

    std::shared_ptr<TRMainViewController> main;
    // Only its address is used, as a sender that is not the main screen; the value means nothing.
    int otherScreen = 0;
};

// ---- Edit posts --------------------------------------------------------------------

// One post names the edited ids and the shown ones: a reload takes the shown
// ones, a hide the edited ones, and no operation (or an unknown one) nothing.
TEST_F(MainScreenObserverTest, EditPostsReloadTheShownIdsHideTheEditedOnesOrDoNothing) {
    auto edited = storedPlace("edited", 8.0);
    auto shownA = storedPlace("shown a", 8.1);
    auto shownB = storedPlace("shown b", 8.2);
    start();
    ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    // The two sets share no ID, so the titles afterwards show which of them an operation used.
    const platform::IndexSet itemIDs{edited->itemID()};
    const platform::IndexSet shown{shownA->itemID(), shownB->itemID()};
    // The rows run in order on one screen and build on each other. The hide row still expects
    // "shown a 2" because the reload row before it brought that title in, and hide comes last
    // since it takes the edited place off the map.
    struct Case {
        const char* name;
        TROnMapOperation op;
        std::string editedAfter, shownAAfter, shownBAfter;
    } cases[] = {
        {"none", TROnMapOperationNone, "edited", "shown a", "shown b"},
        {"beyond the known ones", 10, "edited", "shown a", "shown b"},
        {"reload", TROnMapOperationReload, "edited", "shown a 2", "shown b 2"},
        {"hide", TROnMapOperationHide, "(not on the map)", "shown a 2", "shown b 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After these renames the store says "edited 2" while the map still holds "edited". Seeing
        // the old title after a reload thus proves that the edited ID was not among those read
        // again.
        renameInStore(edited->itemID(), "edited 2");
        renameInStore(shownA->itemID(), "shown a 2");
        renameInStore(shownB->itemID(), "shown b 2");
        postEdit(itemIDs, shown, c.op);
        EXPECT_EQ(heldTitle(edited->itemID()), c.editedAfter);
        EXPECT_EQ(heldTitle(shownA->itemID()), c.shownAAfter);
        EXPECT_EQ(heldTitle(shownB->itemID()), c.shownBAfter);
    }
}

// A tiled map of another projection: shown by an edit the map switches at
// once; shown by an import it switches a second later, on the UI clock.
TEST_F(MainScreenObserverTest, AMapOfAnotherProjectionSwitchesAtOnceOrASecondAfterAnImport) {
    for (bool byImport : {false, true}) {
        SCOPED_TRACE(byImport ? "import" : "edit op 1");
        // Stored hidden, so the initial load leaves it off the map and only the post under test
        // can bring it on.
        auto tiles = storedTiledMap(14326, false);
        start();
        ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
        // The projection the last run left is not this one.
        map()->setMapProjectionID(13857);
        // Read back from the map, so the later checks compare with the projection really in force;
        // the assertion below ensures there is a switch left to observe.
        const TRMapProjectionID before = map()->mapProjectionID();
        ASSERT_NE(before, 14326u);
        if (byImport) {
            // The import post carries the item itself, so setting the flag on the object is
            // enough. The edit branch passes only an ID and therefore has to change the stored row
            // first.
            tiles->setShowOnMap(true);
            TRDataChangeNotifications::
                postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
                    &otherScreen, {tiles}, 1, {}, {}, {}, {}, {tiles}, false);
            platform::RunLoop::drainMain();
            ASSERT_TRUE(map()->existsItemOfID(tiles->itemID()));
            EXPECT_EQ(map()->mapProjectionID(), before);
            // The two steps bracket the delay: at 0.9 seconds the old projection must still be in
            // force, and at 1.1 the new one.
            driver->advance(0.9);
            EXPECT_EQ(map()->mapProjectionID(), before);
            driver->advance(0.2);
        } else {
            msoQuery("UPDATE t_item SET show_on_map = 1 WHERE id = " +
                     std::to_string(tiles->itemID()));
            postEdit({tiles->itemID()}, {}, TROnMapOperationShow);
            ASSERT_TRUE(map()->existsItemOfID(tiles->itemID()));
        }
        EXPECT_EQ(map()->mapProjectionID(), 14326u);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // The second pass needs a fresh screen, so the window, the controller, the GPS manager and
        // the store are taken down in that order, and the store is opened again for the next pass
        // or for TearDown.
        closeWindow();
        main.reset();
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    }
}

// An indicator change for an item the map does not hold writes nothing.
TEST_F(MainScreenObserverTest, AnIndicatorChangeForAnItemOffTheMapLeavesTheStoreAlone) {
    auto hidden = storedPlace("off the map", 8.0, false);
    start();
    ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    // The whole row is kept as text, so a write to any column would show up in the comparison.
    const std::string rowBefore =
        msoQuery("SELECT * FROM t_item WHERE id = " + std::to_string(hidden->itemID()));
    // Changed only in memory: the store would differ only if handling the post saved this copy.
    hidden->setIndicatorIndex(7);
    hidden->setIndicatorEnable(true);
    postEdit({hidden->itemID()}, {}, TROnMapOperationIndicatorChanged, hidden);
    EXPECT_FALSE(map()->existsItemOfID(hidden->itemID()));
    EXPECT_EQ(msoQuery("SELECT * FROM t_item WHERE id = " + std::to_string(hidden->itemID())),
              rowBefore);
}

// The label of a shape follows the edited copy's wish, whatever the map
// showed before.
TEST_F(MainScreenObserverTest, ALabelPostShowsOrHidesOnlyWhatDiffers) {
    std::vector<TRLocationCoordinate> points{{47.0, 8.0}, {47.01, 8.0}, {47.02, 8.01}};
    // Builds a new object with the same points and title on each call and no ID set, so one serves
    // as the stored shape and others as separate copies.
    auto stored = [&] {
        auto line = std::make_shared<TRUserPolyline>();
        line->setCoordinateList(std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size())));
        line->setTitle("labelled");
        return line;
    };
    auto line = stored();
    line->setShowOnMap(true);
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(line, 1, e);
    }));
    start();
    ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    // The label calls below work on the object the map holds, which is looked up by ID and not
    // assumed to be the one stored above.
    auto held = map()->existsItemOfID(line->itemID());
    ASSERT_TRUE(held);
    // All four combinations of before and wanted, so both the changes and the cases with nothing
    // to change are covered.
    struct Case {
        bool showingBefore, wanted;
    } cases[] = {{true, true}, {true, false}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.showingBefore << " -> " << c.wanted);
        // The flag and the visible label are brought to the same starting state, since the
        // previous row may have left either value.
        held->setNeedDisplayTextOnMap(c.showingBefore);
        if (c.showingBefore)
            map()->showLabelForMapItem(held);
        else
            map()->hideLabelForMapItem(held);
        ASSERT_EQ(map()->isShowingLabelForMapItem(held), c.showingBefore);
        // Another screen's copy of the shape.
        auto copy = stored();
        // The shared ID is what ties the copy to the shape on the map; they are otherwise separate
        // objects.
        copy->setItemID(line->itemID());
        copy->setNeedDisplayTextOnMap(c.wanted);
        postEdit({line->itemID()}, {}, TROnMapOperationLabelShownOrHidden, copy);
        // Both must follow the copy: for true -> false the label disappears and the held object's
        // own flag turns false as well.
        EXPECT_EQ(map()->isShowingLabelForMapItem(held), c.wanted);
        EXPECT_EQ(held->needDisplayTextOnMap(), c.wanted);
    }
}

// ---- Restore ----------------------------------------------------------------------

TEST_F(MainScreenObserverTest, AWillRestoreBeforeTheViewLoadsChangesNothing) {
    // No start() here: without a window the view is not loaded, and the handler is called directly
    // instead of through a post.
    main = TRMainViewController::initWithDefaultNib();
    main->handleWillRestoreAllDataNotification(
        platform::Notification{TRWillRestoreAllDataNotification, &otherScreen, {}});
    EXPECT_TRUE(TRUserDataDAO::sharedDAO());
}

// Around a restore the store and the map go away and come back with the
// items the restored store shows.
TEST_F(MainScreenObserverTest, WillThenDidRestoreRebuildsStoreAndMapWithTheItemsBack) {
    auto place = storedPlace("kept", 8.0);
    start();
    ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    ASSERT_TRUE(map()->existsItemOfID(place->itemID()));
    // Kept across the restore, so its superview can still be checked once the manager that
    // supplied it is gone.
    auto container = map()->platformContainerView();
    ASSERT_TRUE(container && container->superview());

    TRDataChangeNotifications::postNotificationForWillRestoreAllData(&otherScreen);
    platform::RunLoop::drainMain();
    EXPECT_FALSE(TRUserDataDAO::sharedDAO());
    EXPECT_FALSE(main->mapViewManager());
    EXPECT_FALSE(container->superview());
    // What a restore puts in place while the store is closed.
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
    auto restored = storedPlace("restored", 8.5);
    // Closed again, so the did-restore post finds the store as the will-restore post left it and
    // the screen has to open it itself.
    TRUserDataDAO::destorySharedDAO();

    TRDataChangeNotifications::postNotificationForDidRestoreAllData(&otherScreen);
    ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    ASSERT_TRUE(TRUserDataDAO::sharedDAO());
    ASSERT_TRUE(map());
    EXPECT_EQ(heldTitle(place->itemID()), "kept");
    EXPECT_EQ(heldTitle(restored->itemID()), "restored");
    // Asked of the new manager; the container kept above belongs to the old one and stays
    // detached.
    ASSERT_TRUE(map()->platformContainerView());
    EXPECT_TRUE(map()->platformContainerView()->superview());
}

// ---- Settings ---------------------------------------------------------------------

TEST_F(MainScreenObserverTest, TheGPSSettingsReachTheLocationSource) {
    start();
    ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    auto& center = platform::NotificationCenter::defaultCenter();
    // The two named accuracies pass through unchanged, while another stored value such as 100 ends
    // up as TRLocationAccuracyBest.
    struct Case {
        double stored, desired;
    } cases[] = {{TRLocationAccuracyBestForNavigation, TRLocationAccuracyBestForNavigation},
                 {TRLocationAccuracyBest, TRLocationAccuracyBest},
                 {100, TRLocationAccuracyBest}};
    for (const Case& c : cases) {
        TRSettingsDAO::sharedDAO().setGpsAccuracy(c.stored);
        // There is no drain after the post, so the new value must be in effect by the time post()
        // returns.
        center.post(TRMiscViewController::gpsAccuracyChangeNotification);
        EXPECT_EQ(main->desiredLocationAccuracy(), c.desired) << c.stored;
    }
    TRSettingsDAO::sharedDAO().setGpsActivityType(3);
    center.post(TRMiscViewController::gpsActivityTypeChangeNotification);
    EXPECT_EQ(main->locationActivityType(), 3);
}

// ---- Photo library ----------------------------------------------------------------

// While album photos are on the map a file copied into an album is noticed,
// off the main queue; once the album is no longer configured the next
// change ends the observing.
TEST_F(MainScreenObserverTest, TheAlbumFolderChangingMarksTheAlbumMapOffTheMainQueue) {
    const std::string root = tervio::test::testHome() + "/Photos";
    std::filesystem::create_directories(root + "/Trip");
    auto library = std::make_shared<platform::photos::FolderPhotoLibrary>(root);
    // The shared library and the media group are both set before start(), so the screen finds them
    // when it loads and registers its observer.
    platform::photos::PhotoLibrary::setShared(library);
    struct Witness : platform::photos::PhotoLibraryChangeObserver {
        // Atomic because the callback arrives on another thread while the test thread reads the
        // values.
        std::atomic<int> calls{0};
        std::atomic<bool> onMain{false};
        void photoLibraryDidChange(platform::photos::PhotoLibrary&) override {
            onMain.store(platform::DispatchQueue::main()->isCurrent());
            ++calls;
        }
    };
    auto witness = std::make_shared<Witness>();
    auto group = std::make_shared<KSMediaItemGroup>();
    TRConfigurationsDAO::sharedDAO().setMediaGroup(group);
    start();
    ASSERT_TRUE(waitFor([&] { return main->isInitMapDataLoaded(); }));
    // Checked before the witness registers, as afterwards the witness alone would make this true.
    ASSERT_TRUE(library->hasChangeObservers());
    library->registerChangeObserver(witness);
    EXPECT_FALSE(main->albumMapHasBeenChangedAfterLoaded());

    // The temporary stream closes at the end of the statement, so the file is completely written
    // before the wait begins.
    std::ofstream(root + "/Trip/new.jpg") << "not really a photo";
    ASSERT_TRUE(waitFor([&] { return main->albumMapHasBeenChangedAfterLoaded(); }));
    EXPECT_FALSE(witness->onMain.load());

    // The witness has to leave first, or hasChangeObservers() would stay true even after the
    // screen has stopped observing.
    library->unregisterChangeObserver(witness.get());
    TRConfigurationsDAO::sharedDAO().setMediaGroup(nullptr);
    // Clearing the group does not itself end the observing; this second file supplies the change
    // on which the screen notices that no album is configured.
    std::ofstream(root + "/Trip/second.jpg") << "another";
    EXPECT_TRUE(waitFor([&] { return !library->hasChangeObservers(); }));
    platform::photos::PhotoLibrary::setShared(nullptr);
}

} // namespace
