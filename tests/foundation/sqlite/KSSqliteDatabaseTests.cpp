/*
 * Pins down the behaviour of the SQLite connection wrapper: opening, argument binding, error
 * reporting, transactions, lock waits, closing and statement reuse. A typical test opens a file,
 * runs statements through the update and query families, and reads back through result sets or the
 * query helpers. Where the stored form matters, Python reads the same file independently. Failures
 * are observed along two routes, the KSError the call fills in and the fixture's log, whose exact
 * texts are part of what is checked. Tests call clearLog() before a check when an earlier message
 * could satisfy it.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "SqliteTestSupport.h"

namespace {

using platform::Array;
using platform::Value;
using sqlite_test::SqliteTest;

class SqliteDatabase : public SqliteTest {};

// Turns an absent reason into visible text, so a comparison with an expected reason fails readably
// instead of touching an empty optional.
std::string reason(const KSError& e) {
    return e.localizedFailureReason().value_or("<none>");
}

TEST_F(SqliteDatabase, OpenWithFlagsNeedsAnExistingFilePlainOpenCreatesIt) {
    std::string file = path("missing.sdb");
    // Creating the object does not touch the disk; only the open calls below do, which is why the
    // file can still be missing afterwards.
    auto db = KSSqliteDatabase::databaseWithPath(file);
    // Without SQLITE_OPEN_CREATE in the flags, SQLite reports a missing file instead of making
    // one.
    EXPECT_FALSE(db->openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX));
    // READWRITE is 2 and FULLMUTEX is 65536, together 65538. Later tests pass the plain number.
    EXPECT_EQ(65538, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
    EXPECT_TRUE(loggedError(KSFormat("error opening!: %d, %s", SQLITE_CANTOPEN, file)));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(db->lastErrorCode(), SQLITE_CANTOPEN);
    EXPECT_FALSE(db->goodConnection());
    EXPECT_FALSE(db->openWithFlags(65538)); // still missing: fails again

    // The same object, after two failed attempts, can still be opened; plain open() creates the
    // file.
    EXPECT_TRUE(db->open());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(db->goodConnection());
    EXPECT_TRUE(db->close());
    EXPECT_FALSE(db->goodConnection());

    // The existing file now opens with the store's flags.
    auto again = KSSqliteDatabase::databaseWithPath(file);
    EXPECT_TRUE(again->openWithFlags(65538));
    EXPECT_TRUE(again->executeUpdate("CREATE TABLE t(a)"));
}

TEST_F(SqliteDatabase, CloseOfANeverOpenedConnectionAndOtherNames) {
    KSSqliteDatabase db(path("never.sdb"));
    // With no handle to close this counts as success, and it must not create the file as a side
    // effect.
    EXPECT_TRUE(db.close());
    EXPECT_FALSE(std::filesystem::exists(path("never.sdb")));

    auto memory = KSSqliteDatabase::initWithMemoryDatabase();
    EXPECT_TRUE(memory->isMemoryDatabase());
    ASSERT_TRUE(memory->open());
    EXPECT_TRUE(memory->executeUpdate("CREATE TABLE t(a)"));
    EXPECT_TRUE(memory->isTableExist("t"));

    KSSqliteDatabase temporary(std::nullopt); // SQLite's private temporary database
    ASSERT_TRUE(temporary.open());
    EXPECT_TRUE(temporary.executeUpdate("CREATE TABLE t(a)"));

    EXPECT_FALSE(KSSqliteDatabase::sqliteLibVersion().empty());
    EXPECT_EQ(KSSqliteDatabase::threadSafeMode(), sqlite3_threadsafe());
}

TEST_F(SqliteDatabase, ArgumentsBindByTheirKindAndSurviveTheirTemporaries) {
    auto db = openDatabase();
    // Column x has no declared type on purpose: SQLite then applies no conversion, so typeof(x)
    // shows the kind that was really bound. A declared TEXT or INTEGER could hide a wrong binding.
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE v(id INTEGER PRIMARY KEY, x)"));
    // 2^63 + 5 is too large for SQLite's signed 64-bit integer. Its bits are stored as -2^63 + 5,
    // which is the -9223372036854775803 expected for row 6.
    const uint64_t big = (uint64_t(1) << 63) + 5;
    // The explicit length keeps the zero and the "b" after it; built from the literal alone, the
    // string would end after "a".
    const std::string withNul("a\0b", 3);
    const Value values[] = {Value(true),
                            Value(int8_t(-7)),
                            Value(int16_t(300)),
                            Value(int32_t(-70000)),
                            Value(int64_t(1) << 40),
                            Value(big),
                            Value(1.5f),
                            Value(2.25),
                            Value(withNul),
                            Value(platform::Bytes{0, 1, 0, 2}),
                            Value(platform::Bytes{}),
                            Value(),
                            Value(platform::Date{1700000000.5})};
    // Raised before each insert, so the first value gets id 1 and the array order gives the row
    // numbers 1 to 13 used in the expected listing.
    int id = 0;
    for (const auto& v : values)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO v(id, x) VALUES(?, ?)", ++id, v)) << id;
    // Text and bytes made for the call alone.
    ASSERT_TRUE(db->executeUpdate("INSERT INTO v(id, x) VALUES(?, ?)", 100,
                                  std::string(3000, 'q') + "end"));
    // The same question for the array form, with a 5000-byte blob that exists only as part of this
    // call's argument.
    ASSERT_TRUE(db->executeUpdateWithArguments("INSERT INTO v(id, x) VALUES(?, ?)",
                                               Array{101, platform::Bytes(5000, 0xAB)}));
    db->close();

    // An independent reader sees integers for Booleans and for the unsigned
    // value, whole texts and blobs past their NULs, and a real empty blob.
    std::string seen = python("c = sqlite3.connect(sys.argv[0].replace('check.py','test.sdb'))\n"
                              "for i, t, x in c.execute('select id, typeof(x), x from v order by "
                              "id'):\n"
                              "    print(i, t, len(x) if t in ('blob','text') else x)");
    // Rows 11 and 12 are the pair to watch: empty bytes must arrive as a blob of length 0, while
    // an empty Value becomes null. Row 13 shows that a date is stored as a real number with its
    // half second kept, and row 9 counts three characters because the zero does not end the text.
    EXPECT_EQ(seen, "1 integer 1\n2 integer -7\n3 integer 300\n4 integer -70000\n"
                    "5 integer 1099511627776\n6 integer -9223372036854775803\n7 real 1.5\n"
                    "8 real 2.25\n9 text 3\n10 blob 4\n11 blob 0\n12 null None\n"
                    "13 real 1700000000.5\n100 text 3003\n101 blob 5000");

    db = openDatabase();
    // Asks for the value stored as a negative number in row 6 and reads it as unsigned, which maps
    // the same 64 bits back to 2^63 + 5.
    auto rs = db->executeQuery("select x from v where id = ?", 6);
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->unsignedIntegerForColumnIndex(0), big); // the 64 bits come back unchanged
    rs->close();
    EXPECT_EQ(db->queryString("select x from v where id = 9"), withNul);
    EXPECT_EQ(db->queryBlob("select x from v where id = 10"), (platform::Bytes{0, 1, 0, 2}));
}

TEST_F(SqliteDatabase, InListExpansionAndBindCountErrors) {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)"));
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES(?, ?)", i, KSFormat("n%d", i)));

    const std::string in3 = "select id from t where id IN (?,?,?) order by id";
    // The array is the only argument after the SQL, and its three elements fill the three
    // placeholders.
    auto rs = db->executeQuery(in3, Array{3, 5, 9});
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->getUnsignedIntegersThenClose(), (std::vector<uint64_t>{3, 5, 9}));
    // Here the outer array carries the argument list and holds a single argument, itself an array.
    // It is spread out to the same three bindings, so a nested list and a flat one give the same
    // rows.
    rs = db->executeQueryWithArguments(in3, Array{Value(Array{3, 5, 9})});
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->getIndexesThenClose(), (std::set<uint64_t>{3, 5, 9}));
    // An index set is a collection too: one placeholder per index.
    rs = db->executeQuery(in3, platform::IndexSet{9, 5, 3});
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->getIndexesThenClose(), (std::set<uint64_t>{3, 5, 9}));
    // The set spreads to 2 and 4 and "n4" follows, three bindings for three placeholders in order.
    // Only row 4 meets both conditions, so a count of 1 also shows that the name did not slip into
    // the IN list.
    rs = db->executeQuery("select count(*) from t where id IN (?,?) and name = ?",
                          platform::IndexSet{2, 4}, "n4");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 1);
    rs->close();

    // One failing call with everything it must report. `update` picks the method to run and also
    // the general description expected from the error.
    struct Case {
        const char* what;
        bool update;
        std::string sql;
        // An empty optional means no array was passed at all; the expected texts count that as
        // zero values.
        std::optional<Array> arguments;
        int64_t code;
        std::string reason;
        // Worded differently from the reason: the log has "the # of variables" and names the SQL,
        // so the two cannot share one string.
        std::string log;
    };
    const std::string up2 = "update t set name = ? where id = ?";
    const std::string q1 = "select * from t where id = ?";
    const std::string q2 = "select * from t where id = ? or id = ?";
    // Values are counted after collections have been spread out, so one array of four elements
    // reports 4, not 1. Code 3 marks a wrong count with one exception: a query given one value for
    // two placeholders reports code 1 and a fixed text as both reason and log. The same shortage
    // in an update, or a query with no values at all, stays with code 3.
    const Case cases[] = {
        {"four values for three placeholders (one array argument)", false, in3,
         Array{Value(Array{3, 5, 9, 10})}, 3,
         "The bind count [4] is not correct for the number of variables [3]",
         "DB Query:\"" + in3 +
             "\" Error: the bind count [4] is not correct for the # of "
             "variables [3]"},
        {"four indexes for three placeholders", false, in3,
         Array{Value(platform::IndexSet{3, 5, 9, 10})}, 3,
         "The bind count [4] is not correct for the number of variables [3]",
         "DB Query:\"" + in3 +
             "\" Error: the bind count [4] is not correct for the # of "
             "variables [3]"},
        {"four values for three placeholders (query)", false, in3, Array{3, 5, 9, 10}, 3,
         "The bind count [4] is not correct for the number of variables [3]",
         "DB Query:\"" + in3 +
             "\" Error: the bind count [4] is not correct for the # of "
             "variables [3]"},
        {"four values for three placeholders (update)", true,
         "update t set name = ? where id IN (?,?)", Array{"x", 1, 2, 3}, 3,
         "The bind count [4] is not correct for the number of variables [3]",
         "DB Update:\"update t set name = ? where id IN (?,?)\" Error: the bind count [4] is "
         "not correct for the # of variables [3]"},
        {"two values for one placeholder", false, q1, Array{1, 2}, 3,
         "The bind count [2] is not correct for the number of variables [1]",
         "DB Query:\"" + q1 +
             "\" Error: the bind count [2] is not correct for the # of "
             "variables [1]"},
        {"one value for two placeholders (query)", false, q2, Array{1}, 1,
         "DB Query: sqlite3_prepare_v2 throw exception.",
         "DB Query: sqlite3_prepare_v2 throw exception."},
        {"one value for two placeholders (update)", true, up2, Array{"x"}, 3,
         "The bind count [1] is not correct for the number of variables [2]",
         "DB Update:\"" + up2 +
             "\" Error: the bind count [1] is not correct for the # of "
             "variables [2]"},
        {"no array for a placeholder (query)", false, q1, std::nullopt, 3,
         "The bind count [0] is not correct for the number of variables [1]",
         "DB Query:\"" + q1 +
             "\" Error: the bind count [0] is not correct for the # of "
             "variables [1]"},
        {"no array for placeholders (update)", true, up2, std::nullopt, 3,
         "The bind count [0] is not correct for the number of variables [2]",
         "DB Update:\"" + up2 +
             "\" Error: the bind count [0] is not correct for the # of "
             "variables [2]"},
    };
    // The log is emptied for every case because several cases expect the same message.
    for (const auto& c : cases) {
        clearLog();
        // A new error for each case, so a code left from the one before cannot pass for this one.
        KSError error;
        // An update answers with a bool and a query with a pointer to its result set; both are
        // reduced to success or failure here.
        bool ok = c.update ? db->executeUpdateWithArguments(c.sql, c.arguments, &error)
                           : bool(db->executeQueryWithArguments(c.sql, c.arguments, &error));
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(error.domain(), "KSSqliteDatabaseError") << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
        EXPECT_EQ(reason(error), c.reason) << c.what;
        EXPECT_EQ(error.localizedDescription(), c.update ? "The database could not be changed."
                                                         : "The database could not be read.")
            << c.what;
        EXPECT_TRUE(loggedError(c.log)) << c.what;
    }
    // No placeholders and no array: the query runs, before its first row.
    rs = db->executeQueryWithArguments("select count(*) from t", std::nullopt);
    ASSERT_TRUE(rs);
    // A result set starts before its first row, so next() has to succeed once before a column can
    // be read.
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 10);
    // The failed statements left nothing behind that would keep the file busy.
    rs->close();
    EXPECT_TRUE(db->close());
}

TEST_F(SqliteDatabase, ConstraintViolationIsAnUpdateFailure) {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES(1, 'a')"));
    clearLog();
    KSError error;
    const std::string sql = "INSERT INTO t VALUES(?, ?)";
    // Row 1 already exists, so the statement prepares well and fails only when stepped. That path
    // gives code 5 without a failure reason; SQLite's own code 19, a constraint violation, and its
    // message appear only in the log.
    EXPECT_FALSE(db->executeUpdateWithArguments(sql, Array{1, "b"}, &error));
    EXPECT_EQ(error.code(), 5);
    EXPECT_FALSE(error.localizedFailureReason());
    EXPECT_EQ(error.localizedDescription(), "The database could not be changed.");
    EXPECT_TRUE(loggedError("DB Update:\"" + sql +
                            "\" Unknown error calling sqlite3_step (19: UNIQUE constraint "
                            "failed: t.id) eu"));
    EXPECT_TRUE(db->hadError());

    // An error already in the caller's variable is left as it was.
    KSError earlier = KSSqliteDatabaseError::errorWithCode(6);
    EXPECT_FALSE(db->executeUpdateWithArguments(sql, Array{1, "b"}, &earlier));
    EXPECT_EQ(earlier.code(), 6);

    // A refused statement: code 5 with SQLite's message, logged when asked.
    clearLog();
    // SQLite looks up table names while preparing, so this fails before any step. `error` still
    // holds code 5 without a reason from the first insert; the reason found now shows that this
    // path replaces an existing error, unlike the failed step above.
    EXPECT_FALSE(
        db->executeUpdateWithArguments("INSERT INTO nowhere VALUES(1)", std::nullopt, &error));
    EXPECT_EQ(error.code(), 5);
    EXPECT_EQ(reason(error), "no such table: nowhere");
    EXPECT_TRUE(errors().empty());
    // Until now the missing table was reported only through `error`, while the constraint failure
    // reached the log with the same setting. The switch therefore governs messages about refused
    // statements, not those about failed steps.
    db->setLogsErrors(true);
    EXPECT_FALSE(db->executeUpdate("INSERT INTO nowhere VALUES(1)"));
    EXPECT_TRUE(loggedError("DB Update:\"INSERT INTO nowhere VALUES(1)\" Error: 1 \"no such "
                            "table: nowhere\""));
    // The same missing table gives code 4 for a query and code 5 for an update, so the code tells
    // which family was called.
    EXPECT_FALSE(db->executeQueryWithArguments("select * from nowhere", std::nullopt, &error));
    EXPECT_EQ(error.code(), 4);
    EXPECT_EQ(reason(error), "no such table: nowhere");
    EXPECT_TRUE(loggedError("DB Query:\"select * from nowhere\" Error: 1 \"no such table: "
                            "nowhere\""));

    // A statement that answers a row through the update family is no failure.
    EXPECT_TRUE(db->executeUpdate("select * from t"));
    EXPECT_TRUE(db->setJournalModeWAL());
    EXPECT_EQ(db->queryString("PRAGMA journal_mode"), "wal");
}

TEST_F(SqliteDatabase, ErrorWithCodeAnswersOnlyTheMissingDataError) {
    // Walks past both ends of the codes used in these tests; all but 6 must give an empty error,
    // which converts to false.
    for (int64_t code = 0; code <= 8; ++code) {
        KSError e = KSSqliteDatabaseError::errorWithCode(code);
        EXPECT_EQ(bool(e), code == 6) << code;
    }
    KSError missing = KSSqliteDatabaseError::errorWithCode(6);
    EXPECT_EQ(missing.domain(), KSSqliteDatabaseErrorDomain);
    EXPECT_EQ(missing.localizedDescription(), "The requested data is missing from the database.");
    EXPECT_FALSE(missing.localizedFailureReason());
}

// Overwrites the b-tree part of the first page, where SQLite keeps its schema.
void damageSchemaPage(const std::string& file) {
    // Opening for both reading and writing keeps the existing content; opening for output alone
    // would empty the file.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // The first 100 bytes are the SQLite file header. They stay intact so the file is still
    // recognised as a database and the damage shows only when the schema is read.
    f.seekp(100);
    // 3996 is 4096 - 100, the rest of a 4096-byte first page.
    std::string garbage(3996, '\x5A');
    f.write(garbage.data(), std::streamsize(garbage.size()));
}

TEST_F(SqliteDatabase, MalformedImageCheck) {
    auto db = openDatabase("store.sdb");
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t_item(id INTEGER PRIMARY KEY, title TEXT)"));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t_item(title) VALUES(?)", std::string(50, 'x')));
    KSError error;
    // The check both returns its answer and keeps it, so diskImageIsMalformed() repeats the latest
    // result without a new query argument. On a sound file the error stays empty.
    EXPECT_FALSE(db->checkDiskImageIsMalformedWithError(&error));
    EXPECT_FALSE(db->diskImageIsMalformed());
    EXPECT_FALSE(error);
    // A database without the item table is no damaged one either.
    auto other = openDatabase("other.sdb");
    EXPECT_FALSE(other->checkDiskImageIsMalformedWithError(&error));
    // Closed before the file is overwritten, so this connection neither holds cached pages nor
    // writes any back.
    EXPECT_TRUE(db->close());

    damageSchemaPage(path("store.sdb"));
    // Confirms with an independent reader that the overwritten bytes produce SQLite's own
    // malformed-image message, so the check below is tested against real damage and not some other
    // failure.
    EXPECT_EQ(python("c = sqlite3.connect(sys.argv[0].replace('check.py','store.sdb'))\n"
                     "try:\n    c.execute('select * from t_item').fetchall()\n"
                     "except sqlite3.DatabaseError as e: print(e)"),
              "database disk image is malformed");

    auto damaged = KSSqliteDatabase::databaseWithPath(path("store.sdb"));
    // Opening succeeds in spite of the damage, so a successful open is no proof that the file is
    // usable; the check has to be run separately.
    ASSERT_TRUE(damaged->openWithFlags(65538));
    clearLog();
    EXPECT_TRUE(damaged->checkDiskImageIsMalformedWithError(&error));
    EXPECT_TRUE(damaged->diskImageIsMalformed());
    EXPECT_EQ(error.domain(), "KSSqliteDatabaseError");
    EXPECT_EQ(error.code(), 7);
    EXPECT_EQ(error.localizedDescription(), "The database file is damaged and cannot be used.");
    EXPECT_TRUE(
        loggedError(KSFormat("Database %@ disk image is malformed.", damaged->description())));
    // The error pointer is optional, and the answer must be the same without it.
    EXPECT_TRUE(damaged->checkDiskImageIsMalformedWithError(nullptr));
}

TEST_F(SqliteDatabase, TransactionsCommitAndRollBack) {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(a)"));
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->inTransaction());
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES(1)"));
    EXPECT_EQ(db->lastInsertRowId(), 1);
    EXPECT_EQ(db->changes(), 1);
    // The insert had already been reported through changes() and the row id; the rollback must
    // still take it back, as the count of 0 below shows.
    ASSERT_TRUE(db->rollback());
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->queryCountInTable("t"), 0u);

    ASSERT_TRUE(db->beginDeferredTransaction());
    EXPECT_TRUE(db->inTransaction());
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES(2)"));
    ASSERT_TRUE(db->commit());
    EXPECT_FALSE(db->inTransaction());
    // Another connection sees only committed data. It finds the 2 from the committed transaction
    // and no trace of the 1 that was rolled back.
    EXPECT_EQ(python("c = sqlite3.connect(sys.argv[0].replace('check.py','test.sdb'))\n"
                     "print(c.execute('select a from t').fetchall())"),
              "[(2,)]");
    // A commit without a transaction fails and leaves the flag alone.
    EXPECT_FALSE(db->commit());
}

TEST_F(SqliteDatabase, VacuumReportsSuccessAndSqlitesMessage) {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(a)"));
    KSError error;
    EXPECT_TRUE(db->vacuumWithError(&error));
    // Success is recorded as an ordinary event, not an error, and as the last one, so the test
    // looks at the end of the list.
    auto e = events();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), KSFormat("Vacuum user database(%@) succeed!", path("test.sdb")));

    // SQLite refuses VACUUM while a transaction is open, which gives a dependable way to make the
    // call fail.
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_FALSE(db->vacuumWithError(&error));
    EXPECT_EQ(error.code(), 5);
    // Unlike the update failures, SQLite's message is placed in the description here and the
    // failure reason stays empty. Code that shows errors to users has to expect both layouts.
    EXPECT_EQ(error.localizedDescription(), "cannot VACUUM from within a transaction");
    EXPECT_FALSE(error.localizedFailureReason());
    EXPECT_TRUE(loggedError(KSFormat("Vacuum user database(%@) failed! error: %@", path("test.sdb"),
                                     "cannot VACUUM from within a transaction")));
}

// Reading values[0] relies on the function being registered with exactly one argument. SQLite
// converts what it is given, so NULL counts as 0.
void twice(sqlite3_context* context, int, sqlite3_value** values) {
    sqlite3_result_int64(context, 2 * sqlite3_value_int64(values[0]));
}

TEST_F(SqliteDatabase, UserFunctions) {
    auto db = openDatabase();
    EXPECT_TRUE(KSSqliteCreateFunction(db.get(), "twice", 1, twice));
    // The default of -1 cannot be mistaken for the real answer: 42 appears only if the function
    // was called with the bound 21.
    EXPECT_EQ(db->queryIntWithDefaultValueSql(-1, "select twice(?)", 21), 42);
    // Deterministic functions may stand in an index expression.
    EXPECT_TRUE(db->executeUpdate("CREATE TABLE t(a)"));
    // SQLite rejects an index expression that calls a function not registered as deterministic, so
    // this statement fails if the registration loses that flag.
    EXPECT_TRUE(db->executeUpdate("CREATE INDEX i ON t(twice(a))"));
    // This object is never opened, so there is no connection to register the function on and the
    // call has to report failure.
    KSSqliteDatabase closed(path("closed.sdb"));
    EXPECT_FALSE(KSSqliteCreateFunction(&closed, "twice", 1, twice));
}

TEST_F(SqliteDatabase, BusyDatabaseGivesUpAndReports) {
    auto holder = openDatabase("shared.sdb");
    ASSERT_TRUE(holder->executeUpdate("CREATE TABLE t(a)"));
    // A second connection to the same file, since a connection is never blocked by its own lock.
    auto waiter = KSSqliteDatabase::databaseWithPath(path("shared.sdb"));
    ASSERT_TRUE(waiter->open());
    // A small number of retries keeps the test short; zero has a different meaning, checked at the
    // end.
    waiter->setBusyRetryTimeout(3);
    EXPECT_TRUE(waiter->isTableExist("t")); // schema read while nobody holds a lock
    // From here on the holder blocks readers as well as writers, although it writes nothing. The
    // waiter had to read the schema before this point, or it would already fail while preparing.
    ASSERT_TRUE(holder->beginTransaction());

    clearLog();
    KSError error;
    EXPECT_FALSE(
        waiter->executeUpdateWithArguments("INSERT INTO t VALUES(1)", std::nullopt, &error));
    // The waiter knows the schema, so preparing works and the lock is met in sqlite3_step. That is
    // reported as an ordinary failed update, code 5.
    EXPECT_EQ(error.code(), 5);
    EXPECT_TRUE(loggedErrorContaining("DB Update:\"INSERT INTO t VALUES(1)\" "));
    EXPECT_TRUE(
        loggedErrorContaining(KSFormat(" Database sqlite3_step busy (%@)", path("shared.sdb"))));

    // A reader stepping into the lock ends its result set.
    clearLog();
    // Creating the result set only prepares the statement, so it succeeds under the lock. The
    // refusal comes with the first next(), which also lets go of the statement.
    auto rs = waiter->executeQuery("select * from t");
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
    EXPECT_TRUE(loggedError("Database busy"));
    EXPECT_FALSE(rs->statement());

    // A fresh connection cannot even read the schema: the prepare gives up.
    auto fresh = KSSqliteDatabase::databaseWithPath(path("shared.sdb"));
    ASSERT_TRUE(fresh->open());
    fresh->setBusyRetryTimeout(2);
    clearLog();
    EXPECT_FALSE(fresh->executeQueryWithArguments("select * from t", std::nullopt, &error));
    // Code 2 belongs to a busy prepare. `error` still held 5 from the waiter's update, so the new
    // code also shows that it was replaced.
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(reason(error), "Database sqlite3_prepare_v2 is busy.");
    EXPECT_TRUE(loggedErrorContaining(
        KSFormat(" Database sqlite3_prepare_v2 busy (%@)", path("shared.sdb"))));

    // Without a retry count the wait is bounded in time, not endless.
    fresh->setBusyRetryTimeout(0);
    // A steady clock is used because the wall clock can be set while the test waits.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        fresh->executeUpdateWithArguments("INSERT INTO t VALUES(2)", std::nullopt, &error));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(error.code(), 2);
    // The lower bound shows that the call really waited for the lock before giving up, and the
    // upper one that it did give up. The wide gap leaves room for a slow machine.
    EXPECT_GE(waited, 1.5);
    EXPECT_LT(waited, 30.0);

    // Ending the transaction frees the file, and the same connection that just failed works again
    // without being reopened.
    ASSERT_TRUE(holder->commit());
    EXPECT_TRUE(fresh->executeUpdate("INSERT INTO t VALUES(3)"));
    // Only the value 3 was stored; the refused inserts of 1 and 2 left nothing to be applied
    // later.
    EXPECT_EQ(fresh->queryCountInTable("t"), 1u);
}

TEST_F(SqliteDatabase, ClosingFinalizesOwnUnfinishedStatements) {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(a)"));
    // Five rows, 0 to 4, leave both queries below unfinished after one step: the first has four
    // rows to go, the second, with a > 1, has two.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES(?)", i));
    auto open1 = db->executeQuery("select a from t");
    auto open2 = db->executeQuery("select a from t where a > ?", 1);
    ASSERT_TRUE(open1 && open1->next());
    ASSERT_TRUE(open2 && open2->next());
    // Keeps the statement object alive past close(), to show that its inner SQLite statement is
    // finalized even though someone still refers to the wrapper.
    auto kept = open1->statement(); // a holder beyond the result set

    // SQLite will not close a connection that has unfinalized statements and answers busy.
    // Finishing under a second shows that they were finalized first, without a wait for them to go
    // away.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(db->close());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_FALSE(db->sqliteHandle());
    EXPECT_FALSE(kept->statement());
    clearLog();
    EXPECT_FALSE(open1->next());
    // 21 is SQLite's misuse code, returned because there is no longer a statement to step. The
    // result set reports it instead of reaching into freed memory.
    EXPECT_TRUE(loggedErrorContaining("Error calling sqlite3_step (21: "));
    EXPECT_EQ(open2->intForColumnIndex(0), 0); // closed: logged, default

    // A connection destroyed before its result sets leaves them harmless.
    auto db2 = openDatabase("second.sdb");
    ASSERT_TRUE(db2->executeUpdate("CREATE TABLE t(a)"));
    ASSERT_TRUE(db2->executeUpdate("INSERT INTO t VALUES(1)"));
    auto rs = db2->executeQuery("select a from t");
    ASSERT_TRUE(rs && rs->next());
    // The result set outlives the connection object, so its later calls must answer false without
    // relying on the connection.
    db2.reset();
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->hasAnotherRow());
}

TEST_F(SqliteDatabase, StatementCacheSharesStatementsByExactText) {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(a)"));
    // There is no cache object until caching is switched on, and none again once it is switched
    // off at the end.
    EXPECT_FALSE(db->cachedStatements());
    db->setShouldCacheStatements(true);
    ASSERT_TRUE(db->cachedStatements());

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES(?)", i));
    // The three inserts share one statement, hence three uses. Looking it up here is not counted
    // as a use.
    auto insert = db->cachedStatementForQuery("INSERT INTO t VALUES(?)");
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->useCount(), 3);
    EXPECT_EQ(insert->query(), "INSERT INTO t VALUES(?)");
    EXPECT_EQ(insert->debugDescription(),
              insert->description() + " 3 hit(s) for query INSERT INTO t VALUES(?)");

    auto rs1 = db->executeQuery("select a from t order by a");
    ASSERT_TRUE(rs1);
    // Taken before the next line, which closes the result set. Holding it also keeps its address
    // from being reused, so the pointer comparisons further down are meaningful.
    auto first = rs1->statement();
    EXPECT_EQ(rs1->getUnsignedIntegersThenClose(), (std::vector<uint64_t>{0, 1, 2}));
    // The first result set is closed by now, so its statement is free and is handed out again,
    // raising the use count to 2.
    auto rs2 = db->executeQuery("select a from t order by a");
    ASSERT_TRUE(rs2);
    EXPECT_EQ(rs2->statement(), first);
    EXPECT_EQ(first->useCount(), 2);

    // While rs2 is open the same text gets a statement of its own, so two
    // readers of one text do not disturb each other.
    ASSERT_TRUE(rs2->next());
    auto rs3 = db->executeQuery("select a from t order by a");
    ASSERT_TRUE(rs3);
    EXPECT_NE(rs3->statement(), first);
    // Moves rs3 two rows ahead while rs2 stays on its first. The values 0 and 1 read below show
    // two independent positions; on a shared statement both would read the same row.
    ASSERT_TRUE(rs3->next() && rs3->next());
    EXPECT_EQ(rs2->intForColumnIndex(0), 0);
    EXPECT_EQ(rs3->intForColumnIndex(0), 1);
    rs2->close();
    rs3->close();

    // Means the same to SQLite but differs in letter case, and the cache compares the text as
    // written, so it gets a statement of its own.
    auto other = db->executeQuery("SELECT a FROM t ORDER BY a");
    ASSERT_TRUE(other);
    EXPECT_NE(other->statement(), first);
    other->close();
    // Three texts are known: the insert and the two spellings of the select. The extra statement
    // made for rs3 adds no entry, and CREATE TABLE ran before caching was on.
    EXPECT_EQ(db->cachedStatements()->size(), 3u);

    // Clearing finalizes the cached statements at once, even those still referred to from outside,
    // so `first` is left as an empty shell. The cache itself stays on and fills again with the
    // next query.
    db->clearCachedStatements();
    EXPECT_FALSE(first->statement());
    EXPECT_TRUE(db->cachedStatements()->empty());
    auto fresh = db->executeQuery("select a from t order by a");
    ASSERT_TRUE(fresh && fresh->next());
    EXPECT_NE(fresh->statement(), first);
    fresh->close();

    first->close();
    first->close(); // finalizes once
    db->setShouldCacheStatements(false);
    EXPECT_FALSE(db->cachedStatements());
    EXPECT_TRUE(db->close());
}

// The builders put names that are not plain identifiers in double quotes. A
// quoted name that matches no column must be an error, not a text literal:
// as a literal, the condition below compared the text with itself and the
// DELETE emptied the table.
TEST_F(SqliteDatabase, QuotedNamesOfMissingColumnsAreErrorsNotText) {
    std::string file = path("places.sdb");
    {
        // The creating connection lives only in this block, so the checks below start from
        // connections that have not seen the table yet.
        auto creator = openDatabase("places.sdb");
        ASSERT_TRUE(creator->executeUpdate(
            "CREATE TABLE place(id INTEGER PRIMARY KEY, \"display name\" TEXT)"));
        for (int id = 1; id <= 3; ++id)
            ASSERT_TRUE(creator->executeUpdate(
                "INSERT INTO place(id, \"display name\") VALUES(?, ?)", id, KSFormat("p%d", id)));
    }
    // Both ways of opening are tried, since the strict treatment of quoted names has to be set up
    // on each connection, whichever call opened it.
    auto plain = KSSqliteDatabase::databaseWithPath(file);
    ASSERT_TRUE(plain->open());
    auto flagged = KSSqliteDatabase::databaseWithPath(file);
    ASSERT_TRUE(flagged->openWithFlags(65538));
    for (const auto& db : {plain, flagged}) {
        KSError error;
        // The key is misspelled and the value repeats it on purpose. Read as text, the condition
        // would compare "display nmae" with itself and hold for every row; with the spelling
        // corrected or a different value, the test would no longer catch that.
        EXPECT_FALSE(db->executeDeleteFromTableWithConditions(
            "place", platform::Dictionary{{"display nmae", "display nmae"}}, &error));
        EXPECT_EQ(error.code(), KSSqliteErrorUpdateFailed);
        EXPECT_EQ(reason(error), "no such column: display nmae");
        EXPECT_FALSE(
            db->executeQueryColumnInTableConditions("display nmae", "place", std::nullopt));
        // "renamed" is meant to look like a value in the wrong quotes. It has to be refused as an
        // unknown column, not stored in every row.
        EXPECT_FALSE(db->executeUpdate("UPDATE place SET \"display name\" = \"renamed\""));
        // SQLite has separate switches for quoted text in schema statements and in the others, so
        // an index definition needs a check of its own.
        EXPECT_FALSE(db->executeUpdate("CREATE INDEX idx_place_missing ON place(\"missing\")"));
        // Double quotes still name what exists.
        EXPECT_EQ(
            db->queryCountInTableConditions("place", platform::Dictionary{{"display name", "p2"}}),
            1u);
    }
    // Counts from outside: all three rows are still there after both connections tried the DELETE.
    EXPECT_EQ(python("print(sqlite3.connect('" + file +
                     "').execute('select count(*) from place').fetchone()[0])"),
              "3");
}

TEST_F(SqliteDatabase, ErrorStateAndTrivia) {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(a)"));
    auto rs = db->executeQuery("select a from t");
    ASSERT_TRUE(rs);
    // Reaching the end of an empty table returns false just as a failure does. hadError() on the
    // next line is what tells the two apart.
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(db->hadError());
    EXPECT_FALSE(db->executeUpdate("INSERT INTO nowhere VALUES(1)"));
    EXPECT_TRUE(db->hadError());
    // The failed update stays readable on the connection as SQLite's own code and message, apart
    // from any KSError passed in.
    EXPECT_EQ(db->lastErrorCode(), SQLITE_ERROR);
    EXPECT_EQ(db->lastErrorMessage(), "no such table: nowhere");
    EXPECT_FALSE(db->inUse());
    EXPECT_FALSE(db->rekey("k"));
    EXPECT_FALSE(db->setKey("k"));
    // inUse() was false just above and the message is still logged, so the call reports without
    // checking the state; that is left to its caller.
    db->compainAboutInUse();
    EXPECT_TRUE(loggedError(
        KSFormat("Error! The KSSqliteDatabase %@ is currently in use.", db->description())));
}

} // namespace
