#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/sqlite/KSSqliteStatement.h"
#include "platform/KSError.h"
#include "platform/Value.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

inline constexpr const char* KSSqliteDatabaseErrorDomain = "KSSqliteDatabaseError";

// Codes of the domain "KSSqliteDatabaseError".
enum : int64_t {
    KSSqliteErrorException = 1,    // the worker failed while preparing, binding or stepping
    KSSqliteErrorBusy = 2,         // SQLite stayed busy while preparing
    KSSqliteErrorBindCount = 3,    // arguments do not match the placeholders
    KSSqliteErrorQueryFailed = 4,  // SQLite refused to prepare a query
    KSSqliteErrorUpdateFailed = 5, // an update failed (prepare, step, reset or finalize)
    KSSqliteErrorDataMissing = 6,  // a row that must exist is missing
    KSSqliteErrorDiskImageIsMalformed = 7,
};

// The arguments of a variadic statement call, one per placeholder.
using KSSqliteArguments = std::span<const platform::Value>;

class KSSqliteDatabaseError : public KSError {
public:
    // The "data missing" error for code 6; no error for every other code.
    static KSError errorWithCode(int64_t code);
};

// One connection to one SQLite database file. It has no lock of its own:
// its owner serialises use. Result sets it answers keep a plain reference
// to it; closing (or destroying) the connection closes them first.
class KSSqliteDatabase {
public:
    // initWithPath: an unopened connection; no path opens SQLite's private
    // temporary database.
    explicit KSSqliteDatabase(std::optional<std::string> path);
    static std::shared_ptr<KSSqliteDatabase> databaseWithPath(std::optional<std::string> path);
    static std::shared_ptr<KSSqliteDatabase> initWithMemoryDatabase();
    ~KSSqliteDatabase();
    KSSqliteDatabase(const KSSqliteDatabase&) = delete;
    KSSqliteDatabase& operator=(const KSSqliteDatabase&) = delete;

    // Opens (creating a missing file); true when SQLite opened it. Opening an
    // open connection answers true and changes nothing. Either open makes
    // double-quoted text in SQL a name only, never a string literal, so a
    // quoted name of no column is an error.
    bool open();
    // sqlite3_open_v2 with the flags (65538 = read-write + full mutex: the
    // file must exist).
    bool openWithFlags(int32_t flags);
    // Finalizes the connection's own statements, then closes. False (logged)
    // when SQLite stays busy; the connection then stays open.
    bool close();

    static int threadSafeMode();
    static std::string sqliteLibVersion();

    const std::optional<std::string>& databasePath() const { return databasePath_; }
    sqlite3* sqliteHandle() const { return db_; }
    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    // An error code in 1..99 (neither OK nor "row" / "done").
    bool hadError() const;
    int64_t lastInsertRowId() const;
    int changes() const;
    bool goodConnection();
    bool inUse() const { return false; }
    void setInUse(bool) {}
    // Encrypted databases are not supported.
    bool rekey(const std::string&) { return false; }
    bool setKey(const std::string&) { return false; }
    void compainAboutInUse() const;
    std::string description() const;

    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool v) { logsErrors_ = v; }
    bool crashOnErrors() const { return crashOnErrors_; }
    void setCrashOnErrors(bool v) { crashOnErrors_ = v; }
    bool inTransaction() const { return inTransaction_; }
    void setInTransaction(bool v) { inTransaction_ = v; }
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool v) { traceExecution_ = v; }
    bool checkedOut() const { return checkedOut_; }
    void setCheckedOut(bool v) { checkedOut_ = v; }
    // Busy retries before giving up; 0 retries for a bounded time instead.
    int32_t busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(int32_t v) { busyRetryTimeout_ = v; }
    bool isMemoryDatabase() const { return isMemoryDatabase_; }
    bool diskImageIsMalformed() const { return diskImageIsMalformed_; }

    // Answers whether the calling thread may use the connection now. An
    // owner that shares the connection between threads under its own lock
    // sets one, and every statement prepared, stepped or closed on the
    // connection and every look into its statement table asks it first: a
    // use outside the lock ends the process at once with a line naming the
    // statement, where it would otherwise corrupt the connection's state
    // now and then. Debug and sanitized builds only (checksUse);
    // elsewhere setting one does nothing and nothing is asked.
    using UseCheck = std::function<bool()>;
    void setUseCheck(UseCheck check);
    // Ends the process when the check says no; `what` names the statement.
    void checkUse(std::string_view what) const {
        if (useCheck_ && !useCheck_())
            failUse(what);
    }
    // Whether this build sets and asks use checks.
    static bool checksUse();

    // Statements. The variadic forms take one argument per placeholder (an
    // array argument of a query fills one placeholder per element) and pass
    // no error out-parameter; the array forms take an array or nothing.
    template <typename... Args>
    std::shared_ptr<KSSqliteResultSet> executeQuery(std::string_view sql, const Args&... args) {
        std::array<platform::Value, sizeof...(Args)> list{platform::Value(args)...};
        KSSqliteArguments vaList(list);
        return executeQueryWithArgumentsOrVAList(sql, nullptr, &vaList, nullptr);
    }
    std::shared_ptr<KSSqliteResultSet>
    executeQueryWithArguments(std::string_view sql, const std::optional<platform::Array>& arguments,
                              KSError* error = nullptr);
    template <typename... Args> bool executeUpdate(std::string_view sql, const Args&... args) {
        std::array<platform::Value, sizeof...(Args)> list{platform::Value(args)...};
        KSSqliteArguments vaList(list);
        return executeUpdateWithArgumentsOrVAList(sql, nullptr, &vaList, nullptr);
    }
    bool executeUpdateWithArguments(std::string_view sql,
                                    const std::optional<platform::Array>& arguments,
                                    KSError* error = nullptr);
    // The two workers: an argument array or a variadic list, never both.
    std::shared_ptr<KSSqliteResultSet>
    executeQueryWithArgumentsOrVAList(std::string_view sql, const platform::Array* arguments,
                                      const KSSqliteArguments* vaList, KSError* error);
    bool executeUpdateWithArgumentsOrVAList(std::string_view sql, const platform::Array* arguments,
                                            const KSSqliteArguments* vaList, KSError* error);

    // Transactions and maintenance.
    bool beginTransaction();         // "BEGIN EXCLUSIVE TRANSACTION;"
    bool beginDeferredTransaction(); // "BEGIN DEFERRED TRANSACTION;"
    bool commit();
    bool rollback();
    bool setJournalModeWAL();
    bool vacuumWithError(KSError* error);
    // True (error 7, logged) when SQLite reports the database image as
    // corrupt; remembered in diskImageIsMalformed.
    bool checkDiskImageIsMalformedWithError(KSError* error);

    // The statement cache, keyed by the exact SQL text; off by default.
    bool shouldCacheStatements() const { return shouldCacheStatements_; }
    void setShouldCacheStatements(bool value);
    std::shared_ptr<KSSqliteStatement> cachedStatementForQuery(std::string_view query) const;
    void setCachedStatementForQuery(std::shared_ptr<KSSqliteStatement> statement,
                                    const std::optional<std::string>& query);
    void clearCachedStatements();
    struct SqlHash {
        using is_transparent = void;
        size_t operator()(std::string_view sql) const { return std::hash<std::string_view>()(sql); }
    };
    using StatementCache = std::unordered_map<std::string, std::shared_ptr<KSSqliteStatement>,
                                              SqlHash, std::equal_to<>>;
    const std::optional<StatementCache>& cachedStatements() const { return cachedStatements_; }
    void setCachedStatements(std::optional<StatementCache> cache) {
        cachedStatements_ = std::move(cache);
    }

    // ---- SQL builders (table and column names are quoted where needed) ----

    // "a = ? AND b IS NULL AND id IN (?,?,?)" from {a: 1, b: null, id: [3, 5, 9]};
    // the bound values are appended to `values` in the same order. An index
    // set gives the same IN list, its indexes bound ascending as unsigned
    // numbers; an empty array or set gives "IN ()", which matches no row.
    static std::string sqlStringOfConditionsAddValuesTo(const platform::Dictionary& conditions,
                                                        platform::Array& values);
    // " ORDER BY" terms from a column name, a pair [name, 1 (descending) or
    // another number (ascending)], or an array of those: "name ASC,date DESC".
    static std::string sqlStringOfOrders(const platform::Value& orders);

    // Columns: nothing for all ("*"). Orders: a null value for none.
    std::shared_ptr<KSSqliteResultSet> executeQueryColumnsInTableConditionsDistinctOrders(
        const std::optional<std::vector<std::string>>& columns, const std::string& table,
        const std::optional<platform::Dictionary>& conditions, bool distinct,
        const platform::Value& orders);
    std::shared_ptr<KSSqliteResultSet> executeQueryColumnsInTableConditionsOrders(
        const std::optional<std::vector<std::string>>& columns, const std::string& table,
        const std::optional<platform::Dictionary>& conditions, const platform::Value& orders);
    std::shared_ptr<KSSqliteResultSet>
    executeQueryColumnInTableConditionsOrders(const std::string& column, const std::string& table,
                                              const std::optional<platform::Dictionary>& conditions,
                                              const platform::Value& orders);
    std::shared_ptr<KSSqliteResultSet>
    executeQueryColumnsInTableConditions(const std::optional<std::vector<std::string>>& columns,
                                         const std::string& table,
                                         const std::optional<platform::Dictionary>& conditions);
    std::shared_ptr<KSSqliteResultSet>
    executeQueryColumnInTableConditions(const std::string& column, const std::string& table,
                                        const std::optional<platform::Dictionary>& conditions);

    // Every column of the rows whose id column (by default "id") holds the
    // value.
    std::shared_ptr<KSSqliteResultSet>
    executeQueryWithIDValueIdColumnInTable(uint64_t idValue, const std::string& idColumn,
                                           const std::string& table);
    std::shared_ptr<KSSqliteResultSet> executeQueryWithIDValueInTable(uint64_t idValue,
                                                                      const std::string& table);

    bool executeInsertIntoTableWithValues(const std::string& table,
                                          const platform::Dictionary& values, KSError* error);
    bool executeReplaceIntoTableWithValues(const std::string& table,
                                           const platform::Dictionary& values, KSError* error);
    // Without conditions every row is updated; an empty conditions
    // dictionary is refused like DELETE refuses it (error 5).
    bool executeUpdateTableWithValuesConditions(
        const std::string& table, const platform::Dictionary& values,
        const std::optional<platform::Dictionary>& conditions, KSError* error);
    // Never deletes every row: no or empty conditions fail (error 5).
    bool executeDeleteFromTableWithConditions(const std::string& table,
                                              const std::optional<platform::Dictionary>& conditions,
                                              KSError* error);
    // The same after merging the dictionaries, the new values winning.
    bool executeInsertIntoTableWithOldValuesNewValues(const std::string& table,
                                                      const platform::Dictionary& oldValues,
                                                      const platform::Dictionary& newValues,
                                                      KSError* error);
    bool executeReplaceIntoTableWithOldValuesNewValues(const std::string& table,
                                                       const platform::Dictionary& oldValues,
                                                       const platform::Dictionary& newValues,
                                                       KSError* error);
    bool executeUpdateTableWithOldValuesNewValuesConditions(
        const std::string& table, const platform::Dictionary& oldValues,
        const platform::Dictionary& newValues,
        const std::optional<platform::Dictionary>& conditions, KSError* error);

    // ---- One value of the first row of a query ----
    template <typename... Args> bool queryExist(std::string_view sql, const Args&... args) {
        return queryExistWithList(
            sql, std::array<platform::Value, sizeof...(Args)>{platform::Value(args)...});
    }
    template <typename... Args>
    int32_t queryIntWithDefaultValueSql(int32_t defaultValue, std::string_view sql,
                                        const Args&... args) {
        return queryIntWithList(
            defaultValue, sql,
            std::array<platform::Value, sizeof...(Args)>{platform::Value(args)...});
    }
    template <typename... Args>
    int64_t queryLongLongWithDefaultValueSql(int64_t defaultValue, std::string_view sql,
                                             const Args&... args) {
        return queryLongLongWithList(
            defaultValue, sql,
            std::array<platform::Value, sizeof...(Args)>{platform::Value(args)...});
    }
    template <typename... Args>
    uint64_t queryUnsignedIntegerWithDefaultValueSql(uint64_t defaultValue, std::string_view sql,
                                                     const Args&... args) {
        return queryUnsignedIntegerWithList(
            defaultValue, sql,
            std::array<platform::Value, sizeof...(Args)>{platform::Value(args)...});
    }
    template <typename... Args>
    std::optional<std::string> queryString(std::string_view sql, const Args&... args) {
        return queryStringWithList(
            std::nullopt, sql,
            std::array<platform::Value, sizeof...(Args)>{platform::Value(args)...});
    }
    template <typename... Args>
    std::optional<std::string>
    queryStringWithDefaultValueSql(const std::optional<std::string>& defaultValue,
                                   std::string_view sql, const Args&... args) {
        return queryStringWithList(
            defaultValue, sql,
            std::array<platform::Value, sizeof...(Args)>{platform::Value(args)...});
    }
    template <typename... Args>
    std::optional<platform::Bytes> queryBlob(std::string_view sql, const Args&... args) {
        return queryBlobWithList(
            std::nullopt, sql,
            std::array<platform::Value, sizeof...(Args)>{platform::Value(args)...});
    }
    template <typename... Args>
    std::optional<platform::Bytes>
    queryBlobWithDefaultValueSql(const std::optional<platform::Bytes>& defaultValue,
                                 std::string_view sql, const Args&... args) {
        return queryBlobWithList(
            defaultValue, sql,
            std::array<platform::Value, sizeof...(Args)>{platform::Value(args)...});
    }

    // ---- One value of a column in the first matching row ----
    using Conditions = std::optional<platform::Dictionary>;
    platform::Value queryNumberOfColumnInTableConditions(const std::string& column,
                                                         const std::string& table,
                                                         const Conditions& conditions);
    int32_t queryIntOfColumnInTableConditionsDefaultValue(const std::string& column,
                                                          const std::string& table,
                                                          const Conditions& conditions,
                                                          int32_t defaultValue);
    uint32_t queryUIntOfColumnInTableConditionsDefaultValue(const std::string& column,
                                                            const std::string& table,
                                                            const Conditions& conditions,
                                                            uint32_t defaultValue);
    uint32_t queryUIntOfColumnInTableConditions(const std::string& column, const std::string& table,
                                                const Conditions& conditions) {
        return queryUIntOfColumnInTableConditionsDefaultValue(column, table, conditions, 0);
    }
    uint64_t queryUnsignedIntegerOfColumnInTableConditionsDefaultValue(const std::string& column,
                                                                       const std::string& table,
                                                                       const Conditions& conditions,
                                                                       uint64_t defaultValue);
    bool queryBoolOfColumnInTableConditionsDefaultValue(const std::string& column,
                                                        const std::string& table,
                                                        const Conditions& conditions,
                                                        bool defaultValue);
    double queryDoubleOfColumnInTableConditionsDefaultValue(const std::string& column,
                                                            const std::string& table,
                                                            const Conditions& conditions,
                                                            double defaultValue);
    std::optional<std::string> queryStringOfColumnInTableConditions(const std::string& column,
                                                                    const std::string& table,
                                                                    const Conditions& conditions);
    std::optional<platform::Bytes> queryDataOfColumnInTableConditions(const std::string& column,
                                                                      const std::string& table,
                                                                      const Conditions& conditions);
    std::optional<double> queryDateOfColumnInTableConditions(const std::string& column,
                                                             const std::string& table,
                                                             const Conditions& conditions);

    // ---- Aggregates and existence (" WHERE" whenever conditions are given) ----
    bool queryExistInTableConditions(const std::string& table, const Conditions& conditions);
    uint64_t queryCountInTableConditions(const std::string& table, const Conditions& conditions);
    uint64_t queryCountInTable(const std::string& table) {
        return queryCountInTableConditions(table, std::nullopt);
    }
    uint32_t queryMaxUIntValueOfColumnInTableConditions(const std::string& column,
                                                        const std::string& table,
                                                        const Conditions& conditions);
    uint32_t queryMinUIntValueOfColumnInTableConditions(const std::string& column,
                                                        const std::string& table,
                                                        const Conditions& conditions);
    int32_t queryMaxIntValueOfColumnInTableConditionsDefaultValue(const std::string& column,
                                                                  const std::string& table,
                                                                  const Conditions& conditions,
                                                                  int32_t defaultValue);

    // ---- Rows as dictionaries ----
    // Columns: an array of names, or a dictionary of names to the values that
    // stand for NULL; any other value selects all columns and reads none.
    platform::Dictionary queryValuesOfColumnsInTableConditions(const platform::Value& columns,
                                                               const std::string& table,
                                                               const Conditions& conditions);
    std::vector<platform::Dictionary> queryValuesOfRowsInColumnsInTableConditions(
        const platform::Value& columns, const std::string& table, const Conditions& conditions);

    // ---- Schema probes ----
    bool isTableExist(const std::optional<std::string>& tableName);
    bool isTablesExist(const std::vector<std::string>& tableNames);
    bool isTableExistAndNotEmpty(const std::string& tableName);
    // Column names compare ignoring case.
    bool containsTableWithColumns(const std::string& table,
                                  const std::vector<std::string>& columns);
    bool containsTablesWithColumns(const std::map<std::string, std::vector<std::string>>& tables);
    bool tableContainsColumn(const std::string& table, const std::string& column);

private:
    friend class KSSqliteResultSet;

    bool openWithName(const char* name, std::optional<int32_t> flags);
    std::string nameForSqlite() const;
    void resultSetDidClose(KSSqliteResultSet* resultSet) { openResultSets_.erase(resultSet); }
    void closeOpenResultSets();
    // The cached statement for this text when it is free for another run.
    std::shared_ptr<KSSqliteStatement> reusableCachedStatement(std::string_view sql) const;
    int prepareWithBusyRetry(std::string_view sql, sqlite3_stmt** handle, bool* gaveUp);
    // Takes the cached statement or prepares a new one; on failure logs in the
    // query or update family's words, fills the error and answers false.
    bool prepareStatementForFamily(std::string_view sql, bool queryFamily,
                                   const std::shared_ptr<KSSqliteStatement>& cached,
                                   sqlite3_stmt** handle, KSError* error);
    int bindObject(const platform::Value& object, int column, sqlite3_stmt* statement);
    int bindQueryArguments(sqlite3_stmt* statement, int count, const platform::Array* arguments,
                           const KSSqliteArguments* vaList, size_t* used);
    void logStepFailure(std::string_view sql, int rc);
    KSError makeError(int64_t code, bool queryFamily, std::optional<std::string> reason) const;

    bool queryExistWithList(std::string_view sql, KSSqliteArguments args);
    int32_t queryIntWithList(int32_t defaultValue, std::string_view sql, KSSqliteArguments args);
    int64_t queryLongLongWithList(int64_t defaultValue, std::string_view sql,
                                  KSSqliteArguments args);
    uint64_t queryUnsignedIntegerWithList(uint64_t defaultValue, std::string_view sql,
                                          KSSqliteArguments args);
    std::optional<std::string> queryStringWithList(const std::optional<std::string>& defaultValue,
                                                   std::string_view sql, KSSqliteArguments args);
    std::optional<platform::Bytes>
    queryBlobWithList(const std::optional<platform::Bytes>& defaultValue, std::string_view sql,
                      KSSqliteArguments args);
    std::shared_ptr<KSSqliteResultSet> firstRowOfColumn(const std::string& column,
                                                        const std::string& table,
                                                        const Conditions& conditions);
    std::shared_ptr<KSSqliteResultSet> firstRowOfAggregate(const std::string& sqlHead,
                                                           const Conditions& conditions);
    std::vector<platform::Dictionary> rowsOfColumns(const platform::Value& columns,
                                                    const std::string& table,
                                                    const Conditions& conditions, bool firstOnly);
    bool insertOrReplace(const char* verb, const std::string& table,
                         const platform::Dictionary& values, KSError* error);
    [[noreturn]] void failUse(std::string_view what) const;

    sqlite3* db_ = nullptr;
    bool openFailed_ = false; // db_ is the handle a failed open gave back
    std::optional<std::string> databasePath_;
    bool logsErrors_ = false;
    bool crashOnErrors_ = false;
    bool inTransaction_ = false;
    bool traceExecution_ = false;
    bool checkedOut_ = false;
    int32_t busyRetryTimeout_ = 0;
    bool shouldCacheStatements_ = false;
    std::optional<StatementCache> cachedStatements_;
    bool isMemoryDatabase_ = false;
    bool diskImageIsMalformed_ = false;
    std::set<KSSqliteResultSet*> openResultSets_;
    UseCheck useCheck_;
};

// Registers a deterministic scalar SQL function (UTF-8) on the connection.
using KSSqliteFunction = void (*)(sqlite3_context*, int, sqlite3_value**);
bool KSSqliteCreateFunction(KSSqliteDatabase* db, const std::string& name, int argumentCount,
                            KSSqliteFunction function);
