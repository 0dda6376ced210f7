#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "foundation/runtime/KSReadWriteLock.h"
#include "map/render/TRiOSMapItemRender.h"
#include "model/item/TRMapOverlay.h"

// One overlay standing for many stored shapes, drawn by one renderer in
// z-order, so the map never holds more overlays than layers however many
// shapes are shown. Render threads walk the items under the read lock
// while the main thread changes them under the write lock.
class TRMapRenderShareLayer : public TRMapOverlay {
public:
    using ItemList = std::vector<std::shared_ptr<TRMapItem>>;

    TRMapRenderShareLayer();
    explicit TRMapRenderShareLayer(uint64_t itemID);

    // The caller holds the write lock. Nil items and items of id 0 are
    // ignored; an item already in the layer keeps its place.
    void addItem(const std::shared_ptr<TRMapItem>& item);
    void removeItem(const std::shared_ptr<TRMapItem>& item);
    // These take the write lock themselves.
    void addItems(const ItemList& items);
    void removeItems(const ItemList& items);

    // In drawing order, bottom first; a copy taken under the read lock.
    ItemList allItems() const;
    bool containsItem(const std::shared_ptr<TRMapItem>& item) const;
    uint64_t countOfItems() const;
    bool containsCross180Items() const;
    bool isZOrderEnabled() const { return enableZOrder_; }

    // The world, twice as wide while an item reaches across the
    // antimeridian.
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;

    void lockForReading() const override;
    void lockForWriting() override;
    void unlock() const override;

    // The items while the caller holds the lock.
    const ItemList& itemsLocked() const { return items_; }

private:
    void setWorldRegion(double east);

    bool enableZOrder_ = true;
    mutable KSReadWriteLock rwLock_{true};
    ItemList items_;
    std::unordered_set<const TRMapItem*> members_;
    std::unordered_set<const TRMapItem*> cross180Items_;
    // Whether cross180Items_ holds any: read without the lock, since the
    // renderers ask for the layer's rect while they hold the read lock.
    std::atomic<bool> hasCross180Items_{false};
};

// Draws every shape of the shared render layer, bottom first.
class TRiOSRenderSharedRender : public TRiOSMapItemRender {
public:
    TRiOSRenderSharedRender(std::shared_ptr<TRMapRenderShareLayer> layer,
                            const TRiOSMapEffectManager* effectManager = nullptr);

    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override;

private:
    std::shared_ptr<TRMapRenderShareLayer> layer_;
};
