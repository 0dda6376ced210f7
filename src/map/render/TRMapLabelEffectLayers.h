#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "foundation/runtime/KSReadWriteLock.h"
#include "model/item/TRMapOverlay.h"

// Items kept in the order they joined, with a constant-time membership
// test; the order is the order in which their labels are offered.
class TRMapLayerItemSet {
public:
    using ItemList = std::vector<std::shared_ptr<TRMapItem>>;
    explicit TRMapLayerItemSet(size_t capacity);
    bool add(const std::shared_ptr<TRMapItem>& item);
    bool remove(const std::shared_ptr<TRMapItem>& item);
    void clear();
    std::shared_ptr<TRMapItem> member(const std::shared_ptr<TRMapItem>& item) const;
    const ItemList& items() const { return items_; }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

private:
    ItemList items_;
    std::unordered_set<const TRMapItem*> members_;
};

// A whole-world overlay above the map's items holding the shapes whose
// labels are shown. Render threads read the set under the read lock for a
// whole draw while the main thread changes it under the write lock.
class TRMapLabelLayer : public TRMapOverlay {
public:
    TRMapLabelLayer();

    // A copy taken under the read lock, in set order.
    TRMapLayerItemSet::ItemList mapItems() const;
    void addMapItem(const std::shared_ptr<TRMapItem>& item);
    void removeMapItem(const std::shared_ptr<TRMapItem>& item);
    // The member equal to the item, or nil.
    std::shared_ptr<TRMapItem> existsMapItem(const std::shared_ptr<TRMapItem>& item) const;
    // A change of an item redraws the labels around it: the rect grown by
    // 50 screen points across and 30 up and down, within the world.
    TRMapRect renderMapRectForUpdateRectAtStandardZoomScale(const TRMapRect& updateRect,
                                                            double zoomScale) const override;
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;

    void lockForReading() const override;
    void lockForWriting() override;
    void unlock() const override;
    // The items while the caller holds the lock.
    const TRMapLayerItemSet::ItemList& mapItemsLocked() const { return set_.items(); }

private:
    mutable KSReadWriteLock rwLock_{true};
    TRMapLayerItemSet set_;
};

// A whole-world overlay drawing a glow over the selected shapes; its
// region follows the selection so the map can show it.
class TRMapEffectLayer : public TRMapOverlay {
public:
    TRMapEffectLayer();

    TRMapLayerItemSet::ItemList mapItems() const;
    uint64_t itemCount() const;
    // Replace the contents.
    void setMapItem(const std::shared_ptr<TRMapItem>& item);
    void setMapItems(const TRMapLayerItemSet::ItemList& items);
    void clear();
    std::shared_ptr<TRMapItem> existsMapItem(const std::shared_ptr<TRMapItem>& item) const;

    int32_t effectType() const { return effectType_; }
    void setEffectType(int32_t type) { effectType_ = type; }
    bool isShowOnMap() const { return isShowOnMap_; }
    void setIsShowOnMap(bool shown) { isShowOnMap_ = shown; }

    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;

    void lockForReading() const override;
    void lockForWriting() override;
    void unlock() const override;
    const TRMapLayerItemSet::ItemList& mapItemsLocked() const { return set_.items(); }

private:
    void setRegionOrWorld(const TRCoordinateRegionWithType& region);

    mutable KSReadWriteLock rwLock_{true};
    TRMapLayerItemSet set_;
    bool isShowOnMap_ = false;
    int32_t effectType_ = 0;
};

// A region the effect layer can show: latitudes within the poles in order,
// longitudes within -180 .. 180, a known coordinate type.
bool TRMapEffectLayerRegionIsValid(const TRCoordinateRegionWithType& region);
