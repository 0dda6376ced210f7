/*
 * Drives the store's methods that update one item at a time and checks what each leaves in the
 * database. A test seeds rows with the fixture helpers, runs the update inside call() or update(),
 * then reads the row back, often through Python's sqlite3, so that a mistake in the store's own
 * reading code cannot hide a bad write. The update date serves as a second witness: column changes
 * must raise it above zero, while encoded styles must leave it alone. Refusals are checked by a
 * false answer, in some tests also by the logged expectation text and an unchanged row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

// These are values of t_item.type; the category test reads this one back as "1".
constexpr uint32_t kTypeCategory = 1;
constexpr uint32_t kTypePolyline = 3;

class FieldUpdatesTest : public PropsStoreTest {
protected:
    // The sink belongs to the platform layer, not to this fixture, so it has to be replaced here.
    // Otherwise the lambda from captureLog() would go on collecting lines from later tests in the
    // same process.
    void TearDown() override {
        platform::setConsoleSink({});
        PropsStoreTest::TearDown();
    }

    // An update that answers what the store answered (the runner commits
    // either way, so the row shows what the call wrote).
    bool call(const std::function<bool(TRUserDataDAO& dao)>& block) {
        // Stays false if the block never runs, so an update that fails to start cannot pass for a
        // successful one.
        bool answer = false;
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
            answer = block(dao);
            return true;
        });
        return answer;
    }

    // What python's sqlite3 reads for one column of one item row; "None" for NULL.
    std::string column(const std::string& table, const std::string& name, uint64_t itemID) {
        // t_item is keyed by its own id; the other tables read here point to the item through
        // item_id.
        std::string key = table == "t_item" ? "id" : "item_id";
        // Python's print ends the text with a newline, which is why expected values carry "\n". A
        // missing row cannot pass for a NULL column: fetchone() then gives None, and indexing that
        // raises before anything is printed.
        return pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                        "print(c.execute('SELECT %@ FROM %@ WHERE %@ = %llu')"
                                        ".fetchone()[0])",
                                        name, table, key, itemID));
    }
    // Answers -1 when the row is missing, so that both kinds of check made on it, equal to 0 and
    // greater than 0, fail in that case.
    double updateDate(uint64_t itemID) {
        auto rs = db()->executeQuery("SELECT update_date FROM t_item WHERE id = ?", itemID);
        if (!rs || !rs->next())
            return -1;
        double date = rs->doubleForColumnIndex(0);
        rs->close();
        return date;
    }
    // A place is spread over two tables: the item row holds the common columns, and the t_place
    // row, tied to it by item_id, holds the rest. Updates of place columns need both rows.
    void addPlace(uint64_t itemID, uint64_t parentID = 1) {
        addItem(itemID, kTypePlacemark, 0, parentID);
        exec(KSFormat("INSERT INTO t_place (item_id, type, latitude, longitude) "
                      "VALUES (%llu, 30, 1, 2)",
                      itemID));
    }
    // The order is written by a second statement so that tests of "goes last" start from known
    // numbers, gaps included.
    void addItemInOrder(uint64_t itemID, uint64_t parentID, int64_t order) {
        addItem(itemID, kTypePlacemark, 0, parentID);
        exec(KSFormat("UPDATE t_item SET order_idx = %lld WHERE id = %llu", order, itemID));
    }
    // Writes the column with plain SQL, since going through the store's icon update would also run
    // the deletion of old icons that the tests want to observe.
    void setIcon(uint64_t itemID, uint64_t iconID) {
        exec(KSFormat("UPDATE t_item SET icon_id = %llu WHERE id = %llu", iconID, itemID));
    }

    // Call this before the update whose message is to be checked; lines written earlier are not
    // collected. The error log file is placed in the test home.
    void captureLog() {
        KSFileLog::setApplicationErrorLog(
            std::make_shared<KSFileLog>(platform::paths::join(testHome(), "error.log")));
        // The lambda copies the shared pointer instead of capturing the fixture, so the vector
        // lives as long as the sink does.
        auto lines = log_;
        platform::setConsoleSink([lines](const std::string& line) { lines->push_back(line); });
    }
    // Searches for a part of a line among everything collected since captureLog(). Nothing empties
    // the list between calls, so a test that checks two refusals needs a different text for each.
    bool logged(const std::string& text) const {
        for (const auto& line : *log_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};

// ---- Columns of the item row

TEST_F(FieldUpdatesTest, IconColourStoresNoneForOpaqueWhiteAndNoColour) {
    // The top byte is alpha, and opaque is 0x64 (100), which leaves 0xFF free to mean no colour.
    // Stored values are the whole number in unsigned decimal: 0x32FF0000 is 50 * 16777216 +
    // 16711680 = 855572480. Only exact opaque white becomes NULL, so 0x64FFFFFE, one less in blue,
    // is stored as 1694498814.
    struct Case {
        uint32_t colour;
        const char* stored;
    } cases[] = {
        {0x64FFFFFF, "None"},       // opaque white, the default tint
        {0xFF000000, "None"},       // alpha byte 0xFF: no colour
        {0xFFFFFFFF, "None"},       // KSColorNone
        {0x64FFFFFE, "1694498814"}, // almost white is a colour
        {0x32FF0000, "855572480"},
    };
    addItem(10001, kTypePlacemark);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        // Puts a value and a zero date back before each case. A NULL or a new date seen afterwards
        // must then come from this call and not from the case before it.
        exec("UPDATE t_item SET icon_color = 7, update_date = 0 WHERE id = 10001");
        EXPECT_TRUE(call([&](TRUserDataDAO& dao) {
            return dao.updateItemOfIDIconColorAndAlpha(10001, c.colour);
        }));
        EXPECT_EQ(column("t_item", "icon_color", 10001), std::string(c.stored) + "\n");
        EXPECT_GT(updateDate(10001), 0);
    }
}

// Both ends of the range are valid: 1 and 100000 are stored, while 0, -1 and 100001 become NULL.
// An index out of range is not an error, so the call still answers true.
TEST_F(FieldUpdatesTest, IndicatorIndexOutsideOneToOneHundredThousandIsStoredNull) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "None"}, {1, "1"}, {100000, "100000"}, {100001, "None"}, {-1, "None"}};
    addItem(10001, kTypePlacemark);
    for (const auto& [index, stored] : cases) {
        SCOPED_TRACE(index);
        // The init capture is needed because a lambda cannot capture a structured binding by
        // itself before C++20.
        EXPECT_TRUE(call([&, index = index](TRUserDataDAO& dao) {
            return dao.updateItemOfIDIndicatorIndex(10001, index);
        }));
        EXPECT_EQ(column("t_item", "indicator_index", 10001), std::string(stored) + "\n");
    }
}

// Type 3 is refused and type 6 accepted for the same category row. The refusal must leave both
// type and date as they were, which is checked before the accepted change, as that one alters
// both.
TEST_F(FieldUpdatesTest, CategoryTypeChangesOnlyToMultiLine) {
    captureLog();
    addItem(10001, kTypeCategory);
    EXPECT_FALSE(call([](TRUserDataDAO& dao) { return dao.changeItemTypeOfCategoryID(3, 10001); }));
    EXPECT_TRUE(logged("Not meet expectation! (itemType == TRUserItemTypeMultiPolyline)"));
    EXPECT_EQ(column("t_item", "type", 10001), "1\n");
    EXPECT_EQ(updateDate(10001), 0);

    EXPECT_TRUE(call([](TRUserDataDAO& dao) { return dao.changeItemTypeOfCategoryID(6, 10001); }));
    EXPECT_EQ(column("t_item", "type", 10001), "6\n");
    EXPECT_GT(updateDate(10001), 0);
}

// The new order is one more than the highest order in the target category, not the number of its
// children. With children at 1 and 7, the arriving item gets 8; counting would have given 3.
TEST_F(FieldUpdatesTest, NewParentPutsTheItemLast) {
    captureLog();
    addItem(10010, kTypeCategory);
    addItemInOrder(10001, 10010, 1);
    addItemInOrder(10002, 10010, 7);
    addItemInOrder(10003, 1, 1);
    EXPECT_TRUE(
        call([](TRUserDataDAO& dao) { return dao.updateItemOfIDParentCategoryID(10003, 10010); }));
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT parent_id, order_idx FROM t_item "
                              "WHERE id = 10003').fetchone())"),
              "(10010, 8)\n");
    EXPECT_GT(updateDate(10003), 0);

    // Already in the category: it still goes to the end.
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        // Item 10001 starts at order 1 in this same category. The highest order is now 8, from the
        // move above, so it ends at 9. The missing description is stored as NULL.
        return dao.updateItemOfIDNameDescriptionParentCategoryID(10001, std::string("a"),
                                                                 std::nullopt, 10010);
    }));
    EXPECT_EQ(column("t_item", "order_idx", 10001), "9\n");
    EXPECT_EQ(column("t_item", "description", 10001), "None\n");

    // Id 0 is invalid both as item and as parent. Each refusal logs its own condition, so the two
    // searches cannot be satisfied by the same line.
    EXPECT_FALSE(
        call([](TRUserDataDAO& dao) { return dao.updateItemOfIDParentCategoryID(0, 10010); }));
    EXPECT_TRUE(logged("Not meet expectation! (itemID != TRItemIDInvalid)"));
    EXPECT_FALSE(
        call([](TRUserDataDAO& dao) { return dao.updateItemOfIDParentCategoryID(10002, 0); }));
    EXPECT_TRUE(logged("Not meet expectation! (parentCategoryID != TRItemIDInvalid)"));
    // The refused move to parent 0 must not have detached the item from its category.
    EXPECT_EQ(column("t_item", "parent_id", 10002), "10010\n");
}

TEST_F(FieldUpdatesTest, TextColumnsStoreNullForNilAndRefuseIdZero) {
    addItem(10001, kTypePlacemark);
    exec("UPDATE t_item SET name = 'n', guid = 'g', short_name = 's' WHERE id = 10001");
    // The refusals run while the row still holds its seeded texts. The count that follows covers
    // the whole table, so it would also notice an "x" written to the wrong row.
    EXPECT_FALSE(call([](TRUserDataDAO& dao) {
        KSError error;
        return dao.updateItemOfIDGUID(0, std::string("x"), &error);
    }));
    EXPECT_FALSE(call([](TRUserDataDAO& dao) { return dao.updateItemOfIDName(0, "x"); }));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE guid = 'x' OR name = 'x'"), 0u);
    // An item not stored yet has no subtree to show or hide.
    auto unstored = std::make_shared<TRMapPolyline>();
    // With ||, the second call runs only when the first has answered false, so a false result
    // means that both the unstored and the null item were refused.
    EXPECT_FALSE(call([&](TRUserDataDAO& dao) {
        return dao.updateShowOnMapOfItem(false, unstored, nullptr) ||
               dao.updateShowOnMapOfItem(false, nullptr, nullptr);
    }));

    // The && chain stops at the first update that fails, so a true result means that all of them
    // ran. The seeded guid and name have to turn into NULL, which an update skipping nil values
    // would not achieve.
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        KSError error;
        return dao.updateItemOfIDGUID(10001, std::nullopt, &error) &&
               dao.updateItemOfIDName(10001, std::nullopt) &&
               dao.updateItemOfIDLabelText(10001, std::string("Ünï")) &&
               dao.updateItemOfIDSubtype(10001, 4) && dao.updateItemOfIDDisplayMode(10001, 0x22) &&
               dao.updateItemOfIDRemindDistance(10001, 250) &&
               dao.updateItemOfIDMediaID(10001, 10020, &error);
    }));
    // Two names differ between method and column: the label text is kept in short_name and the
    // media id in image_id. Display mode 0x22 reads back as 34, and the accented text shows that
    // UTF-8 survives the trip.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT guid, name, short_name, subtype, "
                              "display_mode, remind_distance, image_id FROM t_item "
                              "WHERE id = 10001').fetchone())"),
              "(None, None, 'Ünï', 4, 34, 250, 10020)\n");
}

// ---- Icons

TEST_F(FieldUpdatesTest, ChangingAnIconDeletesOnlyTheItemsOwnIcon) {
    // The old icon is deleted when its type marks it as the item's own (5 or 7 here) and the new
    // id differs. Type 2 is kept because other items may use it. In the last case old and new are
    // both 10034, so deleting the old icon would destroy the one just set.
    struct Case {
        uint64_t oldIcon;
        TRUserImageType type;
        uint64_t newIcon;
        bool oldSurvives;
    } cases[] = {
        {10030, TRUserImageType(5), 10031, false}, // icon image of this item
        {10032, TRUserImageType(7), 0, false},     // thumbnail of another image
        {10033, TRUserImageType(2), 10031, true},  // a user icon file, shared
        {10034, TRUserImageType(5), 10034, true},  // the same icon again
    };
    // Added once, outside the loop, because two cases switch to it. The check after the loop
    // confirms that it outlives all of them.
    addImage(10031, TRUserImageType(2));
    // Each case gets a fresh item, 10001 to 10004, so the icon left on one item has no part in the
    // next case.
    uint64_t itemID = 10001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldIcon);
        addItem(itemID, kTypePlacemark);
        addImage(c.oldIcon, c.type);
        setIcon(itemID, c.oldIcon);
        EXPECT_TRUE(call([&](TRUserDataDAO& dao) {
            KSError error;
            return dao.updateItemOfIDIconID(itemID, c.newIcon, &error);
        }));
        // Removing the icon stores the number 0, not NULL: the second case expects "0".
        EXPECT_EQ(column("t_item", "icon_id", itemID), KSFormat("%llu\n", c.newIcon));
        // Row and file must share the same fate; a file without a row would be left behind on
        // disk, and a row without a file would name an image that cannot be loaded.
        EXPECT_EQ(imageRowExists(c.oldIcon), c.oldSurvives);
        EXPECT_EQ(imageFileExists(c.oldIcon), c.oldSurvives);
        ++itemID;
    }
    EXPECT_TRUE(imageRowExists(10031));
}

// Type 7 icons are deleted in the test above, so here it is only the second item's use that saves
// the icon. Whoever changes the deletion must look for other users of the icon first, and delete
// it once the last one has let go.
TEST_F(FieldUpdatesTest, AnItemsOwnIconThatAnotherItemUsesSurvives) {
    addItem(10001, kTypePlacemark);
    addItem(10002, kTypePlacemark);
    addImage(10030, TRUserImageType(7));
    setIcon(10001, 10030);
    setIcon(10002, 10030);
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        KSError error;
        return dao.updateItemOfIDIconID(10001, 0, &error);
    }));
    EXPECT_TRUE(imageRowExists(10030));
    EXPECT_TRUE(imageFileExists(10030));
    // The last user lets it go.
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        KSError error;
        return dao.updateItemOfIDIconID(10002, 0, &error);
    }));
    EXPECT_FALSE(imageRowExists(10030));
    EXPECT_FALSE(imageFileExists(10030));
}

// ---- System properties and custom property values

TEST_F(FieldUpdatesTest, NoteAndRegionAreSystemPropertyValues) {
    addItem(10001, kTypePlacemark);
    // Four different numbers, so that a swapped latitude and longitude or swapped corners would
    // change the encoded bytes.
    TRCoordinateRegion region{{29, 118}, {31, 122}};
    EXPECT_TRUE(call([&](TRUserDataDAO& dao) {
        return dao.updateItemOfIDNote(10001, std::string("Wëg")) &&
               dao.updateItemOfIDRegionType(10001, region, TRCoordinateType(1));
    }));
    // Neither value has a column of its own: the note is property 2 and the region property 1 in
    // t_property_lkp. The region blob is 33 bytes long, with the coordinate type in the last one,
    // at index 32.
    EXPECT_EQ(
        pythonOverStore("import struct\n"
                        "c = sqlite3.connect(path)\n"
                        "note = c.execute('SELECT value FROM t_property_lkp WHERE item_id = 10001 "
                        "AND property_id = 2').fetchone()[0]\n"
                        "blob = c.execute('SELECT value FROM t_property_lkp WHERE item_id = 10001 "
                        "AND property_id = 1').fetchone()[0]\n"
                        "print(bytes(note).decode('utf-8'), len(blob), blob[32])"),
        "Wëg 33 1\n");
    // The Python check sees only the length and the type byte; comparing with the encoder's own
    // output covers the coordinates as well.
    EXPECT_EQ(dao()->valueBlobOfPropertyIDItemID(1, 10001),
              TRCoordinateRegionEncodeBlobWithType(TRCoordinateType(1), region));
    // Nil clears the value to NULL.
    EXPECT_TRUE(
        call([](TRUserDataDAO& dao) { return dao.updateItemOfIDNote(10001, std::nullopt); }));
    // The row must still be there with a NULL value. Had clearing deleted it, fetchone() would
    // return None and the script would raise instead of printing.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT value FROM t_property_lkp WHERE item_id = "
                              "10001 AND property_id = 2').fetchone()[0])"),
              "None\n");
}

// Follows the photo of one property through three updates that all set 10011: from a photo held by
// this item alone, from 10011 itself, and from a photo that another item holds too. Only the first
// may delete the previous image.
TEST_F(FieldUpdatesTest, NewPhotoValueDeletesThePreviousPhotoNobodyElseHolds) {
    uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
    addItem(10001, kTypePlacemark);
    addItem(10002, kTypePlacemark);
    addImage(10010);
    addImage(10011);
    addImage(10012);
    // Item 10001 starts with 10010, which nothing else uses, while 10012 belongs to item 10002 and
    // is needed for the last part.
    setValue(10001, photo, TRPropertyRelationItem::valueOfImageID(10010));
    setValue(10002, photo, TRPropertyRelationItem::valueOfImageID(10012));
    auto property = propertyItem(photo, TRPropertyValueTypePhoto);

    auto relation = std::make_shared<TRPropertyRelationItem>(
        property, TRPropertyRelationItem::valueOfImageID(10011));
    // The value is replaced and the old image removed by this one call; the checks below look for
    // both the row and the file of 10010.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
            10001, relation, nullptr, nullptr, error);
    });
    EXPECT_FALSE(imageRowExists(10010));
    EXPECT_FALSE(imageFileExists(10010));
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(photo, 10001), 10011u);

    // The same photo again stays: the new value names it.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
            10001, relation, nullptr, nullptr, error);
    });
    EXPECT_TRUE(imageRowExists(10011));
    EXPECT_TRUE(imageFileExists(10011));

    // 10012 is still held by item 10002 when 10001 moves from it.
    setValue(10001, photo, TRPropertyRelationItem::valueOfImageID(10012));
    // The previous value is now 10012. Item 10002 still names it, so the image has to stay even
    // though 10001 gives it up.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
            10001, relation, nullptr, nullptr, error);
    });
    EXPECT_TRUE(imageRowExists(10012));
    EXPECT_TRUE(imageFileExists(10012));
}

// ---- Places

TEST_F(FieldUpdatesTest, PlaceColumnsKeepTheirSentinelsAsNull) {
    addPlace(10001);
    // Seeds ordinary values, so that the NULLs expected below can only come from the updates.
    exec("UPDATE t_place SET altitude = 5, time = 5, label_color = 5 WHERE item_id = 10001");
    EXPECT_FALSE(call([](TRUserDataDAO& dao) { return dao.updatePlaceOfIDTimestamp(0, 100); }));
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        // Each of these columns has its own mark for "no value": -100000 for altitude, 0 for time
        // and alpha 0xFF for the label colour. They are stored as NULL, while the scales and the
        // rotation are stored as given.
        return dao.updatePlaceOfIDAltitude(10001, -100000) &&
               dao.updatePlaceOfIDTimestamp(10001, 0) &&
               dao.updatePlaceOfIDLabelColorAndAlpha(10001, 0xFF00FF00) &&
               dao.updatePlaceOfIDIconScale(10001, 1.5) &&
               dao.updatePlaceOfIDIconRotate(10001, 0.25) &&
               dao.updatePlaceOfIDLabelScale(10001, 2);
    }));
    // No WHERE is needed, as this test adds a single place.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT altitude, time, label_color, icon_scale, "
                              "icon_rotate, label_scale FROM t_place').fetchone())"),
              "(None, None, None, 1.5, 0.25, 2.0)\n");
    // The changed columns are in t_place, but the date is in t_item, so a place update has to
    // write to both tables.
    EXPECT_GT(updateDate(10001), 0);

    // The same columns with real values. A negative altitude is valid as long as it is not the
    // mark itself, the time keeps its fraction, and the colour 0x6400FF00 is stored as 100 *
    // 16777216 + 65280 = 1677786880.
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        return dao.updatePlaceOfIDAltitude(10001, -12.5) &&
               dao.updatePlaceOfIDTimestamp(10001, 1700000000.5) &&
               dao.updatePlaceOfIDLabelColorAndAlpha(10001, 0x6400FF00);
    }));
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT altitude, time, label_color "
                              "FROM t_place').fetchone())"),
              "(-12.5, 1700000000.5, 1677786880)\n");
}

// The place already belongs to the category at order 1, with a neighbour at 2. Naming the same
// parent again still moves it behind the neighbour, to 3.
TEST_F(FieldUpdatesTest, PlaceNameAndCategoryMovesThePlaceLast) {
    addItem(10010, kTypeCategory);
    addPlace(10001, 10010);
    exec("UPDATE t_item SET order_idx = 1 WHERE id = 10001");
    addItemInOrder(10002, 10010, 2);
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        return dao.updatePlaceOfIDNameLabelTextIconIDAnnotationTypeDisplayModeParentCategoryID(
            10001, std::string("P"), std::nullopt, 10031, 3, 0x20, 10010);
    }));
    // One call fills two tables: the annotation type 3 goes to t_place, the rest to t_item.
    // Display mode 0x20 reads back as 32. The icon id is stored although this test adds no image
    // with that number.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT name, short_name, icon_id, display_mode, "
                              "parent_id, order_idx FROM t_item WHERE id = 10001').fetchone(),"
                              " c.execute('SELECT type FROM t_place').fetchone()[0])"),
              "('P', None, 10031, 32, 10010, 3) 3\n");
}

TEST_F(FieldUpdatesTest, DownloadStatusOfATiledMap) {
    addItem(10001, 50);
    exec("INSERT INTO t_tiled_map_download_info (item_id, status) VALUES (10001, 0)");
    // The status comes first and the item id second. The status is kept in the download table, yet
    // the item's date must move too.
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        KSError error;
        return dao.updateDownloadStatusOfTiledMapID(2, 10001, &error);
    }));
    EXPECT_EQ(column("t_tiled_map_download_info", "status", 10001), "2\n");
    EXPECT_GT(updateDate(10001), 0);
}

// ---- Encoded styles

TEST_F(FieldUpdatesTest, EncodedStylesAreJSONKeyedByDecimalIdsAndLeaveTheDate) {
    addItem(10001, kTypePolyline);
    TRStyleDictionary styles;
    // 2.5 has an exact binary form, so the float can be compared as text after passing through
    // JSON.
    styles.setFloatStyleForID(2.5f, TRFeatureStyleIDLineStrokeWidth);
    EXPECT_TRUE(call(
        [&](TRUserDataDAO& dao) { return dao.updateEncodedStylesForItemOfID(styles, 10001); }));
    EXPECT_EQ(pythonOverStore("import json\n"
                              "c = sqlite3.connect(path)\n"
                              "print(json.loads(c.execute('SELECT style FROM t_item "
                              "WHERE id = 10001').fetchone()[0]))"),
              "{'213': 2.5}\n");
    // Unlike the column updates above, writing styles does not count as a change of the item, so
    // the date keeps its initial 0.
    EXPECT_EQ(updateDate(10001), 0);

    // One value added to what is stored.
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        // Merges into the stored JSON instead of replacing it: the stroke width written before
        // must still be there, giving two entries.
        return dao.updateEncodedStyleWithValueForItemOfID(TRFeatureStyleIDLineLabelSize,
                                                          platform::Value(3), 10001);
    }));
    auto read = dao()->encodedStylesOfItemID(10001);
    // Fatal on purpose, since the lines below dereference the optional.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 2u);
    EXPECT_EQ(read->floatStyleForID(TRFeatureStyleIDLineStrokeWidth), 2.5f);
    EXPECT_EQ(read->floatStyleForID(TRFeatureStyleIDLineLabelSize), 3.0f);

    // An empty dictionary is stored as NULL, not as an empty JSON object, and reads back as
    // nullopt, the same answer as for id 0.
    EXPECT_TRUE(call([](TRUserDataDAO& dao) {
        return dao.updateEncodedStylesForItemOfID(TRStyleDictionary{}, 10001);
    }));
    EXPECT_EQ(column("t_item", "style", 10001), "None\n");
    EXPECT_EQ(updateDate(10001), 0);
    EXPECT_EQ(dao()->encodedStylesOfItemID(10001), std::nullopt);
    EXPECT_EQ(dao()->encodedStylesOfItemID(0), std::nullopt);
    // Id 0 writes nothing and succeeds.
    EXPECT_TRUE(
        call([&](TRUserDataDAO& dao) { return dao.updateEncodedStylesForItemOfID(styles, 0); }));
}

TEST_F(FieldUpdatesTest, StoredStylesComeBackIntoTheItem) {
    addItem(10001, kTypePolyline);
    // Key 232 ends up in the label scale and 231 in the label colour, as the checks below show.
    // These decimal keys are part of the stored format, so renumbering a style id would cut off
    // existing rows.
    exec("UPDATE t_item SET style = '{\"232\": 4, \"231\": 1694498815}' WHERE id = 10001");
    auto line = std::make_shared<TRMapPolyline>();
    line->setItemID(10001);
    // A value different from the stored 4, so the 4 read below has to come from the database.
    line->setLabelScale(7);
    EXPECT_TRUE(dao()->getEncodedStylesOfItem(line, nullptr));
    EXPECT_EQ(line->labelScale(), 4.0f);
    EXPECT_EQ(line->labelColor(), 1694498815u);

    // Nothing stored: the defaults come back.
    exec("UPDATE t_item SET style = NULL WHERE id = 10001");
    // Supplies the default values for comparison, so the test does not repeat them as numbers. The
    // first line still carries 4 and the stored colour at this point, which proves that loading
    // resets it and does not merely leave it alone.
    auto fresh = std::make_shared<TRMapPolyline>();
    EXPECT_TRUE(dao()->getEncodedStylesOfItem(line, nullptr));
    EXPECT_EQ(line->labelScale(), fresh->labelScale());
    EXPECT_EQ(line->labelColor(), fresh->labelColor());
    // Having no item is treated as nothing to do, so the answer is true.
    EXPECT_TRUE(dao()->getEncodedStylesOfItem(nullptr, nullptr));
}

TEST_F(FieldUpdatesTest, CheckAndSaveWritesOnlyAChangedValue) {
    addItem(10001, kTypePolyline);
    auto line = std::make_shared<TRMapPolyline>();
    line->setItemID(10001);
    // Taken from the item itself, so that it equals the present value whatever the default is.
    platform::Value current(double(line->labelScale()));

    // Starts as true, so the false expected below must have been written by the call.
    bool changed = true;
    EXPECT_TRUE(dao()->checkAndSaveEncodedStyleOfIDWithValueForItemChanged(
        TRFeatureStyleIDLineLabelSize, current, line, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(column("t_item", "style", 10001), "None\n");

    // This one writes, so it runs inside an update. It has to change the object in memory as well
    // as the stored JSON, since later comparisons use the item's own value.
    EXPECT_TRUE(call([&](TRUserDataDAO& dao) {
        return dao.checkAndSaveEncodedStyleOfIDWithValueForItemChanged(
            TRFeatureStyleIDLineLabelSize, platform::Value(2.5), line, &changed);
    }));
    EXPECT_TRUE(changed);
    EXPECT_EQ(line->labelScale(), 2.5f);
    EXPECT_EQ(dao()->encodedStylesOfItemID(10001)->floatStyleForID(TRFeatureStyleIDLineLabelSize),
              2.5f);
    EXPECT_EQ(updateDate(10001), 0);

    // No style id, no item, or an item not stored yet.
    auto unstored = std::make_shared<TRMapPolyline>();
    const std::pair<TRFeatureStyleID, std::shared_ptr<TRItem>> refused[] = {
        {0, line},
        {TRFeatureStyleIDLineLabelSize, nullptr},
        {TRFeatureStyleIDLineLabelSize, unstored}};
    // The flag is set to true before each case, because a refusal must also reset it; a caller
    // that looks only at the flag would otherwise believe that something was saved.
    for (const auto& [styleID, item] : refused) {
        changed = true;
        EXPECT_FALSE(dao()->checkAndSaveEncodedStyleOfIDWithValueForItemChanged(
            styleID, platform::Value(9.0), item, &changed));
        EXPECT_FALSE(changed);
    }
}

} // namespace
