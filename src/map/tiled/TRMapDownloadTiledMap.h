#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/collections/KSIntegerSet.h"
#include "map/tiled/TRMapDownloadTiledMapProgressShape.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapTRTilesDAO.h"

// Download states of a region download.
inline constexpr int32_t TRMapDownloadStatusStopped = 0;
inline constexpr int32_t TRMapDownloadStatusDownloading = 1;
inline constexpr int32_t TRMapDownloadStatusPaused = 2;
inline constexpr int32_t TRMapDownloadStatusFinished = 5;
// Levels beyond this are left out of a download's zoom levels.
inline constexpr int64_t TRMapDownloadHighestTileZoom = 30;

// The tiles of an online map over a region, downloaded into a tile store of
// our own: the online source, the zoom levels, the region shape (the edge
// shape) and the status; the tile counts and the order in which tiles are
// fetched and resumed; progress and the shape that shows it on the map.
class TRMapDownloadTiledMap : public TRMapOfflineTiledMap {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Above this many tiles at one level, finer levels are estimated.
    static constexpr int64_t exactCountLimit = 10000;
    // Tiles at one zoom whose map rect meets the shape; 0 without a shape
    // or with an empty bounding rect.
    static int64_t tilesCountInShapeAtZoomLevelProjectionID(const TRMapShape* shape, int64_t zoom,
                                                            TRMapProjectionID projection);
    // Tiles of the levels (level 0 never counts): exact up to the first
    // level above the limit, then that count times 4 per level further.
    static int64_t estimatedTilesCountInShapeAtZoomLevelsProjectionID(
        const TRMapShape* shape, const KSIntegerSet* zoomLevels, TRMapProjectionID projection);

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    TRMapDownloadTiledMap();
    // A paused download of the online map over the shape: a copy of the
    // source, the display values shared with it, the zoom range narrowed to
    // the levels. Null without an online map.
    template <typename T = TRMapDownloadTiledMap>
    static std::shared_ptr<T>
    initWithOnlineTiledMapAtShapeZoomLevels(const std::shared_ptr<TRMapOnlineTiledMap>& online,
                                            std::shared_ptr<TRMapShape> shape,
                                            const KSIntegerSet* zoomLevels) {
        if (!online)
            return nullptr;
        auto map = std::make_shared<T>();
        map->takeOnlineTiledMapAtShapeZoomLevels(*online, std::move(shape), zoomLevels);
        return map;
    }

    int32_t downloadStatus() const { return downloadStatus_.load(); }
    void setDownloadStatus(int32_t status) { downloadStatus_.store(status); }
    bool isDownloading() const { return downloadStatus() == TRMapDownloadStatusDownloading; }
    bool isPaused() const { return downloadStatus() == TRMapDownloadStatusPaused; }
    bool isFinished() const { return downloadStatus() == TRMapDownloadStatusFinished; }

    std::shared_ptr<TRMapOnlineTiledMap> onlineTiledMap() const;
    void setOnlineTiledMap(std::shared_ptr<TRMapOnlineTiledMap> online);
    // A copy of the levels (empty when none).
    KSIntegerSet tileZoomLevels() const;
    void setTileZoomLevels(const KSIntegerSet* levels);

    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    std::optional<std::string> subtitleForList() const override;
    // "TiledMap_Type_DownloadTiles"
    std::string stringForTiledMapFormatType() const override;
    // The localized status; none for a status outside the four.
    std::optional<std::string> downloadStatusDescription() const;

    // ---- Tiles and their order ----

    // The tile's map rect meets the region shape in the map's projection.
    bool intersectsTilePath(const TRTilePath& path) const;
    using TilePathBlock = std::function<void(const TRTilePath& path)>;
    // Hands every tile of every level that meets the region to the block
    // once: first the paths left in flight, then the region row by row at
    // the highest level, a coarser tile just before the first tile of the
    // highest level inside it; a resume skips up to the last path left in
    // flight. The block may set the quit flag.
    void enumerateTilePathsUsingBlockWithDownloadingTilePathsQuit(
        const TilePathBlock& block, const std::vector<TRTilePath>& downloadingTilePaths,
        std::atomic<bool>* quit) const;

    // ---- The tile store ----

    // An own tile store on the file; none (logged) without a path.
    std::shared_ptr<TRTiledMapDAO> newTiledDAO() const override;
    std::shared_ptr<TRTiledMapTRTilesDAO> downloadDAO() const;
    bool isReadyForDownload() const;
    bool prepareForDownload();
    void cleanAllDownloadInfos();
    // The empty record without a store.
    TRTiledMapDownloadInfo downloadInfoInDAO() const;

    // ---- Progress ----

    // 1 when finished; -1 without an expected count; else the settled share,
    // at most 0.99.
    float downloadProgress() const;
    // Brings the progress shape up to the last stored tile; answers the
    // map rect to redraw (the null rect when nothing changed).
    TRMapRect sychronizeProgressShape();
    std::shared_ptr<TRMapDownloadTiledMapProgressShape> progressShape() const;

    // ---- Geometry ----

    // With a region shape and the meticulous-boundary bit: the shape's
    // bounding map rect.
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;
    // The shape's bounding map rect grown to whole tiles of the standard
    // zoom of the tile zoom, as a region.
    TRCoordinateRegionWithType boundingRegionWithTypeAtTileZoom(int32_t tileZoom) const;

protected:
    void takeOnlineTiledMapAtShapeZoomLevels(const TRMapOnlineTiledMap& online,
                                             std::shared_ptr<TRMapShape> shape,
                                             const KSIntegerSet* zoomLevels);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<TRMapOnlineTiledMap> onlineTiledMap_;
    KSIntegerSet tileZoomLevels_;
    std::atomic<int32_t> downloadStatus_{TRMapDownloadStatusStopped};
    std::shared_ptr<TRMapDownloadTiledMapProgressShape> progressShape_;
};

// The stored download.
class TRUserDownloadTiledMap : public TRMapDownloadTiledMap,
                               public TRUserItem,
                               public TRShowOnMapSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    static std::shared_ptr<TRUserDownloadTiledMap>
    initWithOnlineTiledMapAtShapeZoomLevels(const std::shared_ptr<TRMapOnlineTiledMap>& online,
                                            std::shared_ptr<TRMapShape> shape,
                                            const KSIntegerSet* zoomLevels) {
        return TRMapDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels<
            TRUserDownloadTiledMap>(online, std::move(shape), zoomLevels);
    }

    bool isShowOnMap() const override { return showOnMap_.load(); }
    void setShowOnMap(bool show) override { showOnMap_.store(show); }

private:
    std::atomic<bool> showOnMap_{false};
};

// Registers the stored download and GIS layer classes (types 50 and 70)
// with the item registry; called at launch, again calls do nothing.
void TRMapRegisterDownloadAndGISLayerItemClasses();
