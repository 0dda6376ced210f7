#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDAO.h"

// The read-only connection of a tile database file, as the stores and the
// recognition open it: no file is created, nothing is written. None when
// the file cannot be opened.
std::shared_ptr<KSSqliteDatabase> TRTiledMapOpenTileDatabaseReadOnly(const std::string& path);

// The store of a tile database file written by another program (or the
// program's own tile store): one SQLite connection for the store's whole
// life, read-only but for the own tile store, which writes its file. Tile pixel size and tile count
// are measured once at opening. Every tile read, existence test, count and zoom query runs under
// the store's lock. Format subclasses convert the common tile address (after normalising it for the
// map's projection and inverted rows) to their file's addressing; an address the normaliser refuses
// has no tile.
class TRTiledMapSQLiteDAO : public TRTiledMapDAO {
public:
    ~TRTiledMapSQLiteDAO() override;

    // The probe of a format: its tables and columns exist. NO in the base.
    static bool isSupportedDatabase(KSSqliteDatabase& database);

    // Measures pixel size and tile count; subclasses call it first.
    virtual bool initializeDAO();
    // Bytes of the file; 0 when it is missing.
    int64_t fileSize() const;
    // One stored tile's image (none when it is not an image); its address,
    // converted to the common scheme, goes to `path` when given.
    virtual std::shared_ptr<KSImage> queryFirstTileRect(TRTilePath* path);
    virtual int64_t queryTilesCount() { return 0; }

    // With more than 50 tiles in more than 1 MiB: the file's bytes per
    // tile; else the estimate by pixel width.
    int64_t averageTileDataSize() override;
    KSGSize tilePixelSize() override { return tilePixelSize_; }
    // The count measured at opening, taken as a 32-bit number.
    int64_t preparedTilesCount() override { return int32_t(preparedCount_); }

    const std::string& filePath() const { return filePath_; }

protected:
    TRTiledMapSQLiteDAO() = default;

    // Opens the file and runs initializeDAO; logs and answers NO when
    // either fails.
    bool openWithSqliteFilePath(const std::string& path);
    // The connection of the store's file: read-only here; the own tile
    // store writes its file.
    virtual std::shared_ptr<KSSqliteDatabase> openDatabaseAtPath(const std::string& path) const {
        return TRTiledMapOpenTileDatabaseReadOnly(path);
    }
    // Opens a store of class T on a file; none when it cannot be opened.
    template <typename T>
    static std::shared_ptr<T> storeWithSqliteFilePath(const std::string& path) {
        std::shared_ptr<T> store(new T());
        if (!store->openWithSqliteFilePath(path))
            return nullptr;
        return store;
    }

    // The address normalised for the map; NO when the normaliser refuses it
    // (or there is no map).
    static bool normalizedTileAddress(const MapRef& map, int32_t z, int32_t x, int32_t y,
                                      int64_t* outZ, int64_t* outX, int64_t* outY);
    // The largest tile decoded: 4096 x 4096 pixels.
    static constexpr uint64_t maxTilePixels = 4096ull * 4096ull;
    // The image of tile bytes; none when they are no image.
    static std::shared_ptr<KSImage> imageOfTileData(const std::optional<platform::Bytes>& data);

    KSSqliteDatabase& database() const { return *sqliteDB_; }
    std::mutex& storeLock() const { return lock_; }

private:
    std::string filePath_;
    std::shared_ptr<KSSqliteDatabase> sqliteDB_;
    mutable std::mutex lock_;
    KSGSize tilePixelSize_;
    int64_t preparedCount_ = 0;
};

// The class record of store class T: its name, its probe and its opener.
template <typename T> TRTiledMapSQLiteDAOClass TRTiledMapSQLiteDAOClassOf(const char* name) {
    TRTiledMapSQLiteDAOClass cls;
    cls.name = name;
    cls.isSupportedDatabase = &T::isSupportedDatabase;
    cls.initWithSqliteFilePath = [](const std::string& path) -> std::shared_ptr<TRTiledMapDAO> {
        return T::initWithSqliteFilePath(path);
    };
    return cls;
}
