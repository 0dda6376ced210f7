#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <string>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/render/TRiOSDrawRenderElements.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapOverlay.h"
#include "platform/Value.h"

class TRCoordinateList;
class TRMapPolygon;
class TRUserDataDAO;
struct TRStyleSetExtraParam;

// One member of a GIS layer as the layer keeps it: the member's item id
// and its map rect in the layer's projection (zero-size for points). A
// plain value, so the layer's list stays one compact block that hit tests
// walk quickly.
class TRMapGISFeature {
public:
    TRMapGISFeature() = default;
    TRMapGISFeature(uint64_t itemID, const TRMapRect& rect) : itemID_(itemID), rect_(rect) {}

    // A zero-size rect at the map point of the typed coordinate; nothing
    // when the point is not on the projection's map.
    static std::optional<TRMapGISFeature> featureOfIDCoordinateCoordinateTypeForProjectionID(
        uint64_t itemID, TRLocationCoordinate coordinate, TRCoordinateType type,
        TRMapProjectionID projection);
    // The rect of the typed region; nothing when the region has none.
    static std::optional<TRMapGISFeature> featureOfIDBoundingRegionCoordinateTypeForProjectionID(
        uint64_t itemID, const TRCoordinateRegion& region, TRCoordinateType type,
        TRMapProjectionID projection);

    uint64_t itemID() const { return itemID_; }
    void setItemID(uint64_t itemID) { itemID_ = itemID; }
    const TRMapRect& boundingMapRect() const { return rect_; }
    void setBoundingMapRect(const TRMapRect& rect) { rect_ = rect; }
    bool isValid() const { return itemID_ != 0 && !TRMapRectIsNull(rect_); }
    void setWithFeature(const TRMapGISFeature& other) {
        itemID_ = other.itemID_;
        rect_ = other.rect_;
    }
    bool operator==(const TRMapGISFeature& other) const = default;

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

// Many members of one geometry type shown as one overlay. The members stay
// in the store; the layer keeps one feature (id and rect in the projection
// the features were computed in) per member. Render threads ask for
// drawing elements and hit tests while the main thread reloads and updates
// the features: the layer's read/write lock guards the features and their
// union, and is always taken after the store's lock, never before it.
class TRMapGISLayer : public TRMapOverlay, public TRClassifiedItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    TRMapGISLayer();
    ~TRMapGISLayer() override;
    TRMapGISLayer(const TRMapGISLayer&) = delete;
    TRMapGISLayer& operator=(const TRMapGISLayer&) = delete;

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    static const std::set<TRMapGISLayerGeometryType>& allValidGeometryTypes();
    // Localized title; nil outside 1-3.
    static std::optional<std::string> titleOfGeometryType(TRMapGISLayerGeometryType type);
    // Prefer type 1 gives 1, 2 gives 2, 3 and 4 give 3, others 0.
    static TRMapGISLayerGeometryType geoTypeCanApplyFeatureClassOfPreferType(uint64_t preferType);

    // Kept inline: the store's row reader sets and reads it without
    // linking the map library.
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
    // Always YES: the layer's rect for the platform map is never smaller
    // than the world, so the map always asks it to draw.
    bool isWorldWideBounding() const { return true; }

    // The member being edited on the map: drawn and hit from itself, not
    // from the store.
    std::shared_ptr<TRMapItem> editingItem() const;
    void setEditingItem(const std::shared_ptr<TRMapItem>& item);

    std::shared_ptr<KSImage> defaultIconImageForList() const override;

    // Takes over zooms, z-order, display mode, title, subtitle and the
    // associated class of another layer of the same item; YES when anything
    // shown on the map changed (all but the class).
    virtual bool setWithLayer(const TRMapGISLayer& other);

    // ---- Bounds ----

    // The anchor at the centre of the features, read under the lock since
    // reloads on other threads move it.
    TRLocationCoordinate coordinate() const override;

    // The union of the features in the projection (converted through the
    // region when the features are of another projection).
    TRMapRect coordinatesBoundingMapRectForProjection(TRMapProjectionID projection) const;
    // The union of the features' rect with the world rect.
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;
    TRMapRect accurateBoundingMapRect() const override;
    TRMapRect renderMapRectForUpdateRectAtStandardZoomScale(const TRMapRect& updateRect,
                                                            double zoomScale) const override;
    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;
    // The union of the feature rects and the projection they were computed
    // in (0 before the first load).
    TRMapRect unionMapRect() const;
    TRMapProjectionID unionProjectionID() const;

    // ---- Lock ----

    void lockForReading() const override;
    void lockForWriting() override;
    void unlock() const override;

    // ---- Members ----

    bool existsMemberOfID(uint64_t itemID) const;
    // Nil when there are no features.
    std::optional<platform::IndexSet> allSubitemIDs() const;
    uint64_t countOfFeatures() const;
    // The null rect when unknown or for id 0.
    TRMapRect boundingMapRectForFeatureOfID(uint64_t itemID) const;
    void recalculateUnionRegion();
    // Loads the members' features for a projection; with skip, nothing is
    // read when they are loaded for it already or both projections show
    // the layer's region alike.
    void reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionID projection,
                                                        bool skipIfPossible);
    // Both answer the map rect to redraw. A nil item removes the member.
    TRMapRect updateFeatureOfItemIDFromMapItem(uint64_t itemID,
                                               const std::shared_ptr<TRMapItem>& item);
    TRMapRect updateFeatureOfItemID(uint64_t itemID);

    // ---- Drawing elements (a positive maxCount stops there) ----

    std::vector<std::shared_ptr<TRiOSDrawPointRenderElement>>
    allPointsInMapRectAtStandardZoomScaleMaxCount(const TRMapRect& rect, double zoomScale,
                                                  int64_t maxCount) const;
    std::vector<std::shared_ptr<TRiOSDrawPolyShapeRenderElement>>
    allPolyShapesInMapRectAtStandardZoomScaleMaxCount(const TRMapRect& rect, double zoomScale,
                                                      int64_t maxCount) const;

    // ---- Hit tests ----

    // The members in a map rect, at most maxCount (negative: no limit; 0
    // answers none).
    std::vector<std::shared_ptr<TRMapItem>>
    allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
        const TRMapRect& rect, double zoomScale, bool excludeInvisible, bool excludeUntappable,
        int64_t maxCount) const;
    // With accurate geometry, lines and polygons are kept only when their
    // geometry meets the rect; the hit point goes to joint (when given) and
    // becomes the member's coordinate.
    std::vector<std::shared_ptr<TRMapItem>>
    allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCountJointAtAccurateGeometry(
        const TRMapRect& rect, double zoomScale, bool excludeInvisible, bool excludeUntappable,
        int64_t maxCount, TRMapPoint* joint, bool accurateGeometry) const;
    std::vector<std::shared_ptr<TRMapPolygon>>
    allPolygonContainsPointMaxCount(TRMapPoint point, int64_t maxCount) const;
    std::shared_ptr<TRMapPolygon>
    findPolygonContainsCoordinate(const TRCoordinate2D& coordinate) const;

    // How the accurate hit test asks a member whether its geometry meets a
    // rect. Until a render layer is attached the member's own geometry
    // answers; set before the layer is shown.
    using AccurateHitTest = std::function<bool(const TRMapItem& member, const TRMapRect& rect,
                                               double zoomScale, TRMapPoint* joint)>;
    void setAccurateHitTest(AccurateHitTest hitTest);

    // ---- Store access (the caller holds the store's lock) ----

    std::vector<TRMapGISFeature> featuresLoadFromDAOForProjectionID(TRUserDataDAO& dao,
                                                                    TRMapProjectionID projection);
    std::optional<TRMapGISFeature>
    featureOfIDGeoTypeProjectionID(TRUserDataDAO& dao, uint64_t itemID,
                                   TRMapGISLayerGeometryType type,
                                   TRMapProjectionID projection) const;
    std::shared_ptr<TRCoordinateList> coordinateListOfShapeIDCloseSubPath(TRUserDataDAO& dao,
                                                                          uint64_t shapeID,
                                                                          bool closeSubPath) const;
    std::shared_ptr<TRItem>
    itemOfIDWithDetailAndLayerStyleAppliedExtraParam(TRUserDataDAO& dao, uint64_t itemID,
                                                     const TRStyleSetExtraParam* extraParam,
                                                     KSError* error) const;

private:
    struct HitQuery;
    // Callers hold the write lock.
    void recalculateUnionLocked();
    void markBoundingChangedForUnion(const TRMapRect& oldUnion, const TRMapRect& newUnion);
    // Callers hold a lock.
    TRMapRect unionInProjection(TRMapProjectionID projection) const;
    // Callers hold the write lock: writers run on several threads.
    void placeAnchorLocked();
    // Nothing when the layer's projection is no longer the feature's.
    std::optional<TRMapRect> applyFeature(uint64_t itemID,
                                          const std::optional<TRMapGISFeature>& feature,
                                          TRMapProjectionID projection);
    std::optional<TRMapGISFeature> featureOfMapItem(const TRMapItem& item,
                                                    TRMapProjectionID projection) const;
    bool memberMeetsAccurately(const TRMapItem& member, const TRMapRect& rect, double zoomScale,
                               TRMapPoint* joint) const;
    std::shared_ptr<TRMapItem> hitMember(TRUserDataDAO& dao, uint64_t itemID,
                                         const TRStyleSetExtraParam& extra, bool excludeInvisible,
                                         bool excludeUntappable) const;

    TRMapGISLayerGeometryType geoType_ = TRMapGISLayerGeometryTypeUndefined;
    int32_t minZoom_ = 0;
    int32_t maxZoom_ = TRMapGISLayerDefaultMaxZoom;
    int32_t zOrder_ = 0;
    uint64_t associatedClassID_ = 0;

    // Guarded by lock_.
    mutable pthread_rwlock_t lock_;
    std::vector<TRMapGISFeature> features_;
    bool hasFeatureList_ = false;
    TRMapRect unionRect_ = TRMapRectNull;
    TRMapProjectionID unionProjection_ = TRMapProjectionIDUndefined;

    mutable std::mutex editingMutex_;
    std::shared_ptr<TRMapItem> editingItem_;
    AccurateHitTest accurateHitTest_;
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
