#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Value.h"

class TRItem;

// The process-wide notifications that tell every part of the program which
// stored data changed, posted on the default notification centre. The
// object of a post is its poster.

// ---- Names

inline constexpr const char* TRItemImportNotification = "com.kesora.tervio.item.import";
inline constexpr const char* TRItemEditNotification = "com.kesora.tervio.item.edit";
inline constexpr const char* TRItemDeleteNotification = "com.kesora.tervio.item.delete";
inline constexpr const char* TRItemControlEditNotification = "com.kesora.tervio.item.control.edit";
inline constexpr const char* TRItemOnMapControlEditNotification =
    "com.kesora.tervio.item.onmap.control.edit";
inline constexpr const char* TRIconEditNotification = "com.kesora.tervio.icon.edit";
inline constexpr const char* TRIconDeleteNotification = "com.kesora.tervio.icon.delete";
inline constexpr const char* TRTagAddNotification = "com.kesora.tervio.tag.add";
inline constexpr const char* TRWillRestoreAllDataNotification =
    "com.kesora.tervio.willrestorealldata";
inline constexpr const char* TRDidRestoreAllDataNotification =
    "com.kesora.tervio.didrestorealldata";
inline constexpr const char* TRItemCoordsChangeNotification =
    "com.kesora.tervio.item.coords.change";
inline constexpr const char* TRArrivalDistanceNotification = "com.kesora.tervio.arrival_distance";
// Posted by the settings when a unit setting changes; no user info.
inline constexpr const char* TRUnitChangeNotification = "com.kesora.tervio.unitChange";

// ---- User-info keys

// Array of the root items added (object values of TRItem).
inline constexpr const char* TRNotificationKeyTopItemIDs = "topItemIDs";
// Unsigned number: the category that received the items.
inline constexpr const char* TRNotificationKeyCategoryID = "categoryID";
// Index sets.
inline constexpr const char* TRNotificationKeyIconIDs = "iconIDs";
inline constexpr const char* TRNotificationKeyUpdatedItems = "updated.items";
inline constexpr const char* TRNotificationKeyHideItemIDs = "hide.itemIDs";
// Arrays of items (object values of TRItem).
inline constexpr const char* TRNotificationKeyReloadOnMapItems = "reloadonmap.items";
inline constexpr const char* TRNotificationKeyShowItems = "show.items";
// Boolean number: the order of items in the category changed.
inline constexpr const char* TRNotificationKeyOrderChanged = "orderChanged";
// Index set of item ids.
inline constexpr const char* TRNotificationKeyItemIDs = "itemIDs";
// The key item (an object value of TRItem).
inline constexpr const char* TRNotificationKeyItem = "item";
// Index set: the ids among "itemIDs" shown on the map.
inline constexpr const char* TRNotificationKeyShownItemIDs = "shown.itemIDs";
// Unsigned 32-bit number: the TROnMapOperation the map is to apply.
inline constexpr const char* TRNotificationKeyMapOperation = "map.operation";
// Index set: the deleted ids that are members of GIS layers.
inline constexpr const char* TRNotificationKeyHideLayerMemberItemIDs = "hide.layermember.itemIDs";
// The control item through which the item was edited (an object).
inline constexpr const char* TRNotificationKeyControlItem = "control.item";
// Text: the tag name added.
inline constexpr const char* TRNotificationKeyTagName = "tagName";

// What the map applies after an edit.
using TROnMapOperation = uint32_t;
inline constexpr TROnMapOperation TROnMapOperationNone = 0;
inline constexpr TROnMapOperation TROnMapOperationShow = 1;
inline constexpr TROnMapOperation TROnMapOperationShowAndPanTo = 2;
inline constexpr TROnMapOperation TROnMapOperationHide = 3;
inline constexpr TROnMapOperation TROnMapOperationReload = 4;
inline constexpr TROnMapOperation TROnMapOperationRefreshInfoPanel = 5;
inline constexpr TROnMapOperation TROnMapOperationIndicatorChanged = 6;
inline constexpr TROnMapOperation TROnMapOperationLabelShownOrHidden = 7;
inline constexpr TROnMapOperation TROnMapOperationReminderChanged = 8;
inline constexpr TROnMapOperation TROnMapOperationSelectableChanged = 9;

// ---- Objects in the user info

// Items travel as object values of type TRItem (lists as arrays of them), so
// that every observer reads them back the same way whatever their class.
platform::Value TRNotificationItemValue(const std::shared_ptr<TRItem>& item);
platform::Value TRNotificationItemsValue(const std::vector<std::shared_ptr<TRItem>>& items);

// Stores the item under the key; a null item removes the key.
void TRNotificationSetItem(platform::Notification& notification, const std::string& key,
                           std::shared_ptr<TRItem> item);
// The item under the key; null when there is none or it is no item.
std::shared_ptr<TRItem> TRNotificationItem(const platform::Notification& notification,
                                           const std::string& key);
// The items of the array under the key, in order; what is no item is left out.
std::vector<std::shared_ptr<TRItem>> TRNotificationItems(const platform::Notification& notification,
                                                         const std::string& key);

// ---- Posting

// The posting operations. The sender becomes the object of the post, so its
// own observers can recognise (and skip) what they posted. The user info is
// built on the calling thread from copies of the arguments; the post itself
// reaches the observers on the main thread (before the call returns when
// made there). Empty index sets and lists count as absent.
class TRDataChangeNotifications {
public:
    using Items = std::vector<std::shared_ptr<TRItem>>;

    // "item.import" with the collections that are not empty, "categoryID"
    // unless 0 and "orderChanged"; then "item.edit" with "itemIDs" = {category}.
    static void
    postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
        const void* sender, const Items& rootItems, uint64_t categoryID,
        const platform::IndexSet& editedIconIDs, const platform::IndexSet& updatedItemIDs,
        const platform::IndexSet& hideFromMapItemIDs, const Items& reloadOnMapItems,
        const Items& showOnMapItems, bool orderChanged);
    // One root item, also shown when asked and it is an item shown on the map.
    static void
    postNotificationForDidImportItemCategoryIDTryToShow(const void* sender,
                                                        const std::shared_ptr<TRItem>& item,
                                                        uint64_t categoryID, bool tryToShow);

    static void postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
        const void* sender, const platform::IndexSet& itemIDs,
        const std::shared_ptr<TRItem>& keyItem, const platform::IndexSet& shownItemIDs,
        TROnMapOperation operation);
    static void postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        const void* sender, const platform::IndexSet& itemIDs,
        const std::shared_ptr<TRItem>& keyItem, TROnMapOperation operation);
    static void postNotificationForDidEditItemOnMapOperation(const void* sender,
                                                             const std::shared_ptr<TRItem>& item,
                                                             TROnMapOperation operation);
    // These two post at once on the calling thread (their callers are on the
    // main thread).
    static void
    postNotificationForDidEditItemWithControlPoint(const void* sender,
                                                   const std::shared_ptr<TRItem>& item,
                                                   const std::shared_ptr<TRItem>& controlItem);
    static void
    postNotificationForDidChangeOnMapControlPointOfItem(const void* sender,
                                                        const std::shared_ptr<TRItem>& item);

    static void postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(
        const void* sender, const platform::IndexSet& itemIDs,
        const platform::IndexSet& shownItemIDs, const platform::IndexSet& gisLayerMemberIDs);
    static void
    postNotificationForDidDeleteItemOfIDsShownItemOfIDs(const void* sender,
                                                        const platform::IndexSet& itemIDs,
                                                        const platform::IndexSet& shownItemIDs);
    // Shown and layer-member ids follow from what the item says of itself.
    static void postNotificationForDidDeleteItem(const void* sender,
                                                 const std::shared_ptr<TRItem>& item);

    static void postNotificationForDidEditIconOfIDs(const void* sender,
                                                    const platform::IndexSet& iconIDs);
    static void postNotificationForDidDeleteIconOfIDs(const void* sender,
                                                      const platform::IndexSet& iconIDs);

    static void postNotificationForWillRestoreAllData(const void* sender);
    static void postNotificationForDidRestoreAllData(const void* sender);
};
