// Detail rows of GIS layers: z-order and zoom range as system properties.

#include "map/gis/TRMapGISLayer.h"
#include "model/item/TRItemDetailRows.h"
#include "model/property/TRSystemProperty.h"
#include "store/dao/TRUserDataDAO.h"

bool TRMapGISLayer::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError*) {
    // A layer is usable with the default values, so a value that cannot be
    // written does not refuse the layer.
    uint64_t layerID = itemID();
    TRDetailRowsWriteInt32Property(dao, TRSystemPropertyIDLayerZOrder, zOrder(), layerID, nullptr);
    TRDetailRowsWriteInt32Property(dao, TRSystemPropertyIDLayerMinimumZoom, minZoom(), layerID,
                                   nullptr);
    TRDetailRowsWriteInt32Property(dao, TRSystemPropertyIDLayerMaximumZoom, maxZoom(), layerID,
                                   nullptr);
    return true;
}

bool TRMapGISLayer::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError*) {
    uint64_t layerID = itemID();
    setZOrder(dao.queryInt32ValueOfPropertyIDItemIDDefaultValue(TRSystemPropertyIDLayerZOrder,
                                                                layerID, 0));
    setMaxZoom(dao.queryInt32ValueOfPropertyIDItemIDDefaultValue(
        TRSystemPropertyIDLayerMaximumZoom, layerID, TRMapGISLayerDefaultMaxZoom));
    setMinZoom(dao.queryInt32ValueOfPropertyIDItemIDDefaultValue(TRSystemPropertyIDLayerMinimumZoom,
                                                                 layerID, 0));
    return true;
}
