/*
 * Drives the main screen's menus in a headless phone window over a real store and checks what each
 * choice does to the map, the store, the posted notifications and the screen stack. Tests call
 * start() first, open a menu by a button or a choose call, let the driver's clock run so that
 * animations settle, and then act on the menu's cells directly. One fixture is the base for two
 * more: one shares the store over a local web server, the other gives the edit-tool menu a
 * recording screen as its delegate. Refused writes are made with SQLite triggers, so the rollback
 * being tested is the store's own.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TREditToolShadowMenu.h"
#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "browser/layers/TRLayersViewController.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/HeldPorts.h"
#include "support/HeldSharedStore.h"
#include "support/LocalLinkFlags.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicTableViewController.h"
#include "uikit/screen/TRScreenTestSupport.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "webshare/panel/TRWebSharPanelViewController.h"
#include "webshare/server/TRWebShareServer.h"

namespace {

// Expected texts are looked up by key in the main bundle, so the tests compare against whatever
// wording the bundle holds instead of spelling it out.
std::string menusText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The rows of a menu as a person reads them: the title, "" for a separator.
std::vector<std::string> menusRowTitles(const KSShadowMenu& menu) {
    // Sections are joined without a mark between them; a "" comes from a separator cell alone. A
    // position in this list is therefore also a row number only within the first section. A menu
    // without sections gives an empty list.
    std::vector<std::string> rows;
    if (!menu.sections())
        return rows;
    for (const auto& section : *menu.sections())
        for (const auto& cell : section->cells())
            rows.push_back(cell->isSeperatorLineCell() ? "" : cell->textLabel()->text());
    return rows;
}

// Null when the cell carries another kind of accessory or none, so callers assert the result
// before using it.
std::shared_ptr<platform::Switch> menusSwitchOf(const KSSimpleCell& cell) {
    return std::dynamic_pointer_cast<platform::Switch>(cell.accessoryView());
}

// The main screen with a real store in a headless phone window, loaded to
// its first look.
class MainScreenMenusTest : public MainScreenTest {
protected:
    // Presses the on-map button's handler and lets half a second pass, so the menu returned has
    // had time to appear and an earlier one time to go. Called again, it gives a menu built from
    // the map's and the store's present state.
    std::shared_ptr<KSShadowMenu> openLayerMenu() {
        main->clickLayerButton(main->onmapButtonOfID(TROnMapButtonIDLayer));
        driver->advance(0.5);
        return shownMenu();
    }
    // The screen on top after choosing the layer menu's album row.
    std::shared_ptr<platform::ViewController> chooseAlbumRow() {
        // The album row stands first in the first section whatever else is on the map, hence the
        // fixed path 0, 0. Null means that there was no menu or no navigation controller, not that
        // the row did nothing.
        auto menu = openLayerMenu();
        auto* nav = main->navigationController();
        if (!menu || !nav)
            return nullptr;
        menu->didSelectRow(platform::IndexPath{0, 0});
        driver->advance(0.6);
        return nav->topViewController();
    }
    // Neither index is checked and the menu must have sections; callers first assert the menu, and
    // the row too where it was searched for.
    std::shared_ptr<KSSimpleCell> cellAt(KSShadowMenu& menu, int64_t section, int64_t row) {
        return (*menu.sections())[size_t(section)]->cells()[size_t(row)];
    }
    // The row of the menu's first section with the title.
    int64_t rowTitled(KSShadowMenu& menu, const std::string& title) {
        // The search runs over the flattened titles, so the result is usable as a row of section 0
        // only for a title that stands there. The first match wins, and -1 means no match, which
        // callers must rule out before indexing with it.
        auto rows = menusRowTitles(menu);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == title)
                return int64_t(i);
        return -1;
    }
    // Hands the accessory button to the menu directly instead of sending a touch. A failing ASSERT
    // in a helper like this leaves the helper only; the calling test runs on with the failure
    // recorded.
    void tapButtonOf(KSShadowMenu& menu, KSSimpleCell& cell) {
        auto button = std::dynamic_pointer_cast<platform::Button>(cell.accessoryView());
        ASSERT_TRUE(button);
        menu.cellDidTapAccessoryButton(cell, *button);
        driver->advance(0.3);
    }
    // The title is set before the place is added, so the stored row carries it. The returned
    // object is the one that was added, and the tests go on to use its item ID.
    std::shared_ptr<TRUserPlacemark> storePlace(const std::string& title, uint64_t parentID,
                                                uint8_t annotationType = 0) {
        auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.05, 8.31},
                                                       TRCoordinateTypeReal, annotationType);
        place->setTitle(title);
        add(place, parentID);
        return place;
    }
    // The store refuses the second write of the kind: the first goes
    // through, so only a rollback can undo it.
    void refuseSecond(const char* event) {
        // The triggers fire per row. With the table empty, the first write sees 0 >= 1 and passes,
        // and the second trigger then records it; the next write sees 1 >= 1 and aborts. ABORT
        // undoes just the failing statement and leaves the transaction open, so the first write
        // stays unless the caller rolls back.
        exec("CREATE TABLE menus_hits (n INTEGER)");
        exec(std::string("CREATE TRIGGER menus_refuse BEFORE ") + event +
             " ON t_item WHEN (SELECT count(*) FROM menus_hits) >= 1 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // Counting after the write means that a refused row is never counted. The count lies in
        // the same database, so a rollback of the first write takes its count back too.
        exec(std::string("CREATE TRIGGER menus_count AFTER ") + event +
             " ON t_item BEGIN INSERT INTO menus_hits VALUES (1); END");
    }
    // The triggers go before the table they name: one that outlived the table would make every
    // later write of its kind on t_item fail.
    void acceptAgain() {
        exec("DROP TRIGGER menus_refuse");
        exec("DROP TRIGGER menus_count");
        exec("DROP TABLE menus_hits");
    }
    // Reads the row itself, not the item object, so a test can tell a change in memory from one
    // that was stored. -1 means no row was read, which keeps a missing item apart from 0, a
    // reminder that is off.
    int64_t storedRemindDistance(uint64_t itemID) {
        int64_t distance = -1;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery(
                "SELECT remind_distance FROM t_item WHERE id = ?", itemID);
            if (rs && rs->next())
                distance = rs->int64ForColumnIndex(0);
        });
        return distance;
    }
};

// ---- The layer menu ------------------------------------------------------------

// The rows between the album row and the platform map: reminders and drop
// pins, with a separator only when two of them stand there.
TEST_F(MainScreenMenusTest, LayerMenuRowsFollowWhatIsOnTheMap) {
    // With nothing on the map the album row and the platform map's row are parted by a single
    // separator; the steps below add rows between these two.
    start();
    const std::string album = menusText("Tool_Menu_TT_LayerAlbumMap");
    const std::string system = menusText("Tool_Menu_TT_SystemMapLayer");
    const std::string projection = menusText("Layers_Projection_System_Map_Menu_Title");
    auto menu = openLayerMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menusRowTitles(*menu), (std::vector<std::string>{album, "", system, "", projection}));

    // One pin: its own title, no count, no separator.
    storePlace("Lone pin", TRUserCategoryIDDropPin, TRAnnotationTypeDropPin);
    // The expected title is asked of the stored pin through titleForList, since the list's title
    // need not be the bare title given above.
    std::string pinTitle;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { pinTitle = dao.allDropPins().front()->titleForList(); });
    menu = openLayerMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menusRowTitles(*menu),
              (std::vector<std::string>{album, "", pinTitle, system, "", projection}));

    // Reminders and two pins: a separator after them.
    storePlace("Second pin", TRUserCategoryIDDropPin, TRAnnotationTypeDropPin);
    auto well = storePlace("Well", TRUserCategoryIDUserRoot);
    // The range is set on the object after the place was stored, and the map is then told of it.
    // The turn-off test below also writes the distance to the store, because it reads the row
    // back.
    well->setRemindRangeInMeter(200);
    map().addRemindForItem(well);
    menu = openLayerMenu();
    ASSERT_TRUE(menu);
    // One reminder and two pins give the counts (1) and (2). A lone pin showed its title without a
    // count, so the drop pin row changes its form between one pin and two.
    EXPECT_EQ(menusRowTitles(*menu),
              (std::vector<std::string>{
                  album, "", menusText("Tool_Menu_TT_LayerRemindItems") + " (1)",
                  menusText("Tool_Menu_TT_LayerDropPin") + " (2)", "", system, "", projection}));
    // Each press replaces the menu.
    EXPECT_EQ(shownMenus().size(), 1u);
}

// Without album photos on the map the album row opens the album picker;
// with them it only pans to them.
TEST_F(MainScreenMenusTest, AlbumRowOpensThePickerOnlyWithoutPhotos) {
    start();
    auto picker = chooseAlbumRow();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->className(), "TRMediaItemPickerViewController");
    auto nav = main->navigationController();
    // Back to the main screen first: the last check compares the top screen with main and would
    // fail with the picker still on the stack.
    nav->popViewControllerAnimated(false);
    driver->advance(0.6);

    // A photo annotation made by hand with just a position is enough here: the menu's count and
    // the choice between picking and panning depend on what the map shows, so no photo library is
    // needed.
    auto photo = std::make_shared<TRMapAssetPhotoAnnotation>();
    photo->setRecordCoordinateRecordType(TRLocationCoordinate{47.3, 8.5}, TRCoordinateTypeReal);
    map().addItemSelectedAnimated(photo, false, false);
    ASSERT_TRUE(map().isShowingAlbumMediaItems());
    auto menu = openLayerMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(cellAt(*menu, 0, 0)->textLabel()->text(),
              menusText("Tool_Menu_TT_LayerAlbumMap") + " (1)");
    menu->didSelectRow(platform::IndexPath{0, 0});
    driver->advance(0.6);
    // The picker would have been pushed on the stack by now; main still on top shows that the row
    // stayed on the map.
    EXPECT_EQ(nav->topViewController(), main);
}

// "Turn off all" writes every reminder in one transaction; the items, the
// map and the others hear of it only after the commit. A store refusing the
// second write leaves every reminder on, drawn and unposted.
TEST_F(MainScreenMenusTest, TurningOffAllRemindersCommitsBeforeAnythingChanges) {
    start();
    std::vector<std::shared_ptr<TRUserPlacemark>> places;
    // Each reminder is set up in three places, the object, the store and the map, because the
    // checks below look at all three for every place.
    for (const char* title : {"Well", "Gate"}) {
        auto place = storePlace(title, TRUserCategoryIDUserRoot);
        place->setRemindRangeInMeter(200);
        ASSERT_TRUE(tervio::test::heldSharedStore()->updateItemOfIDRemindDistance(place->itemID(), 200));
        map().addRemindForItem(place);
        places.push_back(place);
    }
    ASSERT_EQ(map().remindItemCount(), 2u);
    // Installed after the setup, whose own distance updates would otherwise use up the one write
    // that is let through.
    refuseSecond("UPDATE");
    // The refused pass has to come first: it must leave both reminders on, and those are what the
    // second pass turns off. Swapped, the second pass would find no row ending in (2).
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "committed");
        // Made anew in each pass and before the tap, so it counts the posts of this pass alone.
        MainScreenPosts edits{TRItemEditNotification};
        auto menu = openLayerMenu();
        ASSERT_TRUE(menu);
        const int64_t row = rowTitled(*menu, menusText("Tool_Menu_TT_LayerRemindItems") + " (2)");
        ASSERT_GE(row, 0);
        tapButtonOf(*menu, *cellAt(*menu, 0, row));
        // The button only asks; the change starts when the alert's confirming action is answered.
        answerAlert(menusText("TurnOffAll"));
        for (const auto& place : places) {
            // Refused, each place keeps its 200 in the store and stays enabled and drawn;
            // committed, the store has 0 and the other two are off. A mix, such as an item off in
            // memory with 200 stored, fails here.
            EXPECT_EQ(place->isRemindEnable(), refused);
            EXPECT_EQ(map().isRemindingItem(place), refused);
            EXPECT_EQ(storedRemindDistance(place->itemID()), refused ? 200 : 0);
        }
        EXPECT_EQ(map().remindItemCount(), refused ? 2u : 0u);
        // One post covers both places, so a committed pass expects 1 and not 2.
        ASSERT_EQ(edits.posts.size(), refused ? 0u : 1u);
        // Closed without animation, so the next pass does not meet this menu, whose rows were made
        // before the change.
        KSUIView::dismissAllSubShadowMenuAnimated(*main->view(), false);
        if (refused)
            acceptAgain();
    }
}

// "Remove all" deletes the pins in one transaction and posts only what was
// committed: a refused second deletion keeps both pins and posts nothing.
TEST_F(MainScreenMenusTest, RemovingAllDropPinsPostsOnlyACommittedDeletion) {
    start();
    storePlace("Pin A", TRUserCategoryIDDropPin, TRAnnotationTypeDropPin);
    storePlace("Pin B", TRUserCategoryIDDropPin, TRAnnotationTypeDropPin);
    // The triggers are bound to DELETE, so the order against the insertions above does not matter;
    // the first pin's deletion passes and the second one aborts.
    refuseSecond("DELETE");
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "committed");
        MainScreenPosts deletes{TRItemDeleteNotification};
        auto menu = openLayerMenu();
        ASSERT_TRUE(menu);
        const int64_t row = rowTitled(*menu, menusText("Tool_Menu_TT_LayerDropPin") + " (2)");
        ASSERT_GE(row, 0);
        tapButtonOf(*menu, *cellAt(*menu, 0, row));
        answerAlert(menusText("RemoveAll"));
        size_t left = 0;
        // The pins are counted in the store again: 2 after the refused pass shows that the first
        // deletion, which had gone through, was rolled back as well.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { left = dao.allDropPins().size(); });
        EXPECT_EQ(left, refused ? 2u : 0u);
        EXPECT_EQ(deletes.posts.size(), refused ? 0u : 1u);
        KSUIView::dismissAllSubShadowMenuAnimated(*main->view(), false);
        if (refused)
            acceptAgain();
    }
}

// The platform map's menu: its types with the current one checked, and the
// options of the road map. A switch of a hiding bit (points of interest
// here; this platform map draws no 3D buildings) is on while the bit is
// clear, and turning it off sets the bit and alerts once.
TEST_F(MainScreenMenusTest, SystemLayerMenuTypesAndAHidingBitSwitch) {
    start();
    // Type, option bits and the alerted flag are set to known values, since the checks below count
    // from them: type 0 is checked, the points-of-interest bit is clear, and the alert is still
    // due.
    map().changeMapTileLayerType(0);
    map().changeMapTileLayerOption(0);
    TRSettingsDAO::sharedDAO().setHasAlertedMapOptionLimitation(false);
    main->chooseSystemLayers();
    driver->advance(0.5);
    auto menu = shownMenu();
    ASSERT_TRUE(menu && menu->sections() && menu->sections()->size() == 2u);
    // The cells are read again after the menu has closed; the local menu pointer keeps them alive
    // until then.
    const auto& types = (*menu->sections())[0]->cells();
    ASSERT_EQ(types.size(), map().allAvailableLayerTypes()->size());
    EXPECT_TRUE(types[0]->isChecked());
    EXPECT_FALSE(types[1]->isChecked());

    const auto& options = (*menu->sections())[1]->cells();
    std::shared_ptr<KSSimpleCell> pois;
    // Separators are passed over before the text label is read. The row is found by its title and
    // not its position, as the options listed depend on the platform map.
    for (const auto& cell : options)
        if (!cell->isSeperatorLineCell() &&
            cell->textLabel()->text() == menusText("Tool_Menu_TT_ShowPOIs"))
            pois = cell;
    ASSERT_TRUE(pois);
    auto theSwitch = menusSwitchOf(*pois);
    ASSERT_TRUE(theSwitch);
    EXPECT_TRUE(theSwitch->isOn());
    // Two rounds tell "alerts once" from "alerts each time". In round 0 switching off takes the
    // bit from 0 to 16 and shows one alert, and switching on clears it; in round 1 the bit moves
    // the same way but no alert comes.
    for (int turn = 0; turn < 2; ++turn) {
        // Setting the switch from code and telling the menu are two steps: the test delivers the
        // change to the menu itself, as a touch would.
        theSwitch->setOnAnimated(false, false);
        menu->cellDidChangeSwitch(*pois, *theSwitch);
        // The mask looks at this one bit, so the check does not depend on the other options.
        EXPECT_EQ(map().mapTileLayerOption() & 16u, 16u);
        EXPECT_EQ(KSPopAlertController::currentVisibleAlerts().size(), turn == 0 ? 1u : 0u);
        // Cleared inside the round; an alert left over from round 0 would be counted in round 1,
        // where none is expected.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        theSwitch->setOnAnimated(true, false);
        menu->cellDidChangeSwitch(*pois, *theSwitch);
        EXPECT_EQ(map().mapTileLayerOption() & 16u, 0u);
    }
    EXPECT_TRUE(TRSettingsDAO::sharedDAO().hasAlertedMapOptionLimitation());

    // The current type again only closes the menu.
    const TRMapProjectionID projection = map().mapProjectionID();
    menu->didSelectRow(platform::IndexPath{0, 0});
    driver->advance(0.5);
    EXPECT_EQ(map().mapTileLayerType(), 0);
    EXPECT_EQ(map().mapProjectionID(), projection);
    EXPECT_TRUE(types[0]->isChecked());
    EXPECT_TRUE(shownMenus().empty());
}

// ---- The tool menu -------------------------------------------------------------

// A mode switch turned off changes nothing while the map is in the other
// mode.
TEST_F(MainScreenMenusTest, AModeSwitchOffLeavesTheOtherModeAlone) {
    start();
    struct Case {
        const char* name;
        int8_t mode;
        bool toolbox;
        // Position of the switch row in the menu's first section. It follows the order of the
        // menu's rows, so a row added above it has to be matched here.
        int64_t row;
    };
    // In the first case the map is in mode 2 and the tool menu's editing switch is off. Hearing
    // "off" again must leave mode 2 standing; a handler that simply went back to mode 0 would end
    // the measuring. The second case is the mirror image, with mode 1 and the toolbox.
    for (const Case& c : {Case{"editing off while measuring", 2, false, 3},
                          Case{"measuring off while editing", 1, true, 9}}) {
        SCOPED_TRACE(c.name);
        map().setMapMode(c.mode);
        if (c.toolbox)
            main->chooseToolbox();
        else
            main->clickToolButton(main->onmapButtonOfID(TROnMapButtonIDMore));
        driver->advance(0.5);
        auto menu = shownMenu();
        ASSERT_TRUE(menu);
        auto cell = cellAt(*menu, 0, c.row);
        auto theSwitch = menusSwitchOf(*cell);
        ASSERT_TRUE(theSwitch);
        // The switch is already off because the map is in the other mode, so the change sent below
        // repeats the state it has.
        EXPECT_FALSE(theSwitch->isOn());
        theSwitch->setOnAnimated(false, false);
        menu->cellDidChangeSwitch(*cell, *theSwitch);
        EXPECT_EQ(map().mapMode(), c.mode);
        KSUIView::dismissAllSubShadowMenuAnimated(*main->view(), false);
        driver->advance(0.5);
        // Back to mode 0, so the next case starts from a map in neither mode.
        map().setMapMode(0);
    }
}

// The item browser is made once and keeps its state; the layers screen is
// new each time.
TEST_F(MainScreenMenusTest, BrowserIsKeptAndTheLayersScreenIsNew) {
    start();
    auto nav = main->navigationController();
    ASSERT_TRUE(nav);
    // The vectors hold the screens of both visits alive. Without that, the second layers screen
    // could be made at the address of a freed first one and compare equal to it.
    std::vector<std::shared_ptr<platform::ViewController>> browsers, layers;
    for (int visit = 0; visit < 2; ++visit) {
        main->chooseFavorite();
        driver->advance(0.6);
        browsers.push_back(nav->topViewController());
        nav->popViewControllerAnimated(false);
        driver->advance(0.6);
        main->chooseCustomLayers();
        driver->advance(0.6);
        layers.push_back(nav->topViewController());
        nav->popViewControllerAnimated(false);
        driver->advance(0.6);
    }
    ASSERT_TRUE(std::dynamic_pointer_cast<TRUserItemViewController>(browsers[0]));
    // The same object on both visits is what keeps the browser's state; a second browser of the
    // same class would fail this check.
    EXPECT_EQ(browsers[0], browsers[1]);
    ASSERT_TRUE(std::dynamic_pointer_cast<TRLayersViewController>(layers[0]));
    EXPECT_NE(layers[0], layers[1]);
}

// ---- The toolbox's web share -----------------------------------------------------

// The first line of what a server on 127.0.0.1 answers to "GET /".
std::string menusFirstAnswerLine(uint16_t port) {
    // Connects, sends and reads with blocking calls on the test's own thread, so the server has to
    // answer from another one. When the connection fails the result is an empty string, which no
    // caller takes for an answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // The empty line ends the request's headers; without it the server would go on waiting for
        // more and the read below would not return.
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        (void)!::write(fd, request.data(), request.size());
        char buffer[512];
        ssize_t n;
        // A read may bring any part of the answer, so pieces are gathered until the first line
        // break is in. End of stream (0) and an error (-1) both end the loop, and the test of n >
        // 0 comes before the cast to size_t.
        while (answer.find("\r\n") == std::string::npos &&
               (n = ::read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, size_t(n));
    }
    ::close(fd);
    // With no line break found, find gives npos and substr returns everything that was read.
    return answer.substr(0, answer.find("\r\n"));
}

class MainScreenWebShareTest : public MainScreenMenusTest {
protected:
    // The link flags are shared by the whole process. They are put back here, also after a failed
    // assertion, so that a forced Wi-Fi state does not reach the tests that follow.
    void TearDown() override {
        tervio::test::restoreLocalLinkFlags();
        MainScreenMenusTest::TearDown();
    }
    // Goes the way a person does, through the toolbox to the row with the share's title. Whether
    // an alert or the panel follows is left to the caller.
    void chooseWebShare() {
        main->chooseToolbox();
        driver->advance(0.5);
        auto menu = shownMenu();
        ASSERT_TRUE(menu);
        const int64_t row = rowTitled(*menu, menusText("Share_Web_Title"));
        ASSERT_GE(row, 0);
        menu->didSelectRow(platform::IndexPath{0, row});
        driver->advance(0.5);
    }
    // The panel is looked for among the main screen's child controllers, not on the navigation
    // stack; null when none is there.
    std::shared_ptr<TRWebSharPanelViewController> sharePanel() {
        for (const auto& child : main->childViewControllers())
            if (auto panel = std::dynamic_pointer_cast<TRWebSharPanelViewController>(child))
                return panel;
        return nullptr;
    }
    // The message of the alert when exactly one is shown. No alert and several alerts both give
    // nullopt, so a nullopt alone does not prove that the screen is clear.
    std::optional<std::string> shownAlertMessage() {
        const auto alerts = KSPopAlertController::currentVisibleAlerts();
        if (alerts.size() != 1)
            return std::nullopt;
        return (*alerts.begin())->alertMessage();
    }
};

// The toolbox's web share: without Wi-Fi it asks for it; with the usual
// ports held (by the program's own shares started at launch, or another
// program) it shares on a port the system gives; with one free the share of
// the whole store answers on it and its panel shows.
TEST_F(MainScreenWebShareTest, TheToolboxShareShowsItsPanelOnAUsualPortOrOneTheSystemGives) {
    start();
    tervio::test::setLocalWiFi(false);
    chooseWebShare();
    EXPECT_EQ(shownAlertMessage(), menusText("WiFi_Need_Turn_On"));
    // The Wi-Fi alert must go before the next attempt, which expects no alert message.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    tervio::test::setLocalWiFi(true);
    {
        // Holds the usual ports until the end of this block. The share below has to be started
        // inside it, and the one after the block can have a usual port again.
        tervio::test::HeldPorts held(TRWebShareDefaultPorts());
        chooseWebShare();
        EXPECT_EQ(shownAlertMessage(), std::nullopt);
        auto panel = sharePanel();
        ASSERT_TRUE(panel);
        // This own reference lets the test ask the server whether it runs after the panel has
        // stopped it.
        auto server = panel->server();
        ASSERT_TRUE(server && server->isRunning());
        const uint16_t port = server->listeningPort();
        EXPECT_NE(port, 0);
        EXPECT_EQ(std::find(TRWebShareDefaultPorts().begin(), TRWebShareDefaultPorts().end(), port),
                  TRWebShareDefaultPorts().end())
            << port;
        // A real request over loopback: a server that calls itself running but does not serve
        // would pass the checks above and fail here.
        EXPECT_EQ(menusFirstAnswerLine(port), "HTTP/1.1 200 OK");
        // Stopped before the next share, so that one starts from a toolbox with no share running.
        panel->clickStop();
        driver->advance(0.5);
        EXPECT_FALSE(server->isRunning());
    }

    chooseWebShare();
    auto panel = sharePanel();
    ASSERT_TRUE(panel);
    auto server = panel->server();
    ASSERT_TRUE(server && server->isRunning());
    const uint16_t port = server->listeningPort();
    // A usual port, unless another test of the run holds them all now: then
    // one the system gives.
    if (std::find(TRWebShareDefaultPorts().begin(), TRWebShareDefaultPorts().end(), port) ==
        TRWebShareDefaultPorts().end())
        for (uint16_t usual : TRWebShareDefaultPorts())
            EXPECT_FALSE(tervio::test::portIsFreeOnLoopback(usual)) << port << " beside " << usual;
    EXPECT_EQ(menusFirstAnswerLine(port), "HTTP/1.1 200 OK");
    panel->clickStop();
    driver->advance(0.5);
    EXPECT_FALSE(server->isRunning());
}

// ---- The album picker ----------------------------------------------------------

// An album chosen in the layer menu's picker after the screen started
// observing: its photos go on the map and from then on the library tells
// the screen of changes; once the album is switched off, the next change
// ends that.
TEST_F(MainScreenMenusTest, AnAlbumPickedLaterIsObservedUntilItIsSwitchedOff) {
    const std::string root = tervio::test::testHome() + "/Photos";
    auto library = std::make_shared<platform::photos::FolderPhotoLibrary>(root);
    // Set before the screen starts, so that the screen and its picker find this library and its
    // change observers can be watched from the start.
    platform::photos::PhotoLibrary::setShared(library);
    // A plain picture of 32 by 24 pixels with 4 bytes each, 3072 bytes, every one 180. The fourth
    // byte is marked as unused instead of alpha, as JPEG has no transparency.
    KSImage image(32, 24, std::vector<uint8_t>(size_t(32) * 24 * 4, 180));
    image.setAlphaInfo(KSImageAlphaNoneSkipLast);
    auto jpeg = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
    ASSERT_TRUE(jpeg);
    // The source file lies outside the library's root; adding it to the album below is what brings
    // it in.
    const std::string photo = tervio::test::writeFileMakingFolders(
        tervio::test::testHome() + "/src/lake.jpg", std::string(jpeg->begin(), jpeg->end()));
    // The sidecar supplies what plain pixels do not tell: that the asset is an image and where it
    // was taken, which gives the map a position for it.
    platform::photos::PhotoSidecar sidecar;
    sidecar.mediaType = platform::photos::AssetMediaTypeImage;
    sidecar.location = platform::photos::Coordinate{47.3, 8.5};
    KSError error;
    ASSERT_TRUE(library->addAssetToAlbum("Trip", photo, sidecar, std::nullopt, &error))
        << error.description();

    start();
    // No album is chosen yet, so nothing has registered. This is the starting point that makes the
    // later registration a result of the pick.
    EXPECT_FALSE(library->hasChangeObservers());
    auto picker = std::dynamic_pointer_cast<TRBasicTableViewController>(chooseAlbumRow());
    ASSERT_TRUE(picker);
    auto* nav = main->navigationController();
    std::shared_ptr<platform::TableViewCell> trip;
    ASSERT_TRUE(waitFor([&] {
        // The table is fetched again on each try, because the album rows may arrive after the
        // picker has appeared. A null table just ends this try.
        auto* table = picker->tableView();
        for (int64_t row = 0; table && row < table->numberOfRowsInSection(0); ++row) {
            auto cell = table->cellForRowAtIndexPath(platform::IndexPath{0, row});
            if (cell && cell->textLabel()->text().find("Trip") != std::string::npos)
                trip = cell;
        }
        return trip != nullptr;
    }));
    // A real touch in the middle of the row, converted from the cell's own coordinates, so the
    // whole way from touch to selection is used.
    driver->tap(trip->convertPointToView(
        platform::Point{trip->bounds().width / 2, trip->bounds().height / 2}, nullptr));
    ASSERT_TRUE(waitFor([&] { return map().isShowingAlbumMediaItems(); }));
    EXPECT_TRUE(waitFor([&] { return nav->topViewController() == main; }));
    EXPECT_EQ(map().allAlbumMediaItems().size(), 1u);
    // The choice is also kept in the configurations, not just drawn on the map; switching the
    // album off below has to clear both.
    auto group = TRConfigurationsDAO::sharedDAO().mediaGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name(), "Trip");
    EXPECT_TRUE(library->hasChangeObservers());

    // Written straight into the album's folder, past the library's own calls, as an outside change
    // would be. The content need not be a photo: the test waits for word of a change. The
    // temporary stream closes the file at the end of the statement.
    std::ofstream(root + "/Trip/new.jpg") << "not really a photo";
    EXPECT_TRUE(waitFor([&] { return main->albumMapHasBeenChangedAfterLoaded(); }));

    // Switched off in the layer menu: still registered until the next
    // change, which ends it.
    auto menu = openLayerMenu();
    ASSERT_TRUE(menu);
    auto cell = cellAt(*menu, 0, 0);
    auto theSwitch = menusSwitchOf(*cell);
    ASSERT_TRUE(theSwitch);
    theSwitch->setOnAnimated(false, false);
    menu->cellDidChangeSwitch(*cell, *theSwitch);
    // The photos and the stored album go at once when the switch changes, while the observer is
    // still registered; that is why one more change is needed below.
    EXPECT_FALSE(map().isShowingAlbumMediaItems());
    EXPECT_FALSE(TRConfigurationsDAO::sharedDAO().mediaGroup());
    std::ofstream(root + "/Trip/second.jpg") << "another";
    EXPECT_TRUE(waitFor([&] { return !library->hasChangeObservers(); }));
    // The shared library is process-wide and reads a folder of this test's home, so it is taken
    // away before other tests run.
    platform::photos::PhotoLibrary::setShared(nullptr);
}

// ---- The edit-tool menu --------------------------------------------------------

// A screen answering the menu that records what it was told.
class MenusEditToolScreen : public TRBasicViewController, public TREditToolShadowMenuDelegate {
public:
    // The answers append one word each in the order they arrive, so a test can compare the whole
    // sequence and notice a call too many as well as a missing one.
    void editToolShadowMenuDidChooseMakeDirectionRouteAtCell(
        const std::shared_ptr<TRShadowMenuCell>&) override {
        calls.push_back("route");
    }
    void editToolShadowMenuDidChooseAddPolyline(const Menu&) override { calls.push_back("line"); }
    void editToolShadowMenuDidChooseAddPolygon(const Menu&) override { calls.push_back("polygon"); }
    void editToolShadowMenuDidChooseAddCircle(const Menu&) override { calls.push_back("circle"); }
    void editToolShadowMenuDidChooseAddRectangle(const Menu&) override { calls.push_back("rect"); }
    void editToolShadowMenuDidChooseAddTextOverlay(const Menu&) override {
        calls.push_back("text");
    }
    void editToolShadowMenuDidChooseAddPlace(const Menu&) override { calls.push_back("place"); }
    void editToolShadowMenuDidChooseAddWithItem(const Menu&,
                                                const std::shared_ptr<TRItem>& item) override {
        // The title is recorded along with the word, so a test can see which item a slot handed
        // over.
        calls.push_back("item " + item->titleForList());
    }
    // Unlike the recording answers, this one writes the snap setting and adds nothing to calls.
    bool editToolShadowMenuDidChooseEnableSnapEnable(const Menu&, bool enable) override {
        TRSettingsDAO::sharedDAO().setEnableSnapToPlaceWhenEditing(enable);
        return true;
    }
    void editToolShadowMenuDidChooseQuitEditingMode(const Menu&) override {}
    std::vector<std::string> calls;
};

class EditToolMenuTest : public MainScreenMenusTest {
protected:
    // Builds a new menu at each call, so its rows come from the slots as they are stored at that
    // moment. An earlier menu is not closed here; a caller opening several closes the previous one
    // itself.
    std::shared_ptr<TREditToolShadowMenu> openEditTools() {
        auto menu = TREditToolShadowMenu::menuWithDelegate(screen);
        menu->presentInViewViewportTargetRectAnimation(
            screen->view().get(), screen->view()->bounds(), platform::Rect{300, 700, 40, 40},
            KSShadowPanelPresentAnimationNone);
        driver->advance(0.3);
        return menu;
    }
    // The recording screen is pushed from the main one, so it has a navigation controller, on
    // which a slot's button later puts the item picker.
    void startScreen() {
        start();
        screen = std::make_shared<MenusEditToolScreen>();
        main->pushViewControllerAnimated(screen, false);
        driver->advance(0.5);
    }
    // Reads the stored array directly, not through the settings object, so the tests see what was
    // really written. Without the key it is empty, and the callers' at() then throws instead of
    // reading past the end.
    std::vector<uint64_t> storedSlots() {
        std::vector<uint64_t> ids;
        auto array = platform::UserDefaults::standard().arrayForKey("PK_CUSTOM_EDIT_MENU_ITEMIDS");
        if (array)
            for (const auto& v : *array)
                ids.push_back(v.uint64Value());
        return ids;
    }
    std::shared_ptr<MenusEditToolScreen> screen;
};

// Fills slot 2 in turn with an item it may not hold, one it may, and one that does not exist, and
// checks both the row shown and the ID left in storage.
TEST_F(EditToolMenuTest, SlotsShowTheirItemsOrTheDefaultTools) {
    startScreen();
    const std::vector<std::string> defaults = {
        menusText("EditTool_Menu_TT_AddPoint"),     menusText("EditTool_Menu_TT_AddPolyline"),
        menusText("EditTool_Menu_TT_AddPolygon"),   menusText("EditTool_Menu_TT_AddCircle"),
        menusText("EditTool_Menu_TT_AddRectangle"), menusText("EditTool_Menu_TT_AddTextOverlay")};
    // Ten rows: the route row, a separator, six slots, a separator and the snap switch.
    // expected(2, "Hut") puts "Hut" in place of the polygon tool, at row 4; slot -1 matches no
    // index and leaves all the defaults.
    auto expected = [&](int64_t slot, const std::string& title) {
        std::vector<std::string> rows = {menusText("EditTool_Menu_TT_MakeRoute"), ""};
        for (int64_t i = 0; i < 6; ++i)
            rows.push_back(i == slot ? title : defaults[size_t(i)]);
        rows.push_back("");
        rows.push_back(menusText("DataItem_Set_Enable_Snap_To_Place_TT"));
        return rows;
    };
    auto& settings = TRSettingsDAO::sharedDAO();
    EXPECT_EQ(menusRowTitles(*openEditTools()), expected(-1, ""));

    // A route of two steps, as directions make them.
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTitle(std::string("To the lake"));
    auto start = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{47.05, 8.31}, TRCoordinateTypeReal, TRAnnotationTypeRouteStart);
    start->setInstructionWithSpeechActionAndDetailAction("Head north", std::nullopt);
    std::vector<TRLocationCoordinate> points{{47.05, 8.31}, {47.06, 8.31}};
    TRCoordinateList list(points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size()));
    // The start step carries the line to the end point, both with latitudes from 47.05 to 47.06;
    // the end step added last has an instruction but no line.
    route->addStepWithCoordinateList(start, &list);
    auto end = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{47.06, 8.31}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
    end->setInstructionWithSpeechActionAndDetailAction("Arrive", std::nullopt);
    route->addEndStep(end);
    KSError error;
    // The route is really stored, so its case is turned down for what it is and not because the
    // item is missing, which is the third case.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(route, TRUserCategoryIDUserRoot, e);
    })) << error.description();
    auto hut = storePlace("Hut", TRUserCategoryIDUserRoot);
    struct Case {
        const char* name;
        uint64_t slotItem;
        std::string row;
        // The ID found in slot 2 once the menu has been opened; 0 is an empty slot.
        uint64_t storedAfter;
    };
    // The route and the missing item both fall back to the polygon tool, the default of slot 2,
    // and their IDs are gone from storage afterwards. The place keeps its slot and shows its
    // title.
    for (const Case& c : {Case{"a direction route", route->itemID(), defaults[2], 0},
                          Case{"a place", hut->itemID(), "Hut", hut->itemID()},
                          Case{"an item gone", 999999, defaults[2], 0}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(settings.setCustomEditMenuItemAtIndexWithItemID(2, c.slotItem));
        // The menu of the previous case is closed first, so the one opened next is the only one on
        // the screen.
        KSUIView::dismissAllSubShadowMenuAnimated(*screen->view(), false);
        EXPECT_EQ(menusRowTitles(*openEditTools()), expected(2, c.row));
        EXPECT_EQ(storedSlots().at(2), c.storedAfter);
    }
}

// Removing slot 3's item brings the circle back and stores 0; the menu
// stays. The route row keeps the menu, a slot row closes it.
TEST_F(EditToolMenuTest, RemovingAndChoosingSlots) {
    startScreen();
    auto hut = storePlace("Hut", TRUserCategoryIDUserRoot);
    ASSERT_TRUE(
        TRSettingsDAO::sharedDAO().setCustomEditMenuItemAtIndexWithItemID(3, hut->itemID()));
    auto menu = openEditTools();
    // The route row and a separator stand before the slots, so slot n is row n + 2 and slot 3 is
    // row 5.
    auto slot = cellAt(*menu, 0, 2 + 3);
    EXPECT_EQ(slot->textLabel()->text(), "Hut");
    tapButtonOf(*menu, *slot);
    // The cell is fetched from the menu again, so the check holds whether the menu changes its
    // cell or puts a new one in its place.
    EXPECT_EQ(cellAt(*menu, 0, 5)->textLabel()->text(), menusText("EditTool_Menu_TT_AddCircle"));
    EXPECT_EQ(storedSlots().at(3), 0u);
    EXPECT_TRUE(menu->superview());

    menu->didSelectRow(platform::IndexPath{0, 0});
    driver->advance(0.5);
    // Open means attached to a view and not on its way out; a menu that is fading still has a
    // superview, so the superview alone would not tell.
    EXPECT_TRUE(menu->superview() && !menu->isDismissing());
    menu->didSelectRow(platform::IndexPath{0, 5});
    driver->advance(0.5);
    // Row 5 answers with the circle because its item was removed above; with the item still there
    // it would not be the default tool that is reported.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"route", "circle"}));
    EXPECT_FALSE(menu->superview() && !menu->isDismissing());
}

// An empty slot's button opens the item picker: a recorded track may fill
// it, a folder, an image overlay or a direction route may not.
TEST_F(EditToolMenuTest, WhatASlotMayHold) {
    startScreen();
    auto menu = openEditTools();
    // Row 3 is slot 1, which holds no item here, so its button leads to the picker; in the test
    // above the same kind of button on a filled slot removed the item.
    tapButtonOf(*menu, *cellAt(*menu, 0, 3));
    driver->advance(0.5);
    auto nav = screen->navigationController();
    ASSERT_TRUE(nav);
    auto picker = std::dynamic_pointer_cast<TRUserItemViewController>(nav->topViewController());
    ASSERT_TRUE(picker);
    // The picker's rule is asked directly with objects that were never stored, so the answers here
    // rest on the kind of item and need no rows in the browser.
    const auto& enable = picker->enablePickItemBlock();
    ASSERT_TRUE(enable);
    EXPECT_TRUE(enable(std::make_shared<TRMapTrackPath>()));
    EXPECT_TRUE(enable(std::make_shared<TRUserPlacemark>()));
    EXPECT_FALSE(enable(std::make_shared<TRUserCategory>()));
    EXPECT_FALSE(enable(TRUserImageOverlay::initWithImageFilePath(std::nullopt)));
    EXPECT_FALSE(enable(std::make_shared<TRUserDirectionRoute>()));
}

} // namespace
