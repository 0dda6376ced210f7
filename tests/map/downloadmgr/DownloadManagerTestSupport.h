#pragma once

// The download manager's test bench: a tile server on 127.0.0.1 that
// answers from files on disk unless the test's script says otherwise and
// counts what it was asked, fed reachability sources, and a fresh manager
// over a fresh store for every test.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/net/KSNetworkReachability.h"
#include "foundation/net/StreamingHTTPServer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/PythonSession.h"
#include "support/TestHome.h"

namespace downloadmgr_test {

using tervio::test::StreamingAnswer;
using tervio::test::StreamingHTTPServer;
using tervio::test::StreamingRequest;

// Flags the test sets; a change is announced the way the system would.
class FedSource : public KSReachabilityFlagsSource {
public:
    explicit FedSource(uint32_t flags) : flags_(flags) {}
    bool getFlags(uint32_t* flags) override {
        *flags = flags_.load();
        return true;
    }
    bool startWatching(std::function<void()> onChange) override {
        std::lock_guard lock(mutex_);
        onChange_ = std::move(onChange);
        return true;
    }
    void stopWatching() override {
        std::lock_guard lock(mutex_);
        onChange_ = nullptr;
    }
    void set(uint32_t flags) { flags_.store(flags); }
    void announce() {
        std::function<void()> onChange;
        {
            std::lock_guard lock(mutex_);
            onChange = onChange_;
        }
        if (onChange)
            onChange();
    }

private:
    std::atomic<uint32_t> flags_;
    std::mutex mutex_;
    std::function<void()> onChange_;
};

constexpr uint32_t kReachable = KSReachabilityFlagReachable;
constexpr uint32_t kDirect = KSReachabilityFlagReachable | KSReachabilityFlagIsDirect;

using Path = std::tuple<int, int, int>; // z, x, y as the server sees them

// What the server does with one request: `attempt` counts from 1 per path.
using Script = std::function<std::optional<StreamingAnswer>(const Path& path, int attempt)>;

// Serves "/z/x/y.png" from files written on first use (distinct bytes per
// tile, a PNG signature in front), unless the script answers otherwise.
// Can hold every request until `want()` of them are in at once, to measure
// how many the client runs together.
class TileServer {
public:
    explicit TileServer(std::string folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        server_ = std::make_unique<StreamingHTTPServer>(
            [this](const StreamingRequest& request) { return answer(request); });
    }
    ~TileServer() { server_.reset(); }

    std::string urlTemplate() const { return server_->url("/{z}/{x}/{y}.png"); }
    void setScript(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    // Holds requests until min(together, left) are in at once; `left` is
    // how many requests are still to come.
    void holdUntilTogether(int together, int left) {
        std::lock_guard lock(mutex_);
        together_ = together;
        left_ = left;
    }
    // Lets every held request go (also those held by silent answers).
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        server_->release();
    }
    // Waits until at least n requests have arrived.
    bool waitForRequests(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return total_ >= n; });
    }

    int peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    int attemptsOf(const Path& path) const {
        std::lock_guard lock(mutex_);
        auto it = attempts_.find(path);
        return it == attempts_.end() ? 0 : it->second;
    }
    std::set<Path> requested() const {
        std::lock_guard lock(mutex_);
        std::set<Path> paths;
        for (const auto& [path, count] : attempts_)
            paths.insert(path);
        return paths;
    }
    size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return total_;
    }
    std::string fileOf(const Path& path) const {
        auto [z, x, y] = path;
        return KSFormat("%@/%d/%d/%d.png", folder_, z, x, y);
    }

    // A picture of one pixel told apart by its text chunk: a region keeps
    // only answers that decode as pictures.
    static std::string tileBytesOf(const Path& path) {
        auto [z, x, y] = path;
        KSImage pixel(1, 1, std::vector<uint8_t>{uint8_t(10 * z), 120, 200, 255});
        pixel.setAlphaInfo(KSImageAlphaNoneSkipLast);
        platform::Dictionary text;
        text["Comment"] = KSFormat("tile %d/%d/%d", z, x, y);
        auto png = KSImageCodecEncodePNG(pixel, text);
        return png ? std::string(png->begin(), png->end()) : std::string();
    }
    static StreamingAnswer image(std::string body) {
        StreamingAnswer a;
        a.headers = {{"Content-Type", "image/png"}};
        a.body = std::move(body);
        return a;
    }

private:
    StreamingAnswer answer(const StreamingRequest& request) {
        int z = -1, x = -1, y = -1;
        std::sscanf(request.path.c_str(), "/%d/%d/%d.png", &z, &x, &y);
        Path path{z, x, y};
        int attempt;
        Script script;
        {
            std::unique_lock lock(mutex_);
            attempt = ++attempts_[path];
            ++total_;
            ++active_;
            peak_ = std::max(peak_, active_);
            script = script_;
            changed_.notify_all();
            if (together_ > 0)
                changed_.wait_for(lock, std::chrono::seconds(20), [&] {
                    return released_ || active_ >= std::min(together_, left_ - finished_);
                });
        }
        std::optional<StreamingAnswer> scripted = script ? script(path, attempt) : std::nullopt;
        StreamingAnswer a = scripted ? *scripted : image(servedFile(path));
        {
            std::lock_guard lock(mutex_);
            --active_;
            ++finished_;
        }
        changed_.notify_all();
        return a;
    }

    std::string servedFile(const Path& path) {
        std::string file = fileOf(path);
        std::lock_guard lock(filesMutex_);
        if (!std::filesystem::exists(file)) {
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            std::ofstream(file, std::ios::binary) << tileBytesOf(path);
        }
        return tervio::test::readFile(file);
    }

    std::string folder_;
    mutable std::mutex mutex_;
    std::mutex filesMutex_;
    std::condition_variable changed_;
    Script script_;
    std::map<Path, int> attempts_;
    size_t total_ = 0;
    int active_ = 0, peak_ = 0, finished_ = 0;
    int together_ = 0, left_ = 0;
    bool released_ = false;
    std::unique_ptr<StreamingHTTPServer> server_;
};

// Records the statuses the manager announces (main thread) and the maps
// the notices carried.
class RecordingObserver : public TRTiledMapDownloadManagerObserver {
public:
    void tiledMapDownloadManagerTiledMapDidChangeProgress(TRTiledMapDownloadManager&,
                                                          const MapRef&) override {
        ++progressNotices;
    }
    void tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(TRTiledMapDownloadManager&,
                                                               const MapRef&) override {}
    void tiledMapDownloadManagerTiledMapDidChangeStatus(TRTiledMapDownloadManager& manager,
                                                        const MapRef& map) override {
        statuses.push_back(manager.status());
        maps.push_back(map);
    }
    void tiledMapDownloadManagerDidDownloadMapAtRect(TRTiledMapDownloadManager&, const MapRef&,
                                                     const TRMapRect&) override {
        ++didDownload; // on the tile operation's thread
    }
    void tiledMapDownloadManagerWillStopDownloadingMap(TRTiledMapDownloadManager&,
                                                       const MapRef& map) override {
        willStop.push_back(map);
    }
    std::vector<int32_t> statuses;
    std::vector<MapRef> maps;
    std::vector<MapRef> willStop;
    int progressNotices = 0;
    std::atomic<size_t> didDownload{0};
};

class DownloadManagerTest : public tervio::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        internet_ = std::make_shared<FedSource>(kReachable);
        local_ = std::make_shared<FedSource>(kDirect);
        KSNetworkReachability::internetReachability()->setFlagsSource(internet_);
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(local_);
        TRSettingsDAO::sharedDAO().setDownloadTiledMapUseWiFiOnly(false);
        TRSettingsDAO::sharedDAO().setDownloadTiledMapMaxConcurrentCount(1);
        server_ = std::make_unique<TileServer>(tervio::test::testHome() + "/served");
        freshManager();
    }

    void TearDown() override {
        // A run still going ends before the store closes.
        server_->release();
        if (manager_ && manager_->status() >= TRTiledMapDownloadManagerStatusDownloading) {
            manager_->stopAndClearDownloading(false);
            waitForStatus(TRTiledMapDownloadManagerStatusNoMap);
        }
        platform::RunLoop::drainMain();
        manager_.reset();
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
        server_.reset();
        sockaddr_in any{};
        any.sin_family = AF_INET;
        KSNetworkReachability::internetReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(any));
        sockaddr_in link{};
        link.sin_family = AF_INET;
        link.sin_addr.s_addr = inet_addr("169.254.0.0");
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(link));
        StoreTest::TearDown();
    }

    // A new shared manager, as after a start of the program.
    void freshManager() {
        manager_.reset();
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
        // The program's time-outs: a loopback answer slowed by a busy
        // machine must not pause a run that a test expects to go on.
        manager_ = TRTiledMapDownloadManager::sharedManager();
        observer_ = std::make_shared<RecordingObserver>();
        manager_->addDownloadObserver(observer_);
    }

    std::shared_ptr<TRUserOnlineTiledMap> onlineMap() {
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTitle(std::string("Loopback"));
        map->setTiledMapType(TRTiledMapTypeOnlineURL);
        map->setUrl(server_->urlTemplate());
        map->setMinTileZoom(1);
        map->setMaxTileZoom(18);
        return map;
    }

    static std::shared_ptr<TRMapShape> region() {
        auto shape = std::make_shared<TRMapRectangle>();
        shape->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{30.05, 120.05}, {30.45, 120.45}}, TRCoordinateTypeReal});
        return shape;
    }

    // Prepares the condition and makes its download the current map.
    std::shared_ptr<TRUserDownloadTiledMap> prepare(std::vector<int> levels = {8, 9, 10}) {
        TRTiledMapDownloadCondition& condition = *manager_->preparingCondition();
        condition.setBaseMap(onlineMap());
        condition.setEdgeShape(region());
        auto set = KSIntegerSet::integerSetFromNumbers(levels);
        condition.setZoomLevels(set.get());
        EXPECT_TRUE(manager_->setCurrentDownloadingMapFromPreparingCondition());
        return manager_->currentDownloadingMap();
    }

    // Every tile the download walks, as the server is asked for them.
    static std::set<Path> walkedPaths(const TRMapDownloadTiledMap& map) {
        std::set<Path> paths;
        map.enumerateTilePathsUsingBlockWithDownloadingTilePathsQuit(
            [&](const TRTilePath& p) {
                paths.insert({p.z, p.x, p.y});
            },
            {}, nullptr);
        return paths;
    }

    bool waitForStatus(int32_t status, double seconds = 60) {
        return platform::RunLoop::runMainUntil([&] { return manager_->status() == status; },
                                               seconds);
    }

    // python3 over the map's tile store.
    std::string pythonOverTiles(const TRMapDownloadTiledMap& map, const std::string& program) {
        return tervio::test::runPythonInSharedSession(
            "import sqlite3, sys\npath = sys.stdin.read()\n"
            "db = sqlite3.connect(path)\n" +
                program,
            *map.filePath());
    }
    static std::string pathsText(const std::set<Path>& paths) {
        std::string text;
        for (const auto& [z, x, y] : paths)
            text += KSFormat("%d/%d/%d\n", z, x, y);
        return text;
    }
    // The rows of a bookkeeping table as "z/x/y" lines, sorted.
    std::string tableText(const TRMapDownloadTiledMap& map, const std::string& table) {
        return pythonOverTiles(map, "for z, x, y in sorted(db.execute('SELECT z, x, y FROM " +
                                        table +
                                        "')):\n"
                                        "    print('%d/%d/%d' % (z, x, y))\n");
    }

    std::shared_ptr<FedSource> internet_, local_;
    std::unique_ptr<TileServer> server_;
    std::shared_ptr<TRTiledMapDownloadManager> manager_;
    std::shared_ptr<RecordingObserver> observer_;
};

} // namespace downloadmgr_test
