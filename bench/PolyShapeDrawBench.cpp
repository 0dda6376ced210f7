// The line drawing routine against one bare Cairo stroke of the same points:
// a recorded track of 100,000 points (TERVIO_BENCH_POINTS) drawn into a
// 1024 x 1024 surface, plain, and with halo, direction arrows and an
// altitude gradient. The sides take turns round by round (5 rounds unless
// TERVIO_BENCH_ROUNDS says otherwise); the ratios of the medians are
// printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchRatioReporter.h"
#include "foundation/values/KSColor.h"
#include "geometry/mappoints/TRMapRect.h"
#include "model/draw/TRPolyShapeDrawing.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

// main builds one track and lends it by reference to three benchmark sides, so they all draw the
// same points. makeTrack also works out the bounds and the rectangle they are fitted into, and
// both bareTrack and ourTrack take their placement from these. Each iteration creates its own
// surface and finishes it, so that cost is part of every side's time. The medians of our two
// variants are then divided by that of the bare stroke.
constexpr double kSide = 1024;
constexpr double kWidth = 3;
constexpr KSColor kColor = KSColorMake(255, 122, 0, 100);

// At least 2 points, since a single one would give bounds of zero width and height, and makeTrack
// divides by both.
int pointCount() {
    const char* text = std::getenv("TERVIO_BENCH_POINTS");
    return std::max(2, text ? std::atoi(text) : 100000);
}

// points and altitudes run in parallel, one altitude per point. drawRect has the proportions of
// bounds, so the track is not distorted.
struct Track {
    std::vector<TRMapPoint> points;
    std::vector<float> altitudes;
    TRMapRect bounds;
    platform::Rect drawRect;
};

// A walk of about 1.4 m a second for the given number of seconds, its
// heading drifting, its altitude rolling over hills, from a fixed seed.
Track makeTrack(int count) {
    Track t;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    // A xorshift generator giving values from 0 to 0.999999. Its seed must not be zero, as shifts
    // and xors would leave it zero for good.
    auto random = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return double(seed % 1000000) / 1000000.0;
    };
    double lat = 47.5, lng = 11.2, heading = 0, alt = 800;
    for (int i = 0; i < count; ++i) {
        heading += (random() - 0.5) * 0.3;
        lat += std::cos(heading) * 1.4 / 111000;
        // A degree of longitude shrinks with the cosine of the latitude: at 47.5 degrees it is
        // about 75,000 m instead of 111,000, so the same 1.4 m needs a larger step.
        lng += std::sin(heading) * 1.4 / (111000 * std::cos(lat * M_PI / 180));
        // Noise of up to 1 either way, plus a slow wave that repeats about every 18,850 points.
        alt += (random() - 0.5) * 2 + std::sin(i / 3000.0) * 0.5;
        t.points.push_back(TRMapPointForCoordinate({lat, lng}));
        t.altitudes.push_back(float(alt));
    }
    // Starting from the infinities lets the first point set all four edges.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const TRMapPoint& p : t.points) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    t.bounds = {{x0, y0}, {x1 - x0, y1 - y0}};
    // The smaller scale fits both axes and leaves at least 10 units on each side. Bounds of 2000 x
    // 1000 give k = 0.502, a size of 1004 x 502 and an origin of 10, 261.
    double k = std::min((kSide - 20) / t.bounds.size.width, (kSide - 20) / t.bounds.size.height);
    double w = t.bounds.size.width * k, h = t.bounds.size.height * k;
    t.drawRect = {(kSide - w) / 2, (kSide - h) / 2, w, h};
    return t;
}

void ourTrack(const Track& t, bool decorated) {
    auto context = platform::GraphicsContext::makeImageContext({kSide, kSide}, false, 1);
    TRPolyShapeGeometry g;
    g.bounds = t.bounds;
    // The geometry holds plain pointers into the track's vectors, so the track must stay alive and
    // unchanged during the drawing call.
    g.points = t.points.data();
    g.values = t.altitudes.data();
    g.count = t.points.size();
    TRPolyShapeStyle s;
    s.width = kWidth;
    s.strokeColor = kColor;
    s.nearestMode = true;
    if (decorated) {
        s.halo = true;
        s.arrows = true;
        s.gradient = TRPolyShapeGradientRelative;
    }
    benchmark::DoNotOptimize(TRDrawPolyShapeInContext(context.get(), g, s, nullptr, t.drawRect));
    benchmark::DoNotOptimize(context->finishBitmap());
}

// Every point converted and stroked once, with the same width and caps.
void bareTrack(const Track& t) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kSide), int(kSide));
    cairo_t* cr = cairo_create(surface);
    // Both scales come out as the k of makeTrack, apart from rounding.
    double sx = t.drawRect.width / t.bounds.size.width;
    double sy = t.drawRect.height / t.bounds.size.height;
    for (size_t i = 0; i < t.points.size(); ++i) {
        double x = t.drawRect.x + (t.points[i].x - t.bounds.origin.x) * sx;
        double y = t.drawRect.y + (t.points[i].y - t.bounds.origin.y) * sy;
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_set_line_width(cr, kWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The red, green and blue of kColor as fractions; a change to one has to be made in the other.
    cairo_set_source_rgba(cr, 1, 122 / 255.0, 0, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // Completes any pending drawing before the pixels are accessed directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    int count = pointCount();
    Track track = makeTrack(count);
    // The lambdas capture track by reference, which holds because the benchmarks run inside main,
    // while it is still in scope.
    std::vector<BenchSide> sides = {
        {"BM_BareCairoStroke",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 bareTrack(track);
         }},
        {"BM_OurPlainTrack",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 ourTrack(track, false);
         }},
        {"BM_OurDecoratedTrack",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 ourTrack(track, true);
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        // No iteration count is set, so the library chooses how many drawings make up a round.
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    double bare = medians["BM_BareCairoStroke"];
    std::printf("\nMedians of %d rounds, %d points into %.0f x %.0f:\n", rounds, count, kSide,
                kSide);
    std::printf("  bare Cairo stroke: %.2f ms\n", bare);
    std::printf("  plain track: %.2f ms, ratio %.2fx (goal: within 1.5x)\n",
                medians["BM_OurPlainTrack"], medians["BM_OurPlainTrack"] / bare);
    std::printf("  halo, arrows and gradient: %.2f ms, ratio %.2fx\n",
                medians["BM_OurDecoratedTrack"], medians["BM_OurDecoratedTrack"] / bare);
    benchmark::Shutdown();
    return 0;
}
