/*
 * Runs the upgrade to 2.6.1 on small old databases and compares the rows it leaves, read back as
 * text through sqlite(). A test loads a fixture together with its own INSERTs, calls the step on
 * the shared dao_, then looks up what the step created. Class copies get ids that are not known
 * beforehand, so copyOf() finds them by title and later queries are built around the id it
 * returns. The step from 2.5 splits a feature class by prefer type and moves items, values,
 * styles, rules and shortcuts along; the step from 2.6.0 rewrites stored values and label fields.
 * Rows must be loaded before the step runs.
 */
#include <filesystem>
#include <vector>

#include "foundation/values/DTValue.h"
#include "model/feature/TRUserFeatureClass.h"
#include "store/upgrade/UpgradeLadderTestSupport.h"

namespace tervio::test {
namespace {

// Builds the title expected on a split class: the base followed by the prefer type's title in
// parentheses. A prefer type without a title leaves the parentheses empty instead of failing here,
// so a mismatch shows up in the later query.
std::string classTitle(const std::string& base, uint64_t preferType) {
    return KSFormat("%@(%@)", base,
                    TRUserFeatureClass::titleForPreferType(preferType).value_or(""));
}

// Two uppercase digits per byte, so the result can stand inside an SQL X'..' literal. The zero
// padding matters: a byte such as 0x02 must give "02", or the literal would have the wrong length.
std::string hexOf(const platform::Bytes& bytes) {
    std::string text;
    for (uint8_t byte : bytes)
        text += KSFormat("%02X", static_cast<unsigned>(byte));
    return text;
}

class PreferTypeUpgradeTest : public UpgradeLadderTest {
protected:
    // Records a failure with the step's own error text and also returns the result, so that
    // callers can wrap it in ASSERT_TRUE and stop before they query a database that was not
    // converted. The empty braces pass no progress callback.
    bool upgradeFrom25(bool forImport = false) {
        KSError error;
        bool ok = dao_->versionUpdateFrom2_5To2_6_1ForImportOnProgress(forImport, {}, &error);
        EXPECT_TRUE(ok) << error.description();
        return ok;
    }
    // The id of the class the rung made for a base title and prefer type.
    static std::string copyOf(const std::string& base, uint64_t preferType) {
        // The title goes into the quoted literal unescaped, so base names used here must not
        // contain a single quote. The lookup expects one class per title; two matches would give
        // two ids with a line break between them.
        std::string id = sqlite(KSFormat("SELECT id FROM t_item WHERE type = 2001 AND name = '%@'",
                                         classTitle(base, preferType)));
        // Query output ends in a newline, which must go before the id can be joined into further
        // SQL. No match stays an empty string, which the callers test for, and the check also
        // keeps size() - 1 from wrapping around.
        return id.empty() ? id : id.substr(0, id.size() - 1);
    }
    // The old database with its sequences past every id the case uses.
    void loadOld(const std::string& fixture, const std::string& sql) {
        // The UPDATE has no WHERE and so raises every sequence row. Ids handed out by the upgrade
        // then start far above the 100xx ids written by hand, and a copy cannot collide with them.
        // The case's own SQL runs after it.
        loadAndOpen(fixture, "UPDATE t_sequence SET sequence = 20000;" + sql);
    }
};

// A class of subtype 1 ("Trees", 10010, second in category 1) used by a
// placemark and a polyline, with notes, a tag, two properties, point, line
// and label styles, a sub-class chosen by a condition and a condition
// without sub-class; two shortcuts in other categories point at it.
constexpr const char* kTreesSQL =
    "INSERT INTO t_item (id, parent_id, order_idx, type, name, description, subtype) VALUES "
    "(10010, 1, 1, 2001, 'Trees', 'all trees', 1), (10020, 10010, 1, 2001, 'Oaks', NULL, NULL),"
    "(10050, 1, 2, 1, 'After', NULL, NULL), (10070, 3, 2, 1, 'Later', NULL, NULL);"
    "INSERT INTO t_item (id, parent_id, order_idx, type, shortcut_id) VALUES "
    "(10060, 3, 1, 1001, 10010), (10061, 4, 5, 1001, 10010);"
    "INSERT INTO t_item (id, parent_id, order_idx, type, feature_class_id) VALUES "
    "(10101, 1, 3, 2, 10010), (10102, 1, 4, 3, 10010);"
    "INSERT INTO t_property (id, feature_class_id, order_idx, name, type, value_type) VALUES "
    "(10001, 10010, 5, 'height', 2, 1), (10002, 10010, 9, 'kind', 2, 1);"
    "INSERT INTO t_property_lkp VALUES (10010, 2, X'6E6F746573'), (10010, 10001, X'3130'),"
    "(10101, 10001, X'31'), (10101, 10002, X'6F616B'), (10102, 10001, X'32'),"
    "(10102, 10002, X'61736831');"
    "INSERT INTO t_tag (id, tag, order_idx) VALUES (10, 'green', 1);"
    "INSERT INTO t_tag_lkp VALUES (10010, 10, 1);"
    "INSERT INTO t_feature_style_lkp VALUES (10010, 111, 'pin'), (10010, 210, 'red'),"
    "(10010, 123, '[name] [meters]'), (10020, 113, 'big'), (10020, 211, '4');"
    "INSERT INTO t_property_condition_lkp VALUES (10002, 'HAS(''oak'')', 10020),"
    "(10001, '=(12)', 0);";

TEST_F(PreferTypeUpgradeTest, PolylinesOfAPointClassMoveToALineCopy) {
    // Item type 2 is the placemark and type 3 the polyline, while the class has subtype 1. One
    // class therefore has to serve two prefer types, which is what forces the split.
    loadOld("v2_5.sql", kTreesSQL);
    ASSERT_TRUE(upgradeFrom25());
    const std::string c = copyOf("Trees", TRFeatureClassPreferTypeLine);
    // An empty id would turn the queries below into broken SQL and hide the real cause, so the
    // test stops here.
    ASSERT_FALSE(c.empty());

    // The original keeps subtype, title and the placemark; the copy sits
    // right after it and takes the polyline.
    EXPECT_EQ(sqlite("SELECT id, name, subtype, order_idx FROM t_item WHERE type = 2001 ORDER BY "
                     "order_idx"),
              "10010|Trees|1|1\n" + c + "|" + classTitle("Trees", 2) + "|2|2\n");
    EXPECT_EQ(sqlite("SELECT description FROM t_item WHERE id = " + c), "all trees\n");
    // The copy takes position 2 directly behind "Trees", so the sibling that held position 2 has
    // to move to 3.
    EXPECT_EQ(sqlite("SELECT order_idx FROM t_item WHERE id = 10050"), "3\n");
    EXPECT_EQ(sqlite("SELECT id, feature_class_id FROM t_item WHERE id IN (10101, 10102)"),
              "10101|10010\n10102|" + c + "\n");

    // Copied definitions, values and the polyline's values under them.
    EXPECT_EQ(sqlite("SELECT name, order_idx, type, value_type FROM t_property WHERE "
                     "feature_class_id = " +
                     c + " ORDER BY order_idx"),
              "height|1|2|1\nkind|2|2|1\n");
    // The filter on p.feature_class_id keeps values that hang from the copied definitions, and
    // property 2, the notes, is checked separately below. The comparison in ORDER BY is 0 for the
    // class and 1 for the polyline, so the class rows come first. The class had no value for
    // "kind", yet its copy has a row for it that prints as empty.
    EXPECT_EQ(sqlite("SELECT p.name, CAST(v.value AS TEXT) FROM t_property_lkp v LEFT JOIN "
                     "t_property p ON p.id = v.property_id WHERE v.item_id IN (" +
                     c + ", 10102) AND v.property_id <> 2 AND p.feature_class_id = " + c +
                     " ORDER BY v.item_id = 10102, p.order_idx"),
              "height|10\nkind|\nheight|2\nkind|ash1\n");
    // The placemark stayed with the original class, so its values must still name the old
    // definitions 10001 and 10002. The lower bound leaves out built-in properties such as 2.
    EXPECT_EQ(sqlite("SELECT property_id FROM t_property_lkp WHERE item_id = 10101 AND "
                     "property_id > 10000 ORDER BY property_id"),
              "10001\n10002\n");
    // Notes belong to a built-in property shared by all classes, so the copy keeps property id 2
    // while its user-defined properties get new ids.
    EXPECT_EQ(sqlite("SELECT CAST(value AS TEXT) FROM t_property_lkp WHERE property_id = 2 AND "
                     "item_id = " +
                     c),
              "notes\n");
    EXPECT_EQ(sqlite("SELECT tag_id, order_idx FROM t_tag_lkp WHERE item_id = " + c), "10|1\n");

    // Styles split by prefer type; the label names the field the new way.
    EXPECT_EQ(sqlite("SELECT item_id, style, value FROM t_feature_style_lkp WHERE item_id IN "
                     "(10010, " +
                     c + ") ORDER BY item_id, style"),
              "10010|111|pin\n10010|123|[:name] [meters]\n" + c + "|210|red\n");
}

TEST_F(PreferTypeUpgradeTest, ConditionsBecomeRulesAndEveryShortcutGetsCompanions) {
    loadOld("v2_5.sql", kTreesSQL);
    ASSERT_TRUE(upgradeFrom25());
    const std::string c = copyOf("Trees", TRFeatureClassPreferTypeLine);
    ASSERT_FALSE(c.empty());

    // The sub-class became a rule; the bare condition an unnamed rule at the end.
    const std::string rules = "SELECT r.name, r.order_idx, CAST(v.value AS TEXT) FROM t_item r "
                              "LEFT JOIN t_property_lkp v ON v.item_id = r.id AND "
                              "v.property_id = 600 WHERE r.type = 2002 AND r.parent_id = ";
    // The first condition belongs to property 10002, named "kind", so HAS('oak') becomes
    // [kind].contains('oak'); the second belongs to 10001, "height", and =(12) becomes [height] ==
    // 12. A sub-class id of 0 means there is no name to take over, hence the empty first column.
    EXPECT_EQ(sqlite(rules + "10010 ORDER BY r.order_idx"),
              "Oaks|1|[kind].contains('oak')\n|2|[height] == 12\n");
    // The copies keep the rules' order: a later rule wins over an earlier one.
    EXPECT_EQ(sqlite(rules + c + " ORDER BY r.order_idx"),
              "Oaks|1|[kind].contains('oak')\n|2|[height] == 12\n");
    // The styles of "Oaks" are divided like those of its class: 113 stays with the original's rule
    // and 211 goes to the copy's rule. The inner join drops rules without styles, so the unnamed
    // rule does not appear.
    EXPECT_EQ(sqlite("SELECT r.parent_id, s.style, s.value FROM t_feature_style_lkp s JOIN t_item "
                     "r ON r.id = s.item_id WHERE r.type = 2002 ORDER BY r.parent_id"),
              "10010|113|big\n" + c + "|211|4\n");
    // Once its conditions live in rules the old table has to be gone; sqlite_master still listing
    // it would mean the conversion left it behind.
    EXPECT_EQ(sqlite("SELECT count(*) FROM sqlite_master WHERE name = 't_property_condition_lkp'"),
              "0\n");

    // Both shortcuts get a companion right after them; later siblings move on.
    EXPECT_EQ(sqlite("SELECT parent_id, order_idx, shortcut_id FROM t_item WHERE type = 1001 "
                     "ORDER BY parent_id, order_idx"),
              "3|1|10010\n3|2|" + c + "\n4|5|10010\n4|6|" + c + "\n");
    // In category 3 the shortcut is at 1 and its companion takes 2, so the item that was at 2 ends
    // at 3.
    EXPECT_EQ(sqlite("SELECT order_idx FROM t_item WHERE id = 10070"), "3\n");
}

// One row of the table below: the class as the old release stored it, what uses it, and the split
// expected from that.
struct PreferTypeCase {
    const char* name;
    int subtype; // -1: NULL
    std::vector<int> itemTypes;
    // Style numbers put on a rule below the class. They let a case ask for a prefer type through
    // styles alone, without any item.
    std::vector<int> ruleStyles;
    // The subtype expected on the original class after the upgrade, whether or not copies are
    // made.
    int keptSubtype;
    std::vector<int> copies; // prefer types of the copies, each holding its item types
};

TEST_F(PreferTypeUpgradeTest, ClassesGetThePreferTypesTheirItemsAndStylesNeed) {
    // The original keeps its prefer type while some item still needs it: subtype 100 with items
    // 10000 and 2 stays 100 and gets a copy for 1, but with item 2 alone it turns into 1 without a
    // copy. A class of subtype 4 covers items 4, 13 and 5 by itself, whereas subtype 0 with the
    // same items is split into 3, 5 and 6.
    const std::vector<PreferTypeCase> cases = {
        {"closed shapes", 0, {4, 13, 5}, {}, 3, {5, 6}},
        {"shape class", 4, {4, 13, 5}, {}, 4, {}},
        {"shape rules", 0, {}, {310, 331}, 4, {}},
        {"unused", -1, {}, {}, 100, {}},
        {"already a line", 2, {3, 10, 20}, {}, 2, {}},
        {"text and data", 7, {60, 10000, 2}, {}, 7, {1, 100}},
        {"placemarks of pure data", 100, {2}, {}, 1, {}},
        {"data items and placemarks", 100, {10000, 2}, {}, 100, {1}},
    };
    for (const PreferTypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The update date of 5 is a marker: any real time written by the upgrade is larger, so
        // "update_date > 5" later tells whether the class was touched.
        std::string sql = KSFormat("INSERT INTO t_item (id, parent_id, order_idx, type, name, "
                                   "subtype, update_date) VALUES (10010, 1, 1, 2001, 'C', %@, 5);",
                                   c.subtype < 0 ? std::string("NULL") : KSFormat("%d", c.subtype));
        int itemID = 10100;
        for (int itemType : c.itemTypes)
            sql += KSFormat("INSERT INTO t_item (id, parent_id, type, feature_class_id) VALUES "
                            "(%d, 1, %d, 10010);",
                            ++itemID, itemType);
        // The rule item is created just for cases with rule styles, because an existing rule could
        // itself influence the outcome of the others.
        if (!c.ruleStyles.empty())
            sql += "INSERT INTO t_item (id, parent_id, type) VALUES (10020, 10010, 2002);";
        for (int style : c.ruleStyles)
            sql += KSFormat("INSERT INTO t_feature_style_lkp VALUES (10020, %d, 'x');", style);
        // The fixture is rebuilt by hand so that every row starts with a new store. TearDown has
        // to come first to keep the pair balanced with the calls the framework makes around the
        // test, and the file is removed so that the fixture is not loaded over the tables of the
        // previous case.
        TearDown();
        SetUp();
        std::filesystem::remove(dbPath());
        loadOld("v2_5.sql", sql);
        ASSERT_TRUE(upgradeFrom25());

        // A new title needs both a changed subtype and at least one copy to be told apart from.
        // "closed shapes" goes from 0 to 3 with copies and is renamed; "unused" goes from NULL to
        // 100 alone and stays "C"; "text and data" keeps 7 and its title despite two copies.
        const bool renamed = c.subtype != c.keptSubtype && !c.copies.empty();
        EXPECT_EQ(sqlite("SELECT subtype, name, update_date > 5 FROM t_item WHERE id = 10010"),
                  KSFormat("%d|%@|%d\n", c.keptSubtype,
                           renamed ? classTitle("C", c.keptSubtype) : std::string("C"),
                           c.subtype != c.keptSubtype ? 1 : 0));
        EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE type = 2001"),
                  KSFormat("%d\n", static_cast<int>(1 + c.copies.size())));
        for (int preferType : c.copies) {
            SCOPED_TRACE(preferType);
            const std::string copy = copyOf("C", preferType);
            ASSERT_FALSE(copy.empty());
            std::string types;
            for (int itemType : c.itemTypes) {
                // The expected items are computed with the store's own mapping from item type to
                // prefer type, so this checks that items follow that mapping, not that the mapping
                // itself is right. They are collected in insertion order, which matches the ORDER
                // BY id of the query below.
                if (dao_->featureClassPreferTypeOfItemTypeForVersion_2_6(itemType, true) ==
                    preferType)
                    types += KSFormat("%d\n", itemType);
            }
            EXPECT_EQ(sqlite("SELECT subtype FROM t_item WHERE id = " + copy),
                      KSFormat("%d\n", preferType));
            EXPECT_EQ(
                sqlite("SELECT type FROM t_item WHERE feature_class_id = " + copy + " ORDER BY id"),
                types);
        }
    }
}

TEST_F(PreferTypeUpgradeTest, OldCopiesOfNotesTagsThumbnailsAndObsoleteValuesGo) {
    // Items 10101 and 10102 differ in one point each: 10101 repeats the class's note and tag 10,
    // while 10102 has another note. Just the repeated entries may disappear. Maps 10104 and 10105
    // differ in their parent, an item of type 50 against a category.
    loadOld("v2_5.sql",
            "INSERT INTO t_item (id, parent_id, order_idx, type, name, subtype) VALUES "
            "(10010, 1, 1, 2001, 'C', 1);"
            "INSERT INTO t_item (id, parent_id, type, feature_class_id, icon_id, short_name) "
            "VALUES (10101, 1, 2, 10010, 10500, '[name] [meters]'),"
            "(10102, 1, 2, 10010, 10501, '[NAME]'), (10103, 1, 50, 0, 0, NULL),"
            "(10104, 10103, 41, 0, 0, NULL), (10105, 1, 41, 0, 0, NULL);"
            "INSERT INTO t_tiled_map (item_id, zorder) VALUES (10104, 3), (10105, 3);"
            "INSERT INTO t_image (id, type) VALUES (10500, 5), (10501, 3);"
            "INSERT INTO t_property (id, feature_class_id, order_idx, name, type, value_type) "
            "VALUES (10001, 10010, 7, 'a', 2, 1), (10002, 10010, 3, 'b', 2, 1);"
            "INSERT INTO t_property_lkp VALUES (10010, 2, X'6E'), (10101, 2, X'6E'),"
            "(10102, 2, X'6F'), (10101, 401, X'01');"
            "INSERT INTO t_tag_lkp VALUES (10010, 10, 1), (10101, 10, 1), (10101, 11, 2);");
    // Both files must exist before the upgrade; otherwise the later check that 10500 is gone would
    // pass without anything having been deleted.
    writeImageFile(10500, "thumb");
    writeImageFile(10501, "photo");
    ASSERT_TRUE(upgradeFrom25());
    EXPECT_EQ(sqlite("SELECT item_id, property_id FROM t_property_lkp ORDER BY item_id"),
              "10010|2\n10102|2\n");
    EXPECT_EQ(sqlite("SELECT item_id, tag_id FROM t_tag_lkp ORDER BY item_id, tag_id"),
              "10010|10\n10101|11\n");
    // The icon of 10101 was an image of type 5, whose row and file are removed, so the reference
    // is cleared too; the type 3 icon stays. The field name is matched by case: [name] is
    // rewritten and [NAME] is not.
    EXPECT_EQ(sqlite("SELECT id, icon_id, short_name FROM t_item WHERE id IN (10101, 10102)"),
              "10101||[:name] [meters]\n10102|10501|[NAME]\n");
    EXPECT_EQ(sqlite("SELECT id FROM t_image"), "10501\n");
    EXPECT_FALSE(std::filesystem::exists(imagePath(10500)));
    EXPECT_TRUE(std::filesystem::exists(imagePath(10501)));
    // The map below the type 50 item gets zorder -1, while the one directly in a category keeps
    // its 3.
    EXPECT_EQ(sqlite("SELECT item_id, zorder FROM t_tiled_map ORDER BY item_id"),
              "10104|-1\n10105|3\n");
    // Positions 7 and 3 are renumbered from 1 in their old order, so the property that was at 3
    // comes first.
    EXPECT_EQ(sqlite("SELECT id, order_idx FROM t_property WHERE feature_class_id = 10010 "
                     "ORDER BY id"),
              "10001|2\n10002|1\n");
    EXPECT_EQ(
        sqlite("SELECT name FROM sqlite_master WHERE name = 'index_property_lkp_property_id'"),
        "index_property_lkp_property_id\n");
}

// An import converts a copy whose files are not its own to remove.
TEST_F(PreferTypeUpgradeTest, AnImportDropsThumbnailRowsButLeavesTheirFiles) {
    // The same kind of thumbnail as in the test before, but converted with forImport set, so the
    // row and the reference go while the file stays.
    loadOld("v2_5.sql", "INSERT INTO t_item (id, parent_id, type, icon_id) VALUES (10101, 1, 2, "
                        "10500); INSERT INTO t_image (id, type) VALUES (10500, 5);");
    writeImageFile(10500, "thumb");
    ASSERT_TRUE(upgradeFrom25(true));
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_image"), "0\n");
    EXPECT_EQ(sqlite("SELECT icon_id IS NULL FROM t_item WHERE id = 10101"), "1\n");
    EXPECT_TRUE(std::filesystem::exists(imagePath(10500)));
}

// ---- From 2.6.0 ----

TEST_F(PreferTypeUpgradeTest, FullEncodedValuesOf260BecomeTheirRawBytes) {
    // The encoded form is produced by DTValue itself, so the test does not repeat its layout.
    // Dereferencing requires that the encoding succeeded.
    const platform::Bytes text = *DTValue("oak", 3, DTValueRawTypeString).fullEncodedData();
    const platform::Bytes number = *DTValue::int32ValueOf(258).fullEncodedData();
    // Without its last byte the encoding is incomplete; such a value has to become NULL instead of
    // a shortened text.
    platform::Bytes truncated = text;
    truncated.pop_back();
    loadOld("v2_6_1.sql",
            KSFormat("INSERT INTO t_property_lkp VALUES (1, 10001, X'%@'), (2, 10001, X'%@'),"
                     "(3, 10001, X'%@'), (4, 10001, X'0102'), (5, 10001, NULL),"
                     "(6, 10001, 42), (7, 10001, 'text');"
                     "INSERT INTO t_item (id, parent_id, type, short_name) VALUES "
                     "(10101, 1, 2, '[name] [meters]'), (10102, 1, 2, '[NAME]');"
                     "INSERT INTO t_feature_style_lkp VALUES (10010, 221, 'x [name]'),"
                     "(10010, 120, '[name]');",
                     hexOf(text), hexOf(number), hexOf(truncated)));
    KSError error;
    ASSERT_TRUE(dao_->versionUpdateFrom2_6To2_6_1OnProgress({}, &error)) << error.description();
    // 258 is 0x0102 and comes out as the four little-endian bytes 02010000. Blobs that do not
    // decode become NULL, but values not stored as blobs keep their type: hex() of the integer 42
    // shows the digits "42" as 3432.
    EXPECT_EQ(sqlite("SELECT item_id, typeof(value), hex(value) FROM t_property_lkp ORDER BY "
                     "item_id"),
              "1|blob|6F616B\n2|blob|02010000\n3|null|\n4|null|\n5|null|\n6|integer|3432\n"
              "7|text|74657874\n");
    EXPECT_EQ(sqlite("SELECT short_name FROM t_item WHERE id IN (10101, 10102) ORDER BY id"),
              "[:name] [meters]\n[NAME]\n");
    // Style 221 has its field rewritten while style 120, with the same text, is left alone: the
    // rewrite goes by style number and not by content.
    EXPECT_EQ(sqlite("SELECT style, value FROM t_feature_style_lkp ORDER BY style"),
              "120|[name]\n221|x [:name]\n");
}

TEST_F(PreferTypeUpgradeTest, AFailedLabelRewriteOf260FailsTheStep) {
    // The trigger aborts every UPDATE of the style table, and the '[name]' label makes sure that
    // the step attempts one.
    loadOld("v2_6_1.sql", "INSERT INTO t_feature_style_lkp VALUES (10010, 123, '[name]');"
                          "CREATE TRIGGER refuse BEFORE UPDATE ON t_feature_style_lkp BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END;");
    float reported = 0;
    KSError error;
    EXPECT_FALSE(dao_->versionUpdateFrom2_6To2_6_1OnProgress(
        [&reported](float rate) { reported = rate; }, &error));
    EXPECT_TRUE(error);
    // Progress ends at 1 even though the step failed, so a caller must judge success by the return
    // value and not by the rate.
    EXPECT_EQ(reported, 1.0f);
}

} // namespace
} // namespace tervio::test
