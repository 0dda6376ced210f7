// The item browser reaching the main map over a real store: showing and
// hiding items (the flags written, the posts the map follows), focusing,
// panning to and selecting an item on the headless main map, and opening
// the folder of items.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "browser/conversions/ConversionsTestSupport.h"
#include "model/item/TRMapControlPoint.h"

namespace conversions_test {
namespace {

using search_browser_test::IndexPath;

class BrowserMapOperationsTest : public ConversionsTest {
protected:
    void SetUp() override {
        ConversionsTest::SetUp();
        // Every write of an item row leaves a line here.
        exec("CREATE TABLE t_write_log (item_id INTEGER)");
        exec("CREATE TRIGGER t_write_log_update AFTER UPDATE ON t_item BEGIN "
             "INSERT INTO t_write_log VALUES (NEW.id); END");
    }
    std::string writtenRows() { return storeAnswer("SELECT count(*) FROM t_write_log"); }
    void setShown(const std::shared_ptr<TRItem>& item, bool shown) {
        exec("UPDATE t_item SET show_on_map = " + std::string(shown ? "1" : "0") +
             " WHERE id = " + std::to_string(item->itemID()));
        exec("DELETE FROM t_write_log");
    }
    std::shared_ptr<TRItem> listed(const std::shared_ptr<TRItem>& item) {
        auto row = browser->rowOfEntry(item);
        return row ? TRUserItemViewController::itemOfEntry(browser->items()[size_t(*row)])
                   : nullptr;
    }

    // The show-on-map operation run to its end.
    struct Shown {
        bool called = false;
        bool finished = false;
        std::optional<platform::IndexSet> ids;
    };
    Shown showItems(const TRUserItemViewController::Items& items, bool show, bool progress) {
        auto result = std::make_shared<Shown>();
        browser->performShowOnMapOnItemsShowShowProgressOnCompletion(
            items, show, progress,
            [result](bool finished, const std::optional<platform::IndexSet>& ids) {
                EXPECT_FALSE(result->called) << "completion called twice";
                result->called = true;
                result->finished = finished;
                result->ids = ids;
            });
        EXPECT_TRUE(settleUntil([&] { return result->called; }));
        waitForJob();
        return *result;
    }
    bool browserOnTop() { return navigation->topViewController() == browser; }
};

// A browser whose cancel button is pressed once the panel shows a given
// progress (the store's thread reports it).
class CancellingBrowser : public TRUserItemViewController {
public:
    double cancelAt = 2;
    void updateProgress(double fraction) override {
        if (fraction >= cancelAt)
            pointerOfDidClickCancel()->store(true);
        TRUserItemViewController::updateProgress(fraction);
    }
};

// A cancel decides only while the store can still give up: pressed half-way
// it rolls every flag back and nothing follows; pressed after the commit the
// change stands, so list, posts and completion go as on success. A failing
// store is told and rolls back.
TEST_F(BrowserMapOperationsTest, CancelCountsOnlyWhenTheStoreGaveUp) {
    auto folder = addCategory("Field");
    std::vector<std::shared_ptr<TRUserPlacemark>> places;
    for (int i = 0; i < 40; ++i) {
        places.push_back(addPlacemark("p" + std::to_string(i), std::nullopt, 0, folder->itemID()));
        setShown(places.back(), true);
    }
    auto screen = std::make_shared<CancellingBrowser>();
    open(screen);
    goInto(folder);

    screen->cancelAt = 0.5;
    auto cancelled = showItems({folder}, false, true);
    EXPECT_FALSE(cancelled.finished);
    EXPECT_FALSE(cancelled.ids.has_value());
    EXPECT_EQ(storeAnswer("SELECT count(*) FROM t_item WHERE show_on_map = 1 AND parent_id = " +
                          std::to_string(folder->itemID())),
              "40");
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(shownAlert(), nullptr);

    screen->cancelAt = 2;
    // The cancel is pressed right after the rows were committed.
    int hookCalls = 0;
    TRUserDataDAO::setCommitInterruptionForTesting([&] {
        ++hookCalls;
        screen->pointerOfDidClickCancel()->store(true);
        return false;
    });
    auto late = showItems({folder}, false, true);
    EXPECT_EQ(hookCalls, 1);
    TRUserDataDAO::setCommitInterruptionForTesting({});
    EXPECT_TRUE(late.finished);
    ASSERT_TRUE(late.ids.has_value());
    EXPECT_EQ(late.ids->size(), 40u);
    EXPECT_EQ(storeAnswer("SELECT count(*) FROM t_item WHERE show_on_map = 1 AND parent_id = " +
                          std::to_string(folder->itemID())),
              "0");
    auto edits = postsNamed(TRItemEditNotification);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].ids(TRNotificationKeyItemIDs).size(), 40u);
    auto* flag = dynamic_cast<TRShowOnMapSupportItem*>(listed(places[0]).get());
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->isShowOnMap());

    // A store that fails on one row: the error alert, nothing shown,
    // nothing posted, no pan can follow.
    posts.clear();
    exec("CREATE TRIGGER refuse_show BEFORE UPDATE OF show_on_map ON t_item WHEN NEW.id = " +
         std::to_string(places[3]->itemID()) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto failed = showItems({folder}, true, true);
    EXPECT_FALSE(failed.finished);
    EXPECT_FALSE(failed.ids.has_value());
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(), sbLocalized("Common_Error_TT"));
    EXPECT_EQ(alertMessage(), sbLocalized("Common_Error_MSG"));
    EXPECT_EQ(storeAnswer("SELECT count(*) FROM t_item WHERE show_on_map = 1 AND parent_id = " +
                          std::to_string(folder->itemID())),
              "0");
    EXPECT_TRUE(posts.empty());
}

// Showing what is shown writes nothing and posts nothing, yet the
// completion gets every ID, so focusing pans to them.
TEST_F(BrowserMapOperationsTest, ShowingShownItemsWritesNothingAndStillFocuses) {
    auto folder = addCategory("Field");
    auto a = addPlacemark("a", std::nullopt, 0, folder->itemID());
    auto b = addPlacemark("b", std::nullopt, 0, folder->itemID());
    setShown(a, true);
    setShown(b, true);
    showOnMap(a->itemID());
    showOnMap(b->itemID());
    open();
    auto shown = showItems({folder}, true, true);
    EXPECT_TRUE(shown.finished);
    EXPECT_EQ(shown.ids, (platform::IndexSet{a->itemID(), b->itemID()}));
    EXPECT_EQ(writtenRows(), "0");
    EXPECT_TRUE(postsNamed(TRItemEditNotification).empty());

    map->clearCalls();
    browser->performFocusOnMapOnItemsShowProgress({folder}, true);
    ASSERT_TRUE(settleUntil([&] { return !browserOnTop(); }));
    auto pans = map->callsNamed("setVisibleMapRect");
    ASSERT_FALSE(pans.empty());
    EXPECT_TRUE(TRMapRectContainsPoint(pans.back().rect, TRMapPointForCoordinate(a->coordinate())));
}

// Hiding hands on only what changed; showing changes the rest and the
// posts name exactly the changed items with the operation of the request.
TEST_F(BrowserMapOperationsTest, ShowAndHideHandOnWhatChanged) {
    auto folder = addCategory("Field");
    auto a = addPlacemark("a", std::nullopt, 0, folder->itemID());
    auto b = addPlacemark("b", std::nullopt, 0, folder->itemID());
    auto c = addPlacemark("c", std::nullopt, 0, folder->itemID());
    setShown(a, true);
    setShown(b, true);
    setShown(c, false);
    open();
    goInto(folder);

    auto hidden = showItems({folder}, false, false);
    EXPECT_TRUE(hidden.finished);
    EXPECT_EQ(hidden.ids, (platform::IndexSet{a->itemID(), b->itemID()}));
    for (const auto& item : {a, b, c})
        EXPECT_EQ(column("show_on_map", item->itemID()), "0");
    auto edits = postsNamed(TRItemEditNotification);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].operation(), int64_t(TROnMapOperationHide));
    EXPECT_EQ(edits[0].ids(TRNotificationKeyItemIDs),
              (platform::IndexSet{a->itemID(), b->itemID()}));
    // The listed rows follow the store.
    for (const auto& item : {a, b}) {
        auto* flag = dynamic_cast<TRShowOnMapSupportItem*>(listed(item).get());
        ASSERT_NE(flag, nullptr);
        EXPECT_FALSE(flag->isShowOnMap());
    }

    posts.clear();
    auto shown = showItems({a, b, c}, true, true);
    EXPECT_EQ(shown.ids, (platform::IndexSet{a->itemID(), b->itemID(), c->itemID()}));
    edits = postsNamed(TRItemEditNotification);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].operation(), int64_t(TROnMapOperationShow));
    EXPECT_EQ(edits[0].ids(TRNotificationKeyItemIDs),
              (platform::IndexSet{a->itemID(), b->itemID(), c->itemID()}));
    for (const auto& item : {a, b, c})
        EXPECT_NE(map->existsItemOfID(item->itemID()), nullptr);
    EXPECT_EQ(selectedRows(), std::vector<int64_t>{});
}

// A shown GIS layer draws its members: the listed members refresh with it
// and the post names them.
TEST_F(BrowserMapOperationsTest, ShowingALayerRefreshesItsListedMembers) {
    auto member = addLayerMember("Wells");
    std::shared_ptr<TRItem> layer;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& store) {
        layer = store.parentOfItemIDWithDetail(member->itemID(), true);
    });
    ASSERT_NE(layer, nullptr);
    setShown(layer, false);
    open();
    goInto(layer);
    ASSERT_EQ(titles(), std::vector<std::string>{"Well 1"});
    auto shown = showItems({layer}, true, false);
    EXPECT_TRUE(shown.finished);
    EXPECT_EQ(column("show_on_map", layer->itemID()), "1");
    auto edits = postsNamed(TRItemEditNotification);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].ids(TRNotificationKeyItemIDs),
              (platform::IndexSet{layer->itemID(), member->itemID()}));
    auto* flag = dynamic_cast<TRShowOnMapSupportItem*>(listed(member).get());
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->isShowOnMap());
}

// Panning to a hidden item shows it first, without a panel, and pans once
// the flag is written and the map holds the item; a pushed browser leaves.
TEST_F(BrowserMapOperationsTest, PanToAHiddenItemWritesTheFlagFirst) {
    auto a = addPlacemark("a", std::nullopt, 0);
    setShown(a, false);
    open();
    std::vector<std::string> order;
    platform::NotificationCenter::defaultCenter().addObserver(
        TRItemEditNotification, nullptr,
        [&](const platform::Notification&) {
            order.push_back("post show_on_map=" + column("show_on_map", a->itemID()));
        },
        &order);
    browser->performPanToItem(listed(a));
    EXPECT_FALSE(browser->isShowingProgressPanel());
    ASSERT_TRUE(settleUntil([&] { return !browserOnTop(); }));
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(&order);
    EXPECT_EQ(order, std::vector<std::string>{"post show_on_map=1"});
    ASSERT_NE(map->existsItemOfID(a->itemID()), nullptr);
    auto pans = map->callsNamed("setVisibleMapRect");
    ASSERT_FALSE(pans.empty());
    EXPECT_TRUE(TRMapRectContainsPoint(pans.back().rect, TRMapPointForCoordinate(a->coordinate())));
}

// Selecting picks the map's own instance; a GIS-layer member is selected
// as itself with its geometry read. With the browser alone on its
// navigation (not pushed) it stays open.
TEST_F(BrowserMapOperationsTest, SelectOnMapAndTheUnpushedBrowserStays) {
    auto a = addPlacemark("a", std::nullopt, 0);
    setShown(a, true);
    showOnMap(a->itemID());
    auto member = addLayerMember("Wells");
    open();
    navigation->setViewControllersAnimated({browser}, false);
    driver->settle();
    ASSERT_FALSE(browser->couldPopSelf());

    browser->performSelectOnMapForItem(listed(a));
    driver->advance(0.5);
    auto selects = map->callsNamed("selectItem:");
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].items.at(0), map->existsItemOfID(a->itemID()));
    EXPECT_TRUE(browserOnTop());

    map->clearCalls();
    auto plainMember = std::make_shared<TRUserPlacemark>();
    plainMember->setItemID(member->itemID());
    plainMember->setGISLayerID(member->GISLayerID());
    browser->performSelectOnMapForItem(plainMember);
    driver->advance(0.5);
    selects = map->callsNamed("selectItem:");
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].items.at(0), plainMember);
    EXPECT_NEAR(plainMember->coordinate().latitude, 35.0, 1e-9);
    EXPECT_TRUE(browserOnTop());

    // Panning to a shown item pans and keeps the browser too.
    map->clearCalls();
    browser->performPanToItem(listed(a));
    driver->advance(0.5);
    EXPECT_FALSE(map->callsNamed("setVisibleMapRect").empty());
    EXPECT_TRUE(browserOnTop());
}

// The folder of a control point is its target's; of a GIS-layer member,
// the folder holding the layer, scrolled to the layer; a missing chain is
// told.
TEST_F(BrowserMapOperationsTest, JumpToTheFolderOfItems) {
    auto field = addCategory("Field");
    auto other = addCategory("Other", field->itemID());
    auto target = addPlacemark("target", std::nullopt, 0, other->itemID());
    for (int i = 0; i < 30; ++i)
        addPlacemark("filler " + std::to_string(i), std::nullopt, 0, field->itemID());
    auto member = addLayerMember("Wells");
    uint64_t layerID = member->GISLayerID();
    exec("UPDATE t_item SET parent_id = " + std::to_string(field->itemID()) +
         ", order_idx = 1000 WHERE id = " + std::to_string(layerID));
    open();

    auto point =
        TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
            target->coordinate(), TRCoordinateTypeReal, false, std::nullopt, target);
    loadAfter([&] { browser->performJumpToFolderOfItemsAnimated({point}, false); });
    ASSERT_NE(browser->currentListItem(), nullptr);
    EXPECT_EQ(browser->currentListItem()->title(), std::optional<std::string>("Other"));
    EXPECT_EQ(titles(), std::vector<std::string>{"target"});

    loadAfter([&] { browser->performJumpToFolderOfItemsAnimated({member}, false); });
    EXPECT_EQ(browser->currentListItem()->title(), std::optional<std::string>("Field"));
    auto layerRow = browser->rowOfEntry(browser->items().back());
    ASSERT_TRUE(layerRow.has_value());
    EXPECT_EQ(std::dynamic_pointer_cast<TRItem>(browser->items().back())->itemID(), layerID);
    driver->advance(1);
    bool layerVisible = false;
    for (const auto& path : table().indexPathsForVisibleRows())
        layerVisible |=
            path.section == TRUserItemViewController::kItemSection && path.row == *layerRow;
    EXPECT_TRUE(layerVisible);

    auto gone = std::make_shared<TRUserPlacemark>();
    gone->setItemID(987654);
    browser->performJumpToFolderOfItemsAnimated({gone}, false);
    driver->advance(0.5);
    EXPECT_EQ(alertMessage(), sbLocalized("MyMap_Operation_Target_MSG_NotExist"));
}

} // namespace
} // namespace conversions_test
