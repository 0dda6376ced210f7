/*
 * Drives an SQLite tile store through its whole life: creation, preparation for a download,
 * storing tiles, recording failures, cleaning up and reopening. Most tests ask the store for its
 * answer and then read the same file through Python or the sqlite3 shell, so that what the store
 * reports and what is on disk must agree. Preparation has to come first, since it creates the
 * bookkeeping tables the download calls write to, and cleaning up drops them again. The later
 * tests open hand-made and damaged files, read the download record from several threads during
 * writes, and kill a process in the middle of storing a tile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "geometry/coordlist/TRCoordinateList.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapSQLiteFormats.h"
#include "map/tiles/TRTiledMapTRTilesDAO.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

std::string home(const std::string& name) {
    return tervio::test::testHome() + "/" + name;
}

// A new, empty store file as the item store makes it.
std::string emptyFile(const std::string& name) {
    // SQLite takes a file of zero bytes for an empty database, so the store finds no tables and
    // has to create its own.
    std::string path = home(name);
    // Opening for output also cuts the file to nothing if an earlier run left one under the same
    // name.
    std::ofstream(path).flush();
    return path;
}

// Runs python with `db` open on the file; answers what it printed.
std::string withSqlite(const std::string& path, const std::string& body) {
    // The path lands inside a single-quoted Python text, so it must not contain a quote. The
    // commit is added here because Python's sqlite3 module opens a transaction for data changes,
    // which would be lost on exit without it.
    return tervio::test::runPython("import sqlite3\ndb = sqlite3.connect('" + path + "')\n" + body +
                                   "\ndb.commit()\n");
}

std::string schemaOf(const std::string& path) {
    auto result = tervio::test::runCommand("sqlite3 '" + path + "' .schema");
    // EXPECT, not ASSERT: the fatal form can only be used in functions that return void.
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// The ring is given latitude first. It is encoded by a polygon, and the region shape is built from
// those bytes, so the ring must be one that can be encoded.
std::shared_ptr<TRMapShape> regionShape(const std::vector<TRLocationCoordinate>& ring) {
    auto list = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, uint32_t(ring.size()));
    TRMapPolygon polygon(list);
    std::optional<platform::Bytes> blob = polygon.encodedCoordinatesData();
    return TRDownloadRegionShapeCreate(TRDownloadRegionShapePolygon, *blob, TRCoordinateTypeReal);
}

// A small region around Innsbruck.
std::shared_ptr<TRMapShape> smallRegion() {
    // The corners span latitudes 47.1 to 47.3 and longitudes 11.3 to 11.6; the preparation test
    // expects bounds from these numbers.
    return regionShape({{47.2, 11.3}, {47.3, 11.5}, {47.2, 11.6}, {47.1, 11.4}});
}

// Both ends are included: levels(10, 17) holds eight levels. A start above the end gives an empty
// set.
std::shared_ptr<KSIntegerSet> levels(int64_t from, int64_t to) {
    auto set = KSIntegerSet::integerSet();
    for (int64_t z = from; z <= to; ++z)
        set->addInteger(z);
    return set;
}

std::shared_ptr<TRMapOfflineTiledMap> mapInProjection(TRMapProjectionID projection) {
    auto map = std::make_shared<TRMapOfflineTiledMap>();
    map->setProjectionID(projection);
    return map;
}

// No ending zero byte is added, so "late" is four bytes; the byte counts below depend on this.
platform::Bytes bytesOf(const std::string& text) {
    return platform::Bytes(text.begin(), text.end());
}

// Compared with the output of .schema, which repeats the text of the CREATE statements, so the
// runs of spaces matter. The unique index is what limits the table to one row per tile.
const char* kStoreSchema =
    "CREATE TABLE t_tiles(    x INTEGER,    y INTEGER,    z INTEGER,    data BLOB,    etag "
    "TEXT,    update_date Double);\n"
    "CREATE UNIQUE INDEX idx_tiles_xyz ON t_tiles(x, y, z);\n"
    "CREATE TABLE t_metadata (key TEXT, value TEXT);\n";

// These tables exist only between preparation and cleanup. Their unique indexes keep a path from
// being listed twice in the same table.
const char* kBookkeepingSchema =
    "CREATE TABLE t_download_info(    expected_tiles_count    INTEGER,    "
    "downloaded_tiles_count  INTEGER,    downloaded_data_length  INTEGER,    "
    "last_tile_x_at_maxZ     INTEGER,    last_tile_y_at_maxZ     INTEGER,    max_zoom          "
    "      INTEGER,    version                 INTEGER,    update_date             Double);\n"
    "CREATE TABLE t_downloading_tiles(    x INTEGER,    y INTEGER,    z INTEGER);\n"
    "CREATE UNIQUE INDEX idx_downloading_tiles_xyz ON t_downloading_tiles(x, y, z);\n"
    "CREATE TABLE t_download_failed_tiles(    x INTEGER,    y INTEGER,    z INTEGER);\n"
    "CREATE UNIQUE INDEX idx_download_failed_tiles_xyz ON t_download_failed_tiles(x, y, z);\n";

// Answers a store ready for levels 10 to 17. Level 17 is therefore the highest one, and only tiles
// there can move the last downloaded path. The result may be null, as a failed EXPECT does not
// stop the test, so callers assert it first.
std::shared_ptr<TRTiledMapTRTilesDAO> preparedStore(const std::string& name) {
    auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(emptyFile(name));
    EXPECT_TRUE(store);
    if (store) {
        EXPECT_TRUE(store->prepareForDownloadWithShapeZoomLevelsProjectionID(
            smallRegion().get(), levels(10, 17).get(), 13857));
    }
    return store;
}

} // namespace

TEST(TRTiledMapTRTilesDAO, ANewFileGetsTheExactTablesAndDefaultMetadata) {
    std::string path = emptyFile("new.trtiles");
    auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(schemaOf(path), kStoreSchema);
    // The bounding value is left out here and checked through the region below. SQLite reads the
    // double-quoted word as a text because no column has that name.
    EXPECT_EQ(withSqlite(path, "for k, v in db.execute('SELECT key, value FROM t_metadata "
                               "WHERE key <> \"bounding\" ORDER BY key'): print(k, v)"),
              "projection 13857\nversion 1\n"
              "zoom_levels 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n");
    // The file holds "1"; the answer always shows a decimal, as "7" gives "7.0" further down.
    EXPECT_EQ(store->version(), "1.0");
    EXPECT_EQ(store->projectionID(), 13857u);
    EXPECT_EQ(store->minTileZoomInDAO(), 0);
    EXPECT_EQ(store->maxTileZoomInDAO(), 20);
    TRCoordinateRegionWithType world = store->boundingRegionWithType();
    EXPECT_EQ(world.region, (TRCoordinateRegion{{-90, -180}, {90, 180}}));
    EXPECT_EQ(world.type, TRCoordinateTypeReal);
    EXPECT_FALSE(store->isReadyForDownload());
    // Without bookkeeping tables the answer equals a default record, not an error.
    EXPECT_EQ(store->downloadInfo(), TRTiledMapDownloadInfo{});
    EXPECT_EQ(store->queryTilesCount(), 0);
    EXPECT_EQ(store->tilePixelSize().width, 0);

    // Reopening keeps the metadata as it is.
    ASSERT_TRUE(store->insertOrUpdateMetadataForKey(std::string("7"), std::string("version")));
    // The first store is let go before the file is opened again, so the version read next has to
    // come from disk.
    store.reset();
    store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(path);
    ASSERT_TRUE(store);
    // Would be "1.0" again if opening wrote the default metadata over what is there.
    EXPECT_EQ(store->version(), "7.0");
    EXPECT_EQ(schemaOf(path), kStoreSchema);
}

TEST(TRTiledMapTRTilesDAO, PreparingWritesTheStartingRecordAndTheRegion) {
    std::string path = home("prep.trtiles");
    auto store = preparedStore("prep.trtiles");
    ASSERT_TRUE(store);
    EXPECT_EQ(schemaOf(path), std::string(kStoreSchema) + kBookkeepingSchema);
    // The expected count comes from the estimator itself, so this checks that the store passes on
    // the same shape, levels and projection. The check for more than zero keeps two zeros from
    // passing as a match.
    int64_t expected = TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
        smallRegion().get(), levels(10, 17).get(), 13857);
    ASSERT_GT(expected, 0);
    // Column and row -1 stand for no tile yet, with the highest requested level beside them. Only
    // the type of the date is checked, since its value depends on the clock.
    EXPECT_EQ(withSqlite(path, "print(db.execute('SELECT expected_tiles_count, "
                               "downloaded_tiles_count, downloaded_data_length, "
                               "last_tile_x_at_maxZ, last_tile_y_at_maxZ, max_zoom, version, "
                               "typeof(update_date) FROM t_download_info').fetchall())"),
              KSFormat("[(%lld, 0, 0, -1, -1, 17, 1, 'real')]\n", (long long)expected));
    TRTiledMapDownloadInfo info = store->downloadInfo();
    EXPECT_TRUE(info.isReady);
    EXPECT_EQ(info.expectedTilesCount, expected);
    EXPECT_EQ(info.lastDownloadedTilePathAtMaxZoomLevel, (TRTilePath{-1, -1, 17}));
    // Both ways of asking for the record have to agree; the tests below repeat this after changes.
    EXPECT_EQ(store->downloadInfoInDatabase(), info);
    EXPECT_EQ(store->metadataForKey("zoom_levels"), "10,11,12,13,14,15,16,17");
    EXPECT_EQ(store->minTileZoomInDAO(), 10);
    EXPECT_EQ(store->maxTileZoomInDAO(), 17);
    TRCoordinateRegion bounds = store->boundingRegionWithType().region;
    // A tolerance is used because the coordinates have been encoded and stored on the way, and may
    // come back rounded in the last digits.
    EXPECT_NEAR(bounds.southwest.latitude, 47.1, 1e-9);
    EXPECT_NEAR(bounds.northeast.longitude, 11.6, 1e-9);

    // Ready-ness comes from the tables, so it survives a restart.
    store.reset();
    store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(path);
    ASSERT_TRUE(store);
    // The whole record is compared, so the expected count and the starting path have to be read
    // back as well as the ready flag.
    EXPECT_EQ(store->downloadInfo(), info);
}

TEST(TRTiledMapTRTilesDAO, PreparingRefusesWhatHoldsNoTile) {
    auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(emptyFile("refused.trtiles"));
    ASSERT_TRUE(store);
    auto empty = KSIntegerSet::integerSet();
    auto onlyZero = levels(0, 0);
    EXPECT_FALSE(store->prepareForDownloadWithShapeZoomLevelsProjectionID(
        nullptr, levels(3, 4).get(), 13857));
    EXPECT_FALSE(store->prepareForDownloadWithShapeZoomLevelsProjectionID(smallRegion().get(),
                                                                          empty.get(), 13857));
    // Level 0 alone counts no tile.
    EXPECT_FALSE(store->prepareForDownloadWithShapeZoomLevelsProjectionID(smallRegion().get(),
                                                                          onlyZero.get(), 13857));
    EXPECT_FALSE(store->isReadyForDownload());
    // The pattern matches the three bookkeeping tables but not their indexes, whose names start
    // with "idx". Zero means the three refusals above left no half-made table behind.
    EXPECT_EQ(withSqlite(store->filePath(),
                         "print(db.execute(\"SELECT count(*) FROM "
                         "sqlite_master WHERE name LIKE 't_download%'\").fetchone()[0])"),
              "0\n");
}

// A failed tile that cannot be written is not counted and is answered as
// a failure: the count would otherwise run ahead of the table.
TEST(TRTiledMapTRTilesDAO, AFailedTileThatCannotBeWrittenIsNotCounted) {
    auto store = preparedStore("unwritable.trtiles");
    ASSERT_TRUE(store);
    // Dropped through a second connection while the store is open, so its next write to that table
    // has to fail.
    withSqlite(store->filePath(), "db.execute('DROP TABLE t_download_failed_tiles')");
    KSError error;
    EXPECT_FALSE(store->addDownloadFailedTilePath({5, 6, 16}, &error));
    // The caller gets the reason through the error argument as well as the NO.
    EXPECT_TRUE(bool(error));
    EXPECT_EQ(store->downloadInfo().failedTilesCount, 0);
}

TEST(TRTiledMapTRTilesDAO, ASecondPreparationEmptiesTheBookkeeping) {
    auto store = preparedStore("again.trtiles");
    ASSERT_TRUE(store);
    // Paths are written as x, y, z, whereas the calls that read tiles take zoom, x, y.
    for (TRTilePath path : {TRTilePath{1, 2, 17}, TRTilePath{3, 4, 17}})
        ASSERT_TRUE(store->addDownloadingTilePath(path, nullptr));
    ASSERT_TRUE(store->addDownloadFailedTilePath({5, 6, 16}, nullptr));
    EXPECT_EQ(store->downloadInfo().failedTilesCount, 1);
    // Handed out again: it moves to the end of the order.
    ASSERT_TRUE(store->addDownloadingTilePath({1, 2, 17}, nullptr));
    // Added as (1,2), (3,4), (1,2): the repeat leaves a single row for (1,2), now behind (3,4).
    // The order matters to a resumed download, which works through this list.
    EXPECT_EQ(store->allDownloadingTilePaths(), (std::vector<TRTilePath>{{3, 4, 17}, {1, 2, 17}}));
    EXPECT_TRUE(store->existDownloadingTilePath({3, 4, 17}));

    ASSERT_TRUE(store->prepareForDownloadWithShapeZoomLevelsProjectionID(
        smallRegion().get(), levels(12, 13).get(), 13857));
    // The record table holds one row, not two: the second preparation replaces the first record
    // instead of adding to it.
    EXPECT_EQ(withSqlite(store->filePath(),
                         "print([db.execute('SELECT count(*) FROM ' + t).fetchone()[0] for t in "
                         "('t_downloading_tiles', 't_download_failed_tiles', 't_download_info')])"),
              "[0, 0, 1]\n");
    EXPECT_TRUE(store->allDownloadingTilePaths().empty());
    EXPECT_TRUE(store->allDownloadFailTilePaths().empty());
    EXPECT_EQ(store->downloadInfo().failedTilesCount, 0);
    // The level is 13, the highest of the new set; keeping 17 would stop tiles of this download
    // from ever moving the path.
    EXPECT_EQ(store->downloadInfo().lastDownloadedTilePathAtMaxZoomLevel, (TRTilePath{-1, -1, 13}));
}

TEST(TRTiledMapTRTilesDAO, StoredTilesCountOnceAndMoveTheLastPath) {
    auto store = preparedStore("tiles.trtiles");
    ASSERT_TRUE(store);
    auto map = mapInProjection(13857);
    // The last path and the count are those expected once the tile is stored. The cases share one
    // store and run in order, so each one builds on those before it: {2, 10} wins over {6, 9}
    // because row 10 is larger, though its column is smaller.
    struct Case {
        TRTilePath path;
        TRTilePath last;
        int64_t downloaded;
    };
    // Row-major order at the highest level: the larger row wins, then the
    // larger column; other levels never move it; a tile stored again
    // counts nothing.
    const Case cases[] = {
        {{5, 9, 17}, {5, 9, 17}, 1},    {{7, 8, 17}, {5, 9, 17}, 2}, {{6, 9, 17}, {6, 9, 17}, 3},
        {{900, 99, 16}, {6, 9, 17}, 4}, {{5, 9, 17}, {6, 9, 17}, 4}, {{2, 10, 17}, {2, 10, 17}, 5},
    };
    int64_t bytes = 0;
    for (const Case& c : cases) {
        platform::Bytes data = bytesOf(KSFormat("tile %d %d %d", c.path.x, c.path.y, c.path.z));
        // Has to be asked before the insert, after which the tile would exist in any case.
        bool fresh = !store->existTileAtPathForMap(c.path, map);
        ASSERT_TRUE(store->insertTileDataOfPathForMap(data, c.path, map, nullptr));
        if (fresh)
            bytes += int64_t(data.size());
        TRTiledMapDownloadInfo info = store->downloadInfo();
        EXPECT_EQ(info.lastDownloadedTilePathAtMaxZoomLevel, c.last);
        EXPECT_EQ(info.downloadedTilesCount, c.downloaded);
        // The repeated tile adds no bytes. The five different texts make 11 + 11 + 11 + 14 + 12 =
        // 59.
        EXPECT_EQ(info.downloadedDataLength, bytes);
        EXPECT_EQ(store->downloadInfoInDatabase(), info);
    }
    EXPECT_EQ(store->queryTilesCount(), 5);
    // count(etag) skips NULL, so the 0 shows that no etag was written for these tiles. Python
    // prints a blob with the b'' around it.
    EXPECT_EQ(withSqlite(store->filePath(),
                         "print(db.execute('SELECT count(*), count(etag), sum(length(data)) FROM "
                         "t_tiles').fetchone())\n"
                         "print(db.execute('SELECT data FROM t_tiles WHERE x=6 AND y=9 AND "
                         "z=17').fetchone()[0])"),
              KSFormat("(5, 0, %lld)\nb'tile 6 9 17'\n", (long long)bytes));
    EXPECT_EQ(store->tileDataForMapTileZoomTileXTileY(map, 17, 6, 9, nullptr),
              bytesOf("tile 6 9 17"));
    // Row 10 is in the store only at column 2, so a lookup that ignored the column would wrongly
    // find a tile.
    EXPECT_FALSE(store->hasTileForMapTileZoomTileXTileY(map, 17, 6, 10));
    // No data: answered YES, nothing stored.
    EXPECT_TRUE(store->insertTileDataOfPathForMap(std::nullopt, {1, 1, 17}, map, nullptr));
    EXPECT_EQ(store->queryTilesCount(), 5);
}

TEST(TRTiledMapTRTilesDAO, AFailedTileFetchedLaterLeavesTheFailedTable) {
    auto store = preparedStore("failed.trtiles");
    ASSERT_TRUE(store);
    auto map = mapInProjection(13857);
    TRTilePath path{70, 45, 17};
    ASSERT_TRUE(store->addDownloadFailedTilePath(path, nullptr));
    // The same path fails twice but is counted once, which is why two paths give 2 and not 3.
    ASSERT_TRUE(store->addDownloadFailedTilePath(path, nullptr));
    ASSERT_TRUE(store->addDownloadFailedTilePath({71, 45, 17}, nullptr));
    EXPECT_EQ(store->downloadInfo().failedTilesCount, 2);
    EXPECT_EQ(store->allDownloadFailTilePaths(), (std::vector<TRTilePath>{path, {71, 45, 17}}));

    // What the download manager does with a tile that arrives later.
    ASSERT_TRUE(store->addDownloadingTilePath(path, nullptr));
    // Storing comes before the path leaves the in-flight table: a stop between the two steps then
    // means fetching the tile again, not losing it.
    ASSERT_TRUE(store->insertTileDataOfPathForMap(bytesOf("late"), path, map, nullptr));
    ASSERT_TRUE(store->removeDownloadingTilePath(path, nullptr));
    ASSERT_TRUE(store->removeDownloadFailedTilePath(path, nullptr));
    // The second removal must not lower the count again; the 1 checked below is for {71, 45, 17}
    // alone.
    EXPECT_TRUE(store->removeDownloadFailedTilePath(path, nullptr)); // none left: YES

    TRTiledMapDownloadInfo info = store->downloadInfo();
    EXPECT_EQ(info.failedTilesCount, 1);
    EXPECT_EQ(info.downloadedTilesCount, 1);
    EXPECT_EQ(store->downloadInfoInDatabase().failedTilesCount, 1);
    EXPECT_FALSE(store->existDownloadingTilePath(path));
    EXPECT_EQ(
        withSqlite(store->filePath(),
                   "print(db.execute('SELECT x, y, z FROM t_download_failed_tiles').fetchall())"),
        "[(71, 45, 17)]\n");
}

TEST(TRTiledMapTRTilesDAO, CleaningUpKeepsTilesAndMetadata) {
    auto store = preparedStore("clean.trtiles");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->insertTileDataOfPathForMap(bytesOf("t"), {3, 3, 17}, mapInProjection(13857),
                                                  nullptr));
    store->cleanUpDownload();
    // The bookkeeping tables and their indexes are gone, and the schema is that of a store never
    // prepared.
    EXPECT_EQ(schemaOf(store->filePath()), kStoreSchema);
    EXPECT_EQ(store->downloadInfo(), TRTiledMapDownloadInfo{});
    EXPECT_EQ(store->queryTilesCount(), 1);
    // Still read from the zoom_levels the preparation wrote; without them the answer would be the
    // default 20.
    EXPECT_EQ(store->maxTileZoomInDAO(), 17);
}

TEST(TRTiledMapTRTilesDAO, MetadataWritesNeedTheTable) {
    auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(emptyFile("meta.trtiles"));
    ASSERT_TRUE(store);
    // The value comes first and the key second.
    EXPECT_TRUE(store->insertOrUpdateMetadataForKey(std::string("a"), std::string("k")));
    EXPECT_TRUE(store->insertOrUpdateIntMetadataForKey(42, std::string("k")));
    // A missing key is refused, while reading an unknown key further down gives 0 or no value.
    EXPECT_FALSE(store->insertOrUpdateMetadataForKey(std::string("a"), std::nullopt));
    EXPECT_EQ(store->intMetadataForKey("k"), 42);
    EXPECT_EQ(store->intMetadataForKey("absent"), 0);
    EXPECT_EQ(store->metadataForKey("absent"), std::nullopt);
    // The table has no unique index on the key, so a single row shows that the second write
    // replaced the first. The number comes back as text because the column is declared TEXT.
    EXPECT_EQ(
        withSqlite(store->filePath(),
                   "print(db.execute(\"SELECT value FROM t_metadata WHERE key='k'\").fetchall())"),
        "[('42',)]\n");
    EXPECT_TRUE(store->removeMetadataForKey("k"));
    EXPECT_EQ(store->metadataForKey("k"), std::nullopt);

    // A file whose metadata table went away cannot keep a value: NO, not a
    // YES with nothing written.
    withSqlite(store->filePath(), "db.execute('DROP TABLE t_metadata')");
    EXPECT_FALSE(store->insertOrUpdateMetadataForKey(std::string("b"), std::string("k")));
    EXPECT_FALSE(store->insertOrUpdateIntMetadataForKey(1, std::string("k")));
    // Clearing succeeds even without the table, as there is nothing left to remove; only writes
    // report a failure.
    EXPECT_TRUE(store->clearAllMetadata());
    // With no metadata to read, the version falls to "0.0" and the highest level to 20, where a
    // new file would have said "1.0".
    EXPECT_EQ(store->version(), "0.0");
    EXPECT_EQ(store->maxTileZoomInDAO(), 20);
}

TEST(TRTiledMapTRTilesDAO, AFileWithoutTilesTableCountsNoTile) {
    auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(emptyFile("notiles.trtiles"));
    ASSERT_TRUE(store);
    withSqlite(store->filePath(), "db.execute('DROP TABLE t_tiles')");
    // A missing table is answered as zero tiles, the same as an empty one.
    EXPECT_EQ(store->queryTilesCount(), 0);
}

TEST(TRTiledMapTRTilesDAO, TrtilesFilesAreRecognisedAndOpenAsType200) {
    std::string path = home("made.trtiles");
    // Connecting creates the file. The tables are made without etag, update_date or index, so the
    // store has to accept a file with fewer columns than its own.
    withSqlite(path, "db.execute('CREATE TABLE t_tiles (x, y, z, data)')\n"
                     "db.execute('CREATE TABLE t_metadata (key TEXT, value TEXT)')\n"
                     "db.execute(\"INSERT INTO t_metadata VALUES ('projection', '14326'), "
                     "('zoom_levels', '4,6,9'), ('version', '3')\")\n"
                     "db.execute(\"INSERT INTO t_tiles VALUES (2, 1, 4, x'0102')\")");
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(path), TRTiledMapTypeTRTiles);
    auto map = TRMapOfflineTiledMap::initWithSqliteFilePath(path);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeTRTiles);
    EXPECT_EQ(map->projectionID(), 14326u);
    // The range is taken from the ends of the list '4,6,9'; level 5 is missing from it but still
    // lies inside the range.
    EXPECT_EQ(map->minTileZoom(), 4);
    EXPECT_EQ(map->maxTileZoom(), 9);
    EXPECT_EQ(map->version(), "3.0");
    // Asserted first because the next statement uses the result of the same cast without a check.
    ASSERT_TRUE(std::dynamic_pointer_cast<TRTiledMapTRTilesDAO>(map->tileDAO()));
    EXPECT_EQ(std::dynamic_pointer_cast<TRTiledMapTRTilesDAO>(map->tileDAO())->queryTilesCount(),
              1);

    // The extension alone is not enough: the probe wants t_tiles.
    std::string other = home("other.trtiles");
    // This is the table layout of an MBTiles file under the .trtiles extension.
    withSqlite(other, "db.execute('CREATE TABLE tiles (zoom_level, tile_column, tile_row, "
                      "tile_data)')");
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(other), TRTiledMapTypeUnknown);
    // Compares addresses, so the type has to lead to the very same class object and not to an
    // equal copy.
    EXPECT_EQ(TRTiledMapSQLiteDAOClassOfType(TRTiledMapTypeTRTiles),
              &TRTiledMapTRTilesDAO::daoClass());
}

// A file from elsewhere with damaged metadata and a bookkeeping row of
// out-of-range values still opens and answers; nothing reads past it.
TEST(TRTiledMapTRTilesDAO, AForeignFileWithDamagedValuesStillOpens) {
    std::string path = home("damaged.trtiles");
    // The zoom list has empty parts, a lone dash and a number too large for 64 bits, and the
    // version overflows a double. The bookkeeping columns have no declared type, so SQLite keeps
    // the text, the blob, the NULL and 4294967296, one more than 32 bits can hold, just as given.
    withSqlite(path, "db.execute('CREATE TABLE t_tiles (x, y, z, data)')\n"
                     "db.execute('CREATE TABLE t_metadata (key TEXT, value TEXT)')\n"
                     "db.execute(\"INSERT INTO t_metadata VALUES ('projection', 'x'), "
                     "('zoom_levels', ',,-,99999999999999999999999,'), ('version', '1e999'), "
                     "('bounding', '{{{')\")\n"
                     "db.execute('CREATE TABLE t_download_info (expected_tiles_count, "
                     "downloaded_tiles_count, downloaded_data_length, last_tile_x_at_maxZ, "
                     "last_tile_y_at_maxZ, max_zoom, version, update_date)')\n"
                     "db.execute(\"INSERT INTO t_download_info VALUES (9223372036854775807, -1, "
                     "'many', 4294967296, x'00', 1e300, NULL, 'now')\")\n"
                     "db.execute('CREATE TABLE t_downloading_tiles (x, y, z)')\n"
                     "db.execute('CREATE TABLE t_download_failed_tiles (x, y, z)')");
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(path), TRTiledMapTypeTRTiles);
    auto map = TRMapOfflineTiledMap::initWithSqliteFilePath(path);
    ASSERT_TRUE(map);
    auto store = std::dynamic_pointer_cast<TRTiledMapTRTilesDAO>(map->tileDAO());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->queryTilesCount(), 0);
    EXPECT_EQ(store->queryFirstTileRect(nullptr), nullptr);
    // The text 'x' holds no number and is read as 0, not as the default projection 13857.
    EXPECT_EQ(store->projectionID(), 0u);
    TRTiledMapDownloadInfo info = store->downloadInfo();
    // Readiness follows from the tables being there, whatever their row holds.
    EXPECT_TRUE(info.isReady);
    EXPECT_EQ(info.expectedTilesCount, INT64_MAX);
    // An impossible count is passed on unchanged, so callers must be prepared for a negative
    // number.
    EXPECT_EQ(info.downloadedTilesCount, -1);
    EXPECT_EQ(info.failedTilesCount, 0);
    EXPECT_TRUE(store->allDownloadingTilePaths().empty());
    // The share rows read the zoom range and the region of the file.
    EXPECT_FALSE(map->propertiesForShare().empty());
}

// Download threads write the record while list screens and renderers read
// it without the store's lock: a reader never sees parts of two records.
TEST(TRTiledMapTRTilesDAO, TheRecordIsReadWhole) {
    auto store = preparedStore("threads.trtiles");
    ASSERT_TRUE(store);
    auto map = mapInProjection(13857);
    constexpr int kTiles = 300;
    // Each tile has the same seven bytes, so the length that belongs to a count is known without
    // asking the writer.
    const platform::Bytes data(7, 1);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                TRTiledMapDownloadInfo info = store->downloadInfo();
                int64_t n = info.downloadedTilesCount;
                TRTilePath last = info.lastDownloadedTilePathAtMaxZoomLevel;
                // Tile i is stored at column i and row i, so each store moves the last path. After
                // n tiles the record must show n * 7 bytes and the path (n - 1, n - 1): for n = 3
                // that is 21 bytes and (2, 2, 17). A mix of two records breaks at least one of
                // these.
                bool whole = info.downloadedDataLength == n * 7 &&
                             (n == 0 ? last == TRTilePath{-1, -1, 17}
                                     : last == TRTilePath{int32_t(n - 1), int32_t(n - 1), 17});
                if (!whole)
                    torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    // No ASSERT while the readers run: leaving with them unjoined would end
    // the whole program instead of failing this test.
    bool stored = true;
    for (int i = 0; i < kTiles && stored; ++i)
        stored = store->insertTileDataOfPathForMap(data, {i, i, 17}, map, nullptr);
    // Must be set before the joins, since the readers loop until they see it. The loop above also
    // ends early on a failed store, so this line is always reached.
    done.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_TRUE(stored);
    EXPECT_EQ(torn.load(), 0);
    // With no reads at all the check for torn records would pass without having tested anything.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(store->downloadInfo().downloadedTilesCount, kTiles);
}

// A finished download whose bookkeeping was dropped can be prepared again
// on the same connection (its kept statements named the dropped tables).
TEST(TRTiledMapTRTilesDAO, ACleanedStoreCanBePreparedAgain) {
    auto store = preparedStore("reprepared.trtiles");
    ASSERT_TRUE(store);
    auto map = mapInProjection(13857);
    ASSERT_TRUE(store->insertTileDataOfPathForMap(bytesOf("a"), {1, 1, 17}, map, nullptr));
    ASSERT_TRUE(store->addDownloadFailedTilePath({2, 2, 17}, nullptr));
    ASSERT_TRUE(store->addDownloadingTilePath({3, 3, 17}, nullptr));
    store->cleanUpDownload();
    EXPECT_FALSE(store->isReadyForDownload());
    // Without the tables the row calls change nothing in the file.
    EXPECT_FALSE(store->addDownloadingTilePath({4, 4, 17}, nullptr));
    EXPECT_TRUE(store->allDownloadingTilePaths().empty());

    ASSERT_TRUE(store->prepareForDownloadWithShapeZoomLevelsProjectionID(
        smallRegion().get(), levels(16, 17).get(), 13857));
    EXPECT_TRUE(store->isReadyForDownload());
    ASSERT_TRUE(store->addDownloadFailedTilePath({2, 2, 17}, nullptr));
    ASSERT_TRUE(store->addDownloadingTilePath({3, 3, 17}, nullptr));
    // The tile kept from the first download counts nothing; a new one does.
    ASSERT_TRUE(store->insertTileDataOfPathForMap(bytesOf("a"), {1, 1, 17}, map, nullptr));
    ASSERT_TRUE(store->insertTileDataOfPathForMap(bytesOf("bb"), {5, 1, 17}, map, nullptr));
    TRTiledMapDownloadInfo info = store->downloadInfo();
    // Tile {1, 1} is still in the tile table and counts nothing, so the 1 and the 2 bytes both
    // come from "bb" alone.
    EXPECT_EQ(info.downloadedTilesCount, 1);
    EXPECT_EQ(info.downloadedDataLength, 2);
    EXPECT_EQ(info.failedTilesCount, 1);
    // Both tiles lie in row 1, so the larger column decides.
    EXPECT_EQ(info.lastDownloadedTilePathAtMaxZoomLevel, (TRTilePath{5, 1, 17}));
    EXPECT_EQ(store->downloadInfoInDatabase(), info);
    EXPECT_EQ(store->allDownloadingTilePaths(), (std::vector<TRTilePath>{{3, 3, 17}}));
    EXPECT_EQ(withSqlite(store->filePath(),
                         "print(db.execute('SELECT downloaded_tiles_count, max_zoom FROM "
                         "t_download_info').fetchall())"),
              "[(1, 17)]\n");
}

namespace {

// Installed on every connection the process opens afterwards: the process
// dies by SIGKILL the moment a statement changes the download record, that
// is after a tile's row was written and before its count is.
int dieAtTheCountUpdate(sqlite3* db, char**, const sqlite3_api_routines*) {
    // SQLite calls the hook for inserted, updated and deleted rows alike. SIGKILL cannot be
    // caught, so no destructor or rollback runs in the dying process.
    sqlite3_update_hook(
        db,
        [](void*, int, const char*, const char* table, sqlite3_int64) {
            // Writes to the tile table and the in-flight table pass through, which lets the child
            // get as far as the count.
            if (std::strcmp(table, "t_download_info") == 0)
                ::raise(SIGKILL);
        },
        nullptr);
    // Any other result would make opening the connection fail.
    return SQLITE_OK;
}

// Prints the rows really in the tile table, then the count in the download record. The two can be
// compared this way only if no earlier tiles were left in the file.
std::string tilesAndCount(const std::string& path) {
    return withSqlite(path, "print(db.execute('SELECT count(*) FROM t_tiles').fetchone()[0], "
                            "db.execute('SELECT downloaded_tiles_count FROM "
                            "t_download_info').fetchone()[0])");
}

} // namespace

TEST(TRTiledMapTRTilesDAO, AKillBetweenTheTileAndItsCountLosesNeitherOnResume) {
    std::string path = home("killed.trtiles");
    auto map = mapInProjection(13857);
    {
        // The inner block closes this store before the fork: an SQLite connection must not be
        // carried into a child process.
        auto store = preparedStore("killed.trtiles");
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->insertTileDataOfPathForMap(bytesOf("first"), {1, 1, 17}, map, nullptr));
    }
    const TRTilePath inFlight{2, 1, 17};
    pid_t pid = ::fork();
    if (pid == 0) {
        // The download's step: the path is recorded in flight, fetched, stored.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&dieAtTheCountUpdate));
        auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(path);
        if (store && store->addDownloadingTilePath(inFlight, nullptr))
            store->insertTileDataOfPathForMap(bytesOf("second"), inFlight, map, nullptr);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that got through without changing the record would leave by _exit(0), and the test
    // would then prove nothing; this makes sure the kill really happened.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The second tile's row had been written but went away with the kill, so the row and its count
    // must belong to one transaction. Had the row been committed alone, this would read "2 1", and
    // storing the tile again would never raise the count.
    EXPECT_EQ(tilesAndCount(path), "1 1\n");

    // The resumed download fetches the tiles left in flight first.
    auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->downloadInfo().downloadedTilesCount, 1);
    // The in-flight path was committed before the tile was stored, so it outlives the kill and
    // tells the resumed download what to fetch.
    ASSERT_EQ(store->allDownloadingTilePaths(), std::vector<TRTilePath>{inFlight});
    ASSERT_TRUE(store->insertTileDataOfPathForMap(bytesOf("second"), inFlight, map, nullptr));
    ASSERT_TRUE(store->removeDownloadingTilePath(inFlight, nullptr));
    EXPECT_EQ(store->downloadInfo().downloadedTilesCount, 2);
    // "first" has 5 bytes and "second" has 6; the interrupted attempt added none.
    EXPECT_EQ(store->downloadInfo().downloadedDataLength, 11);
    EXPECT_EQ(tilesAndCount(path), "2 2\n");
}
