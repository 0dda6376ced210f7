/*
 * Packs changes to stored items and icons into user info dictionaries and posts them as
 * notifications. Import, edit, delete, icon and restore notifications are queued for the main
 * thread, so the call returns without waiting for observers; the two control point notifications
 * are posted within the call. The narrower methods fill in defaults and hand over to the fullest
 * method of their kind, which builds the dictionary. Empty sets and lists are mostly left out, so
 * a missing key means there were none. Items go in through TRNotificationItemValue and must be
 * read back as TRItem.
 */
#include "model/store/TRDataChangeNotifications.h"

#include <utility>

#include "foundation/runtime/KSRuntime.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"

// ---- Objects in the user info

platform::Value TRNotificationItemValue(const std::shared_ptr<TRItem>& item) {
    // Always recorded as TRItem, whatever the item's class, so one read
    // finds every item.
    return platform::Value::object<TRItem>(item);
}

// Null items are wrapped too and dropped only by TRNotificationItems on reading, so a list of 3
// with one null comes back as 2.
platform::Value TRNotificationItemsValue(const std::vector<std::shared_ptr<TRItem>>& items) {
    platform::Array array;
    array.reserve(items.size());
    for (const std::shared_ptr<TRItem>& item : items)
        array.push_back(TRNotificationItemValue(item));
    return platform::Value(std::move(array));
}

// A null item removes the key, so a notification that is reused does not keep the item set before.
void TRNotificationSetItem(platform::Notification& notification, const std::string& key,
                           std::shared_ptr<TRItem> item) {
    if (item)
        notification.userInfo[key] = TRNotificationItemValue(item);
    else
        notification.userInfo.erase(key);
}

std::shared_ptr<TRItem> TRNotificationItem(const platform::Notification& notification,
                                           const std::string& key) {
    auto entry = notification.userInfo.find(key);
    // A missing key reads as null, which matches how TRNotificationSetItem records a null item.
    if (entry == notification.userInfo.end())
        return nullptr;
    return entry->second.objectAs<TRItem>();
}

std::vector<std::shared_ptr<TRItem>> TRNotificationItems(const platform::Notification& notification,
                                                         const std::string& key) {
    std::vector<std::shared_ptr<TRItem>> items;
    auto entry = notification.userInfo.find(key);
    // A missing key and a value that is not an array both give an empty list, so callers can loop
    // over the result without a check.
    if (entry == notification.userInfo.end() || !entry->second.isArray())
        return items;
    for (const platform::Value& value : entry->second.array()) {
        if (std::shared_ptr<TRItem> item = value.objectAs<TRItem>())
            items.push_back(std::move(item));
    }
    return items;
}

// ---- Posting

namespace {

// The user info is already a copy of the caller's collections, so nothing
// the caller changes afterwards reaches the observers.
void postOnMainThread(const char* name, const void* sender, platform::Dictionary userInfo) {
    // The name and the sender are captured as bare pointers, and nothing here keeps them alive;
    // the name's text must still exist when the block runs. The lambda is mutable because a const
    // capture could not be moved on to post and would be copied instead.
    KSDispatchAsyncOnMainThread([name, sender, userInfo = std::move(userInfo)]() mutable {
        platform::NotificationCenter::defaultCenter().post(name, sender, std::move(userInfo));
    });
}

void setIfAny(platform::Dictionary& userInfo, const char* key, const platform::IndexSet& ids) {
    if (!ids.empty())
        userInfo[key] = platform::Value(ids);
}

void setIfAny(platform::Dictionary& userInfo, const char* key,
              const TRDataChangeNotifications::Items& items) {
    if (!items.empty())
        userInfo[key] = TRNotificationItemsValue(items);
}

bool isShownOnMap(const TRItem& item) {
    // A sideways cast from the item to the interface: the stored shapes gain it through
    // TRUserShowOnMapFlag. An item class without the interface counts as not shown.
    const auto* showable = dynamic_cast<const TRShowOnMapSupportItem*>(&item);
    return showable && showable->isShowOnMap();
}

bool isGISLayerMember(const TRItem& item) {
    const auto* member = dynamic_cast<const TRGISLayerSupportItem*>(&item);
    // Layer id 0 means the item belongs to no layer.
    return member && member->GISLayerID() != 0;
}

} // namespace

void TRDataChangeNotifications::
    postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
        const void* sender, const Items& rootItems, uint64_t categoryID,
        const platform::IndexSet& editedIconIDs, const platform::IndexSet& updatedItemIDs,
        const platform::IndexSet& hideFromMapItemIDs, const Items& reloadOnMapItems,
        const Items& showOnMapItems, bool orderChanged) {
    platform::Dictionary userInfo;
    setIfAny(userInfo, TRNotificationKeyTopItemIDs, rootItems);
    // Category 0 gets no entry here, but the edit notification below carries the id whatever its
    // value.
    if (categoryID != 0)
        userInfo[TRNotificationKeyCategoryID] = platform::Value(categoryID);
    setIfAny(userInfo, TRNotificationKeyIconIDs, editedIconIDs);
    setIfAny(userInfo, TRNotificationKeyUpdatedItems, updatedItemIDs);
    setIfAny(userInfo, TRNotificationKeyHideItemIDs, hideFromMapItemIDs);
    setIfAny(userInfo, TRNotificationKeyReloadOnMapItems, reloadOnMapItems);
    setIfAny(userInfo, TRNotificationKeyShowItems, showOnMapItems);
    // Written even when false, unlike the entries above, so observers find the flag in each import
    // notification.
    userInfo[TRNotificationKeyOrderChanged] = platform::Value(orderChanged);
    // Queued ahead of the edit notification, so the import is announced first.
    postOnMainThread(TRItemImportNotification, sender, std::move(userInfo));
    // Observers refresh the receiving category through the edit they know.
    postOnMainThread(TRItemEditNotification, sender,
                     {{TRNotificationKeyItemIDs, platform::Value(platform::IndexSet{categoryID})}});
}

void TRDataChangeNotifications::postNotificationForDidImportItemCategoryIDTryToShow(
    const void* sender, const std::shared_ptr<TRItem>& item, uint64_t categoryID, bool tryToShow) {
    // A null item leaves both lists empty, but the import and the category edit are still posted.
    Items roots;
    if (item)
        roots.push_back(item);
    Items shown;
    // The caller's wish is not enough, the item's own flag must be set as well. With tryToShow
    // true and a hidden item, the item is listed as a root but not among the items to show.
    if (item && tryToShow && isShownOnMap(*item))
        shown.push_back(item);
    postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
        sender, roots, categoryID, {}, {}, {}, {}, shown, false);
}

void TRDataChangeNotifications::
    postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
        const void* sender, const platform::IndexSet& itemIDs,
        const std::shared_ptr<TRItem>& keyItem, const platform::IndexSet& shownItemIDs,
        TROnMapOperation operation) {
    // The ids decide whether anything is posted: with an empty set, a key item or shown ids alone
    // send nothing.
    if (itemIDs.empty())
        return;
    platform::Dictionary userInfo;
    userInfo[TRNotificationKeyItemIDs] = platform::Value(itemIDs);
    if (keyItem)
        userInfo[TRNotificationKeyItem] = TRNotificationItemValue(keyItem);
    setIfAny(userInfo, TRNotificationKeyShownItemIDs, shownItemIDs);
    // Stored as a plain 32-bit number, so a reader must take it out as a number and cast it back
    // to TROnMapOperation.
    userInfo[TRNotificationKeyMapOperation] = platform::Value(uint32_t(operation));
    postOnMainThread(TRItemEditNotification, sender, std::move(userInfo));
}

void TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
    const void* sender, const platform::IndexSet& itemIDs, const std::shared_ptr<TRItem>& keyItem,
    TROnMapOperation operation) {
    // The empty set of shown ids leaves TRNotificationKeyShownItemIDs out of the user info.
    postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(sender, itemIDs, keyItem,
                                                                           {}, operation);
}

void TRDataChangeNotifications::postNotificationForDidEditItemOnMapOperation(
    const void* sender, const std::shared_ptr<TRItem>& item, TROnMapOperation operation) {
    // The check must come first because the id is read from the item. An item with id 7 is posted
    // as the set {7} with itself as the key item.
    if (!item)
        return;
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(sender, {item->itemID()}, item,
                                                             operation);
}

void TRDataChangeNotifications::postNotificationForDidEditItemWithControlPoint(
    const void* sender, const std::shared_ptr<TRItem>& item,
    const std::shared_ptr<TRItem>& controlItem) {
    if (!item || !controlItem)
        return;
    // Posted within the call, not queued, so observers run on the caller's thread. An edit
    // notification queued from the main thread just before this call arrives after it.
    platform::NotificationCenter::defaultCenter().post(
        TRItemControlEditNotification, sender,
        {{TRNotificationKeyItem, TRNotificationItemValue(item)},
         {TRNotificationKeyControlItem, TRNotificationItemValue(controlItem)}});
}

void TRDataChangeNotifications::postNotificationForDidChangeOnMapControlPointOfItem(
    const void* sender, const std::shared_ptr<TRItem>& item) {
    if (!item)
        return;
    // Also posted within the call. It names only the item, so observers must look at the item
    // itself to learn what changed.
    platform::NotificationCenter::defaultCenter().post(
        TRItemOnMapControlEditNotification, sender,
        {{TRNotificationKeyItem, TRNotificationItemValue(item)}});
}

void TRDataChangeNotifications::
    postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(
        const void* sender, const platform::IndexSet& itemIDs,
        const platform::IndexSet& shownItemIDs, const platform::IndexSet& gisLayerMemberIDs) {
    if (itemIDs.empty())
        return;
    platform::Dictionary userInfo;
    // Carries ids only and no item objects, so observers have to find what they hold for a deleted
    // item by its id.
    userInfo[TRNotificationKeyItemIDs] = platform::Value(itemIDs);
    setIfAny(userInfo, TRNotificationKeyShownItemIDs, shownItemIDs);
    setIfAny(userInfo, TRNotificationKeyHideLayerMemberItemIDs, gisLayerMemberIDs);
    postOnMainThread(TRItemDeleteNotification, sender, std::move(userInfo));
}

void TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
    const void* sender, const platform::IndexSet& itemIDs, const platform::IndexSet& shownItemIDs) {
    postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(sender, itemIDs,
                                                                         shownItemIDs, {});
}

void TRDataChangeNotifications::postNotificationForDidDeleteItem(
    const void* sender, const std::shared_ptr<TRItem>& item) {
    if (!item)
        return;
    // The map flag and layer id are read from the object now, so it must still hold the values it
    // had before the deletion. A shown item with id 9 in no layer posts {9} as deleted and {9} as
    // shown, with no layer entry.
    platform::IndexSet ids{item->itemID()};
    postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(
        sender, ids, isShownOnMap(*item) ? ids : platform::IndexSet{},
        isGISLayerMember(*item) ? ids : platform::IndexSet{});
}

void TRDataChangeNotifications::postNotificationForDidEditIconOfIDs(
    const void* sender, const platform::IndexSet& iconIDs) {
    if (iconIDs.empty())
        return;
    postOnMainThread(TRIconEditNotification, sender,
                     {{TRNotificationKeyIconIDs, platform::Value(iconIDs)}});
}

void TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(
    const void* sender, const platform::IndexSet& iconIDs) {
    if (iconIDs.empty())
        return;
    // Uses the same key as an icon edit, so observers tell the two apart by the notification's
    // name alone.
    postOnMainThread(TRIconDeleteNotification, sender,
                     {{TRNotificationKeyIconIDs, platform::Value(iconIDs)}});
}

void TRDataChangeNotifications::postNotificationForWillRestoreAllData(const void* sender) {
    // Even this advance notice is queued: called on the main thread, it returns before observers
    // have heard of the restore.
    postOnMainThread(TRWillRestoreAllDataNotification, sender, {});
}

void TRDataChangeNotifications::postNotificationForDidRestoreAllData(const void* sender) {
    // Goes through the same queue as the advance notice, so posting that one first keeps the two
    // in order.
    postOnMainThread(TRDidRestoreAllDataNotification, sender, {});
}
