#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "foundation/plane/KSGTypes.h"
#include "platform/KSError.h"
#include "platform/OperationQueue.h"
#include "platform/Value.h"

class KSImage;
class TRMapTiledMap;
class TRTiledMapCache;

// The error domain of tile stores and its codes. The errors carry no user
// info.
inline constexpr const char* TRTiledMapDAOErrorDomain = "TRTiledMapDAOError";
enum : int64_t {
    TRTiledMapDAOErrorNoData = 1,            // the store gave neither data nor an error
    TRTiledMapDAOErrorImageMissing = 2,      // the image store has no picture at all
    TRTiledMapDAOErrorNoURL = 3,             // an online map has no URL for the tile
    TRTiledMapDAOErrorNoCacheOrRepeated = 4, // no tile cache, or the tile is already queued
    TRTiledMapDAOErrorTimeout = 6,           // lock not taken in 6 s, or queued more than 6 s
    TRTiledMapDAOErrorNoDrawingSlot = 7,     // the renderer got no drawing slot in 3 s
    TRTiledMapDAOErrorNoBitmap = 10,         // the image store drew nothing
    TRTiledMapDAOErrorNotAnImage = 11,       // data to be cached is no picture
};

KSError TRTiledMapDAOError(int64_t code);

// A tile address: column from the west, row from the north, tile zoom.
struct TRTilePath {
    int32_t x = -1;
    int32_t y = -1;
    int32_t z = -1;
    bool operator==(const TRTilePath&) const = default;
};
inline constexpr TRTilePath TRTilePathInvalid{-1, -1, -1};

// One tile being prepared on a store's queue: the address as the renderer
// asked for it and the map rect to redraw, which grows while the operation
// waits for later requests of the same tile.
class TRTiledMapDAOOperation {
public:
    TRTiledMapDAOOperation(int32_t tileX, int32_t tileY, int32_t tileZ, TRMapRect updateRect);

    int32_t tileX() const { return tileX_; }
    int32_t tileY() const { return tileY_; }
    int32_t tileZ() const { return tileZ_; }
    TRMapRect updateRect() const;
    void setUpdateRect(const TRMapRect& rect);
    // "x:%d, y:%d, z:%d"
    std::string description() const;

private:
    const int32_t tileX_;
    const int32_t tileY_;
    const int32_t tileZ_;
    mutable std::mutex mutex_;
    TRMapRect updateRect_;
};

// The tile store of a tiled map. Subclasses deliver tiles from a source
// (a web server, a tile database, a picture); the base carries the
// preparation of stores that keep a tile cache: a missing tile is fetched
// on the store's queue and written to the cache while the renderer draws
// what it has, and a callback tells it what to redraw.
//
// Stores are held by shared pointers (queued work keeps only a weak one).
class TRTiledMapDAO : public std::enable_shared_from_this<TRTiledMapDAO> {
public:
    using MapRef = std::shared_ptr<TRMapTiledMap>;
    // The error (none on success) and the map rect to redraw.
    using PrepareResult = std::function<void(const KSError& error, const TRMapRect& rect)>;

    // How long the store's lock is waited for, and how long a queued
    // preparation may wait before it is dropped.
    static constexpr double lockWaitSeconds = 6;
    static constexpr double queueAgeLimitSeconds = 6;

    TRTiledMapDAO() = default;
    virtual ~TRTiledMapDAO();
    TRTiledMapDAO(const TRTiledMapDAO&) = delete;
    TRTiledMapDAO& operator=(const TRTiledMapDAO&) = delete;

    // ---- What subclasses answer ----

    // The tile read from the source, or none with an error; none in the base.
    virtual std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map,
                                                                            int32_t z, int32_t x,
                                                                            int32_t y,
                                                                            KSError* error);
    virtual std::shared_ptr<TRTiledMapCache> cache() const { return nullptr; }
    virtual std::shared_ptr<platform::OperationQueue> dispatchQueue() const { return nullptr; }
    // YES: a request for a tile already queued is refused (code 4) instead
    // of merged.
    virtual bool ignoreSameTilePreparation() const { return false; }
    virtual int32_t minTileZoomInDAO() { return 0; }
    virtual int32_t maxTileZoomInDAO() { return 20; }
    virtual TRCoordinateRegionWithType boundingRegionWithType();
    virtual std::optional<std::string> version() { return std::nullopt; }
    virtual std::shared_ptr<KSImage> thumbnailForSize(double width, double height);
    virtual int64_t preparedTilesCount() { return 0; }
    virtual KSGSize tilePixelSize() { return {}; }
    // Estimated bytes of one tile (for download estimates).
    virtual int64_t averageTileDataSize();
    // The estimate by the width of the tiles' pixel size (256 when 0).
    static int64_t averageTileDataSizeForPixelWidth(double width);

    // ---- Drawing and preparation ----

    // YES when the tile must be prepared before it can be drawn: the store
    // has a cache, the map caches tiles and the cache holds no valid tile.
    bool needPrepareTileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                     int32_t y);
    // Starts preparing a tile; a request for a tile already queued is
    // merged into it. The callback may run on a worker thread.
    void prepareTileDataForMapTileZoomTileXTileYForMapRectResult(const MapRef& map, int32_t z,
                                                                 int32_t x, int32_t y,
                                                                 const TRMapRect& rect,
                                                                 PrepareResult result);
    // The data to draw: the cached tile when the store caches, else the
    // source's.
    std::optional<platform::Bytes> preparedTileDataForMapTileZoomTileXTileY(const MapRef& map,
                                                                            int32_t z, int32_t x,
                                                                            int32_t y,
                                                                            KSError* error);
    std::shared_ptr<KSImage> preparedTileImageForMapTileZoomTileXTileY(const MapRef& map,
                                                                      int32_t z, int32_t x,
                                                                      int32_t y, KSError* error);
    // YES when the tile's map rect meets the map's bounding map rect.
    virtual bool hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                 int32_t y);
    void removeLocalTileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                     int32_t y);
    // Cancels every waiting operation of the store's queue (for an online
    // store, the queue shared by all online maps). A cancelled preparation
    // runs nothing and calls nothing back.
    void cancelAllLoadings();

    // Preparations queued or running for this store.
    size_t pendingPreparationCount() const;

private:
    using TileKey = std::tuple<int32_t, int32_t, int32_t>;
    struct Pending;

    // A lock that can be waited for with a limit. (The timed waits of the
    // standard timed mutex are invisible to the thread checker.)
    class TimedLock {
    public:
        void lock();
        void unlock();
        bool tryLockFor(double seconds);

    private:
        std::mutex mutex_;
        std::condition_variable released_;
        bool held_ = false;
    };

    void runPreparation(const MapRef& map, const std::shared_ptr<TRTiledMapDAOOperation>& op,
                        double queuedAt, const PrepareResult& result);
    // Takes the operation out of the pending set; its rect from then on is
    // final.
    TRMapRect finishOperation(const std::shared_ptr<TRTiledMapDAOOperation>& op);
    void forgetOperation(const TileKey& key, const TRTiledMapDAOOperation* op);
    std::optional<platform::Bytes> convertedForCache(const MapRef& map, platform::Bytes data,
                                                     KSError* error);

    mutable TimedLock lock_;
    std::map<TileKey, std::shared_ptr<TRTiledMapDAOOperation>> pending_;
};
