// The item browser keeping its list current over a real store: the data
// notifications as other screens post them, the tag and icon notices, the
// downloads' progress and the import screen's hand-back.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "browser/cells/TRItemCell.h"
#include "browser/screen/SearchBrowserTestSupport.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRUserTag.h"
#include "model/shape/TRMapRectangle.h"
#include "model/store/TRDataChangeNotifications.h"
#include "uikit/panel/TRTipsPanel.h"

namespace search_browser_test {
namespace {

constexpr int64_t kChItems = TRUserItemViewController::kItemSection;
constexpr int64_t kChEmpty = TRUserItemViewController::kEmptySection;
using UpdateKind = platform::TableViewUpdate::Kind;

// Another screen: the sender of the notifications the browser follows.
const int kOtherScreen = 0;

// Changes the store directly and then posts the notice by hand, so a test decides what the browser
// hears and when. The list does not follow the edit in the store by itself; it follows once a
// notice is posted and the driver has run.
class BrowserChangesTest : public SearchBrowserTest {
protected:
    // Moves an item to another folder in the store, as an edit elsewhere.
    void reparent(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
        // Written as SQL on the parent column, so the item object the test holds does not learn of
        // the move. The browser has to find the new parent in the store when the notice comes.
        exec("UPDATE t_item SET parent_id = " + std::to_string(parentID) +
             " WHERE id = " + std::to_string(item->itemID()));
    }
    // The log is emptied before the post, so what it holds afterwards was caused by this notice;
    // kindsOfOnlyBatch depends on that. The key item is null unless a test passes one.
    void postEdit(const platform::IndexSet& ids, const std::shared_ptr<TRItem>& key = nullptr) {
        table().clearUpdateLog();
        TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
            &kOtherScreen, ids, key, TROnMapOperationNone);
        driver->advance(0.5);
    }
    void postDelete(const platform::IndexSet& ids) {
        table().clearUpdateLog();
        TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
            &kOtherScreen, ids, {});
        driver->advance(0.5);
    }
    // Sends only the name and writes nothing to the store, so a test can announce the same tag
    // twice or a name that no tag has. Unlike the two helpers above, it leaves the update log as
    // it is.
    void postTagAdded(const std::string& name) {
        platform::NotificationCenter::defaultCenter().post(
            TRTagAddNotification, &kOtherScreen,
            platform::Dictionary{{TRNotificationKeyTagName, platform::Value(name)}});
        driver->advance(0.5);
    }
    // Expects exactly one batch since the log was last cleared, and gives its kinds in the order
    // they stand in the batch. Changes spread over two batches therefore fail here even if the
    // final rows are right. The log is not cleared, so a test can go on to read the index paths.
    std::vector<UpdateKind> kindsOfOnlyBatch() {
        std::vector<UpdateKind> kinds;
        EXPECT_EQ(table().updateLog().size(), 1u);
        if (table().updateLog().empty())
            return kinds;
        EXPECT_FALSE(table().updateLog().front().inconsistent);
        for (const auto& update : table().updateLog().front().updates)
            kinds.push_back(update.kind);
        return kinds;
    }
};

TEST_F(BrowserChangesTest, ItemsEditedIntoAndOutOfTheFolderComeAndGo) {
    auto other = addCategory("Other");
    auto field = addCategory("Field");
    auto b = addPlacemark("b", std::nullopt, 0, field->itemID());
    auto c = addPlacemark("c", std::nullopt, 0, field->itemID());
    auto a = addPlacemark("a", std::nullopt, 0, other->itemID());
    auto d = addPlacemark("d", std::nullopt, 0, other->itemID());
    open();
    goInto(field);
    ASSERT_EQ(titles(), (std::vector<std::string>{"b", "c"}));

    // Out: the row leaves.
    reparent(b, other->itemID());
    postEdit({b->itemID()});
    EXPECT_EQ(titles(), std::vector<std::string>{"c"});
    EXPECT_EQ(kindsOfOnlyBatch(), std::vector<UpdateKind>{UpdateKind::DeleteRows});
    // In, custom order: at the end.
    reparent(a, field->itemID());
    // The entry a joins behind c although its title sorts first, which tells custom order from
    // title order: the result is c, a and not a, c.
    postEdit({a->itemID()});
    EXPECT_EQ(titles(), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(kindsOfOnlyBatch(), std::vector<UpdateKind>{UpdateKind::InsertRows});
    // In, sorted by title: at its place.
    browser->resortItemsByMode(3);
    // The resort changed the order of the entries, so the table is reloaded to match before the
    // next row changes are applied to it. Sorted, the list is a, c, and b then goes in between
    // them.
    table().reloadData();
    reparent(b, field->itemID());
    postEdit({b->itemID()});
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "c"}));

    // One notice moving one item in and another out: both, in one update.
    browser->resortItemsByMode(1);
    table().reloadData();
    reparent(c, other->itemID());
    reparent(d, field->itemID());
    // The list starts as a, b, c. Removing c leaves a, b, and d then goes in as the third row, so
    // the delete stands before the insert in the batch.
    postEdit({c->itemID(), d->itemID()});
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(kindsOfOnlyBatch(),
              (std::vector<UpdateKind>{UpdateKind::DeleteRows, UpdateKind::InsertRows}));
    ASSERT_EQ(titles().size(), 3u);
    for (int64_t row = 0; row < 3; ++row) {
        // Compares the drawn cells with the entries, since wrong row numbers in a batch could
        // leave the list right and the table showing other rows. The size check above keeps the
        // index within the titles.
        auto cell = cellAt(IndexPath{kChItems, row});
        ASSERT_NE(cell, nullptr) << row;
        EXPECT_EQ(cell->textLabel()->text(), titles()[size_t(row)]);
    }
}

TEST_F(BrowserChangesTest, TheCurrentPositionMarkersEditChangesNothing) {
    auto other = addCategory("Other");
    auto b = addPlacemark("b", std::nullopt, 0);
    open();
    // The move is made in the store first. If either of the next two notices were acted on, b
    // would leave the list, so an unchanged list shows that they were ignored.
    reparent(b, other->itemID());
    postEdit({b->itemID()}, std::make_shared<TRMapCurrentPositionAnnotation>());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Other", "b"}));
    EXPECT_TRUE(table().updateLog().empty());
    // The browser's own posts are no news to it either.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        browser->notificationSender(), {b->itemID()}, nullptr, TROnMapOperationNone);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Other", "b"}));
    // The same ID again, now from another screen and without a key item, and b goes. This shows
    // that the key item and the sender held back the earlier notices, not a move the browser could
    // not see.
    postEdit({b->itemID()});
    EXPECT_EQ(titles(), std::vector<std::string>{"Other"});
}

TEST_F(BrowserChangesTest, DeletingTheFolderOnScreenElsewhereShowsTheRootsList) {
    auto field = addCategory("Field");
    addPlacemark("inside", std::nullopt, 0, field->itemID());
    addPlacemark("at root", std::nullopt, 0);
    open();
    goInto(field);
    ASSERT_EQ(titles(), std::vector<std::string>{"inside"});
    update([&](TRUserDataDAO& dao, KSError* e) { return dao.deleteItem(field, e); });
    loadAfter([&] {
        TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
            &kOtherScreen, {field->itemID()}, {});
    });
    EXPECT_EQ(header().hierarchyView()->countOfItems(), 1u);
    EXPECT_TRUE(header().isListingUserCategoryOfID(TRUserCategoryIDUserRoot));
    EXPECT_EQ(titles(), std::vector<std::string>{"at root"});
}

TEST_F(BrowserChangesTest, DeletingTheLastEntryLeavesSelecting) {
    auto only = addPlacemark("only", std::nullopt, 0);
    open();
    browser->setSelectingAnimated(true, false);
    // The row about to be deleted is also the selected one, so the selection has to end along with
    // it.
    selectRows({0});
    update([&](TRUserDataDAO& dao, KSError* e) { return dao.deleteItem(only, e); });
    postDelete({only->itemID()});
    EXPECT_TRUE(browser->items().empty());
    EXPECT_FALSE(browser->isSelecting());
    EXPECT_EQ(rows(kChEmpty), 1);
    // One batch takes the row away and reloads a section, so the empty-list row appears in the
    // same step as the last entry leaves.
    EXPECT_EQ(kindsOfOnlyBatch(),
              (std::vector<UpdateKind>{UpdateKind::DeleteRows, UpdateKind::ReloadSections}));
    EXPECT_EQ(toolButton(TRUserItemViewController::kBeginSelectToolViewID), nullptr);
}

TEST_F(BrowserChangesTest, ATagAddedTwiceIsListedOnceWithItsCount) {
    auto first = addPlacemark("first", std::nullopt, 0);
    auto second = addPlacemark("second", std::nullopt, 0);
    ASSERT_TRUE(dao()->addTagToItem(std::string("alpine"), first, nullptr));
    open();
    showTab(TRUserItemContentTypeTag);
    ASSERT_EQ(titles(), std::vector<std::string>{"alpine"});
    // Both items carry the tag in the store before the first notice, so the count of 2 can only
    // come from reading the store: the notice brings just the name.
    ASSERT_TRUE(dao()->addTagToItem(std::string("coast"), first, nullptr));
    ASSERT_TRUE(dao()->addTagToItem(std::string("coast"), second, nullptr));
    postTagAdded("coast");
    postTagAdded("coast");
    postTagAdded("no such tag");
    ASSERT_EQ(titles(), (std::vector<std::string>{"alpine", "coast"}));
    auto coast = std::dynamic_pointer_cast<TRUserTag>(browser->items()[1]);
    ASSERT_NE(coast, nullptr);
    EXPECT_EQ(coast->subItemCount(), 2u);
    EXPECT_EQ(rows(kChItems), 2);
    // Only the tag root takes new tags.
    showTab(TRUserItemContentTypeFavorites);
    // This tag does exist, so what keeps it out of the list is the tab on screen and not a failed
    // lookup.
    ASSERT_TRUE(dao()->addTagToItem(std::string("dune"), first, nullptr));
    postTagAdded("dune");
    EXPECT_EQ(titles(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(BrowserChangesTest, ADeletedIconRedrawsItsPlacemarkWithoutIt) {
    const browser_test::RGB red{220, 30, 30};
    const uint64_t icon = addIcon(red);
    auto marked = addPlacemark("marked", std::nullopt, icon);
    addPlacemark("plain", std::nullopt, 0);
    open();
    // Gives null while the row has no cell or its image has not arrived, so that waitUntil can
    // poll it.
    auto iconOfRow = [&](int64_t row) {
        auto cell = std::dynamic_pointer_cast<TRItemCell>(cellAt(IndexPath{kChItems, row}));
        return cell ? cell->imageView()->image() : nullptr;
    };
    // Red has to be seen before the icon is deleted. Otherwise the last check, that the colour is
    // no longer red, would pass on a row that had not shown the icon at all.
    ASSERT_TRUE(waitUntil([&] {
        auto image = iconOfRow(0);
        return image && browser_test::sameColour(browser_test::middleColour(*image), red);
    }));
    update([&](TRUserDataDAO& dao, KSError* e) { return dao.deleteImageOfID(icon, e); });
    table().clearUpdateLog();
    TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(&kOtherScreen, {icon});
    driver->advance(0.5);
    ASSERT_EQ(table().updateLog().size(), 1u);
    ASSERT_FALSE(table().updateLog()[0].updates.empty());
    EXPECT_EQ(table().updateLog()[0].updates[0].kind, UpdateKind::ReloadRows);
    EXPECT_EQ(table().updateLog()[0].updates[0].indexPaths,
              (std::vector<IndexPath>{IndexPath{kChItems, 0}}));
    ASSERT_EQ(browser->items().size(), 2u);
    auto listed = std::dynamic_pointer_cast<TRUserPlacemark>(browser->items()[0]);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->mapIconID(), 0u);
    // The row's icon is read again in the background: the placemark's
    // own default now.
    EXPECT_TRUE(waitUntil([&] {
        driver->advance(0.05);
        auto image = iconOfRow(0);
        return image && !browser_test::sameColour(browser_test::middleColour(*image), red, 40);
    }));
    (void)marked;
}

TEST_F(BrowserChangesTest, ADownloadsProgressChangesOnlyItsRowsSubtitle) {
    TRMapRegisterDownloadAndGISLayerItemClasses();
    auto region = std::make_shared<TRMapRectangle>();
    region->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
    KSIntegerSet zooms;
    zooms.addInteger(3);
    auto source = std::make_shared<TRUserOnlineTiledMap>();
    source->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
    auto download =
        TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(source, region, &zooms);
    ASSERT_TRUE(download);
    download->setTitle(std::string("Valley tiles"));
    download->setSubtitle(std::string("waiting"));
    download->setTiledMapType(TRTiledMapTypeMBTiles);
    add(download);
    addPlacemark("camp", std::string("by the lake"), 0);
    open();
    auto detailOf = [&](int64_t row) {
        return cellAt(IndexPath{kChItems, row})->detailTextLabel()->text();
    };
    ASSERT_EQ(titles(), (std::vector<std::string>{"Valley tiles", "camp"}));
    auto listed = std::dynamic_pointer_cast<TRUserDownloadTiledMap>(browser->items()[0]);
    ASSERT_NE(listed, nullptr);
    // With position 0, rfind can only match at the very start, so this tests for a prefix. The
    // list's subtitle may go on after the item's own subtitle, so the whole text is not compared
    // with it.
    ASSERT_EQ(detailOf(0).rfind("waiting", 0), 0u) << detailOf(0);
    listed->setSubtitle(std::string("42 %"));
    table().clearUpdateLog();
    // Called directly and checked without driving time, so the label has to be right as soon as
    // the call returns.
    browser->tiledMapDownloadManagerTiledMapDidChangeProgress(
        *TRTiledMapDownloadManager::sharedManager(), listed);
    EXPECT_EQ(detailOf(0), listed->subtitleForList());
    EXPECT_EQ(detailOf(0).rfind("42 %", 0), 0u) << detailOf(0);
    EXPECT_EQ(detailOf(1), "by the lake");
    // An empty log means that no row was reloaded: the label was changed on the cell in place.
    EXPECT_TRUE(table().updateLog().empty());
}

TEST_F(BrowserChangesTest, UpdateBlocksClonedLinksAndARestore) {
    auto field = addCategory("Field");
    auto origin = addPlacemark("origin", std::nullopt, 0, field->itemID());
    auto plain = addPlacemark("plain", std::nullopt, 0);
    auto link = addShortcut(origin);
    open();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Field", "plain", "origin"}));
    browser->setSelectingAnimated(true, false);
    selectRows({1, 2});

    // The block updates the listed objects; their rows are redrawn and stay
    // selected. A link answers for its origin's ID.
    table().clearUpdateLog();
    // The set holds the IDs of plain and origin, and the link's own ID is not in it. The two IDs
    // still lead to rows 1 and 2, in one ReloadRows update with two index paths.
    browser->handleDidEditItemOfIDsWithUpdateBlock(
        {plain->itemID(), origin->itemID()}, [](const TRUserItemViewController::Entry& entry) {
            if (auto item = std::dynamic_pointer_cast<TRItem>(entry))
                item->setSubtitle(std::string("checked"));
            return true;
        });
    driver->advance(0.5);
    ASSERT_EQ(kindsOfOnlyBatch(), std::vector<UpdateKind>{UpdateKind::ReloadRows});
    EXPECT_EQ(table().updateLog()[0].updates[0].indexPaths.size(), 2u);
    EXPECT_EQ(selectedRows(), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(cellAt(IndexPath{kChItems, 1})->detailTextLabel()->text(), "checked");

    // A cloned link's row takes the item that replaced it.
    auto copy = addPlacemark("origin copy", std::nullopt, 0);
    // The copy is already in the store, but no notice was posted for it, so it is listed only now:
    // in the link's row 2 and not as a fourth row.
    browser->handleDidCloneLinkOfShortcutsWithItems({link}, {copy});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Field", "plain", "origin copy"}));
    EXPECT_EQ(cellAt(IndexPath{kChItems, 2})->textLabel()->text(), "origin copy");

    // After a restore the header is back at the user root and reads it.
    goInto(field);
    loadAfter(
        [&] { TRDataChangeNotifications::postNotificationForDidRestoreAllData(&kOtherScreen); });
    EXPECT_TRUE(header().isListingUserCategoryOfID(TRUserCategoryIDUserRoot));
    EXPECT_EQ(header().hierarchyView()->countOfItems(), 1u);
    // Read from the store, where the link stays.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Field", "plain", "origin", "origin copy"}));
}

TEST_F(BrowserChangesTest, ADownloadsNewStatusReReadsItsRowOnTheMainQueue) {
    TRMapRegisterDownloadAndGISLayerItemClasses();
    auto region = std::make_shared<TRMapRectangle>();
    region->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
    KSIntegerSet zooms;
    zooms.addInteger(3);
    auto source = std::make_shared<TRUserOnlineTiledMap>();
    source->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
    auto download =
        TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(source, region, &zooms);
    ASSERT_TRUE(download);
    download->setTitle(std::string("Valley tiles"));
    download->setTiledMapType(TRTiledMapTypeMBTiles);
    add(download);
    open();
    // The stored title changes behind the download object, which still says Valley tiles and is
    // the one passed to the call below. The new title can reach the row only by reading the store.
    exec("UPDATE t_item SET name = 'Valley tiles (done)' WHERE id = " +
         std::to_string(download->itemID()));
    table().clearUpdateLog();
    // Reported from a worker: nothing is touched until the main queue runs.
    std::thread([&] {
        browser->tiledMapDownloadManagerTiledMapDidChangeStatus(
            *TRTiledMapDownloadManager::sharedManager(), download);
    }).join();
    // The worker's call is over, since join has returned, but the main thread was blocked in that
    // join and has run none of its queue. The old title shows that the call itself changed
    // nothing; the advance below then lets the main queue run.
    EXPECT_EQ(titles(), std::vector<std::string>{"Valley tiles"});
    driver->advance(0.5);
    EXPECT_EQ(titles(), std::vector<std::string>{"Valley tiles (done)"});
    EXPECT_EQ(kindsOfOnlyBatch(), std::vector<UpdateKind>{UpdateKind::ReloadRows});
}

class BrowserImportScreen : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "BrowserImportScreen"; }
};

TEST_F(BrowserChangesTest, TheImportHandBackOpensTheFolderAndSaysSo) {
    auto target = addCategory("Imported");
    // Fourteen older entries take rows 0 to 13, so fresh is row 14 and the map row 15, which makes
    // 16 in all. The new item thus stands well down the list for the scroll check at the end.
    for (int i = 0; i < 14; ++i)
        addPlacemark("old " + std::to_string(i), std::nullopt, 0, target->itemID());
    auto fresh = addPlacemark("fresh", std::nullopt, 0, target->itemID());
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTitle(std::string("Survey map"));
    map->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
    add(map, target->itemID());
    open();
    auto importer = std::make_shared<BrowserImportScreen>();
    // Runs one import: puts the import screen on top, lets it hand back one root item and waits
    // for the folder's list. A failed ASSERT in here leaves only the lambda, and the checks after
    // the call still run.
    auto handBack = [&](const std::shared_ptr<TRItem>& root) {
        navigation->pushViewControllerAnimated(importer, false);
        driver->advance(0.5);
        table().clearUpdateLog();
        browser->importViewControllerWillPostImportNotificationsWithRootItems(*importer, {root});
        // The folder opens once the pop is over: its load has started by
        // then, and no earlier one is still on its way, so the load that
        // reaches the table is the folder's.
        driver->advance(0.5);
        ASSERT_TRUE(header().isListingUserCategoryOfID(target->itemID()));
        ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
        // Kept short, because the new item's flash has to be still on when the caller checks the
        // cell.
        driver->advance(0.1);
    };

    // A tiled map with an install message shows that instead of the tip.
    map->setInstallMessage(std::string("Licensed for field work only."));
    // The message was set on the object after it was stored, so the alert's text comes from the
    // object handed back.
    handBack(map);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage(), "Licensed for field work only.");
    EXPECT_EQ(browser->tipPanel(), nullptr);
    // The alert is closed here so that the next import can check that none is shown.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    // Back at the root, with its list on the table before the next import.
    loadAfter(
        [&] { browser->performJumpToCategoryAnimated(TRUserCategory::userRootCategory(), false); });
    ASSERT_EQ(titles(), std::vector<std::string>{"Imported"});

    handBack(fresh);
    EXPECT_EQ(navigation->topViewController(), browser);
    ASSERT_NE(browser->tipPanel(), nullptr);
    EXPECT_EQ(browser->tipPanel()->tipsLabel()->text(), sbLocalized("Import_Succeed"));
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_TRUE(header().isListingUserCategoryOfID(target->itemID()));
    EXPECT_TRUE(browser->focusItemsWhenAppear().empty());
    ASSERT_EQ(titles().size(), 16u);
    ASSERT_EQ(titles()[14], "fresh");
    // The visible rows are read before cellAt is used, so the row is in view through the browser's
    // own scrolling.
    auto visible = table().indexPathsForVisibleRows();
    EXPECT_NE(std::find(visible.begin(), visible.end(), IndexPath{kChItems, 14}), visible.end());
    auto cell = cellAt(IndexPath{kChItems, 14});
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isHighlighted()) << "the new item flashes";
}

} // namespace
} // namespace search_browser_test
