// The label expression manager over a store of our own: which reads it
// makes and under which lock, what it keeps in the shared text cache and
// what the data-change notifications drop.
#include "model/label/TRTextLabelExpressionManager.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/image/TRCacheManager.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/store/TRDataChangeNotifications.h"
#include "model/store/TRItemStore.h"
#include "platform/NotificationCenter.h"

namespace {

// Answers from maps; counts its reads and notes any made without its lock.
class RecordingStore : public TRItemStore {
public:
    std::map<uint64_t, std::string> labelTexts;
    std::map<uint64_t, std::map<std::string, DTValue>> values;
    std::map<uint64_t, std::shared_ptr<TRItem>> links;
    // Counts label text, link and value reads. The icon and item lookups below do not go through
    // noteRead and leave it unchanged.
    std::atomic<int> reads{0};
    std::atomic<int> readsWithoutLock{0};
    // Runs inside every read, with the store's lock held.
    std::function<void()> duringRead;

    // Holds the lock for the whole block, so reads made inside it count as locked. The mutex is
    // recursive, which lets the block lock again on the same thread without blocking itself.
    void queryWithBlock(const std::function<void(TRItemStore& store)>& block) override {
        lockForRead();
        block(*this);
        unlockForRead();
    }
    uint64_t iconIDOfItemID(uint64_t) override { return 0; }
    // No item is ever found here, so a label asked for by id has to be built from the value
    // dictionary.
    std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleApplied(uint64_t, KSError*) override {
        return nullptr;
    }
    // A missing entry gives nullopt and an entry with an empty text gives "". The fallback test
    // uses both, as they are different answers.
    std::optional<std::string> labelTextOfItemID(uint64_t itemID) override {
        noteRead();
        auto entry = labelTexts.find(itemID);
        return entry == labelTexts.end() ? std::nullopt : std::optional(entry->second);
    }
    std::shared_ptr<TRItem> referenceLinkedItemForItemOfID(uint64_t itemID) override {
        noteRead();
        auto entry = links.find(itemID);
        return entry == links.end() ? nullptr : entry->second;
    }
    // Ignores the names, relations and script flag and returns whatever values the item has. An
    // unknown item gives an empty dictionary rather than nullopt, so to the caller it looks like
    // an item without properties and not like a failed read.
    std::optional<std::map<std::string, DTValue>>
    customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
        uint64_t itemID, const std::optional<std::set<std::string>>&,
        const std::optional<std::vector<std::shared_ptr<TRPropertyRelationItem>>>&, bool) override {
        noteRead();
        auto entry = values.find(itemID);
        return entry == values.end() ? std::map<std::string, DTValue>() : entry->second;
    }
    void lockForRead() override {
        mutex_.lock();
        // Raised after the mutex is taken and lowered before it is released, so just the lock's
        // holder changes it. It is atomic because noteRead looks at it even when the lock was not
        // taken.
        ++depth_;
    }
    void unlockForRead() override {
        --depth_;
        mutex_.unlock();
    }

private:
    // The three answering reads call this before they look into their maps, so a change the hook
    // makes to a map is already seen by the read that ran it.
    void noteRead() {
        ++reads;
        // depth_ says that the lock is held, not by which thread. The count is therefore exact as
        // long as a single thread reads the store, which holds in these tests: the probe thread
        // below uses the cache and not the store.
        if (depth_.load() == 0)
            ++readsWithoutLock;
        if (duringRead)
            duringRead();
    }

    std::recursive_mutex mutex_;
    std::atomic<int> depth_{0};
};

// A class id of 0 means the item belongs to no feature class.
std::shared_ptr<TRUserPlacemark> placemark(uint64_t itemID, const std::string& title,
                                           uint64_t classID = 0) {
    auto place = std::make_shared<TRUserPlacemark>();
    place->setItemID(itemID);
    place->setTitle(title);
    place->setAssociatedClassID(classID);
    return place;
}

// The item id of a feature class is what labels are matched with: featureClass(7) as the key item
// of a notification concerns the texts that were asked for with class id 7.
std::shared_ptr<TRUserFeatureClass> featureClass(uint64_t itemID) {
    auto made = std::make_shared<TRUserFeatureClass>();
    made->setItemID(itemID);
    return made;
}

class LabelManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRItemStore::setSharedDAO(store_);
        // The manager and its cache outlive each test, and the tests reuse id 10001 with other
        // values, so a text kept from one test would answer in the next.
        manager_->clearAllCaches();
    }
    void TearDown() override {
        // By now the test body has returned, and duringRead may still refer to its locals. Taking
        // the store out of the shared slot first keeps later reads from running that hook.
        TRItemStore::setSharedDAO(nullptr);
        manager_->clearAllCaches();
    }

    // Asks by id and expression alone, with the cache on. The class id goes along so that an edit
    // of the class can later drop the text.
    std::optional<std::string> label(uint64_t itemID, const std::string& expression,
                                     uint64_t classID = 0) {
        return manager_->onMapLabelForItemIDFeatureClassIDExpressionUseCache(itemID, classID,
                                                                             expression, true);
    }
    // Whether the cache holds a text for the item and expression.
    static bool cached(uint64_t itemID, std::optional<std::string> expression) {
        // The block is empty, so a miss creates nothing and comes back as null. Looking therefore
        // does not fill the cache and can be repeated between checks.
        return TRCacheManager::sharedCacheForTextExpressionOnMap()
                   .objectForKeyAddIfNotExistWithObjectTag(
                       TRTextLabelCacheKey{itemID, std::move(expression)}, {}, 0) != nullptr;
    }
    static void post(const char* name, platform::Dictionary userInfo,
                     std::shared_ptr<TRItem> item = nullptr) {
        platform::Notification notification{name, nullptr, std::move(userInfo)};
        if (item)
            TRNotificationSetItem(notification, TRNotificationKeyItem, std::move(item));
        // The tests look at the cache as soon as this returns, so they depend on the observers
        // running within the call.
        platform::NotificationCenter::defaultCenter().post(notification);
    }

    std::shared_ptr<RecordingStore> store_ = std::make_shared<RecordingStore>();
    // Kept by the fixture so that the test that removes the shared provider can put the same
    // manager back.
    std::shared_ptr<TRTextLabelExpressionManager> manager_ =
        TRTextLabelExpressionManager::sharedManager();
};

TEST_F(LabelManagerTest, InstalledAsTheSharedProviderAndTitlesComeBackWhenRemoved) {
    auto place = placemark(10001, "Gate");
    // The item's title stands in for [:name], so "Gate" with '!' appended gives "Gate!".
    store_->labelTexts[10001] = "[:name] + '!'";
    EXPECT_EQ(TRItemLabelProvider::sharedManager(), manager_);
    EXPECT_EQ(TRItemLabelProvider::sharedManager()->onMapLabelForItemUseCache(*place, false),
              "Gate!");

    // Null does not leave the slot empty: the provider found afterwards answers with the plain
    // title and ignores the label text, which is still in the store.
    TRItemLabelProvider::setSharedManager(nullptr);
    EXPECT_EQ(TRItemLabelProvider::sharedManager()->onMapLabelForItemUseCache(*place, false),
              "Gate");
    // The slot is shared beyond this test, so the manager has to go back in.
    TRItemLabelProvider::setSharedManager(manager_);
}

TEST_F(LabelManagerTest, AnItemsOwnLabelFallsBackToItsTitle) {
    auto place = placemark(10001, "Gate");
    auto overlay = std::make_shared<TRUserTextOverlay>();
    overlay->setItemID(10002);
    overlay->setTitle(std::string("Overlay"));
    // An empty text, not an unset one. The overlay has nothing of its own to show, so its label
    // falls to the linked item, "Well", and without a link to its own title.
    overlay->setText(std::string(""));
    struct Case {
        const char* what;
        std::optional<std::string> labelText;
        std::shared_ptr<TRItem> link;
        std::shared_ptr<TRItem> item;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"no label text", std::nullopt, nullptr, place, "Gate"},
        {"empty label text", "", nullptr, place, "Gate"},
        {"label text without variables", "'fixed'", nullptr, place, "fixed"},
        {"uncompilable label text is shown as it stands", "[:name", nullptr, place, "[:name"},
        {"empty overlay", std::nullopt, nullptr, overlay, "Overlay"},
        {"empty overlay with a linked item", std::nullopt, placemark(10003, "Well"), overlay,
         "Well"},
    };
    for (const Case& c : cases) {
        // Several cases use the same two items, so what the previous case stored under their ids
        // has to go first.
        store_->labelTexts.clear();
        store_->links.clear();
        if (c.labelText)
            store_->labelTexts[c.item->itemID()] = *c.labelText;
        if (c.link)
            store_->links[overlay->itemID()] = c.link;
        // The cache is off because the cases repeat an item id, and a text kept from one of them
        // could answer for the next.
        EXPECT_EQ(manager_->onMapLabelForItemUseCache(*c.item, false), c.label) << c.what;
    }
    // An item not stored has no label.
    EXPECT_EQ(manager_->onMapLabelForItemUseCache(*placemark(0, "New"), true), std::nullopt);
}

TEST_F(LabelManagerTest, UncompilableExpressionsAndEmptyRequests) {
    // By id and expression there is no item to show the text for.
    EXPECT_EQ(label(10001, "[:name"), std::nullopt);
    // An empty expression is a request for nothing and not for an empty text, hence nullopt rather
    // than "".
    EXPECT_EQ(label(10001, ""), std::nullopt);
    // Id 0 ends the request even though the constant 'x' would need no data of the item.
    EXPECT_EQ(label(0, "'x'"), std::nullopt);
    EXPECT_EQ(
        manager_->onMapLabelForItemIDFeatureClassIDExpressionUseCache(10001, 0, std::nullopt, true),
        std::nullopt);
    // With the item it is shown as it stands.
    TRTextLabelParams params;
    params.expression = "[:name";
    // The item in the params makes the difference: the same broken expression gave nullopt above,
    // when just the id was known.
    params.item = placemark(10001, "Gate");
    EXPECT_EQ(manager_->onMapLabelForItemOfIDParamsUseCache(10001, params, true), "[:name");
    EXPECT_EQ(manager_->evaluatedLabelOfItemIDParamsIsWriteLocked(10001, {}, false), std::nullopt);
}

TEST_F(LabelManagerTest, ExpressionsWithoutVariablesReadNothing) {
    EXPECT_EQ(label(10001, "'a' + 'b'"), "ab");
    // The text alone would not prove it, since the store holds nothing for this item anyway; the
    // counter shows that it was not even asked.
    EXPECT_EQ(store_->reads.load(), 0);
}

TEST_F(LabelManagerTest, StoreReadsHoldTheStoreLockAndNeverRunInsideTheCacheLock) {
    // With 9 stored, "[Depth] + 1" gives "10". The second item goes through its own label text
    // "[Depth]" and gives "4".
    store_->values[10001] = {{"Depth", DTValue::int32ValueOf(9)}};
    store_->labelTexts[10002] = "[Depth]";
    store_->values[10002] = {{"Depth", DTValue::int32ValueOf(4)}};
    // Inside a store read another thread uses the cache; were the cache's
    // lock held around the evaluation, it could not finish.
    std::atomic<int> blockedProbes{0};
    store_->duringRead = [&] {
        // Detached, so that a probe left waiting does not hold up the test.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        // The promise is held by a shared pointer copied into the thread, so a probe that finishes
        // late still has a live promise to set after the hook has returned.
        std::thread([done] {
            TRCacheManager::sharedCacheForTextExpressionOnMap()
                .objectForKeyAddIfNotExistWithObjectTag(
                    TRTextLabelCacheKey{1, "probe"},
                    [](bool) { return std::make_shared<std::string>("p"); }, 0);
            done->set_value();
        }).detach();
        // A probe that gets through ends the wait at once, so the 20 seconds are spent just when
        // it is stuck. A future taken from a promise does not wait in its destructor, so the hook
        // can then go on.
        if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            ++blockedProbes;
    };
    EXPECT_EQ(label(10001, "[Depth] + 1"), "10");
    EXPECT_EQ(manager_->onMapLabelForItemUseCache(*placemark(10002, "Gate"), true), "4");
    // One read for the values of 10001 and two for 10002, its label text and then its values.
    EXPECT_EQ(store_->reads.load(), 3);
    EXPECT_EQ(store_->readsWithoutLock.load(), 0);
    EXPECT_EQ(blockedProbes.load(), 0);
    // Both texts are kept: asked again, nothing is read.
    EXPECT_EQ(label(10001, "[Depth] + 1"), "10");
    EXPECT_EQ(manager_->onMapLabelForItemUseCache(*placemark(10002, "Gate"), true), "4");
    EXPECT_EQ(store_->reads.load(), 3);
}

TEST_F(LabelManagerTest, TwoExpressionsOfOneItemKeepTwoTexts) {
    store_->values[10001] = {{"Depth", DTValue::int32ValueOf(9)},
                             {"Name", DTValue::stringValueOf(std::string_view("W1"))}};
    EXPECT_EQ(label(10001, "[Depth]"), "9");
    EXPECT_EQ(label(10001, "[Name]"), "W1");
    EXPECT_EQ(label(10001, "[Depth]"), "9");
    EXPECT_EQ(label(10001, "[Name]"), "W1");
    // Four requests, two reads: the repeats came from the cache. Were the item id alone the key,
    // the first "[Name]" would have been answered with "9".
    EXPECT_EQ(store_->reads.load(), 2);
    // Clearing the item drops both.
    manager_->clearCacheForItemOfID(10001);
    EXPECT_FALSE(cached(10001, "[Depth]"));
    EXPECT_FALSE(cached(10001, "[Name]"));
}

TEST_F(LabelManagerTest, ACoordinateListIsNeverCached) {
    // Two points one degree apart at the equator lie about 111 kilometres from each other, so the
    // metres divided by 1000 round to 111.
    std::vector<TRLocationCoordinate> points = {{0, 0}, {0, 1}};
    auto list = std::shared_ptr<const TRCoordinateList>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    // The length is taken from the list passed in. The next call may bring another list under the
    // same id and expression, and a text kept under that key would then be wrong.
    auto drawn = manager_->onMapLabelForPolyShapeIDFeatureClassIDExpressionCoordinateListUseCache(
        10001, 0, "round([:meters] / 1000)", list, true);
    EXPECT_EQ(drawn, "111");
    EXPECT_FALSE(cached(10001, "round([:meters] / 1000)"));
    // Without a list the same request asks about the item, which has no
    // length here.
    EXPECT_EQ(manager_->onMapLabelForPolyShapeIDFeatureClassIDExpressionCoordinateListUseCache(
                  10001, 0, "round([:meters] / 1000)", nullptr, true),
              std::nullopt);
}

TEST_F(LabelManagerTest, ATextEvaluatedAcrossAChangeIsNotKept) {
    store_->values[10001] = {{"Depth", DTValue::int32ValueOf(9)}};
    // The item changes while its label is evaluated: the edit notice comes
    // in before the text would be stored.
    bool edited = false;
    // The exchange lets the notice go out on the first read alone, so the second evaluation below
    // runs undisturbed. The notice is handled on the evaluating thread, in the middle of the
    // evaluation.
    store_->duringRead = [&] {
        if (!std::exchange(edited, true))
            post(TRItemEditNotification, {{TRNotificationKeyItemIDs, platform::IndexSet{10001}}});
    };
    // The caller still gets the text made from the old value; what the notice prevents is that it
    // is stored.
    EXPECT_EQ(label(10001, "[Depth]"), "9");
    EXPECT_FALSE(cached(10001, "[Depth]"));
    // Had the "9" been stored, the next request would return it instead of "10".
    store_->values[10001] = {{"Depth", DTValue::int32ValueOf(10)}};
    EXPECT_EQ(label(10001, "[Depth]"), "10");
    EXPECT_TRUE(cached(10001, "[Depth]"));
}

TEST_F(LabelManagerTest, NotificationsDropTheTextsTheyName) {
    // Items 10001 and 10002 of class 7, 10003 of class 8, 10004 of none;
    // 10001 under two expressions.
    auto fill = [&] {
        manager_->clearAllCaches();
        ASSERT_EQ(label(10001, "'a'", 7), "a");
        ASSERT_EQ(label(10001, "'b'", 7), "b");
        ASSERT_EQ(label(10002, "'c'", 7), "c");
        ASSERT_EQ(label(10003, "'d'", 8), "d");
        // Kept with class 0, which means no class. An edit of a class whose id is 0 must not drop
        // it, or items without a class would lose their texts together.
        ASSERT_EQ(label(10004, "'e'", 0), "e");
    };
    // Spells the kept texts by the letter between the quotes, in a fixed order: "abcde" means
    // nothing was dropped and "" means nothing is left.
    auto left = [&] {
        std::string kept;
        for (auto [id, expression] : std::vector<std::pair<uint64_t, const char*>>{
                 {10001, "'a'"}, {10001, "'b'"}, {10002, "'c'"}, {10003, "'d'"}, {10004, "'e'"}})
            if (cached(id, std::string(expression)))
                kept += expression[1];
        return kept;
    };
    struct Case {
        const char* what;
        const char* name;
        platform::Dictionary userInfo;
        std::shared_ptr<TRItem> item;
        const char* left;
    };
    // Labels are matched by item id or by class id. An edit of class 7 drops a, b and c and leaves
    // "de". Ids next to a feature class add up: class 8 drops d and id 10004 drops e. Ids next to
    // an ordinary item replace it: c goes for id 10002, while e stays although 10004 is the key
    // item. An id drops both expressions of its item, so deleting 10001 and 10003 leaves "ce".
    const Case cases[] = {
        {"edit of class 7", TRItemEditNotification, {}, featureClass(7), "de"},
        {"edit of class 8 with ids",
         TRItemEditNotification,
         {{TRNotificationKeyItemIDs, platform::IndexSet{10004}}},
         featureClass(8),
         "abc"},
        {"delete by ids",
         TRItemDeleteNotification,
         {{TRNotificationKeyItemIDs, platform::IndexSet{10001, 10003}}},
         nullptr,
         "ce"},
        {"ids win over the key item",
         TRItemEditNotification,
         {{TRNotificationKeyItemIDs, platform::IndexSet{10002}}},
         placemark(10004, "x"),
         "abde"},
        {"control edit of an item",
         TRItemOnMapControlEditNotification,
         {},
         placemark(10001, "x", 7),
         "cde"},
        {"ids that are no index set",
         TRItemEditNotification,
         {{TRNotificationKeyItemIDs, platform::Value(uint64_t(10001))}},
         nullptr,
         "abcde"},
        {"a class of id 0", TRItemEditNotification, {}, featureClass(0), "abcde"},
        {"another notification",
         TRItemControlEditNotification,
         {{TRNotificationKeyItemIDs, platform::IndexSet{10001}}},
         nullptr,
         "abcde"},
        {"restore", TRDidRestoreAllDataNotification, {}, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Filled anew for each case, since the one before has dropped some of the texts.
        fill();
        post(c.name, c.userInfo, c.item);
        EXPECT_EQ(left(), c.left) << c.what;
    }
}

} // namespace
