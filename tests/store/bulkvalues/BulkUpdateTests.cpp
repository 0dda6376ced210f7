/*
 * Exercises the bulk update that picks items by one key and value and writes a map of other values
 * to them. Tests seed rows with SQL, call the update through the fixture's helper inside an update
 * block, and compare the answer, the matched IDs and the IDs shown on the map. A parameterised
 * table covers matching by name, GUID, description and tag; separate tests cover property keys,
 * each kind of written value, and rollback. Written rows are mostly read back by a Python script
 * over the store, so the check does not depend on the DAO that wrote them.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/values/DTValue.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/item/TRItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"
#include "store/media/MediaTestSupport.h"

using namespace tervio::test;

namespace {

using BulkKey = TRUserDataDAO::BulkKey;
using BulkValue = TRUserDataDAO::BulkValue;
using BulkValues = std::map<BulkKey, BulkValue>;
using IDs = std::set<uint64_t>;

// What one bulk call answered and reported.
struct BulkResult {
    // The answer and the error are kept apart because no has two forms: an unknown key gives no
    // without an error, while a failed write gives no with one.
    bool answer = false;
    KSError error;
    IDs matched;
    IDs shown;
};

class BulkUpdateTest : public MediaStoreTest {
protected:
    // Matched GIS layers are loaded through the layer's item class.
    void SetUp() override {
        TRMapRegisterDownloadAndGISLayerItemClasses();
        MediaStoreTest::SetUp();
    }

    // A placemark row with its place row, so it loads with detail.
    void addPlacemark(uint64_t itemID, const std::optional<std::string>& name, bool shown = true,
                      uint64_t parentID = 1) {
        // The update date is fixed at 5 so that a test can tell whether a write touched it. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(db()->executeUpdate("INSERT INTO t_item (id, parent_id, type, name, "
                                       "show_on_map, update_date) VALUES (?, ?, 2, ?, ?, 5)",
                                       itemID, parentID, platform::Value(name), shown ? 1 : 0));
        ASSERT_TRUE(db()->executeUpdate("INSERT INTO t_place (item_id, type, latitude, longitude, "
                                       "coord_type) VALUES (?, 30, 1, 2, 0)",
                                       itemID));
    }
    void addLayer(uint64_t itemID, bool shown) {
        ASSERT_TRUE(db()->executeUpdate("INSERT INTO t_item (id, parent_id, type, show_on_map, "
                                       "update_date) VALUES (?, 1, 70, ?, 5)",
                                       itemID, shown ? 1 : 0));
    }
    void tag(uint64_t itemID, const std::string& text) {
        // Items with the same tag text share one tag row, so the text is looked up first. 0 stands
        // for not found, which works because new IDs start at 1: on an empty table the maximum
        // becomes 0, plus 1.
        uint64_t tagID = db()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_tag WHERE tag = ?", text);
        if (tagID == 0) {
            tagID = countOf("SELECT ifnull(MAX(id), 0) + 1 FROM t_tag");
            ASSERT_TRUE(
                db()->executeUpdate("INSERT INTO t_tag (id, tag) VALUES (?, ?)", tagID, text));
        }
        ASSERT_TRUE(db()->executeUpdate("INSERT INTO t_tag_lkp (item_id, tag_id) VALUES (?, ?)",
                                       itemID, tagID));
    }

    // Uses no ASSERT, since those need a function returning void; callers check the answer
    // themselves. The reported items are reduced to sorted ID sets, so comparisons do not depend
    // on the order in which the update reports them.
    BulkResult bulk(const BulkKey& key, const BulkValue& value, const BulkValues& values = {}) {
        BulkResult result;
        TRUserDataDAO::ItemList shownItems;
        platform::IndexSet ids;
        result.answer =
            TRUserDataDAO::updateWithBlock(&result.error, [&](TRUserDataDAO& dao, KSError* error) {
                return dao.updateItemsWithKeyValueAndValuesItemIDsAddToShowOnMapItemsAddTo(
                    key, value, values, &ids, &shownItems, error);
            });
        result.matched = IDs(ids.begin(), ids.end());
        for (const auto& item : shownItems)
            result.shown.insert(item->itemID());
        return result;
    }

    std::shared_ptr<TRPropertyRelationItem>
    relation(uint64_t propertyID, TRPropertyValueType valueType, const DTValue& value) {
        return std::make_shared<TRPropertyRelationItem>(propertyItem(propertyID, valueType), value);
    }
    // "item:value" of a property's rows in item order, as python3 reads them.
    std::string valueRows(uint64_t propertyID) {
        // The doubled percent signs survive KSFormat as single ones for Python's own formatting. A
        // null value prints as None, and a property without rows gives just a newline, which is
        // what tests compare with to show that nothing was written.
        return pythonOverStore(KSFormat(
            "rows = sqlite3.connect(path).execute('SELECT item_id, value FROM t_property_lkp "
            "WHERE property_id = %llu ORDER BY item_id').fetchall()\n"
            "print(' '.join('%%d:%%s' %% (i, bytes(v).decode() if v is not None else None) "
            "for i, v in rows))",
            (unsigned long long)propertyID));
    }
    // The ID limit keeps built-in rows out of the output. Rows print as Python tuples, so null
    // reads None and a text containing a single quote comes out in double quotes.
    std::string itemRows(const std::string& columns) {
        return pythonOverStore("for row in sqlite3.connect(path).execute('SELECT id, " + columns +
                               " FROM t_item WHERE id > 10000 ORDER BY id'):\n"
                               "    print(row)");
    }
};

// ---- Matching

struct MatchCase {
    const char* name;
    // The key and value pick the items; no values to write are passed for these cases, so they
    // test matching alone.
    BulkKey key;
    BulkValue value;
    IDs matched;
    // The subset of matched items that must be reported as shown on the map. It is empty when the
    // matches are hidden.
    IDs shown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MatchCase. Without it, failures would print the parameter as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

// Names, GUIDs, descriptions and tags of one small store; only 10002 and
// 10021 are hidden on the map, and the layer 10020 is hidden too.
class BulkMatchTest : public BulkUpdateTest, public ::testing::WithParamInterface<MatchCase> {
protected:
    void SetUp() override {
        BulkUpdateTest::SetUp();
        addPlacemark(10001, "Tree");
        addPlacemark(10002, "Tree house", false);
        addPlacemark(10004, "50%");
        addPlacemark(10005, "500");
        addPlacemark(10006, "a_b c");
        addPlacemark(10007, "axb c");
        addPlacemark(10008, "O'Brien's well");
        addPlacemark(10009, "C:\\dir\\x");
        addPlacemark(10010, "C:dirx");
        addPlacemark(10011, "*star");
        addPlacemark(10012, "\\*star");
        addPlacemark(10013, "");
        addPlacemark(5000, "Tree"); // a built-in row never takes part
        addLayer(10020, false);
        // The item's own flag and that of its layer are set to disagree: 10021 is shown inside
        // hidden layer 10020, and 10023 is hidden inside shown layer 10022. The tests can then
        // tell which of the two decides.
        addPlacemark(10021, "Layer tree", true, 10020);
        addLayer(10022, true);
        addPlacemark(10023, "Layer bush", false, 10022);
        // This blanket update has to run before the three below it, or it would overwrite the
        // nulls and the shared text they set.
        exec("UPDATE t_item SET guid = 'G' || id, description = 'd' || id");
        exec("UPDATE t_item SET guid = NULL WHERE id = 10002");
        exec("UPDATE t_item SET description = NULL WHERE id = 10004");
        exec("UPDATE t_item SET description = 'oak' WHERE id IN (10001, 10005)");
        tag(10001, "A");
        tag(10001, "B");
        tag(10002, "A");
        tag(10004, "B");
        // With this tag and the name Tree, row 5000 would match several cases if the built-in
        // range were not left out.
        tag(5000, "A");
    }
};

// Each case expects a yes answer, even those that match nothing: finding no items is not a
// failure.
TEST_P(BulkMatchTest, MatchesAndReportsShownItems) {
    const MatchCase& c = GetParam();
    BulkResult result = bulk(c.key, c.value);
    EXPECT_TRUE(result.answer) << result.error.description();
    EXPECT_EQ(result.matched, c.matched);
    EXPECT_EQ(result.shown, c.shown);
}

using Tags = std::vector<std::string>;
// Must stay above kMatchCases, which copies it during static initialisation; objects in one source
// file are initialised in order of definition. Left out are 10001, 10002 and 10004, which have
// tags.
const IDs kUntagged{10005, 10006, 10007, 10008, 10009, 10010, 10011,
                    10012, 10013, 10020, 10021, 10022, 10023};
// Here the items' own flags decide: 10021 is in and 10023 is out, the reverse of the two name
// cases with layer members below. The hidden layer 10020 is out too.
const IDs kUntaggedShown{10005, 10006, 10007, 10008, 10009, 10010,
                         10011, 10012, 10013, 10021, 10022};

// After C++ unescaping, backslash-star is the wildcard and a bare star is an ordinary character.
// The wildcard also matches nothing at all, so Tree\* finds both Tree and Tree house. Near misses
// in the store guard the literal characters: 50%\* must not find 500, and a_b\* must not find axb
// c. A missing name matches the empty text of 10013 but not the layers, which were inserted
// without a name.
const MatchCase kMatchCases[] = {
    {"NameExactly", "NAME", std::string("Tree"), {10001}, {10001}},
    {"NamePrefix", "NAME", std::string("Tree\\*"), {10001, 10002}, {10001}},
    {"NamePercentWithoutWildcard", "NAME", std::string("50%"), {10004}, {10004}},
    {"NamePercentBeforeWildcardIsLiteral", "NAME", std::string("50%\\*"), {10004}, {10004}},
    {"NameUnderscoreIsLiteral", "NAME", std::string("a_b\\*"), {10006}, {10006}},
    {"NameQuote", "NAME", std::string("O'Brien\\*"), {10008}, {10008}},
    {"NameBackslashIsLiteral", "NAME", std::string("C:\\dir\\*"), {10009}, {10009}},
    {"NameStarIsLiteral", "NAME", std::string("*star"), {10011}, {10011}},
    // A doubled backslash before the star: one literal backslash and a star.
    {"NameEscapedStar", "NAME", std::string("\\\\*star"), {10012}, {10012}},
    {"NameEscapedStarThenWildcard", "NAME", std::string("\\\\*st\\*"), {10012}, {10012}},
    // Two backslashes before backslash-star: one literal backslash, then the wildcard.
    {"NameBackslashThenWildcard", "NAME", std::string("\\\\\\*"), {10012}, {10012}},
    {"NameNoneIsEmptyText", "NAME", std::monostate{}, {10013}, {10013}},
    {"NameInHiddenLayerTakesLayerFlag", "NAME", std::string("Layer tree"), {10021}, {}},
    {"NameInShownLayerTakesLayerFlag", "NAME", std::string("Layer bush"), {10023}, {10023}},
    {"GUID", "GUID", std::string("G10005"), {10005}, {10005}},
    {"GUIDNoneMatchesNull", "GUID", std::monostate{}, {10002}, {}},
    {"Description", "DESCRIPTION", std::string("oak"), {10001, 10005}, {10001, 10005}},
    {"DescriptionNoneMatchesNull", "DESCRIPTION", std::monostate{}, {10004}, {10004}},
    {"TagsAAndB", "TAG", Tags{"A", "B"}, {10001}, {10001}},
    {"TagsBAndA", "TAG", Tags{"B", "A"}, {10001}, {10001}},
    {"TagA", "TAG", Tags{"A"}, {10001, 10002}, {10001}},
    {"TagsWithUnknownTag", "TAG", Tags{"A", "C"}, {}, {}},
    {"NoTagsMatchesTheUntagged", "TAG", Tags{}, kUntagged, kUntaggedShown},
    {"TagWithoutList", "TAG", std::string("A"), {}, {}},
};

// The case name becomes part of the test name, so it must be unique and use only letters and
// digits, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Keys, BulkMatchTest, ::testing::ValuesIn(kMatchCases),
                         [](const ::testing::TestParamInfo<MatchCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(BulkUpdateTest, PropertyKeyMatchesValueNullValueOrNoRow) {
    uint64_t propertyID = addProperty("Height", TRPropertyValueTypeText);
    for (uint64_t id : {10001, 10002, 10003, 10004})
        addPlacemark(id, "p", id != 10002);
    setValue(10001, propertyID, DTValue::stringValueOf("12"));
    setValue(10002, propertyID, DTValue::stringValueOf("12"));
    // A row whose value is null is a state of its own, different from having no row at all, which
    // is the state of 10004. The three kinds of lookup below depend on that difference.
    exec(KSFormat("INSERT INTO t_property_lkp VALUES (10003, %llu, NULL)",
                  (unsigned long long)propertyID));

    BulkResult twelve = bulk(
        propertyID, relation(propertyID, TRPropertyValueTypeText, DTValue::stringValueOf("12")));
    EXPECT_EQ(twelve.matched, (IDs{10001, 10002}));
    EXPECT_EQ(twelve.shown, (IDs{10001}));
    // A relation holding an empty DTValue asks for rows with a null value, so 10004 is not
    // matched.
    EXPECT_EQ(bulk(propertyID, relation(propertyID, TRPropertyValueTypeText, DTValue())).matched,
              (IDs{10003}));
    // The null object asks for items with no row for the property, so 10003 with its null value
    // stays out.
    EXPECT_EQ(bulk(propertyID, std::monostate{}).matched, (IDs{10004}));
    // Anything else is not a property value: nothing matches.
    EXPECT_EQ(bulk(propertyID, std::string("12")).matched, IDs{});
    EXPECT_EQ(bulk(propertyID, std::shared_ptr<TRPropertyRelationItem>()).matched, IDs{});
}

// ---- Writing

TEST_F(BulkUpdateTest, NameAndDescriptionAreWrittenWithoutTouchingTheUpdateDate) {
    addPlacemark(10001, "Old");
    addPlacemark(10002, "Other");
    exec("UPDATE t_item SET guid = 'G1', description = 'was' WHERE id = 10001");
    // An unknown key among the values is skipped and the rest is still written, whereas an unknown
    // key used for matching makes the whole call answer no. The null object clears the description
    // to null.
    BulkResult result = bulk("GUID", std::string("G1"),
                             {{"NAME", std::string("New 'name'")},
                              {"DESCRIPTION", std::monostate{}},
                              {"COLOR", std::string("ignored")}});
    ASSERT_TRUE(result.answer) << result.error.description();
    EXPECT_EQ(itemRows("name, description, update_date"),
              "(10001, \"New 'name'\", None, 5.0)\n(10002, 'Other', None, 5.0)\n");
}

TEST_F(BulkUpdateTest, UnknownKeyAnswersNoWithoutErrorAndWritesNothing) {
    addPlacemark(10001, "Tree");
    BulkResult result = bulk("COLOR", std::string("Tree"), {{"NAME", std::string("x")}});
    // No error comes with this no, so a caller that looks only at the error would take the call
    // for a success.
    EXPECT_FALSE(result.answer);
    EXPECT_FALSE(result.error) << result.error.description();
    EXPECT_EQ(result.matched, IDs{});
    EXPECT_EQ(itemRows("name"), "(10001, 'Tree')\n");
}

TEST_F(BulkUpdateTest, PropertyValuesAreWrittenButNeverPhotoOrFileValues) {
    uint64_t text = addProperty("Note", TRPropertyValueTypeText);
    uint64_t photo = addProperty("Picture", TRPropertyValueTypePhoto);
    uint64_t file = addProperty("Document", TRPropertyValueTypeFile);
    uint64_t other = addProperty("Other", TRPropertyValueTypeText);
    // Image 20 and file 30 are given rows first, so that the empty results below come from the
    // kind of value and not from a missing target.
    addImage(20);
    PropsStoreTest::addFile(30, "pdf");
    addPlacemark(10001, "Tree");
    addPlacemark(10002, "Tree");
    BulkResult result = bulk(
        "NAME", std::string("Tree"),
        {{text, relation(text, TRPropertyValueTypeText, DTValue::stringValueOf("tall"))},
         {photo,
          relation(photo, TRPropertyValueTypePhoto, TRPropertyRelationItem::valueOfImageID(20))},
         {file, relation(file, TRPropertyValueTypeFile, TRPropertyRelationItem::valueOfFileID(30))},
         // A relation of another property under this key is skipped.
         {other, relation(text, TRPropertyValueTypeText, DTValue::stringValueOf("wrong"))}});
    // Skipped values do not spoil the call: it answers yes and still writes the text to both
    // places.
    ASSERT_TRUE(result.answer) << result.error.description();
    EXPECT_EQ(valueRows(text), "10001:tall 10002:tall\n");
    EXPECT_EQ(valueRows(photo), "\n");
    EXPECT_EQ(valueRows(file), "\n");
    EXPECT_EQ(valueRows(other), "\n");
}

// Key "Kind" with the null object picks the items without a Kind row; the
// null object among the values then removes Note from them, except from
// the feature class, whose value is its items' default.
TEST_F(BulkUpdateTest, NullObjectMatchesRowlessItemsAndRemovesThePropertyExceptFromClasses) {
    uint64_t note = addProperty("Note", TRPropertyValueTypeText);
    uint64_t kind = addProperty("Kind", TRPropertyValueTypeText);
    addPlacemark(10001, "has both");
    addPlacemark(10002, "has note");
    addItem(10003, kTypeFeatureClass);
    addPlacemark(10004, "has nothing");
    for (uint64_t id : {10001, 10002, 10003})
        setValue(id, note, DTValue::stringValueOf(KSFormat("n%llu", (unsigned long long)id)));
    setValue(10001, kind, DTValue::stringValueOf("k"));

    BulkResult result = bulk(kind, std::monostate{}, {{note, std::monostate{}}});
    ASSERT_TRUE(result.answer) << result.error.description();
    // 10001 is not matched because it has a Kind row. The class 10003 is matched and reported like
    // the others, although its Note is then left in place.
    EXPECT_EQ(result.matched, (IDs{10002, 10003, 10004}));
    // Only 10002 loses its Note: 10001 was not matched, 10003 is a class, and 10004 had none to
    // remove.
    EXPECT_EQ(valueRows(note), "10001:n10001 10003:n10003\n");
    EXPECT_EQ(valueRows(kind), "10001:k\n");
}

TEST_F(BulkUpdateTest, MediaComesFromAnExistingFileOnly) {
    // A small real JPEG is encoded here so that the import gets a readable picture and not just a
    // file with the right extension.
    auto image = std::make_shared<KSImage>(4, 4);
    auto jpeg = KSImageCodecEncodeJPEG(*image, {}, 0.9f, false);
    ASSERT_TRUE(jpeg);
    std::string path = sourceFile("photo.jpg", std::string(jpeg->begin(), jpeg->end()));
    addPlacemark(10001, "Tree");
    addPlacemark(10002, "Bush");

    // A missing source file is not an error: the call still answers yes and the item stays without
    // an image.
    ASSERT_TRUE(bulk("NAME", std::string("Bush"), {{"MEDIA", testHome() + "/missing.jpg"}}).answer);
    EXPECT_EQ(itemRows("image_id"), "(10001, None)\n(10002, None)\n");

    BulkResult result = bulk("NAME", std::string("Tree"), {{"MEDIA", path}});
    ASSERT_TRUE(result.answer) << result.error.description();
    // The image ID is assigned during the update, so it is read back from the item before the
    // checks for its row and its file.
    uint64_t imageID = dao()->mediaIDOfItemID(10001);
    EXPECT_NE(imageID, 0u);
    EXPECT_TRUE(imageRowExists(imageID));
    EXPECT_TRUE(imageFileExists(imageID));
    EXPECT_TRUE(KSFileExistAtPath(path)); // the source is kept
}

// The runner rolls back what earlier items took when a later write fails,
// and the failure carries the connection's error.
TEST_F(BulkUpdateTest, FailingWriteAnswersNoAndLeavesEveryRowAsItWas) {
    for (uint64_t id : {10001, 10002, 10003})
        addPlacemark(id, "Tree");
    // In SQLite, ABORT undoes only the failing statement and leaves the transaction open. Anything
    // written by earlier statements therefore disappears only if the runner rolls the transaction
    // back.
    exec("CREATE TRIGGER refuse BEFORE UPDATE OF name ON t_item WHEN NEW.id = 10003 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // All three items match, and the trigger refuses the write to 10003 alone. One refused item is
    // enough to make the whole call answer no.
    BulkResult result = bulk("NAME", std::string("Tree"), {{"NAME", std::string("Oak")}});
    EXPECT_FALSE(result.answer);
    EXPECT_TRUE(result.error);
    EXPECT_EQ(itemRows("name"), "(10001, 'Tree')\n(10002, 'Tree')\n(10003, 'Tree')\n");
}

} // namespace
