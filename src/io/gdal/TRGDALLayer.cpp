/*
 * Translates layer geometry types to and from the other numberings an import meets: item types,
 * feature class prefer types and GIS-layer types, and gives each type its name suffix and title.
 * The conversions keep no state, and a value outside a table answers nil, 0, false or Unknown
 * instead of failing. They are not exact inverses, since several outside numbers fold into one
 * layer type.
 */
#include "io/gdal/TRGDALLayer.h"

#include "map/gis/TRMapGISLayer.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Bundle.h"

// Unknown has no suffix and answers nil, though titleOfLayerGeometryType does have a title for it.
std::optional<std::string>
TRGDALLayer::layerNameSuffixOfGeometryType(TRGDALLayerGeometryType type) {
    switch (type) {
    case TRGDALLayerGeometryTypePoint:
        return "point";
    case TRGDALLayerGeometryTypeLine:
        return "line";
    case TRGDALLayerGeometryTypePolygon:
        return "polygon";
    case TRGDALLayerGeometryTypeText:
        return "text";
    case TRGDALLayerGeometryTypeData:
        return "data";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> TRGDALLayer::titleOfLayerGeometryType(TRGDALLayerGeometryType type) {
    const char* key = nullptr;
    switch (type) {
    case TRGDALLayerGeometryTypeUnknown:
        key = "Layer_Geometry_Unknown";
        break;
    case TRGDALLayerGeometryTypePoint:
        key = "Layer_Geometry_Point";
        break;
    case TRGDALLayerGeometryTypeLine:
        key = "Layer_Geometry_Line";
        break;
    case TRGDALLayerGeometryTypePolygon:
        key = "Layer_Geometry_Polygon";
        break;
    case TRGDALLayerGeometryTypeText:
        key = "Layer_Geometry_Text";
        break;
    case TRGDALLayerGeometryTypeData:
        key = "Layer_Geometry_Data";
        break;
    default:
        return std::nullopt;
    }
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// A range test on the constants' numbers: Point 1 to Text 4 pass, Unknown 0 and Data 100 fall
// outside. A new type numbered between them would pass too.
bool TRGDALLayer::layerGeometryTypeCanHaveCRS(TRGDALLayerGeometryType type) {
    return type >= TRGDALLayerGeometryTypePoint && type <= TRGDALLayerGeometryTypeText;
}

// Unknown shares 100 with Data, so a trip back through layerGeometryTypeOfFeatureClassPreferType
// turns Unknown into Data. Text is 4 here but 7 as a prefer type.
uint32_t TRGDALLayer::featureClassPreferTypeFromGeometryType(TRGDALLayerGeometryType type) {
    switch (type) {
    case TRGDALLayerGeometryTypeUnknown:
    case TRGDALLayerGeometryTypeData:
        return 100;
    case TRGDALLayerGeometryTypePoint:
        return 1;
    case TRGDALLayerGeometryTypeLine:
        return 2;
    case TRGDALLayerGeometryTypePolygon:
        return 3;
    case TRGDALLayerGeometryTypeText:
        return 7;
    default:
        return 0;
    }
}

TRGDALLayerGeometryType TRGDALLayer::layerGeometryTypeOfItemType(uint32_t itemType) {
    switch (itemType) {
    case 2:
        return TRGDALLayerGeometryTypePoint;
    case 3:
    case 6:
    case 10:
    case 20:
        return TRGDALLayerGeometryTypeLine;
    case 4:
    case 5:
    case 13:
        return TRGDALLayerGeometryTypePolygon;
    case 60:
        return TRGDALLayerGeometryTypeText;
    case 10000:
        return TRGDALLayerGeometryTypeData;
    default:
        return TRGDALLayerGeometryTypeUnknown;
    }
}

// Prefer types 3 to 6 all become Polygon, so 5 comes back from
// featureClassPreferTypeFromGeometryType as 3.
TRGDALLayerGeometryType TRGDALLayer::layerGeometryTypeOfFeatureClassPreferType(uint32_t preferType) {
    switch (preferType) {
    case 1:
        return TRGDALLayerGeometryTypePoint;
    case 2:
        return TRGDALLayerGeometryTypeLine;
    case 3:
    case 4:
    case 5:
    case 6:
        return TRGDALLayerGeometryTypePolygon;
    case 7:
        return TRGDALLayerGeometryTypeText;
    case 100:
        return TRGDALLayerGeometryTypeData;
    default:
        return TRGDALLayerGeometryTypeUnknown;
    }
}

TRGDALLayerGeometryType TRGDALLayer::layerGeometryTypeOfGISLayerGeometryType(uint32_t gisType) {
    switch (gisType) {
    case TRMapGISLayerGeometryTypePoint:
    case TRMapGISLayerGeometryTypeCurve:
    case TRMapGISLayerGeometryTypeSurface:
        // The number is passed on unconverted, which needs the three GIS constants to equal Point,
        // Line and Polygon.
        return gisType;
    default:
        return TRGDALLayerGeometryTypeUnknown;
    }
}

// Searches the forward table instead of keeping a second one, so the two directions cannot drift
// apart.
uint32_t TRGDALLayer::gisLayerGeometryTypeFromGeometryType(TRGDALLayerGeometryType type) {
    // The set is ordered: the walk is ascending.
    for (TRMapGISLayerGeometryType gisType : TRMapGISLayer::allValidGeometryTypes())
        if (layerGeometryTypeOfGISLayerGeometryType(gisType) == type)
            return gisType;
    return 0;
}
