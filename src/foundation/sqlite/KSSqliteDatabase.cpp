/*
 * Wraps one SQLite connection: it opens and closes it, runs SQL text with bound values, and turns
 * SQLite's codes into KSError values and log lines. A query or an update passes checkUse, borrows
 * a cached statement or prepares a new one, and binds its values; an update is then stepped here,
 * while a query leaves unstepped inside a result set. The cache and the registry of open result
 * sets work together: a cached statement is lent only while no registered set is using it. close()
 * empties both before it asks SQLite to close.
 */
#include "foundation/sqlite/KSSqliteDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/sqlite/KSSqliteSupport.h"

namespace {

// The two keys are looked up as localized descriptions, one for each statement family; the two
// reasons below go into errors as they stand.
const char* const kQueryFailedKey = "Sqlite_Error_QueryFailed";
const char* const kUpdateFailedKey = "Sqlite_Error_UpdateFailed";
const char* const kExceptionReason = "DB Query: sqlite3_prepare_v2 throw exception.";
const char* const kBusyReason = "Database sqlite3_prepare_v2 is busy.";

// Finalizes a handle the worker prepared itself; a cached one is only reset
// so the cache keeps a usable statement.
void discardHandle(sqlite3_stmt* handle, bool cached) {
    if (!handle)
        return;
    if (cached) {
        // Resetting a statement does not drop its bound values in SQLite, so they are cleared
        // separately; otherwise they would stay in memory and carry over to the next use.
        sqlite3_reset(handle);
        sqlite3_clear_bindings(handle);
    } else {
        sqlite3_finalize(handle);
    }
}

// SQLite's memory statistics take one process-wide lock on every
// allocation and free; nothing here reads them, and imports allocate per
// bound value. Set before the library's first use (later it is refused and
// nothing changes).
void turnOffMemoryStatistics() {
    // The static initialiser makes the configuration call happen once per process, even when
    // several threads open their first database together.
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)done;
}

// Statements the owner's code prepares and steps itself, past the workers,
// are checked when they start running.
int checkUseOfStartingStatement(unsigned type, void* context, void* statement, void*) {
    if (type == SQLITE_TRACE_STMT) {
        // The text can be null, and a string view must not be built from a null pointer, hence the
        // empty fallback.
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<const KSSqliteDatabase*>(context)->checkUse(sql ? sql : "");
    }
    return 0;
}

// An event mask of 0 with a null callback removes the hook. With no connection yet this does
// nothing, and openWithName installs the hook later if a check is set.
void traceStartingStatements(sqlite3* handle, KSSqliteDatabase* db, bool on) {
    if (handle)
        sqlite3_trace_v2(handle, on ? SQLITE_TRACE_STMT : 0,
                         on ? checkUseOfStartingStatement : nullptr, db);
}

} // namespace

// Builds an error for KSSqliteErrorDataMissing alone; any other code gives a default-constructed
// KSError.
KSError KSSqliteDatabaseError::errorWithCode(int64_t code) {
    if (code != KSSqliteErrorDataMissing)
        return KSError();
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSSqliteDatabaseErrorDomain, code, ks_sqlite::localizedString("Sqlite_Error_DataMissing"),
        std::nullopt);
}

// ---- Creation and connection ----

KSSqliteDatabase::KSSqliteDatabase(std::optional<std::string> path)
    : databasePath_(std::move(path)) {}

// Only creates the object; no connection exists until open() or openWithFlags() is called.
std::shared_ptr<KSSqliteDatabase>
KSSqliteDatabase::databaseWithPath(std::optional<std::string> path) {
    return std::make_shared<KSSqliteDatabase>(std::move(path));
}

// Leaves the path empty and sets the flag that makes nameForSqlite answer SQLite's in-memory name.
// The contents live as long as the connection, so closing discards them.
std::shared_ptr<KSSqliteDatabase> KSSqliteDatabase::initWithMemoryDatabase() {
    auto db = std::make_shared<KSSqliteDatabase>(std::nullopt);
    db->isMemoryDatabase_ = true;
    return db;
}

KSSqliteDatabase::~KSSqliteDatabase() {
    // The last owner may let go on any thread; the owner's lock, which the
    // check asks about, may already be gone.
    useCheck_ = nullptr;
    // Closes the cached statements and open result sets too, so what can still hold the connection
    // afterwards was made elsewhere.
    close();
    // Still busy because of statements made outside this object: let SQLite
    // close the connection once they are finalized rather than leak it.
    if (db_)
        sqlite3_close_v2(db_);
}

std::string KSSqliteDatabase::nameForSqlite() const {
    if (isMemoryDatabase_)
        return ":memory:";
    return databasePath_.value_or("");
}

// Opening an open connection succeeds without doing anything, so flags passed then have no effect.
// After a failed open db_ may still hold a handle, kept so that lastErrorMessage can explain the
// failure; openFailed_ tells that case from a working connection.
bool KSSqliteDatabase::openWithName(const char* name, std::optional<int32_t> flags) {
    if (db_ && !openFailed_)
        return true;
    // The handle of a failed open only carried its error: open afresh.
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
    turnOffMemoryStatistics();
    int rc = flags ? sqlite3_open_v2(name, &db_, *flags, nullptr) : sqlite3_open(name, &db_);
    openFailed_ = rc != SQLITE_OK;
    if (openFailed_) {
        KSLogError("error opening!: %d, %s", rc, name);
        return false;
    }
    // The builders put names in double quotes. SQLite's legacy reading of a
    // double-quoted name that matches no column as a text literal would turn
    // a mistyped column into a constant (a condition true for every row); as
    // a name only, it is the usual "no such column" error.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    // These settings belong to the connection, not to the file, so they are applied after each
    // successful open.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // A check set before opening had no connection to hook into; it is hooked up now.
    if (useCheck_)
        traceStartingStatements(db_, this, true);
    return true;
}

bool KSSqliteDatabase::open() {
    return openWithName(nameForSqlite().c_str(), std::nullopt);
}

// The flags take the place of the read-write, create-if-missing behaviour that open() gets from
// sqlite3_open, so they must name the access mode themselves.
bool KSSqliteDatabase::openWithFlags(int32_t flags) {
    return openWithName(nameForSqlite().c_str(), flags);
}

// The loop ends only because each detach takes its set out of openResultSets_; that must stay true
// if detaching is changed.
void KSSqliteDatabase::closeOpenResultSets() {
    // Closing a set removes it from the registry: take them one at a time.
    while (!openResultSets_.empty())
        (*openResultSets_.begin())->detachFromDatabase();
}

// Statements go first, because sqlite3_close answers SQLITE_BUSY while unfinalized ones remain.
// When the retries run out, db_ is kept and false returned, so the caller may try again; by then
// the cache is empty and the result sets are detached. Closing when nothing is open succeeds.
bool KSSqliteDatabase::close() {
    clearCachedStatements();
    // Own unfinished statements would keep SQLite busy forever.
    closeOpenResultSets();
    if (!db_)
        return true;
    bool gaveUp = false;
    int rc =
        ks_sqlite::retryWhileBusy(busyRetryTimeout_, &gaveUp, [&] { return sqlite3_close(db_); });
    if (gaveUp) {
        KSLogError("Database busy, unable to close: %@", databasePath_);
        return false;
    }
    if (rc != SQLITE_OK)
        KSLogError("error closing!: %d, %@", rc, databasePath_);
    db_ = nullptr;
    // Forgets an earlier failed open too, so the object can be opened again from a fresh state.
    openFailed_ = false;
    return true;
}

// Reports how the library was built: 0 without mutexes, 1 serialized, 2 multi-thread. It does not
// reflect a mode chosen later at run time.
int KSSqliteDatabase::threadSafeMode() {
    return sqlite3_threadsafe();
}

std::string KSSqliteDatabase::sqliteLibVersion() {
    return sqlite3_libversion();
}

int KSSqliteDatabase::lastErrorCode() const {
    return sqlite3_errcode(db_);
}

// Describes the most recent call on the connection, so it has to be read before another SQLite
// call replaces the text. Without a connection it gives the text for SQLITE_MISUSE.
std::string KSSqliteDatabase::lastErrorMessage() const {
    if (!db_)
        return sqlite3_errstr(SQLITE_MISUSE);
    return sqlite3_errmsg(db_);
}

// Codes from 1 to 99 count as errors. SQLITE_BUSY (5) is one, while SQLITE_ROW (100) and
// SQLITE_DONE (101) are normal results of a step.
bool KSSqliteDatabase::hadError() const {
    int code = lastErrorCode();
    return code > SQLITE_OK && code < SQLITE_ROW;
}

// The value belongs to the connection and the next successful insert replaces it, so read it
// before other code can insert.
int64_t KSSqliteDatabase::lastInsertRowId() const {
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int KSSqliteDatabase::changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

// Opening does not make SQLite read the file, so a handle alone proves little. Preparing this
// query makes it load the schema, which fails for a file that is no database; no row needs to be
// fetched.
bool KSSqliteDatabase::goodConnection() {
    if (!db_ || openFailed_)
        return false;
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    if (!rs)
        return false;
    rs->close();
    return true;
}

void KSSqliteDatabase::compainAboutInUse() const {
    KSLogError("Error! The KSSqliteDatabase %@ is currently in use.", description());
}

std::string KSSqliteDatabase::description() const {
    return KSFormat("<KSSqliteDatabase: %p>", static_cast<const void*>(this));
}

// ---- Use by one thread at a time ----

bool KSSqliteDatabase::checksUse() {
#if !defined(NDEBUG) || defined(TERVIO_CHECK_CONNECTION_USE)
    // Debug builds, and builds that define the macro above, run the check.
    return true;
#else
    // Elsewhere setUseCheck returns early, so useCheck_ stays empty and no trace hook is
    // installed.
    return false;
#endif
}

// An empty function switches checking off and removes the hook. The new check is stored before the
// hook is updated, since the hook is set according to it.
void KSSqliteDatabase::setUseCheck(UseCheck check) {
    if (!checksUse())
        return;
    useCheck_ = std::move(check);
    traceStartingStatements(db_, this, bool(useCheck_));
}

// Does not return: it ends the process, so that a use without the lock shows up where it happens
// rather than as damage later.
void KSSqliteDatabase::failUse(std::string_view what) const {
    std::string line = KSFormat("The database %@ is used by a thread that does not hold its "
                                "owner's lock, at: %@",
                                databasePath_, std::string(what));
    // Straight to standard error as well: the error log may not be set up,
    // and the process ends before anything else is written.
    std::fprintf(stderr, "%s\n", line.c_str());
    // abort() need not write out buffered output, so the line is flushed first.
    std::fflush(stderr);
    KSLogError("%@", line);
    std::abort();
}

// ---- Statement cache ----

void KSSqliteDatabase::setShouldCacheStatements(bool value) {
    // Switching on keeps a cache that already exists. Switching off drops the whole map, and with
    // it the cache's references to its statements.
    shouldCacheStatements_ = value;
    if (value && !cachedStatements_)
        cachedStatements_.emplace();
    if (!value)
        cachedStatements_.reset();
}

std::shared_ptr<KSSqliteStatement>
KSSqliteDatabase::cachedStatementForQuery(std::string_view query) const {
    // Even a lookup needs the owner's lock, because another thread could be changing the map.
    checkUse(query);
    if (!cachedStatements_)
        return nullptr;
    // Returns the entry whether or not a result set is using it; code that wants to run the
    // statement goes through reusableCachedStatement instead.
    auto it = cachedStatements_->find(query);
    return it == cachedStatements_->end() ? nullptr : it->second;
}

// Replaces what the text held before and creates the map if there is none, even when caching is
// switched off. A null statement is stored as an entry but reads back like a missing one.
void KSSqliteDatabase::setCachedStatementForQuery(std::shared_ptr<KSSqliteStatement> statement,
                                                  const std::optional<std::string>& query) {
    if (!query)
        return;
    checkUse(*query);
    if (!cachedStatements_)
        cachedStatements_.emplace();
    // Keeps the statement's own text equal to the key it is filed under.
    if (statement)
        statement->setQuery(*query);
    (*cachedStatements_)[*query] = std::move(statement);
}

void KSSqliteDatabase::clearCachedStatements() {
    if (!cachedStatements_)
        return;
    // Each statement is closed explicitly, because a result set may share it and dropping the
    // map's reference alone would then leave its handle open.
    for (auto& [query, statement] : *cachedStatements_)
        if (statement)
            statement->close();
    cachedStatements_->clear();
}

// Null tells the caller to prepare a handle of its own: caching is off, the text is unknown, the
// entry's handle is gone, or an open result set is on it. If a loop over a query runs the same
// text inside its body, the inner call finds the outer set here, gets null and works on a separate
// statement, so the outer position survives.
std::shared_ptr<KSSqliteStatement>
KSSqliteDatabase::reusableCachedStatement(std::string_view sql) const {
    if (!shouldCacheStatements_ || !cachedStatements_)
        return nullptr;
    auto it = cachedStatements_->find(sql);
    if (it == cachedStatements_->end() || !it->second || !it->second->statement())
        return nullptr;
    // An open result set still on the statement would have its bindings and
    // position taken over: such a query gets a statement of its own.
    for (const KSSqliteResultSet* resultSet : openResultSets_)
        if (resultSet->statement_ == it->second)
            return nullptr;
    return it->second;
}

// ---- Workers ----

KSError KSSqliteDatabase::makeError(int64_t code, bool queryFamily,
                                    std::optional<std::string> reason) const {
    // The description depends on the statement family and the optional reason carries the detail,
    // usually SQLite's own message.
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSSqliteDatabaseErrorDomain, code,
        ks_sqlite::localizedString(queryFamily ? kQueryFailedKey : kUpdateFailedKey),
        std::move(reason));
}

// Repeats the prepare while SQLite reports busy, up to busyRetryTimeout_, and sets gaveUp when
// that time runs out. `handle` must point to null or to a statement that may be finalized.
int KSSqliteDatabase::prepareWithBusyRetry(std::string_view sql, sqlite3_stmt** handle,
                                           bool* gaveUp) {
    return ks_sqlite::retryWhileBusy(busyRetryTimeout_, gaveUp, [&] {
        // Clears what an earlier attempt left, so a retry cannot leak it; finalizing null does
        // nothing.
        sqlite3_finalize(*handle);
        *handle = nullptr;
        // The length is passed because a string view need not end in a zero byte. SQLite compiles
        // just the first statement of the text, and with a null tail pointer the rest goes
        // unreported.
        return sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), handle, nullptr);
    });
}

// Binds one value to a placeholder, counted from 1, choosing the SQLite storage type by the
// value's type, and returns SQLite's code.
int KSSqliteDatabase::bindObject(const platform::Value& object, int column,
                                 sqlite3_stmt* statement) {
    using Type = platform::Value::Type;
    switch (object.type()) {
    case Type::Null:
        return sqlite3_bind_null(statement, column);
    case Type::Bytes: {
        const auto& bytes = object.bytes();
        // A zero-length blob with a null pointer would bind NULL.
        if (bytes.empty())
            return sqlite3_bind_zeroblob(statement, column, 0);
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the argument may be
        // gone when the statement is stepped; the text cases below rely on the same.
        return sqlite3_bind_blob64(statement, column, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    case Type::Date:
        return sqlite3_bind_double(statement, column, object.dateValue());
    case Type::Number:
        // Floating numbers are tested first, then unsigned ones, and the rest are read as signed.
        // The unsigned value 18446744073709551615, for example, is stored as -1, which has the
        // same 64 bits.
        if (object.isFloatingNumber())
            return sqlite3_bind_double(statement, column, object.doubleValue());
        // Unsigned values above the signed range keep their 64 bits, which
        // the unsigned readers of a result set give back unchanged.
        if (object.isUnsignedNumber())
            return sqlite3_bind_int64(statement, column, int64_t(object.uint64Value()));
        return sqlite3_bind_int64(statement, column, object.int64Value());
    case Type::String: {
        const auto& text = object.string();
        return sqlite3_bind_text64(statement, column, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    // Remaining types, collections among them, are stored as their description text. The string is
    // local to this block, so SQLite's copy is essential here.
    default: {
        std::string text = object.description();
        return sqlite3_bind_text64(statement, column, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    }
}

// Binds the query arguments in order while placeholders remain; a
// collection fills one placeholder per element. Answers the number of
// placeholders bound; `used` counts the arguments taken.
int KSSqliteDatabase::bindQueryArguments(sqlite3_stmt* statement, int count,
                                         const platform::Array* arguments,
                                         const KSSqliteArguments* vaList, size_t* used) {
    // When both sources are given the array wins.
    std::optional<KSSqliteArguments> source;
    if (arguments)
        source.emplace(*arguments);
    else if (vaList)
        source = *vaList;
    int bound = 0;
    while (bound < count) {
        // A short array throws, whereas a short variadic list merely ends the loop, and the caller
        // then sees fewer bound than needed.
        if (!source || *used >= source->size()) {
            if (arguments)
                throw KSException(KSOutOfBoundsAccessException,
                                  "The argument array has fewer values than placeholders.");
            break;
        }
        // For three placeholders and the arguments [7, 8] and 5, the array fills 1 and 2 and the
        // number fills 3: three bound, two used. An empty collection is used up without filling
        // any placeholder.
        const platform::Value& argument = (*source)[(*used)++];
        if (argument.isArray()) {
            // Elements are not checked against `count`: an array of three for two placeholders
            // makes the result 3, which the caller refuses as a mismatch.
            for (const auto& element : argument.array())
                bindObject(element, ++bound, statement);
        } else if (argument.isDictionary()) {
            // A dictionary supplies its keys; the values are ignored.
            for (const auto& [key, value] : argument.dictionary())
                bindObject(platform::Value(key), ++bound, statement);
        } else if (argument.isIndexSet()) {
            for (uint64_t index : argument.indexSet())
                bindObject(platform::Value(index), ++bound, statement);
        } else {
            bindObject(argument, ++bound, statement);
        }
    }
    return bound;
}

// An absent array and an empty one differ when the text has placeholders: without an array the
// call ends in a bind count error, while an empty array makes bindQueryArguments throw.
std::shared_ptr<KSSqliteResultSet> KSSqliteDatabase::executeQueryWithArguments(
    std::string_view sql, const std::optional<platform::Array>& arguments, KSError* error) {
    return executeQueryWithArgumentsOrVAList(sql, arguments ? &*arguments : nullptr, nullptr,
                                             error);
}

// For an update an absent array and an empty one both mean zero values. Collections are not spread
// over placeholders here; each argument fills exactly one.
bool KSSqliteDatabase::executeUpdateWithArguments(std::string_view sql,
                                                  const std::optional<platform::Array>& arguments,
                                                  KSError* error) {
    return executeUpdateWithArgumentsOrVAList(sql, arguments ? &*arguments : nullptr, nullptr,
                                              error);
}

// Leaves a handle ready for binding, either the cached one or a new one. On failure the handle is
// null, the error is filled in and false is returned, so the caller has nothing to release.
bool KSSqliteDatabase::prepareStatementForFamily(std::string_view sql, bool queryFamily,
                                                 const std::shared_ptr<KSSqliteStatement>& cached,
                                                 sqlite3_stmt** handle, KSError* error) {
    if (cached) {
        *handle = cached->statement();
        return true;
    }
    const char* family = queryFamily ? "Query" : "Update";
    bool gaveUp = false;
    int rc = prepareWithBusyRetry(sql, handle, &gaveUp);
    // Running out of time has its own error code, and it is logged even when logsErrors_ is off.
    if (gaveUp) {
        discardHandle(*handle, false);
        *handle = nullptr;
        KSLogError("DB %s:\"%@\" %s:%d Database sqlite3_prepare_v2 busy (%@)", family, sql,
                   queryFamily ? "executeQueryWithArgumentsOrVAList"
                               : "executeUpdateWithArgumentsOrVAList",
                   __LINE__, databasePath_);
        KSSetError(error, makeError(KSSqliteErrorBusy, queryFamily, kBusyReason));
        return false;
    }
    if (rc != SQLITE_OK) {
        // The message is copied before any further SQLite call can replace it.
        std::string message = lastErrorMessage();
        discardHandle(*handle, false);
        *handle = nullptr;
        if (logsErrors_)
            KSLogError("DB %s:\"%@\" Error: %d \"%@\"", family, sql, lastErrorCode(), message);
        KSSetError(error,
                   makeError(queryFamily ? KSSqliteErrorQueryFailed : KSSqliteErrorUpdateFailed,
                             queryFamily, message));
        return false;
    }
    return true;
}

std::shared_ptr<KSSqliteResultSet> KSSqliteDatabase::executeQueryWithArgumentsOrVAList(
    std::string_view sql, const platform::Array* arguments, const KSSqliteArguments* vaList,
    KSError* error) {
    // Comes before the cache or the connection is touched, since both need the owner's lock.
    checkUse(sql);
    sqlite3_stmt* handle = nullptr;
    std::shared_ptr<KSSqliteStatement> cached = reusableCachedStatement(sql);
    try {
        if (!prepareStatementForFamily(sql, true, cached, &handle, error))
            return nullptr;

        // This is the highest placeholder number, so a numbered placeholder used twice counts
        // once.
        int count = sqlite3_bind_parameter_count(handle);
        size_t used = 0;
        int bound = bindQueryArguments(handle, count, arguments, vaList, &used);
        // Catches a variadic list that is too short and a collection with more elements than
        // placeholders left.
        if (bound != count) {
            discardHandle(handle, bool(cached));
            KSLogError("DB Query:\"%@\" Error: the bind count [%d] is not correct for the # of "
                       "variables [%d]",
                       sql, bound, count);
            KSSetError(error, makeError(KSSqliteErrorBindCount, true,
                                        KSFormat("The bind count [%d] is not correct for the "
                                                 "number of variables [%d]",
                                                 bound, count)));
            return nullptr;
        }
        // Catches an array that is too long: with two placeholders and three plain values, used is
        // 2 and the size 3. Extra values in a variadic list are let through.
        if (arguments && used != arguments->size()) {
            discardHandle(handle, bool(cached));
            auto given = int64_t(arguments->size());
            KSLogError("DB Query:\"%@\" Error: the bind count [%ld] is not correct for the # of "
                       "variables [%d]",
                       sql, given, count);
            KSSetError(error, makeError(KSSqliteErrorBindCount, true,
                                        KSFormat("The bind count [%ld] is not correct for the "
                                                 "number of variables [%d]",
                                                 given, count)));
            return nullptr;
        }

        // A borrowed statement keeps its wrapper; a new handle gets one, which is filed in the
        // cache only if the text has no entry yet.
        std::shared_ptr<KSSqliteStatement> statement = cached;
        if (!statement) {
            statement = std::make_shared<KSSqliteStatement>(handle);
            // A text whose cached statement is busy elsewhere keeps that entry.
            if (shouldCacheStatements_ && !cachedStatementForQuery(sql))
                setCachedStatementForQuery(statement, std::string(sql));
        }
        handle = nullptr; // owned by the statement object from here on
        // Nothing has been stepped so far: the first row is fetched by the result set, so errors
        // that arise while running the query do not appear in `error` here.
        auto resultSet =
            KSSqliteResultSet::resultSetWithStatementUsingParentDatabase(statement, this);
        resultSet->setQuery(std::string(sql));
        statement->setUseCount(statement->useCount() + 1);
        return resultSet;
    } catch (const std::exception&) {
        // After the handover above the handle is null and this does nothing, so the statement
        // object's handle is not released a second time.
        discardHandle(handle, bool(cached));
        KSLogError("DB Query: sqlite3_prepare_v2 throw exception.");
        KSSetError(error, makeError(KSSqliteErrorException, true, kExceptionReason));
        return nullptr;
    }
}

void KSSqliteDatabase::logStepFailure(std::string_view sql, int rc) {
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return;
    std::string message = lastErrorMessage();
    if (rc == SQLITE_ERROR)
        KSLogError("DB Update:\"%@\" Error calling sqlite3_step (%d: %s) SQLITE_ERROR", sql, rc,
                   message);
    else if (rc == SQLITE_MISUSE)
        KSLogError("DB Update:\"%@\" Error calling sqlite3_step (%d: %s) SQLITE_MISUSE", sql, rc,
                   message);
    else
        KSLogError("DB Update:\"%@\" Unknown error calling sqlite3_step (%d: %s) eu", sql, rc,
                   message);
}

// Runs the statement with a single step, which completes an insert, update or delete. The result
// comes from closing the statement afterwards, not from the step's code.
bool KSSqliteDatabase::executeUpdateWithArgumentsOrVAList(std::string_view sql,
                                                          const platform::Array* arguments,
                                                          const KSSqliteArguments* vaList,
                                                          KSError* error) {
    checkUse(sql);
    sqlite3_stmt* handle = nullptr;
    std::shared_ptr<KSSqliteStatement> cached = reusableCachedStatement(sql);
    try {
        if (!prepareStatementForFamily(sql, false, cached, &handle, error))
            return false;

        int count = sqlite3_bind_parameter_count(handle);
        // A variadic list is trusted to fit, but never read past its end.
        KSSqliteArguments source;
        // Unlike in the query worker, the variadic list wins when both sources are given.
        if (vaList)
            source = *vaList;
        else if (arguments)
            source = KSSqliteArguments(*arguments);
        size_t given = source.size();
        // With two placeholders, a variadic list of three passes and its third value is ignored,
        // while an array of three is refused. Both are refused when they hold just one.
        if (vaList ? given < size_t(count) : given != size_t(count)) {
            discardHandle(handle, bool(cached));
            KSLogError("DB Update:\"%@\" Error: the bind count [%d] is not correct for the # of "
                       "variables [%d]",
                       sql, given, count);
            KSSetError(error, makeError(KSSqliteErrorBindCount, false,
                                        KSFormat("The bind count [%lu] is not correct for the "
                                                 "number of variables [%d]",
                                                 uint64_t(given), count)));
            return false;
        }
        // Placeholders count from 1 and the arguments from 0.
        for (int i = 1; i <= count; ++i)
            bindObject(source[size_t(i - 1)], i, handle);

        bool gaveUp = false;
        // A busy database makes the step itself repeat, with the bound values still in place.
        int rc = ks_sqlite::retryWhileBusy(busyRetryTimeout_, &gaveUp,
                                           [&] { return sqlite3_step(handle); });
        if (gaveUp)
            KSLogError("DB Update:\"%@\" %s:%d Database sqlite3_step busy (%@)", sql, __func__,
                       __LINE__, databasePath_);
        else
            logStepFailure(sql, rc);

        // A new handle joins the cache only after it has run. If the text already has an entry,
        // held by an open result set, this handle stays uncached and is finalized below.
        if (!cached && shouldCacheStatements_ && !cachedStatementForQuery(sql)) {
            cached = std::make_shared<KSSqliteStatement>(handle);
            setCachedStatementForQuery(cached, std::string(sql));
        }
        // Both reset and finalize repeat the error of a failed step, so this code decides success.
        // A cached handle must be reset rather than finalized, or the cache would hold a dead
        // statement; the reset also ends its hold on the database.
        int closing;
        if (cached) {
            cached->setUseCount(cached->useCount() + 1);
            closing = sqlite3_reset(handle);
        } else {
            closing = sqlite3_finalize(handle);
        }
        // Cleared before the error is built, so that an exception there does not make the handler
        // release the handle again.
        handle = nullptr;
        if (closing == SQLITE_OK)
            return true;
        // An error already present in the out-parameter is kept. No reason text is added; SQLite's
        // message went to the log after the step.
        if (error && !*error)
            *error = makeError(KSSqliteErrorUpdateFailed, false, std::nullopt);
        return false;
    } catch (const std::exception&) {
        discardHandle(handle, bool(cached));
        KSLogError("DB Query: sqlite3_prepare_v2 throw exception.");
        KSSetError(error, makeError(KSSqliteErrorException, false, kExceptionReason));
        return false;
    }
}

// ---- Transactions and maintenance ----

bool KSSqliteDatabase::beginTransaction() {
    bool ok = executeUpdate("BEGIN EXCLUSIVE TRANSACTION;");
    if (ok)
        inTransaction_ = true;
    return ok;
}

// Takes no lock until the first read or write, so a busy database may show up at a later statement
// instead of here.
bool KSSqliteDatabase::beginDeferredTransaction() {
    bool ok = executeUpdate("BEGIN DEFERRED TRANSACTION;");
    if (ok)
        inTransaction_ = true;
    return ok;
}

// A commit refused as busy leaves the transaction open, and the flag stays true so that the caller
// can commit again or roll back.
bool KSSqliteDatabase::commit() {
    bool ok = executeUpdate("COMMIT TRANSACTION;");
    if (ok)
        inTransaction_ = false;
    return ok;
}

// The flag is cleared only when SQLite accepted the rollback, and everything since the begin is
// undone.
bool KSSqliteDatabase::rollback() {
    bool ok = executeUpdate("ROLLBACK TRANSACTION;");
    if (ok)
        inTransaction_ = false;
    return ok;
}

bool KSSqliteDatabase::setJournalModeWAL() {
    return executeUpdate("PRAGMA journal_mode=WAL;");
}

// SQLite refuses this inside an open transaction, so commit or roll back first.
bool KSSqliteDatabase::vacuumWithError(KSError* error) {
    if (executeUpdate("VACUUM;")) {
        KSLog("Vacuum user database(%@) succeed!", databasePath_);
        return true;
    }
    std::string message = lastErrorMessage();
    // Here SQLite's message becomes the error's description itself, not the reason under a
    // localized text as in makeError.
    KSSetError(error,
               KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                   KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed, message, std::nullopt));
    KSLogError("Vacuum user database(%@) failed! error: %@", databasePath_, message);
    return false;
}

bool KSSqliteDatabase::checkDiskImageIsMalformedWithError(KSError* error) {
    int code = SQLITE_OK;
    auto rs =
        executeQuery(KSFormat("PRAGMA table_info(%@)", ks_sqlite::quotedIdentifier("t_item")));
    if (rs)
        rs->close();
    else
        code = lastErrorCode();
    if (code == SQLITE_OK) {
        rs = executeQuery("select name from sqlite_master where type='table'");
        if (rs) {
            rs->close();
            diskImageIsMalformed_ = false;
            return false;
        }
        code = lastErrorCode();
    }
    // Only SQLITE_CORRUPT counts. Another failure, such as a busy database, clears the flag and
    // returns false without filling in `error`, so false does not promise that the queries worked.
    diskImageIsMalformed_ = code == SQLITE_CORRUPT;
    if (!diskImageIsMalformed_)
        return false;
    KSLogError("Database %@ disk image is malformed.", description());
    KSSetError(error,
               KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                   KSSqliteDatabaseErrorDomain, KSSqliteErrorDiskImageIsMalformed,
                   ks_sqlite::localizedString("Sqlite_Error_DiskImageIsMalformed"), std::nullopt));
    return true;
}

// Registers a function for use in SQL on this connection only, so it must be registered again
// after the database is reopened. An argument count of -1 accepts any number.
bool KSSqliteCreateFunction(KSSqliteDatabase* db, const std::string& name, int argumentCount,
                            KSSqliteFunction function) {
    if (!db || !db->sqliteHandle())
        return false;
    // The deterministic flag lets SQLite reuse a result for equal arguments, so the function must
    // depend on nothing else. No user data is attached, so the callback has only its arguments to
    // work from.
    return sqlite3_create_function(db->sqliteHandle(), name.c_str(), argumentCount,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, function, nullptr,
                                   nullptr) == SQLITE_OK;
}
