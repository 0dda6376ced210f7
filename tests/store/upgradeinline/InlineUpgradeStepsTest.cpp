// The short upgrade steps from 2.1 to 2.5.0, run over real old databases
// built with the sqlite3 tool and read back with it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOUpgradeInline.h"
#include "store/files/TRUserDataDirManager.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

// The path is resolved through the test support, so it does not depend on the directory the tests
// are started from.
std::string fixturePath() {
    return testSourcePath("store/upgrade/fixtures/v2_0_9.sql");
}

// The layout 2.1 and 2.1.1 leave, on top of the 2.0.9 file.
constexpr const char* kLayout2_1_1 =
    "CREATE TABLE t_tiled_map_download_info(item_id INTEGER PRIMARY KEY, zooms TEXT, shape_type "
    "INTEGER, shape_data BLOB, shape_coord_type INTEGER, status INTEGER);"
    "ALTER TABLE t_tiled_map ADD COLUMN rotation REAL;"
    "UPDATE t_version SET version = '2.1.1';";

// One call of the alert callback, kept so that tests can count the alerts and compare their texts.
struct Alert {
    std::string title, message;
};

// Shared course of the tests: SetUp loads the 2.0.9 layout, given() adds old rows, upgradeFrom()
// runs the steps and closes the store, and sql() reads the result. The store is opened on first
// use and closed again before the sqlite3 tool needs the file, so both do not work on it at once.
class InlineUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed device id makes the GUIDs predictable: item 10001 gets "D7L10001".
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        std::filesystem::create_directories(testHome() + "/upgrade/files");
        CommandResult loaded =
            runCommand("sqlite3 " + shellQuoted(dbPath()) + " < " + shellQuoted(fixturePath()));
        ASSERT_EQ(loaded.status, 0) << loaded.output;
    }
    void TearDown() override {
        // The store is closed while the device id is still set; the id lives in a shared object
        // and would otherwise carry over into other tests.
        dao_.reset();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::nullopt);
    }

    // The 2.0.9 file again, for tables of cases within one test.
    void freshFile() {
        // The store has to be closed before its file is removed, or it would go on using the
        // deleted one. SetUp also puts the device id back to "7", so a case that needs another id
        // must set it after this call.
        dao_.reset();
        std::filesystem::remove(dbPath());
        SetUp();
    }

    std::string dbPath() const { return testHome() + "/upgrade/data.sdb"; }
    std::string folderPath() const { return testHome() + "/upgrade/files"; }

    // Statements the old release would have left, run by the sqlite3 tool.
    void given(const std::string& statements) {
        // The statements go through a file and not the command line, which spares them the shell's
        // quoting and length limits.
        std::string script = testHome() + "/given.sql";
        // The stream is a temporary that is closed at the end of this statement, so the script is
        // completely written before sqlite3 reads it.
        std::ofstream(script) << statements;
        CommandResult result =
            runCommand("sqlite3 " + shellQuoted(dbPath()) + " < " + shellQuoted(script));
        // On failure the statements are printed with the tool's message. The assertion leaves just
        // this helper, so the calling test goes on.
        ASSERT_EQ(result.status, 0) << result.output << "\n" << statements;
    }

    // Opens the database on first use and returns the same store until dao_ is reset. References
    // taken from it are invalid after that reset.
    TRUserDataDAO& store() {
        if (!dao_)
            dao_ = TRUserDataDAO::initWithDBFilePathExtendFilePathFlags(
                dbPath(), folderPath(), TRUserDataDAO::kOpenFlagsReadWrite);
        return *dao_;
    }

    // Runs the steps inside one store transaction, as the upgrade does, and
    // closes the store; a failure rolls back.
    bool upgradeFrom(const std::string& version, bool forImport = false, KSError* error = nullptr) {
        // The version is what the caller says and is not read from the file. A test can therefore
        // skip earlier steps by naming a later version, but must then provide the layout those
        // steps would have created.
        TRUserDataDAO& dao = store();
        EXPECT_TRUE(dao.beginTransaction());
        bool ok = TRUserDataDAORunInlineUpgradeSteps(
            dao, version, forImport,
            [this](const std::string& title, const std::string& message) {
                alerts_.push_back({title, message});
            },
            error);
        // The steps leave the transaction to their caller: success is committed here, and a
        // failure undoes whatever the earlier steps had already written.
        EXPECT_TRUE(ok ? dao.commit() : dao.rollback());
        // Closing here lets sql() read the finished file. The dao reference above must not be used
        // past this line.
        dao_.reset();
        return ok;
    }

    // What the sqlite3 tool prints for a query, rows on lines, columns by "|".
    std::string sql(const std::string& query) {
        CommandResult result =
            runCommand("sqlite3 " + shellQuoted(dbPath()) + " " + shellQuoted(query));
        EXPECT_EQ(result.status, 0) << result.output;
        // Trailing line breaks are cut, so expected texts end without one. NULL prints as nothing,
        // which is why many queries use ifnull() or IS NULL to tell it from an empty text.
        while (!result.output.empty() && result.output.back() == '\n')
            result.output.pop_back();
        return result.output;
    }

    std::shared_ptr<TRUserDataDAO> dao_;
    std::vector<Alert> alerts_;
};

// ---- 2.1 and 2.1.1 ----

TEST_F(InlineUpgradeTest, TiledMapsGetProjectionIdsAndAreNoLongerSelectable) {
    struct Case {
        int index;
        int projection;
    };
    // Old index on the left, projection id on the right. The 7 stands for an index outside the
    // first four and ends at 2, the same id as index 2.
    const std::vector<Case> cases{{0, 13857}, {1, 3}, {2, 2}, {3, 14326}, {7, 2}};
    std::string statements;
    for (size_t i = 0; i < cases.size(); ++i) {
        int id = 10001 + int(i);
        statements += "INSERT INTO t_item (id, parent_id, order_idx, type, display_mode) VALUES (" +
                      std::to_string(id) + ", 1, " + std::to_string(i + 1) + ", 41, 1);" +
                      "INSERT INTO t_tiled_map (item_id, coordinate_type) VALUES (" +
                      std::to_string(id) + ", " + std::to_string(cases[i].index) + ");";
    }
    // A placemark keeps its display mode.
    statements += "INSERT INTO t_item (id, parent_id, order_idx, type, display_mode) VALUES "
                  "(10010, 1, 9, 2, 5);";
    given(statements);
    ASSERT_TRUE(upgradeFrom("2.0.9"));
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string id = std::to_string(10001 + i);
        EXPECT_EQ(sql("SELECT coordinate_type FROM t_tiled_map WHERE item_id = " + id),
                  std::to_string(cases[i].projection))
            << "index " << cases[i].index;
        // 2147483649 is 2147483648 + 1: the top bit of a 32-bit value is set and the old mode 1 is
        // kept beside it.
        EXPECT_EQ(sql("SELECT display_mode FROM t_item WHERE id = " + id), "2147483649");
    }
    EXPECT_EQ(sql("SELECT display_mode FROM t_item WHERE id = 10010"), "5");
    // The table belongs to the layout of 2.1, so its presence shows that the first step ran as
    // well.
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 't_tiled_map_download_info'"),
              "1");
}

TEST_F(InlineUpgradeTest, ItemsOfTheOldCategoryTwoMoveToANewTemporaryCategory) {
    // Item 10003 in category 1 sits at position 7, so the new category has to go to 8. Sequence 1
    // stands at 10004, which becomes the id of that category and leaves the sequence at 10005.
    given("INSERT INTO t_item (id, parent_id, order_idx, type, name) VALUES "
          "(10001, 2, 1, 2, 'kept'), (10002, 2, 2, 3, 'line'), (10003, 1, 7, 2, 'other');"
          "UPDATE t_sequence SET sequence = 10004 WHERE id = 1;");
    ASSERT_TRUE(upgradeFrom("2.0.9"));
    EXPECT_EQ(sql("SELECT parent_id, order_idx, type, name, description, show_on_map IS NULL "
                  "FROM t_item WHERE id = 10004"),
              "1|8|1|Temporary|Items kept in the temporary folder of an earlier version|1");
    // Both children move together, whatever their type; 10001 is a placemark and 10002 a line.
    EXPECT_EQ(sql("SELECT group_concat(id) FROM t_item WHERE parent_id = 10004"), "10001,10002");
    // 2.4 removes the emptied category itself.
    EXPECT_EQ(sql("SELECT count(*) FROM t_item WHERE id = 2 OR parent_id = 2"), "0");
    EXPECT_EQ(sql("SELECT sequence FROM t_sequence WHERE id = 1"), "10005");
}

TEST_F(InlineUpgradeTest, NoTemporaryCategoryWhenCategoryTwoIsEmpty) {
    // The fixture is used as it is, with nothing in category 2. An unchanged sequence shows that
    // no id was drawn for a category that is not needed.
    ASSERT_TRUE(upgradeFrom("2.0.9"));
    EXPECT_EQ(sql("SELECT count(*) FROM t_item WHERE name = 'Temporary'"), "0");
    EXPECT_EQ(sql("SELECT sequence FROM t_sequence WHERE id = 1"), "10001");
}

// ---- 2.1.2 ----

TEST_F(InlineUpgradeTest, EllipsesStoredByTheirRegionBecomeCirclesWithOneAlert) {
    // Starting at 2.1.1 skips the steps that build this layout, so it is added by hand. The type 4
    // item has a two-byte shape to show that shapes other than type 12 are not converted.
    given(std::string(kLayout2_1_1) +
          "INSERT INTO t_item (id, parent_id, order_idx, type) VALUES (10001, 1, 1, 12), "
          "(10002, 1, 2, 12), (10003, 1, 3, 4);"
          // south 10, west 20, north 12, east 24 as little-endian doubles
          "INSERT INTO t_shape (item_id, coordinates, coord_type) VALUES (10001, "
          "X'0000000000002440000000000000344000000000000028400000000000003840', 1),"
          "(10002, X'00000000000024400000000000003440', 0), (10003, X'0102', 0);");
    ASSERT_TRUE(upgradeFrom("2.1.1"));
    EXPECT_EQ(sql("SELECT group_concat(type) FROM (SELECT type FROM t_item WHERE id > 10000 "
                  "ORDER BY id)"),
              "13,13,4");
    // Reads a circle blob back independently of the store's code: one leading byte, then latitude,
    // longitude and radius as little-endian doubles, 1 + 3 * 8 = 25 bytes. The unpack fails if the
    // length differs, so a wrong blob cannot pass for a circle.
    auto circle = [&](int id) {
        return runPython(
            "import struct, sys\nb = bytes.fromhex(sys.stdin.read().strip())\n"
            "print(len(b), b[0], '%.9f %.9f %.4f' % struct.unpack('<ddd', b[1:]))",
            sql("SELECT hex(coordinates) FROM t_shape WHERE item_id = " + std::to_string(id)));
    };
    // The mean of the geodesic distances from the centre to the east edge and
    // to the north edge, as PROJ's geod tool gives them.
    CommandResult east = runCommand("echo '11 22 11 24' | geod +ellps=WGS84 -I +units=m -f %.4f");
    CommandResult north = runCommand("echo '11 22 12 22' | geod +ellps=WGS84 -I +units=m -f %.4f");
    // geod prints two azimuths and then the distance, separated by tabs, so the number after the
    // last tab is the one needed.
    double radius = (std::stod(east.output.substr(east.output.rfind('\t') + 1)) +
                     std::stod(north.output.substr(north.output.rfind('\t') + 1))) /
                    2;
    std::string valid = circle(10001);
    // The first 31 characters hold the length, the leading byte and the centre with their spaces;
    // the radius follows. Splitting there lets the centre be compared exactly and the radius
    // within a centimetre.
    EXPECT_EQ(valid.substr(0, 31), "25 1 11.000000000 22.000000000 ");
    EXPECT_NEAR(std::stod(valid.substr(31)), radius, 0.01) << valid;
    // A blob of the wrong length gives the small circle at (0, 0).
    EXPECT_EQ(circle(10002), "25 1 0.000000000 0.000000000 10.0000\n");
    EXPECT_EQ(sql("SELECT coord_type FROM t_shape WHERE item_id = 10001"), "1");
    // Two ellipses were converted but one alert is expected. The check is an assertion because the
    // next lines index the first element.
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].title, "Ellipses Changed to Circles");
    EXPECT_EQ(alerts_[0].message,
              "Ellipses are not kept any more: each one is now a circle of the same centre.");
}

TEST_F(InlineUpgradeTest, EllipsesOfFilesOlderThan2_1StayEllipses) {
    // Both versions come before 2.1, and the file is the same in each run; what varies is the
    // version given to the steps. Compare the test above, where the same region at 2.1.1 turns
    // into a circle.
    for (const char* version : {"2.0.5", "2.0.9"}) {
        SCOPED_TRACE(version);
        freshFile();
        given("INSERT INTO t_item (id, parent_id, order_idx, type) VALUES (10001, 1, 1, 12);"
              "INSERT INTO t_shape (item_id, coordinates) VALUES (10001, "
              "X'0000000000002440000000000000344000000000000028400000000000003840');");
        ASSERT_TRUE(upgradeFrom(version));
        // Type 12 and the full 32 bytes, four doubles, show that neither the item nor its shape
        // was converted.
        EXPECT_EQ(sql("SELECT type, length(coordinates) FROM t_item, t_shape WHERE id = item_id"),
                  "12|32");
        EXPECT_TRUE(alerts_.empty());
    }
}

// ---- 2.1.3 ----

class ImageOverlayUpgradeTest : public InlineUpgradeTest {
protected:
    // An overlay's picture as the old release kept it: the item's own file.
    void givePicture(uint64_t itemID, const std::string& bytes) {
        // The path comes from the store's own directory manager, so opening the database is needed
        // just to learn where the file belongs.
        std::string path = store().dirManager()->itemFilePathOfID(itemID);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The contents are plain text and not a real picture. That is enough because the tests
        // compare the moved bytes and do not decode them.
        std::ofstream(path, std::ios::binary) << bytes;
        // The store is closed again so that it is not open while the sqlite3 tool writes or the
        // upgrade begins.
        dao_.reset();
    }
};

TEST_F(ImageOverlayUpgradeTest, PictureMovesToTheImageStoreAndThePhotoToARedFrameAfterIt) {
    // Category 1: overlay 10001 with photo 600, placemark 10002, overlay
    // 10003 without photo, overlay 10004 with photo 601 as the last item.
    given("INSERT INTO t_item (id, parent_id, order_idx, type, name, description, image_id, "
          "show_on_map) VALUES (10001, 1, 1, 30, 'Plan', 'floor', 600, 1), "
          "(10002, 1, 2, 2, 'after', NULL, 0, 1), (10003, 1, 3, 30, 'Bare', NULL, 0, 0), "
          "(10004, 1, 4, 30, 'Last', NULL, 601, 0);"
          "INSERT INTO t_tiled_map (item_id, tile_type, bounding) VALUES "
          // south 10, west 20, north 12, east 24, type 1
          "(10001, 'png', "
          "X'000000000000244000000000000034400000000000002840000000000000384001'), "
          "(10003, 'jpg', NULL), (10004, 'png', NULL);"
          "INSERT INTO t_image (id, type, file_type) VALUES (600, 3, 'jpg'), (601, 3, 'jpg');"
          "UPDATE t_sequence SET sequence = 10005 WHERE id = 1;");
    givePicture(10001, "PNG-PLAN");
    givePicture(10003, "JPG-BARE");
    givePicture(10004, "PNG-LAST");
    // The old path has to be asked for before the upgrade, so that the test can check afterwards
    // that nothing is left there.
    std::string oldPlan = store().dirManager()->itemFilePathOfID(10001);
    dao_.reset();
    ASSERT_TRUE(upgradeFrom("2.0.9"));

    // Sequence 1 starts at 10005, so the frames get 10005 and 10006. Each stands directly behind
    // its overlay: 10005 pushes the placemark back, 10006 is appended at the end, and 10003 has no
    // photo and gets none.
    EXPECT_EQ(sql("SELECT group_concat(id) FROM (SELECT id FROM t_item WHERE parent_id = 1 "
                  "ORDER BY order_idx)"),
              "10001,10005,10002,10003,10004,10006");
    // Each overlay now refers to an image row of type 8, and its file type is taken from the
    // tile_type of the old map row.
    EXPECT_EQ(sql("SELECT t_image.type, t_image.file_type FROM t_item, t_image WHERE "
                  "t_item.image_id = t_image.id AND t_item.id IN (10001, 10003, 10004) ORDER BY "
                  "t_item.id"),
              "8|png\n8|jpg\n8|png");
    std::string planImage = sql("SELECT image_id FROM t_item WHERE id = 10001");
    // This opens the upgraded database once more to turn the new image id into a path. The result
    // is optional and is checked before it is used.
    auto planPath = store().userImageFilePathOfImageID(std::stoull(planImage));
    dao_.reset();
    ASSERT_TRUE(planPath);
    EXPECT_EQ(readFile(*planPath), "PNG-PLAN");
    // The picture is moved and not copied; a file left at the old path would belong to nothing.
    EXPECT_FALSE(std::filesystem::exists(oldPlan));
    // The frames: the overlay's texts, flag and area, the photo, red.
    EXPECT_EQ(sql("SELECT type, name, description, image_id, show_on_map, display_mode FROM "
                  "t_item WHERE id IN (10005, 10006) ORDER BY id"),
              "5|Plan|floor|600|1|3\n5|Last||601|0|3");
    // The coordinates are the first 32 bytes of the old bounding, and its last byte, 1, becomes
    // coord_type. The colours are 0x640000FF and 0x320000FF: the low byte is 255 in both, and the
    // top bytes are 100 for the line and 50 for the fill.
    EXPECT_EQ(sql("SELECT hex(coordinates), coord_type, line_color, fill_color, line_width FROM "
                  "t_shape WHERE item_id = 10005"),
              "0000000000002440000000000000344000000000000028400000000000003840|1|1677721855|"
              "838861055|1.0");
    // The fixed ids above would miss an extra frame elsewhere, for example one for 10003, so the
    // total is checked too.
    EXPECT_EQ(sql("SELECT count(*) FROM t_item WHERE type = 5"), "2");
}

// A picture lost before the upgrade must not keep the whole file at its old
// version: the overlay goes on without an image, its photo still moves.
TEST_F(ImageOverlayUpgradeTest, LostPictureLeavesTheOverlayWithoutImage) {
    // No givePicture() call here: the database describes a png that is missing on disk.
    given("INSERT INTO t_item (id, parent_id, order_idx, type, name, image_id) VALUES "
          "(10001, 1, 1, 30, 'Lost', 600);"
          "INSERT INTO t_tiled_map (item_id, tile_type) VALUES (10001, 'png');"
          "INSERT INTO t_image (id, type, file_type) VALUES (600, 3, 'jpg');"
          "UPDATE t_sequence SET sequence = 10002 WHERE id = 1;");
    ASSERT_TRUE(upgradeFrom("2.0.9"));
    // The overlay stays with image id 0 and its photo 600 still goes to the new frame 10002, so
    // the missing file costs the picture and nothing more.
    EXPECT_EQ(sql("SELECT id, type, image_id FROM t_item WHERE id > 10000 ORDER BY id"),
              "10001|30|0\n10002|5|600");
    // An image row without a file behind it must not be created for the lost picture.
    EXPECT_EQ(sql("SELECT count(*) FROM t_image WHERE type = 8"), "0");
}

TEST_F(InlineUpgradeTest, ThumbnailIconsPointAtTheirImages) {
    // Icon 700 is used by an item that also has image 702, so it gets that as its reference. Icon
    // 701 belongs to an item with image id 0, which counts as no image, and its reference stays
    // NULL.
    given("INSERT INTO t_image (id, type) VALUES (700, 7), (701, 7), (702, 3);"
          "INSERT INTO t_item (id, parent_id, order_idx, type, icon_id, image_id) VALUES "
          "(10001, 1, 1, 2, 700, 702), (10002, 1, 2, 2, 701, 0);");
    ASSERT_TRUE(upgradeFrom("2.0.9"));
    EXPECT_EQ(sql("SELECT id, ifnull(reference_id, '-') FROM t_image WHERE id IN (700, 701) "
                  "ORDER BY id"),
              "700|702\n701|-");
}

// ---- 2.1.3.5 ----

TEST_F(InlineUpgradeTest, OldPropertiesMergeIntoNamesakesOrBecomeUserDefined) {
    // Type 3 is the old kind of property and type 2 the user-defined one. A namesake needs the
    // same name and the same value type: "Depth" has one with value type 3 on both sides, while
    // the two "Solo" rows differ in it and both survive.
    given("INSERT INTO t_property (id, name, type, value_type) VALUES "
          "(10001, 'Depth', 3, 3), (10002, 'Depth', 2, 3)," // into its namesake
          "(10003, 'Solo', 3, 5), (10004, 'Solo', 2, 3),"   // other value type: no namesake
          "(10005, 'Twin', 3, 5), (10006, 'Twin', 3, 5);"   // naming each other
          "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES "
          "(20001, 10001, 'a'), (20002, 10001, 'b'), (20002, 10002, 'own'),"
          "(20001, 10003, 's'), (20001, 10005, 't1'), (20002, 10006, 't2');");
    ASSERT_TRUE(upgradeFrom("2.0.9"));
    // Twins 10005 and 10006 are each other's namesake, so a simple rule of removing whatever has a
    // namesake would lose both. The lower id stays as type 2 and takes over the value of the
    // other.
    EXPECT_EQ(sql("SELECT id, type FROM t_property ORDER BY id"),
              "10002|2\n10003|2\n10004|2\n10005|2");
    // Every value sits on a property that exists; where an item held both,
    // the namesake's own value stays.
    EXPECT_EQ(sql("SELECT item_id, property_id, value FROM t_property_lkp ORDER BY property_id, "
                  "item_id"),
              "20001|10002|a\n20002|10002|own\n20001|10003|s\n20001|10005|t1\n20002|10005|t2");
}

// ---- 2.2 and 2.3 ----

TEST_F(InlineUpgradeTest, CustomIconsHangFromTheirCentreAndObsoleteValuesGo) {
    // Image 10001 has no hotspot and gets the middle, 0.5 by 0.5, with both units set to 1. Image
    // 10002 has one and keeps it, units included, which stay NULL.
    given("INSERT INTO t_image (id, type, hotspot_x, hotspot_y) VALUES (10001, 2, NULL, NULL),"
          "(10002, 2, 0.1, 0.9);"
          "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (20001, 500, 'x'),"
          "(20001, 501, 'y'), (20001, 502, 'z');");
    ASSERT_TRUE(upgradeFrom("2.0.9"));
    EXPECT_EQ(sql("SELECT id, hotspot_x, hotspot_y, hotspot_xunits, hotspot_yunits FROM t_image "
                  "ORDER BY id"),
              "10001|0.5|0.5|1|1\n10002|0.1|0.9||");
    // Values of properties 500 and 501 go; 502 lies right beside them and stays, which marks the
    // end of the removed range.
    EXPECT_EQ(sql("SELECT group_concat(property_id) FROM t_property_lkp"), "502");
    // The query lists every index of the table, so a single line also proves that the older index
    // without the feature class is gone.
    EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE tbl_name = 't_property' AND type = "
                  "'index'"),
              "index_property_feature_class_id_name_type_value_type");
}

// ---- 2.4 ----

TEST_F(InlineUpgradeTest, ItemsGetDeviceGUIDsAndTheFixedCategoriesTheirOwn) {
    struct Case {
        const char* deviceID;
        const char* guid;
    };
    // A quote in the identifier must reach the GUID as it is.
    for (const Case& c : {Case{"7", "D7L10001"}, Case{"A'B\"C", "DA'B\"CL10001"}}) {
        SCOPED_TRACE(c.deviceID);
        freshFile();
        // This must follow freshFile(), which sets the device id back to "7".
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string(c.deviceID));
        given("INSERT INTO t_item (id, parent_id, order_idx, type, name) VALUES "
              "(10001, 1, 1, 2, 'p');");
        ASSERT_TRUE(upgradeFrom("2.0.9"));
        EXPECT_EQ(sql("SELECT guid FROM t_item WHERE id = 10001"), c.guid);
        // The device id is stored in the file as well, where later code can compare it with the
        // GUIDs made from it.
        EXPECT_EQ(sql("SELECT value FROM t_metadata WHERE name = 'unique_device_id'"), c.deviceID);
        // The system root has no fixed GUID and keeps the copied one.
        EXPECT_EQ(sql("SELECT id, ifnull(guid, '-') FROM t_item WHERE id < 10000 ORDER BY id"),
                  "1|TERVIO_CATEGORY_FAVOURITE\n3|TERVIO_CATEGORY_DROPPIN\n"
                  "4|TERVIO_CATEGORY_SEARCHRESULT\n9|TERVIO_CATEGORY_BUILDINDATA\n20|D" +
                      std::string(c.deviceID) + "L20");
        // Category 9 is added by the upgrade below the root item 20, at position 4.
        EXPECT_EQ(sql("SELECT parent_id, order_idx, type FROM t_item WHERE id = 9"), "20|4|1");
    }
    // The checks from here on look at the file of the last case; they do not depend on the device
    // id.
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 't_temp_item'"), "0");
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                  "'t_item'"),
              "8");
    // From here on the version is kept in t_metadata. The old t_version row still says 2.0.9, so
    // it no longer tells which layout the file has.
    EXPECT_EQ(sql("SELECT value FROM t_metadata WHERE name = 'version'"), "2.8.14");
    EXPECT_EQ(sql("SELECT version FROM t_version"), "2.0.9");
    EXPECT_EQ(sql("SELECT sequence FROM t_sequence WHERE id = 5"), "10001");
}

TEST_F(InlineUpgradeTest, ImportCopyKeepsTheOldItemTableAndGetsNoGUIDs) {
    // The item lies in category 2, so the import has to deal with the old temporary folder as well
    // and not just with the copied table.
    given("INSERT INTO t_item (id, parent_id, order_idx, type) VALUES (10001, 2, 1, 2);"
          "UPDATE t_sequence SET sequence = 10002 WHERE id = 1;");
    ASSERT_TRUE(upgradeFrom("2.0.9", true));
    EXPECT_EQ(sql("SELECT count(*) FROM t_item WHERE guid IS NOT NULL"), "0");
    // Unlike the normal upgrade, an import leaves the old items in t_temp_item. The counts are
    // compared with each other, not with a fixed number, because the fixture brings items of its
    // own.
    EXPECT_EQ(sql("SELECT count(*) FROM t_temp_item"), sql("SELECT count(*) FROM t_item"));
    EXPECT_EQ(sql("SELECT count(*) FROM t_item WHERE id IN (2, 9)"), "1");
    // The normal upgrade ends with eight indexes on this table, the import copy with none.
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                  "'t_item'"),
              "0");
    EXPECT_EQ(sql("SELECT value FROM t_metadata WHERE name = 'version'"), "2.8.14");
}

// ---- 2.4.0.1 to 2.4.6 ----

TEST_F(InlineUpgradeTest, LabelStylesBecomeExpressions) {
    // Mode 64 is tested alone and together with 1 (65), and on a placemark as well as on types 3
    // and 10, because the bit is treated differently depending on the item type.
    given("INSERT INTO t_item (id, parent_id, order_idx, type, display_mode) VALUES "
          "(10001, 1, 1, 2, 64), (10002, 1, 2, 3, 65), (10003, 1, 3, 10, 64),"
          "(10004, 1, 4, 20, 1);");
    // t_feature_style_lkp is created by 2.2; the old rows go in afterwards,
    // so run the steps up to 2.2 by pretending the file is at 2.2 already.
    given(std::string(kLayout2_1_1) +
          "ALTER TABLE t_image ADD COLUMN reference_id INTEGER;"
          "ALTER TABLE t_image ADD COLUMN sha1 TEXT;"
          "ALTER TABLE t_property ADD COLUMN options TEXT;"
          "CREATE TABLE t_feature_style_lkp(item_id INTEGER, style INTEGER, value TEXT, Primary "
          "Key(item_id, style));"
          "INSERT INTO t_feature_style_lkp VALUES (10001, 143, 'Name'), (10002, 214, '1'),"
          "(10003, 214, '0'), (10004, 143, NULL), (10004, 110, '3');");
    // Naming 2.2 skips the step that creates the style table, so the rows inserted above survive
    // to be converted by the later steps.
    ASSERT_TRUE(upgradeFrom("2.2"));
    // Style 143 'Name' becomes 123 with the value in brackets. Style 214 '1' turns into the pair
    // 220 and 221, while '0' leaves no style at all. A 143 without a value disappears, and 110 is
    // not a label style and stays.
    EXPECT_EQ(sql("SELECT item_id, style, value FROM t_feature_style_lkp ORDER BY item_id, style"),
              "10001|123|[Name]\n10002|220|1\n10002|221|[meters]\n10004|110|3");
    // For types 3 and 10 bit 64 is taken out and replaced by the short name [meters]: 65 becomes 1
    // and 64 becomes 0. The placemark keeps its 64 and gets no short name.
    EXPECT_EQ(sql("SELECT id, ifnull(short_name, '-'), display_mode FROM t_item WHERE id > 10000 "
                  "ORDER BY id"),
              "10001|-|64\n10002|[meters]|1\n10003|[meters]|0\n10004|-|1");
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 't_text_overlay'"), "1");
}

TEST_F(InlineUpgradeTest, PhotoValuesThatNameNoPhotoAreCleared) {
    struct Case {
        int item;
        const char* value; // SQL literal
        const char* after;
    };
    // A photo value is an image id in four little-endian bytes: 58 02 00 00 is 0x0258 = 600. It is
    // kept if that image exists with type 9, or if the id is 0. Text counts by its bytes as well,
    // so 'abcd' reads as 0x64636261 = 1684234849.
    const std::vector<Case> cases{
        {20001, "X'00000000'", "00000000"}, // id 0 means no photo and stays
        {20002, "X'58020000'", "58020000"}, // image 600 of type 9
        {20003, "X'59020000'", "-"},        // image 601 is a plain photo
        {20004, "X'5A020000'", "-"},        // no image 602
        {20005, "X'580200'", "-"},          // three bytes
        {20006, "'abcd'", "61626364"},      // four bytes of text: image 1684234849
    };
    // The one-byte value of the second property would be no valid photo value; it is there to show
    // that the value type of the property, 20, decides which values are examined.
    std::string statements =
        "INSERT INTO t_image (id, type) VALUES (600, 9), (601, 3), (1684234849, 9);"
        "INSERT INTO t_property (id, name, type, value_type) VALUES (10001, 'Photo', 2, 20),"
        "(10002, 'Note', 2, 5);"
        "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (20001, 10002, "
        "X'01');";
    for (const Case& c : cases)
        statements += "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (" +
                      std::to_string(c.item) + ", 10001, " + c.value + ");";
    given(statements);
    ASSERT_TRUE(upgradeFrom("2.0.9"));
    // hex() of NULL gives an empty text, so the CASE writes "-" for NULL to keep it apart from an
    // empty blob.
    for (const Case& c : cases)
        EXPECT_EQ(sql("SELECT CASE WHEN value IS NULL THEN '-' ELSE hex(value) END FROM "
                      "t_property_lkp WHERE property_id = 10001 AND item_id = " +
                      std::to_string(c.item)),
                  c.after)
            << c.value;
    // Values of other properties are not photo values.
    EXPECT_EQ(sql("SELECT hex(value) FROM t_property_lkp WHERE property_id = 10002"), "01");
}

TEST_F(InlineUpgradeTest, LegacyConditionsLeaveTheOptionLists) {
    // The option lists end every entry with "|". The first holds the same condition twice, the
    // second nothing but a condition, and the third has a plain word "x" that is also used as a
    // condition. The doubled quotes are SQL escapes and reach the table as single ones.
    given(std::string(kLayout2_1_1) +
          "ALTER TABLE t_image ADD COLUMN reference_id INTEGER;"
          "ALTER TABLE t_image ADD COLUMN sha1 TEXT;"
          "ALTER TABLE t_property ADD COLUMN options TEXT;"
          "CREATE TABLE t_feature_style_lkp(item_id INTEGER, style INTEGER, value TEXT, Primary "
          "Key(item_id, style));"
          "ALTER TABLE t_item ADD COLUMN subtype INTEGER;"
          "ALTER TABLE t_item ADD COLUMN feature_class_id INTEGER;"
          "ALTER TABLE t_property ADD COLUMN feature_class_id INTEGER;"
          "CREATE TABLE t_property_condition_lkp(property_id INTEGER, condition TEXT, "
          "feature_class_id INTEGER, Primary Key(property_id, condition));"
          "INSERT INTO t_property (id, name, type, value_type, options) VALUES "
          "(10001, 'Kind', 2, 5, 'oak|START(''a'')|pine|START(''a'')|'),"
          "(10002, 'Size', 2, 3, '>=(10)|'), (10003, 'Plain', 2, 5, 'x|y|');"
          "INSERT INTO t_property_condition_lkp VALUES (10001, 'START(''a'')', 30001),"
          "(10001, 'gone', 30002), (10002, '>=(10)', 30003), (10003, 'x', 30004);");
    ASSERT_TRUE(upgradeFrom("2.3"));
    // Both copies of START('a') are removed. A list left without entries becomes NULL and not an
    // empty text, and "x" stays because it does not have the form of a condition such as >=(10).
    EXPECT_EQ(sql("SELECT id, ifnull(options, '-') FROM t_property ORDER BY id"),
              "10001|oak|pine|\n10002|-\n10003|x|y|");
    // The condition 'gone' was not in the options of its property, so its row is deleted; the
    // other three were listed and keep their class ids.
    EXPECT_EQ(sql("SELECT property_id, condition, feature_class_id FROM t_property_condition_lkp "
                  "ORDER BY property_id"),
              "10001|START('a')|30001\n10002|>=(10)|30003\n10003|x|30004");
}

// ---- 2.5.0 ----

TEST_F(InlineUpgradeTest, PhotosOfSouthernPlacesGetASouthernLatitudeReference) {
    // Photos 600 (jpg) and 601 (JPEG) of southern places, 602 of a northern
    // one, 603 a southern PNG; each written with a north reference.
    given("INSERT INTO t_image (id, type, file_type) VALUES (600, 3, 'jpg'), (601, 3, 'JPEG'),"
          "(602, 3, 'jpg'), (603, 3, 'png');"
          "INSERT INTO t_item (id, parent_id, order_idx, type, image_id) VALUES "
          "(10001, 1, 1, 2, 600), (10002, 1, 2, 2, 601), (10003, 1, 3, 2, 602),"
          "(10004, 1, 4, 2, 603);"
          "INSERT INTO t_place (item_id, latitude, longitude) VALUES (10001, -33.5, 151),"
          "(10002, -1, 2), (10003, 33.5, 151), (10004, -33.5, 151);");
    // One tagged JPEG serves all four images. The files start out identical, so any difference at
    // the end comes from the database rows.
    std::string source = testHome() + "/north.jpg";
    auto image = std::make_shared<KSImage>(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0x70));
    // JPEG has no alpha channel, so the fourth byte of each pixel is declared as unused.
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    auto jpeg = KSImageCodecEncodeJPEG(*image, {}, 0.8f, false);
    ASSERT_TRUE(jpeg);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // exiftool changes it.
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    // The picture says 33.5 north. For places with a negative latitude this is the contradiction
    // the upgrade has to correct. Without -overwrite_original exiftool would leave a backup file
    // beside it.
    CommandResult tagged =
        runCommand("exiftool -q -q -overwrite_original -GPSLatitudeRef=N -GPSLatitude=33.5 " +
                   shellQuoted(source));
    ASSERT_EQ(tagged.status, 0) << tagged.output;
    std::vector<std::string> paths;
    for (uint64_t imageID : {600, 601, 602, 603}) {
        // The path is derived from the image row, so the rows inserted above must exist first. The
        // assertion guards the dereferences below.
        auto path = store().userImageFilePathOfImageID(imageID);
        ASSERT_TRUE(path);
        std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
        std::filesystem::copy_file(source, *path);
        paths.push_back(*path);
    }
    dao_.reset();
    // Starting at 2.4.6 leaves out the earlier steps, so the rows are still in the layout of the
    // fixture when the photos are handled.
    ASSERT_TRUE(upgradeFrom("2.4.6"));
    std::string files;
    for (const std::string& path : paths)
        files += " " + shellQuoted(path);
    // With -T exiftool prints one line per file in the order given, and the reference as a word.
    // The last file keeps "North" although its place lies south: its row says png, and the
    // reference is corrected for JPEG types alone, in either spelling, jpg or JPEG.
    std::string references = runCommand("exiftool -T -GPSLatitudeRef" + files).output;
    EXPECT_EQ(references, "South\nSouth\nNorth\nNorth\n");
}

// ---- Failures ----

TEST_F(InlineUpgradeTest, AFailingStatementStopsTheStepsWithItsError) {
    // 2.3 drops an index the old layout always had.
    given("DROP INDEX index_property_name_type_value_type;"
          "INSERT INTO t_item (id, parent_id, order_idx, type) VALUES (10001, 2, 1, 2);");
    // Taken after the index is dropped, so it describes the file exactly as the steps will find
    // it. The item in category 2 gives the steps before 2.3 something to change, without which an
    // equal dump would prove little.
    std::string before = sql(".dump");
    KSError error;
    EXPECT_FALSE(upgradeFrom("2.0.9", false, &error));
    // The domain shows that the database's own error reached the caller and was not replaced by a
    // general one on the way.
    EXPECT_EQ(error.domain(), KSSqliteDatabaseErrorDomain) << error.description();
    // Equality covers tables, rows and indexes alike: the rollback in upgradeFrom() also took back
    // the tables and columns that the earlier steps had added.
    EXPECT_EQ(sql(".dump"), before);
}

} // namespace
