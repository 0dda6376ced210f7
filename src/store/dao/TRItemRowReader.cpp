// Source item rows read through one kept statement.

#include "store/dao/TRItemRowReader.h"

#include <cstring>
#include <string>

#include <sqlite3.h>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"

// Only the span is kept, not the names it points to, so the caller's array must live as long as
// the reader.
TRItemRowReader::TRItemRowReader(KSSqliteDatabase& source, std::string_view table,
                                 std::string_view keyColumn, std::span<const char* const> columns)
    : columns_(columns), statementColumn_(columns.size(), -1) {
    sqlite3* handle = source.sqliteHandle();
    std::string select = "SELECT * FROM " + ks_sqlite::quotedIdentifier(std::string(table)) +
                         " WHERE " + ks_sqlite::quotedIdentifier(std::string(keyColumn)) + " = ?";
    if (!handle || sqlite3_prepare_v2(handle, select.c_str(), -1, &select_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(select_);
        select_ = nullptr;
        return;
    }
    // Exactly the caller's columns, each once, names compared as the row
    // dictionary's keys are.
    bool exact = sqlite3_column_count(select_) == int(columns.size());
    // The counts are equal and each of the caller's names can be taken once, so if every statement
    // column finds a name, the two lists match one to one. For the caller's id, name and a table
    // laid out as name, id, statementColumn_ becomes 1, 0.
    for (int i = 0; exact && i < sqlite3_column_count(select_); ++i) {
        const char* name = sqlite3_column_name(select_, i);
        exact = false;
        for (size_t c = 0; name && c < columns.size(); ++c) {
            if (std::strcmp(name, columns[c]) == 0 && statementColumn_[c] < 0) {
                statementColumn_[c] = i;
                exact = true;
                break;
            }
        }
    }
    if (!exact) {
        sqlite3_finalize(select_);
        select_ = nullptr;
    }
}

TRItemRowReader::~TRItemRowReader() {
    sqlite3_finalize(select_);
}

// The release comes first because SQLite refuses to bind a statement that has been stepped and not
// reset.
bool TRItemRowReader::read(uint64_t key) {
    release();
    failed_ = false;
    if (!select_)
        return false;
    sqlite3_bind_int64(select_, 1, int64_t(key));
    // Set ahead of the first step, since next() does nothing unless a walk is under way.
    onRow_ = true;
    return next();
}

bool TRItemRowReader::next() {
    if (!onRow_)
        return false;
    int status = sqlite3_step(select_);
    onRow_ = status == SQLITE_ROW;
    // Any status other than a row or the regular end counts as a failure. release() leaves this
    // flag alone, so the caller can still ask for it after the walk has ended.
    failed_ = !onRow_ && status != SQLITE_DONE;
    if (!onRow_)
        release();
    return onRow_;
}

// Ends the read on the source and lets go of the bound key. Calling it again, or on an unusable
// reader, does no harm.
void TRItemRowReader::release() {
    if (!select_)
        return;
    sqlite3_reset(select_);
    sqlite3_clear_bindings(select_);
    onRow_ = false;
}

// Nothing is checked here: the reader must stand on a row and the index must be one of the
// caller's columns. The pointer is good until the next step or release.
const sqlite3_value* TRItemRowReader::raw(size_t column) const {
    return sqlite3_column_value(select_, statementColumn_[column]);
}

// As the result set's values: integers signed, texts and blobs copied.
platform::Value TRItemRowReader::value(size_t column) const {
    if (!onRow_ || column >= columns_.size())
        return platform::Value();
    ks_sqlite::ColumnValue value(select_, statementColumn_[column]);
    switch (value.type()) {
    case SQLITE_INTEGER:
        return platform::Value(value.int64());
    case SQLITE_FLOAT:
        return platform::Value(value.real());
    case SQLITE_TEXT: {
        const char* text = value.text();
        return text ? platform::Value(std::string(text, value.bytes())) : platform::Value();
    }
    case SQLITE_BLOB: {
        auto bytes = static_cast<const uint8_t*>(value.blob());
        size_t length = value.bytes();
        // SQLite gives a null pointer for a blob of length zero, so that case becomes empty bytes
        // and not a null value.
        return platform::Value(bytes ? platform::Bytes(bytes, bytes + length) : platform::Bytes());
    }
    default:
        return platform::Value();
    }
}

platform::Value TRItemRowReader::value(std::string_view name) const {
    // Comparing the first character spares most full comparisons; the test for an empty name must
    // precede it, as name[0] needs a character.
    for (size_t c = 0; c < columns_.size(); ++c)
        if (!name.empty() && columns_[c][0] == name[0] && name == columns_[c])
            return value(c);
    return platform::Value();
}
