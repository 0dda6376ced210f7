// Regrouping the markers of a map against plain bucketing of their points:
// 100,000 placemarks (TERVIO_BENCH_POINTS) scattered over a region, dense
// enough at zoom 12 that most of them share a 30-point square with others.
// One side runs the map view manager's whole regrouping of them (groups that
// no longer hold, the greedy clustering through its grid, the list changes
// and the new groups); the other only sorts the same points into 30-point
// cells, the least any grouping has to do. Each round regroups a freshly
// filled manager (filling is not timed). The sides take turns round by
// round (5 rounds unless TERVIO_BENCH_ROUNDS says otherwise); both medians
// and their ratio are printed at the end.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "BenchRatioReporter.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/item/TRUserPlacemark.h"

namespace {

constexpr int64_t kZoomLevel = 12;

int envCount(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return std::max(2, text ? std::atoi(text) : fallback);
}

// The manager with no platform map, at one zoom.
class FixedZoomMap : public TRMapViewManager {
public:
    double screenZoomScale() const override { return TRZoomScaleForZoomLevel(kZoomLevel) / 2; }
};

std::vector<TRLocationCoordinate> makePoints(int count) {
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto random = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return double(seed % 1000000) / 1000000.0;
    };
    std::vector<TRLocationCoordinate> points;
    points.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Half spread over 4 x 4 degrees, half in towns of 0.05 degrees.
        if (i % 2 == 0) {
            points.push_back({46 + random() * 4, 6 + random() * 4});
        } else {
            double town = double(i % 97);
            points.push_back({46.2 + std::fmod(town * 0.37, 3.5) + random() * 0.05,
                              6.3 + std::fmod(town * 0.53, 3.5) + random() * 0.05});
        }
    }
    return points;
}

std::shared_ptr<FixedZoomMap> filledMap(const std::vector<TRLocationCoordinate>& points) {
    auto map = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<FixedZoomMap>(
        KSGRect{{0, 0}, {320, 480}}, nullptr, nullptr, false);
    TRMapItemArray items;
    items.reserve(points.size());
    uint64_t id = 1;
    for (const TRLocationCoordinate& p : points) {
        auto place = std::make_shared<TRUserPlacemark>(p, TRCoordinateTypeReal,
                                                       TRAnnotationTypeUserPlacemark);
        place->setItemID(id++);
        place->setAutoGroupingEnable(true);
        items.push_back(place);
    }
    map->addItemsHandleAutoGroupSelectedAnimated(items, false, false, false);
    return map;
}

size_t bucketPoints(const std::vector<TRLocationCoordinate>& points) {
    double side = 30 * TRMapPointsPerScreenPointAtZoomScale(TRZoomScaleForZoomLevel(kZoomLevel));
    std::unordered_map<int64_t, std::vector<uint32_t>> cells;
    for (uint32_t k = 0; k < points.size(); ++k) {
        TRMapPoint p = TRMapPointForCoordinate(points[k]);
        int64_t key =
            int64_t(std::floor(p.y / side)) * (int64_t(1) << 32) + int64_t(std::floor(p.x / side));
        cells[key].push_back(k);
    }
    return cells.size();
}

} // namespace

int main(int argc, char** argv) {
    // The manager reads its settings from a home of the benchmark's own.
    const std::string home = BenchMakeHome();
    if (home.empty())
        return 1;

    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    int count = envCount("TERVIO_BENCH_POINTS", 100000);
    std::vector<TRLocationCoordinate> points = makePoints(count);
    size_t drawn = 0, cellCount = 0;
    std::vector<BenchSide> sides = {
        {"BM_BucketBy30PointCells",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(cellCount = bucketPoints(points));
         }},
        {"BM_Regrouping",
         [&](benchmark::State& s) {
             for (auto _ : s) {
                 s.PauseTiming();
                 std::shared_ptr<FixedZoomMap> map = filledMap(points);
                 s.ResumeTiming();
                 map->performAutoGroupingMapItemsAnimated(false);
                 s.PauseTiming();
                 drawn = map->countOfVisibleItems();
                 map.reset();
                 s.ResumeTiming();
             }
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    double bucketing = medians["BM_BucketBy30PointCells"];
    double regrouping = medians["BM_Regrouping"];
    std::printf("\nMedians of %d rounds, %d placemarks at zoom %lld (%zu cells; %zu markers drawn "
                "after regrouping):\n",
                rounds, count, (long long)kZoomLevel, cellCount, drawn);
    std::printf("  bucketing by 30-point cells: %.2f ms\n", bucketing);
    std::printf("  regrouping: %.2f ms (goal: under 1000 ms)\n", regrouping);
    std::printf("  ratio %.1fx (goal: within 20x)\n", bucketing > 0 ? regrouping / bucketing : 0.0);
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
