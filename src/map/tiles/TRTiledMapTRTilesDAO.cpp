/*
 * Keeps map tiles in a writable SQLite file, along with key/value metadata and the bookkeeping of
 * a download. Opening creates the tile and metadata tables if they are absent and loads the saved
 * download state. A download starts with prepareForDownloadWithShapeZoomLevelsProjectionID, then
 * records paths handed out, tiles stored and tiles failed, and ends with cleanUpDownload, which
 * drops the bookkeeping but keeps tiles and metadata. Database access goes through storeLock():
 * methods ending in Locked expect the caller to hold it. downloadInfo_ is the in-memory copy of
 * the progress and is replaced only after the matching database write has succeeded.
 */
#include "map/tiles/TRTiledMapTRTilesDAO.h"

#include <cstdlib>
#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "geometry/tiles/TRZoomLevelSet.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/shape/TRMapShape.h"
#include "platform/Clock.h"
#include "platform/Format.h"

namespace {

// The file format. Other programs read these files with sqlite3, so the
// statement texts stay exactly as they are.
constexpr const char* kCreateTiles = "CREATE TABLE t_tiles(    x INTEGER,    y INTEGER,    z "
                                     "INTEGER,    data BLOB,    etag TEXT,    update_date Double)";
// Uniqueness means one row per tile position, and the same index serves the lookups by x, y and z.
constexpr const char* kCreateTilesIndex = "CREATE UNIQUE INDEX idx_tiles_xyz ON t_tiles(x, y, z)";
// The key column has no unique constraint, so insertOrUpdateMetadataLocked has to look for an
// existing row itself.
constexpr const char* kCreateMetadata = "CREATE TABLE t_metadata (key TEXT, value TEXT)";
// Holds a single row for the running download. The number of failed tiles has no column here: it
// is counted from t_download_failed_tiles when the state is loaded.
constexpr const char* kCreateDownloadInfo =
    "CREATE TABLE t_download_info(    expected_tiles_count    INTEGER,    "
    "downloaded_tiles_count  INTEGER,    downloaded_data_length  INTEGER,    "
    "last_tile_x_at_maxZ     INTEGER,    last_tile_y_at_maxZ     INTEGER,    max_zoom          "
    "      INTEGER,    version                 INTEGER,    update_date             Double)";
// Tiles handed out for download but not yet removed from the list. The unique index below is what
// lets REPLACE recognise a path that is already listed.
constexpr const char* kCreateDownloading =
    "CREATE TABLE t_downloading_tiles(    x INTEGER,    y INTEGER,    z INTEGER)";
constexpr const char* kCreateDownloadingIndex =
    "CREATE UNIQUE INDEX idx_downloading_tiles_xyz ON t_downloading_tiles(x, y, z)";
constexpr const char* kCreateFailed =
    "CREATE TABLE t_download_failed_tiles(    x INTEGER,    y INTEGER,    z INTEGER)";
constexpr const char* kCreateFailedIndex =
    "CREATE UNIQUE INDEX idx_download_failed_tiles_xyz ON t_download_failed_tiles(x, y, z)";

constexpr const char* kMetadataTable = "t_metadata";
constexpr TRMapProjectionID kDefaultProjection = 13857;

// Written as the bounds of a new file, and also the answer when a file has no bounds text.
const TRCoordinateRegionWithType kWorld{TRCoordinateRegion{{-90, -180}, {90, 180}},
                                        TRCoordinateTypeReal};

// A set that yields no text is stored as empty text rather than left out.
std::string zoomLevelsText(const KSIntegerSet* levels) {
    return TRZoomLevelSetToString(levels).value_or("");
}

// Both ends are included, giving 21 levels. They match the 0 and 20 that minTileZoomInDAO and
// maxTileZoomInDAO fall back to.
std::string allZoomLevelsText() {
    KSIntegerSet levels;
    for (int64_t z = 0; z <= 20; ++z)
        levels.addInteger(z);
    return zoomLevelsText(&levels);
}

// The last path after storing `path`: the later of the two in row-major
// order, for tiles of the highest level only.
TRTilePath laterLastPath(const TRTilePath& last, const TRTilePath& path) {
    // last.z carries the highest level of the download, set when it was prepared, so tiles of
    // lower levels never move the position.
    if (path.z != last.z)
        return last;
    // Rows weigh more than columns. From the initial (-1, -1), tile x=5, y=3 is taken because 3 >
    // -1; x=4, y=3 is then ignored as it lies earlier in the same row; x=0, y=4 is taken because
    // its row is later. Tiles arriving out of order therefore cannot move the position back.
    if (path.y > last.y || (path.y == last.y && path.x > last.x))
        return {path.x, path.y, last.z};
    return last;
}

} // namespace

std::shared_ptr<TRTiledMapTRTilesDAO>
TRTiledMapTRTilesDAO::initWithSqliteFilePath(const std::string& path) {
    return storeWithSqliteFilePath<TRTiledMapTRTilesDAO>(path);
}

// Only the tile table is required. Metadata and download tables may be missing, and the readers
// below have fallbacks for that.
bool TRTiledMapTRTilesDAO::isSupportedDatabase(KSSqliteDatabase& database) {
    return database.containsTablesWithColumns({{"t_tiles", {"x", "y", "z", "data"}}});
}

const TRTiledMapSQLiteDAOClass& TRTiledMapTRTilesDAO::daoClass() {
    // Built once, on the first call, so each caller gets a reference to the same object.
    static const TRTiledMapSQLiteDAOClass cls =
        TRTiledMapSQLiteDAOClassOf<TRTiledMapTRTilesDAO>("TRTiledMapTRTilesDAO");
    return cls;
}

std::shared_ptr<KSSqliteDatabase>
TRTiledMapTRTilesDAO::openDatabaseAtPath(const std::string& path) const {
    // The store writes its own file: tables at the first opening, tiles and
    // bookkeeping while a download runs.
    auto db = KSSqliteDatabase::databaseWithPath(path);
    // The create flag turns a missing path into an empty database, which initializeDAO then fills
    // with tables. FULLMUTEX has SQLite serialize use of this connection across threads.
    if (!db->openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX))
        return nullptr;
    db->setLogsErrors(true);
    db->setTraceExecution(false);
    return db;
}

// ---- Reading ----

bool TRTiledMapTRTilesDAO::initializeDAO() {
    // The base class part must succeed first, since the steps below already use database().
    if (!TRTiledMapSQLiteDAO::initializeDAO())
        return false;
    {
        std::lock_guard guard(storeLock());
        KSSqliteDatabase& db = database();
        if (!db.isTableExist(std::string("t_tiles"))) {
            if (!db.executeUpdate(kCreateTiles) || !db.executeUpdate(kCreateTilesIndex)) {
                KSLogError("Can not create database table or index for TRTile DAO.");
                return false;
            }
        }
        // Defaults are written only together with a new table. A file that already has t_metadata
        // keeps its values, even if some keys are missing. The Locked variant is used because the
        // guard above is already held.
        if (!db.isTableExist(std::string(kMetadataTable))) {
            if (!db.executeUpdate(kCreateMetadata))
                return false;
            insertOrUpdateMetadataLocked(TRCoordinateRegionWithTypeToString(kWorld), "bounding");
            insertOrUpdateMetadataLocked(KSFormat("%u", kDefaultProjection), "projection");
            insertOrUpdateMetadataLocked(allZoomLevelsText(), "zoom_levels");
            insertOrUpdateMetadataLocked("1", "version");
        }
    }
    // downloadInfoInDatabase takes the store lock itself, so this runs after the guarded block has
    // ended. It picks up a download left unfinished by an earlier run.
    downloadInfo_.store(downloadInfoInDatabase());
    return true;
}

// The integer in the metadata is shown with one decimal: the stored "1" gives "1.0", and a missing
// entry gives "0.0".
std::optional<std::string> TRTiledMapTRTilesDAO::version() {
    return KSFormat("%.1f", double(intMetadataForKey("version")));
}

// The lowest level listed in the metadata, not the lowest found among the stored tiles; 0 when
// none is listed.
int32_t TRTiledMapTRTilesDAO::minTileZoomInDAO() {
    auto levels = zoomLevels();
    return levels->isEmpty() ? 0 : int32_t(levels->firstInteger());
}

int32_t TRTiledMapTRTilesDAO::maxTileZoomInDAO() {
    auto levels = zoomLevels();
    return levels->isEmpty() ? 20 : int32_t(levels->lastInteger());
}

// Missing and empty text both mean the whole world.
TRCoordinateRegionWithType TRTiledMapTRTilesDAO::boundingRegionWithType() {
    std::optional<std::string> text = metadataForKey("bounding");
    if (text && !text->empty())
        return TRCoordinateRegionWithTypeFromString(text);
    return kWorld;
}

std::shared_ptr<KSImage> TRTiledMapTRTilesDAO::queryFirstTileRect(TRTilePath* path) {
    // Gives a tile only while the download tables are in place, whatever t_tiles holds. The state
    // is read from memory before the lock is taken.
    if (!downloadInfo().isReady)
        return nullptr;
    std::lock_guard guard(storeLock());
    // The query sets no order, so "first" is whichever row SQLite returns first. One row is read
    // and the result set is then closed.
    auto rs = database().executeQuery("SELECT x, y, z,data FROM t_tiles");
    if (!rs || !rs->next())
        return nullptr;
    // Gives the address as stored, that is, after normalization. It is filled before the image is
    // built from the data.
    if (path)
        *path = TRTilePath{rs->int32ForColumnIndex(0), rs->int32ForColumnIndex(1),
                           rs->int32ForColumnIndex(2)};
    auto image = imageOfTileData(rs->dataForColumnIndex(3));
    rs->close();
    return image;
}

int64_t TRTiledMapTRTilesDAO::queryTilesCount() {
    std::lock_guard guard(storeLock());
    if (!database().isTableExist(std::string("t_tiles")))
        return 0;
    return database().queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM t_tiles");
}

std::optional<platform::Bytes>
TRTiledMapTRTilesDAO::tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                       int32_t y, KSError*) {
    int64_t nz, nx, ny;
    // The same normalization is applied when a tile is stored, so reads and writes agree on the
    // address. An address it rejects counts as no tile, without a query.
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return std::nullopt;
    std::lock_guard guard(storeLock());
    // The arguments are bound in the order x, y, z of the statement, while the method takes z
    // first.
    return database().queryBlob("SELECT data FROM t_tiles WHERE x=? AND y=? AND z=?", nx, ny, nz);
}

bool TRTiledMapTRTilesDAO::hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                           int32_t y) {
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, z, x, y, &nz, &nx, &ny))
        return false;
    std::lock_guard guard(storeLock());
    return tileExistsLocked(nx, ny, nz);
}

bool TRTiledMapTRTilesDAO::existTileAtPathForMap(const TRTilePath& path, const MapRef& map) {
    return hasTileForMapTileZoomTileXTileY(map, path.z, path.x, path.y);
}

// Shared by the public check and by insertTileDataOfPathForMap, which already holds the store
// lock. Expects a normalized address.
bool TRTiledMapTRTilesDAO::tileExistsLocked(int64_t x, int64_t y, int64_t z) {
    return database().queryExist("SELECT 1 FROM t_tiles WHERE x=? AND y=? AND z=?", x, y, z);
}

// A file without the entry gives 0, not the default projection, which is only written when the
// metadata table is created.
TRMapProjectionID TRTiledMapTRTilesDAO::projectionID() {
    return TRMapProjectionID(intMetadataForKey("projection"));
}

// Never returns null: text that is missing or gives no set becomes an empty set, so the zoom
// methods can call isEmpty() directly.
std::shared_ptr<KSIntegerSet> TRTiledMapTRTilesDAO::zoomLevels() {
    auto levels = TRZoomLevelSetFromString(metadataForKey("zoom_levels"));
    return levels ? levels : KSIntegerSet::integerSet();
}

// ---- Metadata ----

std::optional<std::string> TRTiledMapTRTilesDAO::metadataForKeyLocked(const std::string& key) {
    if (!database().isTableExist(std::string(kMetadataTable)))
        return std::nullopt;
    // No value comes back for an unknown key, which callers can tell from a stored empty text.
    return database().queryString("SELECT value FROM t_metadata WHERE key = ?", key);
}

std::optional<std::string> TRTiledMapTRTilesDAO::metadataForKey(const std::string& key) {
    std::lock_guard guard(storeLock());
    return metadataForKeyLocked(key);
}

int64_t TRTiledMapTRTilesDAO::intMetadataForKey(const std::string& key) {
    std::optional<std::string> text = metadataForKey(key);
    // Reads the leading decimal digits: "13857" gives 13857, while a missing entry or text that
    // does not start with a number gives 0.
    return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

// Takes the value before the key, the reverse of the column order in the INSERT below. The caller
// holds the store lock.
bool TRTiledMapTRTilesDAO::insertOrUpdateMetadataLocked(const std::string& value,
                                                        const std::string& key) {
    KSSqliteDatabase& db = database();
    // A file without the table cannot keep the value: that is a failure,
    // not a success with nothing written.
    if (!db.isTableExist(std::string(kMetadataTable)))
        return false;
    // Finds the row first, since the table itself would accept a second row with the same key. An
    // existing row is then updated by rowid and a new one is inserted only if none was found.
    auto rs = db.executeQuery(KSFormat("SELECT rowid FROM %@ WHERE key = ?", kMetadataTable), key);
    std::optional<int64_t> rowid;
    if (rs && rs->next())
        rowid = rs->int64ForColumnIndex(0);
    // The rowid has been copied out, so the read can end before the write to the same table
    // begins.
    if (rs)
        rs->close();
    if (rowid)
        return db.executeUpdate(KSFormat("UPDATE %@ SET value = ? WHERE rowid = ?", kMetadataTable),
                                value, *rowid);
    return db.executeUpdate(KSFormat("INSERT INTO %@ (key, value) VALUES (?, ?)", kMetadataTable),
                            key, value);
}

// A missing value is stored as empty text, and only a missing key is refused. Takes the store
// lock, so code that already holds it calls the Locked variant instead.
bool TRTiledMapTRTilesDAO::insertOrUpdateMetadataForKey(const std::optional<std::string>& value,
                                                        const std::optional<std::string>& key) {
    if (!key)
        return false;
    std::lock_guard guard(storeLock());
    return insertOrUpdateMetadataLocked(value.value_or(""), *key);
}

bool TRTiledMapTRTilesDAO::insertOrUpdateIntMetadataForKey(int64_t value,
                                                           const std::optional<std::string>& key) {
    return insertOrUpdateMetadataForKey(KSFormat("%d", int(value)), key);
}

// Deletes the row instead of blanking it, so a later read reports no value. Removing a key that is
// not there is no error for SQLite.
bool TRTiledMapTRTilesDAO::removeMetadataForKey(const std::string& key) {
    std::lock_guard guard(storeLock());
    if (!database().isTableExist(std::string(kMetadataTable)))
        return false;
    return database().executeUpdate("DELETE FROM t_metadata WHERE key = ?", key);
}

// Rows go but the table stays, so the next opening does not write the defaults again. Until new
// values are set, the bounds read as the world, the zoom range as 0 to 20 and the projection as 0.
bool TRTiledMapTRTilesDAO::clearAllMetadata() {
    std::lock_guard guard(storeLock());
    if (database().isTableExist(std::string(kMetadataTable)))
        database().executeUpdate(KSFormat("DELETE FROM %@", kMetadataTable));
    return true;
}

// ---- Download bookkeeping ----

bool TRTiledMapTRTilesDAO::createDownloadTablesLocked() {
    KSSqliteDatabase& db = database();
    auto emptyOrCreate = [&db](const char* table, const char* create, const char* index) {
        if (db.isTableExist(std::string(table)))
            return db.executeUpdate(KSFormat("DELETE FROM %@", table));
        // The index is made only along with its table. t_download_info passes none, as it holds a
        // single row.
        return db.executeUpdate(create) && (!index || db.executeUpdate(index));
    };
    // Stops at the first failure, so a later table may be left untouched when this returns false.
    return emptyOrCreate("t_download_info", kCreateDownloadInfo, nullptr) &&
           emptyOrCreate("t_downloading_tiles", kCreateDownloading, kCreateDownloadingIndex) &&
           emptyOrCreate("t_download_failed_tiles", kCreateFailed, kCreateFailedIndex);
}

// Starts a new download. All checks on shape, levels and region come before the first write, so a
// refused request leaves the state of an earlier download as it was.
bool TRTiledMapTRTilesDAO::prepareForDownloadWithShapeZoomLevelsProjectionID(
    const TRMapShape* shape, const KSIntegerSet* zoomLevels, TRMapProjectionID projection) {
    if (!shape || !zoomLevels || zoomLevels->isEmpty()) {
        KSLogError("Invalid Shape or zoom level to init download in DAO");
        return false;
    }
    TRMapRect bounds = shape->boundingMapRectForProjection(projection);
    // A shape with no extent in either direction, such as a single point, is refused because it
    // covers no area.
    if (TRMapRectIsNull(bounds) || bounds.size.width == 0 || bounds.size.height == 0) {
        KSLogError("Invalid region to init download in DAO");
        return false;
    }
    int64_t expected = TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
        shape, zoomLevels, projection);
    if (expected == 0) {
        KSLogError("No tile will be downloaded in select shape and zoom level");
        return false;
    }
    // The levels were checked to be non-empty above. For levels 3, 5 and 12 this is 12, the only
    // level whose last tile is tracked.
    int32_t maxZoom = int32_t(zoomLevels->lastInteger());
    {
        std::lock_guard guard(storeLock());
        if (!createDownloadTablesLocked()) {
            KSLogError("Can not create download info tables in DAO before downloading");
            return false;
        }
        // Adds the one row that later updates rewrite. The counts start at 0 and the last position
        // at -1, -1, which comes before any real tile.
        if (!database().executeUpdate(
                "INSERT INTO t_download_info (expected_tiles_count, downloaded_tiles_count, "
                "downloaded_data_length, last_tile_x_at_maxZ, last_tile_y_at_maxZ, max_zoom, "
                "version, update_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                expected, int64_t(0), int64_t(0), int64_t(-1), int64_t(-1), int64_t(maxZoom),
                int64_t(1), platform::wallSeconds())) {
            KSLogError("Can not insert init download info to DAO");
            return false;
        }
        // The in-memory state repeats the row just written and is stored under the same lock, so
        // no other holder of the lock sees one without the other. The z of the last path must be
        // set here, because laterLastPath compares each tile's level with it.
        TRTiledMapDownloadInfo info;
        info.isReady = true;
        info.expectedTilesCount = expected;
        info.lastDownloadedTilePathAtMaxZoomLevel = {-1, -1, maxZoom};
        downloadInfo_.store(info);
    }
    // The shape may record its region in another coordinate type, while the metadata holds it as
    // TRCoordinateTypeReal, the same type as the default world bounds. These writes follow the
    // guarded block because each call takes the store lock itself.
    TRCoordinateRegionWithType bounding = TRCoordinateRegionWithTypeConvertToType(
        {shape->recordBoundingRegion(), shape->recordBoundingRegionType()}, TRCoordinateTypeReal);
    insertOrUpdateMetadataForKey(TRCoordinateRegionWithTypeToString(bounding), "bounding");
    insertOrUpdateMetadataForKey(KSFormat("%u", projection), "projection");
    insertOrUpdateMetadataForKey(zoomLevelsText(zoomLevels), "zoom_levels");
    return true;
}

// Forgets the download while keeping the tiles and the metadata that describe them. The in-memory
// state is reset as well, to the same value downloadInfoInDatabase gives once the tables are gone.
void TRTiledMapTRTilesDAO::cleanUpDownload() {
    std::lock_guard guard(storeLock());
    KSSqliteDatabase& db = database();
    // Each drop stands alone: a missing table does not keep the others.
    for (const char* table : {"t_download_info", "t_downloading_tiles", "t_download_failed_tiles"})
        if (db.isTableExist(std::string(table)))
            db.executeUpdate(KSFormat("DROP TABLE %@", table));
    downloadInfo_.store(TRTiledMapDownloadInfo{});
}

TRTiledMapDownloadInfo TRTiledMapTRTilesDAO::downloadInfoInDatabase() {
    std::lock_guard guard(storeLock());
    TRTiledMapDownloadInfo info;
    KSSqliteDatabase& db = database();
    // All three tables must exist. If one is missing, the default state is returned and the others
    // are not read.
    if (!db.isTablesExist({"t_download_info", "t_download_failed_tiles", "t_downloading_tiles"}))
        return info;
    // Readiness depends on the tables alone: with no row in t_download_info the state is still
    // ready, but its numbers keep their defaults.
    info.isReady = true;
    auto rs = db.executeQuery(
        "SELECT expected_tiles_count, downloaded_tiles_count, downloaded_data_length, "
        "last_tile_x_at_maxZ, last_tile_y_at_maxZ, max_zoom, version FROM t_download_info");
    if (rs && rs->next()) {
        info.expectedTilesCount = rs->int64ForColumnIndex(0);
        info.downloadedTilesCount = rs->int64ForColumnIndex(1);
        info.downloadedDataLength = rs->int64ForColumnIndex(2);
        // The max_zoom column becomes the z of the last path, and writeDownloadInfoLocked stores
        // it back from there.
        info.lastDownloadedTilePathAtMaxZoomLevel = {
            rs->int32ForColumnIndex(3), rs->int32ForColumnIndex(4), rs->int32ForColumnIndex(5)};
        info.version = rs->int32ForColumnIndex(6);
        rs->close();
        // Counted from the table, as the number is not saved. From then on the add and remove
        // methods for failed tiles keep it current in memory.
        info.failedTilesCount =
            db.queryLongLongWithDefaultValueSql(0, "SELECT count(*) FROM t_download_failed_tiles");
    } else if (rs) {
        rs->close();
    }
    return info;
}

// Writes to the database only and leaves downloadInfo_ alone, so a caller inside a savepoint can
// wait for the commit before changing the memory copy. The failed count is not written. The caller
// holds the store lock.
bool TRTiledMapTRTilesDAO::writeDownloadInfoLocked(const TRTiledMapDownloadInfo& info,
                                                   KSError* error) {
    KSError failure;
    const TRTilePath& last = info.lastDownloadedTilePathAtMaxZoomLevel;
    platform::Array arguments{
        platform::Value(info.expectedTilesCount),   platform::Value(info.downloadedTilesCount),
        platform::Value(info.downloadedDataLength), platform::Value(int64_t(last.x)),
        platform::Value(int64_t(last.y)),           platform::Value(int64_t(last.z)),
        platform::Value(int64_t(info.version)),     platform::Value(platform::wallSeconds())};
    // Rewrites the single row, hence no WHERE clause. The statement fails when t_download_info
    // does not exist.
    bool ok = database().executeUpdateWithArguments(
        "UPDATE t_download_info SET expected_tiles_count = ?, downloaded_tiles_count = ?, "
        "downloaded_data_length = ?, last_tile_x_at_maxZ = ?, last_tile_y_at_maxZ = ?, "
        "max_zoom = ?, version = ?, update_date = ?",
        arguments, &failure);
    if (!ok) {
        KSLogError("Can not insert download info with error %@", failure);
        KSSetError(error, failure);
    }
    return ok;
}

// Database first, memory second: after a failed write, readers of downloadInfo_ still see the last
// saved state.
bool TRTiledMapTRTilesDAO::updateDownloadInfoLocked(const TRTiledMapDownloadInfo& info,
                                                    KSError* error) {
    if (!writeDownloadInfoLocked(info, error))
        return false;
    downloadInfo_.store(info);
    return true;
}

bool TRTiledMapTRTilesDAO::updateDownloadInfo(const TRTiledMapDownloadInfo& info, KSError* error) {
    std::lock_guard guard(storeLock());
    return updateDownloadInfoLocked(info, error);
}

// The statement must select x, y and z in that order, since columns are read by index. A query
// that gives no result set returns an empty list, just like an empty table.
std::vector<TRTilePath> TRTiledMapTRTilesDAO::tilePathsOfTable(const char* sql) {
    std::vector<TRTilePath> paths;
    std::lock_guard guard(storeLock());
    auto rs = database().executeQuery(sql);
    if (!rs)
        return paths;
    while (rs->next())
        paths.push_back(
            {rs->int32ForColumnIndex(0), rs->int32ForColumnIndex(1), rs->int32ForColumnIndex(2)});
    rs->close();
    return paths;
}

// The explicit order is needed: the unique index covers all selected columns, so SQLite could
// otherwise return the rows sorted by x, y, z instead of in the order they were added.
std::vector<TRTilePath> TRTiledMapTRTilesDAO::allDownloadingTilePaths() {
    return tilePathsOfTable("SELECT x, y, z FROM t_downloading_tiles ORDER BY rowid");
}

std::vector<TRTilePath> TRTiledMapTRTilesDAO::allDownloadFailTilePaths() {
    return tilePathsOfTable("SELECT x, y, z FROM t_download_failed_tiles ORDER BY rowid");
}

// Paths in this list are stored as given, without the normalization used for t_tiles, so checks
// and removals must use the same path.
bool TRTiledMapTRTilesDAO::addDownloadingTilePath(const TRTilePath& path, KSError* error) {
    std::lock_guard guard(storeLock());
    platform::Array arguments{platform::Value(int64_t(path.x)), platform::Value(int64_t(path.y)),
                              platform::Value(int64_t(path.z))};
    // REPLACE moves a path handed out again to the end of the order.
    return database().executeUpdateWithArguments(
        "REPLACE INTO t_downloading_tiles (x, y, z) VALUES (?, ?, ?)", arguments, error);
}

bool TRTiledMapTRTilesDAO::existDownloadingTilePath(const TRTilePath& path) {
    std::lock_guard guard(storeLock());
    return database().queryExist("SELECT 1 FROM t_downloading_tiles WHERE x=? AND y=? AND z=?",
                                 int64_t(path.x), int64_t(path.y), int64_t(path.z));
}

// A path that is not listed is no error, since a DELETE that matches nothing succeeds.
bool TRTiledMapTRTilesDAO::removeDownloadingTilePath(const TRTilePath& path, KSError* error) {
    std::lock_guard guard(storeLock());
    platform::Array arguments{platform::Value(int64_t(path.x)), platform::Value(int64_t(path.y)),
                              platform::Value(int64_t(path.z))};
    return database().executeUpdateWithArguments(
        "DELETE FROM t_downloading_tiles WHERE x=? AND y=? AND z=?", arguments, error);
}

bool TRTiledMapTRTilesDAO::addDownloadFailedTilePath(const TRTilePath& path, KSError* error) {
    std::lock_guard guard(storeLock());
    KSSqliteDatabase& db = database();
    int64_t x = path.x, y = path.y, z = path.z;
    // A tile that fails repeatedly is listed and counted once. Reporting true here tells the
    // caller that the path is on the list.
    if (db.queryExist("SELECT 1 FROM t_download_failed_tiles WHERE x=? AND y=? AND z=?", x, y, z))
        return true;
    // Counted only once the row is there: a failed write would leave the
    // count ahead of the table for the rest of the download.
    if (!db.executeUpdateWithArguments(
            "INSERT INTO t_download_failed_tiles (x, y, z) VALUES (?, ?, ?)",
            platform::Array{platform::Value(x), platform::Value(y), platform::Value(z)}, error))
        return false;
    // Only memory changes, because the count has no column. The load, change and store happen
    // under the store lock, so concurrent additions and removals do not lose a count.
    TRTiledMapDownloadInfo info = downloadInfo_.load();
    info.failedTilesCount += 1;
    downloadInfo_.store(info);
    return true;
}

bool TRTiledMapTRTilesDAO::removeDownloadFailedTilePath(const TRTilePath& path, KSError* error) {
    std::lock_guard guard(storeLock());
    KSSqliteDatabase& db = database();
    int64_t x = path.x, y = path.y, z = path.z;
    // Deleting a missing row would also succeed, so without this check the count would drop for a
    // path that was never listed. With 2 failed tiles, removing an unlisted path leaves 2.
    if (!db.queryExist("SELECT 1 FROM t_download_failed_tiles WHERE x=? AND y=? AND z=?", x, y, z))
        return true;
    if (!db.executeUpdateWithArguments(
            "DELETE FROM t_download_failed_tiles WHERE x=? AND y=? AND z=?",
            platform::Array{platform::Value(x), platform::Value(y), platform::Value(z)}, error))
        return false;
    TRTiledMapDownloadInfo info = downloadInfo_.load();
    info.failedTilesCount -= 1;
    downloadInfo_.store(info);
    return true;
}

// Stores one downloaded tile and advances the progress. A new tile can be stored only while
// t_download_info exists: without it the progress update fails and the tile is rolled back too. No
// data means nothing to store and counts as success.
bool TRTiledMapTRTilesDAO::insertTileDataOfPathForMap(const std::optional<platform::Bytes>& data,
                                                      const TRTilePath& path, const MapRef& map,
                                                      KSError* error) {
    if (!data)
        return true;
    int64_t nz, nx, ny;
    if (!normalizedTileAddress(map, path.z, path.x, path.y, &nz, &nx, &ny))
        return false;
    std::lock_guard guard(storeLock());
    // A tile fetched again (after a resume) is counted once.
    if (tileExistsLocked(nx, ny, nz))
        return true;
    // Works on a copy, so the shared state stays unchanged until everything is saved. With 10
    // tiles and 5000 bytes so far, a tile of 1200 bytes makes 11 and 6200.
    TRTiledMapDownloadInfo info = downloadInfo_.load();
    info.downloadedTilesCount += 1;
    info.downloadedDataLength += int64_t(data->size());
    info.lastDownloadedTilePathAtMaxZoomLevel =
        laterLastPath(info.lastDownloadedTilePathAtMaxZoomLevel, path);
    // The tile and the count that records it land together: a process
    // killed between two separate writes would leave the count one short
    // for good, since a resumed download finds the tile and skips it.
    KSSqliteDatabase& db = database();
    // Outside a transaction, a savepoint opens one and its release commits it; inside one, it
    // nests. Nothing has been written yet, so a failure here needs no rollback.
    if (!db.executeUpdateWithArguments("SAVEPOINT tr_insert_tile", std::nullopt, error))
        return false;
    platform::Array arguments{platform::Value(nx), platform::Value(ny), platform::Value(nz),
                              platform::Value(*data), platform::Value(platform::wallSeconds())};
    // The chain stops at the first failure, and the release comes last because it completes the
    // work. writeDownloadInfoLocked is used instead of updateDownloadInfoLocked since the release
    // can still fail, and memory would then be ahead of the file.
    bool ok =
        db.executeUpdateWithArguments(
            "INSERT INTO t_tiles (x, y, z, data, update_date) VALUES (?, ?, ?, ?, ?)", arguments,
            error) &&
        writeDownloadInfoLocked(info, error) &&
        db.executeUpdateWithArguments("RELEASE SAVEPOINT tr_insert_tile", std::nullopt, error);
    if (!ok) {
        // Rolling back to a savepoint undoes its changes but leaves it open, so it must also be
        // released; otherwise the transaction would stay open and take in later writes. Neither
        // call receives the error pointer, so the caller keeps the original failure.
        db.executeUpdate("ROLLBACK TO SAVEPOINT tr_insert_tile");
        db.executeUpdate("RELEASE SAVEPOINT tr_insert_tile");
        return false;
    }
    // Published only after the release has succeeded and while the lock is still held, so the next
    // insert builds on these numbers.
    downloadInfo_.store(info);
    return true;
}
