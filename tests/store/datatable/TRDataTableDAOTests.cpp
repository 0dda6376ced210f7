/*
 * Exercises TRDataTableDAO against real SQLite files in the test home directory, looking at each
 * outcome through the object and often from outside it as well. The sqlite3 tool and Python open
 * the same file in separate processes, which shows what was really committed, and Python also
 * plants rows and whole schemas that did not come from the DAO. Many tests start from the
 * fixture's `filled()`, whose four rows leave out one C and one A so that missing values take part
 * in filtering, sorting and reading. Row ids there start at 1, while row and field indexes start
 * at 0.
 */
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Format.h"
#include "store/datatable/TRDataTableDAO.h"
#include "support/TestHome.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;
using tervio::test::runCommand;
using tervio::test::runPython;
using tervio::test::testHome;

namespace {

using Names = std::vector<std::string>;

// Opening the stream for output creates the file or cuts an existing one to zero bytes. The file
// has to be there first, because the DAO does not create a table at a path that does not exist.
std::string emptyFile(const std::string& name) {
    std::string path = testHome() + "/" + name;
    std::ofstream(path).close();
    return path;
}

// Runs python against the file: `db` is an open sqlite3 connection.
std::string py(const std::string& path, const std::string& code) {
    // The path travels over standard input, so it needs no quoting inside the Python source. The
    // closing commit keeps inserts made by `code`; without it they would be lost when the process
    // ends. The answer is whatever `code` prints.
    return runPython("import sys, sqlite3\ndb = sqlite3.connect(sys.stdin.read())\n" + code +
                         "\ndb.commit()\n",
                     path);
}

// The rows of a query as the sqlite3 tool prints them.
std::string sqliteTool(const std::string& path, const std::string& sql) {
    // The shell sees the SQL inside double quotes, so it must hold no double quote, dollar sign or
    // backtick, and the path no single quote. Columns come out separated by `|`, and NULL prints
    // as nothing.
    return runCommand("sqlite3 '" + path + "' \"" + sql + "\"").output;
}

// (row id, texts) in answer order.
std::vector<std::pair<int64_t, Names>> entries(const std::shared_ptr<TRDataTableDAO::Rows>& rows) {
    // `rows` must not be null here: tests that expect a null answer compare the pointer itself
    // instead of coming through this helper. A pair without a value becomes an empty list, so it
    // still counts as a row.
    std::vector<std::pair<int64_t, Names>> out;
    for (const auto& pair : *rows)
        out.emplace_back(pair->key(), pair->value() ? *pair->value() : Names());
    return out;
}

std::vector<int64_t> ids(const std::shared_ptr<TRDataTableDAO::Rows>& rows) {
    std::vector<int64_t> out;
    for (const auto& entry : entries(rows))
        out.push_back(entry.first);
    return out;
}

class DataTableTest : public ::testing::Test {
protected:
    // Every test gets a new empty file. The helpers below read `path` when they are called, so a
    // test may point it at another file first.
    void SetUp() override { path = emptyFile("table.sqlite"); }

    std::shared_ptr<TRDataTableDAO> make(const Names& names) {
        auto table = TRDataTableDAO::initWithEmptyFilePathAndFieldNames(path, names, nullptr);
        EXPECT_TRUE(table);
        return table;
    }

    // Fields A, B, C and rows 1..4.
    std::shared_ptr<TRDataTableDAO> filled() {
        // Row 2 has no C and row 4 has no A. The texts are chosen to tell orderings apart:
        // "item10", "item2" and "Item1" differ between byte order and natural order, and "3", "10"
        // and "2" differ between text order and number order.
        auto table = make({"A", "B", "C"});
        EXPECT_TRUE(table->addValuesByBlock(
            [](const TRDataTableDAO::AddRowBlock& add, KSError*) {
                add({{"A", "item10"}, {"B", "x"}, {"C", "3"}});
                add({{"A", "item2"}, {"B", "y"}});
                add({{"A", "Item1"}, {"B", "x"}, {"C", "10"}});
                add({{"B", "z"}, {"C", "2"}});
                return true;
            },
            nullptr));
        return table;
    }

    std::string path;
};

TEST_F(DataTableTest, CreatesTheStoredSchemaVerbatim) {
    auto table = make({"Name", "Height", "Note"});
    // SQLite keeps the text of each CREATE TABLE as it was given, so this comparison pins even the
    // spacing. Fields do not lend their names to columns: the first becomes C1 with order_idx 1,
    // the second C2 with 2, and so on.
    std::string schema =
        py(path, "for r in db.execute(\"SELECT sql FROM sqlite_master WHERE type = 'table' \"\n"
                 "                     \"ORDER BY name\"): print(r[0])\n"
                 "for r in db.execute('SELECT * FROM t_field ORDER BY order_idx'): print(r)");
    EXPECT_EQ(schema,
              "CREATE TABLE t_field(name TEXT PRIMARY KEY, column_name TEXT, order_idx INTEGER)\n"
              "CREATE TABLE t_field_data(id INTEGER PRIMARY KEY,C1 TEXT,C2 TEXT,C3 TEXT)\n"
              "('Name', 'C1', 1)\n('Height', 'C2', 2)\n('Note', 'C3', 3)\n");
    EXPECT_EQ(table->fieldNames(), (Names{"Name", "Height", "Note"}));
    EXPECT_EQ(table->dataCount(), 0u);
}

TEST_F(DataTableTest, CreatingWithoutFieldsOrWithARepeatedFieldFails) {
    EXPECT_FALSE(TRDataTableDAO::initWithEmptyFilePathAndFieldNames(path, {}, nullptr));
    // The file stays as empty as it came.
    EXPECT_EQ(tervio::test::readFile(path), "");

    KSError error;
    // The second "A" collides with the first in t_field, where the name is the primary key. By
    // then the tables have been started, so the check below looks for leftovers in the schema.
    EXPECT_FALSE(TRDataTableDAO::initWithEmptyFilePathAndFieldNames(path, {"A", "B", "A"}, &error));
    EXPECT_TRUE(error);
    // The refused field rolled the whole creation back.
    EXPECT_EQ(sqliteTool(path, "SELECT count(*) FROM sqlite_master"), "0\n");
}

TEST_F(DataTableTest, OpeningNeedsAnExistingFile) {
    std::string missing = testHome() + "/missing.sqlite";
    EXPECT_FALSE(TRDataTableDAO::initWithFilePath(missing, nullptr));
    // SQLite creates a missing file by default when it opens one, so a failed open must also leave
    // nothing behind at the path.
    EXPECT_NE(runCommand("test -e '" + missing + "'").status, 0);
    EXPECT_FALSE(TRDataTableDAO::initWithEmptyFilePathAndFieldNames(missing, {"A"}, nullptr));
}

TEST_F(DataTableTest, AddsRowsAndReopens) {
    auto table = filled();
    EXPECT_EQ(table->dataCount(), 4u);
    EXPECT_EQ(sqliteTool(path, "SELECT id, C1, C2, C3 FROM t_field_data ORDER BY id"),
              "1|item10|x|3\n2|item2|y|\n3|Item1|x|10\n4||z|2\n");
    // A name that is no field is skipped; a row of no field adds nothing.
    EXPECT_TRUE(table->addValues({{"A", "a"}, {"Nope", "n"}}, nullptr));
    // Having nothing to store counts as success, so of these two calls only the first raises the
    // count, from 4 to 5.
    EXPECT_TRUE(table->addValues({{"Nope", "n"}}, nullptr));
    EXPECT_EQ(table->dataCount(), 5u);

    // A second object on the same path has to find the rows and the field order in the file, since
    // it shares nothing with the first.
    auto reopened = TRDataTableDAO::initWithFilePath(path, nullptr);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->dataCount(), 5u);
    EXPECT_EQ(reopened->fieldNames(), (Names{"A", "B", "C"}));
}

TEST_F(DataTableTest, ACallbackAnsweringNoRollsBack) {
    auto table = filled();
    // The callback's answer decides, not the success of its adds: the add inside returns true and
    // the row still disappears. Both the DAO and a separate process must then count 4 rows. A null
    // callback is a plain failure.
    EXPECT_FALSE(table->addValuesByBlock(
        [](const TRDataTableDAO::AddRowBlock& add, KSError*) {
            EXPECT_TRUE(add({{"A", "gone"}}));
            return false;
        },
        nullptr));
    EXPECT_EQ(table->dataCount(), 4u);
    EXPECT_EQ(sqliteTool(path, "SELECT count(*) FROM t_field_data"), "4\n");
    EXPECT_FALSE(table->addValuesByBlock(nullptr, nullptr));
}

TEST_F(DataTableTest, NullMissingAndNumberValuesReadAsText) {
    auto table = filled();
    // The row is inserted by another process while `table` is open, and gets id 5, which is index
    // 4. The columns are declared TEXT, so SQLite stores the numbers 7 and 2.5 as the texts "7"
    // and "2.5".
    py(path, "db.execute(\"INSERT INTO t_field_data(C1, C2, C3) VALUES(NULL, 7, 2.5)\")");
    EXPECT_EQ(table->valuesAtIndex(1), (Names{"item2", "y", ""}));
    EXPECT_EQ(table->valuesAtIndex(4), (Names{"", "7", "2.5"}));
    EXPECT_EQ(table->valuesAtIndex(5), Names());
    // This index would be -1 as a signed 64-bit number; it must count as past the end and not wrap
    // round to an existing row.
    EXPECT_EQ(table->valuesAtIndex(UINT64_MAX), Names());
    EXPECT_EQ(table->valuesOfFieldNamesForID(std::nullopt, 2), (Names{"item2", "y", ""}));
    EXPECT_EQ(table->valuesOfFieldNamesForID(Names{"C", "Nope", "A"}, 4), (Names{"2", "", ""}));
    EXPECT_EQ(table->valuesOfFieldNamesForID(Names{"Nope"}, 1), (Names{""}));
    // An absent id answers one empty text per field, unlike an absent index, which answers an
    // empty list. Callers therefore can't tell a missing row from an empty one by id.
    EXPECT_EQ(table->valuesOfFieldNamesForID(std::nullopt, 99), (Names{"", "", ""}));
}

TEST_F(DataTableTest, FiltersByFieldConditions) {
    auto table = filled();
    // A single value asks for equality, an array for any of its members, and an empty Value for
    // rows lacking the field. Several conditions must all hold: no A together with B = "z" leaves
    // only row 4. An empty array matches no row, whereas an empty dictionary matches all four.
    struct Case {
        Dictionary conditions;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4}},
        {{{"B", Value("x")}}, {1, 3}},
        {{{"B", Value(Array{Value("y"), Value("z")})}}, {2, 4}},
        {{{"C", Value()}}, {2}},
        {{{"A", Value()}, {"B", Value("z")}}, {4}},
        {{{"B", Value(Array{})}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(table->valuesOfFieldNamesForCondition(std::nullopt, c.conditions)),
                  c.expected)
            << Value(c.conditions).description();
    // A condition on a name that is no field answers nothing at all.
    EXPECT_EQ(table->valuesOfFieldNamesForCondition(std::nullopt, Dictionary{{"D", Value("x")}}),
              nullptr);
}

TEST_F(DataTableTest, AnswersTheAskedFieldsInTheAskedOrder) {
    auto table = filled();
    // An unknown name keeps its place as an empty text, so answers line up with the names asked
    // for. Row 1 gives C = "3", then "", then A = "item10".
    auto rows = table->valuesOfFieldNamesForCondition(Names{"C", "Nope", "A"},
                                                      Dictionary{{"B", Value("x")}});
    EXPECT_EQ(entries(rows), (std::vector<std::pair<int64_t, Names>>{{1, {"3", "", "item10"}},
                                                                     {3, {"10", "", "Item1"}}}));
    // Every field named in another order still reads every column.
    rows = table->valuesOfFieldNamesForCondition(Names{"C", "B", "A"}, std::nullopt);
    EXPECT_EQ(entries(rows).back(), (std::pair<int64_t, Names>{4, {"2", "z", ""}}));
}

TEST_F(DataTableTest, OrdersByFieldsAndFallsBackToID) {
    auto table = filled();
    // An order is a field name, a pair of name and flag, or a list mixing both; flag 1 sorts
    // downwards and 0 upwards. Sorting C down compares texts, "3", "2", "10", then NULL, which
    // gives 1, 4, 3, 2. In the list case B = "x" ties rows 1 and 3, and C settles it because "10"
    // comes before "3". Unknown names and values that are no order drop out, leaving id order.
    struct Case {
        Value orders;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {Value(), {1, 2, 3, 4}},
        {Value("Nope"), {1, 2, 3, 4}},
        {Value(Array{Value("Nope"), Value(1)}), {1, 2, 3, 4}},
        {Value(int64_t(5)), {1, 2, 3, 4}},
        {Value("A"), {4, 3, 1, 2}},
        {Value(Array{Value("C"), Value(1)}), {1, 4, 3, 2}},
        {Value(Array{Value("Nope"), Value(Array{Value("B"), Value(0)}), Value("C")}), {3, 1, 2, 4}},
        {Value(Array{Value("Nope")}), {1, 2, 3, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ids(table->valuesOfFieldNamesForConditionOrders(Names{"A"}, std::nullopt, c.orders)),
            c.expected)
            << c.orders.description();
}

TEST_F(DataTableTest, SortsWithACallbackRowsWithoutKeyLast) {
    auto table = filled();
    // Numbers of C; rows without C have no key.
    auto number = [](const std::string& text) {
        return text.empty() ? Value() : Value(int64_t(std::stoll(text)));
    };
    // The keys are 3, none, 10 and 2 for rows 1 to 4, so the order is 4, 1, 3, 2. Only A was asked
    // for, yet the callback receives the text of C.
    auto rows = table->valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        Names{"A"}, std::nullopt, "C", number);
    // The sort field read for the sort is taken out again.
    EXPECT_EQ(entries(rows), (std::vector<std::pair<int64_t, Names>>{
                                 {4, {""}}, {1, {"item10"}}, {3, {"Item1"}}, {2, {"item2"}}}));

    // Texts compare naturally; a missing key sorts after every present one.
    auto text = [](const std::string& t) { return t.empty() ? Value() : Value(t); };
    rows = table->valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        std::nullopt, std::nullopt, "A", text);
    // Natural comparison takes digits as numbers, placing "item2" before "item10", where plain
    // text order would reverse them. Row 4 has no A, hence no key, and comes last.
    EXPECT_EQ(ids(rows), (std::vector<int64_t>{3, 2, 1, 4}));
    EXPECT_EQ(entries(rows).front().second, (Names{"Item1", "x", "10"}));

    // Without a callback: SQL text order of the field; an empty name: by id.
    rows = table->valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        Names{"A"}, std::nullopt, "C", nullptr);
    // SQL puts NULL first, so row 2 leads here although it came last with the number callback. The
    // rest follow as texts: "10", "2", "3".
    EXPECT_EQ(ids(rows), (std::vector<int64_t>{2, 3, 4, 1}));
    rows = table->valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        Names{"A"}, Dictionary{{"B", Value("x")}}, "", text);
    EXPECT_EQ(ids(rows), (std::vector<int64_t>{1, 3}));

    // A sort field that is no field leaves the rows unsorted.
    rows = table->valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        Names{"A"}, std::nullopt, "Nope", text);
    EXPECT_EQ(entries(rows).front(), (std::pair<int64_t, Names>{1, {"item10"}}));
    // An unknown name in the conditions still answers null even when the sort field exists, while
    // an unknown sort field only loses the sorting.
    EXPECT_EQ(table->valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
                  Names{"A"}, Dictionary{{"Nope", Value("x")}}, "C", text),
              nullptr);
}

TEST_F(DataTableTest, RenamesFieldsOnlyToFreeNames) {
    auto table = filled();
    KSError error;
    // Renaming a field to its own name succeeds. A taken or unknown name answers false but leaves
    // `error` unset, so callers must look at the return value and not at the error alone.
    EXPECT_TRUE(table->renameFieldOfNameWithName("B", "B", &error));
    EXPECT_FALSE(table->renameFieldOfNameWithName("B", "A", &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(table->renameFieldOfNameWithName("Nope", "D", &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(table->renameFieldOfNameWithName("B", "Kind", &error));
    EXPECT_EQ(table->fieldNames(), (Names{"A", "Kind", "C"}));
    EXPECT_EQ(
        sqliteTool(path, "SELECT name, column_name, order_idx FROM t_field ORDER BY order_idx"),
        "A|C1|1\nKind|C2|2\nC|C3|3\n");
    // Only the name in t_field changed; the field still maps to C2, so the existing rows are found
    // under the new name without being rewritten.
    EXPECT_EQ(
        ids(table->valuesOfFieldNamesForCondition(Names{"Kind"}, Dictionary{{"Kind", Value("x")}})),
        (std::vector<int64_t>{1, 3}));
}

TEST_F(DataTableTest, MovesFieldsWithoutTouchingColumns) {
    // The field is taken out first and then inserted at `to` in the shortened list: moving 0 to 2
    // turns A, B, C into B, C and then B, C, A. The order_idx values are renumbered from 1, while
    // each name keeps its column.
    struct Case {
        uint64_t from, to;
        Names expected;
        std::string stored;
    };
    const Case cases[] = {
        {0, 2, {"B", "C", "A"}, "B|C2|1\nC|C3|2\nA|C1|3\n"},
        {2, 0, {"C", "A", "B"}, "C|C3|1\nA|C1|2\nB|C2|3\n"},
        {1, 1, {"A", "B", "C"}, "A|C1|1\nB|C2|2\nC|C3|3\n"},
    };
    for (const auto& c : cases) {
        // Each case needs its own file, since a move is stored and would change the starting order
        // of the next case. `path` is set before `filled()` because that is where the table gets
        // created.
        path = emptyFile(KSFormat("move%llu%llu.sqlite", c.from, c.to));
        auto table = filled();
        EXPECT_TRUE(table->moveFieldAtIndexToIndex(c.from, c.to, nullptr));
        EXPECT_EQ(table->fieldNames(), c.expected);
        EXPECT_EQ(
            sqliteTool(path, "SELECT name, column_name, order_idx FROM t_field ORDER BY order_idx"),
            c.stored);
        EXPECT_EQ(TRDataTableDAO::initWithFilePath(path, nullptr)->fieldNames(), c.expected);
        // Rows follow the field order.
        EXPECT_EQ(table->valuesAtIndex(0).front(),
                  table->valuesOfFieldNamesForID(Names{c.expected.front()}, 1).front());
    }
    // `path` still names the last case's file, which has three fields, so index 3 is just past the
    // end both as source and as target.
    auto table = TRDataTableDAO::initWithFilePath(path, nullptr);
    EXPECT_FALSE(table->moveFieldAtIndexToIndex(3, 0, nullptr));
    EXPECT_FALSE(table->moveFieldAtIndexToIndex(0, 3, nullptr));
}

// Field names come from files and users: they are bound, never pasted, and
// the column names a file maps them to are quoted as identifiers.
TEST_F(DataTableTest, NamesNeverChangeTheStatements) {
    // The names hold quotes, statement ends and comment marks, and one equals the row id column.
    // As fields they map to C1 to C4, so "id" here means C4 and its value "7" has nothing to do
    // with the row id 1.
    const Names hostile = {"a\"b", "x'); DROP TABLE t_field; --", "C1\" FROM t_field --", "id"};
    auto table = make(hostile);
    EXPECT_TRUE(table->addValues({{hostile[0], "q\"uote"}, {hostile[1], "drop"}, {hostile[3], "7"}},
                                 nullptr));
    EXPECT_EQ(table->valuesAtIndex(0), (Names{"q\"uote", "drop", "", "7"}));
    auto rows = table->valuesOfFieldNamesForConditionOrders(
        Names{hostile[1], hostile[3]}, Dictionary{{hostile[0], Value("q\"uote")}},
        Value(Array{Value(hostile[2]), Value(1)}));
    EXPECT_EQ(entries(rows), (std::vector<std::pair<int64_t, Names>>{{1, {"drop", "7"}}}));
    EXPECT_TRUE(
        table->renameFieldOfNameWithName(hostile[1], "'; DELETE FROM t_field; --", nullptr));
    EXPECT_EQ(sqliteTool(path, "SELECT count(*) FROM t_field"), "4\n");

    // A file whose own column names are hostile.
    std::string crafted = emptyFile("crafted.sqlite");
    // Inside a quoted SQL identifier a double quote is written twice, so the real column is called
    // we"ird, and t_field holds that plain form. The column name stored for E matches no column of
    // t_field_data.
    py(crafted,
       "db.execute('CREATE TABLE t_field(name TEXT PRIMARY KEY, column_name TEXT, order_idx "
       "INTEGER)')\n"
       "db.execute('CREATE TABLE t_field_data(id INTEGER PRIMARY KEY, \"we\"\"ird\" TEXT, C2 "
       "TEXT)')\n"
       "db.execute(\"INSERT INTO t_field VALUES('W', 'we\\\"ird', 1)\")\n"
       "db.execute(\"INSERT INTO t_field VALUES('E', 'C2 FROM t_field; DROP TABLE t_field; --', "
       "2)\")\n"
       "db.execute(\"INSERT INTO t_field_data VALUES(1, 'w', 'e')\")");
    auto foreign = TRDataTableDAO::initWithFilePath(crafted, nullptr);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->fieldNames(), (Names{"W", "E"}));
    // A field whose column can't be read gives an empty text here and does not cost the row its
    // other values. Asked for alone through a condition, the same field gives an empty row list,
    // not null.
    EXPECT_EQ(foreign->valuesAtIndex(0), (Names{"w", ""}));
    EXPECT_EQ(entries(foreign->valuesOfFieldNamesForCondition(Names{"W"}, std::nullopt)),
              (std::vector<std::pair<int64_t, Names>>{{1, {"w"}}}));
    EXPECT_TRUE(foreign->addValues({{"W", "w2"}}, nullptr));
    EXPECT_EQ(foreign->valuesOfFieldNamesForID(Names{"W"}, 2), (Names{"w2"}));
    // The bogus column is refused by SQLite, not run.
    EXPECT_EQ(entries(foreign->valuesOfFieldNamesForCondition(Names{"E"}, std::nullopt)).size(),
              0u);
    EXPECT_EQ(sqliteTool(crafted, "SELECT count(*) FROM t_field"), "2\n");
}

// A file from outside could put code of its own in place of our tables; it
// is refused before anything of it runs.
TEST_F(DataTableTest, RefusesFilesWithViewsOrTriggers) {
    // The recursive view has no end condition, so merely counting its rows would not finish;
    // refusal has to come before t_field_data is queried. The trigger in the second schema would
    // empty t_field on the first added row.
    const std::string schemas[] = {
        "CREATE TABLE t_field(name TEXT PRIMARY KEY, column_name TEXT, order_idx INTEGER);"
        "CREATE VIEW t_field_data AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
        "FROM c) SELECT x AS id FROM c",
        "CREATE TABLE t_field(name TEXT PRIMARY KEY, column_name TEXT, order_idx INTEGER);"
        "CREATE TABLE t_field_data(id INTEGER PRIMARY KEY, C1 TEXT);"
        "CREATE TRIGGER t AFTER INSERT ON t_field_data BEGIN DELETE FROM t_field; END",
    };
    int n = 0;
    for (const auto& schema : schemas) {
        std::string file = emptyFile(KSFormat("code%d.sqlite", n++));
        py(file, "db.executescript(\"" + schema + "\")");
        EXPECT_FALSE(TRDataTableDAO::initWithFilePath(file, nullptr)) << schema;
    }
}

TEST_F(DataTableTest, RowIDsOfAFileSpellingIDInCapitals) {
    py(path, "db.executescript(\"CREATE TABLE t_field(name TEXT PRIMARY KEY, column_name TEXT, "
             "order_idx INTEGER); CREATE TABLE t_field_data(ID INTEGER PRIMARY KEY, C1 TEXT); "
             "INSERT INTO t_field VALUES('A', 'C1', 1); "
             "INSERT INTO t_field_data VALUES(5, 'five'), (9, 'nine')\")");
    // SQLite treats ID and id as the same column, so a lookup that depends on the exact spelling
    // would miss the row ids. The values 5 and 9 also show that ids come from the file and are not
    // counted from the row's position.
    auto table = TRDataTableDAO::initWithFilePath(path, nullptr);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->dataCount(), 2u);
    EXPECT_EQ(entries(table->valuesOfFieldNamesForCondition(std::nullopt, std::nullopt)),
              (std::vector<std::pair<int64_t, Names>>{{5, {"five"}}, {9, {"nine"}}}));
}

TEST_F(DataTableTest, AFileThatIsNoTableReadsEmpty) {
    {
        // The inner block closes the stream, so the text has reached the file before the DAO opens
        // it.
        std::ofstream out(path);
        out << "not a database at all";
    }
    auto table = TRDataTableDAO::initWithFilePath(path, nullptr);
    // Opening succeeds here, unlike for a file with a view or trigger, so a non-null table does
    // not prove that the file is a database. Reads answer empty, adding a row fails, and the
    // file's bytes must stay as they were.
    ASSERT_TRUE(table);
    EXPECT_EQ(table->fieldNames(), Names());
    EXPECT_EQ(table->dataCount(), 0u);
    EXPECT_EQ(table->valuesAtIndex(0), Names());
    EXPECT_FALSE(table->addValues({{"A", "a"}}, nullptr));
    EXPECT_EQ(tervio::test::readFile(path), "not a database at all");
}

} // namespace
