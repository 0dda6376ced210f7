#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/KSError.h"
#include "platform/Value.h"

class KSSqliteDatabase;
class KSSqliteStatement;
class TRItem;
struct sqlite3_stmt;
struct sqlite3_value;

// The stored type of an item's class. A class the registry does not know
// would be stored as type 0, a row no reader can turn back into an item: it
// is refused with a log line and an update error.
bool TRStoredItemTypeOfItem(const TRItem& item, uint64_t* type, KSError* error);

// Binds a value by its kind: text, blob, double, a number by its signedness;
// anything else binds NULL. Texts and blobs are copied.
void TRBindValue(sqlite3_stmt* statement, int column, const platform::Value& value);

// One insert the row writers run many times in a row. The connection keeps
// its statement prepared between runs (in its statement table, which its
// own statement workers do not read while its cache is off), so a run costs
// binding and stepping only. Results, logs and errors are those of the
// connection's update worker: the same texts are logged and a failure fills
// an empty error with code 5 of "KSSqliteDatabaseError". A statement still
// running or bound elsewhere is not taken over: that run prepares its own.
//
// Text and blob bindings are copied, so binding a temporary is safe: the
// writers bind texts and blobs they build on the spot.
class TRRowStatement {
public:
    // Check the object (operator bool) before binding: preparing may fail,
    // and the error is then filled.
    TRRowStatement(KSSqliteDatabase& db, std::string_view sql, KSError* error);
    // Leaves the statement reset and without bindings.
    ~TRRowStatement();
    TRRowStatement(const TRRowStatement&) = delete;
    TRRowStatement& operator=(const TRRowStatement&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }

    // Columns count from 1, as SQLite's placeholders do.
    void bindNull(int column);
    void bindInt64(int column, int64_t value);
    // The 64 bits as they are, as the connection stores unsigned numbers.
    void bindUInt64(int column, uint64_t value);
    void bindDouble(int column, double value);
    // Nothing binds NULL.
    void bindText(int column, const std::optional<std::string>& text);
    // An empty blob stays a zero-length blob, not NULL.
    void bindBlob(int column, std::span<const uint8_t> bytes);
    // A column value of another statement, of its type and bytes (copied).
    void bindColumnValue(int column, const sqlite3_value* value);
    // A value by its kind: text, blob, double, a number by its signedness;
    // anything else binds NULL.
    void bindValue(int column, const platform::Value& value);
    // Nothing binds NULL; a number binds by its signedness.
    template <typename T> void bindOptional(int column, const std::optional<T>& value) {
        if (!value)
            bindNull(column);
        else if constexpr (std::is_signed_v<T>)
            bindInt64(column, int64_t(*value));
        else
            bindUInt64(column, uint64_t(*value));
    }

    // Runs the statement once and makes it ready for the next run.
    bool step(KSError* error);

private:
    void release();

    KSSqliteDatabase& db_;
    std::string_view sql_;
    std::shared_ptr<KSSqliteStatement> statement_;
    sqlite3_stmt* handle_ = nullptr;
};

// Lets the connection's own statement workers keep and reuse their
// statements for a scope of hot lookups (the store runs with the cache off).
// Leaving the scope turns the cache off again but keeps what it holds, so
// the next scope finds the statements prepared. Results, errors and
// statements still in use are as without the cache: a statement an open
// result set stands on is never taken over.
class TRKeptStatementsScope {
public:
    explicit TRKeptStatementsScope(KSSqliteDatabase& db);
    ~TRKeptStatementsScope();
    TRKeptStatementsScope(const TRKeptStatementsScope&) = delete;
    TRKeptStatementsScope& operator=(const TRKeptStatementsScope&) = delete;

private:
    KSSqliteDatabase& db_;
    bool turnedOn_ = false;
};
