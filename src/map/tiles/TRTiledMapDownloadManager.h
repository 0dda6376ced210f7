#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/net/URLSession.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// Errors of fetching one tile.
inline constexpr const char* TRDownloadMapTileErrorDomain = "TRDownloadMapTileError";

enum : int64_t {
    TRDownloadMapTileErrorInvalidSession = 1,
    TRDownloadMapTileErrorInvalidRequest = 2,
    TRDownloadMapTileErrorInvalidResponse = 3,
    TRDownloadMapTileErrorInvalidImage = 4,
    TRDownloadMapTileErrorWaitTimeOut = 5,
    TRDownloadMapTileErrorNotFound = 6,
    TRDownloadMapTileErrorIssuedRequest = 7, // 400-499 other than 404
    TRDownloadMapTileErrorIssuedServer = 8,  // 500-699
};

inline constexpr const char* TRDownloadMapManagerErrorDomain = "TRDownloadMapManagerError";
// A fetched tile could not be written to the tile store.
inline constexpr int64_t TRDownloadMapManagerErrorCoreData = 0;

// What the download manager is doing.
enum TRTiledMapDownloadManagerStatus : int32_t {
    TRTiledMapDownloadManagerStatusNoMap = 0,
    TRTiledMapDownloadManagerStatusAllSettled = 1, // waiting for the user to finish
    TRTiledMapDownloadManagerStatusPrepared = 2,   // or paused
    TRTiledMapDownloadManagerStatusWaitingConnection = 3,
    TRTiledMapDownloadManagerStatusDownloading = 4,
    TRTiledMapDownloadManagerStatusPausing = 5, // tile work still running
    TRTiledMapDownloadManagerStatusPausingForConnection = 6,
    TRTiledMapDownloadManagerStatusStopping = 7,
    TRTiledMapDownloadManagerStatusStoppingAndDeleting = 8,
};

class TRTiledMapDownloadCondition;
class TRTiledMapDownloadManager;
class TRUserDownloadTiledMap;
class KSNetworkReachabilityObserver;

// Who hears of a download. Status and progress notices come on the main
// thread; did-download comes on the tile operation's thread. The optional
// operations do nothing unless overridden.
class TRTiledMapDownloadManagerObserver {
public:
    using MapRef = std::shared_ptr<TRUserDownloadTiledMap>;
    virtual ~TRTiledMapDownloadManagerObserver() = default;
    virtual void
    tiledMapDownloadManagerTiledMapDidChangeProgress(TRTiledMapDownloadManager& manager,
                                                     const MapRef& map) = 0;
    virtual void
    tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(TRTiledMapDownloadManager& manager,
                                                          const MapRef& map) = 0;
    // The current map, or none once it was dropped.
    virtual void tiledMapDownloadManagerTiledMapDidChangeStatus(TRTiledMapDownloadManager& manager,
                                                                const MapRef& map) = 0;
    virtual void tiledMapDownloadManagerWillStopDownloadingMap(TRTiledMapDownloadManager&,
                                                               const MapRef&) {}
    virtual void tiledMapDownloadManagerDidDownloadMapAtRect(TRTiledMapDownloadManager&,
                                                             const MapRef&, const TRMapRect&) {}
};

// Downloads the tiles of an online map over a region into a download map
// (a tile store of our own), one region at a time: a walker on a global
// queue hands tiles to an operation queue and never has more than
// maxOutstandingTiles unsettled; the in-flight table of the tile store lets
// a pause, a lost connection or a restart lose no tile. Control operations,
// status changes and status notices belong to the main thread; the status,
// the quit flag, the options and the last error are read by the walker and
// the tile operations as well, so they are atomics or sit under a lock.
class TRTiledMapDownloadManager : public std::enable_shared_from_this<TRTiledMapDownloadManager> {
public:
    using MapRef = std::shared_ptr<TRUserDownloadTiledMap>;
    using Observer = TRTiledMapDownloadManagerObserver;

    static constexpr double defaultTileWaitSeconds = 20;
    // No tile is anywhere near this; a server sending more is cut off
    // rather than filling memory.
    static constexpr uint64_t maximumTileBodyLength = 32u << 20;
    static constexpr double defaultRequestTimeout = 8;
    static constexpr int64_t maxOutstandingTiles = 10;
    // The screen stays awake for this reason while tiles are fetched.
    static constexpr int64_t screenAlwaysOnReason = 5;

    // The process-wide instance, made on first use; it observes the
    // shared network reachability from then on.
    static std::shared_ptr<TRTiledMapDownloadManager> sharedManager();
    // Test support only: forgets the shared instance (it stops hearing of
    // the network), so the next sharedManager() makes a new one, as a new
    // start of the program would. A run still going keeps the old instance
    // alive until it has ended.
    static void resetSharedManagerForTesting();

    ~TRTiledMapDownloadManager();
    TRTiledMapDownloadManager(const TRTiledMapDownloadManager&) = delete;
    TRTiledMapDownloadManager& operator=(const TRTiledMapDownloadManager&) = delete;

    // ---- Condition and state ----

    const std::shared_ptr<TRTiledMapDownloadCondition>& preparingCondition() const {
        return preparingCondition_;
    }
    MapRef currentDownloadingMap() const;
    int32_t status() const { return status_.load(); }
    // No error until a tile operation met one.
    KSError lastNetworkError() const;
    bool pauseIfNotAnImage() const { return pauseIfNotAnImage_.load(); }
    void setPauseIfNotAnImage(bool pause) { pauseIfNotAnImage_.store(pause); }
    bool skipNetworkError() const { return skipNetworkError_.load(); }
    void setSkipNetworkError(bool skip) { skipNetworkError_.store(skip); }

    bool canChangeCurrentMapNow() const;
    bool canStartNow() const;
    bool canPauseNow() const;
    bool canStopAndClearNow() const;
    bool canFinishNow() const;
    bool canDone() const;
    bool isDownloading() const;
    bool isWaitingConnection() const;

    // How many tiles are fetched at once.
    int64_t maxConcurrentOperationCount() const;
    // Test support: shorter waits than the request time-out and the wait
    // for an answer the program uses.
    void setRequestTimeoutTileWaitSeconds(double requestTimeout, double tileWaitSeconds);

    // ---- Map selection ----

    void setCurrentDownloadingMap(const MapRef& map);
    bool setCurrentDownloadingMapFromPreparingCondition();
    void setCurrentDownloadingMapFromDB();

    // ---- Control (main thread) ----

    // YES when tile work was started.
    bool startDownloading();
    void pauseDownloading();
    void pauseDownloadingForConnection();
    void stopAndClearDownloading(bool clear);
    void doneDownloadingAndShowOnMap(bool show);

    // ---- Observers (not owned; adding one twice keeps one entry) ----

    void addDownloadObserver(const std::shared_ptr<Observer>& observer);
    // Takes the plain pointer so an observer can remove itself while it
    // goes away.
    void removeDownloadObserver(const Observer* observer);
    void notifyStatusChangeForMap(const MapRef& map);
    void notifyProgressChangeForMap(const MapRef& map);
    void notifyFailedCountIncreaseForMap(const MapRef& map);
    void notifyDidDownloadMapRectForMap(const TRMapRect& rect, const MapRef& map);
    void notifyWillStopDownloadingForMap(const MapRef& map);

    // ---- Environment ----

    void settingUseWiFiOnlyDidChange();
    void settingMaxConcurrentCountDidChange();
    void networkReachabilityStatusChanged(int32_t status);
    void networkStatusOrSettingDidChange();

    // ---- Fetching one tile ----

    // Fetches one tile over HTTP(S) and waits at most `waitSeconds` for the
    // answer (a transfer still running then is cancelled). Answers the bytes
    // of an image: the MIME type starts with "image" or the bytes start like
    // an image file. Errors of "TRDownloadMapTileError": 1 no session, 2 no
    // request, 3 no response, 4 not an image, 5 no answer in time, 6 status
    // 404, 7 other 4xx, 8 5xx and 6xx; the session's own error when the
    // transfer failed. Statuses outside 200-299 and 400-699, and an empty
    // body, give neither bytes nor an error. URLs of other schemes than
    // http and https are not fetched (URL error "unsupported URL").
    static std::optional<platform::Bytes>
    downloadMapTileWithSessionRequest(const std::shared_ptr<net::URLSession>& session,
                                      const std::optional<net::URLRequest>& request, KSError* error,
                                      double waitSeconds = defaultTileWaitSeconds);

    // The error of a code, with the localised text of its key (codes 7 and
    // 8 are made by the fetch with their status).
    static KSError downloadMapTileErrorWithCode(int64_t code);

    // How a failed fetch bears on the run (defined with the run).
    enum class FetchFailure;

private:
    struct Run;

    TRTiledMapDownloadManager();
    void startObservingNetwork();
    void stopObservingNetwork();

    std::vector<std::shared_ptr<Observer>> liveObservers();
    void setCurrentMap(MapRef map);
    void setLastNetworkError(const KSError& error);
    // Whether the network is unusable for downloading now.
    bool evaluateDisconnected();
    int64_t concurrencyOfSetting() const;
    // Sets the map's saved download status when it differs.
    static void saveDownloadStatusOfMap(int32_t downloadStatus, const MapRef& map);
    // Sets and saves it whatever it was.
    static void storeDownloadStatusOfMap(int32_t downloadStatus, const MapRef& map);
    // A status notice from any thread, delivered on the main thread.
    void postStatusChangeForMap(const MapRef& map);

    // The run (TRTiledMapDownloadRun.cpp).
    void runTilesOfMap(const MapRef& map);
    void downloadTileOfRun(Run& run, const TRTilePath& path);
    FetchFailure fetchTile(Run& run, const TRTilePath& path, std::optional<platform::Bytes>* data,
                           KSError* error);
    void settleTileOfRun(Run& run, const TRTilePath& path,
                         const std::optional<platform::Bytes>& data, const KSError& error,
                         FetchFailure failure);
    void endRunOfMap(const MapRef& map);
    static void deleteMap(const MapRef& map);

    std::atomic<int32_t> status_{TRTiledMapDownloadManagerStatusNoMap};
    std::atomic<bool> quitInEnumeration_{false};
    std::atomic<bool> pauseIfNotAnImage_{true};
    std::atomic<bool> skipNetworkError_{false};
    std::atomic<bool> disconnected_{false};
    std::atomic<double> requestTimeout_{defaultRequestTimeout};
    std::atomic<double> tileWaitSeconds_{defaultTileWaitSeconds};

    mutable std::mutex stateMutex_; // the current map and the last error
    MapRef currentDownloadingMap_;
    KSError lastNetworkError_;

    // The manager's lock: the tile operations' store updates and their
    // pause decisions.
    std::mutex tileMutex_;

    std::mutex observersMutex_;
    std::vector<std::weak_ptr<Observer>> observers_;

    const std::shared_ptr<TRTiledMapDownloadCondition> preparingCondition_;
    std::shared_ptr<platform::OperationQueue> operationQueue_;
    std::shared_ptr<net::URLSession> urlSession_;
    std::shared_ptr<KSNetworkReachabilityObserver> reachabilityListener_;
};

// The short text of an HTTP status ("not found" for 404); nothing for a
// status without one.
std::optional<std::string> TRLocalizedStringForHTTPStatusCode(int64_t statusCode);
