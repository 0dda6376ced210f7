#include "app/record/TRRecordCommand.h"
#include "app/options/TRCommandLineOption.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/headless/TRHeadlessService.h"
#include "app/startup/TRHomeLock.h"
#include "app/startup/TRStopSignals.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/gps/TRGPSTrackRecoveryDAO.h"
#include "location/source/TRGPSDLocationSource.h"
#include "location/source/TRLocationSource.h"
#include "location/source/TRReplayLocationSource.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/mapitems/TRSaveMapItem.h"
#include "uikit/host/TRHeadlessAlertPresenter.h"

namespace {

// The category a recorded track is saved into: the root.
constexpr uint64_t kRecordTrackCategoryID = 1;
// How long the end waits for the store's jobs (there are none to wait for).
constexpr double kRecordStopWaitSeconds = 10;

void recordPrint(std::FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
}

void recordFail(const std::string& reason) {
    recordPrint(stderr, "tervio: " + reason);
}

// A decimal port 1-65535, nothing else.
bool recordIsPort(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    return !text.empty() && failure == std::errc() && stop == end && value >= 1 && value <= 65535;
}

// "host:port" or "[v6 host]:port".
bool recordSplitHostPort(const std::string& text, std::string* host, std::string* port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string h = text.substr(0, colon);
    if (h.front() == '[') {
        if (h.size() < 3 || h.back() != ']')
            return false;
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos || h.find(']') != std::string::npos) {
        return false;
    }
    std::string p = text.substr(colon + 1);
    if (!recordIsPort(p))
        return false;
    *host = h;
    *port = p;
    return true;
}

bool recordParseSpeed(const std::string& text, double* speed) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || stop != end || !std::isfinite(value) ||
        value <= 0)
        return false;
    *speed = value;
    return true;
}

std::string recordPointText(const TRCoordinate4D& p) {
    return KSFormat("%.7f %.7f %.3f", p.latlng.latitude, p.latlng.longitude, p.timestamp);
}

// Test support: TERVIO_RECORD_STOP_AT names a step of the start or of a
// save ("restored", "session", "saved", "cleared", "recording"); the
// process ends there as a kill would, so tests reach every step at once.
void recordStopAtStepForTesting(const char* step) {
    const char* wanted = std::getenv("TERVIO_RECORD_STOP_AT");
    if (!wanted || std::string(wanted) != step)
        return;
    recordPrint(stdout, KSFormat("Stopping at %s", step));
    kill(getpid(), SIGKILL);
}

// Held by a recorder beside the home lock, which keeps every other program
// of the home out: a start refused the home can then say that a recorder
// holds it. The kernel lets the lock go when the process ends, however it
// ends.
class TRRecorderLock {
public:
    ~TRRecorderLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    static std::string path() {
        std::string folder =
            std::filesystem::path(TRGPSTrackRecoveryDAO::defaultDatabasePath()).parent_path();
        return platform::paths::join(folder, "track_recorder.lock");
    }
    bool lock(std::string* failure) {
        std::string path = TRRecorderLock::path();
        std::string folder = std::filesystem::path(path).parent_path();
        if (!KSDirectoryExistAtPath(folder))
            KSFileCreateDirectoryAtPath(folder, nullptr);
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            *failure =
                KSFormat("cannot open the recorder's lock file %@: %s", path, std::strerror(errno));
            return false;
        }
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EWOULDBLOCK)
            *failure = heldMessage();
        else
            *failure = KSFormat("cannot lock %@: %s", path, std::strerror(errno));
        return false;
    }
    // Whether a recorder holds the home, looked at without making anything.
    static bool isHeldByARecorder() {
        int fd = open(path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        return held;
    }
    static std::string heldMessage() {
        return KSFormat("another recorder is running on the home folder %@; only one can record "
                        "there at a time",
                        platform::paths::home());
    }

private:
    int fd_ = -1;
};

// The track's owner while the command runs: saves into the root category
// and prints every point the moment it is in the recovery store.
class TRRecordTrackOwner : public TRGPSTrackManagerDelegate {
public:
    bool gpsTrackManagerSavePathEditAfterSaved(TRGPSTrackManager* manager,
                                               const std::shared_ptr<TRMapTrackPath>& path,
                                               bool) override {
        std::string session = manager->recoverySessionGUID();
        recordStopAtStepForTesting("session");
        bool savedBefore = false;
        uint64_t itemID =
            TRSaveRecordedTrackOnce(path, kRecordTrackCategoryID, session, &savedBefore);
        if (itemID == 0) {
            recordFail(KSFormat("the track of %llu points could not be saved",
                                (unsigned long long)path->pointCount()));
            return false;
        }
        recordStopAtStepForTesting("saved");
        if (savedBefore)
            recordPrint(stdout, KSFormat("The track was saved before as item %llu",
                                         (unsigned long long)itemID));
        else
            recordPrint(stdout, KSFormat("Saved track of %llu points as item %llu",
                                         (unsigned long long)path->pointCount(),
                                         (unsigned long long)itemID));
        return true;
    }
    void gpsTrackManagerDidStartTracking(TRGPSTrackManager*) override {
        recordPrint(stdout, "Recording; Ctrl-C stops and saves");
    }
    void gpsTrackManagerDidStopTracking(TRGPSTrackManager*) override {
        recordPrint(stdout, "Recording stopped");
    }
    void gpsTrackManagerDidAddPoint(TRGPSTrackManager* manager, uint64_t count) override {
        // While recording every change of the last point is a row once its
        // insert committed; the end point repeated for a save is none.
        if (!manager->isTracking() || count == 0)
            return;
        auto list = manager->trackPath()->coordinateList();
        std::string point = recordPointText(list->coordinate4DAtIndex(count - 1));
        if (manager->lastPointIsInRecoveryStore()) {
            recordPrint(stdout,
                        KSFormat("Stored point %llu: %@", (unsigned long long)count, point));
            return;
        }
        recordFail(KSFormat("point %llu (%@) could not be written to the recovery store; it is "
                            "kept in memory and lost if the program is killed before the save",
                            (unsigned long long)count, point));
    }
};

// Set by the stop signal's thread. The main queue is drained whole before
// the loop sees the stop, and a replay running behind its pace keeps it
// full: fixes that come after the stop are dropped so the loop ends.
std::atomic<bool> recordStopRequested{false};

// Hands every fix of the source to the recorder and tells of feed errors.
class TRRecordFixReceiver : public TRLocationSourceDelegate {
public:
    explicit TRRecordFixReceiver(std::shared_ptr<TRGPSTrackManager> manager)
        : manager_(std::move(manager)) {}

    void locationSourceDidUpdateLocations(TRLocationSource&,
                                          const std::vector<TRLocationFix>& locations) override {
        for (const TRLocationFix& fix : locations) {
            if (recordStopRequested.load())
                return;
            manager_->trackLocationWithCoordinateType(fix, TRCoordinateTypeReal);
        }
    }
    void locationSourceDidFinish(TRLocationSource& source) override {
        manager_->locationSourceDidFinish(source.location());
    }
    void locationSourceDidFailWithError(TRLocationSource&, const KSError& error) override {
        if (error.code() == lastError_)
            return;
        lastError_ = error.code();
        KSLogError("Location source failed: %@", error);
        if (error.code() == TRLocationErrorNetwork)
            recordFail("the location feed failed; trying again");
    }

private:
    std::shared_ptr<TRGPSTrackManager> manager_;
    int64_t lastError_ = -1;
};

void recordStopOnSignal(int) {
    recordStopRequested.store(true);
    platform::RunLoop::stopMain();
}

// Restores a track an interrupted run left and saves it. NO when there was
// one that could not be saved: it stays in the recovery store for the next
// run, and recording must not start over it.
bool recordSaveInterruptedTrack(TRGPSTrackManager& manager) {
    manager.initDataWithRecoveryDAO();
    if (!manager.hasUnsavedData())
        return true;
    auto list = manager.trackPath()->coordinateList();
    recordPrint(stdout, KSFormat("Restored %llu points of an interrupted track",
                                 (unsigned long long)list->count()));
    for (uint32_t i = 0; i < list->count(); ++i)
        recordPrint(stdout, KSFormat("Restored point %u: %@", i + 1,
                                     recordPointText(list->coordinate4DAtIndex(i))));
    recordStopAtStepForTesting("restored");
    bool saved = manager.stopAndSaveTrackingWithEditAfterSave(false);
    if (saved)
        recordStopAtStepForTesting("cleared");
    return saved;
}

std::shared_ptr<TRLocationSource> recordMakeSource(const TRRecordOptions& options,
                                                   std::string* failure) {
    if (options.usesGPSD())
        return TRGPSDLocationSource::create(options.gpsdHost, options.gpsdPort);
    KSError error;
    auto replay =
        TRReplayLocationSource::initWithFileAtPathSpeed(*options.replayPath, options.speed, &error);
    if (!replay) {
        *failure = KSFormat("cannot replay %@: %@", *options.replayPath, error);
        return nullptr;
    }
    replay->setFinishedHandler([] { recordPrint(stdout, "Replay finished"); });
    return replay;
}

// The recording itself, with the store open.
int recordRun(const TRRecordOptions& options) {
    TRGPSTrackManager::buildSharedManager();
    auto manager = TRGPSTrackManager::sharedManager();
    if (!manager) {
        recordFail("cannot open the track recovery store");
        return 1;
    }
    TRRecordTrackOwner owner;
    manager->setDelegate(&owner);
    manager->setAlertPresenter(std::make_shared<TRHeadlessAlertPresenter>());
    int status = 0;
    std::string failure;
    std::shared_ptr<TRLocationSource> source;
    if (!recordSaveInterruptedTrack(*manager)) {
        recordFail("the interrupted track is kept for the next run");
        status = 1;
    } else {
        recordStopAtStepForTesting("recording");
        if (!(source = recordMakeSource(options, &failure))) {
            recordFail(failure);
            status = 1;
        }
    }
    if (source) {
        auto receiver = std::make_shared<TRRecordFixReceiver>(manager);
        source->setDelegate(receiver);
        manager->discardAndStartNewTracking();
        source->startUpdatingLocation();
        TRTakeStopSignals(recordStopOnSignal);
        platform::RunLoop::runMain();
        source->stopUpdatingLocation();
        source->setDelegate({});
        // Fixes already queued for the delegate find it gone.
        platform::RunLoop::drainMain();
        if (manager->hasUnsavedData() && !manager->stopAndSaveTrackingWithEditAfterSave(false)) {
            recordFail("the track is kept in the recovery store for the next run");
            status = 1;
        } else if (!manager->isStopped()) {
            manager->discardTracking();
        }
    }
    manager->setDelegate(nullptr);
    TRGPSTrackManager::destorySharedManager();
    return status;
}

} // namespace

bool TRRecordParseArguments(const std::vector<std::string>& arguments, TRRecordOptions* options,
                            std::string* message) {
    TRRecordOptions parsed;
    bool speedGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name;
        std::string value;
        const TRCommandLineRead read = TRCommandLineReadOption(
            arguments, &i, {{"--help", &parsed.showHelp}, {"-h", &parsed.showHelp}},
            {"--gpsd", "--replay", "--speed"}, &name, &value, message);
        if (read == TRCommandLineRead::Failed)
            return false;
        if (read == TRCommandLineRead::Flag)
            continue;
        if (name == "--gpsd") {
            if (!recordSplitHostPort(value, &parsed.gpsdHost, &parsed.gpsdPort)) {
                *message = KSFormat("--gpsd needs HOST:PORT, not %@", value);
                return false;
            }
        } else if (name == "--replay") {
            if (value.empty()) {
                *message = "--replay needs a file";
                return false;
            }
            parsed.replayPath = value;
        } else {
            if (!recordParseSpeed(value, &parsed.speed)) {
                *message = KSFormat("--speed needs a positive number, not %@", value);
                return false;
            }
            speedGiven = true;
        }
    }
    if (!parsed.showHelp) {
        if (parsed.usesGPSD() == parsed.replayPath.has_value()) {
            *message = "--record needs either --gpsd HOST:PORT or --replay FILE";
            return false;
        }
        if (speedGiven && !parsed.replayPath) {
            *message = "--speed applies to --replay only";
            return false;
        }
    }
    *options = parsed;
    return true;
}

std::string TRRecordUsage() {
    return "Usage: tervio --record (--gpsd HOST:PORT | --replay FILE [--speed N])\n"
           "Records a GPS track until Ctrl-C, then saves it into the root category.\n"
           "  --gpsd HOST:PORT  positions from a gpsd daemon ([IPv6]:PORT for IPv6)\n"
           "  --replay FILE     positions from a GPX or NMEA log\n"
           "  --speed N         replay N times faster than the log's own pace (1)\n"
           "A track left by an interrupted run is restored and saved first.\n";
}

int TRRecordCommandMain(const std::vector<std::string>& arguments) {
    TRRecordOptions options;
    std::string message;
    if (!TRRecordParseArguments(arguments, &options, &message)) {
        recordFail(message);
        std::fputs(TRRecordUsage().c_str(), stderr);
        return 2;
    }
    if (options.showHelp) {
        std::fputs(TRRecordUsage().c_str(), stdout);
        return 0;
    }
    // Before anything of the home is touched: a recorder beside another
    // program of the home (the window, a server, the map, a recorder) would
    // open its store and clear the temporary folders its jobs work in.
    TRHomeLock homeLock;
    if (!homeLock.lockForMode(&message)) {
        if (TRRecorderLock::isHeldByARecorder())
            message = TRRecorderLock::heldMessage();
        recordFail(message);
        return 1;
    }
    TRRecorderLock recorderLock;
    if (!recorderLock.lock(&message)) {
        recordFail(message);
        return 1;
    }
    if (!TRHeadlessService::prepareHome(&message)) {
        recordFail(message);
        return 1;
    }
    TRHeadlessService service;
    if (!service.openStore([](const std::string& line) { recordPrint(stdout, line); }, &message)) {
        recordFail(message);
        return 1;
    }
    int status = recordRun(options);
    if (!service.stop(kRecordStopWaitSeconds) && status == 0)
        status = 1;
    return status;
}
