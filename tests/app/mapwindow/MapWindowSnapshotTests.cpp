#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "foundation/net/LocalHTTPServer.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

extern char** environ;

using tervio::test::keepScreenshot;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

// "tervio --map ARGUMENTS" started straight from the test (no shell between,
// so the stop signals reach it as they reach a program in a terminal), with
// the test's home and no display; its output goes to a file.
class SnapshotProgram {
public:
    explicit SnapshotProgram(const std::vector<std::string>& arguments) {
        const char* program = std::getenv("TERVIO_TEST_PROGRAM");
        if (!program)
            return;
        outputPath_ = testHome() + "/program.out";
        std::vector<std::string> words{program, "--map"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{"TERVIO_HOME=" + testHome()};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                entry.rfind("TERVIO_HOME=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ > 0)
            pidfd_ = int(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~SnapshotProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (pidfd_ >= 0)
            close(pidfd_);
    }
    bool isRunning() const { return pid_ > 0 && pidfd_ >= 0; }
    void signal(int number) const { kill(pid_, number); }
    // Waits at most `seconds` for the end; the exit status, 128 + the
    // signal when a signal ended it, -1 when it did not end in time.
    int waitForExit(double seconds) {
        pollfd ready{pidfd_, POLLIN, 0};
        if (!isRunning() || poll(&ready, 1, int(seconds * 1000)) != 1)
            return -1;
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, 0, &usage) != pid_)
            return -1;
        pid_ = -1;
        peakKilobytes_ = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    long peakKilobytes() const { return peakKilobytes_; }
    std::string output() const { return readFile(outputPath_); }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    long peakKilobytes_ = 0;
    std::string outputPath_;
};

// The places as the store keeps them, added through the store; answers
// their item ids.
std::vector<uint64_t> snapshotStorePlaces(const std::vector<TRLocationCoordinate>& places) {
    std::vector<uint64_t> ids;
    std::string message;
    EXPECT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    EXPECT_TRUE(service.openStore({}, &message)) << message;
    for (const auto& at : places) {
        auto place = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal,
                                                       TRAnnotationTypeUserPlacemark);
        place->setShowOnMap(true);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(place, 1, e);
        })) << error.description();
        ids.push_back(place->itemID());
    }
    EXPECT_TRUE(service.stop(10));
    // No base map: the picture shows the places on the window's white.
    writeFileMakingFolders(testHome() + "/Library/BaseMaps.json", "{}");
    return ids;
}

std::string snapshotDatabasePath() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testHome()))
        if (entry.path().filename() == "data.sdb")
            return entry.path().string();
    return {};
}

// The picture as raw RGB through ImageMagick; empty when it cannot be read.
std::string snapshotPixels(const std::string& picture, const std::string& keptName) {
    keepScreenshot(picture, keptName);
    const std::string raw = picture + ".rgb";
    if (runCommand("stream -map rgb -storage-type char " + shellQuoted(picture) + " " +
                   shellQuoted(raw))
            .status != 0)
        return {};
    return readFile(raw);
}

// Pixels of a width-wide picture inside the box that are not near white.
int snapshotInkedPixels(const std::string& rgb, int width, int x0, int y0, int x1, int y1) {
    const int height = int(rgb.size() / 3 / size_t(width));
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
            count +=
                uint8_t(rgb[at]) < 230 || uint8_t(rgb[at + 1]) < 230 || uint8_t(rgb[at + 2]) < 230;
        }
    return count;
}

std::vector<std::string> snapshotLeftovers(const std::string& picture) {
    std::vector<std::string> found;
    const std::string name = std::filesystem::path(picture).filename().string();
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(picture).parent_path()))
        if (entry.path().filename().string().rfind(name, 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

TEST(MapWindowSnapshot, AStopSignalEndsThePictureAtOnceAndLeavesNoFile) {
    // An online base map whose server takes the tile requests and never
    // answers: the picture waits for its tiles, so the signal comes while
    // it is being made.
    std::mutex mutex;
    std::condition_variable asked;
    int requests = 0;
    tervio::test::LocalHTTPServer server([&](const tervio::test::HTTPRequest&) {
        {
            std::lock_guard lock(mutex);
            ++requests;
        }
        asked.notify_all();
        tervio::test::HTTPAnswer answer;
        answer.silent = true;
        return answer;
    });
    snapshotStorePlaces({{48.85, 2.35}, {48.9, 2.4}});
    writeFileMakingFolders(testHome() + "/Library/BaseMaps.json",
                           R"({"roadmap": {"url": ")" + server.url("/{z}/{x}/{y}.png") + R"("}})");
    struct Case {
        int signal;
        int status;
    };
    for (const Case& c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        SCOPED_TRACE(c.signal);
        const std::string picture = testHome() + KSFormat("/stopped_%d.png", c.signal);
        {
            std::lock_guard lock(mutex);
            requests = 0;
        }
        SnapshotProgram program({"--snapshot", picture, "--size", "400x300"});
        ASSERT_TRUE(program.isRunning());
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(asked.wait_for(lock, std::chrono::seconds(60), [&] {
                return requests > 0;
            })) << program.output();
        }
        const auto sent = std::chrono::steady_clock::now();
        program.signal(c.signal);
        EXPECT_EQ(program.waitForExit(1.0), c.status) << program.output();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
        EXPECT_EQ(snapshotLeftovers(picture), std::vector<std::string>{});
        EXPECT_NE(program.output().find("no picture written"), std::string::npos)
            << program.output();
    }
}

TEST(MapWindowSnapshot, APlaceWithoutLatitudeIsNeitherDrawnNorFramed) {
    // Three places a few kilometres apart and a fourth whose latitude the
    // store lost (NULL, written by sqlite3).
    const std::vector<TRLocationCoordinate> places = {
        {48.80, 2.20}, {48.90, 2.50}, {48.84, 2.40}, {48.86, 2.30}};
    const auto ids = snapshotStorePlaces(places);
    ASSERT_EQ(ids.size(), 4u);
    const std::string db = snapshotDatabasePath();
    ASSERT_FALSE(db.empty());
    const auto nulled = runCommand(KSFormat("sqlite3 %@ 'UPDATE t_place SET latitude = NULL "
                                            "WHERE item_id = %lu'",
                                            shellQuoted(db), (unsigned long)ids[3]));
    ASSERT_EQ(nulled.status, 0) << nulled.output;

    const std::string picture = testHome() + "/nolatitude.png";
    SnapshotProgram program(
        {"--headless", "--snapshot", picture, "--size", "400x300", "--scale", "1"});
    ASSERT_EQ(program.waitForExit(120), 0) << program.output();
    const std::string rgb = snapshotPixels(picture, "map_window_place_without_latitude.png");
    ASSERT_EQ(rgb.size(), size_t(400 * 300 * 3));

    // The first look frames the three placed ones alone: their rect and a
    // fifth of it on each side, as large as fits, about its middle.
    std::vector<TRMapPoint> points;
    for (size_t i = 0; i < 3; ++i)
        points.push_back(TRMapPointForCoordinate(places[i]));
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const auto& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const double scale = std::min(400 / ((maxX - minX) * 1.4), 300 / ((maxY - minY) * 1.4));
    int inked = 0;
    for (const auto& p : points) {
        const int x = int(std::lround(200 + (p.x - (minX + maxX) / 2) * scale));
        const int y = int(std::lround(150 + (p.y - (minY + maxY) / 2) * scale));
        SCOPED_TRACE(KSFormat("place at %d, %d", x, y));
        // The icon covers its place: its ring and middle dot drawn dark on a
        // white disc (the white not counted as ink), about half the box.
        EXPECT_GT(snapshotInkedPixels(rgb, 400, x - 4, y - 4, x + 4, y + 4), 24);
        EXPECT_GT(snapshotInkedPixels(rgb, 400, x - 1, y - 1, x + 1, y + 1), 2);
        inked += snapshotInkedPixels(rgb, 400, x - 25, y - 25, x + 25, y + 25);
    }
    // Nothing else is drawn below the scale ruler's band: no fourth icon.
    EXPECT_EQ(snapshotInkedPixels(rgb, 400, 0, 40, 400, 300), inked);
}

TEST(MapWindowSnapshot, ManyPlacesMakeAPictureInBoundedTimeAndMemory) {
    // A square of places, 10,000 (100,000 with TERVIO_STRESS=1), copied in
    // the store from one the store wrote.
    const int count = std::getenv("TERVIO_STRESS") ? 100000 : 10000;
    const int side = int(std::ceil(std::sqrt(count)));
    snapshotStorePlaces({{48.0, 2.0}});
    const std::string db = snapshotDatabasePath();
    ASSERT_FALSE(db.empty());
    tervio::test::runPython(KSFormat(
        "import sqlite3, uuid\n"
        "c = sqlite3.connect('%@')\n"
        "(first,) = c.execute('SELECT id FROM t_item WHERE type = 2').fetchone()\n"
        "cols = [r[1] for r in c.execute('PRAGMA table_info(t_item)')]\n"
        "pcols = [r[1] for r in c.execute('PRAGMA table_info(t_place)')]\n"
        "item = dict(zip(cols, c.execute('SELECT * FROM t_item WHERE id = ?', "
        "(first,)).fetchone()))\n"
        "place = dict(zip(pcols, c.execute('SELECT * FROM t_place WHERE item_id = ?', "
        "(first,)).fetchone()))\n"
        "rows, places = [], []\n"
        "for k in range(1, %d):\n"
        "    i = first + k\n"
        "    rows.append([i if n == 'id' else str(uuid.uuid4()).upper() if n == 'guid' else k if n "
        "== 'order_idx' else item[n] for n in cols])\n"
        "    places.append([i if n == 'item_id' else 48.0 + (k // %d) * 0.001 if n == 'latitude' "
        "else 2.0 + (k %% %d) * 0.0015 if n == 'longitude' else place[n] for n in pcols])\n"
        "c.executemany('INSERT INTO t_item VALUES (%%s)' %% ','.join('?' * len(cols)), rows)\n"
        "c.executemany('INSERT INTO t_place VALUES (%%s)' %% ','.join('?' * len(pcols)), places)\n"
        "c.execute('UPDATE t_sequence SET sequence = ? WHERE id = 1', (first + %d,))\n"
        "c.commit()\n",
        db, count, side, side, count));

    const std::string picture = testHome() + "/many.png";
    const auto started = std::chrono::steady_clock::now();
    SnapshotProgram program({"--headless", "--snapshot", picture, "--size", "400x300"});
    ASSERT_EQ(program.waitForExit(300), 0) << program.output();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NE(program.output().find(KSFormat("Items on the map: %d\n", count)), std::string::npos)
        << program.output();
    // Generous for the sanitizers: the faulty drawing took minutes and
    // hundreds of megabytes for this many.
    EXPECT_LT(seconds, 120.0);
    EXPECT_LT(program.peakKilobytes(), 1536L * 1024) << program.peakKilobytes() << " KB";
    std::printf("%d places: %.1f s, peak %ld MB\n", count, seconds, program.peakKilobytes() / 1024);

    const std::string rgb = snapshotPixels(picture, "map_window_many_places.png");
    ASSERT_EQ(rgb.size(), size_t(800 * 600 * 3));
    // The square of icons covers the middle; the fifth beside it is white.
    EXPECT_GT(snapshotInkedPixels(rgb, 800, 300, 200, 500, 400), 200 * 200 * 9 / 10);
    EXPECT_EQ(snapshotInkedPixels(rgb, 800, 0, 0, 20, 600), 0);
    EXPECT_EQ(snapshotInkedPixels(rgb, 800, 780, 0, 800, 600), 0);
}

} // namespace
