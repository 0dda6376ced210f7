// Rows turned into items, the item row writers and the result-set readers,
// on a real store file; stored rows are cross-checked with python's sqlite3.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAORowStatement.h"

using namespace tervio::test;

namespace {

// Checks the store's row code from two sides: some tests insert rows with plain SQL and read them
// back as objects, others write objects through the DAO and print the stored rows with Python, so
// a mistake made alike in reading and writing does not cancel itself out. The fixture supplies a
// helper for each path: itemOfRow for reading, update for writing and python for looking at the
// file. A further pair of tests drives TRRowStatement directly, with no item involved. The last
// test builds a direction route and must register the direction classes before it does so.
class RowsTest : public StoreTest {
protected:
    // The item of the stored row, read without detail.
    std::shared_ptr<TRItem> itemOfRow(uint64_t itemID, bool detail = false) {
        // Selects all columns because the item is built from the row as a whole, and which columns
        // matter depends on its type.
        auto rs = db()->executeQuery("SELECT * FROM t_item WHERE id = ?", itemID);
        // next() has to run before the row is read, since it moves the result set onto its first
        // row. The check is EXPECT and not ASSERT because ASSERT returns without a value, which
        // does not compile in a method that returns one; this is also why a null result set is
        // tested again below.
        EXPECT_TRUE(rs && rs->next());
        if (!rs)
            return nullptr;
        return dao()->itemFromRecordSetWithDetail(*rs, detail);
    }

    // Runs the writers inside the store's update runner.
    bool update(const std::function<bool(TRUserDataDAO& dao, KSError* error)>& block,
                KSError* error = nullptr) {
        // The arguments swap places here, so that tests can leave the error out. The block should
        // write through the DAO it is handed, and its return value tells the runner whether the
        // writes succeeded.
        return TRUserDataDAO::updateWithBlock(error, block);
    }

    // Returns what the program printed. The programs use `path` and `sqlite3` without defining
    // them, so pythonOverStore has to provide both; other modules, such as struct, are imported by
    // the program itself.
    std::string python(const std::string& program) { return pythonOverStore(program); }
};

// Looks the word up at run time, so that expected titles come from the same string table as the
// titles under test.
std::string dropPinWord() {
    return platform::Bundle::main()->localizedStringForKeyValueTable("Placemark_TT_DropPin",
                                                                     std::nullopt);
}

// With times, the list is four-dimensional and its two points carry altitudes and the times 1000
// and 1600. Without them only the coordinates go in and the altitudes are left unused.
std::shared_ptr<TRCoordinateList> twoPointList(bool withTimes) {
    TRLocationCoordinate points[] = {{31.2, 121.4}, {31.3, 121.5}};
    float altitudes[] = {10, 12};
    double times[] = {1000, 1600};
    if (withTimes)
        return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, altitudes, times,
                                                  TRCoordinateListDimension4D, 2, 2);
    return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 2);
}

// ---- Rows to items ----

TEST_F(RowsTest, PlacemarkAnnotationTypeAndTitleFollowTheParent) {
    // The three rows share type 2 and differ in parent: 3, 4 and 1. Each has both a name and a
    // short name, so the title shows which of the two was used.
    exec("INSERT INTO t_item (id, parent_id, type, name, short_name) VALUES "
         "(10100, 3, 2, 'Stored', '5'), (10101, 4, 2, 'Found', '6'), "
         "(10102, 1, 2, 'Mine', '7')");
    // Pins the word itself. Without this, a failed lookup would give the same wrong text on both
    // sides of the comparisons below and go unnoticed.
    ASSERT_EQ(dropPinWord(), "Dropped Pin");
    struct Case {
        // Under parent 3 the title is the localized word, a space and the short name, giving
        // "Dropped Pin 5", and the stored name is ignored. Under parents 4 and 1 the stored name
        // is the title and the short name plays no part in it.
        uint64_t itemID;
        TRAnnotationType type;
        std::string title;
    } cases[] = {
        {10100, TRAnnotationTypeDropPin, dropPinWord() + " 5"},
        {10101, TRAnnotationTypeSearchResult, "Found"},
        {10102, TRAnnotationTypeUserPlacemark, "Mine"},
    };
    for (const Case& c : cases) {
        // The cast gives null both for a missing item and for an item of another class, so the one
        // assertion below covers both.
        auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(itemOfRow(c.itemID));
        ASSERT_TRUE(placemark) << c.itemID;
        EXPECT_EQ(placemark->annotationType(), c.type) << c.itemID;
        EXPECT_EQ(placemark->title(), c.title) << c.itemID;
    }
}

// The short name is left out and so is NULL. The title must then be the bare word, without the
// space that would separate it from a label.
TEST_F(RowsTest, DropPinWithoutLabelIsTitledWithTheWordAlone) {
    exec("INSERT INTO t_item (id, parent_id, type, name) VALUES (10100, 3, 2, 'Stored')");
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(itemOfRow(10100));
    ASSERT_TRUE(placemark);
    EXPECT_EQ(placemark->title(), dropPinWord());
}

// Gives the columns values that differ from one another, so that two columns read into each
// other's fields would show up.
TEST_F(RowsTest, PlacemarkColumnsBecomeFields) {
    exec("INSERT INTO t_item (id, parent_id, type, name, description, short_name, "
         "feature_class_id, icon_id, icon_color, show_on_map, display_mode, indicator_index, "
         "remind_distance) VALUES (10100, 1, 2, 'Well', 'deep', 'W', 10200, 10300, 842150451, "
         "1, 7, 3, 120)");
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(itemOfRow(10100));
    ASSERT_TRUE(placemark);
    EXPECT_EQ(placemark->itemID(), 10100u);
    EXPECT_EQ(placemark->subtitle(), "deep");
    EXPECT_EQ(placemark->labelText(), "W");
    EXPECT_EQ(placemark->associatedClassID(), 10200u);
    EXPECT_EQ(placemark->mapIconID(), 10300u);
    // 842150451 in the row is 0x32323233. The last digit differs from the other bytes, so a value
    // read with its bytes reversed would not match.
    EXPECT_EQ(placemark->iconColorAndAlpha(), 0x32323233u);
    EXPECT_TRUE(placemark->isShowOnMap());
    EXPECT_EQ(placemark->displayMode(), 7u);
    EXPECT_EQ(placemark->indicatorIndex(), 3);
    EXPECT_EQ(placemark->remindRangeInMeter(), 120);
}

// Covers NULL and 4294967295, which is 0xFFFFFFFF, beside one real colour. The two non-colours are
// compared with freshly made objects, so the test holds whatever the class defaults are.
TEST_F(RowsTest, ColoursThatAreNoColourKeepTheDefaults) {
    exec("INSERT INTO t_item (id, parent_id, type, name, icon_color) VALUES "
         "(10100, 20, 1, 'Plain', NULL), (10101, 20, 1, 'Red', 1677721855), "
         "(10102, 1, 2, 'Untinted', 4294967295)");
    auto plain = std::dynamic_pointer_cast<TRUserCategory>(itemOfRow(10100));
    auto red = std::dynamic_pointer_cast<TRUserCategory>(itemOfRow(10101));
    auto untinted = std::dynamic_pointer_cast<TRUserPlacemark>(itemOfRow(10102));
    ASSERT_TRUE(plain && red && untinted);
    EXPECT_EQ(plain->iconColor(), TRUserCategory().iconColor());
    // 1677721855 is 0x640000FF, which shows that an ordinary value does replace the default.
    EXPECT_EQ(red->iconColor(), 0x640000FFu);
    EXPECT_EQ(untinted->iconColorAndAlpha(), TRUserPlacemark().iconColorAndAlpha());
}

// An id of 0 in shortcut_id means that there is no origin. The row must still give a shortcut and
// not be dropped.
TEST_F(RowsTest, ShortcutWithoutOriginIdIsKeptWithoutOrigin) {
    exec("INSERT INTO t_item (id, parent_id, type, name, shortcut_id) VALUES "
         "(10100, 1, 1001, 'Link', 0)");
    auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(itemOfRow(10100));
    ASSERT_TRUE(shortcut);
    EXPECT_FALSE(shortcut->originItem());
}

// A damaged store may hold shortcuts that lead to each other: reading one
// ends after a bounded chain of origins instead of exhausting the stack.
TEST_F(RowsTest, ShortcutLoopsEndAfterABoundedChain) {
    // Builds two kinds of loop: 10100 and 10101 point at each other, and 10102 points at itself.
    exec("INSERT INTO t_item (id, parent_id, type, name, shortcut_id) VALUES "
         "(10100, 1, 1001, 'A', 10101), (10101, 1, 1001, 'B', 10100), "
         "(10102, 1, 1001, 'Self', 10102)");
    for (uint64_t id : {10100u, 10102u}) {
        auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(itemOfRow(id));
        ASSERT_TRUE(shortcut) << id;
        size_t chain = 0;
        // Follows the origins and counts each one. An origin that is not a shortcut makes `next`
        // null, which ends the walk after it has been counted.
        for (auto origin = shortcut->originItem(); origin; ++chain) {
            auto next = std::dynamic_pointer_cast<TRUserShortcut>(origin);
            origin = next ? next->originItem() : nullptr;
        }
        // At least one origin must be there: cutting the loop short may not remove the link
        // altogether. The upper limit of 64 is what shows that the chain was bounded.
        EXPECT_GT(chain, 0u) << id;
        EXPECT_LE(chain, 64u) << id;
    }
}

// A line keeps its largest following offset in remind_distance, the column that holds the remind
// range of a placemark. Both readers therefore depend on the row's type to give that number its
// meaning.
TEST_F(RowsTest, LineRowGivesItsFollowingOffsetAndFlags) {
    exec("INSERT INTO t_item (id, parent_id, type, name, feature_class_id, show_on_map, "
         "display_mode, remind_distance) VALUES (10100, 1, 3, 'Road', 10200, 0, 33, 40)");
    auto line = std::dynamic_pointer_cast<TRUserPolyline>(itemOfRow(10100));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->maxAllowedFollowingOffset(), 40);
    EXPECT_EQ(line->associatedClassID(), 10200u);
    EXPECT_FALSE(line->isShowOnMap());
    EXPECT_EQ(line->displayMode(), 33u);
}

TEST_F(RowsTest, UnknownTypeGivesNoItem) {
    exec("INSERT INTO t_item (id, parent_id, type, name) VALUES (10100, 1, 999, 'Odd')");
    // itemOfRow has already checked that the row exists, so a null here comes from type 999 and
    // not from an empty result.
    EXPECT_FALSE(itemOfRow(10100));
}

TEST_F(RowsTest, FeatureClassAlwaysComesWithItsDetail) {
    // Even a read without detail completes a feature class: its rules are
    // read with theirs.
    exec("INSERT INTO t_item (id, guid, parent_id, type, name, icon_id, subtype) VALUES "
         "(10100, 'D7L10100', 9, 2001, 'Wells', 10300, 1), (10101, NULL, 10100, 2002, 'Deep', "
         "NULL, NULL)");
    // Property values are stored as blobs, texts included, so the literal is cast to match.
    // Property 600 of the rule's row becomes its expression string.
    exec("INSERT INTO t_property_lkp (item_id, property_id, value) VALUES "
         "(10101, 600, CAST('[depth] > 10' AS BLOB))");
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(itemOfRow(10100, false));
    ASSERT_TRUE(featureClass);
    // Has to be an ASSERT, because the lines below index the first rule and would read past the
    // end of an empty list.
    ASSERT_EQ(featureClass->rules().size(), 1u);
    EXPECT_EQ(featureClass->rules()[0]->itemID(), 10101u);
    EXPECT_EQ(featureClass->rules()[0]->expressionString(),
              std::optional<std::string>("[depth] > 10"));
}

// ---- Main data ----

TEST_F(RowsTest, MainDataWritesSeventeenColumnsWithNullForMissingValues) {
    // This is the next id to be handed out, not the last one used: the first item inserted below
    // gets exactly this number.
    uint64_t first = dao()->sequenceOfID(1);
    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->setTitle("Well");
    placemark->setLabelText("W1");
    placemark->setMapIconID(12);
    placemark->setIconColorAndAlpha(0x32112233);
    placemark->setShowOnMap(true);
    placemark->setDisplayMode(5);
    placemark->setRemindRangeInMeter(80);
    auto category = std::make_shared<TRUserCategory>();
    category->setTitle("Trips");
    category->setSubtitle("2024");
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setTitle("Pipes");
    featureClass->setPreferType(TRFeatureClassPreferTypeLine);
    auto line = std::make_shared<TRUserPolyline>();
    line->setMaxAllowedFollowingOffset(25);
    line->setDisplayMode(3);
    auto shortcut = std::make_shared<TRUserShortcut>();
    // The placemark has no stored id yet at this point. The shortcut's row can only hold the right
    // shortcut_id because the placemark is inserted earlier in the chain below.
    shortcut->setOriginItem(placemark);

    KSError error;
    // The && chain inserts from left to right and stops at the first failure, so ids are given in
    // this order. An order index of 0 asks for the next place under the parent: the placemark,
    // line and shortcut under parent 1 get 1, 2 and 3, while the category's explicit 9 is kept.
    ASSERT_TRUE(update(
        [&](TRUserDataDAO& dao, KSError* e) {
            return dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
                       placemark, 1, 0, 100.5, 200.25, e) &&
                   dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(category, 20, 9,
                                                                                    1, 2, e) &&
                   dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(featureClass, 9,
                                                                                    0, 1, 2, e) &&
                   dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(line, 1, 0, 1,
                                                                                    2, e) &&
                   dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(shortcut, 1, 0,
                                                                                    1, 2, e);
        },
        &error))
        << error.description();
    // The writer puts the new id back into the item. Five inserts move the sequence on by five, so
    // the fifth item has first + 4 and the next free id is first + 5.
    EXPECT_EQ(placemark->itemID(), first);
    EXPECT_EQ(shortcut->itemID(), first + 4);
    EXPECT_EQ(dao()->sequenceOfID(1), first + 5);
    // The writers keep their statements prepared without turning the
    // connection's statement cache on for anyone else.
    EXPECT_FALSE(db()->shouldCacheStatements());

    // After the seventeen written columns the query adds five that this writer leaves alone, and
    // these must come back as None. The id filter keeps the low-numbered rows, such as the parents
    // used here, out of the output.
    std::string rows = python(
        "c = sqlite3.connect(path)\n"
        "cols = 'id, guid, parent_id, order_idx, shortcut_id, type, name, short_name, "
        "description, icon_id, icon_color, show_on_map, display_mode, subtype, "
        "remind_distance, insert_date, update_date'\n"
        "for r in c.execute('SELECT ' + cols + ', feature_class_id, indicator_index, image_id, "
        "style, access_date FROM t_item WHERE id > 10000 ORDER BY id'):\n"
        "    print(repr(r))\n");
    // remind_distance is written as a double and kept as an integer by the
    // column's INTEGER affinity; a shortcut's title is its origin's.
    auto f = [&](uint64_t offset) { return std::to_string(first + offset); };
    // The guid is D7L followed by the id. An unset title or label becomes None, but an unset
    // remind distance becomes 0, and the line's unset map flag is also a 0. The dates 1 and 2
    // print as 1.0 and 2.0 because they are kept as reals. The feature class stores its preferred
    // type as subtype 2.
    std::string expected =
        "(" + f(0) + ", 'D7L" + f(0) + "', 1, 1, None, 2, 'Well', 'W1', None, 12, " +
        std::to_string(0x32112233) +
        ", 1, 5, None, 80, 100.5, 200.25, None, None, None, "
        "None, None)\n" +
        "(" + f(1) + ", 'D7L" + f(1) + "', 20, 9, None, 1, 'Trips', None, '2024', None, None, " +
        "None, None, None, 0, 1.0, 2.0, None, None, None, None, None)\n" + "(" + f(2) + ", 'D7L" +
        f(2) +
        "', 9, 1, None, 2001, 'Pipes', None, None, None, None, None, None, 2, 0, 1.0, 2.0, "
        "None, None, None, None, None)\n" +
        "(" + f(3) + ", 'D7L" + f(3) +
        "', 1, 2, None, 3, None, None, None, None, None, 0, 3, None, 25, 1.0, 2.0, None, "
        "None, None, None, None)\n" +
        "(" + f(4) + ", 'D7L" + f(4) + "', 1, 3, " + f(0) +
        ", 1001, 'Well', None, None, None, None, None, None, None, 0, 1.0, 2.0, None, None, "
        "None, None, None)\n";
    EXPECT_EQ(rows, expected);
}

TEST_F(RowsTest, MainDataOfATakenIdFailsWithTheDatabaseErrorAndTheWriterStaysUsable) {
    auto first = std::make_shared<TRUserCategory>();
    // An id set beforehand is used as it stands in place of one from the sequence, which is how
    // the clash is brought about.
    first->setItemID(10500);
    auto again = std::make_shared<TRUserCategory>();
    again->setItemID(10500);
    auto other = std::make_shared<TRUserCategory>();
    other->setItemID(10501);
    KSError error;
    // Starts as true, so that finding it false later proves the second insert ran and reported
    // failure.
    bool secondOK = true;
    ASSERT_TRUE(update([&](TRUserDataDAO& dao, KSError* e) {
        if (!dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(first, 20, 0, 1, 1,
                                                                              e))
            return false;
        // The result and the error go into variables outside the block, not into the block's own
        // error. The expected failure therefore does not end the update, and the block can go on
        // to the third insert.
        secondOK = dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(again, 20, 0, 1,
                                                                                    1, &error);
        // Uses the same writer straight after its failed step. If the statement were not reset
        // after the failure, this insert would fail too.
        return dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(other, 20, 0, 1, 1,
                                                                                e);
    }));
    EXPECT_FALSE(secondOK);
    EXPECT_EQ(error.domain(), KSSqliteDatabaseErrorDomain);
    EXPECT_EQ(error.code(), KSSqliteErrorUpdateFailed);
    // Two rows remain, one for each id: the failed insert neither replaced the first row nor undid
    // it.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE id IN (10500, 10501)"), 2u);
}

TEST_F(RowsTest, RowStatementsOfOneTextBoundAtOnceKeepTheirOwnValues) {
    const char* sql = "INSERT INTO t_tag (id, tag, order_idx) VALUES (?, ?, ?)";
    std::optional<std::string> north = "north", south = "south", east = "east";
    KSError error;
    // The statements below outlive one expression: the lock for the test.
    const HeldSharedStore held = dao();
    {
        // Stays bound but not run while a second statement of the same SQL text is prepared, bound
        // and run. If both shared one prepared statement, the second would overwrite these values.
        TRRowStatement first(*db(), sql, &error);
        ASSERT_TRUE(first);
        first.bindUInt64(1, 10801);
        first.bindText(2, north);
        first.bindInt64(3, 1);
        {
            // Bound but not run yet: the second one must not take it over.
            TRRowStatement second(*db(), sql, &error);
            ASSERT_TRUE(second);
            second.bindUInt64(1, 10802);
            second.bindText(2, south);
            second.bindInt64(3, 2);
            EXPECT_TRUE(second.step(&error));
        }
        // Runs only after the second statement has been stepped and destroyed, so it also shows
        // that the end of one statement does not clear the bindings of another.
        EXPECT_TRUE(first.step(&error));
    }
    // Both earlier statements are gone by now, so this one may get a prepared statement that was
    // used before. It must write only the values bound here.
    TRRowStatement third(*db(), sql, &error);
    third.bindUInt64(1, 10803);
    third.bindText(2, east);
    third.bindInt64(3, 3);
    EXPECT_TRUE(third.step(&error)) << error.description();
    // Joins id, tag and order of each row into one word, so a value that strayed from one
    // statement to another would be visible at once. The inner query sorts by id to make the order
    // of the words fixed.
    EXPECT_EQ(python("c = sqlite3.connect(path)\n"
                     "print(c.execute('SELECT group_concat(id || tag || order_idx) FROM "
                     "(SELECT * FROM t_tag ORDER BY id)').fetchone()[0])\n"),
              "10801north1,10802south2,10803east3\n");
    EXPECT_FALSE(db()->shouldCacheStatements());
}

TEST_F(RowsTest, RowStatementKeepsTextsAndBlobsBoundFromTemporaries) {
    const char* sql = "INSERT INTO t_tag (id, tag, order_idx) VALUES (?, ?, ?)";
    KSError error;
    // The statements below outlive one expression: the lock for the test.
    const HeldSharedStore held = dao();
    TRRowStatement statement(*db(), sql, &error);
    ASSERT_TRUE(statement);
    statement.bindUInt64(1, 10811);
    // Long enough to live on the heap, freed and overwritten before the step.
    statement.bindText(2, std::optional<std::string>(std::string(64, 'w') + "est"));
    {
        // The byte is overwritten with '9' and the vector then destroyed, both before the step.
        // Storing '3' is only possible if bindBlob took a copy.
        std::vector<uint8_t> bytes = {'3'};
        statement.bindBlob(3, bytes);
        bytes.assign(bytes.size(), '9');
    }
    // Has the same length as the freed text, 64 + 3 characters, so the allocator is likely to hand
    // out the same memory again. A statement that had kept only a pointer would then store x's.
    std::string scribble(67, 'x');
    EXPECT_TRUE(statement.step(&error)) << error.description();
    // The blob is cast to text because Python would otherwise print it as bytes. The tag is
    // compared inside the program, so only True or False is printed for it.
    EXPECT_EQ(python("c = sqlite3.connect(path)\n"
                     "r = c.execute('SELECT tag, CAST(order_idx AS TEXT) FROM t_tag "
                     "WHERE id = 10811').fetchone()\n"
                     "print(r[0] == 'w' * 64 + 'est', r[1])\n"),
              "True 3\n");
}

// ---- Shapes and tracks ----

TEST_F(RowsTest, ShapeRowStoresOnlyRealColoursAndPositiveWidths) {
    // `stored` is the expected width, line colour and fill colour as Python prints them. Widths of
    // 0 and -1 become NULL and 2.5 is kept. The last case marks the border for colours: 0xFE000000
    // is stored, as 4261412864, while 0xFF123456 has the top byte 0xFF and becomes NULL.
    struct Case {
        double width;
        KSColor line;
        KSColor fill;
        std::string stored;
    } cases[] = {
        {0, 0x64007AFF, KSColorNone, "None, 1677753087, None"},
        {2.5, KSColorNone, 0x32000000, "2.5, None, 838860800"},
        {-1, 0xFE000000, 0xFF123456, "None, 4261412864, None"},
    };
    // Each case gets its own id, counting up from 10600. The query after the loop relies on the
    // first case having exactly this number.
    uint64_t itemID = 10600;
    for (const Case& c : cases) {
        auto line = std::make_shared<TRUserPolyline>(twoPointList(false));
        line->setItemID(itemID);
        line->setLineWidth(c.width);
        line->setLineColor(c.line);
        line->setFillColor(c.fill);
        KSError error;
        ASSERT_TRUE(update([&](TRUserDataDAO& dao, KSError* e) { return dao.insertShape(line, e); },
                           &error))
            << error.description();
        std::string row = python(
            KSFormat("c = sqlite3.connect(path)\n"
                     "r = c.execute('SELECT line_width, line_color, fill_color, coord_dimension, "
                     "coord_type, zorder, length(coordinates) FROM t_shape WHERE item_id = "
                     "%lu').fetchone()\n"
                     "print(repr(r))\n",
                     itemID));
        auto blob = line->encodedCoordinatesData();
        ASSERT_TRUE(blob);
        // After the three style values come the dimension, 1, and the coordinate type, 0, then an
        // unset z-order. The blob's length must equal that of the line's own encoding.
        EXPECT_EQ(row, "(" + c.stored + ", 1, 0, None, " + std::to_string(blob->size()) + ")\n")
            << c.width;
        ++itemID;
    }
    // Compares the bytes themselves, which the loop checked only by length. The other side is a
    // new line with the same points and no width or colours, so the style must not find its way
    // into the coordinates.
    auto stored = db()->queryBlob("SELECT coordinates FROM t_shape WHERE item_id = 10600");
    EXPECT_EQ(stored,
              std::make_shared<TRUserPolyline>(twoPointList(false))->encodedCoordinatesData());
}

TEST_F(RowsTest, TrackWithoutTimeStampsStoresStartDurationAndCreator) {
    auto plain = std::make_shared<TRUserTrackPath>();
    // The points have no times of their own, so the start and end are given separately. They are
    // stored as a start and a duration: 4600.75 - 1000.5 = 3600.25.
    plain->setCoordinateListStartTimeEndTime(twoPointList(false), 1000.5, 4600.75);
    plain->setCreator("Logger 2");
    plain->setTitle("Walk");
    auto timed = std::make_shared<TRUserTrackPath>();
    timed->setCoordinateList(twoPointList(true));
    KSError error;
    ASSERT_TRUE(update(
        [&](TRUserDataDAO& dao, KSError* e) {
            // One call per track writes the item row, the shape row and the properties, as the
            // output below shows.
            return dao.insertTrackPathToParentOfIDOrderIndexInsertDateUpdateDate(plain, 1, 0, 5, 6,
                                                                                 e) &&
                   dao.insertTrackPathToParentOfIDOrderIndexInsertDateUpdateDate(timed, 1, 0, 5, 6,
                                                                                 e);
        },
        &error))
        << error.description();
    // The ids are filled in here because they are known only after the inserts. Property 200 is
    // text, while the others are unpacked as little-endian doubles.
    std::string rows = python(KSFormat(
        "import struct\n"
        "c = sqlite3.connect(path)\n"
        "for i in (%lu, %lu):\n"
        "    print(c.execute('SELECT type, name FROM t_item WHERE id = ?', (i,)).fetchone(),\n"
        "          c.execute('SELECT count(*) FROM t_shape WHERE item_id = ?', (i,)).fetchone())\n"
        "    for p, v in c.execute('SELECT property_id, value FROM t_property_lkp WHERE item_id = "
        "? "
        "ORDER BY property_id', (i,)):\n"
        "        print(p, struct.unpack('<d', v)[0] if p != 200 else v.decode())\n",
        plain->itemID(), timed->itemID()));
    // The first track has its creator, start and duration as properties 200, 201 and 210. The
    // second has no property rows at all, since its points already carry their times.
    EXPECT_EQ(rows, "(10, 'Walk') (1,)\n"
                    "200 Logger 2\n"
                    "201 1000.5\n"
                    "210 3600.25\n"
                    "(10, None) (1,)\n");
}

// ---- Result-set readers ----

TEST_F(RowsTest, ImageRowBecomesAnImageRecord) {
    exec("INSERT INTO t_image (id, type, file_type, key, hotspot_x, hotspot_y, hotspot_xunits, "
         "hotspot_yunits, markup, reference_id) VALUES "
         "(10010, 263, 'png', 'icons/a.png', 0.25, 12, 1, 2, x'00', 10009), "
         "(10011, 3, 'jpg', NULL, NULL, NULL, NULL, NULL, x'', NULL)");
    auto rs = db()->executeQuery("SELECT * FROM t_image ORDER BY id");
    ASSERT_TRUE(rs && rs->next());
    // Reads the row the result set stands on, so next() has to be called before each image.
    auto image = KSSqliteResultSetExt::userImage(*rs);
    EXPECT_EQ(image->imageID(), 10010u);
    EXPECT_EQ(image->imageType(), 7); // low 8 bits of 263
    EXPECT_EQ(image->originalFileType(), "png");
    EXPECT_EQ(image->href(), "icons/a.png");
    EXPECT_FLOAT_EQ(image->hotspotX(), 0.25f);
    EXPECT_FLOAT_EQ(image->hotspotY(), 12.f);
    EXPECT_EQ(image->hotspotXUnit(), 1u);
    EXPECT_EQ(image->hotspotYUnit(), 2u);
    EXPECT_TRUE(image->isMarkuped());
    EXPECT_FALSE(image->isProcessed());
    EXPECT_EQ(image->referenceImageID(), 10009u);
    ASSERT_TRUE(rs->next());
    image = KSSqliteResultSetExt::userImage(*rs);
    EXPECT_FALSE(image->isMarkuped()); // an empty markup blob is no markup
    // A NULL reference becomes the id 0, whereas a NULL key stays distinguishable as a missing
    // href.
    EXPECT_EQ(image->referenceImageID(), 0u);
    EXPECT_FALSE(image->href());
}

TEST_F(RowsTest, PropertyRowBecomesADefinitionWithOptions) {
    exec("INSERT INTO t_property (id, feature_class_id, order_idx, name, type, value_type, "
         "options) VALUES (10020, 10200, 1, 'Depth', 1, 13, NULL), "
         "(10021, NULL, 2, 'Kind', 1, NULL, NULL)");
    auto rs = db()->executeQuery("SELECT * FROM t_property ORDER BY id");
    ASSERT_TRUE(rs && rs->next());
    // This definition is checked only after the result set has moved to the next row, so it must
    // hold its own values and not depend on the cursor.
    auto depth = KSSqliteResultSetExt::propertyItem(*rs);
    ASSERT_TRUE(rs->next());
    auto kind = KSSqliteResultSetExt::propertyItem(*rs);
    ASSERT_TRUE(depth && kind);
    EXPECT_EQ(depth->propertyID(), 10020u);
    EXPECT_EQ(depth->name(), "Depth");
    EXPECT_EQ(depth->valueType(), 13);
    EXPECT_EQ(depth->featureClassID(), 10200u);
    EXPECT_EQ(kind->valueType(), 1); // NULL reads as text
    // Without a feature class the column is NULL and reads as the id 0.
    EXPECT_EQ(kind->featureClassID(), 0u);
}

TEST_F(RowsTest, RegionBlobNeedsThirtyThreeBytes) {
    TRCoordinateRegionWithType region{{{30, 120}, {31, 121}}, 2};
    platform::Bytes good = TRCoordinateRegionEncodeBlobWithType(region.type, region.region);
    // The same blob with its last byte cut off, the smallest shortening there can be.
    platform::Bytes shorter(good.begin(), good.end() - 1);
    exec("CREATE TABLE regions (id INTEGER, blob BLOB)");
    ASSERT_TRUE(db()->executeUpdate("INSERT INTO regions VALUES (1, ?), (2, ?), (3, NULL)",
                                   platform::Value(good), platform::Value(shorter)));
    auto rs = db()->executeQuery("SELECT blob FROM regions ORDER BY id");
    std::vector<TRCoordinateRegionWithType> read;
    // If the query failed, the loop would not run at all. The size check below then reports it
    // before the elements are indexed.
    while (rs && rs->next())
        read.push_back(KSSqliteResultSetExt::coordinateRegionWithTypeForColumn(*rs, "blob"));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], region);
    // A short blob must give the invalid constant as a whole, just like NULL, and not a region
    // filled in as far as the bytes reach.
    EXPECT_EQ(read[1], TRCoordinateRegionWithTypeInvalid);
    EXPECT_EQ(read[2], TRCoordinateRegionWithTypeInvalid);
}

TEST_F(RowsTest, ServerPartsSplitAtCommas) {
    exec("INSERT INTO t_tiled_map (item_id, server_parts) VALUES (1, 'a,b,,c'), (2, ''), "
         "(3, NULL)");
    auto rs = db()->executeQuery("SELECT server_parts FROM t_tiled_map ORDER BY item_id");
    std::vector<std::optional<std::vector<std::string>>> read;
    while (rs && rs->next())
        read.push_back(KSSqliteResultSetExt::serverPartsForColumn(*rs, "server_parts"));
    ASSERT_EQ(read.size(), 3u);
    // The empty part between the two commas is kept, so 'a,b,,c' gives four parts and not three.
    EXPECT_EQ(read[0], (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(read[1], (std::vector<std::string>{""}));
    // NULL gives no list at all, which callers can tell apart from a list that has parts.
    EXPECT_FALSE(read[2]);
}

} // namespace

// ---- Direction routes ----

namespace {

// The steps differ only in type, title and latitude. The distance set here need not be the one
// that is stored, because the route works out its steps' distances anew from its line.
std::shared_ptr<TRMapDirectionStepAnnotation> stepOfType(TRAnnotationType type, double latitude) {
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{latitude, 121.0}, TRCoordinateTypeReal, type);
    step->setTitle(KSFormat("Step %d", int(type)));
    step->setSubtitle("Turn left");
    step->setTravelMode(TRDirectionTravelModeWalking);
    step->setDurationInSeconds(120);
    step->setDistanceInMeters(450);
    // Location 3 and length 5, which end up in separate properties, 251 and 252.
    step->setIndexRangeInPoints({3, 5});
    step->setDisplayMode(5);
    step->setIndicatorIndex(2);
    step->setRemindRangeInMeter(60);
    return step;
}

void registerDirectionClasses() {
    // The registry's start-up list does not hold the direction classes yet;
    // a refusal (already registered) is fine.
    TRItemRegisterClassOfType(TRItemTypeDirectionRoute, TRUserDirectionRoute::classObject());
    TRItemRegisterClassOfType(TRItemTypeDirectionSegment,
                              TRMapDirectionSegmentAnnotation::classObject());
    TRItemRegisterClassOfType(TRItemTypeDirectionStep, TRMapDirectionStepAnnotation::classObject());
}

} // namespace

TEST_F(RowsTest, RouteChildrenFollowTheRouteIdWithOrdersFromOne) {
    registerDirectionClasses();
    auto route = std::make_shared<TRUserDirectionRoute>();
    // The children take the ids that follow the route's: the three steps 20001 to 20003, then the
    // two segments 20004 and 20005.
    route->setItemID(20000);
    route->setTitle("To the well");
    route->setTravelMode(TRDirectionRouteTravelModeWalking);
    route->setSummary("Via the bridge");
    route->setCopyrights("");
    route->setStepsWithCoordinateList({stepOfType(TRAnnotationTypeRouteStart, 31.0),
                                       stepOfType(TRAnnotationTypeRouteStep, 31.1),
                                       stepOfType(TRAnnotationTypeRouteEnd, 31.2)},
                                      twoPointList(false));
    route->setSegments({std::make_shared<TRMapDirectionSegmentAnnotation>(
                            TRLocationCoordinate{31.0, 121.0}, TRCoordinateTypeReal),
                        std::make_shared<TRMapDirectionSegmentAnnotation>(
                            TRLocationCoordinate{31.1, 121.0}, TRCoordinateTypeReal)});
    // Remembered so that the check after the insert can show that neither the preset route id nor
    // the children's ids were drawn from the sequence.
    uint64_t sequence = dao()->sequenceOfID(1);
    KSError error;
    ASSERT_TRUE(update(
        [&](TRUserDataDAO& dao, KSError* e) {
            return dao.insertDirectionRouteToParentOfIDOrderIndexInsertDateUpdateDate(route, 1, 0,
                                                                                      5, 6, e);
        },
        &error))
        << error.description();
    EXPECT_EQ(dao()->sequenceOfID(1), sequence);

    // The join with t_place drops a child that has no place row, so such a child would be missing
    // from the output. Both queries sort by item id, in the order in which the expected text is
    // built. Properties 225 to 227 are decoded as text, 210 and 211 as doubles, and the rest as
    // 32-bit integers.
    std::string rows = python(
        "import struct\n"
        "c = sqlite3.connect(path)\n"
        "for r in c.execute('SELECT t_item.id, parent_id, order_idx, t_item.type, guid, "
        "icon_id, show_on_map, display_mode, indicator_index, remind_distance, "
        "t_place.type, latitude FROM t_item JOIN t_place ON t_place.item_id = t_item.id "
        "WHERE parent_id = 20000 ORDER BY t_item.id'):\n"
        "    print(r)\n"
        "for i, p, v in c.execute('SELECT item_id, property_id, value FROM t_property_lkp "
        "WHERE item_id >= 20000 ORDER BY item_id, property_id'):\n"
        "    print(i, p, v.decode() if p >= 225 and p <= 227 else struct.unpack('<d' if p in "
        "(210, 211) else '<i', v)[0])\n"
        "print(c.execute('SELECT type, name FROM t_item WHERE id = 20000').fetchone(),\n"
        "      c.execute('SELECT count(*) FROM t_shape WHERE item_id = 20000').fetchone())\n");
    // The values as the route holds them once built (it works out the
    // steps' distances from its line).
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> children(route->steps());
    // Steps come first and segments after them, matching the order of their ids, so that index k
    // stands for id 20001 + k in both loops below.
    children.insert(children.end(), route->segments().begin(), route->segments().end());
    // Written as text in the form Python prints them, one for each child in the same order.
    const char* latitudes[] = {"31.0", "31.1", "31.2", "31.0", "31.1"};
    std::string expected;
    for (size_t k = 0; k < children.size(); ++k) {
        const auto& c = *children[k];
        int id = 20001 + int(k);
        // Steps and segments are numbered separately, each from 1. For k = 0, 1, 2 the order is k
        // + 1, giving 1, 2, 3 with type 22; for k = 3, 4 it is k - 2, giving 1, 2 with type 21.
        expected += KSFormat("(%d, 20000, %d, %d, 'D7L%d', None, None, %u, %ld, %ld, %d, %s)\n", id,
                             k < 3 ? int(k + 1) : int(k - 2), k < 3 ? 22 : 21, id, c.displayMode(),
                             c.indicatorIndex(), c.remindRangeInMeter(), int(c.annotationType()),
                             latitudes[k]);
    }
    // The route's own properties come first because its id is the lowest: the travel mode as an
    // integer and the summary as text.
    expected += "20000 220 2\n20000 227 Via the bridge\n";
    for (size_t k = 0; k < children.size(); ++k) {
        const auto& c = *children[k];
        // The end step has no property rows, so it adds no lines here, though its item and place
        // rows were expected above.
        if (c.annotationType() == TRAnnotationTypeRouteEnd)
            continue;
        int id = 20001 + int(k);
        // Five lines for each remaining child, by rising property id like the query: duration,
        // distance, travel mode, range location and range length. %.1f agrees with Python's output
        // only while the doubles need no more than one decimal.
        expected += KSFormat("%d 210 %.1f\n%d 211 %.1f\n%d 220 %u\n%d 251 %lu\n%d 252 %lu\n", id,
                             double(c.durationInSeconds()), id, double(c.distanceInMeters()), id,
                             c.travelMode(), id, c.indexRangeInPoints().location, id,
                             c.indexRangeInPoints().length);
    }
    // The expected text is taken from the route itself, so this check makes sure that a step
    // really kept the mode it was given and the comparison is not one of defaults.
    EXPECT_EQ(children[1]->travelMode(), TRDirectionTravelModeWalking);
    expected += "(20, 'To the well') (1,)\n";
    EXPECT_EQ(rows, expected);
}
