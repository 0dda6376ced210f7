/*
 * Seeds a 2.6.1 database with rows for one upgrade step, runs the upgrade and compares tables,
 * files and logs with the expected state. Rows mostly go in as extra SQL before the store opens,
 * while image files follow afterwards because their paths come from the open store's folder
 * manager. Since upgrade runs the steps together, rows meant for one step can be changed by
 * another, so a new case has to satisfy the neighbouring steps too. Property values are raw blobs,
 * hence the hex, typeof and CAST in the queries.
 */
#include <filesystem>
#include <vector>

#include "UpgradeLadderTestSupport.h"
#include "model/image/TRBundleResourceDAO.h"
#include "platform/Locale.h"

namespace tervio::test {
namespace {

namespace fs = std::filesystem;

// A feature class (10010) with a photo property (10001), a double property
// (10002), a date (10003) and a date-time property (10004), a script
// property (10005) and a text property (10006), and its placemarks.
constexpr const char* kFeatureClassSQL =
    "INSERT INTO t_item (id, parent_id, type, feature_class_id) VALUES (10010, 1, 2001, 0);"
    "INSERT INTO t_property (id, feature_class_id, name, type, value_type) VALUES "
    "(10001, 10010, 'photo', 2, 20), (10002, 10010, 'depth', 2, 7), (10003, 10010, 'day', 2, 14),"
    "(10004, 10010, 'seen', 2, 15), (10005, 10010, 'calc', 2, 30), (10006, 10010, 'note', 2, 1);";

// One INSERT per id, giving items of type 2 in class 10010 directly below item 1. The ids must not
// occur twice, or the fixture fails to load on the primary key.
std::string placemarks(const std::vector<int>& ids) {
    std::string sql;
    for (int id : ids)
        sql += KSFormat("INSERT INTO t_item (id, parent_id, type, feature_class_id, display_mode) "
                        "VALUES (%d, 1, 2, 10010, 1);",
                        id);
    return sql;
}

using UpgradeLaterStepsTest = UpgradeLadderTest;

// An entry goes when its name is a plain decimal 64-bit id and no such map exists. So 123 goes and
// 456 stays, because its map is inserted here. "0123" has a leading zero, "12a" and "123.db" are
// not numbers, and 18446744073709551616 is 2^64, one more than a uint64_t holds. Ordinary
// subfolders are searched as well (old/789), hidden ones are not (.hidden/321).
TEST_F(UpgradeLaterStepsTest, TileCacheEntriesOfMissingMapsAreDeleted) {
    loadAndOpen("v2_6_1.sql", "INSERT INTO t_item (id, parent_id, type) VALUES (456, 1, 40);"
                              "INSERT INTO t_tiled_map (item_id, type) VALUES (456, 1);");
    fs::path caches = fs::path(platform::paths::caches()) / "com.kesora.maptile.caches";
    struct Entry {
        const char* path;
        bool stays;
    } entries[] = {
        {"123", false},        {"123.db", true},
        {"0123", true},        {"456", true},
        {"old/789", false},    {"old/12a", true},
        {".hidden/321", true}, {"18446744073709551616", true},
    };
    for (const Entry& entry : entries) {
        // Creates "old" and ".hidden" along the way; an ofstream would not make them and the entry
        // would silently not exist.
        fs::create_directories((caches / entry.path).parent_path());
        std::ofstream(caches / entry.path) << "tiles";
    }
    ASSERT_TRUE(upgrade());
    for (const Entry& entry : entries)
        EXPECT_EQ(fs::exists(caches / entry.path), entry.stays) << entry.path;
}

TEST_F(UpgradeLaterStepsTest, AttachedFileTableSequenceFolderAndTiledMapDisplayBit) {
    loadAndOpen("v2_6_1.sql",
                std::string(kFeatureClassSQL) + placemarks({10101, 10102}) +
                    "INSERT INTO t_item (id, parent_id, type, display_mode) VALUES "
                    "(10201, 1, 40, 1), (10202, 1, 41, 4), (10203, 1, 50, 16), (10204, 1, 30, 1);"
                    "INSERT INTO t_property_lkp VALUES (10101, 10001, X'00000000'),"
                    "(10102, 10001, X'0000000000000000');");
    // Checked beforehand so that finding the folder later proves the upgrade made it.
    ASSERT_FALSE(fs::exists(fs::path(folder().dirPath()) / "file"));
    ASSERT_TRUE(upgrade());

    // SQLite keeps the column list as it was written, so this compares the spacing of the CREATE
    // statement too. Reformatting that statement in the upgrade fails the test even when the
    // columns are the same.
    EXPECT_EQ(sqlite("SELECT sql FROM sqlite_master WHERE name = 't_file'"),
              "CREATE TABLE t_file(id          INTEGER PRIMARY KEY,tr_id       TEXT,type        "
              "INTEGER,name        TEXT,extension   TEXT,sha1        TEXT,insert_date "
              "Double,update_date Double)\n");
    EXPECT_EQ(sqlite("SELECT name FROM pragma_index_list('t_file')"),
              "index_file_type_extension\n");
    EXPECT_EQ(sqlite("SELECT sequence FROM t_sequence WHERE id = 6"), "10001\n");
    EXPECT_TRUE(fs::is_directory(fs::path(folder().dirPath()) / "file"));
    // Types 40 and 41 gain the bit 16: 1 becomes 17 and 4 becomes 20. The type 50 row already
    // holds 16 and must keep it, and type 30 is left at 1.
    EXPECT_EQ(sqlite("SELECT id, display_mode FROM t_item WHERE id > 10200 ORDER BY id"),
              "10201|17\n10202|20\n10203|16\n10204|1\n");
    // A photo value of zero, whether 4 or 8 bytes wide, becomes NULL, but its row stays.
    EXPECT_EQ(sqlite("SELECT item_id, typeof(value) FROM t_property_lkp ORDER BY item_id"),
              "10101|null\n10102|null\n");
}

TEST_F(UpgradeLaterStepsTest, PhotoValuesOfMissingImagesAreClearedAndStrayPhotosRemoved) {
    // Photo ids come in two widths, 4 bytes for 10050 and 8 bytes for 10051, and both have to be
    // read. The 3-byte value fits neither and must come through unchanged.
    loadAndOpen("v2_6_1.sql",
                std::string(kFeatureClassSQL) + placemarks({10101, 10102, 10103}) +
                    "INSERT INTO t_image (id, type, file_type) VALUES (10050, 9, 'jpg'),"
                    "(10051, 9, 'jpg'), (10052, 9, 'jpg');"
                    "INSERT INTO t_property_lkp VALUES (10101, 10001, " +
                    blobLiteral<uint32_t>(10050) + "), (10102, 10001, " +
                    blobLiteral<uint64_t>(10051) + "), (10103, 10001, X'010203');");
    // 10050 gets no file on purpose: its row alone does not count as an existing image. 10052 is
    // the opposite case, a file and a row that no property value refers to.
    writeImageFile(10051, "kept photo");
    writeImageFile(10052, "photo nobody uses");
    ASSERT_TRUE(upgrade());

    // substr(2, 16) drops the leading X' and takes the 16 hex digits of the 8 bytes. hex(NULL) is
    // an empty text, so the cleared value of 10101 shows nothing after the bar.
    EXPECT_EQ(sqlite("SELECT item_id, hex(value) FROM t_property_lkp ORDER BY item_id"),
              "10101|\n10102|" + blobLiteral<uint64_t>(10051).substr(2, 16) + "\n10103|010203\n");
    EXPECT_EQ(sqlite("SELECT id FROM t_image ORDER BY id"), "10051\n");
    EXPECT_TRUE(fs::exists(imagePath(10051)));
    EXPECT_FALSE(fs::exists(imagePath(10052)));
}

// Old releases named the pictures of default points 1 and 2 the other way
// round: the rows trade ids, and each user follows its own row.
TEST_F(UpgradeLaterStepsTest, SystemIconRowsThatTradeIdsKeepTheirUsers) {
    const std::string oldBase = "http://www.kesora.com/apps/tervio/marker/";
    // Rows 300 and 301 carry each other's picture under old-style keys, while 302 already has the
    // key the bundle uses. The value '300' is stored under two styles, 111 and 112, to show which
    // of them is treated as an icon id.
    loadAndOpen(
        "v2_6_1.sql",
        "INSERT INTO t_image (id, type, key, update_date) VALUES "
        "(300, 1, '" +
            oldBase +
            "marker_default_point2.png', 1),"
            "(301, 1, '" +
            oldBase +
            "marker_default_point1.png', 1),"
            "(302, 1, 'https://www.kesora.com/apps/tervio/marker/marker_default_point3@2x.png', 1);"
            "INSERT INTO t_item (id, parent_id, type, icon_id) VALUES "
            "(10101, 1, 2, 300), (10102, 1, 2, 301), (10103, 1, 2, 302);"
            "INSERT INTO t_feature_style_lkp VALUES (10010, 111, '300'), (10011, 111, '301'),"
            "(10012, 112, '300');");
    // Contents that differ from the bundled pictures, so the comparison below can only succeed if
    // the upgrade replaced the files.
    writeImageFile(300, "old point 2");
    writeImageFile(301, "old point 1");
    ASSERT_TRUE(upgrade());

    auto& bundle = TRBundleResourceDAO::sharedDAO();
    EXPECT_EQ(sqlite("SELECT id, key FROM t_image ORDER BY id"),
              "300|" + bundle.pBundleIconDataOfID(300)->referenceURL + "\n301|" +
                  bundle.pBundleIconDataOfID(301)->referenceURL + "\n302|" +
                  bundle.pBundleIconDataOfID(302)->referenceURL + "\n");
    // The dates all start at 1, so a 1 here marks a row the upgrade rewrote. Row 302 needed no
    // change and keeps its date.
    EXPECT_EQ(sqlite("SELECT id, update_date > 1 FROM t_image ORDER BY id"),
              "300|1\n301|1\n302|0\n");
    // The two ids have to be exchanged as one mapping. Changing 300 to 301 first and then 301 to
    // 300 would leave both 10101 and 10102 at 300.
    EXPECT_EQ(sqlite("SELECT id, icon_id FROM t_item WHERE id > 10100 ORDER BY id"),
              "10101|301\n10102|300\n10103|302\n");
    // Style 111 follows the exchange like icon_id does; the same text under style 112 stays 300.
    EXPECT_EQ(sqlite("SELECT item_id, style, value FROM t_feature_style_lkp ORDER BY item_id"),
              "10010|111|301\n10011|111|300\n10012|112|300\n");
    for (uint64_t iconID : {300, 301})
        EXPECT_EQ(readFile(imagePath(iconID)), readFile(*bundle.bundleImagePathOfID(iconID)))
            << iconID;
    EXPECT_NE(readFile(eventLogPath()).find("System Icon Fix: imageID=300, bundleImageID=301"),
              std::string::npos);
}

// Stored doubles become their decimal text, read back here with python3's
// own shortest-digits formatting; values outside the old format are kept.
TEST_F(UpgradeLaterStepsTest, DoubleAndDateValuesBecomeText) {
    // The check finds a value by item and property, so that pair must be unique among the cases.
    // An 8-byte blob in a double or date property is converted: 1.5 becomes the characters 1, .
    // and 5, hex 31 2E 35. Blobs of 3 or 4 bytes and the text 'abc' are kept byte for byte, and an
    // empty blob has no digits to give.
    struct Case {
        int itemID, propertyID;
        std::string literal;
        const char* expected; // hex of the result, "" for NULL
    } cases[] = {
        {10101, 10002, blobLiteral(1.5), "312E35"},
        {10102, 10002, blobLiteral(-2.25), "2D322E3235"},
        {10103, 10002, blobLiteral(0.1), "302E31"},
        {10104, 10002, blobLiteral(123456.789), "3132333435362E373839"},
        {10105, 10002, "X''", ""},
        {10106, 10002, "X'010203'", "010203"},
        {10107, 10002, "'abc'", "616263"},
        {10101, 10003, blobLiteral(1500000000.0), "31353030303030303030"},
        {10102, 10004, blobLiteral(1500000000.5), "313530303030303030302E35"},
        {10103, 10003, blobLiteral<uint32_t>(7), "07000000"},
        {10104, 10006, blobLiteral(2.5), "0000000000000440"}, // a text property: left alone
    };
    std::string sql = std::string(kFeatureClassSQL) +
                      placemarks({10101, 10102, 10103, 10104, 10105, 10106, 10107});
    for (const Case& c : cases)
        sql += KSFormat("INSERT INTO t_property_lkp VALUES (%d, %d, %@);", c.itemID, c.propertyID,
                        c.literal);
    loadAndOpen("v2_6_1.sql", sql);
    ASSERT_TRUE(upgrade());

    for (const Case& c : cases)
        EXPECT_EQ(sqlite(KSFormat("SELECT hex(value) FROM t_property_lkp WHERE item_id = %d AND "
                                  "property_id = %d",
                                  c.itemID, c.propertyID)),
                  std::string(c.expected) + "\n")
            << c.itemID << "/" << c.propertyID;
    // The double property changes its value_type from 7 to 13 along with its values; the date
    // property keeps 14.
    EXPECT_EQ(
        sqlite("SELECT id, value_type FROM t_property WHERE id IN (10002, 10003) ORDER BY id"),
        "10002|13\n10003|14\n");
    // The digits are stored as a blob, not as SQLite text. hex() prints the same for both, so the
    // storage class needs its own check.
    EXPECT_EQ(sqlite("SELECT typeof(value) FROM t_property_lkp WHERE item_id = 10101 AND "
                     "property_id = 10002"),
              "blob\n");
    // The same digits as an independent shortest round-trip formatter.
    EXPECT_EQ(
        runPython("for v in (1.5, -2.25, 0.1, 123456.789): print(repr(v).encode().hex().upper())"),
        "312E35\n2D322E3235\n302E31\n3132333435362E373839\n");
}

// The texts the doubles become are the store's from now on: "." in every
// region, not the desktop's decimal comma (the store of an older database
// and of an older package alike; a package's copy is upgraded for import).
TEST_F(UpgradeLaterStepsTest, DoubleAndDateTextsIgnoreTheRegionFormat) {
    // A negative double and a date-time with a fraction, so that the sign and the decimal
    // separator are both put to the test.
    const std::string sql =
        std::string(kFeatureClassSQL) + placemarks({10101}) +
        KSFormat("INSERT INTO t_property_lkp VALUES (10101, 10002, %@), (10101, 10004, %@);",
                 blobLiteral(-2.5), blobLiteral(1700000000.5));
    // Restores the region when the test ends, also when an ASSERT returns early; otherwise later
    // tests would run under the last locale set.
    struct RegionReset {
        ~RegionReset() { platform::setCurrentLocaleIdentifier(std::nullopt); }
    } regionReset;
    for (const char* locale : {"de_DE", "fr_FR", "fi_FI", "ar_EG"}) {
        for (bool forImport : {false, true}) {
            SCOPED_TRACE(KSFormat("%s %d", locale, forImport));
            platform::setCurrentLocaleIdentifier(std::string(locale));
            // The fixture script must start on an empty file. Without this the second round would
            // run its statements against the database the first round upgraded.
            std::filesystem::remove(dbPath());
            loadAndOpen("v2_6_1.sql", sql);
            ASSERT_TRUE(upgrade(forImport));
            platform::setCurrentLocaleIdentifier(std::nullopt);
            EXPECT_EQ(sqlite("SELECT property_id, CAST(value AS TEXT) FROM t_property_lkp WHERE "
                             "item_id = 10101 ORDER BY property_id"),
                      "10002|-2.5\n10004|1700000000.5\n");
            // Same order as in TearDown, so that the next round removes and rebuilds a database
            // this test no longer holds open.
            dao_.reset();
            TRUserDataDAO::destorySharedDAO();
        }
    }
}

// A class's own values reach its items that lack one, but not script
// values; values of another class's property go.
TEST_F(UpgradeLaterStepsTest, FeatureClassValuesReachItsItems) {
    // Item 10101 has no note and receives 'default', while 10102 keeps 'own'. The script value
    // stays with the class 10010 and reaches neither item. Item 10103 belongs to class 10020, so
    // its value for property 10006 of class 10010 is deleted and it gets no default in return.
    loadAndOpen("v2_6_1.sql",
                std::string(kFeatureClassSQL) + placemarks({10101, 10102}) +
                    "INSERT INTO t_item (id, parent_id, type, feature_class_id) VALUES "
                    "(10020, 1, 2001, 0), (10103, 1, 2, 10020);"
                    "INSERT INTO t_property_lkp VALUES (10010, 10006, CAST('default' AS BLOB)),"
                    "(10010, 10005, CAST('script' AS BLOB)), (10102, 10006, CAST('own' AS BLOB)),"
                    "(10103, 10006, CAST('foreign' AS BLOB));");
    ASSERT_TRUE(upgrade());
    EXPECT_EQ(sqlite("SELECT item_id, property_id, CAST(value AS TEXT) FROM t_property_lkp "
                     "ORDER BY item_id, property_id"),
              "10010|10005|script\n10010|10006|default\n10101|10006|default\n10102|10006|own\n");
}

// Items inside a GIS layer take its feature class; photos labelled "jpg"
// take the type their contents show.
TEST_F(UpgradeLaterStepsTest, LayerItemsTakeTheLayerClassAndPhotosTheirRealType) {
    // 10301 lies inside layer 10300 and takes its class, whereas 10302 is a sibling of the layer
    // and keeps 0. The images vary in type, spelling of the label and content: 'JPG' is matched
    // like 'jpg', and the type 1 image keeps its label although its file is a PNG.
    loadAndOpen("v2_6_1.sql",
                std::string(kFeatureClassSQL) +
                    "INSERT INTO t_item (id, parent_id, type, feature_class_id) VALUES "
                    "(10300, 1, 70, 10010), (10301, 10300, 2, 0), (10302, 1, 2, 0);"
                    "INSERT INTO t_image (id, type, file_type) VALUES (10060, 3, 'jpg'),"
                    "(10061, 9, 'JPG'), (10062, 3, 'jpg'), (10063, 1, 'jpg');");
    // A bundled icon serves as a real PNG. The check for empty bytes keeps a failed read from
    // looking like a failed type detection later.
    std::string png = readFile(*TRBundleResourceDAO::sharedDAO().bundleImagePathOfID(300));
    ASSERT_FALSE(png.empty());
    for (uint64_t imageID : {10060, 10061, 10063})
        writeImageFile(imageID, png);
    // Contents that are no known picture leave the label at jpg.
    writeImageFile(10062, "no picture");
    // Keeps 10061 referenced, so the clean-up of stray property photos leaves it.
    std::string referenced =
        "INSERT INTO t_property_lkp VALUES (10301, 10001, " + blobLiteral<uint32_t>(10061) + ");";
    // Added after opening, through the sqlite3 tool; an INSERT prints nothing, so any output is an
    // error. Item 10301 fits as the user because the layer gives it class 10010, which property
    // 10001 belongs to.
    ASSERT_EQ(sqlite(referenced), "");
    ASSERT_TRUE(upgrade());
    EXPECT_EQ(sqlite("SELECT id, feature_class_id FROM t_item WHERE id > 10300 ORDER BY id"),
              "10301|10010\n10302|0\n");
    EXPECT_EQ(sqlite("SELECT id, file_type FROM t_image ORDER BY id"),
              "10060|png\n10061|png\n10062|jpg\n10063|jpg\n");
}

} // namespace
} // namespace tervio::test
