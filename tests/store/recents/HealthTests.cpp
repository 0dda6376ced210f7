/*
 * Checks how the store judges and treats its own database file: which data model versions it
 * accepts, when it expects GUIDs, which repaired copies it can use, and how opening, vacuuming,
 * error reporting and GUID creation behave. Fixture tests alter the tables through the open
 * connection and then ask the DAO again, while console output is gathered in a vector shared with
 * the sink. Where the file's content matters, python's sqlite3 reads or writes it, so that the
 * evidence does not come from the DAO under test.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "foundation/log/KSFileLog.h"
#include "model/item/TRUserCategory.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

class DataModelHealthTest : public StoreTest {
protected:
    // The sink is emptied before the base class tears the store down, so lines written while it
    // closes no longer land in this test's vector.
    void TearDown() override {
        platform::setConsoleSink({});
        StoreTest::TearDown();
    }

    // Call this before the step whose messages are to be checked; lines written earlier are not
    // collected.
    void captureLog() {
        KSFileLog::setApplicationErrorLog(
            std::make_shared<KSFileLog>(platform::paths::join(testHome(), "error.log")));
        // The lambda holds its own reference to the vector, so the sink stays usable for as long
        // as it is installed, whatever happens to the fixture object.
        auto lines = log_;
        platform::setConsoleSink([lines](const std::string& line) { lines->push_back(line); });
    }
    // Looks for a substring, so a line may carry other text around the message.
    bool logged(const std::string& text) const {
        for (const auto& line : *log_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // A failed ASSERT returns from this helper only; the calling test goes on and would then run
    // with the old version.
    void setVersion(const std::string& version) {
        ASSERT_TRUE(
            db()->executeUpdate("UPDATE t_metadata SET value = ? WHERE name = 'version'", version));
    }

    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(DataModelHealthTest, NewerDataModelIsIncompatibleAndLogged) {
    captureLog();
    struct Case {
        const char* version;
        bool compatible;
    } cases[] = {
        {"2.8.14", true}, {"2.6.4", true},   {"2.8.13.9", true},  {"1.0", true},
        {"2.9", false},   {"2.8.15", false}, {"2.8.14.1", false}, {"10", false},
    };
    for (const Case& c : cases) {
        setVersion(c.version);
        // Messages pile up over the loop, so each case starts from an empty log.
        log_->clear();
        EXPECT_EQ(c.compatible, dao()->isCompatibleVersion()) << c.version;
        // The check runs both ways: a refused version must be logged, and an accepted one must not
        // be.
        EXPECT_EQ(!c.compatible,
                  logged(KSFormat("Load DB with verion %s newer than 2.8.14", c.version)))
            << c.version;
    }
}

// With t_metadata gone and t_version empty no version can be found, and an unknown version counts
// as incompatible, not as an old file.
TEST_F(DataModelHealthTest, UnreadableVersionIsIncompatibleAndLogged) {
    captureLog();
    exec("DROP TABLE t_metadata");
    exec("DELETE FROM t_version");
    EXPECT_FALSE(dao()->isCompatibleVersion());
    EXPECT_TRUE(logged("Not meet expectation! (currentVersion)"));
    EXPECT_TRUE(logged("Can not read version info from db file"));
}

TEST_F(DataModelHealthTest, GUIDsExistFromDataModel2_4) {
    // The boundary is 2.4, with parts compared as numbers: "2.10" has GUIDs because 10 > 4, though
    // as a decimal it would be smaller. "2.3.9" stays below, and "3" passes without a minor part.
    struct Case {
        const char* version;
        bool hasGUID;
    } cases[] = {{"2.3.9", false}, {"2.3", false}, {"1.9", false},   {"2.4", true},
                 {"2.4.0", true},  {"2.10", true}, {"2.8.14", true}, {"3", true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.hasGUID, TRUserDataDAO::databaseHasGUIDWithVersion(c.version)) << c.version;
}

// A repaired copy as python's sqlite3 writes it, opened the way the repair
// panel opens one: read-only, without an attached-file folder.
TEST(StoreRepairedCopyTest, NeedsItemGUIDsSequencesAndACompatibleVersion) {
    // Each invalid case spoils one condition and keeps the others, so a failure points at the
    // check concerned. An extra column and an older version do no harm.
    struct Case {
        const char* name;
        const char* itemColumns;
        const char* version;
        bool sequences;
        bool valid;
    } cases[] = {
        {"complete", "id, guid, parent_id", "2.8.14", true, true},
        {"older model", "id, guid, parent_id, name", "2.6.4", true, true},
        {"no guid column", "id, parent_id, name", "2.8.14", true, false},
        {"no sequence table", "id, guid, parent_id", "2.8.14", false, false},
        {"newer model", "id, guid, parent_id", "2.9", true, false},
    };
    for (const Case& c : cases) {
        std::string path = testHome() + "/" + c.name + ".sqlite";
        // The sequences flag is passed as the python literal True or False, so the script itself
        // decides whether t_sequence is created.
        std::string program = KSFormat(
            "import sqlite3\n"
            "db = sqlite3.connect('%@')\n"
            "db.execute('CREATE TABLE t_item(%s)')\n"
            "db.execute('CREATE TABLE t_metadata(name TEXT PRIMARY KEY, value TEXT, "
            "update_date Double)')\n"
            "db.execute(\"INSERT INTO t_metadata VALUES ('version', '%s', 0)\")\n"
            "if %s:\n"
            "    db.execute('CREATE TABLE t_sequence(id INTEGER PRIMARY KEY, sequence INTEGER)')\n"
            "db.commit()\n"
            "print('ok')\n",
            path, c.itemColumns, c.version, c.sequences ? "True" : "False");
        // "ok" is printed after the commit, so this output proves that the script reached its end
        // and the file is complete.
        ASSERT_EQ("ok\n", runPython(program)) << c.name;
        auto dao = TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(
            path, TRUserDataDAO::kOpenFlagsReadOnly);
        ASSERT_TRUE(dao) << c.name;
        EXPECT_EQ(c.valid, dao->isValidAsRepaired()) << c.name;
    }
}

// The file's bytes and python's dump of it before and after a refused open
// are the same; an open of the same file at the current model does write
// (the device identifier), so the comparison can see a change.
TEST_F(DataModelHealthTest, OpeningRefusesANewerFileAndLeavesItUnchanged) {
    struct Case {
        const char* version;
        bool opens;
    } cases[] = {{"2.9", false}, {"2.8.14", true}};
    int n = 0;
    for (const Case& c : cases) {
        setVersion(c.version);
        // Both the fixture's reference and the shared one are given up, so that buildSharedDAO
        // below really opens the file again and applies its version check.
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
        // A configured identifier the file does not hold: opening writes it.
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(KSFormat("other%d", ++n));
        std::string path = TRUserDataDAO::databaseFilePath();
        std::string bytes = readFile(path);
        std::string dump = pythonOverStore("c = sqlite3.connect(path)\n"
                                           "print('\\n'.join(c.iterdump()))\n");
        // Shows that the new version reached the file and that python could read it; otherwise two
        // equally useless dumps could compare as the same.
        ASSERT_NE(std::string::npos, dump.find(c.version));

        KSError error;
        bool opened = TRUserDataDAO::buildSharedDAO(&error);
        EXPECT_EQ(c.opens, opened) << c.version;
        if (!c.opens) {
            EXPECT_EQ(TRUserDataDAOErrorDomain, error.domain());
            EXPECT_EQ(TRUserDataDAOErrorNewerDataModel, error.code());
            EXPECT_FALSE(TRItemStore::sharedDAO());
            EXPECT_EQ(bytes, readFile(path)) << c.version;
            EXPECT_EQ(dump, pythonOverStore("c = sqlite3.connect(path)\n"
                                            "print('\\n'.join(c.iterdump()))\n"));
            // The refused store runs nothing.
            KSError runError;
            // The block would answer true, so a false result can only come from the runner
            // refusing to work.
            EXPECT_FALSE(TRUserDataDAO::updateWithBlock(
                &runError, [](TRUserDataDAO&, KSError*) { return true; }));
            // Back to a file the program reads, for the next case.
            auto fixer = TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(
                path, TRUserDataDAO::kOpenFlagsReadWrite);
            ASSERT_TRUE(fixer);
            // Opening by path succeeds even for the 2.9 file that buildSharedDAO refuses, which is
            // what allows the version to be set back here.
            ASSERT_TRUE(fixer->sqliteDB()->executeUpdate(
                "UPDATE t_metadata SET value = '2.8.14' WHERE name = 'version'"));
            TRUserDataDAO::destorySharedDAO();
            buildStore();
        } else {
            dao_ = TRUserDataDAO::sharedDAO();
            EXPECT_NE(bytes, readFile(path));
        }
    }
}

TEST_F(DataModelHealthTest, VacuumWaitsForARunnerInProgressAndCompacts) {
    exec("CREATE TABLE filler(x BLOB)");
    // Writes 200 blobs of 4000 bytes, about 800 kB. Deleting them leaves free pages inside the
    // file, so the page count taken afterwards is still high and a vacuum has something to give
    // back.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
         "INSERT INTO filler SELECT randomblob(4000) FROM n");
    exec("DELETE FROM filler");
    uint64_t pagesBefore = countOf("PRAGMA page_count");

    // Two promises fix the order: runnerIn reports that the transaction has begun, and release
    // lets it end.
    std::promise<void> runnerIn;
    std::promise<void> release;
    std::future<void> released = release.get_future();
    std::thread runner([&] {
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
            runnerIn.set_value();
            released.wait();
            // The row is inserted only after the release, while the vacuum is already waiting, so
            // finding it at the end shows that waiting cost the runner nothing.
            return dao.sqliteDB()->executeUpdate("INSERT INTO t_recent VALUES ('x', 1, 0)");
        });
    });
    runnerIn.get_future().wait();
    // The vacuum needs its own thread, because this one must stay free to release the runner it
    // waits for.
    std::future<bool> vacuumed = std::async(std::launch::async, [&] {
        KSError error;
        bool ok = dao()->vacuum(&error);
        EXPECT_FALSE(error) << error.description();
        return ok;
    });
    // A vacuum that did not wait would fail at once inside the open
    // transaction; one that waits cannot finish before the runner does.
    EXPECT_EQ(std::future_status::timeout, vacuumed.wait_for(std::chrono::milliseconds(200)));
    release.set_value();
    runner.join();
    EXPECT_TRUE(vacuumed.get());
    EXPECT_LT(countOf("PRAGMA page_count"), pagesBefore);
    EXPECT_EQ(1u, countOf("SELECT count(*) FROM t_recent WHERE content = 'x'"));
}

TEST_F(DataModelHealthTest, LastErrorIsTheConnections) {
    EXPECT_FALSE(db()->executeUpdate("UPDATE no_such_table SET x = 1"));
    // Code 1 is SQLite's generic SQL error. It is read straight after the failed statement, since
    // further work on the connection can replace it.
    EXPECT_EQ(1, dao()->lastDBErrorCode());
    EXPECT_NE(std::string::npos, dao()->lastDBErrorMessage().find("no such table"));
}

TEST_F(DataModelHealthTest, DisabledGUIDCreationWritesNoGUID) {
    auto add = [&](const char* title) {
        // The category starts with ID 0 and has its real one after the add, so the ID is returned
        // only then.
        auto category = TRItem::itemWithIDTitleSubtitle<TRUserCategory>(0, title, std::nullopt);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, 1, e);
        })) << error.description();
        return category->itemID();
    };
    uint64_t before = add("before");
    dao()->disableCreateGUIDByItemID();
    uint64_t after = add("after");
    // A created GUID is "D7L" followed by the item's ID, so ID 12 gives "D7L12". The item added
    // after the switch has NULL, which python prints as None. The doubled percent signs leave
    // single ones for python's own formatting.
    EXPECT_EQ(KSFormat("D7L%llu|None\n", before),
              pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "g = dict(c.execute('SELECT id, guid FROM t_item'))\n"
                                       "print('%%s|%%s' %% (g[%llu], g[%llu]))\n",
                                       before, after)));
}

} // namespace
