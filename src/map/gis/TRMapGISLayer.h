#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapOverlay.h"

// One member of a GIS layer as the layer keeps it: the member's item id
// and its map rect in the layer's projection (zero-size for points).
class TRMapGISFeature {
public:
    TRMapGISFeature() = default;
    TRMapGISFeature(uint64_t itemID, const TRMapRect& rect) : itemID_(itemID), rect_(rect) {}

    uint64_t itemID() const { return itemID_; }
    void setItemID(uint64_t itemID) { itemID_ = itemID; }
    const TRMapRect& boundingMapRect() const { return rect_; }
    void setBoundingMapRect(const TRMapRect& rect) { rect_ = rect; }
    bool isValid() const { return itemID_ != 0 && !TRMapRectIsNull(rect_); }
    void setWithFeature(const TRMapGISFeature& other) {
        itemID_ = other.itemID_;
        rect_ = other.rect_;
    }

private:
    uint64_t itemID_ = 0;
    TRMapRect rect_ = TRMapRectNull;
};

// Geometry types of GIS layers (the stored t_item subtype).
using TRMapGISLayerGeometryType = uint8_t;
inline constexpr TRMapGISLayerGeometryType TRMapGISLayerGeometryTypeUndefined = 0;
inline constexpr TRMapGISLayerGeometryType TRMapGISLayerGeometryTypePoint = 1;
inline constexpr TRMapGISLayerGeometryType TRMapGISLayerGeometryTypeCurve = 2;
inline constexpr TRMapGISLayerGeometryType TRMapGISLayerGeometryTypeSurface = 3;

inline constexpr int32_t TRMapGISLayerDefaultMaxZoom = 25;

// Many members of one geometry type shown as one overlay. This holds the
// stored settings of a layer; its features are not read yet, so every
// operation on its members' geometry answers none.
class TRMapGISLayer : public TRMapOverlay, public TRClassifiedItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    static const std::set<TRMapGISLayerGeometryType>& allValidGeometryTypes();
    // Localized title; nil outside 1-3.
    static std::optional<std::string> titleOfGeometryType(TRMapGISLayerGeometryType type);
    // Prefer type 1 gives 1, 2 gives 2, 3 and 4 give 3, others 0.
    static TRMapGISLayerGeometryType geoTypeCanApplyFeatureClassOfPreferType(uint64_t preferType);

    TRMapGISLayerGeometryType geoType() const { return geoType_; }
    void setGeoType(TRMapGISLayerGeometryType type) { geoType_ = type; }
    int32_t minZoom() const { return minZoom_; }
    void setMinZoom(int32_t zoom) { minZoom_ = zoom; }
    int32_t maxZoom() const { return maxZoom_; }
    void setMaxZoom(int32_t zoom) { maxZoom_ = zoom; }
    int32_t zOrder() const { return zOrder_; }
    // A new value marks the bounding region changed (the map re-adds it).
    void setZOrder(int32_t order);
    uint64_t associatedClassID() const override { return associatedClassID_; }
    void setAssociatedClassID(uint64_t classID) override { associatedClassID_ = classID; }
    // NO while the geometry type is undefined.
    bool canBeAssociatedWithClassType(uint8_t classType) const override;

    std::shared_ptr<KSImage> defaultIconImageForList() const override;

    // Takes over zooms, z-order, display mode, title, subtitle and the
    // associated class of another layer of the same item; YES when anything
    // shown on the map changed (all but the class).
    virtual bool setWithLayer(const TRMapGISLayer& other);

    // ---- Members (none until the features are read) ----
    bool existsMemberOfID(uint64_t itemID) const {
        (void)itemID;
        return false;
    }
    uint64_t countOfFeatures() const { return 0; }
    TRMapRect boundingMapRectForFeatureOfID(uint64_t itemID) const {
        (void)itemID;
        return TRMapRectNull;
    }
    // Loads the members' geometry for a projection, skipping when it is
    // loaded for it already.
    void reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionID projection,
                                                        bool skipIfPossible) {
        (void)projection;
        (void)skipIfPossible;
    }
    // The members in a map rect, at most maxCount (negative: no limit; 0
    // answers none).
    std::vector<std::shared_ptr<TRMapItem>>
    allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
        const TRMapRect& rect, double zoomScale, bool excludeInvisible, bool excludeUntappable,
        int64_t maxCount) const {
        (void)rect, (void)zoomScale, (void)excludeInvisible, (void)excludeUntappable;
        (void)maxCount;
        return {};
    }

private:
    TRMapGISLayerGeometryType geoType_ = TRMapGISLayerGeometryTypeUndefined;
    int32_t minZoom_ = 0;
    int32_t maxZoom_ = TRMapGISLayerDefaultMaxZoom;
    int32_t zOrder_ = 0;
    uint64_t associatedClassID_ = 0;
};

// The stored GIS layer: the layer with the row role and the show-on-map
// flag.
class TRUserGISLayer : public TRMapGISLayer, public TRUserItem, public TRShowOnMapSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // The layer geometry that holds an item type: placemarks points,
    // polylines lines, polygons polygons; 0 for every other type.
    static TRMapGISLayerGeometryType geometryTypeSupportsItemType(uint64_t itemType);

    bool isShowOnMap() const override { return showOnMap_.load(std::memory_order_relaxed); }
    void setShowOnMap(bool show) override { showOnMap_.store(show, std::memory_order_relaxed); }

    // The base answer, and YES when the other is a stored layer whose flag
    // differs (the flag is copied).
    bool setWithLayer(const TRMapGISLayer& other) override;

private:
    std::atomic<bool> showOnMap_{false};
};
