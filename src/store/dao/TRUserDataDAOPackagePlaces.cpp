// Place rows of an import copied by set: when the source database is
// attached to the target's connection, the place rows of the new placemarks
// go in one INSERT ... SELECT joined on the pairs of ids the walk gathered,
// instead of a read and an insert per placemark. The rows written are the
// ones the copy row by row writes: the same columns, values of the same
// types and bytes.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAOPackageImport.h"

namespace {

constexpr const char* kPlaceIDMap = "import_place_ids";

bool failWithConnectionError(KSSqliteDatabase& db, KSError* error) {
    sqlite3* handle = db.sqliteHandle();
    KSSetError(error,
               KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                   KSSqliteDatabaseErrorDomain, handle ? sqlite3_errcode(handle) : 0,
                   handle ? sqlite3_errmsg(handle) : "The database is not open.", std::nullopt));
    return false;
}

// The columns of the attached source's place table in their order, when its
// "item_id" is the table's integer key (at most one row per item, as the
// copy row by row reads one); empty otherwise.
std::vector<std::string> keyedPlaceColumns(KSSqliteDatabase& db) {
    std::vector<std::string> columns;
    sqlite3_stmt* info = nullptr;
    std::string sql =
        KSFormat("PRAGMA %s.table_info(t_place)", TRUserDataDAO::kAttachedImportSourceName);
    if (sqlite3_prepare_v2(db.sqliteHandle(), sql.c_str(), -1, &info, nullptr) != SQLITE_OK) {
        sqlite3_finalize(info);
        return {};
    }
    bool keyed = false;
    int keys = 0;
    while (sqlite3_step(info) == SQLITE_ROW) {
        auto name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        auto type = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
        if (!name || !name[0]) {
            sqlite3_finalize(info);
            return {};
        }
        if (sqlite3_column_int(info, 5) != 0) {
            ++keys;
            keyed = sqlite3_stricmp(name, "item_id") == 0 && type &&
                    sqlite3_stricmp(type, "INTEGER") == 0;
        }
        columns.emplace_back(name);
    }
    sqlite3_finalize(info);
    return keyed && keys == 1 ? columns : std::vector<std::string>();
}

} // namespace

// Only a source attached as the import's own source file, and only when
// every placemark of it has its place row: a placemark without one fails
// the import where the walk meets it, which the copy by set would not.
bool TRItemImportSession::placeRowsCopyBySet() {
    if (sameStore_ || &sdb_ == &tdb_ || !tdb_.sqliteHandle() || !sdb_.databasePath())
        return false;
    const char* name = TRUserDataDAO::kAttachedImportSourceName;
    std::optional<std::string> file =
        tdb_.queryString("SELECT file FROM pragma_database_list WHERE name = ?", std::string(name));
    std::error_code ec;
    if (!file || file->empty() || !std::filesystem::equivalent(*file, *sdb_.databasePath(), ec) ||
        ec)
        return false;
    if (keyedPlaceColumns(tdb_).empty())
        return false;
    return !tdb_.queryExist(
        KSFormat("SELECT 1 FROM %s.t_item i WHERE i.type = %u AND NOT EXISTS (SELECT 1 FROM "
                 "%s.t_place p WHERE p.item_id = i.id) LIMIT 1",
                 name, unsigned(TRItemTypePlacemark), name));
}

bool TRItemImportSession::copyDeferredPlaceRows() {
    sqlite3* db = tdb_.sqliteHandle();
    std::vector<std::string> columns = keyedPlaceColumns(tdb_);
    if (!db || columns.empty())
        return failWithConnectionError(tdb_, error_);
    if (!tdb_.executeUpdate(KSFormat("CREATE TEMP TABLE IF NOT EXISTS %s (source_id INTEGER "
                                     "PRIMARY KEY, target_id INTEGER NOT NULL)",
                                     kPlaceIDMap)) ||
        !tdb_.executeUpdate(KSFormat("DELETE FROM temp.%s", kPlaceIDMap)))
        return failWithConnectionError(tdb_, error_);
    sqlite3_stmt* pair = nullptr;
    std::string insertPair =
        KSFormat("INSERT INTO temp.%s (source_id, target_id) VALUES (?, ?)", kPlaceIDMap);
    if (sqlite3_prepare_v2(db, insertPair.c_str(), -1, &pair, nullptr) != SQLITE_OK) {
        sqlite3_finalize(pair);
        return failWithConnectionError(tdb_, error_);
    }
    bool paired = true;
    for (const auto& [sourceID, targetID] : deferredPlaces_) {
        sqlite3_bind_int64(pair, 1, int64_t(sourceID));
        sqlite3_bind_int64(pair, 2, int64_t(targetID));
        paired = sqlite3_step(pair) == SQLITE_DONE;
        sqlite3_reset(pair);
        if (!paired)
            break;
    }
    sqlite3_finalize(pair);
    if (!paired)
        return failWithConnectionError(tdb_, error_);
    std::string names;
    std::string values;
    for (const std::string& column : columns) {
        std::string quoted = ks_sqlite::quotedIdentifier(column);
        names += (names.empty() ? "" : ",") + quoted;
        values += (values.empty() ? "" : ",") + (sqlite3_stricmp(column.c_str(), "item_id") == 0
                                                     ? std::string("m.target_id")
                                                     : "p." + quoted);
    }
    std::string copy = KSFormat(
        "INSERT INTO main.t_place (%@) SELECT %@ FROM temp.%s m JOIN %s.t_place p ON p.item_id = "
        "m.source_id ORDER BY m.target_id",
        names, values, kPlaceIDMap, TRUserDataDAO::kAttachedImportSourceName);
    if (!tdb_.executeUpdate(copy))
        return failWithConnectionError(tdb_, error_);
    if (uint64_t(sqlite3_changes64(db)) != deferredPlaces_.size()) {
        KSLogError("Place rows copied: %lu of %lu", (unsigned long)sqlite3_changes64(db),
                   (unsigned long)deferredPlaces_.size());
        KSSetError(error_, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
        return false;
    }
    bool held = holdDeferredPlaceRows();
    tdb_.executeUpdate(KSFormat("DROP TABLE IF EXISTS temp.%s", kPlaceIDMap));
    deferredPlaces_.clear();
    heldAwaitingPlace_.clear();
    return held;
}

// The held shown placemarks take their place rows as the copy row by row
// holds them: from the source's values; one not held so is read back.
bool TRItemImportSession::holdDeferredPlaceRows() {
    if (heldAwaitingPlace_.empty())
        return true;
    std::set<uint64_t> unheld(heldAwaitingPlace_.begin(), heldAwaitingPlace_.end());
    std::string sql = KSFormat("SELECT m.target_id, p.* FROM temp.%s m JOIN %s.t_place p ON "
                               "p.item_id = m.source_id ORDER BY m.target_id",
                               kPlaceIDMap, TRUserDataDAO::kAttachedImportSourceName);
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(tdb_.sqliteHandle(), sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
        sqlite3_finalize(rows);
        return failWithConnectionError(tdb_, error_);
    }
    auto awaiting = heldAwaitingPlace_.begin();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        auto targetID = uint64_t(sqlite3_column_int64(rows, 0));
        awaiting = std::lower_bound(awaiting, heldAwaitingPlace_.end(), targetID);
        if (awaiting == heldAwaitingPlace_.end())
            break;
        if (*awaiting != targetID)
            continue;
        auto entry = std::lower_bound(
            heldShown_.begin(), heldShown_.end(), targetID,
            [](const TRHeldPlacemarkRows& rows, uint64_t id) { return rows.id < id; });
        if (entry == heldShown_.end() || entry->id != targetID)
            continue;
        unsigned seen = 0;
        bool placeHeld = true;
        int count = sqlite3_column_count(rows);
        for (int i = 1; placeHeld && i < count; ++i) {
            const char* column = sqlite3_column_name(rows, i);
            if (sqlite3_stricmp(column, "item_id") != 0)
                placeHeld =
                    TRHeldPlaceColumn(entry->place, column, sqlite3_column_value(rows, i), &seen);
        }
        if (placeHeld && seen == TRHeldPlaceAllColumns)
            unheld.erase(targetID);
    }
    sqlite3_finalize(rows);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return failWithConnectionError(tdb_, error_);
    if (!unheld.empty())
        heldShown_.erase(std::remove_if(heldShown_.begin(), heldShown_.end(),
                                        [&](const TRHeldPlacemarkRows& rows) {
                                            return unheld.count(rows.id) != 0;
                                        }),
                         heldShown_.end());
    return true;
}
