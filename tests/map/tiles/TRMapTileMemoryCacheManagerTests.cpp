/*
 * Checks a tile cache of limited size that keeps its entries in order of use, with the least
 * recent first and the most recent last. When it is full, adding an entry reuses an old one, and
 * the status decides which: an entry with a status other than 0 goes before the least recent.
 */
#include <gtest/gtest.h>

#include "map/tiles/TRMapTileMemoryCacheManager.h"

TEST(TRMapTileMemoryCacheManager, HoldsAtLeastFourAndReusesLeastRecentEntries) {
    TRMapTileMemoryCacheManager cache(2);
    EXPECT_EQ(cache.capacity(), 4u);
    // A tile that is not in the cache reads as status 2.
    EXPECT_EQ(cache.cachedStatusForXYZ(0, 0, 0), 2);
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_FALSE(cache.addCacheForXYZImageConnectionStatus(x, 0, 1, nullptr, nullptr, 0));
    EXPECT_EQ(cache.count(), 4u);
    EXPECT_EQ(cache.firstItem()->x, 0);
    EXPECT_EQ(cache.lastItem()->x, 3);

    // Every entry has status 0: the least recent is reused and the answer is YES.
    EXPECT_TRUE(cache.addCacheForXYZImageConnectionStatus(9, 0, 1, nullptr, nullptr, 1));
    // Looking without reordering keeps the check itself from changing which entry goes next.
    EXPECT_FALSE(cache.cachedItemForXYZReOrder(0, 0, 1, false));
    EXPECT_EQ(cache.lastItem()->x, 9);
    EXPECT_EQ(cache.count(), 4u);

    // An entry whose status is not 0 goes first, whatever its age.
    EXPECT_FALSE(cache.addCacheForXYZImageConnectionStatus(10, 0, 1, nullptr, nullptr, 0));
    EXPECT_FALSE(cache.cachedItemForXYZReOrder(9, 0, 1, false));
    EXPECT_TRUE(cache.cachedItemForXYZReOrder(1, 0, 1, false));
}

TEST(TRMapTileMemoryCacheManager, ReadsReorderAndRemovalsByTileAndZoom) {
    TRMapTileMemoryCacheManager cache(4);
    cache.addCacheForXYZImageConnectionStatus(1, 1, 5, nullptr, nullptr, 3);
    cache.addCacheForXYZImageConnectionStatus(2, 2, 5, nullptr, nullptr, 0);
    cache.addCacheForXYZImageConnectionStatus(3, 3, 6, nullptr, nullptr, 0);
    // The image is null here, so the new position at the end is what proves the entry was found.
    EXPECT_FALSE(cache.cachedImageForXYZ(1, 1, 5)); // found: becomes the most recent
    EXPECT_EQ(cache.lastItem()->x, 1);
    EXPECT_FALSE(cache.cachedItemForXYZReOrder(2, 2, 5, false)->image);
    EXPECT_EQ(cache.lastItem()->x, 1);
    // An update also makes the entry the most recent.
    cache.updateCacheForXYZImageConnectionStatus(2, 2, 5, nullptr, nullptr, 7);
    EXPECT_EQ(cache.cachedStatusForXYZ(2, 2, 5), 7);
    EXPECT_EQ(cache.lastItem()->x, 2);
    // Updating an absent tile must not add it.
    cache.updateCacheForXYZImageConnectionStatus(8, 8, 8, nullptr, nullptr, 7);
    EXPECT_EQ(cache.count(), 3u);
    // Two of the three entries are at zoom 5; the one at zoom 6 stays.
    cache.removeAllCachesForZ(5);
    EXPECT_EQ(cache.count(), 1u);
    cache.removeCacheForXYZ(3, 3, 6);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_FALSE(cache.firstItem());
    cache.addCacheForXYZImageConnectionStatus(3, 3, 6, nullptr, nullptr, 0);
    cache.clearAllCaches();
    EXPECT_EQ(cache.count(), 0u);
}
