/*
 * Checks that a tile database on disk is recognised by its layout and becomes an offline map with
 * the right type, title, zooms, bounds and version. The databases come from other tools: GDAL
 * writes a real MBTiles file, and Python's sqlite3 builds small ones for the other layouts. The
 * helpers put them into the test home and return the path, so a test can change a database by SQL
 * and open it again. The last test covers the lookup from type number to store class.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

using tervio::test::runCommand;
using tervio::test::runPython;
using tervio::test::testHome;

// A georeferenced picture over 10..11 E, 49..50 N turned into an MBTiles
// file by GDAL's own writer.
std::string mbtilesByGDAL() {
    // Python writes a plain 64 by 64 picture, the first gdal_translate gives it a place on the
    // earth, and the second cuts it into tiles. Both tools must be installed for this.
    std::string home = testHome();
    runPython("import sys\n"
              "pix = bytes(v for y in range(64) for x in range(64) for v in (x * 4, y * 4, 128))\n"
              "open(sys.stdin.read().strip(), 'wb').write(b'P6 64 64 255\\n' + pix)\n",
              home + "/in.ppm");
    // -a_ullr takes the upper left corner and then the lower right, each as x and y: 10 E 50 N, 11
    // E 49 N.
    auto tif = runCommand("gdal_translate -q -of GTiff -a_srs EPSG:4326 -a_ullr 10 50 11 49 " +
                          home + "/in.ppm " + home + "/in.tif");
    EXPECT_EQ(tif.status, 0) << tif.output;
    std::string path = home + "/Topo Map.mbtiles";
    // The file name holds a space, hence the quotes; the same name later shows that the title
    // keeps it.
    auto mb = runCommand("gdal_translate -q -of MBTILES " + home + "/in.tif '" + path + "'");
    EXPECT_EQ(mb.status, 0) << mb.output;
    return path;
}

std::string sqlOf(const std::string& path, const std::string& sql) {
    // The first line of the input is the path, the rest one SQL statement. Rows come back one to a
    // line with '|' between the columns. The commit is needed because Python's sqlite3 opens a
    // transaction for INSERT and UPDATE and drops it if the script ends without one.
    return runPython("import sqlite3, sys\n"
                     "c = sqlite3.connect(sys.stdin.readline().strip())\n"
                     "for r in c.execute(sys.stdin.read()): print('|'.join(str(v) for v in r))\n"
                     "c.commit()\n",
                     path + "\n" + sql);
}

// Made by Python's sqlite3, so our own writer is not under test.
std::string databaseWith(const std::string& name, const char* sql) {
    std::string path = testHome() + "/" + name;
    // executescript takes several statements at once, which the execute in sqlOf does not.
    runPython("import sqlite3, sys\n"
              "c = sqlite3.connect(sys.stdin.readline().strip())\n"
              "c.executescript(sys.stdin.read())\n"
              "c.commit()\n",
              path + "\n" + sql);
    return path;
}

} // namespace

TEST(TRMapOfflineTiledMap, MBTilesWrittenByGDAL) {
    std::string path = mbtilesByGDAL();
    ASSERT_TRUE(std::filesystem::exists(path));
    auto map = TRUserOfflineTiledMap::initWithFilePath(path);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeMBTiles);
    EXPECT_EQ(map->title(), "Topo Map");
    EXPECT_EQ(map->filePath(), path);
    EXPECT_EQ(map->projectionID(), 2u);
    EXPECT_TRUE(map->isDrawBoundsEnable());
    EXPECT_FALSE(map->deleteOriginalFileWhenImporting());
    EXPECT_EQ(map->fileSize(), std::filesystem::file_size(path));
    EXPECT_TRUE(map->tileDAO());

    std::string zooms = sqlOf(path, "SELECT min(zoom_level), max(zoom_level) FROM tiles");
    // Compared as text: the format gives the same form as a row from sqlOf, such as "3|5" and a
    // line break.
    EXPECT_EQ(KSFormat("%d|%d\n", map->minTileZoom(), map->maxTileZoom()), zooms);
    // The bounds GDAL wrote (west, south, east north), about the picture's.
    std::string bounds = sqlOf(path, "SELECT value FROM metadata WHERE name = 'bounds'");
    double w = 0, s = 0, e = 0, n = 0;
    ASSERT_EQ(sscanf(bounds.c_str(), "%lf,%lf,%lf,%lf", &w, &s, &e, &n), 4) << bounds;
    TRCoordinateRegion r = map->recordBoundingRegion();
    EXPECT_NEAR(r.southwest.latitude, s, 1e-9);
    EXPECT_NEAR(r.southwest.longitude, w, 1e-9);
    EXPECT_NEAR(r.northeast.latitude, n, 1e-9);
    EXPECT_NEAR(r.northeast.longitude, e, 1e-9);
    // Looser than the checks above: those compare with the numbers in the metadata, this one with
    // the corners given to the picture, which GDAL's bounds need only come near to.
    EXPECT_NEAR(r.southwest.latitude, 49, 0.05);
    EXPECT_NEAR(r.northeast.longitude, 11, 0.05);
    EXPECT_EQ(map->recordBoundingRegionType(), TRCoordinateTypeReal);
}

TEST(TRMapOfflineTiledMap, MBTilesWithoutUsableBoundsCoverTheWorld) {
    std::string path = mbtilesByGDAL();
    std::string nometa = testHome() + "/nometa.mbtiles";
    std::filesystem::copy_file(path, nometa);
    // Without this table there are neither bounds nor a version, so the region becomes the whole
    // world and the version stays unset.
    sqlOf(nometa, "DROP TABLE metadata");
    auto map = TRMapOfflineTiledMap::initWithSqliteFilePath(nometa);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->recordBoundingRegion(), (TRCoordinateRegion{{-90, -180}, {90, 180}}));
    EXPECT_EQ(map->version(), std::nullopt);

    std::string infinite = testHome() + "/infinite.mbtiles";
    std::filesystem::copy_file(path, infinite);
    // 1e999 is beyond the range of a double and reads as infinity. The text still has four
    // numbers, but one unusable edge drops them all, not just the west.
    sqlOf(infinite, "UPDATE metadata SET value = '1e999,49,11,50' WHERE name = 'bounds'");
    auto far = TRMapOfflineTiledMap::initWithSqliteFilePath(infinite);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->recordBoundingRegion(), (TRCoordinateRegion{{-90, -180}, {90, 180}}));
}

TEST(TRMapOfflineTiledMap, ProbesAfterTheExtension) {
    // An "sqlite" file in the first iOS layout, not OSMDroid's.
    std::string ios = databaseWith(
        "cache.sqlite", "CREATE TABLE images(zoom INTEGER, x INTEGER, y INTEGER, flags INTEGER, "
                        "length INTEGER, data BLOB);"
                        "CREATE TABLE version(version INTEGER); INSERT INTO version VALUES(2);");
    // The extension does not settle the type, as osm.sqlite further down shares it. The tables do:
    // images here, tiles with key and provider there.
    auto map = TRMapOfflineTiledMap::initWithSqliteFilePath(ios);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeiOS);
    EXPECT_EQ(map->projectionID(), 2u);
    EXPECT_EQ(map->title(), "cache");
    EXPECT_EQ(map->version(), "2");
    // The store's extra zoom shift moves the tile zoom.
    EXPECT_EQ(map->extraQueryZoomDelta(), 1);
    // The screen's part is asked from the class, so the check holds whatever its value; the last 1
    // is the store's shift from above.
    EXPECT_EQ(map->tileZoomForStandardZoom(10), 10 + TRMapTiledMap::screenScaleZoomShift() + 1);

    // The iOS 5 layout without its version row is refused.
    std::string ios5 =
        databaseWith("cache5.db", "CREATE TABLE edition(tileset INTEGER, edition INTEGER);"
                                  "CREATE TABLE image(a INTEGER, b INTEGER, c INTEGER, d INTEGER, "
                                  "tileset INTEGER, size INTEGER, data BLOB);"
                                  "CREATE TABLE version(version INTEGER, locale TEXT);");
    // The tables are in place, so the refusal comes from the empty version table alone. One row
    // added to the same file makes it open.
    EXPECT_EQ(TRMapOfflineTiledMap::initWithSqliteFilePath(ios5), nullptr);
    sqlOf(ios5, "INSERT INTO version VALUES(40, 'en')");
    auto withVersion = TRMapOfflineTiledMap::initWithSqliteFilePath(ios5);
    ASSERT_TRUE(withVersion);
    EXPECT_EQ(withVersion->tiledMapType(), TRTiledMapTypeiOS5);

    std::string osm =
        databaseWith("osm.sqlite", "CREATE TABLE tiles(key INTEGER, provider TEXT, tile BLOB);");
    auto droid = TRMapOfflineTiledMap::initWithSqliteFilePath(osm);
    ASSERT_TRUE(droid);
    EXPECT_EQ(droid->tiledMapType(), TRTiledMapTypeOSMDriod);
    EXPECT_EQ(droid->extraQueryZoomDelta(), 0);

    // The own tile store's extension alone is not enough: it needs t_tiles.
    std::string own = databaseWith("region.trtiles", "CREATE TABLE t(a);");
    EXPECT_EQ(TRMapOfflineTiledMap::initWithSqliteFilePath(own), nullptr);
}

TEST(TRMapOfflineTiledMap, StoreClassesByType) {
    for (TRTiledMapType type : {1, 2, 3, 4, 5, 6, 200}) {
        const TRTiledMapSQLiteDAOClass* cls =
            TRMapOfflineTiledMap::offlineTiledMapDAOClassOfType(type);
        // Each of these types must have an entry with both its functions set, the check of a
        // database and the making of a store from a path.
        ASSERT_TRUE(cls) << type;
        EXPECT_TRUE(cls->isSupportedDatabase);
        EXPECT_TRUE(cls->initWithSqliteFilePath);
    }
    // Types without a store class give null, so a caller has to test the answer before using it.
    for (TRTiledMapType type : {0, 7, 10, 100})
        EXPECT_EQ(TRMapOfflineTiledMap::offlineTiledMapDAOClassOfType(type), nullptr) << type;
}
