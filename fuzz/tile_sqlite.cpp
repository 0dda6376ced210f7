// Offline tile databases are files of other programs. The first byte picks
// the extension the file arrives with; the rest is the file. It is probed
// like a dropped-in offline map, then opened by every foreign tile store,
// which read the first tile, counts, zoom range, bounds, version and a few
// tiles in two projections. Oracle: nothing crashes and the file is left
// exactly as it was (the stores open it read-only).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapSQLiteFormats.h"

using namespace tervio::fuzz;

namespace {

constexpr const char* kExtensions[] = {"mbtiles", "sqlitedb", "nmap", "sqlite", "db", "trtiles"};

struct Tile {
    int32_t z, x, y;
};

constexpr Tile kTiles[] = {{0, 0, 0}, {1, 0, 1}, {3, 5, 2}, {10, 5, 7}, {2, 1, 2},
                           {28, 7, -7}, {-1, -1, -1}, {2147483647, 1, 1}};

void exercise(TRTiledMapSQLiteDAO& store, const std::shared_ptr<TRMapTiledMap>& map) {
    TRTilePath first;
    store.queryFirstTileRect(&first);
    store.queryTilesCount();
    store.averageTileDataSize();
    store.minTileZoomInDAO();
    store.maxTileZoomInDAO();
    store.boundingRegionWithType();
    store.version();
    store.tileDataForMapTileZoomTileXTileY(map, first.z, first.x, first.y, nullptr);
    for (const Tile& t : kTiles) {
        store.tileDataForMapTileZoomTileXTileY(map, t.z, t.x, t.y, nullptr);
        store.hasTileForMapTileZoomTileXTileY(map, t.z, t.x, t.y);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::string name = std::string("tiles.") + kExtensions[data[0] % std::size(kExtensions)];
    std::string path = writeScratchFile(name, data + 1, size - 1);
    std::string before = readWholeFile(path);

    TRTiledMapSQLiteTypeOfFile(path);
    auto mercator = std::make_shared<TRMapOfflineTiledMap>();
    mercator->setProjectionID(13857);
    auto geographic = std::make_shared<TRMapOfflineTiledMap>();
    geographic->setProjectionID(14326);
    for (TRTiledMapType type = TRTiledMapTypeiOS; type <= TRTiledMapTypeOSMDriod; ++type) {
        auto store = std::dynamic_pointer_cast<TRTiledMapSQLiteDAO>(
            TRTiledMapSQLiteDAOClassOfType(type)->initWithSqliteFilePath(path));
        if (!store)
            continue;
        exercise(*store, mercator);
        exercise(*store, geographic);
    }

    FUZZ_CHECK(readWholeFile(path) == before);
    removeTree(path);
    return 0;
}
