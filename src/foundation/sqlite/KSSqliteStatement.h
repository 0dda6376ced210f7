#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3_stmt;

// A result's lowered column names and their indexes.
using KSSqliteColumnIndexTable = std::unordered_map<std::string, uint32_t>;

// One prepared SQLite statement with the SQL text it came from and the
// number of times a statement worker used it. Result sets hold it; a
// connection that caches statements also keeps it under its SQL text.
class KSSqliteStatement {
public:
    KSSqliteStatement() = default;
    explicit KSSqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    // Destroying a statement object closes it.
    ~KSSqliteStatement();
    KSSqliteStatement(const KSSqliteStatement&) = delete;
    KSSqliteStatement& operator=(const KSSqliteStatement&) = delete;

    // Finalizes the handle when there is one and forgets it; repeating is
    // harmless.
    void close();
    // Resets the handle for another run; bound values stay.
    void reset();

    sqlite3_stmt* statement() const { return statement_; }
    // A plain reference: the previous handle is neither finalized nor kept.
    void setStatement(sqlite3_stmt* statement) {
        statement_ = statement;
        columnIndexes_.reset();
    }
    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    int64_t useCount() const { return useCount_; }
    void setUseCount(int64_t count) { useCount_ = count; }

    // The column table a result set built for this handle, while it still
    // describes the handle's columns: SQLite recompiles a statement after a
    // schema change, and `SELECT *` may then answer other columns.
    std::shared_ptr<const KSSqliteColumnIndexTable> keptColumnIndexes(int32_t columnCount) const;
    void keepColumnIndexes(std::shared_ptr<const KSSqliteColumnIndexTable> table,
                           int32_t columnCount);

    std::string description() const;
    // "<KSSqliteStatement: 0x...> 2 hit(s) for query select ..."
    std::string debugDescription() const;

private:
    sqlite3_stmt* statement_ = nullptr;
    std::string query_;
    int64_t useCount_ = 0;
    std::shared_ptr<const KSSqliteColumnIndexTable> columnIndexes_;
    int32_t columnIndexesCount_ = 0;
    int columnIndexesCompilation_ = 0;
};
