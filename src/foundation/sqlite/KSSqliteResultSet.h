#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/sqlite/KSColor.h"
#include "foundation/sqlite/KSSqliteStatement.h"
#include "platform/Value.h"

class KSSqliteDatabase;

// SQLite's column types as columnTypeOfIndex answers them.
enum : int {
    KSSqliteColumnTypeInteger = 1,
    KSSqliteColumnTypeReal = 2,
    KSSqliteColumnTypeText = 3,
    KSSqliteColumnTypeBlob = 4,
    KSSqliteColumnTypeNull = 5,
};

// The index columnIndexForName answers for a name it cannot find; every
// reader takes it as out of range.
inline constexpr uint32_t KSSqliteColumnNotFound = 0xFFFFFFFF;

// The cursor over the rows of one query. It steps the query's statement and
// reads the current row by column index (from 0) or by column name (ignoring
// case). Readers never throw: an index out of range, an unknown name or a
// value of the wrong type is logged as a failed expectation and answered with
// the default (or nothing). A result set belongs to the thread that uses its
// connection, and its connection closes it when it closes itself.
class KSSqliteResultSet {
public:
    KSSqliteResultSet(std::shared_ptr<KSSqliteStatement> statement, KSSqliteDatabase* parentDB);
    // Destroying a result set closes it.
    ~KSSqliteResultSet();
    KSSqliteResultSet(const KSSqliteResultSet&) = delete;
    KSSqliteResultSet& operator=(const KSSqliteResultSet&) = delete;

    static std::shared_ptr<KSSqliteResultSet>
    resultSetWithStatementUsingParentDatabase(std::shared_ptr<KSSqliteStatement> statement,
                                              KSSqliteDatabase* parentDB);

    // Steps to the next row: true on a row. At the end, on an error or when
    // the database stays busy the set closes itself and answers false.
    bool next();
    // Resets the statement, lets it go and forgets the connection; harmless
    // when repeated.
    void close();
    // True when the connection's last answer was "another row" (100).
    bool hasAnotherRow() const;

    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    const std::shared_ptr<KSSqliteStatement>& statement() const { return statement_; }
    void setStatement(std::shared_ptr<KSSqliteStatement> statement);
    KSSqliteDatabase* parentDB() const { return parentDB_; }
    void setParentDB(KSSqliteDatabase* parentDB);

    std::string description() const;
    // The current row, one line per column: "{\n    \"name\" = value\n}"
    // with string values in double quotes; nothing without columns.
    std::optional<std::string> debugDescription();

    // Columns.
    int32_t columnCount();
    int columnTypeOfIndex(uint32_t columnIdx);
    std::optional<std::string> columnNameForIndex(uint32_t columnIdx);
    uint32_t columnIndexForName(const std::string& columnName);
    bool containsColumn(const std::string& columnName);
    bool columnIndexIsNull(uint32_t columnIdx);
    bool columnIsNull(const std::string& columnName);

    // Typed readers. Integer readers answer an integer as it is, the default
    // for NULL, a REAL truncated toward zero (logged) and the default for
    // text and blobs (logged). The double reader converts integers and
    // answers the default for NULL, text and blobs without logging.
    int32_t int32ForColumnIndexDefaultValue(uint32_t columnIdx, int32_t defaultValue);
    int32_t int32ForColumnIndex(uint32_t columnIdx) {
        return int32ForColumnIndexDefaultValue(columnIdx, 0);
    }
    int32_t int32ForColumnDefaultValue(const std::string& name, int32_t defaultValue) {
        return int32ForColumnIndexDefaultValue(columnIndexForName(name), defaultValue);
    }
    int32_t int32ForColumn(const std::string& name) { return int32ForColumnDefaultValue(name, 0); }

    int64_t int64ForColumnIndexDefaultValue(uint32_t columnIdx, int64_t defaultValue);
    int64_t int64ForColumnIndex(uint32_t columnIdx) {
        return int64ForColumnIndexDefaultValue(columnIdx, 0);
    }
    int64_t int64ForColumnDefaultValue(const std::string& name, int64_t defaultValue) {
        return int64ForColumnIndexDefaultValue(columnIndexForName(name), defaultValue);
    }
    int64_t int64ForColumn(const std::string& name) { return int64ForColumnDefaultValue(name, 0); }

    // The low 32 bits of the 64-bit reading.
    int32_t intForColumnIndexDefaultValue(uint32_t columnIdx, int32_t defaultValue);
    int32_t intForColumnIndex(uint32_t columnIdx) {
        return intForColumnIndexDefaultValue(columnIdx, 0);
    }
    int32_t intForColumnDefaultValue(const std::string& name, int32_t defaultValue) {
        return intForColumnIndexDefaultValue(columnIndexForName(name), defaultValue);
    }
    int32_t intForColumn(const std::string& name) { return intForColumnDefaultValue(name, 0); }

    uint32_t uintForColumnIndexDefaultValue(uint32_t columnIdx, uint32_t defaultValue);
    uint32_t uintForColumnIndex(uint32_t columnIdx) {
        return uintForColumnIndexDefaultValue(columnIdx, 0);
    }
    uint32_t uintForColumnDefaultValue(const std::string& name, uint32_t defaultValue) {
        return uintForColumnIndexDefaultValue(columnIndexForName(name), defaultValue);
    }
    uint32_t uintForColumn(const std::string& name) { return uintForColumnDefaultValue(name, 0); }

    int64_t integerForColumnIndexDefaultValue(uint32_t columnIdx, int64_t defaultValue) {
        return int64ForColumnIndexDefaultValue(columnIdx, defaultValue);
    }
    int64_t integerForColumnIndex(uint32_t columnIdx) {
        return integerForColumnIndexDefaultValue(columnIdx, 0);
    }
    int64_t integerForColumnDefaultValue(const std::string& name, int64_t defaultValue) {
        return integerForColumnIndexDefaultValue(columnIndexForName(name), defaultValue);
    }
    int64_t integerForColumn(const std::string& name) {
        return integerForColumnDefaultValue(name, 0);
    }

    // The 64 bits of the integer taken as unsigned.
    uint64_t unsignedIntegerForColumnIndexDefaultValue(uint32_t columnIdx, uint64_t defaultValue);
    uint64_t unsignedIntegerForColumnIndex(uint32_t columnIdx) {
        return unsignedIntegerForColumnIndexDefaultValue(columnIdx, 0);
    }
    uint64_t unsignedIntegerForColumnDefaultValue(const std::string& name, uint64_t defaultValue) {
        return unsignedIntegerForColumnIndexDefaultValue(columnIndexForName(name), defaultValue);
    }
    uint64_t unsignedIntegerForColumn(const std::string& name) {
        return unsignedIntegerForColumnDefaultValue(name, 0);
    }

    bool boolForColumnIndexDefaultValue(uint32_t columnIdx, bool defaultValue);
    bool boolForColumnIndex(uint32_t columnIdx) {
        return boolForColumnIndexDefaultValue(columnIdx, false);
    }
    bool boolForColumnDefaultValue(const std::string& name, bool defaultValue) {
        return boolForColumnIndexDefaultValue(columnIndexForName(name), defaultValue);
    }
    bool boolForColumn(const std::string& name) { return boolForColumnDefaultValue(name, false); }

    double doubleForColumnIndexDefaultValue(uint32_t columnIdx, double defaultValue);
    double doubleForColumnIndex(uint32_t columnIdx) {
        return doubleForColumnIndexDefaultValue(columnIdx, 0);
    }
    double doubleForColumnDefaultValue(const std::string& name, double defaultValue) {
        return doubleForColumnIndexDefaultValue(columnIndexForName(name), defaultValue);
    }
    double doubleForColumn(const std::string& name) { return doubleForColumnDefaultValue(name, 0); }

    // NULL reads as KSColorNone, which is also the default.
    KSColor colorForColumnIndex(uint32_t columnIdx);
    KSColor colorForColumn(const std::string& name) {
        return colorForColumnIndex(columnIndexForName(name));
    }

    // Object readers. A column reads as a 64-bit integer number, a double
    // number, a string, bytes (copied here) or null for NULL.
    platform::Value objectAtIndexedSubscript(int64_t columnIdx);
    platform::Value objectForKeyedSubscript(const std::string& name);
    // A number, or null for NULL and (logged) for any other kind of value.
    platform::Value numberForColumnIndex(uint32_t columnIdx);
    platform::Value numberForColumn(const std::string& name) {
        return numberForColumnIndex(columnIndexForName(name));
    }
    // A string, or nothing for NULL and (logged) for a value of another
    // type: numbers are not turned into text.
    std::optional<std::string> stringForColumnIndex(uint32_t columnIdx);
    std::optional<std::string> stringForColumn(const std::string& name) {
        return stringForColumnIndex(columnIndexForName(name));
    }
    // The blob's bytes in SQLite's own memory, valid until the next step,
    // reset or close; nothing for NULL and (logged) for another type.
    std::optional<std::span<const uint8_t>> dataNoCopyForColumnIndex(uint32_t columnIdx);
    std::optional<std::span<const uint8_t>> dataNoCopyForColumn(const std::string& name) {
        return dataNoCopyForColumnIndex(columnIndexForName(name));
    }
    std::optional<platform::Bytes> dataForColumnIndex(uint32_t columnIdx);
    std::optional<platform::Bytes> dataForColumn(const std::string& name) {
        return dataForColumnIndex(columnIndexForName(name));
    }
    // Seconds since 1970 from a number column; nothing without a number.
    std::optional<double> dateForColumnIndex(uint32_t columnIdx);
    std::optional<double> dateForColumn(const std::string& name) {
        return dateForColumnIndex(columnIndexForName(name));
    }

    // Collectors. The ...ThenClose forms close the set when done.
    // The non-NULL values of the only column of every row, as unsigned
    // integers (a result with another number of columns gives nothing).
    std::set<uint64_t> getIndexesThenClose();
    std::vector<uint64_t> getUnsignedIntegersThenClose();
    // The current row (no step) as column name -> value, NULL as null.
    platform::Dictionary getValuesThenClose();
    // The same without closing; nothing for a result without columns.
    std::optional<platform::Dictionary> values();
    // Stores the text form of every non-NULL column under its name.
    void kvcMagic(platform::Dictionary& dictionary);

private:
    friend class KSSqliteDatabase;

    sqlite3_stmt* handle() const;
    int32_t currentColumnCount() const;
    bool inRange(uint32_t columnIdx, const char* expectation);
    sqlite3_stmt* objectColumn(int64_t columnIdx);
    int64_t readInteger64(uint32_t columnIdx, int64_t defaultValue);
    int32_t readInteger32(uint32_t columnIdx, int32_t defaultValue);
    void fillRow(platform::Dictionary& row);
    std::shared_ptr<const KSSqliteColumnIndexTable> makeColumnIndexes(int32_t count);
    // The connection has closed: the set closes and forgets it.
    void detachFromDatabase();

    KSSqliteDatabase* parentDB_ = nullptr;
    std::shared_ptr<KSSqliteStatement> statement_;
    std::string query_;
    // Shared with the statement, which keeps it for the next run.
    std::shared_ptr<const KSSqliteColumnIndexTable> columnIndexes_;
    // The column count of the current row, taken at each step (-1: not on a row).
    int32_t rowColumnCount_ = -1;
};
