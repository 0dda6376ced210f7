// The item browser's lists over a real store: what each list holds, the
// built-in row, the empty-list row, whole-table reloads above 1000 rows,
// later loads winning over slower earlier ones, GIS-layer members, the pick
// contract, the long press, the footer buttons and the folder jumps.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/BrowserStoreTest.h"
#include "browser/cells/TRItemCell.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/log/KSFileLog.h"
#include "model/item/TRUserTag.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/RunLoopSteps.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/header/KSCommonSubview.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using platform::IndexPath;
using Animation = platform::TableViewRowAnimation;

namespace {

// The plain first screen of the navigation.
class BrowserListsRootScreen : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "BrowserListsRootScreen"; }
};

// Stands for the main map screen under the browser: the browser knows it by
// its class name.
class BrowserListsMapScreen : public BrowserListsRootScreen {
public:
    std::string className() const override { return "TRMainViewController"; }
};

// Expected texts come from the bundle instead of being spelled out, so the checks hold for
// whichever language it picks.
std::string blLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Shows a real browser screen in a test window and follows its loads through the table's update
// log. The open helper must run before those that touch the screen, because it creates the driver
// and sets browser. It may be called again in the same test, and then puts up a new navigation
// with a new screen.
class BrowserListsTest : public browser_test::BrowserStoreTest {
protected:
    void SetUp() override {
        BrowserStoreTest::SetUp();
        KSSetupApplicationErrorLog(std::string("errors.log"));
        platform::setConsoleSink([](const std::string&) {});
        // The device description is global state, so a copy is kept here and put back in TearDown.
        // The tests run as a phone whose screen has the size of the window made below.
        savedDevice_ = platform::currentDevice();
        auto device = savedDevice_;
        device.isTablet = false;
        device.screenWidth = 390;
        device.screenHeight = 844;
        platform::setCurrentDevice(device);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
    }
    void TearDown() override {
        // This comes first because a test that stopped at a failed ASSERT may still have the
        // holder thread keeping the store. Without the release, later steps that need the store
        // could wait without end, and destroying a std::thread that is still joinable ends the
        // process. With no holder running, nothing is joined.
        releaseStore();
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        if (driver)
            driver->settle();
        // The screens are let go before the window is closed and before the base class takes down
        // what they were reading from.
        browser.reset();
        navigation.reset();
        closeTestWindow(window, driver);
        platform::setCurrentDevice(savedDevice_);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
        BrowserStoreTest::TearDown();
    }

    // Pushes the browser as the second screen over a plain screen or the
    // map screen stand-in, and waits for its first list.
    void open(std::shared_ptr<TRUserItemViewController> screen, bool overMap = false) {
        std::shared_ptr<platform::ViewController> first;
        if (overMap)
            first = std::make_shared<BrowserListsMapScreen>();
        else
            first = std::make_shared<BrowserListsRootScreen>();
        navigation = std::make_shared<platform::NavigationController>(first);
        navigation->setNavigationBarHidden(true);
        driver.reset();
        showInTestWindow(window, driver, navigation);
        browser = std::move(screen);
        navigation->pushViewControllerAnimated(browser, false);
        driver->settle();
        ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
        driver->advance(0.5);
    }
    void openBrowser(bool overMap = false) {
        open(std::make_shared<TRUserItemViewController>(), overMap);
    }

    platform::TableView& table() { return *browser->tableView(); }
    // Counts the batches that brought a whole list. A load reaches the table either as a full
    // reload or as a batch whose first update is ReloadSections; batches of row changes are left
    // out. In the thousand-row test, for example, the 3-row list counts by its sections and the
    // 1001-row list by fullReload.
    size_t loadsApplied() {
        size_t n = 0;
        for (const auto& batch : table().updateLog())
            if (batch.fullReload ||
                (!batch.updates.empty() &&
                 batch.updates.front().kind == platform::TableViewUpdate::Kind::ReloadSections))
                ++n;
        return n;
    }
    // Runs a reload (or what starts one) and waits until it reached the
    // table.
    void reloadWith(const std::function<void()>& start) {
        // Clearing the log first keeps an earlier load from being taken for the one that start
        // sets off. The start function has to lead to a load, or the wait fails. The half second
        // at the end also uses up part of a row's flash, so tests of the flash do their own
        // waiting.
        table().clearUpdateLog();
        start();
        ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
        driver->advance(0.5);
    }
    void reload(Animation animation = Animation::None) {
        reloadWith([&] { browser->reloadDataForCurrentCategoryWithAnimation(animation); });
    }
    void goInto(const std::shared_ptr<TRHierarchyItem>& level) {
        reloadWith([&] {
            // The header is moved before the reload is asked for, because the reload lists the
            // level the header stands on.
            browser->userItemHeaderView()->pushItemAnimated(level, false);
            browser->reloadDataForCurrentCategoryWithAnimation(Animation::Left);
        });
    }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& entry : browser->items())
            out.push_back(entry->title().value_or("-"));
        return out;
    }
    int64_t rows(int64_t section) { return table().numberOfRowsInSection(section); }
    std::shared_ptr<platform::TableViewCell> cellAt(IndexPath path) {
        // The table gives cells only for rows in view, so the row is scrolled in and laid out
        // before it is asked for. That can move the table, so tests about scrolling ask the table
        // itself and do not come through here.
        table().scrollToRowAtIndexPathAtScrollPositionAnimated(
            path, platform::TableViewScrollPosition::None, false);
        table().layoutIfNeeded();
        return table().cellForRowAtIndexPath(path);
    }
    // Gives the first match, or -1 when no entry has the title. A link shows its origin's title,
    // so with Alpha and a link to it in the list this finds whichever comes first.
    int64_t rowTitled(const std::string& title) {
        const auto& items = browser->items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->title() == title)
                return int64_t(i);
        return -1;
    }
    platform::Point middleOfRow(IndexPath path) {
        auto cell = cellAt(path);
        // Converting to a null view gives window coordinates, which the driver's touches are
        // placed in. By then cellAt has scrolled the row into view, so the point lies on the
        // screen.
        const platform::Rect r = cell->convertRectToView(cell->bounds(), nullptr);
        return platform::Point{r.x + r.width / 2, r.y + r.height / 2};
    }
    void tapRow(IndexPath path) {
        driver->tap(middleOfRow(path));
        driver->advance(0.5);
    }
    void longPressRow(IndexPath path) {
        // The finger stays down for 0.8 seconds without moving, long enough for a long press to be
        // recognised, and is lifted only afterwards.
        const uint64_t finger = driver->touchDown(middleOfRow(path));
        driver->advance(0.8);
        driver->touchUp(finger);
        driver->advance(0.5);
    }
    // The footer's tool buttons, in order, as "id" or "id/style".
    std::vector<std::string> footerIDs() {
        std::vector<std::string> ids;
        auto tools = browser->footerView()->toolContainer();
        for (const auto& view : tools->subviews()) {
            auto button = std::dynamic_pointer_cast<TRButtonToolView>(view);
            if (!button || button->viewID() == TRButtonToolView::kSpacerViewID)
                continue;
            std::string id = std::to_string(button->viewID());
            // The style is added only where it differs from image above title, so a bare 90 means
            // that style and 90/5 means the same button in style 5. The close button is listed
            // without its style in either case.
            if (button->buttonStyle() != TRButtonToolStyleImageAboveTitle &&
                button->viewID() != TRBasicViewController::kCloseToolViewID)
                id += "/" + std::to_string(button->buttonStyle());
            ids.push_back(id);
        }
        return ids;
    }

    bool footerVisible() {
        // A footer that is not a KSCommonSubview, or no footer at all, counts as not visible.
        auto* common = dynamic_cast<KSCommonSubview*>(browser->footerView().get());
        return common && common->isVisible();
    }

    // The store's lock taken on another thread: list reads wait for it
    // until releaseStore.
    void holdStore() {
        // Both flags are reset before the thread starts, so the pair of holdStore and releaseStore
        // can be used more than once. A second holdStore needs a releaseStore before it, since
        // assigning to a std::thread that is still joinable ends the process.
        released_ = false;
        held_ = false;
        holder_ = std::thread([this] {
            TRUserDataDAO::queryWithBlock([this](TRUserDataDAO&) {
                std::unique_lock<std::mutex> lock(mutex_);
                held_ = true;
                changed_.notify_all();
                // The wait gives up mutex_ but not the store, because the thread is still inside
                // the query block. That is what keeps the list reads waiting.
                changed_.wait(lock, [this] { return released_; });
            });
        });
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns only once the other thread is inside the block. The flag covers the case where
        // it signalled before this wait began.
        changed_.wait(lock, [this] { return held_; });
    }
    void releaseStore() {
        {
            // The flag changes under the mutex, so the holder cannot miss it between testing it
            // and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        // After the join the block has ended and the store is free. TearDown calls this as well,
        // so a thread that was already joined or not started is skipped.
        if (holder_.joinable())
            holder_.join();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<TRUserItemViewController> browser;

private:
    platform::DeviceDescription savedDevice_;
    // The holder thread and the state it shares with the test's thread: held_ says that the store
    // is taken, released_ that it may be let go, and mutex_ guards both while the thread runs.
    std::thread holder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// --- What the lists hold ----------------------------------------------------------

TEST_F(BrowserListsTest, FolderListsSubitemsInStoreOrderWithListIndexes) {
    auto survey = addCategory("Survey");
    auto alpha = addPlacemark("Alpha", std::nullopt, 0);
    addShortcut(alpha);
    addLayerMember("Wells");
    addPlacemark("Inside", std::nullopt, 0, survey->itemID());
    openBrowser();
    // The link takes its origin's title, hence Alpha twice. Wells is the layer's row, and Inside
    // is missing because it lies in Survey.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Survey", "Alpha", "Alpha", "Wells"}));
    for (size_t i = 0; i < browser->items().size(); ++i)
        EXPECT_EQ(std::dynamic_pointer_cast<TRItem>(browser->items()[i])->listIdx(), i);
    EXPECT_TRUE(std::dynamic_pointer_cast<TRUserShortcut>(browser->items()[2]));
    EXPECT_EQ(rows(TRUserItemViewController::kItemSection), 4);
    EXPECT_EQ(rows(TRUserItemViewController::kEmptySection), 0);
    EXPECT_EQ(rows(TRUserItemViewController::kSpacerSection), 1);

    // A tap on a folder goes down into it.
    reloadWith([&] { tapRow(IndexPath{TRUserItemViewController::kItemSection, 0}); });
    EXPECT_EQ(titles(), std::vector<std::string>{"Inside"});
    auto current = std::dynamic_pointer_cast<TRItem>(browser->currentListItem());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->itemID(), survey->itemID());
}

TEST_F(BrowserListsTest, BuiltInRowOnlyAtTheUserRootWhileBuiltInDataHasItems) {
    auto survey = addCategory("Survey");
    addPlacemark("Inside", std::nullopt, 0, survey->itemID());
    openBrowser();
    EXPECT_FALSE(browser->showBuildInCategory());
    EXPECT_EQ(rows(TRUserItemViewController::kBuildInSection), 0);

    addPlacemark("Shipped", std::nullopt, 0, TRUserCategoryIDBuildInData);
    reload();
    EXPECT_TRUE(browser->showBuildInCategory());
    ASSERT_EQ(rows(TRUserItemViewController::kBuildInSection), 1);
    auto cell = std::dynamic_pointer_cast<TRItemCell>(
        cellAt(IndexPath{TRUserItemViewController::kBuildInSection, 0}));
    ASSERT_TRUE(cell && cell->item());
    EXPECT_EQ(cell->item()->itemID(), TRUserCategoryIDBuildInData);

    goInto(survey);
    // The built-in data still has its item at this point; being inside a folder is what hides the
    // row.
    EXPECT_EQ(rows(TRUserItemViewController::kBuildInSection), 0);

    // The built-in row opens the built-in data like a folder.
    reloadWith([&] {
        browser->userItemHeaderView()->setItemsAnimated({TRUserCategory::userRootCategory()},
                                                        false);
        browser->reloadDataForCurrentCategoryWithAnimation(Animation::None);
    });
    reloadWith([&] { tapRow(IndexPath{TRUserItemViewController::kBuildInSection, 0}); });
    EXPECT_EQ(titles(), std::vector<std::string>{"Shipped"});
    EXPECT_EQ(rows(TRUserItemViewController::kBuildInSection), 0);
}

TEST_F(BrowserListsTest, EmptyListsShowTheirMessageAndTheSpacer) {
    auto empty = addCategory("Empty");
    openBrowser();
    struct Case {
        const char* name;
        std::function<void()> go;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"empty folder", [&] { goInto(empty); }, "MyMap_No_Item_TT"},
        {"tag root without tags",
         [&] {
             reloadWith([&] {
                 browser->userItemHeaderView()->setContentTypeAnimated(TRUserItemContentTypeTag,
                                                                       false);
             });
         },
         "MyMap_No_Tags"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.go();
        EXPECT_EQ(rows(TRUserItemViewController::kItemSection), 0);
        EXPECT_EQ(rows(TRUserItemViewController::kRecentSection), 0);
        EXPECT_EQ(rows(TRUserItemViewController::kBuildInSection), 0);
        ASSERT_EQ(rows(TRUserItemViewController::kEmptySection), 1);
        EXPECT_EQ(rows(TRUserItemViewController::kSpacerSection), 1);
        auto info = std::dynamic_pointer_cast<TRInfomationCell>(
            cellAt(IndexPath{TRUserItemViewController::kEmptySection, 0}));
        ASSERT_TRUE(info && info->infoLabel());
        EXPECT_EQ(info->infoLabel()->text(), blLocalized(c.key));
        // If the key had no text and the lookup gave the key back, the check above could pass on
        // two equal keys. This makes sure there is a real message.
        EXPECT_NE(blLocalized(c.key), c.key);
    }
}

TEST_F(BrowserListsTest, TagRootListsTagsWithCountsAndATagItsItems) {
    auto alpha = addPlacemark("Alpha", std::nullopt, 0);
    auto beta = addPlacemark("Beta", std::nullopt, 0);
    // Three taggings but two tags: river is on both placemarks and well on one, so the root lists
    // two rows and river counts 2.
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.addTagToItem(std::string("river"), alpha, e) &&
               dao.addTagToItem(std::string("river"), beta, e) &&
               dao.addTagToItem(std::string("well"), beta, e);
    });
    openBrowser();
    reloadWith([&] {
        browser->userItemHeaderView()->setContentTypeAnimated(TRUserItemContentTypeTag, false);
    });
    ASSERT_EQ(browser->items().size(), 2u);
    auto river = std::dynamic_pointer_cast<TRUserTag>(browser->items()[0]);
    ASSERT_TRUE(river);
    EXPECT_EQ(river->title(), "river");
    EXPECT_EQ(river->subItemCount(), 2u);
    reloadWith([&] { tapRow(IndexPath{TRUserItemViewController::kItemSection, 0}); });
    // The tag list opens sorted by title (the tag lists' default).
    EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<TRUserTag>(browser->currentListItem()));
}

TEST_F(BrowserListsTest, HiddenGISLayerMembersTakeTheLayersFlag) {
    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setTitle(std::string("Wells"));
    layer->setGeoType(TRMapGISLayerGeometryTypePoint);
    // Layer and member are given opposite flags: the layer is hidden and the point is shown. The
    // flag on the listed point then tells which of the two was used.
    layer->setShowOnMap(false);
    auto point = std::make_shared<TRUserPlacemark>();
    point->setTitle(std::string("Well 1"));
    point->setShowOnMap(true);
    point->setRecordCoordinateRecordType(TRLocationCoordinate{35.0, 139.0}, TRCoordinateTypeReal);
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) &&
               dao.addMapItemToGISLayer(point, layer, e);
    });
    // The member's own row says shown; only the layer is hidden.
    auto stored = dao()->subitemsOfItemIDShouldBeTypesWithDetail(layer->itemID(), {}, false);
    ASSERT_TRUE(stored && stored->size() == 1);
    ASSERT_TRUE(std::dynamic_pointer_cast<TRShowOnMapSupportItem>(stored->front())->isShowOnMap());

    openBrowser();
    goInto(browser->items().front());
    ASSERT_EQ(titles(), std::vector<std::string>{"Well 1"});
    auto member = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(browser->items().front());
    ASSERT_TRUE(member);
    // The store says shown and the list says hidden, so the flag was changed on the way from the
    // store to the list.
    EXPECT_FALSE(member->isShowOnMap());
}

// --- Reloads -------------------------------------------------------------------------

TEST_F(BrowserListsTest, AboveAThousandRowsTheWholeTableReloads) {
    auto small = addCategory("Small");
    auto big = addCategory("Big");
    update([&](TRUserDataDAO& dao, KSError* e) {
        for (int i = 0; i < 3; ++i) {
            auto place = std::make_shared<TRUserPlacemark>();
            place->setTitle("S" + std::to_string(i));
            if (!dao.addItemToParentOfID(place, small->itemID(), e))
                return false;
        }
        for (int i = 0; i < 1001; ++i) {
            auto place = std::make_shared<TRUserPlacemark>();
            place->setTitle("B" + std::to_string(i));
            if (!dao.addItemToParentOfID(place, big->itemID(), e))
                return false;
        }
        return true;
    });
    openBrowser();
    struct Case {
        const char* name;
        std::shared_ptr<TRItem> level;
        size_t count;
        bool whole;
    };
    auto root = TRUserCategory::userRootCategory();
    // The cases run in this order on one table, and each starts from the list left by the one
    // before. The last loads only 2 rows and still reloads the whole table, because 1001 rows are
    // being replaced: a long list on either side of the change is enough.
    const std::vector<Case> cases = {
        {"3 rows", small, 3, false},
        {"back to the root", root, 2, false},
        {"1001 rows", big, 1001, true},
        {"from 1001 rows back", root, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reloadWith([&] {
            // The path is set as a whole: the root alone, or the root and the folder below it. The
            // level is compared with root as a pointer, so the cases have to use this same object.
            browser->userItemHeaderView()->setItemsAnimated(
                c.level == root ? std::vector<TRHierarchyItemPtr>{root}
                                : std::vector<TRHierarchyItemPtr>{root, c.level},
                false);
            browser->reloadDataForCurrentCategoryWithAnimation(Animation::Left);
        });
        EXPECT_EQ(browser->items().size(), c.count);
        ASSERT_EQ(table().updateLog().size(), 1u);
        const auto& batch = table().updateLog().front();
        EXPECT_FALSE(batch.inconsistent) << batch.problem;
        EXPECT_EQ(batch.fullReload, c.whole);
        if (!c.whole) {
            ASSERT_EQ(batch.updates.size(), 1u);
            // The recent and spacer sections are not among these, so a load of this kind leaves
            // them alone. The animation given to the reload comes through unchanged.
            EXPECT_EQ(batch.updates[0].sections,
                      (std::vector<int64_t>{TRUserItemViewController::kBuildInSection,
                                            TRUserItemViewController::kItemSection,
                                            TRUserItemViewController::kEmptySection}));
            EXPECT_EQ(batch.updates[0].animation, Animation::Left);
        }
    }
}

TEST_F(BrowserListsTest, ASlowerEarlierLoadNeverReplacesALaterOne) {
    auto first = addCategory("First");
    auto second = addCategory("Second");
    addPlacemark("Old", std::nullopt, 0, first->itemID());
    addPlacemark("New", std::nullopt, 0, second->itemID());
    openBrowser();
    auto root = TRUserCategory::userRootCategory();
    // Both reads wait for the store; whichever finishes first, the list
    // must only ever show the later one.
    holdStore();
    // Cleared while the store is held, when neither load can have arrived, so the log counts both
    // of them if both are applied.
    table().clearUpdateLog();
    browser->userItemHeaderView()->setItemsAnimated({root, first}, false);
    browser->reloadDataForCurrentCategoryWithAnimation(Animation::Left);
    // From here on the header stands on Second, which makes the first load outdated before it
    // could read anything.
    browser->userItemHeaderView()->setItemsAnimated({root, second}, false);
    browser->reloadDataForCurrentCategoryWithAnimation(Animation::Left);
    releaseStore();
    ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
    // Time for the other read to land as well.
    platform::RunLoop::runMainUntil([] { return false; }, 0.3);
    // Each applied load is one table reload: the earlier list never showed.
    EXPECT_EQ(loadsApplied(), 1u);
    EXPECT_EQ(titles(), std::vector<std::string>{"New"});
}

TEST_F(BrowserListsTest, GoingUpScrollsToTheFolderLeftAndFlashesItForASecond) {
    // The placemarks P0 to P29 take rows 0 to 29. Survey is added after them and becomes row 30,
    // below what the screen shows at first.
    for (int i = 0; i < 30; ++i)
        addPlacemark("P" + std::to_string(i), std::nullopt, 0);
    auto survey = addCategory("Survey");
    openBrowser();
    goInto(survey);
    table().clearUpdateLog();
    browser->userItemHeaderView()->onClickUpperButton();
    // Waited for by hand: reloadWith would let another half second pass, and the flash times below
    // count from the arrival of the list.
    ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
    const int64_t row = rowTitled("Survey");
    ASSERT_EQ(row, 30);
    const IndexPath path{TRUserItemViewController::kItemSection, row};
    // Asked from the table itself, since cellAt would scroll to the row and so hide a missing
    // scroll.
    auto cell = table().cellForRowAtIndexPath(path);
    ASSERT_TRUE(cell) << "the folder left is scrolled into view";
    EXPECT_GT(table().contentOffset().y, 0);
    EXPECT_TRUE(cell->isHighlighted());
    driver->advance(0.9);
    EXPECT_TRUE(cell->isHighlighted());
    // Together with the 0.9 seconds above this makes 1.2 since the list arrived, so the flash ends
    // somewhere between the two.
    driver->advance(0.3);
    EXPECT_FALSE(cell->isHighlighted());
}

// --- Pick contract and long press ----------------------------------------------------

TEST_F(BrowserListsTest, PickOneReturnsALinksOriginWithDetailAfterThePop) {
    auto alpha = addPlacemark("Alpha", std::nullopt, 0);
    addShortcut(alpha);
    addPlacemark("Refused", std::nullopt, 0);
    auto survey = addCategory("Survey");
    addPlacemark("Inside", std::nullopt, 0, survey->itemID());
    std::shared_ptr<TRItem> picked;
    bool poppedBeforePick = false;
    int picks = 0;
    // The first block decides which rows can be picked and the second receives the pick. The
    // second reads browser, which open sets below, before a row can be tapped.
    auto picker =
        TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemBlock(
            "Choose an item",
            [](const std::shared_ptr<TRItem>& item) { return item->title() != "Refused"; },
            [&](const std::shared_ptr<TRItem>& item) {
                ++picks;
                picked = item;
                // The parent is being left once the pop has begun, so this records whether the
                // pick came before or after that. It has to be read inside the block, while the
                // pop is still going on.
                poppedBeforePick = browser->isMovingFromParentViewController();
            });
    open(picker);
    EXPECT_EQ(browser->workMode(), TRUserItemWorkModePickOne);
    // A refused item is shown disabled and can not be selected.
    const IndexPath refused{TRUserItemViewController::kItemSection, rowTitled("Refused")};
    auto refusedCell = std::dynamic_pointer_cast<TRItemCell>(cellAt(refused));
    ASSERT_TRUE(refusedCell);
    EXPECT_FALSE(refusedCell->isEnabled());
    tapRow(refused);
    // Tapping a refused row changes nothing: no selection, no pick and no pop.
    EXPECT_TRUE(table().indexPathsForSelectedRows().empty());
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(navigation->topViewController(), browser);

    // A folder opens.
    reloadWith([&] {
        tapRow(IndexPath{TRUserItemViewController::kItemSection, rowTitled("Survey")});
    });
    EXPECT_EQ(titles(), std::vector<std::string>{"Inside"});
    reloadWith([&] { browser->userItemHeaderView()->onClickUpperButton(); });

    // The link (row 1; row 0 is its origin) picks its origin, read with its
    // detail (the list reads rows without it).
    auto listed = std::dynamic_pointer_cast<TRUserShortcut>(browser->items()[1]);
    ASSERT_TRUE(listed && listed->originItem());
    tapRow(IndexPath{TRUserItemViewController::kItemSection, 1});
    ASSERT_EQ(picks, 1);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->itemID(), alpha->itemID());
    EXPECT_FALSE(std::dynamic_pointer_cast<TRUserShortcut>(picked));
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(picked);
    ASSERT_TRUE(place);
    EXPECT_NEAR(place->coordinate().latitude, 35.0, 1e-9);
    EXPECT_TRUE(poppedBeforePick);
    driver->settle();
    EXPECT_NE(navigation->topViewController(), browser);
}

// Records the per-item menu the long press opens.
class BrowserListsMenuRecorder : public TRUserItemViewController {
public:
    std::vector<std::string> menus;
    void onOperationOfItemIndexPath(const Entry& entry, platform::IndexPath indexPath) override {
        // Notes the title with section and row, so Alpha@2:0 is the first row of the item section.
        // The base method is not called, so its menu does not open over the list and the row's
        // selection can be checked afterwards.
        menus.push_back(entry->title().value_or("-") + "@" + std::to_string(indexPath.section) +
                        ":" + std::to_string(indexPath.row));
    }
};

TEST_F(BrowserListsTest, LongPressOpensTheItemMenuOnlyWhenBrowsing) {
    auto alpha = addPlacemark("Alpha", std::nullopt, 0);
    addPlacemark("Shipped", std::nullopt, 0, TRUserCategoryIDBuildInData);
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.addTagToItem(std::string("river"), alpha, e);
    });
    const IndexPath item{TRUserItemViewController::kItemSection, 0};
    const IndexPath buildIn{TRUserItemViewController::kBuildInSection, 0};
    struct Case {
        const char* name;
        TRUserItemWorkMode mode;
        bool selecting;
        bool tagRoot;
        IndexPath row;
        std::vector<std::string> menus;
    };
    const std::string builtInTitle = TRUserCategory::buildInDataCategory()->title().value_or("-");
    // The last four expect no menu: picking and selecting use the rows for choosing, and the row
    // at the tag root is a tag and not an item.
    const std::vector<Case> cases = {
        {"browsing, an item", TRUserItemWorkModeBrowse, false, false, item, {"Alpha@2:0"}},
        {"browsing, the built-in row",
         TRUserItemWorkModeBrowse,
         false,
         false,
         buildIn,
         {builtInTitle + "@1:0"}},
        {"pick one", TRUserItemWorkModePickOne, false, false, item, {}},
        {"pick several", TRUserItemWorkModePickSeveral, false, false, item, {}},
        {"selecting", TRUserItemWorkModeBrowse, true, false, item, {}},
        {"tag root", TRUserItemWorkModeBrowse, false, true, item, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<BrowserListsMenuRecorder>();
        // The mode is set before the screen is opened, so it is built in that mode. A later change
        // would not do the same, as the footer test shows.
        screen->setWorkMode(c.mode);
        open(screen);
        if (c.tagRoot)
            reloadWith([&] {
                browser->userItemHeaderView()->setContentTypeAnimated(TRUserItemContentTypeTag,
                                                                      false);
            });
        if (c.selecting) {
            browser->setSelectingAnimated(true, false);
            driver->advance(0.5);
        }
        longPressRow(c.row);
        EXPECT_EQ(screen->menus, c.menus);
        if (!c.menus.empty())
            EXPECT_EQ(table().indexPathsForSelectedRows(), std::vector<IndexPath>{c.row});
        navigation->popViewControllerAnimated(false);
        driver->settle();
    }
}

// --- Footer --------------------------------------------------------------------------

TEST_F(BrowserListsTest, FooterButtonsByModeAndList) {
    auto alpha = addPlacemark("Alpha", std::nullopt, 0);
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.addTagToItem(std::string("river"), alpha, e);
    });
    // Browsing a folder with entries, second screen over the map.
    openBrowser(true);
    // The button IDs in footer order. None carries a style, so they are shown with the image above
    // the title or are the close button.
    EXPECT_EQ(footerIDs(), (std::vector<std::string>{"72", "59", "86", "66", "90"}));
    // A later change of the work mode only hides or shows the footer.
    EXPECT_TRUE(footerVisible());
    browser->setWorkMode(TRUserItemWorkModePickOne);
    driver->advance(0.5);
    EXPECT_FALSE(footerVisible());
    browser->setWorkMode(TRUserItemWorkModeBrowse);
    driver->advance(0.5);
    EXPECT_TRUE(footerVisible());
    navigation->popViewControllerAnimated(false);
    driver->settle();

    // Picking several in a tag's list.
    open(TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemsBlock(
        "Choose items", [](const std::shared_ptr<TRItem>&) { return true; },
        [](const TRUserItemViewController::Entries&) {}));
    // Two steps lead to a tag's list: first the tag root, then a tap on its first row, which is
    // river.
    reloadWith([&] {
        browser->userItemHeaderView()->setContentTypeAnimated(TRUserItemContentTypeTag, false);
    });
    reloadWith([&] { tapRow(IndexPath{TRUserItemViewController::kItemSection, 0}); });
    ASSERT_TRUE(std::dynamic_pointer_cast<TRUserTag>(browser->currentListItem()));
    // Button 90 is there again but in style 5, and 86 and 66 are missing from this list.
    EXPECT_EQ(footerIDs(), (std::vector<std::string>{"72", "59", "90/5"}));
    EXPECT_TRUE(footerVisible()) << "a picker made in its mode keeps its footer";
}

// --- Folder jumps --------------------------------------------------------------------

TEST_F(BrowserListsTest, JumpsOpenTheFolderOfAnItemOrAFolder) {
    auto survey = addCategory("Survey");
    auto deep = addCategory("Deep", survey->itemID());
    auto inside = addPlacemark("Inside", std::nullopt, 0, deep->itemID());
    // This gives back the member, while the root lists the layer that holds it, under the name
    // Wells.
    auto member = addLayerMember("Wells");
    openBrowser();

    // Waits for the jump's list without letting the flash run out.
    auto jump = [&](const std::shared_ptr<TRItem>& item, bool animated) {
        table().clearUpdateLog();
        browser->performJumpToFolderOfItemsAnimated({item}, animated);
        ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
    };
    auto highlighted = [&](const std::string& title) {
        // The result is also false when the row has no cell, so a positive check needs the row to
        // be in view as well as flashed. The table is asked directly, because cellAt would do the
        // scrolling itself.
        auto cell = table().cellForRowAtIndexPath(
            IndexPath{TRUserItemViewController::kItemSection, rowTitled(title)});
        return cell && cell->isHighlighted();
    };

    // An item without animation: its folder, the item scrolled to but not
    // flashed.
    jump(inside, false);
    auto current = std::dynamic_pointer_cast<TRItem>(browser->currentListItem());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->itemID(), deep->itemID());
    // The three are the root, Survey and Deep: the whole path above the item is rebuilt, though
    // only the item was given.
    EXPECT_EQ(browser->userItemHeaderView()->hierarchyView()->countOfItems(), 3u);
    EXPECT_FALSE(highlighted("Inside"));
    driver->advance(0.5);

    // A layer's member, animated: the folder holding the layer, the layer
    // flashed.
    jump(member, true);
    current = std::dynamic_pointer_cast<TRItem>(browser->currentListItem());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->itemID(), TRUserCategoryIDUserRoot);
    EXPECT_TRUE(highlighted("Wells"));
    driver->advance(1.5);
    EXPECT_FALSE(highlighted("Wells"));

    // From the tags tab a folder jump switches back to folders.
    reloadWith([&] {
        browser->userItemHeaderView()->setContentTypeAnimated(TRUserItemContentTypeTag, false);
    });
    reloadWith([&] { browser->performJumpToCategoryAnimated(deep, false); });
    // The folders belong to the favorites tab, so the jump has changed the tab as well as the
    // level.
    EXPECT_TRUE(browser->userItemHeaderView()->isListingFavorites());
    EXPECT_EQ(titles(), std::vector<std::string>{"Inside"});

    // An item the store no longer knows.
    auto gone = std::make_shared<TRUserPlacemark>();
    gone->setTitle(std::string("Gone"));
    browser->performJumpToFolderOfItemsAnimated({gone}, false);
    driver->advance(0.5);
    const auto& alerts = KSPopAlertController::currentVisibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ((*alerts.begin())->alertMessage(),
              blLocalized("MyMap_Operation_Target_MSG_NotExist"));
}

// --- Detail screen ---------------------------------------------------------------------

TEST_F(BrowserListsTest, AccessoryOpensTheDetailOfALinksOriginAndAJumpComesBackFirst) {
    auto survey = addCategory("Survey");
    auto inside = addPlacemark("Inside", std::nullopt, 0, survey->itemID());
    // The placemark lies in Survey and only its link is at the root. The root's rows are therefore
    // Survey and the link, which makes the link row 1.
    addShortcut(inside);
    struct Made {
        uint64_t itemID = 0;
        int32_t openMode = 0;
    };
    std::vector<Made> made;
    std::shared_ptr<BrowserListsRootScreen> detail;
    // The maker is set for the class, not for one screen, and holds references to made and detail,
    // which end with the test. The last line of the test takes it away again before they do.
    TRUserItemViewController::setDetailScreenMaker(
        [&](const std::shared_ptr<TRItem>& item, int32_t openMode,
            const std::shared_ptr<TRUserItemViewController>&) {
            made.push_back({item->itemID(), openMode});
            detail = std::make_shared<BrowserListsRootScreen>();
            return TRUserItemViewController::DetailScreen{detail, nullptr};
        });
    openBrowser();
    const int64_t linkRow = 1;
    ASSERT_TRUE(std::dynamic_pointer_cast<TRUserShortcut>(browser->items()[size_t(linkRow)]));
    auto cell = std::dynamic_pointer_cast<TRItemCell>(
        cellAt(IndexPath{TRUserItemViewController::kItemSection, linkRow}));
    ASSERT_TRUE(cell);
    browser->cellDidTapAccessory(*cell);
    driver->settle();
    ASSERT_EQ(made.size(), 1u);
    // The link leads to the detail of its origin: the ID is that of the placemark and not the
    // link's own.
    EXPECT_EQ(made[0].itemID, inside->itemID());
    EXPECT_EQ(made[0].openMode, 3);
    EXPECT_EQ(navigation->topViewController(), detail);

    // From the detail screen: back to the browser first, then its folder.
    table().clearUpdateLog();
    browser->detailVCJumpToFolderOfItem(detail, inside);
    // Nothing has loaded 0.2 seconds after the call: the folder's load does not start with the
    // call but follows the return to the browser. Another 0.1 seconds are driven before the test
    // waits for it.
    driver->advance(0.2);
    EXPECT_EQ(loadsApplied(), 0u);
    driver->advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
    driver->settle();
    EXPECT_EQ(navigation->topViewController(), browser);
    auto current = std::dynamic_pointer_cast<TRItem>(browser->currentListItem());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->itemID(), survey->itemID());
    TRUserItemViewController::setDetailScreenMaker(nullptr);
}

} // namespace
