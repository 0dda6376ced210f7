#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "map/tiles/TRTiledMapDAO.h"

// The tile store of an image overlay: it cuts 256 x 256 point tiles out of
// one picture placed in the overlay's (possibly rotated) rect, and keeps
// them in the tile cache of the overlay's cache id, prepared one at a time
// on a serial queue of its own. A second request for a tile already queued
// is refused at once rather than merged.
class TRTiledMapImageDAO : public TRTiledMapDAO {
public:
    // The cache (and the queue) only for a cache id other than 0.
    static std::shared_ptr<TRTiledMapImageDAO> initWithImageFilePathCacheID(
        const std::optional<std::string>& path, uint64_t cacheID);
    ~TRTiledMapImageDAO() override;

    std::optional<std::string> imageFilePath() const;
    // Another path drops the loaded picture; a path loads it.
    void setImageFilePath(const std::optional<std::string>& path);
    // Bytes of the image file.
    uint64_t fileSize() const;
    // Pixels of the loaded picture; zero without one.
    KSGSize imageSizeInPixel() const;

    std::shared_ptr<TRTiledMapCache> cache() const override { return cache_; }
    std::shared_ptr<platform::OperationQueue> dispatchQueue() const override {
        return imageProcessQueue_;
    }
    bool ignoreSameTilePreparation() const override { return true; }
    // The map must be an image overlay. Codes 2 (no picture at all) and 10
    // (nothing drawn) of "TRTiledMapDAOError".
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    std::shared_ptr<KSImage> thumbnailForSize(double width, double height) override;

private:
    TRTiledMapImageDAO() = default;
    std::shared_ptr<KSImage> fullImage();

    mutable std::mutex mutex_;
    std::optional<std::string> imageFilePath_;
    std::shared_ptr<KSImage> fullImage_;
    KSGSize originalImageSizeInPixel_;
    std::shared_ptr<TRTiledMapCache> cache_;
    std::shared_ptr<platform::OperationQueue> imageProcessQueue_;
};
