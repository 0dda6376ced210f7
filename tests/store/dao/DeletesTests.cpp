/*
 * Checks what deleting an item tree takes along and what it leaves behind: detail rows, shortcuts,
 * links, images, files, property values and edit menu slots. The tests mostly build their rows
 * with raw SQL, run the delete through TRUserDataDAO, then look at the tables, the disk, the user
 * defaults and the ID sets the delete filled in. The deletes run inside an update runner, and a
 * false result from its block undoes the database work. A second group of tests turns the private
 * properties of a feature class into public ones and checks which values the members end up with.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "store/dao/PropsTestSupport.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/settings/TRSettingsDAO.h"
#include "store/traversal/TRUserItemTraversal.h"

using namespace tervio::test;

namespace {

// These go straight into t_item.type through addTree, so a wrong number here still compiles and
// simply builds an item of another kind.
constexpr uint32_t kTypeCategory = 1;
constexpr uint32_t kTypeImageOverlay = 30;
constexpr uint32_t kTypeOfflineTiledMap = 40;
constexpr uint32_t kTypeShortcut = 1001;
constexpr uint32_t kTypeDataTable = 10001;

// The file name is the item ID in decimal, so item 10001 maps to "10001" inside the tile cache
// folder. The test that uses it creates the file itself, so this path has to agree with the one
// the delete removes.
std::string tileCachePathOfID(uint64_t itemID) {
    return platform::paths::join(
        platform::paths::join(platform::paths::caches(), "com.kesora.maptile.caches"),
        KSFormat("%llu", itemID));
}

// The six slots of the custom edit menu as stored.
std::vector<uint64_t> editMenuSlots() {
    // A missing defaults key leaves the vector empty. Callers index it with at(), which then
    // throws and fails the test instead of reading past the end.
    std::vector<uint64_t> slots;
    if (auto ids = platform::UserDefaults::standard().arrayForKey("PK_CUSTOM_EDIT_MENU_ITEMIDS"))
        for (const auto& id : *ids)
            slots.push_back(id.uint64Value());
    return slots;
}

// Receives the IDs the delete reports. A deleted item that was hidden on the map belongs in items
// but not in shown. The DAO adds to these sets, so use a fresh one for each delete whose result is
// compared.
struct Deleted {
    platform::IndexSet items, featureClasses, shown;
};

// Fixture for the delete tests. addTree and exec prepare rows without going through the DAO's own
// insert code, deleteItems runs the delete, and itemExists and deletedOrder read the outcome.
class DeletesTest : public PropsStoreTest {
protected:
    void SetUp() override {
        PropsStoreTest::SetUp();
        // Records the order in which item rows go.
        exec("CREATE TEMP TABLE deleted_order (id INTEGER)");
        // A TEMP trigger belongs to the connection that made it and is not written to the store
        // file. It therefore logs a delete only if the DAO works on the same connection as exec.
        // Log rows written in a transaction that is rolled back vanish with it.
        exec("CREATE TEMP TRIGGER log_item_delete AFTER DELETE ON t_item BEGIN "
             "INSERT INTO deleted_order VALUES (old.id); END");
    }

    // Writes a bare item row under parentID, where 1 is the user root. Siblings get different
    // order values so that their sequence is defined.
    void addTree(uint64_t itemID, uint32_t type, uint64_t parentID, int64_t order = 1) {
        exec(KSFormat("INSERT INTO t_item (id, parent_id, type, order_idx) VALUES (%llu, %llu, "
                      "%u, %lld)",
                      itemID, parentID, type, order));
        // Placemarks are the one type that gets a detail row here. Tests that need a t_tiled_map
        // row for an overlay insert it themselves.
        if (type == kTypePlacemark)
            exec(KSFormat("INSERT INTO t_place (item_id, type) VALUES (%llu, 1)", itemID));
    }

    bool itemExists(uint64_t itemID) {
        return db()->queryExist("SELECT 1 FROM t_item WHERE id = ?", itemID);
    }
    // The rowid grows with each logged delete, so sorting by it gives the sequence in which item
    // rows went. The log is not emptied between deletes, so a test that deletes twice would see
    // both runs.
    std::vector<uint64_t> deletedOrder() {
        std::vector<uint64_t> ids;
        auto rs = db()->executeQuery("SELECT id FROM deleted_order ORDER BY rowid");
        // A query that fails gives no result set and so an empty list, which an order check then
        // reports as a mismatch.
        while (rs && rs->next())
            ids.push_back(rs->unsignedIntegerForColumnIndex(0));
        return ids;
    }

    // Deletes the selected items in one update runner.
    bool deleteItems(const std::vector<uint64_t>& ids, Deleted* deleted = nullptr,
                     KSError* error = nullptr, const platform::IndexSet* willBeUpdated = nullptr,
                     KSQuitFlag* quit = nullptr, std::vector<float>* progress = nullptr) {
        // The traversal is built on dao_ before the update starts, while the delete itself runs on
        // the dao that the runner hands to the block.
        auto traversal = TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(ids, dao_);
        // Stays empty when the caller asks for no progress. Otherwise it holds the bare pointer,
        // so the vector must outlive this call.
        KSProgressBlock onProgress;
        if (progress)
            onProgress = [progress](float rate) { progress->push_back(rate); };
        // The result is that of the whole update and not just of the delete: false means that
        // nothing was committed. The quit flag goes to the runner, which passes one on to the
        // block as q.
        return TRUserDataDAO::updateWithQuitBlock(
            quit, error, [&](TRUserDataDAO& dao, KSQuitFlag* q, KSError* e) {
                // Sets the caller did not ask for are passed as null.
                return dao
                    .deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
                        traversal, onProgress, willBeUpdated, deleted ? &deleted->items : nullptr,
                        deleted ? &deleted->featureClasses : nullptr,
                        deleted ? &deleted->shown : nullptr, q, e);
            });
    }
};

// Children go before their parent: selecting 10001 must log 10002, 10003 and then 10001.
TEST_F(DeletesTest, CategoryGoesAfterItsPlacemarks) {
    addTree(10001, kTypeCategory, 1);
    addTree(10002, kTypePlacemark, 10001, 1);
    addTree(10003, kTypePlacemark, 10001, 2);
    // Hiding 10003 is what makes the two sets differ: items gets three IDs, shown only 10001 and
    // 10002.
    exec("UPDATE t_item SET show_on_map = 0 WHERE id = 10003");
    Deleted deleted;
    std::vector<float> progress;
    KSError error;
    ASSERT_TRUE(deleteItems({10001}, &deleted, &error, nullptr, nullptr, &progress))
        << error.description();

    EXPECT_EQ(deletedOrder(), (std::vector<uint64_t>{10002, 10003, 10001}));
    EXPECT_EQ(deleted.items, (platform::IndexSet{10001, 10002, 10003}));
    EXPECT_EQ(deleted.shown, (platform::IndexSet{10001, 10002}));
    EXPECT_TRUE(deleted.featureClasses.empty());
    ASSERT_FALSE(progress.empty());
    // Just the final value is pinned. How many steps are reported before it is left open.
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    // Python opens the store file through a connection of its own, so it sees committed data only.
    // The id > 10000 condition leaves out the fixed categories, which have small IDs.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT COUNT(*) FROM t_item WHERE id > 10000')"
                              ".fetchone()[0], c.execute('SELECT COUNT(*) FROM t_place')"
                              ".fetchone()[0])"),
              "0 0\n");
}

// Shortcuts are found by their target, wherever they stand in the tree, so one selected category
// here takes four items with it.
TEST_F(DeletesTest, ShortcutsOfDeletedItemsGoToo) {
    addTree(10001, kTypeCategory, 1);
    addTree(10002, kTypePlacemark, 10001);
    // One shortcut elsewhere, one inside the deleted category.
    addTree(10010, kTypeShortcut, 1, 2);
    addTree(10011, kTypeShortcut, 10001, 2);
    // Both shortcuts point at the placemark inside the category, not at the selected category.
    // Looking up shortcuts of the selected ID alone would miss them.
    exec("UPDATE t_item SET shortcut_id = 10002 WHERE id IN (10010, 10011)");
    addTree(10020, kTypePlacemark, 1, 3);
    // The link starts at the outside shortcut 10010 and ends at the surviving 10020. It must go as
    // well, so link cleanup has to cover shortcuts that were pulled in, not just the items of the
    // tree. Its ID 10001 belongs to t_link and has nothing to do with item 10001.
    exec("INSERT INTO t_link (id, type, from_item_id, to_item_id) VALUES (10001, 2, 10010, 10020)");

    Deleted deleted;
    KSError error;
    ASSERT_TRUE(deleteItems({10001}, &deleted, &error)) << error.description();
    EXPECT_EQ(deleted.items, (platform::IndexSet{10001, 10002, 10010, 10011}));
    EXPECT_FALSE(itemExists(10010));
    EXPECT_FALSE(itemExists(10011));
    EXPECT_TRUE(itemExists(10020));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_link"), 0u);
}

// Members refer to the class through feature_class_id and are not its children, so they survive
// with that column set to NULL. The rule 10005 is a child and goes with the class.
TEST_F(DeletesTest, DeletedFeatureClassUnbindsItsMembersAndDropsItsPrivateProperties) {
    addTree(10001, kTypeFeatureClass, 1);
    exec("INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES (10001, 111, '5')");
    addTree(10005, kTypeFeatureClassRule, 10001);
    exec("INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES (10005, 111, '6')");
    addTree(10002, kTypePlacemark, 1, 2);
    addTree(10003, kTypePlacemark, 1, 3);
    // A layer is bound to the class too, so the unbinding cannot be limited to placemarks. It has
    // no row in the value list expected at the end.
    addTree(10004, kTypeGISLayer, 1, 4);
    exec("UPDATE t_item SET feature_class_id = 10001 WHERE id IN (10002, 10003, 10004)");
    // The test never sets a value for 10003, so the 'd' it holds at the end can only come from
    // this default, while 10002 keeps its own 'x'.
    DTValue defaultValue = DTValue::stringValueOf("d");
    uint64_t privateID = addProperty("Kind", TRPropertyValueTypeText, 10001, &defaultValue);
    ASSERT_NE(privateID, 0u);
    setValue(10002, privateID, DTValue::stringValueOf("x"));

    Deleted deleted;
    KSError error;
    ASSERT_TRUE(deleteItems({10001}, &deleted, &error)) << error.description();
    EXPECT_EQ(deleted.featureClasses, (platform::IndexSet{10001}));
    EXPECT_EQ(deleted.items, (platform::IndexSet{10001, 10005}));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE feature_class_id IS NOT NULL"), 0u);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property WHERE feature_class_id = 10001"), 0u);
    EXPECT_EQ(countOf(KSFormat("SELECT COUNT(*) FROM t_property_lkp WHERE property_id = %llu",
                               privateID)),
              0u);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property_lkp WHERE item_id = 10001"), 0u);
    // The table must be empty: the style rows of the class and those of its rule both go.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_feature_style_lkp"), 0u);
    // The former members keep their values under a public property.
    EXPECT_EQ(pythonOverStore(
                  "c = sqlite3.connect(path)\n"
                  "print(c.execute(\"SELECT t_property_lkp.item_id, t_property_lkp.value FROM "
                  "t_property, t_property_lkp WHERE t_property.name = 'Kind' AND "
                  "t_property.feature_class_id IS NULL AND t_property_lkp.property_id = "
                  "t_property.id ORDER BY 1\").fetchall())"),
              "[(10002, b'x'), (10003, b'd')]\n");
}

// The image stays while another overlay still refers to it. Deleting 10001 leaves 10002 as a user,
// so the row and the file remain; deleting 10002 removes the last reference and both go.
TEST_F(DeletesTest, SharedImageOfOverlaysGoesWithTheLastOne) {
    addImage(10050, TRUserImageTypeImageOverlay);
    for (uint64_t overlay : {10001, 10002}) {
        addTree(overlay, kTypeImageOverlay, 1, int64_t(overlay));
        exec(KSFormat("UPDATE t_item SET image_id = 10050 WHERE id = %llu", overlay));
        // Each overlay gets its detail row here, so the final count of zero shows that both
        // deletes cleaned the table.
        exec(KSFormat("INSERT INTO t_tiled_map (item_id, type) VALUES (%llu, 1)", overlay));
    }
    KSError error;
    ASSERT_TRUE(deleteItems({10001}, nullptr, &error)) << error.description();
    EXPECT_TRUE(imageRowExists(10050));
    EXPECT_TRUE(imageFileExists(10050));
    ASSERT_TRUE(deleteItems({10002}, nullptr, &error)) << error.description();
    EXPECT_FALSE(imageRowExists(10050));
    EXPECT_FALSE(imageFileExists(10050));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tiled_map"), 0u);
}

// Whether an icon outlives its item depends on its image type and on other users. An item icon
// goes, a thumbnail goes once no other item uses it, and a user icon stays even with no item left
// that uses it.
TEST_F(DeletesTest, IconsGoByTheirKind) {
    struct Case {
        const char* name;
        TRUserImageType type;
        // When true, a second item that is not deleted points at the same icon.
        bool sharedIcon;
        bool iconSurvives;
    } cases[] = {
        {"private icon", TRUserImageTypeItemIcon, false, false},
        {"shared thumbnail", TRUserImageTypeMediaThumbnailIcon, true, true},
        {"own thumbnail", TRUserImageTypeMediaThumbnailIcon, false, false},
        {"user icon", TRUserImageTypeUserIcon, false, true},
    };
    // The cases share one store, and the second item of each case stays in it, so the IDs must
    // keep rising. The first case takes 10001 to 10003, the second 10004 to 10006.
    uint64_t next = 10001;
    for (const Case& c : cases) {
        // Adds the case name to a failure message, since the checks below are the same lines for
        // all four cases.
        SCOPED_TRACE(c.name);
        uint64_t item = next++, other = next++, icon = next++;
        addImage(icon, c.type);
        addTree(item, kTypePlacemark, 1, int64_t(item));
        addTree(other, kTypePlacemark, 1, int64_t(other));
        exec(KSFormat("UPDATE t_item SET icon_id = %llu WHERE id = %llu", icon, item));
        if (c.sharedIcon)
            exec(KSFormat("UPDATE t_item SET icon_id = %llu WHERE id = %llu", icon, other));
        KSError error;
        ASSERT_TRUE(deleteItems({item}, nullptr, &error)) << error.description();
        EXPECT_EQ(imageRowExists(icon), c.iconSurvives);
        EXPECT_EQ(imageFileExists(icon), c.iconSurvives);
    }
}

// Values refer to images and files by ID, so the delete has to look at the values of the remaining
// items before it removes what a deleted value pointed to.
TEST_F(DeletesTest, PhotosAndFilesOfValuesGoWhenNoSurvivorNamesThem) {
    uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
    uint64_t file = addProperty("File", TRPropertyValueTypeFile);
    addTree(10001, kTypeCategory, 1);
    addTree(10002, kTypePlacemark, 10001);
    addTree(10003, kTypePlacemark, 10001, 2);
    addTree(10004, kTypePlacemark, 1, 2);
    addImage(10010);
    addImage(10011);
    addFile(10020, "txt");
    addFile(10021, "pdf");
    // 10010 is shared with the survivor 10004; 10011 and 10020 belong to
    // deleted items only, 10021 also to the survivor.
    setValue(10002, photo, TRPropertyRelationItem::valueOfImageID(10010));
    setValue(10004, photo, TRPropertyRelationItem::valueOfImageID(10010));
    setValue(10003, photo, TRPropertyRelationItem::valueOfImageID(10011));
    setValue(10002, file, TRPropertyRelationItem::valueOfFileID(10020));
    setValue(10003, file, TRPropertyRelationItem::valueOfFileID(10021));
    setValue(10004, file, TRPropertyRelationItem::valueOfFileID(10021));

    KSError error;
    ASSERT_TRUE(deleteItems({10001}, nullptr, &error)) << error.description();
    EXPECT_TRUE(imageRowExists(10010));
    EXPECT_TRUE(imageFileExists(10010));
    EXPECT_FALSE(imageRowExists(10011));
    EXPECT_FALSE(imageFileExists(10011));
    EXPECT_FALSE(fileRowExists(10020));
    EXPECT_TRUE(fileRowExists(10021));
    // The value rows of deleted items go even where the image or file they name stays, as with
    // 10010 and 10021.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property_lkp WHERE item_id <> 10004"), 0u);
}

// A database rollback cannot bring back a removed file or a changed user default. Such work must
// therefore wait until the commit has succeeded. The same item is deleted twice here, first in an
// update that fails and then in one that commits.
TEST_F(DeletesTest, OutsideEffectsWaitForTheCommit) {
    addTree(10001, kTypeImageOverlay, 1);
    exec("INSERT INTO t_tiled_map (item_id, type) VALUES (10001, 1)");
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(
        platform::paths::join(platform::paths::caches(), "com.kesora.maptile.caches"), nullptr));
    // An empty file is enough, because the checks ask only whether the path exists. Its folder has
    // to be there first.
    ASSERT_TRUE(KSFileCreateFileAtPath(tileCachePathOfID(10001), nullptr));
    TRSettingsDAO::sharedDAO().setCustomEditMenuItemAtIndexWithItemID(2, 10001);

    // Deleted, then rolled back by the caller's later failure.
    auto traversal = TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO({10001}, dao_);
    // Keeps the result of the delete apart from that of the update. Without it, a delete that
    // failed by itself would look the same as the rollback this test wants.
    bool deletedInside = false;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        deletedInside =
            dao.deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
                traversal, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, e);
        // The delete has already succeeded at this point; returning false is what makes the runner
        // undo it.
        return false;
    }));
    EXPECT_TRUE(deletedInside);
    EXPECT_TRUE(itemExists(10001));
    EXPECT_TRUE(KSFileExistAtPath(tileCachePathOfID(10001)));
    EXPECT_EQ(editMenuSlots().at(2), 10001u);

    KSError error;
    ASSERT_TRUE(deleteItems({10001}, nullptr, &error)) << error.description();
    EXPECT_FALSE(itemExists(10001));
    EXPECT_FALSE(KSFileExistAtPath(tileCachePathOfID(10001)));
    // The slot is set to 0 and not taken out, so the other slots keep their positions.
    EXPECT_EQ(editMenuSlots().at(2), 0u);
}

// Slots 0, 2 and 4 hold items of the tree and slot 3 an outside shortcut to one of them. All four
// must be cleared, while slot 1 holds 10004, which stands outside the tree.
TEST_F(DeletesTest, EditMenuForgetsEveryItemOfTheTreeAndItsShortcuts) {
    addTree(10001, kTypeCategory, 1);
    addTree(10002, kTypePlacemark, 10001);
    addTree(10003, kTypePlacemark, 10001, 2);
    addTree(10004, kTypePlacemark, 1, 2);
    addTree(10005, kTypeShortcut, 1, 3);
    exec("UPDATE t_item SET shortcut_id = 10002 WHERE id = 10005");
    for (auto [slot, itemID] :
         {std::pair<uint64_t, uint64_t>{0, 10002}, {1, 10004}, {2, 10001}, {3, 10005}, {4, 10003}})
        TRSettingsDAO::sharedDAO().setCustomEditMenuItemAtIndexWithItemID(slot, itemID);

    KSError error;
    ASSERT_TRUE(deleteItems({10001}, nullptr, &error)) << error.description();
    // The survivor is still at index 1, so cleared slots do not close up. Slot 5 was not set in
    // this test and also reads 0.
    EXPECT_EQ(editMenuSlots(), (std::vector<uint64_t>{0, 10004, 0, 0, 0, 0}));
}

// Covers two item types that keep a file of their own in the store folder, and also a selection of
// two separate items in one delete.
TEST_F(DeletesTest, ItemFilesGoWithTheirItems) {
    for (auto [itemID, type] :
         {std::pair<uint64_t, uint32_t>{10001, kTypeOfflineTiledMap}, {10002, kTypeDataTable}}) {
        addTree(itemID, type, 1, int64_t(itemID));
        ASSERT_TRUE(folder().createItemFileOfID(itemID, nullptr));
        // Proves that the file was there, so its absence after the delete means something.
        ASSERT_TRUE(KSFileExistAtPath(folder().itemFilePathOfID(itemID)));
    }
    KSError error;
    ASSERT_TRUE(deleteItems({10001, 10002}, nullptr, &error)) << error.description();
    EXPECT_FALSE(KSFileExistAtPath(folder().itemFilePathOfID(10001)));
    EXPECT_FALSE(KSFileExistAtPath(folder().itemFilePathOfID(10002)));
}

TEST_F(DeletesTest, FailedDetailRowDeleteFailsTheWholeDelete) {
    addTree(10001, kTypeCategory, 1);
    addTree(10002, kTypePlacemark, 10001);
    addTree(10003, kTypePlacemark, 10001, 2);
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open. Rows deleted
    // before it, possibly those of 10002, come back only if the error travels up and the runner
    // rolls back. Refusing the second child and not the first is what gives this case a chance to
    // arise.
    exec("CREATE TEMP TRIGGER refuse_place BEFORE DELETE ON t_place WHEN old.item_id = 10003 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    KSError error;
    EXPECT_FALSE(deleteItems({10001}, nullptr, &error));
    EXPECT_TRUE(error);
    for (uint64_t itemID : {10001, 10002, 10003})
        EXPECT_TRUE(itemExists(itemID)) << itemID;
}

TEST_F(DeletesTest, QuitFlagRollsTheDeleteBack) {
    addTree(10001, kTypeCategory, 1);
    addTree(10002, kTypePlacemark, 10001);
    // The flag is raised before the delete starts, so the update must report failure and leave
    // both rows in place. No error object is passed, so the return value is the only signal.
    KSQuitFlag quit{true};
    EXPECT_FALSE(deleteItems({10001}, nullptr, nullptr, nullptr, &quit));
    EXPECT_TRUE(itemExists(10001));
    EXPECT_TRUE(itemExists(10002));
}

// For an ID in the willBeUpdated set the item row still goes, but the shortcut, the link and the
// menu slot that refer to it stay. Without the set, the same shortcut and link would be deleted
// and the slot set to 0.
TEST_F(DeletesTest, ItemsThatWillBeUpdatedKeepWhatRefersToThem) {
    addTree(10001, kTypePlacemark, 1);
    addTree(10002, kTypePlacemark, 1, 2);
    addTree(10003, kTypeShortcut, 1, 3);
    exec("UPDATE t_item SET shortcut_id = 10001 WHERE id = 10003");
    exec("INSERT INTO t_link (id, type, from_item_id, to_item_id) VALUES (10001, 2, 10001, 10002)");
    TRSettingsDAO::sharedDAO().setCustomEditMenuItemAtIndexWithItemID(0, 10001);

    platform::IndexSet willBeUpdated{10001};
    Deleted deleted;
    KSError error;
    ASSERT_TRUE(deleteItems({10001}, &deleted, &error, &willBeUpdated)) << error.description();
    // The ID is still reported as deleted, and the kept shortcut 10003 is not.
    EXPECT_EQ(deleted.items, (platform::IndexSet{10001}));
    EXPECT_FALSE(itemExists(10001));
    EXPECT_TRUE(itemExists(10003));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_link"), 1u);
    EXPECT_EQ(editMenuSlots().at(0), 10001u);
}

// clearItemBaseDataOfID removes the item row, its detail row, its values and an image that nothing
// else uses. What refers to the item from elsewhere stays, here a link and a menu slot, much as
// for an item in the willBeUpdated set.
TEST_F(DeletesTest, ClearingAnItemsDataKeepsLinksAndSettings) {
    uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
    addTree(10001, kTypePlacemark, 1);
    addTree(10002, kTypePlacemark, 1, 2);
    addImage(10010);
    setValue(10001, photo, TRPropertyRelationItem::valueOfImageID(10010));
    exec("INSERT INTO t_link (id, type, from_item_id, to_item_id) VALUES (10001, 2, 10001, 10002)");
    TRSettingsDAO::sharedDAO().setCustomEditMenuItemAtIndexWithItemID(1, 10001);

    update(
        [](TRUserDataDAO& dao, KSError* error) { return dao.clearItemBaseDataOfID(10001, error); });
    EXPECT_FALSE(itemExists(10001));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_place WHERE item_id = 10001"), 0u);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property_lkp"), 0u);
    EXPECT_FALSE(imageRowExists(10010));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_link"), 1u);
    EXPECT_EQ(editMenuSlots().at(1), 10001u);
}

// Features are ordinary item rows whose parent is the layer, so they follow the same
// children-first order as the contents of a category.
TEST_F(DeletesTest, GISLayerFeaturesGoAsItsChildren) {
    addTree(10001, kTypeGISLayer, 1);
    addTree(10002, kTypePlacemark, 10001);
    addTree(10003, kTypePlacemark, 10001, 2);
    Deleted deleted;
    KSError error;
    ASSERT_TRUE(deleteItems({10001}, &deleted, &error)) << error.description();
    EXPECT_EQ(deletedOrder(), (std::vector<uint64_t>{10002, 10003, 10001}));
    EXPECT_EQ(deleted.items, (platform::IndexSet{10001, 10002, 10003}));
}

// ---- A feature class giving up its private properties

class PrivateToPublicTest : public DeletesTest {
protected:
    // Starts each test with class 10001 and two bound placemarks, 10002 and 10003. The base set-up
    // must run first because addTree writes to the store.
    void SetUp() override {
        DeletesTest::SetUp();
        addTree(10001, kTypeFeatureClass, 1);
        addTree(10002, kTypePlacemark, 1, 2);
        addTree(10003, kTypePlacemark, 1, 3);
        exec("UPDATE t_item SET feature_class_id = 10001 WHERE id IN (10002, 10003)");
    }
    // Loads the private properties of class 10001 as the list that the conversion takes. The query
    // sets no order, so a test with several properties should not rely on their positions.
    TRUserDataDAO::PropertyList privateProperties() {
        TRUserDataDAO::PropertyList list;
        auto rs = db()->executeQuery("SELECT * FROM t_property WHERE feature_class_id = 10001");
        while (rs && rs->next())
            list.push_back(KSSqliteResultSetExt::propertyItem(*rs));
        return list;
    }
};

// When a member has a value under both properties, the public one wins and the private one is
// dropped. A member with just a private value has it moved to the public property.
TEST_F(PrivateToPublicTest, MembersWithAPublicValueKeepIt) {
    TRUserDataDAO::PropertyList publicList;
    // Class ID 0 makes the property public. addProperty also puts it in publicList, which the
    // conversion later gets as the known public properties.
    uint64_t publicID = addProperty("Kind", TRPropertyValueTypeText, 0, nullptr, &publicList);
    setValue(10002, publicID, DTValue::stringValueOf("public"));
    DTValue defaultValue = DTValue::stringValueOf("d");
    uint64_t privateID = addProperty("Kind", TRPropertyValueTypeText, 10001, &defaultValue);
    // The private property took over the public value of 10002 when it was made.
    setValue(10002, publicID, DTValue::stringValueOf("public"));
    // The two texts differ so that the final row shows which one was kept.
    setValue(10002, privateID, DTValue::stringValueOf("private"));

    auto list = privateProperties();
    ASSERT_EQ(list.size(), 1u);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removePrivateCustomPropertiesAllPublicCustomPropertiesQuit(list, publicList,
                                                                              nullptr, error);
    });
    // Still one entry: the private "Kind" was matched to the public one and no second property was
    // made.
    EXPECT_EQ(publicList.size(), 1u);
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT item_id, property_id, value FROM "
                              "t_property_lkp ORDER BY 1').fetchall(),"
                              " c.execute('SELECT COUNT(*) FROM t_property').fetchone()[0])"),
              KSFormat("[(10002, %llu, b'public'), (10003, %llu, b'd')] 1\n", publicID, publicID));
}

TEST_F(PrivateToPublicTest, StoredPublicPropertyIsReusedAndQuitChangesNothing) {
    uint64_t publicID = addProperty("Size", TRPropertyValueTypeNumber);
    uint64_t privateID = addProperty("Size", TRPropertyValueTypeNumber, 10001);
    auto list = privateProperties();

    KSQuitFlag quit{true};
    // Starts empty although a public "Size" is stored, so the conversion has to find that property
    // in the database and add it to the list.
    TRUserDataDAO::PropertyList publicList;
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removePrivateCustomPropertiesAllPublicCustomPropertiesQuit(list, publicList,
                                                                              &quit, error);
    });
    // With the quit flag raised, both the public and the private property are still there. That is
    // also why the list loaded earlier can be used again below.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property"), 2u);

    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removePrivateCustomPropertiesAllPublicCustomPropertiesQuit(list, publicList,
                                                                              nullptr, error);
    });
    ASSERT_EQ(publicList.size(), 1u);
    EXPECT_EQ(publicList[0]->propertyID(), publicID);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property"), 1u);
    // The test sets no values itself, yet two rows stand under the public property, matching the
    // two members, and none are left under the private one.
    EXPECT_EQ(
        countOf(KSFormat("SELECT COUNT(*) FROM t_property_lkp WHERE property_id = %llu", publicID)),
        2u);
    EXPECT_EQ(countOf(KSFormat("SELECT COUNT(*) FROM t_property_lkp WHERE property_id = %llu",
                               privateID)),
              0u);
}

} // namespace

// Selecting the user root deletes what it holds, never its own row or the
// other fixed categories.
TEST_F(DeletesTest, DeletingTheUserRootKeepsTheFixedCategories) {
    addTree(10001, kTypeCategory, 1);
    addTree(10002, kTypePlacemark, 10001);
    addTree(10003, kTypePlacemark, 1, 2);
    Deleted deleted;
    KSError error;
    // ID 1 is the selected root, yet it must not show up in the reported set, which holds just the
    // three items below it.
    ASSERT_TRUE(deleteItems({1}, &deleted, &error)) << error.description();
    EXPECT_EQ(deleted.items, (platform::IndexSet{10001, 10002, 10003}));
    for (uint64_t fixed : {1, 3, 4, 9})
        EXPECT_TRUE(itemExists(fixed)) << fixed;
    // Four rows in total means that the fixed IDs 1, 3, 4 and 9 checked above are all that is
    // left.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), 4u);
}
