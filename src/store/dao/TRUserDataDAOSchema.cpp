/*
 * Builds the tables and indexes of the user data store, hands out row ids from counters kept in
 * t_sequence, and looks after order indexes and item GUIDs. An id request goes through
 * reserveSequenceBlockOfID, which stores the advanced counter before it returns the first id of
 * the block. Between beginSequenceLeaseOfID and endSequenceLease, requests for the leased sequence
 * are served from the block in m_sequenceLease, and the table is touched again when the block runs
 * short. Ending a lease gives the unused ids back, while dropping it just forgets them. Statements
 * run on the shared m_sqliteDB connection, and no transaction is opened here, so steps that must
 * stand or fall together need one around the call.
 */
#include "store/dao/TRDataModelVersion.h"
#include "store/dao/TRUserDataDAO.h"

#include <array>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"
#include "model/item/TRUserCategory.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"

namespace {

// One above kLastFixedID, so a new sequence starts outside the range that itemGUIDFromID treats as
// fixed. It is also the floor for a sequence whose row has to be recreated.
constexpr uint64_t kFirstSequenceValue = 10001;
// Ids a lease takes at a time.
constexpr uint64_t kSequenceLeaseBlock = 256;
// Inclusive: item 10000 still gets a fixed GUID or none, and item 10001 is the first to get one
// built from the device identifier.
constexpr uint64_t kLastFixedID = 10000;

// The tables of the current data model, in the order they are created. The
// texts are kept by SQLite as written, blanks included.
constexpr std::array<const char*, 18> kCreateTableStatements = {
    "CREATE TABLE t_sequence(    id       INTEGER  PRIMARY KEY,    sequence INTEGER)",
    "CREATE TABLE t_item(    id          INTEGER PRIMARY KEY,    guid        TEXT,"
    "    parent_id   INTEGER,    order_idx   INTEGER,    shortcut_id INTEGER,"
    "    type        INTEGER,    name        TEXT,    short_name  TEXT,"
    "    description TEXT,    feature_class_id INTEGER,    icon_id     INTEGER DEFAULT 0,"
    "    icon_color  INTEGER,    image_id        INTEGER,"
    "    show_on_map     INTEGER DEFAULT 1,    display_mode    INTEGER,"
    "    indicator_index INTEGER,    remind_distance INTEGER,    subtype         INTEGER,"
    "    style           TEXT,    insert_date     Double,    update_date     Double,"
    "    access_date     Double)",
    "CREATE TABLE t_place(    item_id         INTEGER PRIMARY KEY,"
    "    type            INTEGER,    latitude        Double,    longitude       Double,"
    "    coord_type      INTEGER,    altitude        Double DEFAULT NULL,"
    "    time            Double DEFAULT NULL,    icon_scale      Double DEFAULT 1.0,"
    "    icon_rotate     Double DEFAULT 0.0,    label_color     INTEGER,"
    "    label_scale     Double DEFAULT 1.0)",
    "CREATE TABLE t_shape(    item_id         INTEGER PRIMARY KEY,"
    "    coordinates     BLOB,    coord_dimension INTEGER,    coord_type      INTEGER,"
    "    line_color      INTEGER,    line_width      Double,    fill_color      INTEGER,"
    "    zorder          INTEGER)",
    "CREATE TABLE t_tiled_map(    item_id     INTEGER PRIMARY KEY,"
    "    zorder      INTEGER,    type        INTEGER,    version     TEXT,"
    "    min_zoom    INTEGER,    max_zoom    INTEGER,    url         TEXT,"
    "    invert_y    INTEGER,    server_parts     TEXT,    script           TEXT,"
    "    background_color INTEGER,    x_offset         INTEGER,"
    "    y_offset         INTEGER,    scale            Float,    alpha            Float,"
    "    rotation         Float,    valid_duration   INTEGER,    tile_type   TEXT,"
    "    tile_conversion INTEGER,    coordinate_type INTEGER,    zoom_delta INTEGER,"
    "    bounding    BLOB)",
    "CREATE TABLE t_tiled_map_download_info(    item_id     INTEGER PRIMARY KEY,"
    "    zooms             TEXT,    shape_type        INTEGER,    shape_data        BLOB,"
    "    shape_coord_type  INTEGER,    status            INTEGER)",
    "CREATE TABLE t_image(    id          INTEGER PRIMARY KEY,    tr_id       TEXT,"
    "    type        INTEGER,    width       INTEGER,    height      INTEGER,"
    "    color       INTEGER,    scale       Float,    file_type   TEXT,"
    "    key         TEXT,    hotspot_x   Float,    hotspot_y   Float,"
    "    hotspot_xunits INTEGER,    hotspot_yunits INTEGER,    markup      BLOB,"
    "    reference_id INTEGER,    sha1        TEXT,    insert_date Double,"
    "    update_date Double)",
    "CREATE TABLE t_file(    id          INTEGER PRIMARY KEY,    tr_id       TEXT,"
    "    type        INTEGER,    name        TEXT,    extension   TEXT,"
    "    sha1        TEXT,    insert_date Double,    update_date Double)",
    "CREATE TABLE t_text_overlay(    item_id         INTEGER PRIMARY KEY,"
    "    box_type        INTEGER,    ctype           INTEGER,    text_bounding   BLOB,"
    "    text_rotation   Double DEFAULT 0.0,    text_scale      Double DEFAULT 1.0,"
    "    text_color      INTEGER,    halo_color      INTEGER,    fill_color      INTEGER,"
    "    line_color      INTEGER,    line_width      Double,    target_lat      Double,"
    "    target_lng      Double)",
    "CREATE TABLE t_tag(    id          INTEGER PRIMARY KEY,    tag         TEXT,"
    "    order_idx   INTEGER,    insert_date Double,    update_date Double)",
    "CREATE TABLE t_property(    id          INTEGER PRIMARY KEY,"
    "    feature_class_id INTEGER,    order_idx   INTEGER,    name        TEXT,"
    "    type        INTEGER,    value_type  INTEGER,    options     TEXT,"
    "    insert_date Double,    update_date Double)",
    "CREATE TABLE t_property_lkp(    item_id     INTEGER,    property_id INTEGER,"
    "    value       BLOB,    Primary Key(item_id, property_id))",
    "CREATE TABLE t_tag_lkp(    item_id     INTEGER,    tag_id      INTEGER,"
    "    order_idx   INTEGER,    Primary Key(item_id, tag_id))",
    "CREATE TABLE t_feature_style_lkp(    item_id     INTEGER,    style       INTEGER,"
    "    value       TEXT,    Primary Key(item_id, style))",
    "CREATE TABLE t_link(    id           INTEGER PRIMARY KEY,    type         INTEGER,"
    "    from_item_id INTEGER,    to_item_id   INTEGER)",
    "CREATE TABLE t_recent(   content      TEXT,   type         INTEGER,"
    "   update_date  Double)",
    "CREATE TABLE t_version(    version     TEXT,    previous    TEXT,"
    "    update_date Double)",
    "CREATE TABLE t_metadata(    name  TEXT PRIMARY KEY,    value TEXT,"
    "    update_date Double)",
};

// The order of columns in a list is their order in the index, so {"parent_id", "order_idx"} also
// serves the search for the largest order index within one parent. The object is built on the
// first call and not deleted, which keeps the returned reference valid until the process ends.
const TRUserDataDAO::IndexSpecifications& nonUniqueIndexes() {
    static const auto* indexes = new TRUserDataDAO::IndexSpecifications{
        {"t_item",
         {{"parent_id"},
          {"shortcut_id"},
          {"type"},
          {"show_on_map"},
          {"icon_id"},
          {"parent_id", "order_idx"},
          {"parent_id", "type"}}},
        {"t_place", {{"type"}}},
        {"t_tiled_map", {{"type"}, {"zorder"}}},
        {"t_image", {{"type"}, {"key"}, {"type", "key"}, {"reference_id"}, {"sha1"}}},
        {"t_file", {{"type", "extension"}}},
        {"t_property_lkp", {{"property_id"}}},
        {"t_tag_lkp", {{"item_id", "tag_id", "order_idx"}}},
    };
    return *indexes;
}

// These indexes are constraints as well as lookups: an insert that repeats an indexed combination
// fails. SQLite counts NULLs as distinct, so a row with NULL in one of the indexed columns does
// not conflict with another.
const TRUserDataDAO::IndexSpecifications& uniqueIndexes() {
    static const auto* indexes = new TRUserDataDAO::IndexSpecifications{
        {"t_item", {{"guid"}}},
        {"t_property", {{"feature_class_id", "name", "type", "value_type"}}},
        {"t_tag", {{"tag"}}},
        {"t_link", {{"type", "from_item_id", "to_item_id"}}},
    };
    return *indexes;
}

// The table whose ids a sequence hands out.
const char* tableOfSequence(uint32_t sequenceID) {
    // The numbers are the row ids of t_sequence. initializeTableStructureAndData inserts rows for
    // the same 1 to 6, so a further sequence needs a change in both places.
    switch (sequenceID) {
    case 1:
        return "t_item";
    case 2:
        return "t_image";
    case 3:
        return "t_property";
    case 4:
        return "t_tag";
    case 5:
        return "t_link";
    case 6:
        return "t_file";
    // With no table to look at, recreatedSequenceValue starts such a sequence at
    // kFirstSequenceValue.
    default:
        return nullptr;
    }
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const auto& part : parts) {
        // The separator goes in front of a part once there is text before it, so none is left at
        // the end: "parent_id" and "order_idx" with "_" give "parent_id_order_idx".
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

const char* fixedGUIDOfID(uint64_t itemID) {
    switch (itemID) {
    case TRUserCategoryIDUserRoot:
        return "TERVIO_CATEGORY_FAVOURITE";
    case TRUserCategoryIDDropPin:
        return "TERVIO_CATEGORY_DROPPIN";
    case TRUserCategoryIDSearchResult:
        return "TERVIO_CATEGORY_SEARCHRESULT";
    case TRUserCategoryIDBuildInData:
        return "TERVIO_CATEGORY_BUILDINDATA";
    // Most ids up to kLastFixedID have no fixed GUID; itemGUIDFromID turns the null into an empty
    // string.
    default:
        return nullptr;
    }
}

// The connection's error of the statement that just failed.
KSError lastError(KSSqliteDatabase& db) {
    // The message belongs to the connection, not to a statement, so this has to be called before
    // anything else runs on the connection. The code is KSSqliteErrorUpdateFailed for failed reads
    // too.
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed, db.lastErrorMessage(),
        std::nullopt);
}

} // namespace

// ---- Schema and indexes ----

bool TRUserDataDAO::initializeTableStructureAndData(KSError* error) {
    if (!KSExpect(m_sqliteDB && m_sqliteDB->sqliteHandle())) {
        KSLogError("database connection has not been established.");
        return false;
    }
    KSSqliteDatabase& db = *m_sqliteDB;
    bool ok = true;
    // The statements have no IF NOT EXISTS, so a database that already has one of the tables fails
    // here. The first failure ends the loop, and the tables created before it stay unless the
    // caller rolls them back.
    for (const char* statement : kCreateTableStatements) {
        if (!db.executeUpdate(statement)) {
            KSSetError(error, lastError(db));
            ok = false;
            break;
        }
    }
    // Indexes come after the tables they refer to. Because of the leading ok, nothing more is
    // executed once a step has failed.
    ok = ok && createIndexOfTableWithIndexesUnique(nonUniqueIndexes(), false) &&
         createIndexOfTableWithIndexesUnique(uniqueIndexes(), true);
    // Each counter is stored as the next id to hand out, not the last one used, so the first row
    // of each of these tables gets id 10001.
    for (uint32_t sequenceID = 1; ok && sequenceID <= 6; ++sequenceID) {
        ok = db.executeUpdateWithArguments(
            "INSERT INTO t_sequence (id, sequence) VALUES (?, ?)",
            platform::Array{platform::Value(sequenceID), platform::Value(kFirstSequenceValue)},
            error);
    }
    if (ok) {
        // One time is taken for both rows, so the t_version entry and the "version" entry of
        // t_metadata carry the same date. The NULL in previous marks a database that was created
        // at this version and not migrated to it.
        double now = platform::wallSeconds();
        ok = db.executeUpdateWithArguments(
                 "INSERT INTO t_version (version, previous, update_date) VALUES (?, NULL, ?)",
                 platform::Array{platform::Value(TRCurrentDataModelVersion), platform::Value(now)},
                 error) &&
             db.executeUpdateWithArguments(
                 "INSERT INTO t_metadata (name, value, update_date) VALUES (?, ?, ?)",
                 platform::Array{platform::Value("version"),
                                 platform::Value(TRCurrentDataModelVersion), platform::Value(now)},
                 error);
    }
    if (!ok)
        KSLogError("Initialize database tables failed, at path: [%@].", db.databasePath());
    return ok;
}

bool TRUserDataDAO::createIndexWithTableNameIndexColumnsUnique(
    const std::string& tableName, const std::vector<std::string>& indexColumns, bool unique,
    KSError* error) {
    // The index name drops the first two characters of the table name: t_item with parent_id and
    // order_idx gives "CREATE INDEX index_item_parent_id_order_idx ON
    // t_item(parent_id,order_idx)". The names go in unquoted, so they must be plain identifiers.
    // Uniqueness is not part of the name, so the same columns of a table cannot be listed in both
    // sets of indexes.
    std::string sql = KSFormat("CREATE %@INDEX index_%@_%@ ON %@(%@)", unique ? "UNIQUE " : "",
                               tableName.size() > 2 ? tableName.substr(2) : tableName,
                               joined(indexColumns, "_"), tableName, joined(indexColumns, ","));
    if (m_sqliteDB->executeUpdate(sql))
        return true;
    KSSetError(error, lastError(*m_sqliteDB));
    return false;
}

bool TRUserDataDAO::createIndexOfTableWithIndexesUnique(const IndexSpecifications& indexes,
                                                        bool unique) {
    for (const auto& [table, specifications] : indexes) {
        for (const auto& columns : specifications) {
            // The first failure ends both loops. No error object is passed on, so the caller
            // learns of it from the false result alone.
            if (!createIndexWithTableNameIndexColumnsUnique(table, columns, unique, nullptr))
                return false;
        }
    }
    return true;
}

// ---- Sequences ----

// The value a sequence without its row goes on from: past every id its table
// already holds. Nothing when the table cannot be read.
static std::optional<uint64_t> recreatedSequenceValue(KSSqliteDatabase& db, uint32_t sequenceID) {
    const char* table = tableOfSequence(sequenceID);
    if (!table)
        return kFirstSequenceValue;
    // MAX over an empty table still yields one row, holding NULL, which is why the column is
    // tested below as well as the row.
    auto rs = db.executeQuery(KSFormat("SELECT MAX(id) FROM %@", table));
    if (!rs)
        return std::nullopt;
    // Starting from the floor keeps the result out of the fixed ids: a largest id of 500 gives
    // 10001, a largest id of 12000 gives 12001.
    uint64_t value = kFirstSequenceValue;
    if (rs->next() && !rs->columnIndexIsNull(0))
        value = std::max(value, rs->unsignedIntegerForColumnIndex(0) + 1);
    rs->close();
    return value;
}

// The stored next value; nothing in `value` when the row is missing. False
// when the sequence cannot be read.
static bool storedSequenceValue(KSSqliteDatabase& db, uint32_t sequenceID,
                                std::optional<uint64_t>* value) {
    auto rs = db.executeQuery("SELECT sequence FROM t_sequence WHERE id = ?", sequenceID);
    if (!rs)
        return false;
    *value = std::nullopt;
    // A row whose sequence is NULL is treated like a missing one, so the callers rebuild the value
    // from the table.
    if (rs->next() && !rs->columnIndexIsNull(0))
        *value = rs->unsignedIntegerForColumnIndex(0);
    rs->close();
    return true;
}

// Tells the next id without reserving it, so two calls in a row give the same answer. While a
// lease holds a block, the row already contains the end of that block, so the lease's own next
// value is the right one. An end of 0 means the lease has not taken a block yet and the row still
// counts.
uint64_t TRUserDataDAO::sequenceOfID(uint32_t sequenceID) {
    if (m_sequenceLease && m_sequenceLease->sequenceID == sequenceID && m_sequenceLease->end != 0)
        return m_sequenceLease->next;
    std::optional<uint64_t> value;
    // A failed read also yields kFirstSequenceValue, so the result does not tell the caller
    // whether the row could be read.
    if (!storedSequenceValue(*m_sqliteDB, sequenceID, &value))
        return kFirstSequenceValue;
    if (value)
        return *value;
    // The rebuilt value is only returned, not stored; the row comes back with the next reservation
    // or setSequenceOfID.
    return recreatedSequenceValue(*m_sqliteDB, sequenceID).value_or(kFirstSequenceValue);
}

// REPLACE, so that a lost row comes back instead of the write changing nothing.
static bool storeSequenceValue(KSSqliteDatabase& db, uint64_t sequence, uint32_t sequenceID,
                               KSError* error) {
    return db.executeUpdateWithArguments(
        "REPLACE INTO t_sequence (id, sequence) VALUES (?, ?)",
        platform::Array{platform::Value(sequenceID), platform::Value(sequence)}, error);
}

// The value is stored without a look at the ids in use, so the caller has to pass one beyond them.
// The lease is dropped before the write and stays dropped if the write fails.
bool TRUserDataDAO::setSequenceOfID(uint64_t sequence, uint32_t sequenceID, KSError* error) {
    // A value set outright stands: a lease of the sequence hands out no more.
    if (m_sequenceLease && m_sequenceLease->sequenceID == sequenceID)
        m_sequenceLease.reset();
    return storeSequenceValue(*m_sqliteDB, sequence, sequenceID, error);
}

// A block of one. 0 is not a valid id here and means that the reservation failed.
uint64_t TRUserDataDAO::nextSequenceOfID(uint32_t sequenceID, KSError* error) {
    return reserveSequenceBlockOfID(sequenceID, 1, error);
}

// Returns the first of count consecutive ids, or 0 on failure. Without a lease, a stored 10001 and
// a count of 3 store 10004 and return 10001, so the caller owns 10001 to 10003.
uint64_t TRUserDataDAO::reserveSequenceBlockOfID(uint32_t sequenceID, uint64_t count,
                                                 KSError* error) {
    if (!KSExpect(count > 0))
        return 0;
    // Points into m_sequenceLease itself, so the changes below are kept. A request for another
    // sequence gets null and goes to the table, leaving the lease as it is.
    SequenceLease* lease =
        m_sequenceLease && m_sequenceLease->sequenceID == sequenceID ? &*m_sequenceLease : nullptr;
    // The difference cannot wrap, because next does not pass end. A fresh lease has both at 0,
    // which is too little for a count of at least 1, so its first request falls through to the
    // table.
    if (lease && lease->end - lease->next >= count) {
        uint64_t first = lease->next;
        lease->next += count;
        return first;
    }
    KSSqliteDatabase& db = *m_sqliteDB;
    std::optional<uint64_t> value;
    if (!storedSequenceValue(db, sequenceID, &value)) {
        KSSetError(error, lastError(db));
        return 0;
    }
    if (!value) {
        // A missing row is rebuilt from the ids in use, and the store below then writes it back.
        value = recreatedSequenceValue(db, sequenceID);
        if (!value) {
            KSSetError(error, lastError(db));
            return 0;
        }
    }
    // A lease whose block ran short goes on from its last id (the block's
    // end is what it stored), so its ids stay consecutive.
    if (lease && lease->end != 0 && *value == lease->end)
        value = lease->next;
    // Row ids are signed 64-bit: a value past the largest (or one whose
    // successor could not be stored) would come back as a negative id.
    // The last value of the block must stay below the largest.
    if (*value >= uint64_t(INT64_MAX) || count > uint64_t(INT64_MAX) - *value) {
        // Nothing has been written yet, so the row and a running lease keep their values and a
        // smaller request may still succeed: with 5 values left below the largest, a count of 10
        // fails but a count of 3 passes.
        KSLogError("Sequence %u has no id left to hand out (next value %llu, %llu wanted)",
                   sequenceID, (unsigned long long)*value, (unsigned long long)count);
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              TRUserDataDAOErrorDomain, TRUserDataDAOErrorSequenceExhausted,
                              KSFormat("No id is left in sequence %u", sequenceID), std::nullopt));
        return 0;
    }
    // How far the stored value moves. With a lease, a stored 10001 and a count of 3 move it by 256
    // to 10257, leaving 10004 to 10256 for later requests. A count above 256 moves it by just that
    // count, and near the upper limit the block shrinks to what is left.
    uint64_t ahead = count;
    if (lease)
        ahead = std::max(count, std::min(kSequenceLeaseBlock, uint64_t(INT64_MAX) - *value));
    // A value whose successor was not stored could be handed out twice.
    if (!KSExpect(storeSequenceValue(db, *value + ahead, sequenceID, error)))
        return 0;
    // The lease changes only after the row was stored, so a failed write leaves it with its old
    // block. If a lease with next 10256 and end 10257 is asked for 3 ids, it hands out 10256 to
    // 10258, stores 10512 and goes on from 10259.
    if (lease) {
        lease->next = *value + count;
        lease->end = *value + ahead;
    }
    return *value;
}

void TRUserDataDAO::beginSequenceLeaseOfID(uint32_t sequenceID) {
    // No database access happens yet: the zeros mean that no block is taken until the first
    // reservation. A lease that is still running is replaced without giving its unused ids back.
    m_sequenceLease = SequenceLease{sequenceID, 0, 0};
}

bool TRUserDataDAO::endSequenceLease(KSError* error) {
    // Works on a copy because the member is cleared first, so the lease is over whether or not the
    // write below succeeds.
    std::optional<SequenceLease> lease = m_sequenceLease;
    m_sequenceLease.reset();
    // Nothing needs to be given back if there was no lease, if it took no block, or if the block
    // was used up exactly.
    if (!lease || lease->end == 0 || lease->next == lease->end)
        return true;
    std::optional<uint64_t> stored;
    if (!storedSequenceValue(*m_sqliteDB, lease->sequenceID, &stored)) {
        KSSetError(error, lastError(*m_sqliteDB));
        return false;
    }
    // Another write of the row since the block was taken stands.
    if (stored != lease->end)
        return true;
    // Moves the row back over the unused ids: with next at 10004 and a stored end of 10257, the
    // row returns to 10004 and the 253 unused ids are handed out later.
    return storeSequenceValue(*m_sqliteDB, lease->next, lease->sequenceID, error);
}

void TRUserDataDAO::dropSequenceLease() {
    // The row is left alone. If it still holds the end of the block, the unused ids are skipped
    // for good. If the write that took the block was rolled back, the ids are no longer reserved,
    // and a lease kept running would hand them out all the same.
    m_sequenceLease.reset();
}

// ---- Order indexes ----

int64_t TRUserDataDAO::maxOrderIndexOfCategoryID(uint64_t parentID) {
    // MAX is NULL for a parent without children, and ifnull makes that 0, so an empty category and
    // one whose largest index is 0 look the same.
    return m_sqliteDB->queryLongLongWithDefaultValueSql(
        0, "SELECT ifnull(MAX(order_idx), 0) FROM t_item WHERE parent_id = ?", parentID);
}

int64_t TRUserDataDAO::maxTagOrderIndexOfItemID(uint64_t itemID) {
    return m_sqliteDB->queryLongLongWithDefaultValueSql(
        0, "SELECT ifnull(MAX(order_idx), 0) FROM t_tag_lkp WHERE item_id = ?", itemID);
}

// A table name cannot be bound as a parameter, so it is quoted into the text. The maximum covers
// the whole table, for t_property across all its owners.
int64_t TRUserDataDAO::maxOrderIndexOfTable(const std::string& tableName) {
    return m_sqliteDB->queryLongLongWithDefaultValueSql(
        0, KSFormat("SELECT ifnull(MAX(order_idx), 0) FROM %@",
                    ks_sqlite::quotedIdentifier(tableName)));
}

// Property definitions are ordered within their owner: the public ones (no
// feature class) together, each feature class's private ones apart.
bool TRUserDataDAO::changeOrderOfTableFromIDToID(const std::string& tableName, uint64_t fromID,
                                                 uint64_t toID, KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    std::string table = ks_sqlite::quotedIdentifier(tableName);
    bool grouped = tableName == "t_property";
    // Both forms yield two columns, so orderOf reads every table alike. A constant 0 puts the rows
    // of other tables into one group, and a NULL feature class becomes 0 so that public
    // definitions compare as equal.
    std::string columns = grouped ? "order_idx, ifnull(feature_class_id, 0)" : "order_idx, 0";
    auto orderOf = [&](uint64_t rowID, int64_t* order, uint64_t* group) {
        auto rs =
            db.executeQuery(KSFormat("SELECT %@ FROM %@ WHERE id = ?", columns, table), rowID);
        bool found = rs && rs->next();
        if (found) {
            *order = rs->int64ForColumnIndex(0);
            *group = rs->unsignedIntegerForColumnIndex(1);
        }
        if (rs)
            rs->close();
        return found;
    };
    // Both rows must exist and belong to the same group. Otherwise nothing is changed and the
    // error is KSSqliteErrorDataMissing.
    int64_t from = 0, to = 0;
    uint64_t fromGroup = 0, toGroup = 0;
    if (!orderOf(fromID, &from, &fromGroup) || !orderOf(toID, &to, &toGroup) ||
        fromGroup != toGroup) {
        KSLogError("reorder %@ order index failed for %lu(%ld) to %lu(%ld)", tableName, fromID,
                   from, toID, to);
        KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
        return false;
    }
    std::string sameGroup;
    // The order has to match the placeholders: the two bounds come first, and the group last,
    // because its condition is appended to the end of the statement.
    platform::Array arguments{platform::Value(from), platform::Value(to)};
    if (grouped) {
        sameGroup = " AND ifnull(feature_class_id, 0) = ?";
        arguments.push_back(platform::Value(fromGroup));
    }
    // Closes the gap the row leaves and opens one at its target. With A, B, C, D at 1 to 4, moving
    // A to C lowers B and C to 1 and 2 and frees 3; moving D to B raises B and C to 3 and 4 and
    // frees 2. The bound at the old position is exclusive, so the moved row is not shifted. With
    // equal positions the second form matches no row.
    std::string shift =
        from < to
            ? "UPDATE %@ SET order_idx = order_idx - 1 WHERE order_idx > ? AND order_idx <= ?"
            : "UPDATE %@ SET order_idx = order_idx + 1 WHERE order_idx < ? AND order_idx >= ?";
    if (!db.executeUpdateWithArguments(KSFormat(shift, table) + sameGroup, arguments, error)) {
        KSLogError("reorder %@ order index failed for %lu(%ld) to %lu(%ld)", tableName, fromID,
                   from, toID, to);
        return false;
    }
    // Comes after the shift: placed at its target earlier, the moved row would fall within the
    // shifted range. If this update fails, the shift has already been made, and undoing it takes a
    // transaction around the call.
    return db.executeUpdateWithArguments(
        KSFormat("UPDATE %@ SET order_idx = ? WHERE id = ?", table),
        platform::Array{platform::Value(to), platform::Value(fromID)}, error);
}

// ---- GUIDs and the device identifier ----

std::string TRUserDataDAO::itemGUIDFromID(uint64_t itemID) {
    if (m_disableCreateGUIDByItemID)
        return "";
    // These ids are the same in each database, so their GUIDs do not contain the device
    // identifier.
    if (itemID <= kLastFixedID) {
        const char* fixed = fixedGUIDOfID(itemID);
        return fixed ? fixed : "";
    }
    std::string deviceID = TRConfigurationsDAO::sharedDAO().uniqueDeviceID().value_or("");
    // For a device identifier "abc", item 10001 gets "DabcL10001". Without an identifier that part
    // is empty.
    std::string guid = KSFormat("D%@L%@", deviceID, itemID);
    // If the GUID is taken, a suffix is counted up from 2: "DabcL10001_2", then "DabcL10001_3".
    // The check does not leave out the item's own row, so an item already stored under its plain
    // GUID would get a suffixed one; ask before the item is inserted.
    for (uint64_t counter = 2; m_sqliteDB->queryExist("SELECT 1 FROM t_item WHERE guid = ?", guid);
         ++counter)
        guid = KSFormat("D%@L%@_%@", deviceID, itemID, counter);
    return guid;
}

bool TRUserDataDAO::setUniqueDeviceID(const std::optional<std::string>& deviceID, KSError* error) {
    // The name is the primary key of t_metadata, so REPLACE overwrites an earlier identifier
    // instead of adding a second row. Passing no identifier keeps the row and stores NULL as its
    // value.
    return m_sqliteDB->executeUpdateWithArguments(
        "REPLACE INTO t_metadata (name, value, update_date) VALUES (?, ?, ?)",
        platform::Array{platform::Value("unique_device_id"),
                        deviceID ? platform::Value(*deviceID) : platform::Value(),
                        platform::Value(platform::wallSeconds())},
        error);
}
