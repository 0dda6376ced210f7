#include "map/tiles/TRTiledMapSQLiteDAO.h"

#include <sqlite3.h>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapTiledMap.h"

std::shared_ptr<KSSqliteDatabase> TRTiledMapOpenTileDatabaseReadOnly(const std::string& path) {
    // Another program's file: never created here and never written. (An
    // open with create would leave an empty file behind a wrong path.)
    auto db = KSSqliteDatabase::databaseWithPath(path);
    if (!db->openWithFlags(SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX))
        return nullptr;
    db->setLogsErrors(true);
    db->setShouldCacheStatements(false);
    db->setTraceExecution(false);
    return db;
}

TRTiledMapSQLiteDAO::~TRTiledMapSQLiteDAO() {
    if (sqliteDB_)
        sqliteDB_->close();
}

bool TRTiledMapSQLiteDAO::isSupportedDatabase(KSSqliteDatabase&) {
    return false;
}

bool TRTiledMapSQLiteDAO::openWithSqliteFilePath(const std::string& path) {
    filePath_ = path;
    sqliteDB_ = openDatabaseAtPath(path);
    if (!sqliteDB_) {
        KSLogError("Can not open tile map as Sqlite DB: %@", path);
        return false;
    }
    // The store reads one statement per tile drawn: keeping its prepared
    // statements halves the cost of a read (the few texts are all fixed).
    sqliteDB_->setShouldCacheStatements(true);
    if (!initializeDAO()) {
        KSLogError("Can not initialize DAO for Sqlite DB: %@", path);
        return false;
    }
    return true;
}

bool TRTiledMapSQLiteDAO::initializeDAO() {
    auto image = queryFirstTileRect(nullptr);
    tilePixelSize_ =
        image ? KSGSize{double(image->pixelWidth()), double(image->pixelHeight())} : KSGSize{};
    preparedCount_ = queryTilesCount();
    return true;
}

int64_t TRTiledMapSQLiteDAO::fileSize() const {
    return int64_t(KSFileSizeAtPath(filePath_));
}

std::shared_ptr<KSImage> TRTiledMapSQLiteDAO::queryFirstTileRect(TRTilePath*) {
    return nullptr;
}

int64_t TRTiledMapSQLiteDAO::averageTileDataSize() {
    int64_t size = fileSize();
    if (preparedCount_ > 50 && size > 1048576)
        return size / preparedCount_;
    return averageTileDataSizeForPixelWidth(tilePixelSize_.width);
}

bool TRTiledMapSQLiteDAO::normalizedTileAddress(const MapRef& map, int32_t z, int32_t x, int32_t y,
                                                int64_t* outZ, int64_t* outX, int64_t* outY) {
    if (!map)
        return false;
    *outZ = z;
    *outX = x;
    *outY = y;
    return TRTilePathNormalizeForProjection(outX, outY, outZ, map->projectionID(),
                                            map->invertYIndex());
}

std::shared_ptr<KSImage>
TRTiledMapSQLiteDAO::imageOfTileData(const std::optional<platform::Bytes>& data) {
    if (!data || data->empty())
        return nullptr;
    // Tiles are a few hundred pixels wide; a header announcing a giant
    // picture in a file from outside is not decoded.
    KSImageDecodeOptions options;
    options.maxPixels = maxTilePixels;
    return KSImageCodecDecodeBytes(data->data(), data->size(), options, nullptr);
}
