// Packages come from outside: a damaged or hostile one must end the import
// with an answer (items imported, or NO and the store as it was), never
// hang it, and never leave its file locked.

#include <sqlite3.h>

#include "store/packageitems/PackageItemsTestSupport.h"

namespace tervio::test {
namespace {

constexpr uint32_t kTypeCategory = 1;
constexpr uint32_t kTypeShortcut = 1001;

class BrokenPackageTest : public PackageItemsTest {
protected:
    std::string importedItems() {
        return rows("SELECT id, parent_id, ifnull(shortcut_id, '-'), name FROM t_item WHERE id > "
                    "10000 ORDER BY id");
    }
};

struct LoopCase {
    const char* name;
    const char* setup;               // SQL run on the package after the scene
    std::vector<uint64_t> selection; // the user root when empty
    bool ok;
    const char* items; // the store's items after the import
};

class ParentLoopTest : public BrokenPackageTest, public ::testing::WithParamInterface<LoopCase> {};

// Scene: folder 20001 holding placemark 20002, shortcut 20003 at the root
// pointing to folder 20004 (holding folder 20005), which is outside the
// user root's tree.
TEST_P(ParentLoopTest, ItemsThatAreTheirOwnAncestorsEndTheWalk) {
    const LoopCase& c = GetParam();
    addItem({20001, kTypeCategory, 1, 1, "Folder"});
    addItem({20002, kTypePlacemark, 20001, 1, "Inner"});
    addItem({20003, kTypeShortcut, 1, 2, "Link", std::nullopt, 1, 20004});
    addItem({20004, kTypeCategory, 0, 1, "Away"});
    addItem({20005, kTypeCategory, 20004, 1, "Below"});
    pexec(c.setup);
    setPackageSequences();

    Import imported = importPackage(
        {.selection = c.selection.empty() ? std::nullopt : std::optional(c.selection)});
    EXPECT_EQ(imported.ok, c.ok) << imported.error.description();
    if (!c.ok) {
        EXPECT_EQ(imported.error.code(), 6);
    }
    EXPECT_EQ(importedItems(), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParentLoopTest,
    ::testing::Values(
        LoopCase{"sound",
                 "SELECT 1",
                 {},
                 true,
                 "10001,1,-,Folder 10002,10001,-,Inner 10003,1,10004,Link 10004,1,-,Away "
                 "10005,10004,-,Below"},
        // The shortcut's target is its own parent: the shortcut goes.
        LoopCase{"targetOwnParent",
                 "UPDATE t_item SET parent_id = 20004 WHERE id = 20004",
                 {},
                 true,
                 "10001,1,-,Folder 10002,10001,-,Inner"},
        // The target's parent is one of its sub-items.
        LoopCase{"targetInALoop",
                 "UPDATE t_item SET parent_id = 20005 WHERE id = 20004",
                 {},
                 true,
                 "10001,1,-,Folder 10002,10001,-,Inner"},
        // The user root hangs below its own folder.
        LoopCase{"rootInALoop",
                 "INSERT OR REPLACE INTO t_item (id, parent_id, order_idx, type, name) "
                 "VALUES (1, 20001, 1, 1, 'Root')",
                 {},
                 false,
                 ""},
        // A selected folder is its own parent.
        LoopCase{"selectedOwnParent",
                 "UPDATE t_item SET parent_id = 20001 WHERE id = 20001",
                 {20001},
                 false,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShortcutLoopCase {
    const char* name;
    uint64_t secondTarget; // where shortcut 20002 (outside the selection) points
};

class ShortcutLoopTest : public BrokenPackageTest,
                         public ::testing::WithParamInterface<ShortcutLoopCase> {};

// Shortcut 20001 points at shortcut 20002; when following the shortcuts
// never reaches an item, both are left out: stored, they would be
// shortcuts no reader can resolve.
TEST_P(ShortcutLoopTest, ShortcutsThatNeverReachAnItemAreLeftOut) {
    addItem({20001, kTypeShortcut, 1, 1, "First", std::nullopt, 1, 20002});
    addItem({20003, kTypeCategory, 0, 1, "Away"});
    addItem({20002, kTypeShortcut, 20003, 1, "Second", std::nullopt, 1, GetParam().secondTarget});
    addItem({20004, kTypePlacemark, 20003, 2, "Target"});
    setPackageSequences();
    Import imported = importPackage({.selection = std::vector<uint64_t>{20001}});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(importedItems(), GetParam().secondTarget == 20004
                                   ? "10001,1,10002,First 10002,1,10003,Second 10003,1,-,Target"
                                   : "");
    ASSERT_FALSE(imported.progress.empty());
    EXPECT_FLOAT_EQ(imported.progress.back(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortcutLoopTest,
                         ::testing::Values(ShortcutLoopCase{"reachesAnItem", 20004},
                                           ShortcutLoopCase{"toItself", 20002},
                                           ShortcutLoopCase{"backToTheFirst", 20001},
                                           ShortcutLoopCase{"toAMissingRow", 20099}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each shortcut points at the next one outside everything imported so far,
// the last at a placemark: the targets come along one pass after another,
// not one pass inside another, so a long chain needs no deep stack.
TEST_F(BrokenPackageTest, ALongChainOfShortcutsComesAlongWhole) {
    constexpr uint64_t kLinks = 400;
    addItem({20000, kTypeCategory, 0, 1, "Away"});
    pdb().executeUpdate("BEGIN");
    for (uint64_t id = 20001; id <= 20000 + kLinks; ++id)
        addItem({id, kTypeShortcut, id == 20001 ? uint64_t(1) : uint64_t(20000),
                 int64_t(id - 20000), "Link", std::nullopt, 0, id + 1});
    addItem({20001 + kLinks, kTypePlacemark, 20000, int64_t(kLinks + 1), "Target"});
    pdb().executeUpdate("COMMIT");
    setPackageSequences();

    Import imported = importPackage({.selection = std::vector<uint64_t>{20001}});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT COUNT(*), COUNT(shortcut_id) FROM t_item WHERE id > 10000"),
              KSFormat("%llu,%llu", (unsigned long long)kLinks + 1, (unsigned long long)kLinks));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_item a WHERE shortcut_id IS NOT NULL AND NOT EXISTS "
                   "(SELECT 1 FROM t_item b WHERE b.id = a.shortcut_id)"),
              "0");
    ASSERT_FALSE(imported.progress.empty());
    EXPECT_FLOAT_EQ(imported.progress.back(), 1.0f);
}

// Ids the package stores as text name nothing: the copy names nothing
// either rather than carrying the text into the store.
// Row ids are signed 64-bit: an import whose new ids would pass the last
// one fails rather than store them negative, and the runner takes back what
// it wrote, also when the lost sequence row is made up from the table.
TEST_F(BrokenPackageTest, ImportPastTheLastIdFailsAndLeavesTheStoreAsItWas) {
    addItem({20001, kTypeCategory, 1, 1, "Folder"});
    addItem({20002, kTypePlacemark, 20001, 1, "Inner"});
    setPackageSequences();
    struct Case {
        const char* name;
        std::vector<std::string> setup;
    } cases[] = {
        {"sequence at the last id",
         {"UPDATE t_sequence SET sequence = 9223372036854775807 WHERE id = 1"}},
        {"lost sequence over the id before the last",
         {"DELETE FROM t_sequence WHERE id = 1",
          "INSERT INTO t_item (id, parent_id, type, name) VALUES (9223372036854775806, 1, 1, "
          "'High')"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& sql : c.setup)
            exec(sql);
        std::string before = rows("SELECT * FROM t_item ORDER BY id") +
                             rows("SELECT * FROM t_place ORDER BY item_id") +
                             rows("SELECT * FROM t_sequence ORDER BY id");
        Import imported = importPackage({});
        EXPECT_FALSE(imported.ok);
        EXPECT_EQ(imported.error.domain(), TRUserDataDAOErrorDomain);
        EXPECT_EQ(imported.error.code(), TRUserDataDAOErrorSequenceExhausted);
        EXPECT_EQ(rows("SELECT * FROM t_item ORDER BY id") +
                      rows("SELECT * FROM t_place ORDER BY item_id") +
                      rows("SELECT * FROM t_sequence ORDER BY id"),
                  before);
        EXPECT_EQ(rows("SELECT count(*) FROM t_item WHERE id < 1"), "0");
    }
}

TEST_F(BrokenPackageTest, IdsStoredAsTextAreWrittenAsNothing) {
    addItem({20001, kTypePlacemark, 1, 1, "A"});
    pexec("UPDATE t_item SET icon_id = 'junk', image_id = 'x1', shortcut_id = 'y', "
          "feature_class_id = 'z' WHERE id = 20001");
    setPackageSequences();
    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT typeof(icon_id), typeof(image_id), typeof(shortcut_id), "
                   "typeof(feature_class_id) FROM t_item WHERE id > 10000"),
              "null,null,null,null");
}

// Columns of the wrong kind and a large value: a blob GUID, a real out of
// range, a text visibility, an eight-megabyte value, and a value whose
// property id is a text, which belongs to no property and is left out.
TEST_F(BrokenPackageTest, ColumnsOfTheWrongKindAndALargeValueDoNotBreakTheImport) {
    addItem({20001, 1, 1, 1, "Folder"});
    addItem({20002, kTypePlacemark, 20001, 1, "A"});
    addProperty(*package_, 20001, "Note", TRPropertyValueTypeText);
    pexec("UPDATE t_item SET guid = x'00ff', icon_color = 1e308, show_on_map = 'yes', "
          "order_idx = -1e300 WHERE id = 20002");
    pexec("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (20002, 20001, "
          "zeroblob(8388608)), (20002, 'abc', 'x'), (20002, NULL, 'y')");
    setPackageSequences();
    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(rows("SELECT id, typeof(guid), quote(icon_color) FROM t_item WHERE id > 10000 "
                   "ORDER BY id"),
              "10001,text,NULL 10002,text,1.0e+308");
    EXPECT_EQ(rows("SELECT item_id, property_id, typeof(value), length(value) FROM "
                   "t_property_lkp WHERE item_id > 10000"),
              "10002,10001,blob,8388608");
}

// A value row that cannot be read (here a view whose column fails for one
// row, as a damaged page would) ends the import with an error and leaves
// the store as it was, instead of importing the item with the values read
// so far.
TEST_F(BrokenPackageTest, AValueRowThatCannotBeReadFailsTheImport) {
    addItem({20001, 1, 1, 1, "Folder"});
    addItem({20002, kTypePlacemark, 20001, 1, "A"});
    addProperty(*package_, 20001, "Note", TRPropertyValueTypeText);
    addProperty(*package_, 20003, "Other", TRPropertyValueTypeText);
    pexec("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (20002, 20001, 'a'), "
          "(20002, 20003, 'boom')");
    pexec("ALTER TABLE t_property_lkp RENAME TO t_property_rows");
    pexec("CREATE VIEW t_property_lkp AS SELECT item_id, property_id, CASE WHEN value = 'boom' "
          "THEN json('{') ELSE value END AS value FROM t_property_rows");
    setPackageSequences();
    std::string before = importedItems();
    Import imported = importPackage({});
    EXPECT_FALSE(imported.ok);
    EXPECT_EQ(importedItems(), before);
    EXPECT_EQ(rows("SELECT count(*) FROM t_property_lkp WHERE item_id > 10000"), "0");
}

// A package without the unique GUID index holds two items of one GUID:
// with matching, the first replaces the stored item of that GUID and the
// second comes as a new item, instead of replacing the first again.
TEST_F(BrokenPackageTest, TwoItemsOfOneGUIDTakeOverTheStoredItemOnce) {
    pexec("DROP INDEX IF EXISTS index_item_guid");
    addItem({20001, kTypePlacemark, 1, 1, "A", "G-A"});
    addItem({20002, kTypePlacemark, 1, 2, "Again", "G-A"});
    setPackageSequences();
    ASSERT_TRUE(importPackage({}).ok);
    pexec("UPDATE t_item SET name = 'A2' WHERE id = 20001");

    Import synced = importPackage({.sync = true});
    ASSERT_TRUE(synced.ok) << synced.error.description();
    EXPECT_EQ(rows("SELECT id, guid, name FROM t_item WHERE id > 10000 ORDER BY id"),
              "10001,G-A,A2 10002,D7L10002,Again 10003,D7L10003,Again");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_place"), "3");
}

struct TransactionCase {
    const char* name;
    std::vector<uint64_t> selection;
    bool quit;
    bool ok;
};

class SourceTransactionTest : public BrokenPackageTest,
                              public ::testing::WithParamInterface<TransactionCase> {};

// The import reads the package inside a transaction of its own; whatever
// the answer, the package is left without one and can be written again.
TEST_P(SourceTransactionTest, ThePackageIsLeftWithoutATransaction) {
    const TransactionCase& c = GetParam();
    addItem({20001, kTypePlacemark, 1, 1, "A"});
    setPackageSequences();
    KSQuitFlag quit{c.quit};
    Import imported = importPackage({.selection = c.selection, .quit = &quit});
    EXPECT_EQ(imported.ok, c.ok);
    EXPECT_NE(sqlite3_get_autocommit(pdb().sqliteHandle()), 0);
    EXPECT_TRUE(pdb().executeUpdate("UPDATE t_item SET name = 'B' WHERE id = 20001"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceTransactionTest,
                         ::testing::Values(TransactionCase{"imported", {20001}, false, true},
                                           TransactionCase{
                                               "missingRow", {20001, 20099}, false, false},
                                           TransactionCase{"quit", {20001}, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tervio::test
