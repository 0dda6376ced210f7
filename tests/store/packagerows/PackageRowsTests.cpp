// Row, image and attached-file copies between stores: one store, a package
// database into the shared store, and the shared store into a new package.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

using IDMap = TRUserDataDAO::IDMap;

// Missing parent folders are made and old content is replaced. The stream is a temporary that
// closes at the end of the statement, so the bytes can be read by the next line of a test.
void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Every regular file below a folder, relative to it (journals excluded).
std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> names;
    // A root that does not exist gives an empty list, since the iterator below would throw on it.
    if (!fs::exists(root))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_regular_file() && rel.find(".com.kesora.journal") == std::string::npos)
            names.push_back(rel);
    }
    // Directory iteration has no defined order, so the names are sorted to keep results stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The arguments of one image import, with the defaults most cases use.
struct ImageCall {
    uint64_t sourceID = 0;
    // Highest image id given out so far, read and updated by the import. A new row takes the next
    // one, so the default leads to 20001, and a reused row leaves the value as it was.
    uint64_t currentMax = 20000;
    // Source image id to target image id, for pictures that were imported earlier. A thumbnail
    // uses it to find the new id of the picture it refers to.
    IDMap imageIDs;
    bool replace = false;
    TRUserDataDAO::ExportRelativeFileBlock onRelativeFile;
    TRUserDataDAO::ImportRelativeFileBlock onImportRelativeFile;
    // Receives ids of the target store, not of the package, for matched icons whose row or file
    // was changed.
    platform::IndexSet changedIconIDs;
    // When false, importImage passes a null pointer in place of the set. wantsHref does the same
    // for href.
    bool wantsChangedIconIDs = true;
    bool wantsHref = true;
    std::optional<std::string> href;
    KSQuitFlag quit{false};
    uint64_t targetID = 0;
    // The import's own error. The error of the surrounding transaction is kept apart from it, so a
    // test can tell which step failed.
    KSError error;
};

// One attached-file import. Its ids start after 30000, away from the 20000 of images, so an id in
// a failing check shows which kind of row it belongs to.
struct FileCall {
    uint64_t sourceID = 0;
    uint64_t currentMax = 30000;
    TRUserDataDAO::ExportRelativeFileBlock onRelativeFile;
    TRUserDataDAO::ImportRelativeFileBlock onImportRelativeFile;
    uint64_t targetID = 0;
    KSError error;
};

// Fixture for copies between three kinds of store: the shared one from dao(), the package_ it
// imports from, and further packages a test makes as export targets. Console lines are collected
// so that tests can check what a failure logs. The static helpers take the store as an argument,
// which lets one test run the same step in either direction.
class PackageRowsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The sink holds a pointer to this fixture, so TearDown has to clear it before the object
        // goes away.
        platform::setConsoleSink([this](const std::string& line) { console_.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
        package_ = makePackage("package");
    }
    void TearDown() override {
        package_.reset();
        platform::setConsoleSink(nullptr);
        StoreTest::TearDown();
    }

    // A blank package database with its folders, as an unpacked package
    // or a package being written.
    std::shared_ptr<TRUserDataDAO> makePackage(const std::string& name) {
        std::string path = platform::paths::join(testHome(), name + "/data.sdb");
        fs::create_directories(fs::path(path).parent_path());
        // An empty file has to be there before the open, because the package flags do not create
        // one. SQLite takes a file of zero bytes as a new, blank database.
        std::ofstream(path).close();
        auto package = TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(
            path, TRUserDataDAO::kOpenFlagsPackage);
        // A failed open is recorded here but null is still returned, as ASSERT is not possible in
        // a function with a return value.
        EXPECT_TRUE(package);
        if (package) {
            EXPECT_TRUE(package->dirManager()->createSubDirectory());
        }
        return package;
    }

    bool logged(const std::string& text) const {
        // Searches for part of a line among all lines since SetUp. The list is not emptied between
        // the cases of one test, so a match may stem from an earlier case.
        return std::any_of(console_.begin(), console_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    static void execIn(TRUserDataDAO& store, const std::string& sql) {
        ASSERT_TRUE(store.sqliteDB()->executeUpdate(sql)) << sql;
    }
    static uint64_t countIn(TRUserDataDAO& store, const std::string& sql) {
        // A query that yields nothing gives UINT64_MAX, so a broken statement cannot pass for an
        // expected count of 0.
        return store.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(UINT64_MAX, sql);
    }
    static std::string textIn(TRUserDataDAO& store, const std::string& sql) {
        return store.sqliteDB()->queryString(sql).value_or("(null)");
    }

    // Runs the step in the shared store's transaction, as the item import does.
    bool inSharedStore(const std::function<bool(TRUserDataDAO&, KSError*)>& step, KSError* error) {
        // The step's return value decides the outcome: true lets the transaction commit, false
        // rolls it back and makes this call return false.
        return TRUserDataDAO::updateInTransactionWithBlock(true, error, step);
    }
    // Runs the step in a store that is not the shared one, in its own transaction.
    static bool inStore(TRUserDataDAO& store,
                        const std::function<bool(TRUserDataDAO&, KSError*)>& step, KSError* error) {
        // If the transaction cannot begin, the step is not run at all. Otherwise its result picks
        // commit, whose own success is returned, or rollback followed by false.
        if (!store.beginTransaction())
            return false;
        bool ok = step(store, error);
        return ok ? store.commit() : (store.rollback(), false);
    }

    // Results come back through the call object: targetID, currentMax, href and changedIconIDs are
    // written in place. Using one ImageCall twice would therefore carry the first import's state
    // into the second. The function opens no transaction itself, so the caller chooses one or
    // deliberately goes without.
    static bool importImage(TRUserDataDAO& target, TRUserDataDAO& source, ImageCall& call) {
        return target
            .importImageOfIDFromDAOCurrentMaxImageIDImageIDDictionaryTargetImageIDToReplaceExistOnRelativeFileOnImportRelativeFileChangedIconIDsAddToNeedDownloadHrefQuit(
                call.sourceID, source, &call.currentMax, call.imageIDs, &call.targetID,
                call.replace, call.onRelativeFile, call.onImportRelativeFile,
                call.wantsChangedIconIDs ? &call.changedIconIDs : nullptr,
                call.wantsHref ? &call.href : nullptr, &call.quit, &call.error);
    }
    static bool importFile(TRUserDataDAO& target, TRUserDataDAO& source, FileCall& call) {
        // The import wants an id map, but these tests check reuse through the rows, so it gets a
        // fresh empty one each time. The quit flag is null, as a file import is not interrupted
        // here.
        IDMap unused;
        return target
            .importFileOfIDFromDAOCurrentMaxFileIDFileIDDictionaryTargetFileIDToOnRelativeFileOnImportRelativeFileQuit(
                call.sourceID, source, &call.currentMax, unused, &call.targetID,
                call.onRelativeFile, call.onImportRelativeFile, nullptr, &call.error);
    }

    // A package image into the shared store, in its transaction.
    bool importImageIntoShared(ImageCall& call) {
        // This error takes what the transaction reports and is then dropped. Tests look at
        // call.error, so a commit that fails would show as a false result with no text.
        KSError error;
        return inSharedStore(
            [&](TRUserDataDAO& store, KSError*) { return importImage(store, *package_, call); },
            &error);
    }
    bool importFileIntoShared(FileCall& call) {
        KSError error;
        return inSharedStore(
            [&](TRUserDataDAO& store, KSError*) { return importFile(store, *package_, call); },
            &error);
    }

    static void addImageRow(TRUserDataDAO& store, uint64_t id, uint32_t type,
                            const std::string& key = "", uint64_t referenceID = 0,
                            const std::string& fileType = "png") {
        // The texts are derived from the id, so a copied row can be traced to its source: image
        // 15001 gets tr_id 'TR15001' and sha1 'S15001'. An empty key and a reference of 0 become
        // NULL. The key is placed in the SQL as it is and must not contain an apostrophe.
        execIn(store,
               KSFormat("INSERT INTO t_image (id, tr_id, type, width, height, file_type, key, "
                        "reference_id, sha1, insert_date, update_date) VALUES (%lu, 'TR%lu', %u, "
                        "30, 20, '%@', %@, %@, 'S%lu', 1000.5, 2000.5)",
                        id, id, type, fileType, key.empty() ? "NULL" : "'" + key + "'",
                        referenceID ? std::to_string(referenceID) : std::string("NULL"), id));
    }
    // The picture's bytes are written apart from its row, so a test can set up a row without a
    // file just by leaving this call out.
    static void writeImageFile(TRUserDataDAO& store, uint64_t id, const std::string& bytes) {
        writeFile(store.dirManager()->imageFilePathOfID(id), bytes);
    }
    static std::string imageFile(TRUserDataDAO& store, uint64_t id) {
        return readFile(store.dirManager()->imageFilePathOfID(id));
    }
    static bool hasImageFile(TRUserDataDAO& store, uint64_t id) {
        return fs::exists(store.dirManager()->imageFilePathOfID(id));
    }

    std::shared_ptr<TRUserDataDAO> package_;
    std::vector<std::string> console_;
};

// ---- Rows ----

TEST_F(PackageRowsTest, RowCopyKeepsEveryColumnButTheIdColumn) {
    // A negative altitude, fractions and a NULL time are included, since a copy that converts
    // values would change one of them.
    execIn(*package_,
           "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type, altitude, "
           "time, icon_scale) VALUES (10005, 3, 35.5, 139.25, 1, -3.5, NULL, 1.5)");
    KSError error;
    ASSERT_TRUE(dao()->importRowOfTableFromDAOIdColumnIdValueIdNewValue(
        "t_place", *package_, "item_id", 10005, 10077, &error))
        << error.description();

    // python3's sqlite3 compares the two rows column by column.
    std::string program =
        "import sqlite3\n"
        "src = sqlite3.connect(" +
        ("'" + package_->sqliteDB()->databasePath().value() + "'") +
        ")\n"
        "dst = sqlite3.connect(" +
        ("'" + TRUserDataDAO::databaseFilePath() + "'") +
        ")\n"
        "a = src.execute('SELECT * FROM t_place WHERE item_id = 10005').fetchone()\n"
        "b = dst.execute('SELECT * FROM t_place WHERE item_id = 10077').fetchone()\n"
        "print(a[1:] == b[1:], b[0], dst.execute('SELECT COUNT(*) FROM t_place').fetchone()[0])\n";
    // The comparison skips column 0, which is item_id, because that is the one column meant to
    // differ: 10005 in the package, 10077 in the store.
    EXPECT_EQ("True 10077 1\n", runPython(program));
}

// Nothing was written to the package, so the source query finds no row. The single-row copy treats
// this as an error and leaves the target table empty.
TEST_F(PackageRowsTest, MissingSourceRowFailsWithCodeSixAndTheLogs) {
    KSError error;
    EXPECT_FALSE(dao()->importRowOfTableFromDAOIdColumnIdValueIdNewValue(
        "t_place", *package_, "item_id", 10005, 10077, &error));
    EXPECT_EQ(KSSqliteDatabaseErrorDomain, error.domain());
    EXPECT_EQ(KSSqliteErrorDataMissing, error.code());
    EXPECT_TRUE(logged("[rs next]"));
    EXPECT_TRUE(
        logged("No data exits in source for id 10005 in column item_id of table t_place map"));
    EXPECT_EQ(0u, countOf("SELECT COUNT(*) FROM t_place"));
}

TEST_F(PackageRowsTest, RowsCopyTakesEveryMatchingRowAndNoRowIsSuccess) {
    // Two rows belong to item 10005 and one to 10006. The copy has to take the first two under
    // 10090 and leave the third behind.
    execIn(*package_, "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES "
                      "(10005, 1, x'01'), (10005, 2, x'0203'), (10006, 1, x'04')");
    KSError error;
    ASSERT_TRUE(dao()->importRowsOfTableFromDAOIdColumnIdValueIdNewValue(
        "t_property_lkp", *package_, "item_id", 10005, 10090, &error))
        << error.description();
    // group_concat has no fixed order of its own, so the rows are ordered in the inner query.
    EXPECT_EQ("1:01,2:0203",
              textIn(*dao(), "SELECT group_concat(property_id || ':' || hex(value)) FROM (SELECT * "
                            "FROM t_property_lkp WHERE item_id = 10090 ORDER BY property_id)"));
    EXPECT_TRUE(dao()->importRowsOfTableFromDAOIdColumnIdValueIdNewValue(
        "t_property_lkp", *package_, "item_id", 4242, 10091, &error));
    // Still two rows: the copy for 4242, which matched nothing, succeeded without adding one. This
    // differs from the single-row copy, where a missing row is a failure.
    EXPECT_EQ(2u, countOf("SELECT COUNT(*) FROM t_property_lkp WHERE item_id >= 10090"));
}

// ---- Images: the three situations ----

enum class Where { SameStore, IntoShared, IntoOther };

// Each case imports one image and checks whether its id is kept or a new row appears. Within one
// store an overlay picture, a built-in icon and a user icon with a key are shared, while a photo,
// an icon without a key and a loose thumbnail are copied. The same overlay picture or keyed icon
// gets a new row once source and target differ.
TEST_F(PackageRowsTest, ImageTypeAndSituationDecideBetweenReuseAndANewRow) {
    struct Case {
        const char* name;
        Where where;
        uint32_t type;
        std::string key;
        bool reused;
    };
    const Case cases[] = {
        {"overlay picture, same store", Where::SameStore, 8, "", true},
        {"overlay picture, into the shared store", Where::IntoShared, 8, "", false},
        {"overlay picture, into another store", Where::IntoOther, 8, "", false},
        {"built-in icon, same store", Where::SameStore, 1, "", true},
        {"user icon with key, same store", Where::SameStore, 2, "pin.png", true},
        {"user icon with key, into another store", Where::IntoOther, 2, "pin.png", false},
        {"user icon without key, same store", Where::SameStore, 2, "", false},
        {"photo, same store", Where::SameStore, 3, "", false},
        {"photo, into the shared store", Where::IntoShared, 3, "", false},
        {"photo marked 0x103, into another store", Where::IntoOther, 0x103, "", false},
        {"thumbnail not of an overlay, same store", Where::SameStore, 7, "", false},
    };
    auto exported = makePackage("export");
    uint64_t sourceID = 15000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has its own source id, and its new id follows from it: 15003 sets currentMax
        // to 150030, so the copy must be 150031. The cases can then share the stores without
        // clearing them in between.
        ++sourceID;
        // Holds the shared store for the whole round, because source and target below are
        // references into it.
        const HeldSharedStore held = dao();
        // For SameStore both references name the shared store. IntoShared reads from the package,
        // and IntoOther reads from the shared store and writes to the export.
        TRUserDataDAO& source = c.where == Where::IntoShared ? *package_ : *held;
        TRUserDataDAO& target = c.where == Where::IntoOther ? *exported : *held;
        addImageRow(source, sourceID, c.type, c.key);
        writeImageFile(source, sourceID, "bytes of " + std::to_string(sourceID));
        ImageCall call;
        call.sourceID = sourceID;
        call.currentMax = sourceID * 10;
        std::vector<std::pair<std::string, std::string>> copies;
        // The callback notes the paths but copies nothing, so the IntoOther cases check these
        // pairs and not a file in the export.
        call.onRelativeFile = [&](const std::string& path, const std::string& relativePath,
                                  KSError*) {
            copies.emplace_back(path, relativePath);
            return true;
        };
        KSError error;
        // The target decides the transaction: the export opens its own through inStore, the shared
        // store goes through its update call.
        bool ok = c.where == Where::IntoOther
                      ? inStore(
                            target,
                            [&](TRUserDataDAO& store, KSError*) {
                                return importImage(store, source, call);
                            },
                            &error)
                      : inSharedStore([&](TRUserDataDAO& store,
                                          KSError*) { return importImage(store, source, call); },
                                      &error);
        ASSERT_TRUE(ok) << call.error.description();
        // Reuse means the source id comes back unchanged and no id is used up. The checks after
        // this are for new rows.
        if (c.reused) {
            EXPECT_EQ(sourceID, call.targetID);
            EXPECT_EQ(sourceID * 10, call.currentMax);
            continue;
        }
        uint64_t newID = sourceID * 10 + 1;
        EXPECT_EQ(newID, call.targetID);
        EXPECT_EQ(newID, call.currentMax);
        // The new row is the source row under the new id.
        EXPECT_EQ(KSFormat("%u|30|png|TR%lu|S%lu|1000.5|2000.5", c.type, sourceID, sourceID),
                  textIn(target, KSFormat("SELECT type || '|' || width || '|' || file_type || "
                                          "'|' || tr_id || '|' || sha1 || '|' || insert_date || "
                                          "'|' || update_date FROM t_image WHERE id = %lu",
                                          newID)));
        // The callback receives the full path of the source file and a target path relative to the
        // package. For source 15003 that is "image/150031", already with the new id.
        if (c.where == Where::IntoOther) {
            ASSERT_EQ(1u, copies.size());
            EXPECT_EQ(source.dirManager()->imageFilePathOfID(sourceID), copies[0].first);
            EXPECT_EQ(KSFormat("image/%lu", newID), copies[0].second);
        } else {
            EXPECT_TRUE(copies.empty());
            EXPECT_EQ("bytes of " + std::to_string(sourceID), imageFile(target, newID));
            // A package's files are moved out of its folder; the store's own stay.
            EXPECT_EQ(c.where == Where::SameStore, hasImageFile(source, sourceID));
        }
    }
}

// The built-in icon, type 1, keeps id 5 in the other store, so currentMax stays at 20000. The
// second round finds the row from the first and must not insert it again.
TEST_F(PackageRowsTest, BuiltInIconIntoAnotherStoreKeepsItsIdAndIsInsertedOnce) {
    auto exported = makePackage("export");
    addImageRow(*dao(), 5, 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ImageCall call;
        call.sourceID = 5;
        KSError error;
        ASSERT_TRUE(inStore(
            *exported,
            [&](TRUserDataDAO& store, KSError*) { return importImage(store, *dao(), call); },
            &error))
            << call.error.description();
        EXPECT_EQ(5u, call.targetID);
        EXPECT_EQ(20000u, call.currentMax);
        EXPECT_FALSE(call.href);
    }
    EXPECT_EQ(1u, countIn(*exported, "SELECT COUNT(*) FROM t_image WHERE id = 5"));
    EXPECT_EQ(1u, countIn(*exported, "SELECT COUNT(*) FROM t_image"));
}

TEST_F(PackageRowsTest, ThumbnailOfAnOverlayPictureIsSharedPerImportedPicture) {
    // Two overlays of the package show one picture, each with its own thumbnail.
    addImageRow(*package_, 15001, 8);
    addImageRow(*package_, 15002, 7, "", 15001);
    addImageRow(*package_, 15003, 7, "", 15001);
    execIn(*package_, "INSERT INTO t_item (id, parent_id, icon_id, image_id) VALUES "
                      "(10001, 1, 15002, 15001), (10002, 1, 15003, 15001)");
    // Stands in for an earlier import of the overlay picture 15001 as 20001. The row added next is
    // the one the new thumbnail will refer to.
    IDMap imageIDs{{15001, 20001}};
    addImageRow(*dao(), 20001, 8);

    std::vector<uint64_t> targets;
    for (uint64_t thumbnail : {15002, 15003}) {
        ImageCall call;
        call.sourceID = thumbnail;
        // Both calls start again from 20001. The first thumbnail becomes 20002, and the second has
        // to find that row through the shared picture instead of adding its own.
        call.currentMax = 20001;
        call.imageIDs = imageIDs;
        ASSERT_TRUE(importImageIntoShared(call)) << call.error.description();
        targets.push_back(call.targetID);
    }
    EXPECT_EQ((std::vector<uint64_t>{20002, 20002}), targets);
    // The reference was rewritten on the way, from the package's 15001 to the store's 20001.
    EXPECT_EQ(20001u, countOf("SELECT reference_id FROM t_image WHERE id = 20002"));

    // Duplicating inside one store keeps the thumbnail of an overlay.
    addImageRow(*dao(), 16001, 7, "", 20001);
    // Picture and item row make 16001 the thumbnail of an overlay. A type 7 image with neither, as
    // in the table of cases above, is copied even within one store.
    exec("INSERT INTO t_item (id, parent_id, icon_id, image_id) VALUES (10050, 1, 16001, 20001)");
    ImageCall same;
    same.sourceID = 16001;
    KSError error;
    ASSERT_TRUE(inSharedStore(
        [&](TRUserDataDAO& store, KSError*) { return importImage(store, store, same); }, &error));
    EXPECT_EQ(16001u, same.targetID);
}

// ---- Icon matching into the shared store ----

TEST_F(PackageRowsTest, URLKeyedIconMatchesByKeyAndReplacesOnlyWhenAsked) {
    // The scheme is in capitals on purpose: the key must be taken for a URL whatever its case.
    // Such a key is enough for a match, without comparing bytes.
    const std::string key = "HTTPS://icons.example.org/pin.png";
    struct Case {
        const char* name;
        const char* targetFile; // nullptr: the store's icon has no file yet
        const char* sourceFile; // nullptr: the package holds no file
        int sourceWidth;
        bool replace;
        const char* fileAfter; // nullptr: still none
        int widthAfter;
        // Expected when the row or the file of the store's icon was altered, so it is true even if
        // the bytes were equal but the row was not.
        bool changed;
    };
    // The store's icon starts with width 64, so widthAfter tells whose row survived. In the first
    // case it stays 64 with the old bytes. Without replace, an icon lacking a file is still
    // filled, and its row then follows the package to width 30. If the package has no file, even
    // an asked-for replace changes nothing.
    const Case cases[] = {
        {"kept: has a file, no replace", "old", "new", 30, false, "old", 64, false},
        {"filled: had no file", nullptr, "new", 30, false, "new", 30, true},
        {"replaced: other bytes", "old", "new", 30, true, "new", 30, true},
        {"replace asked, same row and bytes", "same", "same", 64, true, "same", 64, false},
        {"replace asked, same bytes, other row", "same", "same", 30, true, "same", 30, true},
        {"package without file", nullptr, nullptr, 30, true, nullptr, 64, false},
    };
    uint64_t storeID = 12000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++storeID;
        uint64_t sourceID = storeID + 3000;
        // Icons of the previous case carry the same key and would match too, so both stores are
        // cleared to leave one candidate.
        exec("DELETE FROM t_image WHERE type = 2");
        execIn(*package_, "DELETE FROM t_image");
        addImageRow(*dao(), storeID, 2, key);
        // Gives the store's row the sha1 that the package row will have, such as 'S15001' for
        // store icon 12001. Width, tr_id and dates are then the fields in which the two rows can
        // differ.
        exec(KSFormat("UPDATE t_image SET width = 64, tr_id = 'TR%lu', sha1 = 'S%lu', "
                      "insert_date = 1000.5, update_date = 2000.5 WHERE id = %lu",
                      sourceID, sourceID, storeID));
        if (c.targetFile)
            writeImageFile(*dao(), storeID, c.targetFile);
        addImageRow(*package_, sourceID, 2, key);
        // tr_id and the dates differ from the store's in every case. The case with width 64 on
        // both sides still expects no change, so a difference in these fields alone does not count
        // as another row.
        execIn(*package_, KSFormat("UPDATE t_image SET width = %d, tr_id = 'other', "
                                   "insert_date = 5, update_date = 6 WHERE id = %lu",
                                   c.sourceWidth, sourceID));
        if (c.sourceFile)
            writeImageFile(*package_, sourceID, c.sourceFile);

        ImageCall call;
        call.sourceID = sourceID;
        call.replace = c.replace;
        int fetches = 0;
        // Answers true without placing a file, so whatever the import finds was there before. The
        // path carries the package's id, not the store's.
        call.onImportRelativeFile = [&](const std::string& relativePath, KSError*) {
            EXPECT_EQ(KSFormat("image/%lu", sourceID), relativePath);
            ++fetches;
            return true;
        };
        ASSERT_TRUE(importImageIntoShared(call)) << call.error.description();
        EXPECT_EQ(storeID, call.targetID);
        EXPECT_EQ(20000u, call.currentMax);
        // The fetch is asked for exactly once in each case, also when the package already holds
        // the file.
        EXPECT_EQ(1, fetches);
        EXPECT_EQ(c.changed, call.changedIconIDs.count(storeID) == 1);
        EXPECT_EQ(c.fileAfter != nullptr, hasImageFile(*dao(), storeID));
        if (c.fileAfter) {
            EXPECT_EQ(c.fileAfter, imageFile(*dao(), storeID));
        }
        // A width of 30 means that the package row replaced the stored one, and 64 that the
        // store's row was kept.
        EXPECT_EQ(uint64_t(c.widthAfter),
                  countOf(KSFormat("SELECT width FROM t_image WHERE id = %lu", storeID)));
        EXPECT_EQ(1u, countOf("SELECT COUNT(*) FROM t_image WHERE type = 2"));
        // An icon that still has no file is handed back for download.
        EXPECT_EQ(c.fileAfter ? std::optional<std::string>() : std::optional<std::string>(key),
                  call.href);
    }
}

// A plain name such as "pin.png" may stand for different pictures, so an equal key is not enough
// and the bytes have to agree. If they do not, the icon gets a new row beside the old one.
TEST_F(PackageRowsTest, NameKeyedIconIsReusedOnlyWhenItsBytesAreEqual) {
    struct Case {
        const char* name;
        const char* sourceBytes;
        int sourceWidth;
        bool replace;
        // 12002 means the store's icon is reused, and 20001 means a new row was made after the
        // default currentMax.
        uint64_t target;
        bool changed;
    };
    const Case cases[] = {
        {"equal bytes", "pin", 30, false, 12002, false},
        {"other bytes, same key", "pin!", 30, false, 20001, false},
        {"equal bytes, replace, other row", "pin", 48, true, 12002, true},
        {"equal bytes, replace, same row", "pin", 30, true, 12002, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM t_image WHERE type = 2");
        execIn(*package_, "DELETE FROM t_image");
        // The first candidate has no file: only byte-equal ones count.
        addImageRow(*dao(), 12001, 2, "pin.png");
        addImageRow(*dao(), 12002, 2, "pin.png");
        writeImageFile(*dao(), 12002, "pin");
        // The package's icon has the same id as the store's, 12002. The case with "pin!" shows
        // that equal id and key do not make a match, as it still ends in row 20001.
        addImageRow(*package_, 12002, 2, "pin.png");
        execIn(*package_,
               KSFormat("UPDATE t_image SET width = %d WHERE id = 12002", c.sourceWidth));
        writeImageFile(*package_, 12002, c.sourceBytes);

        ImageCall call;
        call.sourceID = 12002;
        call.replace = c.replace;
        ASSERT_TRUE(importImageIntoShared(call)) << call.error.description();
        EXPECT_EQ(c.target, call.targetID);
        // Equal bytes with replace count as a change when the row differs, here width 48 against
        // 30. With equal rows the set stays empty.
        EXPECT_EQ(c.changed ? platform::IndexSet{12002} : platform::IndexSet{},
                  call.changedIconIDs);
        // The package's width is expected in each case: the rows agree from the start, the row is
        // new, or it was replaced.
        EXPECT_EQ(uint64_t(c.sourceWidth),
                  countOf(KSFormat("SELECT width FROM t_image WHERE id = %lu", c.target)));
        EXPECT_EQ(c.sourceBytes, imageFile(*dao(), c.target));
        EXPECT_FALSE(call.href);
    }
}

// The flag is raised before the import begins, and 12001 gives the matching a candidate to look
// at. The import has to fail and not go on to insert a new icon.
TEST_F(PackageRowsTest, QuitWhileMatchingIconsFails) {
    addImageRow(*dao(), 12001, 2, "pin.png");
    addImageRow(*package_, 15001, 2, "pin.png");
    ImageCall call;
    call.sourceID = 15001;
    call.quit = true;
    EXPECT_FALSE(importImageIntoShared(call));
    EXPECT_EQ(0u, countOf("SELECT COUNT(*) FROM t_image WHERE id > 12001"));
}

// ---- New image rows: files, fetches, hrefs ----

TEST_F(PackageRowsTest, PhotoWhosePictureIsMissingStillGetsANewRow) {
    addImageRow(*package_, 15001, 3);
    ImageCall call;
    call.sourceID = 15001;
    std::vector<std::string> fetched;
    // Refuses the file and sets an error. For a picture this is tolerated: the row is still
    // imported, without a file, and the error must not show up in call.error. An attached file in
    // the same position fails.
    call.onImportRelativeFile = [&](const std::string& relativePath, KSError* error) {
        fetched.push_back(relativePath);
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              "test", 1, "missing", std::nullopt));
        return false;
    };
    ASSERT_TRUE(importImageIntoShared(call)) << call.error.description();
    EXPECT_EQ(20001u, call.targetID);
    EXPECT_EQ((std::vector<std::string>{"image/15001"}), fetched);
    EXPECT_EQ(1u, countOf("SELECT COUNT(*) FROM t_image WHERE id = 20001"));
    EXPECT_FALSE(hasImageFile(*dao(), 20001));
    EXPECT_FALSE(call.error);
}

TEST_F(PackageRowsTest, MarkedUpPictureBringsItsUnmarkedCopy) {
    // The picture has a second file beside it, the copy from before it was marked up. No column in
    // the row mentions it here, so the import has to look for the file itself.
    addImageRow(*package_, 15001, 3, "", 0, "jpg");
    writeImageFile(*package_, 15001, "marked");
    writeFile(package_->dirManager()->originImageFilePathOfID(15001), "unmarked");
    ImageCall call;
    call.sourceID = 15001;
    std::vector<std::string> fetched;
    call.onImportRelativeFile = [&](const std::string& relativePath, KSError*) {
        fetched.push_back(relativePath);
        return true;
    };
    ASSERT_TRUE(importImageIntoShared(call)) << call.error.description();
    // The picture is asked for first and then its copy, both under the package's id. In the store
    // they end up under the new id, 20001.
    EXPECT_EQ((std::vector<std::string>{"image/15001", "image/15001.origin"}), fetched);
    EXPECT_EQ("marked", imageFile(*dao(), 20001));
    EXPECT_EQ("unmarked", readFile(dao()->dirManager()->originImageFilePathOfID(20001)));
    // Into another store both files go to the copy callback, by pairs.
    auto exported = makePackage("export");
    ImageCall out;
    // Exports the row just imported. The target is blank and currentMax is back at 20000, so the
    // new id is 20001 too, and the relative paths show the same number as the sources.
    out.sourceID = 20001;
    std::vector<std::pair<std::string, std::string>> copies;
    out.onRelativeFile = [&](const std::string& path, const std::string& relativePath, KSError*) {
        copies.emplace_back(path, relativePath);
        return true;
    };
    KSError error;
    ASSERT_TRUE(inStore(
        *exported, [&](TRUserDataDAO& store, KSError*) { return importImage(store, *dao(), out); },
        &error));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {dao()->dirManager()->imageFilePathOfID(20001), "image/20001"},
                  {dao()->dirManager()->originImageFilePathOfID(20001), "image/20001.origin"}}),
              copies);
}

TEST_F(PackageRowsTest, FailingCopyCallbackLeavesNoImageRow) {
    auto exported = makePackage("export");
    addImageRow(*dao(), 15001, 3);
    writeImageFile(*dao(), 15001, "photo");
    ImageCall call;
    call.sourceID = 15001;
    call.onRelativeFile = [](const std::string&, const std::string&, KSError* error) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              "test", 9, "disk full", std::nullopt));
        return false;
    };
    // Called without a transaction on purpose. No rollback can remove the row, so the empty table
    // shows that the import itself leaves none when the copy fails, and that currentMax was not
    // moved.
    EXPECT_FALSE(importImage(*exported, *dao(), call));
    EXPECT_EQ(9, call.error.code());
    EXPECT_EQ(20000u, call.currentMax);
    EXPECT_EQ(0u, countIn(*exported, "SELECT COUNT(*) FROM t_image"));
}

TEST_F(PackageRowsTest, NewURLImageWithoutFileIsReportedForDownload) {
    struct Case {
        const char* name;
        uint32_t type;
        const char* key;
        bool withFile;
        bool reported;
    };
    // A download is reported when the key is a URL, no file came along and the image is not a
    // built-in icon. Each of the last three cases breaks one of these conditions.
    const Case cases[] = {
        {"URL, no file", 3, "http://tiles.example.org/a.jpg", false, true},
        {"URL, with file", 3, "http://tiles.example.org/a.jpg", true, false},
        {"name, no file", 3, "a.jpg", false, false},
        {"built-in icon with a URL", 1, "http://tiles.example.org/a.jpg", false, false},
    };
    uint64_t sourceID = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++sourceID;
        addImageRow(*package_, sourceID, c.type, c.key);
        if (c.withFile)
            writeImageFile(*package_, sourceID, "jpeg");
        ImageCall call;
        call.sourceID = sourceID;
        // Moves the id range along with the case, so new rows do not meet: source 101 gives 20102
        // and source 102 gives 20103.
        call.currentMax = 20000 + sourceID;
        ASSERT_TRUE(importImageIntoShared(call)) << call.error.description();
        EXPECT_EQ(c.reported ? std::optional<std::string>(c.key) : std::nullopt, call.href);
    }
}

// The package has no row 15001. Failure is expected here, unlike for a row whose picture is
// missing, because there is nothing to copy.
TEST_F(PackageRowsTest, MissingSourceImageFailsWithCodeSix) {
    ImageCall call;
    call.sourceID = 15001;
    EXPECT_FALSE(importImageIntoShared(call));
    EXPECT_EQ(KSSqliteErrorDataMissing, call.error.code());
    EXPECT_TRUE(logged("[rsSource next]"));
    EXPECT_TRUE(logged("No data exits in source for image with id 15001"));
}

TEST_F(PackageRowsTest, RolledBackImportLeavesThePackageFilesInPlace) {
    addImageRow(*package_, 15001, 3);
    writeImageFile(*package_, 15001, "photo");
    execIn(*package_, "INSERT INTO t_file (id, type, name, extension) VALUES (8, 1, 'a', 'txt')");
    // Built by hand from the package's folder: attached files lie under file/ by id and extension,
    // so row 8 with 'txt' is file/8.txt.
    std::string packageFile = package_->dirManager()->dirPath() + "/file/8.txt";
    writeFile(packageFile, "attached");
    ImageCall image;
    image.sourceID = 15001;
    FileCall file;
    file.sourceID = 8;
    KSError error;
    // The item import failing later: the store's transaction rolls back.
    EXPECT_FALSE(inSharedStore(
        [&](TRUserDataDAO& store, KSError*) {
            // Both imports succeed inside the step, and the false that follows undoes them. The
            // checks are EXPECT because the lambda returns a bool.
            EXPECT_TRUE(importImage(store, *package_, image));
            EXPECT_TRUE(importFile(store, *package_, file));
            return false;
        },
        &error));
    EXPECT_EQ(0u, countOf("SELECT COUNT(*) FROM t_image WHERE id = 20001"));
    EXPECT_EQ(0u, countOf("SELECT COUNT(*) FROM t_file"));
    EXPECT_FALSE(hasImageFile(*dao(), 20001));
    EXPECT_FALSE(fs::exists(dao()->dirManager()->filePathOfIDWithExtension(30001, "txt")));
    // An import into the store normally takes the files out of the package. After a rollback they
    // must be back in the package with their content, or a second attempt would find nothing to
    // import.
    EXPECT_EQ("photo", imageFile(*package_, 15001));
    EXPECT_EQ("attached", readFile(packageFile));
}

// ---- Attached files ----

TEST_F(PackageRowsTest, EqualNameExtensionAndSHA1GiveOneFileRow) {
    // The second row has neither extension nor SHA-1. It is there to show that two missing values
    // count as equal, while a missing value against a present one does not.
    exec("INSERT INTO t_file (id, type, name, extension, sha1) VALUES "
         "(30001, 1, 'report', 'pdf', 'AB'), (30002, 1, 'plain', NULL, NULL)");
    struct Case {
        const char* name;
        // Name, extension and SHA-1 as SQL text, put straight into the VALUES list so that a case
        // can write NULL.
        std::string values;
        uint64_t target;
    };
    const Case cases[] = {
        {"all three equal", "'report', 'pdf', 'AB'", 30001},
        {"missing extension and SHA-1 on both sides", "'plain', NULL, NULL", 30002},
        {"other SHA-1", "'report', 'pdf', 'CD'", 30101},
        {"other extension", "'report', 'txt', 'AB'", 30101},
        {"SHA-1 missing on one side", "'report', 'pdf', NULL", 30101},
    };
    uint64_t sourceID = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++sourceID;
        execIn(*package_,
               KSFormat("INSERT INTO t_file (id, type, name, extension, sha1) VALUES (%lu, 1, %@)",
                        sourceID, c.values));
        // The attached file's name must fit its row, so the extension is found by looking for the
        // quoted text in the values. 'plain' has none and is stored under the bare id.
        std::string ext = c.values.find("'pdf'") != std::string::npos   ? ".pdf"
                          : c.values.find("'txt'") != std::string::npos ? ".txt"
                                                                        : "";
        writeFile(package_->dirManager()->dirPath() + KSFormat("/file/%lu", sourceID) + ext,
                  "content");
        FileCall call;
        call.sourceID = sourceID;
        call.currentMax = 30100;
        ASSERT_TRUE(importFileIntoShared(call)) << call.error.description();
        EXPECT_EQ(c.target, call.targetID);
        // 30101 is the next id after 30100 and so marks a new row. The reuse cases must leave
        // currentMax alone.
        if (c.target == 30101) {
            EXPECT_EQ(30101u, call.currentMax);
            EXPECT_EQ("content", readFile(dao()->dirManager()->filePathOfIDWithExtension(
                                     30101, ext.empty() ? "" : ext.substr(1))));
            // Removes the new row again, so that the next case can neither match it nor collide
            // with its id.
            exec("DELETE FROM t_file WHERE id = 30101");
        } else {
            EXPECT_EQ(30100u, call.currentMax);
        }
    }
    EXPECT_EQ(2u, countOf("SELECT COUNT(*) FROM t_file"));

    // Two package files with one name, extension and SHA-1 become one row.
    execIn(*package_, "INSERT INTO t_file (id, type, name, extension, sha1) VALUES "
                      "(601, 1, 'twin', 'csv', 'FF'), (602, 1, 'twin', 'csv', 'FF')");
    std::vector<uint64_t> targets;
    for (uint64_t sourceID : {601, 602}) {
        writeFile(package_->dirManager()->dirPath() + KSFormat("/file/%lu.csv", sourceID), "1,2");
        FileCall call;
        call.sourceID = sourceID;
        // Set to 30200 for both twins. The first becomes 30201, and the second must be matched to
        // that row even though it was imported only a moment before.
        call.currentMax = 30200;
        ASSERT_TRUE(importFileIntoShared(call)) << call.error.description();
        targets.push_back(call.targetID);
    }
    EXPECT_EQ((std::vector<uint64_t>{30201, 30201}), targets);
    EXPECT_EQ(1u, countOf("SELECT COUNT(*) FROM t_file WHERE name = 'twin'"));
}

TEST_F(PackageRowsTest, FileIsMovedOutOfThePackageAndCopiedFromTheStore) {
    execIn(*package_, "INSERT INTO t_file (id, type, name, extension, sha1, insert_date) VALUES "
                      "(7, 2, 'notes', 'txt', 'EE', 12.5)");
    std::string source = package_->dirManager()->dirPath() + "/file/7.txt";
    writeFile(source, "field notes");
    FileCall call;
    call.sourceID = 7;
    std::vector<std::string> fetched;
    call.onImportRelativeFile = [&](const std::string& relativePath, KSError*) {
        fetched.push_back(relativePath);
        return true;
    };
    ASSERT_TRUE(importFileIntoShared(call)) << call.error.description();
    EXPECT_EQ(30001u, call.targetID);
    EXPECT_EQ((std::vector<std::string>{"file/7.txt"}), fetched);
    std::string placed = dao()->dirManager()->filePathOfIDWithExtension(30001, "txt");
    writeFile(testHome() + "/expected.txt", "field notes");
    // cmp compares the placed file byte by byte with one written separately, and its status is 0
    // when they are equal.
    EXPECT_EQ(0, runCommand("cmp " + placed + " " + testHome() + "/expected.txt").status);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ("2|notes|txt|EE|12.5",
              textIn(*dao(), "SELECT type || '|' || name || '|' || extension || '|' || sha1 || "
                            "'|' || insert_date FROM t_file WHERE id = 30001"));

    // Into another store the copy callback gets the store's file, which stays.
    auto exported = makePackage("export");
    FileCall out;
    out.sourceID = 30001;
    // With nothing given out yet, the exported file gets id 1, and the callback sees "file/1.txt"
    // although the source is 30001.txt.
    out.currentMax = 0;
    std::vector<std::pair<std::string, std::string>> copies;
    out.onRelativeFile = [&](const std::string& path, const std::string& relativePath, KSError*) {
        copies.emplace_back(path, relativePath);
        return true;
    };
    KSError error;
    ASSERT_TRUE(inStore(
        *exported, [&](TRUserDataDAO& store, KSError*) { return importFile(store, *dao(), out); },
        &error));
    EXPECT_EQ(1u, out.targetID);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{placed, "file/1.txt"}}), copies);
    EXPECT_TRUE(fs::exists(placed));

    // One store: the id is shared, nothing is read.
    FileCall same;
    same.sourceID = 4242;
    ASSERT_TRUE(importFile(*dao(), *dao(), same));
    EXPECT_EQ(4242u, same.targetID);
    EXPECT_EQ(30000u, same.currentMax);
}

TEST_F(PackageRowsTest, ExtensionThatIsNoFileNamePartIsDropped) {
    // The package writer stored these files under their bare ids, as the
    // store does for an extension it cannot use.
    const std::string extensions[] = {"x/../../e", "..", std::string("p\0df", 4), "a\\b", "tar.gz"};
    uint64_t sourceID = 40;
    for (const auto& extension : extensions) {
        SCOPED_TRACE(extension);
        ++sourceID;
        {
            // The values are bound as parameters, since an extension with a NUL inside would not
            // survive being written into the SQL text.
            std::string sql = "INSERT INTO t_file (id, type, name, extension, sha1) VALUES (?, "
                              "1, 'evil', ?, ?)";
            ASSERT_TRUE(package_->sqliteDB()->executeUpdate(sql, sourceID, extension,
                                                            "SHA" + std::to_string(sourceID)));
        }
        writeFile(package_->dirManager()->dirPath() + KSFormat("/file/%lu", sourceID), "payload");
        FileCall call;
        call.sourceID = sourceID;
        call.currentMax = 30000 + sourceID * 10;
        std::vector<std::string> fetched;
        call.onImportRelativeFile = [&](const std::string& relativePath, KSError*) {
            fetched.push_back(relativePath);
            return true;
        };
        ASSERT_TRUE(importFileIntoShared(call)) << call.error.description();
        // Source 41 starts from 30410 and becomes 30411. The steps of ten keep the rows of the
        // five rounds apart.
        uint64_t newID = 30000 + sourceID * 10 + 1;
        EXPECT_EQ(newID, call.targetID);
        // The fetch must ask for the bare id. The extension from the row has to be dropped before
        // any path is built from it, and the stored row then holds NULL.
        EXPECT_EQ((std::vector<std::string>{KSFormat("file/%lu", sourceID)}), fetched);
        EXPECT_EQ(
            1u, countOf(KSFormat("SELECT COUNT(*) FROM t_file WHERE id = %lu AND extension IS NULL",
                                 newID)));
        EXPECT_EQ("payload",
                  readFile(dao()->dirManager()->dirPath() + KSFormat("/file/%lu", newID)));
    }
    // Nothing landed beside the folders' own sub-folders.
    auto inSubFolders = [](const std::string& root, bool package) {
        for (const auto& file : filesBelow(root)) {
            bool inside = file.starts_with("file/") || file.starts_with("image/") ||
                          file.starts_with("item/") || (package && file == "data.sdb");
            EXPECT_TRUE(inside) << root << ": " << file;
            // "e" is the last part of the first extension, "x/../../e". A file of that name would
            // show that the text had been followed as a path.
            EXPECT_NE("e", fs::path(file).filename().string()) << file;
        }
    };
    inSubFolders(dao()->dirManager()->dirPath(), false);
    inSubFolders(package_->dirManager()->dirPath(), true);
    // The whole test home is searched as well, because a path that climbs out would land beside
    // the stores' own folders.
    for (const auto& file : filesBelow(testHome()))
        EXPECT_NE("e", fs::path(file).filename().string()) << file;
}

TEST_F(PackageRowsTest, FileThePackageCannotGiveFailsAndLeavesNoRow) {
    struct Case {
        const char* name;
        bool fetchAnswers;
    };
    // A fetch may refuse, or claim success without leaving a file. Both have to fail the import,
    // so the answer alone is not relied on.
    const Case cases[] = {{"fetch answers NO", false}, {"fetch answers YES, no file", true}};
    execIn(*package_,
           "INSERT INTO t_file (id, type, name, extension) VALUES (9, 1, 'gone', 'bin')");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileCall call;
        call.sourceID = 9;
        call.onImportRelativeFile = [&](const std::string&, KSError* error) {
            if (!c.fetchAnswers)
                KSSetError(error,
                           KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                               "test", 3, "not in package", std::nullopt));
            return c.fetchAnswers;
        };
        KSError error;
        // The item import goes on after such a failure: the store keeps no row.
        EXPECT_TRUE(inSharedStore(
            [&](TRUserDataDAO& store, KSError*) {
                EXPECT_FALSE(importFile(store, *package_, call));
                // The step reports success, so the transaction commits. The empty table checked
                // below is then the work of the import and not of a rollback.
                return true;
            },
            &error));
        EXPECT_TRUE(call.error);
        // The code 3 comes from the callback's own error. When the fetch answered yes, the import
        // has to supply an error itself, and the test asks just that there is one.
        if (!c.fetchAnswers) {
            EXPECT_EQ(3, call.error.code());
        }
        EXPECT_EQ(30000u, call.currentMax);
        EXPECT_EQ(0u, countOf("SELECT COUNT(*) FROM t_file"));
    }
}

TEST_F(PackageRowsTest, PackageEntryThatIsNoPlainFileIsNotTakenOver) {
    // What the package's folder may hold where a picture or attachment
    // belongs: none of it may reach the store.
    enum class Kind { Folder, Pipe, LinkOut };
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"folder", Kind::Folder}, {"pipe", Kind::Pipe}, {"link out", Kind::LinkOut}};
    std::string outside = testHome() + "/outside.txt";
    writeFile(outside, "secret");
    // Puts one odd entry at the path where the import expects a file. The folder is given a
    // subfolder so that it is not empty, and the link points to a readable text outside the
    // package.
    auto make = [&](const std::string& path, Kind kind) {
        fs::create_directories(fs::path(path).parent_path());
        if (kind == Kind::Folder)
            fs::create_directories(path + "/inner");
        else if (kind == Kind::Pipe)
            ASSERT_EQ(0, runCommand("mkfifo '" + path + "'").status);
        else
            fs::create_symlink(outside, path);
    };
    auto present = [](const std::string& path) {
        std::error_code ec;
        // symlink_status looks at the entry itself and does not follow links, so a link that was
        // carried over would be noticed even if its target were gone.
        return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
    };
    uint64_t sourceID = 15000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++sourceID;
        addImageRow(*package_, sourceID, 3);
        make(package_->dirManager()->imageFilePathOfID(sourceID), c.kind);
        execIn(*package_, KSFormat("INSERT INTO t_file (id, type, name, extension) VALUES "
                                   "(%lu, 1, 'odd', 'bin')",
                                   sourceID));
        make(package_->dirManager()->filePathOfIDWithExtension(sourceID, "bin"), c.kind);

        ImageCall image;
        image.sourceID = sourceID;
        // Follows the source id, so 15001 leads to image 35002 and, with the base of 30000 below,
        // to file 45002.
        image.currentMax = 20000 + sourceID;
        FileCall file;
        file.sourceID = sourceID;
        file.currentMax = 30000 + sourceID;
        KSError error;
        ASSERT_TRUE(inSharedStore(
            [&](TRUserDataDAO& store, KSError*) {
                // The picture is imported without its file, the attachment not at all.
                EXPECT_TRUE(importImage(store, *package_, image)) << image.error.description();
                EXPECT_FALSE(importFile(store, *package_, file));
                return true;
            },
            &error));
        EXPECT_EQ(20000 + sourceID + 1, image.targetID);
        // The image row exists but nothing may lie at its path, whether folder, pipe or link.
        EXPECT_FALSE(present(dao()->dirManager()->imageFilePathOfID(image.targetID)));
        EXPECT_TRUE(file.error);
        EXPECT_EQ(0u, countOf("SELECT COUNT(*) FROM t_file"));
        // The id is worked out by hand because the failed import gives no target id to rely on:
        // this is where the file would have gone.
        EXPECT_FALSE(
            present(dao()->dirManager()->filePathOfIDWithExtension(30000 + sourceID + 1, "bin")));
    }
    // The file behind the link must be neither moved nor changed by an import that came across the
    // link.
    EXPECT_EQ("secret", readFile(outside));
}

// A missing t_file row fails like a missing image row, with the same code and its own text in the
// log. This holds between two stores. Within one store the id is handed back without a look at the
// table.
TEST_F(PackageRowsTest, MissingSourceFileRowFailsWithCodeSix) {
    FileCall call;
    call.sourceID = 77;
    EXPECT_FALSE(importFileIntoShared(call));
    EXPECT_EQ(KSSqliteErrorDataMissing, call.error.code());
    EXPECT_TRUE(logged("[rsSource next]"));
    EXPECT_TRUE(logged("No data exits in source for file with id 77"));
}

} // namespace
