// How the tiled maps make, probe and read their tile stores.

#include <cctype>
#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "map/tiles/TRTiledMapImageDAO.h"
#include "map/tiles/TRTiledMapOnlineDAO.h"
#include "map/tiles/TRTiledMapSQLiteDAO.h"
#include "map/tiles/TRTiledMapSQLiteFormats.h"

namespace {

TRTiledMapType typeOfExtension(const std::string& extension) {
    if (extension == "mbtiles")
        return TRTiledMapTypeMBTiles;
    if (extension == "sqlitedb")
        return TRTiledMapTypeRMaps;
    if (extension == "nmap")
        return TRTiledMapTypeNaviComputer;
    if (extension == "sqlite")
        return TRTiledMapTypeOSMDriod;
    if (extension == "trtiles")
        return TRTiledMapTypeTRTiles;
    return TRTiledMapTypeUnknown;
}

bool classAccepts(TRTiledMapType type, KSSqliteDatabase& database) {
    const TRTiledMapSQLiteDAOClass* cls = TRMapOfflineTiledMap::offlineTiledMapDAOClassOfType(type);
    return cls && cls->isSupportedDatabase && cls->isSupportedDatabase(database);
}

bool isFiniteRegion(const TRCoordinateRegion& r) {
    return std::isfinite(r.southwest.latitude) && std::isfinite(r.southwest.longitude) &&
           std::isfinite(r.northeast.latitude) && std::isfinite(r.northeast.longitude);
}

} // namespace

std::shared_ptr<KSImage> TRMapTiledMap::contentThumbnailForSize(double width, double height) const {
    std::shared_ptr<TRTiledMapDAO> store = tileDAO();
    return store ? store->thumbnailForSize(width, height) : nullptr;
}

std::shared_ptr<TRTiledMapDAO> TRMapOnlineTiledMap::newTiledDAO() const {
    return TRTiledMapOnlineDAO::initWithCacheID(itemID());
}

std::shared_ptr<TRTiledMapDAO> TRMapImageOverlay::newTiledDAO() const {
    return TRTiledMapImageDAO::initWithImageFilePathCacheID(filePath(), itemID());
}

const TRTiledMapSQLiteDAOClass* TRMapOfflineTiledMap::offlineTiledMapDAOClassOfType(TRTiledMapType type) {
    switch (type) {
    case TRTiledMapTypeiOS: return &TRTiledMapiOSDAO::daoClass();
    case TRTiledMapTypeiOS5: return &TRTiledMapiOS5DAO::daoClass();
    case TRTiledMapTypeMBTiles: return &TRTiledMapMBTilesDAO::daoClass();
    case TRTiledMapTypeRMaps: return &TRTiledMapRMapsDAO::daoClass();
    case TRTiledMapTypeNaviComputer: return &TRTiledMapNaviComputerDAO::daoClass();
    case TRTiledMapTypeOSMDriod: return &TRTiledMapOSMDriodDBDAO::daoClass();
    default:
        // The own tile store (200) opens nothing until region downloads exist.
        return nullptr;
    }
}

TRTiledMapType TRMapOfflineTiledMap::probeTypeOfFile(const std::string& path) {
    // Probing never creates or changes the file.
    std::shared_ptr<KSSqliteDatabase> database = TRTiledMapOpenTileDatabaseReadOnly(path);
    if (!database)
        return TRTiledMapTypeUnknown;
    TRTiledMapType type = typeOfExtension(KSString::lowercaseString(KSString::pathExtension(path)));
    if (type != TRTiledMapTypeUnknown && classAccepts(type, *database))
        return type;
    for (TRTiledMapType fallback : {TRTiledMapTypeiOS, TRTiledMapTypeiOS5}) {
        if (classAccepts(fallback, *database))
            return fallback;
    }
    return TRTiledMapTypeUnknown;
}

bool TRMapOfflineTiledMap::takeValuesOfStore() {
    std::shared_ptr<TRTiledMapDAO> store = tileDAO();
    if (!store)
        return false;
    setVersion(store->version());
    setMinTileZoom(store->minTileZoomInDAO());
    setMaxTileZoom(store->maxTileZoomInDAO());
    TRCoordinateRegionWithType bounds = store->boundingRegionWithType();
    if (isFiniteRegion(bounds.region))
        setRecordBoundingRegionWithType(bounds.region, bounds.type);
    else
        setRecordBoundingRegionWithType(TRCoordinateRegion{{-90, -180}, {90, 180}},
                                        TRCoordinateTypeReal);
    // Only the own tile store records its projection; the foreign formats
    // are all web Mercator on China-offset coordinates by convention.
    setProjectionID(2);
    return true;
}

std::shared_ptr<TRTiledMapDAO> TRMapOfflineTiledMap::newTiledDAO() const {
    std::optional<std::string> path = filePath();
    const TRTiledMapSQLiteDAOClass* cls = offlineTiledMapDAOClass();
    if (!path || !cls || !cls->initWithSqliteFilePath) {
        KSLogError("Can not initialize Offline Map with type: %d, path: %@.", int(tiledMapType()),
                   path.value_or(""));
        return nullptr;
    }
    return cls->initWithSqliteFilePath(*path);
}

int32_t TRMapOfflineTiledMap::extraQueryZoomDelta() const {
    TRTiledMapType type = tiledMapType();
    if (type != TRTiledMapTypeiOS && type != TRTiledMapTypeiOS5)
        return 0;
    auto extra = std::dynamic_pointer_cast<TRTiledMapWithExtraZoomRequirementDAO>(tileDAO());
    return extra ? extra->queryZoomDelta() : 0;
}
