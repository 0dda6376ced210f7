/*
 * Drives the SQLite result-set reader over a small table and compares two things: the value a read
 * returns and the failed expectations it leaves in the error log. The fixture opens a connection,
 * fills two rows and empties the log; most tests then fetch a row or run a query of their own and
 * read columns by name or index. Logged entries pile up until clearLog() runs, so the order of
 * reads, log checks and clears is part of what is tested. Later tests cover renamed columns under
 * a cached statement, the lifetime of bytes, stepping to the end, whole-row collectors and a file
 * written by Python.
 */
#include <sqlite3.h>

#include "SqliteTestSupport.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using sqlite_test::SqliteTest;

// One row of every storage class: i INTEGER 7, r REAL -2.75, t TEXT "12.5",
// b BLOB 01 02 03, n NULL, c a colour, big a value beyond 32 bits.
class SqliteResultSet : public SqliteTest {
protected:
    // The base SetUp runs first because it installs the console sink and the logs that
    // expectations() reads from. A failed ASSERT here makes GoogleTest skip the test body, so the
    // tests can rely on the table being there.
    void SetUp() override {
        SqliteTest::SetUp();
        db = openDatabase();
        // The columns other than id have no declared type, so SQLite gives them no converting
        // affinity and keeps the storage class of what is inserted: '12.5' stays text. There is no
        // IF NOT EXISTS, so the database must start without a table t.
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(id INTEGER PRIMARY KEY, i, r, t, b, n, c, "
                                      "big)"));
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES(1, 7, -2.75, '12.5', ?, NULL, ?, ?)",
                                      platform::Bytes{1, 2, 3}, uint32_t(0x6400FF00),
                                      int64_t(0x1234567890)));
        // Row 2 sets only i and c; the columns not named here become NULL too.
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t(id, i, c) VALUES(2, 8, NULL)"));
        clearLog();
    }

    // Answers a set already stepped onto its row. The id is not selected, so the indexes are i 0,
    // r 1, t 2, b 3, n 4, c 5 and big 6. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    std::shared_ptr<KSSqliteResultSet> row(int id) {
        auto rs = db->executeQuery("select i, r, t, b, n, c, big from t where id = ?", id);
        EXPECT_TRUE(rs && rs->next());
        return rs;
    }

    std::shared_ptr<KSSqliteDatabase> db;
};

TEST_F(SqliteResultSet, IntegerReadersFollowTheTypeRules) {
    auto rs = row(1);
    EXPECT_EQ(rs->intForColumn("i"), 7);
    // Checked before the REAL reads, since entries they add would stay in the log.
    EXPECT_TRUE(expectations().empty());

    // REAL read as an integer: truncated toward zero and logged.
    EXPECT_EQ(rs->intForColumn("r"), -2);
    EXPECT_EQ(rs->int32ForColumnIndex(1), -2);
    EXPECT_EQ(rs->int64ForColumn("R"), -2);
    // One entry for each of the three reads, whether by index, by name or in another case.
    EXPECT_EQ(expectations(), std::vector<std::string>(3, "columnType == SQLITE_INTEGER"));
    clearLog();

    // Text and blobs: the default, logged.
    EXPECT_EQ(rs->intForColumnDefaultValue("t", 99), 99);
    EXPECT_EQ(rs->unsignedIntegerForColumnDefaultValue("b", 5), 5u);
    // One entry per read. The text looks numeric, yet it is not parsed: the answer is the default
    // 99, not 12.
    EXPECT_EQ(expectations().size(), 2u);
    clearLog();

    // NULL: the default, silently.
    EXPECT_EQ(rs->uintForColumnDefaultValue("n", 42), 42u);
    EXPECT_EQ(rs->int64ForColumnDefaultValue("n", -1), -1);
    EXPECT_TRUE(rs->boolForColumnDefaultValue("n", true));
    // The form without a default falls back to false for NULL.
    EXPECT_FALSE(rs->boolForColumn("n"));
    EXPECT_TRUE(expectations().empty());

    // Width: the 32-bit forms keep the low 32 bits.
    EXPECT_EQ(rs->int64ForColumn("big"), 0x1234567890);
    // 0x1234567890 loses its upper part 0x12 and leaves 0x34567890. That is below 0x80000000, so
    // the signed and unsigned forms agree.
    EXPECT_EQ(rs->intForColumn("big"), 0x34567890);
    EXPECT_EQ(rs->int32ForColumn("big"), 0x34567890);
    EXPECT_EQ(rs->uintForColumn("big"), 0x34567890u);
    EXPECT_TRUE(rs->boolForColumn("i"));
}

// Unlike the integer readers, this one logs nothing on a wrong storage class. Text is not parsed
// here either: "12.5" gives the default 3.5.
TEST_F(SqliteResultSet, DoubleReaderConvertsIntegersAndIsSilentOtherwise) {
    auto rs = row(1);
    EXPECT_EQ(rs->doubleForColumn("i"), 7.0);
    EXPECT_EQ(rs->doubleForColumn("r"), -2.75);
    EXPECT_EQ(rs->doubleForColumnDefaultValue("t", 3.5), 3.5);
    EXPECT_EQ(rs->doubleForColumnDefaultValue("b", 3.5), 3.5);
    EXPECT_EQ(rs->doubleForColumnDefaultValue("n", 3.5), 3.5);
    EXPECT_TRUE(expectations().empty());
}

TEST_F(SqliteResultSet, ColourReader) {
    auto rs = row(1);
    EXPECT_EQ(rs->colorForColumn("c"), 0x6400FF00u);
    EXPECT_EQ(rs->colorForColumnIndex(4), KSColorNone); // the NULL column n
    rs = row(2);
    // Row 2 holds NULL in c, so this pins the number that a missing colour reads as.
    EXPECT_EQ(rs->colorForColumn("c"), 0xFFFFFFFFu);
    EXPECT_TRUE(expectations().empty());
    // Index 40 is past the seven columns: the answer is the same as for NULL, but the range check
    // logs it.
    EXPECT_EQ(rs->colorForColumnIndex(40), KSColorNone);
    EXPECT_EQ(expectations(), std::vector<std::string>{"columnIdx < [self columnCount]"});
    // The no-colour value stored as an unsigned number reads back as itself.
    ASSERT_TRUE(db->executeUpdate("UPDATE t SET c = ? WHERE id = 2", KSColorNone));
    rs = row(2);
    EXPECT_EQ(rs->colorForColumn("c"), KSColorNone);
}

TEST_F(SqliteResultSet, NamesMatchIgnoringCaseAndUnknownNamesLogThreeLines) {
    auto rs = row(1);
    EXPECT_EQ(rs->columnIndexForName("BIG"), 6u);
    EXPECT_TRUE(rs->containsColumn("Big"));
    EXPECT_FALSE(rs->containsColumn("nothing"));
    EXPECT_EQ(rs->columnNameForIndex(2), "t");
    // Neither the lookups in another case nor containsColumn with an unknown name may log.
    EXPECT_TRUE(expectations().empty());

    EXPECT_EQ(rs->intForColumnDefaultValue("Missing", 17), 17);
    EXPECT_EQ(expectations(),
              (std::vector<std::string>{"number", "columnIdx < [self columnCount]"}));
    // The message shows the name in lower case, although the caller asked for "Missing".
    EXPECT_TRUE(loggedError(
        KSFormat("Could not find the column named 'missing' in rs[%@].", rs->description())));
    // Three errors but only two expectations: the "Could not find" line lacks the head that
    // expectations() filters on.
    EXPECT_EQ(errors().size(), 3u);
    clearLog();

    // An empty name is stopped by a check of its own, so the entries for an unknown name do not
    // appear.
    EXPECT_EQ(rs->columnIndexForName(""), KSSqliteColumnNotFound);
    EXPECT_EQ(expectations(), std::vector<std::string>{"columnName && columnName.length"});
    EXPECT_FALSE(rs->stringForColumn("nope"));
    // An index past the end counts as NULL.
    EXPECT_TRUE(rs->columnIndexIsNull(99));
    EXPECT_TRUE(rs->columnIsNull("N"));
    EXPECT_FALSE(rs->columnIsNull("i"));

    // Two columns of one name: the first wins, the second is logged.
    clearLog();
    auto dup = db->executeQuery("select i AS x, r AS X from t where id = 1");
    ASSERT_TRUE(dup && dup->next());
    // x and X fold to one key. The answer is 7 from i; had the later column replaced it, r would
    // give -2.
    EXPECT_EQ(dup->intForColumn("x"), 7);
    EXPECT_EQ(expectations(),
              std::vector<std::string>{"![m_columnIndexs objectForKey:columnName]"});

    // Beyond ASCII the names still match in any case.
    clearLog();
    // SQLite's own case folding covers only ASCII, so a match here needs folding that knows Ä and
    // ä.
    auto accented = db->executeQuery("select i AS \"Ära\" from t where id = 1");
    ASSERT_TRUE(accented && accented->next());
    EXPECT_EQ(accented->intForColumn("ÄRA"), 7);
    EXPECT_TRUE(accented->containsColumn("ära"));
    EXPECT_TRUE(expectations().empty());
}

// A cached statement runs many times: its names follow the columns it
// answers now, also after SQLite recompiled it for a changed table, and a
// repeated name is logged on every run.
TEST_F(SqliteResultSet, NamesOfACachedStatementFollowItsColumns) {
    db->setShouldCacheStatements(true);
    // The same text serves each read, so the cache can apply. SQLite expands the * when it
    // compiles the statement, so a changed table gives this text other columns.
    const char* sql = "select * from t where id = ?";
    // Tells the outcomes apart: -1 means the column was not found or gave no integer, -2 that
    // there was no result set.
    auto read = [&](const char* column) {
        auto rs = db->executeQuery(sql, 1);
        EXPECT_TRUE(rs && rs->next());
        int32_t value = rs ? rs->intForColumnDefaultValue(column, -1) : -2;
        // SQLite refuses to drop a table while a SELECT on the same connection is unfinished, so
        // the set must be closed before the table is replaced below.
        if (rs)
            rs->close();
        return value;
    };
    EXPECT_EQ(read("i"), 7);
    EXPECT_EQ(read("I"), 7);
    // Existing rows answer the default 41 for the new column.
    ASSERT_TRUE(db->executeUpdate("ALTER TABLE t ADD COLUMN extra DEFAULT 41"));
    EXPECT_EQ(read("extra"), 41);
    // Same number of columns, other names and order.
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE u(id INTEGER PRIMARY KEY, big, c, n, b, t, r, "
                                  "renamed, extra)"));
    // Values are matched by position, so i lands in renamed. Both tables have nine columns, so
    // comparing counts alone would not reveal the change.
    ASSERT_TRUE(db->executeUpdate("INSERT INTO u SELECT id, big, c, n, b, t, r, i, extra FROM t"));
    ASSERT_TRUE(db->executeUpdate("DROP TABLE t"));
    ASSERT_TRUE(db->executeUpdate("ALTER TABLE u RENAME TO t"));
    clearLog();
    EXPECT_EQ(read("renamed"), 7);
    EXPECT_EQ(read("extra"), 41);
    EXPECT_TRUE(expectations().empty());
    // A stale name map would still send i to index 1, which now holds big, and answer 0x34567890
    // instead of -1.
    EXPECT_EQ(read("i"), -1);
    EXPECT_EQ(expectations(),
              (std::vector<std::string>{"number", "columnIdx < [self columnCount]"}));

    const char* twice = "select renamed AS x, r AS X from t where id = 1";
    for (int run = 0; run < 2; ++run) {
        // Clearing in each run shows that the second run logs the repeated name again.
        clearLog();
        auto dup = db->executeQuery(twice);
        ASSERT_TRUE(dup && dup->next());
        EXPECT_EQ(dup->intForColumn("x"), 7);
        EXPECT_EQ(expectations(),
                  std::vector<std::string>{"![m_columnIndexs objectForKey:columnName]"});
        dup->close();
    }
    db->setShouldCacheStatements(false);
}

TEST_F(SqliteResultSet, ObjectReaders) {
    auto rs = row(1);
    EXPECT_EQ(rs->objectAtIndexedSubscript(0), Value(int64_t(7)));
    // The number kind is pinned separately from the value: an INTEGER is answered as a 64-bit
    // number.
    EXPECT_TRUE(rs->objectAtIndexedSubscript(0).numberKind() == platform::NumberKind::Int64);
    EXPECT_EQ(rs->objectAtIndexedSubscript(1), Value(-2.75));
    EXPECT_EQ(rs->objectForKeyedSubscript("t"), Value("12.5"));
    EXPECT_EQ(rs->objectForKeyedSubscript("b"), Value(platform::Bytes{1, 2, 3}));
    EXPECT_TRUE(rs->objectForKeyedSubscript("n").isNull());
    EXPECT_TRUE(expectations().empty());
    // Valid indexes are 0 to 6, so 7 is the first one past the end. It and -1 fail the same logged
    // condition.
    EXPECT_TRUE(rs->objectAtIndexedSubscript(7).isNull());
    EXPECT_TRUE(rs->objectAtIndexedSubscript(-1).isNull());
    EXPECT_EQ(expectations(), std::vector<std::string>(2, "columnIdx_64 < [self columnCount]"));
    clearLog();

    // No conversions between kinds: logged, nothing answered.
    EXPECT_FALSE(rs->stringForColumn("i"));
    EXPECT_TRUE(rs->numberForColumn("t").isNull());
    EXPECT_FALSE(rs->dataForColumn("t"));
    // The entries follow the order of the reads: i as a string, then t as a number and as data.
    EXPECT_EQ(expectations(), (std::vector<std::string>{"[value isKindOfClass:NSString.class]",
                                                        "[value isKindOfClass:NSNumber.class]",
                                                        "[value isKindOfClass:NSData.class]"}));
    clearLog();
    // NULL answers nothing without a log.
    EXPECT_FALSE(rs->stringForColumn("n"));
    EXPECT_FALSE(rs->dataNoCopyForColumn("n"));
    EXPECT_FALSE(rs->dateForColumn("n"));
    EXPECT_TRUE(expectations().empty());

    EXPECT_EQ(rs->stringForColumn("t"), "12.5");
    EXPECT_EQ(rs->numberForColumn("r"), Value(-2.75));
    // The date reader does take an INTEGER: 7 comes back as 7.0.
    EXPECT_EQ(rs->dateForColumn("i"), 7.0);
    auto noCopy = rs->dataNoCopyForColumn("b");
    ASSERT_TRUE(noCopy);
    EXPECT_EQ(platform::Bytes(noCopy->begin(), noCopy->end()), (platform::Bytes{1, 2, 3}));
}

TEST_F(SqliteResultSet, CopiedBytesOutliveTheRow) {
    // Row 2 has no blob and is filtered out, so the query yields 3 bytes and then 64, which tells
    // the two rows apart by size.
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t(id, b) VALUES(3, ?)", platform::Bytes(64, 9)));
    auto rs = db->executeQuery("select b from t where b IS NOT NULL order by id");
    ASSERT_TRUE(rs && rs->next());
    auto copy = rs->dataForColumnIndex(0);
    // SQLite keeps a column's bytes valid only until the next step, so this view is used before
    // next() and a new one is fetched afterwards.
    auto view = rs->dataNoCopyForColumnIndex(0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size(), 3u);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->dataNoCopyForColumnIndex(0)->size(), 64u);
    // Compared after the step, when the first row's own buffer can no longer be relied on.
    EXPECT_EQ(copy, (platform::Bytes{1, 2, 3}));
    EXPECT_FALSE(rs->next());
}

TEST_F(SqliteResultSet, SteppingToTheEndClosesTheSet) {
    auto rs = db->executeQuery("select * from t where id > 100");
    ASSERT_TRUE(rs);
    EXPECT_TRUE(rs->statement());
    // Reaching the end closes the set by itself: it lets go of both statement and database,
    // without logging an error.
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->statement());
    EXPECT_FALSE(rs->parentDB());
    EXPECT_TRUE(errors().empty());
    // Stepping again finds no statement: SQLite's misuse answer, logged.
    EXPECT_FALSE(rs->next());
    // 21 is SQLITE_MISUSE. Only the start is matched, so SQLite's wording after the code is left
    // open.
    EXPECT_TRUE(loggedErrorContaining("Error calling sqlite3_step (21: "));
    // Closing a set that is already closed must do no harm, even twice.
    rs->close();
    rs->close();

    rs = db->executeQuery("select id from t order by id");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_TRUE(rs->hasAnotherRow());
    ASSERT_TRUE(rs->next());
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->hasAnotherRow());

    // A step failure (here a function raising an error) is logged and ends the set.
    clearLog();
    // INT64_MIN has no positive 64-bit counterpart, so abs() raises an overflow. It does so when
    // the row is computed, which is why executeQuery still answers a set and next() fails.
    rs = db->executeQuery("select abs(?) from t", int64_t(INT64_MIN));
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
    EXPECT_TRUE(loggedError("Error calling sqlite3_step (1: integer overflow) rs"));
}

TEST_F(SqliteResultSet, Collectors) {
    // Ids 10 to 14 get i = 1, 2, 0, 1, 2, which includes repeats.
    for (int id = 10; id < 15; ++id)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t(id, i) VALUES(?, ?)", id, id % 3));
    auto rs = db->executeQuery("select i from t where id >= 10 order by id");
    ASSERT_TRUE(rs);
    // The vector keeps row order and duplicates; the index set below merges them and gains 7 and 8
    // from the first two rows.
    EXPECT_EQ(rs->getUnsignedIntegersThenClose(), (std::vector<uint64_t>{1, 2, 0, 1, 2}));
    rs = db->executeQuery("select i from t");
    EXPECT_EQ(rs->getIndexesThenClose(), (std::set<uint64_t>{0, 1, 2, 7, 8}));
    EXPECT_FALSE(rs->statement());

    rs = db->executeQuery("select id, i from t");
    clearLog();
    // This collector takes one column only. With two it logs and answers an empty set.
    EXPECT_TRUE(rs->getIndexesThenClose().empty());
    EXPECT_EQ(expectations(), std::vector<std::string>{"[self columnCount] == 1"});

    rs = row(1);
    Dictionary expected{{"i", Value(int64_t(7))},
                        {"r", Value(-2.75)},
                        {"t", Value("12.5")},
                        {"b", Value(platform::Bytes{1, 2, 3})},
                        {"n", Value()},
                        {"c", Value(int64_t(0x6400FF00))},
                        {"big", Value(int64_t(0x1234567890))}};
    EXPECT_EQ(rs->values(), expected);
    Dictionary texts;
    // Values are turned into text: numbers are printed and the blob's bytes become the string's
    // characters.
    rs->kvcMagic(texts);
    EXPECT_EQ(texts.size(), 6u); // the NULL column is left out
    EXPECT_EQ(texts["i"], Value("7"));
    EXPECT_EQ(texts["r"], Value("-2.75"));
    EXPECT_EQ(texts["b"], Value(std::string("\x01\x02\x03")));
    // Collects the row the set already stands on, without stepping first; a step would run past
    // the only match.
    EXPECT_EQ(rs->getValuesThenClose(), expected);
    EXPECT_FALSE(rs->statement());

    rs = db->executeQuery("select i AS x, r AS x from t where id = 1");
    ASSERT_TRUE(rs && rs->next());
    clearLog();
    // The first column wins here too, but the repeated name is caught by a different condition
    // than in the lookup by name.
    EXPECT_EQ(rs->getValuesThenClose(), (Dictionary{{"x", Value(int64_t(7))}}));
    EXPECT_EQ(expectations(), std::vector<std::string>{"![values objectForKey:columnName]"});
}

TEST_F(SqliteResultSet, DebugDescriptionShowsTheRow) {
    auto rs = db->executeQuery("select i, t, n from t where id = 1");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->debugDescription(),
              "{\n    \"i\" = 7\n    \"t\" = \"12.5\"\n    \"n\" = (null)\n}");
    rs->close();
    clearLog();
    // After closing there is no row to describe. This call and columnCount() log one entry each.
    EXPECT_FALSE(rs->debugDescription());
    EXPECT_EQ(rs->columnCount(), 0);
    EXPECT_EQ(expectations(), std::vector<std::string>(2, "columnCount > 0"));
}

TEST_F(SqliteResultSet, ResultSetsReadFilesWrittenByAnotherImplementation) {
    // argv[0] is the script's own path, so replacing its file name puts the database in the folder
    // that path() uses.
    std::string out = python(
        "c = sqlite3.connect(sys.argv[0].replace('check.py','foreign.sdb'))\n"
        "c.execute('create table f(Id integer primary key, Name text, Data blob, Score real)')\n"
        "c.executemany('insert into f values(?,?,?,?)', [(1,'é',b'\\x00\\xff',0.5),"
        "(2,None,None,None)])\n"
        "c.commit()\nprint('ok')");
    // "ok" is printed after the commit, so the rows are in the file before it is opened below.
    ASSERT_EQ(out, "ok");
    auto foreign = KSSqliteDatabase::databaseWithPath(path("foreign.sdb"));
    ASSERT_TRUE(foreign->openWithFlags(65538));
    auto rs = foreign->executeQuery("select * from f order by id");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->unsignedIntegerForColumn("ID"), 1u);
    EXPECT_EQ(rs->stringForColumn("name"), "é");
    // The blob contains a zero byte, which must not cut it short.
    EXPECT_EQ(rs->dataForColumn("DATA"), (platform::Bytes{0, 0xff}));
    EXPECT_EQ(rs->doubleForColumn("score"), 0.5);
    ASSERT_TRUE(rs->next());
    EXPECT_FALSE(rs->stringForColumn("name"));
    EXPECT_EQ(rs->doubleForColumnDefaultValue("score", -1), -1);
    EXPECT_FALSE(rs->next());
    EXPECT_TRUE(expectations().empty());
}

} // namespace
