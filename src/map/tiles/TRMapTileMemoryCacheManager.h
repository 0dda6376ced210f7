#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class KSImage;
class KSConnection;

// One tile held in memory: its status, address, image and the connection
// that loads it (cancelled when the entry lets it go).
struct TRMapTileMemoryCacheItem {
    int32_t status = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    std::shared_ptr<KSImage> image;
    std::shared_ptr<KSConnection> connection;
};

// A small bounded list of tiles in memory, least recently used first.
// When full, an entry whose status is not 0 is reused before entries of
// status 0. Every operation runs under the cache's lock; connections are
// cancelled after it is released.
class TRMapTileMemoryCacheManager {
public:
    // At least 4 entries.
    explicit TRMapTileMemoryCacheManager(uint64_t capacity);
    ~TRMapTileMemoryCacheManager();
    TRMapTileMemoryCacheManager(const TRMapTileMemoryCacheManager&) = delete;
    TRMapTileMemoryCacheManager& operator=(const TRMapTileMemoryCacheManager&) = delete;

    uint64_t count() const;
    uint64_t capacity() const { return capacity_; }
    // Least and most recently used entries.
    std::optional<TRMapTileMemoryCacheItem> firstItem() const;
    std::optional<TRMapTileMemoryCacheItem> lastItem() const;

    // Searched from the most recent end; with reOrder a found entry becomes
    // the most recent.
    std::optional<TRMapTileMemoryCacheItem> cachedItemForXYZReOrder(int32_t x, int32_t y,
                                                                   int32_t z, bool reOrder);
    std::shared_ptr<KSImage> cachedImageForXYZ(int32_t x, int32_t y, int32_t z);
    std::shared_ptr<KSConnection> cachedConnectionForXYZ(int32_t x, int32_t y, int32_t z);
    // 2 when there is no entry.
    int32_t cachedStatusForXYZ(int32_t x, int32_t y, int32_t z);

    // NO while there is room; when full an entry is reused and the answer
    // is YES exactly when every entry had status 0.
    bool addCacheForXYZImageConnectionStatus(int32_t x, int32_t y, int32_t z,
                                             std::shared_ptr<KSImage> image,
                                             std::shared_ptr<KSConnection> connection,
                                             int32_t status);
    void updateCacheForXYZImageConnectionStatus(int32_t x, int32_t y, int32_t z,
                                                std::shared_ptr<KSImage> image,
                                                std::shared_ptr<KSConnection> connection,
                                                int32_t status);
    void removeCacheForXYZ(int32_t x, int32_t y, int32_t z);
    void removeAllCachesForZ(int32_t z);
    void clearAllCaches();

private:
    using Items = std::list<TRMapTileMemoryCacheItem>;
    Items::iterator find(int32_t x, int32_t y, int32_t z);
    void touch(Items::iterator item);

    const uint64_t capacity_;
    mutable std::mutex mutex_;
    Items items_; // front: least recent, back: most recent
};
