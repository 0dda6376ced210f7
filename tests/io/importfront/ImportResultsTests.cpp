// The import results dictionary: typed containers shared with importers,
// the tidying after a sync by GUID, and styling items still in memory.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserPlacemark.h"
#include "support/GeometryTestSupport.h"

using namespace tervio::test;

namespace {

// These tests cover the dictionary in which an import reports its results: item lists, id sets and
// image addresses, held as shared containers under the keys 0 to 7. Copies of the dictionary refer
// to the same containers, so additions made through one are seen through the other. After a sync,
// adjustImportResults edits the containers so that the deleted, hidden, shown and reloaded parts
// do not contradict each other. A container that is absent differs from one that is empty, and the
// tests depend on that difference throughout. Placemarks carrying little more than an id stand for
// the items, and lists are compared by their ids.
std::shared_ptr<TRUserPlacemark> placemark(uint64_t itemID) {
    auto item = std::make_shared<TRUserPlacemark>();
    item->setItemID(itemID);
    return item;
}

// Order and duplicates are kept, so a comparison also notices an item that moved or was added
// twice. The list is dereferenced unchecked and has to be present.
std::vector<uint64_t> idsOf(const std::shared_ptr<TRImportItemList>& items) {
    std::vector<uint64_t> ids;
    for (const auto& item : *items)
        ids.push_back(item->itemID());
    return ids;
}

using IDs = std::vector<uint64_t>;

TEST(ImportResults, ContainersAreSharedWithTheCaller) {
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    for (uint16_t key = 0; key <= 7; ++key)
        EXPECT_EQ(results.count(TRImportResultKeyString(key)), 1u) << key;
    // What an importer adds through a copy of the dictionary lands in the
    // caller's containers.
    platform::Dictionary copy = results;
    // Copying the dictionary copies the handles, not the containers, so this item must appear in
    // the original as well.
    KSDictionary::appendedRootItems(copy)->push_back(placemark(5));
    KSDictionary::changedIconIDs(copy)->insert(9);
    (*KSDictionary::imageInfosNeedDownload(copy))[9] = "http://127.0.0.1/i.png";
    EXPECT_EQ(idsOf(KSDictionary::appendedRootItems(results)), IDs{5});
    EXPECT_EQ(*KSDictionary::changedIconIDs(results), (platform::IndexSet{9}));
    EXPECT_EQ(KSDictionary::imageInfosNeedDownload(results)->at(9), "http://127.0.0.1/i.png");

    // A missing container stays missing: the caller does not want that part.
    platform::Dictionary onlyRoots;
    KSDictionary::setAppendedRootItems(onlyRoots, std::make_shared<TRImportItemList>());
    // The readers do not create a container on demand. Code that adds to one has to test the
    // pointer first.
    EXPECT_FALSE(KSDictionary::showOnMapItems(onlyRoots));
    EXPECT_FALSE(KSDictionary::deletedItemIDs(onlyRoots));
    // Setting null removes the key instead of storing an empty entry, which is why the dictionary
    // ends up with no entries at all.
    KSDictionary::setAppendedRootItems(onlyRoots, nullptr);
    EXPECT_TRUE(onlyRoots.empty());
}

TEST(ImportResults, AContainerOfAnotherKindIsNil) {
    platform::Dictionary results;
    // An index set stored as a plain value, and a list where an index set
    // belongs, are both of another kind than the readers expect.
    results[TRImportResultKeyString(TRImportResultKeyDeletedItemIDs)] =
        platform::Value(platform::IndexSet{1});
    // The list first goes under its proper key, and its box is then copied to the key of the
    // changed icons. That gives a real container in the wrong place.
    KSDictionary::setShowOnMapItems(results, std::make_shared<TRImportItemList>());
    results[TRImportResultKeyString(TRImportResultKeyChangedIconIDs)] =
        results[TRImportResultKeyString(TRImportResultKeyShowOnMapItems)];
    ErrorLogCapture log;
    EXPECT_FALSE(KSDictionary::deletedItemIDs(results));
    EXPECT_FALSE(KSDictionary::changedIconIDs(results));
    // The same box is still readable under its own key, so the refusal above comes from what the
    // reader expects and not from a damaged value.
    EXPECT_TRUE(KSDictionary::showOnMapItems(results));
    EXPECT_TRUE(log.contains("Not meet expectation!")) << log.text();
}

// Each row describes the containers before and after adjustImportResults. A row sets only the
// parts it is about, so the call also has to cope with whichever containers are absent.
TEST(ImportResults, TidyingAfterASyncByGUID) {
    struct Case {
        const char* what;
        // No value means that the container is not put into the dictionary; an empty set means
        // that it is there without ids. The rows about updated and reloaded items depend on this.
        std::optional<platform::IndexSet> deleted, updated, hidden;
        std::optional<IDs> shown, reload;
        // Expected afterwards.
        std::optional<platform::IndexSet> deletedAfter, hiddenAfter;
        std::optional<IDs> shownAfter, reloadAfter;
    };
    // In the third row the updated ids are 4 and 5 and the hidden ones 4 and 6. Only 4 is in both,
    // so it moves from the shown list to the reload list and is no longer hidden: shown becomes 5,
    // 6, reload becomes 4 and hidden keeps 6. In the first row, deleted 1, 2, 3 less updated 2
    // leaves 1 and 3.
    const Case cases[] = {
        {"updated items are not deleted", platform::IndexSet{1, 2, 3}, platform::IndexSet{2},
         std::nullopt, std::nullopt, std::nullopt, platform::IndexSet{1, 3}, std::nullopt,
         std::nullopt, std::nullopt},
        {"nothing updated keeps the deleted", platform::IndexSet{1, 2}, platform::IndexSet{},
         std::nullopt, std::nullopt, std::nullopt, platform::IndexSet{1, 2}, std::nullopt,
         std::nullopt, std::nullopt},
        {"hidden and updated shown items are reloaded instead", std::nullopt,
         platform::IndexSet{4, 5}, platform::IndexSet{4, 6}, IDs{4, 5, 6}, IDs{}, std::nullopt,
         platform::IndexSet{6}, IDs{5, 6}, IDs{4}},
        {"without a reload list nothing moves", std::nullopt, platform::IndexSet{4},
         platform::IndexSet{4}, IDs{4}, std::nullopt, std::nullopt, platform::IndexSet{4}, IDs{4},
         std::nullopt},
        {"reloaded items are not hidden, even with nothing shown", std::nullopt,
         platform::IndexSet{}, platform::IndexSet{7, 8}, IDs{}, IDs{7}, std::nullopt,
         platform::IndexSet{8}, IDs{}, IDs{7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Dictionary results;
        // The setter is a parameter so that one helper serves all three id sets. Each set is
        // copied into a container of its own, since the tidying edits it in place and the table
        // must keep its values.
        auto setIDs = [&](auto setter, const std::optional<platform::IndexSet>& ids) {
            if (ids)
                setter(results, std::make_shared<platform::IndexSet>(*ids));
        };
        auto setItems = [&](auto setter, const std::optional<IDs>& ids) {
            // Returning early leaves the key absent. An empty list instead would give the row
            // without a reload list a place to move items to.
            if (!ids)
                return;
            auto items = std::make_shared<TRImportItemList>();
            for (uint64_t id : *ids)
                items->push_back(placemark(id));
            setter(results, items);
        };
        setIDs(KSDictionary::setDeletedItemIDs, c.deleted);
        setIDs(KSDictionary::setUpdatedItemIDs, c.updated);
        setIDs(KSDictionary::setHideFromMapItemIDs, c.hidden);
        setItems(KSDictionary::setShowOnMapItems, c.shown);
        setItems(KSDictionary::setReloadOnMapItems, c.reload);

        KSDictionary::adjustImportResults(results);

        // Without an expected value the container is not examined, as the row is about something
        // else.
        if (c.deletedAfter) {
            EXPECT_EQ(*KSDictionary::deletedItemIDs(results), *c.deletedAfter);
        }
        if (c.hiddenAfter) {
            EXPECT_EQ(*KSDictionary::hideFromMapItemIDs(results), *c.hiddenAfter);
        }
        if (c.shownAfter) {
            EXPECT_EQ(idsOf(KSDictionary::showOnMapItems(results)), *c.shownAfter);
        }
        // This part is stricter than the ones above: with no expected list, the tidying must not
        // have created one.
        if (c.reloadAfter) {
            EXPECT_EQ(idsOf(KSDictionary::reloadOnMapItems(results)), *c.reloadAfter);
        } else
            EXPECT_FALSE(KSDictionary::reloadOnMapItems(results));
        // The updated ids are never touched.
        if (c.updated) {
            EXPECT_EQ(*KSDictionary::updatedItemIDs(results), *c.updated);
        }
    }
}

TEST(ImportResults, AReloadedItemIsShownOnlyOnce) {
    // The reload list already holds another object of a shown item: the
    // map must not add it twice.
    platform::Dictionary results;
    // Item 3 is in both lists as two separate objects, so duplicates can only be found by
    // comparing ids. Item 4 is shown, hidden and updated.
    auto shown = std::make_shared<TRImportItemList>(TRImportItemList{placemark(3), placemark(4)});
    auto reload = std::make_shared<TRImportItemList>(TRImportItemList{placemark(3)});
    KSDictionary::setShowOnMapItems(results, shown);
    KSDictionary::setReloadOnMapItems(results, reload);
    KSDictionary::setHideFromMapItemIDs(
        results, std::make_shared<platform::IndexSet>(platform::IndexSet{4}));
    KSDictionary::setUpdatedItemIDs(results,
                                    std::make_shared<platform::IndexSet>(platform::IndexSet{4}));
    // Item 4 moves to the reload list because it is hidden and updated. Item 3 is already there,
    // so it only leaves the shown list. The result is nothing shown, reload 3, 4 and nothing
    // hidden.
    KSDictionary::adjustImportResults(results);
    // The test looks at its own pointers here, which proves that the lists are edited in place and
    // not replaced in the dictionary.
    EXPECT_EQ(idsOf(shown), IDs{});
    EXPECT_EQ(idsOf(reload), (IDs{3, 4}));
    EXPECT_TRUE(KSDictionary::hideFromMapItemIDs(results)->empty());
}

// Four placemarks, three of them with id 7, show how far a style reaches: to the first match in
// each list that is present, and no further.
TEST(ImportResults, StylingInMemoryReachesTheFirstItemOfEachList) {
    auto first = placemark(7);
    auto sameIDLater = placemark(7);
    auto other = placemark(8);
    auto appendedOnly = placemark(7);
    platform::Dictionary results;
    // The item with another id comes first, so taking the head of the list without comparing ids
    // would style the wrong one.
    KSDictionary::setReloadOnMapItems(
        results, std::make_shared<TRImportItemList>(TRImportItemList{other, first, sameIDLater}));
    // The same object in a second list is styled once; absent lists are skipped.
    KSDictionary::setShowOnMapItems(results,
                                    std::make_shared<TRImportItemList>(TRImportItemList{first}));
    KSDictionary::setAppendedRootItems(
        results, std::make_shared<TRImportItemList>(TRImportItemList{appendedOnly}));

    // An empty style must leave the item as it was, with icon 0, before the real style is applied.
    TRStyleDictionary none;
    KSDictionary::applyFeatureStyleValuesToImportResultsInMemoryWithItemID(results, none, 7);
    EXPECT_EQ(first->mapIconID(), 0u);

    TRStyleDictionary style;
    style[TRFeatureStyleIDPlaceIcon] = platform::Value(uint64_t(42));
    KSDictionary::applyFeatureStyleValuesToImportResultsInMemoryWithItemID(results, style, 7);
    EXPECT_EQ(first->mapIconID(), 42u);
    // A separate object with the same id in another list gets the style too, as the search starts
    // afresh for each list.
    EXPECT_EQ(appendedOnly->mapIconID(), 42u);
    // The second match within one list is left alone.
    EXPECT_EQ(sameIDLater->mapIconID(), 0u);
    EXPECT_EQ(other->mapIconID(), 0u);

    platform::Dictionary empty;
    // There is nothing to compare afterwards; the call only has to return normally when no list
    // exists.
    KSDictionary::applyFeatureStyleValuesToImportResultsInMemoryWithItemID(empty, style, 7);
}

} // namespace
