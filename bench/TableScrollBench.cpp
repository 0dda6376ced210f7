// A table screen of 10,000 rows in a 390 x 844 window at scale 2, scrolled
// in 100 steps, each frame laid out and rendered to pixels, against Cairo
// filling and painting a surface of the same size 100 times. Rounds (5
// unless TERVIO_BENCH_ROUNDS says otherwise) take turns; frames per second
// of both sides and the ratio of the medians are printed at the end.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchWholePassRatio.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

using namespace platform;

constexpr int kFrames = 100;
constexpr int kRows = 10000;
constexpr double kStep = 97; // points per frame: a little over two rows

class BenchRows : public TableViewDataSource {
public:
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return kRows; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath ip) override {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "row");
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        }
        cell->textLabel()->setText("Waypoint " + std::to_string(ip.row));
        cell->detailTextLabel()->setText(std::to_string(ip.row * 7 % 1000) + " m");
        return cell;
    }
};

// One pass: a fresh screen, then the frames.
void scrollPass(benchmark::State& state) {
    state.PauseTiming();
    auto window = Window::makeWindow(Size{390, 844}, 2);
    auto driver = std::make_unique<TestDriver>(window);
    auto rows = std::make_shared<BenchRows>();
    auto table = std::make_shared<TableView>(window->bounds(), TableViewStyle::Plain);
    table->setDataSource(rows);
    window->addSubview(table);
    driver->render();
    state.ResumeTiming();
    for (int frame = 1; frame <= kFrames; ++frame) {
        table->setContentOffset(Point{0, frame * kStep});
        benchmark::DoNotOptimize(driver->render());
    }
    state.PauseTiming();
    driver.reset();
    table->removeFromSuperview();
    state.ResumeTiming();
}

void scrollTable(benchmark::State& state) {
    for (auto _ : state)
        scrollPass(state);
}

void paintPass() {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 780, 1688);
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 780, 1688);
    cairo_t* lc = cairo_create(layer);
    cairo_set_source_rgba(lc, 0.2, 0.4, 0.8, 0.5);
    cairo_paint(lc);
    cairo_destroy(lc);
    cairo_t* cr = cairo_create(target);
    for (int frame = 0; frame < kFrames; ++frame) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, 780, 1688);
        cairo_fill(cr);
        cairo_set_source_surface(cr, layer, 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(layer);
    cairo_surface_destroy(target);
}

void paintSurface(benchmark::State& state) {
    for (auto _ : state)
        paintPass();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    auto medians = RunWholePassRounds(
        {{"BM_TableScroll100Frames", scrollTable}, {"BM_CairoFillPaint100Frames", paintSurface}},
        rounds);
    auto ours = medians.find("BM_TableScroll100Frames");
    auto anchor = medians.find("BM_CairoFillPaint100Frames");
    if (ours != medians.end() && anchor != medians.end() && ours->second > 0 && anchor->second > 0)
        std::printf(
            "\nTable of 10,000 rows scrolled in 100 rendered frames (medians of %d rounds):\n"
            "  table %.2f ms, %.1f frames/s; Cairo fill and paint %.2f ms, %.1f frames/s;"
            " ratio %.2fx (goal: at least 60 frames/s)\n",
            rounds, ours->second, kFrames * 1000 / ours->second, anchor->second,
            kFrames * 1000 / anchor->second, ours->second / anchor->second);
    benchmark::Shutdown();
    return 0;
}
