#pragma once

#include <cstdint>
#include <string>

struct sqlite3_stmt;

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
    void setStatement(sqlite3_stmt* statement) { statement_ = statement; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    int64_t useCount() const { return useCount_; }
    void setUseCount(int64_t count) { useCount_ = count; }

    std::string description() const;
    // "<KSSqliteStatement: 0x...> 2 hit(s) for query select ..."
    std::string debugDescription() const;

private:
    sqlite3_stmt* statement_ = nullptr;
    std::string query_;
    int64_t useCount_ = 0;
};
