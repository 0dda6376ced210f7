#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/net/URLSession.h"
#include "map/tiles/TRTiledMapDAO.h"

// The tile store of an online map: tiles come from the map's web server
// (the map builds each request) and go into the tile cache of the map's
// cache id. Every online store prepares on one queue shared by all of them,
// at most 9 fetches at a time.
class TRTiledMapOnlineDAO : public TRTiledMapDAO {
public:
    static constexpr int64_t sharedQueueWidth = 9;
    static constexpr double requestTimeoutSeconds = 6;

    // A store with its own session and, for a cache id other than 0, the
    // tile cache of that id.
    static std::shared_ptr<TRTiledMapOnlineDAO> initWithCacheID(uint64_t cacheID);
    ~TRTiledMapOnlineDAO() override;

    // The map must build requests (an online map); else none. The request
    // has a 6 s time-out; the fetch waits at most tileWaitSeconds.
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    std::shared_ptr<TRTiledMapCache> cache() const override { return cache_; }
    std::shared_ptr<platform::OperationQueue> dispatchQueue() const override;
    static std::shared_ptr<platform::OperationQueue> sharedOnlineQueue();

    std::shared_ptr<net::URLSession> urlSession() const;
    void setUrlSession(std::shared_ptr<net::URLSession> session);

    // With a cache of more than 50 tiles in more than 1 MiB: the file's
    // bytes per tile; else the estimate by pixel width.
    int64_t averageTileDataSize() override;
    int64_t preparedTilesCount() override;
    // The pixel size of the first cached tile; zero without one.
    KSGSize tilePixelSize() override;

    // The wait for one fetch (20 s); tests shorten it.
    double tileWaitSeconds() const;
    void setTileWaitSeconds(double seconds);

private:
    explicit TRTiledMapOnlineDAO(std::shared_ptr<TRTiledMapCache> cache);

    std::shared_ptr<TRTiledMapCache> cache_;
    mutable std::mutex sessionMutex_;
    std::shared_ptr<net::URLSession> urlSession_;
    double tileWaitSeconds_;
};
