#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Value.h"

class KSSqliteDatabase;
struct sqlite3_stmt;
struct sqlite3_value;

// Reads a source store's rows of one table by a key column (t_item by id,
// a lookup table by item id) through a statement kept for a whole import,
// with no dictionary per row. Only for a table of exactly the columns the
// caller names (in any order); any other layout leaves the reader unusable
// and the caller reads rows as dictionaries.
// Values read here are those the result set's dictionary gives; raw column
// values can be bound into another connection's statement as they are.
class TRItemRowReader {
public:
    TRItemRowReader(KSSqliteDatabase& source, std::string_view table, std::string_view keyColumn,
                    std::span<const char* const> columns);
    ~TRItemRowReader();
    TRItemRowReader(const TRItemRowReader&) = delete;
    TRItemRowReader& operator=(const TRItemRowReader&) = delete;

    bool usable() const { return select_ != nullptr; }

    // Steps onto the first row of the key: NO when there is none or it
    // cannot be read. The row stays current until `release`, `next` or the
    // next read.
    bool read(uint64_t key);
    // The key's next row: NO (and released) after the last.
    bool next();
    void release();
    // The last read or step ended on an error, not after the last row: a
    // walk that stopped there has not seen all of the key's rows.
    bool failed() const { return failed_; }

    // A column of the current row by the caller's index, or by name (NULL
    // for a name not among the caller's columns).
    platform::Value value(size_t column) const;
    platform::Value value(std::string_view name) const;
    const sqlite3_value* raw(size_t column) const;

private:
    std::span<const char* const> columns_;
    // The caller's column index -> the statement's.
    std::vector<int> statementColumn_;
    sqlite3_stmt* select_ = nullptr;
    bool onRow_ = false;
    bool failed_ = false;
};
