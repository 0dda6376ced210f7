#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/KSError.h"

class KSSqliteDatabase;

// Drops each of the named indices the database has; answers, for those it
// dropped, the name and the statement that made it, in the order given.
std::vector<std::pair<std::string, std::string>>
TRDropIndexesKeepingStatements(KSSqliteDatabase& db, std::span<const char* const> names);

// While a large import writes its rows, the store's secondary indices that
// none of the import's own statements reads are dropped, and built again
// after the rows: one sort per index instead of a B-tree insert per row and
// index. Only inside the import's transaction (a rollback brings them back
// with the rows it undoes), only for an import as large as the store it goes
// into (building an index reads the whole table), and never a unique index
// (it guards the rows as they come). The GUID index and the parent and
// order index stay: every added row asks them.
class TRBulkWriteIndexes {
public:
    // Rows an import writes before its indices may go: 10,000 unless a test
    // lowers it; 0 (tests only) takes the bulk path from the first row
    // whatever the store's size.
    static void setBulkItemCount(int64_t count);

    // `tables` narrows the indices to those of the tables named (all when
    // empty): a copy of one table's rows rebuilds no other table's indices.
    explicit TRBulkWriteIndexes(KSSqliteDatabase& db, std::vector<std::string> tables = {});
    // Builds whatever is still dropped (a run that failed before `restore`):
    // the indices are there whether the transaction commits or not.
    ~TRBulkWriteIndexes();
    TRBulkWriteIndexes(const TRBulkWriteIndexes&) = delete;
    TRBulkWriteIndexes& operator=(const TRBulkWriteIndexes&) = delete;

    // The import has written this many items so far: the indices go once
    // they reach the bulk size and the store's size when the import began.
    void noteItemsWritten(int64_t written) {
        if (!decided_ && written >= threshold_)
            drop();
    }
    // The import knows ahead how many items it will write.
    void expectItems(int64_t count) { noteItemsWritten(count); }
    // Builds the dropped indices again, as their own statements made them.
    bool restore(KSError* error);
    bool dropped() const { return !statements_.empty(); }

private:
    void drop();

    KSSqliteDatabase& db_;
    std::vector<std::string> tables_;
    int64_t threshold_ = 0;
    bool decided_ = false;
    std::vector<std::pair<std::string, std::string>> statements_;
};
