// The layers screen over a real store, pushed over a plain screen in a phone
// window with a recording main map: z-order repair and drags as the sqlite3
// tool reads them back, the row sheet, the notifications it posts and
// follows, and writes the store refuses (a trigger of the test's own).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserStoreTest.h"
#include "browser/cells/TRItemCell.h"
#include "browser/layers/TRLayersViewController.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "foundation/log/KSFileLog.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRValueCells.h"

namespace {

using platform::IndexPath;
using tervio::test::runCommand;
using tervio::test::shellQuoted;

// Expected texts are looked up by key in the main bundle instead of being spelled out, so the
// comparisons below do not depend on the language the tests run in.
std::string lsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The bottom of the navigation stack. With it there, popping the layers screen is a real
// departure, which is what several tests need in order to see the post made on leaving.
class LayersRootScreen : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "LayersRootScreen"; }
};

// A screen the detail binding hands out: only its item and open mode count.
class LayersDetailStandIn : public TRBasicViewController {
public:
    // The binding in SetUp passes both arguments through unchanged, so a test can tell from the
    // top screen which layer was opened and in which mode.
    LayersDetailStandIn(std::shared_ptr<TRItem> item, int32_t openMode)
        : item(std::move(item)), openMode(openMode) {}
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "LayersDetailStandIn"; }
    std::shared_ptr<TRItem> item;
    int32_t openMode;
};

// One data-change post as an observer sees it.
struct LayersPost {
    std::string name;
    // Stays empty when a post carries no index set under the item-ID key, so comparing it with a
    // set of IDs also proves that the key was there.
    platform::IndexSet itemIDs;
    // Stays 0 when the post names no map operation.
    uint32_t operation = 0;
    // Only the presence of a key item is kept, not the item: reloading on leaving posts none,
    // hiding one layer posts one.
    bool keyItem = false;
};

// Each test runs against a fresh store, navigation stack and recording map. Layers are added
// first, then open() builds and pushes the screen, since the screen lists what the store holds at
// that moment. The posts vector gathers what is posted from then on. The device description, the
// main map, the screen binding and the error log are shared by the whole process, so TearDown puts
// back or clears each of them.
class LayersScreenTest : public browser_test::BrowserStoreTest {
protected:
    void SetUp() override {
        BrowserStoreTest::SetUp();
        // The log goes to a file under the test home so that errorLines can read it back and count
        // what the z-order repair wrote.
        errorLog_ = std::make_shared<KSFileLog>(tervio::test::testHome() + "/errors.log");
        KSFileLog::setApplicationErrorLog(errorLog_);
        // A copy is kept because the current device is global: TearDown restores it, or later
        // tests would run as this phone.
        savedDevice_ = platform::currentDevice();
        auto device = savedDevice_;
        // Being a phone matters to the drag test: the screen is then not in a right-hand panel, so
        // a drag must post nothing until the screen is left. The size is the same as that of the
        // window below.
        device.isTablet = false;
        device.screenWidth = 390;
        device.screenHeight = 844;
        platform::setCurrentDevice(device);
        map = map_test::makeRecordingMap(mapScreen, true);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        root = std::make_shared<LayersRootScreen>();
        navigation = std::make_shared<platform::NavigationController>(root);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        TRBrowserScreenBinding binding;
        binding.layerDetailScreen = [](const std::shared_ptr<TRItem>& item, int32_t openMode) {
            return std::make_shared<LayersDetailStandIn>(item, openMode);
        };
        TRBrowserSetScreenBinding(std::move(binding));
        // Both names are observed with the fixture as owner, so one call in TearDown removes the
        // two observers. The handler writes into the fixture and must not outlive it.
        for (const char* name : {TRItemEditNotification, TRItemDeleteNotification})
            platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [this](const platform::Notification& n) {
                    // Only the name and an empty ID set are given here; the operation and key item
                    // keep their defaults of 0 and false unless the user info below fills them.
                    LayersPost post{n.name, {}};
                    auto ids = n.userInfo.find(TRNotificationKeyItemIDs);
                    if (ids != n.userInfo.end() && ids->second.isIndexSet())
                        post.itemIDs = ids->second.indexSet();
                    auto op = n.userInfo.find(TRNotificationKeyMapOperation);
                    if (op != n.userInfo.end())
                        post.operation = uint32_t(op->second.int64Value());
                    post.keyItem = TRNotificationItem(n, TRNotificationKeyItem) != nullptr;
                    posts.push_back(post);
                },
                this);
    }
    // Observers go first, so nothing posted while the screens close reaches this fixture. The
    // alerts are dismissed and the driver settled while the window still exists, the screens are
    // released before it closes, and the binding, main map, device and log are reset before the
    // store itself is torn down.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // The driver pointer starts out null, so a set-up that stopped early can still be torn
        // down.
        if (driver)
            driver->settle();
        screen.reset();
        navigation.reset();
        root.reset();
        closeTestWindow(window, driver);
        TRBrowserSetScreenBinding({});
        TRMapViewManager::setMainMapViewManager(nullptr);
        map.reset();
        platform::setCurrentDevice(savedDevice_);
        KSFileLog::setApplicationErrorLog(nullptr);
        BrowserStoreTest::TearDown();
    }

    // A stored online map at the z-order; regional ones cover a small
    // square, world-wide ones the whole map.
    std::shared_ptr<TRUserOnlineTiledMap> addLayer(const std::string& title, int32_t zOrder,
                                                   bool shown = true, bool worldWide = false) {
        // The region decides what the screen offers. The regional square is a tenth of a degree
        // each way, 46.9 to 47.0 by 7.4 to 7.5, and can be panned to; the world-wide one spans 170
        // by 360 degrees and gets neither focus nor a pan.
        auto layer = std::make_shared<TRUserOnlineTiledMap>();
        layer->setTitle(title);
        layer->setUrl(std::string("https://tiles.example/" + title + "/{z}/{x}/{y}.png"));
        layer->setShowOnMap(shown);
        const TRCoordinateRegion region = worldWide ? TRCoordinateRegion{{-85, -180}, {85, 180}}
                                                    : TRCoordinateRegion{{46.9, 7.4}, {47.0, 7.5}};
        layer->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
        add(layer);
        // This has to follow add, because the update finds its row by the item ID. Only the stored
        // row changes: the returned object keeps the z-order it had, so tests read z-orders from
        // the store or from the screen's layers.
        setStoredZOrder(*layer, zOrder);
        return layer;
    }
    // Plain SQL is used so that any value can be stored, including the duplicates the repair test
    // starts from.
    void setStoredZOrder(const TRItem& layer, int32_t zOrder) {
        exec("UPDATE t_tiled_map SET zorder = " + std::to_string(zOrder) +
             " WHERE item_id = " + std::to_string(layer.itemID()));
    }
    // "title:zorder" of every stored map, highest first, read by the
    // sqlite3 tool.
    static std::string storedZOrders() {
        // A separate process reads the database file, so it sees only what has been committed, not
        // what the app merely holds in memory. The inner query sorts and the outer one joins the
        // rows into one line, such as "A:5 B:4". Maps of equal z-order have no fixed order here,
        // so callers compare only when the values differ.
        auto r = runCommand(
            "sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) +
            " \"SELECT group_concat(name || ':' || zorder, ' ') FROM (SELECT t_item.name, "
            "zorder FROM t_item JOIN t_tiled_map ON t_tiled_map.item_id = t_item.id ORDER BY "
            "zorder DESC)\"");
        return r.output.substr(0, r.output.find('\n'));
    }

    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, since a failed assertion leaves only this
    // helper. The push is not animated, and the extra half second and the drained main loop let
    // queued work finish. The posts are cleared last, so whatever opening caused is not counted in
    // a test.
    void open() {
        screen = TRLayersViewController::initWithDefaultNib();
        ASSERT_NE(screen, nullptr);
        navigation->pushViewControllerAnimated(screen, false);
        driver->settle();
        driver->advance(0.5);
        platform::RunLoop::drainMain();
        posts.clear();
    }
    platform::TableView& table() { return *screen->tableView(); }
    // The screen's own list, top layer first. Tests compare it with rowTitles to catch a list that
    // changed while the table did not, or the reverse.
    std::vector<std::string> listed() {
        std::vector<std::string> titles;
        for (const auto& layer : screen->layers())
            titles.push_back(layer->title().value_or("-"));
        return titles;
    }
    // Reads the cells the table really holds. A row that has no cell at the moment yields "?",
    // which matches none of the expected titles.
    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        for (int64_t row = 0; row < table().numberOfRowsInSection(0); ++row) {
            auto cell = table().cellForRowAtIndexPath(IndexPath{0, row});
            titles.push_back(cell ? cell->textLabel()->text() : "?");
        }
        return titles;
    }
    // Converts the view's bounds out of its own coordinates, giving the point in the coordinates
    // the driver's touches are aimed with.
    static platform::Point middleOf(const platform::View& view) {
        const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
        return platform::Point{r.x + r.width / 2, r.y + r.height / 2};
    }
    // Drags a row by its reorder control down (or up) by some rows.
    void dragRow(int64_t row, double rows) {
        auto cell = table().cellForRowAtIndexPath(IndexPath{0, row});
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->reorderControl(), nullptr);
        const platform::Point grip = middleOf(*cell->reorderControl());
        // The sum is a fifth of a row longer than asked, in the direction of the drag, so the
        // finger ends clearly past the target row's place. For rows = 2 it travels 2.2 row
        // heights, 0.22 in each of the ten moves; for -2 it travels the same upwards.
        const double step = cell->bounds().height * (rows + (rows > 0 ? 0.2 : -0.2)) / 10;
        const uint64_t finger = driver->touchDown(grip);
        for (int i = 1; i <= 10; ++i) {
            // Time passes before each move, 0.2 seconds in all, so the table sees a drag and not
            // one jump.
            driver->advance(0.02);
            driver->touchMove(finger, platform::Point{grip.x, grip.y + step * i});
        }
        driver->touchUp(finger);
        // Leaves time for the row to drop into place and for queued work to run before the store
        // and the list are read.
        driver->advance(0.5);
        platform::RunLoop::drainMain();
    }
    // Aims at the title, away from the accessory and the reorder grip, which have actions of their
    // own.
    void tapRow(int64_t row) {
        auto cell = table().cellForRowAtIndexPath(IndexPath{0, row});
        ASSERT_NE(cell, nullptr);
        driver->tap(middleOf(*cell->textLabel()));
        driver->advance(0.5);
    }
    // Null both when no alert is shown and when there is more than one, so a test that expects one
    // alert also fails if a second is stacked on it. For the same reason each sheet has to be
    // closed before the next is opened.
    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }
    // The cancel button is told apart by its title. Without a single shown alert the result is
    // empty.
    std::vector<std::string> sheetTitles() {
        std::vector<std::string> titles;
        if (auto alert = shownAlert())
            for (const auto& action : alert->actions())
                if (action->title() != KSPopAlertController::defaultCancelButtonTitle())
                    titles.push_back(action->title());
        return titles;
    }
    void chooseInSheet(const std::string& key) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        for (const auto& action : alert->actions())
            if (action->title() == lsLocalized(key)) {
                // The handler is copied out before the sheet goes, then run by hand once the sheet
                // is dismissed. In that order an error alert raised by the handler is the only one
                // visible, as shownAlert requires.
                auto handler = action->handler();
                alert->dismissAnimated(false);
                handler();
                driver->advance(0.6);
                platform::RunLoop::drainMain();
                return;
            }
        FAIL() << "no action " << key;
    }
    bool screenOnTop() { return navigation->topViewController() == screen; }
    // Counts occurrences of the text, not lines, over the whole file. A log that cannot be read
    // counts as 0. The log grows during a test, so callers compare counts taken before and after.
    size_t errorLines(const std::string& text) {
        auto bytes = errorLog_->contentOfFile();
        std::string log = bytes ? std::string(bytes->begin(), bytes->end()) : "";
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    // Handed to the recording map in SetUp and declared before it, so by member order it is
    // destroyed after the fixture's pointer to the map.
    map_test::RecordingMapScreen mapScreen;
    std::shared_ptr<map_test::RecordingMapViewManager> map;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<LayersRootScreen> root;
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<TRLayersViewController> screen;
    std::vector<LayersPost> posts;

private:
    std::shared_ptr<KSFileLog> errorLog_;
    platform::DeviceDescription savedDevice_;
};

TEST_F(LayersScreenTest, NoScreenWithoutAMainMap) {
    TRMapViewManager::setMainMapViewManager(nullptr);
    // With a layer in the store, the null below can only be due to the main map, not to an empty
    // list.
    addLayer("A", 2);
    EXPECT_EQ(TRLayersViewController::initWithDefaultNib(), nullptr);
}

// Z-orders that do not rise from the bottom up are lifted as the screen
// opens, stored, and logged once; ordered ones are left alone. Layers of
// one z-order come in the store's order, so only the z-orders are compared,
// and the stored pairs with the listed ones.
TEST_F(LayersScreenTest, ZOrdersAreRepairedAtOpening) {
    struct Case {
        std::vector<int32_t> stored; // top first
        std::string after;           // z-orders, top first
        size_t logged;
    };
    // Going from the bottom up, a layer that is not above the one below it is lifted to one more
    // than it. For 5, 5, 2 the 2 and the lower 5 stay and the upper 5 becomes 6; for 3, 3, 3 the
    // result is 3, 4, 5 from the bottom. A gap, as in 5, 4, 2, is in order and is kept. Two lifted
    // layers still make one log entry.
    const std::vector<Case> cases = {
        {{5, 5, 2}, "6 5 2", 1},
        {{3, 3, 3}, "5 4 3", 1},
        {{5, 4, 2}, "5 4 2", 0},
        {{7, 1}, "7 1", 0},
    };
    size_t loggedBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // The items go first: their IDs are looked up in t_tiled_map, so emptying that table first
        // would leave them behind.
        exec("DELETE FROM t_item WHERE id IN (SELECT item_id FROM t_tiled_map)");
        exec("DELETE FROM t_tiled_map");
        const char* names[] = {"a", "b", "c"};
        for (size_t i = 0; i < c.stored.size(); ++i)
            addLayer(names[i], c.stored[i]);
        // The screen is never pushed here, so the repair must not wait for its view to appear.
        auto opened = TRLayersViewController::initWithDefaultNib();
        ASSERT_NE(opened, nullptr);
        std::string listed, zOrders;
        for (const auto& layer : opened->layers()) {
            listed += (listed.empty() ? "" : " ") + layer->title().value_or("-") + ":" +
                      std::to_string(layer->zOrder());
            zOrders += (zOrders.empty() ? "" : " ") + std::to_string(layer->zOrder());
        }
        EXPECT_EQ(zOrders, c.after);
        // After a repair all z-orders differ, so the order in which the tool lists the rows is
        // fixed and the two strings can be compared.
        EXPECT_EQ(storedZOrders(), listed);
        const size_t logged = errorLines("ZOrder bug detected and auto fixed.");
        EXPECT_EQ(logged - loggedBefore, c.logged);
        loggedBefore = logged;
        // Expected for the ordered cases too: the flag does not say that a repair took place. The
        // test of leaving shows it down again once the reload has been posted.
        EXPECT_TRUE(opened->isZOrderChanged());
    }
}

// Rows dragged by their grips: each changed z-order is stored and the list
// follows the new rows.
TEST_F(LayersScreenTest, DraggedRowsStoreTheirNewZOrders) {
    struct Case {
        int64_t from;
        double rows;
        std::string stored;
        std::vector<std::string> listed;
    };
    // The four z-orders stay with the rows and the layers move between them. Taking A from row 0
    // to row 2 gives B the 5, C the 4 and A the 3, while D keeps 2 because its row did not change.
    const std::vector<Case> cases = {
        {0, 2, "B:5 C:4 A:3 D:2", {"B", "C", "A", "D"}},
        {3, -2, "A:5 D:4 B:3 C:2", {"A", "D", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        exec("DELETE FROM t_item WHERE id IN (SELECT item_id FROM t_tiled_map)");
        exec("DELETE FROM t_tiled_map");
        addLayer("A", 5);
        addLayer("B", 4);
        addLayer("C", 3);
        addLayer("D", 2);
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(dragRow(c.from, c.rows));
        EXPECT_EQ(storedZOrders(), c.stored);
        EXPECT_EQ(listed(), c.listed);
        EXPECT_EQ(rowTitles(), c.listed);
        // Outside the right-hand panel the map hears of it on leaving only.
        EXPECT_TRUE(posts.empty());
        // Leaving may post a reload; open() clears the posts at the start of the next case, so it
        // is not counted there.
        navigation->popViewControllerAnimated(false);
        driver->settle();
        screen.reset();
    }
}

// Opening and leaving without a change still has the map reload the shown
// layers, once; a single layer needs nothing.
TEST_F(LayersScreenTest, LeavingReloadsTheShownLayersOnce) {
    auto a = addLayer("A", 3);
    auto b = addLayer("B", 2, false);
    auto c = addLayer("C", 1);
    ASSERT_NO_FATAL_FAILURE(open());
    navigation->popViewControllerAnimated(false);
    driver->settle();
    platform::RunLoop::drainMain();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, TRItemEditNotification);
    // B is hidden and therefore left out of the IDs, although it is listed on the screen.
    EXPECT_EQ(posts[0].itemIDs, (platform::IndexSet{a->itemID(), c->itemID()}));
    EXPECT_EQ(posts[0].operation, TROnMapOperationReload);
    EXPECT_FALSE(posts[0].keyItem);
    // The fixture still holds the popped screen, so its flag can be read. Once lowered, it gives
    // no reason for a second reload.
    EXPECT_FALSE(screen->isZOrderChanged());

    screen.reset();
    // Only C stays stored. One layer cannot be out of order with another, so opening and leaving
    // must post nothing this time.
    exec("DELETE FROM t_item WHERE id IN (" + std::to_string(a->itemID()) + ", " +
         std::to_string(b->itemID()) + ")");
    exec("DELETE FROM t_tiled_map WHERE item_id <> " + std::to_string(c->itemID()));
    ASSERT_NO_FATAL_FAILURE(open());
    navigation->popViewControllerAnimated(false);
    driver->settle();
    platform::RunLoop::drainMain();
    EXPECT_TRUE(posts.empty());
}

// The sheet of a row offers what fits the layer, in the fixed order.
TEST_F(LayersScreenTest, TheRowSheetFitsTheLayer) {
    addLayer("Regional", 3);
    addLayer("World", 2, true, true);
    addLayer("Hidden", 1, false);
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        int64_t row;
        std::vector<std::string> keys;
    };
    // Focus needs a region smaller than the world, so the world-wide layer lacks it. A hidden
    // layer offers neither refresh nor focus, although this one is regional. The rows follow the
    // z-orders 3, 2, 1.
    const std::vector<Case> cases = {
        {0,
         {"Layers_Operation_HideFromMap", "Layers_Operation_RefreshInMap",
          "Layers_Operation_FocusOnMap", "Detail_Nav_Title"}},
        {1, {"Layers_Operation_HideFromMap", "Layers_Operation_RefreshInMap", "Detail_Nav_Title"}},
        {2, {"Layers_Operation_ShowOnMap", "Detail_Nav_Title"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_NO_FATAL_FAILURE(tapRow(c.row));
        std::vector<std::string> expected;
        for (const auto& key : c.keys)
            expected.push_back(lsLocalized(key));
        EXPECT_EQ(sheetTitles(), expected);
        EXPECT_EQ(shownAlert()->alertMessage().value_or(""), listed()[size_t(c.row)]);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(0.3);
    }
}

// Hide stays on the screen; show pans to a regional layer and, like
// refresh and focus, goes back to the map. Each stores and posts what it did.
TEST_F(LayersScreenTest, SheetActionsStorePostAndGoBack) {
    auto regional = addLayer("Regional", 3);
    auto world = addLayer("World", 2, false, true);
    const std::string shownFlags =
        "SELECT group_concat(show_on_map, '') FROM (SELECT show_on_map FROM t_item WHERE id IN "
        "(SELECT item_id FROM t_tiled_map) ORDER BY id)";

    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(tapRow(0));
    ASSERT_NO_FATAL_FAILURE(chooseInSheet("Layers_Operation_HideFromMap"));
    EXPECT_TRUE(screenOnTop());
    // The query returns the flag itself and not a number of rows: 0 means hidden, 1 shown.
    EXPECT_EQ(
        countOf("SELECT show_on_map FROM t_item WHERE id = " + std::to_string(regional->itemID())),
        0u);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].itemIDs, platform::IndexSet{regional->itemID()});
    EXPECT_EQ(posts[0].operation, TROnMapOperationHide);
    EXPECT_TRUE(posts[0].keyItem);

    // Shown again: panned to (regional), back to the map.
    posts.clear();
    map->clearCalls();
    // Hiding leaves the layer in the list, so row 0 is still the regional one, and its sheet now
    // offers to show it.
    ASSERT_NO_FATAL_FAILURE(tapRow(0));
    ASSERT_NO_FATAL_FAILURE(chooseInSheet("Layers_Operation_ShowOnMap"));
    driver->settle();
    EXPECT_FALSE(screenOnTop());
    EXPECT_EQ(
        countOf("SELECT show_on_map FROM t_item WHERE id = " + std::to_string(regional->itemID())),
        1u);
    // The exact number is left open, since going back to the map may add the reload of a screen
    // being left. What counts is that the show comes first.
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts[0].operation, TROnMapOperationShow);
    EXPECT_EQ(map->countOf("setVisibleMapRect"), 1u);

    // A world-wide layer shown: not panned to.
    map->clearCalls();
    // Showing the regional layer left the previous screen, so a new one is needed; it replaces the
    // one the fixture held.
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(tapRow(1));
    ASSERT_NO_FATAL_FAILURE(chooseInSheet("Layers_Operation_ShowOnMap"));
    driver->settle();
    EXPECT_FALSE(screenOnTop());
    EXPECT_EQ(map->countOf("setVisibleMapRect"), 0u);
    EXPECT_EQ(
        countOf("SELECT show_on_map FROM t_item WHERE id = " + std::to_string(world->itemID())),
        1u);

    // Refresh and focus go back too.
    for (const char* key : {"Layers_Operation_RefreshInMap", "Layers_Operation_FocusOnMap"}) {
        SCOPED_TRACE(key);
        // Cleared on each pass, so the check after the loop counts only the pan made by focus, the
        // last key.
        map->clearCalls();
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(tapRow(0));
        ASSERT_NO_FATAL_FAILURE(chooseInSheet(key));
        driver->settle();
        EXPECT_FALSE(screenOnTop());
    }
    EXPECT_EQ(map->countOf("setVisibleMapRect"), 1u);
}

// The detail screen opens from the accessory (view) and from the sheet
// (edit).
TEST_F(LayersScreenTest, DetailOpensInViewOrEditMode) {
    auto layer = addLayer("A", 1);
    ASSERT_NO_FATAL_FAILURE(open());
    auto cell = std::dynamic_pointer_cast<TRItemCell>(table().cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    // Calls the screen's cell callback directly, with the cell the table returned, instead of
    // tapping the accessory.
    screen->cellDidTapAccessory(*cell);
    driver->settle();
    // The cast gives null for any other screen, so the assertion also fails when the layers screen
    // is still on top.
    auto detail = std::dynamic_pointer_cast<LayersDetailStandIn>(navigation->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->item->itemID(), layer->itemID());
    EXPECT_EQ(detail->openMode, TRLayersViewController::kAccessoryDetailOpenMode);
    // Back to the list, because the row has to be on screen for the tap that follows.
    navigation->popViewControllerAnimated(false);
    driver->settle();

    ASSERT_NO_FATAL_FAILURE(tapRow(0));
    ASSERT_NO_FATAL_FAILURE(chooseInSheet("Detail_Nav_Title"));
    driver->settle();
    detail = std::dynamic_pointer_cast<LayersDetailStandIn>(navigation->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->openMode, TRLayersViewController::kSheetDetailOpenMode);
}

// Deleting stores, posts and removes the row; the last one leaves the
// "no map" row.
TEST_F(LayersScreenTest, DeletingTheLastLayerLeavesTheEmptyRow) {
    auto a = addLayer("A", 2);
    auto b = addLayer("B", 1);
    ASSERT_NO_FATAL_FAILURE(open());
    for (const auto& layer : {a, b}) {
        posts.clear();
        // Row 0 is deleted both times: once A is gone, B has moved up into its place, so the
        // posted ID follows the order of the loop.
        screen->tableViewCommitEditingStyleForRowAtIndexPath(
            table(), platform::TableViewCellEditingStyle::Delete, {0, 0});
        driver->advance(0.5);
        platform::RunLoop::drainMain();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].name, TRItemDeleteNotification);
        EXPECT_EQ(posts[0].itemIDs, platform::IndexSet{layer->itemID()});
    }
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tiled_map"), 0u);
    // With no layers left the table still reports one row, so its row count must not be taken for
    // the number of layers.
    ASSERT_EQ(table().numberOfRowsInSection(0), 1);
    auto empty = std::dynamic_pointer_cast<TRInfomationCell>(table().cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->reuseIdentifier(), TRLayersViewController::kEmptyReuseIdentifier);
    EXPECT_EQ(empty->infoLabel()->text(), lsLocalized("Layers_Custom_No_Map"));
}

// A write the store refuses: the error alert, the list, row and flag as
// stored, nothing posted.
TEST_F(LayersScreenTest, RefusedWritesChangeNothing) {
    auto a = addLayer("A", 2);
    addLayer("B", 1);
    // The triggers come after the layers are added. The z-orders 2 and 1 are already in order, so
    // opening the screen has nothing to repair.
    exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON t_item BEGIN SELECT RAISE(ABORT, "
         "'refused'); END");
    exec("CREATE TRIGGER refuse_hide BEFORE UPDATE OF show_on_map ON t_item BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END");
    ASSERT_NO_FATAL_FAILURE(open());

    screen->tableViewCommitEditingStyleForRowAtIndexPath(
        table(), platform::TableViewCellEditingStyle::Delete, {0, 0});
    driver->advance(0.5);
    platform::RunLoop::drainMain();
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle().value_or(""), lsLocalized("Common_Error_TT"));
    EXPECT_EQ(alert->alertMessage().value_or(""), lsLocalized("Common_Error_MSG"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"A", "B"}));
    // The trigger guards t_item only, so both rows in t_tiled_map must survive a delete that fails
    // on the item.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tiled_map"), 2u);
    EXPECT_TRUE(posts.empty());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    ASSERT_NO_FATAL_FAILURE(tapRow(0));
    ASSERT_NO_FATAL_FAILURE(chooseInSheet("Layers_Operation_HideFromMap"));
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle().value_or(""), lsLocalized("Common_Error_TT"));
    EXPECT_TRUE(a->isShowOnMap());
    // This is the object the screen lists, not the one the test added. It has to go on saying
    // "shown" after the refusal, or the next sheet would offer the wrong action.
    EXPECT_TRUE(
        std::dynamic_pointer_cast<TRUserOnlineTiledMap>(screen->layers()[0])->isShowOnMap());
    EXPECT_TRUE(posts.empty());
    EXPECT_TRUE(screenOnTop());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    // A drag whose second z-order is refused stores neither and puts the
    // row back.
    exec("CREATE TRIGGER refuse_raise BEFORE UPDATE OF zorder ON t_tiled_map WHEN NEW.zorder = 2 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Dragging A below B asks for A at 1 and B at 2, and only the write of 2 is refused. If the
    // two were stored one by one, A could be left at 1 beside B; "A:2 B:1" shows that they stand
    // or fall together.
    ASSERT_NO_FATAL_FAILURE(dragRow(0, 1));
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle().value_or(""), lsLocalized("Common_Error_TT"));
    EXPECT_EQ(storedZOrders(), "A:2 B:1");
    EXPECT_EQ(listed(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(posts.empty());
}

// What other screens post: an edit re-reads the listed layer, a delete of a
// listed layer and an import holding a map reload the list; the screen's
// own posts are passed over.
TEST_F(LayersScreenTest, OtherScreensChangesAreFollowed) {
    // Only its address is used, as a sender different from the layers screen, because the screen
    // passes over posts it sent itself.
    static const int otherScreen = 0;
    auto a = addLayer("A", 2);
    auto b = addLayer("B", 1);
    ASSERT_NO_FATAL_FAILURE(open());

    // The name changes in the store alone. The screen can learn of it only from the post, which
    // carries just the ID and no key item, so it has to read the layer again.
    exec("UPDATE t_item SET name = 'A renamed' WHERE id = " + std::to_string(a->itemID()));
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        &otherScreen, {a->itemID()}, nullptr, TROnMapOperationNone);
    driver->advance(0.5);
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"A renamed", "B"}));

    // Both rows are removed before the post, since the reload it causes reads the store at once or
    // soon after.
    exec("DELETE FROM t_item WHERE id = " + std::to_string(b->itemID()));
    exec("DELETE FROM t_tiled_map WHERE item_id = " + std::to_string(b->itemID()));
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        &otherScreen, {b->itemID()}, {});
    driver->advance(0.5);
    EXPECT_EQ(listed(), std::vector<std::string>{"A renamed"});

    // With z-order 5 against 2, C must come in above the renamed layer and not at the end of the
    // list.
    auto c = addLayer("C", 5);
    TRDataChangeNotifications::postNotificationForDidImportItemCategoryIDTryToShow(
        &otherScreen, c, TRUserCategoryIDUserRoot, true);
    driver->advance(0.5);
    EXPECT_EQ(listed(), (std::vector<std::string>{"C", "A renamed"}));
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"C", "A renamed"}));
}

} // namespace
