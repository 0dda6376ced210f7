/*
 * Checks how the store recognises a damaged database file. The fixture writes a sound file before
 * each test, and a test may damage it before opening it read-only. The check reports through its
 * return value and the error argument, and the store's own flag, read afterwards, has to agree.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"

namespace {

using tervio::test::runPython;
using tervio::test::testHome;

// A small database written by python's sqlite3, opened the way the repair
// panel opens a file (no attached-file folder).
class StoreHealthTest : public ::testing::Test {
protected:
    std::string path_ = testHome() + "/health.sdb";

    void SetUp() override {
        // CREATE TABLE fails if the table already exists, so a file left under this name stops the
        // script before it prints "ok".
        std::string out = runPython("import sqlite3\n"
                                    "db = sqlite3.connect('" +
                                    path_ +
                                    "')\n"
                                    "db.execute('CREATE TABLE t_item(id INTEGER PRIMARY KEY, "
                                    "name TEXT)')\n"
                                    "db.executemany('INSERT INTO t_item(name) VALUES (?)', "
                                    "[('row %d' % i,) for i in range(200)])\n"
                                    "db.commit()\n"
                                    "print('ok')\n");
        // A fatal failure in SetUp keeps the test body from running on a missing or partial file.
        ASSERT_EQ("ok\n", out);
    }

    std::shared_ptr<TRUserDataDAO> open() {
        return TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(path_,
                                                                TRUserDataDAO::kOpenFlagsReadOnly);
    }
};

TEST_F(StoreHealthTest, SoundFileIsNotMalformed) {
    auto dao = open();
    ASSERT_TRUE(dao);
    KSError error;
    EXPECT_FALSE(dao->checkDiskImageIsMalformed(&error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(dao->diskImageIsMalformed());
}

TEST_F(StoreHealthTest, OverwrittenPagesAreMalformed) {
    {
        // Overwrite the schema page after the file header.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite's file header takes up the first 100 bytes. Leaving it intact damages bytes 100
        // to 2099 while the file still looks like a database.
        file.seekp(100);
        std::string garbage(2000, '\x5a');
        file.write(garbage.data(), std::streamsize(garbage.size()));
    }
    // The block above has closed the stream, so the damage is written out before the file is
    // opened.
    auto dao = open();
    // Opening succeeds even now; only the check finds the damage.
    ASSERT_TRUE(dao);
    KSError error;
    EXPECT_TRUE(dao->checkDiskImageIsMalformed(&error));
    EXPECT_EQ("KSSqliteDatabaseError", error.domain());
    EXPECT_EQ(7, error.code());
    EXPECT_TRUE(dao->diskImageIsMalformed());
}

// A store that opened no file has nothing to check.
TEST(StoreHealthWithoutFileTest, NoConnectionIsNotMalformed) {
    TRUserDataDAO dao;
    KSError error;
    EXPECT_FALSE(dao.checkDiskImageIsMalformed(&error));
    EXPECT_FALSE(dao.diskImageIsMalformed());
}

} // namespace
