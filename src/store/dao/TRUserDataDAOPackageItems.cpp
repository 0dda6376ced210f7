// Copying a selection of items, with everything they need, from a source
// store into this one (the same store when items are duplicated). Every row
// gets a new id here; the id maps translate the references between rows.
// The caller's update runner surrounds the import, so a failure rolls rows
// and attached files back together.

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/values/DTValue.h"
#include "model/document/TRImportSkippedPlaces.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Format.h"
#include "store/dao/TRImportPageCache.h"
#include "store/dao/TRUserDataDAOPackageImport.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

constexpr uint64_t kUserRootID = 1;
constexpr uint64_t kBuiltInDataID = 9;
constexpr uint64_t kLastFixedID = 10000;

enum : uint32_t {
    kItemSequence = 1,
    kImageSequence = 2,
    kPropertySequence = 3,
    kTagSequence = 4,
    kLinkSequence = 5,
    kFileSequence = 6,
};

void logFailedExpectation(const char* condition) {
    ks_detail::expectationFailed(condition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

uint64_t unsignedColumn(const platform::Dictionary& row, const char* column) {
    auto found = row.find(column);
    return found == row.end() || found->second.isNull() ? 0 : found->second.uint64Value();
}

int64_t signedColumn(const platform::Dictionary& row, const char* column) {
    auto found = row.find(column);
    return found == row.end() || found->second.isNull() ? 0 : found->second.int64Value();
}

uint64_t unsignedColumn(const TRImportSourceRow& row, const char* column) {
    platform::Value value = row[column];
    return value.isNull() ? 0 : value.uint64Value();
}

int64_t signedColumn(const TRImportSourceRow& row, const char* column) {
    platform::Value value = row[column];
    return value.isNull() ? 0 : value.int64Value();
}

platform::Value idOrNull(uint64_t id) {
    return id == 0 ? platform::Value() : platform::Value(id);
}

// An id column as stored, when it holds an integer: a text or blob there
// (a damaged package) names nothing.
platform::Value integerOrNull(const platform::Value& value) {
    return value.isIntegerNumber() ? value : platform::Value();
}

// Every row the query gives, as column -> value.
std::vector<platform::Dictionary> rowsOf(const std::shared_ptr<KSSqliteResultSet>& rs) {
    std::vector<platform::Dictionary> rows;
    while (rs && rs->next())
        if (std::optional<platform::Dictionary> row = rs->values())
            rows.push_back(std::move(*row));
    if (rs)
        rs->close();
    return rows;
}

std::optional<platform::Dictionary> firstRowOf(const std::shared_ptr<KSSqliteResultSet>& rs) {
    std::optional<platform::Dictionary> row;
    if (rs && rs->next())
        row = rs->values();
    if (rs)
        rs->close();
    return row;
}

// The item types whose detail is a row of t_shape.
bool hasShapeRow(uint32_t itemType) {
    switch (itemType) {
    case TRItemTypePolyline:
    case TRItemTypePolygon:
    case TRItemTypeRegion:
    case TRItemTypeMultiPolyline:
    case TRItemTypeTrackPath:
    case TRItemTypeEllipse:
    case TRItemTypeCircle:
    case TRItemTypeDirectionRoute:
        return true;
    default:
        return false;
    }
}

bool failMissingRow(KSError* error) {
    KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
    return false;
}

// The bytes of a value column: blobs as they are, texts as their UTF-8.
std::optional<platform::Bytes> bytesOfValue(const platform::Value& value) {
    if (value.isBytes())
        return value.bytes();
    if (value.isString())
        return platform::Bytes(value.string().begin(), value.string().end());
    return std::nullopt;
}

// The largest id a table holds, and at least the sequence's last.
uint64_t currentMaximum(TRUserDataDAO& dao, uint32_t sequenceID, const char* table) {
    uint64_t sequence = dao.sequenceOfID(sequenceID);
    uint64_t fromSequence = sequence > 0 ? sequence - 1 : 0;
    uint64_t fromTable = dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
        0, KSFormat("SELECT ifnull(MAX(id), 0) FROM %@", table));
    return std::max(fromSequence, fromTable);
}

constexpr const char* kInsertItemRow =
    "INSERT INTO t_item (id, guid, parent_id, order_idx, shortcut_id, type, name, short_name, "
    "description, feature_class_id, icon_id, icon_color, image_id, show_on_map, display_mode, "
    "indicator_index, remind_distance, subtype, style, insert_date, update_date, access_date) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// A row of exactly the current columns goes through one kept statement;
// any other (a package of an odd layout) through the generic insert.
bool insertItemRowValues(KSSqliteDatabase& db, const platform::Dictionary& row, KSError* error) {
    // Each column looked up once.
    std::array<const platform::Value*, kItemColumns.size()> values{};
    bool current = row.size() == kItemColumns.size();
    for (size_t i = 0; current && i < kItemColumns.size(); ++i) {
        auto found = row.find(kItemColumns[i]);
        current = found != row.end();
        if (current)
            values[i] = &found->second;
    }
    if (!current)
        return db.executeInsertIntoTableWithValues("t_item", row, error);
    TRRowStatement statement(db, kInsertItemRow, error);
    if (!statement)
        return false;
    for (size_t i = 0; i < kItemColumns.size(); ++i)
        statement.bindValue(int(i + 1), *values[i]);
    return statement.step(error);
}

// The item row the reader stands on, with the columns the import sets
// replaced (by name): every other column is bound as the source holds it.
bool insertItemRowFromReader(KSSqliteDatabase& db, const TRItemRowReader& reader,
                             const std::array<platform::Value, kSetItemColumns.size()>& set,
                             KSError* error) {
    // Which new value each column takes (-1: none), found once.
    static const std::array<int, kItemColumns.size()> replacementOf = [] {
        std::array<int, kItemColumns.size()> of{};
        for (size_t i = 0; i < kItemColumns.size(); ++i) {
            auto found = std::find_if(
                kSetItemColumns.begin(), kSetItemColumns.end(),
                [&](const char* column) { return std::strcmp(column, kItemColumns[i]) == 0; });
            of[i] = found == kSetItemColumns.end() ? -1 : int(found - kSetItemColumns.begin());
        }
        return of;
    }();
    TRRowStatement statement(db, kInsertItemRow, error);
    if (!statement)
        return false;
    for (size_t i = 0; i < kItemColumns.size(); ++i) {
        if (replacementOf[i] >= 0)
            statement.bindValue(int(i + 1), set[size_t(replacementOf[i])]);
        else
            statement.bindColumnValue(int(i + 1), reader.raw(i));
    }
    return statement.step(error);
}

// The rows of the lookup tables an item brings (its values and tags): a row
// of exactly these columns goes through a kept statement, any other through
// the generic insert.
constexpr std::array<const char*, 3> kValueColumns = {"item_id", "property_id", "value"};
constexpr const char* kInsertValueRow =
    "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (?, ?, ?)";
constexpr std::array<const char*, 3> kTagLinkColumns = {"item_id", "tag_id", "order_idx"};
constexpr const char* kInsertTagLinkRow =
    "INSERT INTO t_tag_lkp (item_id, tag_id, order_idx) VALUES (?, ?, ?)";

// Binds a value as the connection's generic insert binds it.
void bindAsStored(TRRowStatement& statement, int column, const platform::Value& value) {
    using Type = platform::Value::Type;
    switch (value.type()) {
    case Type::Null:
        statement.bindNull(column);
        return;
    case Type::Bytes:
        statement.bindBlob(column, value.bytes());
        return;
    case Type::Date:
        statement.bindDouble(column, value.dateValue());
        return;
    case Type::Number:
        if (value.isFloatingNumber())
            statement.bindDouble(column, value.doubleValue());
        else if (value.isUnsignedNumber())
            statement.bindUInt64(column, value.uint64Value());
        else
            statement.bindInt64(column, value.int64Value());
        return;
    case Type::String:
        statement.bindText(column, value.string());
        return;
    default:
        statement.bindText(column, value.description());
        return;
    }
}

bool insertLookupRow(KSSqliteDatabase& db, const char* table,
                     const std::array<const char*, 3>& columns, const char* insert,
                     const platform::Dictionary& row, KSError* error) {
    std::array<const platform::Value*, 3> values{};
    bool known = row.size() == columns.size();
    for (size_t i = 0; known && i < columns.size(); ++i) {
        auto found = row.find(columns[i]);
        known = found != row.end();
        if (known)
            values[i] = &found->second;
    }
    if (!known)
        return db.executeInsertIntoTableWithValues(table, row, error);
    TRRowStatement statement(db, insert, error);
    if (!statement)
        return false;
    for (size_t i = 0; i < columns.size(); ++i)
        bindAsStored(statement, int(i + 1), *values[i]);
    return statement.step(error);
}

// Holds one read transaction on a source store that has none open, so the
// many reads of an import take the file lock once. Only for stores nobody
// else writes to while the import reads them (package databases): the
// shared store's transactions belong to its runners.
class SourceReadTransaction {
public:
    SourceReadTransaction(KSSqliteDatabase& db, bool eligible) : db_(db) {
        if (eligible && db.sqliteHandle() && sqlite3_get_autocommit(db.sqliteHandle()))
            open_ = db.executeUpdate("BEGIN DEFERRED TRANSACTION;");
    }
    ~SourceReadTransaction() {
        // Left open, it would keep the source's file locked after the import.
        if (open_ && !db_.executeUpdate("COMMIT TRANSACTION;"))
            db_.executeUpdate("ROLLBACK TRANSACTION;");
    }
    SourceReadTransaction(const SourceReadTransaction&) = delete;
    SourceReadTransaction& operator=(const SourceReadTransaction&) = delete;

private:
    KSSqliteDatabase& db_;
    bool open_ = false;
};

// ---- Rows held for the shown items ----

// A value the import sets, as the insert binds it into an integer column.
bool holdInteger(const platform::Value& value, std::optional<int64_t>* held) {
    if (value.isNull()) {
        held->reset();
        return true;
    }
    if (!value.isNumber() || value.isFloatingNumber())
        return false;
    *held = value.isUnsignedNumber() ? int64_t(value.uint64Value()) : value.int64Value();
    return true;
}

// The t_item columns of a placemark written from the reader's row with the
// import's own values (in the order of kSetItemColumns).
std::optional<TRHeldPlacemarkRows>
heldPlacemarkRows(const TRItemRowReader& reader,
                  const std::array<platform::Value, kSetItemColumns.size()>& set) {
    static const auto columnOf = [](const char* name) {
        for (size_t i = 0; i < kItemColumns.size(); ++i)
            if (std::strcmp(kItemColumns[i], name) == 0)
                return i;
        return kItemColumns.size();
    };
    static const size_t name = columnOf("name"), description = columnOf("description"),
                        shortName = columnOf("short_name"), iconColor = columnOf("icon_color"),
                        displayMode = columnOf("display_mode"),
                        indicator = columnOf("indicator_index"),
                        remind = columnOf("remind_distance"), style = columnOf("style");
    TRHeldPlacemarkRows rows;
    std::optional<int64_t> id;
    bool held = holdInteger(set[0], &id) && id && holdInteger(set[2], &rows.parentID) &&
                holdInteger(set[5], &rows.iconID) && holdInteger(set[7], &rows.showOnMap) &&
                holdInteger(set[8], &rows.featureClassID) &&
                TRHoldText(reader.raw(name), &rows.name) &&
                TRHoldText(reader.raw(description), &rows.description) &&
                TRHoldText(reader.raw(shortName), &rows.shortName) &&
                TRHoldInteger(reader.raw(iconColor), &rows.iconColor) &&
                TRHoldInteger(reader.raw(displayMode), &rows.displayMode) &&
                TRHoldInteger(reader.raw(indicator), &rows.indicatorIndex) &&
                TRHoldInteger(reader.raw(remind), &rows.remindDistance) &&
                TRHoldText(reader.raw(style), &rows.style);
    if (!held)
        return std::nullopt;
    rows.id = uint64_t(*id);
    return rows;
}

} // namespace

platform::Value TRImportSourceRow::operator[](const char* column) const {
    if (reader)
        return reader->value(std::string_view(column));
    auto found = dictionary.find(column);
    return found == dictionary.end() ? platform::Value() : found->second;
}

// ---- Session ----

TRItemImportSession::TRItemImportSession(TRUserDataDAO& target, TRUserDataDAO& source,
                                         Arguments arguments, Maps maps, KSError* error)
    : target_(target), source_(source), tdb_(*target.sqliteDB()), sdb_(*source.sqliteDB()),
      args_(std::move(arguments)), maps_(maps), error_(error), sameStore_(&target == &source),
      intoSharedStore_(&target == TRUserDataDAO::sharedDAO().get()),
      itemsMapStartedEmpty_(maps.items && maps.items->empty()) {
    if (args_.guidMatchedItems)
        guidMatches_ = *args_.guidMatchedItems;
    if (platform::Dictionary* results = args_.results) {
        deletedItemIDs_ = KSDictionary::deletedItemIDs(*results);
        updatedItemIDs_ = KSDictionary::updatedItemIDs(*results);
        hideFromMapItemIDs_ = KSDictionary::hideFromMapItemIDs(*results);
        showOnMapItems_ = KSDictionary::showOnMapItems(*results);
        appendedRootItems_ = KSDictionary::appendedRootItems(*results);
        imageInfosNeedDownload_ = KSDictionary::imageInfosNeedDownload(*results);
        changedIconIDs_ = KSDictionary::changedIconIDs(*results);
    }
}

bool TRItemImportSession::run() {
    if (!args_.traversal)
        return true;
    SourceReadTransaction readTransaction(sdb_, !sameStore_ && &sdb_ != &tdb_ &&
                                                    &source_ != TRUserDataDAO::sharedDAO().get());
    // Walked as a tree, an item that is its own ancestor would never end.
    if (!selectionIsATree())
        return false;
    // A copy into a category inside the selection would meet its own copies
    // below it and copy them again without end: they are passed over.
    if (sameStore_ && args_.firstCopiedItemID == 0)
        args_.firstCopiedItemID = currentMaximum(target_, kItemSequence, "t_item") + 1;
    uint64_t total = args_.traversal->totalChildrenCount();
    if (total == 0)
        return true;
    if (args_.progress)
        counter_ = KSProgressCounter::counterWithTotalCountOnProgress(total, args_.progress);
    singleRoot_ = args_.traversal->childTraversals().size() == 1;

    // Class icons and field defaults are images and files too.
    maxImageID_ = currentMaximum(target_, kImageSequence, "t_image");
    maxFileID_ = currentMaximum(target_, kFileSequence, "t_file");
    if (!importFeatureClasses() || !importPublicProperties())
        return false;
    if (quitRequested() || !readCurrentMaxima())
        return false;

    if (!journalNewImageFiles() || (!sameStore_ && !readPlacesOffTheEarth()))
        return false;
    // Most packages hold no values or no tags at all: no query per item then.
    sourceHasValues_ = sdb_.queryExist("SELECT 1 FROM t_property_lkp LIMIT 1");
    sourceHasTags_ = sdb_.queryExist("SELECT 1 FROM t_tag_lkp LIMIT 1");
    bool ok = true;
    TRImportPageCache pageCache(tdb_);
    if (!sameStore_ && &sdb_ != &tdb_) {
        detailCopier_.emplace(sdb_, tdb_);
        itemReader_.emplace(sdb_, "t_item", "id", std::span<const char* const>(kItemColumns));
        valueReader_.emplace(sdb_, "t_property_lkp", "item_id",
                             std::span<const char* const>(kValueColumns));
    }
    placesBySet_ = placeRowsCopyBySet();
    shapesBySet_ = shapeRowsCopyBySet();
    itemsBySet_ = itemRowsCopyBySet();
    if (itemsBySet_) {
        importedGUIDs_.reserve(size_t(total));
        // Not read, every GUID is asked of the target as before.
        readTargetHeldGUIDs();
        valuesBySet_ = valueRowsCopyBySet();
        leavesBySet_ = leafRowsCopyBySet();
    }
    heldBySet_ = itemsBySet_ && placesBySet_ && showOnMapItems_;
    // An id is all the walk keeps of a shown placemark then.
    if (heldBySet_)
        heldPending_.reserve(size_t(total));
    // Every item shown: most of them are held, so room for all is made at
    // once (only then: a held row is a few hundred bytes).
    else if (showOnMapItems_ && args_.visibility == 1)
        heldShown_.reserve(size_t(total));
    {
        // The same few statements run for every item.
        TRKeptStatementsScope keepTarget(tdb_);
        std::optional<TRKeptStatementsScope> keepSource;
        if (!sameStore_)
            keepSource.emplace(sdb_);
        args_.traversal->traverseOn(
            [&](const std::vector<KSTreeNode>& ancestors, const std::vector<uint64_t>& childIndexes,
                const KSTreeNode& node, uint64_t, bool*, bool*, bool* skipChildren, bool* stop) {
                auto item = std::dynamic_pointer_cast<TRUserItemTraversal>(node);
                if (item && sameStore_ && item->itemID() >= args_.firstCopiedItemID) {
                    if (skipChildren)
                        *skipChildren = true;
                    return;
                }
                // Fixed rows but the built-in data category are passed over;
                // their sub-items are still visited.
                if (item && mayCopyLeavesOf(*item)) {
                    // A container's placemarks by set, when they all allow it.
                    bool copied = false;
                    if (item->itemID() > kLastFixedID || item->itemID() == kBuiltInDataID)
                        ok = !quitRequested() && importNode(ancestors, childIndexes, *item);
                    ok = ok && copyLeavesBySet(ancestors, *item, &copied);
                    if (!ok)
                        *stop = true;
                    else if (copied && skipChildren)
                        *skipChildren = true;
                    return;
                }
                if (!item || (item->itemID() <= kLastFixedID && item->itemID() != kBuiltInDataID))
                    return;
                if (quitRequested() || !importNode(ancestors, childIndexes, *item)) {
                    ok = false;
                    *stop = true;
                }
            });
    }
    // The waiting item rows stay in their table until the held rows are
    // read from it.
    if (itemsBySet_ && ok)
        ok = writeDeferredItemRows();
    if (ok && !deferredShapes_.empty())
        ok = copyDeferredShapeRows();
    if (ok && (!deferredPlaces_.empty() || setPlaces_ != 0))
        ok = copyDeferredPlaceRows();
    if (ok && heldBySet_)
        ok = holdWrittenPlacemarkRows();
    if (itemsBySet_)
        ok = endItemRowsCopy(ok);
    if (!ok || !importLinks() || !writeSequences())
        return false;
    // A pass that pulls in shortcut targets leaves its own waiting shortcuts
    // to the pass that started it.
    if (!args_.nestedPass && !shortcutFixups_.empty() && !importShortcutTargets())
        return false;
    if (showOnMapItems_ && !collectShownItems())
        return false;
    if (appendedRootItems_ && !collectAppendedRoots())
        return false;
    // The runner rolls back.
    if (quitRequested())
        return true;
    if (counter_ && !counter_->hasFinished())
        logFailedExpectation("!progressCounter || [progressCounter hasFinished]");
    if (skippedPlaces_)
        KSLog("Package import skipped %lu places off the earth", (unsigned long)skippedPlaces_);
    if (args_.results && skippedPlaces_)
        KSDictionary::addSkippedPlaceCount(*args_.results, skippedPlaces_);
    if (skippedShapePoints_)
        KSLog("Package import left out %lu points of shapes off the earth",
              (unsigned long)skippedShapePoints_);
    if (args_.results && skippedShapePoints_)
        KSDictionary::addSkippedShapePointCount(*args_.results, skippedShapePoints_);
    if (args_.results)
        KSDictionary::adjustImportResults(*args_.results);
    return true;
}

// A parent chain of the source that ends. Only the selected items need a
// look: below an item whose chain ends every chain ends too.
bool TRItemImportSession::parentChainEnds(uint64_t itemID) {
    std::set<uint64_t> chain;
    for (uint64_t id = itemID; id != 0 && !soundAncestors_.count(id);) {
        if (!chain.insert(id).second)
            return false;
        id = sdb_.queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT parent_id FROM t_item WHERE id = ?", id);
    }
    soundAncestors_.insert(chain.begin(), chain.end());
    return true;
}

bool TRItemImportSession::selectionIsATree() {
    std::vector<std::shared_ptr<TRUserItemTraversal>> nodes{args_.traversal};
    if (args_.traversal->itemID() == 0)
        nodes = args_.traversal->childTraversals();
    for (const auto& node : nodes) {
        uint64_t id = node->itemID();
        if (!TRUserDataDAO::itemTypeMayHaveSubitems(node->itemType()) || parentChainEnds(id))
            continue;
        KSLogError("The item %lu of the source is its own ancestor", (unsigned long)id);
        return failMissingRow(error_);
    }
    return true;
}

bool TRItemImportSession::readCurrentMaxima() {
    maxItemID_ = currentMaximum(target_, kItemSequence, "t_item");
    maxImageID_ = std::max(maxImageID_, currentMaximum(target_, kImageSequence, "t_image"));
    maxFileID_ = std::max(maxFileID_, currentMaximum(target_, kFileSequence, "t_file"));
    maxTagID_ = currentMaximum(target_, kTagSequence, "t_tag");
    maxLinkID_ = currentMaximum(target_, kLinkSequence, "t_link");
    maxTagOrder_ = target_.maxOrderIndexOfTable("t_tag");
    hasTopZOrder_ = tdb_.queryExist("SELECT 1 FROM t_tiled_map WHERE zorder >= 0 LIMIT 1");
    if (hasTopZOrder_)
        zorderShift_ = tdb_.queryLongLongWithDefaultValueSql(
            0, "SELECT ifnull(MAX(zorder), 0) FROM t_tiled_map");
    propertySequence_ = target_.sequenceOfID(kPropertySequence);
    baseOrder_[args_.categoryID] = target_.maxOrderIndexOfCategoryID(args_.categoryID);
    return true;
}

// The pictures of the new images go into the store's folder one by one; their
// journal entries are made and synced together first, instead of a folder
// sync per picture. The source's image count bounds the new image ids of the
// whole import, shortcut-target passes included: those journal nothing more.
bool TRItemImportSession::journalNewImageFiles() {
    const auto& folder = target_.dirManager();
    if (!intoSharedStore_ || sameStore_ || args_.nestedPass || !folder)
        return true;
    uint64_t count =
        sdb_.queryUnsignedIntegerWithDefaultValueSql(0, "SELECT COUNT(*) FROM t_image");
    if (count == 0 || maxImageID_ >= uint64_t(INT64_MAX) - count)
        return true;
    std::vector<std::string> paths;
    paths.reserve(count);
    for (uint64_t id = maxImageID_ + 1; id <= maxImageID_ + count; ++id)
        paths.push_back(TRUserDataDirManager::imageRelativeFilePathOfID(id));
    if (folder->journalNewRelativePaths(paths))
        return true;
    KSLogError("The journal of %lu new pictures could not be written", (unsigned long)count);
    KSSetError(error_, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                           TRUserDataDAOErrorDomain, TRUserDataDAOErrorFolderTransaction,
                           "The journal of the new pictures could not be written", std::nullopt));
    return false;
}

std::optional<std::string>
TRItemImportSession::guidForNewItem(uint64_t targetID,
                                    const std::optional<std::string>& sourceGUID) {
    // A GUID the target already holds cannot be stored twice (a package
    // imported again without matching): the copy gets one of its own.
    if (sourceGUID && !sourceGUID->empty()) {
        if (!targetMayHoldGUID(*sourceGUID))
            return sourceGUID;
        uint64_t holder = target_.itemIDOfGUID(sourceGUID);
        if (holder == 0 || holder == targetID)
            return sourceGUID;
    }
    return freshGUIDForID(targetID);
}

// A GUID the store makes for an item must not be one an item of the source
// brings (a package written on this device holds GUIDs of the same form):
// that item would lose its own, and with it every later match.
std::optional<std::string> TRItemImportSession::freshGUIDForID(uint64_t targetID) {
    std::optional<std::string> known = storeMadeGUIDWithoutLookUp(targetID);
    std::string base = known ? std::move(*known) : target_.itemGUIDFromID(targetID);
    // A row still waiting may hold it: asked again with the rows written.
    if (!known && deferredGUID(base)) {
        if (!writeDeferredItemRows())
            return std::nullopt;
        base = target_.itemGUIDFromID(targetID);
    }
    if (base.empty())
        return std::nullopt;
    // A source without any GUID (a scratch store of a file import) holds
    // none of them: asked once, not once per new item.
    if (!sameStore_ && !sourceHasGUIDs_)
        sourceHasGUIDs_ =
            source_.sqliteDB()->queryExist("SELECT 1 FROM t_item WHERE guid IS NOT NULL LIMIT 1");
    auto inSource = [&](const std::string& candidate) {
        return !sameStore_ && *sourceHasGUIDs_ && source_.existItemGUID(candidate);
    };
    auto taken = [&](const std::string& candidate) {
        uint64_t holder = target_.itemIDOfGUID(candidate);
        return (holder != 0 && holder != targetID) || inSource(candidate);
    };
    // Past the fixed ids the target holds no row of the base: the store has
    // just looked. A fixed id's GUID is given without looking.
    if (targetID > kLastFixedID && !inSource(base))
        return base;
    // The target is asked from here on: the waiting rows are written first.
    if (!writeDeferredItemRows())
        return std::nullopt;
    if (targetID <= kLastFixedID && !taken(base))
        return base;
    std::string guid;
    uint64_t counter = 2;
    do
        guid = KSFormat("%@_%@", base, counter++);
    while (taken(guid));
    return guid;
}

// ---- The walk ----

bool TRItemImportSession::importNode(const std::vector<KSTreeNode>& ancestors,
                                     const std::vector<uint64_t>& childIndexes,
                                     const TRUserItemTraversal& node) {
    uint64_t sourceID = node.itemID();
    // The kept reader leaves its row when the item is done.
    struct Release {
        TRItemRowReader* reader;
        ~Release() {
            if (reader)
                reader->release();
        }
    } release{itemReader_ && itemReader_->usable() ? &*itemReader_ : nullptr};
    std::optional<TRImportSourceRow> row;
    if (release.reader && release.reader->read(sourceID)) {
        row.emplace();
        row->reader = release.reader;
    } else if (auto values = firstRowOf(sdb_.executeQueryWithIDValueInTable(sourceID, "t_item"))) {
        row.emplace();
        row->dictionary = std::move(*values);
    }
    if (!row) {
        logFailedExpectation("[rsItem next]");
        KSLogError("No data exits in source with id %lu in t_item", (unsigned long)sourceID);
        return failMissingRow(error_);
    }
    auto itemType = uint32_t(unsignedColumn(*row, "type"));
    const bool offTheEarth = itemType == TRItemTypePlacemark && placesOffTheEarth_.count(sourceID);
    skippedPlaces_ += offTheEarth ? 1 : 0;
    if (itemType == TRItemTypeFeatureClassRule || offTheEarth) {
        advance();
        return true;
    }
    if (itemType == TRItemTypeFeatureClass) {
        bool ok = placeFeatureClass(sourceID, *row);
        advance();
        return ok;
    }
    // An item already brought along (a shortcut's target pulled in earlier).
    // The walk meets the source's ids mostly rising: an id past the map's
    // last is in no entry, and goes in at its end.
    IDMap& items = *maps_.items;
    bool pastLast = items.empty() || sourceID > items.rbegin()->first;
    if (!pastLast && items.count(sourceID)) {
        advance();
        return true;
    }
    // A selected item: every node above it is one the walk passes over.
    bool isRoot = std::all_of(ancestors.begin(), ancestors.end(), [](const KSTreeNode& ancestor) {
        auto parent = std::dynamic_pointer_cast<TRUserItemTraversal>(ancestor);
        return !parent || (parent->itemID() <= kLastFixedID && parent->itemID() != kBuiltInDataID);
    });
    uint32_t sourceParentType = 0;
    if (!ancestors.empty())
        if (auto parent = std::dynamic_pointer_cast<TRUserItemTraversal>(ancestors.back()))
            sourceParentType = parent->itemType();
    uint64_t position = childIndexes.empty() ? 0 : childIndexes.back();
    uint64_t sourceParentID = unsignedColumn(*row, "parent_id");

    uint64_t targetID = 0;
    std::optional<std::string> guid;
    uint64_t parentID = 0;
    int64_t orderIndex = 0;
    bool existing = false;
    if (!chooseTarget(sourceID, itemType, isRoot, sourceParentID, position, *row, &targetID, &guid,
                      &parentID, &orderIndex, &existing))
        return false;
    if (items.empty() || sourceID > items.rbegin()->first)
        items.emplace_hint(items.end(), sourceID, targetID);
    else
        items[sourceID] = targetID;

    bool deferProgress = false;
    if (!existing) {
        if (!insertItemRow(sourceID, itemType, isRoot, sourceParentType, std::move(*row), targetID,
                           guid, parentID, orderIndex, &deferProgress) ||
            !importDetailRows(sourceID, itemType, targetID) ||
            !importPropertyValues(sourceID, targetID) || !importTags(sourceID, targetID))
            return false;
    }
    if (!fixShortcutsWaitingFor(sourceID, targetID))
        return false;
    if (!deferProgress)
        advance();
    return true;
}

bool TRItemImportSession::placeFeatureClass(uint64_t sourceID, const TRImportSourceRow& row) {
    auto found = maps_.items->find(sourceID);
    if (found == maps_.items->end() || found->second == 0) {
        logFailedExpectation("currentItemID != TRItemIDInvalid");
        return true;
    }
    uint64_t classID = found->second;
    // A class merged into one of the same GUID stays where the user keeps it.
    if (handledClasses_.count(sourceID))
        return true;
    if (!writeDeferredItemRows())
        return false;
    uint64_t sourceParentID = unsignedColumn(row, "parent_id");
    int64_t sourceOrder = signedColumn(row, "order_idx");
    uint64_t parentID = target_.parentIDOfItemID(classID);
    auto baseOf = [&](uint64_t id) {
        auto base = baseOrder_.find(id);
        return base == baseOrder_.end() ? int64_t(0) : base->second;
    };
    if (sourceParentID == kUserRootID) {
        if (!tdb_.executeUpdateWithArguments(
                "UPDATE t_item SET order_idx = ? WHERE id = ?",
                platform::Array{platform::Value(baseOf(parentID) + sourceOrder),
                                platform::Value(classID)},
                error_))
            return false;
    } else if (auto parent = maps_.items->find(sourceParentID); parent != maps_.items->end()) {
        parentID = parent->second;
        if (!tdb_.executeUpdateWithArguments(
                "UPDATE t_item SET parent_id = ?, order_idx = ? WHERE id = ?",
                platform::Array{platform::Value(parentID),
                                platform::Value(baseOf(parentID) + sourceOrder),
                                platform::Value(classID)},
                error_))
            return false;
    }
    if (parentID == args_.categoryID && appendedRootItems_)
        appendedRoots_.push_back(classID);
    return true;
}

bool TRItemImportSession::chooseTarget(uint64_t sourceID, uint32_t itemType, bool isRoot,
                                       uint64_t sourceParentID, uint64_t position,
                                       const TRImportSourceRow& row, uint64_t* targetID,
                                       std::optional<std::string>* guid, uint64_t* parentID,
                                       int64_t* orderIndex, bool* existing) {
    platform::Value rowGUID = row["guid"];
    std::optional<std::string> sourceGUID;
    if (rowGUID.isString())
        sourceGUID = rowGUID.string();

    if (guidMatches_ && args_.syncWithGUID) {
        auto match = guidMatches_->find(sourceID);
        uint64_t matchedID =
            match != guidMatches_->end() && match->second ? match->second->itemID() : 0;
        // Two items of one GUID (a damaged package) would take over one item
        // twice, the second deleting what the first brought: only the first
        // is matched.
        if (matchedID != 0 && target_.itemTypeOfID(matchedID) == itemType &&
            takenOver_.insert(matchedID).second) {
            // Taking over looks at and deletes target rows.
            if (!writeDeferredItemRows())
                return false;
            *targetID = matchedID;
            *guid = target_.itemGUIDOfID(matchedID);
            if (!*guid || (*guid)->empty())
                *guid = guidForNewItem(matchedID, sourceGUID);
            *existing = matchedID <= kLastFixedID && target_.existItemOfID(matchedID);
            return takeOverMatchedItem(sourceID, matchedID, itemType, isRoot, sourceParentID, row,
                                       parentID, orderIndex);
        }
    }
    if (sourceID == kBuiltInDataID) {
        *targetID = kBuiltInDataID;
        *guid = sourceGUID;
        *existing = target_.existItemOfID(kBuiltInDataID);
        *parentID = sourceParentID;
        *orderIndex = signedColumn(row, "order_idx");
        return true;
    }
    *targetID = ++maxItemID_;
    if (sourceGUID && !sameStore_ && !writeDeferredItemRowsHolding(*sourceGUID))
        return false;
    *guid = sameStore_ ? guidForNewItem(*targetID, std::nullopt)
                       : guidForNewItem(*targetID, sourceGUID);
    if (itemRowsFailed_)
        return false;
    if (isRoot) {
        *parentID = args_.categoryID;
    } else if (auto parent = maps_.items->find(sourceParentID); parent != maps_.items->end()) {
        *parentID = parent->second;
    } else {
        logFailedExpectation("parentID != TRItemIDInvalid");
        *parentID = args_.categoryID;
    }
    auto base = baseOrder_.find(*parentID);
    *orderIndex = (base == baseOrder_.end() ? 0 : base->second) + int64_t(position) + 1;
    if (appendedRootItems_ && (isRoot || *parentID == args_.categoryID))
        appendedRoots_.push_back(*targetID);
    return true;
}

bool TRItemImportSession::takeOverMatchedItem(uint64_t sourceID, uint64_t matchedID,
                                              uint32_t itemType, bool isRoot,
                                              uint64_t sourceParentID, const TRImportSourceRow& row,
                                              uint64_t* parentID, int64_t* orderIndex) {
    if (isRoot || sourceID == kBuiltInDataID) {
        // A selected item stays where the user put it.
        auto place = firstRowOf(
            tdb_.executeQuery("SELECT parent_id, order_idx FROM t_item WHERE id = ?", matchedID));
        *parentID = place ? unsignedColumn(*place, "parent_id") : args_.categoryID;
        *orderIndex = place ? signedColumn(*place, "order_idx") : 0;
    } else {
        auto parent = maps_.items->find(sourceParentID);
        *parentID = parent != maps_.items->end() ? parent->second : args_.categoryID;
        *orderIndex = signedColumn(row, "order_idx");
    }
    // New sub-items follow the ones the item keeps.
    if (TRItemTypeMayHaveSubitems(itemType))
        baseOrder_[matchedID] = target_.maxOrderIndexOfCategoryID(matchedID);
    if (TRItemTypeMayHaveSubitems(itemType)) {
        if (!target_.clearItemBaseDataOfID(matchedID, error_))
            return false;
    } else {
        platform::IndexSet willBeUpdated{matchedID};
        platform::IndexSet deleted;
        auto traversal = TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(
            {matchedID}, target_.shared_from_this());
        if (!target_
                 .deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
                     traversal, nullptr, &willBeUpdated, &deleted, nullptr,
                     hideFromMapItemIDs_.get(), args_.quit, error_))
            return false;
        if (deletedItemIDs_)
            deletedItemIDs_->insert(deleted.begin(), deleted.end());
        deleted.erase(matchedID);
        if (!deleted.empty())
            for (auto it = guidMatches_->begin(); it != guidMatches_->end();)
                it = it->second && deleted.count(it->second->itemID()) ? guidMatches_->erase(it)
                                                                       : std::next(it);
    }
    if (updatedItemIDs_)
        updatedItemIDs_->insert(matchedID);
    return true;
}

bool TRItemImportSession::insertItemRow(uint64_t sourceID, uint32_t itemType, bool isRoot,
                                        uint32_t sourceParentType, TRImportSourceRow row,
                                        uint64_t targetID, const std::optional<std::string>& guid,
                                        uint64_t parentID, int64_t orderIndex,
                                        bool* deferProgress) {
    platform::Value shortcut;
    if (uint64_t sourceTarget = unsignedColumn(row, "shortcut_id")) {
        if (sameStore_)
            shortcut = platform::Value(sourceTarget);
        else if (!shortcutReachesAnItem(sourceID)) {
            // Waits for an item that never comes, so the shortcut goes.
            shortcutFixups_[targetID] = 0;
            *deferProgress = true;
        } else if (auto found = maps_.items->find(sourceTarget); found != maps_.items->end())
            shortcut = platform::Value(found->second);
        else {
            shortcutFixups_[targetID] = sourceTarget;
            *deferProgress = true;
        }
    }
    platform::Value image = integerOrNull(row["image_id"]);
    if (uint64_t sourceImageID = unsignedColumn(row, "image_id")) {
        uint64_t imageID = 0;
        if (!importImage(sourceImageID, &imageID))
            return false;
        image = idOrNull(imageID);
    }
    platform::Value icon = integerOrNull(row["icon_id"]);
    if (uint64_t sourceIconID = unsignedColumn(row, "icon_id")) {
        uint64_t iconID = 0;
        if (!importIcon(sourceIconID, &iconID))
            return false;
        icon = idOrNull(iconID);
        if (singleRoot_ && isRoot && args_.rootIconTo && !rootIconHandedBack_)
            handBackRootIcon(sourceIconID, iconID);
    }
    platform::Value showOnMap;
    if (TRUserItemTypeSupportShowOnMap(itemType) &&
        (isRoot || TRItemTypeIsCategory(sourceParentType))) {
        if (args_.visibility == 0 || args_.visibility == 1)
            showOnMap = platform::Value(int64_t(args_.visibility));
        else
            showOnMap = row["show_on_map"];
    }
    if (showOnMapItems_ && !showOnMap.isNull() && showOnMap.int64Value() != 0)
        shown_.insert(targetID);
    platform::Value featureClass;
    if (uint64_t sourceClassID = unsignedColumn(row, "feature_class_id")) {
        if (sameStore_)
            featureClass = platform::Value(sourceClassID);
        else if (auto found = maps_.items->find(sourceClassID); found != maps_.items->end())
            featureClass = idOrNull(found->second);
        else
            logFailedExpectation("currentFeatureClassID != TRItemIDInvalid");
    }
    // In the order of kSetItemColumns.
    std::array<platform::Value, kSetItemColumns.size()> set = {
        platform::Value(targetID),
        guid ? platform::Value(*guid) : platform::Value(),
        platform::Value(parentID),
        platform::Value(orderIndex),
        shortcut,
        icon,
        image,
        showOnMap,
        featureClass,
    };
    if (row.reader) {
        // A shown placemark keeps what it wrote, to be made into the shown
        // item without reading its rows back.
        std::optional<TRHeldPlacemarkRows> held;
        if (itemType == TRItemTypePlacemark && shown_.count(targetID)) {
            // Held from the rows the copy by set writes, when it writes this one.
            if (heldBySet_ && itemsBySet_) {
                if (heldPending_.empty() || heldPending_.back() < targetID)
                    heldPending_.push_back(targetID);
            } else {
                held = heldPlacemarkRows(*row.reader, set);
            }
        }
        if (itemsBySet_ ? !deferItemRow(sourceID, set)
                        : !insertItemRowFromReader(tdb_, *row.reader, set, error_))
            return false;
        itemDeferred_ = itemsBySet_;
        // Kept in id order: an id below the last (an item taken over) is
        // read back.
        if (held && (heldShown_.empty() || heldShown_.back().id < targetID))
            heldShown_.push_back(std::move(*held));
        return true;
    }
    itemDeferred_ = false;
    if (itemsBySet_ && guid)
        importedGUIDs_.insert(hashOfGUID(*guid));
    for (size_t i = 0; i < set.size(); ++i)
        row.dictionary[kSetItemColumns[i]] = std::move(set[i]);
    return insertItemRowValues(tdb_, row.dictionary, error_);
}

void TRItemImportSession::handBackRootIcon(uint64_t sourceIconID, uint64_t targetIconID) {
    std::shared_ptr<TRUserImage> image = target_.userImageOfID(targetIconID);
    if (!image)
        return;
    // Exported into a package, the icon's file stays with the source.
    if (!image->image() && source_.dirManager())
        image->setImage(source_.dirManager()->imageOfIDScale(sourceIconID, 1.0));
    *args_.rootIconTo = image;
    rootIconHandedBack_ = true;
}

bool TRItemImportSession::importDetailRows(uint64_t sourceID, uint32_t itemType,
                                           uint64_t targetID) {
    // The item being imported is the last one held, if any.
    TRHeldPlacemarkRows* held =
        !heldShown_.empty() && heldShown_.back().id == targetID ? &heldShown_.back() : nullptr;
    auto copyRow = [&](const char* table) {
        if (detailCopier_) {
            TRDetailRowCopier::ColumnSeen seen;
            unsigned placeColumns = 0;
            bool placeHeld = held && std::strcmp(table, "t_place") == 0;
            if (placeHeld)
                seen = [&](std::string_view column, sqlite3_value* value) {
                    placeHeld =
                        placeHeld && TRHeldPlaceColumn(held->place, column, value, &placeColumns);
                };
            auto copied = detailCopier_->copyRow(table, sourceID, targetID, error_, seen);
            if (placeHeld && copied == TRDetailRowCopier::Result::Copied &&
                placeColumns == TRHeldPlaceAllColumns) {
                held = nullptr;
                return true;
            }
            if (copied != TRDetailRowCopier::Result::NotCopied)
                return copied == TRDetailRowCopier::Result::Copied;
        }
        return target_.importRowOfTableFromDAOIdColumnIdValueIdNewValue(table, source_, "item_id",
                                                                        sourceID, targetID, error_);
    };
    // A held placemark whose place row was not held as written is read back.
    struct ForgetUnheld {
        HeldRowList& rows;
        TRHeldPlacemarkRows*& held;
        ~ForgetUnheld() {
            if (held)
                rows.pop_back();
        }
    } forgetUnheld{heldShown_, held};
    auto shiftZOrder = [&]() {
        int64_t zorder = sdb_.queryLongLongWithDefaultValueSql(
            1, "SELECT ifnull(zorder, 1) FROM t_tiled_map WHERE item_id = ?", sourceID);
        if (zorder < 0)
            return true;
        int64_t shifted = zorder + zorderShift_;
        // An order equal to the target's top map would leave which of the
        // two is drawn on top to chance: the imported one goes above.
        if (hasTopZOrder_ && shifted == zorderShift_)
            ++shifted;
        return tdb_.executeUpdateWithArguments(
            "UPDATE t_tiled_map SET zorder = ? WHERE item_id = ?",
            platform::Array{platform::Value(shifted), platform::Value(targetID)}, error_);
    };
    if (itemType == TRItemTypePlacemark && placesBySet_) {
        deferredPlaces_.emplace_back(sourceID, targetID);
        if (held)
            heldAwaitingPlace_.push_back(targetID);
        held = nullptr;
        return true;
    }
    if (shapesBySet_ && hasShapeRow(itemType)) {
        deferredShapes_.emplace_back(sourceID, targetID);
        return true;
    }
    if (hasShapeRow(itemType))
        return copyRow("t_shape") && keepShapePointsOnTheEarth(targetID);
    switch (itemType) {
    case TRItemTypePlacemark:
    case TRItemTypeDirectionSegment:
    case TRItemTypeDirectionStep:
        return copyRow("t_place");
    case TRItemTypeTextOverlay:
        return copyRow("t_text_overlay");
    case TRItemTypeImageOverlay:
    case TRItemTypeOnlineTiledMap:
        return copyRow("t_tiled_map") && shiftZOrder();
    case TRItemTypeOfflineTiledMap:
        return copyRow("t_tiled_map") && shiftZOrder() && importItemDataFile(sourceID, targetID);
    case TRItemTypeDownloadTiledMap:
        return copyRow("t_tiled_map") && copyRow("t_tiled_map_download_info") && shiftZOrder() &&
               importItemDataFile(sourceID, targetID);
    case TRItemTypeDataTableItem:
        return importItemDataFile(sourceID, targetID);
    default:
        return true;
    }
}

bool TRItemImportSession::importItemDataFile(uint64_t sourceID, uint64_t targetID) {
    std::string relativePath = TRUserDataDirManager::itemRelativeFilePathOfID(sourceID);
    if (args_.onImportRelativeFile && !args_.onImportRelativeFile(relativePath, error_))
        return false;
    const auto& sourceFolder = source_.dirManager();
    if (!sourceFolder)
        return true;
    std::string path = sourceFolder->itemFilePathOfID(sourceID);
    // A map still downloading, or a package without the file: the item
    // comes without its data rather than stopping the import.
    if (!KSFileExistAtPath(path)) {
        KSLog("No item file of %lu to import", (unsigned long)sourceID);
        return true;
    }
    if (intoSharedStore_ || sameStore_) {
        if (!target_.dirManager())
            return true;
        bool sourceIsShared = &source_ == TRUserDataDAO::sharedDAO().get();
        return target_.dirManager()->addItemOfIDWithFilePathDeleteSourceOnProgressQuit(
            targetID, path, !sourceIsShared, nullptr, args_.quit, error_);
    }
    if (!args_.onRelativeFile)
        return true;
    return args_.onRelativeFile(path, TRUserDataDirManager::itemRelativeFilePathOfID(targetID),
                                error_);
}

TRPropertyValueType TRItemImportSession::valueTypeOfProperty(TRUserDataDAO& dao,
                                                             uint64_t propertyID) {
    std::map<uint64_t, TRPropertyValueType>& known =
        &dao == &source_ ? sourceValueTypes_ : targetValueTypes_;
    if (auto found = known.find(propertyID); found != known.end())
        return found->second;
    auto valueType = TRPropertyValueType(dao.sqliteDB()->queryIntWithDefaultValueSql(
        TRPropertyValueTypeText, "SELECT ifnull(value_type, 1) FROM t_property WHERE id = ?",
        propertyID));
    known[propertyID] = valueType;
    return valueType;
}

// The target's property of a source value's property: NO when the target
// has none (the value is then left out, with a log line).
bool TRItemImportSession::targetPropertyOfValue(uint64_t sourceID, uint64_t* propertyID,
                                                TRPropertyValueType* valueType) {
    *valueType = TRPropertyValueTypeText;
    // No property (NULL or a text where the id belongs): the value would
    // belong to none.
    if (*propertyID == 0) {
        KSLogError("No property for a value of item %lu", (unsigned long)sourceID);
        return false;
    }
    if (*propertyID <= kLastFixedID)
        return true;
    *valueType = valueTypeOfProperty(source_, *propertyID);
    if (sameStore_)
        return true;
    auto found = maps_.properties->find(*propertyID);
    // Written under another id, the value would belong to a property it was
    // never a value of.
    if (found == maps_.properties->end() || found->second <= kLastFixedID) {
        logFailedExpectation("currentPropertyID > TR_USER_DATA_RESERVED_ID_COUNT");
        KSLogError("No property in the target for property %lu of item %lu",
                   (unsigned long)*propertyID, (unsigned long)sourceID);
        return false;
    }
    *propertyID = found->second;
    return true;
}

// A property whose values a copy by set may take: one that targetProperty-
// OfValue keeps or maps and whose values are stored as the source holds them
// (not naming a file or photo), and not the time zone, whose values make a
// held placemark be read back.
bool TRItemImportSession::valuePropertyCopiesBySet(uint64_t sourcePropertyID,
                                                   uint64_t* targetPropertyID) {
    if (sourcePropertyID == 0 || sourcePropertyID == TRSystemPropertyIDTimeZoneOffset)
        return false;
    if (sourcePropertyID <= kLastFixedID) {
        *targetPropertyID = sourcePropertyID;
        return true;
    }
    TRPropertyValueType valueType = valueTypeOfProperty(source_, sourcePropertyID);
    if (valueType == TRPropertyValueTypeFile || valueType == TRPropertyValueTypePhoto)
        return false;
    auto found = maps_.properties->find(sourcePropertyID);
    if (found == maps_.properties->end() || found->second <= kLastFixedID)
        return false;
    *targetPropertyID = found->second;
    return true;
}

// A value as the target stores it: an empty one as NULL, a photo or file
// naming the attachment brought along (or nothing when that failed).
platform::Value TRItemImportSession::targetValue(platform::Value value,
                                                 TRPropertyValueType valueType) {
    std::optional<platform::Bytes> bytes = bytesOfValue(value);
    if (bytes && bytes->empty())
        return platform::Value();
    if (!bytes || (valueType != TRPropertyValueTypeFile && valueType != TRPropertyValueTypePhoto))
        return value;
    bool isFile = valueType == TRPropertyValueTypeFile;
    std::optional<DTValue> decoded =
        DTValue::valueFromCustomPropertyBlobOfPropertyValueType(DTBytesView(*bytes), valueType);
    uint64_t sourceAttachment = !decoded ? 0
                                : isFile ? TRPropertyRelationItem::fileIDFromValue(&*decoded)
                                         : TRPropertyRelationItem::imageIDFromValue(&*decoded);
    if (sourceAttachment == 0)
        return value;
    uint64_t attachment = importValueAttachment(isFile, sourceAttachment);
    DTValue translated = isFile ? TRPropertyRelationItem::valueOfFileID(attachment)
                                : TRPropertyRelationItem::valueOfImageID(attachment);
    std::optional<platform::Bytes> blob = translated.propertyValueBlob();
    return attachment != 0 && blob ? platform::Value(*blob) : platform::Value();
}

bool TRItemImportSession::importPropertyValues(uint64_t sourceID, uint64_t targetID) {
    if (!sourceHasValues_)
        return true;
    // The values of a waiting item go with its row, but those of
    // properties the copy by set leaves.
    if (valuesBySet_ && itemDeferred_ && !valuesOutsideSet_)
        return true;
    if (valueReader_ && valueReader_->usable())
        return importPropertyValuesThroughReader(sourceID, targetID);
    std::vector<platform::Dictionary> rows =
        rowsOf(sdb_.executeQueryWithIDValueIdColumnInTable(sourceID, "item_id", "t_property_lkp"));
    for (platform::Dictionary& row : rows) {
        if (quitRequested())
            return false;
        uint64_t propertyID = unsignedColumn(row, "property_id");
        TRPropertyValueType valueType = TRPropertyValueTypeText;
        if (!targetPropertyOfValue(sourceID, &propertyID, &valueType))
            continue;
        forgetHeldRowsOfZone(targetID, propertyID);
        platform::Value value = targetValue(row["value"], valueType);
        if (quitRequested())
            return false;
        row["item_id"] = platform::Value(targetID);
        row["property_id"] = platform::Value(propertyID);
        row["value"] = value;
        if (!insertLookupRow(tdb_, "t_property_lkp", kValueColumns, kInsertValueRow, row, error_))
            return false;
    }
    return true;
}

// The same rows read through the kept reader: a value that stays as the
// source holds it is bound as it is stored.
bool TRItemImportSession::importPropertyValuesThroughReader(uint64_t sourceID, uint64_t targetID) {
    TRItemRowReader& reader = *valueReader_;
    constexpr size_t kPropertyColumn = 1;
    constexpr size_t kValueColumn = 2;
    struct Release {
        TRItemRowReader& reader;
        ~Release() { reader.release(); }
    } release{reader};
    for (bool onRow = reader.read(sourceID); onRow; onRow = reader.next()) {
        if (quitRequested())
            return false;
        platform::Value property = reader.value(kPropertyColumn);
        uint64_t propertyID = property.isNull() ? 0 : property.uint64Value();
        if (valuesBySet_ && itemDeferred_ &&
            sqlite3_value_type(const_cast<sqlite3_value*>(reader.raw(kPropertyColumn))) ==
                SQLITE_INTEGER &&
            valuePropertiesBySet_.count(propertyID))
            continue;
        TRPropertyValueType valueType = TRPropertyValueTypeText;
        if (!targetPropertyOfValue(sourceID, &propertyID, &valueType))
            continue;
        forgetHeldRowsOfZone(targetID, propertyID);
        const sqlite3_value* raw = reader.raw(kValueColumn);
        int storedType = sqlite3_value_type(const_cast<sqlite3_value*>(raw));
        bool hasBytes = storedType == SQLITE_TEXT || storedType == SQLITE_BLOB;
        bool asStored = !hasBytes || (sqlite3_value_bytes(const_cast<sqlite3_value*>(raw)) > 0 &&
                                      valueType != TRPropertyValueTypeFile &&
                                      valueType != TRPropertyValueTypePhoto);
        platform::Value value;
        if (!asStored) {
            value = targetValue(reader.value(kValueColumn), valueType);
            if (quitRequested())
                return false;
        }
        TRRowStatement insert(tdb_, kInsertValueRow, error_);
        if (!insert)
            return false;
        insert.bindUInt64(1, targetID);
        insert.bindUInt64(2, propertyID);
        if (asStored)
            insert.bindColumnValue(3, raw);
        else
            bindAsStored(insert, 3, value);
        if (!insert.step(error_))
            return false;
    }
    // A source the walk could not read to its end is not imported as if
    // the item had no more values.
    if (reader.failed()) {
        KSLogError("Can not read the values of source item %lu", (unsigned long)sourceID);
        return failMissingRow(error_);
    }
    return true;
}

bool TRItemImportSession::targetTagOfSourceTag(uint64_t sourceTagID, uint64_t* targetTagID,
                                               bool* skip) {
    std::optional<platform::Dictionary> tag =
        firstRowOf(sdb_.executeQueryWithIDValueInTable(sourceTagID, "t_tag"));
    if (!tag) {
        logFailedExpectation("[rsTag next]");
        KSLogError("No data exits in source for tag with id %lu", (unsigned long)sourceTagID);
        return failMissingRow(error_);
    }
    std::string text = (*tag)["tag"].isString() ? (*tag)["tag"].string() : std::string();
    if (text.empty()) {
        logFailedExpectation("tag && tag.length");
        *skip = true;
        return true;
    }
    if (uint64_t existing = target_.tagIDOfTagNamed(text)) {
        *targetTagID = existing;
    } else {
        *targetTagID = ++maxTagID_;
        (*tag)["id"] = platform::Value(*targetTagID);
        (*tag)["order_idx"] = platform::Value(++maxTagOrder_);
        if (!tdb_.executeInsertIntoTableWithValues("t_tag", *tag, error_))
            return false;
    }
    (*maps_.tags)[sourceTagID] = *targetTagID;
    return true;
}

bool TRItemImportSession::importTags(uint64_t sourceID, uint64_t targetID) {
    if (!sourceHasTags_)
        return true;
    std::vector<platform::Dictionary> rows =
        rowsOf(sdb_.executeQueryWithIDValueIdColumnInTable(sourceID, "item_id", "t_tag_lkp"));
    for (platform::Dictionary& row : rows) {
        if (quitRequested())
            return false;
        uint64_t tagID = unsignedColumn(row, "tag_id");
        if (tagID > kLastFixedID && !sameStore_) {
            if (auto found = maps_.tags->find(tagID); found != maps_.tags->end()) {
                tagID = found->second;
            } else {
                bool skip = false;
                uint64_t sourceTagID = tagID;
                if (!targetTagOfSourceTag(sourceTagID, &tagID, &skip))
                    return false;
                if (skip)
                    continue;
            }
        }
        row["item_id"] = platform::Value(targetID);
        row["tag_id"] = platform::Value(tagID);
        if (!insertLookupRow(tdb_, "t_tag_lkp", kTagLinkColumns, kInsertTagLinkRow, row, error_))
            return false;
    }
    return true;
}

bool TRItemImportSession::fixShortcutsWaitingFor(uint64_t sourceID, uint64_t targetID) {
    for (auto it = shortcutFixups_.begin(); it != shortcutFixups_.end();) {
        if (it->second != sourceID) {
            ++it;
            continue;
        }
        if (!writeDeferredItemRows())
            return false;
        if (!tdb_.executeUpdateWithArguments(
                "UPDATE t_item SET shortcut_id = ? WHERE id = ?",
                platform::Array{platform::Value(targetID), platform::Value(it->first)}, error_))
            return false;
        it = shortcutFixups_.erase(it);
        advance();
    }
    return true;
}

// ---- After the walk ----

bool TRItemImportSession::importLinks() {
    // A link comes along when both its ends did; each source link once.
    std::vector<platform::Dictionary> links =
        rowsOf(sdb_.executeQuery("SELECT id, type, from_item_id, to_item_id FROM t_link"));
    for (const platform::Dictionary& link : links) {
        if (quitRequested())
            return false;
        uint64_t linkID = unsignedColumn(link, "id");
        if (maps_.links->count(linkID))
            continue;
        auto from = maps_.items->find(unsignedColumn(link, "from_item_id"));
        auto to = maps_.items->find(unsignedColumn(link, "to_item_id"));
        if (from == maps_.items->end() || to == maps_.items->end())
            continue;
        if (from->first == 0 || to->first == 0) {
            logFailedExpectation("itemID != TRItemIDInvalid");
            continue;
        }
        if (from->second == 0 || to->second == 0) {
            logFailedExpectation("currentItemID != TRItemIDInvalid");
            continue;
        }
        uint64_t type = unsignedColumn(link, "type");
        if (type == 0 && link.at("type").isNull())
            type = 1;
        uint64_t targetLinkID = tdb_.queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_link WHERE type = ? AND from_item_id = ? AND to_item_id = ?", type,
            from->second, to->second);
        if (targetLinkID == 0) {
            targetLinkID = ++maxLinkID_;
            if (!tdb_.executeUpdateWithArguments(
                    "INSERT INTO t_link (id, type, from_item_id, to_item_id) VALUES (?, ?, ?, ?)",
                    platform::Array{platform::Value(targetLinkID), platform::Value(type),
                                    platform::Value(from->second), platform::Value(to->second)},
                    error_))
                return false;
        }
        (*maps_.links)[linkID] = targetLinkID;
    }
    return true;
}

bool TRItemImportSession::writeSequences() {
    // Row ids are signed 64-bit: ids handed out past the largest came back
    // negative, and the transaction around the import takes them back.
    for (auto [sequenceID, maximum] : {std::pair<uint32_t, uint64_t>{kItemSequence, maxItemID_},
                                       {kImageSequence, maxImageID_},
                                       {kFileSequence, maxFileID_},
                                       {kTagSequence, maxTagID_},
                                       {kLinkSequence, maxLinkID_}}) {
        if (maximum < uint64_t(INT64_MAX))
            continue;
        KSLogError("Sequence %u has no id left to hand out (largest id %llu)", sequenceID,
                   (unsigned long long)maximum);
        KSSetError(error_, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                               TRUserDataDAOErrorDomain, TRUserDataDAOErrorSequenceExhausted,
                               KSFormat("No id is left in sequence %u", sequenceID), std::nullopt));
        return false;
    }
    return target_.setSequenceOfID(maxItemID_ + 1, kItemSequence, error_) &&
           target_.setSequenceOfID(maxImageID_ + 1, kImageSequence, error_) &&
           target_.setSequenceOfID(maxFileID_ + 1, kFileSequence, error_) &&
           target_.setSequenceOfID(maxTagID_ + 1, kTagSequence, error_) &&
           target_.setSequenceOfID(maxLinkID_ + 1, kLinkSequence, error_) &&
           target_.setSequenceOfID(propertySequence_, kPropertySequence, error_);
}

// Targets come along pass after pass rather than by a pass inside a pass: a
// chain of shortcuts, each to an item outside everything imported so far,
// would otherwise nest one import per link.
bool TRItemImportSession::importShortcutTargets() {
    std::set<uint64_t> tried;
    for (;;) {
        std::vector<uint64_t> targetIDs;
        for (const auto& [shortcutID, sourceTarget] : shortcutFixups_) {
            if (maps_.items->count(sourceTarget) || !tried.insert(sourceTarget).second)
                continue;
            // A target the source no longer holds, or one that is its own
            // ancestor, cannot come along.
            if (source_.existItemOfID(sourceTarget) && parentChainEnds(sourceTarget))
                targetIDs.push_back(sourceTarget);
        }
        if (targetIDs.empty())
            break;
        if (!importShortcutTargetsPass(targetIDs))
            return false;
    }
    for (const auto& [shortcutID, sourceTarget] : shortcutFixups_) {
        if (quitRequested())
            return false;
        auto found = maps_.items->find(sourceTarget);
        if (found != maps_.items->end() && found->second != 0) {
            if (!tdb_.executeUpdateWithArguments(
                    "UPDATE t_item SET shortcut_id = ? WHERE id = ?",
                    platform::Array{platform::Value(found->second), platform::Value(shortcutID)},
                    error_))
                return false;
        } else {
            // A shortcut to nothing would be an item no screen can open.
            logFailedExpectation("currentShortcutID != TRItemIDInvalid");
            for (const char* sql :
                 {"DELETE FROM t_property_lkp WHERE item_id = ?",
                  "DELETE FROM t_tag_lkp WHERE item_id = ?", "DELETE FROM t_item WHERE id = ?"})
                if (!tdb_.executeUpdateWithArguments(
                        sql, platform::Array{platform::Value(shortcutID)}, error_))
                    return false;
            forgetDeletedShortcut(shortcutID);
        }
        // A shortcut a later pass brought was never counted.
        if (!uncountedFixups_.count(shortcutID))
            advance();
    }
    shortcutFixups_.clear();
    uncountedFixups_.clear();
    return true;
}

// Whether following the shortcuts from this one of the source ends at an
// item that is no shortcut. A loop of shortcuts, or one to a missing row,
// would be stored as a shortcut that no reader can resolve.
bool TRItemImportSession::shortcutReachesAnItem(uint64_t sourceID) {
    std::set<uint64_t> followed;
    for (uint64_t id = sourceID; followed.insert(id).second;) {
        std::optional<platform::Dictionary> row = firstRowOf(sdb_.executeQuery(
            "SELECT ifnull(shortcut_id, 0) AS target FROM t_item WHERE id = ?", id));
        if (!row)
            return false;
        id = unsignedColumn(*row, "target");
        if (id == 0)
            return true;
    }
    return false;
}

// A later pass may already have reported the shortcut it brought.
void TRItemImportSession::forgetDeletedShortcut(uint64_t shortcutID) {
    shown_.erase(shortcutID);
    appendedRoots_.erase(std::remove(appendedRoots_.begin(), appendedRoots_.end(), shortcutID),
                         appendedRoots_.end());
    auto isShortcut = [&](const std::shared_ptr<TRItem>& item) {
        return item && item->itemID() == shortcutID;
    };
    for (const auto& list : {showOnMapItems_, appendedRootItems_})
        if (list)
            list->erase(std::remove_if(list->begin(), list->end(), isShortcut), list->end());
}

bool TRItemImportSession::importShortcutTargetsPass(const std::vector<uint64_t>& targetIDs) {
    Arguments pass = args_;
    pass.traversal = TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(
        targetIDs, source_.shared_from_this());
    pass.progress = nullptr;
    pass.guidMatchedItems = guidMatches_ ? &*guidMatches_ : nullptr;
    bool wantsRootIcon = args_.rootIconTo && !rootIconHandedBack_ && !*args_.rootIconTo;
    pass.rootIconTo = wantsRootIcon ? args_.rootIconTo : nullptr;
    pass.nestedPass = true;
    TRItemImportSession session(target_, source_, std::move(pass), maps_, error_);
    if (!session.run())
        return false;
    for (const auto& [shortcutID, sourceTarget] : session.shortcutFixups_) {
        shortcutFixups_[shortcutID] = sourceTarget;
        uncountedFixups_.insert(shortcutID);
    }
    return true;
}

// ---- The store's operations ----

bool TRUserDataDAO::
    importItemsWithTraversalFromDAOToCategoryOfIDSyncWithGUIDVisibilityReplaceExistIconOnProgressOnRelativeFileOnImportRelativeFileGUIDMatchedItemIDsRelativeItemIDsToDictionaryRelativeIconIDsToDictionaryRelativeImageIDsToDictionaryRelativeFileIDsToDictionaryRelativeTagIDsToDictionaryRelativePropertyIDsToDictionaryRelativeLinkIDsToDictionaryResultsAddToRootIconToQuit(
        const std::shared_ptr<TRUserItemTraversal>& traversal, TRUserDataDAO& sourceDAO,
        uint64_t categoryID, bool syncWithGUID, uint16_t visibility, bool replaceExistIcon,
        const KSProgressBlock& progress, const ExportRelativeFileBlock& onRelativeFile,
        const ImportRelativeFileBlock& onImportRelativeFile,
        const std::map<uint64_t, std::shared_ptr<TRItem>>* guidMatchedItems, IDMap* relativeItemIDs,
        IDMap* relativeIconIDs, IDMap* relativeImageIDs, IDMap* relativeFileIDs,
        IDMap* relativeTagIDs, IDMap* relativePropertyIDs, IDMap* relativeLinkIDs,
        platform::Dictionary* results, std::shared_ptr<TRUserImage>* rootIconTo,
        const KSQuitFlag* quit, KSError* error) {
    if (!KSExpect(m_sqliteDB && sourceDAO.sqliteDB()))
        return false;
    IDMap items, icons, images, files, tags, properties, links;
    TRItemImportSession::Maps maps{
        relativeItemIDs ? relativeItemIDs : &items,
        relativeIconIDs ? relativeIconIDs : &icons,
        relativeImageIDs ? relativeImageIDs : &images,
        relativeFileIDs ? relativeFileIDs : &files,
        relativeTagIDs ? relativeTagIDs : &tags,
        relativePropertyIDs ? relativePropertyIDs : &properties,
        relativeLinkIDs ? relativeLinkIDs : &links,
    };
    TRItemImportSession::Arguments arguments;
    arguments.traversal = traversal;
    arguments.categoryID = categoryID;
    arguments.syncWithGUID = syncWithGUID;
    arguments.visibility = visibility;
    arguments.replaceExistIcon = replaceExistIcon;
    arguments.progress = progress;
    arguments.onRelativeFile = onRelativeFile;
    arguments.onImportRelativeFile = onImportRelativeFile;
    arguments.guidMatchedItems = guidMatchedItems;
    arguments.results = results;
    arguments.rootIconTo = rootIconTo;
    arguments.quit = quit;
    TRItemImportSession session(*this, sourceDAO, std::move(arguments), maps, error);
    return session.run();
}

bool TRUserDataDAO::
    importItemsWithTraversalFromDAOToCategoryOfIDVisibilityReplaceExistIconOnProgressOnRelativeFileResultsAddToRootIconToQuit(
        const std::shared_ptr<TRUserItemTraversal>& traversal, TRUserDataDAO& sourceDAO,
        uint64_t categoryID, uint16_t visibility, bool replaceExistIcon,
        const KSProgressBlock& progress, const ExportRelativeFileBlock& onRelativeFile,
        platform::Dictionary* results, std::shared_ptr<TRUserImage>* rootIconTo,
        const KSQuitFlag* quit, KSError* error) {
    return importItemsWithTraversalFromDAOToCategoryOfIDSyncWithGUIDVisibilityReplaceExistIconOnProgressOnRelativeFileOnImportRelativeFileGUIDMatchedItemIDsRelativeItemIDsToDictionaryRelativeIconIDsToDictionaryRelativeImageIDsToDictionaryRelativeFileIDsToDictionaryRelativeTagIDsToDictionaryRelativePropertyIDsToDictionaryRelativeLinkIDsToDictionaryResultsAddToRootIconToQuit(
        traversal, sourceDAO, categoryID, false, visibility, replaceExistIcon, progress,
        onRelativeFile, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, results, rootIconTo, quit, error);
}
