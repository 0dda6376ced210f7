// The placemarks of one container copied by set. A package of many
// placemarks spends most of its import walking them one by one: a node, a
// read of its row, a row in the table of waiting rows, a pair for its place
// row. When every placemark of a container allows it, their waiting rows
// are made by one INSERT ... SELECT from the attached source instead, with
// the ids, order indices, references and visibility the walk would give
// them, and the walk passes over them. The rows then go into the store with
// the others, as before.
//
// A placemark allows it when it needs nothing the walk decides item by item:
// a GUID of its own that neither the store nor another row of the source
// holds (kept as it is), no shortcut, no tags, values only of properties the
// copy by set takes, ids of the kinds the walk reads as ids. Pictures, icons
// and feature classes are looked up (and pictures and icons imported) first,
// in the order the walk would meet them. A container of which one child does
// not allow it is walked as before.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAOPackageImport.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

constexpr uint64_t kLeafLastFixedID = 10000;
constexpr uint64_t kLeafBuiltInDataID = 9;
constexpr const char* kLeafReferences = "import_leaf_references";

bool leafSetFailure(KSSqliteDatabase& db, KSError* error) {
    sqlite3* handle = db.sqliteHandle();
    KSSetError(error,
               KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                   KSSqliteDatabaseErrorDomain, handle ? sqlite3_errcode(handle) : 0,
                   handle ? sqlite3_errmsg(handle) : "The database is not open.", std::nullopt));
    return false;
}

void logLeafExpectation(const char* condition) {
    ks_detail::expectationFailed(condition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

// A statement of the target's connection, finalised on every exit.
class LeafStatement {
public:
    LeafStatement(KSSqliteDatabase& db, const std::string& sql) {
        if (sqlite3_prepare_v2(db.sqliteHandle(), sql.c_str(), -1, &statement_, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~LeafStatement() { sqlite3_finalize(statement_); }
    LeafStatement(const LeafStatement&) = delete;
    LeafStatement& operator=(const LeafStatement&) = delete;
    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// A placemark `alias` of the source skipped for its place off the earth.
std::string offTheEarth(const char* alias) {
    return KSFormat("EXISTS (SELECT 1 FROM %s.t_place p WHERE p.item_id = %s.id AND NOT (%s))",
                    TRUserDataDAO::kAttachedImportSourceName, alias, kPlaceOnTheEarth);
}

} // namespace

bool TRItemImportSession::leafRowsCopyBySet() {
    // The walk of a single tree, into another store, whose GUIDs are not
    // matched against the store's, and whose values all go by set.
    if (!itemsBySet_ || !placesBySet_ || sameStore_ || args_.nestedPass || !itemsMapStartedEmpty_ ||
        !args_.traversal || args_.traversal->itemID() == 0 || !itemRowInsert_)
        return false;
    if (guidMatches_ && args_.syncWithGUID && !guidMatches_->empty())
        return false;
    if (sourceHasValues_ && (!valuesBySet_ || valuesOutsideSet_))
        return false;
    duplicateGUIDs_.clear();
    if (sourceHoldsDuplicateGUIDs()) {
        LeafStatement twice(tdb_, KSFormat("SELECT guid FROM %s.t_item WHERE typeof(guid) = "
                                           "'text' GROUP BY guid HAVING count(*) > 1",
                                           TRUserDataDAO::kAttachedImportSourceName));
        if (!twice)
            return false;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(twice.get())) == SQLITE_ROW)
            if (auto guid = reinterpret_cast<const char*>(sqlite3_column_text(twice.get(), 0)))
                duplicateGUIDs_.emplace(guid, size_t(sqlite3_column_bytes(twice.get(), 0)));
        if (rc != SQLITE_DONE)
            return false;
    }
    return tdb_.executeUpdate(KSFormat("CREATE TEMP TABLE IF NOT EXISTS %s (source_id INTEGER "
                                       "PRIMARY KEY, icon_id, image_id, feature_class_id)",
                                       kLeafReferences)) &&
           tdb_.executeUpdate(KSFormat("DELETE FROM temp.%s", kLeafReferences));
}

// Whether two rows of the source may hold one GUID: not when a unique index
// over the GUID alone (every row, whatever its collation) says they cannot.
// Otherwise the source is searched for such GUIDs.
bool TRItemImportSession::sourceHoldsDuplicateGUIDs() {
    const char* source = TRUserDataDAO::kAttachedImportSourceName;
    return !tdb_.queryExist(
        KSFormat("SELECT 1 FROM pragma_index_list('t_item', '%s') l WHERE l.\"unique\" = 1 AND "
                 "l.partial = 0 AND (SELECT count(*) FROM pragma_index_info(l.name, '%s')) = 1 "
                 "AND (SELECT name FROM pragma_index_info(l.name, '%s')) = 'guid' COLLATE NOCASE",
                 source, source, source));
}

bool TRItemImportSession::mayCopyLeavesOf(const TRUserItemTraversal& container) const {
    uint64_t id = container.itemID();
    return leavesBySet_ && container.itemType() != 0 &&
           TRUserDataDAO::itemTypeMayHaveSubitems(container.itemType()) &&
           (id == TRUserCategoryIDUserRoot || id == kLeafBuiltInDataID || id > kLeafLastFixedID);
}

namespace {

// An id column the walk reads as an id: none, or an integer of no sign.
bool plainIDColumn(sqlite3_stmt* row, int column, std::optional<uint64_t>* id) {
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
        id->reset();
        return true;
    case SQLITE_INTEGER:
        if (int64_t value = sqlite3_column_int64(row, column); value >= 0) {
            *id = uint64_t(value);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool nameless(const std::optional<uint64_t>& id) {
    return !id || *id == 0;
}

// Every call on a connection takes its mutex: held across a read of many
// rows (the calls take it again at no cost), a dozen calls a row do not
// each lock and unlock it.
class ConnectionHeld {
public:
    explicit ConnectionHeld(KSSqliteDatabase& db) : mutex_(sqlite3_db_mutex(db.sqliteHandle())) {
        sqlite3_mutex_enter(mutex_);
    }
    ~ConnectionHeld() { sqlite3_mutex_leave(mutex_); }
    ConnectionHeld(const ConnectionHeld&) = delete;
    ConnectionHeld& operator=(const ConnectionHeld&) = delete;

private:
    sqlite3_mutex* mutex_;
};

} // namespace

// Whether every child of the container is a placemark that allows the copy
// by set, with order indices that give one order; how many there are, and
// those of them that name a picture, icon or feature class, in the walk's
// order. One pass over the children in the order of their indices, stopped
// at the first that does not allow it.
bool TRItemImportSession::leavesEligible(uint64_t containerID, bool showFromSource,
                                         std::vector<LeafReference>* named, uint64_t* children) {
    const char* source = TRUserDataDAO::kAttachedImportSourceName;
    named->clear();
    // Tags are the walk's to write.
    if (sourceHasTags_ &&
        tdb_.queryExist(KSFormat("SELECT 1 FROM %s.t_item i JOIN %s.t_tag_lkp g ON g.item_id = "
                                 "i.id WHERE i.parent_id = ? LIMIT 1",
                                 source, source),
                        containerID))
        return false;
    LeafStatement kids(
        tdb_, KSFormat("SELECT i.id, i.type, i.shortcut_id, i.image_id, i.icon_id, "
                       "i.feature_class_id, i.guid, i.order_idx, i.show_on_map FROM %s.t_item i "
                       "WHERE i.parent_id = ? ORDER BY i.order_idx",
                       source));
    // A GUID the store may hold (by its hash) is asked of the store.
    LeafStatement held(tdb_, "SELECT 1 FROM main.t_item WHERE guid = ? LIMIT 1");
    if (!kids || !held)
        return false;
    sqlite3_stmt* row = kids.get();
    sqlite3_bind_int64(row, 1, int64_t(containerID));
    auto storeHolds = [&](std::string_view guid) {
        sqlite3_bind_text(held.get(), 1, guid.data(), int(guid.size()), SQLITE_STATIC);
        int rc = sqlite3_step(held.get());
        sqlite3_reset(held.get());
        return rc != SQLITE_DONE;
    };
    // No row written to the target yet: only the GUIDs it held may be there.
    bool targetAsRead = targetHeldGUIDs_ && heldGUIDsLastItemID_ != UINT64_MAX &&
                        lastTargetItemID() == heldGUIDsLastItemID_;
    auto targetMayHold = [&](std::string_view guid) {
        if (targetAsRead && targetHeldGUIDs_->empty())
            return false;
        size_t hash = std::hash<std::string_view>()(guid);
        return targetAsRead ? targetHeldGUIDs_->count(hash) != 0 : targetMayHoldGUIDOfHash(hash);
    };
    uint64_t count = 0;
    std::optional<int64_t> lastOrder;
    ConnectionHeld connectionHeld(tdb_);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
        ++count;
        LeafReference leaf;
        if (sqlite3_column_type(row, 0) != SQLITE_INTEGER ||
            sqlite3_column_int64(row, 0) <= int64_t(kLeafLastFixedID))
            return false;
        leaf.sourceID = uint64_t(sqlite3_column_int64(row, 0));
        if (sqlite3_column_type(row, 1) != SQLITE_INTEGER ||
            sqlite3_column_int64(row, 1) != int64_t(TRItemTypePlacemark))
            return false;
        if (int shortcut = sqlite3_column_type(row, 2);
            shortcut != SQLITE_NULL &&
            (shortcut != SQLITE_INTEGER || sqlite3_column_int64(row, 2) != 0))
            return false;
        if (!plainIDColumn(row, 3, &leaf.imageID) || !plainIDColumn(row, 4, &leaf.iconID) ||
            !plainIDColumn(row, 5, &leaf.featureClassID))
            return false;
        // A GUID of at least one character, as SQL counts them (up to a NUL).
        if (sqlite3_column_type(row, 6) != SQLITE_TEXT)
            return false;
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(row, 6));
        std::string_view guid(text ? text : "", size_t(sqlite3_column_bytes(row, 6)));
        if (guid.empty() || guid.front() == '\0')
            return false;
        // Ordered by their indices: two alike would come together.
        if (sqlite3_column_type(row, 7) != SQLITE_INTEGER ||
            (lastOrder && *lastOrder == sqlite3_column_int64(row, 7)))
            return false;
        lastOrder = sqlite3_column_int64(row, 7);
        if (showFromSource && sqlite3_column_type(row, 8) != SQLITE_NULL &&
            sqlite3_column_type(row, 8) != SQLITE_INTEGER)
            return false;
        if ((!duplicateGUIDs_.empty() && duplicateGUIDs_.count(std::string(guid))) ||
            (targetMayHold(guid) && storeHolds(guid)))
            return false;
        // (A placemark off the earth is skipped, and names nothing.)
        if ((!nameless(leaf.imageID) || !nameless(leaf.iconID) ||
             !nameless(leaf.featureClassID)) &&
            !placesOffTheEarth_.count(leaf.sourceID))
            named->push_back(leaf);
    }
    *children = count;
    return rc == SQLITE_DONE && count > 0;
}

// The pictures, icons and feature classes the placemarks name, translated
// (pictures and icons imported when new) in the walk's order.
bool TRItemImportSession::mapLeafReferences(const std::vector<LeafReference>& named,
                                            bool isRoot) {
    LeafStatement insert(tdb_, KSFormat("INSERT INTO temp.%s (source_id, icon_id, image_id, "
                                        "feature_class_id) VALUES (?, ?, ?, ?)",
                                        kLeafReferences));
    if (!insert || !tdb_.executeUpdate(KSFormat("DELETE FROM temp.%s", kLeafReferences)))
        return leafSetFailure(tdb_, error_);
    // A column as the walk keeps it when it names nothing: NULL or 0.
    auto kept = [](const std::optional<uint64_t>& id) {
        return id ? platform::Value(int64_t(0)) : platform::Value();
    };
    for (const LeafReference& leaf : named) {
        if (quitRequested())
            return false;
        platform::Value image = kept(leaf.imageID);
        if (!nameless(leaf.imageID)) {
            uint64_t imageID = 0;
            if (!importImage(*leaf.imageID, &imageID))
                return false;
            image = imageID == 0 ? platform::Value() : platform::Value(imageID);
        }
        platform::Value icon = kept(leaf.iconID);
        if (!nameless(leaf.iconID)) {
            uint64_t iconID = 0;
            if (!importIcon(*leaf.iconID, &iconID))
                return false;
            icon = iconID == 0 ? platform::Value() : platform::Value(iconID);
            if (singleRoot_ && isRoot && args_.rootIconTo && !rootIconHandedBack_)
                handBackRootIcon(*leaf.iconID, iconID);
        }
        platform::Value featureClass;
        if (!nameless(leaf.featureClassID)) {
            if (auto found = maps_.items->find(*leaf.featureClassID); found != maps_.items->end())
                featureClass =
                    found->second == 0 ? platform::Value() : platform::Value(found->second);
            else
                logLeafExpectation("currentFeatureClassID != TRItemIDInvalid");
        }
        sqlite3_bind_int64(insert.get(), 1, int64_t(leaf.sourceID));
        TRBindValue(insert.get(), 2, icon);
        TRBindValue(insert.get(), 3, image);
        TRBindValue(insert.get(), 4, featureClass);
        int inserted = sqlite3_step(insert.get());
        sqlite3_reset(insert.get());
        if (inserted != SQLITE_DONE)
            return leafSetFailure(tdb_, error_);
    }
    return true;
}

namespace {

// The visibility a set of leaves takes: none, the source's, or the import's.
std::string leafVisibility(int show) {
    return show == 0 ? "NULL" : show == 1 ? "c.show_on_map" : "?5";
}

} // namespace

// Ids in the walk's order of the placemarks kept; order indices by the
// position among all the container's children, as the walk counts them.
// Some of the source's places are off the earth: the rows skipped for them
// take no id but count in the order.
bool TRItemImportSession::insertLeafRowsSkipping(uint64_t containerID, uint64_t parentID,
                                                 int64_t baseOrder, int show, uint64_t* taken) {
    const char* source = TRUserDataDAO::kAttachedImportSourceName;
    LeafStatement insert(
        tdb_, KSFormat("INSERT INTO temp.import_item_rows (source_id, id, guid, parent_id, "
                       "order_idx, shortcut_id, icon_id, image_id, show_on_map, feature_class_id) "
                       "SELECT c.id, ?1 + row_number() OVER (ORDER BY c.order_idx), c.guid, ?2, "
                       "?3 + c.position + 1, NULL, CASE WHEN r.source_id IS NULL THEN c.icon_id "
                       "ELSE r.icon_id END, CASE WHEN r.source_id IS NULL THEN c.image_id ELSE "
                       "r.image_id END, %@, r.feature_class_id FROM (SELECT i.id, i.guid, "
                       "i.order_idx, i.icon_id, i.image_id, i.show_on_map, row_number() OVER "
                       "(ORDER BY i.order_idx) - 1 AS position FROM %s.t_item i WHERE "
                       "i.parent_id = ?4) c LEFT JOIN temp.%s r ON r.source_id = c.id WHERE NOT "
                       "%@ ORDER BY c.order_idx",
                       leafVisibility(show), source, kLeafReferences, offTheEarth("c")));
    if (!insert)
        return false;
    sqlite3_bind_int64(insert.get(), 1, int64_t(maxItemID_));
    sqlite3_bind_int64(insert.get(), 2, int64_t(parentID));
    sqlite3_bind_int64(insert.get(), 3, baseOrder);
    sqlite3_bind_int64(insert.get(), 4, int64_t(containerID));
    if (show == 2)
        sqlite3_bind_int64(insert.get(), 5, int64_t(args_.visibility));
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        return false;
    *taken = uint64_t(sqlite3_changes64(tdb_.sqliteHandle()));
    return true;
}

// Every child is kept: the rows go in in order, and the n-th takes the n-th
// id and order index after the container's. Numbering by the rows' own
// rowids (which the table hands out in the order the rows come) costs a
// fraction of numbering them in the SELECT.
bool TRItemImportSession::insertLeafRowsInOrder(uint64_t containerID, uint64_t parentID,
                                                int64_t baseOrder, int64_t lastRow, int show,
                                                uint64_t* taken) {
    const char* source = TRUserDataDAO::kAttachedImportSourceName;
    LeafStatement insert(
        tdb_, KSFormat("INSERT INTO temp.import_item_rows (source_id, id, guid, parent_id, "
                       "order_idx, shortcut_id, icon_id, image_id, show_on_map, feature_class_id) "
                       "SELECT c.id, NULL, c.guid, ?2, NULL, NULL, CASE WHEN r.source_id IS NULL "
                       "THEN c.icon_id ELSE r.icon_id END, CASE WHEN r.source_id IS NULL THEN "
                       "c.image_id ELSE r.image_id END, %@, r.feature_class_id FROM %s.t_item c "
                       "LEFT JOIN temp.%s r ON r.source_id = c.id WHERE c.parent_id = ?4 ORDER "
                       "BY c.order_idx",
                       leafVisibility(show), source, kLeafReferences));
    LeafStatement number(tdb_, "UPDATE temp.import_item_rows SET id = ?1 + (rowid - ?3), "
                               "order_idx = ?2 + (rowid - ?3) WHERE rowid > ?3");
    if (!insert || !number)
        return false;
    sqlite3_bind_int64(insert.get(), 2, int64_t(parentID));
    sqlite3_bind_int64(insert.get(), 4, int64_t(containerID));
    if (show == 2)
        sqlite3_bind_int64(insert.get(), 5, int64_t(args_.visibility));
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        return false;
    *taken = uint64_t(sqlite3_changes64(tdb_.sqliteHandle()));
    // The rowids run on from the last row without a gap.
    int64_t lastTaken = tdb_.queryLongLongWithDefaultValueSql(
        0, "SELECT ifnull(max(rowid), 0) FROM temp.import_item_rows");
    if (uint64_t(lastTaken - lastRow) != *taken) {
        logLeafExpectation("rowids of the rows taken follow the last row");
        return false;
    }
    sqlite3_bind_int64(number.get(), 1, int64_t(maxItemID_));
    sqlite3_bind_int64(number.get(), 2, baseOrder);
    sqlite3_bind_int64(number.get(), 3, lastRow);
    return sqlite3_step(number.get()) == SQLITE_DONE;
}

bool TRItemImportSession::copyLeavesBySet(const std::vector<KSTreeNode>& ancestors,
                                          const TRUserItemTraversal& container, bool* copied) {
    *copied = false;
    // A shortcut waiting for one of them is fixed as the walk meets it.
    if (!shortcutFixups_.empty())
        return true;
    uint64_t containerID = container.itemID();
    auto passedOver = [](uint64_t id) {
        return id <= kLeafLastFixedID && id != kLeafBuiltInDataID;
    };
    bool isRoot = passedOver(containerID);
    for (const KSTreeNode& ancestor : ancestors) {
        auto parent = std::dynamic_pointer_cast<TRUserItemTraversal>(ancestor);
        isRoot = isRoot && (!parent || passedOver(parent->itemID()));
    }
    uint64_t parentID = args_.categoryID;
    if (!isRoot) {
        auto found = maps_.items->find(containerID);
        if (found == maps_.items->end() || found->second == 0)
            return true;
        parentID = found->second;
    }
    // The visibility the walk gives each: a constant, the source's, or none.
    bool showSet = TRUserItemTypeSupportShowOnMap(TRItemTypePlacemark) &&
                   (isRoot || TRItemTypeIsCategory(TRItemType(container.itemType())));
    bool showFromSource = showSet && args_.visibility != 0 && args_.visibility != 1;
    std::vector<LeafReference> named;
    uint64_t children = 0;
    if (!leavesEligible(containerID, showFromSource, &named, &children))
        return true;
    // The shown placemarks' memory is put in place while the rows are made.
    bool showHeld = showOnMapItems_ && showSet && args_.visibility != 0;
    std::shared_ptr<KSPopulatedBlock> block =
        showHeld ? TRUserDataRowsPlacemarkBlock(children, true) : nullptr;
    if (quitRequested() || !mapLeafReferences(named, isRoot))
        return false;

    auto base = baseOrder_.find(parentID);
    int64_t baseOrder = base == baseOrder_.end() ? 0 : base->second;
    int64_t lastRow = tdb_.queryLongLongWithDefaultValueSql(
        0, KSFormat("SELECT ifnull(max(rowid), 0) FROM temp.import_item_rows"));
    int show = !showSet ? 0 : showFromSource ? 1 : 2;
    uint64_t taken = 0;
    // No place of the source is off the earth: every child is kept.
    bool written =
        placesOffTheEarth_.empty()
            ? insertLeafRowsInOrder(containerID, parentID, baseOrder, lastRow, show, &taken)
            : insertLeafRowsSkipping(containerID, parentID, baseOrder, show, &taken);
    if (!written)
        return leafSetFailure(tdb_, error_);
    // The place rows come with the others after the walk.
    if (!preparePlaceIDMap() ||
        !tdb_.executeUpdate(KSFormat("INSERT INTO temp.import_place_ids (target_id, source_id) "
                                     "SELECT id, source_id FROM temp.import_item_rows WHERE "
                                     "rowid > %lld",
                                     (long long)lastRow)) ||
        uint64_t(sqlite3_changes64(tdb_.sqliteHandle())) != taken)
        return leafSetFailure(tdb_, error_);
    // The children the walk counts, those skipped among them.
    if (children < taken)
        return leafSetFailure(tdb_, error_);
    setPlaces_ += taken;
    deferredItemCount_ += taken;
    skippedPlaces_ += children - taken;
    if (!takeLeafRows(lastRow, taken, isRoot, parentID, showHeld, block))
        return false;
    maxItemID_ += taken;
    if (counter_)
        counter_->increaseCount(children);
    *copied = true;
    return true;
}

// The rows just made: into the id map, the shown and appended items, and
// the shown placemarks' held rows (read from the source as the walk holds
// them).
bool TRItemImportSession::takeLeafRows(int64_t firstRow, uint64_t taken, bool isRoot,
                                       uint64_t parentID, bool showHeld,
                                       const std::shared_ptr<KSPopulatedBlock>& block) {
    const char* source = TRUserDataDAO::kAttachedImportSourceName;
    std::string sql =
        showHeld ? KSFormat("SELECT m.source_id, m.id, m.guid, m.show_on_map, m.parent_id, "
                            "m.icon_id, m.feature_class_id, i.name, i.description, i.short_name, "
                            "i.icon_color, i.display_mode, i.indicator_index, i.remind_distance, "
                            "i.style, p.* FROM temp.import_item_rows m JOIN %s.t_item i ON i.id "
                            "= m.source_id LEFT JOIN %s.t_place p ON p.item_id = m.source_id "
                            "WHERE m.rowid > ? ORDER BY m.rowid",
                            source, source)
                 : std::string("SELECT m.source_id, m.id, m.guid FROM temp.import_item_rows m "
                               "WHERE m.rowid > ? ORDER BY m.rowid");
    LeafStatement rows(tdb_, sql);
    if (!rows)
        return leafSetFailure(tdb_, error_);
    sqlite3_stmt* row = rows.get();
    sqlite3_bind_int64(row, 1, firstRow);
    constexpr int kFirstPlaceColumn = 15;
    // The place columns by their index in the statement and among the nine.
    std::vector<std::pair<int, int>> placeColumns;
    if (showHeld)
        for (int i = kFirstPlaceColumn; i < sqlite3_column_count(row); ++i)
            if (const char* name = sqlite3_column_name(row, i);
                name && sqlite3_stricmp(name, "item_id") != 0)
                placeColumns.emplace_back(i, TRHeldPlaceColumnIndex(name));
    bool appended = appendedRootItems_ && (isRoot || parentID == args_.categoryID);
    // The shown placemarks are made as their rows are read (no held copy of
    // the rows waits for them); many are carved from one block. Room made
    // once per container, and at least doubled: many small containers do
    // not move the list again and again.
    if (showHeld && madeShown_.capacity() < madeShown_.size() + taken)
        madeShown_.reserve(std::max(madeShown_.size() + taken, 2 * madeShown_.capacity()));
    // One held row, read into again for each row.
    TRHeldPlacemarkRows held;
    IDMap& items = *maps_.items;
    ConnectionHeld connectionHeld(tdb_);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
        auto sourceID = uint64_t(sqlite3_column_int64(row, 0));
        auto targetID = uint64_t(sqlite3_column_int64(row, 1));
        // Source ids mostly rise with the order: such an id goes in at the end.
        if (items.empty() || sourceID > items.rbegin()->first)
            items.emplace_hint(items.end(), sourceID, targetID);
        else
            items.emplace(sourceID, targetID);
        // A GUID of a waiting row, as the walk notes it.
        // (hashed as hashOfGUID hashes, without a copy of the text).
        if (auto guid = reinterpret_cast<const char*>(sqlite3_column_text(row, 2)))
            importedGUIDs_.insert(std::hash<std::string_view>()(
                std::string_view(guid, size_t(sqlite3_column_bytes(row, 2)))));
        if (appended)
            appendedRoots_.push_back(targetID);
        if (!showHeld || sqlite3_column_type(row, 3) == SQLITE_NULL ||
            sqlite3_column_int64(row, 3) == 0)
            continue;
        shown_.emplace_hint(shown_.end(), targetID);
        held = TRHeldPlacemarkRows();
        held.id = targetID;
        auto value = [&](int column) { return sqlite3_column_value(row, column); };
        bool kept =
            TRHoldInteger(value(4), &held.parentID) && TRHoldInteger(value(5), &held.iconID) &&
            TRHoldInteger(value(3), &held.showOnMap) &&
            TRHoldInteger(value(6), &held.featureClassID) && TRHoldText(value(7), &held.name) &&
            TRHoldText(value(8), &held.description) && TRHoldText(value(9), &held.shortName) &&
            TRHoldInteger(value(10), &held.iconColor) &&
            TRHoldInteger(value(11), &held.displayMode) &&
            TRHoldInteger(value(12), &held.indicatorIndex) &&
            TRHoldInteger(value(13), &held.remindDistance) && TRHoldText(value(14), &held.style);
        unsigned seen = 0;
        for (auto column = placeColumns.begin(); kept && column != placeColumns.end(); ++column)
            kept = TRHeldPlaceColumnAt(held.place, column->second, value(column->first), &seen);
        // One not held is read back, as after the walk.
        if (!kept || seen != TRHeldPlaceAllColumns ||
            (!madeShown_.empty() && madeShown_.back().placemark->itemID() >= targetID))
            continue;
        if (auto placemark = TRUserDataRowsListedPlacemarkOfHeldRow(held, block))
            madeShown_.push_back(TRMadeShownPlacemark{
                std::move(placemark), uint64_t(held.parentID.value_or(0)), std::move(held.style)});
    }
    return rc == SQLITE_DONE || leafSetFailure(tdb_, error_);
}
