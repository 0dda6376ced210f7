// Item and place rows of an import copied by set: when the source database
// is attached to the target's connection, the rows of the new items go in
// one INSERT ... SELECT joined on what the walk gathered (the ids, and for
// item rows the values the import sets), instead of a read and an insert per
// item. The rows written are the ones the copy row by row writes: the same
// columns, values of the same types and bytes.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <sqlite3.h>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"
#include "geometry/coordlist/TRCoordinateListBlobPoints.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRBulkWriteIndexes.h"
#include "store/dao/TRUserDataDAOPackageImport.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

constexpr uint64_t kLastFixedIDOfStore = 10000;
constexpr const char* kPlaceIDMap = "import_place_ids";
constexpr const char* kShapeIDMap = "import_shape_ids";
// The function the set copy of shape rows reads their blobs through.
constexpr const char* kShapePointsFunction = "tr_import_shape_points_on_the_earth";

// The blob without its points off the earth, counted into the user data;
// any other value as it is.
void setCopyShapePointsOnTheEarth(sqlite3_context* context, int, sqlite3_value** argv) {
    sqlite3_value* value = argv[0];
    if (sqlite3_value_type(value) == SQLITE_BLOB) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(value));
        std::span<const uint8_t> blob(bytes, bytes ? size_t(sqlite3_value_bytes(value)) : 0);
        uint64_t removed = 0;
        if (auto kept = TRCoordinateListBlobWithPointsOnTheEarth(blob, &removed)) {
            *static_cast<uint64_t*>(sqlite3_user_data(context)) += removed;
            sqlite3_result_blob64(context, kept->data(), kept->size(), SQLITE_TRANSIENT);
            return;
        }
    }
    sqlite3_result_value(context, value);
}
constexpr const char* kItemRowsTable = "import_item_rows";
// The values an item row waits with: its source's id, then the columns of
// kSetItemColumns in their order. Columns without a type keep each value as
// it was bound, so the insert from here converts it as a bound value.
constexpr const char* kCreateItemRows =
    "CREATE TEMP TABLE IF NOT EXISTS import_item_rows (source_id, id, guid, parent_id, "
    "order_idx, shortcut_id, icon_id, image_id, show_on_map, feature_class_id)";
constexpr const char* kValuePropertiesTable = "import_value_properties";
// Rows already written stay in the table (the held rows are read from it
// after the walk): a write takes the rows past the last rowid it wrote.
constexpr const char* kInsertItemRowsRow =
    "INSERT INTO temp.import_item_rows (source_id, id, guid, parent_id, order_idx, shortcut_id, "
    "icon_id, image_id, show_on_map, feature_class_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

bool failWithConnectionError(KSSqliteDatabase& db, KSError* error) {
    sqlite3* handle = db.sqliteHandle();
    KSSetError(error,
               KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                   KSSqliteDatabaseErrorDomain, handle ? sqlite3_errcode(handle) : 0,
                   handle ? sqlite3_errmsg(handle) : "The database is not open.", std::nullopt));
    return false;
}

// The columns of a table of the attached source in their order, when the
// key column is the table's integer key (at most one row per key, as the
// copy row by row reads one); empty otherwise.
std::vector<std::string> keyedColumns(KSSqliteDatabase& db, const char* table, const char* key) {
    std::vector<std::string> columns;
    sqlite3_stmt* info = nullptr;
    std::string sql =
        KSFormat("PRAGMA %s.table_info(%s)", TRUserDataDAO::kAttachedImportSourceName, table);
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
            keyed =
                sqlite3_stricmp(name, key) == 0 && type && sqlite3_stricmp(type, "INTEGER") == 0;
        }
        columns.emplace_back(name);
    }
    sqlite3_finalize(info);
    return keyed && keys == 1 ? columns : std::vector<std::string>();
}

} // namespace

bool TRItemImportSession::readPlacesOffTheEarth() {
    placesOffTheEarth_.clear();
    sqlite3_stmt* off = nullptr;
    // One pass over the source's places: the check the walk then makes of
    // each placemark, whichever way its rows are copied.
    std::string sql = KSFormat(
        "SELECT p.item_id FROM t_place p JOIN t_item i ON i.id = p.item_id WHERE i.type = %u "
        "AND NOT (%s)",
        unsigned(TRItemTypePlacemark), kPlaceOnTheEarth);
    if (sqlite3_prepare_v2(sdb_.sqliteHandle(), sql.c_str(), -1, &off, nullptr) != SQLITE_OK) {
        // A source without such rows has no place to check.
        sqlite3_finalize(off);
        return true;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(off)) == SQLITE_ROW)
        placesOffTheEarth_.insert(uint64_t(sqlite3_column_int64(off, 0)));
    sqlite3_finalize(off);
    return rc == SQLITE_DONE || failWithConnectionError(sdb_, error_);
}

bool TRItemImportSession::keepShapePointsOnTheEarth(uint64_t targetID) {
    // A copy inside one store keeps the store's own shapes as they are, as
    // it keeps its places.
    if (sameStore_)
        return true;
    std::optional<platform::Bytes> blob =
        tdb_.queryBlob("SELECT coordinates FROM t_shape WHERE item_id = ?", int64_t(targetID));
    uint64_t removed = 0;
    std::optional<platform::Bytes> kept =
        blob ? TRCoordinateListBlobWithPointsOnTheEarth(*blob, &removed) : std::nullopt;
    if (!kept)
        return true;
    skippedShapePoints_ += removed;
    return tdb_.executeUpdateWithArguments(
        "UPDATE t_shape SET coordinates = ? WHERE item_id = ?",
        platform::Array{platform::Value(std::move(*kept)), platform::Value(targetID)}, error_);
}

// Only a source attached as the import's own source file.
bool TRItemImportSession::sourceAttached() {
    if (sameStore_ || &sdb_ == &tdb_ || !tdb_.sqliteHandle() || !sdb_.databasePath())
        return false;
    const char* name = TRUserDataDAO::kAttachedImportSourceName;
    std::optional<std::string> file =
        tdb_.queryString("SELECT file FROM pragma_database_list WHERE name = ?", std::string(name));
    std::error_code ec;
    return file && !file->empty() && std::filesystem::equivalent(*file, *sdb_.databasePath(), ec) &&
           !ec;
}

// A placemark of the source without its place row fails the import as the
// walk row by row does (the copy counts the rows it wrote), only later.
bool TRItemImportSession::placeRowsCopyBySet() {
    return sourceAttached() && !keyedColumns(tdb_, "t_place", "item_id").empty();
}

// Only for a source of exactly the current item columns, read through the
// kept reader: the rows the walk reads are the rows the set copy takes.
bool TRItemImportSession::itemRowsCopyBySet() {
    if (!itemReader_ || !itemReader_->usable() || !sourceAttached())
        return false;
    std::vector<std::string> columns = keyedColumns(tdb_, "t_item", "id");
    if (columns.size() != kItemColumns.size())
        return false;
    for (const char* column : kItemColumns)
        if (std::find(columns.begin(), columns.end(), column) == columns.end())
            return false;
    if (!tdb_.executeUpdate(kCreateItemRows) ||
        !tdb_.executeUpdate(KSFormat("DELETE FROM temp.%s", kItemRowsTable)))
        return false;
    if (sqlite3_prepare_v2(tdb_.sqliteHandle(), kInsertItemRowsRow, -1, &itemRowInsert_, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(itemRowInsert_);
        itemRowInsert_ = nullptr;
        tdb_.executeUpdate(KSFormat("DROP TABLE IF EXISTS temp.%s", kItemRowsTable));
        return false;
    }
    return true;
}

bool TRItemImportSession::deferItemRow(uint64_t sourceID, std::span<const platform::Value> set) {
    sqlite3_bind_int64(itemRowInsert_, 1, int64_t(sourceID));
    for (size_t i = 0; i < set.size(); ++i)
        TRBindValue(itemRowInsert_, int(i + 2), set[i]);
    int rc = sqlite3_step(itemRowInsert_);
    sqlite3_reset(itemRowInsert_);
    sqlite3_clear_bindings(itemRowInsert_);
    if (rc != SQLITE_DONE)
        return failWithConnectionError(tdb_, error_);
    ++deferredItemCount_;
    if (set[1].isString())
        importedGUIDs_.insert(hashOfGUID(set[1].string()));
    return true;
}

bool TRItemImportSession::writeDeferredItemRows() {
    if (deferredItemCount_ == 0)
        return true;
    std::string names;
    std::string values;
    for (const char* column : kItemColumns) {
        bool set = std::find_if(kSetItemColumns.begin(), kSetItemColumns.end(), [&](const char* c) {
                       return std::strcmp(c, column) == 0;
                   }) != kSetItemColumns.end();
        names += (names.empty() ? "" : ",") + std::string(column);
        values += (values.empty() ? "" : ",") + std::string(set ? "m." : "i.") + column;
    }
    // In the order the walk met them, as row by row.
    std::string copy =
        KSFormat("INSERT INTO main.t_item (%@) SELECT %@ FROM temp.%s m JOIN "
                 "%s.t_item i ON i.id = m.source_id WHERE m.rowid > %llu ORDER BY m.rowid",
                 names, values, kItemRowsTable, TRUserDataDAO::kAttachedImportSourceName,
                 (unsigned long long)itemRowsWritten_);
    sqlite3* db = tdb_.sqliteHandle();
    // A large copy into a small store builds the listing indices after its
    // rows; nothing reads them between the copy and their return.
    TRBulkWriteIndexes bulkIndexes(tdb_, {"t_item", "t_property_lkp"});
    bulkIndexes.expectItems(int64_t(deferredItemCount_));
    if (!tdb_.executeUpdate(copy)) {
        itemRowsFailed_ = true;
        return failWithConnectionError(tdb_, error_);
    }
    if (uint64_t copied = uint64_t(sqlite3_changes64(db)); copied != deferredItemCount_) {
        itemRowsFailed_ = true;
        KSLogError("Item rows copied: %lu of %lu", (unsigned long)copied,
                   (unsigned long)deferredItemCount_);
        KSSetError(error_, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
        return false;
    }
    // An empty text or blob is stored as no value, as row by row.
    if (valuesBySet_ &&
        !tdb_.executeUpdate(KSFormat(
            "INSERT INTO main.t_property_lkp (item_id, property_id, value) SELECT m.id, "
            "p.target_id, CASE WHEN typeof(v.value) IN ('text', 'blob') AND length(v.value) = 0 "
            "THEN NULL ELSE v.value END FROM temp.%s m JOIN %s.t_property_lkp v ON v.item_id = "
            "m.source_id JOIN temp.%s p ON p.source_id = v.property_id WHERE m.rowid > %llu "
            "ORDER BY m.rowid",
            kItemRowsTable, TRUserDataDAO::kAttachedImportSourceName, kValuePropertiesTable,
            (unsigned long long)itemRowsWritten_))) {
        itemRowsFailed_ = true;
        return failWithConnectionError(tdb_, error_);
    }
    if (!bulkIndexes.restore(error_)) {
        itemRowsFailed_ = true;
        return false;
    }
    itemRowsWritten_ = tdb_.queryUnsignedIntegerWithDefaultValueSql(
        itemRowsWritten_, KSFormat("SELECT ifnull(max(rowid), 0) FROM temp.%s", kItemRowsTable));
    deferredItemCount_ = 0;
    return true;
}

bool TRItemImportSession::endItemRowsCopy(bool walked) {
    bool written = !walked || writeDeferredItemRows();
    sqlite3_finalize(itemRowInsert_);
    itemRowInsert_ = nullptr;
    tdb_.executeUpdate(KSFormat("DROP TABLE IF EXISTS temp.%s", kItemRowsTable));
    if (valuesBySet_)
        tdb_.executeUpdate(KSFormat("DROP TABLE IF EXISTS temp.%s", kValuePropertiesTable));
    tdb_.executeUpdate("DROP TABLE IF EXISTS temp.import_leaf_references");
    duplicateGUIDs_.clear();
    valuesBySet_ = false;
    leavesBySet_ = false;
    deferredItemCount_ = 0;
    return walked && written;
}

// The properties the source's values name, each once: those whose values
// go by set are mapped in a temporary table; whether any value names
// another (or no property of an integer id) is noted for the walk.
bool TRItemImportSession::valueRowsCopyBySet() {
    if (!itemsBySet_ || !sourceHasValues_ || !valueReader_ || !valueReader_->usable())
        return false;
    std::vector<uint64_t> properties;
    sqlite3_stmt* distinct = nullptr;
    if (sqlite3_prepare_v2(sdb_.sqliteHandle(),
                           "SELECT DISTINCT property_id FROM t_property_lkp WHERE "
                           "typeof(property_id) = 'integer' AND property_id > 0",
                           -1, &distinct, nullptr) != SQLITE_OK) {
        sqlite3_finalize(distinct);
        return false;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(distinct)) == SQLITE_ROW)
        properties.push_back(uint64_t(sqlite3_column_int64(distinct, 0)));
    sqlite3_finalize(distinct);
    if (rc != SQLITE_DONE)
        return false;
    valuesOutsideSet_ = sdb_.queryExist("SELECT 1 FROM t_property_lkp WHERE NOT "
                                        "(typeof(property_id) = 'integer' AND property_id > 0) "
                                        "LIMIT 1");
    if (!tdb_.executeUpdate(KSFormat("CREATE TEMP TABLE IF NOT EXISTS %s (source_id INTEGER "
                                     "PRIMARY KEY, target_id INTEGER NOT NULL)",
                                     kValuePropertiesTable)) ||
        !tdb_.executeUpdate(KSFormat("DELETE FROM temp.%s", kValuePropertiesTable)))
        return false;
    std::string insert =
        KSFormat("INSERT INTO temp.%s (source_id, target_id) VALUES (?, ?)", kValuePropertiesTable);
    valuePropertiesBySet_.clear();
    for (uint64_t property : properties) {
        uint64_t targetID = 0;
        if (!valuePropertyCopiesBySet(property, &targetID)) {
            valuesOutsideSet_ = true;
            continue;
        }
        if (!tdb_.executeUpdateWithArguments(
                insert, platform::Array{platform::Value(property), platform::Value(targetID)},
                nullptr)) {
            tdb_.executeUpdate(KSFormat("DROP TABLE IF EXISTS temp.%s", kValuePropertiesTable));
            valuePropertiesBySet_.clear();
            return false;
        }
        valuePropertiesBySet_.insert(property);
    }
    return true;
}

// The source's GUIDs the target holds, found by one join instead of a
// question per item.
bool TRItemImportSession::readTargetHeldGUIDs() {
    sqlite3_stmt* held = nullptr;
    std::string sql = KSFormat("SELECT t.guid FROM %s.t_item s JOIN main.t_item t ON t.guid = "
                               "s.guid WHERE s.guid IS NOT NULL",
                               TRUserDataDAO::kAttachedImportSourceName);
    if (sqlite3_prepare_v2(tdb_.sqliteHandle(), sql.c_str(), -1, &held, nullptr) != SQLITE_OK) {
        sqlite3_finalize(held);
        return false;
    }
    std::unordered_set<size_t> guids;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(held)) == SQLITE_ROW)
        if (auto text = reinterpret_cast<const char*>(sqlite3_column_text(held, 0)))
            guids.insert(hashOfGUID(std::string(text, size_t(sqlite3_column_bytes(held, 0)))));
    sqlite3_finalize(held);
    if (rc != SQLITE_DONE)
        return false;
    targetHeldGUIDs_ = std::move(guids);
    heldGUIDsLastItemID_ = lastTargetItemID();
    return true;
}

bool TRItemImportSession::writeDeferredItemRowsHolding(const std::string& guid) {
    return !deferredGUID(guid) || writeDeferredItemRows();
}

// Keyed by the target's id: read in that order, each source row found by
// its key, the rows need no sorting.
bool TRItemImportSession::prepareIDMap(const char* map) {
    return tdb_.executeUpdate(KSFormat("CREATE TEMP TABLE IF NOT EXISTS %s (target_id INTEGER "
                                       "PRIMARY KEY, source_id INTEGER NOT NULL)",
                                       map)) &&
           tdb_.executeUpdate(KSFormat("DELETE FROM temp.%s", map));
}

bool TRItemImportSession::preparePlaceIDMap() {
    if (placeIDMapReady_)
        return true;
    if (!prepareIDMap(kPlaceIDMap))
        return failWithConnectionError(tdb_, error_);
    placeIDMapReady_ = true;
    return true;
}

bool TRItemImportSession::copyDetailRowsBySet(
    const char* table, const char* map, const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
    uint64_t expected) {
    sqlite3* db = tdb_.sqliteHandle();
    std::vector<std::string> columns = keyedColumns(tdb_, table, "item_id");
    if (!db || columns.empty())
        return failWithConnectionError(tdb_, error_);
    sqlite3_stmt* pair = nullptr;
    std::string insertPair =
        KSFormat("INSERT INTO temp.%s (source_id, target_id) VALUES (?, ?)", map);
    if (sqlite3_prepare_v2(db, insertPair.c_str(), -1, &pair, nullptr) != SQLITE_OK) {
        sqlite3_finalize(pair);
        return failWithConnectionError(tdb_, error_);
    }
    bool paired = true;
    for (const auto& [sourceID, targetID] : pairs) {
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
        bool shapePoints = std::strcmp(table, "t_shape") == 0 &&
                           sqlite3_stricmp(column.c_str(), "coordinates") == 0;
        values += (values.empty() ? "" : ",") +
                  (sqlite3_stricmp(column.c_str(), "item_id") == 0 ? std::string("m.target_id")
                   : shapePoints ? KSFormat("%s(p.%@)", kShapePointsFunction, quoted)
                                 : "p." + quoted);
    }
    std::string copy =
        KSFormat("INSERT INTO main.%s (%@) SELECT %@ FROM temp.%s m JOIN %s.%s p ON p.item_id = "
                 "m.source_id ORDER BY m.target_id",
                 table, names, values, map, TRUserDataDAO::kAttachedImportSourceName, table);
    if (!tdb_.executeUpdate(copy))
        return failWithConnectionError(tdb_, error_);
    if (uint64_t(sqlite3_changes64(db)) != expected) {
        KSLogError("Rows of %s copied: %lu of %lu", table, (unsigned long)sqlite3_changes64(db),
                   (unsigned long)expected);
        KSSetError(error_, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
        return false;
    }
    return true;
}

// A shape item of the source without its shape row fails the import as
// the walk row by row does.
bool TRItemImportSession::shapeRowsCopyBySet() {
    return sourceAttached() && !keyedColumns(tdb_, "t_shape", "item_id").empty();
}

bool TRItemImportSession::copyDeferredShapeRows() {
    // Each blob is looked at as the SELECT reads it: the rows still go in
    // one statement, and a blob with every point on the earth is copied as
    // it is.
    sqlite3* db = tdb_.sqliteHandle();
    if (!db ||
        sqlite3_create_function_v2(db, kShapePointsFunction, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                   &skippedShapePoints_, setCopyShapePointsOnTheEarth, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        return failWithConnectionError(tdb_, error_);
    bool copied =
        prepareIDMap(kShapeIDMap)
            ? copyDetailRowsBySet("t_shape", kShapeIDMap, deferredShapes_, deferredShapes_.size())
            : failWithConnectionError(tdb_, error_);
    sqlite3_create_function_v2(db, kShapePointsFunction, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                               nullptr, nullptr, nullptr, nullptr, nullptr);
    tdb_.executeUpdate(KSFormat("DROP TABLE IF EXISTS temp.%s", kShapeIDMap));
    deferredShapes_.clear();
    return copied;
}

// With the pairs the copy of whole containers put into the map itself.
bool TRItemImportSession::copyDeferredPlaceRows() {
    if (!preparePlaceIDMap() || !copyDetailRowsBySet("t_place", kPlaceIDMap, deferredPlaces_,
                                                     deferredPlaces_.size() + setPlaces_))
        return false;
    bool held = holdDeferredPlaceRows();
    tdb_.executeUpdate(KSFormat("DROP TABLE IF EXISTS temp.%s", kPlaceIDMap));
    placeIDMapReady_ = false;
    setPlaces_ = 0;
    deferredPlaces_.clear();
    heldAwaitingPlace_.clear();
    return held;
}

// The held shown placemarks take their place rows as the copy row by row
// holds them: from the source's values; one not held so is read back.
bool TRItemImportSession::holdDeferredPlaceRows() {
    if (heldAwaitingPlace_.empty())
        return true;
    std::string sql = KSFormat("SELECT m.target_id, p.* FROM temp.%s m JOIN %s.t_place p ON "
                               "p.item_id = m.source_id ORDER BY m.target_id",
                               kPlaceIDMap, TRUserDataDAO::kAttachedImportSourceName);
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(tdb_.sqliteHandle(), sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
        sqlite3_finalize(rows);
        return failWithConnectionError(tdb_, error_);
    }
    // The place columns by their index in the statement and among the nine.
    std::vector<std::pair<int, int>> columns;
    for (int i = 1; i < sqlite3_column_count(rows); ++i)
        if (const char* column = sqlite3_column_name(rows, i);
            column && sqlite3_stricmp(column, "item_id") != 0)
            columns.emplace_back(i, TRHeldPlaceColumnIndex(column));
    // heldAwaitingPlace_ is in id order; whether each was held, by its index.
    std::vector<bool> placeHeld(heldAwaitingPlace_.size(), false);
    auto awaiting = heldAwaitingPlace_.begin();
    auto entry = heldShown_.begin();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        auto targetID = uint64_t(sqlite3_column_int64(rows, 0));
        awaiting = std::lower_bound(awaiting, heldAwaitingPlace_.end(), targetID);
        if (awaiting == heldAwaitingPlace_.end())
            break;
        if (*awaiting != targetID)
            continue;
        entry = std::lower_bound(
            entry, heldShown_.end(), targetID,
            [](const TRHeldPlacemarkRows& rows, uint64_t id) { return rows.id < id; });
        if (entry == heldShown_.end() || entry->id != targetID)
            continue;
        unsigned seen = 0;
        bool held = true;
        for (auto column = columns.begin(); held && column != columns.end(); ++column)
            held = TRHeldPlaceColumnAt(entry->place, column->second,
                                     sqlite3_column_value(rows, column->first), &seen);
        placeHeld[size_t(awaiting - heldAwaitingPlace_.begin())] =
            held && seen == TRHeldPlaceAllColumns;
    }
    sqlite3_finalize(rows);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return failWithConnectionError(tdb_, error_);
    std::vector<uint64_t> unheld;
    for (size_t i = 0; i < placeHeld.size(); ++i)
        if (!placeHeld[i])
            unheld.push_back(heldAwaitingPlace_[i]);
    if (!unheld.empty())
        heldShown_.erase(std::remove_if(heldShown_.begin(), heldShown_.end(),
                                        [&](const TRHeldPlacemarkRows& rows) {
                                            return std::binary_search(unheld.begin(), unheld.end(),
                                                                      rows.id);
                                        }),
                         heldShown_.end());
    return true;
}

// The rows of each waiting shown placemark as written: its item row from the
// values the import set and the columns of its source row, and its place row
// from the source, in one pass over the table of waiting rows. A placemark
// whose rows are not all held so (a value of another type than its column's,
// no place row) is read back, as the walk's own holding would leave it.
bool TRItemImportSession::holdWrittenPlacemarkRows() {
    if (heldPending_.empty())
        return true;
    std::string sql = KSFormat(
        "SELECT m.id, m.parent_id, m.icon_id, m.show_on_map, m.feature_class_id, i.name, "
        "i.description, i.short_name, i.icon_color, i.display_mode, i.indicator_index, "
        "i.remind_distance, i.style, p.* FROM temp.%s m JOIN %s.t_item i ON i.id = m.source_id "
        "JOIN %s.t_place p ON p.item_id = m.source_id WHERE i.type = %u",
        kItemRowsTable, TRUserDataDAO::kAttachedImportSourceName,
        TRUserDataDAO::kAttachedImportSourceName, unsigned(TRItemTypePlacemark));
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(tdb_.sqliteHandle(), sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
        sqlite3_finalize(rows);
        return failWithConnectionError(tdb_, error_);
    }
    constexpr int kFirstPlaceColumn = 13;
    std::vector<std::pair<int, int>> placeColumns;
    for (int i = kFirstPlaceColumn; i < sqlite3_column_count(rows); ++i)
        if (const char* column = sqlite3_column_name(rows, i);
            column && sqlite3_stricmp(column, "item_id") != 0)
            placeColumns.emplace_back(i, TRHeldPlaceColumnIndex(column));
    // Straight into the held list, which keeps them in id order: the rows
    // come in the order the walk put them, mostly rising ids.
    heldShown_.reserve(heldShown_.size() + heldPending_.size());
    size_t before = heldShown_.size();
    bool rising = true;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        if (sqlite3_column_type(rows, 0) != SQLITE_INTEGER)
            continue;
        auto targetID = uint64_t(sqlite3_column_int64(rows, 0));
        if (!std::binary_search(heldPending_.begin(), heldPending_.end(), targetID))
            continue;
        auto column = [&](int i) { return sqlite3_column_value(rows, i); };
        TRHeldPlacemarkRows& row = heldShown_.emplace_back();
        row.id = targetID;
        unsigned seen = 0;
        bool complete =
            TRHoldInteger(column(1), &row.parentID) && TRHoldInteger(column(2), &row.iconID) &&
            TRHoldInteger(column(3), &row.showOnMap) &&
            TRHoldInteger(column(4), &row.featureClassID) && TRHoldText(column(5), &row.name) &&
            TRHoldText(column(6), &row.description) && TRHoldText(column(7), &row.shortName) &&
            TRHoldInteger(column(8), &row.iconColor) &&
            TRHoldInteger(column(9), &row.displayMode) &&
            TRHoldInteger(column(10), &row.indicatorIndex) &&
            TRHoldInteger(column(11), &row.remindDistance) && TRHoldText(column(12), &row.style);
        for (auto place = placeColumns.begin(); complete && place != placeColumns.end(); ++place)
            complete = TRHeldPlaceColumnAt(row.place, place->second, column(place->first), &seen);
        if (!complete || seen != TRHeldPlaceAllColumns) {
            heldShown_.pop_back();
            continue;
        }
        rising = rising && (heldShown_.size() - before < 2 ||
                            heldShown_[heldShown_.size() - 2].id < targetID);
    }
    sqlite3_finalize(rows);
    if (rc != SQLITE_DONE)
        return failWithConnectionError(tdb_, error_);
    if (!rising || (before > 0 && before < heldShown_.size() &&
                    heldShown_[before - 1].id >= heldShown_[before].id))
        std::sort(
            heldShown_.begin(), heldShown_.end(),
            [](const TRHeldPlacemarkRows& a, const TRHeldPlacemarkRows& b) { return a.id < b.id; });
    heldPending_.clear();
    return true;
}

// The target's GUIDs of the form it gives new ids, for the ids from
// `firstID` to the last this import may give out: for each count of digits,
// one range of the GUID index (a GUID of a longer id sharing the digits, or
// one with a counter appended, comes too; it is only held in the set).
bool TRItemImportSession::readStoreMadeGUIDs(uint64_t firstID) {
    storeGUIDs_ = StoreGUIDs::Unusable;
    std::string made = target_.itemGUIDFromID(firstID);
    std::string prefix = "D" + TRConfigurationsDAO::sharedDAO().uniqueDeviceID().value_or("") + "L";
    // The store makes its GUIDs otherwise (or none): asked per item.
    if (made != prefix + std::to_string(firstID))
        return false;
    uint64_t total = args_.traversal ? args_.traversal->totalChildrenCount() : 0;
    uint64_t lastID = firstID + total;
    sqlite3_stmt* range = nullptr;
    if (sqlite3_prepare_v2(tdb_.sqliteHandle(),
                           "SELECT guid FROM main.t_item WHERE guid >= ? AND guid < ?", -1, &range,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(range);
        return false;
    }
    std::unordered_set<std::string> held;
    bool read = true;
    for (uint64_t from = firstID; read && from <= lastID;) {
        // The last id of as many digits as `from` (ids stay below 10^19).
        std::string fromText = std::to_string(from);
        uint64_t ceiling = 1;
        for (size_t i = 0; i < fromText.size() && i < 19; ++i)
            ceiling *= 10;
        uint64_t to = std::min(lastID, ceiling - 1);
        std::string low = prefix + fromText;
        // Past every GUID that begins with the last id's digits.
        std::string high = prefix + std::to_string(to) + "\x7f";
        sqlite3_bind_text(range, 1, low.data(), int(low.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(range, 2, high.data(), int(high.size()), SQLITE_TRANSIENT);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(range)) == SQLITE_ROW)
            if (auto text = reinterpret_cast<const char*>(sqlite3_column_text(range, 0)))
                held.emplace(text, size_t(sqlite3_column_bytes(range, 0)));
        read = rc == SQLITE_DONE;
        sqlite3_reset(range);
        if (to >= lastID)
            break;
        from = to + 1;
    }
    sqlite3_finalize(range);
    if (!read)
        return false;
    storeGUIDPrefix_ = std::move(prefix);
    storeGUIDsFirstID_ = firstID;
    storeGUIDsLastID_ = lastID;
    storeGUIDsHeld_ = std::move(held);
    storeGUIDs_ = StoreGUIDs::Read;
    return true;
}

std::optional<std::string> TRItemImportSession::storeMadeGUIDWithoutLookUp(uint64_t targetID) {
    // Past the fixed ids, into another store, with the walk's rows by set.
    if (!itemsBySet_ || sameStore_ || targetID <= kLastFixedIDOfStore ||
        storeGUIDs_ == StoreGUIDs::Unusable)
        return std::nullopt;
    if (storeGUIDs_ == StoreGUIDs::Unread && !readStoreMadeGUIDs(targetID))
        return std::nullopt;
    if (targetID < storeGUIDsFirstID_ || targetID > storeGUIDsLastID_)
        return std::nullopt;
    std::string guid = storeGUIDPrefix_ + std::to_string(targetID);
    // Held when the walk began, or written (or waiting) since: the target
    // is asked as before.
    if (storeGUIDsHeld_.count(guid) || importedGUIDs_.contains(hashOfGUID(guid)))
        return std::nullopt;
    return guid;
}
