#pragma once

#include <cstdint>

#include "model/item/TRItemClass.h"

class TRItem;

// What the row reader needs of the map's item classes, which live above
// the store: it knows them by their registered class objects and does not
// link the map library.

// A class whose superclass chain holds the tiled map.
bool TRUserDataRowsClassIsTiledMap(const TRItemClass& cls);
// Sets the geometry type of an item of the stored GIS layer's class.
void TRUserDataRowsSetGISLayerGeometryType(TRItem& layer, uint8_t geometryType);
// The geometry type of an item of the stored GIS layer's class.
uint8_t TRUserDataRowsGISLayerGeometryType(const TRItem& layer);
