#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/collections/KSIntegerSet.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"

// Download states of a region download.
inline constexpr int32_t TRMapDownloadStatusStopped = 0;
inline constexpr int32_t TRMapDownloadStatusDownloading = 1;
inline constexpr int32_t TRMapDownloadStatusPaused = 2;
inline constexpr int32_t TRMapDownloadStatusFinished = 5;

// The tiles of an online map over a region, downloaded into a tile store of
// our own. This holds what the store keeps of a download (the online
// source, the zoom levels, the region shape as the edge shape, the status);
// fetching the tiles is not part of it yet.
class TRMapDownloadTiledMap : public TRMapOfflineTiledMap {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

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

protected:
    void takeOnlineTiledMapAtShapeZoomLevels(const TRMapOnlineTiledMap& online,
                                             std::shared_ptr<TRMapShape> shape,
                                             const KSIntegerSet* zoomLevels);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<TRMapOnlineTiledMap> onlineTiledMap_;
    KSIntegerSet tileZoomLevels_;
    std::atomic<int32_t> downloadStatus_{TRMapDownloadStatusStopped};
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
