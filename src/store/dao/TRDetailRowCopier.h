#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/KSError.h"

class KSSqliteDatabase;
struct sqlite3_stmt;
struct sqlite3_value;

// Copies an item's detail row (its t_place, t_shape, ... row) from a source
// store into another store under the item's new id, value by value: the
// source row is read by a statement kept for the whole import and written by
// an insert the target connection keeps, with no dictionary in between. The
// row written is the one the generic copy writes: the same columns, each
// value of the same type and bytes.
class TRDetailRowCopier {
public:
    enum class Result {
        Copied,
        // No row, or the source could not be read: the caller's generic copy
        // reports it as it always has.
        NotCopied,
        // The insert failed; the error is filled.
        Failed,
    };

    // Source and target are two connections: a row read from one connection
    // is not written back into it while its statement stands on the row.
    TRDetailRowCopier(KSSqliteDatabase& source, KSSqliteDatabase& target);
    ~TRDetailRowCopier();
    TRDetailRowCopier(const TRDetailRowCopier&) = delete;
    TRDetailRowCopier& operator=(const TRDetailRowCopier&) = delete;

    // Sees each column of a copied row but its id, with the value written.
    using ColumnSeen = std::function<void(std::string_view column, sqlite3_value* value)>;

    // The row of `table` whose "item_id" is `sourceID`.
    Result copyRow(const std::string& table, uint64_t sourceID, uint64_t targetID, KSError* error,
                   const ColumnSeen& seen = nullptr);

private:
    struct Table {
        sqlite3_stmt* select = nullptr;
        std::string insert;
        int idColumn = -1;
    };
    Table* tableNamed(const std::string& table);

    KSSqliteDatabase& source_;
    KSSqliteDatabase& target_;
    std::map<std::string, Table> tables_;
};
