// Replacing the stored item of a GUID by an incoming version, for imports
// that synchronise by GUID: the new item takes the old id, parent and place
// among its siblings. Runs inside the caller's update runner.

#include <memory>
#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItem.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/traversal/TRUserItemTraversal.h"

using TRUserDataDAOQueries::query;

namespace {

struct StoredPlace {
    uint64_t itemID = 0;
    uint64_t parentID = 0;
    int64_t orderIndex = 0;
};

// Nothing when no row has the GUID or the query failed.
std::optional<StoredPlace> storedPlaceOfGUID(KSSqliteDatabase& db, const std::string& guid,
                                             KSError* error) {
    auto rs = query(db, error, "SELECT id, parent_id, order_idx FROM t_item WHERE guid = ?", guid);
    if (!rs)
        return std::nullopt;
    if (!rs->next()) {
        ks_detail::expectationFailed("[rsExist next]", __PRETTY_FUNCTION__, __FILE__, __LINE__);
        KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
        return std::nullopt;
    }
    StoredPlace place{rs->unsignedIntegerForColumnIndex(0), rs->unsignedIntegerForColumnIndex(1),
                      rs->int64ForColumnIndex(2)};
    rs->close();
    return place;
}

// 0 for the last child; nothing when the query failed.
std::optional<uint64_t> nextSiblingID(KSSqliteDatabase& db, const StoredPlace& place,
                                      KSError* error) {
    auto rs = query(
        db, error, "SELECT id FROM t_item WHERE parent_id = ? AND order_idx > ? ORDER BY order_idx",
        place.parentID, place.orderIndex);
    if (!rs)
        return std::nullopt;
    if (!rs->next())
        return 0;
    uint64_t siblingID = rs->unsignedIntegerForColumnIndex(0);
    rs->close();
    return siblingID;
}

} // namespace

bool TRUserDataDAO::updateItemOfGUIDWithItemDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
    const std::string& guid, const std::shared_ptr<TRItem>& item,
    platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedAndShownItemIDs,
    KSError* error) {
    if (!KSExpect(item && m_sqliteDB))
        return false;
    std::optional<StoredPlace> place = storedPlaceOfGUID(*m_sqliteDB, guid, error);
    if (!place || place->itemID == 0)
        return false;

    // The replaced id lives on in the new item: the caller hears only of
    // what went for good.
    platform::IndexSet deleted;
    platform::IndexSet deletedAndShown;
    platform::IndexSet willBeUpdated{place->itemID};
    auto traversal = TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO({place->itemID},
                                                                               shared_from_this());
    if (!deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
            traversal, {}, &willBeUpdated, &deleted, nullptr, &deletedAndShown, nullptr, error))
        return false;
    deleted.erase(place->itemID);
    deletedAndShown.erase(place->itemID);
    if (deletedItemIDs)
        deletedItemIDs->insert(deleted.begin(), deleted.end());
    if (deletedAndShownItemIDs)
        deletedAndShownItemIDs->insert(deletedAndShown.begin(), deletedAndShown.end());

    // Looked up once the subtree is gone: a sibling that was a shortcut to a
    // deleted item went with it.
    std::optional<uint64_t> siblingID = nextSiblingID(*m_sqliteDB, *place, error);
    if (!siblingID)
        return false;
    item->setItemID(place->itemID);
    if (!addItemToParentOfID(item, place->parentID, error))
        return false;
    bool ok = updateItemOfIDGUID(place->itemID, guid, error);
    if (ok && *siblingID != 0)
        return changeItemsOrderOfCategoryOfIDInsertIDBeforeID(place->parentID, place->itemID,
                                                              *siblingID, error);
    return ok;
}
