// Copying items inside the store and turning shortcuts into copies, checked
// on the stored rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/packagedb/PackageDBTestSupport.h"

namespace tervio::test {
namespace {

using CopiesTest = PackageDBTest;

TEST_F(CopiesTest, ACopiedGroupGetsNewIdsAndGUIDsAfterTheLastChild) {
    // The fields run id, type, parent, order, name, GUID and shown. The tree has a place directly
    // in the group and one a level deeper, so the copy has to recurse.
    addRow({10001, kTypeCategory, 1, 1, "Group", std::string("GG")});
    addRow({10002, kTypePlacemark, 10001, 1, "Shown", std::string("G2"), 1});
    addRow({10003, kTypePlacemark, 10001, 2, "Hidden", std::string("G3"), 0});
    addRow({10004, kTypeCategory, 10001, 3, "Nested", std::string("G4")});
    addRow({10005, kTypePlacemark, 10004, 1, "Deep", std::string("G5"), 1});
    addRow({10010, kTypeCategory, 1, 2, "Dest"});
    addRow({10011, kTypePlacemark, 10010, 7, "Last"});
    // A feature class inside the selection, used by a copied place.
    addRow({10020, kTypeFeatureClass, 10001, 4, "Hydrant"});
    exec("UPDATE t_item SET feature_class_id = 10020 WHERE id = 10002");
    // The rows above came with fixed ids, so the sequence is settled before the store hands out
    // its own. The checks rely on every copy getting an id above 10020.
    settleItemSequence(*dao());
    // Taken after the class was assigned and with all columns, so the comparison further down
    // catches any change to an original.
    std::string originals = rows("SELECT * FROM t_item WHERE id <= 10020 ORDER BY id");

    TRUserDataDAO::ItemList appended, shown;
    TRUserDataDAO::FeatureClassList classes;
    update([&](TRUserDataDAO& store, KSError* error) {
        return store
            .copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
                {root(10001, kTypeCategory)}, 10010, {}, &appended, &classes, &shown, nullptr,
                error);
    });

    // Only the copied root is reported here; its descendants are not.
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_GT(appended[0]->itemID(), 10020u);
    EXPECT_EQ(appended[0]->title(), "Group");
    // The class inside the selection is copied as a class of its own.
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_GT(classes[0]->itemID(), 10020u);
    // Inside the copied group the order indexes carry over unchanged, so Hydrant is still 4. The
    // group itself is left out because its index depends on the destination.
    EXPECT_EQ(rows("SELECT i.name, p.name, i.order_idx FROM t_item i JOIN t_item p ON p.id = "
                   "i.parent_id WHERE i.id > 10020 AND i.name <> 'Group' ORDER BY i.name"),
              "Deep,Nested,1 Hidden,Group,2 Hydrant,Group,4 Nested,Group,3 Shown,Group,1\n");
    // The copied root follows the category's last child (gaps are allowed).
    EXPECT_EQ(rows("SELECT parent_id, order_idx > 7 FROM t_item WHERE name = 'Group' AND id > "
                   "10020"),
              "10010,1\n");
    EXPECT_EQ(rows("SELECT name, show_on_map FROM t_item WHERE id > 10020 AND type = 2 ORDER BY "
                   "name"),
              "Deep,1 Hidden,0 Shown,1\n");
    // Every copy has a GUID, and none is the GUID of another item.
    EXPECT_EQ(rows("SELECT count(guid), count(DISTINCT guid) FROM t_item WHERE id > 10020"),
              "6,6\n");
    EXPECT_EQ(rows("SELECT count(*) FROM t_item a JOIN t_item b ON a.guid = b.guid AND a.id <> "
                   "b.id"),
              "0\n");
    EXPECT_EQ(rows("SELECT * FROM t_item WHERE id <= 10020 ORDER BY id"), originals);

    // The list may hold other kinds of item, so only places are picked out, and a set makes their
    // order irrelevant. Hidden was copied too but must not be named here.
    std::set<std::string> shownPlaces;
    for (const auto& item : shown)
        if (std::dynamic_pointer_cast<TRUserPlacemark>(item))
            shownPlaces.insert(item->title().value_or(""));
    EXPECT_EQ(shownPlaces, (std::set<std::string>{"Deep", "Shown"}));
}

// One shortcut points outside the folder and the other to a sibling, so the second copy ends up
// beside its own origin.
TEST_F(CopiesTest, ShortcutsBecomeCopiesInTheirPlaces) {
    addRow({10020, kTypePlacemark, 1, 1, "Origin", std::string("GO")});
    addRow({10030, kTypeCategory, 1, 2, "Folder"});
    addRow({10031, kTypePlacemark, 10030, 1, "First"});
    addRow(
        {.id = 10032, .type = kTypeShortcut, .parentID = 10030, .order = 2, .shortcutID = 10020});
    addRow({10033, kTypePlacemark, 10030, 3, "Third", std::string("GT")});
    addRow(
        {.id = 10034, .type = kTypeShortcut, .parentID = 10030, .order = 4, .shortcutID = 10033});
    settleItemSequence(*dao());
    // The object carries just the id of the stored shortcut row and its origin, which is what the
    // call is given to work from.
    auto shortcutTo = [](uint64_t id, uint64_t originID) {
        auto shortcut = std::make_shared<TRUserShortcut>();
        shortcut->setItemID(id);
        shortcut->setOriginItem(root(originID, kTypePlacemark));
        return shortcut;
    };

    TRUserDataDAO::ItemList copies, shown;
    TRUserDataDAO::FeatureClassList classes;
    std::vector<float> progress;
    update([&](TRUserDataDAO& store, KSError* error) {
        return store
            .cloneLinkOnShortcutsToCategoryOfIDOnProgressRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
                {shortcutTo(10032, 10020), shortcutTo(10034, 10033)}, 10030,
                [&](float rate) { progress.push_back(rate); }, &copies, &classes, &shown, nullptr,
                error);
    });

    ASSERT_EQ(copies.size(), 2u);
    // The copies take over indexes 2 and 4 from the shortcuts, and type 2 shows they are real
    // placemarks. Third appears twice, as the origin at 3 and its copy at 4.
    EXPECT_EQ(rows("SELECT name, order_idx, type FROM t_item WHERE parent_id = 10030 ORDER BY "
                   "order_idx"),
              "First,1,2 Origin,2,2 Third,3,2 Third,4,2\n");
    EXPECT_EQ(rows("SELECT count(*) FROM t_item WHERE id IN (10032, 10034)"), "0\n");
    // The NULL test comes first because comparing NULL with a text gives NULL; this way a missing
    // GUID yields 0.
    EXPECT_EQ(rows(KSFormat("SELECT guid IS NOT NULL AND guid <> 'GO' FROM t_item WHERE id = %llu",
                            (unsigned long long)copies[0]->itemID())),
              "1\n");
    EXPECT_EQ(rows("SELECT parent_id, guid FROM t_item WHERE id = 10020"), "1,GO\n");

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    // With two shortcuts, finishing the first reports one half. 0.5 is exact in a float, so
    // searching for the very value works.
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), 0.5f) != progress.end());
}

} // namespace
} // namespace tervio::test
