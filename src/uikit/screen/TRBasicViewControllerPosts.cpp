/*
 * Connects a screen to the data-change notifications in both directions. Outgoing, each post
 * method puts notificationSender() in front of its arguments and hands them unchanged to the
 * function of the same name in TRDataChangeNotifications. Incoming,
 * startObserveDefaultNotifications compares a table of bits, names and handlers with the mask the
 * screen reports and subscribes the matching ones. The same notificationSender() is given as owner
 * of these subscriptions, and stopObserveDefaultNotifications removes them by it, so it has to
 * give the same value in both calls.
 */
#include "model/store/TRDataChangeNotifications.h"
#include "uikit/screen/TRBasicViewController.h"

// The data-change posts of a screen, with the screen itself as sender, and
// its observing switch.

void TRBasicViewController::
    postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
        const Items& rootItems, uint64_t categoryID, const platform::IndexSet& editedIconIDs,
        const platform::IndexSet& updatedItemIDs, const platform::IndexSet& hideFromMapItemIDs,
        const Items& reloadOnMapItems, const Items& showOnMapItems, bool orderChanged) {
    // Three index sets follow one another here, and then two item lists, so a swapped pair would
    // still compile; the order has to match the parameter list.
    TRDataChangeNotifications::
        postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
            notificationSender(), rootItems, categoryID, editedIconIDs, updatedItemIDs,
            hideFromMapItemIDs, reloadOnMapItems, showOnMapItems, orderChanged);
}

void TRBasicViewController::postNotificationForDidImportItemCategoryIDTryToShow(
    const std::shared_ptr<TRItem>& item, uint64_t categoryID, bool tryToShow) {
    TRDataChangeNotifications::postNotificationForDidImportItemCategoryIDTryToShow(
        notificationSender(), item, categoryID, tryToShow);
}

void TRBasicViewController::postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
    const platform::IndexSet& itemIDs, const std::shared_ptr<TRItem>& keyItem,
    const platform::IndexSet& shownItemIDs, uint32_t operation) {
    // itemIDs and shownItemIDs have the same type and only keyItem between them, so the compiler
    // does not notice when they are exchanged.
    TRDataChangeNotifications::
        postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
            notificationSender(), itemIDs, keyItem, shownItemIDs, operation);
}

void TRBasicViewController::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
    const platform::IndexSet& itemIDs, const std::shared_ptr<TRItem>& keyItem, uint32_t operation) {
    // This form has no set of shown items and uses a post function of its own, rather than passing
    // an empty set to the longer one.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        notificationSender(), itemIDs, keyItem, operation);
}

void TRBasicViewController::postNotificationForDidEditItemOnMapOperation(
    const std::shared_ptr<TRItem>& item, uint32_t operation) {
    TRDataChangeNotifications::postNotificationForDidEditItemOnMapOperation(notificationSender(),
                                                                            item, operation);
}

void TRBasicViewController::postNotificationForDidEditItemWithControlPoint(
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRItem>& controlItem) {
    // The edited item comes first and the control item second; both have the same pointer type.
    TRDataChangeNotifications::postNotificationForDidEditItemWithControlPoint(notificationSender(),
                                                                              item, controlItem);
}

void TRBasicViewController::postNotificationForDidChangeOnMapControlPointOfItem(
    const std::shared_ptr<TRItem>& item) {
    TRDataChangeNotifications::postNotificationForDidChangeOnMapControlPointOfItem(
        notificationSender(), item);
}

void TRBasicViewController::postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(
    const platform::IndexSet& itemIDs, const platform::IndexSet& shownItemIDs,
    const platform::IndexSet& gisLayerMemberIDs) {
    // All three sets are of one type, so only their order tells items, shown items and layer
    // members apart.
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(
        notificationSender(), itemIDs, shownItemIDs, gisLayerMemberIDs);
}

void TRBasicViewController::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
    const platform::IndexSet& itemIDs, const platform::IndexSet& shownItemIDs) {
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        notificationSender(), itemIDs, shownItemIDs);
}

void TRBasicViewController::postNotificationForDidDeleteItem(const std::shared_ptr<TRItem>& item) {
    TRDataChangeNotifications::postNotificationForDidDeleteItem(notificationSender(), item);
}

void TRBasicViewController::postNotificationForDidEditIconOfIDs(const platform::IndexSet& iconIDs) {
    TRDataChangeNotifications::postNotificationForDidEditIconOfIDs(notificationSender(), iconIDs);
}

void TRBasicViewController::postNotificationForDidDeleteIconOfIDs(
    const platform::IndexSet& iconIDs) {
    TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(notificationSender(), iconIDs);
}

// The calls before and after a restore post separate notifications, and observers take them
// through separate bits, 16 and 32, so one may be handled without the other.
void TRBasicViewController::postNotificationForWillRestoreAllData() {
    TRDataChangeNotifications::postNotificationForWillRestoreAllData(notificationSender());
}

void TRBasicViewController::postNotificationForDidRestoreAllData() {
    TRDataChangeNotifications::postNotificationForDidRestoreAllData(notificationSender());
}

void TRBasicViewController::startObserveDefaultNotifications() {
    using Handler = void (TRDataNotificationObserver::*)(const platform::Notification&);
    struct Entry {
        uint32_t bit;
        const char* name;
        Handler handler;
    };
    // Each row carries its own bit, so the order of the rows is free. A mask of 3 picks the import
    // and edit rows; a bit without a row here would subscribe to nothing.
    static const Entry kEntries[] = {
        {TRHandlesDidImportItem, TRItemImportNotification,
         &TRDataNotificationObserver::handleDidImportItemNotification},
        {TRHandlesDidEditItem, TRItemEditNotification,
         &TRDataNotificationObserver::handleDidEditItemNotification},
        {TRHandlesDidDeleteItem, TRItemDeleteNotification,
         &TRDataNotificationObserver::handleDidDeleteItemNotification},
        {TRHandlesDidEditItemByControlItem, TRItemControlEditNotification,
         &TRDataNotificationObserver::handleDidEditItemByControlItemNotification},
        {TRHandlesDidEditIcons, TRIconEditNotification,
         &TRDataNotificationObserver::handleDidEditIconsNotification},
        {TRHandlesDidDeleteIcons, TRIconDeleteNotification,
         &TRDataNotificationObserver::handleDidDeleteIconsNotification},
        {TRHandlesWillRestoreAllData, TRWillRestoreAllDataNotification,
         &TRDataNotificationObserver::handleWillRestoreAllDataNotification},
        {TRHandlesDidRestoreAllData, TRDidRestoreAllDataNotification,
         &TRDataNotificationObserver::handleDidRestoreAllDataNotification},
    };
    // Read once per call; a mask that changes later has no effect on the subscriptions already
    // made.
    const uint32_t implemented = implementedDataNotificationHandlers();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The handler pointers belong to the interface, and a call through them is virtual, so the
    // screen's override runs.
    TRDataNotificationObserver* observer = this;
    for (const Entry& e : kEntries) {
        if (!(implemented & e.bit))
            continue;
        Handler handler = e.handler;
        // The block keeps a bare pointer to the screen, which does not keep it alive. The
        // subscriptions have to be removed with stopObserveDefaultNotifications before the screen
        // is destroyed.
        center.addObserver(
            e.name, nullptr,
            [observer, handler](const platform::Notification& n) { (observer->*handler)(n); },
            notificationSender());
    }
}

void TRBasicViewController::stopObserveDefaultNotifications() {
    // Removes by owner, so other observers registered with the same owner go as well.
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(notificationSender());
}
