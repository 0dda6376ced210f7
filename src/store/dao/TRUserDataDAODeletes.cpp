// Deleting items: an item's row with everything that hangs on it, and trees
// of items children first. Photos and files that were property values are
// collected and deleted at the end, when no remaining value names them.
// Effects outside the store (the edit-menu setting, tile caches) wait for
// the commit, so a rolled-back delete leaves them as they were.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "foundation/collections/KSTreeTraversal.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/settings/TRSettingsDAO.h"
#include "store/traversal/TRUserItemTraversal.h"

using namespace TRUserDataDAOQueries;

namespace {

// Ids up to this one are the store's own fixed rows (the user root, drop
// pins, search results, built-in data).
constexpr uint64_t kMaxFixedItemID = 10000;
// An icon of this type goes with its item without a check for other users, whereas a thumbnail is
// checked first and an icon of another type stays.
constexpr uint8_t kImageTypePrivateIcon = 5;
constexpr uint8_t kImageTypeThumbnail = 7;

// Photo and file values of an item in one query (a type given twice asks
// for that type only).
constexpr std::string_view kValuesOfValueTypes =
    "SELECT t_property_lkp.property_id, t_property_lkp.value, t_property.value_type FROM "
    "t_property, t_property_lkp WHERE t_property_lkp.item_id = ? AND t_property.value_type IN "
    "(?, ?) AND t_property.id = t_property_lkp.property_id";

// The tile cache of a tiled map is a file of the map's caches folder; the
// store does not link the map library, so it names the file itself.
void removeTileCacheOfID(uint64_t itemID) {
    // The file is named by the bare item id, so item 12345 has its cache at "12345" in that folder
    // and the side files at "12345-journal", "12345-wal" and "12345-shm".
    std::string path = platform::paths::join(
        platform::paths::join(platform::paths::caches(), "com.kesora.maptile.caches"),
        KSFormat("%llu", (unsigned long long)itemID));
    // The side files first: a journal left beside the path would be played
    // back into the next cache made there.
    bool removed = true;
    // The removal stands left of the && so that it runs for each suffix. With the operands
    // swapped, one failure would skip the side files after it.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        removed = KSFileRemoveIfExistAtPath(path + suffix) && removed;
    // The main file is tried even when a side file could not be removed. A failure is only logged,
    // because this runs after the commit and can no longer turn the delete into a failed one.
    if (!KSFileRemoveIfExistAtPath(path) || !removed)
        KSLogError("Can not remove the tile cache of item %llu", (unsigned long long)itemID);
}

// What the delete needs from the t_item row, read before that row goes. An id of 0 means there is
// no image to delete, and the defaults stand when the row is not found.
struct ItemRow {
    uint64_t iconID = 0;
    uint64_t imageID = 0;
    bool showOnMap = false;
};

// Turns a stored property value into a DTValue of the given type. A null column is passed on as an
// absent blob rather than answered here, so the conversion decides what an absent value of that
// type is.
std::optional<DTValue> customValueOfColumn(KSSqliteResultSet& rs, int32_t column,
                                           TRPropertyValueType valueType) {
    if (rs.columnIndexIsNull(column))
        return DTValue::valueFromCustomPropertyBlobOfPropertyValueType(std::nullopt, valueType);
    std::optional<platform::Bytes> bytes;
    // SQLite types each value and not the column, so the same column can hold text in one row and
    // a blob in another. Text is copied into bytes so that both reach the conversion in one form.
    if (rs.columnTypeOfIndex(column) == SQLITE_TEXT) {
        std::optional<std::string> text = rs.stringForColumnIndex(column);
        if (text)
            bytes = platform::Bytes(text->begin(), text->end());
    } else {
        bytes = rs.dataForColumnIndex(column);
    }
    // The view only points into the local bytes, which therefore have to live until this call has
    // returned.
    return DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
        bytes ? DTBytesView(*bytes) : std::nullopt, valueType);
}

// While a tree is deleted, the items the edit menu must forget are gathered
// here and handed to the settings in one action after the commit, instead of
// one action (a read and a write of the setting) per item.
thread_local platform::IndexSet* tEditMenuItemIDsToReset = nullptr;

// While an instance lives, the per-item delete on this thread puts ids into its set instead of
// queueing one action each. Instances may nest: each remembers the set that was active before it
// and puts it back, so they have to end in the reverse order of their creation, as local variables
// do.
class EditMenuResetBatch {
public:
    explicit EditMenuResetBatch(TRUserDataDAO& dao)
        : dao_(dao), previous_(tEditMenuItemIDsToReset) {
        tEditMenuItemIDsToReset = &itemIDs_;
    }
    // Handed over whether or not the walk succeeded: the items deleted so far
    // are forgotten if the caller commits, as they would be one by one.
    ~EditMenuResetBatch() {
        // The earlier set is put back first, so the thread-local pointer never outlives the set it
        // names.
        tEditMenuItemIDsToReset = previous_;
        // The ids are moved into the action because it runs after this object is gone. An empty
        // set queues nothing and so leaves the setting alone.
        if (!itemIDs_.empty())
            dao_.performAfterCommit([itemIDs = std::move(itemIDs_)] {
                TRSettingsDAO::sharedDAO().resetCustomEditMenuItemsWithItemIDs(itemIDs);
            });
    }
    // A copy would restore the pointer a second time, and the thread-local pointer would still
    // name the set of the original.
    EditMenuResetBatch(const EditMenuResetBatch&) = delete;
    EditMenuResetBatch& operator=(const EditMenuResetBatch&) = delete;

private:
    TRUserDataDAO& dao_;
    platform::IndexSet* previous_;
    platform::IndexSet itemIDs_;
};

} // namespace

namespace {

// The detail rows and item files of one item by its type; every statement
// is checked.
bool deleteDetailRows(TRUserDataDAO& dao, uint64_t itemID, uint32_t itemType, bool willBeUpdated,
                      TRUserDataDAO::PropertyList& allPublicCustomProperties, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    // A store without a directory manager has no item file to remove, which counts as success.
    auto removeItemFile = [&] {
        return !dao.dirManager() || dao.dirManager()->removeItemFileOfID(itemID, error);
    };
    // Each caller queues this only after its own statements have succeeded. The id is captured by
    // value because the action runs long after this function has returned.
    auto removeTileCacheAfterCommit = [&] {
        dao.performAfterCommit([itemID] { removeTileCacheOfID(itemID); });
    };
    switch (TRItemType(itemType)) {
    case TRItemTypePlacemark:
    case TRItemTypeDirectionSegment:
    case TRItemTypeDirectionStep:
        return update(db, error, "DELETE FROM t_place WHERE item_id = ?", itemID);
    case TRItemTypePolyline:
    case TRItemTypePolygon:
    case TRItemTypeRegion:
    case TRItemTypeMultiPolyline:
    case TRItemTypeTrackPath:
    case TRItemTypeEllipse:
    case TRItemTypeCircle:
    case TRItemTypeDirectionRoute:
        return update(db, error, "DELETE FROM t_shape WHERE item_id = ?", itemID);
    case TRItemTypeImageOverlay:
    case TRItemTypeOnlineTiledMap:
        if (!update(db, error, "DELETE FROM t_tiled_map WHERE item_id = ?", itemID))
            return false;
        removeTileCacheAfterCommit();
        return true;
    // An offline map has an item file besides its row and tile cache; the overlay and online types
    // above have none to remove here.
    case TRItemTypeOfflineTiledMap:
        if (!update(db, error, "DELETE FROM t_tiled_map WHERE item_id = ?", itemID) ||
            !removeItemFile())
            return false;
        removeTileCacheAfterCommit();
        return true;
    case TRItemTypeDownloadTiledMap:
        if (!update(db, error, "DELETE FROM t_tiled_map WHERE item_id = ?", itemID) ||
            !update(db, error, "DELETE FROM t_tiled_map_download_info WHERE item_id = ?", itemID) ||
            !removeItemFile())
            return false;
        removeTileCacheAfterCommit();
        return true;
    case TRItemTypeTextOverlay:
        return update(db, error, "DELETE FROM t_text_overlay WHERE item_id = ?", itemID);
    case TRItemTypeFeatureClass:
        // Only a class that goes for good loses its private properties and its members. One that
        // will be written again keeps its id, so the properties and items that refer to it stay
        // valid.
        if (!willBeUpdated) {
            TRUserDataDAO::PropertyList privateProperties;
            auto rs =
                query(db, error, "SELECT * FROM t_property WHERE feature_class_id = ?", itemID);
            if (!rs)
                return false;
            // The properties are gathered before the first is removed, because the removal works
            // on the rows this query reads.
            while (rs->next())
                if (auto property = KSSqliteResultSetExt::propertyItem(*rs))
                    privateProperties.push_back(std::move(property));
            // The public list is passed by reference and is the same one for the whole walk, so
            // any change made to it here is seen by the next class deleted.
            if (!privateProperties.empty() &&
                !dao.removePrivateCustomPropertiesAllPublicCustomPropertiesQuit(
                    privateProperties, allPublicCustomProperties, nullptr, error))
                return false;
            // The items of the class survive and become items without a class, instead of naming a
            // row that is about to go.
            if (!update(db, error,
                        "UPDATE t_item SET feature_class_id = NULL WHERE feature_class_id = ?",
                        itemID))
                return false;
        }
        return update(db, error, "DELETE FROM t_feature_style_lkp WHERE item_id = ?", itemID);
    case TRItemTypeFeatureClassRule:
        return update(db, error, "DELETE FROM t_feature_style_lkp WHERE item_id = ?", itemID);
    case TRItemTypeDataTableItem:
        return removeItemFile();
    // An item type without detail rows or files here has nothing to delete, which is a success and
    // not an unknown-type error.
    default:
        return true;
    }
}

// Adds the non-zero photo ids (by property) and file ids of the item's
// values; a null collection is not asked for.
bool collectValueIDs(KSSqliteDatabase& db, uint64_t itemID,
                     std::map<uint64_t, platform::IndexSet>* propertyIDAndImageIDs,
                     platform::IndexSet* propertyFileIDs, KSError* error) {
    if (!propertyIDAndImageIDs && !propertyFileIDs)
        return true;
    // The query has two places for a type, and a collection that is not wanted gives its place to
    // the other one. Both wanted gives photo and file; only photos gives photo twice; only files
    // gives file twice.
    int32_t first = propertyIDAndImageIDs ? TRPropertyValueTypePhoto : TRPropertyValueTypeFile;
    int32_t second = propertyFileIDs ? TRPropertyValueTypeFile : TRPropertyValueTypePhoto;
    auto rs = query(db, error, kValuesOfValueTypes, itemID, first, second);
    if (!rs)
        return false;
    while (rs->next()) {
        auto valueType = TRPropertyValueType(rs->intForColumnIndex(2));
        std::optional<DTValue> value = customValueOfColumn(*rs, 1, valueType);
        if (!value)
            continue;
        // No null check is needed in either branch: the query returns file values only when the
        // file set was given, and photo values only when the photo map was.
        if (valueType == TRPropertyValueTypeFile) {
            if (uint64_t id = TRPropertyRelationItem::fileIDFromValue(&*value))
                propertyFileIDs->insert(id);
        } else if (uint64_t id = TRPropertyRelationItem::imageIDFromValue(&*value)) {
            (*propertyIDAndImageIDs)[rs->unsignedIntegerForColumnIndex(0)].insert(id);
        }
    }
    return true;
}

} // namespace

// Deletes one item's rows in a fixed order: what is still needed is read first, then the dependent
// rows go, then the images and the item row. With willBeUpdated the item row goes too, but links,
// shortcuts and the edit-menu setting are left for the item that takes the same id. Photos, files
// and shortcuts are only reported, and the caller has to delete them afterwards. A false answer
// can leave part of the work done, so the caller's transaction must undo it.
bool TRUserDataDAO::
    deleteItemOfIDItemTypeWillBeUpdatedAllPublicCustomPropertiesShowOnMapHasShortcutPropertyIDAndImageIDsDictPropertyFileIDsDeletedItemIDsAddTo(
        uint64_t itemID, uint32_t itemType, bool willBeUpdated,
        PropertyList& allPublicCustomProperties, bool* showOnMap, bool* hasShortcut,
        std::map<uint64_t, platform::IndexSet>* propertyIDAndImageIDs,
        platform::IndexSet* propertyFileIDs, platform::IndexSet* deletedItemIDs, KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    // Inside a tree delete the id joins the batch; a single delete queues its own action. Either
    // way the setting is untouched until the commit.
    if (!willBeUpdated) {
        if (tEditMenuItemIDsToReset)
            tEditMenuItemIDsToReset->insert(itemID);
        else
            performAfterCommit(
                [itemID] { TRSettingsDAO::sharedDAO().resetCustomEditMenuItemWithItemID(itemID); });
    }

    ItemRow row;
    {
        auto rs = query(db, error, "SELECT icon_id, image_id, show_on_map FROM t_item WHERE id = ?",
                        itemID);
        if (!rs)
            return false;
        // When the row is missing the zero ids remain, so the image steps below are skipped while
        // the other deletes still run.
        if (KSExpect(rs->next())) {
            row.iconID = rs->unsignedIntegerForColumnIndex(0);
            row.imageID = rs->unsignedIntegerForColumnIndex(1);
            row.showOnMap = rs->boolForColumnIndex(2);
        }
        // The read is finished before the statements below change the same table.
        rs->close();
    }
    if (showOnMap)
        *showOnMap = row.showOnMap;

    // Links are removed in both directions, since a link held by another item would otherwise
    // point at an id that no longer exists.
    if (!willBeUpdated &&
        !update(db, error, "DELETE FROM t_link WHERE from_item_id = ? OR to_item_id = ?", itemID,
                itemID))
        return false;
    if (!deleteDetailRows(*this, itemID, itemType, willBeUpdated, allPublicCustomProperties, error))
        return false;

    // This has to come before the next statement: the photo and file ids are stored only in the
    // value rows that it deletes.
    if (!collectValueIDs(db, itemID, propertyIDAndImageIDs, propertyFileIDs, error))
        return false;
    if (!update(db, error, "DELETE FROM t_property_lkp WHERE item_id = ?", itemID) ||
        !update(db, error, "DELETE FROM t_tag_lkp WHERE item_id = ?", itemID))
        return false;

    if (row.iconID != 0) {
        uint8_t iconType = userImageTypeOfID(row.iconID);
        bool deleteIcon = iconType == kImageTypePrivateIcon;
        // The id comparison is needed because the item's own row is still in the table. Without it
        // the item would count as another user of its thumbnail, and the thumbnail would never be
        // deleted.
        if (iconType == kImageTypeThumbnail) {
            // A thumbnail another item shows as its icon stays.
            std::optional<bool> shared =
                exists(db, error, "SELECT 1 FROM t_item WHERE icon_id = ? AND id <> ?", row.iconID,
                       itemID);
            // An empty optional means that the query failed, which is not the same as finding no
            // other user; taking it for "not shared" could delete an image still in use.
            if (!shared)
                return false;
            deleteIcon = !*shared;
        }
        if (deleteIcon && !deleteImageOfID(row.iconID, error))
            return false;
    }
    if (row.imageID != 0) {
        bool deleteImage = true;
        // Only image overlays are checked for a shared image. For another type the image is taken
        // as the item's own and goes with it.
        if (itemType == TRItemTypeImageOverlay) {
            std::optional<bool> shared =
                exists(db, error, "SELECT 1 FROM t_item WHERE image_id = ? AND id <> ?",
                       row.imageID, itemID);
            if (!shared)
                return false;
            deleteImage = !*shared;
        }
        if (deleteImage && !deleteImageOfID(row.imageID, error))
            return false;
    }

    if (!update(db, error, "DELETE FROM t_item WHERE id = ?", itemID))
        return false;
    // Shortcuts are looked up but not deleted here. Their ids already join deletedItemIDs, and
    // hasShortcut tells the caller to delete their rows later.
    if (!willBeUpdated) {
        auto rs = query(db, error, "SELECT id FROM t_item WHERE shortcut_id = ?", itemID);
        if (!rs)
            return false;
        platform::IndexSet shortcutIDs = rs->getIndexesThenClose();
        if (!shortcutIDs.empty()) {
            if (hasShortcut)
                *hasShortcut = true;
            if (deletedItemIDs)
                deletedItemIDs->merge(shortcutIDs);
        }
    }
    if (deletedItemIDs)
        deletedItemIDs->insert(itemID);
    return true;
}

// Empties an item that is about to be written again under the same id. The type is read first,
// because the row that holds it is gone after the delete. The && chain removes photos and files
// only once the value rows naming them are gone, and stops at the first failure.
bool TRUserDataDAO::clearItemBaseDataOfID(uint64_t itemID, KSError* error) {
    uint32_t itemType = itemTypeOfID(itemID);
    PropertyList publicProperties = allPublicCustomProperties().value_or(PropertyList());
    std::map<uint64_t, platform::IndexSet> imageIDs;
    platform::IndexSet fileIDs;
    return deleteItemOfIDItemTypeWillBeUpdatedAllPublicCustomPropertiesShowOnMapHasShortcutPropertyIDAndImageIDsDictPropertyFileIDsDeletedItemIDsAddTo(
               itemID, itemType, true, publicProperties, nullptr, nullptr, &imageIDs, &fileIDs,
               nullptr, error) &&
           deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit(imageIDs, nullptr, error) &&
           deleteFilesOfIDs(fileIDs, error);
}

// Deletes a tree in three passes: the items from the leaves up, then the photos and files their
// values named, then the shortcuts that pointed at them. A request to quit also answers false, but
// without setting an error. The id sets are filled as the walk goes, so after a false answer they
// can name items whose delete the caller rolls back.
bool TRUserDataDAO::
    deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserItemTraversal>& traversal, const KSProgressBlock& progress,
        const platform::IndexSet* willBeUpdatedItemIDs, platform::IndexSet* deletedItemIDs,
        platform::IndexSet* deletedFeatureClassIDs, platform::IndexSet* deletedAndShownItemIDs,
        const KSQuitFlag* quit, KSError* error) {
    if (!traversal)
        return true;
    std::shared_ptr<KSProgressCounter> counter;
    if (progress)
        counter = KSProgressCounter::counterWithTotalCountOnProgress(
            traversal->totalChildrenCount(), progress);
    PropertyList publicProperties = allPublicCustomProperties().value_or(PropertyList());
    std::map<uint64_t, platform::IndexSet> imageIDs;
    platform::IndexSet fileIDs;
    platform::IndexSet itemsWithShortcuts;

    // The same few statements run for every item of the tree.
    TRKeptStatementsScope keptStatements(*m_sqliteDB);
    EditMenuResetBatch editMenuResets(*this);
    // The walk's callback returns nothing, so a failure is carried out through this flag while
    // stop ends the walk.
    bool ok = true;
    // Only the end callback is given. It is called for a node after its children, which gives the
    // children-first order.
    traversal->traverseOnStartOnEnd(nullptr, [&](const std::vector<KSTreeNode>&,
                                                 const std::vector<uint64_t>&,
                                                 const KSTreeNode& node, uint64_t, bool*, bool*,
                                                 const KSTreeTraversalChildren<KSTreeNode>&,
                                                 bool* stop) {
        auto item = std::dynamic_pointer_cast<TRUserItemTraversal>(node);
        if (!item || item->itemID() == 0)
            return;
        if (KSQuitRequested(quit)) {
            ok = false;
            *stop = true;
            return;
        }
        // The border itself counts as fixed: item 10000 stays and item 10001 is deleted. The
        // children of a fixed row have been handled by then, so passing the user root empties it.
        uint64_t itemID = item->itemID();
        // A fixed row stays: deleting it empties it, and the walk leaves a
        // node only after its children.
        if (itemID <= kMaxFixedItemID)
            return;
        // Decided per item, so one walk can replace some items and delete the rest for good.
        bool willBeUpdated = willBeUpdatedItemIDs && willBeUpdatedItemIDs->count(itemID);
        bool shown = false;
        bool hasShortcut = false;
        if (!deleteItemOfIDItemTypeWillBeUpdatedAllPublicCustomPropertiesShowOnMapHasShortcutPropertyIDAndImageIDsDictPropertyFileIDsDeletedItemIDsAddTo(
                itemID, item->itemType(), willBeUpdated, publicProperties, &shown, &hasShortcut,
                &imageIDs, &fileIDs, deletedItemIDs, error)) {
            ok = false;
            *stop = true;
            return;
        }
        if (shown && deletedAndShownItemIDs)
            deletedAndShownItemIDs->insert(itemID);
        if (hasShortcut)
            itemsWithShortcuts.insert(itemID);
        if (item->itemType() == TRItemTypeFeatureClass && deletedFeatureClassIDs)
            deletedFeatureClassIDs->insert(itemID);
        // Skipped nodes return before this line, so the count can end below the total; the call at
        // the end of the method closes the gap.
        if (counter)
            counter->increase();
    });
    if (!ok)
        return false;
    // This waits for the whole walk because two deleted items can name the same photo. After the
    // first of them the other's value would still count as a remaining use.
    if (!deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit(imageIDs, quit, error) ||
        !deleteFilesOfIDs(fileIDs, error))
        return false;
    if (KSQuitRequested(quit))
        return false;
    // Shortcuts go after every origin, so a shortcut inside the deleted tree
    // is already gone and is not deleted twice.
    for (uint64_t originID : itemsWithShortcuts) {
        if (KSQuitRequested(quit))
            return false;
        auto rs =
            query(*m_sqliteDB, error, "SELECT id FROM t_item WHERE shortcut_id = ?", originID);
        if (!rs)
            return false;
        // The ids are copied out and the query is closed before the first delete, so the loop does
        // not read a table it is changing.
        for (uint64_t shortcutID : rs->getIndexesThenClose())
            if (!deleteItemOfIDItemTypeWillBeUpdatedAllPublicCustomPropertiesShowOnMapHasShortcutPropertyIDAndImageIDsDictPropertyFileIDsDeletedItemIDsAddTo(
                    shortcutID, uint32_t(TRItemTypeShortcut), false, publicProperties, nullptr,
                    nullptr, nullptr, nullptr, deletedItemIDs, error))
                return false;
    }
    if (counter)
        counter->increaseToTotalCount();
    return true;
}
