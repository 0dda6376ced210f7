// Adding a map item to a GIS layer: the member takes the layer's feature
// class and its field values. Kept with the GIS layers since the store does
// not link the map library.

#include "foundation/log/KSFileLog.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapItem.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/TRUserDataDAO.h"

bool TRUserDataDAO::addMapItemToGISLayer(const std::shared_ptr<TRMapItem>& item,
                                         const std::shared_ptr<TRUserGISLayer>& layer,
                                         KSError* error) {
    if (!KSExpect(item && layer))
        return false;
    uint64_t itemType = TRItemTypeOfClass(item->itemClass());
    if (!KSExpect(TRUserGISLayer::geometryTypeSupportsItemType(itemType) == layer->geoType()))
        return false;
    auto* classified = dynamic_cast<TRClassifiedItem*>(item.get());
    if (classified)
        classified->setAssociatedClassID(layer->associatedClassID());
    item->setGISLayerID(layer->itemID());
    if (!addItemToParentOfID(item, layer->itemID(), error))
        return false;
    if (!classified)
        return true;

    std::shared_ptr<TRUserFeatureClass> featureClass =
        TRUserFeatureClassManager::sharedManager().featureClassOfID(layer->associatedClassID());
    if (!featureClass)
        return true;
    for (const auto& relation : featureClass->customPropertyRelations()) {
        const auto& property = relation->property();
        // Script fields are worked out when read, never stored per member.
        if (!property || property->valueType() == TRPropertyValueTypeScript)
            continue;
        if (!updatePropertyOfIDWithValueForItemOfID(property->propertyID(), &relation->value(),
                                                    item->itemID(), error))
            return false;
    }
    return true;
}
