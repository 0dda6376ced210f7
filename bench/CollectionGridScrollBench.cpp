// A recycling grid of 100,000 cells of 64 x 64 in a 390 x 844 window,
// scrolled by 2,000 steps of 37 points (layout only, no drawing), against
// the view layer's table of 100,000 rows of 64 points with the same cells
// scrolled by the same steps. Rounds (5 unless TERVIO_BENCH_ROUNDS says
// otherwise) take turns; the medians, their ratio and the cells each side
// made are printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "BenchWholePassRatio.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/collection/KSCollectionLayouts.h"

namespace {

using namespace platform;

// The last offset is 2,000 * 37 = 74,000 points. The table is 6,400,000 points high, and the grid,
// with room for at most six cells of 64 across 390, has at least 16,667 rows, so neither side
// reaches its end.
constexpr uint64_t kCells = 100000;
constexpr int kSteps = 2000;
constexpr double kStep = 37;

// Each pass overwrites its own counters, so main prints those of the last pass of each side. A
// side that did not run leaves them at 0.
uint64_t gGridMade = 0;
uint64_t gGridHeld = 0;
uint64_t gTableMade = 0;

class BenchGridSource : public KSCollectionScrollViewDataSource {
public:
    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView&) override {
        return kCells;
    }
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override {
        // A cell is made, and counted, only when the reuse queue has none to give, so the count
        // shows how well recycling works.
        auto cell = view.dequeueReusableCell();
        if (!cell) {
            cell = std::make_shared<TRCollectionScrollBasicCell>();
            ++made;
        }
        cell->setTag(int64_t(index));
        return cell;
    }
    uint64_t made = 0;
};

// Each row holds the grid's cell in its content view.
class BenchTableSource : public TableViewDataSource {
public:
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return kCells; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath ip) override {
        // The constructor below gets the same identifier, which is what lets a cell made here come
        // back from the queue.
        auto cell = table.dequeueReusableCellWithIdentifier("cell");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cell");
            // Added only when the cell is made. A reused cell still holds its inner cell, and
            // adding one on each reuse would pile up subviews.
            auto inner = std::make_shared<TRCollectionScrollBasicCell>(Rect{0, 0, 64, 64});
            cell->contentView()->addSubview(inner);
            ++made;
        }
        cell->setTag(ip.row);
        return cell;
    }
    uint64_t made = 0;
};

// Only the scrolling loop is timed. The pass pauses the timer around set-up and teardown and hands
// it back running.
void gridPass(benchmark::State& state) {
    state.PauseTiming();
    auto window = Window::makeWindow(Size{390, 844}, 2);
    auto driver = std::make_unique<TestDriver>(window);
    auto source = std::make_shared<BenchGridSource>();
    auto grid = KSMakeCollectionScrollView<KSGridVerticalScrollView>(window->bounds());
    grid->setDataSource(source);
    window->addSubview(grid);
    grid->reloadData();
    driver->settle();
    state.ResumeTiming();
    // Starts at 1 because offset 0 is already on screen: the first step goes to 37.
    for (int step = 1; step <= kSteps; ++step) {
        grid->setContentOffset(Point{0, step * kStep});
        // Laying out after each offset makes every step pay for its own recycling instead of
        // leaving it to a later layout.
        grid->layoutIfNeeded();
    }
    state.PauseTiming();
    // Read while the source and grid are still whole, before the teardown below.
    gGridMade = source->made;
    gGridHeld = grid->visibleCellCount() + grid->reusableCellCount();
    driver.reset();
    grid->removeFromSuperview();
    state.ResumeTiming();
}

void tablePass(benchmark::State& state) {
    state.PauseTiming();
    auto window = Window::makeWindow(Size{390, 844}, 2);
    auto driver = std::make_unique<TestDriver>(window);
    auto source = std::make_shared<BenchTableSource>();
    auto table = std::make_shared<TableView>(window->bounds(), TableViewStyle::Plain);
    // As high as the grid's cells, so 74,000 / 64, about 1,156 rows, scroll past, each with one
    // cell.
    table->setRowHeight(64);
    table->setDataSource(source);
    window->addSubview(table);
    driver->settle();
    state.ResumeTiming();
    for (int step = 1; step <= kSteps; ++step) {
        table->setContentOffset(Point{0, step * kStep});
        table->layoutIfNeeded();
    }
    state.PauseTiming();
    gTableMade = source->made;
    driver.reset();
    table->removeFromSuperview();
    state.ResumeTiming();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    RunTwoSidedWholePass("BM_CollectionGridScroll/grid", gridPass, "BM_CollectionGridScroll/table",
                         tablePass, rounds,
                         "100,000 cells of 64 x 64 in 390 x 844, 2,000 steps of 37 points", 1.2);
    // The counters are filled by the passes, so this has to follow the run.
    std::printf("  cells made: grid %llu (visible plus reuse queue at the end: %llu), table %llu\n",
                (unsigned long long)gGridMade, (unsigned long long)gGridHeld,
                (unsigned long long)gTableMade);
    benchmark::Shutdown();
    return 0;
}
