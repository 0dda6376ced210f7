// The detail screen of the current-position marker open in a 390 x 844
// window at scale 2, its rows on screen: 1,000 fixes, each updating the
// marker's eight rows in place (handleUserLocationChanges: the row models
// and the visible cells' values) against rebuilding all its rows with a
// table reload per fix. Each fix ends with the layout pass that shows it.
// Rounds (5 unless TERVIO_BENCH_ROUNDS says otherwise) take turns; both
// medians and the ratio are printed at the end. Goal: updates 5x faster.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

using namespace platform;

constexpr int kFixes = 1000;

// The marker moving north-east a little with every fix.
void benchMoveMarker(TRMapCurrentPositionAnnotation& marker, int fix) {
    marker.setRecordCoordinateRecordType({47.5 + fix * 1e-5, 11.25 + fix * 1e-5},
                                         TRCoordinateTypeReal);
    marker.setRecordAltitude(float(600 + fix % 50));
    marker.setHorizontalAccuracy(5 + fix % 7);
    marker.setVerticalAccuracy(8 + fix % 5);
    marker.setSpeedInMPS(float(fix % 30) / 10);
}

struct BenchScreen {
    std::shared_ptr<TRMapCurrentPositionAnnotation> marker;
    std::shared_ptr<TRDetailInfoViewController> screen;
    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
};

BenchScreen benchOpenMarkerScreen() {
    BenchScreen b;
    b.marker = std::make_shared<TRMapCurrentPositionAnnotation>(1);
    benchMoveMarker(*b.marker, 0);
    b.screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(b.marker, 3, nullptr);
    b.window = Window::makeWindow(Size{390, 844}, 2);
    auto navigation = std::make_shared<NavigationController>(b.screen);
    navigation->setNavigationBarHidden(true);
    b.window->setRootViewController(navigation);
    b.driver = std::make_unique<TestDriver>(b.window);
    b.driver->settle();
    return b;
}

void benchClose(BenchScreen& b) {
    b.driver.reset();
    b.window->setRootViewController(nullptr);
    b.window.reset();
    RunLoop::drainMain();
}

void updatePass(benchmark::State& state) {
    state.PauseTiming();
    BenchScreen b = benchOpenMarkerScreen();
    state.ResumeTiming();
    for (int fix = 1; fix <= kFixes; ++fix) {
        benchMoveMarker(*b.marker, fix);
        b.screen->handleUserLocationChanges();
        b.driver->settle();
    }
    state.PauseTiming();
    benchClose(b);
    state.ResumeTiming();
}

void rebuildPass(benchmark::State& state) {
    state.PauseTiming();
    BenchScreen b = benchOpenMarkerScreen();
    state.ResumeTiming();
    for (int fix = 1; fix <= kFixes; ++fix) {
        benchMoveMarker(*b.marker, fix);
        b.screen->setItemInformationsAndRefreshUI(false);
        b.screen->tableView()->reloadData();
        b.driver->settle();
    }
    state.PauseTiming();
    benchClose(b);
    state.ResumeTiming();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (UserDataBenchMakeHome().empty() || !UserDataBenchOpenStore())
        return 1;
    TRMapRegisterTiledMapItemClasses();
    TRSettingsDAO::sharedDAO().setAssistCoordinateType(1);
    int rounds = BenchRounds();
    RunTwoSidedWholePass("BM_RowUpdates1000Fixes", updatePass, "BM_RowRebuilds1000Fixes",
                         rebuildPass, rounds,
                         "1,000 fixes on the open marker screen: row updates against row rebuilds "
                         "with a table reload",
                         0.2);
    benchmark::Shutdown();
    TRUserDataDAO::destorySharedDAO();
    return 0;
}
