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

void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Every regular file below a folder, relative to it (journals excluded).
std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> names;
    if (!fs::exists(root))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_regular_file() && rel.find(".com.kesora.journal") == std::string::npos)
            names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The arguments of one image import, with the defaults most cases use.
struct ImageCall {
    uint64_t sourceID = 0;
    uint64_t currentMax = 20000;
    IDMap imageIDs;
    bool replace = false;
    TRUserDataDAO::ExportRelativeFileBlock onRelativeFile;
    TRUserDataDAO::ImportRelativeFileBlock onImportRelativeFile;
    platform::IndexSet changedIconIDs;
    bool wantsChangedIconIDs = true;
    bool wantsHref = true;
    std::optional<std::string> href;
    KSQuitFlag quit{false};
    uint64_t targetID = 0;
    KSError error;
};

struct FileCall {
    uint64_t sourceID = 0;
    uint64_t currentMax = 30000;
    TRUserDataDAO::ExportRelativeFileBlock onRelativeFile;
    TRUserDataDAO::ImportRelativeFileBlock onImportRelativeFile;
    uint64_t targetID = 0;
    KSError error;
};

class PackageRowsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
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
        std::ofstream(path).close();
        auto package = TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(
            path, TRUserDataDAO::kOpenFlagsPackage);
        EXPECT_TRUE(package);
        if (package) {
            EXPECT_TRUE(package->dirManager()->createSubDirectory());
        }
        return package;
    }

    bool logged(const std::string& text) const {
        return std::any_of(console_.begin(), console_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    static void execIn(TRUserDataDAO& store, const std::string& sql) {
        ASSERT_TRUE(store.sqliteDB()->executeUpdate(sql)) << sql;
    }
    static uint64_t countIn(TRUserDataDAO& store, const std::string& sql) {
        return store.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(UINT64_MAX, sql);
    }
    static std::string textIn(TRUserDataDAO& store, const std::string& sql) {
        return store.sqliteDB()->queryString(sql).value_or("(null)");
    }

    // Runs the step in the shared store's transaction, as the item import does.
    bool inSharedStore(const std::function<bool(TRUserDataDAO&, KSError*)>& step,
                       KSError* error) {
        return TRUserDataDAO::updateInTransactionWithBlock(true, error, step);
    }
    // Runs the step in a store that is not the shared one, in its own transaction.
    static bool inStore(TRUserDataDAO& store,
                        const std::function<bool(TRUserDataDAO&, KSError*)>& step,
                        KSError* error) {
        if (!store.beginTransaction())
            return false;
        bool ok = step(store, error);
        return ok ? store.commit() : (store.rollback(), false);
    }

    static bool importImage(TRUserDataDAO& target, TRUserDataDAO& source, ImageCall& call) {
        return target
            .importImageOfIDFromDAOCurrentMaxImageIDImageIDDictionaryTargetImageIDToReplaceExistOnRelativeFileOnImportRelativeFileChangedIconIDsAddToNeedDownloadHrefQuit(
                call.sourceID, source, &call.currentMax, call.imageIDs, &call.targetID,
                call.replace, call.onRelativeFile, call.onImportRelativeFile,
                call.wantsChangedIconIDs ? &call.changedIconIDs : nullptr,
                call.wantsHref ? &call.href : nullptr, &call.quit, &call.error);
    }
    static bool importFile(TRUserDataDAO& target, TRUserDataDAO& source, FileCall& call) {
        IDMap unused;
        return target
            .importFileOfIDFromDAOCurrentMaxFileIDFileIDDictionaryTargetFileIDToOnRelativeFileOnImportRelativeFileQuit(
                call.sourceID, source, &call.currentMax, unused, &call.targetID,
                call.onRelativeFile, call.onImportRelativeFile, nullptr, &call.error);
    }

    // A package image into the shared store, in its transaction.
    bool importImageIntoShared(ImageCall& call) {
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
        execIn(store,
               KSFormat("INSERT INTO t_image (id, tr_id, type, width, height, file_type, key, "
                        "reference_id, sha1, insert_date, update_date) VALUES (%lu, 'TR%lu', %u, "
                        "30, 20, '%@', %@, %@, 'S%lu', 1000.5, 2000.5)",
                        id, id, type, fileType, key.empty() ? "NULL" : "'" + key + "'",
                        referenceID ? std::to_string(referenceID) : std::string("NULL"), id));
    }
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
    execIn(*package_, "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type, altitude, "
                      "time, icon_scale) VALUES (10005, 3, 35.5, 139.25, 1, -3.5, NULL, 1.5)");
    KSError error;
    ASSERT_TRUE(dao().importRowOfTableFromDAOIdColumnIdValueIdNewValue(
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
    EXPECT_EQ("True 10077 1\n", runPython(program));
}

TEST_F(PackageRowsTest, MissingSourceRowFailsWithCodeSixAndTheLogs) {
    KSError error;
    EXPECT_FALSE(dao().importRowOfTableFromDAOIdColumnIdValueIdNewValue(
        "t_place", *package_, "item_id", 10005, 10077, &error));
    EXPECT_EQ(KSSqliteDatabaseErrorDomain, error.domain());
    EXPECT_EQ(KSSqliteErrorDataMissing, error.code());
    EXPECT_TRUE(logged("[rs next]"));
    EXPECT_TRUE(logged("No data exits in source for id 10005 in column item_id of table t_place map"));
    EXPECT_EQ(0u, countOf("SELECT COUNT(*) FROM t_place"));
}

TEST_F(PackageRowsTest, RowsCopyTakesEveryMatchingRowAndNoRowIsSuccess) {
    execIn(*package_, "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES "
                      "(10005, 1, x'01'), (10005, 2, x'0203'), (10006, 1, x'04')");
    KSError error;
    ASSERT_TRUE(dao().importRowsOfTableFromDAOIdColumnIdValueIdNewValue(
        "t_property_lkp", *package_, "item_id", 10005, 10090, &error))
        << error.description();
    EXPECT_EQ("1:01,2:0203",
              textIn(dao(), "SELECT group_concat(property_id || ':' || hex(value)) FROM (SELECT * "
                            "FROM t_property_lkp WHERE item_id = 10090 ORDER BY property_id)"));
    EXPECT_TRUE(dao().importRowsOfTableFromDAOIdColumnIdValueIdNewValue(
        "t_property_lkp", *package_, "item_id", 4242, 10091, &error));
    EXPECT_EQ(2u, countOf("SELECT COUNT(*) FROM t_property_lkp WHERE item_id >= 10090"));
}

// ---- Images: the three situations ----

enum class Where { SameStore, IntoShared, IntoOther };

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
        ++sourceID;
        TRUserDataDAO& source = c.where == Where::IntoShared ? *package_ : dao();
        TRUserDataDAO& target = c.where == Where::IntoOther ? *exported : dao();
        addImageRow(source, sourceID, c.type, c.key);
        writeImageFile(source, sourceID, "bytes of " + std::to_string(sourceID));
        ImageCall call;
        call.sourceID = sourceID;
        call.currentMax = sourceID * 10;
        std::vector<std::pair<std::string, std::string>> copies;
        call.onRelativeFile = [&](const std::string& path, const std::string& relativePath,
                                  KSError*) {
            copies.emplace_back(path, relativePath);
            return true;
        };
        KSError error;
        bool ok = c.where == Where::IntoOther
                      ? inStore(target,
                                [&](TRUserDataDAO& store, KSError*) {
                                    return importImage(store, source, call);
                                },
                                &error)
                      : inSharedStore(
                            [&](TRUserDataDAO& store, KSError*) {
                                return importImage(store, source, call);
                            },
                            &error);
        ASSERT_TRUE(ok) << call.error.description();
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

TEST_F(PackageRowsTest, BuiltInIconIntoAnotherStoreKeepsItsIdAndIsInsertedOnce) {
    auto exported = makePackage("export");
    addImageRow(dao(), 5, 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ImageCall call;
        call.sourceID = 5;
        KSError error;
        ASSERT_TRUE(inStore(
            *exported,
            [&](TRUserDataDAO& store, KSError*) { return importImage(store, dao(), call); },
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
    IDMap imageIDs{{15001, 20001}};
    addImageRow(dao(), 20001, 8);

    std::vector<uint64_t> targets;
    for (uint64_t thumbnail : {15002, 15003}) {
        ImageCall call;
        call.sourceID = thumbnail;
        call.currentMax = 20001;
        call.imageIDs = imageIDs;
        ASSERT_TRUE(importImageIntoShared(call)) << call.error.description();
        targets.push_back(call.targetID);
    }
    EXPECT_EQ((std::vector<uint64_t>{20002, 20002}), targets);
    EXPECT_EQ(20001u, countOf("SELECT reference_id FROM t_image WHERE id = 20002"));

    // Duplicating inside one store keeps the thumbnail of an overlay.
    addImageRow(dao(), 16001, 7, "", 20001);
    exec("INSERT INTO t_item (id, parent_id, icon_id, image_id) VALUES (10050, 1, 16001, 20001)");
    ImageCall same;
    same.sourceID = 16001;
    KSError error;
    ASSERT_TRUE(inSharedStore(
        [&](TRUserDataDAO& store, KSError*) { return importImage(store, store, same); }, &error));
    EXPECT_EQ(16001u, same.targetID);
}

} // namespace
