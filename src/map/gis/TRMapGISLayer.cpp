// The GIS layer: its class answers, bounds, and the feature list with its
// union (reload and single updates). Drawing elements and hit tests are in
// TRMapGISLayerHitTests.cpp.

#include "map/gis/TRMapGISLayer.h"

#include <algorithm>
#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Total growth, in screen units, of the rect to redraw around a change.
double renderMarginOfGeometry(TRMapGISLayerGeometryType type) {
    // The caller splits these totals over both sides, so a point gets 50 units on each side and a
    // curve or surface 25.
    switch (type) {
    case TRMapGISLayerGeometryTypePoint:
        return 100;
    case TRMapGISLayerGeometryTypeCurve:
    case TRMapGISLayerGeometryTypeSurface:
        return 50;
    default:
        return 0;
    }
}

// A null rect leaves the other one unchanged, which lets a loop start from TRMapRectNull and add
// rects one by one.
TRMapRect unionOf(const TRMapRect& a, const TRMapRect& b) {
    if (TRMapRectIsNull(a))
        return b;
    if (TRMapRectIsNull(b))
        return a;
    return TRMapRectNearestUnion(a, b);
}

// Both feature factories end here. A null rect, or one with a NaN or infinite number, gives no
// feature, because a single such rect would spoil the union of the whole layer.
std::optional<TRMapGISFeature> featureWithRect(uint64_t itemID, TRMapRect rect) {
    if (TRMapRectIsNull(rect) || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) ||
        !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height))
        return std::nullopt;
    // Normalised rects let the hit tests compare edges directly.
    TRMapRectNormalize(rect);
    return TRMapGISFeature(itemID, rect);
}

// Read and write guards of the layer's lock.
class ReadGuard {
public:
    // The lock is not meant to be taken twice by one thread. Code that holds a guard must use
    // unionInProjection and the helpers ending in Locked, not public getters such as unionMapRect,
    // which lock again and could deadlock.
    explicit ReadGuard(const TRMapGISLayer& layer) : layer_(layer) { layer_.lockForReading(); }
    ~ReadGuard() { layer_.unlock(); }
    // A copied guard would unlock the same lock twice.
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    const TRMapGISLayer& layer_;
};

class WriteGuard {
public:
    // Asking for a non-const layer keeps const methods from taking the write lock.
    explicit WriteGuard(TRMapGISLayer& layer) : layer_(layer) { layer_.lockForWriting(); }
    ~WriteGuard() { layer_.unlock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    TRMapGISLayer& layer_;
};

} // namespace

// ---- Features ----

std::optional<TRMapGISFeature> TRMapGISFeature::featureOfIDCoordinateCoordinateTypeForProjectionID(
    uint64_t itemID, TRLocationCoordinate coordinate, TRCoordinateType type,
    TRMapProjectionID projection) {
    if (projection == TRMapProjectionIDUndefined)
        return std::nullopt;
    TRMapPoint point = TRMapPointForCoordinateInProjection(type, projection, 0, coordinate.latitude,
                                                           coordinate.longitude);
    // A point becomes a rect of zero size, so points and shapes can share the same union code.
    return featureWithRect(itemID, TRMapRect{point, {0, 0}});
}

std::optional<TRMapGISFeature>
TRMapGISFeature::featureOfIDBoundingRegionCoordinateTypeForProjectionID(
    uint64_t itemID, const TRCoordinateRegion& region, TRCoordinateType type,
    TRMapProjectionID projection) {
    return featureWithRect(itemID,
                           TRMapRectForCoordinateRegionInProjection(type, projection, 0, region));
}

// ---- Layer ----

const TRItemClass& TRMapGISLayer::classObject() {
    // The class object is built on the first call, so the superclass's object is ready whatever
    // order static data is initialised in.
    static const TRItemClass cls{"TRMapGISLayer", &TRMapOverlay::classObject(),
                                 &TRItemClassMake<TRMapGISLayer>};
    return cls;
}

TRMapGISLayer::TRMapGISLayer() {
    pthread_rwlock_init(&lock_, nullptr);
}

TRMapGISLayer::~TRMapGISLayer() {
    pthread_rwlock_destroy(&lock_);
}

const std::set<TRMapGISLayerGeometryType>& TRMapGISLayer::allValidGeometryTypes() {
    // The set is never deleted, so the reference stays valid even while other static objects are
    // destroyed at exit.
    static const auto* types = new std::set<TRMapGISLayerGeometryType>{
        TRMapGISLayerGeometryTypePoint, TRMapGISLayerGeometryTypeCurve,
        TRMapGISLayerGeometryTypeSurface};
    return *types;
}

std::optional<std::string> TRMapGISLayer::titleOfGeometryType(TRMapGISLayerGeometryType type) {
    static constexpr const char* keys[] = {"GISLayer_GeoType_Name_Point",
                                           "GISLayer_GeoType_Name_Curve",
                                           "GISLayer_GeoType_Name_Surface"};
    // The range test protects the array below, which relies on the types running from 1 to 3 in
    // the order of the keys: a curve, 2, reads entry 1.
    if (type < TRMapGISLayerGeometryTypePoint || type > TRMapGISLayerGeometryTypeSurface)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(keys[type - 1], std::nullopt);
}

TRMapGISLayerGeometryType
TRMapGISLayer::geoTypeCanApplyFeatureClassOfPreferType(uint64_t preferType) {
    // Types 3 and 4 both lead to surfaces, so a surface layer accepts either of them.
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
    // This is the flag markBoundingChangedForUnion raises to have the overlay added again. An
    // equal order returns earlier and so does not cause that.
    setIsBoundingRegionChanged(true);
}

bool TRMapGISLayer::canBeAssociatedWithClassType(uint8_t classType) const {
    // An undefined layer has to be refused first: an unknown class type also maps to Undefined,
    // and the comparison below would call that a match.
    if (!KSExpect(geoType_ != TRMapGISLayerGeometryTypeUndefined))
        return false;
    return geoTypeCanApplyFeatureClassOfPreferType(classType) == geoType_;
}

std::shared_ptr<KSImage> TRMapGISLayer::defaultIconImageForList() const {
    return TRBundleImageNamed("list_icon_gis_layer");
}

// Copies settings only; the features, their union and the geometry type stay as they are. The
// result tells whether one of the compared settings differed.
bool TRMapGISLayer::setWithLayer(const TRMapGISLayer& other) {
    bool changed = false;
    if (minZoom_ != other.minZoom_ || maxZoom_ != other.maxZoom_) {
        minZoom_ = other.minZoom_;
        maxZoom_ = other.maxZoom_;
        changed = true;
    }
    if (zOrder_ != other.zOrder_) {
        // The setter is used here because it also raises the bounding flag.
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
    // The class ID is copied without counting as a change, so a difference in it alone still
    // returns false.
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
    // The other layer may be of a plain layer class. The cast then gives null and the current
    // visibility is kept.
    const auto* stored = dynamic_cast<const TRUserGISLayer*>(&other);
    if (stored && stored->isShowOnMap() != isShowOnMap()) {
        setShowOnMap(stored->isShowOnMap());
        changed = true;
    }
    return changed;
}

std::shared_ptr<TRMapItem> TRMapGISLayer::editingItem() const {
    // The editing item has a mutex of its own, so reading it does not wait for a reload. The
    // returned shared pointer keeps the item alive after the mutex is released.
    std::lock_guard<std::mutex> guard(editingMutex_);
    return editingItem_;
}

void TRMapGISLayer::setEditingItem(const std::shared_ptr<TRMapItem>& item) {
    std::lock_guard<std::mutex> guard(editingMutex_);
    editingItem_ = item;
}

void TRMapGISLayer::setAccurateHitTest(AccurateHitTest hitTest) {
    accurateHitTest_ = std::move(hitTest);
}

// ---- Lock ----

void TRMapGISLayer::lockForReading() const {
    pthread_rwlock_rdlock(&lock_);
}

void TRMapGISLayer::lockForWriting() {
    pthread_rwlock_wrlock(&lock_);
}

void TRMapGISLayer::unlock() const {
    pthread_rwlock_unlock(&lock_);
}

// ---- Bounds ----

TRLocationCoordinate TRMapGISLayer::coordinate() const {
    // placeAnchorLocked writes the coordinate under the write lock; without this guard a reader
    // could get the latitude of one anchor and the longitude of another.
    ReadGuard guard(*this);
    return TRMapOverlay::coordinate();
}

TRMapRect TRMapGISLayer::unionMapRect() const {
    ReadGuard guard(*this);
    return unionRect_;
}

TRMapProjectionID TRMapGISLayer::unionProjectionID() const {
    // The answer may be out of date as soon as the guard ends, which is why applyFeature compares
    // the projection again under its own lock.
    ReadGuard guard(*this);
    return unionProjection_;
}

TRMapRect
TRMapGISLayer::coordinatesBoundingMapRectForProjection(TRMapProjectionID projection) const {
    ReadGuard guard(*this);
    return unionInProjection(projection);
}

// The caller must hold the lock. A null union is returned as it is, since it has no region to
// convert.
TRMapRect TRMapGISLayer::unionInProjection(TRMapProjectionID projection) const {
    if (projection == unionProjection_ || TRMapRectIsNull(unionRect_))
        return unionRect_;
    // Map points of one projection mean nothing in another, so the union goes through a coordinate
    // region. It is converted as one box, without visiting the features.
    TRCoordinateRegionWithType region =
        TRCoordinateRegionWithTypeForMapRectInProjection(unionProjection_, regionID(), unionRect_);
    return TRMapRectForCoordinateRegionInProjection(region.type, projection, regionID(),
                                                    region.region);
}

TRMapRect TRMapGISLayer::boundingMapRectForProjection(TRMapProjectionID projection) const {
    // The world is always included, so even a layer without features reports the world rect here;
    // coordinatesBoundingMapRectForProjection gives the extent of the features alone.
    return unionOf(coordinatesBoundingMapRectForProjection(projection), TRMapRectWorld);
}

TRMapRect TRMapGISLayer::accurateBoundingMapRect() const {
    return coordinatesBoundingMapRectForProjection(TRCurrentMapProjectionID.load());
}

TRMapRect TRMapGISLayer::renderMapRectForUpdateRectAtStandardZoomScale(const TRMapRect& updateRect,
                                                                       double zoomScale) const {
    // A null rect means nothing to redraw and must not be grown into a real area.
    if (TRMapRectIsNull(updateRect))
        return updateRect;
    // The growth is in map points. If a screen point covers 4 of them, a point layer grows by 400
    // in total, 200 on each side.
    double growth =
        renderMarginOfGeometry(geoType_) * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    return TRMapRect{{updateRect.origin.x - growth / 2, updateRect.origin.y - growth / 2},
                     {updateRect.size.width + growth, updateRect.size.height + growth}};
}

bool TRMapGISLayer::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    if (TRMapItemInteractModeOfOptions(options) == TRMapItemInteractModeSnap)
        return false;
    // Only the union box is tested, so true does not mean that a feature lies inside the rect.
    TRMapRect own = coordinatesBoundingMapRectForProjection(projection);
    if (!TRMapRectIntersectsRect(own, rect))
        return false;
    if (joint)
        *joint = TRMapOverlayJointInRect(own, rect);
    return true;
}

// ---- Members ----

bool TRMapGISLayer::existsMemberOfID(uint64_t itemID) const {
    // An item ID of 0 stands for no item, here and in the lookups and updates below.
    if (itemID == 0)
        return false;
    ReadGuard guard(*this);
    // Features are not kept sorted by ID, so the lookup walks the list.
    for (const TRMapGISFeature& feature : features_)
        if (feature.itemID() == itemID)
            return true;
    return false;
}

std::optional<platform::IndexSet> TRMapGISLayer::allSubitemIDs() const {
    ReadGuard guard(*this);
    // An empty layer answers with no set at all, so callers must test the optional before using
    // it.
    if (features_.empty())
        return std::nullopt;
    platform::IndexSet ids;
    for (const TRMapGISFeature& feature : features_)
        ids.insert(feature.itemID());
    return ids;
}

uint64_t TRMapGISLayer::countOfFeatures() const {
    ReadGuard guard(*this);
    return features_.size();
}

// The rect is in the projection of the last load or switch, and null when the ID is not in the
// list.
TRMapRect TRMapGISLayer::boundingMapRectForFeatureOfID(uint64_t itemID) const {
    if (itemID == 0)
        return TRMapRectNull;
    ReadGuard guard(*this);
    for (const TRMapGISFeature& feature : features_)
        if (feature.itemID() == itemID)
            return feature.boundingMapRect();
    return TRMapRectNull;
}

void TRMapGISLayer::markBoundingChangedForUnion(const TRMapRect& oldUnion,
                                                const TRMapRect& newUnion) {
    // Only a union reaching past the right edge of the world makes the
    // platform map need the overlay re-added.
    if (isBoundingRegionChanged() || TRMapRectIsNull(newUnion) ||
        TRMapRectGetMaxX(newUnion) <= TRMapWorldLength + 0.1)
        return;
    // A union that stays inside the old one needs no new bounds, so shrinking does not raise the
    // flag. Nothing here lowers it.
    if (TRMapRectIsNull(oldUnion) || !TRMapRectContainsRect(oldUnion, newUnion))
        setIsBoundingRegionChanged(true);
}

// The caller must hold the write lock. The union is rebuilt from nothing because a removed or
// moved feature may have been the one that set an edge.
void TRMapGISLayer::recalculateUnionLocked() {
    TRMapRect old = unionRect_;
    unionRect_ = TRMapRectNull;
    // Without a geometry type or a loaded list the union stays null, and the flag and anchor are
    // left untouched.
    if (geoType_ == TRMapGISLayerGeometryTypeUndefined || !hasFeatureList_)
        return;
    TRMapRect rect = TRMapRectNull;
    for (const TRMapGISFeature& feature : features_)
        rect = unionOf(rect, feature.boundingMapRect());
    unionRect_ = rect;
    markBoundingChangedForUnion(old, rect);
    placeAnchorLocked();
}

void TRMapGISLayer::placeAnchorLocked() {
    // The union is first brought into the current map projection, because TRCoordinateForMapPoint
    // is given a bare point with no projection.
    TRMapRect rect = unionInProjection(TRCurrentMapProjectionID.load());
    if (TRMapRectIsNull(rect)) {
        // Zero latitude and longitude mark a missing anchor; applyFeature looks for them when it
        // adds a feature.
        setCoordinate(TRLocationCoordinate{0, 0});
        return;
    }
    // The anchor is the middle of the box, not an average of features: edges at 100 and 300 give
    // 200 however many features lie near either.
    setCoordinate(TRCoordinateForMapPoint({TRMapRectGetMidX(rect), TRMapRectGetMidY(rect)}));
}

void TRMapGISLayer::recalculateUnionRegion() {
    WriteGuard guard(*this);
    recalculateUnionLocked();
}

void TRMapGISLayer::reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionID projection,
                                                                   bool skipIfPossible) {
    // With an undefined projection the list is emptied, and single updates are refused until a
    // reload names a real one.
    if (projection == TRMapProjectionIDUndefined) {
        WriteGuard guard(*this);
        features_.clear();
        unionProjection_ = TRMapProjectionIDUndefined;
        return;
    }
    if (skipIfPossible) {
        // Decided and switched under one lock: a reload on another thread
        // must not change the features between the two.
        WriteGuard guard(*this);
        if (unionProjection_ == projection)
            return;
        if (unionProjection_ != TRMapProjectionIDUndefined && !TRMapRectIsNull(unionRect_)) {
            TRCoordinateRegionWithType region = TRCoordinateRegionWithTypeForMapRectInProjection(
                unionProjection_, regionID(), unionRect_);
            // For compatible projections the stored rects are kept as they are and only the
            // projection ID changes, which saves reading the store.
            if (TRProjectionsAreCompatibleInRegion(unionProjection_, region, projection)) {
                unionProjection_ = projection;
                return;
            }
        }
    }
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!KSExpect(dao))
        return;
    // The store is read into a list of its own and swapped in, so render
    // threads wait for the swap only, not for the read.
    dao->lockForAccess();
    std::vector<TRMapGISFeature> loaded = featuresLoadFromDAOForProjectionID(*dao, projection);
    {
        // The DAO lock is already held when the layer's lock is taken, and updateFeatureOfItemID
        // keeps the same order. Reversing it in one place could deadlock the two.
        WriteGuard guard(*this);
        // After the swap the old features sit in the local vector, which is freed once the layer's
        // lock has been released.
        features_.swap(loaded);
        // The list flag and the projection must be set before the recalculation: without the flag
        // the union would stay null, and the anchor is converted from unionProjection_.
        hasFeatureList_ = true;
        unionProjection_ = projection;
        recalculateUnionLocked();
    }
    // The DAO lock is held until after the swap, so that the list put in place still matches what
    // was read.
    dao->unlockForAccess();
}

std::optional<TRMapGISFeature> TRMapGISLayer::featureOfMapItem(const TRMapItem& item,
                                                               TRMapProjectionID projection) const {
    uint64_t itemID = item.itemID();
    if (geoType_ == TRMapGISLayerGeometryTypePoint) {
        // An item of the wrong class gives no feature, and applyFeature treats that as a removal
        // from the list.
        if (const auto* point = dynamic_cast<const TRMapAnnotation*>(&item)) {
            TRCoordinate3D record = point->recordCoordinate();
            return TRMapGISFeature::featureOfIDCoordinateCoordinateTypeForProjectionID(
                itemID, record.latlng, record.type, projection);
        }
        return std::nullopt;
    }
    if (geoType_ == TRMapGISLayerGeometryTypeCurve ||
        geoType_ == TRMapGISLayerGeometryTypeSurface) {
        // Curves and surfaces are both read as TRMapPolyline, so an item for a surface layer has
        // to derive from it as well.
        if (const auto* line = dynamic_cast<const TRMapPolyline*>(&item)) {
            TRCoordinateRegionWithType region = line->recordBoundingRegionWithType();
            return TRMapGISFeature::featureOfIDBoundingRegionCoordinateTypeForProjectionID(
                itemID, region.region, region.type, projection);
        }
    }
    return std::nullopt;
}

// Adds, replaces or removes one feature and returns the area to redraw. No value means the
// projection changed and the caller must compute the feature again; a null rect means there was
// nothing to do.
std::optional<TRMapRect> TRMapGISLayer::applyFeature(uint64_t itemID,
                                                     const std::optional<TRMapGISFeature>& feature,
                                                     TRMapProjectionID projection) {
    WriteGuard guard(*this);
    // A reload on another thread may have switched projections since the
    // feature was computed: its rect would be of the wrong map.
    if (unionProjection_ != projection)
        return std::nullopt;
    auto found = std::find_if(features_.begin(), features_.end(),
                              [itemID](const TRMapGISFeature& f) { return f.itemID() == itemID; });
    if (feature && found == features_.end()) {
        // A feature can be added before a list was loaded. The flag must be set then, or the next
        // recalculation would drop the union to null.
        if (!hasFeatureList_) {
            features_.reserve(1024);
            hasFeatureList_ = true;
        }
        features_.push_back(*feature);
        const TRMapRect& rect = feature->boundingMapRect();
        // Adding can only enlarge the union, so it is extended directly instead of being rebuilt
        // from the whole list.
        if (!TRMapRectContainsRect(unionRect_, rect)) {
            TRMapRect old = unionRect_;
            unionRect_ = unionOf(unionRect_, rect);
            markBoundingChangedForUnion(old, unionRect_);
            TRCoordinate2D anchor = calloutCoordinate();
            // Only a missing anchor is placed, so an existing one does not move each time a
            // feature is added.
            if (anchor.latlng.latitude == 0 && anchor.latlng.longitude == 0)
                placeAnchorLocked();
        }
        return rect;
    }
    if (feature) {
        // The union needs no work for equal geometry, but the rect is still returned so the caller
        // can redraw it.
        if (*found == *feature)
            return found->boundingMapRect();
        // The old rect must be read before setWithFeature overwrites it. The answer covers both
        // places, so a moved feature is erased where it was and drawn where it is now.
        TRMapRect answer = unionOf(found->boundingMapRect(), feature->boundingMapRect());
        found->setWithFeature(*feature);
        recalculateUnionLocked();
        return answer;
    }
    if (found == features_.end())
        return TRMapRectNull;
    // The rect is copied first because erasing makes the iterator invalid.
    TRMapRect answer = found->boundingMapRect();
    features_.erase(found);
    recalculateUnionLocked();
    return answer;
}

TRMapRect TRMapGISLayer::updateFeatureOfItemIDFromMapItem(uint64_t itemID,
                                                          const std::shared_ptr<TRMapItem>& item) {
    if (itemID == 0)
        return TRMapRectNull;
    if (geoType_ == TRMapGISLayerGeometryTypeUndefined) {
        recalculateUnionRegion();
        return TRMapRectNull;
    }
    if (unionProjectionID() == TRMapProjectionIDUndefined) {
        KSLog("undefined projection for reload a single feature");
        return TRMapRectNull;
    }
    // An item with another ID is refused, while a null item is allowed and removes the feature.
    if (item && item->itemID() != itemID)
        return TRMapRectNull;
    // The member is asked for its geometry outside the layer's lock.
    for (;;) {
        // The projection is read anew in each round, because applyFeature gives no value only when
        // it was switched after this line.
        TRMapProjectionID projection = unionProjectionID();
        std::optional<TRMapRect> answer = applyFeature(
            itemID, item ? featureOfMapItem(*item, projection) : std::nullopt, projection);
        if (answer)
            return *answer;
    }
}

TRMapRect TRMapGISLayer::updateFeatureOfItemID(uint64_t itemID) {
    if (itemID == 0)
        return TRMapRectNull;
    if (geoType_ == TRMapGISLayerGeometryTypeUndefined) {
        recalculateUnionRegion();
        return TRMapRectNull;
    }
    TRMapProjectionID projection = unionProjectionID();
    if (projection == TRMapProjectionIDUndefined) {
        KSLog("undefined projection for reload a single layer feature");
        return TRMapRectNull;
    }
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!KSExpect(dao))
        return TRMapRectNull;
    // The DAO lock alone does not make the loop below needless: a reload that skips the store, or
    // gets an undefined projection, switches under the layer's lock only.
    dao->lockForAccess();
    std::optional<TRMapRect> answer;
    for (;;) {
        // An item for which the store returns no feature is removed from the list.
        answer = applyFeature(
            itemID, featureOfIDGeoTypeProjectionID(*dao, itemID, geoType_, projection), projection);
        if (answer)
            break;
        projection = unionProjectionID();
    }
    dao->unlockForAccess();
    return *answer;
}

// ---- Store access ----

std::vector<TRMapGISFeature>
TRMapGISLayer::featuresLoadFromDAOForProjectionID(TRUserDataDAO& dao,
                                                  TRMapProjectionID projection) {
    // Fills a separate list and leaves features_ alone, so the reload can call it without holding
    // the layer's lock.
    std::vector<TRMapGISFeature> features;
    features.reserve(1024);
    dao.addAllFeaturesOfGISLayerToArrayForProjectionID(this, features, projection);
    return features;
}

std::optional<TRMapGISFeature>
TRMapGISLayer::featureOfIDGeoTypeProjectionID(TRUserDataDAO& dao, uint64_t itemID,
                                              TRMapGISLayerGeometryType type,
                                              TRMapProjectionID projection) const {
    // updateFeatureOfItemID calls this with the DAO lock held and the layer's lock free.
    return dao.featureOfItemIDGeoTypeProjectionID(itemID, type, projection);
}

std::shared_ptr<TRCoordinateList>
TRMapGISLayer::coordinateListOfShapeIDCloseSubPath(TRUserDataDAO& dao, uint64_t shapeID,
                                                   bool closeSubPath) const {
    // No layer state is read here, so the layer's lock is not needed.
    return dao.coordinateListOfShapeIDCloseSubPath(shapeID, closeSubPath);
}

std::shared_ptr<TRItem> TRMapGISLayer::itemOfIDWithDetailAndLayerStyleAppliedExtraParam(
    TRUserDataDAO& dao, uint64_t itemID, const TRStyleSetExtraParam* extraParam,
    KSError* error) const {
    return dao.itemOfIDWithDetailAndLayerStyleAppliedExtraParam(itemID, extraParam, error);
}
