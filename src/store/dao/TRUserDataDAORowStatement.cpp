/*
 * Prepares one SQL text, binds its placeholders and runs it, again and again, while the
 * connection's statement table keeps the prepared handle for later users of the same text. A row
 * statement takes a kept handle only when it is idle and not held by another row statement of the
 * thread; otherwise it prepares one of its own. After construction the order is bind, then step,
 * and each step leaves the handle reset and unbound for the next round. A second type switches the
 * connection's statement cache on for a scope and carries the kept statements past its end.
 */
#include "store/dao/TRUserDataDAORowStatement.h"

#include <unordered_set>

#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteStatement.h"
#include "foundation/sqlite/KSSqliteSupport.h"

namespace {

// The reason is what varies between failures; domain, code and description are fixed, so callers
// can test for one code whatever SQLite reported.
KSError updateFailedError(std::optional<std::string> reason) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
        ks_sqlite::localizedString("Sqlite_Error_UpdateFailed"), std::move(reason));
}

// Handles a row statement of this thread holds between its binding and its
// release; a connection is used by one thread at a time.
std::unordered_set<sqlite3_stmt*>& handlesInUse() {
    // SQLite reports a statement as busy only once it has been stepped and not yet reset. One that
    // is merely bound looks idle, so this set is what stops a second row statement with the same
    // SQL from overwriting its bindings.
    thread_local std::unordered_set<sqlite3_stmt*> handles;
    return handles;
}

} // namespace

// Only a view of the SQL is kept, for the log lines in step(), so the caller's text must outlive
// this object. On failure handle_ stays null, which makes the object test false.
TRRowStatement::TRRowStatement(KSSqliteDatabase& db, std::string_view sql, KSError* error)
    : db_(db), sql_(sql) {
    std::shared_ptr<KSSqliteStatement> kept = db.cachedStatementForQuery(sql);
    if (kept && kept->statement() && !sqlite3_stmt_busy(kept->statement()) &&
        !handlesInUse().count(kept->statement())) {
        statement_ = std::move(kept);
        handle_ = statement_->statement();
        handlesInUse().insert(handle_);
        return;
    }
    sqlite3_stmt* handle = nullptr;
    bool gaveUp = false;
    // Without an open connection nothing is prepared and this value stands, so the code below
    // takes the ordinary failure path.
    int rc = SQLITE_MISUSE;
    if (db.sqliteHandle())
        rc = ks_sqlite::retryWhileBusy(db.busyRetryTimeout(), &gaveUp, [&] {
            // A retry first drops the handle of the attempt before it; on the first pass the
            // handle is null, which SQLite accepts as a no-op.
            sqlite3_finalize(handle);
            handle = nullptr;
            return sqlite3_prepare_v2(db.sqliteHandle(), sql.data(), int(sql.size()), &handle,
                                      nullptr);
        });
    if (gaveUp) {
        sqlite3_finalize(handle);
        KSLogError("DB Update:\"%@\" %s:%d Database sqlite3_prepare_v2 busy (%@)", sql,
                   "executeUpdateWithArgumentsOrVAList", __LINE__, db.databasePath());
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorBusy,
                              ks_sqlite::localizedString("Sqlite_Error_UpdateFailed"),
                              std::string("Database sqlite3_prepare_v2 is busy.")));
        return;
    }
    if (rc != SQLITE_OK) {
        // The message is fetched before the finalize call, while it still describes the failed
        // prepare.
        std::string message = db.lastErrorMessage();
        sqlite3_finalize(handle);
        if (db.logsErrors())
            KSLogError("DB Update:\"%@\" Error: %d \"%@\"", sql, db.lastErrorCode(), message);
        KSSetError(error, updateFailedError(message));
        return;
    }
    statement_ = std::make_shared<KSSqliteStatement>(handle);
    handle_ = handle;
    handlesInUse().insert(handle_);
    // A text whose kept statement is running elsewhere keeps that entry;
    // this statement then goes when the run ends.
    if (!kept)
        db.setCachedStatementForQuery(statement_, std::string(sql));
}

TRRowStatement::~TRRowStatement() {
    release();
}

void TRRowStatement::release() {
    if (!handle_)
        return;
    // Both calls are needed: a reset alone keeps the old bindings, and a later user of the kept
    // handle would write them into any column it left unbound.
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    // A stale address left in the set would make a later statement allocated at the same place
    // look as if it were held.
    handlesInUse().erase(handle_);
    handle_ = nullptr;
    statement_.reset();
}

void TRRowStatement::bindNull(int column) {
    sqlite3_bind_null(handle_, column);
}

void TRRowStatement::bindInt64(int column, int64_t value) {
    sqlite3_bind_int64(handle_, column, value);
}

void TRRowStatement::bindUInt64(int column, uint64_t value) {
    // Values above the signed maximum are stored as negative numbers: 18446744073709551615 goes in
    // as -1, and a cast back to unsigned restores it.
    sqlite3_bind_int64(handle_, column, int64_t(value));
}

void TRRowStatement::bindDouble(int column, double value) {
    sqlite3_bind_double(handle_, column, value);
}

void TRRowStatement::bindText(int column, const std::optional<std::string>& text) {
    if (!text) {
        sqlite3_bind_null(handle_, column);
        return;
    }
    // The length is passed explicitly, so zero bytes inside the text are kept, and an empty string
    // is stored as empty text and not as NULL.
    sqlite3_bind_text64(handle_, column, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void TRRowStatement::bindColumnValue(int column, const sqlite3_value* value) {
    sqlite3_bind_value(handle_, column, value);
}

void TRRowStatement::bindValue(int column, const platform::Value& value) {
    TRBindValue(handle_, column, value);
}

void TRRowStatement::bindBlob(int column, std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        // An empty span may carry a null pointer, and SQLite binds NULL for a blob with a null
        // pointer.
        sqlite3_bind_zeroblob(handle_, column, 0);
        return;
    }
    sqlite3_bind_blob64(handle_, column, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

// Success means the statement ran without error, whether or not it produced a row; a row is
// discarded by the reset. Nothing stays bound afterwards, so each run must bind all the columns it
// wants filled. On an object that failed to prepare, it returns false and leaves the error as it
// is.
bool TRRowStatement::step(KSError* error) {
    if (!handle_)
        return false;
    bool gaveUp = false;
    int rc = ks_sqlite::retryWhileBusy(db_.busyRetryTimeout(), &gaveUp,
                                       [&] { return sqlite3_step(handle_); });
    // Why the step failed ("database or disk is full"), for the person who
    // asked, not only for the log.
    std::optional<std::string> reason;
    if (gaveUp) {
        reason = "The database is busy.";
        KSLogError("DB Update:\"%@\" %s:%d Database sqlite3_step busy (%@)", sql_, __func__,
                   __LINE__, db_.databasePath());
    } else if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::string message = db_.lastErrorMessage();
        reason = message;
        if (rc == SQLITE_ERROR)
            KSLogError("DB Update:\"%@\" Error calling sqlite3_step (%d: %s) SQLITE_ERROR", sql_,
                       rc, message);
        else if (rc == SQLITE_MISUSE)
            KSLogError("DB Update:\"%@\" Error calling sqlite3_step (%d: %s) SQLITE_MISUSE", sql_,
                       rc, message);
        else
            KSLogError("DB Update:\"%@\" Unknown error calling sqlite3_step (%d: %s) eu", sql_, rc,
                       message);
    }
    statement_->setUseCount(statement_->useCount() + 1);
    // The reset returns the error of the step before it, so this code decides the result for the
    // busy case as well as for other failures.
    int closing = sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    if (closing == SQLITE_OK)
        return true;
    // An error the caller already holds is kept, so the first failure in a series is the one
    // reported.
    if (error && !*error)
        *error = updateFailedError(reason ? reason
                                          : std::optional<std::string>(sqlite3_errstr(closing)));
    return false;
}

// Scopes may nest: an inner one finds the cache on, leaves turnedOn_ false, and so does not switch
// it off under the outer one.
TRKeptStatementsScope::TRKeptStatementsScope(KSSqliteDatabase& db) : db_(db) {
    if (db.shouldCacheStatements())
        return;
    // Turning the cache on keeps the statements already kept.
    db.setShouldCacheStatements(true);
    turnedOn_ = true;
}

TRKeptStatementsScope::~TRKeptStatementsScope() {
    if (!turnedOn_)
        return;
    // Turning the cache off drops its table: carry the statements over.
    std::optional<KSSqliteDatabase::StatementCache> kept = db_.cachedStatements();
    // The copy has to be taken before this call and put back after it; in any other order the kept
    // statements would be lost.
    db_.setShouldCacheStatements(false);
    db_.setCachedStatements(std::move(kept));
}

void TRBindValue(sqlite3_stmt* statement, int column, const platform::Value& value) {
    if (value.isString()) {
        const std::string& text = value.string();
        sqlite3_bind_text64(statement, column, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    } else if (value.isBytes()) {
        const platform::Bytes& bytes = value.bytes();
        if (bytes.empty())
            sqlite3_bind_zeroblob(statement, column, 0);
        else
            sqlite3_bind_blob64(statement, column, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    } else if (value.isFloatingNumber()) {
        // Floating and unsigned numbers are tested ahead of the general number case, which would
        // otherwise send them through the signed 64-bit conversion.
        sqlite3_bind_double(statement, column, value.doubleValue());
    } else if (value.isUnsignedNumber()) {
        sqlite3_bind_int64(statement, column, int64_t(value.uint64Value()));
    } else if (value.isNumber()) {
        sqlite3_bind_int64(statement, column, value.int64Value());
    } else {
        sqlite3_bind_null(statement, column);
    }
}
