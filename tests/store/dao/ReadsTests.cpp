// Item reads on a real store file: rows are written with plain SQL or the
// store's row writers, then read back through the read family.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRItemStore.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

// Adds row writers for items, places and lines to the store fixture and records console output, so
// tests can check what a failed read logs.
class ReadsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The sink captures this fixture, so it has to be taken away in TearDown before the
        // fixture is destroyed.
        platform::setConsoleSink([this](const std::string& line) { console_.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
    }
    void TearDown() override {
        // Reset before the base class closes down, so nothing logged from there on reaches
        // console_.
        platform::setConsoleSink(nullptr);
        StoreTest::TearDown();
    }

    bool logged(const std::string& text) const {
        // Matches any part of a line, so callers need not know what the logger puts around the
        // message.
        return std::any_of(console_.begin(), console_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    // A t_item row; order_idx follows the id unless given.
    void item(uint64_t id, uint64_t parentID, uint64_t type, const std::string& name,
              int64_t order = 0, int showOnMap = 1) {
        // An order of 0 means "use the ID", so order_idx 0 cannot be asked for here. insert_date
        // is the ID as well, which makes a higher ID the newer item unless a test changes it, and
        // the guid is G followed by the ID.
        exec(
            KSFormat("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, "
                     "show_on_map, insert_date) VALUES (%lu, 'G%lu', %lu, %ld, %lu, '%@', %d, %lu)",
                     id, id, parentID, order ? order : int64_t(id), type, name, showOnMap, id));
    }
    // A placemark with its t_place row (annotation type 30).
    void place(uint64_t id, uint64_t parentID, const std::string& name,
               const std::string& label = "", int showOnMap = 1) {
        // Passes order 0, so a place sorts by its ID among its siblings until a test updates
        // order_idx.
        item(id, parentID, TRItemTypePlacemark, name, 0, showOnMap);
        // The label is kept in short_name, which is left unset when no label is given.
        if (!label.empty())
            exec(KSFormat("UPDATE t_item SET short_name = '%@' WHERE id = %lu", label, id));
        exec(KSFormat("INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) "
                      "VALUES (%lu, 30, 31.2, 121.4, 0)",
                      id));
    }
    // A line written by the store's row writers.
    template <typename Shape>
    void shape(std::shared_ptr<Shape> line, uint64_t id, uint64_t parentID) {
        // ID and visibility are set on the object first, because the row writers take them from
        // it.
        line->setItemID(id);
        line->setShowOnMap(true);
        KSError error;
        // Both the t_item row and the shape's own row are needed for a line that reads back with
        // detail. They go in within one runner, and the second is tried only if the first
        // succeeds.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
                       line, parentID, 0, 1.7e9, 1.7e9, e) &&
                   dao.insertShape(line, e);
        })) << error.description();
    }

    // Keeps the order of the list, so comparisons with it also check sorting.
    static std::vector<uint64_t> idsOf(const TRUserDataDAO::ItemList& items) {
        std::vector<uint64_t> ids;
        for (const auto& item : items)
            ids.push_back(item->itemID());
        return ids;
    }

    // Console lines since SetUp, in the order they were written.
    std::vector<std::string> console_;
};

// Each call makes a new list, so lines in one test do not share their coordinates.
std::shared_ptr<TRCoordinateList> twoPointList() {
    TRLocationCoordinate points[] = {{31.2, 121.4}, {31.3, 121.5}};
    return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 2);
}

// ---- One item ----

TEST_F(ReadsTest, FixedCategoriesWithoutRowsAnswerCategoryObjects) {
    for (uint64_t id : {10u, 20u, 11u, 12u}) {
        // Makes sure that the object does not come from a stored row: these IDs have none, yet the
        // read succeeds without an error.
        ASSERT_EQ(countOf(KSFormat("SELECT count(1) FROM t_item WHERE id = %lu", id)), 0u);
        KSError error;
        auto category =
            std::dynamic_pointer_cast<TRUserCategory>(dao()->itemOfIDWithDetail(id, true, &error));
        ASSERT_TRUE(category) << id;
        EXPECT_EQ(category->itemID(), id);
        EXPECT_FALSE(error) << id;
    }
}

TEST_F(ReadsTest, MissingItemAnswersNilWithDataMissingErrorAndLogsTheID) {
    KSError error;
    EXPECT_FALSE(dao()->itemOfIDWithDetail(10999, true, &error));
    ASSERT_TRUE(error);
    // This is the code for missing data. A store without a connection answers with another domain,
    // so callers can tell a missing item from a missing store.
    EXPECT_EQ(error.domain(), "KSSqliteDatabaseError");
    EXPECT_EQ(error.code(), 6);
    EXPECT_TRUE(logged("NO item exists while getting detail of item with ID:10999"));

    KSError none;
    // ID 0 is refused by a logged check on the argument, not reported as a missing row.
    EXPECT_FALSE(dao()->itemOfIDWithDetail(0, true, &none));
    EXPECT_TRUE(logged("itemID != TRItemIDInvalid"));
}

// A store whose damaged file was closed keeps its object with a closed
// connection, and a store object may have none at all: reading an item
// through it, a shortcut's origin among them, answers nil with the store's
// error instead of reaching for the connection.
TEST_F(ReadsTest, ItemsReadWithoutAnOpenConnectionAnswerNilWithTheStoresError) {
    place(10100, 1, "Well");
    item(10101, 1, TRItemTypeShortcut, "Link");
    exec("UPDATE t_item SET shortcut_id = 10100 WHERE id = 10101");
    // Shows that the shortcut reads well while the connection is open, so the failures below come
    // from the connection alone.
    ASSERT_TRUE(dao()->itemOfIDWithDetail(10101, true, nullptr));

    // A shortcut row mapped by a store without a connection keeps no origin.
    auto unconnected = std::make_shared<TRUserDataDAO>();
    // The record set belongs to the open connection, while the object mapping it has none. The
    // shortcut's own columns can be read, but its origin needs a second query, which is not
    // possible.
    auto rs = db()->executeQuery("SELECT * FROM t_item WHERE id = 10101");
    ASSERT_TRUE(rs && rs->next());
    auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(
        unconnected->itemFromRecordSetWithDetail(*rs, true));
    // Closed by hand because the connection it reads from is closed below.
    rs->close();
    ASSERT_TRUE(shortcut);
    EXPECT_FALSE(shortcut->originItem());

    db()->close();
    // Covers both ways of lacking a connection, for the shortcut and for its origin, with and
    // without detail.
    for (TRUserDataDAO* store : {unconnected.get(), dao_.get()}) {
        for (uint64_t id : {10101u, 10100u}) {
            for (bool detail : {true, false}) {
                SCOPED_TRACE(KSFormat("%@ %llu %d", store == dao_.get() ? "closed" : "none",
                                      (unsigned long long)id, int(detail)));
                KSError error;
                EXPECT_FALSE(store->itemOfIDWithDetail(id, detail, &error));
                EXPECT_EQ(error.domain(), TRUserDataDAOErrorDomain);
                EXPECT_EQ(error.code(), TRUserDataDAOErrorNoStore);
            }
        }
        // The fixed categories need no row.
        EXPECT_TRUE(store->itemOfIDWithDetail(1, true, nullptr));
    }
}

TEST_F(ReadsTest, StoredItemComesBackByIDAndByGUID) {
    place(10100, 1, "Well", "W");
    KSError error;
    auto byID =
        std::dynamic_pointer_cast<TRUserPlacemark>(dao()->itemOfIDWithDetail(10100, true, &error));
    ASSERT_TRUE(byID) << error.description();
    EXPECT_EQ(byID->title(), "Well");
    // The label comes from short_name, the title from name.
    EXPECT_EQ(byID->labelText(), "W");

    auto byGUID = dao()->itemOfGUIDWithDetail(std::string("G10100"), false, nullptr);
    ASSERT_TRUE(byGUID);
    EXPECT_EQ(byGUID->itemID(), 10100u);
    // An empty GUID finds nothing, just like an unknown one.
    EXPECT_FALSE(dao()->itemOfGUIDWithDetail(std::string(""), false, nullptr));
    EXPECT_FALSE(dao()->itemOfGUIDWithDetail(std::string("nothing"), false, nullptr));
    // The fixed categories' rows answer the fixed objects.
    auto pins = dao()->itemOfGUIDWithDetail(std::string("TERVIO_CATEGORY_DROPPIN"), false, nullptr);
    // This row is there from the start with ID 3. It answers the category object, not an item
    // built from its columns.
    ASSERT_TRUE(std::dynamic_pointer_cast<TRUserCategory>(pins));
    EXPECT_EQ(pins->itemID(), 3u);
}

TEST_F(ReadsTest, LatestItemOfNameIsTheNewestInsert) {
    item(10100, 1, TRItemTypeCategory, "Same");
    item(10101, 1, TRItemTypeCategory, "Same");
    item(10102, 1, TRItemTypeCategory, "Other");
    // Without this 10101 would be newest, having the higher ID and date. Raising the date of 10100
    // shows that insert_date decides, not the ID.
    exec("UPDATE t_item SET insert_date = 99999 WHERE id = 10100");
    auto latest = dao()->latestItemOfNameAndTypeWithDetail("Same", TRItemTypeCategory, false);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->itemID(), 10100u);
    // An empty name gives no item.
    EXPECT_FALSE(dao()->latestItemOfNameAndTypeSubtypeWithDetail("", TRItemTypeCategory, 0, false));
}

TEST_F(ReadsTest, DetailRowsComeBackOnlyWhenAsked) {
    place(10100, 1, "Well");
    // Moves the place away from the coordinates place() writes, so the values can only have come
    // from the t_place row.
    exec("UPDATE t_place SET latitude = 30.5, longitude = 120.25 WHERE item_id = 10100");
    shape(std::make_shared<TRUserPolyline>(twoPointList()), 10101, 1);

    auto bare =
        std::dynamic_pointer_cast<TRUserPlacemark>(dao()->itemOfIDWithDetail(10100, false, nullptr));
    auto full =
        std::dynamic_pointer_cast<TRUserPlacemark>(dao()->itemOfIDWithDetail(10100, true, nullptr));
    ASSERT_TRUE(bare && full);
    // A read without detail leaves the stored position out, so such an object must not be used for
    // its coordinates.
    EXPECT_NE(bare->recordCoordinate().latlng.latitude, 30.5);
    EXPECT_EQ(full->recordCoordinate().latlng.latitude, 30.5);
    EXPECT_EQ(full->recordCoordinate().latlng.longitude, 120.25);
    // No stored altitude reads as none.
    EXPECT_EQ(full->recordCoordinate().altitude, TRCoordinateAltitudeNone);

    auto line =
        std::dynamic_pointer_cast<TRUserPolyline>(dao()->itemOfIDWithDetail(10101, true, nullptr));
    ASSERT_TRUE(line && line->coordinateList());
    EXPECT_EQ(line->coordinateList()->count(), 2u);

    // A place whose detail row is missing cannot be completed.
    exec("DELETE FROM t_place WHERE item_id = 10100");
    KSError error;
    // With detail, a missing t_place row makes the whole read fail with the missing-data code
    // instead of giving a half-filled place. Without detail the row is not consulted and the same
    // item still reads.
    EXPECT_FALSE(dao()->itemOfIDWithDetail(10100, true, &error));
    EXPECT_EQ(error.code(), 6);
    EXPECT_TRUE(dao()->itemOfIDWithDetail(10100, false, nullptr));
}

// ---- Single values ----

TEST_F(ReadsTest, SingleValuesAndTheirDefaults) {
    place(10100, 1, "Well", "W");
    // None of these IDs has a row of its own. The single-value readers return the column as it
    // stands and do not check what it points to.
    exec("UPDATE t_item SET icon_id = 10400, feature_class_id = 10500, display_mode = 9, "
         "shortcut_id = 10101 WHERE id = 10100");
    exec("UPDATE t_place SET time = 1234.5, altitude = 88 WHERE item_id = 10100");
    place(10102, 1, "Dry");
    // Gives the store a row without a GUID, which the existItemGUID check with nullopt below
    // depends on.
    exec("UPDATE t_item SET guid = NULL WHERE id = 10102");

    EXPECT_EQ(dao()->itemTypeOfID(10100), 2u);
    EXPECT_EQ(dao()->itemTypeOfID(0), 0u);
    EXPECT_TRUE(dao()->isPlaceOfItemID(10100));
    EXPECT_FALSE(dao()->isPlaceOfItemID(1));
    EXPECT_EQ(dao()->insertDateOfItemID(10100), 10100.0);
    // A missing row gives no date at all, where most ID readers answer 0.
    EXPECT_FALSE(dao()->insertDateOfItemID(10999));
    EXPECT_TRUE(dao()->isVisibleOfItemID(10100));
    EXPECT_EQ(dao()->itemIDOfGUID(std::string("G10100")), 10100u);
    // Asking for the ID of a nil GUID gives 0 even though 10102 has none; only existItemGUID looks
    // for such rows.
    EXPECT_EQ(dao()->itemIDOfGUID(std::nullopt), 0u);
    EXPECT_EQ(dao()->itemGUIDOfID(10100), "G10100");
    EXPECT_EQ(dao()->itemGUIDOfID(0), std::nullopt);
    EXPECT_EQ(dao()->iconIDOfItemID(10100), 10400u);
    EXPECT_EQ(dao()->labelTextOfItemID(10100), "W");
    EXPECT_EQ(dao()->featureClassIDOfItemID(10100), 10500u);
    EXPECT_EQ(dao()->originItemIDOfShortcutItemID(10100), 10101u);
    // The stored 9 wins over the default 5, which is used only when the item is missing, as in the
    // next line.
    EXPECT_EQ(dao()->displayModeOfItemIDDefaultValue(10100, 5), 9u);
    EXPECT_EQ(dao()->displayModeOfItemIDDefaultValue(10999, 5), 5u);
    EXPECT_EQ(dao()->parentIDOfItemID(10100), 1u);
    EXPECT_EQ(dao()->parentIDOfItemID(0), 0u);
    EXPECT_EQ(dao()->altitudeOfPlaceID(10100), 88.0);
    EXPECT_EQ(dao()->altitudeOfPlaceID(10102), -100000.0); // stored NULL
    // ID 0 answers the same number as a stored NULL, so callers cannot tell the two apart.
    EXPECT_EQ(dao()->altitudeOfPlaceID(0), -100000.0);
    EXPECT_EQ(dao()->timestampOfPlaceID(10100), 1234.5);
    EXPECT_EQ(dao()->timestampOfPlaceID(10102), 0.0);
    EXPECT_TRUE(dao()->existItemOfID(10100));
    EXPECT_FALSE(dao()->existItemOfID(10999));
    EXPECT_TRUE(dao()->existItemGUID(std::string("G10100")));
    // A nil GUID asks whether some row has none.
    EXPECT_TRUE(dao()->existItemGUID(std::nullopt));
    // Both places are direct children of category 1.
    EXPECT_EQ(dao()->subitemCountOfItemID(1), 2u);
    EXPECT_EQ(dao()->countOfItemsForType(TRItemTypePlacemark), 2u);
    // Annotation type 30 is what place() writes to t_place, so type 3 below counts none.
    EXPECT_EQ(dao()->countOfPlaceForType(30), 2u);
    EXPECT_EQ(dao()->countOfPlaceForType(3), 0u);
}

TEST_F(ReadsTest, NoteIsTheTextOfSystemPropertyTwo) {
    place(10100, 1, "Well");
    // The cast stores the text as a blob, the form in which the property writers keep values.
    exec("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (10100, 2, "
         "CAST('deep water' AS BLOB))");
    EXPECT_EQ(dao()->noteOfItemID(10100), "deep water");
    EXPECT_EQ(dao()->noteOfItemID(1), std::nullopt);
}

TEST_F(ReadsTest, ItemStoreInterfaceAnswersThroughTheSharedStore) {
    place(10100, 1, "Well");
    exec("UPDATE t_item SET icon_id = 10400 WHERE id = 10100");
    // These calls are static and take no store object, yet see rows written through the fixture's
    // connection: both use the same shared store.
    EXPECT_EQ(TRItemStore::sharedIconIDOfItemID(10100), 10400u);
    EXPECT_EQ(TRItemStore::sharedParentIDOfItemID(10100), 1u);
    KSError error;
    auto item = TRItemStore::sharedItemOfIDWithDetailAndLayerStyleApplied(10100, &error);
    ASSERT_TRUE(item) << error.description();
    EXPECT_EQ(item->title(), "Well");
    EXPECT_FALSE(TRItemStore::sharedItemOfIDWithDetailAndLayerStyleApplied(10999, &error));
    EXPECT_EQ(error.code(), 6);
}

// ---- Children ----

TEST_F(ReadsTest, ChildrenInSiblingOrderAndNoneForIDsWithoutStoredChildren) {
    // The order_idx values 2, 1 and 3 differ from the ID order, so the expected lists show that
    // siblings are sorted by order_idx.
    item(10100, 1, TRItemTypeCategory, "Second", 2);
    place(10101, 1, "First");
    // place() has no order argument, so it is set afterwards.
    exec("UPDATE t_item SET order_idx = 1 WHERE id = 10101");
    item(10102, 1, TRItemTypeShortcut, "Third", 3);
    exec("UPDATE t_item SET shortcut_id = 10101 WHERE id = 10102");

    for (uint64_t id : {0u, 10u, 11u, 20u}) {
        // For these IDs the answer is nil, not an empty list, so callers have to test it before
        // use.
        EXPECT_FALSE(dao()->subitemsOfItemIDShouldBeTypesWithDetail(id, {}, true)) << id;
        EXPECT_FALSE(dao()->subitemsIDAndTypeOfIDShouldBeTypes(id, {})) << id;
        EXPECT_FALSE(dao()->subitemsOfItemIDShouldBeTypeAndSubtypesWithDetail(id, 2, {}, false))
            << id;
    }
    auto children = dao()->subitemsOfItemIDShouldBeTypesWithDetail(1, {}, false);
    ASSERT_TRUE(children);
    // An empty type set means any type.
    EXPECT_EQ(idsOf(*children), (std::vector<uint64_t>{10101, 10100, 10102}));
    auto places = dao()->subitemsOfItemIDShouldBeTypesWithDetail(1, {TRItemTypePlacemark}, true);
    ASSERT_TRUE(places);
    EXPECT_EQ(idsOf(*places), (std::vector<uint64_t>{10101}));

    auto pairs = dao()->subitemsIDAndTypeOfIDShouldBeTypes(1, {1, 1001});
    ASSERT_TRUE(pairs);
    // Each pair is ID and type, still in sibling order: the category with order 2 before the
    // shortcut with order 3.
    EXPECT_EQ(*pairs, (std::vector<TRUserDataDAO::IDAndType>{{10100, 1}, {10102, 1001}}));
    EXPECT_EQ(dao()->subItemIDsOfID(1), (std::vector<uint64_t>{10101, 10100, 10102}));
    EXPECT_FALSE(dao()->subItemIDsOfID(0));
    // The result is a set, so it carries no sibling order.
    EXPECT_EQ(dao()->subitemIDsOfItemIDShouldBeTypes(1, {2, 1001}),
              (platform::IndexSet{10101, 10102}));
}

TEST_F(ReadsTest, SubitemCountWithWantedAndExcludedTypes) {
    item(10100, 1, TRItemTypeCategory, "A");
    place(10101, 1, "B");
    place(10102, 1, "C");
    item(10103, 1, TRItemTypeShortcut, "D");
    struct Case {
        // An empty set on either side sets no condition.
        TRUserDataDAO::TypeSet types, notTypes;
        uint64_t count;
    } cases[] = {
        {{}, {}, 4}, {{2}, {}, 2}, {{1, 2}, {2}, 1}, {{}, {2}, 2}, {{}, {1, 2, 1001}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dao()->subitemCountOfItemIDShouldBeTypesButNotBeTypes(1, c.types, c.notTypes),
                  c.count);
}

TEST_F(ReadsTest, DropPinsAreSortedLettersFirstSearchResultsInSiblingOrder) {
    place(10100, 3, "p", "2");
    place(10101, 3, "p", "B");
    place(10102, 3, "p", "A");
    place(10103, 4, "second");
    place(10104, 4, "first");
    exec("UPDATE t_item SET order_idx = 1 WHERE id = 10104");
    // Sorted by label with letters before digits: A, B, 2. That is the reverse of both ID and
    // sibling order, so neither could give this result by chance.
    EXPECT_EQ(idsOf(dao()->allDropPins()), (std::vector<uint64_t>{10102, 10101, 10100}));
    // Search results under category 4 follow order_idx, 1 for 10104 and 10103 for the other.
    EXPECT_EQ(idsOf(dao()->allSearchResults()), (std::vector<uint64_t>{10104, 10103}));
}

TEST_F(ReadsTest, AllFeatureClassesInRowOrder) {
    // Inserted with the higher ID first and with names that sort the other way, so only ordering
    // by ID gives the expected list.
    item(10102, 1, TRItemTypeFeatureClass, "Pipes");
    item(10100, 1, TRItemTypeFeatureClass, "Wells");
    item(10101, 1, TRItemTypeCategory, "Not a class");
    std::vector<uint64_t> ids;
    for (const auto& featureClass : dao()->allFeatureClasses())
        ids.push_back(featureClass->itemID());
    EXPECT_EQ(ids, (std::vector<uint64_t>{10100, 10102}));
}

// ---- Ancestors ----

TEST_F(ReadsTest, ParentsRunFromTheTopDown) {
    item(10100, 1, TRItemTypeCategory, "Top");
    item(10101, 10100, TRItemTypeCategory, "Middle");
    place(10102, 10101, "Leaf");

    EXPECT_EQ(idsOf(dao()->parentsOfItemID(10100)), (std::vector<uint64_t>{1}));
    // The item itself is not part of its list, which starts at the root and ends with the direct
    // parent.
    EXPECT_EQ(idsOf(dao()->parentsOfItemID(10102)), (std::vector<uint64_t>{1, 10100, 10101}));
    // A fixed category without a row and ID 0 have no ancestors to list.
    EXPECT_TRUE(dao()->parentsOfItemID(20).empty());
    EXPECT_TRUE(dao()->parentsOfItemID(0).empty());
    EXPECT_EQ(idsOf(dao()->parentsOfItemIDWithDetailMustBeType(10102, false, 1)),
              (std::vector<uint64_t>{1, 10100, 10101}));

    // A row that is its own parent ends the walk.
    item(10103, 10103, TRItemTypeCategory, "Loop");
    // Without this stop the walk up would never end. The item's only parent is itself, so nothing
    // is listed.
    EXPECT_TRUE(dao()->parentsOfItemID(10103).empty());
    // Rows whose parents run in a circle end where an ancestor comes again.
    item(10104, 10105, TRItemTypeCategory, "Ring A");
    item(10105, 10104, TRItemTypeCategory, "Ring B");
    place(10106, 10104, "On the ring");
    // The walk goes from 10106 to 10104, then 10105, then meets 10104 again and stops. Each
    // ancestor is listed once, the last one reached first.
    EXPECT_EQ(idsOf(dao()->parentsOfItemID(10106)), (std::vector<uint64_t>{10105, 10104}));
}

TEST_F(ReadsTest, ParentOfFixedAndStoredItems) {
    item(10100, 1, TRItemTypeCategory, "Top");
    place(10101, 10100, "Leaf");
    place(10102, 10, "Under recents");
    place(10103, 10998, "Orphan");
    EXPECT_FALSE(dao()->parentOfItemID(0));
    // Category 1 is the root and so has no parent.
    EXPECT_FALSE(dao()->parentOfItemID(1));
    for (uint64_t id : {3u, 4u, 9u, 10u, 11u, 12u})
        EXPECT_EQ(dao()->parentOfItemID(id)->itemID(), 1u) << id;
    EXPECT_EQ(dao()->parentOfItemID(10101)->itemID(), 10100u);
    EXPECT_EQ(dao()->parentOfItemID(10100)->itemID(), 1u);
    // A parent that is a fixed category without a row is still found.
    EXPECT_EQ(dao()->parentOfItemID(10102)->itemID(), 10u);
    // A parent ID that leads to no item gives nil and a log line naming both IDs.
    EXPECT_FALSE(dao()->parentOfItemID(10103));
    EXPECT_TRUE(logged("Can not find parent of id 10998 of item id 10103"));
}

TEST_F(ReadsTest, BuiltInDataIsKnownByItsTopAncestor) {
    item(10100, 9, TRItemTypeCategory, "Bundled");
    place(10101, 10100, "Sample");
    place(10102, 1, "Mine");
    // Place 10101 sits two levels below category 9, so looking at the direct parent would not be
    // enough.
    EXPECT_TRUE(dao()->itemBelongsToBuildInDataWithID(10101));
    EXPECT_FALSE(dao()->itemBelongsToBuildInDataWithID(10102));
}

// ---- Category tree ----

TEST_F(ReadsTest, CategoriesWithIndentLevelInPreOrder) {
    // A and B are given orders 1 and 2, so A's subtree has to be finished before B appears.
    item(10100, 1, TRItemTypeCategory, "A", 1);
    item(10101, 10100, TRItemTypeCategory, "A1", 1);
    item(10102, 1, TRItemTypeCategory, "B", 2);
    place(10103, 10100, "not a category");
    std::vector<std::pair<uint64_t, int64_t>> entries;
    for (const auto& [category, depth] : dao()->getAllCategoriesWithIndentLevel())
        entries.emplace_back(category->itemID(), depth);
    // A1 comes before B although it lies deeper. The number is the distance from the root, which
    // itself is 0, and the place does not appear.
    EXPECT_EQ(entries, (std::vector<std::pair<uint64_t, int64_t>>{
                           {1, 0}, {10100, 1}, {10101, 2}, {10102, 1}}));
}

TEST_F(ReadsTest, CategoriesWithoutMatchingItemsInTheirSubtreeArePruned) {
    item(10100, 1, TRItemTypeCategory, "Has place", 1);
    place(10101, 10100, "Well");
    // Nothing below this branch is a placemark: one child is empty and the other holds only a
    // line. The branch and both children must go.
    item(10102, 1, TRItemTypeCategory, "Empty branch", 2);
    item(10103, 10102, TRItemTypeCategory, "Empty leaf", 1);
    item(10104, 10102, TRItemTypeCategory, "Only lines", 2);
    shape(std::make_shared<TRUserPolyline>(twoPointList()), 10105, 10104);
    // Has no place of its own and is kept only because its subcategory 10107 has one.
    item(10106, 1, TRItemTypeCategory, "Deep", 3);
    item(10107, 10106, TRItemTypeCategory, "Deeper", 1);
    place(10108, 10107, "Spring");

    std::vector<std::pair<uint64_t, std::vector<uint64_t>>> entries;
    for (const auto& [category, items] :
         dao()->getAllCategoriesWithItemsOfTypeAndSubtypes(TRItemTypePlacemark, std::nullopt))
        entries.emplace_back(category->itemID(), idsOf(items));
    // A category's list holds the subcategories that survive pruning as well as its own matching
    // items. That is why the root lists 10100 and 10106, while 10102 is missing both as a child
    // and as an entry.
    EXPECT_EQ(entries, (std::vector<std::pair<uint64_t, std::vector<uint64_t>>>{
                           {1, {10100, 10106}},
                           {10100, {10101}},
                           {10106, {10107}},
                           {10107, {10108}},
                       }));
}

TEST_F(ReadsTest, PrunedTreeKeepsTheRootAndFiltersBySubtype) {
    item(10100, 1, TRItemTypeCategory, "Empty");
    auto empty =
        dao()->getAllCategoriesWithItemsOfTypeAndSubtypes(TRItemTypePlacemark, std::nullopt);
    // The root stays even when nothing matches, so the result is not empty and its first entry can
    // be relied on.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].first->itemID(), 1u);
    EXPECT_TRUE(empty[0].second.empty());

    // With subtypes only items of the type and one of the subtypes match.
    item(10101, 1, TRItemTypeCategory, "Other subtype");
    place(10102, 10100, "Five");
    place(10103, 10101, "Six");
    exec("UPDATE t_item SET subtype = 5 WHERE id = 10102");
    exec("UPDATE t_item SET subtype = 6 WHERE id = 10103");
    std::vector<uint64_t> keys;
    for (const auto& [category, items] : dao()->getAllCategoriesWithItemsOfTypeAndSubtypes(
             TRItemTypePlacemark, platform::IndexSet{5}))
        keys.push_back(category->itemID());
    // Only subtype 5 is asked for, so 10101, whose one place has subtype 6, is pruned.
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 10100}));
    // An empty subtype set is not the same as nullopt: it matches no item and leaves just the
    // root, while nullopt takes every subtype.
    EXPECT_EQ(
        dao()
            ->getAllCategoriesWithItemsOfTypeAndSubtypes(TRItemTypePlacemark, platform::IndexSet{})
            .size(),
        1u);
}

// ---- Items shown at start ----

TEST_F(ReadsTest, StartUpListLeavesOutLinesOfMultiLinesCategoriesAndSteps) {
    item(10100, 1, TRItemTypeCategory, "Shown category");
    place(10101, 10100, "Shown place");
    place(10102, 10100, "Hidden place", "", 0);
    shape(std::make_shared<TRUserMultiPolyline>(), 10103, 10100);
    shape(std::make_shared<TRUserPolyline>(twoPointList()), 10104, 10103);
    shape(std::make_shared<TRUserPolyline>(twoPointList()), 10105, 10100);
    item(10106, 10100, TRItemTypeDirectionStep, "Step");

    std::vector<float> progress;
    auto items = dao()->getAllVisibleItemsOnProgress([&](float rate) { progress.push_back(rate); });
    ASSERT_TRUE(items);
    // The category itself is shown but not listed, 10102 is hidden, and the step 10106 is skipped
    // for its type.
    EXPECT_EQ(idsOf(*items), (std::vector<uint64_t>{10101, 10103, 10105}));
    ASSERT_FALSE(progress.empty());
    // Progress must end at 1 so that a waiting caller sees completion.
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
}

TEST_F(ReadsTest, StartUpListIsNilWhenNothingIsShown) {
    exec("UPDATE t_item SET show_on_map = 0");
    std::vector<float> progress;
    // With nothing shown the answer is nil, and progress still reports 1 once.
    EXPECT_FALSE(dao()->getAllVisibleItemsOnProgress([&](float rate) { progress.push_back(rate); }));
    EXPECT_EQ(progress, (std::vector<float>{1.0f}));
    // An empty callback is allowed.
    EXPECT_FALSE(dao()->getAllVisibleItemsOnProgress({}));
}

// ---- Keyword search ----

TEST_F(ReadsTest, KeywordSearchWithItsConditions) {
    item(10100, 1, TRItemTypeCategory, "Water points");
    place(10101, 10100, "Water well");
    place(10102, 1, "water tower");
    place(10103, 3, "Water pin");
    item(10104, 1, TRItemTypeShortcut, "Water shortcut");
    exec("UPDATE t_item SET shortcut_id = 10101 WHERE id = 10104");
    place(10105, 1, "100% water");
    place(10106, 1, "Dry");

    auto ids = [&](const std::string& keyword, uint64_t limit, uint32_t type, bool pins) {
        // A limit of 0 means no limit and type 0 means any type. Sorting by title is off and the
        // order is not part of these checks, so the IDs are sorted before comparing.
        auto found = idsOf(dao()->itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
            keyword, limit, type, pins, false));
        std::sort(found.begin(), found.end());
        return found;
    };
    // Letter case does not matter. The shortcut 10104 is left out although its title matches, and
    // the pin 10103 appears only when drop pins are asked for.
    EXPECT_EQ(ids("water", 0, 0, false), (std::vector<uint64_t>{10100, 10101, 10102, 10105}));
    EXPECT_EQ(ids("water", 0, 0, true), (std::vector<uint64_t>{10100, 10101, 10102, 10103, 10105}));
    EXPECT_EQ(ids("water", 0, TRItemTypePlacemark, false),
              (std::vector<uint64_t>{10101, 10102, 10105}));
    EXPECT_EQ(ids("water", 2, 0, false).size(), 2u);
    EXPECT_EQ(ids("100%", 0, 0, false), (std::vector<uint64_t>{10105}));
    // The star stands for any run of characters: in "Water well" it covers what lies between a w
    // and an l.
    EXPECT_EQ(ids("w*l", 0, 0, false), (std::vector<uint64_t>{10101}));
    // An empty keyword finds nothing instead of everything.
    EXPECT_TRUE(ids("", 0, 0, true).empty());

    auto sorted = dao()->itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
        "water", 0, TRItemTypePlacemark, false, true);
    ASSERT_EQ(sorted.size(), 3u);
    // The digit sorts before the letters.
    EXPECT_EQ(sorted[0]->title(), "100% water");
}

TEST_F(ReadsTest, MembersOfAGISLayerCarryTheLayerAndItsVisibility) {
    // The layer's own row is enough: the members are read, not the layer.
    item(10100, 1, TRItemTypeGISLayer, "Wells layer", 0, 0);
    place(10101, 10100, "Layer well", "", 1);
    place(10102, 1, "Own well", "", 1);

    auto found = dao()->itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
        "well", 0, TRItemTypePlacemark, false, true);
    // Sorted by title, so "Layer well" comes first and "Own well" second.
    ASSERT_EQ(found.size(), 2u);
    auto member = std::dynamic_pointer_cast<TRUserPlacemark>(found[0]);
    auto own = std::dynamic_pointer_cast<TRUserPlacemark>(found[1]);
    ASSERT_TRUE(member && own);
    // The member was stored as shown but reports the hidden state of its layer. The place outside
    // a layer has layer ID 0 and keeps its own state.
    EXPECT_EQ(member->GISLayerID(), 10100u);
    EXPECT_FALSE(member->isShowOnMap());
    EXPECT_EQ(own->GISLayerID(), 0u);
    EXPECT_TRUE(own->isShowOnMap());

    auto withDetail =
        std::dynamic_pointer_cast<TRUserPlacemark>(dao()->itemOfIDWithDetail(10101, true, nullptr));
    ASSERT_TRUE(withDetail);
    // Reading by ID with detail must give the same layer and visibility as the search.
    EXPECT_EQ(withDetail->GISLayerID(), 10100u);
    EXPECT_FALSE(withDetail->isShowOnMap());

    // The layer draws its members: they are not in the start-up list.
    exec("UPDATE t_item SET show_on_map = 1 WHERE id = 10101");
    exec("UPDATE t_item SET show_on_map = 0 WHERE id = 10100");
    auto shown = dao()->getAllVisibleItemsOnProgress({});
    ASSERT_TRUE(shown);
    EXPECT_EQ(idsOf(*shown), (std::vector<uint64_t>{10102}));
}

// ---- Next free label ----

TEST_F(ReadsTest, NextFreeIntegerLabel) {
    struct Case {
        std::vector<std::string> labels;
        std::optional<std::string> next;
    } cases[] = {
        {{"1", "3", "x"}, "2"},
        {{"1", "2", "3"}, std::nullopt},
        {{}, "1"},
        {{" 2 ", "+1"}, "3"},
    };
    for (const Case& c : cases) {
        // Clears the labels of the previous case. The bound on id keeps the store's fixed rows,
        // and IDs can then start again at 10100.
        exec("DELETE FROM t_place");
        exec("DELETE FROM t_item WHERE id > 10000");
        uint64_t id = 10100;
        for (const std::string& label : c.labels)
            place(id++, 1, "p", label);
        // Gives the lowest number from 1 to 3 not in use, or nothing when all are taken. "x" is
        // not a number and is ignored, while " 2 " and "+1" count as 2 and 1, leaving 3.
        EXPECT_EQ(dao()->nextLabelTextCharacterForAnnotationTypeFromIntegerToInteger(30, 1, 3),
                  c.next)
            << c.labels.size();
    }
    // Labels of another annotation type do not count.
    EXPECT_EQ(dao()->nextLabelTextCharacterForAnnotationTypeFromIntegerToInteger(3, 1, 3), "1");
}

TEST_F(ReadsTest, NextFreeCharacterLabel) {
    place(10100, 1, "p", "A");
    place(10101, 1, "p", "C");
    place(10102, 1, "p", "BB");
    // "BB" does not take up B, because only labels of a single character count. Once a place is
    // labelled B the range from A to C is full.
    EXPECT_EQ(dao()->nextLabelTextCharacterForAnnotationTypeFromCharToChar(30, u'A', u'C'), "B");
    place(10103, 1, "p", "B");
    EXPECT_EQ(dao()->nextLabelTextCharacterForAnnotationTypeFromCharToChar(30, u'A', u'C'),
              std::nullopt);
}

// ---- Capabilities ----

TEST_F(ReadsTest, TypesThatMayHaveSubitems) {
    const std::set<uint64_t> expected{1, 6, 20, 42, 50, 70, 2001};
    EXPECT_EQ(TRUserDataDAO::itemTypesMayHaveSubitems(), expected);
    // The single-type check must agree with the set for each known item type, so a new type with
    // children has to be added to the expected set above too.
    for (uint64_t type : TRAllItemTypes())
        EXPECT_EQ(TRUserDataDAO::itemTypeMayHaveSubitems(uint32_t(type)), expected.count(type) != 0)
            << type;
}

} // namespace
