/*
 * Checks the SQLite file behind a tile cache from two sides: through the cache's own methods, and
 * through SQL that withSqlite runs on the same file. Each cache is opened by ID, and the ID names
 * its file in one shared folder, so the class methods can measure or remove a file without an open
 * cache. Several tests need that folder to be missing at the start. They cover creation and repair
 * of the schema, replacing and ageing of rows, address normalisation and removal.
 */
#include <gtest/gtest.h>

#include "foundation/files/KSFileUtilities.h"
#include "map/tiles/TRTiledMapCache.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "TileTestSupport.h"

using namespace tiles_test;

namespace {

std::string schemaOf(const std::string& path) {
    // Descending type order puts the table before the index, which is the order of kSchema; print
    // ends each row with a line break.
    return withSqlite(path, "for row in db.execute(\"SELECT type, name, sql FROM sqlite_master "
                            "ORDER BY type DESC\"):\n    print('|'.join(row))");
}

// Built from the class's own statements, so a match proves that the file holds just these two
// objects, not that the statements themselves are right.
const std::string kSchema = std::string("table|t_cached_data|") + TRTiledMapCache::createTableSQL +
                            "\nindex|idx_xyz|" + TRTiledMapCache::createIndexSQL + "\n";

} // namespace

TEST(TRTiledMapCache, OpeningMakesTheFolderTheFileAndTheExactSchema) {
    std::string folder = platform::paths::join(platform::paths::caches(), "com.kesora.maptile.caches");
    EXPECT_FALSE(KSDirectoryExistAtPath(folder));
    auto cache = TRTiledMapCache::initWithCacheID(10432);
    ASSERT_TRUE(cache);
    std::string path = folder + "/10432";
    EXPECT_EQ(TRTiledMapCache::cacheFilePathOfID(10432), path);
    EXPECT_TRUE(TRTiledMapCache::existCacheOfID(10432));
    EXPECT_EQ(schemaOf(path), kSchema);
}

TEST(TRTiledMapCache, AnEmptyFileLeftByACrashGetsItsTableOnTheNextOpen) {
    std::string path = TRTiledMapCache::cacheFilePathOfID(7);
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(TRTiledMapCache::tileCachesFolder(), nullptr));
    ASSERT_TRUE(KSFileCreateFileAtPath(path, nullptr));
    // The file has to have no bytes: SQLite takes that as a valid new database without tables, so
    // only the missing schema is at stake.
    ASSERT_EQ(KSFileSizeAtPath(path), 0u);
    auto cache = TRTiledMapCache::initWithCacheID(7);
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->appendTileDataXYZProjectionInvertY({1, 2, 3}, 1, 2, 3, 13857, false));
    EXPECT_EQ(cache->tilesCount(), 1);
    EXPECT_EQ(schemaOf(path), kSchema);

    // A file with the table but without its index gets the index only.
    cache.reset();
    // The cache was closed just before, so it holds no connection while the index is dropped. The
    // tile count below shows that the repair keeps the rows.
    withSqlite(path, "db.execute('DROP INDEX idx_xyz')");
    cache = TRTiledMapCache::initWithCacheID(7);
    EXPECT_EQ(schemaOf(path), kSchema);
    EXPECT_EQ(cache->tilesCount(), 1);
}

TEST(TRTiledMapCache, WritingATileTwiceKeepsOneRowWithTheNewerDataAndTime) {
    auto cache = TRTiledMapCache::initWithCacheID(5);
    ASSERT_TRUE(cache);
    double before = platform::wallSeconds();
    ASSERT_TRUE(cache->appendTileDataXYZProjectionInvertY({1, 1}, 3, 4, 5, 13857, false));
    ASSERT_TRUE(cache->appendTileDataXYZProjectionInvertY({2, 2, 2}, 3, 4, 5, 13857, false));
    // The time is compared inside python, with a second of slack, because std::to_string shortens
    // the start time to six decimals.
    std::string rows = withSqlite(
        TRTiledMapCache::cacheFilePathOfID(5),
        "for x, y, z, d, t in db.execute('SELECT x, y, z, data, update_date FROM t_cached_data'):\n"
        "    print(x, y, z, binascii.hexlify(d).decode(), t >= " +
            std::to_string(before - 1) + ")");
    EXPECT_EQ(rows, "3 4 5 020202 True\n");
    EXPECT_EQ(cache->cachedDataForXYZProjectionWithinSecondsInvertY(3, 4, 5, 13857, -1, false),
              (platform::Bytes{2, 2, 2}));
}

TEST(TRTiledMapCache, ValidityDecidesWhichRowsCount) {
    auto cache = TRTiledMapCache::initWithCacheID(6);
    ASSERT_TRUE(cache);
    // The row is 100 seconds old: a limit of 120 accepts it and 60 does not, -1 accepts it
    // whatever its age, and 0 rejects it.
    double written = platform::wallSeconds() - 100;
    withSqlite(TRTiledMapCache::cacheFilePathOfID(6),
               "db.execute('INSERT INTO t_cached_data VALUES (1, 2, 3, x\\'0a0b\\', ?)', (" +
                   std::to_string(written) + ",))");
    struct Case {
        int64_t within;
        bool counts;
    } cases[] = {{120, true}, {60, false}, {-1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.within);
        EXPECT_EQ(cache->existsCachedForXYZProjectionWithinSecondsInvertY(1, 2, 3, 13857, c.within,
                                                                          false),
                  c.counts);
        EXPECT_EQ(cache->cachedDataForXYZProjectionWithinSecondsInvertY(1, 2, 3, 13857, c.within,
                                                                        false)
                      .has_value(),
                  c.counts);
    }
}

TEST(TRTiledMapCache, AddressesAreNormalisedForProjectionAndInvertedRows) {
    auto cache = TRTiledMapCache::initWithCacheID(8);
    ASSERT_TRUE(cache);
    // Zoom 3 has 8 columns and rows: column 9 wraps to 9 - 8 = 1, and inverted row 1 becomes 7 - 1
    // = 6.
    ASSERT_TRUE(cache->appendTileDataXYZProjectionInvertY({9}, 9, 1, 3, 13857, true));
    EXPECT_EQ(withSqlite(TRTiledMapCache::cacheFilePathOfID(8),
                         "print(db.execute('SELECT x, y, z FROM t_cached_data').fetchall())"),
              "[(1, 6, 3)]\n");
    // Column 1 with the same inverted row leads to the stored address too, so lookups are
    // normalised the same way as writes.
    EXPECT_TRUE(cache->existsCachedForXYZProjectionWithinSecondsInvertY(1, 1, 3, 13857, -1, true));
    // A tile the projection does not have is neither written nor found.
    EXPECT_FALSE(cache->appendTileDataXYZProjectionInvertY({9}, 0, 0, 2, 14326, false));
    EXPECT_FALSE(cache->existsCachedForXYZProjectionWithinSecondsInvertY(0, 0, 2, 14326, -1, false));
    EXPECT_EQ(cache->tilesCount(), 1);
    EXPECT_TRUE(cache->removeCachedForXYZProjectionInvertY(1, 1, 3, 13857, true));
    EXPECT_EQ(cache->tilesCount(), 0);
}

TEST(TRTiledMapCache, ClassMethodsWorkOnFilesWithoutOpeningThem) {
    EXPECT_EQ(TRTiledMapCache::cacheSizeOfID(99), 0u);
    EXPECT_FALSE(TRTiledMapCache::existCacheOfID(99));
    // A missing folder counts as success, since there is nothing left to remove.
    EXPECT_TRUE(TRTiledMapCache::cleanAllTileCaches()); // no folder yet
    {
        auto cache = TRTiledMapCache::initWithCacheID(99);
        ASSERT_TRUE(cache);
        cache->appendTileDataXYZProjectionInvertY(platform::Bytes(5000, 7), 0, 0, 0, 13857, false);
        EXPECT_EQ(cache->firstCachedData(), platform::Bytes(5000, 7));
        EXPECT_EQ(cache->cacheSize(), TRTiledMapCache::cacheSizeOfID(99));
        EXPECT_GT(cache->cacheSize(), 5000u);
        EXPECT_TRUE(cache->cleanAllTiles());
        EXPECT_EQ(cache->tilesCount(), 0);
        EXPECT_FALSE(cache->firstCachedData());
    }
    auto other = TRTiledMapCache::initWithCacheID(100);
    ASSERT_TRUE(other);
    // A journal a kill left beside the cache goes with it.
    std::string journal = TRTiledMapCache::cacheFilePathOfID(99) + "-journal";
    ASSERT_TRUE(KSFileCreateFileWithContents(journal, {1, 2, 3}, nullptr));
    EXPECT_TRUE(TRTiledMapCache::removeTileCacheOfID(99));
    EXPECT_FALSE(TRTiledMapCache::existCacheOfID(99));
    EXPECT_FALSE(KSFileExistAtPath(journal));
    EXPECT_TRUE(TRTiledMapCache::existCacheOfID(100));
    // Closed first, so that the folder is removed while this test holds no cache open.
    other.reset();
    EXPECT_TRUE(TRTiledMapCache::cleanAllTileCaches());
    EXPECT_FALSE(KSDirectoryExistAtPath(TRTiledMapCache::tileCachesFolder()));
}

TEST(TRTiledMapCache, AFolderThatCannotBeMadeGivesNoCache) {
    // A file where the folder should be.
    ASSERT_TRUE(KSFileCreateFileWithContents(TRTiledMapCache::tileCachesFolder(), {1}, nullptr));
    // The failure comes back as an empty pointer, so callers have to test the result before use.
    EXPECT_FALSE(TRTiledMapCache::initWithCacheID(3));
}
