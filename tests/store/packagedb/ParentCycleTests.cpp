// Item rows whose parent ids run in a circle (written by a damaged or
// foreign writer, here with the sqlite3 tool): every walk over them ends and
// takes each item once, and no move makes such a circle.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "store/packagedb/PackageDBTestSupport.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace tervio::test {
namespace {

// The user root holds the sound tree 10021 "C" > 10023 "D" > 10024 "E" and
// the placemark 10025 "P" in C. Beside it, out of reach of the root:
//   10001 "S", its own parent, with placemark 10002 and category 10003,
//         which holds placemark 10004;
//   10011 "A" and 10012 "B", each the other's parent, with placemarks
//         10013 in A and 10014 in B.
constexpr const char* kCycleRows =
    "INSERT INTO t_item (id, parent_id, order_idx, type, name, show_on_map) VALUES "
    "(10001, 10001, 1, 1, 'S', 1), (10002, 10001, 2, 2, 'S1', 1), "
    "(10003, 10001, 3, 1, 'S2', 1), (10004, 10003, 1, 2, 'S3', 1), "
    "(10011, 10012, 1, 1, 'A', 1), (10012, 10011, 1, 1, 'B', 1), "
    "(10013, 10011, 2, 2, 'A1', 1), (10014, 10012, 2, 2, 'B1', 1), "
    "(10021, 1, 1, 1, 'C', 1), (10023, 10021, 1, 1, 'D', 1), "
    "(10024, 10023, 1, 1, 'E', 1), (10025, 10021, 2, 2, 'P', 1);"
    "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) "
    "SELECT id, 1, 31, 121, 0 FROM t_item WHERE type = 2;"
    "UPDATE t_sequence SET sequence = 10100 WHERE id = 1;";

class ParentCycleTest : public PackageDBTest {
protected:
    void SetUp() override {
        PackageDBTest::SetUp();
        CommandResult written =
            runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                       shellQuoted(kCycleRows));
        ASSERT_EQ(written.status, 0) << written.output;
    }

    // What the sqlite3 tool prints for a query over the store's file.
    static std::string sqlite3Rows(const std::string& sql) {
        return runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                          shellQuoted(sql))
            .output;
    }

    struct Selection {
        const char* name;
        std::vector<std::pair<uint64_t, uint32_t>> roots;
    };
    static TRUserDataDAO::ItemList rootsOf(const Selection& selection) {
        TRUserDataDAO::ItemList roots;
        for (auto [id, type] : selection.roots)
            roots.push_back(root(id, type));
        return roots;
    }
    // The self-parented category, the circle entered at A, the circle with
    // both of its categories selected.
    static std::vector<Selection> selections() {
        return {{"self", {{10001, kTypeCategory}}},
                {"circle", {{10011, kTypeCategory}}},
                {"both", {{10011, kTypeCategory}, {10012, kTypeCategory}}}};
    }
};

TEST_F(ParentCycleTest, StatisticsAndWalksTakeEachItemOnce) {
    struct Expected {
        uint64_t items;        // every item below and with the selection
        uint64_t places;       // placemarks only
        uint64_t traversal;    // items below the selection's virtual root
        std::string walkOrder; // containers entered by the selection walk
    } expected[] = {
        {4, 2, 4, "10001 10003"},
        {4, 2, 4, "10011 10012"},
        {4, 2, 4, "10011 10012"},
    };
    std::vector<Selection> all = selections();
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        TRUserDataDAO::ItemList roots = rootsOf(all[i]);
        EXPECT_EQ(
            dao()->itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(roots, {}, true, nullptr),
            expected[i].items);
        EXPECT_EQ(dao()->itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(
                      roots, {kTypePlacemark}, false, nullptr),
                  expected[i].places);
        EXPECT_EQ(dao()->typesOfItemsFromRootItems(roots),
                  (TRUserDataDAO::TypeSet{kTypeCategory, kTypePlacemark}));
        EXPECT_TRUE(dao()->hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory({kTypePlacemark},
                                                                                roots, true));
        auto traversal = TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(roots, dao_);
        EXPECT_EQ(traversal->totalChildrenCount(), expected[i].traversal);

        std::string order;
        EXPECT_TRUE(dao()->traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
            traversal, false, nullptr, [&](uint64_t id) {
                order += (order.empty() ? "" : " ") + KSFormat("%llu", (unsigned long long)id);
                return true;
            }));
        EXPECT_EQ(order, expected[i].walkOrder);

        uint64_t visited = 0;
        dao()->traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
            roots, {}, [&](uint64_t, uint32_t, bool*) { ++visited; }, nullptr, nullptr);
        EXPECT_EQ(visited, expected[i].items);
    }
}

// A selection that is no tree cannot be copied as one: export and copy end
// with the error of a missing row and change nothing.
TEST_F(ParentCycleTest, ExportsAndCopiesOfACircleEndWithAnError) {
    std::string before = sqlite3Rows("SELECT * FROM t_item ORDER BY id");
    for (const Selection& selection : selections()) {
        SCOPED_TRACE(selection.name);
        Export exported = exportRoots(rootsOf(selection), std::string("export-") + selection.name);
        EXPECT_FALSE(exported.ok);
        EXPECT_EQ(exported.error.code(), KSSqliteErrorDataMissing);
        // The new file's schema went with the rolled back transaction.
        EXPECT_EQ(rowsIn(exported.path, "SELECT count(*) FROM sqlite_master"), "0\n");

        KSError error;
        EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& store, KSError* e) {
            return store
                .copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
                    rootsOf(selection), 10021, [](float) {}, nullptr, nullptr, nullptr, nullptr, e);
        }));
        EXPECT_EQ(error.code(), KSSqliteErrorDataMissing);
    }
    EXPECT_EQ(sqlite3Rows("SELECT * FROM t_item ORDER BY id"), before);
}

// A category copied into itself or below itself meets its own copy in the
// walk: the copy takes the items that were there before, once.
TEST_F(ParentCycleTest, CopiesIntoTheirOwnSubtreeEnd) {
    struct Case {
        const char* name;
        uint64_t target;
        const char* copies; // name, parent's name, whether the parent is a copy
    } cases[] = {
        {"into itself", 10021, "C|C|0\nD|C|1\nE|D|1\nP|C|1\n"},
        {"into its child", 10023, "C|D|0\nD|C|1\nE|D|1\nP|C|1\n"},
        {"into its grandchild", 10024, "C|E|0\nD|C|1\nE|D|1\nP|C|1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM t_item WHERE id > 10025");
        TRUserDataDAO::ItemList appended;
        update([&](TRUserDataDAO& store, KSError* error) {
            return store
                .copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
                    {root(10021, kTypeCategory)}, c.target, [](float) {}, &appended, nullptr,
                    nullptr, nullptr, error);
        });
        ASSERT_EQ(appended.size(), 1u);
        EXPECT_EQ(sqlite3Rows("SELECT t.name, p.name, p.id > 10025 FROM t_item t JOIN t_item p "
                              "ON p.id = t.parent_id WHERE t.id > 10025 ORDER BY t.name"),
                  c.copies);
    }
}

// The walk of a bulk change enters each category once and changes each
// placemark in it once (categories themselves have no flag to change).
TEST_F(ParentCycleTest, BulkUpdatesReachEachItemOnce) {
    const char* expected[] = {"10002,10004", "10013,10014", "10013,10014"};
    std::vector<Selection> all = selections();
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        exec("UPDATE t_item SET show_on_map = 1 WHERE id > 10000");
        platform::IndexSet changed, notChanged;
        update([&](TRUserDataDAO& store, KSError* error) {
            return store
                .updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                    rootsOf(all[i]), false, [](float) {}, &changed, &notChanged, nullptr, error);
        });
        EXPECT_EQ(idsText(changed), expected[i]);
        EXPECT_TRUE(notChanged.empty());
        EXPECT_EQ(sqlite3Rows("SELECT group_concat(id) FROM (SELECT id FROM t_item WHERE "
                              "show_on_map = 0 ORDER BY id)"),
                  std::string(expected[i]) + "\n");
    }
}

TEST_F(ParentCycleTest, DeletesRemoveTheWholeCircle) {
    struct Case {
        Selection selection;
        std::string deleted;
    } cases[] = {
        {selections()[0], "10001,10002,10003,10004"},
        {selections()[1], "10011,10012,10013,10014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.name);
        platform::IndexSet deleted;
        update([&](TRUserDataDAO& store, KSError* error) {
            return store
                .deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
                    rootsOf(c.selection), [](float) {}, &deleted, nullptr, nullptr, nullptr,
                    nullptr, error);
        });
        EXPECT_EQ(idsText(deleted), c.deleted);
    }
    EXPECT_EQ(sqlite3Rows("SELECT count(*) FROM t_item WHERE id BETWEEN 10001 AND 10014"), "0\n");
    EXPECT_EQ(sqlite3Rows("SELECT count(*) FROM t_place WHERE item_id BETWEEN 10001 AND 10014"),
              "0\n");
    EXPECT_EQ(sqlite3Rows("SELECT id FROM t_item WHERE id > 10000 ORDER BY id"),
              "10021\n10023\n10024\n10025\n");
}

TEST_F(ParentCycleTest, MovesUnderTheItemItselfOrBelowItAreRefused) {
    using Move = std::function<bool(TRUserDataDAO&, KSError*)>;
    struct Case {
        const char* name;
        Move move;
    } refused[] = {
        {"category into itself",
         [](TRUserDataDAO& store, KSError* e) {
             return store.updateItemOfIDParentCategoryID(10021, 10021, e);
         }},
        {"category into its grandchild",
         [](TRUserDataDAO& store, KSError* e) {
             return store.updateItemOfIDParentCategoryID(10021, 10024, e);
         }},
        {"renamed into its child",
         [](TRUserDataDAO& store, KSError* e) {
             return store.updateItemOfIDNameDescriptionParentCategoryID(10021, "C2", "", 10023, e);
         }},
        {"place into itself",
         [](TRUserDataDAO& store, KSError* e) {
             return store
                 .updatePlaceOfIDNameLabelTextIconIDAnnotationTypeDisplayModeParentCategoryID(
                     10025, "P2", std::nullopt, 0, 1, 5, 10025, e);
         }},
        {"moved into its child",
         [](TRUserDataDAO& store, KSError* e) {
             return store.moveItemsToCategoryOfID({root(10021, kTypeCategory)}, 10023, e);
         }},
        {"into a circle it belongs to",
         [](TRUserDataDAO& store, KSError* e) {
             return store.updateItemOfIDParentCategoryID(10011, 10012, e);
         }},
    };
    std::string before =
        sqlite3Rows("SELECT id, parent_id, order_idx, name FROM t_item ORDER BY id");
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        KSError error;
        EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, c.move));
        EXPECT_EQ(error.domain(), TRUserDataDAOErrorDomain);
        EXPECT_EQ(error.code(), TRUserDataDAOErrorMoveBelowItself);
    }
    EXPECT_EQ(sqlite3Rows("SELECT id, parent_id, order_idx, name FROM t_item ORDER BY id"), before);

    // Up the tree, or into a circle from outside it, the moves go on.
    update([](TRUserDataDAO& store, KSError* e) {
        return store.updateItemOfIDParentCategoryID(10024, 10021, e) &&
               store.moveItemsToCategoryOfID({root(10025, kTypePlacemark)}, 10012, e);
    });
    EXPECT_EQ(sqlite3Rows("SELECT id, parent_id FROM t_item WHERE id IN (10024, 10025)"),
              "10024|10021\n10025|10012\n");
}

} // namespace
} // namespace tervio::test
