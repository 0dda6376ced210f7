/*
 * Reads map tiles from SQLite files in six table layouts and recognises which layout a file has.
 * Recognition opens the file read-only, tries the probe its extension suggests, then the two iOS
 * probes, and returns a type that leads to a class record with probe and opener. Opening a store
 * measures its first tile and tile count, and the two iOS stores also derive their zoom and row
 * shifts from the stored version. A tile request is normalised for the map, converted to the
 * file's own columns and answered by a query under the store's lock; the first-tile queries
 * convert the other way. That lock is not recursive, so a method holding it must not call another
 * that takes it.
 */
#include "map/tiles/TRTiledMapSQLiteFormats.h"

#include <cmath>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "map/tiles/TRTiledMapTRTilesDAO.h"
#include "platform/Format.h"

namespace {

// The integer of the first row's first column; none for no row, NULL or a
// failed query.
template <typename... Args>
std::optional<int64_t> optionalInteger(KSSqliteDatabase& db, std::string_view sql,
                                       const Args&... args) {
    auto rs = db.executeQuery(sql, args...);
    if (!rs || !rs->next())
        return std::nullopt;
    std::optional<int64_t> value;
    // MIN or MAX over an empty table still yields one row, holding NULL. The test keeps that case
    // apart from a stored 0, so that callers can apply their own default.
    if (!rs->columnIndexIsNull(0))
        value = rs->int64ForColumnIndex(0);
    rs->close();
    return value;
}

// A failed query or a NULL counts as 0 and so answers NO. Like optionalInteger it takes no lock: a
// store method must already hold the store's lock when it calls this.
template <typename... Args>
bool countIsPositive(KSSqliteDatabase& db, std::string_view sql, const Args&... args) {
    return optionalInteger(db, sql, args...).value_or(0) > 0;
}

// Saturates instead of wrapping: 2147483648 becomes 2147483647, where a plain cast would turn it
// negative. Values read from a file may be any 64-bit integer.
int32_t clampToInt32(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

// 2^zoom - 1 - row: the row counted from the south. None for zooms whose
// row count leaves the integers.
std::optional<int64_t> flippedRow(int64_t zoom, int64_t row) {
    // At zoom 62 the shifted 1 still fits a signed 64-bit integer; at 63 it would reach the sign
    // bit. The flip is its own inverse, so it serves both reading and searching: at zoom 3, row 2
    // becomes 8 - 1 - 2 = 5, and row 5 becomes 2 again.
    if (zoom < 0 || zoom > 62)
        return std::nullopt;
    return (int64_t{1} << zoom) - 1 - row;
}

// The width is 0 when no first tile could be decoded, so such a store is treated as not having
// 256-pixel tiles.
bool widthRoundsTo256(const KSGSize& size) {
    return std::lround(size.width) == 256;
}

// A dot before the last slash belongs to a directory name, so "/a.b/tiles" has no extension. The
// result is in lower case because the recognition compares it exactly: "Map.MBTiles" gives
// "mbtiles".
std::string lowercaseExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of a non-ASCII name can have where char is signed.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

// ---- iOS tile cache ----

std::shared_ptr<TRTiledMapiOSDAO>
TRTiledMapiOSDAO::initWithSqliteFilePath(const std::string& path) {
    // Opening runs initializeDAO on the new object; the answer is none when the file cannot be
    // opened or initializeDAO answers NO.
    return storeWithSqliteFilePath<TRTiledMapiOSDAO>(path);
}

bool TRTiledMapiOSDAO::isSupportedDatabase(KSSqliteDatabase& database) {
    // Both tables must be there, since opening reads the version table to learn how zooms are
    // stored. The flags and length columns serve only to recognise the layout; the queries below
    // do not read them.
    return database.containsTablesWithColumns(
        {{"images", {"zoom", "x", "y", "flags", "length", "data"}}, {"version", {"version"}}});
}

// The record is a function-local static: it is built once, at the first call, and lives until the
// program ends, so the recognition can hand out a plain pointer to it.
const TRTiledMapSQLiteDAOClass& TRTiledMapiOSDAO::daoClass() {
    static const TRTiledMapSQLiteDAOClass cls =
        TRTiledMapSQLiteDAOClassOf<TRTiledMapiOSDAO>("TRTiledMapiOSDAO");
    return cls;
}

bool TRTiledMapiOSDAO::initializeDAO() {
    // This must run before the lock is taken below, because it calls queryFirstTileRect and
    // queryTilesCount, which take the same lock. It passes no path, so the zoom shift, not yet set
    // at this point, is not used. The tile width it measures is needed further down.
    bool ok = TRTiledMapSQLiteDAO::initializeDAO();
    adjustZoomToZoom_ = 0;
    tileVersion_ = 0;
    {
        std::lock_guard guard(storeLock());
        // An empty version table leaves the version at 0; the store still opens, with no zoom
        // shift.
        if (auto version = optionalInteger(database(), "SELECT max(version) FROM version"))
            tileVersion_ = clampToInt32(*version);
    }
    // The shift is added to a stored zoom to get the map's zoom and subtracted when searching.
    // With version 4 the map's zoom 10 is looked up as 9.
    if (tileVersion_ == 4) {
        queryZoomDelta_ = 2;
        adjustZoomToZoom_ = 1;
    } else if (tileVersion_ >= 1) {
        // Reached for positive versions other than 4. With 256-pixel tiles the shift is -1, so the
        // map's zoom 10 is looked up as 11; with another width the zooms agree.
        queryZoomDelta_ = 1;
        adjustZoomToZoom_ = widthRoundsTo256(tilePixelSize()) ? -1 : 0;
    }
    return ok;
}

std::shared_ptr<KSImage> TRTiledMapiOSDAO::queryFirstTileRect(TRTilePath* path) {
    std::lock_guard guard(storeLock());
    auto rs = database().executeQuery("SELECT zoom, x, y, data FROM images LIMIT 1 OFFSET 0");
    if (!rs || !rs->next())
        return nullptr;
    // The query returns the zoom first, while TRTilePath takes x, y, zoom. The sum is made in 64
    // bits, so that the shift cannot overflow before the clamp.
    if (path)
        *path = TRTilePath{rs->int32ForColumnIndex(1), rs->int32ForColumnIndex(2),
                           clampToInt32(int64_t(rs->int32ForColumnIndex(0)) + adjustZoomToZoom_)};
    auto image = imageOfTileData(rs->dataForColumnIndex(3));
    rs->close();
    return image;
}

// A query that gives no number counts as 0 tiles, which makes averageTileDataSize fall back to its
// estimate by pixel width.
int64_t TRTiledMapiOSDAO::queryTilesCount() {
    std::lock_guard guard(storeLock());
    return database().queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM images");
}

// Answers "0", not none, when the file held no version.
std::optional<std::string> TRTiledMapiOSDAO::version() {
    return KSFormat("%d", tileVersion_);
}

std::optional<platform::Bytes>
TRTiledMapiOSDAO::tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                   int32_t y, KSError*) {
    int64_t nz, nx, ny;
    // Normalising needs no database access, so it is done before the lock, which then covers only
    // the query.
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return std::nullopt;
    std::lock_guard guard(storeLock());
    // Subtracting the shift reverses the addition in queryFirstTileRect; the two must change
    // together.
    return database().queryBlob("SELECT data FROM images WHERE zoom=? AND x=? AND y=?",
                                nz - adjustZoomToZoom_, nx, ny);
}

bool TRTiledMapiOSDAO::hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                       int32_t y) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return false;
    std::lock_guard guard(storeLock());
    // Counting the rows answers the question without loading the picture. The address conversion
    // must stay the same as in the tile read above.
    return countIsPositive(database(), "SELECT count(1) FROM images WHERE zoom=? AND x=? AND y=?",
                           nz - adjustZoomToZoom_, nx, ny);
}

// ---- iOS 5 tile cache ----

std::shared_ptr<TRTiledMapiOS5DAO>
TRTiledMapiOS5DAO::initWithSqliteFilePath(const std::string& path) {
    return storeWithSqliteFilePath<TRTiledMapiOS5DAO>(path);
}

bool TRTiledMapiOS5DAO::isSupportedDatabase(KSSqliteDatabase& database) {
    // The table names differ from those of the older iOS layout ("image", not "images"), which is
    // what separates the two probes.
    return database.containsTablesWithColumns(
        {{"edition", {"tileset", "edition"}},
         {"image", {"a", "b", "c", "d", "tileset", "size", "data"}},
         {"version", {"version", "locale"}}});
}

const TRTiledMapSQLiteDAOClass& TRTiledMapiOS5DAO::daoClass() {
    static const TRTiledMapSQLiteDAOClass cls =
        TRTiledMapSQLiteDAOClassOf<TRTiledMapiOS5DAO>("TRTiledMapiOS5DAO");
    return cls;
}

bool TRTiledMapiOS5DAO::initializeDAO() {
    // Runs before the lock below, since the base method's queries take that lock themselves.
    if (!TRTiledMapSQLiteDAO::initializeDAO())
        return false;
    adjustAToZoom_ = 0;
    // Added to column b to get the row, and subtracted when searching: row 5 is looked up as b =
    // 134217733. It applies to versions up to 42 and is reset to 0 for later ones.
    adjustBToY_ = -134217728;
    tileVersion_ = 0;
    std::lock_guard guard(storeLock());
    auto version = optionalInteger(database(), "SELECT max(version) FROM version");
    // Unlike the older iOS store, this one refuses to open without a version, because the version
    // decides how both columns are to be read.
    if (!version) {
        KSLogError("Not a valid iOS Cache File. Version is missing.");
        return false;
    }
    tileVersion_ = clampToInt32(*version);
    if (tileVersion_ <= 42) {
        queryZoomDelta_ = 1;
        // With 256-pixel tiles the zoom held in column a is one more than the map's zoom.
        adjustAToZoom_ = widthRoundsTo256(tilePixelSize()) ? -1 : 0;
    } else {
        auto tileset = optionalInteger(database(), "SELECT tileset FROM image LIMIT 1");
        // An empty image table gives no tileset; that compares as unequal and so selects 0.
        queryZoomDelta_ = tileset == 264272 ? 1 : 0;
        adjustAToZoom_ = 0;
        adjustBToY_ = 0;
    }
    return true;
}

// Packs column and zoom into a, and shifts the row into b. With shifts of -1 and -134217728, zoom
// 10, x 3, y 5 gives a = 3 * 64 + 10 + 1 = 203 and b = 134217733. The factor 64 leaves the zoom
// the six low bits. It must stay the inverse of the unpacking in queryFirstTileRect.
void TRTiledMapiOS5DAO::columnsOfTile(int64_t z, int64_t x, int64_t y, int64_t* a,
                                      int64_t* b) const {
    // Normalised addresses are far inside the 64-bit range; the unsigned
    // arithmetic keeps any other input defined.
    *a = int64_t(uint64_t(x) * 64 + uint64_t(z) - uint64_t(int64_t(adjustAToZoom_)));
    *b = int64_t(uint64_t(y) - uint64_t(int64_t(adjustBToY_)));
}

std::shared_ptr<KSImage> TRTiledMapiOS5DAO::queryFirstTileRect(TRTilePath* path) {
    std::lock_guard guard(storeLock());
    auto rs = database().executeQuery("SELECT a, b, data from image LIMIT 1 OFFSET 0");
    if (!rs || !rs->next())
        return nullptr;
    // Undoes columnsOfTile: a = 203 gives x = 203 / 64 = 3 and a remainder of 11, which the shift
    // of -1 turns into zoom 10.
    if (path) {
        int64_t a = rs->int64ForColumnIndex(0);
        int64_t b = rs->int64ForColumnIndex(1);
        *path = TRTilePath{clampToInt32(a / 64), clampToInt32(b + adjustBToY_),
                           clampToInt32(a % 64 + adjustAToZoom_)};
    }
    auto image = imageOfTileData(rs->dataForColumnIndex(2));
    rs->close();
    return image;
}

int64_t TRTiledMapiOS5DAO::queryTilesCount() {
    std::lock_guard guard(storeLock());
    return database().queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM image");
}

std::optional<std::string> TRTiledMapiOS5DAO::version() {
    return KSFormat("%d", tileVersion_);
}

std::optional<platform::Bytes>
TRTiledMapiOS5DAO::tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                    int32_t y, KSError*) {
    int64_t nz, nx, ny, a, b;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return std::nullopt;
    // The shifts are set while the store opens, so the columns can be computed before the lock is
    // taken.
    columnsOfTile(nz, nx, ny, &a, &b);
    std::lock_guard guard(storeLock());
    return database().queryBlob("SELECT data FROM image WHERE a=? AND b=?", a, b);
}

bool TRTiledMapiOS5DAO::hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                        int32_t y) {
    int64_t nz, nx, ny, a, b;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return false;
    columnsOfTile(nz, nx, ny, &a, &b);
    std::lock_guard guard(storeLock());
    return countIsPositive(database(), "SELECT count(1) FROM image WHERE a=? AND b=?", a, b);
}

// ---- MBTiles ----

std::shared_ptr<TRTiledMapMBTilesDAO>
TRTiledMapMBTilesDAO::initWithSqliteFilePath(const std::string& path) {
    return storeWithSqliteFilePath<TRTiledMapMBTilesDAO>(path);
}

bool TRTiledMapMBTilesDAO::isSupportedDatabase(KSSqliteDatabase& database) {
    // Only the tiles table is required. The metadata table may be missing, and metadataValue
    // checks for it at each call.
    return database.containsTablesWithColumns(
        {{"tiles", {"zoom_level", "tile_column", "tile_row", "tile_data"}}});
}

const TRTiledMapSQLiteDAOClass& TRTiledMapMBTilesDAO::daoClass() {
    static const TRTiledMapSQLiteDAOClass cls =
        TRTiledMapSQLiteDAOClassOf<TRTiledMapMBTilesDAO>("TRTiledMapMBTilesDAO");
    return cls;
}

std::shared_ptr<KSImage> TRTiledMapMBTilesDAO::queryFirstTileRect(TRTilePath* path) {
    std::lock_guard guard(storeLock());
    auto rs = database().executeQuery(
        "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles LIMIT 1");
    if (!rs || !rs->next())
        return nullptr;
    // Stored rows count from the south, so the row is flipped to the common scheme. A zoom that
    // cannot be flipped makes the path invalid, but the image is still returned, so the pixel size
    // can be measured.
    if (path) {
        int64_t zoom = rs->int64ForColumnIndex(0);
        auto row = flippedRow(zoom, rs->int64ForColumnIndex(2));
        *path = row ? TRTilePath{clampToInt32(rs->int64ForColumnIndex(1)), clampToInt32(*row),
                                 clampToInt32(zoom)}
                    : TRTilePathInvalid;
    }
    auto image = imageOfTileData(rs->dataForColumnIndex(3));
    rs->close();
    return image;
}

int64_t TRTiledMapMBTilesDAO::queryTilesCount() {
    std::lock_guard guard(storeLock());
    return database().queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM tiles");
}

// An empty table answers 0 here and 20 in maxTileZoomInDAO, so together they leave the range 0 to
// 20 open.
int32_t TRTiledMapMBTilesDAO::minTileZoomInDAO() {
    std::lock_guard guard(storeLock());
    return clampToInt32(
        optionalInteger(database(), "SELECT MIN(zoom_level) FROM tiles").value_or(0));
}

int32_t TRTiledMapMBTilesDAO::maxTileZoomInDAO() {
    std::lock_guard guard(storeLock());
    return clampToInt32(
        optionalInteger(database(), "SELECT MAX(zoom_level) FROM tiles").value_or(20));
}

// Takes the store's lock itself, so callers must not hold it. The statement is run without bound
// values, and only the first column of its first row is used.
std::optional<std::string> TRTiledMapMBTilesDAO::metadataValue(const char* sql) {
    std::lock_guard guard(storeLock());
    // The table is optional: no query (and no logged error) without it.
    if (!database().isTableExist(std::string("metadata")))
        return std::nullopt;
    auto rs = database().executeQuery(sql);
    if (!rs || !rs->next())
        return std::nullopt;
    std::optional<std::string> value;
    // Only a value stored as text is accepted; a NULL, a number or a blob answers none.
    if (rs->columnTypeOfIndex(0) == KSSqliteColumnTypeText)
        value = rs->stringForColumnIndex(0);
    rs->close();
    return value;
}

TRCoordinateRegionWithType TRTiledMapMBTilesDAO::boundingRegionWithType() {
    auto region = TRTiledMapDAO::boundingRegionWithType();
    auto bounds = metadataValue("SELECT value FROM metadata WHERE name = 'bounds'");
    // Without a bounds text the base class's region stands. A non-empty text replaces that region
    // entirely with what the parser makes of it.
    if (bounds && !bounds->empty())
        region = TRCoordinateRegionWithTypeFromString(bounds);
    return region;
}

std::optional<std::string> TRTiledMapMBTilesDAO::version() {
    return metadataValue("SELECT value FROM metadata WHERE name = 'version'");
}

std::optional<platform::Bytes>
TRTiledMapMBTilesDAO::tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                       int32_t y, KSError*) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return std::nullopt;
    // The normalised row counts from the north and the file's from the south: at zoom 3, row 2 is
    // searched as tile_row 5. A zoom without a flipped row has no tile, and no query is made.
    auto row = flippedRow(nz, ny);
    if (!row)
        return std::nullopt;
    std::lock_guard guard(storeLock());
    return database().queryBlob(
        "SELECT tile_data FROM tiles WHERE zoom_level=? AND tile_column=? AND tile_row=?", nz, nx,
        *row);
}

bool TRTiledMapMBTilesDAO::hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                           int32_t y) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return false;
    auto row = flippedRow(nz, ny);
    if (!row)
        return false;
    std::lock_guard guard(storeLock());
    return countIsPositive(
        database(),
        "SELECT count(1) FROM tiles WHERE zoom_level=? AND tile_column=? AND tile_row=?", nz, nx,
        *row);
}

// ---- RMaps / SQLiteDB ----

std::shared_ptr<TRTiledMapRMapsDAO>
TRTiledMapRMapsDAO::initWithSqliteFilePath(const std::string& path) {
    return storeWithSqliteFilePath<TRTiledMapRMapsDAO>(path);
}

bool TRTiledMapRMapsDAO::isSupportedDatabase(KSSqliteDatabase& database) {
    // MBTiles files also have a table named tiles, so the column names tell the two apart. Column
    // s is only probed for; the queries below do not use it.
    return database.containsTablesWithColumns({{"tiles", {"x", "y", "z", "s", "image"}}});
}

const TRTiledMapSQLiteDAOClass& TRTiledMapRMapsDAO::daoClass() {
    static const TRTiledMapSQLiteDAOClass cls =
        TRTiledMapSQLiteDAOClassOf<TRTiledMapRMapsDAO>("TRTiledMapRMapsDAO");
    return cls;
}

std::shared_ptr<KSImage> TRTiledMapRMapsDAO::queryFirstTileRect(TRTilePath* path) {
    std::lock_guard guard(storeLock());
    auto rs = database().executeQuery("SELECT x, y, z,image FROM tiles LIMIT 1 OFFSET 0");
    if (!rs || !rs->next())
        return nullptr;
    // Stored zooms run the other way, as 17 minus the map's zoom: a stored 2 is zoom 15. The tile
    // queries apply the same subtraction, which is its own inverse.
    if (path)
        *path = TRTilePath{clampToInt32(rs->int64ForColumnIndex(0)),
                           clampToInt32(rs->int64ForColumnIndex(1)),
                           clampToInt32(17 - rs->int64ForColumnIndex(2))};
    auto image = imageOfTileData(rs->dataForColumnIndex(3));
    rs->close();
    return image;
}

int64_t TRTiledMapRMapsDAO::queryTilesCount() {
    std::lock_guard guard(storeLock());
    return database().queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM tiles");
}

int32_t TRTiledMapRMapsDAO::minTileZoomInDAO() {
    std::lock_guard guard(storeLock());
    // The info table is optional; testing for it first avoids a failing query, which would be
    // logged.
    if (!database().isTableExist(std::string("info")))
        return 0;
    // The subtraction swaps the ends of the range, so the least zoom comes from maxzoom: a maxzoom
    // of 12 gives 5. A NULL stays NULL through the subtraction and falls back to 0.
    return clampToInt32(optionalInteger(database(), "SELECT 17 - maxzoom FROM info").value_or(0));
}

int32_t TRTiledMapRMapsDAO::maxTileZoomInDAO() {
    std::lock_guard guard(storeLock());
    if (!database().isTableExist(std::string("info")))
        return 20;
    // The counterpart of minTileZoomInDAO: a minzoom of 1 gives a greatest zoom of 16.
    return clampToInt32(optionalInteger(database(), "SELECT 17 - minzoom FROM info").value_or(20));
}

std::optional<platform::Bytes>
TRTiledMapRMapsDAO::tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                     int32_t y, KSError*) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return std::nullopt;
    std::lock_guard guard(storeLock());
    return database().queryBlob("SELECT image FROM tiles WHERE x=? AND y=? AND z=?", nx, ny,
                                17 - nz);
}

bool TRTiledMapRMapsDAO::hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                         int32_t y) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return false;
    std::lock_guard guard(storeLock());
    return countIsPositive(database(), "SELECT count(1) FROM tiles WHERE x=? AND y=? AND z=?", nx,
                           ny, 17 - nz);
}

// ---- NaviComputer ----

std::shared_ptr<TRTiledMapNaviComputerDAO>
TRTiledMapNaviComputerDAO::initWithSqliteFilePath(const std::string& path) {
    return storeWithSqliteFilePath<TRTiledMapNaviComputerDAO>(path);
}

bool TRTiledMapNaviComputerDAO::isSupportedDatabase(KSSqliteDatabase& database) {
    return database.containsTablesWithColumns(
        {{"Tiles", {"id", "X", "Y", "Zoom"}}, {"TilesData", {"id", "Tile"}}});
}

const TRTiledMapSQLiteDAOClass& TRTiledMapNaviComputerDAO::daoClass() {
    static const TRTiledMapSQLiteDAOClass cls =
        TRTiledMapSQLiteDAOClassOf<TRTiledMapNaviComputerDAO>("TRTiledMapNaviComputerDAO");
    return cls;
}

// Addresses and pictures are in separate tables, so this takes two queries: one for an address and
// its id, one for the picture of that id. The path is filled in even when that picture is missing
// or cannot be decoded.
std::shared_ptr<KSImage> TRTiledMapNaviComputerDAO::queryFirstTileRect(TRTilePath* path) {
    std::lock_guard guard(storeLock());
    auto rs = database().executeQuery("SELECT X, Y, Zoom, id FROM Tiles LIMIT 1");
    if (!rs || !rs->next())
        return nullptr;
    TRTilePath first{clampToInt32(rs->int64ForColumnIndex(0)),
                     clampToInt32(rs->int64ForColumnIndex(1)),
                     clampToInt32(rs->int64ForColumnIndex(2))};
    int64_t tileID = rs->int64ForColumnIndex(3);
    rs->close();
    if (path)
        *path = first;
    // SQLite ignores case in table names, so Tilesdata here is the TilesData table of the probe.
    return imageOfTileData(database().queryBlob("SELECT Tile From Tilesdata WHERE id = ?", tileID));
}

int64_t TRTiledMapNaviComputerDAO::queryTilesCount() {
    std::lock_guard guard(storeLock());
    // Counts pictures, not addresses: several rows of Tiles that refer to the same id do not raise
    // the count.
    return database().queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM Tilesdata");
}

int32_t TRTiledMapNaviComputerDAO::minTileZoomInDAO() {
    std::lock_guard guard(storeLock());
    // The zoom range comes from the optional MapInfo table, not from the tiles; without it the
    // range is 0 to 20.
    if (!database().isTableExist(std::string("MapInfo")))
        return 0;
    return clampToInt32(optionalInteger(database(), "SELECT MIN(Zoom) FROM MapInfo").value_or(0));
}

int32_t TRTiledMapNaviComputerDAO::maxTileZoomInDAO() {
    std::lock_guard guard(storeLock());
    if (!database().isTableExist(std::string("MapInfo")))
        return 20;
    return clampToInt32(optionalInteger(database(), "SELECT MAX(Zoom) FROM MapInfo").value_or(20));
}

std::optional<platform::Bytes>
TRTiledMapNaviComputerDAO::tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                            int32_t y, KSError*) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return std::nullopt;
    std::lock_guard guard(storeLock());
    // The id links an address to its picture. Zoom and row are searched just as the normaliser
    // gives them, with no shift or flip.
    return database().queryBlob("SELECT Tile FROM Tiles LEFT JOIN Tilesdata ON "
                                "Tiles.id=Tilesdata.id WHERE X=? AND Y=? AND Zoom=?",
                                nx, ny, nz);
}

bool TRTiledMapNaviComputerDAO::hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                int32_t x, int32_t y) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return false;
    std::lock_guard guard(storeLock());
    return countIsPositive(database(),
                           "SELECT count(1) FROM Tiles LEFT JOIN Tilesdata ON "
                           "Tiles.id=Tilesdata.id WHERE X=? AND Y=? AND Zoom=?",
                           nx, ny, nz);
}

// ---- OSMDroid ----

std::shared_ptr<TRTiledMapOSMDriodDBDAO>
TRTiledMapOSMDriodDBDAO::initWithSqliteFilePath(const std::string& path) {
    return storeWithSqliteFilePath<TRTiledMapOSMDriodDBDAO>(path);
}

bool TRTiledMapOSMDriodDBDAO::isSupportedDatabase(KSSqliteDatabase& database) {
    return database.containsTablesWithColumns({{"tiles", {"key", "provider", "tile"}}});
}

const TRTiledMapSQLiteDAOClass& TRTiledMapOSMDriodDBDAO::daoClass() {
    static const TRTiledMapSQLiteDAOClass cls =
        TRTiledMapSQLiteDAOClassOf<TRTiledMapOSMDriodDBDAO>("TRTiledMapOSMDriodDBDAO");
    return cls;
}

// Packs an address into one integer: zoom, then x, then y, with x and y taking zoom bits each. For
// zoom 3, x 5, y 2: 3 * 8 + 5 = 29, then 29 * 8 + 2 = 234. x and y must be below 2^zoom, or they
// run into the part above them.
std::optional<int64_t> TRTiledMapOSMDriodDBDAO::encodeKeyWithXYZ(int64_t x, int64_t y, int64_t z) {
    // Shifts by a negative or too large zoom are undefined: such a zoom has
    // no key.
    if (z < 0 || z > 31)
        return std::nullopt;
    uint64_t shift = uint64_t(z);
    uint64_t key = ((uint64_t(z) << shift) + uint64_t(x)) << shift;
    return int64_t(key + uint64_t(y));
}

TRTilePath TRTiledMapOSMDriodDBDAO::decodeKey(int64_t key) {
    uint64_t value = uint64_t(key);
    // A zoom's keys start at zoom * 4^zoom, and these starts grow with the zoom, so the first
    // match going down is the right one. For 234, zoom 4 starts at 1024 and zoom 3 at 192, so it
    // is 3; the mask 7 then gives x = 29 & 7 = 5 and y = 234 & 7 = 2. Stopping at 1 keeps the
    // unsigned counter from wrapping.
    for (uint64_t z = 26; z >= 1; --z) {
        if ((z << (2 * z)) <= value) {
            uint64_t mask = (uint64_t{1} << z) - 1;
            return TRTilePath{int32_t((value >> z) & mask), int32_t(value & mask), int32_t(z)};
        }
    }
    // Keys below 4, the start of zoom 1, end here; among them is key 0, the single tile of zoom 0.
    return TRTilePath{0, 0, 0};
}

std::shared_ptr<KSImage> TRTiledMapOSMDriodDBDAO::queryFirstTileRect(TRTilePath* path) {
    std::lock_guard guard(storeLock());
    auto rs = database().executeQuery("SELECT key, tile FROM tiles LIMIT 1");
    if (!rs || !rs->next())
        return nullptr;
    if (path)
        *path = decodeKey(rs->int64ForColumnIndex(0));
    auto image = imageOfTileData(rs->dataForColumnIndex(1));
    rs->close();
    return image;
}

int64_t TRTiledMapOSMDriodDBDAO::queryTilesCount() {
    std::lock_guard guard(storeLock());
    return database().queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM tiles");
}

std::optional<platform::Bytes>
TRTiledMapOSMDriodDBDAO::tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                          int32_t y, KSError*) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return std::nullopt;
    auto key = encodeKeyWithXYZ(nx, ny, nz);
    if (!key)
        return std::nullopt;
    std::lock_guard guard(storeLock());
    // The key alone selects the tile; the provider column is required by the probe but plays no
    // part in the search.
    return database().queryBlob("SELECT tile FROM tiles WHERE key = ?", *key);
}

bool TRTiledMapOSMDriodDBDAO::hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                              int32_t x, int32_t y) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return false;
    auto key = encodeKeyWithXYZ(nx, ny, nz);
    if (!key)
        return false;
    std::lock_guard guard(storeLock());
    return countIsPositive(database(), "SELECT count(1) FROM tiles WHERE key = ?", *key);
}

// ---- Recognition ----

const TRTiledMapSQLiteDAOClass* TRTiledMapSQLiteDAOClassOfType(TRTiledMapType type) {
    // The pointers refer to static records, so the caller must not free them. The recognition
    // below uses the result without a null test: a type added to its extension table needs a case
    // here as well.
    switch (type) {
    case TRTiledMapTypeiOS:
        return &TRTiledMapiOSDAO::daoClass();
    case TRTiledMapTypeiOS5:
        return &TRTiledMapiOS5DAO::daoClass();
    case TRTiledMapTypeMBTiles:
        return &TRTiledMapMBTilesDAO::daoClass();
    case TRTiledMapTypeRMaps:
        return &TRTiledMapRMapsDAO::daoClass();
    case TRTiledMapTypeNaviComputer:
        return &TRTiledMapNaviComputerDAO::daoClass();
    case TRTiledMapTypeOSMDriod:
        return &TRTiledMapOSMDriodDBDAO::daoClass();
    case TRTiledMapTypeTRTiles:
        return &TRTiledMapTRTilesDAO::daoClass();
    default:
        return nullptr;
    }
}

TRTiledMapType TRTiledMapSQLiteTypeOfFile(const std::string& path) {
    if (!KSRegularFileExistAtPath(path))
        return TRTiledMapTypeUnknown;
    // This connection serves only the probing and is closed at the end; a store opens its own.
    auto db = TRTiledMapOpenTileDatabaseReadOnly(path);
    if (!db)
        return TRTiledMapTypeUnknown;
    // Probing a file that is no database at all is not an error worth a log.
    db->setLogsErrors(false);
    // The extensions are in lower case to match lowercaseExtension. A new entry needs a type that
    // TRTiledMapSQLiteDAOClassOfType knows.
    static const std::pair<const char*, TRTiledMapType> byExtension[] = {
        {"mbtiles", TRTiledMapTypeMBTiles},   {"sqlitedb", TRTiledMapTypeRMaps},
        {"nmap", TRTiledMapTypeNaviComputer}, {"sqlite", TRTiledMapTypeOSMDriod},
        {"trtiles", TRTiledMapTypeTRTiles},
    };
    std::string ext = lowercaseExtension(path);
    TRTiledMapType type = TRTiledMapTypeUnknown;
    // Extension and tables must both fit: a file with MBTiles tables but named .sqlite is not
    // taken for MBTiles.
    for (const auto& [name, candidate] : byExtension)
        if (ext == name && TRTiledMapSQLiteDAOClassOfType(candidate)->isSupportedDatabase(*db))
            type = candidate;
    // The iOS layouts have no extension of their own, so they are tried on any file still
    // unrecognised, including one whose extension was listed but whose tables did not fit.
    if (type == TRTiledMapTypeUnknown && TRTiledMapiOSDAO::isSupportedDatabase(*db))
        type = TRTiledMapTypeiOS;
    if (type == TRTiledMapTypeUnknown && TRTiledMapiOS5DAO::isSupportedDatabase(*db))
        type = TRTiledMapTypeiOS5;
    db->close();
    return type;
}
