/*
 * Writes plain byte files at cache paths and compares their raw size with the size a map reports,
 * one byte below the limit and exactly on it.
 */
#include <gtest/gtest.h>

#include "foundation/files/KSFileUtilities.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"

// The size a map reports for its tile cache: files under 15 KiB count as
// none.
TEST(TRTiledMapCacheSize, SmallCacheFilesCountAsNone) {
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(TRTiledMapCache::tileCachesFolder(), nullptr));
    struct Case {
        uint64_t id;
        size_t bytes;
        uint64_t reported;
    } cases[] = {{61, 15359, 0}, {62, 15360, 15360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The bytes are no database, so neither size can depend on the file being opened as one.
        ASSERT_TRUE(KSFileWriteContents(TRTiledMapCache::cacheFilePathOfID(c.id),
                                        platform::Bytes(c.bytes, 1)));
        EXPECT_EQ(TRTiledMapCache::cacheSizeOfID(c.id), c.bytes);
        TRMapOnlineTiledMap map;
        map.setItemID(c.id);
        EXPECT_EQ(map.cacheSize(), c.reported);
        EXPECT_TRUE(map.cacheFileExists());
    }
}
