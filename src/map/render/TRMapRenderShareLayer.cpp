/*
 * Gathers many map items into one overlay and draws its shapes in a single pass. Adding an item
 * places it by z-order, hands it a pointer to the layer and notes whether it reaches past the
 * world's right edge; removing it undoes these steps. The vector, the membership set and the
 * crossing set describe the same items and change together under the write lock. The renderer
 * holds the read lock for its whole walk over the vector, so the order and the items stay fixed
 * during a draw.
 */
#include "map/render/TRMapRenderShareLayer.h"

#include <algorithm>

#include "map/render/TRiOSShapeRender.h"
#include "model/shape/TRMapShape.h"

namespace {

constexpr size_t kShareLayerItemCapacity = 1024;
constexpr size_t kShareLayerCrossCapacity = 128;

bool shareLayerRectsMeet(const TRMapRect& a, const TRMapRect& b) {
    // The comparisons are strict, so rects that merely share an edge do not meet: 0 .. 10 and 10
    // .. 20 are apart.
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

void shareLayerTellItem(TRMapItem& item, const TRMapRenderShareLayer* layer) {
    // Shapes and other items have setters of different pointer types, so the item's class picks
    // the call. The pointer is raw and does not keep the layer alive; null detaches the item.
    if (auto shape = dynamic_cast<TRMapShape*>(&item))
        shape->setRenderShareLayer(static_cast<const TRItem*>(layer));
    else
        item.setRenderShareLayer(const_cast<TRMapRenderShareLayer*>(layer));
}

} // namespace

TRMapRenderShareLayer::TRMapRenderShareLayer() {
    items_.reserve(kShareLayerItemCapacity);
    members_.reserve(kShareLayerItemCapacity);
    cross180Items_.reserve(kShareLayerCrossCapacity);
    setWorldRegion(180);
}

TRMapRenderShareLayer::TRMapRenderShareLayer(uint64_t itemID) : TRMapRenderShareLayer() {
    setItemID(itemID);
}

void TRMapRenderShareLayer::setWorldRegion(double east) {
    setRecordBoundingRegionWithType(TRCoordinateRegionMake(-90, -180, 90, east),
                                    TRCoordinateTypeReal);
    setIsBoundingRegionChanged(true);
}

void TRMapRenderShareLayer::addItem(const std::shared_ptr<TRMapItem>& item) {
    if (!item || item->itemID() == 0 || members_.count(item.get()))
        return;
    auto at = items_.end();
    if (enableZOrder_) {
        // Equal z-orders keep the order they were added in.
        int64_t z = item->zOrderForRenderShare();
        // The walk starts at the top and stops at the first item that is not higher. Adding 3 to
        // 1, 3, 3, 5 passes the 5 and lands after the second 3. This relies on the list being
        // sorted already: a z-order changed while its item is in the layer does not move it.
        while (at != items_.begin() && (*(at - 1))->zOrderForRenderShare() > z)
            --at;
    }
    items_.insert(at, item);
    members_.insert(item.get());
    shareLayerTellItem(*item, this);
    TRMapRect rect = item->boundingMapRect();
    // A right edge beyond the world's length marks an item that continues past the antimeridian.
    if (!TRMapRectIsNull(rect) && rect.origin.x + rect.size.width > TRMapWorldLength) {
        cross180Items_.insert(item.get());
        hasCross180Items_.store(true);
        // Only the change from no crossing item to one widens the region. East 540 is 180 plus a
        // full turn of 360, giving a span of 720 degrees, two worlds wide.
        if (cross180Items_.size() == 1)
            setWorldRegion(540);
    }
}

void TRMapRenderShareLayer::removeItem(const std::shared_ptr<TRMapItem>& item) {
    if (!item)
        return;
    shareLayerTellItem(*item, nullptr);
    if (members_.erase(item.get()))
        items_.erase(std::find(items_.begin(), items_.end(), item));
    // The recorded set decides here, not the item's present rect, so an item whose bounds changed
    // since it was added is still counted out. The last one to leave narrows the region again.
    if (cross180Items_.erase(item.get()) && cross180Items_.empty()) {
        hasCross180Items_.store(false);
        setWorldRegion(180);
    }
}

void TRMapRenderShareLayer::addItems(const ItemList& items) {
    // One lock covers the whole batch, so readers see the layer before or after it and not
    // halfway. addItem takes no lock itself.
    lockForWriting();
    for (const auto& item : items)
        addItem(item);
    unlock();
}

void TRMapRenderShareLayer::removeItems(const ItemList& items) {
    lockForWriting();
    for (const auto& item : items)
        removeItem(item);
    unlock();
}

TRMapRenderShareLayer::ItemList TRMapRenderShareLayer::allItems() const {
    lockForReading();
    ItemList copy = items_;
    unlock();
    return copy;
}

bool TRMapRenderShareLayer::containsItem(const std::shared_ptr<TRMapItem>& item) const {
    if (!item || item->itemID() == 0)
        return false;
    lockForReading();
    bool found = members_.count(item.get()) > 0;
    unlock();
    return found;
}

uint64_t TRMapRenderShareLayer::countOfItems() const {
    lockForReading();
    uint64_t count = items_.size();
    unlock();
    return count;
}

bool TRMapRenderShareLayer::containsCross180Items() const {
    return hasCross180Items_.load();
}

TRMapRect TRMapRenderShareLayer::boundingMapRectForProjection(TRMapProjectionID projection) const {
    (void)projection;
    // Asking for the rect also clears the region-changed flag, although the method is const.
    const_cast<TRMapRenderShareLayer*>(this)->setIsBoundingRegionChanged(false);
    if (containsCross180Items())
        return {{0, 0}, {2 * TRMapWorldLength, TRMapWorldLength}};
    return TRMapRectWorld;
}

void TRMapRenderShareLayer::lockForReading() const {
    rwLock_.lockForRead();
}

void TRMapRenderShareLayer::lockForWriting() {
    rwLock_.lockForWrite();
}

void TRMapRenderShareLayer::unlock() const {
    rwLock_.unlock();
}

TRiOSRenderSharedRender::TRiOSRenderSharedRender(std::shared_ptr<TRMapRenderShareLayer> layer,
                                                 const TRiOSMapEffectManager* effectManager)
    : TRiOSMapItemRender(layer, effectManager), layer_(std::move(layer)) {}

void TRiOSRenderSharedRender::drawMapRectZoomScaleInContext(const TRMapRect& mapRect,
                                                            double zoomScale,
                                                            platform::GraphicsContext& context) {
    if (!layer_)
        return;
    layer_->lockForReading();
    // itemsLocked returns a reference to the live vector, so the lock must last until the loop
    // ends.
    for (const auto& item : layer_->itemsLocked()) {
        if (!shareLayerRectsMeet(item->visibleMapRectAtStandardZoomScale(zoomScale), mapRect))
            continue;
        if (auto shape = dynamic_cast<const TRMapShape*>(item.get()))
            TRDrawShapeInMapRect(shape, &context, this, mapRect, zoomScale);
    }
    layer_->unlock();
}
