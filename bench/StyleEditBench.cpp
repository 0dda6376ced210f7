// A stored placemark's style editor open in a 390 x 844 window at scale 2,
// editing: 1,000 icon-scale edits through the editor's input (the item set,
// one store write in its transaction, the row and the preview refreshed,
// the item-edit post, and the layout pass that shows it) against the same
// 1,000 store writes alone, each in its transaction. Rounds (5 unless
// TERVIO_BENCH_ROUNDS says otherwise) take turns; both medians and the
// ratio are printed at the end. Goal: the editor within 1.5x.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "detail/input/TRInputRangeViewController.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "style/editor/TRItemStyleViewController.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

using namespace platform;

constexpr int kEdits = 1000;

// Scales between 0.5 and 4.5, none of them snapping to 1.
double benchScaleOfEdit(int edit) {
    return 0.5 + (edit % 40) * 0.1 + (edit % 40 == 5 ? 0.05 : 0);
}

std::shared_ptr<TRUserPlacemark> benchStoredPlacemark() {
    auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{51.5, -0.12},
                                                   TRCoordinateTypeReal,
                                                   TRAnnotationTypeUserPlacemark);
    place->setTitle(std::string("Mill"));
    place->setNeedDisplayIconOnMap(true);
    place->setNeedDisplayTextOnMap(true);
    KSError error;
    TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
    });
    return place;
}

struct BenchEditor {
    std::shared_ptr<TRUserPlacemark> place;
    std::shared_ptr<TRItemStyleViewController> editor;
    std::shared_ptr<TRInputRangeViewController> input;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
};

BenchEditor benchOpenEditor() {
    BenchEditor b;
    b.place = benchStoredPlacemark();
    b.editor = TRItemStyleViewController::initWithItemEditModeIsEditing(
        b.place, TRItemStyleEditModeStoredItem, true);
    b.window = Window::makeWindow(Size{390, 844}, 2);
    b.navigation = std::make_shared<NavigationController>(b.editor);
    b.navigation->setNavigationBarHidden(true);
    b.window->setRootViewController(b.navigation);
    b.driver = std::make_unique<TestDriver>(b.window);
    b.driver->settle();
    // The icon-scale row's input, opened once by a tap; each edit is its
    // completion with a new value, as its Save hands it.
    auto path = b.editor->indexPathOfSectionIDAndCellID(TRItemStyleSectionAppearance,
                                                        TRItemStyleCellIconScale);
    if (path)
        b.input = std::dynamic_pointer_cast<TRInputRangeViewController>(
            b.editor->editorOfCellIDAtIndexPath(TRItemStyleCellIconScale, *path));
    return b;
}

void benchClose(BenchEditor& b) {
    b.input.reset();
    b.driver.reset();
    b.window->setRootViewController(nullptr);
    b.window.reset();
    RunLoop::drainMain();
}

void editorPass(benchmark::State& state) {
    state.PauseTiming();
    BenchEditor b = benchOpenEditor();
    if (!b.input) {
        state.SkipWithError("no icon-scale input");
        return;
    }
    state.ResumeTiming();
    for (int edit = 1; edit <= kEdits; ++edit) {
        std::optional<std::string> message;
        b.input->completionBlock()(benchScaleOfEdit(edit), &message);
        b.driver->settle();
    }
    state.PauseTiming();
    benchClose(b);
    state.ResumeTiming();
}

void storePass(benchmark::State& state) {
    state.PauseTiming();
    auto place = benchStoredPlacemark();
    state.ResumeTiming();
    for (int edit = 1; edit <= kEdits; ++edit) {
        const double scale = benchScaleOfEdit(edit);
        KSError error;
        // A refused write would time nothing and print a meaningless ratio.
        if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
                return dao.updatePlaceOfIDIconScale(place->itemID(), float(scale));
            })) {
            state.SkipWithError("the store refused an icon-scale write");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (UserDataBenchMakeHome().empty() || !UserDataBenchOpenStore())
        return 1;
    int rounds = BenchRounds();
    RunTwoSidedWholePass("BM_EditorIconScale1000", editorPass, "BM_StoreIconScale1000", storePass,
                         rounds,
                         "1,000 placemark icon-scale edits through the style editor against the "
                         "same store writes in their transactions",
                         1.5);
    benchmark::Shutdown();
    TRUserDataDAO::destorySharedDAO();
    return 0;
}
