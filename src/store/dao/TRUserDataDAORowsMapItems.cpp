// Built without the sanitizer's dynamic type checks (see the store's
// CMakeLists.txt): their descriptors would name the layer's type
// information, which lives in the map library.

#include "store/dao/TRUserDataDAORowsMapItems.h"

#include <string_view>

#include "map/gis/TRMapGISLayer.h"

bool TRUserDataRowsClassIsTiledMap(const TRItemClass& cls) {
    for (const TRItemClass* c = &cls; c; c = c->superclass)
        if (std::string_view(c->name) == "TRMapTiledMap")
            return true;
    return false;
}

void TRUserDataRowsSetGISLayerGeometryType(TRItem& layer, uint8_t geometryType) {
    // Only the inline setter is used, so nothing of the map library is linked.
    static_cast<TRUserGISLayer&>(layer).setGeoType(geometryType);
}

uint8_t TRUserDataRowsGISLayerGeometryType(const TRItem& layer) {
    return static_cast<const TRUserGISLayer&>(layer).geoType();
}
