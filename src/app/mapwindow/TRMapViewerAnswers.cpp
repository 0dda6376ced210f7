/*
 * Looks up map items and feature classes for the map and settles its alerts without showing them.
 * The lookup of one item does the store query, and the lookup of several calls it once per ID, so
 * both treat a missing item alike. The layer and lock arguments change nothing in either. No state
 * is kept between calls.
 */
#include "app/mapwindow/TRMapViewerAnswers.h"

#include "model/feature/TRUserFeatureClassManager.h"
#include "store/dao/TRUserDataDAO.h"

int64_t TRMapViewerAnswers::initialMapTileLayerTypeForMap(TRMapViewManager& map) {
    (void)map;
    return kRoadMapTileLayerType;
}

std::shared_ptr<TRMapItem> TRMapViewerAnswers::mapItemOfIDLayerLockForAccess(
    uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer, bool lockForAccess) {
    (void)layer;
    (void)lockForAccess;
    std::shared_ptr<TRMapItem> found;
    if (!TRUserDataDAO::sharedDAO())
        return found;
    // The block fills the local by reference, so this relies on the query running it before
    // returning. An object that is not a TRMapItem casts to null and looks the same as a missing
    // one.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        found = std::dynamic_pointer_cast<TRMapItem>(dao.itemOfIDWithDetail(itemID, true, nullptr));
    });
    return found;
}

TRMapItemArray TRMapViewerAnswers::mapItemsOfIDsLockForAccess(const platform::IndexSet& itemIDs,
                                                              bool lockForAccess) {
    TRMapItemArray found;
    for (uint64_t itemID : itemIDs) {
        // IDs without an item are skipped, so results do not line up with the IDs: 3, 5 and 9 with
        // 5 missing give two items.
        if (auto item = mapItemOfIDLayerLockForAccess(itemID, nullptr, lockForAccess))
            found.push_back(std::move(item));
    }
    return found;
}

std::shared_ptr<TRUserFeatureClass> TRMapViewerAnswers::featureClassOfID(uint64_t classID) {
    return TRUserFeatureClassManager::sharedManager().featureClassOfID(classID);
}

void TRMapViewerAnswers::
    mapShowAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletion(
        TRMapViewManager& map, const std::string& title, const std::string& message,
        const std::string& cancelTitle, const std::function<void()>& onCancel,
        const std::string& otherTitle, const std::function<void()>& onOther,
        const std::function<void()>& completion) {
    // A viewer asks nothing: the question is answered as cancelled.
    (void)map;
    (void)title;
    (void)message;
    (void)cancelTitle;
    (void)otherTitle;
    (void)onOther;
    // Cancel runs before completion. Either may be empty, and calling an empty std::function
    // throws.
    if (onCancel)
        onCancel();
    if (completion)
        completion();
}
