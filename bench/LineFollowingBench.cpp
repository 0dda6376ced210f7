// Following a line against searching the whole line for every fix: a walk
// of 100,000 points (TERVIO_BENCH_POINTS) followed by 10,000 location fixes
// (TERVIO_BENCH_FIXES) a few metres beside it, ten points further on each
// time. One side runs the line's following updates (a search window round
// the last nearest point, distances left kept up by the stretch moved);
// the other runs the plain nearest-point search over all the line's map
// points for each fix, as following would without its window. The sides
// take turns round by round (5 rounds unless TERVIO_BENCH_ROUNDS says
// otherwise); both medians and their ratio are printed at the end.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchRatioReporter.h"
#include "geometry/hittest/TRHitTest.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/shape/TRMapPolyline.h"

namespace {

int envCount(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return std::max(2, text ? std::atoi(text) : fallback);
}

struct Scene {
    std::shared_ptr<TRMapPolyline> line;
    std::vector<TRLocationFix> fixes;
};

// A walk of about 10 m between points, its heading drifting, from a fixed
// seed; the fixes 5 m to the side of every tenth point, one a second.
Scene makeScene(int pointCount, int fixCount) {
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto random = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return double(seed % 1000000) / 1000000.0;
    };
    std::vector<TRLocationCoordinate> points;
    std::vector<double> headings;
    double lat = 47.5, lng = 11.2, heading = 0;
    for (int i = 0; i < pointCount; ++i) {
        heading += (random() - 0.5) * 0.2;
        lat += std::cos(heading) * 10 / 111000;
        lng += std::sin(heading) * 10 / (111000 * std::cos(lat * M_PI / 180));
        points.push_back({lat, lng});
        headings.push_back(heading);
    }
    Scene scene;
    scene.line = std::make_shared<TRMapPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size())));
    int step = std::max(1, pointCount / fixCount);
    for (int k = 0; k < fixCount; ++k) {
        size_t i = std::min<size_t>(size_t(k) * size_t(step), points.size() - 1);
        TRLocationFix fix;
        // 5 m to the right of the way.
        double side = headings[i] + M_PI / 2;
        fix.coordinate = {points[i].latitude + std::cos(side) * 5 / 111000,
                          points[i].longitude +
                              std::sin(side) * 5 / (111000 * std::cos(lat * M_PI / 180))};
        fix.horizontalAccuracy = 10;
        fix.speed = 10;
        fix.timestamp = 1000 + k;
        scene.fixes.push_back(fix);
    }
    return scene;
}

int64_t followAll(Scene& scene) {
    scene.line->resetFollowing();
    int64_t following = 0;
    for (const TRLocationFix& fix : scene.fixes)
        following += scene.line->updateFollowingWithLocation(&fix) != 0;
    return following;
}

int64_t searchAll(Scene& scene) {
    std::shared_ptr<TRCoordinateList> list = scene.line->coordinateList();
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    const TRMapPoint* points = list->mapPointsForProjection(projection);
    TRMapRect bounds = scene.line->boundingMapRectForProjection(projection);
    int64_t found = 0;
    for (const TRLocationFix& fix : scene.fixes) {
        TRMapPoint target = TRMapPointForCoordinateInProjection(
            TRCoordinateTypeReal, projection, 0, fix.coordinate.latitude, fix.coordinate.longitude);
        TRMapPoint nearest;
        TRPolylinePosition position;
        found += TRMapPolylineNearestPoint(points, list->count(), &nearest, &position, true,
                                           target.x, target.y, bounds);
        benchmark::DoNotOptimize(nearest);
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    // The speech setting is read from a home of the benchmark's own.
    const std::string home = BenchMakeHome();
    if (home.empty())
        return 1;
    // A voice that takes every text, as the program's does.
    TRSetLineFollowingSpeaker([](const std::string&, int64_t) { return true; });

    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    int pointCount = envCount("TERVIO_BENCH_POINTS", 100000);
    int fixCount = envCount("TERVIO_BENCH_FIXES", 10000);
    Scene scene = makeScene(pointCount, fixCount);
    int64_t followed = followAll(scene);
    std::vector<BenchSide> sides = {
        {"BM_WholeLineSearchPerFix",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(searchAll(scene));
         }},
        {"BM_FollowingUpdates",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(followAll(scene));
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    double whole = medians["BM_WholeLineSearchPerFix"];
    double updates = medians["BM_FollowingUpdates"];
    std::printf("\nMedians of %d rounds, %d fixes along %d points (%lld fixes on the line):\n",
                rounds, fixCount, pointCount, (long long)followed);
    std::printf("  whole-line search per fix: %.2f ms\n", whole);
    std::printf("  following updates: %.2f ms\n", updates);
    std::printf("  ratio %.1fx (goal: updates at least 20x faster)\n",
                updates > 0 ? whole / updates : 0.0);
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
