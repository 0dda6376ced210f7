/*
 * Checks what adding an item writes: its t_item row, GUID, style, property values and, for data
 * tables, its file, together with the titles proposed for new items. A test builds an item in
 * memory and adds it to a parent inside an update runner. It then compares the stored columns,
 * mostly as python3 reads them, with what the item was given. The item object is changed by the
 * call as well, since it receives its id there. A new store holds only its fixed categories and
 * has its item sequence at 10001, so the expected ids depend on the order of the adds in a test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

class AddsTest : public PropsStoreTest {
protected:
    // Adds in an update runner; the runner's answer.
    bool add(const std::shared_ptr<TRItem>& item, uint64_t parentID, KSError* error = nullptr) {
        // Each call is a runner of its own, so an add that fails is rolled back without touching
        // the earlier ones. A test that needs several adds to stand or fall together calls the
        // runner itself.
        return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        });
    }
    // The columns of an item's t_item row as python3's sqlite3 reads them.
    std::string columns(uint64_t itemID, const std::string& names) {
        // The names go into the SELECT as they are, so expressions such as "insert_date =
        // update_date" work too. The answer is a printed python tuple: NULL shows as None, and a
        // single column keeps the tuple's comma, as in "('D7L20000',)". A row that doesn't exist
        // prints a bare None.
        return pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                        "print(c.execute('SELECT %@ FROM t_item WHERE id = "
                                        "%llu').fetchone())",
                                        names, (unsigned long long)itemID));
    }
    // The row holds the next id to hand out, not the last one used: it reads 10002 while 10001 is
    // the newest item.
    uint64_t itemSequence() { return countOf("SELECT sequence FROM t_sequence WHERE id = 1"); }
};

// ---- The common row

TEST_F(AddsTest, PlacemarkWithoutIDTakesTheNextIDAndComesFirstInAnEmptyCategory) {
    // An id of 0 means "none yet", so the add takes one from the sequence and sets it on the
    // object.
    auto category = TRUserCategory::categoryWithID(0);
    category->setTitle(std::string("Wells"));
    ASSERT_TRUE(add(category, TRUserCategoryIDUserRoot));
    EXPECT_EQ(category->itemID(), 10001u);

    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->setTitle(std::string("North well"));
    placemark->setIconColorAndAlpha(0xFF123456); // alpha byte 0xFF: no colour
    // Icon id 0 stands for no icon and is stored as NULL, like the colour above.
    placemark->setMapIconID(0);
    EXPECT_EQ(itemSequence(), 10002u);
    KSError error;
    ASSERT_TRUE(add(placemark, 10001, &error)) << error.description();

    EXPECT_EQ(placemark->itemID(), 10002u);
    EXPECT_EQ(itemSequence(), 10003u);
    // The GUID is "D7L" followed by the id. The 1 near the end is the result of the comparison:
    // both dates are the same in a fresh row. A style that was never set stays NULL.
    EXPECT_EQ(columns(10002, "guid, parent_id, order_idx, type, name, icon_id, icon_color, "
                             "insert_date = update_date, style"),
              "('D7L10002', 10001, 1, 2, 'North well', None, None, 1, None)\n");
}

// A store that is full (SQLite's own page limit, as a full disk answers)
// refuses the row and says why, not only that the database could not be
// changed; nothing of the item stays.
TEST_F(AddsTest, AFullStoreSaysItIsFull) {
    // Setting the limit to the present number of pages keeps the database from growing.
    uint64_t pages = countOf("PRAGMA page_count");
    exec(KSFormat("PRAGMA max_page_count = %llu", (unsigned long long)pages));
    auto placemark = std::make_shared<TRUserPlacemark>();
    // The title is this long so that the row needs new pages. A short one might still fit into
    // free space of the existing pages, and the add would succeed.
    placemark->setTitle(std::string(64 * 1024, 'n'));
    KSError error;
    EXPECT_FALSE(add(placemark, TRUserCategoryIDUserRoot, &error));
    EXPECT_EQ(error.localizedDescription(), "The database could not be changed.");
    // The description stays general for every refused change, and SQLite's own message is passed
    // on as the failure reason.
    EXPECT_EQ(error.localizedFailureReason(),
              std::optional<std::string>("database or disk is full"))
        << error.description();
    // 65536 is the length of the title above (64 * 1024), so this looks for exactly the refused
    // row.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE length(name) = 65536"), 0u);
}

// The sequence starts at 10001 and steps once per item without an id.
TEST_F(AddsTest, FirstItemOfANewStoreIs10001AndTheSequenceStepsTo10002) {
    auto placemark = std::make_shared<TRUserPlacemark>();
    // The lower bytes do hold a colour, but the alpha byte 0xFF alone decides that none is stored.
    placemark->setIconColorAndAlpha(0xFF00FF00);
    placemark->setMapIconID(0);
    ASSERT_TRUE(add(placemark, TRUserCategoryIDUserRoot));
    EXPECT_EQ(placemark->itemID(), 10001u);
    EXPECT_EQ(itemSequence(), 10002u);
    EXPECT_EQ(columns(10001, "guid, order_idx, insert_date = update_date, icon_id, icon_color"),
              "('D7L10001', 1, 1, None, None)\n");
}

TEST_F(AddsTest, AnItemWithAnIDKeepsItAndLeavesTheSequence) {
    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->setItemID(20000);
    ASSERT_TRUE(add(placemark, TRUserCategoryIDUserRoot));
    EXPECT_EQ(placemark->itemID(), 20000u);
    // The sequence has not moved, as only items without an id draw from it. The GUID is still
    // built from the id the item brought along.
    EXPECT_EQ(itemSequence(), 10001u);
    EXPECT_EQ(columns(20000, "guid"), "('D7L20000',)\n");
}

TEST_F(AddsTest, SiblingsAreOrderedLast) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(add(std::make_shared<TRUserPlacemark>(), TRUserCategoryIDUserRoot));
    // The inner query sorts by id, the order of adding, so "1,2,3" means that each new sibling was
    // put after the ones before it.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT group_concat(order_idx) FROM (SELECT "
                              "order_idx FROM t_item WHERE parent_id = 1 ORDER BY id)')"
                              ".fetchone()[0])"),
              "1,2,3\n");
}

TEST_F(AddsTest, PlacemarkColumns) {
    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->setTitle(std::string("Gate"));
    placemark->setSubtitle(std::string("west side"));
    placemark->setLabelText(std::string("G1"));
    placemark->setMapIconID(12);
    // The alpha byte is 0x50 and not 0xFF, so the whole number is stored, alpha included.
    placemark->setIconColorAndAlpha(0x50FF8000);
    placemark->setShowOnMap(true);
    placemark->setIndicatorIndex(3);
    placemark->setRemindRangeInMeter(150);
    // Class 0 means no class, and the column gets NULL instead of 0.
    placemark->setAssociatedClassID(0);
    ASSERT_TRUE(add(placemark, TRUserCategoryIDUserRoot));
    // The label text goes to short_name and the subtitle to description. The display mode was not
    // set, so the expected value is taken from the item and the test doesn't pin down its default.
    EXPECT_EQ(columns(placemark->itemID(),
                      "shortcut_id, name, short_name, description, feature_class_id, icon_id, "
                      "icon_color, show_on_map, display_mode, indicator_index, remind_distance, "
                      "subtype, style"),
              KSFormat("(None, 'Gate', 'G1', 'west side', None, 12, %u, 1, %u, 3, 150, None, "
                       "None)\n",
                       0x50FF8000u, placemark->displayMode()));
}

TEST_F(AddsTest, CategoryTextOverlayShortcutAndFeatureClassColumns) {
    auto category = TRUserCategory::categoryWithID(0);
    category->setIconColor(0x20304050);
    ASSERT_TRUE(add(category, TRUserCategoryIDUserRoot));
    // Columns that a category has no use for are NULL, but remind_distance is 0.
    EXPECT_EQ(columns(category->itemID(), "type, short_name, icon_id, icon_color, show_on_map, "
                                          "display_mode, indicator_index, remind_distance"),
              KSFormat("(1, None, None, %u, None, None, None, 0)\n", 0x20304050u));

    auto overlay = std::make_shared<TRUserTextOverlay>();
    overlay->setText(std::string("Danger"));
    // A text overlay that is hidden stores 0. NULL is left to kinds without that setting, such as
    // the category above.
    overlay->setShowOnMap(false);
    ASSERT_TRUE(add(overlay, category->itemID()));
    EXPECT_EQ(columns(overlay->itemID(), "type, short_name, icon_id, icon_color, show_on_map"),
              "(60, 'Danger', None, None, 0)\n");

    auto shortcut = std::make_shared<TRUserShortcut>();
    // The shortcut stores the id of its origin, so the overlay has to be added first: before that
    // it has no id to point to.
    shortcut->setOriginItem(overlay);
    ASSERT_TRUE(add(shortcut, TRUserCategoryIDUserRoot));
    EXPECT_EQ(columns(shortcut->itemID(), "type, shortcut_id, display_mode"),
              KSFormat("(1001, %llu, None)\n", (unsigned long long)overlay->itemID()));

    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setTitle(std::string("Fences"));
    featureClass->setPreferType(TRFeatureClassPreferTypeLine);
    ASSERT_TRUE(add(featureClass, TRUserCategoryIDUserRoot));
    std::string guid = KSFormat("D7L%llu", (unsigned long long)featureClass->itemID());
    // The feature class object is given its GUID by the add, so it can be compared with the stored
    // one without loading the item again.
    EXPECT_EQ(featureClass->guid(), guid);
    EXPECT_EQ(columns(featureClass->itemID(), "type, guid, subtype"),
              KSFormat("(2001, '%@', 2)\n", guid));
}

// Items of many kinds added in turn, each kind twice: the second of a kind
// (whose kinds the writer already knows) gets the same common columns as
// the first.
TEST_F(AddsTest, EveryKindAddedTwiceInTurnWritesTheSameColumns) {
    auto target = std::make_shared<TRUserTextOverlay>();
    ASSERT_TRUE(add(target, TRUserCategoryIDUserRoot));
    // Functions and not finished items, because an item keeps the id it receives. Adding the same
    // object a second time would meet its own row.
    auto makers = std::vector<std::function<std::shared_ptr<TRItem>()>>{
        [] {
            auto placemark = std::make_shared<TRUserPlacemark>();
            placemark->setLabelText(std::string("P"));
            placemark->setMapIconID(12);
            placemark->setIconColorAndAlpha(0x50FF8000);
            placemark->setShowOnMap(true);
            placemark->setIndicatorIndex(2);
            placemark->setRemindRangeInMeter(40);
            return std::shared_ptr<TRItem>(placemark);
        },
        [] {
            auto category = TRUserCategory::categoryWithID(0);
            category->setIconColor(0x20304050);
            return std::shared_ptr<TRItem>(category);
        },
        [] {
            auto overlay = std::make_shared<TRUserTextOverlay>();
            overlay->setText(std::string("Danger"));
            overlay->setShowOnMap(true);
            return std::shared_ptr<TRItem>(overlay);
        },
        [] {
            auto polygon = std::make_shared<TRUserPolygon>();
            polygon->setShowOnMap(true);
            polygon->setAssociatedClassID(0);
            return std::shared_ptr<TRItem>(polygon);
        },
        [] {
            auto line = std::make_shared<TRUserPolyline>();
            line->setShowOnMap(false);
            return std::shared_ptr<TRItem>(line);
        },
        [&target] {
            auto shortcut = std::make_shared<TRUserShortcut>();
            shortcut->setOriginItem(target);
            return std::shared_ptr<TRItem>(shortcut);
        },
        [] {
            auto featureClass = std::make_shared<TRUserFeatureClass>();
            featureClass->setPreferType(TRFeatureClassPreferTypeLine);
            return std::shared_ptr<TRItem>(featureClass);
        },
    };
    std::vector<std::shared_ptr<TRItem>> items;
    // A whole round of kinds comes before the next one, so other kinds are written between the two
    // items of a kind. Anything the writer carried over from the previous item would show up as a
    // difference.
    for (int round = 0; round < 2; ++round)
        for (const auto& make : makers)
            items.push_back(make());
    KSError error;
    // One runner covers all the adds, so the same DAO writes both rounds. The first refusal ends
    // the loop and undoes everything.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        for (const auto& item : items)
            if (!dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e))
                return false;
        return true;
    })) << error.description();
    // The id, GUID, order index and dates are left out, since they may differ between two items of
    // the same kind.
    const std::string names = "type, shortcut_id, short_name, feature_class_id, icon_id, "
                              "icon_color, show_on_map, display_mode, indicator_index, "
                              "remind_distance, subtype, style";
    for (size_t i = 0; i < makers.size(); ++i) {
        std::string first = columns(items[i]->itemID(), names);
        // Two missing rows would both print None and pass as equal, so the first one has to be a
        // real row.
        EXPECT_NE(first, "None\n");
        EXPECT_EQ(columns(items[i + makers.size()]->itemID(), names), first) << i;
    }
    // The index follows the list of makers: 0 is the placemark and 5 the shortcut. Comparing pairs
    // would not notice a value lost in both rounds, so a few are checked outright.
    EXPECT_EQ(columns(items[0]->itemID(), "short_name, icon_id, show_on_map, indicator_index"),
              "('P', 12, 1, 2)\n");
    EXPECT_EQ(columns(items[5]->itemID(), "shortcut_id"),
              KSFormat("(%llu,)\n", (unsigned long long)target->itemID()));
}

// Only feature classes learn their GUID; other items keep none.
TEST_F(AddsTest, FeatureClassGetsNoGUIDWhenCreationIsOff) {
    dao()->disableCreateGUIDByItemID();
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    // The old GUID shows that the add really sets the object's GUID, to none in this case, and
    // doesn't just leave it alone.
    featureClass->setGuid(std::string("old"));
    featureClass->setPreferType(TRFeatureClassPreferTypePoint);
    ASSERT_TRUE(add(featureClass, TRUserCategoryIDUserRoot));
    EXPECT_EQ(featureClass->guid(), std::nullopt);
    EXPECT_EQ(columns(featureClass->itemID(), "guid"), "(None,)\n");
}

TEST_F(AddsTest, StyleJSONUnlessTheItemIsAGISLayerMember) {
    auto line = std::make_shared<TRUserPolyline>();
    // Two style values are set on the line, and the stored JSON object has two keys. They are
    // sorted before printing, so their order in the text doesn't matter.
    line->setLabelColor(0x00FF0000);
    line->setLabelScale(2);
    ASSERT_TRUE(add(line, TRUserCategoryIDUserRoot));
    // The stored text is JSON to python's reader too.
    EXPECT_EQ(pythonOverStore(KSFormat("import json\n"
                                       "c = sqlite3.connect(path)\n"
                                       "s = c.execute('SELECT style FROM t_item WHERE id = "
                                       "%llu').fetchone()[0]\n"
                                       "print(sorted(json.loads(s).keys()))",
                                       (unsigned long long)line->itemID())),
              "['231', '232']\n");

    auto member = std::make_shared<TRUserPolyline>();
    // The first line had a label scale too and got a style from it, so the NULL here is due to the
    // layer id.
    member->setLabelScale(2);
    member->setGISLayerID(line->itemID()); // any layer id makes it a member
    ASSERT_TRUE(add(member, TRUserCategoryIDUserRoot));
    EXPECT_EQ(columns(member->itemID(), "style"), "(None,)\n");
}

TEST_F(AddsTest, PropertyValuesTheItemCarriesAreWritten) {
    uint64_t depth = addProperty("Depth", TRPropertyValueTypeInt32);
    auto placemark = std::make_shared<TRUserPlacemark>();
    // The value is carried by the item and not written by the test, so its row can only come from
    // the add. An Int32 is stored as four little-endian bytes, which makes 9 read as 09000000.
    DTValue value = DTValue::int32ValueOf(9);
    placemark->setPropertyValueForID(&value, depth);
    ASSERT_TRUE(add(placemark, TRUserCategoryIDUserRoot));
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT value FROM t_property_lkp WHERE "
                                       "item_id = %llu AND property_id = %llu').fetchone()[0]"
                                       ".hex())",
                                       (unsigned long long)placemark->itemID(),
                                       (unsigned long long)depth)),
              "09000000\n");
}

// A refused row leaves nothing of the item once the runner rolls back.
TEST_F(AddsTest, ATakenIDFailsAndTheRunnerLeavesNothing) {
    auto first = std::make_shared<TRUserPlacemark>();
    ASSERT_TRUE(add(first, TRUserCategoryIDUserRoot));
    uint64_t items = countOf("SELECT count(*) FROM t_item");
    auto second = std::make_shared<TRUserPlacemark>();
    // The id already belongs to the first placemark, so the new row is refused.
    second->setItemID(first->itemID());
    KSError error;
    EXPECT_FALSE(add(second, TRUserCategoryIDUserRoot, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), items);
    // Counted apart from t_item, because a placemark has a row here as well: only that of the
    // first one may remain.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_place"), 1u);
}

// ---- The fixed categories of a new store

// The rows the store wrote for its fixed categories before they were added
// as items: the column list and values of that writer, kept as the
// expectation.
TEST_F(AddsTest, FixedCategoriesAreTheRowsOfTheFormerWriter) {
    // "WHERE 0" selects nothing, so this makes an empty table with the columns of t_item. A TEMP
    // table is seen only by the connection that created it, so the inserts and the comparisons
    // have to use that same one.
    exec("CREATE TEMP TABLE expected AS SELECT * FROM t_item WHERE 0");
    int64_t orderIndex = 0;
    // The position in this list becomes the expected order index, 1 to 4, so the sequence of the
    // categories is part of what is checked.
    for (const auto& category :
         {TRUserCategory::userRootCategory(), TRUserCategory::dropPinCategory(),
          TRUserCategory::searchResultCategory(), TRUserCategory::buildInDataCategory()}) {
        std::string guid = dao()->itemGUIDFromID(category->itemID());
        KSColor color = category->iconColor();
        // A missing text has to become NULL. An empty string would be a different value to the
        // comparison.
        auto text = [](const std::optional<std::string>& s) {
            return s ? platform::Value(*s) : platform::Value();
        };
        // The values stand in the order of the column list in the INSERT below, so a column added
        // or moved there needs the same change here. The dates are both 1.0 as the real time can't
        // be known: the comparison looks only at whether they are equal and of which type.
        platform::Array values{
            platform::Value(category->itemID()),
            guid.empty() ? platform::Value() : platform::Value(guid),
            platform::Value(TRUserCategoryIDSystemRoot),
            platform::Value(++orderIndex),
            platform::Value(), // shortcut_id
            platform::Value(uint64_t(TRItemTypeOfClass(category->itemClass()))),
            text(category->title()),
            platform::Value(), // short_name
            text(category->subtitle()),
            platform::Value(), // feature_class_id
            platform::Value(), // icon_id
            KSColorAlphaByte(color) == 0xFF ? platform::Value() : platform::Value(uint64_t(color)),
            platform::Value(),    // show_on_map
            platform::Value(),    // display_mode
            platform::Value(),    // indicator_index
            platform::Value(0.0), // remind_distance
            platform::Value(),    // subtype
            platform::Value(),    // style
            platform::Value(1.0),
            platform::Value(1.0),
        };
        ASSERT_TRUE(db()->executeUpdateWithArguments(
            "INSERT INTO expected (id, guid, parent_id, order_idx, shortcut_id, type, name, "
            "short_name, description, feature_class_id, icon_id, icon_color, show_on_map, "
            "display_mode, indicator_index, remind_distance, subtype, style, insert_date, "
            "update_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values, nullptr));
    }
    // image_id and access_date are missing from the INSERT above and so are NULL in the expected
    // rows, which means the store has to leave them NULL too.
    const std::string compared =
        "id, guid, parent_id, order_idx, shortcut_id, type, name, short_name, description, "
        "feature_class_id, icon_id, icon_color, image_id, show_on_map, display_mode, "
        "indicator_index, remind_distance, subtype, style, access_date, "
        "insert_date = update_date, typeof(insert_date)";
    // EXCEPT drops duplicates, so the number of rows is checked on its own.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), 4u);
    // EXCEPT finds only rows that the second side lacks, so both directions are needed for
    // equality. It also treats two NULLs as the same, which "=" would not.
    EXPECT_EQ(countOf("SELECT count(*) FROM (SELECT " + compared + " FROM t_item EXCEPT SELECT " +
                      compared + " FROM expected)"),
              0u);
    EXPECT_EQ(countOf("SELECT count(*) FROM (SELECT " + compared + " FROM expected EXCEPT SELECT " +
                      compared + " FROM t_item)"),
              0u);
    // The fixed ids do not move the item sequence.
    EXPECT_EQ(itemSequence(), 10001u);
}

// ---- Suggested titles

struct TitleCase {
    // Printed when the case fails, to tell which one it was.
    const char* name;
    // Names of items that are already in the store when the title is asked for.
    std::vector<std::string> names;
    std::optional<std::string> prefix;
    std::string expected;
};

TEST_F(AddsTest, SuggestedTitles) {
    // The proposal is the prefix plus the largest number found after it, plus one: 3 and 12 give
    // 13, and "Track x" doesn't count. The result keeps the spelling of the prefix asked for, so
    // "TRACK 5" leads to "track 6". As a wildcard the underscore would let "AB7" in and give
    // "A_8". The prefix with "õ" has five characters but six bytes, so cutting by bytes would miss
    // the "4".
    const TitleCase cases[] = {
        {"largest number plus one", {"Track 3", "Track 12", "Track x"}, "Track ", "Track 13"},
        {"no match", {"Road 4"}, "Placemark ", "Placemark 1"},
        {"nil prefix", {"Gate", "Well"}, std::nullopt, "1"},
        {"nil prefix over numbers", {"7 wells"}, std::nullopt, "8"},
        {"ASCII letters in any case", {"TRACK 5"}, "track ", "track 6"},
        {"quote and percent are plain", {"O'Brien %4", "O'Brien 99"}, "O'Brien %", "O'Brien %5"},
        {"underscore is plain", {"A_2", "AB7"}, "A_", "A_3"},
        {"backslash is plain", {"C\\5", "C6"}, "C\\", "C\\6"},
        {"characters, not bytes", {"P\xC3\xB5ld 4"}, "P\xC3\xB5ld ", "P\xC3\xB5ld 5"},
    };
    for (const TitleCase& c : cases) {
        // Takes away the items of the previous case and leaves the fixed categories, whose ids are
        // lower.
        exec("DELETE FROM t_item WHERE id > 10000");
        uint64_t id = 10001;
        for (const std::string& name : c.names)
            ASSERT_TRUE(db()->executeUpdate(
                "INSERT INTO t_item (id, parent_id, type, name) VALUES (?, 1, 2, ?)", id++, name));
        std::string title;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { title = dao.suggestedTitleOfNewItemWithPrefix(c.prefix); });
        EXPECT_EQ(title, c.expected) << c.name;
    }
}

// ---- Data-table items

TEST_F(AddsTest, DataTableItemGetsItsEmptyTableFile) {
    // The table starts without a file or an id. The one call inside the runner writes the row and
    // creates the file, whose path is derived from the new id.
    auto table = std::make_shared<TRUserDataTableItem>();
    table->setTitle(std::string("Samples"));
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addDataTableItemWithFieldNamesToParentOfID(table, {"Site", "pH"},
                                                              TRUserCategoryIDUserRoot, e);
    })) << error.description();
    EXPECT_EQ(columns(table->itemID(), "type, name"), "(10001, 'Samples')\n");
    std::string path = folder().itemFilePathOfID(table->itemID());
    ASSERT_TRUE(KSFileExistAtPath(path));
    EXPECT_EQ(table->fieldNames(), (std::vector<std::string>{"Site", "pH"}));
    // The field names are there at once, but they don't count as data.
    EXPECT_EQ(table->dataCount(), 0u);
}

// The replacement keeps the id, the place among its siblings and the GUID;
// to the caller it is a change, not a deletion.
TEST_F(AddsTest, ReplacedDataTableItemKeepsIDPlaceAndGUID) {
    auto category = TRUserCategory::categoryWithID(0);
    ASSERT_TRUE(add(category, TRUserCategoryIDUserRoot));
    ASSERT_TRUE(add(std::make_shared<TRUserPlacemark>(), category->itemID()));
    auto old = std::make_shared<TRUserDataTableItem>();
    // The table goes between two placemarks and so has order index 2. A replacement that was
    // simply added at the end would get a higher one.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addDataTableItemWithFieldNamesToParentOfID(old, {"Site"}, category->itemID(),
                                                              error);
    });
    ASSERT_TRUE(add(std::make_shared<TRUserPlacemark>(), category->itemID()));
    // A GUID made anew from the same id would look like the original one, so a different text is
    // stored to show that it is really carried over.
    exec(KSFormat("UPDATE t_item SET guid = 'kept' WHERE id = %llu",
                  (unsigned long long)old->itemID()));

    auto replacement = std::make_shared<TRUserDataTableItem>();
    replacement->setTitle(std::string("Samples 2"));
    // The call adds ids to these sets for its caller. The replaced item may appear only in
    // "changed": listed as deleted, it would be dropped by a caller although its id is still in
    // use.
    platform::IndexSet deleted, deletedClasses, deletedShown, changed;
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao
            .addDataTableItemWithFieldNamesReplaceItemOfIDDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddTo(
                replacement, {"X", "Y"}, old->itemID(), &deleted, &deletedClasses, &deletedShown,
                &changed, error);
    });
    EXPECT_EQ(replacement->itemID(), old->itemID());
    EXPECT_EQ(columns(old->itemID(), "parent_id, order_idx, guid, name"),
              KSFormat("(%llu, 2, 'kept', 'Samples 2')\n", (unsigned long long)category->itemID()));
    // The old row must be gone and not merely joined by a second table item.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE type = 10001"), 1u);
    EXPECT_FALSE(deleted.count(old->itemID()));
    EXPECT_FALSE(deletedShown.count(old->itemID()));
    EXPECT_TRUE(changed.count(old->itemID()));
    // The path depends only on the id, so the new table takes the place of the old file, and its
    // fields are X and Y where "Site" was.
    EXPECT_EQ(replacement->fieldNames(), (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(KSFileExistAtPath(folder().itemFilePathOfID(old->itemID())));
}

} // namespace
