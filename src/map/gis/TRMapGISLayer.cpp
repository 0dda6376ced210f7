#include "map/gis/TRMapGISLayer.h"

#include "foundation/log/KSFileLog.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Bundle.h"

const TRItemClass& TRMapGISLayer::classObject() {
    static const TRItemClass cls{"TRMapGISLayer", &TRMapOverlay::classObject(),
                                 &TRItemClassMake<TRMapGISLayer>};
    return cls;
}

const std::set<TRMapGISLayerGeometryType>& TRMapGISLayer::allValidGeometryTypes() {
    static const auto* types = new std::set<TRMapGISLayerGeometryType>{
        TRMapGISLayerGeometryTypePoint, TRMapGISLayerGeometryTypeCurve,
        TRMapGISLayerGeometryTypeSurface};
    return *types;
}

std::optional<std::string> TRMapGISLayer::titleOfGeometryType(TRMapGISLayerGeometryType type) {
    static constexpr const char* keys[] = {"GISLayer_GeoType_Name_Point",
                                           "GISLayer_GeoType_Name_Curve",
                                           "GISLayer_GeoType_Name_Surface"};
    if (type < TRMapGISLayerGeometryTypePoint || type > TRMapGISLayerGeometryTypeSurface)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(keys[type - 1], std::nullopt);
}

TRMapGISLayerGeometryType
TRMapGISLayer::geoTypeCanApplyFeatureClassOfPreferType(uint64_t preferType) {
    switch (preferType) {
    case 1:
        return TRMapGISLayerGeometryTypePoint;
    case 2:
        return TRMapGISLayerGeometryTypeCurve;
    case 3:
    case 4:
        return TRMapGISLayerGeometryTypeSurface;
    default:
        return TRMapGISLayerGeometryTypeUndefined;
    }
}

void TRMapGISLayer::setZOrder(int32_t order) {
    if (order == zOrder_)
        return;
    zOrder_ = order;
    setIsBoundingRegionChanged(true);
}

bool TRMapGISLayer::canBeAssociatedWithClassType(uint8_t classType) const {
    if (!KSExpect(geoType_ != TRMapGISLayerGeometryTypeUndefined))
        return false;
    return geoTypeCanApplyFeatureClassOfPreferType(classType) == geoType_;
}

std::shared_ptr<KSImage> TRMapGISLayer::defaultIconImageForList() const {
    return TRBundleImageNamed("list_icon_gis_layer");
}

bool TRMapGISLayer::setWithLayer(const TRMapGISLayer& other) {
    bool changed = false;
    if (minZoom_ != other.minZoom_ || maxZoom_ != other.maxZoom_) {
        minZoom_ = other.minZoom_;
        maxZoom_ = other.maxZoom_;
        changed = true;
    }
    if (zOrder_ != other.zOrder_) {
        setZOrder(other.zOrder_);
        changed = true;
    }
    if (displayMode() != other.displayMode()) {
        setDisplayMode(other.displayMode());
        changed = true;
    }
    if (title() != other.title()) {
        setTitle(other.title());
        changed = true;
    }
    if (subtitle() != other.subtitle()) {
        setSubtitle(other.subtitle());
        changed = true;
    }
    associatedClassID_ = other.associatedClassID_;
    return changed;
}

const TRItemClass& TRUserGISLayer::classObject() {
    static const TRItemClass cls{"TRUserGISLayer", &TRMapGISLayer::classObject(),
                                 &TRItemClassMake<TRUserGISLayer>};
    return cls;
}

TRMapGISLayerGeometryType TRUserGISLayer::geometryTypeSupportsItemType(uint64_t itemType) {
    switch (itemType) {
    case TRItemTypePlacemark:
        return TRMapGISLayerGeometryTypePoint;
    case TRItemTypePolyline:
        return TRMapGISLayerGeometryTypeCurve;
    case TRItemTypePolygon:
        return TRMapGISLayerGeometryTypeSurface;
    default:
        return TRMapGISLayerGeometryTypeUndefined;
    }
}

bool TRUserGISLayer::setWithLayer(const TRMapGISLayer& other) {
    bool changed = TRMapGISLayer::setWithLayer(other);
    const auto* stored = dynamic_cast<const TRUserGISLayer*>(&other);
    if (stored && stored->isShowOnMap() != isShowOnMap()) {
        setShowOnMap(stored->isShowOnMap());
        changed = true;
    }
    return changed;
}
