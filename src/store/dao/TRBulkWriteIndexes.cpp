// The store's secondary indices set aside while a large import writes.

#include "store/dao/TRBulkWriteIndexes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <sqlite3.h>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Format.h"

namespace {

// What a store of items keeps for its listings and the map, and no added
// row reads: the item's parent (the parent and order index answers it), its
// shortcut, kind, shown flag, icon, parent and kind; the place's kind; the
// value's property.
struct BulkWriteIndex {
    const char* table;
    const char* name;
};
constexpr std::array<BulkWriteIndex, 8> kBulkWriteIndexes = {{
    {"t_item", "index_item_parent_id"},
    {"t_item", "index_item_shortcut_id"},
    {"t_item", "index_item_type"},
    {"t_item", "index_item_show_on_map"},
    {"t_item", "index_item_icon_id"},
    {"t_item", "index_item_parent_id_type"},
    {"t_place", "index_place_type"},
    {"t_property_lkp", "index_property_lkp_property_id"},
}};

// User items take ids above the built-in ones.
constexpr int64_t kLastFixedID = 10000;

std::atomic<int64_t> bulkItemCount{10000};

} // namespace

std::vector<std::pair<std::string, std::string>>
TRDropIndexesKeepingStatements(KSSqliteDatabase& db, std::span<const char* const> names) {
    std::vector<std::pair<std::string, std::string>> dropped;
    for (const char* name : names) {
        auto rs = db.executeQuery(
            "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ? AND sql IS NOT NULL",
            std::string(name));
        std::optional<std::string> sql;
        if (rs && rs->next())
            sql = rs->stringForColumnIndex(0);
        if (rs)
            rs->close();
        if (sql && db.executeUpdate(KSFormat("DROP INDEX \"%@\"", std::string(name))))
            dropped.emplace_back(name, *sql);
    }
    return dropped;
}

void TRBulkWriteIndexes::setBulkItemCount(int64_t count) {
    bulkItemCount = count;
}

TRBulkWriteIndexes::TRBulkWriteIndexes(KSSqliteDatabase& db, std::vector<std::string> tables)
    : db_(db), tables_(std::move(tables)) {
    // The largest id is found at once in the table's own tree, and counts
    // at least the user's items (ids are never reused): a store that only
    // looks small is never taken for one.
    int64_t largest =
        db_.queryLongLongWithDefaultValueSql(0, "SELECT ifnull(max(id), 0) FROM t_item");
    int64_t bulk = bulkItemCount.load();
    threshold_ = bulk == 0 ? 0 : std::max(bulk, largest - kLastFixedID);
}

TRBulkWriteIndexes::~TRBulkWriteIndexes() {
    restore(nullptr);
}

void TRBulkWriteIndexes::drop() {
    decided_ = true;
    // Outside a transaction each drop would be its own commit, and the
    // indices would be gone from the file until the import ends.
    if (!db_.sqliteHandle() || sqlite3_get_autocommit(db_.sqliteHandle()))
        return;
    std::vector<const char*> names;
    for (const auto& [table, name] : kBulkWriteIndexes)
        if (tables_.empty() || std::find(tables_.begin(), tables_.end(), table) != tables_.end())
            names.push_back(name);
    statements_ = TRDropIndexesKeepingStatements(db_, names);
}

bool TRBulkWriteIndexes::restore(KSError* error) {
    bool ok = true;
    while (!statements_.empty()) {
        const auto& [name, sql] = statements_.back();
        // A rollback since the drop has brought the index back already.
        bool there =
            db_.queryExist("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", name);
        if (!there && !db_.executeUpdateWithArguments(sql, {}, error))
            ok = false;
        statements_.pop_back();
    }
    return ok;
}
