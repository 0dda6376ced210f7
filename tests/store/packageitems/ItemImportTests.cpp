// Importing the items of a package store into the shared store: rows with
// new ids, references translated, GUIDs kept unique, tags, links, shortcuts,
// visibility and order.

#include "store/packageitems/PackageItemsTestSupport.h"

namespace tervio::test {
namespace {

class ItemImportTest : public PackageItemsTest {
protected:
    // A category with two placemarks (tagged, linked, one with a text value)
    // under the package's user root.
    void addTripScene() {
        addItem({20001, 1, 1, 1, "Trip", "G-TRIP"});
        addItem({20002, kTypePlacemark, 20001, 1, "A", "G-A"});
        addItem({20003, kTypePlacemark, 20001, 2, "B", "G-B"});
        addTag(*package_, 20002, 20001, "red");
        addTag(*package_, 20002, 20002, "blue");
        addTag(*package_, 20003, 20001, "red");
        addProperty(*package_, 20001, "Note", TRPropertyValueTypeText);
        addValue(*package_, 20002, 20001,
                 blobOf(TRPropertyItem::valueWithFormattedStringOfValueType(
                     "hello", TRPropertyValueTypeText)));
        pexec("INSERT INTO t_link (id, type, from_item_id, to_item_id) VALUES "
              "(20001, 1, 20002, 20003)");
        setPackageSequences();
    }
};

TEST_F(ItemImportTest, ItemsArriveWithNewIdsAndTheirReferencesTranslated) {
    addTripScene();
    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();

    EXPECT_EQ(rows("SELECT id, guid, parent_id, order_idx, type, name FROM t_item WHERE id > "
                   "10000 ORDER BY id"),
              "10001,G-TRIP,1,1,1,Trip 10002,G-A,10001,1,2,A 10003,G-B,10001,2,2,B");
    EXPECT_EQ(rows("SELECT item_id, latitude FROM t_place ORDER BY item_id"),
              "10002,30.02 10003,30.03");
    EXPECT_EQ(rows("SELECT t_tag_lkp.item_id, t_tag.tag FROM t_tag_lkp, t_tag WHERE "
                   "t_tag.id = t_tag_lkp.tag_id ORDER BY 1, 2"),
              "10002,blue 10002,red 10003,red");
    EXPECT_EQ(rows("SELECT type, from_item_id, to_item_id FROM t_link"), "1,10002,10003");
    EXPECT_EQ(rows("SELECT p.name, CAST(l.value AS TEXT) FROM t_property_lkp l, t_property p "
                   "WHERE l.property_id = p.id AND l.item_id = 10002"),
              "Note,hello");
    EXPECT_EQ(imported.items,
              (TRUserDataDAO::IDMap{{20001, 10001}, {20002, 10002}, {20003, 10003}}));
    // The sequences go on after the largest ids.
    EXPECT_EQ(rows("SELECT id, sequence FROM t_sequence WHERE id IN (1, 4, 5) ORDER BY id"),
              "1,10004 4,10003 5,10002");
    ASSERT_FALSE(imported.progress.empty());
    EXPECT_FLOAT_EQ(imported.progress.back(), 1.0f);
    auto appended = KSDictionary::appendedRootItems(imported.results);
    ASSERT_EQ(appended->size(), 1u);
    EXPECT_EQ((*appended)[0]->itemID(), 10001u);
}

// The second import without GUID matching must not break the unique GUID
// index: the copies take GUIDs of their own.
TEST_F(ItemImportTest, ImportedTwiceWithoutMatchingGivesTwoCopiesWithDistinctGUIDs) {
    addTripScene();
    ASSERT_TRUE(importPackage({}).ok);
    Import second = importPackage({});
    ASSERT_TRUE(second.ok) << second.error.description();

    EXPECT_EQ(rows("SELECT id, guid, parent_id, name FROM t_item WHERE id > 10003 ORDER BY id"),
              "10004,D7L10004,1,Trip 10005,D7L10005,10004,A 10006,D7L10006,10004,B");
    EXPECT_EQ(rows("SELECT COUNT(DISTINCT guid), COUNT(*) FROM t_item WHERE id > 10000"), "6,6");
    // Tags are reused by their text, links made anew between the copies.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_tag"), "2");
    EXPECT_EQ(rows("SELECT from_item_id, to_item_id FROM t_link ORDER BY id"),
              "10002,10003 10005,10006");
}

TEST_F(ItemImportTest, TagsAreReusedByTextAndEmptyTagsAreDropped) {
    update([&](TRUserDataDAO& dao, KSError* error) {
        uint64_t tagID = 0;
        return dao.addTagIdTo(std::string("red"), &tagID, error);
    });
    uint64_t redID = countOf("SELECT id FROM t_tag WHERE tag = 'red'");
    addItem({20002, kTypePlacemark, 1, 1, "A"});
    addTag(*package_, 20002, 20001, "red");
    addTag(*package_, 20002, 20002, "green");
    addTag(*package_, 20002, 20003, "");
    setPackageSequences();

    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT t_tag.id, t_tag.tag FROM t_tag_lkp, t_tag WHERE t_tag.id = "
                   "t_tag_lkp.tag_id ORDER BY t_tag.tag"),
              idText(redID + 1) + ",green " + idText(redID) + ",red");
}

// A link the package holds once however many of its ends are imported; a
// link to an item left behind does not come along.
TEST_F(ItemImportTest, LinksComeAlongOnceAndOnlyBetweenImportedItems) {
    addItem({20001, kTypePlacemark, 1, 1, "A"});
    addItem({20002, kTypePlacemark, 1, 2, "B"});
    addItem({20003, kTypePlacemark, 1, 3, "Left"});
    pexec("INSERT INTO t_link (id, type, from_item_id, to_item_id) VALUES (20001, 1, 20001, "
          "20002), (20002, NULL, 20002, 20001), (20003, 4, 20001, 20003)");
    setPackageSequences();

    Import imported = importPackage({.selection = std::vector<uint64_t>{20001, 20002}});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT id, type, from_item_id, to_item_id FROM t_link ORDER BY id"),
              "10001,1,10001,10002 10002,1,10002,10001");
}

struct ShortcutCase {
    const char* name;
    uint64_t target;      // the shortcut's target in the package
    bool targetExists;    // whether the package holds it
    const char* shortcut; // the shortcut's row after the import
};

class ShortcutImportTest : public ItemImportTest,
                           public ::testing::WithParamInterface<ShortcutCase> {};

// Only the category is selected: the target lies outside the selection.
TEST_P(ShortcutImportTest, ShortcutTargetsComeAlongOrTheShortcutGoes) {
    const ShortcutCase& c = GetParam();
    addItem({20001, 1, 1, 1, "Folder"});
    addItem({20002, 1001, 20001, 1, "Link", std::nullopt, 1, c.target});
    if (c.targetExists)
        addItem({c.target, kTypePlacemark, 1, 5, "Target"});
    setPackageSequences();

    Import imported = importPackage({.selection = std::vector<uint64_t>{20001}});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT id, parent_id, shortcut_id, name FROM t_item WHERE id > 10000 ORDER BY "
                   "id"),
              c.shortcut);
    ASSERT_FALSE(imported.progress.empty());
    EXPECT_FLOAT_EQ(imported.progress.back(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortcutImportTest,
                         ::testing::Values(
                             // The target is pulled into the target category.
                             ShortcutCase{
                                 "outside", 20009, true,
                                 "10001,1,-,Folder 10002,10001,10003,Link 10003,1,-,Target"},
                             // The package does not hold it: the shortcut goes.
                             ShortcutCase{"missing", 20009, false, "10001,1,-,Folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemImportTest, ShortcutToAnItemImportedLaterIsFixedUp) {
    addItem({20001, 1001, 1, 1, "Link", std::nullopt, 1, 20003});
    addItem({20002, 1, 1, 2, "Folder"});
    addItem({20003, kTypePlacemark, 20002, 1, "Target"});
    setPackageSequences();
    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT id, parent_id, shortcut_id FROM t_item WHERE id > 10000 ORDER BY id"),
              "10001,1,10003 10002,1,- 10003,10002,-");
}

struct VisibilityCase {
    uint16_t visibility;
    const char* shown; // show_on_map of: root placemark, placemark in a category (stored 0),
                       // member of a GIS layer
};

class VisibilityTest : public ItemImportTest,
                       public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(VisibilityTest, ItemsInCategoriesGetTheVisibilityOthersNone) {
    addItem({20001, kTypePlacemark, 1, 1, "Root", std::nullopt, 1});
    addItem({20002, 1, 1, 2, "Folder", std::nullopt, 1});
    addItem({20003, kTypePlacemark, 20002, 1, "Inner", std::nullopt, 0});
    addItem({20004, kTypeGISLayer, 1, 3, "Layer", std::nullopt, 1});
    addItem({20005, kTypePlacemark, 20004, 1, "Member", std::nullopt, 1});
    setPackageSequences();

    Import imported = importPackage({.visibility = GetParam().visibility});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT ifnull(show_on_map, '-') FROM t_item WHERE name IN ('Root', 'Inner', "
                   "'Member') ORDER BY id"),
              GetParam().shown);
    // The items to show are those stored as shown.
    std::string shownIDs;
    for (const auto& item : *KSDictionary::showOnMapItems(imported.results))
        shownIDs += (shownIDs.empty() ? "" : " ") + idText(item->itemID());
    EXPECT_EQ(shownIDs, rows("SELECT id FROM t_item WHERE show_on_map = 1 ORDER BY id"));
}

INSTANTIATE_TEST_SUITE_P(Cases, VisibilityTest,
                         ::testing::Values(VisibilityCase{0, "0 0 -"}, VisibilityCase{1, "1 1 -"},
                                           VisibilityCase{2, "1 0 -"}));

// A non-negative order of an imported tiled map is raised by the target's
// top order (0 when it has none); only one that would then equal the top
// goes one above it. Negative orders (below the base map) stay; a missing
// one counts as 1.
TEST_F(ItemImportTest, TiledMapOrdersAreRaisedByTheTargetsTopOrder) {
    struct Case {
        const char* name;
        std::vector<const char*> targetOrders;
        const char* imported; // orders of the package's maps 20001 .. 20005 after the import
    } cases[] = {
        // Package orders: 0, 1, 2, NULL, -2.
        {"maps at 3 and 7", {"3", "7"}, "8 8 9 8 -2"},
        {"one map at 5", {"5"}, "6 6 7 6 -2"},
        {"maps below the base map only", {"-1"}, "0 1 2 1 -2"},
        {"no maps", {}, "0 1 2 1 -2"},
    };
    const char* packageOrders[] = {"0", "1", "2", "NULL", "-2"};
    for (uint64_t i = 0; i < 5; ++i) {
        uint64_t id = 20001 + i;
        addItem({id, 30, 1, int64_t(i + 1), "Overlay"});
        pexec(KSFormat("INSERT INTO t_tiled_map (item_id, zorder, type) VALUES (%llu, %@, 30)",
                       (unsigned long long)id, packageOrders[i]));
    }
    setPackageSequences();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM t_tiled_map");
        exec("DELETE FROM t_item WHERE id > 10000 OR id BETWEEN 500 AND 509");
        for (size_t i = 0; i < c.targetOrders.size(); ++i) {
            exec(KSFormat("INSERT INTO t_item (id, parent_id, order_idx, type, name) VALUES "
                          "(%llu, 1, %llu, 30, 'Old')",
                          (unsigned long long)(500 + i), (unsigned long long)(i + 1)));
            exec(KSFormat("INSERT INTO t_tiled_map (item_id, zorder, type) VALUES (%llu, %@, 30)",
                          (unsigned long long)(500 + i), c.targetOrders[i]));
        }
        Import imported = importPackage({.visibility = 0});
        ASSERT_TRUE(imported.ok) << imported.error.description();
        std::string orders;
        for (uint64_t i = 0; i < 5; ++i) {
            auto target = imported.items.find(20001 + i);
            ASSERT_NE(target, imported.items.end());
            orders += (orders.empty() ? "" : " ") +
                      rows(KSFormat("SELECT zorder FROM t_tiled_map WHERE item_id = %llu",
                                    (unsigned long long)target->second));
        }
        EXPECT_EQ(orders, c.imported);
        // The maps the target had keep their orders.
        std::string kept;
        for (const char* order : c.targetOrders)
            kept += (kept.empty() ? "" : " ") + std::string(order);
        EXPECT_EQ(rows("SELECT zorder FROM t_tiled_map WHERE item_id < 10000 ORDER BY item_id"),
                  kept);
    }
}

// A matched category keeps its place and the sub-items the target gave it;
// the package's sub-items follow them. A matched leaf is replaced in place.
TEST_F(ItemImportTest, GUIDSyncReplacesMatchedItemsInPlace) {
    addItem({20001, 1, 1, 1, "Trip", "G-TRIP"});
    addItem({20002, kTypePlacemark, 20001, 1, "A", "G-A"});
    setPackageSequences();
    ASSERT_TRUE(importPackage({}).ok);
    // The user moves the category and adds an item of his own to it.
    exec("INSERT INTO t_item (id, parent_id, order_idx, type, name) VALUES (600, 1, 1, 1, "
         "'Other')");
    exec("UPDATE t_item SET parent_id = 600, order_idx = 4 WHERE id = 10001");
    exec("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name) VALUES (10003, 'MINE', "
         "10001, 2, 2, 'Mine')");
    exec("INSERT INTO t_place (item_id, type, latitude, longitude) VALUES (10003, 1, 1, 1)");
    exec("UPDATE t_sequence SET sequence = 10004 WHERE id = 1");
    // The package changed: A renamed, C added.
    pexec("UPDATE t_item SET name = 'A2' WHERE id = 20002");
    addItem({20003, kTypePlacemark, 20001, 2, "C", "G-C"});

    Import synced = importPackage({.sync = true});
    ASSERT_TRUE(synced.ok) << synced.error.description();
    EXPECT_EQ(rows("SELECT id, guid, parent_id, order_idx, name FROM t_item WHERE id > 10000 "
                   "ORDER BY id"),
              "10001,G-TRIP,600,4,Trip 10002,G-A,10001,1,A2 10003,MINE,10001,2,Mine "
              "10004,G-C,10001,4,C");
    EXPECT_EQ(*KSDictionary::updatedItemIDs(synced.results), (platform::IndexSet{10001, 10002}));
    EXPECT_TRUE(KSDictionary::deletedItemIDs(synced.results)->empty());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_place"), "3");
}

// A matched item that is no container is deleted with its sub-items and
// written again under its id; its old sub-items are reported deleted and
// are no longer matched, so their GUIDs are free for the new ones.
TEST_F(ItemImportTest, GUIDSyncRewritesAMatchedLeafWithItsSubItems) {
    addItem({20001, 6, 1, 1, "Lines", "G-LINES"});
    addItem({20002, 3, 20001, 1, "L1", "G-L1"});
    setPackageSequences();
    ASSERT_TRUE(importPackage({.visibility = 0}).ok);
    pexec("UPDATE t_item SET name = 'L1b' WHERE id = 20002");
    addItem({20003, 3, 20001, 2, "L2", "G-L2"});

    Import synced = importPackage({.sync = true, .visibility = 0});
    ASSERT_TRUE(synced.ok) << synced.error.description();
    EXPECT_EQ(rows("SELECT id, guid, parent_id, name FROM t_item WHERE id > 10000 ORDER BY id"),
              "10001,G-LINES,1,Lines 10003,G-L1,10001,L1b 10004,G-L2,10001,L2");
    EXPECT_EQ(*KSDictionary::updatedItemIDs(synced.results), (platform::IndexSet{10001}));
    EXPECT_EQ(*KSDictionary::deletedItemIDs(synced.results), (platform::IndexSet{10002}));
    EXPECT_EQ(rows("SELECT item_id FROM t_shape ORDER BY item_id"), "10001 10003 10004");
}

// GUIDs of items that are not matched stay the package's unless taken;
// an empty GUID gets one of the target.
TEST_F(ItemImportTest, GUIDsOfNewItemsAreThePackagesUnlessTakenOrEmpty) {
    exec("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name) VALUES (700, 'TAKEN', "
         "1, 1, 1, 'Mine')");
    addItem({20001, 1, 1, 1, "Free", "FREE"});
    addItem({20002, 1, 1, 2, "Taken", "TAKEN"});
    addItem({20003, 1, 1, 3, "Empty", ""});
    setPackageSequences();
    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT id, guid FROM t_item WHERE id > 10000 ORDER BY id"),
              "10001,FREE 10002,D7L10002 10003,D7L10003");
}

// A package written on this device brings GUIDs of the form the store
// makes: a GUID made for one item must not take the one another brings.
TEST_F(ItemImportTest, MadeGUIDsAvoidTheOnesThePackageBrings) {
    addItem({20001, 1, 1, 1, "Nameless", ""});
    addItem({20002, 1, 1, 2, "Bringer", "D7L10001"});
    setPackageSequences();
    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT id, guid, name FROM t_item WHERE id > 10000 ORDER BY id"),
              "10001,D7L10001_2,Nameless 10002,D7L10001,Bringer");
}

// A source without any GUID (a file import's scratch store): every copy
// gets the one the target makes, past a GUID of that form it already holds.
TEST_F(ItemImportTest, ItemsOfASourceWithoutGUIDsTakeTheTargetsOwn) {
    exec("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name) VALUES (700, "
         "'D7L10002', 1, 1, 1, 'Mine')");
    addItem({20001, 1, 1, 1, "First"});
    addItem({20002, 1, 1, 2, "Second"});
    addItem({20003, 1, 1, 3, "Third"});
    setPackageSequences();
    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT id, guid, name FROM t_item WHERE id > 10000 ORDER BY id"),
              "10001,D7L10001,First 10002,D7L10002_2,Second 10003,D7L10003,Third");
}

TEST_F(ItemImportTest, QuitStopsTheImportAndNothingStays) {
    addItem({20001, kTypePlacemark, 1, 1, "A"});
    setPackageSequences();
    KSQuitFlag quit{true};
    Import imported = importPackage({.quit = &quit});
    EXPECT_FALSE(imported.ok);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_item WHERE id > 10000"), "0");
}

// Detail rows are copied value by value: every column of the package's row
// arrives with its type and bytes (python3's sqlite3 reads both stores),
// only the item id is the new one.
TEST_F(ItemImportTest, DetailRowsArriveAsThePackageHoldsThem) {
    addItem({20001, 1, 1, 1, "Trip"});
    addItem({20002, kTypePlacemark, 20001, 1, "A"});
    addItem({20003, kTypePlacemark, 20001, 2, "B"});
    addItem({20004, 3, 20001, 3, "Line"});
    addItem({20005, 6, 20001, 4, "Lines"});
    addItem({20006, 3, 20001, 5, "Empty"});
    // Every kind of value a column can hold: NULL, integers past 32 bits,
    // reals, a text where a number belongs, a blob, an empty blob.
    pexec("UPDATE t_place SET altitude = NULL, time = 1.5e9, label_color = 4294967295, "
          "icon_scale = 2.25, label_scale = 'big' WHERE item_id = 20002");
    pexec("UPDATE t_place SET altitude = -12.5, coord_type = 1, icon_rotate = x'00ff' WHERE "
          "item_id = 20003");
    pexec("UPDATE t_shape SET coordinates = x'0102030405060708', zorder = 3 WHERE item_id = 20004");
    pexec("UPDATE t_shape SET coordinates = x'', line_width = 0.1 WHERE item_id = 20005");
    pexec("UPDATE t_shape SET line_color = NULL, fill_color = -1 WHERE item_id = 20006");
    setPackageSequences();
    // Hidden: the rows alone are compared, not the items read back to show.
    Import imported = importPackage({.visibility = 0});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    ASSERT_EQ(imported.items.size(), 6u);

    std::string packagePath = testHome() + "/package/data.sdb";
    std::string mapping;
    for (const auto& [sourceID, targetID] : imported.items)
        mapping += KSFormat("%llu:%llu,", (unsigned long long)sourceID,
                            (unsigned long long)targetID);
    std::string compared = pythonOverStore(
        "ids = dict(tuple(int(x) for x in p.split(':')) for p in '" + mapping +
        "'.strip(',').split(','))\n"
        "t = sqlite3.connect(path)\n"
        "s = sqlite3.connect('" + packagePath + "')\n"
        "out = []\n"
        "for table in ('t_place', 't_shape'):\n"
        "    cols = [r[1] for r in s.execute('PRAGMA table_info(%s)' % table)]\n"
        "    sql = 'SELECT ' + ', '.join(cols + ['typeof(%s)' % c for c in cols]) + "
        "' FROM ' + table\n"
        "    src = sorted([ids[r[0]]] + list(r[1:]) for r in s.execute(sql))\n"
        "    dst = sorted(list(r) for r in t.execute(sql + ' WHERE item_id > 10000'))\n"
        "    out.append('%s %d %s' % (table, len(src), 'same' if src == dst else 'differ'))\n"
        "print(' '.join(out))");
    EXPECT_EQ(compared, "t_place 2 same t_shape 3 same\n");
}

// Item rows likewise: every column the import does not translate arrives
// with its type and bytes (python3's sqlite3 reads both stores).
TEST_F(ItemImportTest, ItemRowsArriveAsThePackageHoldsThem) {
    addItem({20001, 1, 1, 1, "Trip"});
    addItem({20002, kTypePlacemark, 20001, 1, "A"});
    addItem({20003, kTypePlacemark, 20001, 2, "B"});
    addItem({20004, 3, 20001, 3, "Line"});
    pexec("UPDATE t_item SET short_name = x'00ff', description = NULL, icon_color = 4294967295, "
          "display_mode = '5', indicator_index = 2.5, remind_distance = -1, subtype = 3, style = "
          "'{\"110\":1}', insert_date = 1.5e9, access_date = NULL WHERE id = 20002");
    pexec("UPDATE t_item SET name = x'', short_name = '', description = 'two\nlines', "
          "icon_color = -7, display_mode = 9223372036854775807, update_date = 'later' WHERE id = "
          "20003");
    pexec("UPDATE t_item SET name = NULL, style = x'7b7d', subtype = 'odd' WHERE id = 20004");
    // Values of every stored kind; an empty text or blob arrives as NULL.
    addProperty(*package_, 20001, "Note", TRPropertyValueTypeText);
    addProperty(*package_, 20002, "Depth", TRPropertyValueTypeInteger);
    addProperty(*package_, 20003, "Level", TRPropertyValueTypeDouble);
    pexec("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (20002, 20001, "
          "x'68656c6c6f'), (20002, 20002, 42), (20002, 20003, 2.5), (20003, 20001, ''), (20003, "
          "20002, x''), (20003, 20003, NULL), (20004, 20001, 'txt')");
    setPackageSequences();
    Import imported = importPackage({.visibility = 0});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    ASSERT_EQ(imported.items.size(), 4u);

    std::string packagePath = testHome() + "/package/data.sdb";
    std::string mapping;
    for (const auto& [sourceID, targetID] : imported.items)
        mapping += KSFormat("%llu:%llu,", (unsigned long long)sourceID,
                            (unsigned long long)targetID);
    std::string compared = pythonOverStore(
        "ids = dict(tuple(int(x) for x in p.split(':')) for p in '" + mapping +
        "'.strip(',').split(','))\n"
        "t = sqlite3.connect(path)\n"
        "s = sqlite3.connect('" + packagePath + "')\n"
        "set_ = {'id', 'guid', 'parent_id', 'order_idx', 'shortcut_id', 'icon_id', 'image_id', "
        "'show_on_map', 'feature_class_id'}\n"
        "cols = [r[1] for r in s.execute('PRAGMA table_info(t_item)') if r[1] not in set_]\n"
        "sql = 'SELECT id, ' + ', '.join(cols + ['typeof(%s)' % c for c in cols]) + "
        "' FROM t_item'\n"
        "src = sorted([ids[r[0]]] + list(r[1:]) for r in s.execute(sql + ' WHERE id > 20000'))\n"
        "dst = sorted(list(r) for r in t.execute(sql + ' WHERE id > 10000'))\n"
        "print(len(cols), len(src), 'same' if src == dst else 'differ')");
    EXPECT_EQ(compared, "13 4 same\n");
    EXPECT_EQ(rows("SELECT l.item_id, p.name, typeof(l.value), quote(l.value) FROM t_property_lkp "
                   "l JOIN t_property p ON p.id = l.property_id WHERE l.item_id > 10000 ORDER BY "
                   "l.item_id, p.name"),
              "10002,Depth,integer,42 10002,Level,real,2.5 10002,Note,blob,X'68656C6C6F' "
              "10003,Depth,null,NULL 10003,Level,null,NULL 10003,Note,null,NULL "
              "10004,Note,text,'txt'");
}

// A package of another layout: the columns of its item and value tables in
// another order are each read from their own column, and an item table
// lacking a column is read row by row by name; either way every item column
// and value arrives with its type and bytes.
class ItemLayoutTest : public ItemImportTest {
protected:
    void expectRowsArriveAfter(const std::vector<std::string>& relayout, int columns) {
        addItem({20001, 1, 1, 1, "Trip"});
        addItem({20002, kTypePlacemark, 20001, 1, "A"});
        addItem({20003, 3, 20001, 2, "Line"});
        pexec("UPDATE t_item SET short_name = x'00ff', description = NULL, icon_color = -7, "
              "display_mode = '5', indicator_index = 2.5, subtype = 'odd', style = x'7b7d', "
              "update_date = 1.5e9 WHERE id = 20002");
        pexec("UPDATE t_item SET name = NULL, short_name = '', remind_distance = -1 WHERE id = "
              "20003");
        addProperty(*package_, 20001, "Note", TRPropertyValueTypeText);
        addProperty(*package_, 20002, "Depth", TRPropertyValueTypeInteger);
        pexec("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (20002, 20001, "
              "x'6869'), (20002, 20002, 42), (20003, 20001, 'txt'), (20003, 20002, NULL)");
        for (const std::string& sql : relayout)
            pexec(sql);
        setPackageSequences();
        Import imported = importPackage({.visibility = 0});
        ASSERT_TRUE(imported.ok) << imported.error.description();
        ASSERT_EQ(imported.items.size(), 3u);

        std::string mapping;
        for (const auto& [sourceID, targetID] : imported.items)
            mapping +=
                KSFormat("%llu:%llu,", (unsigned long long)sourceID, (unsigned long long)targetID);
        // Compared by column name, the package's columns only.
        std::string compared = pythonOverStore(
            "ids = dict(tuple(int(x) for x in p.split(':')) for p in '" + mapping +
            "'.strip(',').split(','))\n"
            "t = sqlite3.connect(path)\n"
            "s = sqlite3.connect('" +
            testHome() +
            "/package/data.sdb')\n"
            "set_ = {'id', 'guid', 'parent_id', 'order_idx', 'shortcut_id', 'icon_id', "
            "'image_id', 'show_on_map', 'feature_class_id'}\n"
            "cols = [r[1] for r in s.execute('PRAGMA table_info(t_item)') if r[1] not in set_]\n"
            "sql = 'SELECT id, ' + ', '.join(cols + ['typeof(%s)' % c for c in cols]) + "
            "' FROM t_item'\n"
            "src = sorted([ids[r[0]]] + list(r[1:]) for r in s.execute(sql + ' WHERE id > "
            "20000'))\n"
            "dst = sorted(list(r) for r in t.execute(sql + ' WHERE id > 10000'))\n"
            "print(len(cols), len(src), 'same' if src == dst else 'differ')");
        EXPECT_EQ(compared, KSFormat("%d 3 same\n", columns));
        EXPECT_EQ(rows("SELECT l.item_id, p.name, typeof(l.value), quote(l.value) FROM "
                       "t_property_lkp l JOIN t_property p ON p.id = l.property_id WHERE "
                       "l.item_id > 10000 ORDER BY l.item_id, p.name"),
                  "10002,Depth,integer,42 10002,Note,blob,X'6869' 10003,Depth,null,NULL "
                  "10003,Note,text,'txt'");
    }
};

TEST_F(ItemLayoutTest, ColumnsInAnotherOrderAreEachReadFromTheirOwn) {
    expectRowsArriveAfter(
        {"CREATE TABLE n AS SELECT access_date, update_date, insert_date, style, subtype, "
         "remind_distance, indicator_index, display_mode, show_on_map, image_id, icon_color, "
         "icon_id, feature_class_id, description, short_name, name, type, shortcut_id, "
         "order_idx, parent_id, guid, id FROM t_item",
         "DROP TABLE t_item", "ALTER TABLE n RENAME TO t_item",
         "CREATE TABLE v AS SELECT value, property_id, item_id FROM t_property_lkp",
         "DROP TABLE t_property_lkp", "ALTER TABLE v RENAME TO t_property_lkp"},
        13);
}

TEST_F(ItemLayoutTest, AnItemTableWithoutAColumnIsReadByName) {
    expectRowsArriveAfter({"ALTER TABLE t_item DROP COLUMN access_date"}, 12);
}

// A large page cache serves the import's transaction only: the store's
// connection has its own size back afterwards, whether the import succeeds
// or fails.
TEST_F(ItemImportTest, TheStoresPageCacheSizeIsPutBackAfterAnImport) {
    addItem({20001, kTypePlacemark, 1, 1, "A"});
    setPackageSequences();
    int64_t before = db()->queryLongLongWithDefaultValueSql(0, "PRAGMA cache_size");
    ASSERT_NE(before, 0);
    EXPECT_TRUE(importPackage({}).ok);
    EXPECT_EQ(db()->queryLongLongWithDefaultValueSql(0, "PRAGMA cache_size"), before);
    EXPECT_FALSE(importPackage({.selection = std::vector<uint64_t>{20099}}).ok);
    EXPECT_EQ(db()->queryLongLongWithDefaultValueSql(0, "PRAGMA cache_size"), before);
}

TEST_F(ItemImportTest, AMissingSourceRowFailsWithCodeSix) {
    addItem({20001, kTypePlacemark, 1, 1, "A"});
    setPackageSequences();
    // The selection names an item the package does not hold.
    Import imported = importPackage({.selection = std::vector<uint64_t>{20001, 20099}});
    EXPECT_FALSE(imported.ok);
    EXPECT_EQ(imported.error.code(), 6);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_item WHERE id > 10000"), "0");
}

} // namespace
} // namespace tervio::test
