// A KML file of 3,000 placemarks handed to the main screen from outside,
// to the first frame that shows them, against the KML import of the same
// file into a store alone.
// Ours: the program launched headless over a real store (no base map; the
// map already over the placemarks' area), the file copied into the inbox as
// the window host does; timed from the hand-over through the import options
// (their file details read), Continue, the import behind the busy screen and
// the map taking the placemarks, to the window rendered. The test clock runs
// the animations in frames, so they cost their work, not their duration.
// The anchor: the KML reader importing the file into the same store with the
// options and folder the screen chose. Each round starts from the same
// store; the sides take turns round by round and the medians are compared.
// Where our side spends is printed as well: the medians of its steps.
//
//   build/bench/bench/bench_MainScreenKMLImportBench
//   TERVIO_BENCH_PLACEMARKS=10000 TERVIO_BENCH_ROUNDS=9
//   build/bench/bench/bench_MainScreenKMLImportBench TERVIO_BENCH_FRAME=/tmp/frame.png (the first,
//   untimed pass's frame, to look at)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "app/main/TRMainViewController.h"
#include "app/shell/TRAppDelegate.h"
#include "app/shell/TRNavigationViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSURLExtension.h"
#include "io/kml/TRKMLParser.h"
#include "map/platform/MapView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/store/TRDataChangeNotifications.h"
#include "options/import/TRImportOptionViewController.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserNotificationCenter.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertController.h"

namespace fs = std::filesystem;

namespace {

// A grid of placemarks 0.002 degrees apart (about 200 m), 60 to a row.
constexpr int kKmlRowLength = 60;
constexpr double kKmlSpacing = 0.002;
constexpr double kKmlSouth = 48.4;
constexpr double kKmlWest = 7.2;
constexpr double kKmlWaitSeconds = 120;

// When the import's notification went out; the observer comes before the
// main screen's, which are added at each launch.
std::chrono::steady_clock::time_point gMainImportPosted;

// Milliseconds from the hand-over of one pass of ours.
struct MainImportSteps {
    double optionsShown = 0;
    double importPosted = 0; // the import done, its notification posted
    double mapHolds = 0;
    double frame = 0;
};

struct MainImportScene {
    int placemarks = 0;
    std::string home;
    std::string kmlPath;
    std::string keptStore; // the store's folders after the first launch
    // What the import options chose in the untimed first pass.
    uint64_t categoryID = 0;
    platform::Dictionary options;
    // Seen in the passes of ours.
    std::vector<MainImportSteps> steps;
    size_t annotationsAdded = 0;
    size_t annotationViews = 0;
    size_t framePixels = 0;
};

bool writeKml(const std::string& path, int count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>survey</name>\n",
               f);
    static const char* kinds[] = {"well", "spring", "ditch", "pump"};
    for (int i = 0; i < count; ++i) {
        double lat = kKmlSouth + double(i / kKmlRowLength) * kKmlSpacing;
        double lng = kKmlWest + double(i % kKmlRowLength) * kKmlSpacing;
        std::fprintf(f,
                     "<Placemark><name>Point %d</name><description>Checked on round %d"
                     "</description><ExtendedData><Data name=\"kind\"><value>%s</value></Data>"
                     "<Data name=\"depth\"><value>%.2f</value></Data></ExtendedData>"
                     "<Point><coordinates>%.6f,%.6f,%d</coordinates></Point></Placemark>\n",
                     i, i % 7, kinds[i % 4], double(i % 977) / 4.0, lng, lat, 100 + i % 50);
    }
    std::fputs("</Document></kml>\n", f);
    return std::fclose(f) == 0;
}

TRCoordinateRegion kmlRegion(int count) {
    int rows = (count + kKmlRowLength - 1) / kKmlRowLength;
    return TRCoordinateRegionMake(kKmlSouth, kKmlWest, kKmlSouth + rows * kKmlSpacing,
                                  kKmlWest + kKmlRowLength * kKmlSpacing);
}

// ---- The store each pass starts from

fs::path storeFolder() {
    return fs::path(TRUserDataDAO::databaseFilePath()).parent_path();
}

void keepStore(const std::string& kept) {
    std::error_code ignored;
    fs::remove_all(kept, ignored);
    fs::create_directories(kept);
    fs::copy(storeFolder(), fs::path(kept) / "database", fs::copy_options::recursive);
    fs::copy(TRUserDataDAO::extendFolderPath(), fs::path(kept) / "extend",
             fs::copy_options::recursive);
}

// With the store closed.
void putBackStore(const std::string& kept) {
    std::error_code ignored;
    fs::remove_all(storeFolder(), ignored);
    fs::remove_all(TRUserDataDAO::extendFolderPath(), ignored);
    fs::copy(fs::path(kept) / "database", storeFolder(), fs::copy_options::recursive);
    fs::copy(fs::path(kept) / "extend", TRUserDataDAO::extendFolderPath(),
             fs::copy_options::recursive);
}

// ---- The launched program

struct Launched {
    std::shared_ptr<TRAppDelegate> delegate;
    std::shared_ptr<TRMainViewController> main;
    std::unique_ptr<platform::TestDriver> driver;
};

bool launch(Launched& app) {
    TRSettingsDAO::resetSharedDAOForTesting();
    // The last start was ended before it counted as settled (a real-time
    // delay); without this the next one would ask for a repair.
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setStartupContinuouslyFailedTimes(0);
    settings.setStartupNeedRepair(false);
    settings.synchronize();
    app.delegate = TRAppDelegate::launchApplication(platform::Application::shared(), {},
                                                    platform::Size{390, 844}, 2);
    app.driver = std::make_unique<platform::TestDriver>(app.delegate->window());
    app.main = app.delegate->mainViewController();
    if (!platform::RunLoop::runMainUntil([&] { return app.main->isInitMapDataLoaded(); }, 30))
        return false;
    app.driver->advance(TRMainViewController::kStartupSettledDelay + 1);
    return true;
}

void quit(Launched& app) {
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    if (app.driver)
        app.driver->advance(1);
    auto& application = platform::Application::shared();
    application.setDelegate(nullptr);
    platform::UserNotificationCenter::current().setDelegate(nullptr);
    app.driver.reset();
    if (app.delegate && app.delegate->window()) {
        app.delegate->window()->setRootViewController(nullptr);
        for (auto v : app.delegate->window()->subviews())
            if (v)
                v->removeFromSuperview();
    }
    app.main.reset();
    app.delegate.reset();
    // Background work of the screens (file details, icons) ends first.
    platform::RunLoop::runMainUntil([] { return false; }, 0.05);
    TRUserDataDAO::destorySharedDAO();
    KSScreenAlwaysOnManager::reset();
    KSFileLog::setApplicationEventLog(nullptr);
    KSFileLog::setApplicationErrorLog(nullptr);
}

std::shared_ptr<platform::MapView> mainMap(const Launched& app) {
    auto manager = std::dynamic_pointer_cast<TRiOSMapViewManager>(app.main->mainMapViewManager());
    return manager ? manager->platformMapView() : nullptr;
}

// Frames of the test clock until `done` holds. While nothing falls due
// within a frame the main queue is waited on briefly for work done
// elsewhere, then the clock moves on to what falls due next (at most half a
// second, in frames): animations cost their work, not their length.
bool stepUntil(Launched& app, const std::function<bool()>& done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kKmlWaitSeconds);
    constexpr double frame = 1.0 / 60;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        const double now = platform::UIClock::now();
        double step = frame;
        if (platform::UIClock::nextDueTime() > now + frame) {
            if (platform::RunLoop::runMainUntil(done, 0.001))
                break;
            step = std::clamp(platform::UIClock::nextDueTime() - now, frame, 0.5);
        }
        app.driver->advance(step, frame);
    }
    return true;
}

std::shared_ptr<TRImportOptionViewController> optionScreen(const Launched& app) {
    auto& stack = app.delegate->topViewController()->viewControllers();
    if (!stack.empty())
        if (auto screen = std::dynamic_pointer_cast<TRImportOptionViewController>(stack.back()))
            return screen;
    return std::dynamic_pointer_cast<TRImportOptionViewController>(
        app.main->topViewControllerInRightChildNavigation());
}

size_t annotationViewsIn(const platform::View& view) {
    size_t count = 0;
    for (const auto& sub : view.subviews())
        if (sub)
            count += (std::dynamic_pointer_cast<platform::MapAnnotationView>(sub) ? 1 : 0) +
                     annotationViewsIn(*sub);
    return count;
}

// The file handed over to the first frame with its placemarks on the map.
// Answers "" when it got there, else what went wrong.
std::string importThroughMainScreen(MainImportScene& scene, Launched& app, bool keepChoice) {
    auto map = mainMap(app);
    if (!map)
        return "no main map";
    const size_t before = map->annotations().size();
    const std::string inbox = platform::paths::join(platform::paths::documents(), "Inbox");
    const std::string copy = platform::paths::join(inbox, "survey.kml");
    fs::create_directories(inbox);
    fs::copy_file(scene.kmlPath, copy, fs::copy_options::overwrite_existing);

    MainImportSteps steps;
    const auto start = std::chrono::steady_clock::now();
    auto since = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
    };
    if (!platform::Application::shared().openURLFromOutside(KSURL::fileURLWithPath(copy)))
        return "the file was refused";
    std::shared_ptr<TRImportOptionViewController> options;
    if (!stepUntil(app, [&] {
            options = optionScreen(app);
            return options && options->isAppeared() && !options->isLoadingDetailInfos();
        }))
        return "the import options did not come up";
    steps.optionsShown = since(std::chrono::steady_clock::now());
    if (keepChoice) {
        scene.categoryID = options->categoryID();
        scene.options = options->options();
    }
    // Continue.
    options->onClickKeyOperation();
    options.reset();
    const size_t expected = before + size_t(scene.placemarks);
    if (!stepUntil(app, [&] { return map->annotations().size() >= expected; }))
        return KSFormat("the map holds %d of %d annotations", int(map->annotations().size()),
                        int(expected));
    steps.importPosted = since(gMainImportPosted);
    steps.mapHolds = since(std::chrono::steady_clock::now());
    app.driver->settle();
    auto frame = app.driver->render();
    if (!frame)
        return "no frame";
    steps.frame = since(std::chrono::steady_clock::now());
    if (keepChoice) {
        if (const char* path = std::getenv("TERVIO_BENCH_FRAME"))
            app.driver->renderPNG(path, nullptr);
    } else {
        scene.steps.push_back(steps);
    }
    scene.annotationsAdded = map->annotations().size() - before;
    scene.annotationViews = annotationViewsIn(*map);
    scene.framePixels = size_t(frame->width()) * size_t(frame->height());
    return {};
}

// Untimed: the store put back, the program launched over it and its map
// moved over the placemarks' area.
bool prepareLaunch(const MainImportScene& scene, Launched& app) {
    putBackStore(scene.keptStore);
    if (!launch(app))
        return false;
    app.main->mainMapViewManager()->setVisibleRegionOfTypeExceptEdgePaddingAnimated(
        kmlRegion(scene.placemarks), TRCoordinateTypeReal, false, false);
    app.driver->advance(1);
    return true;
}

void mainScreenPass(MainImportScene& scene, benchmark::State& state) {
    state.PauseTiming();
    Launched app;
    bool ready = prepareLaunch(scene, app);
    state.ResumeTiming();
    std::string why = ready ? importThroughMainScreen(scene, app, false) : "no launch";
    state.PauseTiming();
    quit(app);
    state.ResumeTiming();
    if (!why.empty())
        state.SkipWithError(why.c_str());
}

// ---- The anchor

void storeImportPass(MainImportScene& scene, benchmark::State& state) {
    state.PauseTiming();
    TRUserDataDAO::destorySharedDAO();
    putBackStore(scene.keptStore);
    bool opened = UserDataBenchOpenStore();
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    auto importer = TRKMLParser::initWithFilePath(scene.kmlPath);
    state.ResumeTiming();
    if (!opened || !importer) {
        state.SkipWithError("no store or no reader");
        return;
    }
    KSError error;
    bool imported =
        importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            scene.categoryID, scene.options, true, {}, &results, nullptr, &error);
    state.PauseTiming();
    TRUserDataDAO::destorySharedDAO();
    state.ResumeTiming();
    if (!imported)
        state.SkipWithError(("import failed: " + error.description()).c_str());
}

// ---- Set-up and checks

// The first launch makes the store; it is kept as it stands then. One pass
// of ours, untimed, takes the options the screen chooses.
bool makeScene(MainImportScene& scene) {
    scene.kmlPath = scene.home + "/survey.kml";
    scene.keptStore = scene.home + "/kept-store";
    if (!writeKml(scene.kmlPath, scene.placemarks))
        return false;
    Launched app;
    if (!launch(app)) {
        std::fprintf(stderr, "the program did not load its map\n");
        return false;
    }
    quit(app);
    keepStore(scene.keptStore);
    if (!prepareLaunch(scene, app))
        return false;
    std::string why = importThroughMainScreen(scene, app, true);
    quit(app);
    if (!why.empty())
        std::fprintf(stderr, "first pass: %s\n", why.c_str());
    return why.empty();
}

uint64_t placemarksInStore() {
    uint64_t count = 0;
    if (!UserDataBenchOpenStore())
        return 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        count = dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_item WHERE type = 2");
    });
    TRUserDataDAO::destorySharedDAO();
    return count;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MainImportScene scene;
    scene.placemarks = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 3000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    // No base map: the frame holds the placemarks, no tiles from the net.
    fs::create_directories(scene.home + "/Library");
    std::ofstream(scene.home + "/Library/BaseMaps.json") << "{}";
    setenv("TERVIO_DEFAULT_BASEMAP_URL", "", 1);
    platform::setConsoleSink([](const std::string&) {});
    platform::NotificationCenter::defaultCenter().addObserver(
        TRItemImportNotification, nullptr, [](const platform::Notification&) {
            gMainImportPosted = std::chrono::steady_clock::now();
        });
    if (!makeScene(scene))
        return 1;
    const int rounds = BenchRounds(7);

    RunTwoSidedWholePass(
        "BM_MainScreenImportToFrame", [&](benchmark::State& s) { mainScreenPass(scene, s); },
        "BM_KMLImportIntoStore", [&](benchmark::State& s) { storeImportPass(scene, s); }, rounds,
        KSFormat("%d placemarks of a KML file: handed to the main screen, to its first "
                 "frame showing them, against the KML import into the store alone",
                 scene.placemarks),
        2.0);

    const uint64_t stored = placemarksInStore();
    const bool all =
        scene.annotationsAdded >= size_t(scene.placemarks) && stored >= uint64_t(scene.placemarks);
    auto median = [&](double MainImportSteps::*step) {
        std::vector<double> values;
        for (const auto& steps : scene.steps)
            values.push_back(steps.*step);
        return BenchMedian(values);
    };
    std::printf("  main screen, medians from the hand-over (ms): options shown %.1f, import "
                "done %.1f, map holds the placemarks %.1f, frame rendered %.1f\n",
                median(&MainImportSteps::optionsShown), median(&MainImportSteps::importPosted),
                median(&MainImportSteps::mapHolds), median(&MainImportSteps::frame));
    std::printf("  main screen: %zu annotations added, %zu annotation views, a frame of %zu "
                "pixels; store alone: %lu placemarks -> %s\n",
                scene.annotationsAdded, scene.annotationViews, scene.framePixels,
                (unsigned long)stored, all ? "all there" : "MISSING");
    fs::remove_all(scene.home);
    benchmark::Shutdown();
    return all ? 0 : 1;
}
