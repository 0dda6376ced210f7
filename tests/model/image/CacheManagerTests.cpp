/*
 * Checks the process-wide image and text caches: which cache a usage goes to, when the loader
 * runs, what a removal takes away and how a full ring drops its oldest entries. The fixture's
 * load() goes through the cache with a counting loader, so a test can tell a hit from a miss by
 * the counter and by whether the same record comes back. The caches outlive a test, so the fixture
 * empties them before and after.
 */
#include <gtest/gtest.h>

#include "model/image/TRCacheManager.h"

namespace {

// The caches are process-wide: every test starts them empty.
class TRCacheManagerTest : public ::testing::Test {
protected:
    void SetUp() override { TRCacheManager::cleanUpAllCaches(); }
    void TearDown() override { TRCacheManager::cleanUpAllCaches(); }

    // Loads through the cache, counting how often the loader ran.
    std::shared_ptr<TRUserImage> load(uint64_t imageID, TRUserImageUsage usage) {
        // The lambda captures by reference and fills in the id that was asked for. It runs on a
        // miss alone, so loads counts misses.
        return TRCacheManager::cachedImageOfIDForUsage(imageID, usage, [&] {
            ++loads;
            auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
            image->setImageID(imageID);
            return image;
        });
    }

    // Starts at 0 in each test, because GoogleTest creates a new fixture object every time.
    int loads = 0;
};

uint64_t iconCount() {
    return TRCacheManager::sharedCacheForIcon().cachedCount();
}
uint64_t previewCount() {
    return TRCacheManager::sharedCacheForPreviewCustomMediaProperty().cachedCount();
}

} // namespace

TEST_F(TRCacheManagerTest, ThreeRingsMadeOnce) {
    EXPECT_EQ(TRCacheManager::sharedCacheForIcon().capacity(), 32u);
    EXPECT_EQ(TRCacheManager::sharedCacheForPreviewCustomMediaProperty().capacity(), 6u);
    EXPECT_EQ(TRCacheManager::sharedCacheForTextExpressionOnMap().capacity(), 64u);
    // Compares addresses: the two names for text lead to the same ring, so entries added through
    // one take up room in the other.
    EXPECT_EQ(&TRCacheManager::sharedCacheForTextLabelOnMap(),
              &TRCacheManager::sharedCacheForTextExpressionOnMap());
    EXPECT_EQ(&TRCacheManager::sharedCacheForIcon(), &TRCacheManager::sharedCacheForIcon());
}

TEST_F(TRCacheManagerTest, IdZeroTouchesNoCache) {
    // Covers usages of both image caches; id 0 is refused before the loader is called.
    for (TRUserImageUsage usage : {1, 2, 6})
        EXPECT_EQ(load(0, usage), nullptr);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(iconCount(), 0u);
    EXPECT_EQ(previewCount(), 0u);
}

TEST_F(TRCacheManagerTest, EachUsageIsOneEntryRemovedTogetherById) {
    std::shared_ptr<TRUserImage> list = load(10001, TRUserImageUsageList);
    std::shared_ptr<TRUserImage> grid = load(10001, TRUserImageUsageGrid);
    load(10002, TRUserImageUsageList);
    load(10001, TRUserImageUsageMediaProperty);
    EXPECT_NE(list, grid);
    // The key is id and usage together: 10001 for list, 10001 for grid and 10002 for list make
    // three icon entries, while the media property usage goes to the preview cache.
    EXPECT_EQ(iconCount(), 3u);
    EXPECT_EQ(previewCount(), 1u);
    EXPECT_EQ(loads, 4);

    // Hits share the record and run no loader.
    EXPECT_EQ(load(10001, TRUserImageUsageList), list);
    EXPECT_EQ(load(10001, TRUserImageUsageGrid), grid);
    EXPECT_EQ(loads, 4);

    TRCacheManager::removeAllIconCachesOfImageID(10001);
    EXPECT_EQ(iconCount(), 1u);
    EXPECT_EQ(previewCount(), 1u); // previews go by their own removal
    // The old record is still held by list, so a different pointer proves a new load and not a
    // reused address.
    EXPECT_NE(load(10001, TRUserImageUsageList), list);
    EXPECT_EQ(loads, 5);
    load(10002, TRUserImageUsageList);
    EXPECT_EQ(loads, 5);

    TRCacheManager::removeAllMediaPropertyPreviewCacheOfImageID(10001);
    EXPECT_EQ(previewCount(), 0u);
    // Id 0 matches nothing. The two entries left are 10002 and the reloaded 10001, both for list.
    TRCacheManager::removeAllIconCachesOfImageID(0);
    EXPECT_EQ(iconCount(), 2u);
}

TEST_F(TRCacheManagerTest, MissingImageIsAskedAgain) {
    int asked = 0;
    auto missing = [&] {
        ++asked;
        return std::shared_ptr<TRUserImage>();
    };
    // An empty result is not remembered, so an image that turns up later can still be found; the
    // second call asks the loader again.
    EXPECT_EQ(TRCacheManager::cachedImageOfIDForUsage(10005, 1, missing), nullptr);
    EXPECT_EQ(TRCacheManager::cachedImageOfIDForUsage(10005, 1, missing), nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(iconCount(), 0u);
    // A null loader is allowed and gives null on a miss.
    EXPECT_EQ(TRCacheManager::cachedImageOfIDForUsage(10005, 1, nullptr), nullptr);
}

TEST_F(TRCacheManagerTest, RingsKeepTheNewestEntries) {
    for (uint64_t id = 1; id <= 40; ++id)
        load(10000 + id, TRUserImageUsageMap);
    // Of 40 entries the ring keeps the last 32, so 10001 to 10008 are gone and 10009 to 10040
    // remain.
    EXPECT_EQ(iconCount(), 32u);
    for (uint64_t id = 1; id <= 8; ++id)
        load(20000 + id, TRUserImageUsageMediaProperty);
    EXPECT_EQ(previewCount(), 6u);
    // Resets the counter after filling, so that the one load counted below belongs to the
    // overwritten entry.
    loads = 0;
    load(10040, TRUserImageUsageMap); // newest: still there
    load(10001, TRUserImageUsageMap); // oldest: overwritten
    EXPECT_EQ(loads, 1);
}

TEST_F(TRCacheManagerTest, CleanUpEmptiesAllThree) {
    load(10001, TRUserImageUsageMap);
    load(10001, TRUserImageUsageMediaProperty);
    TRTextLabelCache& texts = TRCacheManager::sharedCacheForTextLabelOnMap();
    // Adds a text directly, as load() reaches just the image caches.
    texts.objectForKeyAddIfNotExistWithObjectTag(
        TRTextLabelCacheKey{7, std::nullopt},
        [](bool) { return std::make_shared<std::string>("label"); }, 0);
    EXPECT_EQ(TRCacheManager::sharedCacheForTextExpressionOnMap().cachedCount(), 1u);

    TRCacheManager::cleanUpAllCaches();
    EXPECT_EQ(iconCount(), 0u);
    EXPECT_EQ(previewCount(), 0u);
    EXPECT_EQ(texts.cachedCount(), 0u);
    // Emptied, not released: still usable.
    load(10001, TRUserImageUsageMap);
    EXPECT_EQ(iconCount(), 1u);
}

// Differs in one field at a time, so an equality that ignored either the id or the usage would
// fail.
TEST(TRUserImageCacheKey, EqualByBothFields) {
    auto key = TRUserImageCacheKey::cacheKeyWithIDUsage(5, 2);
    EXPECT_EQ(key, TRUserImageCacheKey::cacheKeyWithIDUsage(5, 2));
    EXPECT_NE(key, TRUserImageCacheKey::cacheKeyWithIDUsage(5, 3));
    EXPECT_NE(key, TRUserImageCacheKey::cacheKeyWithIDUsage(6, 2));
    EXPECT_EQ(key.debugDescription(), "TRUserImageCacheKey[id:5, usage:2]");
}
