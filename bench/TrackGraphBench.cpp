// The track graph of a recorded track against plain Cairo: 100,000
// one-second samples (a recording's whole-track mode) drawn 100 times into
// 600 x 146 with a window of 36000 s, the graph thinning its vertices,
// against Cairo filling the altitude and stroking the speed through every
// sample of the same window at the same size. Also timed: adding the
// 100,000 samples from the track's positions, and from ready speeds. The
// sides take turns round by round (5 rounds unless TERVIO_BENCH_ROUNDS says
// otherwise); the medians and their ratio are printed at the end.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatioReporter.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/ui/TRTrackGraph.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

// Draws, pixel size, window and start time are shared by both sides, so a change here keeps the
// graph and the Cairo anchor on equal work. With one fix a second, a window of 36000 s that
// includes both ends covers 36,001 samples.
constexpr uint32_t kSamples = 100000;
constexpr int kDraws = 100;
constexpr double kWidth = 600;
constexpr double kHeight = 146;
constexpr double kWindow = 36000;
constexpr double kStart = 1.7e9;

// A day out: walking, riding and resting over hills, one fix a second.
TRCoordinateList makeTrack() {
    // The seed is fixed, so each run gets the same track and the timings of separate runs can be
    // compared.
    TRCoordinateList list(kSamples, TRCoordinateListDimension4D, 2);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    // A xorshift step, which never reaches zero from a nonzero seed. The result lies in 0 to
    // 0.999999, so random() - 0.5 is noise centred on about zero.
    auto random = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return double(seed % 1000000) / 1000000.0;
    };
    TRLocationCoordinate place{47.3, 11.4};
    double heading = 0;
    for (uint32_t i = 0; i < kSamples; ++i) {
        // Hours into a cycle of three: 1.5 h at 1.4 m/s, 1.2 h at 5.5 m/s, then 0.3 h at 0.2 m/s.
        // Sample 9000 is at stage 2.5 and so rides.
        double stage = std::fmod(i / 3600.0, 3);
        double speed = stage < 1.5 ? 1.4 : stage < 2.7 ? 5.5 : 0.2;
        // The noise reaches 0.3 either way, which would take the resting speed of 0.2 down to
        // -0.1; the clamp keeps the step from going backwards.
        speed = std::max(0.0, speed + (random() - 0.5) * 0.6);
        heading += (random() - 0.5) * 0.2;
        // Samples are one second apart, so the speed in metres per second is also the distance of
        // the step.
        place = TRCoordinateAtDistanceAndAzimuth(place, heading, speed);
        // Two waves and 1.5 m of noise keep the altitude between about 508 and 1292 m, so the
        // graph has both long slopes and jitter to thin.
        double altitude = 900 + 350 * std::sin(i / 9000.0) + 40 * std::sin(i / 700.0) +
                          (random() - 0.5) * 3;
        list.addCoordinateOfTypeAltitudeTimestamp(place, 0, float(altitude), kStart + i);
    }
    return list;
}

std::shared_ptr<TRTrackGraph> makeGraph() {
    auto graph = std::make_shared<TRTrackGraph>(platform::Rect{0, 0, kWidth, kHeight});
    graph->setMaxBufferSize(0);
    graph->setMaxGraphTimeRange(72000);
    graph->setGraphTimeRange(kWindow);
    return graph;
}

// Each draw makes its own image context and finishes its bitmap inside the timing, as drawAnchor
// makes and flushes a surface per draw.
void drawOurs(TRTrackGraph& graph) {
    for (int i = 0; i < kDraws; ++i) {
        auto context =
            platform::GraphicsContext::makeImageContext(platform::Size{kWidth, kHeight}, false, 1);
        // drawRect takes no context, so the new one has to be current while it runs. Declared
        // after the context, the guard is also destroyed before it.
        platform::CurrentContextGuard guard(context.get());
        graph.drawRect(graph.bounds());
        benchmark::DoNotOptimize(context->finishBitmap());
    }
}

// The window's samples as the graph places them, every one a vertex.
struct WindowPaths {
    // The three arrays run in parallel: index k is one sample, and both curves share its x.
    std::vector<double> x;
    std::vector<double> altitudeY;
    std::vector<double> speedY;
};

WindowPaths windowPaths(const TRTrackGraph& graph) {
    WindowPaths p;
    auto samples = graph.storedSamples();
    const double newest = samples.back().timestamp;
    // Walks back from the newest sample while the one before is still within the window, ends
    // included. This needs at least one stored sample and timestamps in ascending order.
    size_t first = samples.size() - 1;
    while (first > 0 && newest - samples[first - 1].timestamp <= kWindow)
        --first;
    const double t0 = samples[first].timestamp;
    // A margin of 5 leaves x from 5 to 595 and y from 5 to 141. A sample 18000 s after the first
    // lands at 5 + 590 / 2 = 300.
    const double minX = 5, minY = 5, width = kWidth - 10, maxY = kHeight - 5;
    const double minA = graph.minAltitudeInMeter(), maxA = graph.maxAltitudeInMeter();
    // Stored speeds are in tenths of a metre per second, so the maximum is scaled by 10 to match.
    const double maxS = graph.maxSpeedInMPS() * 10;
    for (size_t i = first; i < samples.size(); ++i) {
        p.x.push_back(minX + width * (samples[i].timestamp - t0) / kWindow);
        // Y grows downwards: the lowest altitude sits at 136, 5 above the speed's zero line at
        // 141, and the highest at 5. The highest and lowest must differ, or this divides by zero.
        p.altitudeY.push_back((maxY - 5) + (minY - (maxY - 5)) * (samples[i].altitude - minA) /
                                               (maxA - minA));
        p.speedY.push_back(maxY + (minY - maxY) * samples[i].speed / maxS);
    }
    return p;
}

void drawAnchor(const WindowPaths& p) {
    for (int i = 0; i < kDraws; ++i) {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth), int(kHeight));
        cairo_t* cr = cairo_create(surface);
        cairo_move_to(cr, p.x[0], p.altitudeY[0]);
        for (size_t k = 1; k < p.x.size(); ++k)
            cairo_line_to(cr, p.x[k], p.altitudeY[k]);
        // Runs down to y = 141 under the last sample and back under the first, so the fill covers
        // the area below the altitude curve.
        cairo_line_to(cr, p.x.back(), kHeight - 5);
        cairo_line_to(cr, p.x[0], kHeight - 5);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 63 / 255.0, 134 / 255.0, 184 / 255.0, 1);
        // cairo_fill clears the current path, so the speed line below starts a new one.
        cairo_fill(cr);
        cairo_move_to(cr, p.x[0], p.speedY[0]);
        for (size_t k = 1; k < p.x.size(); ++k)
            cairo_line_to(cr, p.x[k], p.speedY[k]);
        cairo_set_line_width(cr, 2.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_source_rgba(cr, 114 / 255.0, 1, 0, 0.9);
        cairo_stroke(cr);
        cairo_destroy(cr);
        // Cairo requires a flush before the pixels of a surface are read directly.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int rounds = BenchRounds();
    const TRCoordinateList track = makeTrack();
    auto graph = makeGraph();
    graph->addDataFromCoordinateListRefreshUI(track, false);
    // Computed once, outside the timing, so the anchor is charged for Cairo's work alone. The
    // graph has to be filled first.
    const WindowPaths paths = windowPaths(*graph);
    // BM_AddFromSpeeds indexes this by sample number up to kSamples, so the graph must hold a
    // stored sample for each point of the track.
    std::vector<double> speeds;
    for (const auto& s : graph->storedSamples())
        speeds.push_back(s.speed / 10.0);

    std::vector<BenchSide> sides = {
        {"BM_CairoEverySample",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 drawAnchor(paths);
         }},
        {"BM_OurThinnedGraph",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 drawOurs(*graph);
         }},
        {"BM_AddFromPositions",
         [&](benchmark::State& s) {
             for (auto _ : s) {
                 // A new graph per pass, so samples do not pile up from one pass to the next.
                 auto fresh = makeGraph();
                 fresh->addDataFromCoordinateListRefreshUI(track, false);
                 benchmark::DoNotOptimize(fresh->totalDistance());
             }
         }},
        {"BM_AddFromSpeeds",
         [&](benchmark::State& s) {
             for (auto _ : s) {
                 auto fresh = makeGraph();
                 // The distance is a constant 1 for each sample; the resulting total is only kept
                 // from being optimised away, not compared.
                 for (uint32_t i = 0; i < kSamples; ++i)
                     fresh->addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(
                         speeds[i], 1, track.altitudes()[i], kStart + i, false);
                 benchmark::DoNotOptimize(fresh->totalDistance());
             }
         }},
    };
    // The unit set here is the one the medians are printed in below, so the "ms" in the texts
    // depends on it.
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    const double anchor = medians["BM_CairoEverySample"];
    const double ours = medians["BM_OurThinnedGraph"];
    std::printf("\nMedians of %d rounds; %u samples, %d draws of %.0f x %.0f, window %.0f s "
                "(%zu samples in it):\n",
                rounds, kSamples, kDraws, kWidth, kHeight, kWindow, paths.x.size());
    // A missing or zero anchor median prints a ratio of 0.00 instead of dividing by zero.
    std::printf("  Cairo through every sample: %8.2f ms\n", anchor);
    std::printf("  our thinned graph:          %8.2f ms   ratio %.2fx (goal at most 1.00x)\n",
                ours, anchor > 0 ? ours / anchor : 0.0);
    std::printf("  adding %u samples from positions: %.2f ms, from speeds: %.2f ms "
                "(goal under 50 ms)\n",
                kSamples, medians["BM_AddFromPositions"], medians["BM_AddFromSpeeds"]);
    benchmark::Shutdown();
    return 0;
}
