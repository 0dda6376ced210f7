/*
 * Prepares missing map tiles in the background and serves tiles for drawing. A request is entered
 * in the pending set and queued; the worker then fetches the tile through the subclass, checks and
 * perhaps re-encodes it, writes it to the cache and reports the rect to redraw. The pending set is
 * shared by requesting threads and workers and guarded by the store's lock, which is not held
 * during the fetch. Drawing reads the cache when the map caches tiles, and the source otherwise.
 */
#include "map/tiles/TRTiledMapDAO.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "foundation/image/KSImageCodec.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"
#include "platform/Clock.h"
#include "platform/Format.h"

KSError TRTiledMapDAOError(int64_t code) {
    return KSError(TRTiledMapDAOErrorDomain, code);
}

namespace {

// The plain bounding union: redraw rects of one tile never cross the seam.
TRMapRect unionOfRects(const TRMapRect& a, const TRMapRect& b) {
    // A null rect covers nothing, so the other rect is returned as it is instead of being
    // stretched to the null one's origin.
    if (TRMapRectIsNull(a))
        return b;
    if (TRMapRectIsNull(b))
        return a;
    // Spans from x 10 to 15 and from 20 to 30 give minX 10 and maxX 30, so width 20; the gap
    // between them is covered too.
    double minX = std::min(a.origin.x, b.origin.x);
    double minY = std::min(a.origin.y, b.origin.y);
    double maxX = std::max(TRMapRectGetMaxX(a), TRMapRectGetMaxX(b));
    double maxY = std::max(TRMapRectGetMaxY(a), TRMapRectGetMaxY(b));
    return TRMapRectMake(minX, minY, maxX - minX, maxY - minY);
}

// The JPEG quality of a cache conversion; nothing for PNG and other codes.
std::optional<float> jpegQualityOfConversion(uint16_t conversion) {
    switch (conversion) {
    case TRTileFormatConversionJPEG10:
        return 0.1f;
    case TRTileFormatConversionJPEG30:
        return 0.3f;
    case TRTileFormatConversionJPEG50:
        return 0.5f;
    case TRTileFormatConversionJPEG70:
        return 0.7f;
    case TRTileFormatConversionJPEG90:
        return 0.9f;
    default:
        return std::nullopt;
    }
}

} // namespace

// ---- TRTiledMapDAOOperation ----

TRTiledMapDAOOperation::TRTiledMapDAOOperation(int32_t tileX, int32_t tileY, int32_t tileZ,
                                               TRMapRect updateRect)
    : tileX_(tileX), tileY_(tileY), tileZ_(tileZ), updateRect_(updateRect) {}

TRMapRect TRTiledMapDAOOperation::updateRect() const {
    std::lock_guard guard(mutex_);
    return updateRect_;
}

// Replaces the rect and does not merge. A caller that reads, widens and writes back must hold the
// store's lock across all three steps, as the merge of repeated requests does.
void TRTiledMapDAOOperation::setUpdateRect(const TRMapRect& rect) {
    std::lock_guard guard(mutex_);
    updateRect_ = rect;
}

std::string TRTiledMapDAOOperation::description() const {
    return KSFormat("x:%d, y:%d, z:%d", tileX_, tileY_, tileZ_);
}

// ---- TRTiledMapDAO ----

void TRTiledMapDAO::TimedLock::lock() {
    std::unique_lock guard(mutex_);
    // The predicate is checked again after every wake-up, so a spurious one does not hand out the
    // lock. There is no record of the owner: a thread that locks twice waits for itself.
    released_.wait(guard, [this] { return !held_; });
    held_ = true;
}

void TRTiledMapDAO::TimedLock::unlock() {
    {
        std::lock_guard guard(mutex_);
        held_ = false;
    }
    // Notified after mutex_ is released, so the woken thread does not at once block on it.
    released_.notify_one();
}

bool TRTiledMapDAO::TimedLock::tryLockFor(double seconds) {
    std::unique_lock guard(mutex_);
    // The deadline is on the steady clock, so changes of the wall clock do not stretch or cut the
    // wait. At the deadline the predicate decides once more: a lock freed just then is still
    // taken. After false the caller holds nothing and must not unlock.
    if (!released_.wait_until(guard, platform::steadyDeadlineAfter(seconds),
                              [this] { return !held_; }))
        return false;
    held_ = true;
    return true;
}

// Travels with a queued preparation: when the queue drops the work without
// running it (cancelled), the store forgets the operation, so later
// requests of the tile queue a new one instead of waiting for nothing.
struct TRTiledMapDAO::Pending {
    // Weak, so that queued work does not keep a store alive; when the store is gone there is no
    // pending set left to tidy.
    std::weak_ptr<TRTiledMapDAO> dao;
    TileKey key;
    std::shared_ptr<TRTiledMapDAOOperation> op;
    bool ran = false;
    ~Pending() {
        if (ran)
            return;
        // The operation's identity goes along with the key, so an entry made later for the same
        // tile is left alone.
        if (auto store = dao.lock())
            store->forgetOperation(key, op.get());
    }
};

TRTiledMapDAO::~TRTiledMapDAO() = default;

std::optional<platform::Bytes> TRTiledMapDAO::tileDataForMapTileZoomTileXTileY(const MapRef&,
                                                                               int32_t, int32_t,
                                                                               int32_t, KSError*) {
    return std::nullopt;
}

TRCoordinateRegionWithType TRTiledMapDAO::boundingRegionWithType() {
    return TRCoordinateRegionWithType{TRCoordinateRegionWholeEarth, TRCoordinateTypeReal};
}

std::shared_ptr<KSImage> TRTiledMapDAO::thumbnailForSize(double, double) {
    return nullptr;
}

// Uses fixed estimates near widths 256 and 512, and 48 bytes per unit of width elsewhere: 1024
// gives 1024 * 12288 / 256 = 49152.
int64_t TRTiledMapDAO::averageTileDataSizeForPixelWidth(double width) {
    if (width == 0)
        width = 256;
    if (std::abs(width - 256) < 1)
        return 12288;
    if (std::abs(width - 512) < 1)
        return 43008;
    double estimate = width * 12288 / 256;
    // Cut to an integer, held inside the integers for absurd widths.
    if (!(estimate < 9.2e18) || !(estimate > -9.2e18))
        return estimate > 0 ? INT64_MAX : 0;
    return int64_t(estimate);
}

int64_t TRTiledMapDAO::averageTileDataSize() {
    return averageTileDataSizeForPixelWidth(tilePixelSize().width);
}

bool TRTiledMapDAO::needPrepareTileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                int32_t x, int32_t y) {
    auto tileCache = cache();
    // Without a cache, or with validity 0, drawing reads the source directly, so there is nothing
    // to prepare.
    if (!tileCache || !map || map->validDuration() == 0)
        return false;
    // The store passes addresses as z, x, y while the cache takes x, y, z; both are plain
    // integers, so the compiler will not catch a swap.
    return !tileCache->existsCachedForXYZProjectionWithinSecondsInvertY(
        x, y, z, map->projectionID(), map->validDuration(), map->invertYIndex());
}

void TRTiledMapDAO::prepareTileDataForMapTileZoomTileXTileYForMapRectResult(
    const MapRef& map, int32_t z, int32_t x, int32_t y, const TRMapRect& rect,
    PrepareResult result) {
    auto queue = dispatchQueue();
    if (!cache() || !queue || !map) {
        // Refusals call back at once on the caller's thread, with the rect just as it was passed
        // in.
        if (result)
            result(TRTiledMapDAOError(TRTiledMapDAOErrorNoCacheOrRepeated), rect);
        return;
    }
    if (!lock_.tryLockFor(lockWaitSeconds)) {
        if (result)
            result(TRTiledMapDAOError(TRTiledMapDAOErrorTimeout), rect);
        return;
    }
    // Adopts the lock that tryLockFor has already taken. A unique_lock is used because one path
    // below must release it early.
    std::unique_lock guard(lock_, std::adopt_lock);
    TileKey key{x, y, z};
    if (auto found = pending_.find(key); found != pending_.end()) {
        // A repeat without a callback has nothing to redraw, so the waiting operation's rect is
        // not widened for it.
        if (!result)
            return;
        if (ignoreSameTilePreparation()) {
            // Released before the callback, which may call into this store again; the lock is not
            // recursive.
            guard.unlock();
            result(TRTiledMapDAOError(TRTiledMapDAOErrorNoCacheOrRepeated), rect);
            return;
        }
        const auto& op = found->second;
        // The repeat's own callback is not kept. The first request's callback later receives the
        // union, so it must be able to redraw for both.
        TRMapRect current = op->updateRect();
        if (!(current == rect))
            op->setUpdateRect(unionOfRects(current, rect));
        return;
    }
    auto op = std::make_shared<TRTiledMapDAOOperation>(x, y, z, rect);
    // Entered under the same hold of the lock as the lookup above, so two threads cannot both find
    // the tile free and queue it twice.
    pending_[key] = op;
    double queuedAt = platform::monotonicSeconds();
    auto pending = std::make_shared<Pending>();
    // This needs the store to be owned by a shared pointer; otherwise the weak pointer is empty
    // and the block returns without fetching or calling back.
    pending->dao = weak_from_this();
    pending->key = key;
    pending->op = op;
    queue->addOperationWithBlock([pending, map, queuedAt, result = std::move(result)] {
        // From here the entry is removed by finishOperation, so the destructor of Pending must
        // leave it alone. The strong pointer taken next keeps the store alive until the
        // preparation ends.
        pending->ran = true;
        auto store = pending->dao.lock();
        if (!store)
            return;
        store->runPreparation(map, pending->op, queuedAt, result);
    });
}

TRMapRect TRTiledMapDAO::finishOperation(const std::shared_ptr<TRTiledMapDAOOperation>& op) {
    std::lock_guard guard(lock_);
    TileKey key{op->tileX(), op->tileY(), op->tileZ()};
    // Erased only if the entry is still this operation. The rect is read under the same lock, so a
    // concurrent request either widens it in time or finds no entry and queues anew.
    if (auto found = pending_.find(key); found != pending_.end() && found->second == op)
        pending_.erase(found);
    return op->updateRect();
}

void TRTiledMapDAO::forgetOperation(const TileKey& key, const TRTiledMapDAOOperation* op) {
    std::lock_guard guard(lock_);
    if (auto found = pending_.find(key); found != pending_.end() && found->second.get() == op)
        pending_.erase(found);
}

size_t TRTiledMapDAO::pendingPreparationCount() const {
    std::lock_guard guard(lock_);
    // Running preparations count too, since an entry stays until finishOperation takes it out.
    return pending_.size();
}

std::optional<platform::Bytes> TRTiledMapDAO::convertedForCache(const MapRef& map,
                                                                platform::Bytes data,
                                                                KSError* error) {
    // An answer that is no picture (a network's sign-in page served as a
    // tile) is never cached: later views, offline too, would take it for
    // the tile and draw nothing without asking again.
    // The header tells it without decoding the pixels: the tile is decoded
    // once, where it is drawn.
    if (!KSImageCodecHeaderOfBytes(data.data(), data.size())) {
        KSSetError(error, TRTiledMapDAOError(TRTiledMapDAOErrorNotAnImage));
        return std::nullopt;
    }
    uint16_t conversion = map->tileFormatConversionForCache();
    if (conversion == TRTileFormatConversionNone)
        return data;
    // A good header does not prove that the rest can be decoded, for example when the data is cut
    // short, so this can still fail.
    auto image = KSImageCodecDecodeData(data, nullptr);
    if (!image) {
        KSSetError(error, TRTiledMapDAOError(TRTiledMapDAOErrorNotAnImage));
        return std::nullopt;
    }
    std::optional<platform::Bytes> encoded;
    if (conversion == TRTileFormatConversionPNG)
        encoded = KSImageCodecEncodePNG(*image, {});
    else if (auto quality = jpegQualityOfConversion(conversion))
        encoded = KSImageCodecEncodeJPEG(*image, {}, *quality, false);
    // When encoding yields nothing, or the conversion code is neither PNG nor one of the JPEG
    // steps, the fetched bytes are stored unchanged.
    if (encoded && !encoded->empty())
        return std::move(*encoded);
    return data;
}

void TRTiledMapDAO::runPreparation(const MapRef& map,
                                   const std::shared_ptr<TRTiledMapDAOOperation>& op,
                                   double queuedAt, const PrepareResult& result) {
    // Every way out of this method must go through here exactly once: ran is already set, so
    // nothing else would remove the entry, and later requests for the tile would merge into a
    // finished operation. The entry goes before result runs, so the callback may request the same
    // tile again.
    auto callBack = [&](const KSError& error) {
        TRMapRect rect = finishOperation(op);
        if (result)
            result(error, rect);
    };
    // Tiles of a view the user has already left are not fetched.
    if (platform::monotonicSeconds() - queuedAt > queueAgeLimitSeconds) {
        callBack(TRTiledMapDAOError(TRTiledMapDAOErrorTimeout));
        return;
    }
    KSError error;
    auto data = tileDataForMapTileZoomTileXTileY(map, op->tileZ(), op->tileX(), op->tileY(), &error);
    if (!data || data->empty()) {
        // The source's own error takes precedence; the no-data code stands in when it gave none.
        // Empty data counts as no data.
        callBack(error ? error : TRTiledMapDAOError(TRTiledMapDAOErrorNoData));
        return;
    }
    KSError conversionError;
    auto stored = convertedForCache(map, std::move(*data), &conversionError);
    if (!stored) {
        callBack(conversionError);
        return;
    }
    // Written before the callback, so that a redraw started by it can find the row. The address
    // and inversion flag are those the readers pass, which makes both sides reach the same row.
    if (auto tileCache = cache())
        tileCache->appendTileDataXYZProjectionInvertY(*stored, op->tileX(), op->tileY(),
                                                      op->tileZ(), map->projectionID(),
                                                      map->invertYIndex());
    callBack(KSError());
}

std::optional<platform::Bytes> TRTiledMapDAO::preparedTileDataForMapTileZoomTileXTileY(
    const MapRef& map, int32_t z, int32_t x, int32_t y, KSError* error) {
    if (!map)
        return std::nullopt;
    auto tileCache = cache();
    int32_t valid = map->validDuration();
    if (!tileCache || valid == 0)
        return tileDataForMapTileZoomTileXTileY(map, z, x, y, error);
    // A miss is not fetched here and leaves error untouched; the tile has to be prepared first. A
    // validity of 3600 accepts rows up to an hour old, a negative one rows of any age.
    return tileCache->cachedDataForXYZProjectionWithinSecondsInvertY(
        x, y, z, map->projectionID(), valid, map->invertYIndex());
}

std::shared_ptr<KSImage> TRTiledMapDAO::preparedTileImageForMapTileZoomTileXTileY(
    const MapRef& map, int32_t z, int32_t x, int32_t y, KSError* error) {
    auto data = preparedTileDataForMapTileZoomTileXTileY(map, z, x, y, error);
    if (!data || data->empty())
        return nullptr;
    // Decodes anew on each call. The decoder gets no error pointer, so a null image with no error
    // set can mean a cache miss or undecodable data.
    return KSImageCodecDecodeData(*data, nullptr);
}

bool TRTiledMapDAO::hasTileForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                    int32_t y) {
    if (!map)
        return false;
    return TRMapRectIntersectsRect(TRMapRectForTile(z, x, y), map->boundingMapRect());
}

void TRTiledMapDAO::removeLocalTileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z,
                                                                int32_t x, int32_t y) {
    auto tileCache = cache();
    if (!tileCache || !map)
        return;
    // Removes only the cached row. A preparation already queued or running for the tile is not
    // stopped and may write the row again.
    tileCache->removeCachedForXYZProjectionInvertY(x, y, z, map->projectionID(),
                                                   map->invertYIndex());
}

void TRTiledMapDAO::cancelAllLoadings() {
    // Each block dropped unrun destroys its Pending, which takes the store's lock to forget the
    // operation; so this must not be called with that lock held.
    if (auto queue = dispatchQueue())
        queue->cancelAllOperations();
}
