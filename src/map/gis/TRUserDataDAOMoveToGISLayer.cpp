// Moving stored items into a GIS layer: members take the layer's feature
// class and are shown through the layer. Kept with the GIS layers since the
// store does not link the map library.

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Clock.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

namespace {

// Whether the item may become a member of the layer; a misfit is passed
// over, not an error.
bool fitsLayer(const TRItem& item, const TRUserGISLayer& layer) {
    uint64_t itemType = TRItemTypeOfClass(item.itemClass());
    return KSExpect(TRUserGISLayer::geometryTypeSupportsItemType(itemType) == layer.geoType()) &&
           KSExpect(dynamic_cast<const TRGISLayerSupportItem*>(&item)) &&
           KSExpect(dynamic_cast<const TRClassifiedItem*>(&item));
}

} // namespace

bool TRUserDataDAO::moveItemsToGISLayer(const ItemList& items,
                                        const std::shared_ptr<TRUserGISLayer>& layer,
                                        KSError* error) {
    if (!KSExpect(layer))
        return false;
    uint64_t layerID = layer->itemID();
    uint64_t featureClassID = TRAssociatedClassIDOfItem(layer.get());
    std::shared_ptr<TRUserFeatureClass> featureClass =
        TRUserFeatureClassManager::sharedManager().featureClassOfID(featureClassID);
    // None when the store has no public property yet.
    PropertyList publicProperties = allPublicCustomProperties().value_or(PropertyList());
    int64_t maxOrderIndex = maxOrderIndexOfCategoryID(layerID);
    double now = platform::wallSeconds();
    for (const auto& item : items) {
        if (!KSExpect(item) || !fitsLayer(*item, *layer))
            continue;
        uint64_t itemID = item->itemID();
        bool adapted =
            featureClass
                ? associatePrivateCustomPropertiesOfFeatureClassToItemOfIDAllPublicCustomProperties(
                      featureClass, itemID, publicProperties, error)
                : changeAllPrivateCustomPropertiesToPublicForItemOfIDAllPublicCustomProperties(
                      itemID, publicProperties, error);
        if (!adapted)
            return false;
        // Members are shown or hidden through their layer: their own flag is 0.
        KSError failure;
        if (!TRUserDataDAOQueries::update(
                *m_sqliteDB, &failure,
                "UPDATE t_item SET parent_id = ?, order_idx = ?, feature_class_id = ?, "
                "show_on_map = ?, update_date = ? WHERE id = ?",
                layerID, ++maxOrderIndex,
                featureClassID == 0 ? platform::Value() : platform::Value(featureClassID), false,
                now, itemID)) {
            // The connection's error of a failed step leaves SQLite's text out.
            if (!failure.localizedFailureReason())
                failure.setUserInfoValue(KSLocalizedFailureReasonErrorKey,
                                         m_sqliteDB->lastErrorMessage());
            KSSetError(error, failure);
            return false;
        }
        dynamic_cast<TRGISLayerSupportItem&>(*item).setGISLayerID(layerID);
        dynamic_cast<TRClassifiedItem&>(*item).setAssociatedClassID(featureClassID);
    }
    return true;
}
