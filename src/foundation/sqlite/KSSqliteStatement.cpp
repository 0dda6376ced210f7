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
}

void KSSqliteStatement::reset() {
    if (statement_)
        sqlite3_reset(statement_);
}

std::string KSSqliteStatement::description() const {
    return KSFormat("<KSSqliteStatement: %p>", static_cast<const void*>(this));
}

std::string KSSqliteStatement::debugDescription() const {
    return KSFormat("%@ %ld hit(s) for query %@", description(), useCount_, query_);
}
