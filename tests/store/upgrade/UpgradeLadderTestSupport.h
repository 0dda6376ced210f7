/*
 * Puts an old database file on disk with the sqlite3 command line tool, opens it through the
 * shared TRUserDataDAO and lets a test run the version upgrade on it. A test calls loadAndOpen
 * first, may then add image files, calls upgrade and compares what sqlite or attachedFiles return.
 * The checks run in a separate sqlite3 process, so they see what reached the database file rather
 * than what the DAO holds in memory. The DAO and both logs are process-wide, which is why TearDown
 * has to undo them before the next test.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/files/TRUserDataDirManager.h"
#include "support/TestHome.h"

namespace tervio::test {

// An old item database built by the sqlite3 tool from a fixture script (plus
// the case's own statements), opened as the shared store, with both logs
// written to files of the test's home.
class UpgradeLadderTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSFileLog::setApplicationErrorLog(std::make_shared<KSFileLog>(errorLogPath()));
        KSFileLog::setApplicationEventLog(std::make_shared<KSFileLog>(eventLogPath()));
    }
    // The fixture's reference goes first, since a shared_ptr still held here would keep the DAO
    // alive past destorySharedDAO. The logs are detached last, so that messages written while the
    // store closes still have a file to go to.
    void TearDown() override {
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
        KSFileLog::setApplicationErrorLog(nullptr);
        KSFileLog::setApplicationEventLog(nullptr);
    }

    static std::string fixturePath(const std::string& name) {
        return testSourcePath("store/upgrade/fixtures/" + name);
    }
    static std::string dbPath() { return TRUserDataDAO::databaseFilePath(); }
    static std::string errorLogPath() { return platform::paths::join(testHome(), "error.log"); }
    static std::string eventLogPath() { return platform::paths::join(testHome(), "event.log"); }

    // Builds the database file from the fixture, then the extra statements.
    static void loadFixtureAt(const std::string& path, const std::string& name,
                              const std::string& extraSQL = "") {
        // The sqlite3 tool creates a database file but not the folders above it.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        CommandResult loaded =
            runCommand("sqlite3 " + shellQuoted(path) + " < " + shellQuoted(fixturePath(name)));
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        if (!extraSQL.empty()) {
            // The extra statements must print nothing, so they can insert or update but not
            // select. ASSERT_ macros return from the current function, which is why these helpers
            // return void.
            ASSERT_EQ(sqliteAt(path, extraSQL), "");
        }
    }
    void loadFixture(const std::string& name, const std::string& extraSQL = "") {
        std::filesystem::create_directories(TRUserDataDAO::extendFolderPath());
        loadFixtureAt(dbPath(), name, extraSQL);
    }
    void openStore() {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        dao_ = TRUserDataDAO::sharedDAO();
        ASSERT_TRUE(dao_);
    }
    void loadAndOpen(const std::string& name, const std::string& extraSQL = "") {
        loadFixture(name, extraSQL);
        openStore();
    }
    // Needs openStore to have set dao_. The two empty arguments leave the callbacks unset; pass an
    // error object to learn why an upgrade returned false.
    bool upgrade(bool forImport = false, KSError* error = nullptr) {
        return dao_->versionUpdateWithTransactionForImportOnProgressAlertBlock(forImport, {}, {},
                                                                               error);
    }

    // What the sqlite3 tool prints for the statements over a database file.
    static std::string sqliteAt(const std::string& path, const std::string& sql) {
        // The output keeps sqlite3's own form, columns parted by "|" and a newline after each row,
        // so expected texts end in "\n". The status check is an EXPECT because an ASSERT cannot be
        // used in a function that returns a value.
        CommandResult result = runCommand("sqlite3 " + shellQuoted(path) + " " + shellQuoted(sql));
        EXPECT_EQ(result.status, 0) << sql << "\n" << result.output;
        return result.output;
    }
    static std::string sqlite(const std::string& sql) { return sqliteAt(dbPath(), sql); }
    static std::string dump() { return sqlite(".dump"); }

    TRUserDataDirManager& folder() { return *dao_->dirManager(); }
    std::string imagePath(uint64_t imageID) { return folder().imageFilePathOfID(imageID); }
    void writeImageFile(uint64_t imageID, const std::string& bytes) {
        std::filesystem::create_directories(
            std::filesystem::path(imagePath(imageID)).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the upgrade looks at it.
        std::ofstream(imagePath(imageID), std::ios::binary) << bytes;
    }
    // Every file below the attached-file folder with its content.
    std::map<std::string, std::string> attachedFiles() {
        // Keys are paths relative to the folder, and the map sorts them, so a comparison does not
        // depend on directory order. Empty folders leave no trace here.
        std::map<std::string, std::string> files;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(folder().dirPath())) {
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), folder().dirPath()).string()] =
                    readFile(entry.path().string());
        }
        return files;
    }

    // Null until openStore succeeds; upgrade, folder and the image helpers dereference it.
    std::shared_ptr<TRUserDataDAO> dao_;
};

// A double or an integer in its stored host-order bytes, as an SQL blob literal.
template <typename T> std::string blobLiteral(T value) {
    unsigned char bytes[sizeof(T)];
    // Copies the bytes as they lie in memory: on a little-endian host uint32_t 7 gives
    // X'07000000'. The width of T decides the blob's length, which the upgrade's handling of a
    // value depends on.
    std::memcpy(bytes, &value, sizeof(T));
    std::string text = "X'";
    for (unsigned char byte : bytes)
        text += KSFormat("%02X", static_cast<unsigned>(byte));
    return text + "'";
}

} // namespace tervio::test
