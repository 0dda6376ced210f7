// The data-change posts as observers receive them: which keys each post
// carries, on which thread it arrives, and that a post from a worker keeps
// what the caller passed even when the caller changes it right after.
#include "model/store/TRDataChangeNotifications.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

namespace {

using Posts = TRDataChangeNotifications;
using Keys = std::set<std::string>;

// A copy of a notification made at delivery, so tests can examine it afterwards. The object is the
// sender's address, which is compared and not followed.
struct Received {
    std::string name;
    const void* object = nullptr;
    platform::Dictionary userInfo;
    bool onMainThread = false;

    // Returned as a set, so a comparison ignores order and fails on an extra key as well as on a
    // missing one.
    Keys keys() const {
        Keys keys;
        for (const auto& [key, value] : userInfo)
            keys.insert(key);
        return keys;
    }
};

// Observers are added for these names alone. A post under a name that is not listed goes
// unnoticed, so a new notification has to be entered here before a test can expect it or rule it
// out.
const char* const kAllNames[] = {
    TRItemImportNotification,           TRItemEditNotification,
    TRItemDeleteNotification,           TRItemControlEditNotification,
    TRItemOnMapControlEditNotification, TRIconEditNotification,
    TRIconDeleteNotification,           TRTagAddNotification,
    TRWillRestoreAllDataNotification,   TRDidRestoreAllDataNotification,
    TRItemCoordsChangeNotification,     TRArrivalDistanceNotification,
};

class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Delivers what an earlier test may have left queued while nobody is listening yet, so
        // that it is not taken for a post of this test.
        platform::RunLoop::drainMain();
        for (const char* name : kAllNames) {
            // With a null object the observer hears posts from whatever sender. The trailing this
            // is the owner under which TearDown removes these observers together.
            platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [this](const platform::Notification& notification) {
                    // Control point posts call this on the worker's thread, others on the main
                    // thread, so the list needs the lock.
                    std::lock_guard lock(mutex_);
                    // The thread is asked for here, inside the observer, so it tells where the
                    // post arrived and not where it was made.
                    received_.push_back({notification.name, notification.object,
                                         notification.userInfo, platform::isMainThread()});
                },
                this);
        }
    }
    void TearDown() override {
        // Queued posts are delivered while the observers are still registered. They capture this,
        // so they must be gone before the fixture is destroyed.
        platform::RunLoop::drainMain();
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    }

    // Returns a copy, which the tests can walk through without holding the lock.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Runs the posts on the main thread and delivers what they queued.
    std::vector<Received> postAndDeliver(const std::function<void()>& post) {
        {
            // The lock ends with this block. Held any longer, it would deadlock: the observer
            // takes the same mutex on this thread during post(), and std::mutex is not recursive.
            std::lock_guard lock(mutex_);
            received_.clear();
        }
        post();
        // The posts so far came from the main thread; draining also brings in what they may have
        // left in its queue, so the result is complete.
        platform::RunLoop::drainMain();
        return received();
    }

    // A layer id of 0 means the item belongs to no layer.
    static std::shared_ptr<TRUserPlacemark> placemark(uint64_t itemID, bool shown,
                                                      uint64_t layerID) {
        auto item = std::make_shared<TRUserPlacemark>();
        item->setItemID(itemID);
        item->setShowOnMap(shown);
        item->setGISLayerID(layerID);
        return item;
    }

    std::mutex mutex_;
    std::vector<Received> received_;
    // Just its address is used, as the sender of the posts; the number itself plays no part.
    const int sender_ = 0;
};

// What an observer sees of each post: the names in order and their keys.
TEST_F(NotificationsTest, EachPostCarriesExactlyItsKeys) {
    const void* s = &sender_;
    // The two items differ in both respects, shown or not and in a layer or not, so one adds the
    // optional keys of a delete and the other adds none.
    auto hidden = placemark(7, false, 0);
    auto shownInLayer = placemark(8, true, 3);
    // Stands for an item that cannot be shown on the map.
    auto category = std::make_shared<TRUserCategory>();
    category->setItemID(12);
    struct Case {
        const char* what;
        std::function<void()> post;
        std::vector<std::pair<std::string, Keys>> expected;
    };
    // Posts are expected in this order, with these keys and no others. An empty id set or a
    // missing item means no post at all, while an empty optional collection just leaves its key
    // out. An import is followed by an edit notice that carries itemIDs and no map operation.
    const std::vector<Case> cases = {
        {"edit with an empty id set",
         [&] { Posts::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(s, {}, hidden, 4); },
         {}},
        {"edit with key item, no shown ids",
         [&] {
             // The empty set of shown ids leaves "shown.itemIDs" out instead of sending an empty
             // set.
             Posts::postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
                 s, {7}, hidden, {}, TROnMapOperationReload);
         },
         {{TRItemEditNotification, {"itemIDs", "item", "map.operation"}}}},
        {"edit with shown ids, no key item",
         [&] {
             Posts::postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
                 s, {7, 8}, nullptr, {8}, TROnMapOperationShow);
         },
         {{TRItemEditNotification, {"itemIDs", "shown.itemIDs", "map.operation"}}}},
        {"edit of a nil item",
         [&] { Posts::postNotificationForDidEditItemOnMapOperation(s, nullptr, 1); },
         {}},
        {"edit of an item",
         [&] { Posts::postNotificationForDidEditItemOnMapOperation(s, hidden, 0); },
         {{TRItemEditNotification, {"itemIDs", "item", "map.operation"}}}},
        {"import, no collections, category 0",
         [&] {
             // Even with nothing imported both posts go out. Category 0 leaves "categoryID" out,
             // so orderChanged, which is sent when false too, is the import's one key.
             Posts::
                 postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
                     s, {}, 0, {}, {}, {}, {}, {}, false);
         },
         {{TRItemImportNotification, {"orderChanged"}}, {TRItemEditNotification, {"itemIDs"}}}},
        {"import with every collection",
         [&] {
             // Each argument fills a key of its own here: 1 goes to the icons, 2 to the updated
             // items, 3 to those to hide, the hidden item to reload and the shown one to show.
             Posts::
                 postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
                     s, {category}, 12, {1}, {2}, {3}, {hidden}, {shownInLayer}, true);
         },
         {{TRItemImportNotification,
           {"topItemIDs", "categoryID", "iconIDs", "updated.items", "hide.itemIDs",
            "reloadonmap.items", "show.items", "orderChanged"}},
          {TRItemEditNotification, {"itemIDs"}}}},
        {"import of a shown item, trying to show it",
         [&] {
             // "show.items" needs both the flag and an item that is set to show on the map. The
             // three cases after this one each break a condition: a hidden item, the flag off, and
             // a category.
             Posts::postNotificationForDidImportItemCategoryIDTryToShow(s, shownInLayer, 12, true);
         },
         {{TRItemImportNotification, {"topItemIDs", "categoryID", "show.items", "orderChanged"}},
          {TRItemEditNotification, {"itemIDs"}}}},
        {"import of a hidden item, trying to show it",
         [&] { Posts::postNotificationForDidImportItemCategoryIDTryToShow(s, hidden, 12, true); },
         {{TRItemImportNotification, {"topItemIDs", "categoryID", "orderChanged"}},
          {TRItemEditNotification, {"itemIDs"}}}},
        {"import of a shown item, not trying",
         [&] {
             Posts::postNotificationForDidImportItemCategoryIDTryToShow(s, shownInLayer, 12, false);
         },
         {{TRItemImportNotification, {"topItemIDs", "categoryID", "orderChanged"}},
          {TRItemEditNotification, {"itemIDs"}}}},
        {"import of an item that cannot be shown",
         [&] { Posts::postNotificationForDidImportItemCategoryIDTryToShow(s, category, 1, true); },
         {{TRItemImportNotification, {"topItemIDs", "categoryID", "orderChanged"}},
          {TRItemEditNotification, {"itemIDs"}}}},
        {"delete of an item neither shown nor in a layer",
         [&] { Posts::postNotificationForDidDeleteItem(s, hidden); },
         {{TRItemDeleteNotification, {"itemIDs"}}}},
        {"delete of a shown layer member",
         [&] { Posts::postNotificationForDidDeleteItem(s, shownInLayer); },
         {{TRItemDeleteNotification, {"itemIDs", "shown.itemIDs", "hide.layermember.itemIDs"}}}},
        {"delete of a nil item", [&] { Posts::postNotificationForDidDeleteItem(s, nullptr); }, {}},
        {"delete with an empty id set",
         [&] {
             // The main id set decides. It is empty, so nothing is posted although the shown and
             // the layer member sets both name item 1.
             Posts::postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(s, {}, {1},
                                                                                         {1});
         },
         {}},
        {"delete of ids, some shown",
         [&] {
             // This form takes no layer members, so "hide.layermember.itemIDs" does not appear
             // even with an item shown.
             Posts::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(s, {1, 2}, {2});
         },
         {{TRItemDeleteNotification, {"itemIDs", "shown.itemIDs"}}}},
        {"control edit without the control item",
         [&] { Posts::postNotificationForDidEditItemWithControlPoint(s, hidden, nullptr); },
         {}},
        {"control edit without the item",
         [&] { Posts::postNotificationForDidEditItemWithControlPoint(s, nullptr, hidden); },
         {}},
        {"control edit",
         [&] { Posts::postNotificationForDidEditItemWithControlPoint(s, hidden, shownInLayer); },
         {{TRItemControlEditNotification, {"item", "control.item"}}}},
        {"on-map control points of nil",
         [&] { Posts::postNotificationForDidChangeOnMapControlPointOfItem(s, nullptr); },
         {}},
        {"on-map control points",
         [&] { Posts::postNotificationForDidChangeOnMapControlPointOfItem(s, hidden); },
         {{TRItemOnMapControlEditNotification, {"item"}}}},
        {"icon edit of none", [&] { Posts::postNotificationForDidEditIconOfIDs(s, {}); }, {}},
        {"icon edit",
         [&] { Posts::postNotificationForDidEditIconOfIDs(s, {4}); },
         {{TRIconEditNotification, {"iconIDs"}}}},
        {"icon delete of none", [&] { Posts::postNotificationForDidDeleteIconOfIDs(s, {}); }, {}},
        {"icon delete",
         [&] {
             Posts::postNotificationForDidDeleteIconOfIDs(s, {4, 5});
         },
         {{TRIconDeleteNotification, {"iconIDs"}}}},
        {"restore pair",
         [&] {
             // Neither restore post carries a key; observers learn from the name alone whether the
             // restore is about to begin or is done.
             Posts::postNotificationForWillRestoreAllData(s);
             Posts::postNotificationForDidRestoreAllData(s);
         },
         {{TRWillRestoreAllDataNotification, {}}, {TRDidRestoreAllDataNotification, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Received> got = postAndDeliver(c.post);
        // Has to stop on a mismatch, because the loop uses the received count to index the
        // expected posts.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.expected[i].first);
            EXPECT_EQ(got[i].keys(), c.expected[i].second);
            EXPECT_EQ(got[i].object, s);
            EXPECT_TRUE(got[i].onMainThread);
        }
    }
}

TEST_F(NotificationsTest, ValuesKeepTheirKindsAndItemsTheirIdentity) {
    auto hidden = placemark(7, false, 0);
    auto shownInLayer = placemark(8, true, 3);

    std::vector<Received> edit = postAndDeliver([&] {
        Posts::postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
            &sender_, {7, 9}, hidden, {}, TROnMapOperationSelectableChanged);
    });
    ASSERT_EQ(edit.size(), 1u);
    const platform::Dictionary& info = edit[0].userInfo;
    EXPECT_EQ(info.at("itemIDs").indexSet(), (platform::IndexSet{7, 9}));
    // The kind is part of what observers may rely on: the operation travels as an unsigned 32-bit
    // number, here 9, and not as a signed or wider one.
    EXPECT_EQ(info.at("map.operation").numberKind(), platform::NumberKind::UInt32);
    EXPECT_EQ(info.at("map.operation").uint64Value(), 9u);
    // Only parts of the notification were kept, so one is put together again for the helper that
    // reads items.
    platform::Notification asObserved{edit[0].name, edit[0].object, info};
    // Equal pointers: the observer gets the very item that was passed and not a copy of it.
    EXPECT_EQ(TRNotificationItem(asObserved, TRNotificationKeyItem), hidden);

    std::vector<Received> import = postAndDeliver([&] {
        Posts::
            postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
                &sender_, {hidden, shownInLayer}, 12, {}, {}, {}, {}, {}, false);
    });
    ASSERT_EQ(import.size(), 2u);
    // The flag has to travel as a boolean number. The value false is sent as such, so its key is
    // present here as well.
    EXPECT_TRUE(import[0].userInfo.at("orderChanged").isBoolNumber());
    EXPECT_FALSE(import[0].userInfo.at("orderChanged").boolValue());
    EXPECT_TRUE(import[0].userInfo.at("categoryID").isUnsignedNumber());
    EXPECT_EQ(import[0].userInfo.at("categoryID").uint64Value(), 12u);
    platform::Notification imported{import[0].name, import[0].object, import[0].userInfo};
    // Despite the key's name the value holds the items themselves, in the order given.
    EXPECT_EQ(TRNotificationItems(imported, TRNotificationKeyTopItemIDs),
              (std::vector<std::shared_ptr<TRItem>>{hidden, shownInLayer}));
    // The edit notice after an import names the category, 12, and not the imported items 7 and 8.
    EXPECT_EQ(import[1].userInfo.at("itemIDs").indexSet(), (platform::IndexSet{12}));

    std::vector<Received> nothingImported = postAndDeliver([&] {
        Posts::
            postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
                &sender_, {}, 0, {}, {}, {}, {}, {}, false);
    });
    ASSERT_EQ(nothingImported.size(), 2u);
    // The import post leaves category 0 out, but the edit notice still names it, as the set {0}
    // and not as an empty set.
    EXPECT_EQ(nothingImported[1].userInfo.at("itemIDs").indexSet(), (platform::IndexSet{0}));
    EXPECT_FALSE(nothingImported[1].userInfo.count("map.operation"));

    std::vector<Received> deleted =
        postAndDeliver([&] { Posts::postNotificationForDidDeleteItem(&sender_, shownInLayer); });
    ASSERT_EQ(deleted.size(), 1u);
    // The set under the layer member key holds the id of the deleted item, 8, and not that of its
    // layer, 3.
    for (const char* key : {"itemIDs", "shown.itemIDs", "hide.layermember.itemIDs"})
        EXPECT_EQ(deleted[0].userInfo.at(key).indexSet(), (platform::IndexSet{8})) << key;
}

TEST_F(NotificationsTest, ItemsReadBackOnlyAsItems) {
    auto item = placemark(3, true, 0);
    platform::Notification notification{TRItemEditNotification, nullptr, {}};
    // Wraps the placemark as a TRItem, which is the form TRNotificationItem looks for.
    TRNotificationSetItem(notification, TRNotificationKeyItem, item);
    // Stores the same object through its placemark pointer, without the wrapping, to show that the
    // form counts and not the object.
    notification.userInfo[TRNotificationKeyControlItem] = platform::Value::object(item);
    notification.userInfo["text"] = "not an item";
    // Three entries of which one is a wrapped item. Reading the list back skips the number and the
    // unwrapped placemark and leaves no null entries in their place.
    notification.userInfo[TRNotificationKeyShowItems] = platform::Array{
        TRNotificationItemValue(item), platform::Value(uint64_t(3)), platform::Value::object(item)};

    EXPECT_EQ(TRNotificationItem(notification, TRNotificationKeyItem), item);
    // Stored under its own class rather than as an item: not found.
    EXPECT_EQ(TRNotificationItem(notification, TRNotificationKeyControlItem), nullptr);
    EXPECT_EQ(TRNotificationItem(notification, "text"), nullptr);
    EXPECT_EQ(TRNotificationItem(notification, "absent"), nullptr);
    EXPECT_EQ(TRNotificationItems(notification, TRNotificationKeyShowItems),
              (std::vector<std::shared_ptr<TRItem>>{item}));
    // A value that is no array reads as an empty list, so callers can loop over the result without
    // a check.
    EXPECT_TRUE(TRNotificationItems(notification, "text").empty());

    // Setting null takes the key out, so an observer that tests for the key does not find an empty
    // entry.
    TRNotificationSetItem(notification, TRNotificationKeyItem, nullptr);
    EXPECT_FALSE(notification.userInfo.count(TRNotificationKeyItem));
}

TEST_F(NotificationsTest, APostFromTheMainThreadArrivesBeforeTheCallReturns) {
    {
        // Cleared by hand because postAndDeliver drains the main queue, and this test has to look
        // before anything is drained.
        std::lock_guard lock(mutex_);
        received_.clear();
    }
    Posts::postNotificationForDidEditIconOfIDs(&sender_, {1});
    // The order of the calls is the order of arrival, as checked below: the icon edit first, then
    // the delete.
    Posts::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(&sender_, {2}, {});
    // Nothing drained yet.
    std::vector<Received> got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, TRIconEditNotification);
    EXPECT_EQ(got[1].name, TRItemDeleteNotification);
    EXPECT_TRUE(got[0].onMainThread && got[1].onMainThread);
}

// The worker changes its collections as soon as each call returns; the
// observers, on the main thread later, see what was passed.
TEST_F(NotificationsTest, APostFromAWorkerArrivesOnTheMainThreadWithWhatWasPassed) {
    auto item = placemark(5, true, 0);
    // Put into the worker's list after the posts, so that it would turn up in place of item if the
    // list had not been copied.
    auto other = placemark(6, true, 0);
    {
        std::lock_guard lock(mutex_);
        received_.clear();
    }
    // The collections are locals of the worker and are gone once it ends, while the posts are
    // delivered later still. A queued post therefore has to own what it carries.
    std::thread worker([&] {
        platform::IndexSet ids{5, 6};
        std::vector<std::shared_ptr<TRItem>> shown{item};
        Posts::postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
            &sender_, ids, item, ids, TROnMapOperationShow);
        Posts::
            postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
                &sender_, shown, 2, ids, {}, {}, {}, shown, true);
        // Both posts are still queued at this point, since the main queue is drained after the
        // join. Posts that referred to these collections would show 99 and the other item.
        ids.clear();
        ids.insert(99);
        shown.assign(1, other);
    });
    worker.join();
    // The worker has finished and nothing has arrived, so its calls did not run the observers on
    // its own thread.
    EXPECT_TRUE(received().empty());

    platform::RunLoop::drainMain();
    std::vector<Received> got = received();
    // The edit is one post and the import makes two, itself and its edit notice. They arrive in
    // the order in which the worker made them.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, TRItemEditNotification);
    EXPECT_EQ(got[1].name, TRItemImportNotification);
    EXPECT_EQ(got[2].name, TRItemEditNotification);
    for (const Received& r : got)
        EXPECT_TRUE(r.onMainThread) << r.name;
    EXPECT_EQ(got[0].userInfo.at("itemIDs").indexSet(), (platform::IndexSet{5, 6}));
    EXPECT_EQ(got[0].userInfo.at("shown.itemIDs").indexSet(), (platform::IndexSet{5, 6}));
    EXPECT_EQ(got[1].userInfo.at("iconIDs").indexSet(), (platform::IndexSet{5, 6}));
    platform::Notification imported{got[1].name, got[1].object, got[1].userInfo};
    // The list still holds item and not other, which took its place in the worker's vector after
    // the call.
    EXPECT_EQ(TRNotificationItems(imported, TRNotificationKeyShowItems),
              (std::vector<std::shared_ptr<TRItem>>{item}));
}

TEST_F(NotificationsTest, ControlPointPostsArriveAtOnceOnTheCallingThread) {
    auto item = placemark(5, false, 0);
    {
        std::lock_guard lock(mutex_);
        received_.clear();
    }
    // Written by the worker and read after the join, which orders the two accesses, so it needs no
    // lock or atomic.
    size_t seenBeforeReturn = 0;
    std::thread worker([&] {
        Posts::postNotificationForDidEditItemWithControlPoint(&sender_, item, item);
        Posts::postNotificationForDidChangeOnMapControlPointOfItem(&sender_, item);
        // Counted on the worker before it ends and with nothing drained, so 2 means that both
        // posts were delivered inside their calls.
        seenBeforeReturn = received().size();
    });
    worker.join();
    EXPECT_EQ(seenBeforeReturn, 2u);
    // Unlike the other posts made from a worker, these are not moved to the main thread, so their
    // observers have to cope with being called on the poster's thread.
    for (const Received& r : received())
        EXPECT_FALSE(r.onMainThread) << r.name;
}

} // namespace
