#include "browser/screen/TRBrowserStoreJob.h"
#include "browser/screen/TRUserItemViewController.h"
#include "model/item/TRItem.h"

// Delete, move, copy and link operations of the browser.

void TRUserItemViewController::performDeleteOnItems(const Items& items) {
    (void)items;
}

void TRUserItemViewController::performDeleteOnTags(
    const std::vector<std::shared_ptr<TRUserTag>>& tags) {
    (void)tags;
}

void TRUserItemViewController::performMoveOnItems(const Items& items) {
    (void)items;
}

void TRUserItemViewController::performMoveItemsToLayerOfGeometryType(const Items& items,
                                                                     uint8_t geometryType) {
    (void)items;
    (void)geometryType;
}

void TRUserItemViewController::performCopyOnItems(const Items& items) {
    (void)items;
}

void TRUserItemViewController::performCreateLinkOnItems(const Items& items) {
    (void)items;
}

void TRUserItemViewController::performCloneLinkOnItems(const Items& links) {
    (void)links;
}

bool TRUserItemViewController::hasGISLayerMemberInList(const Entries& list) {
    (void)list;
    return false;
}

bool TRUserItemViewController::hasGISLayerMemberInList(const Items& list) {
    (void)list;
    return false;
}

std::optional<platform::IndexSet>
TRUserItemViewController::allGISLayerMemberIDsInList(const Entries& list) {
    (void)list;
    return std::nullopt;
}

std::optional<platform::IndexSet>
TRUserItemViewController::allGISLayerMemberIDsInList(const Items& list) {
    (void)list;
    return std::nullopt;
}
