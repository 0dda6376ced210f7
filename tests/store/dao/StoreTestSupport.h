#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/files/TRUserDataDirManager.h"
#include "support/HeldSharedStore.h"
#include "support/PythonSession.h"
#include "support/TestHome.h"

namespace tervio::test {

// The device identifier the store fixtures configure.
inline constexpr const char* kStoreTestDeviceID = "7";

// A fresh shared store in the test's home: a new database file with the
// schema and the fixed categories, and its attached-file folder. The
// configured device identifier is kStoreTestDeviceID.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string(kStoreTestDeviceID));
        buildStore();
    }
    void TearDown() override {
        TRUserDataDAO::setCommitInterruptionForTesting({});
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
    }

    void buildStore() {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        dao_ = TRUserDataDAO::sharedDAO();
        ASSERT_TRUE(dao_);
    }
    // Closes the shared store and opens the same files again, as a new start
    // of the program would.
    void reopenStore() {
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
        buildStore();
    }

    // The store and its connection held for one expression, as the
    // program's readers hold them (`dao()->call(...)`): the connection lets
    // no thread use it without the store's lock.
    HeldSharedStore dao() { return HeldSharedStore(dao_); }
    HeldSharedDB db() { return HeldSharedDB(dao_); }
    TRUserDataDirManager& folder() { return *dao_->dirManager(); }

    uint64_t countOf(const std::string& sql) {
        return db()->queryUnsignedIntegerWithDefaultValueSql(UINT64_MAX, sql);
    }
    // A statement the test needs done, outside any runner.
    void exec(const std::string& sql) { ASSERT_TRUE(db()->executeUpdate(sql)) << sql; }

    std::shared_ptr<TRUserDataDAO> dao_;
};

// What python3's sqlite3 prints for the program run over the store's file
// (the file's path is in the variable `path`), by the one python3 session
// of the test program.
inline std::string pythonOverStore(const std::string& program) {
    return runPythonInSharedSession("import sqlite3, sys\npath = sys.stdin.read()\n" + program,
                                    TRUserDataDAO::databaseFilePath());
}

// Every table of the store, each row with its columns but the dates, in a
// fixed order, and every index with the statement that made it.
inline constexpr const char* kStoreDumpProgram =
    "c = sqlite3.connect(path)\n"
    "out = []\n"
    "for (t,) in c.execute(\"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY "
    "name\"):\n"
    "    cols = [r[1] for r in c.execute('PRAGMA table_info(\"%s\")' % t)]\n"
    "    keep = [x for x in cols if not x.endswith('_date')]\n"
    "    sel = ', '.join('\"%s\"' % x for x in keep)\n"
    "    rows = c.execute('SELECT %s FROM \"%s\"' % (sel, t)).fetchall()\n"
    "    rows = sorted(rows, key=repr)\n"
    "    out.append('%s %d' % (t, len(rows)))\n"
    "    out.extend(repr(r) for r in rows)\n"
    "out.extend(repr(r) for r in c.execute(\"SELECT name, sql FROM sqlite_master WHERE type = "
    "'index' ORDER BY name\"))\n"
    "print('\\n'.join(out))\n";

} // namespace tervio::test
