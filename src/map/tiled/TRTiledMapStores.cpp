// How the tiled maps make, probe and read their tile stores.

#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "map/tiles/TRTiledMapImageDAO.h"
#include "map/tiles/TRTiledMapOnlineDAO.h"
#include "map/tiles/TRTiledMapSQLiteDAO.h"
#include "map/tiles/TRTiledMapSQLiteFormats.h"
#include "map/tiles/TRTiledMapTRTilesDAO.h"

namespace {

// One NaN or infinite corner coordinate is enough to reject the region.
bool isFiniteRegion(const TRCoordinateRegion& r) {
    return std::isfinite(r.southwest.latitude) && std::isfinite(r.southwest.longitude) &&
           std::isfinite(r.northeast.latitude) && std::isfinite(r.northeast.longitude);
}

} // namespace

std::shared_ptr<KSImage> TRMapTiledMap::contentThumbnailForSize(double width, double height) const {
    // Without a store there is no picture, and the caller gets null.
    std::shared_ptr<TRTiledMapDAO> store = tileDAO();
    return store ? store->thumbnailForSize(width, height) : nullptr;
}

std::shared_ptr<TRTiledMapDAO> TRMapOnlineTiledMap::newTiledDAO() const {
    // The cache is identified by the item's ID, so the map needs its ID before the store is made.
    return TRTiledMapOnlineDAO::initWithCacheID(itemID());
}

std::shared_ptr<TRTiledMapDAO> TRMapImageOverlay::newTiledDAO() const {
    // The picture file is the source of the tiles; the item's ID just names the cache.
    return TRTiledMapImageDAO::initWithImageFilePathCacheID(filePath(), itemID());
}

const TRTiledMapSQLiteDAOClass*
TRMapOfflineTiledMap::offlineTiledMapDAOClassOfType(TRTiledMapType type) {
    return TRTiledMapSQLiteDAOClassOfType(type);
}

// Copies version, zoom range, bounds and projection from the tile store into the map. When no
// store can be had it returns false and changes nothing.
bool TRMapOfflineTiledMap::takeValuesOfStore() {
    std::shared_ptr<TRTiledMapDAO> store = tileDAO();
    if (!store)
        return false;
    setVersion(store->version());
    setMinTileZoom(store->minTileZoomInDAO());
    setMaxTileZoom(store->maxTileZoomInDAO());
    TRCoordinateRegionWithType bounds = store->boundingRegionWithType();
    // Bounds that are not finite numbers cannot be compared or drawn, so the whole globe, -90 to
    // 90 by -180 to 180, takes their place.
    if (isFiniteRegion(bounds.region))
        setRecordBoundingRegionWithType(bounds.region, bounds.type);
    else
        setRecordBoundingRegionWithType(TRCoordinateRegion{{-90, -180}, {90, 180}},
                                        TRCoordinateTypeReal);
    // Only the own tile store records its projection; the foreign formats
    // are all web Mercator on China-offset coordinates by convention.
    auto own = std::dynamic_pointer_cast<TRTiledMapTRTilesDAO>(store);
    setProjectionID(own ? own->projectionID() : 2);
    return true;
}

std::shared_ptr<TRTiledMapDAO> TRMapOfflineTiledMap::newTiledDAO() const {
    std::optional<std::string> path = filePath();
    const TRTiledMapSQLiteDAOClass* cls = offlineTiledMapDAOClass();
    // Three things must be present: a path, a store class for the map's type, and an init function
    // in that class. Calling an empty one would crash.
    if (!path || !cls || !cls->initWithSqliteFilePath) {
        KSLogError("Can not initialize Offline Map with type: %d, path: %@.", int(tiledMapType()),
                   path.value_or(""));
        return nullptr;
    }
    return cls->initWithSqliteFilePath(*path);
}

int32_t TRMapOfflineTiledMap::extraQueryZoomDelta() const {
    TRTiledMapType type = tiledMapType();
    // The type is tested first, so maps of other types answer 0 without asking for their store.
    if (type != TRTiledMapTypeiOS && type != TRTiledMapTypeiOS5)
        return 0;
    // A store without the extra zoom interface makes the cast null, and the answer is 0 again.
    auto extra = std::dynamic_pointer_cast<TRTiledMapWithExtraZoomRequirementDAO>(tileDAO());
    return extra ? extra->queryZoomDelta() : 0;
}
