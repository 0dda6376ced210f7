#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapSQLiteDAO.h"

// Stores whose files count zoom levels differently from the map, so the
// offline map shifts its tile zoom by this delta (the two iOS caches).
class TRTiledMapWithExtraZoomRequirementDAO {
public:
    virtual ~TRTiledMapWithExtraZoomRequirementDAO() = default;
    virtual int32_t queryZoomDelta() const = 0;
};

// The stores of the six foreign tile database formats. Each answers the
// probe of its tables, the reads of one tile, the tile count, the first
// tile and what the file says of zoom range, bounds and version. All of
// them read only.

// iOS map tile cache (type 1): table images, zoom shifted by the version.
class TRTiledMapiOSDAO : public TRTiledMapSQLiteDAO, public TRTiledMapWithExtraZoomRequirementDAO {
public:
    static std::shared_ptr<TRTiledMapiOSDAO> initWithSqliteFilePath(const std::string& path);
    static bool isSupportedDatabase(KSSqliteDatabase& database);
    static const TRTiledMapSQLiteDAOClass& daoClass();

    bool initializeDAO() override;
    std::shared_ptr<KSImage> queryFirstTileRect(TRTilePath* path) override;
    int64_t queryTilesCount() override;
    std::optional<std::string> version() override;
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    bool hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                         int32_t y) override;
    int32_t queryZoomDelta() const override { return queryZoomDelta_; }

    int32_t tileVersion() const { return tileVersion_; }
    int32_t adjustZoomToZoom() const { return adjustZoomToZoom_; }

private:
    friend class TRTiledMapSQLiteDAO;
    TRTiledMapiOSDAO() = default;

    int32_t tileVersion_ = 0;
    int32_t adjustZoomToZoom_ = 0;
    int32_t queryZoomDelta_ = 0;
};

// iOS 5 map tile cache (type 2): table image, column a packs column and
// zoom, column b the shifted row.
class TRTiledMapiOS5DAO : public TRTiledMapSQLiteDAO, public TRTiledMapWithExtraZoomRequirementDAO {
public:
    static std::shared_ptr<TRTiledMapiOS5DAO> initWithSqliteFilePath(const std::string& path);
    static bool isSupportedDatabase(KSSqliteDatabase& database);
    static const TRTiledMapSQLiteDAOClass& daoClass();

    // NO (logged) for a cache without a version row.
    bool initializeDAO() override;
    std::shared_ptr<KSImage> queryFirstTileRect(TRTilePath* path) override;
    int64_t queryTilesCount() override;
    std::optional<std::string> version() override;
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    bool hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                         int32_t y) override;
    int32_t queryZoomDelta() const override { return queryZoomDelta_; }

    int32_t tileVersion() const { return tileVersion_; }
    int32_t adjustAToZoom() const { return adjustAToZoom_; }
    int32_t adjustBToY() const { return adjustBToY_; }
    // Columns a and b of a tile.
    void columnsOfTile(int64_t z, int64_t x, int64_t y, int64_t* a, int64_t* b) const;

private:
    friend class TRTiledMapSQLiteDAO;
    TRTiledMapiOS5DAO() = default;

    int32_t tileVersion_ = 0;
    int32_t adjustAToZoom_ = 0;
    int32_t adjustBToY_ = -134217728;
    int32_t queryZoomDelta_ = 0;
};

// MBTiles (type 3): rows counted from the south.
class TRTiledMapMBTilesDAO : public TRTiledMapSQLiteDAO {
public:
    static std::shared_ptr<TRTiledMapMBTilesDAO> initWithSqliteFilePath(const std::string& path);
    static bool isSupportedDatabase(KSSqliteDatabase& database);
    static const TRTiledMapSQLiteDAOClass& daoClass();

    std::shared_ptr<KSImage> queryFirstTileRect(TRTilePath* path) override;
    int64_t queryTilesCount() override;
    int32_t minTileZoomInDAO() override;
    int32_t maxTileZoomInDAO() override;
    // The metadata's "bounds" (west, south, east, north), else the world.
    TRCoordinateRegionWithType boundingRegionWithType() override;
    std::optional<std::string> version() override;
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    bool hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                         int32_t y) override;

private:
    friend class TRTiledMapSQLiteDAO;
    TRTiledMapMBTilesDAO() = default;
    std::optional<std::string> metadataValue(const char* sql);
};

// RMaps / SQLiteDB (type 4): the stored z is 17 - zoom.
class TRTiledMapRMapsDAO : public TRTiledMapSQLiteDAO {
public:
    static std::shared_ptr<TRTiledMapRMapsDAO> initWithSqliteFilePath(const std::string& path);
    static bool isSupportedDatabase(KSSqliteDatabase& database);
    static const TRTiledMapSQLiteDAOClass& daoClass();

    std::shared_ptr<KSImage> queryFirstTileRect(TRTilePath* path) override;
    int64_t queryTilesCount() override;
    int32_t minTileZoomInDAO() override;
    int32_t maxTileZoomInDAO() override;
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    bool hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                         int32_t y) override;

private:
    friend class TRTiledMapSQLiteDAO;
    TRTiledMapRMapsDAO() = default;
};

// NaviComputer (type 5): positions in Tiles, bytes in TilesData.
class TRTiledMapNaviComputerDAO : public TRTiledMapSQLiteDAO {
public:
    static std::shared_ptr<TRTiledMapNaviComputerDAO>
    initWithSqliteFilePath(const std::string& path);
    static bool isSupportedDatabase(KSSqliteDatabase& database);
    static const TRTiledMapSQLiteDAOClass& daoClass();

    std::shared_ptr<KSImage> queryFirstTileRect(TRTilePath* path) override;
    int64_t queryTilesCount() override;
    int32_t minTileZoomInDAO() override;
    int32_t maxTileZoomInDAO() override;
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    bool hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                         int32_t y) override;

private:
    friend class TRTiledMapSQLiteDAO;
    TRTiledMapNaviComputerDAO() = default;
};

// OSMDroid SQLite archive (type 6): one 64-bit key per tile, any provider.
class TRTiledMapOSMDriodDBDAO : public TRTiledMapSQLiteDAO {
public:
    static std::shared_ptr<TRTiledMapOSMDriodDBDAO> initWithSqliteFilePath(const std::string& path);
    static bool isSupportedDatabase(KSSqliteDatabase& database);
    static const TRTiledMapSQLiteDAOClass& daoClass();

    // ((z << z) + x) << z, plus y; none for a zoom outside 0..31.
    static std::optional<int64_t> encodeKeyWithXYZ(int64_t x, int64_t y, int64_t z);
    // The largest z of 26 down to 1 with (z << 2z) <= key (unsigned); none
    // found gives (0, 0, 0).
    static TRTilePath decodeKey(int64_t key);

    std::shared_ptr<KSImage> queryFirstTileRect(TRTilePath* path) override;
    int64_t queryTilesCount() override;
    std::optional<platform::Bytes> tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                    int32_t x, int32_t y,
                                                                    KSError* error) override;
    bool hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                         int32_t y) override;

private:
    friend class TRTiledMapSQLiteDAO;
    TRTiledMapOSMDriodDBDAO() = default;
};

// The tiled-map type of a tile database file: the class of its extension
// ("mbtiles", "sqlitedb", "nmap", "sqlite", "trtiles") when that class's
// probe accepts it, else the iOS cache and then the iOS 5 cache probes; 0
// when none does.
// The file is opened read-only on a connection of its own.
TRTiledMapType TRTiledMapSQLiteTypeOfFile(const std::string& path);
// The store class of a tile database type (1 to 6, and 200 for the own
// tile store); none for other types.
const TRTiledMapSQLiteDAOClass* TRTiledMapSQLiteDAOClassOfType(TRTiledMapType type);
