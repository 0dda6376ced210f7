#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Value.h"

// The tile cache of one tiled map: one SQLite file per cache id (the map's
// item id) in "com.kesora.maptile.caches" under Caches, holding the tiles
// fetched or cut for the map with the time each was written. Addresses are
// normalised for the map's projection and inverted rows before every read,
// write and delete; an address the normaliser refuses names no tile.
//
// Reads come from render threads and writes from the preparation queue, so
// every query runs under the cache's lock. The class methods touch only the
// files and take no lock.
class TRTiledMapCache {
public:
    // The cache of an id, opened (the folder and the file are created when
    // missing, and so are the table and index); nothing when it cannot be
    // opened.
    static std::shared_ptr<TRTiledMapCache> initWithCacheID(uint64_t cacheID);
    ~TRTiledMapCache();
    TRTiledMapCache(const TRTiledMapCache&) = delete;
    TRTiledMapCache& operator=(const TRTiledMapCache&) = delete;

    // Validity (withinSeconds): 0 no cached tile counts (no query is made),
    // negative any age counts, positive n a tile written at most n s ago.
    bool existsCachedForXYZProjectionWithinSecondsInvertY(int32_t x, int32_t y, int32_t z,
                                                          TRMapProjectionID projection,
                                                          int64_t withinSeconds, bool invertY);
    std::optional<platform::Bytes>
    cachedDataForXYZProjectionWithinSecondsInvertY(int32_t x, int32_t y, int32_t z,
                                                   TRMapProjectionID projection,
                                                   int64_t withinSeconds, bool invertY);
    // Writes the tile (replacing the row of its address) with the time now.
    bool appendTileDataXYZProjectionInvertY(const platform::Bytes& data, int32_t x, int32_t y,
                                            int32_t z, TRMapProjectionID projection,
                                            bool invertY);
    // Whether the statement ran.
    bool removeCachedForXYZProjectionInvertY(int32_t x, int32_t y, int32_t z,
                                             TRMapProjectionID projection, bool invertY);
    std::optional<platform::Bytes> firstCachedData();
    bool cleanAllTiles();
    // 0 when the query fails.
    int64_t tilesCount();
    // Bytes of the file; no lock.
    uint64_t cacheSize() const;
    uint64_t cacheID() const { return cacheID_; }

    // The folder of all caches and the file of one id.
    static std::string tileCachesFolder();
    static std::string cacheFilePathOfID(uint64_t cacheID);
    static bool removeTileCacheOfID(uint64_t cacheID);
    // 0 when there is no file.
    static uint64_t cacheSizeOfID(uint64_t cacheID);
    static bool existCacheOfID(uint64_t cacheID);
    // Removes the whole folder; a missing folder counts as done.
    static bool cleanAllTileCaches();

    // The schema statements, as the file holds them.
    static constexpr const char* createTableSQL =
        "CREATE TABLE t_cached_data(    x integer,    y integer,    z integer,    data BLOB,    "
        "update_date REAL)";
    static constexpr const char* createIndexSQL =
        "CREATE UNIQUE INDEX idx_xyz on t_cached_data(x, y, z)";

private:
    TRTiledMapCache(uint64_t cacheID, std::shared_ptr<KSSqliteDatabase> db);
    bool ensureSchema();

    uint64_t cacheID_;
    std::string path_;
    std::shared_ptr<KSSqliteDatabase> db_;
    std::mutex lock_;
};
