/*
 * Keeps the state machine of a tile download, fetches single tiles and tells observers of changes.
 * A map becomes current through setCurrentDownloadingMap, which leaves the status at Prepared;
 * startDownloading then checks the network and queues the run. Pausing and stopping move the
 * status on, and a stop during a run leaves dropping the map to the run's end. Reachability and
 * Wi-Fi-only changes enter through networkStatusOrSettingDidChange, which pauses or restarts the
 * download. The status is atomic, while the current map, the last error and the observer list sit
 * under mutexes that are released before observers are called.
 */
#include "map/tiles/TRTiledMapDownloadManager.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSNetworkReachability.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSURLExtension.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

std::string localizedText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Null for a code without a text of its own, so callers must test the result or pass only codes
// listed here.
const char* keyOfCode(int64_t code) {
    switch (code) {
    case TRDownloadMapTileErrorInvalidSession:
        return "DownloadMapTile_Error_Invalid_Session";
    case TRDownloadMapTileErrorInvalidRequest:
        return "DownloadMapTile_Error_Invalid_Request";
    case TRDownloadMapTileErrorInvalidResponse:
        return "DownloadMapTile_Error_Invalid_Response";
    case TRDownloadMapTileErrorInvalidImage:
        return "DownloadMapTile_Error_Invalid_Image";
    case TRDownloadMapTileErrorWaitTimeOut:
        return "DownloadMapTile_Error_WaitTimeOut";
    case TRDownloadMapTileErrorNotFound:
        return "DownloadMapTile_Error_404_NoFound";
    case TRDownloadMapTileErrorIssuedRequest:
        return "DownloadMapTile_Error_Issued_Request";
    case TRDownloadMapTileErrorIssuedServer:
        return "DownloadMapTile_Error_Issued_Server";
    default:
        return nullptr;
    }
}

KSError errorWithDescription(int64_t code, std::string description) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRDownloadMapTileErrorDomain, code, std::move(description), std::nullopt);
}

// "[403] forbidden": the status with its text, or the code's own text when
// the status has none.
KSError statusError(int64_t code, int64_t status) {
    // The fallback text is looked up even when the status has a text, so the code must be one that
    // keyOfCode knows. Status 418 is not in the table and takes the fallback.
    std::string text =
        TRLocalizedStringForHTTPStatusCode(status).value_or(localizedText(keyOfCode(code)));
    return errorWithDescription(code, KSFormat("[%d] %@", status, text));
}

// What the completion handler hands to the waiting fetch; shared, so a
// completion after the wait has given up finds it still alive.
struct FetchResult {
    std::mutex mutex;
    std::condition_variable arrived;
    // Set under the mutex before the notify. It lets a wait that begins after the answer came
    // return at once, and makes a spurious wake-up go back to sleep.
    bool done = false;
    std::shared_ptr<const platform::Bytes> data;
    net::URLResponseRef response;
    KSError error;
};

// Sorts an answer in a fixed order: transfer error, missing response, status, empty body, image
// check. Where it returns nothing without an error, the caller's error is left untouched, so it
// should be empty beforehand. The caller holds the result's mutex.
std::optional<platform::Bytes> tileOfAnswer(const FetchResult& result, KSError* error) {
    if (result.error) {
        KSSetError(error, result.error);
        return std::nullopt;
    }
    if (!result.response) {
        KSSetError(error, TRTiledMapDownloadManager::downloadMapTileErrorWithCode(
                              TRDownloadMapTileErrorInvalidResponse));
        return std::nullopt;
    }
    int64_t status = result.response->statusCode();
    if (status < 200 || status > 299) {
        // 404 is tested first because it also lies in the 4xx range. A 403 becomes the request
        // error, a 503 or 650 the server error, and a 304 falls through all three tests and
        // returns no bytes and no error.
        if (status == 404)
            KSSetError(error, TRTiledMapDownloadManager::downloadMapTileErrorWithCode(
                                  TRDownloadMapTileErrorNotFound));
        else if (status >= 400 && status < 500)
            KSSetError(error, statusError(TRDownloadMapTileErrorIssuedRequest, status));
        else if (status >= 500 && status < 700)
            KSSetError(error, statusError(TRDownloadMapTileErrorIssuedServer, status));
        return std::nullopt;
    }
    if (!result.data || result.data->empty())
        return std::nullopt;
    auto mime = result.response->MIMEType();
    // The bytes are examined only when the MIME type does not settle it, so a tile sent as
    // "application/octet-stream" still passes if its data is recognised as an image.
    bool image = (mime && mime->starts_with("image")) ||
                 KSImageFileExtensionOfData(result.data.get(), false, std::nullopt).has_value();
    if (!image) {
        KSSetError(error, TRTiledMapDownloadManager::downloadMapTileErrorWithCode(
                              TRDownloadMapTileErrorInvalidImage));
        return std::nullopt;
    }
    // The body is shared and const, so the caller gets its own copy of the bytes.
    return *result.data;
}

} // namespace

KSError TRTiledMapDownloadManager::downloadMapTileErrorWithCode(int64_t code) {
    const char* key = keyOfCode(code);
    // An unknown code still gives an error in the tile domain, with an empty description.
    return errorWithDescription(code, key ? localizedText(key) : std::string());
}

// Turns an asynchronous transfer into a blocking call: the completion handler fills a shared
// result and the calling thread sleeps until it arrives or the time is up. It must therefore not
// run on a thread that has to stay responsive.
std::optional<platform::Bytes> TRTiledMapDownloadManager::downloadMapTileWithSessionRequest(
    const std::shared_ptr<net::URLSession>& session, const std::optional<net::URLRequest>& request,
    KSError* error, double waitSeconds) {
    if (!session) {
        KSSetError(error, downloadMapTileErrorWithCode(TRDownloadMapTileErrorInvalidSession));
        return std::nullopt;
    }
    if (!request) {
        KSSetError(error, downloadMapTileErrorWithCode(TRDownloadMapTileErrorInvalidRequest));
        return std::nullopt;
    }
    // Tested before a task exists, so a refused URL starts no transfer. The error carries the URL
    // in its user info, in the form of the URL loading errors.
    if (!KSURL::isWebURL(request->url())) {
        KSError refused = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            net::URLErrorDomain, net::URLErrorUnsupportedURL, "unsupported URL", std::nullopt);
        refused.setUserInfoValue(net::URLErrorFailingURLStringKey, request->url());
        KSSetError(error, refused);
        return std::nullopt;
    }
    // The handler captures this pointer by value and so co-owns the result; a reference to a local
    // would dangle once the wait times out and this method returns.
    auto result = std::make_shared<FetchResult>();
    auto task = session->dataTaskWithRequestCompletionHandler(
        *request, [result](std::shared_ptr<const platform::Bytes> data,
                           net::URLResponseRef response, const KSError& failure) {
            std::lock_guard guard(result->mutex);
            result->data = std::move(data);
            result->response = std::move(response);
            result->error = failure;
            result->done = true;
            result->arrived.notify_all();
        });
    if (!task) { // the session was invalidated
        KSSetError(error, downloadMapTileErrorWithCode(TRDownloadMapTileErrorInvalidSession));
        return std::nullopt;
    }
    task->resume();
    // The answer may come between resume and this lock. That is harmless, as the wait tests done
    // before it sleeps.
    std::unique_lock lock(result->mutex);
    if (!result->arrived.wait_until(lock, platform::steadyDeadlineAfter(waitSeconds),
                                    [&] { return result->done; })) {
        // Unlocked before the cancel so that a completion set off by it can take the mutex.
        // Whatever it stores then is no longer read.
        lock.unlock();
        KSLogError("Wait resource timeout for %@", request->url());
        // Nobody waits for this transfer any more: stop it rather than let
        // it hold a connection and a worker.
        task->cancel();
        KSSetError(error, downloadMapTileErrorWithCode(TRDownloadMapTileErrorWaitTimeOut));
        return std::nullopt;
    }
    // The lock is still held here, so the result cannot change while it is judged.
    return tileOfAnswer(*result, error);
}

std::optional<std::string> TRLocalizedStringForHTTPStatusCode(int64_t statusCode) {
    static const std::pair<int64_t, const char*> texts[] = {
        {100, "continue"},
        {101, "switching protocols"},
        {200, "no error"},
        {201, "created"},
        {202, "accepted"},
        {203, "non-authoritative information"},
        {204, "no content"},
        {205, "reset content"},
        {206, "partial content"},
        {300, "multiple choices"},
        {301, "moved permanently"},
        {302, "found"},
        {303, "see other"},
        {304, "not modified"},
        {305, "needs proxy"},
        {307, "temporarily redirected"},
        {308, "permanently redirected"},
        {400, "bad request"},
        {401, "unauthorized"},
        {402, "payment required"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {406, "unacceptable"},
        {407, "proxy authentication required"},
        {408, "request timed out"},
        {409, "conflict"},
        {410, "no longer exists"},
        {411, "length required"},
        {412, "precondition failed"},
        {413, "request too large"},
        {414, "requested URL too long"},
        {415, "unsupported media type"},
        {416, "requested range not satisfiable"},
        {417, "expectation failed"},
        {429, "too many requests"},
        {500, "internal server error"},
        {501, "unimplemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timed out"},
        {505, "unsupported version"},
    };
    // A plain scan is enough for so short a table. Statuses missing from it, such as 306 or 418,
    // give nothing, and statusError then falls back to the text of its code.
    for (const auto& [status, text] : texts)
        if (status == statusCode)
            return std::string(text);
    return std::nullopt;
}

// ---- The manager ----

namespace {

// Holds the manager weakly: the reachability monitor keeps its observers.
class ReachabilityListener : public KSNetworkReachabilityObserver {
public:
    // The manager owns this listener, so a strong pointer back would form a cycle and the manager
    // would never be destroyed.
    explicit ReachabilityListener(std::weak_ptr<TRTiledMapDownloadManager> manager)
        : manager_(std::move(manager)) {}
    // The locked pointer keeps the manager alive for the length of the call; a notice that comes
    // after its end is dropped.
    void networkReachabilityStatusChanged(int32_t status) override {
        if (auto manager = manager_.lock())
            manager->networkReachabilityStatusChanged(status);
    }

private:
    std::weak_ptr<TRTiledMapDownloadManager> manager_;
};

// Allocated and never destroyed like the slot it guards, so it can still be locked while other
// static objects are torn down at exit.
std::mutex& sharedManagerMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Allocated once and never destroyed; a test reset replaces what it holds.
std::shared_ptr<TRTiledMapDownloadManager>& sharedManagerSlot() {
    static auto* slot = new std::shared_ptr<TRTiledMapDownloadManager>;
    return *slot;
}

bool isStatusIn(int32_t status, std::initializer_list<int32_t> statuses) {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

} // namespace

// Creation happens under the mutex, so two threads asking at once get the same instance.
std::shared_ptr<TRTiledMapDownloadManager> TRTiledMapDownloadManager::sharedManager() {
    std::lock_guard lock(sharedManagerMutex());
    std::shared_ptr<TRTiledMapDownloadManager>& slot = sharedManagerSlot();
    if (!slot) {
        slot.reset(new TRTiledMapDownloadManager);
        // Has to follow the reset of the slot: weak_from_this yields an empty pointer until a
        // shared_ptr owns the object, which is why the constructor does not do it.
        slot->startObservingNetwork();
        slot->setCurrentDownloadingMap(nullptr);
    }
    return slot;
}

void TRTiledMapDownloadManager::resetSharedManagerForTesting() {
    std::shared_ptr<TRTiledMapDownloadManager> old;
    {
        std::lock_guard lock(sharedManagerMutex());
        // Only the move happens under the mutex. If this was the last reference, the old manager
        // is destroyed after the lock is gone, and its destructor may take its time ending the
        // session.
        old = std::move(sharedManagerSlot());
    }
    if (old)
        old->stopObservingNetwork();
}

TRTiledMapDownloadManager::TRTiledMapDownloadManager()
    : preparingCondition_(std::make_shared<TRTiledMapDownloadCondition>()) {
    // The setting is read once here; later changes reach the queue through
    // settingMaxConcurrentCountDidChange.
    operationQueue_ =
        platform::OperationQueue::create("com.kesora.tiledmap.download", concurrencyOfSetting());
    net::URLSessionConfiguration configuration =
        net::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.timeoutIntervalForRequest = defaultRequestTimeout;
    // Tiles are asked for from the server and not answered out of the local URL cache.
    configuration.requestCachePolicy = net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData;
    configuration.maximumBodyLength = maximumTileBodyLength;
    urlSession_ = net::URLSession::sessionWithConfigurationDelegateQueue(configuration, nullptr);
}

// A queued run holds a strong reference, so this cannot happen before that run has returned.
// Cancelling the session ends the transfers it still has.
TRTiledMapDownloadManager::~TRTiledMapDownloadManager() {
    stopObservingNetwork();
    if (urlSession_)
        urlSession_->invalidateAndCancel();
}

void TRTiledMapDownloadManager::startObservingNetwork() {
    reachabilityListener_ = std::make_shared<ReachabilityListener>(weak_from_this());
    KSNetworkReachability::addObserver(reachabilityListener_);
}

// Can be called twice: the test reset calls it and the destructor calls it again, when the
// listener is already gone.
void TRTiledMapDownloadManager::stopObservingNetwork() {
    if (!reachabilityListener_)
        return;
    KSNetworkReachability::removeObserver(reachabilityListener_);
    reachabilityListener_.reset();
}

// ---- State ----

TRTiledMapDownloadManager::MapRef TRTiledMapDownloadManager::currentDownloadingMap() const {
    std::lock_guard lock(stateMutex_);
    // Returns a strong reference, so a caller can go on using the map even if it stops being the
    // current one meanwhile.
    return currentDownloadingMap_;
}

// Swaps the pointer only. Status, saved download status and notices are up to the caller, who has
// to keep them in step.
void TRTiledMapDownloadManager::setCurrentMap(MapRef map) {
    std::lock_guard lock(stateMutex_);
    currentDownloadingMap_ = std::move(map);
}

KSError TRTiledMapDownloadManager::lastNetworkError() const {
    std::lock_guard lock(stateMutex_);
    return lastNetworkError_;
}

void TRTiledMapDownloadManager::setLastNetworkError(const KSError& error) {
    std::lock_guard lock(stateMutex_);
    lastNetworkError_ = error;
}

// This and the following tests read the status once. A tile operation may change it right
// afterwards, so the control methods check again or use an atomic exchange.
bool TRTiledMapDownloadManager::canChangeCurrentMapNow() const {
    return status() == TRTiledMapDownloadManagerStatusNoMap;
}
// Prepared also stands for a paused map, so this covers resuming as well as the first start.
bool TRTiledMapDownloadManager::canStartNow() const {
    return isStatusIn(status(), {TRTiledMapDownloadManagerStatusPrepared,
                                 TRTiledMapDownloadManagerStatusWaitingConnection});
}
bool TRTiledMapDownloadManager::canPauseNow() const {
    return isStatusIn(status(), {TRTiledMapDownloadManagerStatusWaitingConnection,
                                 TRTiledMapDownloadManagerStatusDownloading});
}
bool TRTiledMapDownloadManager::canStopAndClearNow() const {
    int32_t s = status();
    // Relies on the numeric order of the enum: 2 to 6 cover Prepared, WaitingConnection,
    // Downloading, Pausing and PausingForConnection, leaving out NoMap, AllSettled and the two
    // stopping states. A new status must be numbered with this range in mind.
    return s >= TRTiledMapDownloadManagerStatusPrepared &&
           s <= TRTiledMapDownloadManagerStatusPausingForConnection;
}
bool TRTiledMapDownloadManager::canFinishNow() const {
    return status() == TRTiledMapDownloadManagerStatusAllSettled;
}
bool TRTiledMapDownloadManager::canDone() const {
    return canFinishNow();
}
bool TRTiledMapDownloadManager::isDownloading() const {
    return status() == TRTiledMapDownloadManagerStatusDownloading;
}
bool TRTiledMapDownloadManager::isWaitingConnection() const {
    return status() == TRTiledMapDownloadManagerStatusWaitingConnection;
}

int64_t TRTiledMapDownloadManager::concurrencyOfSetting() const {
    int64_t count = TRSettingsDAO::sharedDAO().downloadTiledMapMaxConcurrentCount();
    // The queue gets at least one slot: a setting of 0 or -3 gives 1, a setting of 4 gives 4.
    return count < 2 ? 1 : count;
}

int64_t TRTiledMapDownloadManager::maxConcurrentOperationCount() const {
    return operationQueue_->maxConcurrentOperationCount();
}

// The two values are stored separately, so a reader in between can see one new and one old. The
// session keeps the request time-out it was configured with in the constructor.
void TRTiledMapDownloadManager::setRequestTimeoutTileWaitSeconds(double requestTimeout,
                                                                 double tileWaitSeconds) {
    requestTimeout_.store(requestTimeout);
    tileWaitSeconds_.store(tileWaitSeconds);
}

void TRTiledMapDownloadManager::saveDownloadStatusOfMap(int32_t downloadStatus, const MapRef& map) {
    // An unchanged status costs no database write, so callers can ask for the same status
    // repeatedly.
    if (!map || map->downloadStatus() == downloadStatus)
        return;
    storeDownloadStatusOfMap(downloadStatus, map);
}

// The map must not be null. The object is changed first and keeps the new status even if writing
// the row fails, which is only logged.
void TRTiledMapDownloadManager::storeDownloadStatusOfMap(int32_t downloadStatus,
                                                         const MapRef& map) {
    map->setDownloadStatus(downloadStatus);
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        KSError error;
        if (!dao.updateDownloadStatusOfTiledMapID(downloadStatus, map->itemID(), &error))
            KSLogError("Can not save the download status of map %lu: %@", map->itemID(), error);
    });
}

bool TRTiledMapDownloadManager::evaluateDisconnected() {
    // Starts as true so that no connection, or a status not listed below, counts as disconnected.
    // A mobile connection is usable only when the Wi-Fi-only setting is off.
    bool disconnected = true;
    switch (KSNetworkReachability::currentStatus()) {
    case KSNetworkStatusReachableViaWWAN:
        disconnected = TRSettingsDAO::sharedDAO().downloadTiledMapUseWiFiOnly();
        break;
    case KSNetworkStatusReachableViaWiFi:
        disconnected = false;
        break;
    default:
        break;
    }
    // Kept in an atomic as well, so other threads can read the outcome without asking for the
    // network status and the setting again.
    disconnected_.store(disconnected);
    return disconnected;
}

// ---- Map selection ----

void TRTiledMapDownloadManager::setCurrentDownloadingMap(const MapRef& map) {
    // An item ID of 0 counts as no map. This reset comes before the checks below, which only guard
    // the choice of a real map.
    if (!map || map->itemID() == 0) {
        setCurrentMap(nullptr);
        status_.store(TRTiledMapDownloadManagerStatusNoMap);
        notifyStatusChangeForMap(map);
        return;
    }
    // A map has to be dropped before another is chosen. The pointer and the status are tested
    // separately because they are not changed in one step.
    if (currentDownloadingMap()) {
        KSLogError("Do not support replace a map for now: %ld", int64_t(status()));
        return;
    }
    if (status() != TRTiledMapDownloadManagerStatusNoMap) {
        KSLogError("Can not change current map with status: %ld", int64_t(status()));
        return;
    }
    setCurrentMap(map);
    if (!map->isReadyForDownload())
        map->prepareForDownload();
    map->sychronizeProgressShape();
    // No run is working on the map yet, so one still saved as downloading, for example from an
    // earlier start of the program, is put back to paused.
    saveDownloadStatusOfMap(TRMapDownloadStatusPaused, map);
    // Set only after the preparation, because canStartNow becomes true with this status.
    status_.store(TRTiledMapDownloadManagerStatusPrepared);
    notifyStatusChangeForMap(map);
}

bool TRTiledMapDownloadManager::setCurrentDownloadingMapFromPreparingCondition() {
    const TRTiledMapDownloadCondition& condition = *preparingCondition_;
    std::shared_ptr<TRMapOnlineTiledMap> base = condition.baseMap();
    std::shared_ptr<TRMapShape> shape = condition.edgeShape();
    KSIntegerSet levels = condition.zoomLevels();
    // Leaves the current map and status as they were, unlike a failed insert below, which resets
    // to no map.
    if (!base || !shape || levels.isEmpty()) {
        KSLogError("Not enough condition to start downloading");
        return false;
    }
    MapRef map =
        TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(base, shape, &levels);
    bool added = false;
    // A write transaction: the map's rows, its hidden source and its file
    // go in together or not at all.
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
        // A map that could not be created skips the insert. The block's result decides whether the
        // transaction is kept, and the captured flag carries it out to this method.
        added = map && dao.addItemToParentOfID(map, TRUserCategoryIDDownloading, error);
        return added;
    });
    if (!added) {
        setCurrentDownloadingMap(nullptr);
        return false;
    }
    setCurrentDownloadingMap(map);
    return true;
}

void TRTiledMapDownloadManager::setCurrentDownloadingMapFromDB() {
    MapRef map;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { map = dao.downloadingMapInProgress(); });
    // Without a download in progress the map is still null here, which sets the status to NoMap
    // and tells the observers.
    setCurrentDownloadingMap(map);
}

// ---- Control ----

bool TRTiledMapDownloadManager::startDownloading() {
    // Refuses a second start while a run is going or still draining: a map in Pausing has to reach
    // Prepared before it can start again.
    if (!canStartNow()) {
        KSLogError("Can not start with status %ld.", int64_t(status()));
        return false;
    }
    MapRef map = currentDownloadingMap();
    if (!map)
        return false;
    if (!map->isReadyForDownload()) {
        KSLogError("Map is not prepared for downloading.");
        return false;
    }
    // Returns false but does not give up: in WaitingConnection, networkStatusOrSettingDidChange
    // calls this method again once the network can be used.
    if (evaluateDisconnected()) {
        status_.store(TRTiledMapDownloadManagerStatusWaitingConnection);
        saveDownloadStatusOfMap(TRMapDownloadStatusPaused, map);
        notifyStatusChangeForMap(map);
        return false;
    }
    // Cleared so that an error read later comes from this run and not from the one before.
    setLastNetworkError(KSError());
    // Changed before the run is queued, so the run cannot begin while the status is still Prepared
    // or WaitingConnection.
    status_.store(TRTiledMapDownloadManagerStatusDownloading);
    notifyStatusChangeForMap(map);
    saveDownloadStatusOfMap(TRMapDownloadStatusDownloading, map);
    // The task owns the manager and the map until the run returns, even if the shared instance is
    // reset or the map is dropped meanwhile.
    std::shared_ptr<TRTiledMapDownloadManager> self = shared_from_this();
    platform::DispatchQueue::global(platform::QueuePriority::Default)->async([self, map] {
        self->runTilesOfMap(map);
    });
    return true;
}

// The notice arrives later, so the status an observer then reads from the manager may already be a
// newer one.
void TRTiledMapDownloadManager::postStatusChangeForMap(const MapRef& map) {
    std::shared_ptr<TRTiledMapDownloadManager> self = shared_from_this();
    KSDispatchAsyncOnMainThread([self, map] { self->notifyStatusChangeForMap(map); });
}

void TRTiledMapDownloadManager::pauseDownloading() {
    MapRef map = currentDownloadingMap();
    if (!map)
        return;
    // Tile operations pause as well, so the change is made atomically.
    int32_t current = status();
    // A failed exchange loads the actual status into current, and the loop decides anew. If
    // Downloading was read but a stop sets Stopping first, the exchange fails, the next pass sees
    // Stopping and returns without touching the saved status.
    while (true) {
        // WaitingConnection has no run to drain and goes straight to Prepared. Downloading has
        // tiles under way and goes to Pausing first. A pause for the connection turns into a plain
        // Pausing, because the user's pause must not end by itself when the network returns.
        int32_t next = current;
        if (current == TRTiledMapDownloadManagerStatusWaitingConnection)
            next = TRTiledMapDownloadManagerStatusPrepared;
        else if (current == TRTiledMapDownloadManagerStatusDownloading ||
                 current == TRTiledMapDownloadManagerStatusPausingForConnection)
            next = TRTiledMapDownloadManagerStatusPausing;
        // A stop owns the map's saved status: a tile failing while the run
        // drains must not mark a stopped map as paused again.
        else if (current == TRTiledMapDownloadManagerStatusStopping ||
                 current == TRTiledMapDownloadManagerStatusStoppingAndDeleting)
            return;
        // The weak exchange may fail without cause, which the loop absorbs. An unchanged status
        // leaves the loop without a write.
        if (next == current || status_.compare_exchange_weak(current, next))
            break;
    }
    saveDownloadStatusOfMap(TRMapDownloadStatusPaused, map);
    // Posted and not called directly, because a tile operation can be the caller and status
    // notices belong on the main thread.
    postStatusChangeForMap(map);
}

void TRTiledMapDownloadManager::pauseDownloadingForConnection() {
    MapRef map = currentDownloadingMap();
    int32_t downloading = TRTiledMapDownloadManagerStatusDownloading;
    // One attempt, from Downloading only: if a pause or stop got in first, its status stands. The
    // strong exchange matters here, since without a loop a spurious failure would lose the pause.
    if (!map || !status_.compare_exchange_strong(
                    downloading, TRTiledMapDownloadManagerStatusPausingForConnection))
        return;
    saveDownloadStatusOfMap(TRMapDownloadStatusPaused, map);
    notifyStatusChangeForMap(map);
}

void TRTiledMapDownloadManager::stopAndClearDownloading(bool clear) {
    MapRef map = currentDownloadingMap();
    if (!map)
        return;
    int32_t current = status();
    // With a run going, Downloading becomes StoppingAndDeleting or Stopping depending on clear.
    // With no run, Prepared or WaitingConnection goes straight to NoMap, and this method drops the
    // map itself further down.
    while (true) {
        int32_t next = current;
        if (isStatusIn(current, {TRTiledMapDownloadManagerStatusDownloading,
                                 TRTiledMapDownloadManagerStatusPausing,
                                 TRTiledMapDownloadManagerStatusPausingForConnection}))
            next = clear ? TRTiledMapDownloadManagerStatusStoppingAndDeleting
                         : TRTiledMapDownloadManagerStatusStopping;
        else if (isStatusIn(current, {TRTiledMapDownloadManagerStatusPrepared,
                                      TRTiledMapDownloadManagerStatusWaitingConnection}))
            next = TRTiledMapDownloadManagerStatusNoMap;
        if (next == current || status_.compare_exchange_weak(current, next)) {
            // After a successful exchange current still holds the old status; the test for NoMap
            // below needs the new one.
            current = next;
            break;
        }
    }
    // Sent while the map is still current and not yet deleted, so observers can still work with
    // it.
    notifyWillStopDownloadingForMap(map);
    if (map->downloadStatus() != TRMapDownloadStatusStopped) {
        // When the map is to be deleted, changing the object is enough, as its row goes away
        // anyway. Otherwise Stopped has to be saved.
        if (clear)
            map->setDownloadStatus(TRMapDownloadStatusStopped);
        else
            saveDownloadStatusOfMap(TRMapDownloadStatusStopped, map);
    }
    if (current != TRTiledMapDownloadManagerStatusNoMap) {
        // The end of the run drops (and deletes) the map.
        notifyStatusChangeForMap(nullptr);
        return;
    }
    if (clear)
        deleteMap(map);
    setCurrentMap(nullptr);
    notifyStatusChangeForMap(nullptr);
}

// Runs in a write transaction. A failure is only logged, so the caller goes on and drops the map
// all the same.
void TRTiledMapDownloadManager::deleteMap(const MapRef& map) {
    KSError error;
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* failure) {
            return dao.deleteItem(map, failure);
        }))
        KSLogError("Can not delete the download map %lu: %@", map->itemID(), error);
}

// Works only from AllSettled and has no run to wait for, so it finishes in one go. The map stays
// in the database; only its download records are cleaned and the manager lets go of it.
void TRTiledMapDownloadManager::doneDownloadingAndShowOnMap(bool show) {
    MapRef map = currentDownloadingMap();
    if (!map || status() != TRTiledMapDownloadManagerStatusAllSettled)
        return;
    status_.store(TRTiledMapDownloadManagerStatusNoMap);
    map->cleanAllDownloadInfos();
    if (show) {
        // Set on the object and then written to the database; if the write fails, the object still
        // says shown.
        map->setShowOnMap(true);
        KSError error;
        if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* failure) {
                return dao.updateShowOnMapOfItem(true, map, failure);
            }))
            KSLogError("Can not show the downloaded map %lu: %@", map->itemID(), error);
    }
    notifyWillStopDownloadingForMap(map);
    // Dropped after the will-stop notice, so observers can still find the current map during it,
    // and before the status notice, which reports that there is none.
    setCurrentMap(nullptr);
    notifyStatusChangeForMap(nullptr);
}

// ---- Environment ----

void TRTiledMapDownloadManager::settingUseWiFiOnlyDidChange() {
    networkStatusOrSettingDidChange();
}

void TRTiledMapDownloadManager::settingMaxConcurrentCountDidChange() {
    // Applied to the existing queue, so it also takes effect on a run already going.
    operationQueue_->setMaxConcurrentOperationCount(concurrencyOfSetting());
}

// The status passed in is ignored; evaluateDisconnected asks for the current one, so a late notice
// cannot act on an outdated value.
void TRTiledMapDownloadManager::networkReachabilityStatusChanged(int32_t) {
    networkStatusOrSettingDidChange();
}

// Moving from Wi-Fi to a mobile network with Wi-Fi only set pauses a download for the connection;
// switching that setting off while in WaitingConnection starts it again. A map the user paused is
// in Prepared and is not restarted by either.
void TRTiledMapDownloadManager::networkStatusOrSettingDidChange() {
    if (!currentDownloadingMap())
        return;
    bool disconnected = evaluateDisconnected();
    int32_t current = status();
    if (current == TRTiledMapDownloadManagerStatusDownloading && disconnected)
        pauseDownloadingForConnection();
    else if (current == TRTiledMapDownloadManagerStatusWaitingConnection && !disconnected)
        startDownloading();
}

// ---- Observers ----

void TRTiledMapDownloadManager::addDownloadObserver(const std::shared_ptr<Observer>& observer) {
    if (!observer)
        return;
    std::lock_guard lock(observersMutex_);
    // Observers are held weakly and may vanish without removing themselves, so dead entries are
    // cleared on each add.
    std::erase_if(observers_, [](const std::weak_ptr<Observer>& o) { return o.expired(); });
    for (const auto& held : observers_)
        if (held.lock() == observer)
            return;
    observers_.push_back(observer);
}

void TRTiledMapDownloadManager::removeDownloadObserver(const Observer* observer) {
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [observer](const std::weak_ptr<Observer>& o) {
        auto held = o.lock();
        // An observer removing itself from its destructor can no longer be locked, so its entry
        // goes through the first test and not through the pointer comparison.
        return !held || held.get() == observer;
    });
}

// Copies the list under the lock, so callbacks run without it and may add or remove observers
// themselves. The strong references keep each observer alive through the round, and one removed
// during the round can still receive that notice.
std::vector<std::shared_ptr<TRTiledMapDownloadManagerObserver>>
TRTiledMapDownloadManager::liveObservers() {
    std::vector<std::shared_ptr<Observer>> live;
    std::lock_guard lock(observersMutex_);
    for (const auto& held : observers_)
        if (auto observer = held.lock())
            live.push_back(std::move(observer));
    return live;
}

// Calls the observers on the caller's own thread, so it must be used from the main thread; other
// threads go through postStatusChangeForMap.
void TRTiledMapDownloadManager::notifyStatusChangeForMap(const MapRef& map) {
    for (const auto& observer : liveObservers())
        observer->tiledMapDownloadManagerTiledMapDidChangeStatus(*this, map);
}

void TRTiledMapDownloadManager::notifyProgressChangeForMap(const MapRef& map) {
    for (const auto& observer : liveObservers())
        observer->tiledMapDownloadManagerTiledMapDidChangeProgress(*this, map);
}

void TRTiledMapDownloadManager::notifyFailedCountIncreaseForMap(const MapRef& map) {
    for (const auto& observer : liveObservers())
        observer->tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(*this, map);
}

// Called on the thread of the tile operation, so an observer that updates the screen has to switch
// to the main thread itself.
void TRTiledMapDownloadManager::notifyDidDownloadMapRectForMap(const TRMapRect& rect,
                                                               const MapRef& map) {
    for (const auto& observer : liveObservers())
        observer->tiledMapDownloadManagerDidDownloadMapAtRect(*this, map, rect);
}

void TRTiledMapDownloadManager::notifyWillStopDownloadingForMap(const MapRef& map) {
    for (const auto& observer : liveObservers())
        observer->tiledMapDownloadManagerWillStopDownloadingMap(*this, map);
}
