/*
 * Exercises the KSSqliteDatabase methods that build SQL from dictionaries, arrays and index sets,
 * and the helpers that read back one value, one row or a list of rows. Each test starts from a new
 * five-row table called item and checks the generated text, the rows that come back or the values
 * left in the table. Several tests also compare the recorded log, through expectations() and
 * loggedError(), so clearing it at the right moment matters. Missing rows, NULL values and failed
 * statements are kept apart throughout, because the helpers answer them differently.
 */
#include "SqliteTestSupport.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using sqlite_test::SqliteTest;

class SqliteBuilders : public SqliteTest {
protected:
    // The base SetUp has to come first, since openDatabase relies on the fixture it prepares.
    // Error logging is switched on because the aggregate test looks for the logged messages.
    void SetUp() override {
        SqliteTest::SetUp();
        db = openDatabase();
        db->setLogsErrors(true);
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT, date "
                                      "REAL, kind INTEGER, data BLOB)"));
        // Rows 2 and 5 have a NULL kind, and the inserts leave out data, so it is NULL in all five
        // rows. Names repeat (a twice, b twice, c once) to give the ordering, distinct and count
        // tests something to tell apart. Changing a row here changes expected values all through
        // the tests.
        const std::tuple<int, const char*, double, Value> rows[] = {{1, "b", 10, Value(1)},
                                                                    {2, "a", 20, Value()},
                                                                    {3, "a", 30, Value(1)},
                                                                    {4, "c", 40, Value(2)},
                                                                    {5, "b", 50, Value()}};
        for (const auto& [id, name, date, kind] : rows)
            ASSERT_TRUE(db->executeInsertIntoTableWithValues(
                "item", {{"id", id}, {"name", name}, {"date", date}, {"kind", kind}}, nullptr));
        // Drops whatever the setup logged, so a test that compares the whole list sees only its
        // own entries.
        clearLog();
    }

    // Reads the first column of all rows and closes the result set. A null set is recorded as a
    // failure and gives an empty list instead of being dereferenced.
    std::vector<uint64_t> ids(std::shared_ptr<KSSqliteResultSet> rs) {
        EXPECT_TRUE(rs);
        return rs ? rs->getUnsignedIntegersThenClose() : std::vector<uint64_t>{};
    }

    std::shared_ptr<KSSqliteDatabase> db;
};

TEST_F(SqliteBuilders, ConditionClauses) {
    struct Case {
        Dictionary conditions;
        std::string clause;
        Array values;
    };
    // Clauses come out in key order, not in the order written: name and id give "id IN (?) AND
    // name = ?", with the values bound as 1, then "x". A null value turns into IS NULL and binds
    // nothing, while an array gives one placeholder per element. In the quoting case the values
    // are 1, 2, 4, 3 because t.id sorts before we"ird.
    const Case cases[] = {
        {{{"a", 1}, {"b", Value()}}, "a = ? AND b IS NULL", {1}},
        {{{"id", Array{3, 5, 9}}}, "id IN (?,?,?)", {3, 5, 9}},
        {{{"id", Array{}}}, "id IN ()", {}},
        {{{"name", "x"}, {"id", Array{1}}}, "id IN (?) AND name = ?", {1, "x"}},
        // An index set binds its indexes ascending, as unsigned numbers.
        {{{"id", platform::IndexSet{9, 3, 5}}},
         "id IN (?,?,?)",
         {uint64_t(3), uint64_t(5), uint64_t(9)}},
        {{{"id", platform::IndexSet{}}, {"kind", 2}}, "id IN () AND kind = ?", {2}},
        // Names that are not plain identifiers are quoted, quotes doubled.
        {{{"my col", 1}, {"order", 2}, {"we\"ird", 3}, {"t.id", 4}},
         "\"my col\" = ? AND \"order\" = ? AND t.id = ? AND \"we\"\"ird\" = ?",
         {1, 2, 4, 3}},
    };
    for (const auto& c : cases) {
        // The entry already in the array must survive: the builder appends its values, so a caller
        // can bind the SET values of an UPDATE ahead of the conditions.
        Array values{"kept"};
        EXPECT_EQ(KSSqliteDatabase::sqlStringOfConditionsAddValuesTo(c.conditions, values),
                  c.clause);
        Array expected{"kept"};
        expected.insert(expected.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(values, expected) << c.clause;
        // The number kind is compared separately, so that the index set case must yield unsigned
        // numbers and the array case signed ones. Both sizes limit the loop because a failed
        // comparison above does not end the test.
        for (size_t i = 0; i < values.size() && i < expected.size(); ++i)
            EXPECT_EQ(values[i].numberKind(), expected[i].numberKind()) << c.clause << " " << i;
    }
}

TEST_F(SqliteBuilders, IndexSetConditionsSelectUpdateAndDelete) {
    using platform::IndexSet;
    // Index 99 has no row and is simply not found; the explicit order makes the comparison
    // independent of how SQLite walks the table.
    EXPECT_EQ(ids(db->executeQueryColumnInTableConditionsOrders(
                  "id", "item", Dictionary{{"id", IndexSet{5, 1, 4, 99}}}, Value("id"))),
              (std::vector<uint64_t>{1, 4, 5}));
    // Indexes above the signed range bind their 64 bits and match no row.
    EXPECT_EQ(ids(db->executeQueryColumnInTableConditions(
                  "id", "item", Dictionary{{"id", IndexSet{2, UINT64_MAX}}})),
              std::vector<uint64_t>{2});
    // SQLite accepts an empty IN list and matches nothing with it, so the count is zero and no
    // error arises.
    EXPECT_EQ(db->queryCountInTableConditions("item", Dictionary{{"id", IndexSet{}}}), 0u);
    EXPECT_FALSE(db->queryExistInTableConditions("item", Dictionary{{"id", IndexSet{}}}));

    KSError error;
    EXPECT_TRUE(db->executeUpdateTableWithValuesConditions(
        "item", {{"name", "set"}}, Dictionary{{"id", IndexSet{2, 3}}}, &error));
    EXPECT_EQ(db->changes(), 2);
    EXPECT_EQ(db->queryCountInTableConditions("item", Dictionary{{"name", "set"}}), 2u);

    // An empty set deletes nothing: it neither fails nor matches every row.
    EXPECT_TRUE(
        db->executeDeleteFromTableWithConditions("item", Dictionary{{"id", IndexSet{}}}, &error));
    // The count belongs to the latest statement, so the two rows updated earlier must no longer
    // show here.
    EXPECT_EQ(db->changes(), 0);
    EXPECT_EQ(db->queryCountInTable("item"), 5u);
    // Both conditions have to hold: row 1 is in the set but its kind is 1, so only row 5 is
    // deleted and rows 1 to 4 remain.
    EXPECT_TRUE(db->executeDeleteFromTableWithConditions(
        "item", Dictionary{{"id", IndexSet{1, 5}}, {"kind", Value()}}, &error));
    EXPECT_EQ(
        ids(db->executeQueryColumnInTableConditionsOrders("id", "item", std::nullopt, Value("id"))),
        (std::vector<uint64_t>{1, 2, 3, 4}));
    // The same error object went through all the successful calls above and none of them may have
    // set it.
    EXPECT_FALSE(error);
}

TEST_F(SqliteBuilders, OrdersAndSelects) {
    // A plain name sorts ascending. A name followed by a number is a pair whose nonzero number
    // means descending, so the list mixes both forms.
    Value orders(Array{"name", Value(Array{"date", 1})});
    EXPECT_EQ(KSSqliteDatabase::sqlStringOfOrders(orders), "name ASC,date DESC");
    EXPECT_EQ(KSSqliteDatabase::sqlStringOfOrders(Value("date")), "date ASC");
    // At the top level this array is read as one pair, not as a list of two orders.
    EXPECT_EQ(KSSqliteDatabase::sqlStringOfOrders(Value(Array{"date", 0})), "date ASC");
    EXPECT_EQ(KSSqliteDatabase::sqlStringOfOrders(Value(Array{"date", 257})), "date DESC");
    // The 7 is neither a name nor a pair and is skipped without leaving a stray comma.
    EXPECT_EQ(
        KSSqliteDatabase::sqlStringOfOrders(Value(Array{"a", Value(7), Value(Array{"b", 1})})),
        "a ASC,b DESC");

    auto ordered = db->executeQueryColumnsInTableConditionsOrders(std::vector<std::string>{"id"},
                                                                  "item", std::nullopt, orders);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->query(), "SELECT id FROM item ORDER BY name ASC,date DESC");
    // Both a rows come first with the later date ahead (3 at 30, 2 at 20), then the b rows 5 and
    // 1, then 4.
    EXPECT_EQ(ids(ordered), (std::vector<uint64_t>{3, 2, 5, 1, 4}));
    auto filtered = db->executeQueryColumnsInTableConditions(
        std::vector<std::string>{"id", "name"}, "item", Dictionary{{"kind", 1}, {"data", Value()}});
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->query(), "SELECT id,name FROM item WHERE data IS NULL AND kind = ?");
    ASSERT_TRUE(filtered->next());
    EXPECT_EQ(filtered->getValuesThenClose(),
              (Dictionary{{"id", Value(int64_t(1))}, {"name", Value("b")}}));
    EXPECT_EQ(ids(db->executeQueryColumnInTableConditionsOrders(
                  "id", "item", Dictionary{{"kind", Value()}}, Value(Array{"id", 1}))),
              (std::vector<uint64_t>{5, 2}));
    // Of the listed ids, 3 has kind 1, 5 has a NULL kind and 9 does not exist, so one row is left.
    EXPECT_EQ(ids(db->executeQueryColumnInTableConditions(
                  "id", "item", Dictionary{{"id", Array{3, 5, 9}}, {"kind", 1}})),
              (std::vector<uint64_t>{3}));
    EXPECT_EQ(
        ids(db->executeQueryColumnInTableConditions("id", "item", Dictionary{{"id", Array{}}})),
        std::vector<uint64_t>{});
    // The true asks for distinct rows: five rows carry three different names, returned in
    // ascending order.
    auto rs = db->executeQueryColumnsInTableConditionsDistinctOrders(
        std::vector<std::string>{"name"}, "item", std::nullopt, true, Value("name"));
    ASSERT_TRUE(rs);
    std::vector<std::string> names;
    while (rs->next())
        names.push_back(*rs->stringForColumnIndex(0));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

    // All columns for none and, logged, for an empty list.
    rs = db->executeQueryColumnsInTableConditions(std::nullopt, "item", Dictionary{{"id", 1}});
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->columnCount(), 5);
    rs->close();
    rs = db->executeQueryColumnsInTableConditions(std::vector<std::string>{}, "item", std::nullopt);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->columnCount(), 5);
    // One entry in the list also shows that passing no column list at all, as in the query before,
    // logged nothing.
    EXPECT_EQ(expectations(), std::vector<std::string>{"columnNames && columnNames.count"});
    // An empty conditions dictionary is refused rather than read as "all".
    EXPECT_FALSE(db->executeQueryColumnsInTableConditions(std::nullopt, "item", Dictionary{}));
}

TEST_F(SqliteBuilders, InsertReplaceUpdateDelete) {
    KSError error;
    // REPLACE swaps out the whole row, so the columns not named here, kind among them, are NULL in
    // row 1 afterwards.
    EXPECT_TRUE(db->executeReplaceIntoTableWithValues("item", {{"id", 1}, {"name", "z"}}, &error));
    EXPECT_EQ(db->queryStringOfColumnInTableConditions("name", "item", Dictionary{{"id", 1}}), "z");
    // Old and new values are merged into one row, and the new ones win: name becomes "new" while
    // kind keeps its 5.
    EXPECT_TRUE(db->executeInsertIntoTableWithOldValuesNewValues(
        "item", {{"id", 6}, {"name", "old"}, {"kind", 5}}, {{"name", "new"}}, &error));
    EXPECT_EQ(db->queryValuesOfColumnsInTableConditions(Value(Array{"name", "kind"}), "item",
                                                        Dictionary{{"id", 6}}),
              (Dictionary{{"name", Value("new")}, {"kind", Value(int64_t(5))}}));
    EXPECT_TRUE(db->executeReplaceIntoTableWithOldValuesNewValues(
        "item", {{"id", 6}, {"name", "old"}}, {{"kind", 9}}, &error));
    EXPECT_EQ(db->queryIntOfColumnInTableConditionsDefaultValue("kind", "item",
                                                                Dictionary{{"id", 6}}, -1),
              9);

    EXPECT_TRUE(db->executeUpdateTableWithValuesConditions("item", {{"kind", 7}},
                                                           Dictionary{{"name", "a"}}, &error));
    EXPECT_EQ(db->changes(), 2);
    // The old values do not select rows: row 4 had kind 2 and row 5 had NULL, not the 1 given
    // here, yet both are updated. Only the conditions decide.
    EXPECT_TRUE(db->executeUpdateTableWithOldValuesNewValuesConditions(
        "item", {{"kind", 1}}, {{"kind", 8}}, Dictionary{{"id", Array{4, 5}}}, &error));
    EXPECT_EQ(ids(db->executeQueryColumnInTableConditionsOrders("id", "item",
                                                                Dictionary{{"kind", 8}}, "id")),
              (std::vector<uint64_t>{4, 5}));

    // An empty conditions dictionary updates nothing (no conditions update all).
    std::string before = python("c = sqlite3.connect(sys.argv[0].replace('check.py','test.sdb'))\n"
                                "print(c.execute('select id, kind from item').fetchall())");
    // Earlier calls share this object, so it is emptied to make sure the code checked below comes
    // from the refused update.
    error = KSError();
    EXPECT_FALSE(
        db->executeUpdateTableWithValuesConditions("item", {{"kind", 0}}, Dictionary{}, &error));
    EXPECT_EQ(error.code(), 5);
    // The table is read again through Python's sqlite3 module, on a connection of its own, and the
    // id and kind of the rows must print exactly as before.
    EXPECT_EQ(python("c = sqlite3.connect(sys.argv[0].replace('check.py','test.sdb'))\n"
                     "print(c.execute('select id, kind from item').fetchall())"),
              before);
    // Leaving the conditions out, unlike passing an empty dictionary, does mean all rows: the five
    // from the setup and row 6 inserted above.
    EXPECT_TRUE(
        db->executeUpdateTableWithValuesConditions("item", {{"kind", 0}}, std::nullopt, &error));
    EXPECT_EQ(db->queryCountInTableConditions("item", Dictionary{{"kind", 0}}), 6u);

    // DELETE never removes every row.
    for (const auto& conditions :
         {std::optional<Dictionary>(), std::optional<Dictionary>(Dictionary{})}) {
        error = KSError();
        // Deleting is stricter than updating: absent conditions are refused just like empty ones,
        // and both give the same error code.
        EXPECT_FALSE(db->executeDeleteFromTableWithConditions("item", conditions, &error));
        EXPECT_EQ(error.code(), 5);
    }
    EXPECT_EQ(db->queryCountInTable("item"), 6u);
    EXPECT_TRUE(
        db->executeDeleteFromTableWithConditions("item", Dictionary{{"id", Array{1, 2}}}, &error));
    EXPECT_EQ(db->queryCountInTable("item"), 4u);

    // An empty value dictionary cannot be prepared.
    error = KSError();
    EXPECT_FALSE(db->executeInsertIntoTableWithValues("item", {}, &error));
    EXPECT_EQ(error.code(), 5);
}

TEST_F(SqliteBuilders, IdentifiersCannotChangeTheStatement) {
    KSError error;
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE \"my table\"(\"order\" INTEGER, \"we\"\"ird\" "
                                  "TEXT, \"key\" TEXT)"));
    // The keys are written as plain names; quoting them and doubling the inner quote is left to
    // the builder, for the table name as well.
    Dictionary row{{"order", 1}, {"we\"ird", "x"}, {"key", "k"}};
    ASSERT_TRUE(db->executeInsertIntoTableWithValues("my table", row, &error));
    EXPECT_TRUE(db->executeUpdateTableWithValuesConditions("my table", {{"we\"ird", "y"}},
                                                           Dictionary{{"order", 1}}, &error));
    EXPECT_EQ(
        db->queryStringOfColumnInTableConditions("we\"ird", "my table", Dictionary{{"key", "k"}}),
        "y");
    EXPECT_EQ(db->queryMaxUIntValueOfColumnInTableConditions("order", "my table", std::nullopt),
              1u);
    // Column names are matched without regard to case, as SQLite itself does.
    EXPECT_TRUE(db->tableContainsColumn("my table", "ORDER"));
    EXPECT_TRUE(db->containsTableWithColumns("my table", {"Order", "KEY"}));

    // A hostile "column name" is only ever a name, of a column that does not
    // exist: the statement fails and nothing is dropped or changed.
    EXPECT_FALSE(db->executeUpdateTableWithValuesConditions(
        "item", {{"name", "x"}}, Dictionary{{"1=1; DROP TABLE item; --", 1}}, &error));
    // SQLite reports the whole text as one missing column, which shows that it was read as a
    // single quoted name and not as SQL.
    EXPECT_EQ(error.localizedFailureReason(), "no such column: 1=1; DROP TABLE item; --");
    // Pasted in unquoted, this key would turn the condition into one that holds for all rows. The
    // two counts below check that no row was deleted or renamed.
    EXPECT_FALSE(
        db->executeDeleteFromTableWithConditions("item", Dictionary{{"id = id OR 1", 1}}, &error));
    EXPECT_EQ(db->queryCountInTable("item"), 5u);
    EXPECT_EQ(db->queryCountInTableConditions("item", Dictionary{{"name", "x"}}), 0u);
    EXPECT_TRUE(
        db->executeDeleteFromTableWithConditions("my table", Dictionary{{"order", 1}}, &error));
    // The table still exists, but its only row was deleted just above, so the combined check
    // answers false.
    EXPECT_FALSE(db->isTableExistAndNotEmpty("my table"));
}

TEST_F(SqliteBuilders, OneValueHelpersOnSql) {
    ASSERT_TRUE(db->executeUpdate("UPDATE item SET data = ? WHERE id = 1", platform::Bytes{7, 8}));
    EXPECT_TRUE(db->queryExist("select kind from item where id = ?", 2)); // NULL value, a row
    EXPECT_FALSE(db->queryExist("select kind from item where id = ?", 99));
    // A statement that cannot be prepared answers false, the same as a query without rows.
    EXPECT_FALSE(db->queryExist("select * from nowhere"));

    EXPECT_EQ(db->queryIntWithDefaultValueSql(-1, "select kind from item where id = 4"), 2);
    // The row exists but its kind is NULL, which reads as 0; the default of -1 is used only when
    // there is no row, as with id 99 below.
    EXPECT_EQ(db->queryIntWithDefaultValueSql(-1, "select kind from item where id = 2"), 0);
    EXPECT_EQ(db->queryIntWithDefaultValueSql(-1, "select kind from item where id = 99"), -1);
    EXPECT_EQ(db->queryLongLongWithDefaultValueSql(-1, "select ?", int64_t(1) << 40), int64_t(1)
                                                                                          << 40);
    EXPECT_EQ(db->queryLongLongWithDefaultValueSql(-1, "select kind from item where id = 2"), 0);
    // The unsigned helper differs from the int and long long ones: a NULL gives the default 9
    // here, not 0.
    EXPECT_EQ(db->queryUnsignedIntegerWithDefaultValueSql(9, "select kind from item where id = 2"),
              9u);
    // One array argument supplies all three placeholders, an element for each.
    EXPECT_EQ(db->queryUnsignedIntegerWithDefaultValueSql(9,
                                                          "select count(*) from item where id "
                                                          "IN (?,?,?)",
                                                          Array{1, 2, 3}),
              3u);
    EXPECT_EQ(db->queryString("select name from item where id = 1"), "b");
    EXPECT_EQ(db->queryString("select data from item where id = 2"), std::nullopt);
    // A NULL in an existing row comes back as no value and does not trigger the default, while the
    // missing row 99 gives "d".
    EXPECT_EQ(db->queryStringWithDefaultValueSql("d", "select data from item where id = 2"),
              std::nullopt);
    EXPECT_EQ(db->queryStringWithDefaultValueSql("d", "select name from item where id = 99"), "d");
    EXPECT_EQ(db->queryBlob("select data from item where id = 1"), (platform::Bytes{7, 8}));
    EXPECT_EQ(
        db->queryBlobWithDefaultValueSql(platform::Bytes{1}, "select data from item where id = 99"),
        (platform::Bytes{1}));
}

TEST_F(SqliteBuilders, OneValueHelpersOnTables) {
    // The three dictionaries stand for a row with kind 1, a row whose kind is NULL and no row at
    // all.
    const Dictionary one{{"id", 1}}, two{{"id", 2}}, none{{"id", 99}};
    // A missing row and a NULL value both give the default.
    EXPECT_EQ(db->queryIntOfColumnInTableConditionsDefaultValue("kind", "item", two, -5), -5);
    EXPECT_EQ(db->queryIntOfColumnInTableConditionsDefaultValue("kind", "item", none, -5), -5);
    EXPECT_EQ(db->queryIntOfColumnInTableConditionsDefaultValue("kind", "item", one, -5), 1);
    // Without a default parameter, a NULL kind gives 0; the variant below returns the 3 it is
    // given.
    EXPECT_EQ(db->queryUIntOfColumnInTableConditions("kind", "item", two), 0u);
    EXPECT_EQ(db->queryUIntOfColumnInTableConditionsDefaultValue("kind", "item", two, 3), 3u);
    EXPECT_EQ(db->queryUnsignedIntegerOfColumnInTableConditionsDefaultValue("date", "item", one, 0),
              10u); // a REAL column: logged, truncated
    // The list holds just this entry, so the reads of integer columns and NULL values before it
    // logged nothing.
    EXPECT_EQ(expectations(), std::vector<std::string>{"columnType == SQLITE_INTEGER"});
    EXPECT_EQ(db->queryBoolOfColumnInTableConditionsDefaultValue("kind", "item", one, false), true);
    // The stored kind is NULL, so the true comes from the default and not from the table.
    EXPECT_EQ(db->queryBoolOfColumnInTableConditionsDefaultValue("kind", "item", two, true), true);
    EXPECT_EQ(db->queryDoubleOfColumnInTableConditionsDefaultValue("date", "item", one, 0), 10.0);
    EXPECT_EQ(db->queryDoubleOfColumnInTableConditionsDefaultValue("date", "item", none, 0.5), 0.5);
    EXPECT_EQ(db->queryNumberOfColumnInTableConditions("kind", "item", one), Value(int64_t(1)));
    EXPECT_TRUE(db->queryNumberOfColumnInTableConditions("kind", "item", two).isNull());
    EXPECT_EQ(db->queryStringOfColumnInTableConditions("name", "item", one), "b");
    EXPECT_EQ(db->queryDataOfColumnInTableConditions("data", "item", one), std::nullopt);
    EXPECT_EQ(db->queryDateOfColumnInTableConditions("date", "item", one), 10.0);
    EXPECT_EQ(db->queryDateOfColumnInTableConditions("date", "item", none), std::nullopt);
}

TEST_F(SqliteBuilders, Aggregates) {
    EXPECT_TRUE(db->queryExistInTableConditions("item", Dictionary{{"name", "c"}}));
    EXPECT_FALSE(db->queryExistInTableConditions("item", Dictionary{{"name", "q"}}));
    EXPECT_EQ(db->queryCountInTableConditions("item", Dictionary{{"kind", Value()}}), 2u);
    // MAX skips NULL values, so rows 2 and 5 do not affect the result.
    EXPECT_EQ(db->queryMaxUIntValueOfColumnInTableConditions("kind", "item", std::nullopt), 2u);
    EXPECT_EQ(
        db->queryMinUIntValueOfColumnInTableConditions("id", "item", Dictionary{{"name", "a"}}),
        2u);
    EXPECT_EQ(db->queryMaxIntValueOfColumnInTableConditionsDefaultValue(
                  "id", "item", Dictionary{{"name", "b"}}, -3),
              5);

    ASSERT_TRUE(db->executeUpdate("CREATE TABLE empty(v INTEGER)"));
    // MAX over an empty table still returns one row, holding NULL, and that gives the default.
    EXPECT_EQ(
        db->queryMaxIntValueOfColumnInTableConditionsDefaultValue("v", "empty", std::nullopt, -3),
        -3);
    EXPECT_EQ(db->queryMaxUIntValueOfColumnInTableConditions("v", "empty", std::nullopt), 0u);
    clearLog();
    // A failed query is not treated like an empty one: it answers 0 even though the default is -3,
    // and the failure shows only in the log.
    EXPECT_EQ(
        db->queryMaxIntValueOfColumnInTableConditionsDefaultValue("v", "gone", std::nullopt, -3),
        0);
    EXPECT_TRUE(loggedError("Query max int value of column \"v\" in table \"gone\" failed."));
    EXPECT_EQ(db->queryCountInTable("gone"), 0u);
    EXPECT_TRUE(loggedError("Query count in table \"gone\" failed."));
    EXPECT_EQ(db->queryMaxUIntValueOfColumnInTableConditions("v", "gone", std::nullopt), 0u);
    EXPECT_TRUE(loggedError("Query max uint value in table \"gone\" failed."));
    EXPECT_EQ(db->queryMinUIntValueOfColumnInTableConditions("v", "gone", std::nullopt), 0u);
    EXPECT_TRUE(loggedError("Query min uint value in table \"gone\" failed."));
}

TEST_F(SqliteBuilders, RowDictionaries) {
    // A dictionary names the columns and gives their defaults: name is read as "a", kind is NULL
    // and becomes -1, and data is NULL with a null default, so it stays null.
    EXPECT_EQ(db->queryValuesOfColumnsInTableConditions(
                  Value(Dictionary{{"name", "-"}, {"kind", -1}, {"data", Value()}}), "item",
                  Dictionary{{"id", 2}}),
              (Dictionary{{"name", Value("a")}, {"kind", Value(-1)}, {"data", Value()}}));
    // An array names columns without defaults, so a NULL stays in the result as a null value. A
    // missing row, below, gives an empty dictionary instead.
    EXPECT_EQ(db->queryValuesOfColumnsInTableConditions(Value(Array{"kind"}), "item",
                                                        Dictionary{{"id", 2}}),
              (Dictionary{{"kind", Value()}}));
    EXPECT_TRUE(db->queryValuesOfColumnsInTableConditions(Value(Array{"kind"}), "item",
                                                          Dictionary{{"id", 99}})
                    .empty());
    // Asking for id twice is tolerated: the rows hold it once. The repeat is logged once for the
    // column lookup and once for each of the two rows, which makes the three entries below.
    auto rows = db->queryValuesOfRowsInColumnsInTableConditions(Value(Array{"id", "name", "id"}),
                                                                "item", Dictionary{{"name", "a"}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (Dictionary{{"id", Value(int64_t(3))}, {"name", Value("a")}}));
    EXPECT_EQ(expectations(),
              (std::vector<std::string>{"![m_columnIndexs objectForKey:columnName]",
                                        "!values[columnName]", "!values[columnName]"}));
    // Anything but names selects every column and reads none.
    rows = db->queryValuesOfRowsInColumnsInTableConditions(Value("id"), "item", std::nullopt);
    ASSERT_EQ(rows.size(), 5u);
    // The rows are still counted, so there are five dictionaries, but none has an entry because a
    // bare string is neither a list of names nor a dictionary.
    EXPECT_TRUE(rows[0].empty());
}

TEST_F(SqliteBuilders, SchemaProbes) {
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE empty(ID INTEGER, Title TEXT)"));
    EXPECT_TRUE(db->isTableExist("item"));
    EXPECT_FALSE(db->isTableExist("nothing"));
    EXPECT_FALSE(db->isTableExist(std::nullopt));
    // All the listed tables have to exist; one unknown name is enough to make the next check
    // false.
    EXPECT_TRUE(db->isTablesExist({"item", "empty"}));
    EXPECT_FALSE(db->isTablesExist({"item", "nothing"}));
    EXPECT_TRUE(db->isTableExistAndNotEmpty("item"));
    EXPECT_FALSE(db->isTableExistAndNotEmpty("empty"));
    EXPECT_TRUE(db->containsTableWithColumns("empty", {"id", "TITLE"}));
    EXPECT_FALSE(db->containsTableWithColumns("empty", {"id", "name"}));
    // With no tables to check there is nothing missing, so the answer is true.
    EXPECT_TRUE(db->containsTablesWithColumns({}));
    EXPECT_TRUE(db->containsTablesWithColumns({{"empty", {"id"}}, {"item", {"Name", "DATA"}}}));
    // Title is a column of the table empty but not of item, so columns must be looked up in their
    // own table and not across all of them.
    EXPECT_FALSE(db->containsTablesWithColumns({{"empty", {"id"}}, {"item", {"title"}}}));
    EXPECT_TRUE(db->tableContainsColumn("item", "Kind"));
    EXPECT_FALSE(db->tableContainsColumn("item", "title"));
    // Asking about a column of an unknown table answers false, just as for an unknown column.
    EXPECT_FALSE(db->tableContainsColumn("nothing", "title"));
}

} // namespace
