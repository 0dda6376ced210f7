/*
 * Stores map tiles as blobs in one SQLite file per cache id, each row keyed by x, y and z and
 * stamped with the time it was written. A cache object comes from the factory, which makes the
 * folder and file, opens the database and then sets up the table and index. Tile calls first turn
 * the caller's address into the stored one, then run their SQL under the object's lock. The static
 * calls work on paths alone and need no open database.
 */
#include "map/tiles/TRTiledMapCache.h"

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/tiles/TRTileMath.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace {

// The address as the tile server counts it; false when the normaliser
// refuses it (no row may stand for such a tile).
bool normalizedAddress(int32_t x, int32_t y, int32_t z, TRMapProjectionID projection,
                       bool invertY, int64_t* outX, int64_t* outY, int64_t* outZ) {
    *outX = x;
    *outY = y;
    *outZ = z;
    // The out values go in as the caller's address and are rewritten in place, so they mean
    // something only when this returns true.
    return TRTilePathNormalizeForProjection(outX, outY, outZ, projection, invertY);
}

} // namespace

TRTiledMapCache::TRTiledMapCache(uint64_t cacheID, std::shared_ptr<KSSqliteDatabase> db)
    : cacheID_(cacheID), path_(cacheFilePathOfID(cacheID)), db_(std::move(db)) {}

// The connection closes when the last shared pointer to the cache goes, so whoever still holds one
// keeps the file open.
TRTiledMapCache::~TRTiledMapCache() {
    if (db_)
        db_->close();
}

std::string TRTiledMapCache::tileCachesFolder() {
    return platform::paths::join(platform::paths::caches(), "com.kesora.maptile.caches");
}

std::string TRTiledMapCache::cacheFilePathOfID(uint64_t cacheID) {
    // Id 42 gives a file named "42", with no extension. The cast matches %llu on platforms where
    // uint64_t is unsigned long.
    return platform::paths::join(tileCachesFolder(), KSFormat("%llu", (unsigned long long)cacheID));
}

std::shared_ptr<TRTiledMapCache> TRTiledMapCache::initWithCacheID(uint64_t cacheID) {
    std::string folder = tileCachesFolder();
    if (!KSDirectoryExistAtPath(folder)) {
        KSError error;
        if (!KSFileCreateDirectoryAtPath(folder, &error)) {
            KSLogError("Can not create folder for map tile caches at: %@. error: %@", folder,
                       error.description());
            return nullptr;
        }
    }
    std::string path = cacheFilePathOfID(cacheID);
    if (!KSFileExistAtPath(path)) {
        // Only a file made here gets the backup mark. An empty file is a valid empty SQLite
        // database, so it can be opened before it has any table.
        if (KSFileCreateFileAtPath(path, nullptr))
            KSFileExcludePathFromBackup(path);
        else
            KSLogError("Can not create tiledMapCacheFile: %@.", path);
    }
    auto db = KSSqliteDatabase::databaseWithPath(path);
    if (!db->open()) {
        KSLogError("DB service could not open at path:%@", path);
        return nullptr;
    }
    db->setLogsErrors(true);
    db->setShouldCacheStatements(false);
    db->setTraceExecution(false);
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<TRTiledMapCache> cache(new TRTiledMapCache(cacheID, std::move(db)));
    cache->ensureSchema();
    return cache;
}

// Run on every open, not only when the file is new: a file left empty by a
// crash between its creation and its schema would otherwise never get a table.
bool TRTiledMapCache::ensureSchema() {
    // The table comes first because the index statement names it. Each statement runs only when
    // its object is missing, since a plain CREATE fails on an existing one.
    std::lock_guard guard(lock_);
    bool ok = true;
    if (!db_->isTableExist(std::string("t_cached_data")))
        ok = db_->executeUpdate(createTableSQL) && ok;
    if (!db_->queryExist("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                         "idx_xyz"))
        ok = db_->executeUpdate(createIndexSQL) && ok;
    return ok;
}

bool TRTiledMapCache::existsCachedForXYZProjectionWithinSecondsInvertY(
    int32_t x, int32_t y, int32_t z, TRMapProjectionID projection, int64_t withinSeconds,
    bool invertY) {
    if (withinSeconds == 0)
        return false;
    int64_t nx, ny, nz;
    if (!normalizedAddress(x, y, z, projection, invertY, &nx, &ny, &nz))
        return false;
    std::lock_guard guard(lock_);
    int64_t count;
    if (withinSeconds < 0) {
        count = db_->queryLongLongWithDefaultValueSql(
            0, "SELECT count(1) FROM t_cached_data WHERE x = ? AND y = ? AND z = ?", nx, ny, nz);
    } else {
        // The bound is inclusive: at wall time 1000 with withinSeconds 60, since is 940, so a row
        // written at 940 counts and one from 939 does not.
        double since = platform::wallSeconds() - double(withinSeconds);
        count = db_->queryLongLongWithDefaultValueSql(
            0,
            "SELECT count(1) FROM t_cached_data WHERE x = ? AND y = ? AND z = ? AND "
            "update_date >= ?",
            nx, ny, nz, since);
    }
    return count > 0;
}

std::optional<platform::Bytes> TRTiledMapCache::cachedDataForXYZProjectionWithinSecondsInvertY(
    int32_t x, int32_t y, int32_t z, TRMapProjectionID projection, int64_t withinSeconds,
    bool invertY) {
    if (withinSeconds == 0)
        return std::nullopt;
    int64_t nx, ny, nz;
    if (!normalizedAddress(x, y, z, projection, invertY, &nx, &ny, &nz))
        return std::nullopt;
    std::lock_guard guard(lock_);
    // A negative validity drops the date condition altogether, so the age of the row plays no
    // part. As in the exists check, the lock is taken only after the address has been accepted.
    if (withinSeconds < 0)
        return db_->queryBlob("SELECT data FROM t_cached_data WHERE x = ? AND y = ? AND z = ?", nx,
                              ny, nz);
    double since = platform::wallSeconds() - double(withinSeconds);
    return db_->queryBlob(
        "SELECT data FROM t_cached_data WHERE x = ? AND y = ? AND z = ? AND update_date >= ?", nx,
        ny, nz, since);
}

// Looks up the row of the address, then updates it in place or inserts a new one. Lookup and write
// share one hold of the lock; otherwise two writers could both find no row, and the second INSERT
// would break the unique index on x, y and z.
bool TRTiledMapCache::appendTileDataXYZProjectionInvertY(const platform::Bytes& data, int32_t x,
                                                         int32_t y, int32_t z,
                                                         TRMapProjectionID projection,
                                                         bool invertY) {
    int64_t nx, ny, nz;
    if (!normalizedAddress(x, y, z, projection, invertY, &nx, &ny, &nz))
        return false;
    std::lock_guard guard(lock_);
    double now = platform::wallSeconds();
    auto rs = db_->executeQuery("SELECT rowid FROM t_cached_data WHERE x=? AND y=? AND z=?", nx,
                                ny, nz);
    std::optional<int64_t> rowID;
    // The id is copied out before the result set is closed, and the set is closed before the write
    // so that no read of the table is still open. A lookup that fails counts as no row and leads
    // to the INSERT.
    if (rs && rs->next())
        rowID = rs->int64ForColumnIndex(0);
    if (rs)
        rs->close();
    if (rowID)
        return db_->executeUpdate("UPDATE t_cached_data SET data=?, update_date=? WHERE rowid=?",
                                  data, now, *rowID);
    return db_->executeUpdate(
        "INSERT INTO t_cached_data(x, y, z, data, update_date) VALUES (?,?,?,?,?)", nx, ny, nz,
        data, now);
}

bool TRTiledMapCache::removeCachedForXYZProjectionInvertY(int32_t x, int32_t y, int32_t z,
                                                          TRMapProjectionID projection,
                                                          bool invertY) {
    int64_t nx, ny, nz;
    if (!normalizedAddress(x, y, z, projection, invertY, &nx, &ny, &nz))
        return false;
    std::lock_guard guard(lock_);
    // Deleting an address that has no row is still a successful statement, so true does not mean
    // that a tile was there.
    return db_->executeUpdate("DELETE FROM t_cached_data WHERE x = ? AND y = ? AND z = ?", nx, ny,
                              nz);
}

std::optional<platform::Bytes> TRTiledMapCache::firstCachedData() {
    std::lock_guard guard(lock_);
    // Without an ORDER BY, SQL does not promise which row comes back; use this only where any tile
    // will do.
    return db_->queryBlob("SELECT data FROM t_cached_data LIMIT 1");
}

bool TRTiledMapCache::cleanAllTiles() {
    std::lock_guard guard(lock_);
    // The rows go but the file stays. Unless auto-vacuum is on, SQLite keeps the freed pages for
    // reuse, so cacheSize() need not fall afterwards.
    return db_->executeUpdate("DELETE FROM t_cached_data");
}

int64_t TRTiledMapCache::tilesCount() {
    std::lock_guard guard(lock_);
    return db_->queryLongLongWithDefaultValueSql(0, "SELECT count(1) FROM t_cached_data");
}

uint64_t TRTiledMapCache::cacheSize() const {
    // Measures the main file only; a journal or write-ahead log beside it is not counted.
    return KSFileSizeAtPath(path_);
}

bool TRTiledMapCache::removeTileCacheOfID(uint64_t cacheID) {
    // A journal left beside the file would be played back into the next
    // cache made at this path, so SQLite's side files go with it.
    std::string path = cacheFilePathOfID(cacheID);
    bool removed = true;
    // The removal stands left of && so that it runs for each suffix even after an earlier one has
    // failed. The result is true only when the side files and the main file all report success.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        removed = KSFileRemoveIfExistAtPath(path + suffix) && removed;
    return KSFileRemoveIfExistAtPath(path) && removed;
}

uint64_t TRTiledMapCache::cacheSizeOfID(uint64_t cacheID) {
    return KSFileSizeAtPath(cacheFilePathOfID(cacheID));
}

bool TRTiledMapCache::existCacheOfID(uint64_t cacheID) {
    return KSFileExistAtPath(cacheFilePathOfID(cacheID));
}

bool TRTiledMapCache::cleanAllTileCaches() {
    // Takes the files of all ids with it; the next initWithCacheID makes the folder again.
    return KSFileRemoveIfExistAtPath(tileCachesFolder());
}
