// The item browser opening a folder of 10,000 stored placemarks: the
// breadcrumb pushed and the list loaded (read on the high-priority queue
// under the store's read lock, swapped in on the main queue, the whole table
// reloaded), until the 390 x 844 window at scale 2 is laid out and drawn;
// against the anchor, subitemsOfItemID of the same folder read alone in the
// same run, its list freed outside the timed part as the browser's is.
// Rounds (5 unless TERVIO_BENCH_ROUNDS says otherwise) take turns; a set
// of rounds in which any round lies more than 20 % from its side's median
// is run again (up to 4 sets), and the print says whether the last set
// agreed. Both medians and the ratio are printed at the end. Goal: within 2x.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "browser/screen/TRUserItemViewController.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

using namespace platform;

constexpr int kLoadPlacemarks = 10000;

std::shared_ptr<TRUserCategory>& loadBenchFolder() {
    static auto* folder = new std::shared_ptr<TRUserCategory>();
    return *folder;
}

// The folder and its placemarks, in one transaction.
bool loadBenchFillStore() {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(std::string("Waypoints"));
    bool ok = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        if (!dao.addItemToParentOfID(folder, TRUserCategoryIDUserRoot, e))
            return false;
        for (int i = 0; i < kLoadPlacemarks; ++i) {
            auto place = std::make_shared<TRUserPlacemark>();
            place->setTitle("Waypoint " + std::to_string(i));
            place->setSubtitle(std::to_string(i * 7 % 1000) + " m from camp");
            place->setRecordCoordinateRecordType(TRLocationCoordinate{47.0 + i * 1e-4, 8.0},
                                                 TRCoordinateTypeReal);
            if (!dao.addItemToParentOfID(place, folder->itemID(), e))
                return false;
        }
        return true;
    });
    loadBenchFolder() = folder;
    return ok;
}

// The browser in its window, kept for the whole run.
struct LoadBenchScreen {
    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
    std::shared_ptr<TRUserItemViewController> browser;
};

LoadBenchScreen& loadBenchScreen() {
    static auto* screen = new LoadBenchScreen;
    return *screen;
}

bool loadBenchWaitFor(size_t count) {
    auto& s = loadBenchScreen();
    return RunLoop::runMainUntil([&] { return s.browser->items().size() == count; }, 60);
}

// Untimed: back at the user root with its list shown, and every row's
// background work landed.
void loadBenchBackToRoot() {
    auto& s = loadBenchScreen();
    s.browser->userItemHeaderView()->setItemsAnimated({TRUserCategory::userRootCategory()}, false);
    s.browser->reloadDataForCurrentCategoryWithAnimation(TableViewRowAnimation::None);
    loadBenchWaitFor(1);
    s.driver->settle();
    RunLoop::runMainUntil([] { return false; }, 0.05);
    RunLoop::drainMain();
}

void openFolderPass(benchmark::State& state) {
    auto& s = loadBenchScreen();
    s.browser->userItemHeaderView()->pushItemAnimated(loadBenchFolder(), false);
    s.browser->reloadDataForCurrentCategoryWithAnimation(TableViewRowAnimation::Left);
    if (!loadBenchWaitFor(kLoadPlacemarks))
        state.SkipWithError("the folder did not load");
    s.window->layoutIfNeeded();
    benchmark::DoNotOptimize(s.driver->render());
    state.PauseTiming();
    loadBenchBackToRoot();
    state.ResumeTiming();
}

void readFolderPass(benchmark::State& state) {
    std::optional<TRUserDataDAO::ItemList> list;
    if (auto dao = TRUserDataDAO::sharedDAO()) {
        dao->lockForRead();
        list = dao->subitemsOfItemIDShouldBeTypesWithDetail(loadBenchFolder()->itemID(), {}, false);
        dao->unlockForRead();
        benchmark::DoNotOptimize(list);
    }
    if (!list || list->size() != size_t(kLoadPlacemarks))
        state.SkipWithError("the folder read short");
    // The browser frees the list it replaces on the way back to the root,
    // outside its timed part; the read alone does the same.
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (UserDataBenchMakeHome().empty() || !UserDataBenchOpenStore())
        return 1;
    TRMapRegisterTiledMapItemClasses();
    if (!loadBenchFillStore()) {
        std::fprintf(stderr, "the placemarks could not be stored\n");
        return 1;
    }
    auto& s = loadBenchScreen();
    s.window = Window::makeWindow(Size{390, 844}, 2);
    s.driver = std::make_unique<TestDriver>(s.window);
    s.browser = std::make_shared<TRUserItemViewController>();
    s.window->setRootViewController(s.browser);
    s.driver->settle();
    loadBenchBackToRoot();
    auto loop = [](void (*pass)(benchmark::State&)) {
        return [pass](benchmark::State& state) {
            for (auto _ : state)
                pass(state);
        };
    };
    constexpr double kAgreement = 0.2;
    const int rounds = BenchRounds();
    BenchAgreedRounds agreed =
        RunWholePassRoundsUntilAgreed({{"BM_BrowserOpensFolder", loop(openFolderPass)},
                                       {"BM_SubitemsOfItemID", loop(readFolderPass)}},
                                      rounds, kAgreement, 4);
    PrintWholePassRatio(agreed.medians,
                        "A folder of 10,000 placemarks: opened in the item browser and drawn "
                        "against subitemsOfItemID alone",
                        rounds, "BM_BrowserOpensFolder", "BM_SubitemsOfItemID", 2.0);
    agreed.print(kAgreement);
    s.window->setRootViewController(nullptr);
    s.browser.reset();
    s.driver.reset();
    s.window.reset();
    benchmark::Shutdown();
    TRUserDataDAO::destorySharedDAO();
    return 0;
}
