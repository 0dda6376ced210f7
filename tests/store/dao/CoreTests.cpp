/*
 * Tests for the user data store: how its runners treat rows and attached files as one transaction,
 * who may touch its shared SQLite connection, and what opening a new, empty, damaged or older
 * database gives. The fixtures share one store per process, reached through static runners that
 * take the store's lock, begin a transaction, run a callback and commit or roll back on its
 * answer. The runner tests start from one committed tag and one attached file, so a rollback can
 * be told from a commit in the database and on disk. The lock tests repeat the same read through
 * several routes to the connection, with the lock held, lent or missing. The opening tests prepare
 * a file first, build the shared store on it, and destroy that store before they look at the file
 * again or build anew.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/runtime/KSWaitingCaller.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserCategory.h"
#include "model/store/TRItemStore.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

// Copies the characters byte for byte, without a terminating zero, so text written through it
// reads back equal to the original string.
platform::Bytes bytesOf(const std::string& text) {
    return platform::Bytes(text.begin(), text.end());
}

// SQLite leaves autocommit mode between BEGIN and COMMIT or ROLLBACK. Asking the handle itself
// catches a transaction left open even when the store's own inTransaction() says there is none.
bool autocommit(TRUserDataDAO& dao) {
    return sqlite3_get_autocommit(dao.sqliteDB()->sqliteHandle()) != 0;
}

// Writes a python3 sqlite3 program's database at the path.
void makeDatabaseWithPython(const std::string& path, const std::string& statements) {
    // SQLite creates a missing database file but not its missing parent folders.
    fs::create_directories(fs::path(path).parent_path());
    // The script reads the path from standard input, so the path needs no quoting. The statements
    // are pasted between triple single quotes: ordinary SQL quotes pass, but three in a row, or a
    // backslash, would change the Python program.
    std::string out = runPython("import sqlite3, sys\n"
                                "c = sqlite3.connect(sys.stdin.read())\n"
                                "c.executescript('''" +
                                    statements +
                                    "''')\n"
                                    "c.commit()\nc.close()\nprint('ok')\n",
                                path);
    // The script prints ok after the commit and close, so a match means the file is complete. A
    // fatal assertion returns from this helper alone; the calling test continues with the failure
    // recorded.
    ASSERT_EQ("ok\n", out);
}

} // namespace

// ---- Runners over the shared store ----

class StoreRunnerTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A committed starting point: one tag and one attached file.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [](TRUserDataDAO& dao, KSError* e) {
            // The fixed id 1 lets later queries with id > 1 pick out the tags that a test adds.
            // The attached file gives rollbacks a known content, old, to restore.
            return dao.sqliteDB()->executeUpdate("INSERT INTO t_tag (id, tag) VALUES (1, 'old')") &&
                   dao.dirManager()->createFileAtRelativePathContents("file/1.txt", bytesOf("old"),
                                                                      e);
        }));
    }

    // Changes a row and the attached files the way a store operation would.
    static bool change(TRUserDataDAO& dao, const std::string& tag, KSError* error) {
        // Makes three kinds of change: a new row, a new file and an overwritten file. Undoing the
        // last two differs, since one file must vanish and the other must get its old bytes back.
        // The steps stop at the first failure, and a failed insert leaves the error untouched
        // because the error goes to the file calls alone.
        return dao.sqliteDB()->executeUpdate("INSERT INTO t_tag (tag) VALUES (?)", tag) &&
               dao.dirManager()->createFileAtRelativePathContents("file/" + tag + ".txt",
                                                                  bytesOf(tag), error) &&
               dao.dirManager()->createFileAtRelativePathContents("file/1.txt", bytesOf("changed"),
                                                                  error);
    }
    // Reads through the shared connection, so inside an open transaction it would see uncommitted
    // rows too; the tests call it after the runner has returned.
    bool hasTag(const std::string& tag) {
        return db()->queryExist("SELECT 1 FROM t_tag WHERE tag = ?", tag);
    }
    std::string fileText(const std::string& relativePath) {
        return readFile(platform::paths::join(folder().dirPath(), relativePath));
    }
    bool hasFile(const std::string& relativePath) {
        return KSFileExistAtPath(platform::paths::join(folder().dirPath(), relativePath));
    }
    // Expects the state from SetUp: no row, no new file, the old bytes, no journal folder, and no
    // transaction open in either the store or SQLite. Because file/1.txt must still read old, it
    // cannot pass once a test has committed a change.
    void expectUnchanged(const std::string& tag) {
        EXPECT_FALSE(hasTag(tag));
        EXPECT_FALSE(hasFile("file/" + tag + ".txt"));
        EXPECT_EQ("old", fileText("file/1.txt"));
        EXPECT_FALSE(KSItemExistAtPath(folder().transactionDirPath()));
        EXPECT_FALSE(dao()->inTransaction());
        EXPECT_TRUE(autocommit(*dao()));
    }
    // The counterpart after a commit. The journal folder must be gone here as well, since one left
    // behind is what recovery acts on at the next opening.
    void expectChanged(const std::string& tag) {
        EXPECT_TRUE(hasTag(tag));
        EXPECT_EQ(tag, fileText("file/" + tag + ".txt"));
        EXPECT_EQ("changed", fileText("file/1.txt"));
        EXPECT_FALSE(KSItemExistAtPath(folder().transactionDirPath()));
    }
};

// Runs the same change through four runner forms that must refuse it. The tag new can be reused in
// each case because the case before it has to leave no trace.
TEST_F(StoreRunnerTest, RunnersThatFailOrQuitLeaveRowsAndFilesAsTheyWere) {
    struct Case {
        const char* name;
        std::function<bool(KSError*)> run;
    };
    // The change itself is carried out and its result dropped, so the false answer is what must
    // undo real work.
    auto failing = [](TRUserDataDAO& dao, KSError* e) {
        change(dao, "new", e);
        return false;
    };
    // Answers with the result of the change, which is true when it succeeds, so the raised flag
    // alone has to cause the rollback.
    auto quitting = [](TRUserDataDAO& dao, KSQuitFlag* quit, KSError* e) {
        bool ok = change(dao, "new", e);
        quit->store(true);
        return ok;
    };
    const Case cases[] = {
        {"callback answers NO",
         [&](KSError* e) { return TRUserDataDAO::updateWithBlock(e, failing); }},
        {"in-transaction callback answers NO",
         [&](KSError* e) { return TRUserDataDAO::updateInTransactionWithBlock(true, e, failing); }},
        {"quit flag set",
         [&](KSError* e) {
             // A new flag for this run starts lowered; the callback raises it after its work,
             // which tests the check made between callback and commit.
             KSQuitFlag quit{false};
             return TRUserDataDAO::updateWithQuitBlock(&quit, e, quitting);
         }},
        {"quit flag set, in-transaction form",
         [&](KSError* e) {
             KSQuitFlag quit{false};
             return TRUserDataDAO::updateInTransactionWithQuitBlock(true, &quit, e, quitting);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        EXPECT_FALSE(c.run(&error));
        expectUnchanged("new");
    }
    // A commit after the four rollbacks shows that none of them left a lock, a transaction or a
    // journal in the way.
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(
        nullptr, [](TRUserDataDAO& dao, KSError* e) { return change(dao, "kept", e); }));
    expectChanged("kept");
}

// An empty callback counts as success with nothing to do: the runners that answer give true, the
// error stays unset, and neither the transaction nor the lock is left held.
TEST_F(StoreRunnerTest, NilCallbacks) {
    TRUserDataDAO::queryWithBlock(TRUserDataDAO::QueryBlock());
    TRUserDataDAO::queryWithLockBlock(false, {});
    TRUserDataDAO::accessWithBlock(TRUserDataDAO::AccessBlock());
    KSError error;
    EXPECT_TRUE(TRUserDataDAO::accessWithBlock(&error, TRUserDataDAO::AccessErrorBlock()));
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, {}));
    EXPECT_TRUE(TRUserDataDAO::updateInTransactionWithBlock(true, &error, {}));
    EXPECT_TRUE(TRUserDataDAO::updateInTransactionWithBlock(false, &error, {}));
    KSQuitFlag quit{false};
    EXPECT_TRUE(TRUserDataDAO::updateWithQuitBlock(&quit, &error, {}));
    EXPECT_TRUE(TRUserDataDAO::updateInTransactionWithQuitBlock(true, &quit, &error, {}));
    EXPECT_FALSE(error);
    EXPECT_FALSE(dao()->inTransaction());
    EXPECT_FALSE(dao_->isLocked());
}

// Passing false asks the inner runner to open no transaction. Its true answer must then commit
// nothing, and the outer answer decides for both rows and the files.
TEST_F(StoreRunnerTest, RunnerWithoutTransactionInsideAnOuterOneLeavesTheOuterToDecide) {
    for (bool outerAnswer : {false, true}) {
        SCOPED_TRACE(outerAnswer ? "outer commits" : "outer rolls back");
        std::string tag = outerAnswer ? "inner-kept" : "inner";
        bool outer = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            EXPECT_TRUE(dao.sqliteDB()->executeUpdate("INSERT INTO t_tag (tag) VALUES (?)",
                                                      tag + "-outer"));
            // The inner runner is called on the thread that already holds the store through the
            // outer one, so it must join in without waiting for the lock.
            bool inner = TRUserDataDAO::updateInTransactionWithBlock(
                false, e, [&](TRUserDataDAO& d, KSError* e2) { return change(d, tag, e2); });
            EXPECT_TRUE(inner);
            // Nothing was committed: the outer transaction is still open.
            EXPECT_TRUE(dao.inTransaction());
            EXPECT_FALSE(autocommit(dao));
            return outerAnswer;
        });
        // The runner's answer, the outer row and the inner change must agree: with false nothing
        // remains, with true both inner-kept and inner-kept-outer are stored.
        EXPECT_EQ(outerAnswer, outer);
        EXPECT_EQ(outerAnswer, hasTag(tag + "-outer"));
        if (outerAnswer)
            expectChanged(tag);
        else
            expectUnchanged(tag);
    }
}

// Here the inner runner is the ordinary form, which is not told that a transaction exists. It has
// to notice the open one and join it, because a second BEGIN on the same connection would fail.
TEST_F(StoreRunnerTest, NestedUpdateRunnerJoinsTheOuterTransaction) {
    bool outer = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        EXPECT_TRUE(dao.sqliteDB()->executeUpdate("INSERT INTO t_tag (tag) VALUES ('outer')"));
        KSQuitFlag quit{false};
        EXPECT_TRUE(TRUserDataDAO::updateWithQuitBlock(
            &quit, e,
            [](TRUserDataDAO& d, KSQuitFlag*, KSError* e2) { return change(d, "nested", e2); }));
        // The nested runner committed nothing of its own.
        EXPECT_TRUE(dao.inTransaction());
        EXPECT_FALSE(autocommit(dao));
        // The nested runner has already reported success, yet this answer must undo its row and
        // files together with the outer row.
        return false;
    });
    EXPECT_FALSE(outer);
    EXPECT_FALSE(hasTag("outer"));
    expectUnchanged("nested");
}

TEST_F(StoreRunnerTest, FailedCommitAnswersNoAndWritesNothing) {
    // A commit hook that returns nonzero makes SQLite turn the COMMIT into a ROLLBACK. The
    // callback therefore succeeds and the failure comes at the last step, when the files have
    // already been changed and must be put back.
    sqlite3_commit_hook(
        dao()->sqliteDB()->sqliteHandle(), [](void*) { return 1; }, nullptr);
    KSError error;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(
        &error, [](TRUserDataDAO& dao, KSError* e) { return change(dao, "new", e); }));
    // The hook stays on the shared connection until it is removed, and would make the later commit
    // fail as well.
    sqlite3_commit_hook(dao()->sqliteDB()->sqliteHandle(), nullptr, nullptr);
    EXPECT_EQ(KSSqliteDatabaseErrorDomain, error.domain());
    expectUnchanged("new");

    // The store stays usable: lock and transaction were released.
    std::thread other([] {
        // A second thread is needed because the lock can be taken again by the thread that holds
        // it, so a retry on this thread would not reveal a lock left behind.
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(
            nullptr, [](TRUserDataDAO& dao, KSError* e) { return change(dao, "later", e); }));
    });
    other.join();
    expectChanged("later");
}

// When the database transaction cannot begin, the callback must not run, and the error comes from
// the SQLite domain rather than the store's own.
TEST_F(StoreRunnerTest, FailedBeginRunsNoCallback) {
    // Another connection holds the file, so BEGIN EXCLUSIVE cannot succeed.
    KSSqliteDatabase other(TRUserDataDAO::databaseFilePath());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.beginTransaction());
    // Applies while the other connection blocks the file; the setting is put back to 0 before the
    // runner that has to succeed.
    dao()->sqliteDB()->setBusyRetryTimeout(2);
    bool called = false;
    KSError error;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO&, KSError*) {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);
    EXPECT_EQ(KSSqliteDatabaseErrorDomain, error.domain());
    EXPECT_FALSE(dao()->inTransaction());
    // The second connection must let go first, or the next runner would meet the same refusal.
    EXPECT_TRUE(other.rollback());
    dao()->sqliteDB()->setBusyRetryTimeout(0);
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(
        nullptr, [](TRUserDataDAO& dao, KSError* e) { return change(dao, "after", e); }));
    expectChanged("after");
}

// The opposite half of a failed begin: the database is free but the attached-file folder cannot
// start its transaction. The error is the store's own folder error, and neither side may be left
// in a transaction.
TEST_F(StoreRunnerTest, FolderThatCannotBeginRunsNoCallback) {
    // A plain file in place of the attached-file folder: no journal can be made.
    std::string dir = folder().dirPath();
    // Moves the real folder aside instead of deleting it, so its old contents are there for the
    // recovery at the end.
    fs::rename(dir, dir + ".away");
    ASSERT_TRUE(KSFileCreateFileWithContents(dir, bytesOf("x"), nullptr));
    bool called = false;
    KSError error;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO&, KSError*) {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);
    EXPECT_EQ(TRUserDataDAOErrorDomain, error.domain());
    EXPECT_EQ(TRUserDataDAOErrorFolderTransaction, error.code());
    EXPECT_FALSE(dao()->inTransaction());
    EXPECT_FALSE(folder().inTransaction());
    // Whatever order the two halves begin in, a database transaction must not stay open when the
    // folder half fails.
    EXPECT_TRUE(autocommit(*dao()));

    // The plain file has to go before the folder returns, since a folder cannot be renamed onto an
    // existing file.
    ASSERT_TRUE(KSFileRemoveIfExistAtPath(dir));
    fs::rename(dir + ".away", dir);
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(
        nullptr, [](TRUserDataDAO& dao, KSError* e) { return change(dao, "after", e); }));
    expectChanged("after");
}

// Covers the gap between the database commit and the end of the folder's transaction. The runner
// answers false although the row is already committed, so here false does not mean rolled back;
// recovery must side with the database.
TEST_F(StoreRunnerTest, CrashAfterTheDatabaseCommitKeepsTheCommittedFiles) {
    TRUserDataDAO::setCommitInterruptionForTesting([] { return true; });
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(
        nullptr, [](TRUserDataDAO& dao, KSError* e) { return change(dao, "new", e); }));
    // The interruption is static and would also cut short later commits, so it is cleared before
    // the store is used again.
    TRUserDataDAO::setCommitInterruptionForTesting({});
    // The folder's journal is still there, as after a crash.
    ASSERT_TRUE(KSItemExistAtPath(folder().transactionDirPath()));

    // Opening finds the leftover journal and must finish the job: keep the new files, because
    // their row was committed, and remove the journal.
    reopenStore();
    expectChanged("new");
}

TEST_F(StoreRunnerTest, CrashBeforeTheDatabaseCommitRollsBackRowsAndFiles) {
    // A copy of the files taken while a transaction is open is what a crash
    // at that moment leaves behind.
    std::string crashLibrary = platform::paths::join(testHome(), "crash");
    // The live transaction goes on to commit normally after the copy, so the same change ends up
    // kept in the original and undone in the copy.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        EXPECT_TRUE(change(dao, "new", e));
        fs::copy(TRUserDataDAO::libraryFolderPath(), crashLibrary, fs::copy_options::recursive);
        return true;
    }));
    expectChanged("new");

    // Opens the copy as a separate store beside the shared one. Opening alone has to perform the
    // recovery, as no runner is called on it before the checks.
    auto crashed = TRUserDataDAO::initWithDatabaseLibraryFullPathFlags(
        crashLibrary, TRUserDataDAO::kOpenFlagsShared);
    ASSERT_TRUE(crashed);
    std::string crashFolder = crashed->dirManager()->dirPath();
    // The row never reached a commit in the copy, so the folder's journal must be undone as well:
    // new.txt disappears and 1.txt gets its old bytes back.
    EXPECT_FALSE(crashed->sqliteDB()->queryExist("SELECT 1 FROM t_tag WHERE tag = 'new'"));
    EXPECT_FALSE(KSFileExistAtPath(platform::paths::join(crashFolder, "file/new.txt")));
    EXPECT_EQ("old", readFile(platform::paths::join(crashFolder, "file/1.txt")));
    EXPECT_FALSE(KSItemExistAtPath(crashed->dirManager()->transactionDirPath()));
}

// Shows that isLocked() reports explicit locks and not the hold a transaction has. Code that asks
// isLocked() inside a transaction gets false even though other threads are kept out.
TEST_F(StoreRunnerTest, TransactionsTakeTheLockWithoutCountingIt) {
    EXPECT_FALSE(dao_->isLocked());
    // Access and read locks nest on one thread and are counted together: after two locks, the
    // first unlock still leaves the store locked and the second frees it.
    dao_->lockForAccess();
    dao_->lockForRead();
    EXPECT_TRUE(dao_->isLocked());
    dao_->unlockForRead();
    EXPECT_TRUE(dao_->isLocked());
    dao_->unlockForAccess();
    EXPECT_FALSE(dao_->isLocked());

    ASSERT_TRUE(dao_->beginTransaction());
    EXPECT_TRUE(dao_->inTransaction());
    EXPECT_FALSE(dao_->isLocked());
    // Store transactions do not nest; the refused begin leaves the open one.
    EXPECT_FALSE(dao_->beginTransaction());
    EXPECT_TRUE(dao_->inTransaction());
    EXPECT_TRUE(dao_->commit());
    EXPECT_FALSE(dao_->inTransaction());
    // With no transaction open, commit and rollback both answer false, so a stray call is reported
    // instead of passing as success.
    EXPECT_FALSE(dao_->commit());
    EXPECT_FALSE(dao_->rollback());

    // Released: another thread gets the lock.
    bool ran = false;
    // If the transaction had kept the lock, this thread would wait in its runner and the join
    // below would not return.
    std::thread other([&] { TRUserDataDAO::queryWithBlock([&](TRUserDataDAO&) { ran = true; }); });
    other.join();
    EXPECT_TRUE(ran);
}

TEST_F(StoreRunnerTest, RunnersHandTheSharedStoreAndTheCallbacksAnswer) {
    TRUserDataDAO* seen = nullptr;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& d) {
        seen = &d;
        EXPECT_TRUE(d.isLocked());
    });
    EXPECT_EQ(&*dao(), seen);
    // With false the runner hands over the store without taking the lock, so a callback run this
    // way may not read the connection unless the lock is held by other means.
    TRUserDataDAO::queryWithLockBlock(false, [&](TRUserDataDAO& d) { EXPECT_FALSE(d.isLocked()); });
    KSError error;
    // The access runner passes on both the callback's answer and the error it wrote, unchanged.
    EXPECT_FALSE(TRUserDataDAO::accessWithBlock(&error, [](TRUserDataDAO&, KSError* e) {
        *e = KSError("test", 3);
        return false;
    }));
    EXPECT_EQ("test", error.domain());
    EXPECT_EQ(TRItemStore::sharedDAO(), dao_);
}

// Four threads make 20 updates apiece, so 80 tags must be stored at the end. After its own update
// a thread reads back the whole table, including the other threads' rows, and looks for a row
// without its file.
TEST_F(StoreRunnerTest, RunnersOnManyThreadsEachSeeWholeTransactions) {
    constexpr int kThreads = 4;
    constexpr int kRuns = 20;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &torn] {
            for (int i = 0; i < kRuns; ++i) {
                // Thread and run number make the tag unique, such as t2-7, so no two updates
                // create the same row or file. They do all overwrite file/1.txt.
                std::string tag = KSFormat("t%d-%d", t, i);
                EXPECT_TRUE(TRUserDataDAO::updateWithBlock(
                    nullptr, [&](TRUserDataDAO& dao, KSError* e) { return change(dao, tag, e); }));
                // Every committed tag has its file: a reader never sees one
                // without the other.
                TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                    // Leaves out the tag from SetUp, whose text is old but whose file is 1.txt; it
                    // would be counted as torn.
                    auto rs = dao.sqliteDB()->executeQuery("SELECT tag FROM t_tag WHERE id > 1");
                    while (rs && rs->next()) {
                        std::string path = platform::paths::join(
                            dao.dirManager()->dirPath(),
                            "file/" + rs->stringForColumnIndex(0).value_or("") + ".txt");
                        if (!KSFileExistAtPath(path))
                            ++torn;
                    }
                });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_EQ(uint64_t(kThreads * kRuns), countOf("SELECT COUNT(*) FROM t_tag WHERE id > 1"));
}

// ---- The lock guards the shared connection ----

namespace {

// A read that touches the shared store's connection, by each of the ways
// code reaches it: a store read, the connection's query worker, and a
// statement prepared and stepped on the connection's handle directly (as
// the store's batched readers do). Each answers the name of the folder.
struct ConnectionRead {
    // Added to failure messages, since the same checks run for several reads in a loop.
    const char* name;
    std::function<std::string(TRUserDataDAO&, uint64_t folderID)> read;
};

// Goes around the connection's wrapper, so the check of the lock must sit where a bare prepare or
// step on the handle also meets it. A failed step or a missing row gives an empty name.
std::string nameOfStatementOnHandle(TRUserDataDAO& store, uint64_t folderID) {
    sqlite3_stmt* statement = nullptr;
    std::string name;
    if (sqlite3_prepare_v2(store.sqliteDB()->sqliteHandle(), "SELECT name FROM t_item WHERE id = ?",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_int64(statement, 1, int64_t(folderID)) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // Runs on the failure paths too, and finalizing a null statement is harmless. The name has
    // been copied into a string before this, because SQLite frees the column text with the
    // statement.
    sqlite3_finalize(statement);
    return name;
}

// The list is built at the first call and kept for the life of the process, so the returned
// reference stays valid.
const std::vector<ConnectionRead>& connectionReads() {
    static const std::vector<ConnectionRead> reads = {
        {"store read",
         [](TRUserDataDAO& store, uint64_t folderID) {
             // A missing item becomes an empty string, so a failed read shows as a wrong name in
             // the test rather than a null dereference.
             auto item = store.itemOfIDWithDetail(folderID, true, nullptr);
             return item ? item->title().value_or("") : std::string();
         }},
        {"query worker",
         [](TRUserDataDAO& store, uint64_t folderID) {
             return store.sqliteDB()
                 ->queryString("SELECT name FROM t_item WHERE id = ?", folderID)
                 .value_or("");
         }},
        {"statement on the handle", nameOfStatementOnHandle},
    };
    return reads;
}

// A stored folder of the user root; its id.
uint64_t addFolderNamed(const std::string& name) {
    // The item is shared with the callback, so the id it receives when it is stored can be read
    // from this same object after the commit.
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(name);
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(folder, TRUserCategoryIDUserRoot, e);
    }));
    return folder->itemID();
}

// Death tests match this against the program's error output. The SQL of the offending statement
// follows it, which the last death test uses to name the exact query.
constexpr const char* kUnheldUse = "does not hold its owner's lock, at: ";

} // namespace

// Runs the work on a thread of its own and waits for it, as a worker of the
// program (a share's connection, an icon loader) would run it.
template <typename Work> void onWorkerThread(const Work& work) {
    // The join makes it fine for the work to capture locals by reference, and it keeps the calling
    // thread blocked for as long as the work runs.
    std::thread worker(work);
    worker.join();
}

// Use of the shared connection by a thread that neither holds nor borrows the lock must end the
// process with a message. Three situations are tried for each way of reading, then a result set
// that outlives its lock.
TEST_F(StoreTest, ReadsOfTheSharedConnectionWithoutTheLockEndTheProgram) {
    // Without the check compiled in, the reads would simply succeed and the death tests would
    // fail.
    if (!KSSqliteDatabase::checksUse())
        GTEST_SKIP() << "this build does not check the connection's use";
    // In this style each death test starts the test program afresh and runs up to the statement
    // under test, instead of continuing in a bare fork. That suits statements that start threads
    // and wait on locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint64_t folderID = addFolderNamed("Walks");
    ASSERT_NE(0u, folderID);
    for (const ConnectionRead& c : connectionReads()) {
        // A worker that holds nothing.
        EXPECT_DEATH(onWorkerThread([&] { c.read(*dao_, folderID); }), kUnheldUse) << c.name;
        // The main thread while another thread holds the lock: the lock is
        // not this thread's.
        EXPECT_DEATH(
            {
                std::promise<void> taken;
                std::thread holder([&] {
                    // The promise is fulfilled after the lock is taken, so the main thread's read
                    // cannot start before the other thread holds it.
                    dao_->lockForAccess();
                    taken.set_value();
                    // Keeps the lock held while the read is made. The process ends at the read, so
                    // the hour is not waited out.
                    std::this_thread::sleep_for(std::chrono::hours(1));
                });
                taken.get_future().wait();
                c.read(*dao_, folderID);
            },
            kUnheldUse)
            << c.name;
        // A worker for a caller that holds nothing: the caller's wait lends
        // no lock.
        EXPECT_DEATH(
            {
                const std::thread::id caller = std::this_thread::get_id();
                onWorkerThread([&] {
                    // Names the waiting caller, which is what enables borrowing. Here that caller
                    // holds nothing, so the read must still be refused.
                    KSWaitingCaller::Scope acting(caller);
                    c.read(*dao_, folderID);
                });
            },
            kUnheldUse)
            << c.name;
    }
    // A result set stepped after the lock that opened it was given back.
    EXPECT_DEATH(onWorkerThread([&] {
                     std::shared_ptr<KSSqliteResultSet> rs;
                     // Opening the query inside the runner is allowed. The result set is then
                     // carried out of it, and stepping it reads the connection after the lock is
                     // gone, so the check has to be made per step and not just when the query is
                     // opened.
                     TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& store) {
                         rs = store.sqliteDB()->executeQuery("SELECT id FROM t_item");
                     });
                     rs->next();
                 }),
                 "does not hold its owner's lock, at: SELECT id FROM t_item");
}

// The permitted counterpart: the same reads answer in a runner, under a lock taken by hand, in a
// transaction, and in a runner on another thread.
TEST_F(StoreTest, ReadsOfTheSharedConnectionUnderTheLockAnswer) {
    const uint64_t folderID = addFolderNamed("Walks");
    // Python reads the file through its own connection, so the expected name does not depend on
    // the code under test. Its print adds a newline, which is why the comparisons below append
    // one.
    const std::string name =
        pythonOverStore(KSFormat("print(sqlite3.connect(path).execute("
                                 "'SELECT name FROM t_item WHERE id = %llu').fetchone()[0])\n",
                                 (unsigned long long)folderID));
    ASSERT_EQ("Walks\n", name);
    for (const ConnectionRead& c : connectionReads()) {
        std::string read;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& store) { read = c.read(store, folderID); });
        EXPECT_EQ(name, read + "\n") << c.name << " in a runner";
        dao_->lockForRead();
        EXPECT_EQ(name, c.read(*dao_, folderID) + "\n") << c.name << " under lockForRead";
        dao_->unlockForRead();
        // The read passes although isLocked() is false in a transaction: the check looks at who
        // holds the lock, not at the count.
        ASSERT_TRUE(dao_->beginTransaction());
        EXPECT_EQ(name, c.read(*dao_, folderID) + "\n") << c.name << " in a transaction";
        EXPECT_TRUE(dao_->rollback());
        // Another thread's runner, while this thread holds nothing.
        std::thread other([&] {
            TRUserDataDAO::queryWithBlock(
                [&](TRUserDataDAO& store) { read = c.read(store, folderID); });
        });
        other.join();
        EXPECT_EQ(name, read + "\n") << c.name << " on another thread";
    }
}

// A synchronous parse delivers on a thread of its own while its caller
// waits: a caller holding the store's lock lends it to that thread (taking
// it there would wait for the caller forever), and a caller holding nothing
// leaves the thread to take it as any worker does.
TEST_F(StoreTest, AWorkerForAWaitingCallerBorrowsTheCallersLock) {
    const uint64_t folderID = addFolderNamed("Walks");
    // Taken outside the worker, because inside it the same call would give the worker's own id.
    const std::thread::id caller = std::this_thread::get_id();
    for (const ConnectionRead& c : connectionReads()) {
        std::string direct, inRunner;
        // The transaction is what gives the caller the lock it will lend; it stays open while the
        // worker runs.
        ASSERT_TRUE(dao_->beginTransaction());
        onWorkerThread([&] {
            KSWaitingCaller::Scope acting(caller);
            // Two uses of the borrowed lock: a direct read, which must pass the check, and a
            // runner, which must not wait for the caller that is itself waiting for this thread.
            direct = c.read(*dao_, folderID);
            TRUserDataDAO::queryWithBlock(
                [&](TRUserDataDAO& store) { inRunner = c.read(store, folderID); });
        });
        // The thread that began the transaction also ends it; the borrowing thread must not have
        // released the lock on its behalf.
        EXPECT_TRUE(dao_->rollback());
        EXPECT_EQ("Walks", direct) << c.name << " borrowed";
        EXPECT_EQ("Walks", inRunner) << c.name << " in a runner, borrowed";
        // The lock given back whole: another thread takes it at once.
        std::future<void> taken = std::async(
            std::launch::async, [] { TRUserDataDAO::queryWithBlock([](TRUserDataDAO&) {}); });
        ASSERT_EQ(std::future_status::ready, taken.wait_for(std::chrono::seconds(10))) << c.name;
        // The caller holds nothing now, so naming it lends nothing and the runner has to take the
        // lock for itself.
        onWorkerThread([&] {
            KSWaitingCaller::Scope acting(caller);
            TRUserDataDAO::queryWithBlock(
                [&](TRUserDataDAO& store) { inRunner = c.read(store, folderID); });
        });
        EXPECT_EQ("Walks", inRunner) << c.name << " in a runner of its own";
    }
}

// ---- Building, opening and versions ----

class StoreOpenTest : public ::testing::Test {
protected:
    // The identifier must be configured before a store is built, because building reconciles it
    // with the one in the file.
    void SetUp() override {
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string(kStoreTestDeviceID));
    }
    // The shared store is static, so one left behind would be seen by the next test.
    void TearDown() override { TRUserDataDAO::destorySharedDAO(); }

    static bool build(KSError* error = nullptr) { return TRUserDataDAO::buildSharedDAO(error); }
    static std::string dbPath() { return TRUserDataDAO::databaseFilePath(); }
    // Counts four particular ids under parent 20, so 4 means that they are all present. A failed
    // query gives 0 and cannot be taken for success.
    static uint64_t fixedCategoryCount() {
        return TRUserDataDAO::sharedDAO()->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_item WHERE parent_id = 20 AND id IN (1, 3, 4, 9)");
    }
};

TEST_F(StoreOpenTest, NewStoreLivesInTheLibraryFolderWithItsCategoriesAndSubFolders) {
    // Both paths are known before a store exists, which lets other tests place their own file
    // there and then build.
    EXPECT_EQ(
        platform::paths::join(platform::paths::library(), "com.kesora.tervio/database/data.sdb"),
        dbPath());
    EXPECT_EQ(platform::paths::join(platform::paths::library(), "com.kesora.tervio/datafile"),
              TRUserDataDAO::extendFolderPath());
    KSError error;
    ASSERT_TRUE(build(&error)) << error.description();
    auto dao = TRUserDataDAO::sharedDAO();
    EXPECT_TRUE(dao->ready());
    EXPECT_FALSE(dao->updating());
    EXPECT_EQ(TRItemStore::sharedDAO(), dao);
    EXPECT_EQ(4u, fixedCategoryCount());
    for (const char* sub : {"item", "image", "file"})
        EXPECT_TRUE(
            KSDirectoryExistAtPath(platform::paths::join(TRUserDataDAO::extendFolderPath(), sub)));
    EXPECT_EQ("2.8.14", dao->currentVersion());
    EXPECT_FALSE(dao->needVersionUpdate());

    // The local dao still refers to the store here, yet both shared accessors must already be
    // empty.
    TRUserDataDAO::destorySharedDAO();
    EXPECT_FALSE(TRUserDataDAO::sharedDAO());
    EXPECT_FALSE(TRItemStore::sharedDAO());
}

TEST_F(StoreOpenTest, EmptyFileCountsAsNew) {
    fs::create_directories(fs::path(dbPath()).parent_path());
    // Leaves a file of zero bytes. It exists, so a test for existence alone would treat it as an
    // old store and skip creating the tables.
    std::ofstream(dbPath()).close();
    ASSERT_EQ(0u, KSFileSizeAtPath(dbPath()));
    ASSERT_TRUE(build());
    EXPECT_EQ(4u, fixedCategoryCount());
}

// A file that the failed build itself created must not remain, or the next build would find it and
// take it for an existing store.
TEST_F(StoreOpenTest, NewFileWhoseSchemaCannotBeWrittenIsRemoved) {
    // A folder where SQLite's rollback journal would go makes every write fail.
    fs::create_directories(dbPath() + "-journal");
    KSError error;
    EXPECT_FALSE(build(&error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(TRUserDataDAO::sharedDAO());
    EXPECT_FALSE(TRItemStore::sharedDAO());
    EXPECT_FALSE(KSItemExistAtPath(dbPath()));
}

TEST_F(StoreOpenTest, FileThatCannotBeOpenedLeavesNoSharedStore) {
    fs::create_directories(dbPath());
    // An entry inside keeps a plain remove from clearing the folder, so the path stays blocked for
    // the whole build.
    fs::create_directories(dbPath() + "/x");
    KSError error;
    EXPECT_FALSE(build(&error));
    EXPECT_EQ(TRUserDataDAOErrorDomain, error.domain());
    EXPECT_FALSE(TRUserDataDAO::sharedDAO());
}

TEST_F(StoreOpenTest, OpenFlagsNeverCreateAndAStoreWithoutFolderHasNoTransactions) {
    std::string missing = platform::paths::join(testHome(), "missing.sdb");
    // The shared flags must not let SQLite create a file: a mistyped path gives no store and
    // leaves nothing on disk.
    EXPECT_FALSE(TRUserDataDAO::initWithDBFilePathExtendFilePathFlags(
        missing, std::nullopt, TRUserDataDAO::kOpenFlagsShared));
    EXPECT_FALSE(KSItemExistAtPath(missing));

    std::string path = platform::paths::join(testHome(), "only.sdb");
    makeDatabaseWithPython(path, "CREATE TABLE t_tag(id INTEGER PRIMARY KEY, tag TEXT);");
    // A store opened from a database alone has no folder manager. It can be queried, but it
    // refuses store transactions, and the refusal must leave SQLite in autocommit mode.
    auto only =
        TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(path, TRUserDataDAO::kOpenFlagsReadWrite);
    ASSERT_TRUE(only);
    EXPECT_FALSE(only->dirManager());
    EXPECT_FALSE(only->beginTransaction());
    EXPECT_FALSE(only->inTransaction());
    EXPECT_TRUE(sqlite3_get_autocommit(only->sqliteDB()->sqliteHandle()));
    // The refused begin left the lock free.
    std::thread other([&] {
        only->lockForAccess();
        only->unlockForAccess();
    });
    other.join();
}

// Damage is treated differently from a file that cannot be opened: the build fails, but a store
// object stays available so that its malformed state can be asked for.
TEST_F(StoreOpenTest, DamagedFileKeepsTheSharedStoreForTheRepair) {
    ASSERT_TRUE(build());
    TRUserDataDAO::destorySharedDAO();
    {
        // Overwrite the schema page after the file header.
        std::fstream file(dbPath(), std::ios::in | std::ios::out | std::ios::binary);
        // The first 100 bytes are the SQLite header, which stays intact so the file is still
        // recognised as a database. The garbage covers bytes 100 to 2099, where the schema's page
        // content begins. Opening the stream for both reading and writing keeps the rest of the
        // file.
        file.seekp(100);
        std::string garbage(2000, '\x5a');
        file.write(garbage.data(), std::streamsize(garbage.size()));
    }
    KSError error;
    EXPECT_FALSE(build(&error));
    EXPECT_EQ("KSSqliteDatabaseError", error.domain());
    EXPECT_EQ(7, error.code());
    auto dao = TRUserDataDAO::sharedDAO();
    // The two accessors differ on purpose of use: this one still gives the damaged store, while
    // TRItemStore's gives none.
    ASSERT_TRUE(dao);
    EXPECT_TRUE(dao->diskImageIsMalformed());
    EXPECT_FALSE(dao->ready());
    // Its connection is closed: runners refuse instead of reaching it.
    EXPECT_FALSE(TRItemStore::sharedDAO());
    bool called = false;
    KSError runnerError;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&runnerError, [&](TRUserDataDAO&, KSError*) {
        called = true;
        return true;
    }));
    // The query runner has no answer or error to give, so without a usable store it silently skips
    // the callback; the update runner reports the missing store through its error.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(TRUserDataDAOErrorNoStore, runnerError.code());
}

TEST_F(StoreOpenTest, OlderFileOpensUnchangedAndAsksForTheUpgrade) {
    makeDatabaseWithPython(dbPath(), "CREATE TABLE t_item(id INTEGER PRIMARY KEY, name TEXT);"
                                     "CREATE TABLE t_version(version TEXT, previous TEXT, "
                                     "update_date Double);"
                                     "INSERT INTO t_version VALUES ('2.6.1', '2.5.0', 1.5);"
                                     "INSERT INTO t_item VALUES (10001, 'Well');");
    // The bytes are compared before and after, so opening may not write anything to an older file,
    // not even the device identifier that SetUp has configured.
    std::string before = readFile(dbPath());
    ASSERT_FALSE(before.empty());
    KSError error;
    ASSERT_TRUE(build(&error)) << error.description();
    auto dao = TRUserDataDAO::sharedDAO();
    EXPECT_EQ("2.6.1", dao->currentVersion());
    EXPECT_TRUE(dao->needVersionUpdate());
    // Drops the test's own reference first, so that destroying the shared store releases the last
    // one held here before the file is compared.
    dao.reset();
    TRUserDataDAO::destorySharedDAO();
    EXPECT_EQ(before, readFile(dbPath()));
}

TEST_F(StoreOpenTest, VersionsCompareByComponents) {
    std::string path = platform::paths::join(testHome(), "versions.sdb");
    // The rows tell three orders apart. By components 2.6.10 is highest, since 10 exceeds 9; as
    // text 2.6.9 would win, and it is also the latest by date. The row without a version must be
    // passed over.
    makeDatabaseWithPython(path, "CREATE TABLE t_version(version TEXT, previous TEXT, "
                                 "update_date Double);"
                                 "INSERT INTO t_version VALUES ('2.6.5', NULL, 1);"
                                 "INSERT INTO t_version VALUES ('2.6.10', NULL, 2);"
                                 "INSERT INTO t_version VALUES (NULL, NULL, 3);"
                                 "INSERT INTO t_version VALUES ('2.6.9', NULL, 4);");
    auto dao =
        TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(path, TRUserDataDAO::kOpenFlagsReadWrite);
    ASSERT_TRUE(dao);
    EXPECT_EQ("2.6.10", dao->currentVersion());
    EXPECT_TRUE(dao->needVersionUpdate());
}

TEST_F(StoreOpenTest, NeedVersionUpdateCases) {
    struct Case {
        const char* name;
        const char* statements;
        std::string version;
        bool needsUpdate;
    };
    const char* versionTable =
        "CREATE TABLE t_version(version TEXT, previous TEXT, update_date Double);";
    const char* metadataTable =
        "CREATE TABLE t_metadata(name TEXT PRIMARY KEY, value TEXT, update_date Double);";
    // The version 2.8.9 is older than 2.8.14 because 9 is less than 14, though it sorts higher as
    // text. The shorter 2.9 is newer, decided at the second component. With a metadata table but
    // no version row the version is empty, and no update is asked for.
    const Case cases[] = {
        {"current", "INSERT INTO t_metadata VALUES ('version', '2.8.14', 0);", "2.8.14", false},
        {"older", "INSERT INTO t_metadata VALUES ('version', '2.8.9', 0);", "2.8.9", true},
        {"newer", "INSERT INTO t_metadata VALUES ('version', '2.9', 0);", "2.9", false},
        {"no version row, no fall-back to t_version",
         "INSERT INTO t_version VALUES ('2.6.1', NULL, 0);", "", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a file of its own, v0.sdb to v3.sdb, so tables from one case
        // cannot collide with the next.
        std::string path = platform::paths::join(testHome(), KSFormat("v%d.sdb", n++));
        makeDatabaseWithPython(path, std::string(versionTable) + metadataTable + c.statements);
        auto dao = TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(
            path, TRUserDataDAO::kOpenFlagsReadWrite);
        ASSERT_TRUE(dao);
        EXPECT_EQ(c.version, dao->currentVersion());
        EXPECT_EQ(c.needsUpdate, dao->needVersionUpdate());
    }
    // Without t_version an update is needed even though the metadata names the current version,
    // 2.8.14. This is why the cases above create both tables.
    std::string path = platform::paths::join(testHome(), "noversiontable.sdb");
    makeDatabaseWithPython(path, std::string(metadataTable) +
                                     "INSERT INTO t_metadata VALUES ('version', '2.8.14', 0);");
    auto dao =
        TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(path, TRUserDataDAO::kOpenFlagsReadWrite);
    ASSERT_TRUE(dao);
    EXPECT_TRUE(dao->needVersionUpdate());
}

TEST_F(StoreOpenTest, DeviceIdentifierIsReconciledBothWays) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> configured;
        std::optional<std::string> storedAfter;
        std::optional<std::string> configuredAfter;
    };
    // A nonempty configured identifier wins and is written to the file; an empty or absent one is
    // filled from the file. With A stored and B configured both end as B, while A stored and
    // nothing configured gives A on both sides.
    const Case cases[] = {
        {"file supplies a fresh installation", "A", "", "A", "A"},
        {"file supplies a missing identifier", "A", std::nullopt, "A", "A"},
        {"installation stamps its identifier", "A", "B", "B", "B"},
        {"installation stamps a file without one", std::nullopt, "B", "B", "B"},
        {"equal identifiers", "B", "B", "B", "B"},
    };
    // The cases share this one database. That works because each sets both the stored and the
    // configured side before it rebuilds, so nothing carries over from the case before.
    ASSERT_TRUE(build());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dao = TRUserDataDAO::sharedDAO();
        // An absent identifier is made by deleting its row, which is not the same as storing an
        // empty text.
        if (c.stored)
            ASSERT_TRUE(dao->setUniqueDeviceID(c.stored, nullptr));
        else
            ASSERT_TRUE(dao->sqliteDB()->executeUpdate(
                "DELETE FROM t_metadata WHERE name = 'unique_device_id'"));
        dao.reset();
        TRUserDataDAO::destorySharedDAO();
        // Set while no store is open, so that the following build meets exactly this pair of
        // values.
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(c.configured);
        ASSERT_TRUE(build());
        EXPECT_EQ(c.configuredAfter, TRConfigurationsDAO::sharedDAO().uniqueDeviceID());
        EXPECT_EQ(c.storedAfter,
                  TRUserDataDAO::sharedDAO()->sqliteDB()->queryString(
                      "SELECT value FROM t_metadata WHERE name = 'unique_device_id'"));
    }
}
