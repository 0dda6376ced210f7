/*
 * Manages one sqlite3 handle up to its finalizing, together with a column-name table that holds
 * only for the handle's current compilation. keepColumnIndexes stamps the table with the column
 * count and SQLite's recompile counter, and keptColumnIndexes hands it back only while both still
 * agree. Closing drops handle and table together.
 */
#include "foundation/sqlite/KSSqliteStatement.h"

#include <sqlite3.h>

#include "platform/Format.h"

KSSqliteStatement::~KSSqliteStatement() {
    close();
}

void KSSqliteStatement::close() {
    if (statement_)
        sqlite3_finalize(statement_);
    statement_ = nullptr;
    columnIndexes_.reset();
}

void KSSqliteStatement::reset() {
    if (statement_)
        sqlite3_reset(statement_);
}

namespace {

// How many times SQLite has recompiled the handle.
int compilationsOfHandle(sqlite3_stmt* statement) {
    // The final 0 leaves SQLite's counter running. Zeroing it on a read would break later
    // comparisons with the stamp stored beside the table.
    return sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
}

} // namespace

std::shared_ptr<const KSSqliteColumnIndexTable>
KSSqliteStatement::keptColumnIndexes(int32_t columnCount) const {
    if (!columnIndexes_ || !statement_ || columnCount != columnIndexesCount_ ||
        compilationsOfHandle(statement_) != columnIndexesCompilation_)
        return nullptr;
    return columnIndexes_;
}

void KSSqliteStatement::keepColumnIndexes(std::shared_ptr<const KSSqliteColumnIndexTable> table,
                                          int32_t columnCount) {
    if (!statement_)
        return;
    columnIndexes_ = std::move(table);
    columnIndexesCount_ = columnCount;
    columnIndexesCompilation_ = compilationsOfHandle(statement_);
}

std::string KSSqliteStatement::description() const {
    return KSFormat("<KSSqliteStatement: %p>", static_cast<const void*>(this));
}

std::string KSSqliteStatement::debugDescription() const {
    return KSFormat("%@ %ld hit(s) for query %@", description(), useCount_, query_);
}
