// The tile run of the download manager: the walk over the region's tiles,
// the tile operations and the end of a run.

#include <algorithm>
#include <semaphore>

#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

// How a failed fetch bears on the run.
enum class TRTiledMapDownloadManager::FetchFailure {
    None,
    Pause,      // pauses at once
    NotAnImage, // pauses while pauseIfNotAnImage is set
    Skippable,  // pauses unless skipNetworkError is set
    Neither,    // recorded as failed, the run goes on
    Retry,      // a first time-out: fetched once more
};

struct TRTiledMapDownloadManager::Run {
    MapRef map;
    std::shared_ptr<TRTiledMapTRTilesDAO> dao;
    // Tiles handed out and not yet settled.
    std::counting_semaphore<TRTiledMapDownloadManager::maxOutstandingTiles> slots{
        TRTiledMapDownloadManager::maxOutstandingTiles};
    // Advanced under the manager's lock.
    std::shared_ptr<KSProgressCounter> progress;
};

namespace {

using FetchFailure = TRTiledMapDownloadManager::FetchFailure;

FetchFailure classify(const KSError& error, bool firstTry) {
    if (error.domain() == TRDownloadMapTileErrorDomain) {
        switch (error.code()) {
        case TRDownloadMapTileErrorInvalidImage:
            return FetchFailure::NotAnImage;
        case TRDownloadMapTileErrorWaitTimeOut:
        case TRDownloadMapTileErrorIssuedRequest:
        case TRDownloadMapTileErrorIssuedServer:
            return FetchFailure::Skippable;
        case TRDownloadMapTileErrorNotFound:
            return FetchFailure::Neither;
        default:
            return FetchFailure::Pause;
        }
    }
    if (error.domain() == net::URLErrorDomain && error.code() == net::URLErrorTimedOut)
        return firstTry ? FetchFailure::Retry : FetchFailure::Skippable;
    return FetchFailure::Pause;
}

// A tile the tile store could not take.
KSError coreDataError() {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRDownloadMapManagerErrorDomain, TRDownloadMapManagerErrorCoreData,
        platform::Bundle::main()->localizedStringForKeyValueTable("DownloadMap_Error_Core_Data",
                                                                  std::nullopt),
        std::nullopt);
}

uint64_t workingCategoryID() {
    std::shared_ptr<TRUserCategory> working = TRConfigurationsDAO::sharedDAO().workingCategory();
    return working ? working->itemID() : TRUserCategoryIDUserRoot;
}

} // namespace

void TRTiledMapDownloadManager::runTilesOfMap(const MapRef& map) {
    KSScreenAlwaysOnManager::enableForReason(screenAlwaysOnReason);
    auto run = std::make_shared<Run>();
    run->map = map;
    run->dao = map->downloadDAO();
    std::vector<TRTilePath> inFlight;
    if (run->dao) {
        inFlight = run->dao->allDownloadingTilePaths();
        TRTiledMapDownloadInfo info = run->dao->downloadInfo();
        std::weak_ptr<TRTiledMapDownloadManager> weak = weak_from_this();
        run->progress = KSProgressCounter::counterWithTotalCountOnProgress(
            uint64_t(std::max<int64_t>(info.expectedTilesCount, 0)), [weak, map](float) {
                KSDispatchAsyncOnMainThread([weak, map] {
                    if (auto self = weak.lock())
                        self->notifyProgressChangeForMap(map);
                });
            });
        if (run->progress)
            run->progress->increaseToCount(uint64_t(std::clamp<int64_t>(
                info.downloadedTilesCount, 0, std::max<int64_t>(info.expectedTilesCount, 0))));
    }
    quitInEnumeration_.store(false);
    std::shared_ptr<TRTiledMapDownloadManager> self = shared_from_this();
    if (run->dao) {
        size_t handedOut = 0;
        map->enumerateTilePathsUsingBlockWithDownloadingTilePathsQuit(
            [&](const TRTilePath& path) {
                // The walk starts with the tiles an earlier run left in
                // flight. They are in the table already; recording them again
                // would move them behind the last one, and a pause before all
                // were handed out would make the next run take an earlier
                // tile for the last and walk the region again from there.
                bool recorded = handedOut++ < inFlight.size();
                // In flight before anything else: a stop here, a crash or a
                // restart finds the tile again first.
                KSError recordError;
                if (!recorded && !run->dao->addDownloadingTilePath(path, &recordError)) {
                    // Handed out unrecorded, a pause would leave it neither
                    // in flight nor settled, and the resume would walk past
                    // it: the run pauses before it instead.
                    quitInEnumeration_.store(true);
                    std::lock_guard lock(tileMutex_);
                    if (status() != TRTiledMapDownloadManagerStatusDownloading)
                        return;
                    KSLogError("Error when access download DAO %@", recordError);
                    setLastNetworkError(coreDataError());
                    pauseDownloading();
                    return;
                }
                if (status() != TRTiledMapDownloadManagerStatusDownloading) {
                    quitInEnumeration_.store(true);
                    return;
                }
                run->slots.acquire();
                if (status() != TRTiledMapDownloadManagerStatusDownloading) {
                    run->slots.release();
                    quitInEnumeration_.store(true);
                    return;
                }
                operationQueue_->addOperationWithBlock([self, run, path] {
                    self->downloadTileOfRun(*run, path);
                    run->slots.release();
                });
            },
            inFlight, &quitInEnumeration_);
    }
    operationQueue_->waitUntilAllOperationsAreFinished();
    KSScreenAlwaysOnManager::disableForReason(screenAlwaysOnReason);
    platform::DispatchQueue::main()->async([self, map] { self->endRunOfMap(map); });
}

TRTiledMapDownloadManager::FetchFailure
TRTiledMapDownloadManager::fetchTile(Run& run, const TRTilePath& path,
                                     std::optional<platform::Bytes>* data, KSError* error) {
    std::shared_ptr<TRMapOnlineTiledMap> online = run.map->onlineTiledMap();
    std::optional<net::URLRequest> request;
    if (online)
        request = online->requestForTileZoomTileXTileYTimeout(path.z, path.x, path.y,
                                                              requestTimeout_.load(), nullptr);
    FetchFailure failure = FetchFailure::None;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *error = KSError();
        *data =
            downloadMapTileWithSessionRequest(urlSession_, request, error, tileWaitSeconds_.load());
        // An answer that only claims to be a picture (a sign-in page sent
        // as "image/png") is no tile of the region: stored, it would count
        // as downloaded and draw nothing offline. Its header tells it; the
        // pixels are not decoded here, on every tile of the region.
        if (*data && !data->value().empty() &&
            !KSImageCodecHeaderOfBytes(data->value().data(), data->value().size())) {
            data->reset();
            *error = downloadMapTileErrorWithCode(TRDownloadMapTileErrorInvalidImage);
        }
        if (status() != TRTiledMapDownloadManagerStatusDownloading || !*error)
            break;
        setLastNetworkError(*error);
        failure = classify(*error, attempt == 0);
        if (failure != FetchFailure::Retry)
            break;
    }
    return failure;
}

void TRTiledMapDownloadManager::downloadTileOfRun(Run& run, const TRTilePath& path) {
    // A pause or a stop ends the operations that have not fetched yet; the
    // walker may not have seen it yet.
    if (quitInEnumeration_.load() || status() != TRTiledMapDownloadManagerStatusDownloading)
        return;
    std::optional<platform::Bytes> data;
    KSError error;
    FetchFailure failure = fetchTile(run, path, &data, &error);
    // Paused or stopped meanwhile: the tile stays in flight for the next run.
    if (status() != TRTiledMapDownloadManagerStatusDownloading)
        return;
    TRMapRect rect;
    {
        std::lock_guard lock(tileMutex_);
        settleTileOfRun(run, path, data, error, failure);
        rect = run.map->sychronizeProgressShape();
    }
    notifyDidDownloadMapRectForMap(rect, run.map);
}

void TRTiledMapDownloadManager::settleTileOfRun(Run& run, const TRTilePath& path,
                                                const std::optional<platform::Bytes>& data,
                                                const KSError& error, FetchFailure failure) {
    TRTiledMapTRTilesDAO& dao = *run.dao;
    auto advance = [&run] {
        if (run.progress)
            run.progress->increase();
    };
    if (data && !data->empty()) {
        KSError storeError;
        if (dao.insertTileDataOfPathForMap(data, path, run.map, &storeError)) {
            dao.removeDownloadingTilePath(path, nullptr);
            if (!error)
                dao.removeDownloadFailedTilePath(path, nullptr);
            advance();
        } else if (storeError) {
            // Left in flight, so the resume fetches it again first.
            KSLogError("Error when access download DAO %@", storeError);
            setLastNetworkError(coreDataError());
            pauseDownloading();
        } else if (dao.addDownloadFailedTilePath(path, nullptr) &&
                   dao.removeDownloadingTilePath(path, nullptr)) {
            advance();
        }
        return;
    }
    dao.addDownloadFailedTilePath(path, nullptr);
    bool pause = failure == FetchFailure::Pause ||
                 (failure == FetchFailure::Skippable && !skipNetworkError()) ||
                 (failure == FetchFailure::NotAnImage && pauseIfNotAnImage());
    if (pause)
        pauseDownloading();
    else if (dao.removeDownloadingTilePath(path, nullptr))
        advance();
}

void TRTiledMapDownloadManager::endRunOfMap(const MapRef& map) {
    bool dropped = false;
    switch (status()) {
    case TRTiledMapDownloadManagerStatusDownloading: {
        map->setDownloadStatus(TRMapDownloadStatusFinished);
        map->sychronizeProgressShape();
        uint64_t working = workingCategoryID();
        TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
            KSError error;
            if (!dao.updateDownloadStatusOfTiledMapID(TRMapDownloadStatusFinished, map->itemID(),
                                                      &error))
                KSLogError("Can not save the download status of map %lu: %@", map->itemID(), error);
            dao.updateItemOfIDParentCategoryID(map->itemID(), working);
        });
        status_.store(TRTiledMapDownloadManagerStatusAllSettled);
        break;
    }
    case TRTiledMapDownloadManagerStatusPausing:
        status_.store(TRTiledMapDownloadManagerStatusPrepared);
        break;
    case TRTiledMapDownloadManagerStatusPausingForConnection:
        status_.store(TRTiledMapDownloadManagerStatusWaitingConnection);
        break;
    case TRTiledMapDownloadManagerStatusStopping:
        // A tile that paused the run just before the stop can save "paused"
        // after the stop saved "stopped"; with the tiles drained the stop
        // has the last word, or the next start would resume the map.
        storeDownloadStatusOfMap(TRMapDownloadStatusStopped, map);
        status_.store(TRTiledMapDownloadManagerStatusNoMap);
        dropped = true;
        break;
    case TRTiledMapDownloadManagerStatusStoppingAndDeleting:
        status_.store(TRTiledMapDownloadManagerStatusNoMap);
        deleteMap(map);
        dropped = true;
        break;
    default:
        KSLogError("Download end with invalid status %ld", int64_t(status()));
        break;
    }
    if (dropped)
        setCurrentMap(nullptr);
    notifyStatusChangeForMap(currentDownloadingMap());
}
