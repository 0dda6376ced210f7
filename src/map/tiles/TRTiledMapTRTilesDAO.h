#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/collections/KSIntegerSet.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRAtomicSnapshot.h"
#include "map/tiles/TRTiledMapSQLiteDAO.h"

class TRMapShape;

// What the own tile store knows of a region download: the bookkeeping row
// of its file plus the count of failed tiles. The last path is the
// furthest stored tile of the highest level; its z holds that level.
struct TRTiledMapDownloadInfo {
    bool isReady = false;
    int64_t expectedTilesCount = 0;
    int64_t downloadedTilesCount = 0;
    int64_t downloadedDataLength = 0;
    int64_t failedTilesCount = 0;
    TRTilePath lastDownloadedTilePathAtMaxZoomLevel = TRTilePathInvalid;
    int32_t version = 1;
    bool operator==(const TRTiledMapDownloadInfo&) const = default;
};

// The program's own tile store (type 200, files "*.trtiles"): the tiles of
// one downloaded region, a key-value metadata table describing it, and the
// bookkeeping tables that let a download resume after a pause, a lost
// connection or a restart without losing or counting a tile twice. Unlike
// the foreign formats it writes its file. Every table access runs under the
// store's lock; `downloadInfo` reads the in-memory record without it.
class TRTiledMapTRTilesDAO : public TRTiledMapSQLiteDAO {
public:
    static std::shared_ptr<TRTiledMapTRTilesDAO> initWithSqliteFilePath(const std::string& path);
    // Table t_tiles with columns x, y, z, data.
    static bool isSupportedDatabase(KSSqliteDatabase& database);
    static const TRTiledMapSQLiteDAOClass& daoClass();

    // ---- Reading ----

    // Creates the tiles and metadata tables a new file lacks, then loads
    // the bookkeeping record.
    bool initializeDAO() override;
    // "%.1f" of the integer metadata "version".
    std::optional<std::string> version() override;
    int32_t minTileZoomInDAO() override;
    int32_t maxTileZoomInDAO() override;
    // The metadata "bounding", else the world.
    TRCoordinateRegionWithType boundingRegionWithType() override;
    // None while the record is not ready.
    std::shared_ptr<KSImage> queryFirstTileRect(TRTilePath* path) override;
    // 0 without t_tiles.
    int64_t queryTilesCount() override;
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    bool hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                         int32_t y) override;
    bool existTileAtPathForMap(const TRTilePath& path, const MapRef& map);
    TRMapProjectionID projectionID();
    // Never null.
    std::shared_ptr<KSIntegerSet> zoomLevels();

    // ---- Metadata ----

    std::optional<std::string> metadataForKey(const std::string& key);
    // 0 when absent.
    int64_t intMetadataForKey(const std::string& key);
    // NO for no key and when the file has no t_metadata.
    bool insertOrUpdateMetadataForKey(const std::optional<std::string>& value,
                                      const std::optional<std::string>& key);
    bool insertOrUpdateIntMetadataForKey(int64_t value, const std::optional<std::string>& key);
    bool removeMetadataForKey(const std::string& key);
    bool clearAllMetadata();

    // ---- Download bookkeeping ----

    bool isReadyForDownload() const { return downloadInfo().isReady; }
    // Empties (or creates) the bookkeeping tables and starts a record for
    // the tiles of the shape at the levels.
    bool prepareForDownloadWithShapeZoomLevelsProjectionID(const TRMapShape* shape,
                                                           const KSIntegerSet* zoomLevels,
                                                           TRMapProjectionID projection);
    // Drops the bookkeeping tables; tiles and metadata stay.
    void cleanUpDownload();
    // The in-memory record, read whole without the store's lock.
    TRTiledMapDownloadInfo downloadInfo() const { return downloadInfo_.load(); }
    TRTiledMapDownloadInfo downloadInfoInDatabase();
    bool updateDownloadInfo(const TRTiledMapDownloadInfo& info, KSError* error);
    std::vector<TRTilePath> allDownloadingTilePaths();
    std::vector<TRTilePath> allDownloadFailTilePaths();
    bool addDownloadingTilePath(const TRTilePath& path, KSError* error);
    bool existDownloadingTilePath(const TRTilePath& path);
    bool removeDownloadingTilePath(const TRTilePath& path, KSError* error);
    bool addDownloadFailedTilePath(const TRTilePath& path, KSError* error);
    bool removeDownloadFailedTilePath(const TRTilePath& path, KSError* error);
    // Stores a fetched tile and counts it, both in one transaction; a tile
    // already stored is answered YES without a write. No data: YES,
    // nothing stored.
    bool insertTileDataOfPathForMap(const std::optional<platform::Bytes>& data,
                                    const TRTilePath& path, const MapRef& map, KSError* error);

protected:
    std::shared_ptr<KSSqliteDatabase> openDatabaseAtPath(const std::string& path) const override;

private:
    friend class TRTiledMapSQLiteDAO;
    TRTiledMapTRTilesDAO() = default;

    // The lock-held halves.
    std::optional<std::string> metadataForKeyLocked(const std::string& key);
    bool insertOrUpdateMetadataLocked(const std::string& value, const std::string& key);
    bool updateDownloadInfoLocked(const TRTiledMapDownloadInfo& info, KSError* error);
    // The row only; the in-memory record is the caller's.
    bool writeDownloadInfoLocked(const TRTiledMapDownloadInfo& info, KSError* error);
    bool tileExistsLocked(int64_t x, int64_t y, int64_t z);
    bool createDownloadTablesLocked();
    std::vector<TRTilePath> tilePathsOfTable(const char* sql);

    TRAtomicSnapshot<TRTiledMapDownloadInfo> downloadInfo_;
};
