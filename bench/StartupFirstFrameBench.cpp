// Start-up to the loaded main screen: the time from exec of "tervio" to the
// first frame painted after its main screen has loaded a store of 1,000
// shown placemarks (no base map), against a bare GTK 4 program opening an
// empty 390 x 844 window, to its first frame. Both run as programs under one
// Xvfb (with openbox) started for the whole run, a fresh home each round,
// sides interleaved; each reports the monotonic time of its frame through
// TERVIO_REPORT_FIRST_FRAME, and the parent's clock reading just before the
// spawn is subtracted. Medians and the ratio are printed at the end.
//
//   taskset -c 6,7 build/bench/bench/bench_StartupFirstFrameBench
//   TERVIO_BENCH_ROUNDS=15 (default 9)
//   build/bench/bench/bench_StartupFirstFrameBench --cache /var/tmp/bench
//
// The store is made once and kept as startup-store-1000-5km/ in the
// benchmarks' cache folder (under the temporary folder, or the one given by
// --cache DIR or TERVIO_BENCH_CACHE), then copied into each round's home.
// The programs are the ones built beside this benchmark, or those named by
// TERVIO_BENCH_PROGRAM and TERVIO_BENCH_ANCHOR; ours is handed its resources
// folder (TERVIO_BUNDLE when set, else the one beside the program), so the
// benchmark runs the same from any folder. TERVIO_BENCH_EARLIER names
// another build of the program (an earlier commit's) to time in the same
// rounds against the same anchor. Its base map points at nothing:
// the home's base-map file is empty and the bundle's default is left out,
// so no round waits on or reaches a tile server.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchCacheFolder.h"
#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kStartupPlacemarks = 1000;
constexpr double kStartupSpacing = 0.05; // degrees
constexpr double kStartupWaitSeconds = 60;

double monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitUntil(const std::function<bool()>& condition, double seconds, int pollMillis = 20) {
    const double deadline = monotonicNow() + seconds;
    while (!condition()) {
        if (monotonicNow() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMillis));
    }
    return true;
}

// ---- The store ----

// A 40 x 25 grid of shown placemarks a twentieth of a degree apart (about
// 5 km), as a survey of a region might leave them.
bool startupAddPlacemarks(KSError* error) {
    return TRUserDataDAO::updateWithBlock(error, [](TRUserDataDAO& dao, KSError* e) {
        for (int i = 0; i < kStartupPlacemarks; ++i) {
            auto placemark = std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{45 + (i / 40) * kStartupSpacing,
                                     10 + (i % 40) * kStartupSpacing},
                TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
            placemark->setTitle(KSFormat("Well %d", i));
            placemark->setShowOnMap(true);
            if (!dao.addItemToParentOfID(placemark, TRUserCategoryIDUserRoot, e))
                return false;
        }
        return true;
    });
}

// The home holding the store, made once under `cache` (a marker file says it
// is whole); answers the folder, "" when it cannot be made.
std::string startupStoreHome(const fs::path& cache) {
    const fs::path home = cache / "home";
    const fs::path marker = cache / "complete";
    if (fs::exists(marker))
        return home.string();
    std::error_code ignored;
    fs::remove_all(cache, ignored);
    const std::string made = UserDataBenchMakeHome();
    if (made.empty() || !UserDataBenchOpenStore())
        return {};
    KSError error;
    if (!startupAddPlacemarks(&error)) {
        std::fprintf(stderr, "placemarks not added: %s\n", error.description().c_str());
        return {};
    }
    TRUserDataDAO::destorySharedDAO();
    fs::create_directories(cache);
    fs::copy(made, home, fs::copy_options::recursive);
    // The bench's own logs are no part of the store.
    fs::remove_all(home / "Documents" / "log", ignored);
    fs::remove_all(made, ignored);
    std::ofstream(marker) << kStartupPlacemarks << "\n";
    return home.string();
}

// ---- The display ----

// One Xvfb with openbox for the whole run, in a process group of its own so
// that ending the group ends both.
class StartupDisplay {
public:
    explicit StartupDisplay(const fs::path& folder) {
        const std::string names = (folder / "display").string();
        const std::string group = (folder / "display.pid").string();
        const std::string script = (folder / "display.sh").string();
        std::ofstream(script)
            << "echo $$ > " << BenchShellWord(group) << "\n"
            << "exec xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' sh -c '"
               "echo \"$DISPLAY $XAUTHORITY\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && "
               "{ openbox & } && exec sleep 3600' "
            << BenchShellWord(names) << "\n";
        if (std::system(("setsid sh " + BenchShellWord(script) + " > /dev/null 2>&1 < /dev/null &")
                            .c_str()) != 0)
            return;
        waitUntil([&] { return !readWhole(names).empty(); }, 20);
        std::istringstream words(readWhole(names));
        words >> display_ >> authority_;
        group_ = std::atoi(readWhole(group).c_str());
        // The window manager takes a moment to manage windows.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~StartupDisplay() {
        if (group_ <= 0)
            return;
        kill(-group_, SIGTERM);
        if (!waitUntil([&] { return kill(-group_, 0) != 0; }, 5))
            kill(-group_, SIGKILL);
    }
    bool isReady() const { return !display_.empty() && group_ > 0; }
    const std::string& display() const { return display_; }
    const std::string& authority() const { return authority_; }

private:
    std::string display_;
    std::string authority_;
    pid_t group_ = -1;
};

// ---- One launch ----

struct StartupSide {
    std::string program;
    std::vector<std::string> arguments;
    std::string storeHome; // copied into the round's home; "" for none
    std::string bundle;    // the program's resources folder; "" for none
};

// The build folder this benchmark was built in: the nearest folder at or
// above the benchmark's own that holds CMakeCache.txt; "" when none does.
std::string startupBuildFolder() {
    std::error_code ec;
    fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / "CMakeCache.txt", ec))
            return folder.string();
        if (folder == folder.parent_path())
            break;
    }
    return {};
}

// The program the environment variable names, else the one built beside
// this benchmark. The compiler launcher makes the built one's path relative
// to the build folder (nothing compiled names the clone's folder), so it is
// found from there, not from the folder the benchmark runs in.
std::string startupProgram(const char* variable, const std::string& built) {
    const char* named = std::getenv(variable);
    if (named && *named)
        return fs::absolute(named).string();
    if (fs::path(built).is_absolute())
        return built;
    const std::string folder = startupBuildFolder();
    return folder.empty() ? fs::absolute(built).string() : (fs::path(folder) / built).string();
}

// The resources folder of the program: TERVIO_BUNDLE when set, else the
// nearest "resources" folder holding "Info.json" at or above the program's
// folder (where the build copies it); "" when there is none.
std::string startupBundle(const std::string& program) {
    if (const char* given = std::getenv("TERVIO_BUNDLE"); given && *given)
        return fs::absolute(given).string();
    std::error_code ec;
    fs::path folder = fs::canonical(program, ec).parent_path();
    for (int i = 0; !ec && i < 6 && !folder.empty(); ++i) {
        if (fs::exists(folder / "resources" / "Info.json", ec))
            return (folder / "resources").string();
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    return {};
}

// The environment of the children: ours, on the bench's display, X11 only,
// with the side's resources and no default base map.
std::vector<std::string> startupEnvironment(const StartupDisplay& display, const std::string& home,
                                            const std::string& report, const std::string& bundle) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "XAUTHORITY" && name != "WAYLAND_DISPLAY" &&
            name != "TERVIO_HOME" && name != "TERVIO_REPORT_FIRST_FRAME" &&
            name != "TERVIO_BUNDLE" && name != "TERVIO_DEFAULT_BASEMAP_URL")
            env.push_back(text);
    }
    env.push_back("DISPLAY=" + display.display());
    env.push_back("XAUTHORITY=" + display.authority());
    env.push_back("TERVIO_HOME=" + home);
    env.push_back("TERVIO_REPORT_FIRST_FRAME=" + report);
    env.push_back("TERVIO_DEFAULT_BASEMAP_URL=");
    if (!bundle.empty())
        env.push_back("TERVIO_BUNDLE=" + bundle);
    return env;
}

void startupStop(pid_t child) {
    kill(child, SIGTERM);
    int status = 0;
    if (!waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
}

// Starts the side in a fresh home under `rounds`, waits for its report and
// stops it; answers the seconds from just before the spawn to the frame, or
// a negative value with `why` filled.
double startupLaunch(const StartupSide& side, const StartupDisplay& display, const fs::path& rounds,
                     std::string* why) {
    static int launch = 0;
    const fs::path home = rounds / ("home-" + std::to_string(++launch));
    std::error_code ignored;
    fs::remove_all(home, ignored);
    if (!side.storeHome.empty()) {
        fs::copy(side.storeHome, home, fs::copy_options::recursive);
        // An empty base-map file: every base-map type draws the background
        // alone, whatever the settings choose.
        fs::create_directories(home / "Library");
        std::ofstream(home / "Library" / "BaseMaps.json") << "{}";
    }
    fs::create_directories(home);
    const std::string report = (home / "first-frame").string();
    const std::string log = (home / "program.log").string();

    std::vector<std::string> env = startupEnvironment(display, home.string(), report, side.bundle);
    std::vector<char*> envp;
    for (auto& text : env)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{side.program};
    words.insert(words.end(), side.arguments.begin(), side.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // The round's home as the working folder: nothing depends on where the
    // benchmark was started.
    posix_spawn_file_actions_addchdir_np(&files, home.c_str());
    pid_t child = -1;
    const double start = monotonicNow();
    const int failed = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (failed != 0) {
        *why = "cannot start " + side.program;
        return -1;
    }
    // Only the reported time counts; the polling merely notices it.
    bool exited = false;
    const bool reported = waitUntil(
        [&] {
            if (fs::exists(report))
                return true;
            int status = 0;
            exited = waitpid(child, &status, WNOHANG) == child;
            return exited;
        },
        kStartupWaitSeconds, 1);
    const double frame = std::atof(readWhole(report).c_str());
    if (!exited)
        startupStop(child);
    if (!reported || exited || !(frame > start)) {
        *why = side.program + (exited ? " ended" : " reported no frame within 60 s") +
               "; its output:\n" + readWhole(log);
        return -1;
    }
    fs::remove_all(home, ignored);
    return frame - start;
}

std::string loadAverage() {
    std::string text = readWhole("/proc/loadavg");
    return text.substr(0, text.find('\n'));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int rounds = BenchRounds(9);

    const std::string storeHome = startupStoreHome(BenchCacheFolder(
        argc, argv, "startup-store-" + std::to_string(kStartupPlacemarks) + "-5km"));
    if (storeHome.empty())
        return 1;
    const std::string scratch = BenchMakeHome();
    if (scratch.empty())
        return 1;
    auto display = std::make_unique<StartupDisplay>(fs::path(scratch));
    if (!display->isReady()) {
        std::fprintf(stderr, "no display (xvfb-run and openbox are needed)\n");
        return 1;
    }

    const std::string program = startupProgram("TERVIO_BENCH_PROGRAM", STARTUP_BENCH_PROGRAM);
    const std::string bundle = startupBundle(program);
    if (bundle.empty()) {
        std::fprintf(stderr, "no resources folder for %s (set TERVIO_BUNDLE)\n", program.c_str());
        return 1;
    }
    const StartupSide ours{program, {"--port", "0", "--file-port", "0"}, storeHome, bundle};
    const StartupSide anchor{
        startupProgram("TERVIO_BENCH_ANCHOR", STARTUP_BENCH_ANCHOR), {}, "", ""};
    // Another build of the program (TERVIO_BENCH_EARLIER, an earlier commit's)
    // timed in the same rounds, so a change is measured against what it
    // changed under the same load.
    std::optional<StartupSide> earlier;
    if (const char* named = std::getenv("TERVIO_BENCH_EARLIER"); named && *named) {
        const std::string program = fs::absolute(named).string();
        earlier = StartupSide{program, ours.arguments, storeHome, startupBundle(program)};
        if (earlier->bundle.empty()) {
            std::fprintf(stderr, "no resources folder for %s\n", program.c_str());
            return 1;
        }
    }
    std::vector<const StartupSide*> warmed{&ours, &anchor};
    if (earlier)
        warmed.push_back(&*earlier);
    // One start of each first, untimed: the programs' pages and the
    // display's fonts come into memory before the rounds.
    for (const StartupSide* side : warmed) {
        std::string why;
        if (startupLaunch(*side, *display, scratch, &why) < 0) {
            std::fprintf(stderr, "%s\n", why.c_str());
            display.reset();
            std::error_code ignored;
            fs::remove_all(scratch, ignored);
            return 1;
        }
    }

    auto sideRun = [&](const StartupSide& side) {
        return [&side, &display, &scratch](benchmark::State& state) {
            for (auto _ : state) {
                std::string why;
                const double seconds = startupLaunch(side, *display, scratch, &why);
                if (seconds < 0) {
                    state.SkipWithError(why.c_str());
                    break;
                }
                state.SetIterationTime(seconds);
            }
        };
    };
    std::vector<BenchSide> sides = {
        {"StartupFirstFrame/tervio_1000_placemarks", sideRun(ours)},
        {"StartupFirstFrame/empty_gtk4_window", sideRun(anchor)},
    };
    if (earlier)
        sides.push_back({"StartupFirstFrame/earlier_tervio_1000_placemarks", sideRun(*earlier)});
    const std::string loadBefore = loadAverage();
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto medians = BenchMediansByName(reporter);
    PrintWholePassRatio(medians, "Exec to the first frame of the loaded main screen", rounds,
                        "StartupFirstFrame/tervio_1000_placemarks",
                        "StartupFirstFrame/empty_gtk4_window", 2.0);
    if (earlier) {
        std::printf("  earlier build: %s\n", earlier->program.c_str());
        PrintWholePassRatio(medians, "The earlier build, in the same rounds", rounds,
                            "StartupFirstFrame/earlier_tervio_1000_placemarks",
                            "StartupFirstFrame/empty_gtk4_window", 2.0);
    }
    std::printf("  load average before: %s, after: %s\n", loadBefore.c_str(),
                loadAverage().c_str());

    display.reset();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    benchmark::Shutdown();
    return 0;
}
