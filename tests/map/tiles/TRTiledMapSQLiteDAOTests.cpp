/*
 * Builds small SQLite tile files in several layouts with python's sqlite3 and opens them through
 * the matching store classes. Each layout keeps zoom, column and row in its own way, so the tests
 * write a row in the file's numbering and ask for it in the map's numbering. A store is opened
 * with initWithSqliteFilePath, which answers false for a file it refuses, and tile reads also take
 * a map, whose projection decides which tile paths exist. TRTiledMapSQLiteTypeOfFile is checked
 * separately, since a file can be recognised and still be refused at opening. The later tests
 * cover refused paths, files that must stay unchanged, and the size figures.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/files/KSFileUtilities.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapSQLiteFormats.h"
#include "platform/Format.h"
#include "TileTestSupport.h"

using namespace tiles_test;

namespace {

// Only the projection is set, as the stores need the map for nothing else here. The ids in use are
// 13857 for web Mercator and 14326 for geographic degrees.
std::shared_ptr<TRMapTiledMap> mapInProjection(TRMapProjectionID projection) {
    auto map = std::make_shared<TRMapOfflineTiledMap>();
    map->setProjectionID(projection);
    return map;
}

// A python statement inserting a PNG tile of the given side: its bytes as
// a blob literal.
std::string pngLiteral(uint32_t side, uint8_t red = 200) {
    // Hex text carries the binary bytes through the program source without quoting trouble. The
    // result is an expression, to be bound to a ? placeholder so that sqlite3 stores it as a blob.
    return "binascii.unhexlify('" + hex(pngTile(side, red)) + "')";
}

// The two tiles differ in red, 10 against 30, so a test can tell which one it got. Rows count from
// the south: row 1 at zoom 1 is map y 2 - 1 - 1 = 0, and row 2 at zoom 3 is map y 8 - 1 - 2 = 5.
// With metadata false the table is left out altogether, not just left empty.
std::string makeMBTiles(const std::string& name, bool metadata = true) {
    std::string path = home(name);
    // CREATE TABLE fails when the table exists, so a name serves only once within one home
    // directory. The comma after each literal makes the one-element tuple that execute expects.
    withSqlite(path, "db.execute('CREATE TABLE tiles (zoom_level integer, tile_column integer, "
                     "tile_row integer, tile_data blob)')\n"
                     "db.execute('INSERT INTO tiles VALUES (1, 0, 1, ?)', (" +
                         pngLiteral(256, 10) +
                         ",))\n"
                         "db.execute('INSERT INTO tiles VALUES (3, 5, 2, ?)', (" +
                         pngLiteral(256, 30) + ",))\n" +
                         (metadata ? "db.execute('CREATE TABLE metadata (name text, value text)')\n"
                                     "db.execute(\"INSERT INTO metadata VALUES ('bounds', "
                                     "'-10,40,10,50')\")\n"
                                     "db.execute(\"INSERT INTO metadata VALUES ('version', "
                                     "'1.3')\")\n"
                                   : ""));
    return path;
}

// What a write to a database would change: the file itself, or a journal or write-ahead log left
// beside it.
struct FileState {
    std::string bytes;
    bool journal;
    bool wal;
};

// SQLite names its side files by adding a suffix to the full database name, so the extension stays
// in the path.
FileState stateOf(const std::string& path) {
    return {tervio::test::readFile(path), KSFileExistAtPath(path + "-journal"),
            KSFileExistAtPath(path + "-wal")};
}

} // namespace

// ---- Offline files ----

TEST(TRTiledMapSQLiteDAO, AnMBTilesMadeByGDALOpensAsType3WithItsZoomRangeAndBounds) {
    std::string tif = home("in.tif");
    std::string out = home("gdal.mbtiles");
    // The corner option takes left, top, right, bottom, so the picture spans longitude 10 to 12
    // and latitude 46 to 48. The translation runs only if the first command succeeded, and needs
    // GDAL's tools on the machine.
    auto made = tervio::test::runCommand(
        "gdal_create -of GTiff -outsize 512 512 -bands 3 -burn 90 -burn 160 -burn 220 "
        "-a_srs EPSG:4326 -a_ullr 10 48 12 46 " + tif +
        " && gdal_translate -q -of MBTILES " + tif + " " + out);
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(out), TRTiledMapTypeMBTiles);

    // Two lines come back: the python tuple of lowest zoom, highest zoom and tile count, then the
    // bounds text. Both are read by SQL, independently of the store under test.
    std::string expected = withSqlite(
        out, "print(db.execute('SELECT MIN(zoom_level), MAX(zoom_level), count(*) FROM "
             "tiles').fetchone())\n"
             "print(db.execute(\"SELECT value FROM metadata WHERE name='bounds'\").fetchone()[0])");
    auto store = TRTiledMapMBTilesDAO::initWithSqliteFilePath(out);
    ASSERT_TRUE(store);
    // Spelled as python prints a tuple, with its spaces and closing newline, since the comparison
    // is of plain text.
    std::string ours = "(" + std::to_string(store->minTileZoomInDAO()) + ", " +
                       std::to_string(store->maxTileZoomInDAO()) + ", " +
                       std::to_string(store->queryTilesCount()) + ")\n";
    EXPECT_EQ(expected.substr(0, expected.find('\n') + 1), ours);
    auto region = store->boundingRegionWithType();
    std::string bounds = expected.substr(expected.find('\n') + 1);
    // The stored bounds are reprinted with nine decimals, so that both sides are rounded alike and
    // differences in how the file writes its numbers do not matter.
    std::string check = tervio::test::runPython(
        "import sys\nw, s, e, n = [float(v) for v in sys.stdin.read().split(',')]\n"
        "print('%.9f %.9f %.9f %.9f' % (w, s, e, n))\n",
        bounds);
    // MBTiles bounds run west, south, east, north, hence longitude before latitude in each corner.
    EXPECT_EQ(check, KSFormat("%.9f %.9f %.9f %.9f\n", region.region.southwest.longitude,
                              region.region.southwest.latitude, region.region.northeast.longitude,
                              region.region.northeast.latitude));
    // A tolerance is needed because the picture is resampled to the Mercator tile grid, whose
    // pixels need not end on whole degrees.
    EXPECT_NEAR(region.region.southwest.longitude, 10, 0.01);
    EXPECT_NEAR(region.region.northeast.latitude, 48, 0.01);
    EXPECT_EQ(store->tilePixelSize().width, 256);

    // Every stored tile reads back through the store's addressing.
    std::string rows = withSqlite(out, "for z, x, r in db.execute('SELECT zoom_level, "
                                       "tile_column, tile_row FROM tiles'):\n"
                                       "    print(z, x, (1 << z) - 1 - r)");
    auto map = mapInProjection(13857);
    int read = 0;
    // Each printed line holds zoom, x and the flipped row, for instance row 0 at zoom 3 as y 7.
    // The last line ends in a newline too, so the search for the line end succeeds on every pass.
    for (size_t at = 0; at < rows.size();) {
        size_t end = rows.find('\n', at);
        int z, x, y;
        ASSERT_EQ(sscanf(rows.substr(at, end - at).c_str(), "%d %d %d", &z, &x, &y), 3);
        EXPECT_TRUE(store->tileDataForMapTileZoomTileXTileY(map, z, x, y, nullptr));
        EXPECT_TRUE(store->hasTileForMapTileZoomTileXTileY(map, z, x, y));
        ++read;
        at = end + 1;
    }
    // Without this count an empty listing would skip the loop and pass.
    EXPECT_EQ(read, store->queryTilesCount());
}

TEST(TRTiledMapSQLiteDAO, MBTilesAddressingMetadataAndTheWorldWithoutIt) {
    auto map = mapInProjection(13857);
    auto store = TRTiledMapMBTilesDAO::initWithSqliteFilePath(makeMBTiles("a.mbtiles"));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->tileDataForMapTileZoomTileXTileY(map, 1, 0, 0, nullptr), pngTile(256, 10));
    // Zoom 3 has 8 rows, so y 5 must be looked up as row 8 - 1 - 5 = 2.
    EXPECT_EQ(store->tileDataForMapTileZoomTileXTileY(map, 3, 5, 5, nullptr), pngTile(256, 30));
    // y 1 means row 0, which is not stored. A store that forgot to flip would find row 1 here and
    // return the first tile.
    EXPECT_FALSE(store->tileDataForMapTileZoomTileXTileY(map, 1, 0, 1, nullptr));
    EXPECT_EQ(store->minTileZoomInDAO(), 1);
    EXPECT_EQ(store->maxTileZoomInDAO(), 3);
    EXPECT_EQ(store->version(), "1.3");
    auto region = store->boundingRegionWithType();
    // The metadata text is west, south, east, north, while the region is made from south, west,
    // north, east.
    EXPECT_EQ(region.region, TRCoordinateRegionMake(40, -10, 50, 10));
    TRTilePath first;
    EXPECT_TRUE(store->queryFirstTileRect(&first));
    // The path is x, y, zoom in map numbering: the stored row 1 comes back as y 0.
    EXPECT_EQ(first, (TRTilePath{0, 0, 1}));

    // A file with no metadata table must still open, with the whole earth as its region and no
    // version.
    auto bare = TRTiledMapMBTilesDAO::initWithSqliteFilePath(makeMBTiles("b.mbtiles", false));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->boundingRegionWithType().region, TRCoordinateRegionWholeEarth);
    EXPECT_FALSE(bare->version());
}

TEST(TRTiledMapSQLiteDAO, AnIOS5CacheWithoutVersionRowIsRefused) {
    std::string path = home("cache5");
    withSqlite(path, "db.execute('CREATE TABLE edition (tileset, edition)')\n"
                     "db.execute('CREATE TABLE image (a, b, c, d, tileset, size, data)')\n"
                     "db.execute('CREATE TABLE version (version, locale)')\n"
                     "db.execute('INSERT INTO image VALUES (331, 134217735, 0, 0, 1, 0, ?)', (" +
                         pngLiteral(256) + ",))");
    // Recognition works from the file alone and does not need a version row; opening does.
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(path), TRTiledMapTypeiOS5);
    EXPECT_FALSE(TRTiledMapiOS5DAO::initWithSqliteFilePath(path));

    // The same file opens once this row is added, so the earlier refusal came from the missing
    // version and not from the tables or the tile.
    withSqlite(path, "db.execute(\"INSERT INTO version VALUES (42, 'en')\")");
    auto store = TRTiledMapiOS5DAO::initWithSqliteFilePath(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->queryZoomDelta(), 1);
    EXPECT_EQ(store->adjustAToZoom(), -1);
    EXPECT_EQ(store->version(), "42");
    int64_t a, b;
    // Zoom 10, x 5, y 7 must give the very pair inserted above, which is what makes the following
    // tile lookup succeed.
    store->columnsOfTile(10, 5, 7, &a, &b);
    EXPECT_EQ(a, 331);
    EXPECT_EQ(b, 134217735);
    EXPECT_EQ(store->tileDataForMapTileZoomTileXTileY(mapInProjection(13857), 10, 5, 7, nullptr),
              pngTile(256));
    // The reverse conversion is checked here: a and b of the stored row turn back into x 5, y 7,
    // zoom 10.
    TRTilePath first;
    store->queryFirstTileRect(&first);
    EXPECT_EQ(first, (TRTilePath{5, 7, 10}));
}

TEST(TRTiledMapSQLiteDAO, FormatAddressing) {
    auto map = mapInProjection(13857);
    // RMaps: z = 17 - zoom; the info table gives the zoom range.
    std::string rmaps = home("r.sqlitedb");
    withSqlite(rmaps, "db.execute('CREATE TABLE tiles (x int, y int, z int, s int, image blob)')\n"
                      "db.execute('CREATE TABLE info (minzoom, maxzoom)')\n"
                      "db.execute('INSERT INTO info VALUES (0, 5)')\n"
                      "db.execute('INSERT INTO tiles VALUES (7, 9, 2, 0, ?)', (" +
                          pngLiteral(256) + ",))");
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(rmaps), TRTiledMapTypeRMaps);
    auto r = TRTiledMapRMapsDAO::initWithSqliteFilePath(rmaps);
    ASSERT_TRUE(r);
    // The stored z of 2 answers for map zoom 17 - 2 = 15. Unlike in MBTiles, y is used unflipped.
    EXPECT_TRUE(r->tileDataForMapTileZoomTileXTileY(map, 15, 7, 9, nullptr));
    // The subtraction reverses the range: the stored maximum 5 gives the lowest zoom 12, and the
    // stored minimum 0 the highest, 17.
    EXPECT_EQ(r->minTileZoomInDAO(), 12);
    EXPECT_EQ(r->maxTileZoomInDAO(), 17);

    // NaviComputer: positions and bytes joined on id.
    std::string navi = home("n.nmap");
    // MapInfo lists zooms 4 and 9 while the only tile is at zoom 5, so the range checked below can
    // come only from MapInfo. The id 17 ties the position to its bytes.
    withSqlite(navi, "db.execute('CREATE TABLE Tiles (id int, X int, Y int, Zoom int)')\n"
                     "db.execute('CREATE TABLE TilesData (id int, Tile blob)')\n"
                     "db.execute('CREATE TABLE MapInfo (Zoom int)')\n"
                     "db.executemany('INSERT INTO MapInfo VALUES (?)', [(4,), (9,)])\n"
                     "db.execute('INSERT INTO Tiles VALUES (17, 3, 4, 5)')\n"
                     "db.execute('INSERT INTO TilesData VALUES (17, ?)', (" +
                         pngLiteral(256) + ",))");
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(navi), TRTiledMapTypeNaviComputer);
    auto n = TRTiledMapNaviComputerDAO::initWithSqliteFilePath(navi);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->tileDataForMapTileZoomTileXTileY(map, 5, 3, 4, nullptr), pngTile(256));
    EXPECT_EQ(n->tilePixelSize().width, 256);
    EXPECT_EQ(n->minTileZoomInDAO(), 4);
    EXPECT_EQ(n->maxTileZoomInDAO(), 9);

    // OSMDroid: one key per tile.
    EXPECT_EQ(TRTiledMapOSMDriodDBDAO::encodeKeyWithXYZ(1, 2, 2), 38);
    // At zoom 2 the key is ((2 << 2) + 1) << 2 plus 2, that is 9 * 4 + 2 = 38, and decoding must
    // recover the zoom before x and y can be split off.
    EXPECT_EQ(TRTiledMapOSMDriodDBDAO::decodeKey(38), (TRTilePath{1, 2, 2}));
    // The smallest key of zoom 1 is ((1 << 1) + 0) << 1 = 4, so anything below it can only belong
    // to the single tile of zoom 0.
    for (int64_t key = 0; key < 4; ++key)
        EXPECT_EQ(TRTiledMapOSMDriodDBDAO::decodeKey(key), (TRTilePath{0, 0, 0}));
    // The zoom is a shift width in the key, so a negative one must give no key.
    EXPECT_FALSE(TRTiledMapOSMDriodDBDAO::encodeKeyWithXYZ(0, 0, -1));
    std::string osm = home("o.sqlite");
    withSqlite(osm, "db.execute('CREATE TABLE tiles (key int, provider text, tile blob)')\n"
                    "db.execute(\"INSERT INTO tiles VALUES (38, 'any', ?)\", (" +
                        pngLiteral(256) + ",))");
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(osm), TRTiledMapTypeOSMDriod);
    auto o = TRTiledMapOSMDriodDBDAO::initWithSqliteFilePath(osm);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->hasTileForMapTileZoomTileXTileY(map, 2, 1, 2));
    // Swapping x and y gives key 41, which is not stored, so mixed-up axes would show here.
    EXPECT_FALSE(o->hasTileForMapTileZoomTileXTileY(map, 2, 2, 1));
    TRTilePath first;
    o->queryFirstTileRect(&first);
    EXPECT_EQ(first, (TRTilePath{1, 2, 2}));

    // iOS cache, version 4: one zoom added.
    std::string ios = home("ios.mbtiles");
    // The name ends like an MBTiles file, so the type has to be found from the tables inside.
    withSqlite(ios, "db.execute('CREATE TABLE images (zoom, x, y, flags, length, data)')\n"
                    "db.execute('CREATE TABLE version (version)')\n"
                    "db.execute('INSERT INTO version VALUES (4)')\n"
                    "db.execute('INSERT INTO images VALUES (6, 2, 3, 0, 0, ?)', (" +
                        pngLiteral(256) + ",))");
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(ios), TRTiledMapTypeiOS); // by the fallback probes
    auto i = TRTiledMapiOSDAO::initWithSqliteFilePath(ios);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->queryZoomDelta(), 2);
    EXPECT_EQ(i->version(), "4");
    EXPECT_TRUE(i->tileDataForMapTileZoomTileXTileY(map, 7, 2, 3, nullptr));
    // Stored zoom 6 answers for map zoom 7 alone; asking for 6 would need a row with zoom 5.
    EXPECT_FALSE(i->tileDataForMapTileZoomTileXTileY(map, 6, 2, 3, nullptr));
}

TEST(TRTiledMapSQLiteDAO, ARefusedTilePathAnswersNoTileWithoutAQuery) {
    // A row where a refused path (-1, -1, -1) would land after the format's
    // own conversion: RMaps stores z = 17 - (-1).
    std::string path = home("refused.sqlitedb");
    // The row is bait: a store that converted a refused path and queried anyway would find it and
    // answer true. No info table is made, and the store must open without one.
    withSqlite(path, "db.execute('CREATE TABLE tiles (x int, y int, z int, s int, image blob)')\n"
                     "db.execute('INSERT INTO tiles VALUES (-1, -1, 18, 0, ?)', (" +
                         pngLiteral(256) + ",))");
    auto store = TRTiledMapRMapsDAO::initWithSqliteFilePath(path);
    ASSERT_TRUE(store);
    auto geographic = mapInProjection(14326); // zoom 2 does not exist there
    EXPECT_FALSE(store->tileDataForMapTileZoomTileXTileY(geographic, 2, 0, 0, nullptr));
    EXPECT_FALSE(store->hasTileForMapTileZoomTileXTileY(geographic, 2, 0, 0));
    auto mercator = mapInProjection(13857);
    // Zoom -1 converts to 17 + 1 = 18, exactly the stored row, so only a check made before the
    // query keeps this false.
    EXPECT_FALSE(store->tileDataForMapTileZoomTileXTileY(mercator, -1, -1, -1, nullptr));
    // A null map must be answered with no tile as well, not dereferenced.
    EXPECT_FALSE(store->tileDataForMapTileZoomTileXTileY(nullptr, 1, 0, 0, nullptr));
}

TEST(TRTiledMapSQLiteDAO, ForeignFilesAreOpenedReadOnlyAndNeverCreated) {
    std::string path = makeMBTiles("ro.mbtiles");
    FileState before = stateOf(path);
    {
        // The inner block closes the store before the state is taken again, so anything written on
        // closing would be seen too.
        auto store = TRTiledMapMBTilesDAO::initWithSqliteFilePath(path);
        ASSERT_TRUE(store);
        auto map = mapInProjection(13857);
        for (int i = 0; i < 5; ++i)
            store->tileDataForMapTileZoomTileXTileY(map, 1, 0, 0, nullptr);
        store->boundingRegionWithType();
        // The type is probed while the store still holds the file open, so a second connection is
        // covered as well.
        EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(path), TRTiledMapTypeMBTiles);
    }
    FileState after = stateOf(path);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_FALSE(after.journal);
    EXPECT_FALSE(after.wal);

    std::string missing = home("missing.mbtiles");
    // By default SQLite creates a missing file on opening, so the check that nothing appeared on
    // disk matters as much as the refusal.
    EXPECT_FALSE(TRTiledMapMBTilesDAO::initWithSqliteFilePath(missing));
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(missing), TRTiledMapTypeUnknown);
    EXPECT_FALSE(KSItemExistAtPath(missing));

    // A file without write permission opens all the same.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(TRTiledMapMBTilesDAO::initWithSqliteFilePath(path));

    std::string text = home("notes.mbtiles");
    ASSERT_TRUE(KSFileWriteContents(text, {'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(TRTiledMapSQLiteTypeOfFile(text), TRTiledMapTypeUnknown);
    // SQLite opens any file; the store of one that is no database has no tiles.
    auto notes = TRTiledMapMBTilesDAO::initWithSqliteFilePath(text);
    // Either outcome is accepted: no store at all, or a store that counts zero tiles and finds
    // none.
    if (notes) {
        EXPECT_EQ(notes->preparedTilesCount(), 0);
        EXPECT_FALSE(notes->tileDataForMapTileZoomTileXTileY(mapInProjection(13857), 1, 0, 0,
                                                             nullptr));
    }
    EXPECT_EQ(tervio::test::readFile(text), "hello");
}

TEST(TRTiledMapSQLiteDAO, SizesMeasuredAtOpening) {
    std::string path = home("sizes.mbtiles");
    // The zero bytes after the picture raise the stored size without spoiling it, as a PNG ends at
    // its own end chunk.
    withSqlite(path, "db.execute('CREATE TABLE tiles (zoom_level integer, tile_column integer, "
                     "tile_row integer, tile_data blob)')\n"
                     "t = " + pngLiteral(512) +
                         "\n"
                         "for i in range(50):\n"
                         "    db.execute('INSERT INTO tiles VALUES (9, ?, 0, ?)', (i, t + "
                         "bytes(30000)))");
    auto store = TRTiledMapMBTilesDAO::initWithSqliteFilePath(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->preparedTilesCount(), 50);
    // The padding alone makes 50 * 30000 = 1500000 bytes, so the file is past one mebibyte and
    // only the tile count can hold back the measured average.
    EXPECT_GT(store->fileSize(), 1048576);
    EXPECT_EQ(store->averageTileDataSize(), 43008); // 50 tiles are too few for the file's figure
    // One more tile takes the count from 50 to 51, which is where the average starts to come from
    // the file. Its content need not be a picture, as only the count and the file size matter.
    withSqlite(path, "db.execute('INSERT INTO tiles VALUES (9, 99, 0, ?)', (bytes(30000),))");
    auto again = TRTiledMapMBTilesDAO::initWithSqliteFilePath(path);
    // This is a whole-number division of the file size, so it includes SQLite's own overhead and
    // not just the tile bytes.
    EXPECT_EQ(again->averageTileDataSize(), again->fileSize() / 51);
}
