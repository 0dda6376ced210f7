/*
 * Fetches tiles of an online map over HTTP and answers questions about tile count and size from
 * the tile cache. A request is built by the map itself, given a User-Agent if it has none, and
 * passed to the fetch function of the download manager. The session and the wait time can be
 * replaced while tiles are being fetched, so sessionMutex_ guards them; the cache is fixed at
 * creation and is null for cache id 0.
 */
#include "map/tiles/TRTiledMapOnlineDAO.h"

#include "foundation/image/KSImageCodec.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

// A new session for each store, because the destructor invalidates it and cancels its requests.
// Bodies are held to the same length limit as in the download manager.
std::shared_ptr<net::URLSession> newTileSession() {
    auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.timeoutIntervalForRequest = TRTiledMapOnlineDAO::requestTimeoutSeconds;
    configuration.requestCachePolicy = net::URLRequestCachePolicy::UseProtocolCachePolicy;
    configuration.maximumBodyLength = TRTiledMapDownloadManager::maximumTileBodyLength;
    return net::URLSession::sessionWithConfigurationDelegateQueue(configuration, nullptr);
}

} // namespace

std::shared_ptr<TRTiledMapOnlineDAO> TRTiledMapOnlineDAO::initWithCacheID(uint64_t cacheID) {
    std::shared_ptr<TRTiledMapCache> cache;
    if (cacheID != 0)
        cache = TRTiledMapCache::initWithCacheID(cacheID);
    return std::shared_ptr<TRTiledMapOnlineDAO>(new TRTiledMapOnlineDAO(std::move(cache)));
}

TRTiledMapOnlineDAO::TRTiledMapOnlineDAO(std::shared_ptr<TRTiledMapCache> cache)
    : cache_(std::move(cache)), urlSession_(newTileSession()),
      tileWaitSeconds_(TRTiledMapDownloadManager::defaultTileWaitSeconds) {}

// Invalidates whichever session is set at that moment, including one passed to setUrlSession();
// such a session must not be shared with code that outlives the store.
TRTiledMapOnlineDAO::~TRTiledMapOnlineDAO() {
    if (urlSession_)
        urlSession_->invalidateAndCancel();
}

// One queue for all online stores, so its width limits them together rather than map by map.
std::shared_ptr<platform::OperationQueue> TRTiledMapOnlineDAO::sharedOnlineQueue() {
    // Created once, never destroyed: queued work may outlive every store.
    static auto* queue = new std::shared_ptr<platform::OperationQueue>(
        platform::OperationQueue::create("com.kesora.maptile.online", sharedQueueWidth));
    return *queue;
}

std::shared_ptr<platform::OperationQueue> TRTiledMapOnlineDAO::dispatchQueue() const {
    return sharedOnlineQueue();
}

std::shared_ptr<net::URLSession> TRTiledMapOnlineDAO::urlSession() const {
    // The lock covers just the copy of the pointer. A fetch under way keeps its own reference when
    // the session is replaced.
    std::lock_guard guard(sessionMutex_);
    return urlSession_;
}

void TRTiledMapOnlineDAO::setUrlSession(std::shared_ptr<net::URLSession> session) {
    std::lock_guard guard(sessionMutex_);
    urlSession_ = std::move(session);
}

double TRTiledMapOnlineDAO::tileWaitSeconds() const {
    std::lock_guard guard(sessionMutex_);
    return tileWaitSeconds_;
}

void TRTiledMapOnlineDAO::setTileWaitSeconds(double seconds) {
    std::lock_guard guard(sessionMutex_);
    tileWaitSeconds_ = seconds;
}

std::optional<platform::Bytes>
TRTiledMapOnlineDAO::tileDataForMapTileZoomTileXTileY(const MapRef& map, int32_t z, int32_t x,
                                                      int32_t y, KSError* error) {
    // A map that cannot build tile requests yields no data and leaves the error untouched.
    auto formatter = std::dynamic_pointer_cast<TRTiledMapOnlineDAOURLFormatter>(map);
    if (!formatter)
        return std::nullopt;
    KSError requestError;
    auto request = formatter->requestForTileZoomTileXTileYTimeout(z, x, y, requestTimeoutSeconds,
                                                                  &requestError);
    if (!request) {
        KSSetError(error, requestError);
        return std::nullopt;
    }
    // Public tile servers ask every program to name itself (the
    // OpenStreetMap servers refuse requests that do not).
    if (!request->valueForHTTPHeaderField("User-Agent"))
        request->setValueForHTTPHeaderField(
            KSFormat("Tervio/%@", platform::Bundle::main()->shortVersionString()), "User-Agent");
    KSError fetchError;
    // Both getters release the lock before the fetch starts, so a slow server does not block the
    // setters.
    auto data = TRTiledMapDownloadManager::downloadMapTileWithSessionRequest(
        urlSession(), request, &fetchError, tileWaitSeconds());
    // An empty body counts as a failure, and whatever the fetch reported goes to the caller.
    if (data && !data->empty())
        return data;
    KSSetError(error, fetchError);
    return std::nullopt;
}

int64_t TRTiledMapOnlineDAO::averageTileDataSize() {
    if (cache_) {
        int64_t count = cache_->tilesCount();
        uint64_t size = cache_->cacheSize();
        // A small sample would mislead, so the cache needs more than 50 tiles and more than 1 MiB:
        // 100 tiles with 2000000 bytes give 20000, while 50 tiles fall back to the base class. The
        // count check also rules out dividing by zero.
        if (count > 50 && size > 1048576)
            return int64_t(size / uint64_t(count));
    }
    return TRTiledMapDAO::averageTileDataSize();
}

int64_t TRTiledMapOnlineDAO::preparedTilesCount() {
    return cache_ ? cache_->tilesCount() : 0;
}

KSGSize TRTiledMapOnlineDAO::tilePixelSize() {
    if (!cache_)
        return {};
    // One cached tile speaks for the whole map, and reading its header is enough, without decoding
    // pixels. The size is zero without a cache, with an empty one, or when the bytes have no
    // readable picture header.
    auto data = cache_->firstCachedData();
    if (!data)
        return {};
    auto header = KSImageCodecHeaderOfBytes(data->data(), data->size());
    if (!header)
        return {};
    return KSGSize{double(header->pixelWidth), double(header->pixelHeight)};
}
