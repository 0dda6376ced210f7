/*
 * Checks the bulk operations that start from a list of root items: showing and hiding, display
 * mode, icon, feature class binding, a generic walk with a callback, and deleting. Tests lay out
 * rows with known ids, call the DAO inside an update runner or directly, and then compare the
 * collected id sets and the rows read back by SQL. Rows inserted by the fixture start with an
 * update_date of 0, so a later date proves a write and a 0 proves that the row was left alone.
 * Shortcuts, layer members and hidden items get the closest attention, because the operations
 * treat them differently from ordinary children.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "store/bulkops/BulkOpsTestSupport.h"

namespace tervio::test {
namespace {

using ItemList = TRUserDataDAO::ItemList;

// The helper root() looks up an item class by its type number and calls its make function. Without
// the registration a GIS layer root would fail that lookup and come back null.
class BulkUpdatesTest : public BulkOpsTest {
protected:
    void SetUp() override {
        BulkOpsTest::SetUp();
        // Selected GIS layers need the layer's item class.
        TRMapRegisterDownloadAndGISLayerItemClasses();
    }
};

// ---- Show on map

TEST_F(BulkUpdatesTest, HidingAGroupHidesItsTreeAndTheLayerButNotTheLayersMembers) {
    addSelectionScene();
    KSError error;
    ASSERT_TRUE(run(
        [&](TRUserDataDAO& dao, KSError* e) {
            // Categories are walked through but not written: 10001 and 10004 keep flag 1 and date
            // 0, while 10005, two levels down, ends as 0 with a new date.
            return dao.updateShowOnMapOfItem(false, root(10001, kTypeCategory), e);
        },
        &error))
        << error.description();
    // Layer members keep their flag; the shortcut's origin (outside the
    // category) is hidden, the shortcut row is not touched; 10003 was hidden
    // already and is not written.
    EXPECT_EQ(rows("SELECT id, show_on_map, update_date > 0 FROM t_item WHERE id > 10000 "
                   "ORDER BY id"),
              "10001,1,0 10002,0,1 10003,0,0 10004,1,0 10005,0,1 10006,0,1 10007,1,0 10008,1,0 "
              "10009,1,0 10010,0,1\n");
}

// 10003 is the one item the scene adds as hidden, so showing it is a real change. The date query
// would list any further row that was written along with it.
TEST_F(BulkUpdatesTest, ShowingOneItemWritesThatRowOnly) {
    addSelectionScene();
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateShowOnMapOfItem(true, root(10003, kTypePlacemark), e);
    }));
    EXPECT_EQ(rows("SELECT id FROM t_item WHERE id > 10000 AND update_date > 0"), "10003\n");
    EXPECT_EQ(rows("SELECT show_on_map FROM t_item WHERE id = 10003"), "1\n");
}

TEST_F(BulkUpdatesTest, HidingHiddenItemsReportsThemNotChangedAndWritesNothing) {
    addSelectionScene();
    // Sets the flag by plain SQL and leaves update_date at 0, so the final count of dated rows
    // measures the call alone.
    exec("UPDATE t_item SET show_on_map = 0");
    // An unchanged shortcut is listed under its own id, 10009, and its origin 10010 does not
    // appear. When a shortcut does lead to a change, the origin's id is collected instead.
    platform::IndexSet changed, notChanged;
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                {root(10001, kTypeCategory)}, false, {}, &changed, &notChanged, nullptr, e);
    }));
    EXPECT_TRUE(changed.empty());
    // Categories cannot be shown and are neither; the layer's members are
    // not visited; the shortcut stands for its hidden origin.
    EXPECT_EQ(notChanged, (platform::IndexSet{10002, 10003, 10005, 10006, 10009}));
    EXPECT_EQ(rows("SELECT count(*) FROM t_item WHERE id > 10000 AND update_date > 0"), "0\n");
}

TEST_F(BulkUpdatesTest, ASelectedLayerChangesItselfNotItsMembers) {
    addSelectionScene();
    platform::IndexSet changed, notChanged;
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                {root(10006, kTypeGISLayer)}, false, {}, &changed, &notChanged, nullptr, e);
    }));
    EXPECT_EQ(changed, platform::IndexSet{10006});
    EXPECT_TRUE(notChanged.empty());
    // 10003 is in the result because the scene adds it hidden. The members 10007 and 10008 are
    // missing from it, so hiding the layer did not reach their own flags.
    EXPECT_EQ(rows("SELECT id FROM t_item WHERE show_on_map = 0 ORDER BY id"), "10003 10006\n");
}

TEST_F(BulkUpdatesTest, AMissingRowFailsWithDataMissingAndTheRunnerKeepsNothing) {
    addSelectionScene();
    KSError error;
    EXPECT_FALSE(run(
        [&](TRUserDataDAO& dao, KSError* e) {
            // The valid root comes before the missing one, so the failure arises after 10002 has
            // had its turn in the list.
            return dao
                .updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                    {root(10002, kTypePlacemark), root(19999, kTypePlacemark)}, false, {}, nullptr,
                    nullptr, nullptr, e);
        },
        &error));
    EXPECT_EQ(error.domain(), KSSqliteDatabaseErrorDomain);
    EXPECT_EQ(error.code(), KSSqliteErrorDataMissing);
    // Flag 1 and date 0 show that nothing done for 10002 survived the failed runner. The date
    // prints as 0.0 because the column holds real numbers.
    EXPECT_EQ(rows("SELECT show_on_map, update_date FROM t_item WHERE id = 10002"), "1,0.0\n");
}

TEST_F(BulkUpdatesTest, ASetQuitFlagAnswersNoWithoutErrorAndWritesNothing) {
    addSelectionScene();
    // The flag is set before the call starts. The method is called on the DAO directly, so the
    // answer and the error checked below are its own and not the runner's.
    KSQuitFlag quit{true};
    KSError error;
    bool ok =
        dao()
            ->updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                {root(10002, kTypePlacemark)}, false, {}, nullptr, nullptr, &quit, &error);
    EXPECT_FALSE(ok);
    // An empty error is how a caller tells a requested stop from a failure, as both answer false.
    EXPECT_FALSE(error);
    EXPECT_EQ(rows("SELECT show_on_map FROM t_item WHERE id = 10002"), "1\n");
}

TEST_F(BulkUpdatesTest, ProgressCountsTheLayerButNotItsMembersAndEndsAtOne) {
    addSelectionScene();
    std::vector<float> reports;
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                {root(10001, kTypeCategory)}, false, [&](float rate) { reports.push_back(rate); },
                nullptr, nullptr, nullptr, e);
    }));
    ASSERT_FALSE(reports.empty());
    // The walk does not enter the layer, so a total that included its two members would leave the
    // last rate below one.
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);
}

// ---- Shortcuts act on their origin

TEST_F(BulkUpdatesTest, AShortcutRootChangesItsOriginAndCollectsTheOriginsID) {
    // Wraps three operations in one signature, so the same checks run for each: the change lands
    // on origin 10010, its id is the one collected, and shortcut row 10009 stays as it was.
    struct Case {
        const char* name;
        std::function<bool(TRUserDataDAO&, const ItemList&, platform::IndexSet*, KSError*)> run;
        const char* originRow; // show_on_map, display_mode, icon_id of 10010
    };
    const Case cases[] = {
        {"hide",
         [](TRUserDataDAO& dao, const ItemList& roots, platform::IndexSet* changed, KSError* e) {
             return dao
                 .updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                     roots, false, {}, changed, nullptr, nullptr, e);
         },
         "0,-,0"},
        {"display mode",
         [](TRUserDataDAO& dao, const ItemList& roots, platform::IndexSet* changed, KSError* e) {
             // The mask 0x20 is 32. The origin has no mode stored, which counts as 5, so setting
             // the bit gives 5 + 32 = 37.
             return dao
                 .updatePlacesFromRootItemsDisplayModeMaskEnableOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                     roots, 0x20, true, {}, changed, nullptr, nullptr, e);
         },
         "1,37,0"},
        {"icon",
         [](TRUserDataDAO& dao, const ItemList& roots, platform::IndexSet* changed, KSError* e) {
             // Setting an icon also makes sure that bit 1 of the display mode is set. The origin's
             // missing mode counts as 5, which has that bit already, so 5 is what gets stored
             // beside icon 12.
             return dao
                 .updatePlacesFromRootItemsIconIDOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                     roots, 12, {}, changed, nullptr, nullptr, e);
         },
         "1,5,12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store and the scene uses fixed ids, so the previous case's rows have
        // to go before they are inserted again. The rows with low ids stay.
        exec("DELETE FROM t_item WHERE id > 10000");
        addSelectionScene();
        platform::IndexSet changed;
        KSError error;
        ASSERT_TRUE(
            run([&](TRUserDataDAO& dao,
                    KSError* e) { return c.run(dao, {root(10009, kTypeShortcut)}, &changed, e); },
                &error))
            << error.description();
        EXPECT_EQ(changed, platform::IndexSet{10010});
        EXPECT_EQ(rows("SELECT show_on_map, display_mode, icon_id FROM t_item WHERE id = 10010"),
                  std::string(c.originRow) + "\n");
        EXPECT_EQ(rows("SELECT show_on_map, display_mode, icon_id, update_date FROM t_item "
                       "WHERE id = 10009"),
                  "1,-,0,0.0\n");
    }
}

// ---- Display mode and icon of places

TEST_F(BulkUpdatesTest, DisplayModeStartsFromFiveWhereNoneIsStored) {
    // The expected values follow from setting bit 2: a missing mode gives 5 + 2 = 7, 1 gives 3,
    // 0x40 (64) gives 66, and 2 has the bit already, so its row counts as not changed.
    struct Case {
        uint64_t id;
        std::optional<int64_t> stored;
        const char* after;
        bool changed;
    };
    // Setting bit 2 on each: NULL reads as 5 (bits 1 and 4).
    const Case cases[] = {
        {10011, std::nullopt, "7", true},
        {10012, 1, "3", true},
        {10013, 2, "2", false},
        {10014, 0x40, "66", true},
    };
    ItemList roots;
    for (const Case& c : cases) {
        add({c.id, kTypePlacemark, 1, 1, c.stored});
        roots.push_back(root(c.id, kTypePlacemark));
    }
    add({10015, kTypePolyline, 1, 1});
    roots.push_back(root(10015, kTypePolyline));
    platform::IndexSet changed, shown;
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .updatePlacesFromRootItemsDisplayModeMaskEnableOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                roots, 2, true, {}, &changed, &shown, nullptr, e);
    }));
    for (const Case& c : cases) {
        EXPECT_EQ(rows("SELECT display_mode FROM t_item WHERE id = " + std::to_string(c.id)),
                  std::string(c.after) + "\n")
            << c.id;
        EXPECT_EQ(changed.count(c.id), c.changed ? 1u : 0u) << c.id;
    }
    // The four places were added with their show flag on, so each changed one must be in the shown
    // set as well.
    EXPECT_EQ(shown, changed);
    // The line is not a place: not written.
    EXPECT_EQ(rows("SELECT display_mode, update_date FROM t_item WHERE id = 10015"), "-,0.0\n");

    // Clearing bit 1 of a NULL mode leaves 4.
    add({10016, kTypePlacemark, 1, 0});
    // The operation adds ids to the sets it is given, so they are emptied before the second call;
    // otherwise the ids of the first would still be in them.
    changed.clear();
    shown.clear();
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .updatePlacesFromRootItemsDisplayModeMaskEnableOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                {root(10016, kTypePlacemark)}, 1, false, {}, &changed, &shown, nullptr, e);
    }));
    EXPECT_EQ(rows("SELECT display_mode FROM t_item WHERE id = 10016"), "4\n");
    EXPECT_EQ(changed, platform::IndexSet{10016});
    EXPECT_TRUE(shown.empty()); // hidden
}

TEST_F(BulkUpdatesTest, IconReplacesAndDeletesAnOwnIconOnceNoPlaceUsesIt) {
    // Image 20 is the icon to be set; 21, 22 and 23 are the ones being replaced. Their types and
    // their remaining users decide which of them may be deleted.
    addImage(20, TRUserImageTypeUserIcon);
    addImage(21, TRUserImageTypeItemIcon);
    addImage(22, TRUserImageTypeMediaThumbnailIcon);
    addImage(23, TRUserImageTypeItemIcon);
    // After id and type, the values are parent, show flag, display mode and icon id: 10012 below
    // lies under item 1, is shown, has mode 0 and uses icon 21.
    add({10011, kTypePlacemark, 1, 1, 1, 20}); // already the icon, flag 1 set
    add({10012, kTypePlacemark, 1, 1, 0, 21}); // own icon used by nobody else
    add({10013, kTypePlacemark, 1, 1, 1, 22}); // thumbnail shared with 10014
    add({10014, kTypePlacemark, 1, 1, 1, 22}); // not in the selection
    add({10015, kTypePlacemark, 1, 1, 0, 20}); // the icon, flag 1 missing
    add({10016, kTypePlacemark, 1, 1, 1, 23});
    add({10017, kTypePlacemark, 1, 1, 1, 23}); // the two share 23, both selected
    platform::IndexSet changed;
    KSError error;
    ASSERT_TRUE(run(
        [&](TRUserDataDAO& dao, KSError* e) {
            // 10011 needs no write, as both its icon and its flag are right already. 10015 has the
            // right icon but mode 0, so it counts as changed for the flag alone.
            return dao
                .updatePlacesFromRootItemsIconIDOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                    {root(10011, kTypePlacemark), root(10012, kTypePlacemark),
                     root(10013, kTypePlacemark), root(10015, kTypePlacemark),
                     root(10016, kTypePlacemark), root(10017, kTypePlacemark)},
                    20, {}, &changed, nullptr, nullptr, e);
        },
        &error))
        << error.description();
    EXPECT_EQ(changed, (platform::IndexSet{10012, 10013, 10015, 10016, 10017}));
    EXPECT_EQ(rows("SELECT id, icon_id, display_mode FROM t_item WHERE id > 10010 ORDER BY id"),
              "10011,20,1 10012,20,1 10013,20,1 10014,22,1 10015,20,1 10016,20,1 10017,20,1\n");
    // Image 21 loses its only user and goes. 23 goes too, but only once both 10016 and 10017 have
    // moved to the new icon. 22 stays because 10014, outside the selection, still uses it.
    EXPECT_EQ(rows("SELECT id FROM t_image WHERE id BETWEEN 20 AND 23 ORDER BY id"), "20 22\n");
    EXPECT_FALSE(imageFileExists(21));
    EXPECT_FALSE(imageFileExists(23));
    EXPECT_TRUE(imageFileExists(22));
}

// ---- The generic walk

TEST_F(BulkUpdatesTest, TheCallbackSeesRootsFirstAndCategoriesOpenedButNothingInsideOtherKinds) {
    addSelectionScene();
    std::vector<std::string> visits;
    platform::IndexSet changed, notChanged, shown;
    ASSERT_TRUE(
        dao()
            ->updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                {root(10001, kTypeCategory), root(10010, kTypePlacemark)},
                [&](bool isRoot, uint64_t itemID, uint32_t itemType, uint64_t* changedID,
                    bool* didChange, bool* ignored, KSError*) {
                    // A star marks the visits flagged as roots. The order is depth first: 10005
                    // comes right after its category 10004 and before 10006, and the second root
                    // follows once the first tree is done.
                    visits.push_back(KSFormat("%s%lu", isRoot ? "*" : "", itemID));
                    *didChange = itemID == 10003 || itemID == 10002;
                    *ignored = itemType == kTypeCategory;
                    // Reports the change of 10002 under another id, as is needed when one item
                    // stands for another. The id sets then have to list 10010 and not 10002.
                    if (itemID == 10002)
                        *changedID = 10010;
                    return true;
                },
                {}, &changed, &notChanged, &shown, nullptr, nullptr));
    EXPECT_EQ(visits, (std::vector<std::string>{"*10001", "10002", "10003", "10004", "10005",
                                                "10006", "10009", "*10010"}));
    // 10010 ends up in two sets: as changed, in the name of 10002, and as not changed through its
    // own visit as a root. The categories 10001 and 10004 are in none, because the callback marked
    // them as ignored.
    EXPECT_EQ(changed, (platform::IndexSet{10003, 10010}));
    EXPECT_EQ(shown, platform::IndexSet{10010}); // 10003 is hidden
    EXPECT_EQ(notChanged, (platform::IndexSet{10005, 10006, 10009, 10010}));
}

TEST_F(BulkUpdatesTest, ACallbackThatFailsEndsTheWalkWithItsError) {
    addSelectionScene();
    std::vector<uint64_t> visited;
    KSError error;
    EXPECT_FALSE(
        dao()
            ->updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                {root(10001, kTypeCategory)},
                [&](bool, uint64_t itemID, uint32_t, uint64_t*, bool*, bool*, KSError* e) {
                    visited.push_back(itemID);
                    // Failing at the third visit leaves 10004 and the items after it unvisited,
                    // which the exact list below confirms.
                    if (itemID != 10003)
                        return true;
                    // The callback fills in the error itself, and the walk must hand it to the
                    // caller with its code unchanged.
                    KSSetError(e, KSError("Test", 3));
                    return false;
                },
                {}, nullptr, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(visited, (std::vector<uint64_t>{10001, 10002, 10003}));
    EXPECT_EQ(error.code(), 3);
}

// ---- Feature class

TEST_F(BulkUpdatesTest, AClassBindsThePlacesBelowTheRootsAndTheCallersOwnObjects) {
    constexpr uint64_t kClassID = 30001;
    // The class exists twice under one id: as a row in the store and as the object below, which
    // carries the preferred type and the base style and is made known to the shared manager.
    addItem(kClassID, kTypeFeatureClass);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setItemID(kClassID);
    featureClass->setPreferType(TRFeatureClassPreferTypePoint);
    featureClass->baseStyleValues() = {{110, platform::Value(false)}, {120, platform::Value(true)}};
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({featureClass});

    // Real places (the class reads them whole), in a category and behind a
    // shortcut; a line in the category cannot take a point class.
    add({10500, kTypeCategory});
    // Adds a complete placemark through the DAO with display mode 5 and returns its object. It is
    // shown unless its parent is 1, so the place in the category is visible and the shortcut's
    // origin is hidden.
    auto addPlace = [&](uint64_t parentID) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setDisplayMode(1 | 4);
        placemark->setShowOnMap(parentID != 1);
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(placemark, parentID, e);
        });
        return placemark;
    };
    uint64_t inside = addPlace(10500)->itemID();
    auto origin = addPlace(1);
    add({10600, kTypePolyline, 10500});
    add({10601, kTypeShortcut, 1, 1, std::nullopt, 0, origin->itemID()});
    auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(root(10601, kTypeShortcut));
    // A second object for the same stored place, with nothing but its id set. It plays the part of
    // an object the caller already holds, and the binding must update it as well as the row.
    auto originObject = std::make_shared<TRUserPlacemark>();
    originObject->setItemID(origin->itemID());
    shortcut->setOriginItem(originObject);

    platform::IndexSet changed, notChanged, shown;
    std::map<uint64_t, TRStyleDictionary> styles;
    KSError error;
    ASSERT_TRUE(run(
        [&](TRUserDataDAO& dao, KSError* e) {
            // The three flags follow the order in the method's name: bind the class, do not remove
            // the original tags, do not apply a title.
            return dao
                .updateItemsFromRootItemsUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToStyleChangedByValuesQuit(
                    {root(10500, kTypeCategory), shortcut}, featureClass, true, false, false, {},
                    &changed, &notChanged, &shown, &styles, nullptr, e);
        },
        &error))
        << error.description();
    // The manager is shared by the whole process, so the class is taken out again before later
    // tests run.
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({});

    EXPECT_EQ(changed, (platform::IndexSet{inside, origin->itemID()}));
    EXPECT_EQ(shown, platform::IndexSet{inside}); // the origin is hidden
    // Unlike the show and hide operations, this one does list the category as not changed. The
    // line is listed because it does not fit a point class, and the shortcut is absent because its
    // origin was changed in its place.
    EXPECT_EQ(notChanged, (platform::IndexSet{10500, 10600}));
    EXPECT_EQ(styles.size(), 2u);
    EXPECT_EQ(originObject->associatedClassID(), kClassID);
    // Both places go from mode 5 to 6: bit 1 is cleared, bit 2 is set and bit 4 stays. The line
    // and the shortcut's own row keep NULL in both columns, printed as a dash.
    EXPECT_EQ(rows(KSFormat("SELECT id, feature_class_id, display_mode FROM t_item WHERE id IN "
                            "(%lu, %lu, 10600, 10601) ORDER BY id",
                            inside, origin->itemID())),
              KSFormat("%lu,30001,6 %lu,30001,6 10600,-,- 10601,-,-\n", inside, origin->itemID()));
}

// ---- Deletes

TEST_F(BulkUpdatesTest, DeletingRootItemsDeletesTheirSubtreesAndReportsShownOnes) {
    addSelectionScene();
    // Added with its show flag off, so it must appear among the deleted items and the deleted
    // classes but not among the shown ones.
    add({10020, kTypeFeatureClass, 1, 0});
    platform::IndexSet deleted, classes, shown, changed;
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
                {root(10004, kTypeCategory), root(10003, kTypePlacemark),
                 root(10020, kTypeFeatureClass)},
                {}, &deleted, &classes, &shown, &changed, nullptr, e);
    }));
    EXPECT_EQ(deleted, (platform::IndexSet{10003, 10004, 10005, 10020}));
    EXPECT_EQ(classes, platform::IndexSet{10020});
    // Shown goes by the flag stored in the row, so category 10004 counts along with its place
    // 10005, while 10003 and the class were hidden.
    EXPECT_EQ(shown, (platform::IndexSet{10004, 10005}));
    EXPECT_TRUE(changed.empty());

    // One item: the layer and its members go with the category, the
    // shortcut's origin outside it stays.
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        // Works on what the first delete left: 10001 with its place 10002, the layer and its two
        // members, and the shortcut 10009. Deleting a shortcut does not delete the place it points
        // to.
        return dao.deleteItem(root(10001, kTypeCategory), e);
    }));
    EXPECT_EQ(rows("SELECT id FROM t_item WHERE id > 10000 ORDER BY id"), "10010\n");
    // And a deleted origin takes its shortcuts along.
    add({10030, kTypeShortcut, 1, 1, std::nullopt, 0, 10010});
    // Only the origin is named as a root, yet the count must drop to 0, so shortcut 10030 cannot
    // be left pointing to a row that is gone.
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao.deleteItem(root(10010, kTypePlacemark), e);
    }));
    EXPECT_EQ(rows("SELECT count(*) FROM t_item WHERE id > 10000"), "0\n");
}

} // namespace
} // namespace tervio::test
