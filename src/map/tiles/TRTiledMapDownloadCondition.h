#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/collections/KSIntegerSet.h"

class TRMapOnlineTiledMap;
class TRMapShape;

// What the download screen prepares before a region download: the online
// map whose tiles are taken, the tile zoom levels and the region shape.
// Edited on the main thread; the lock only keeps a read from another thread
// from seeing half a change.
class TRTiledMapDownloadCondition {
public:
    TRTiledMapDownloadCondition();

    std::shared_ptr<TRMapOnlineTiledMap> baseMap() const;
    void setBaseMap(std::shared_ptr<TRMapOnlineTiledMap> map);
    // A copy of the levels (empty when none).
    KSIntegerSet zoomLevels() const;
    void setZoomLevels(const KSIntegerSet* levels);
    std::shared_ptr<TRMapShape> edgeShape() const;
    void setEdgeShape(std::shared_ptr<TRMapShape> shape);

    // Levels 10 to 17, without those the base map cannot serve.
    void resetZoomLevelToDefault();
    // The average tile size of the base map's tile store; 0 without one.
    int64_t averageTileSize() const;
    // The tiles of the shape at the levels in the base map's projection.
    int64_t estimatedTilesCount() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<TRMapOnlineTiledMap> baseMap_;
    KSIntegerSet zoomLevels_;
    std::shared_ptr<TRMapShape> edgeShape_;
};
