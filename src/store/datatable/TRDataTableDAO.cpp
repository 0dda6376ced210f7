/*
 * Keeps a small table of text rows in an SQLite file whose fields can be renamed and reordered
 * without touching the row data. One table maps field names to column names and positions, the
 * other holds the rows; an ordered in-memory map mirrors the first, and callers speak in field
 * names that are translated to columns before a query and back afterwards. Creating or opening a
 * file fills that map and the row count, on which the other methods rely. Changes go to the
 * database first and reach the in-memory state once they have succeeded.
 */
#include "store/datatable/TRDataTableDAO.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kFieldDataTable = "t_field_data";
constexpr const char* kIDColumn = "id";
// Read-write and full mutex, without create: the file must exist.
constexpr int32_t kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;

#define TRExpectationFailed(text)                                                                  \
    ks_detail::expectationFailed(text, __PRETTY_FUNCTION__, __FILE__, __LINE__)

// Every value is text; a file written by another tool may hold numbers,
// which read as their text, while NULL and blobs read as the empty text.
std::string textOfColumn(KSSqliteResultSet& rs, uint32_t index) {
    Value value = rs.objectAtIndexedSubscript(index);
    if (value.isString())
        return value.string();
    if (value.isNumber())
        return value.description();
    return std::string();
}

// SQLite matches column names ignoring ASCII case; so does a file that
// spells the row id "ID".
bool isIDColumn(const std::string& column) {
    return sqlite3_stricmp(column.c_str(), kIDColumn) == 0;
}

// Position of the first match, or -1 when the name is absent; callers test for a negative result
// before using it as an index.
int64_t indexOf(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int64_t(it - names.begin());
}

// The order of sort keys: numbers by value, then texts in natural order,
// then any other value by its description; equal kinds only compare among
// themselves, so the order stays total.
int keyRank(const Value& key) {
    if (key.isNumber())
        return 0;
    if (key.isString())
        return 1;
    return 2;
}

// Three-way result: negative, zero or positive. Kinds are compared before contents, so the number
// 5 sorts ahead of the text "3" (rank 0 against rank 1). Null keys are handled by the sorting
// caller before it gets here.
int64_t compareKeys(const Value& a, const Value& b) {
    int ra = keyRank(a), rb = keyRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 1)
        return KSString::localizedStandardCompare(a.string(), b.string());
    if (ra == 0) {
        // Signed integers are compared as integers because a double cannot tell large neighbours
        // apart: 9007199254740992 and 9007199254740993 become the same double. Unsigned values are
        // kept out of this branch since one above INT64_MAX does not fit in int64_t.
        if (a.isIntegerNumber() && b.isIntegerNumber() && !a.isUnsignedNumber() &&
            !b.isUnsignedNumber())
            return a.int64Value() < b.int64Value() ? -1 : a.int64Value() > b.int64Value();
        double x = a.doubleValue(), y = b.doubleValue();
        return x < y ? -1 : x > y;
    }
    std::string x = a.description(), y = b.description();
    return x < y ? -1 : x > y;
}

} // namespace

TRDataTableDAO::TRDataTableDAO(std::shared_ptr<KSSqliteDatabase> db) : db_(std::move(db)) {}

// The connection is closed here even if another shared pointer to it remains. This is also what
// closes the file when one of the init functions gives up after building the object.
TRDataTableDAO::~TRDataTableDAO() {
    if (db_)
        db_->close();
}

// Returns null when the file cannot be opened, so the init functions test the result before they
// build an object around it.
std::shared_ptr<KSSqliteDatabase> TRDataTableDAO::openDatabase(const std::string& path) {
    auto db = KSSqliteDatabase::databaseWithPath(path);
    if (!db->openWithFlags(kOpenFlags)) {
        KSLogError("User data file could not open at path:%@", path);
        return nullptr;
    }
    db->setLogsErrors(true);
    db->setShouldCacheStatements(false);
    db->setTraceExecution(false);
    // The file comes from outside: SQL it carries runs with no functions of
    // side effect, and it cannot be made corrupt through our connection.
    sqlite3_db_config(db->sqliteHandle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db->sqliteHandle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    return db;
}

bool TRDataTableDAO::holdsOnlyTables() {
    // Our files hold two tables and their index. A view or trigger in their
    // place would run code of the file's author with every read or add (an
    // endless recursive query, for one).
    return db_->queryLongLongWithDefaultValueSql(
               0, "SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger')") == 0;
}

std::shared_ptr<TRDataTableDAO> TRDataTableDAO::initWithEmptyFilePathAndFieldNames(
    const std::string& path, const std::vector<std::string>& fieldNames, KSError* error) {
    // Rows need at least one field column; the file is left untouched.
    if (!KSExpect(!fieldNames.empty()))
        return nullptr;
    auto db = openDatabase(path);
    if (!db)
        return nullptr;
    std::shared_ptr<TRDataTableDAO> table(new TRDataTableDAO(db));
    if (!table->createTables(fieldNames, error))
        return nullptr;
    return table;
}

// Builds both tables and fills the field map in the same pass. A name given twice breaks the
// primary key of t_field, which ends the loop and undoes the whole creation.
bool TRDataTableDAO::createTables(const std::vector<std::string>& fieldNames, KSError* error) {
    // One transaction, so a refused field leaves the file as empty as it came.
    if (!db_->beginTransaction())
        return false;
    bool ok = db_->executeUpdate("CREATE TABLE t_field(name TEXT PRIMARY KEY, column_name TEXT, "
                                 "order_idx INTEGER)");
    std::string definitions;
    for (size_t i = 0; ok && i < fieldNames.size(); ++i) {
        // Columns are our own plain names "C1", "C2", ...: only they are
        // pasted into the SQL; field names are always bound.
        std::string column = KSFormat("C%d", int(i + 1));
        // Positions start at 1 and match the number in the column name at creation. Later moves
        // change order_idx alone, so afterwards C1 need not be the first field.
        Array arguments{Value(fieldNames[i]), Value(column), Value(int64_t(i + 1))};
        ok = db_->executeUpdateWithArguments(
            "INSERT INTO t_field(name, column_name, order_idx) VALUES(?,?,?)", arguments, error);
        if (ok) {
            fieldNameAndColumnNameDict_.setObjectForKey(column, fieldNames[i]);
            // The first column goes in without a comma, the rest with one in front: two fields
            // give "C1 TEXT,C2 TEXT", which follows the id column in the CREATE TABLE statement
            // below.
            definitions += KSFormat(i ? ",%@ TEXT" : "%@ TEXT", column);
        }
    }
    if (ok)
        ok = db_->executeUpdate(
            KSFormat("CREATE TABLE t_field_data(id INTEGER PRIMARY KEY,%@)", definitions));
    // A failed commit can leave the transaction open in SQLite, so it is rolled back just like a
    // failed statement.
    if (!ok || !db_->commit()) {
        db_->rollback();
        // The map was filled while the inserts ran, so it has to be emptied once those rows are
        // gone.
        fieldNameAndColumnNameDict_.removeAllObjects();
        return false;
    }
    dataCount_ = 0;
    return true;
}

std::shared_ptr<TRDataTableDAO> TRDataTableDAO::initWithFilePath(const std::string& path,
                                                                 KSError* /*error*/) {
    auto db = openDatabase(path);
    if (!db)
        return nullptr;
    std::shared_ptr<TRDataTableDAO> table(new TRDataTableDAO(db));
    // This check has to come before readFields, because a SELECT from a view named like one of our
    // tables would already run the view's query.
    if (!table->holdsOnlyTables()) {
        KSLogError("Data table file holds views or triggers:%@", path);
        return nullptr;
    }
    table->readFields();
    return table;
}

// Fields are inserted in order_idx order, and that insertion order becomes the field order seen by
// callers and the index space used for moving fields. The row count is read once here and then
// kept up to date by the adding methods.
void TRDataTableDAO::readFields() {
    auto rs = db_->executeQuery("SELECT name, column_name FROM t_field ORDER BY order_idx");
    while (rs && rs->next()) {
        std::string name = textOfColumn(*rs, 0);
        std::string column = textOfColumn(*rs, 1);
        fieldNameAndColumnNameDict_.setObjectForKey(column, name);
    }
    dataCount_ =
        uint64_t(db_->queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM t_field_data"));
}

std::vector<std::string> TRDataTableDAO::fieldNames() const {
    return fieldNameAndColumnNameDict_.allKeys();
}

// An empty optional means the name is no field; callers differ in what they make of that, from
// skipping the name to refusing the whole request.
std::optional<std::string> TRDataTableDAO::columnOfField(const std::string& fieldName) const {
    auto column = fieldNameAndColumnNameDict_.objectForKey(fieldName);
    if (!column)
        return std::nullopt;
    return *column;
}

// ---- Adding ----

bool TRDataTableDAO::addValues(const RowValues& values, KSError* error) {
    return addValuesByBlock(
        [&values](const AddRowBlock& addRow, KSError*) {
            addRow(values);
            return true;
        },
        error);
}

// Inserts one row inside the transaction opened by addValuesByBlock. Unknown field names are
// reported and skipped while the rest of the row is still inserted. Fields left out stay NULL and
// read back as empty text, and SQLite assigns the id because none is given.
bool TRDataTableDAO::addRow(const RowValues& values, uint64_t& added) {
    Dictionary columns;
    for (const auto& [name, text] : values) {
        auto column = columnOfField(name);
        if (!column) {
            TRExpectationFailed("columnName");
            continue;
        }
        columns[*column] = Value(text);
    }
    // A row of no known field has nothing to insert.
    if (columns.empty())
        return false;
    if (!db_->executeInsertIntoTableWithValues(kFieldDataTable, columns, nullptr))
        return false;
    ++added;
    return true;
}

// Runs the block inside a single transaction, so many rows are committed together or not at all.
// The block's own result decides: a false from one added row does not by itself undo the others,
// but a false from the block does.
bool TRDataTableDAO::addValuesByBlock(const AddValuesBlock& block, KSError* error) {
    if (!block || !db_->beginTransaction())
        return false;
    uint64_t added = 0;
    // The function handed to the block refers to the local counter, so it must not be kept or
    // called after the block has returned.
    AddRowBlock addOne = [this, &added](const RowValues& values) { return addRow(values, added); };
    if (!block(addOne, error)) {
        db_->rollback();
        return false;
    }
    if (!db_->commit()) {
        db_->rollback();
        return false;
    }
    // Counted only after the commit, so rows that were rolled back never show up in dataCount_.
    dataCount_ += added;
    return true;
}

// ---- Reading ----

std::vector<std::string> TRDataTableDAO::valuesAtIndex(uint64_t index) {
    std::vector<std::string> values;
    // SQLite reads the offset as signed: a larger index matches no row.
    if (index > uint64_t(INT64_MAX))
        return values;
    // The first number of LIMIT is the offset and the second the row count, so index 2 reads the
    // row with the third lowest id. The index is a position among the rows, not a row id; the two
    // drift apart as soon as the ids have gaps.
    auto rs = db_->executeQuery("SELECT * FROM t_field_data ORDER BY id LIMIT ?,1", int64_t(index));
    if (!rs || !rs->next())
        return values;
    // Going through the field map rather than the result's columns puts the values in the current
    // field order and leaves the id out. After C2 has been moved before C1, the value of C2 comes
    // first. A column missing from the table yields an empty text, so the positions still line up
    // with fieldNames().
    for (const auto& pair : fieldNameAndColumnNameDict_) {
        uint32_t column = rs->columnIndexForName(pair->value() ? *pair->value() : std::string());
        values.push_back(column == KSSqliteColumnNotFound ? std::string()
                                                          : textOfColumn(*rs, column));
    }
    rs->close();
    return values;
}

// Two empty outcomes must be kept apart: an empty dictionary means there is nothing to filter by,
// while an empty optional means a condition names an unknown field. Dropping such a condition
// instead would widen the result to rows the caller did not ask for.
std::optional<Dictionary> TRDataTableDAO::conditionsOfColumns(const Conditions& conditions) const {
    Dictionary columns;
    if (!conditions)
        return columns;
    for (const auto& [name, condition] : *conditions) {
        auto column = columnOfField(name);
        if (!column)
            return std::nullopt;
        columns[*column] = condition;
    }
    return columns;
}

// Accepts a field name, or a pair of field name and number whose number is passed on unchanged. An
// unknown field falls back to the id column; any other shape gives an empty optional, which list
// handling leaves out.
std::optional<Value> TRDataTableDAO::orderTermOfColumns(const Value& order) const {
    if (order.isString())
        return Value(columnOfField(order.string()).value_or(kIDColumn));
    if (order.isArray() && order.array().size() == 2 && order.array()[0].isString() &&
        order.array()[1].isNumber()) {
        auto column = columnOfField(order.array()[0].string());
        if (!column)
            return Value(kIDColumn);
        return Value(Array{Value(*column), order.array()[1]});
    }
    return std::nullopt;
}

Value TRDataTableDAO::orderOfColumns(const Value& orders) const {
    if (orders.isNull())
        return Value(kIDColumn);
    // A two-element array is a single term only when it is a text followed by a number; two texts
    // such as ["A","B"] are a list of two fields. The test repeats the shapes orderTermOfColumns
    // accepts, which is why its result can be dereferenced without a check.
    if (orders.isString() || (orders.isArray() && orders.array().size() == 2 &&
                              orders.array()[0].isString() && orders.array()[1].isNumber()))
        return *orderTermOfColumns(orders);
    if (!orders.isArray())
        return Value(kIDColumn);
    Array terms;
    for (const auto& order : orders.array()) {
        // Names that are no field are dropped from a list.
        if (order.isString() && !columnOfField(order.string()))
            continue;
        if (auto term = orderTermOfColumns(order))
            terms.push_back(*term);
    }
    // Nothing usable left still keeps the rows in id order.
    if (terms.empty())
        return Value(kIDColumn);
    return Value(std::move(terms));
}

// No list and an empty list both mean all fields, in their current order.
std::vector<std::string> TRDataTableDAO::askedNames(const FieldNames& fieldNames) const {
    if (fieldNames && !fieldNames->empty())
        return *fieldNames;
    return this->fieldNames();
}

// Order and extra names do not matter: with fields A and B, asking for B, X, A covers them. The
// callers then leave the column list unset, and fillRowValues puts the values into the asked
// order.
bool TRDataTableDAO::coversEveryField(const std::vector<std::string>& names) const {
    std::unordered_set<std::string> asked(names.begin(), names.end());
    for (const auto& pair : fieldNameAndColumnNameDict_)
        if (!asked.count(pair->key()))
            return false;
    return true;
}

// Places a row's values by field name, not by column position, so the result follows the order of
// names whatever order the columns arrive in. The caller must pass values already sized to names;
// slots that no column fills keep their empty text. Pass a null rowID when the id is not needed.
void TRDataTableDAO::fillRowValues(const std::shared_ptr<KSSqliteResultSet>& rs,
                                   const std::vector<std::string>& names,
                                   std::vector<std::string>& values, int64_t* rowID) const {
    std::unordered_map<std::string, std::string> fieldOfColumn;
    for (const auto& pair : fieldNameAndColumnNameDict_)
        if (pair->value())
            fieldOfColumn.emplace(*pair->value(), pair->key());
    int32_t count = rs->columnCount();
    for (int32_t i = 0; i < count; ++i) {
        std::string column = rs->columnNameForIndex(uint32_t(i)).value_or(std::string());
        if (isIDColumn(column)) {
            if (rowID)
                *rowID = rs->int64ForColumnIndex(uint32_t(i));
            continue;
        }
        auto field = fieldOfColumn.find(column);
        if (field == fieldOfColumn.end()) {
            TRExpectationFailed("fieldName");
            continue;
        }
        int64_t index = indexOf(names, field->second);
        // Every column is read when every field is asked; a column of a field
        // asked for is always found.
        if (index < 0)
            continue;
        values[size_t(index)] = textOfColumn(*rs, uint32_t(i));
    }
}

// Rows are keyed by their id, so the query has to return the id column: without it rowID would
// stay 0 and each row would replace the one before. A query that failed gives an empty dictionary
// rather than null.
std::shared_ptr<TRDataTableDAO::Rows>
TRDataTableDAO::rowsOfQuery(const std::shared_ptr<KSSqliteResultSet>& rs,
                            const std::vector<std::string>& names) const {
    auto rows = Rows::dictionary();
    while (rs && rs->next()) {
        std::vector<std::string> values(names.size());
        int64_t rowID = 0;
        fillRowValues(rs, names, values, &rowID);
        rows->setObjectForKey(std::move(values), rowID);
    }
    return rows;
}

std::shared_ptr<TRDataTableDAO::Rows>
TRDataTableDAO::valuesOfFieldNamesForCondition(const FieldNames& fieldNames,
                                               const Conditions& conditions) {
    return valuesOfFieldNamesForConditionOrders(fieldNames, conditions, Value());
}

// Null is returned only when a condition names an unknown field. An unknown asked name is no
// error: it is left out of the SELECT but keeps its slot. With A in C1 and B in C2 among other
// fields, asking for A, X, B selects id, C1, C2 and gives rows like "a", "", "b".
std::shared_ptr<TRDataTableDAO::Rows> TRDataTableDAO::valuesOfFieldNamesForConditionOrders(
    const FieldNames& fieldNames, const Conditions& conditions, const Value& orders) {
    auto columnConditions = conditionsOfColumns(conditions);
    if (!columnConditions)
        return nullptr;
    std::vector<std::string> names = askedNames(fieldNames);
    std::optional<std::vector<std::string>> columns;
    if (!coversEveryField(names)) {
        columns = std::vector<std::string>{kIDColumn};
        for (const auto& name : names)
            if (auto column = columnOfField(name))
                columns->push_back(*column);
    }
    // No conditions at all would make an empty WHERE clause.
    Conditions where;
    if (!columnConditions->empty())
        where = std::move(*columnConditions);
    auto rs = db_->executeQueryColumnsInTableConditionsOrders(columns, kFieldDataTable, where,
                                                              orderOfColumns(orders));
    return rowsOfQuery(rs, names);
}

// Sorts in memory by keys the block derives from the text of one field, which SQL could not order
// by itself. Without a sort field the rows come in id order, and without a block the column is
// ordered by the query.
std::shared_ptr<TRDataTableDAO::Rows>
TRDataTableDAO::valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
    const FieldNames& fieldNames, const Conditions& conditions, const std::string& sortFieldName,
    const SortKeyBlock& keyBlock) {
    if (sortFieldName.empty())
        return valuesOfFieldNamesForConditionOrders(fieldNames, conditions, Value(kIDColumn));
    if (!keyBlock)
        return valuesOfFieldNamesForConditionOrders(fieldNames, conditions, Value(sortFieldName));

    std::vector<std::string> names = askedNames(fieldNames);
    // The sort field must be read even if it was not asked for. It is appended at the end, so the
    // other positions stay as asked and the last value can simply be dropped from each row
    // afterwards.
    bool addedSortField = indexOf(names, sortFieldName) < 0;
    if (addedSortField)
        names.push_back(sortFieldName);
    auto rows = valuesOfFieldNamesForCondition(names, conditions);
    if (!rows)
        return rows;
    // A sort name that is no field would still be found in names, as it was just appended there,
    // so its column is checked as well. The rows then stay in id order, and the appended slot is
    // still removed below.
    int64_t sortIndex = columnOfField(sortFieldName) ? indexOf(names, sortFieldName) : -1;
    if (sortIndex < 0) {
        TRExpectationFailed("sortIndex != NSNotFound");
    } else {
        struct Entry {
            int64_t rowID;
            std::vector<std::string> values;
            Value key;
        };
        std::vector<Entry> entries;
        for (const auto& pair : *rows) {
            std::vector<std::string> values =
                pair->value() ? *pair->value() : std::vector<std::string>(names.size());
            // Keys are computed once per row up front, so the block does not run again for each
            // comparison.
            Value key = keyBlock(values[size_t(sortIndex)]);
            entries.push_back(Entry{pair->key(), std::move(values), std::move(key)});
        }
        // Rows with a null key go last, and two null keys count as equal, which the sort needs for
        // a consistent order. Being stable, it leaves rows with equal keys in the id order the
        // query gave them.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.key.isNull() || b.key.isNull())
                return !a.key.isNull() && b.key.isNull();
            return compareKeys(a.key, b.key) < 0;
        });
        // The dictionary is built anew because the sorted order is passed on through the order of
        // insertion.
        rows = Rows::dictionary();
        for (auto& entry : entries)
            rows->setObjectForKey(std::move(entry.values), entry.rowID);
    }
    if (addedSortField) {
        auto trimmed = Rows::dictionary();
        for (const auto& pair : *rows) {
            std::vector<std::string> values =
                pair->value() ? *pair->value() : std::vector<std::string>(names.size());
            values.pop_back();
            trimmed->setObjectForKey(std::move(values), pair->key());
        }
        rows = trimmed;
    }
    return rows;
}

// Values come in the order of the asked names, with empty text for unknown ones. An id without a
// row gives the same all-empty list as a row of empty values, so the result does not tell whether
// the row exists.
std::vector<std::string> TRDataTableDAO::valuesOfFieldNamesForID(const FieldNames& fieldNames,
                                                                 int64_t rowID) {
    std::vector<std::string> names = askedNames(fieldNames);
    std::vector<std::string> values(names.size());
    std::optional<std::vector<std::string>> columns;
    if (!coversEveryField(names)) {
        columns = std::vector<std::string>();
        for (const auto& name : names)
            if (auto column = columnOfField(name))
                columns->push_back(*column);
        // None of the asked names is a field: nothing to read.
        if (columns->empty())
            return values;
    }
    auto rs = db_->executeQueryColumnsInTableConditions(columns, kFieldDataTable,
                                                        Dictionary{{kIDColumn, Value(rowID)}});
    if (rs && rs->next()) {
        fillRowValues(rs, names, values, nullptr);
        rs->close();
    }
    return values;
}

// ---- Changing fields ----

bool TRDataTableDAO::renameFieldOfNameWithName(const std::string& oldName,
                                               const std::string& newName, KSError* error) {
    uint64_t index = fieldNameAndColumnNameDict_.indexOfKey(oldName);
    if (index == uint64_t(KSNotFound))
        return false;
    // Renaming a field to its own name is let through, while a name held by another field is
    // refused before the database is touched.
    if (newName != oldName && fieldNameAndColumnNameDict_.containsKey(newName))
        return false;
    Array arguments{Value(newName), Value(oldName)};
    if (!db_->executeUpdateWithArguments("UPDATE t_field SET name = ? WHERE name = ?", arguments,
                                         error))
        return false;
    auto column = fieldNameAndColumnNameDict_.valueAtIndex(index);
    // Replacing the key at its index keeps the field's position; removing and adding it again
    // would put it at the end.
    fieldNameAndColumnNameDict_.setKeyAndObjectAtIndex(newName, column, index);
    return true;
}

// Closes the gap the moved field leaves and opens one at its target; the caller then writes o2 to
// the moved field itself. Moving A from 1 to 3 in A1 B2 C3 D4 turns B into 1 and C into 2, leaving
// 3 for A. Moving D from 4 to 2 instead turns B into 3 and C into 4. The strict bound at o1 leaves
// the moved field out of the shift.
bool TRDataTableDAO::updateOrderIndexes(int64_t o1, int64_t o2, KSError* error) {
    Array arguments{Value(o1), Value(o2)};
    if (o1 < o2)
        return db_->executeUpdateWithArguments(
            "UPDATE t_field SET order_idx = order_idx - 1 WHERE order_idx > ? AND order_idx <= ?",
            arguments, error);
    return db_->executeUpdateWithArguments(
        "UPDATE t_field SET order_idx = order_idx + 1 WHERE order_idx < ? AND order_idx >= ?",
        arguments, error);
}

// Both indexes are positions in the field map, counted from 0, and toIndex is where the field ends
// up after the move.
bool TRDataTableDAO::moveFieldAtIndexToIndex(uint64_t fromIndex, uint64_t toIndex, KSError* error) {
    uint64_t count = fieldNameAndColumnNameDict_.count();
    if (fromIndex >= count || toIndex >= count)
        return false;
    if (fromIndex == toIndex)
        return true;
    std::string movedName = fieldNameAndColumnNameDict_.keyAtIndex(fromIndex);
    std::string targetName = fieldNameAndColumnNameDict_.keyAtIndex(toIndex);
    // The stored positions are looked up by name instead of being taken from the indexes: they
    // start at 1 in files created here, and in an opened file they may have gaps.
    int64_t o1 = db_->queryLongLongWithDefaultValueSql(
        0, "SELECT order_idx FROM t_field WHERE name = ?", movedName);
    int64_t o2 = db_->queryLongLongWithDefaultValueSql(
        0, "SELECT order_idx FROM t_field WHERE name = ?", targetName);
    // Both updates or neither: half a move would leave two fields at one
    // position.
    if (!db_->beginTransaction())
        return false;
    bool ok = updateOrderIndexes(o1, o2, error);
    if (ok) {
        Array arguments{Value(o2), Value(movedName)};
        ok = db_->executeUpdateWithArguments("UPDATE t_field SET order_idx = ? WHERE name = ?",
                                             arguments, error);
    }
    if (!ok || !db_->commit()) {
        db_->rollback();
        return false;
    }
    // The map is moved only after the commit, so a failed move leaves it matching the file.
    fieldNameAndColumnNameDict_.moveKeyAtIndexToIndex(fromIndex, toIndex);
    return true;
}
