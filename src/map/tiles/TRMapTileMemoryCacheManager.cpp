/*
 * Keeps loaded and loading tiles in one linked list that is both the storage and the order of use,
 * so a lookup is a linear walk. Calls that read or change the list take the mutex and then work
 * through find and touch, which expect it to be held. Callers get copies of entries, whose shared
 * pointers keep an image or connection alive after its entry is gone. A connection dropped by an
 * entry goes to a ConnectionsToCancel, which cancels it after the unlock.
 */
#include "map/tiles/TRMapTileMemoryCacheManager.h"

#include <algorithm>

#include "foundation/image/KSImage.h"
#include "foundation/net/KSConnection.h"

namespace {

// Cancels connections let go by entries, once the cache's lock is released.
struct ConnectionsToCancel {
    std::vector<std::shared_ptr<KSConnection>> connections;
    void add(std::shared_ptr<KSConnection> connection) {
        // Entries may hold no connection, and the destructor calls cancel without a check, so
        // nulls are kept out here.
        if (connection)
            connections.push_back(std::move(connection));
    }
    // Locals are destroyed in reverse order, so this object has to be declared before the lock
    // guard. The other way round, cancel would run under the mutex, and a cancel that called back
    // into the cache on the same thread would deadlock.
    ~ConnectionsToCancel() {
        for (const auto& connection : connections)
            connection->cancel();
    }
};

} // namespace

// The lower bound also keeps the reuse step of an add valid: a capacity of 0 would count an empty
// list as full, with no front entry to take.
TRMapTileMemoryCacheManager::TRMapTileMemoryCacheManager(uint64_t capacity)
    : capacity_(std::max<uint64_t>(capacity, 4)) {}

// Going through clearAllCaches cancels the remaining connections instead of merely releasing them.
TRMapTileMemoryCacheManager::~TRMapTileMemoryCacheManager() {
    clearAllCaches();
}

uint64_t TRMapTileMemoryCacheManager::count() const {
    std::lock_guard guard(mutex_);
    return items_.size();
}

// Looking at either end does not count as use and leaves the order alone.
std::optional<TRMapTileMemoryCacheItem> TRMapTileMemoryCacheManager::firstItem() const {
    std::lock_guard guard(mutex_);
    if (items_.empty())
        return std::nullopt;
    return items_.front();
}

std::optional<TRMapTileMemoryCacheItem> TRMapTileMemoryCacheManager::lastItem() const {
    std::lock_guard guard(mutex_);
    if (items_.empty())
        return std::nullopt;
    return items_.back();
}

TRMapTileMemoryCacheManager::Items::iterator TRMapTileMemoryCacheManager::find(int32_t x,
                                                                              int32_t y,
                                                                              int32_t z) {
    // The end position is not an entry, so the iterator steps back before each test. Should an
    // address be in the list twice, the more recent entry is found.
    for (auto it = items_.end(); it != items_.begin();) {
        --it;
        if (it->x == x && it->y == y && it->z == z)
            return it;
    }
    return items_.end();
}

void TRMapTileMemoryCacheManager::touch(Items::iterator item) {
    // Splicing relinks the node without copying it and keeps iterators valid, so callers may go on
    // using theirs.
    items_.splice(items_.end(), items_, item);
}

std::optional<TRMapTileMemoryCacheItem>
TRMapTileMemoryCacheManager::cachedItemForXYZReOrder(int32_t x, int32_t y, int32_t z,
                                                     bool reOrder) {
    std::lock_guard guard(mutex_);
    auto it = find(x, y, z);
    if (it == items_.end())
        return std::nullopt;
    if (reOrder)
        touch(it);
    return *it;
}

// Null means either no entry or an entry without an image. The lookup counts as use and makes the
// entry the most recent.
std::shared_ptr<KSImage> TRMapTileMemoryCacheManager::cachedImageForXYZ(int32_t x, int32_t y,
                                                                        int32_t z) {
    auto item = cachedItemForXYZReOrder(x, y, z, true);
    return item ? item->image : nullptr;
}

std::shared_ptr<KSConnection> TRMapTileMemoryCacheManager::cachedConnectionForXYZ(int32_t x,
                                                                                  int32_t y,
                                                                                  int32_t z) {
    auto item = cachedItemForXYZReOrder(x, y, z, true);
    return item ? item->connection : nullptr;
}

// Unlike the image and connection lookups, this leaves the order unchanged. The 2 for a missing
// tile looks the same as a stored status of 2.
int32_t TRMapTileMemoryCacheManager::cachedStatusForXYZ(int32_t x, int32_t y, int32_t z) {
    std::lock_guard guard(mutex_);
    auto it = find(x, y, z);
    return it == items_.end() ? 2 : it->status;
}

bool TRMapTileMemoryCacheManager::addCacheForXYZImageConnectionStatus(
    int32_t x, int32_t y, int32_t z, std::shared_ptr<KSImage> image,
    std::shared_ptr<KSConnection> connection, int32_t status) {
    ConnectionsToCancel cancel;
    std::lock_guard guard(mutex_);
    TRMapTileMemoryCacheItem fresh{status, x, y, z, std::move(image), std::move(connection)};
    if (items_.size() < capacity_) {
        items_.push_back(std::move(fresh));
        return false;
    }
    // With four entries of status 0, 0, 1, 1 from the front, the third is reused and the answer is
    // false. With four zeros the front one is reused and the answer is true.
    auto reused = std::find_if(items_.begin(), items_.end(),
                               [](const TRMapTileMemoryCacheItem& item) { return item.status != 0; });
    bool allBusy = reused == items_.end();
    if (allBusy)
        reused = items_.begin();
    // Taken out before the overwrite, which would otherwise drop the connection without cancelling
    // it.
    cancel.add(std::move(reused->connection));
    *reused = std::move(fresh);
    touch(reused);
    return allBusy;
}

void TRMapTileMemoryCacheManager::updateCacheForXYZImageConnectionStatus(
    int32_t x, int32_t y, int32_t z, std::shared_ptr<KSImage> image,
    std::shared_ptr<KSConnection> connection, int32_t status) {
    ConnectionsToCancel cancel;
    std::lock_guard guard(mutex_);
    auto it = find(x, y, z);
    // A tile no longer in the list is not added again, so a late result for a reused entry has no
    // effect here.
    if (it == items_.end())
        return;
    cancel.add(std::move(it->connection));
    it->image = std::move(image);
    it->connection = std::move(connection);
    it->status = status;
    touch(it);
}

void TRMapTileMemoryCacheManager::removeCacheForXYZ(int32_t x, int32_t y, int32_t z) {
    ConnectionsToCancel cancel;
    std::lock_guard guard(mutex_);
    auto it = find(x, y, z);
    if (it == items_.end())
        return;
    cancel.add(std::move(it->connection));
    items_.erase(it);
}

void TRMapTileMemoryCacheManager::removeAllCachesForZ(int32_t z) {
    ConnectionsToCancel cancel;
    std::lock_guard guard(mutex_);
    for (auto it = items_.begin(); it != items_.end();) {
        if (it->z == z) {
            cancel.add(std::move(it->connection));
            // Erasing invalidates the iterator, so the loop goes on from the one returned and
            // steps forward only in the other branch.
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
}

void TRMapTileMemoryCacheManager::clearAllCaches() {
    ConnectionsToCancel cancel;
    std::lock_guard guard(mutex_);
    for (auto& item : items_)
        cancel.add(std::move(item.connection));
    items_.clear();
}
