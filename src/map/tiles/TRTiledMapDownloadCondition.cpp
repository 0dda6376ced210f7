/*
 * Holds the base map, zoom levels and region shape chosen for a download, and derives the default
 * levels, the average tile size and the estimated number of tiles from them. Each accessor locks
 * the same mutex just for its own read or write, and the derived methods go through those
 * accessors instead of touching the fields.
 */
#include "map/tiles/TRTiledMapDownloadCondition.h"

#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDAO.h"

namespace {

constexpr int64_t kDefaultLowestLevel = 10;
constexpr int64_t kDefaultHighestLevel = 17;

} // namespace

TRTiledMapDownloadCondition::TRTiledMapDownloadCondition() = default;

std::shared_ptr<TRMapOnlineTiledMap> TRTiledMapDownloadCondition::baseMap() const {
    std::lock_guard lock(mutex_);
    return baseMap_;
}

void TRTiledMapDownloadCondition::setBaseMap(std::shared_ptr<TRMapOnlineTiledMap> map) {
    std::lock_guard lock(mutex_);
    baseMap_ = std::move(map);
}

KSIntegerSet TRTiledMapDownloadCondition::zoomLevels() const {
    std::lock_guard lock(mutex_);
    return zoomLevels_;
}

// Replaces the levels instead of adding to them; null leaves the set empty.
void TRTiledMapDownloadCondition::setZoomLevels(const KSIntegerSet* levels) {
    std::lock_guard lock(mutex_);
    zoomLevels_.removeAllIntegers();
    if (levels)
        zoomLevels_.addIntegersFromSet(levels);
}

std::shared_ptr<TRMapShape> TRTiledMapDownloadCondition::edgeShape() const {
    std::lock_guard lock(mutex_);
    return edgeShape_;
}

void TRTiledMapDownloadCondition::setEdgeShape(std::shared_ptr<TRMapShape> shape) {
    std::lock_guard lock(mutex_);
    edgeShape_ = std::move(shape);
}

// A map serving zooms 12 to 20 gives 12 to 17, one serving 3 to 8 gives no level, and without a
// map all of 10 to 17 stay. The mutex is not recursive, so it must not be held here while the
// accessors are called.
void TRTiledMapDownloadCondition::resetZoomLevelToDefault() {
    std::shared_ptr<TRMapOnlineTiledMap> map = baseMap();
    KSIntegerSet levels;
    for (int64_t level = kDefaultLowestLevel; level <= kDefaultHighestLevel; ++level)
        if (!map || (level >= map->minTileZoom() && level <= map->maxTileZoom()))
            levels.addInteger(level);
    setZoomLevels(&levels);
}

int64_t TRTiledMapDownloadCondition::averageTileSize() const {
    std::shared_ptr<TRMapOnlineTiledMap> map = baseMap();
    std::shared_ptr<TRTiledMapDAO> dao = map ? map->tileDAO() : nullptr;
    return dao ? dao->averageTileDataSize() : 0;
}

int64_t TRTiledMapDownloadCondition::estimatedTilesCount() const {
    std::shared_ptr<TRMapOnlineTiledMap> map = baseMap();
    if (!map)
        return 0;
    KSIntegerSet levels = zoomLevels();
    return TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
        edgeShape().get(), &levels, map->projectionID());
}
