/*
 * Keeps ordered item sets for two overlays that span the whole world, one for labels and one for
 * selection effects. A set pairs a vector, which owns the items and holds their order, with a hash
 * set of raw addresses that answers membership, so both must change together. The layers wrap
 * their set calls in their own read-write lock, and the set itself does no locking. Replacing the
 * effect layer's contents also recomputes its recorded region from the shapes accepted, with the
 * whole world as the fallback.
 */
#include "map/render/TRMapLabelEffectLayers.h"

#include <algorithm>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"

namespace {

constexpr size_t kLabelLayerCapacity = 32;
constexpr size_t kEffectLayerCapacity = 16;
constexpr TRCoordinateRegionWithType kLayersWholeWorld{TRCoordinateRegionWholeEarth,
                                                       TRCoordinateTypeReal};

void layersSetUpWorldOverlay(TRMapOverlay& overlay) {
    overlay.setRecordBoundingRegionWithType(kLayersWholeWorld);
    overlay.setIsBoundingRegionChanged(true);
    overlay.setIsTopLayerEnable(true);
}

} // namespace

TRMapLayerItemSet::TRMapLayerItemSet(size_t capacity) {
    items_.reserve(capacity);
    members_.reserve(capacity);
}

// Identity is the object's address: two distinct objects with equal contents both join, while the
// same object a second time is refused and keeps its place.
bool TRMapLayerItemSet::add(const std::shared_ptr<TRMapItem>& item) {
    if (!item || !members_.insert(item.get()).second)
        return false;
    items_.push_back(item);
    return true;
}

bool TRMapLayerItemSet::remove(const std::shared_ptr<TRMapItem>& item) {
    if (!item || !members_.erase(item.get()))
        return false;
    // The successful erase from members_ proves the item is in the vector, so find cannot return
    // end(), which would be undefined to erase. The search is linear, and the items behind the gap
    // keep their order.
    items_.erase(std::find(items_.begin(), items_.end(), item));
    return true;
}

void TRMapLayerItemSet::clear() {
    items_.clear();
    members_.clear();
}

std::shared_ptr<TRMapItem> TRMapLayerItemSet::member(const std::shared_ptr<TRMapItem>& item) const {
    if (!item || !members_.count(item.get()))
        return nullptr;
    return item;
}

TRMapLabelLayer::TRMapLabelLayer() : set_(kLabelLayerCapacity) {
    layersSetUpWorldOverlay(*this);
}

TRMapLayerItemSet::ItemList TRMapLabelLayer::mapItems() const {
    lockForReading();
    // Copying the shared pointers keeps the items alive, so the caller can walk the list after the
    // lock is released even if an item is removed meanwhile.
    auto copy = set_.items();
    unlock();
    return copy;
}

void TRMapLabelLayer::addMapItem(const std::shared_ptr<TRMapItem>& item) {
    lockForWriting();
    set_.add(item);
    unlock();
}

void TRMapLabelLayer::removeMapItem(const std::shared_ptr<TRMapItem>& item) {
    lockForWriting();
    set_.remove(item);
    unlock();
}

std::shared_ptr<TRMapItem>
TRMapLabelLayer::existsMapItem(const std::shared_ptr<TRMapItem>& item) const {
    lockForReading();
    auto found = set_.member(item);
    unlock();
    return found;
}

TRMapRect TRMapLabelLayer::renderMapRectForUpdateRectAtStandardZoomScale(const TRMapRect& rect,
                                                                         double zoomScale) const {
    if (TRMapRectIsNull(rect))
        return rect;
    // The margins are screen distances turned into map units. With f = 4 they are 200 and 120, so
    // a rect starting at x = 100 with width 50 grows to -100 .. 350 and is cut to 0 .. 350.
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    double dx = 50 * f, dy = 30 * f;
    double x0 = std::max(rect.origin.x - dx, 0.0);
    double y0 = std::max(rect.origin.y - dy, 0.0);
    double x1 = std::min(rect.origin.x + rect.size.width + dx, TRMapWorldLength);
    double y1 = std::min(rect.origin.y + rect.size.height + dy, TRMapWorldLength);
    // Clamping can turn the edges round when the rect lies outside the world by more than the
    // margin. Such a rect yields the null rect instead of a negative size.
    if (x1 < x0 || y1 < y0)
        return TRMapRectNull;
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

TRMapRect TRMapLabelLayer::boundingMapRectForProjection(TRMapProjectionID projection) const {
    (void)projection;
    return TRMapRectWorld;
}

void TRMapLabelLayer::lockForReading() const {
    rwLock_.lockForRead();
}
void TRMapLabelLayer::lockForWriting() {
    rwLock_.lockForWrite();
}
void TRMapLabelLayer::unlock() const {
    rwLock_.unlock();
}

// West may be greater than east, so a region from 170 to -170 across the antimeridian passes,
// while a south above north fails. A NaN bound fails too, since its comparisons are false.
bool TRMapEffectLayerRegionIsValid(const TRCoordinateRegionWithType& r) {
    const TRCoordinateRegion& g = r.region;
    return r.type != TRCoordinateTypeInvalid && g.southwest.latitude >= -90 &&
           g.southwest.latitude <= g.northeast.latitude && g.northeast.latitude <= 90 &&
           g.southwest.longitude >= -180 && g.southwest.longitude <= 180 &&
           g.northeast.longitude >= -180 && g.northeast.longitude <= 180;
}

TRMapEffectLayer::TRMapEffectLayer() : set_(kEffectLayerCapacity) {
    layersSetUpWorldOverlay(*this);
    setSelectable(false);
}

TRMapLayerItemSet::ItemList TRMapEffectLayer::mapItems() const {
    lockForReading();
    auto copy = set_.items();
    unlock();
    return copy;
}

uint64_t TRMapEffectLayer::itemCount() const {
    lockForReading();
    uint64_t count = set_.size();
    unlock();
    return count;
}

void TRMapEffectLayer::setRegionOrWorld(const TRCoordinateRegionWithType& region) {
    setRecordBoundingRegionWithType(TRMapEffectLayerRegionIsValid(region) ? region
                                                                           : kLayersWholeWorld);
}

// The old contents go first, so a null item, an item that is not a shape or a shape without a
// coordinate type leaves the layer empty with the world as its region.
void TRMapEffectLayer::setMapItem(const std::shared_ptr<TRMapItem>& item) {
    lockForWriting();
    set_.clear();
    auto shape = std::dynamic_pointer_cast<TRMapShape>(item);
    if (shape && shape->recordBoundingRegionType() != TRCoordinateTypeInvalid) {
        set_.add(item);
        setRegionOrWorld(shape->recordBoundingRegionWithType());
    } else {
        setRecordBoundingRegionWithType(kLayersWholeWorld);
    }
    unlock();
}

void TRMapEffectLayer::setMapItems(const TRMapLayerItemSet::ItemList& items) {
    lockForWriting();
    set_.clear();
    if (!items.empty()) {
        TRCoordinateRegionWithType unionRegion = TRCoordinateRegionWithTypeInvalid;
        bool hasUnion = false;
        bool world = false;
        for (const auto& item : items) {
            auto track = std::dynamic_pointer_cast<TRMapTrackPath>(item);
            if (track && track->isTracking()) {
                // A track being recorded grows anywhere.
                set_.add(item);
                world = true;
                // The track joins without its recorded region being looked at, so it is accepted
                // even while that region has no valid type.
                continue;
            }
            auto shape = std::dynamic_pointer_cast<TRMapShape>(item);
            if (!shape || shape->recordBoundingRegionType() == TRCoordinateTypeInvalid)
                continue;
            set_.add(item);
            // Once the region is the world, later shapes still join the set but no longer need to
            // be measured.
            if (world)
                continue;
            TRCoordinateRegionWithType region = shape->recordBoundingRegionWithType();
            // The first measured shape seeds the union and fixes its coordinate type. Starting
            // from the invalid region would mix meaningless bounds into the result.
            if (!hasUnion) {
                unionRegion = region;
                hasUnion = true;
                continue;
            }
            // Bounds of different coordinate types are not comparable, so a later region is
            // converted to the type of the first before the two are joined.
            if (region.type != unionRegion.type)
                region = TRCoordinateRegionWithTypeConvertToType(region, unionRegion.type);
            unionRegion.region = TRCoordinateRegionNearestUnion(unionRegion.region, region.region);
        }
        // When no shape was accepted the union is still the invalid region, which setRegionOrWorld
        // replaces with the world.
        setRegionOrWorld(world ? kLayersWholeWorld : unionRegion);
    }
    unlock();
}

void TRMapEffectLayer::clear() {
    lockForWriting();
    set_.clear();
    unlock();
}

std::shared_ptr<TRMapItem>
TRMapEffectLayer::existsMapItem(const std::shared_ptr<TRMapItem>& item) const {
    lockForReading();
    auto found = set_.member(item);
    unlock();
    return found;
}

TRMapRect TRMapEffectLayer::boundingMapRectForProjection(TRMapProjectionID projection) const {
    (void)projection;
    return TRMapRectWorld;
}

void TRMapEffectLayer::lockForReading() const {
    rwLock_.lockForRead();
}
void TRMapEffectLayer::lockForWriting() {
    rwLock_.lockForWrite();
}
void TRMapEffectLayer::unlock() const {
    rwLock_.unlock();
}
