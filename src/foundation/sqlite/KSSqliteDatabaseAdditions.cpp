// The SQL builders, one-value query helpers and schema probes of
// KSSqliteDatabase.
#include <algorithm>

#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Puts a comma before each mark but the first, so 3 gives "?,?,?" and 0 gives an empty string. The
// count must equal the number of values the caller binds for these marks.
std::string placeholders(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += i ? ",?" : "?";
    return out;
}

// Quotes each name on its own before joining, so a comma inside a name stays part of that name and
// does not split the list.
std::string joinedNames(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += ",";
        out += ks_sqlite::quotedIdentifier(names[i]);
    }
    return out;
}

// Turns one order entry into an ORDER BY term. A plain string sorts ascending, and a pair of
// string and number picks the direction. Any other shape gives nullopt, which lets
// sqlStringOfOrders tell a single term from a list of terms.
std::optional<std::string> orderTerm(const Value& order) {
    if (order.isString())
        return KSFormat("%@ %@", ks_sqlite::quotedIdentifier(order.string()), "ASC");
    if (order.isArray() && order.array().size() == 2 && order.array()[0].isString() &&
        order.array()[1].isNumber()) {
        // Only the low byte of the number is compared: 1 sorts descending, while 0 or 2 sorts
        // ascending.
        bool descending = uint8_t(order.array()[1].uint64Value()) == 1;
        return KSFormat("%@ %@", ks_sqlite::quotedIdentifier(order.array()[0].string()),
                        descending ? "DESC" : "ASC");
    }
    return std::nullopt;
}

// Starts from the old values and lets the new ones overwrite them, keeping keys found on one side
// only. Old {a:1, b:2} with new {b:3, c:4} gives {a:1, b:3, c:4}.
Dictionary merged(const Dictionary& oldValues, const Dictionary& newValues) {
    Dictionary values = oldValues;
    for (const auto& [key, value] : newValues)
        values[key] = value;
    return values;
}

} // namespace

// ---- Builders ----

std::string KSSqliteDatabase::sqlStringOfConditionsAddValuesTo(const Dictionary& conditions,
                                                               Array& values) {
    // Text and values grow in the same loop, so the n-th question mark added here belongs to the
    // n-th value added. Values are appended and never cleared, which lets a caller put its own
    // arguments in first. With {a:[1,2], b:null, c:3} walked in that order, the clause reads a IN
    // (?,?) AND b IS NULL AND c = ?, names quoted, and 1, 2, 3 are appended.
    std::string clause;
    for (const auto& [column, condition] : conditions) {
        if (!clause.empty())
            clause += " AND ";
        clause += ks_sqlite::quotedIdentifier(column);
        // An empty list gives "IN ()", which SQLite accepts and which matches
        // no row, as an empty set of choices should.
        if (condition.isArray()) {
            // Every element takes its own question mark, so a very long list can pass SQLite's
            // limit on bound parameters and make the statement fail to prepare. A null element
            // matches no row, since IN compares by equality.
            clause += KSFormat(" IN (%@)", placeholders(condition.array().size()));
            values.insert(values.end(), condition.array().begin(), condition.array().end());
        } else if (condition.isIndexSet()) {
            // An index set is expanded like an array, one mark and one bound number per index.
            clause += KSFormat(" IN (%@)", placeholders(condition.indexSet().size()));
            for (uint64_t index : condition.indexSet())
                values.emplace_back(index);
        } else if (condition.isNull()) {
            // SQL equality with NULL is never true, so null needs its own operator. It adds no
            // question mark, and therefore nothing may be pushed to the values here.
            clause += " IS NULL";
        } else {
            clause += " = ?";
            values.push_back(condition);
        }
    }
    return clause;
}

// Accepts one term or an array of terms and returns the text after ORDER BY, without the keyword.
// An empty result means nothing usable was found, and callers must then leave out the keyword.
std::string KSSqliteDatabase::sqlStringOfOrders(const Value& orders) {
    // The single form has to be tried first, because a pair is itself an array: ["a",1] means a
    // DESC, not a list of two entries. [["a",1],"b"] fails this test, as its first element is no
    // string, and the loop below turns it into a DESC,b ASC, names quoted.
    if (auto single = orderTerm(orders))
        return *single;
    std::string out;
    if (!orders.isArray())
        return out;
    for (const auto& order : orders.array()) {
        // Entries without a term are skipped, and the comma depends on what was already written
        // rather than on the position, so a skipped first entry leaves no leading comma.
        if (auto term = orderTerm(order)) {
            if (!out.empty())
                out += ",";
            out += *term;
        }
    }
    return out;
}

// The other column and table queries end up here with some parameters fixed. The text is put
// together in the order SQL demands: columns, table, WHERE, ORDER BY. Names are quoted into the
// text, while condition values travel separately as bound arguments.
std::shared_ptr<KSSqliteResultSet>
KSSqliteDatabase::executeQueryColumnsInTableConditionsDistinctOrders(
    const std::optional<std::vector<std::string>>& columns, const std::string& table,
    const std::optional<Dictionary>& conditions, bool distinct, const Value& orders) {
    // The star stays when no column list is given, and also when an empty list does not pass the
    // check below.
    std::string columnText = "*";
    if (columns && KSSqliteExpect(!columns->empty(), "columnNames && columnNames.count"))
        columnText = joinedNames(*columns);
    std::string sql = "SELECT";
    if (distinct)
        sql += " DISTINCT";
    sql += KSFormat(" %@ FROM %@", columnText, ks_sqlite::quotedIdentifier(table));
    Array arguments;
    // Absent conditions select every row. Present ones must hold at least one entry, because a
    // WHERE with nothing after it does not parse.
    if (conditions)
        sql += KSFormat(" WHERE %@", sqlStringOfConditionsAddValuesTo(*conditions, arguments));
    if (!orders.isNull()) {
        // Orders of nothing but unusable entries add no ORDER BY at all.
        std::string terms = sqlStringOfOrders(orders);
        if (!terms.empty())
            sql += KSFormat(" ORDER BY %@", terms);
    }
    return executeQueryWithArguments(sql, arguments, nullptr);
}

std::shared_ptr<KSSqliteResultSet> KSSqliteDatabase::executeQueryColumnsInTableConditionsOrders(
    const std::optional<std::vector<std::string>>& columns, const std::string& table,
    const std::optional<Dictionary>& conditions, const Value& orders) {
    return executeQueryColumnsInTableConditionsDistinctOrders(columns, table, conditions, false,
                                                              orders);
}

std::shared_ptr<KSSqliteResultSet> KSSqliteDatabase::executeQueryColumnInTableConditionsOrders(
    const std::string& column, const std::string& table,
    const std::optional<Dictionary>& conditions, const Value& orders) {
    // Wraps the name in a one-element list, so the requested column is at index 0 of the result.
    // The helpers that read a single value rely on that index.
    return executeQueryColumnsInTableConditionsDistinctOrders(std::vector<std::string>{column},
                                                              table, conditions, false, orders);
}

std::shared_ptr<KSSqliteResultSet> KSSqliteDatabase::executeQueryColumnsInTableConditions(
    const std::optional<std::vector<std::string>>& columns, const std::string& table,
    const std::optional<Dictionary>& conditions) {
    // The null Value stands for "no order", which the shared builder tests before it writes ORDER
    // BY.
    return executeQueryColumnsInTableConditionsDistinctOrders(columns, table, conditions, false,
                                                              Value());
}

std::shared_ptr<KSSqliteResultSet> KSSqliteDatabase::executeQueryWithIDValueIdColumnInTable(
    uint64_t idValue, const std::string& idColumn, const std::string& table) {
    // Table and column names cannot be bound as parameters in SQLite, so they are quoted into the
    // text and only the id is bound.
    std::string sql = KSFormat("SELECT * FROM %@ WHERE %@ = ?", ks_sqlite::quotedIdentifier(table),
                               ks_sqlite::quotedIdentifier(idColumn));
    return executeQuery(sql, idValue);
}

std::shared_ptr<KSSqliteResultSet>
KSSqliteDatabase::executeQueryWithIDValueInTable(uint64_t idValue, const std::string& table) {
    // Fixes the key column to "id", so the table must have a column of that name.
    return executeQueryWithIDValueIdColumnInTable(idValue, "id", table);
}

std::shared_ptr<KSSqliteResultSet>
KSSqliteDatabase::executeQueryColumnInTableConditions(const std::string& column,
                                                      const std::string& table,
                                                      const std::optional<Dictionary>& conditions) {
    return executeQueryColumnInTableConditionsOrders(column, table, conditions, Value());
}

// Shared body of the insert and replace calls. The verb goes into the SQL text unquoted, so it has
// to be a plain keyword; the two callers pass constants.
bool KSSqliteDatabase::insertOrReplace(const char* verb, const std::string& table,
                                       const Dictionary& values, KSError* error) {
    std::vector<std::string> columns;
    Array arguments;
    // Names and values are collected in one pass, which keeps the n-th column matched to the n-th
    // question mark. {a:1, b:2} becomes t(a,b) VALUES(?,?), names quoted, with 1 and 2 bound. An
    // empty dictionary yields empty parentheses, which SQLite refuses.
    for (const auto& [column, value] : values) {
        columns.push_back(column);
        arguments.push_back(value);
    }
    std::string sql =
        KSFormat("%s INTO %@(%@) VALUES(%@)", verb, ks_sqlite::quotedIdentifier(table),
                 joinedNames(columns), placeholders(columns.size()));
    return executeUpdateWithArguments(sql, arguments, error);
}

bool KSSqliteDatabase::executeInsertIntoTableWithValues(const std::string& table,
                                                        const Dictionary& values, KSError* error) {
    return insertOrReplace("INSERT", table, values, error);
}

bool KSSqliteDatabase::executeReplaceIntoTableWithValues(const std::string& table,
                                                         const Dictionary& values, KSError* error) {
    // In SQLite, REPLACE first deletes rows that clash on a unique key and then inserts. Columns
    // missing from the values therefore get their defaults and do not keep what the old row held.
    return insertOrReplace("REPLACE", table, values, error);
}

bool KSSqliteDatabase::executeUpdateTableWithValuesConditions(
    const std::string& table, const Dictionary& values, const std::optional<Dictionary>& conditions,
    KSError* error) {
    // Builds the SET list and its arguments together. Null needs no special case here, unlike in a
    // condition, because assigning a bound NULL is valid. At least one value is required, since
    // SQLite does not accept an empty SET list.
    std::string set;
    Array arguments;
    for (const auto& [column, value] : values) {
        if (!set.empty())
            set += ",";
        set += KSFormat("%@=?", ks_sqlite::quotedIdentifier(column));
        arguments.push_back(value);
    }
    std::string sql = KSFormat("UPDATE %@ SET %@", ks_sqlite::quotedIdentifier(table), set);
    // An empty conditions dictionary gives an empty WHERE clause, which SQLite
    // refuses: "every row" is asked for by giving no conditions at all.
    if (conditions)
        sql += KSFormat(" WHERE %@", sqlStringOfConditionsAddValuesTo(*conditions, arguments));
    return executeUpdateWithArguments(sql, arguments, error);
}

// Needs at least one condition. WHERE is written whether or not conditions are given, and SQLite
// does not parse a statement that ends there, so this call does not serve to empty a table.
bool KSSqliteDatabase::executeDeleteFromTableWithConditions(
    const std::string& table, const std::optional<Dictionary>& conditions, KSError* error) {
    Array arguments;
    std::string clause =
        conditions ? sqlStringOfConditionsAddValuesTo(*conditions, arguments) : std::string();
    std::string sql =
        KSFormat("DELETE FROM %@ WHERE %@", ks_sqlite::quotedIdentifier(table), clause);
    return executeUpdateWithArguments(sql, arguments, error);
}

bool KSSqliteDatabase::executeInsertIntoTableWithOldValuesNewValues(const std::string& table,
                                                                    const Dictionary& oldValues,
                                                                    const Dictionary& newValues,
                                                                    KSError* error) {
    // Merging first means the inserted row carries the old values too, with the new ones winning
    // for shared columns.
    return executeInsertIntoTableWithValues(table, merged(oldValues, newValues), error);
}

bool KSSqliteDatabase::executeReplaceIntoTableWithOldValuesNewValues(const std::string& table,
                                                                     const Dictionary& oldValues,
                                                                     const Dictionary& newValues,
                                                                     KSError* error) {
    // Since a replace drops the clashing row, passing its old values is what carries the unchanged
    // columns over into the new one.
    return executeReplaceIntoTableWithValues(table, merged(oldValues, newValues), error);
}

bool KSSqliteDatabase::executeUpdateTableWithOldValuesNewValuesConditions(
    const std::string& table, const Dictionary& oldValues, const Dictionary& newValues,
    const std::optional<Dictionary>& conditions, KSError* error) {
    // Old values are written back along with the new ones, so each column named in either
    // dictionary is set on every row that matches the conditions.
    return executeUpdateTableWithValuesConditions(table, merged(oldValues, newValues), conditions,
                                                  error);
}

// ---- One value of the first row of a query ----

bool KSSqliteDatabase::queryExistWithList(std::string_view sql, KSSqliteArguments args) {
    // The arguments come as an argument list here, so the array slot stays null, and no error
    // object is requested. A query that cannot run therefore looks the same to the caller as one
    // without rows: false.
    auto rs = executeQueryWithArgumentsOrVAList(sql, nullptr, &args, nullptr);
    bool exists = rs && rs->next();
    if (rs)
        rs->close();
    return exists;
}

// The default is returned when the query fails or has no row. A row that exists is read as it is,
// through a getter that is given no default.
int32_t KSSqliteDatabase::queryIntWithList(int32_t defaultValue, std::string_view sql,
                                           KSSqliteArguments args) {
    auto rs = executeQueryWithArgumentsOrVAList(sql, nullptr, &args, nullptr);
    if (!rs || !rs->next())
        return defaultValue;
    // The value must be read before close(), because SQLite's column data is only available while
    // the statement stands on a row.
    int32_t value = rs->intForColumnIndex(0);
    rs->close();
    return value;
}

int64_t KSSqliteDatabase::queryLongLongWithList(int64_t defaultValue, std::string_view sql,
                                                KSSqliteArguments args) {
    auto rs = executeQueryWithArgumentsOrVAList(sql, nullptr, &args, nullptr);
    if (!rs || !rs->next())
        return defaultValue;
    int64_t value = rs->int64ForColumnIndex(0);
    rs->close();
    return value;
}

uint64_t KSSqliteDatabase::queryUnsignedIntegerWithList(uint64_t defaultValue, std::string_view sql,
                                                        KSSqliteArguments args) {
    auto rs = executeQueryWithArgumentsOrVAList(sql, nullptr, &args, nullptr);
    if (!rs || !rs->next())
        return defaultValue;
    // The default is also handed to the getter, unlike in the two signed versions above, so it can
    // apply even when a row was found.
    uint64_t value = rs->unsignedIntegerForColumnIndexDefaultValue(0, defaultValue);
    rs->close();
    return value;
}

std::optional<std::string>
KSSqliteDatabase::queryStringWithList(const std::optional<std::string>& defaultValue,
                                      std::string_view sql, KSSqliteArguments args) {
    auto rs = executeQueryWithArgumentsOrVAList(sql, nullptr, &args, nullptr);
    if (!rs || !rs->next())
        return defaultValue;
    // The default covers only a failed query or a missing row. If the getter gives an empty
    // optional for the first column, that is what the caller receives.
    auto value = rs->stringForColumnIndex(0);
    rs->close();
    return value;
}

std::optional<platform::Bytes>
KSSqliteDatabase::queryBlobWithList(const std::optional<platform::Bytes>& defaultValue,
                                    std::string_view sql, KSSqliteArguments args) {
    auto rs = executeQueryWithArgumentsOrVAList(sql, nullptr, &args, nullptr);
    if (!rs || !rs->next())
        return defaultValue;
    // Follows the same rule as the string version: an empty optional read from an existing row is
    // returned and not replaced by the default.
    auto value = rs->dataForColumnIndex(0);
    rs->close();
    return value;
}

// ---- One value of a column in the first matching row ----

std::shared_ptr<KSSqliteResultSet>
KSSqliteDatabase::firstRowOfColumn(const std::string& column, const std::string& table,
                                   const Conditions& conditions) {
    // Hands back the result already moved to its first row, so callers read index 0 at once and
    // must not call next(), which would skip that row. A failed query and one without matches both
    // come back as null. No order is given, so with several matches SQLite decides which row is
    // first.
    auto rs = executeQueryColumnInTableConditions(column, table, conditions);
    if (rs && rs->next())
        return rs;
    return nullptr;
}

Value KSSqliteDatabase::queryNumberOfColumnInTableConditions(const std::string& column,
                                                             const std::string& table,
                                                             const Conditions& conditions) {
    auto rs = firstRowOfColumn(column, table, conditions);
    // A null Value is the answer when no row was found.
    return rs ? rs->numberForColumnIndex(0) : Value();
}

int32_t KSSqliteDatabase::queryIntOfColumnInTableConditionsDefaultValue(
    const std::string& column, const std::string& table, const Conditions& conditions,
    int32_t defaultValue) {
    auto rs = firstRowOfColumn(column, table, conditions);
    // The default is used at two levels: here when there is no row, and inside the getter for a
    // row that exists.
    return rs ? rs->intForColumnIndexDefaultValue(0, defaultValue) : defaultValue;
}

uint32_t KSSqliteDatabase::queryUIntOfColumnInTableConditionsDefaultValue(
    const std::string& column, const std::string& table, const Conditions& conditions,
    uint32_t defaultValue) {
    auto rs = firstRowOfColumn(column, table, conditions);
    return rs ? rs->uintForColumnIndexDefaultValue(0, defaultValue) : defaultValue;
}

uint64_t KSSqliteDatabase::queryUnsignedIntegerOfColumnInTableConditionsDefaultValue(
    const std::string& column, const std::string& table, const Conditions& conditions,
    uint64_t defaultValue) {
    auto rs = firstRowOfColumn(column, table, conditions);
    return rs ? rs->unsignedIntegerForColumnIndexDefaultValue(0, defaultValue) : defaultValue;
}

bool KSSqliteDatabase::queryBoolOfColumnInTableConditionsDefaultValue(const std::string& column,
                                                                      const std::string& table,
                                                                      const Conditions& conditions,
                                                                      bool defaultValue) {
    auto rs = firstRowOfColumn(column, table, conditions);
    // The flag is read as an unsigned number and any nonzero result counts as true. The default is
    // turned into 1 or 0 for the getter and so comes through the comparison unchanged.
    return rs ? rs->uintForColumnIndexDefaultValue(0, defaultValue ? 1 : 0) != 0 : defaultValue;
}

double KSSqliteDatabase::queryDoubleOfColumnInTableConditionsDefaultValue(
    const std::string& column, const std::string& table, const Conditions& conditions,
    double defaultValue) {
    auto rs = firstRowOfColumn(column, table, conditions);
    return rs ? rs->doubleForColumnIndexDefaultValue(0, defaultValue) : defaultValue;
}

std::optional<std::string> KSSqliteDatabase::queryStringOfColumnInTableConditions(
    const std::string& column, const std::string& table, const Conditions& conditions) {
    auto rs = firstRowOfColumn(column, table, conditions);
    // An empty optional can mean that no row matched or that the getter returned none; the two are
    // not told apart.
    return rs ? rs->stringForColumnIndex(0) : std::nullopt;
}

std::optional<platform::Bytes> KSSqliteDatabase::queryDataOfColumnInTableConditions(
    const std::string& column, const std::string& table, const Conditions& conditions) {
    auto rs = firstRowOfColumn(column, table, conditions);
    return rs ? rs->dataForColumnIndex(0) : std::nullopt;
}

std::optional<double> KSSqliteDatabase::queryDateOfColumnInTableConditions(
    const std::string& column, const std::string& table, const Conditions& conditions) {
    auto rs = firstRowOfColumn(column, table, conditions);
    return rs ? rs->dateForColumnIndex(0) : std::nullopt;
}

// ---- Aggregates and existence ----

std::shared_ptr<KSSqliteResultSet>
KSSqliteDatabase::firstRowOfAggregate(const std::string& sqlHead, const Conditions& conditions) {
    // The head must end right after the table name, because the WHERE clause is added directly
    // behind it. Only condition values are bound, so the head may not contain question marks of
    // its own.
    std::string sql = sqlHead;
    Array arguments;
    if (conditions)
        sql += KSFormat(" WHERE %@", sqlStringOfConditionsAddValuesTo(*conditions, arguments));
    auto rs = executeQueryWithArguments(sql, arguments, nullptr);
    // As in firstRowOfColumn, the result is returned standing on its first row, ready to be read.
    if (rs && rs->next())
        return rs;
    return nullptr;
}

bool KSSqliteDatabase::queryExistInTableConditions(const std::string& table,
                                                   const Conditions& conditions) {
    // Selects a constant because only the presence of a row matters, and steps once, so the
    // matches are not counted. A failed query also gives false.
    return bool(firstRowOfAggregate(
        KSFormat("SELECT 1 FROM %@", ks_sqlite::quotedIdentifier(table)), conditions));
}

uint64_t KSSqliteDatabase::queryCountInTableConditions(const std::string& table,
                                                       const Conditions& conditions) {
    auto rs = firstRowOfAggregate(
        KSFormat("SELECT count(1) FROM %@", ks_sqlite::quotedIdentifier(table)), conditions);
    // count() without grouping yields one row even for an empty table, so a missing row here means
    // that the query failed, not that nothing matched. The caller gets 0 in both cases, and only
    // the log tells them apart.
    if (!rs) {
        KSLogError("Query count in table \"%@\" failed.", table);
        return 0;
    }
    return rs->unsignedIntegerForColumnIndex(0);
}

uint32_t KSSqliteDatabase::queryMaxUIntValueOfColumnInTableConditions(
    const std::string& column, const std::string& table, const Conditions& conditions) {
    // max() over no rows, or over nothing but NULLs, is NULL, and ifnull turns that into 0. The
    // statement still returns one row then, so the error branch below is left for failed queries.
    auto rs = firstRowOfAggregate(KSFormat("SELECT ifnull(max(%@), 0) FROM %@",
                                           ks_sqlite::quotedIdentifier(column),
                                           ks_sqlite::quotedIdentifier(table)),
                                  conditions);
    if (!rs) {
        KSLogError("Query max uint value in table \"%@\" failed.", table);
        return 0;
    }
    return rs->uintForColumnIndex(0);
}

uint32_t KSSqliteDatabase::queryMinUIntValueOfColumnInTableConditions(
    const std::string& column, const std::string& table, const Conditions& conditions) {
    // The 0 from ifnull stands for "no value at all". NULLs among other values are ignored by
    // min() and do not pull the result down to 0.
    auto rs = firstRowOfAggregate(KSFormat("SELECT ifnull(min(%@), 0) FROM %@",
                                           ks_sqlite::quotedIdentifier(column),
                                           ks_sqlite::quotedIdentifier(table)),
                                  conditions);
    if (!rs) {
        KSLogError("Query min uint value in table \"%@\" failed.", table);
        return 0;
    }
    return rs->uintForColumnIndex(0);
}

int32_t KSSqliteDatabase::queryMaxIntValueOfColumnInTableConditionsDefaultValue(
    const std::string& column, const std::string& table, const Conditions& conditions,
    int32_t defaultValue) {
    // The default is written into the SQL as a number, since firstRowOfAggregate binds only
    // condition values. With -1 the head holds ifnull(max(...), -1), so a table without matching
    // rows gives -1. The format arguments must keep the order column, default, table.
    auto rs = firstRowOfAggregate(KSFormat("SELECT ifnull(max(%@), %d) FROM %@",
                                           ks_sqlite::quotedIdentifier(column), defaultValue,
                                           ks_sqlite::quotedIdentifier(table)),
                                  conditions);
    if (!rs) {
        KSLogError("Query max int value of column \"%@\" in table \"%@\" failed.", column, table);
        return 0;
    }
    return rs->intForColumnIndex(0);
}

// ---- Rows as dictionaries ----

std::vector<Dictionary> KSSqliteDatabase::rowsOfColumns(const Value& columns,
                                                        const std::string& table,
                                                        const Conditions& conditions,
                                                        bool firstOnly) {
    std::optional<std::vector<std::string>> names;
    const Dictionary* defaults = nullptr;
    if (columns.isArray()) {
        names.emplace();
        for (const auto& name : columns.array())
            names->push_back(name.stringValue());
    } else if (columns.isDictionary()) {
        names.emplace();
        for (const auto& [name, value] : columns.dictionary())
            names->push_back(name);
        // Points into the caller's dictionary without copying it, which works because that
        // argument outlives the loop below.
        defaults = &columns.dictionary();
    }
    std::vector<Dictionary> rows;
    auto rs = executeQueryColumnsInTableConditions(names, table, conditions);
    while (rs && rs->next()) {
        Dictionary row;
        for (const auto& name : names.value_or(std::vector<std::string>())) {
            Value value = rs->objectForKeyedSubscript(name);
            // Only a null result is replaced, so a stored 0 or empty string is kept. With {"n":
            // 5}, a row where n is NULL yields 5 and a row where n is 0 yields 0. Without defaults
            // the null Value goes into the row.
            if (value.isNull() && defaults) {
                auto it = defaults->find(name);
                if (it != defaults->end())
                    value = it->second;
            }
            // The same name listed twice is expected not to happen; the check keeps the first
            // entry for it.
            if (KSSqliteExpect(!row.contains(name), "!values[columnName]"))
                row.emplace(name, std::move(value));
        }
        rows.push_back(std::move(row));
        // Stops after one row is stored, so the rest of the result is never stepped through.
        if (firstOnly)
            break;
    }
    if (rs)
        rs->close();
    return rows;
}

Dictionary KSSqliteDatabase::queryValuesOfColumnsInTableConditions(const Value& columns,
                                                                   const std::string& table,
                                                                   const Conditions& conditions) {
    auto rows = rowsOfColumns(columns, table, conditions, true);
    // An empty dictionary means that no row matched or the query failed. The row is moved out, as
    // the vector is about to be destroyed.
    return rows.empty() ? Dictionary() : std::move(rows.front());
}

std::vector<Dictionary> KSSqliteDatabase::queryValuesOfRowsInColumnsInTableConditions(
    const Value& columns, const std::string& table, const Conditions& conditions) {
    return rowsOfColumns(columns, table, conditions, false);
}

// ---- Schema probes ----

bool KSSqliteDatabase::isTableExist(const std::optional<std::string>& tableName) {
    // sqlite_master holds one row per schema object, so the type keeps out indexes and views with
    // the same name. A missing name becomes a null condition, "name IS NULL", which matches no
    // table. The name is compared with case, although SQLite itself ignores case in table names.
    Dictionary conditions{{"type", Value("table")},
                          {"name", tableName ? Value(*tableName) : Value()}};
    return queryExistInTableConditions("sqlite_master", conditions);
}

bool KSSqliteDatabase::isTablesExist(const std::vector<std::string>& tableNames) {
    Array names(tableNames.begin(), tableNames.end());
    Dictionary conditions{{"type", Value("table")}, {"name", Value(std::move(names))}};
    // Each existing table adds one row to the count, however often it is listed, so the names must
    // be distinct: {"a","a"} counts 1 against a size of 2 and gives false. An empty list compares
    // 0 with 0 and gives true.
    return queryCountInTableConditions("sqlite_master", conditions) == tableNames.size();
}

bool KSSqliteDatabase::isTableExistAndNotEmpty(const std::string& tableName) {
    // The order matters: a SELECT on a missing table does not prepare, so the second query runs
    // only once the table is known to exist.
    return isTableExist(tableName) && queryExistInTableConditions(tableName, std::nullopt);
}

bool KSSqliteDatabase::containsTableWithColumns(const std::string& table,
                                                const std::vector<std::string>& columns) {
    std::vector<std::string> names;
    // table_info returns one row per column, and none for an unknown table. Such a table therefore
    // fails as soon as one column is asked for, while an empty column list gives true without
    // proving that the table exists.
    auto rs = executeQuery(KSFormat("PRAGMA table_info(%@)", ks_sqlite::quotedIdentifier(table)));
    while (rs && rs->next())
        if (auto name = rs->stringForColumn("name"))
            names.push_back(ks_sqlite::lowercase(*name));
    for (const auto& column : columns) {
        // Both sides are lowercased because SQLite ignores case in column names, so "UserID" is
        // found when "userid" is asked for.
        std::string lower = ks_sqlite::lowercase(column);
        if (std::find(names.begin(), names.end(), lower) == names.end())
            return false;
    }
    return true;
}

bool KSSqliteDatabase::containsTablesWithColumns(
    const std::map<std::string, std::vector<std::string>>& tables) {
    // Stops at the first table that lacks a column. An empty map gives true.
    for (const auto& [table, columns] : tables)
        if (!containsTableWithColumns(table, columns))
            return false;
    return true;
}

bool KSSqliteDatabase::tableContainsColumn(const std::string& table, const std::string& column) {
    // Selects all columns but never calls next(), so the answer does not depend on the table
    // holding rows. A missing table makes the query fail and gives false.
    auto rs = executeQueryColumnsInTableConditions(std::nullopt, table, std::nullopt);
    if (!rs)
        return false;
    bool contains = rs->containsColumn(column);
    rs->close();
    return contains;
}
