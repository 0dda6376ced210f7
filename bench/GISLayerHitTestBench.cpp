// Hit tests of a GIS layer of 50,000 points: 100,000 random rects through
// the layer (store lock, layer read lock, the walk over its compact feature
// list, members read for the few hits) against a plain loop over the same
// ids and rects with the same margin. Interleaved rounds; prints both and
// the ratio (goal within 1.5x).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTERVIO_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_GISLayerHitTestBench
//   build/bench/bench/bench_GISLayerHitTestBench

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"

namespace {

int pointCount() {
    return UserDataBenchEnvCount("TERVIO_BENCH_GIS_POINTS", 50000);
}
int queryCount() {
    return UserDataBenchEnvCount("TERVIO_BENCH_GIS_QUERIES", 100000);
}

// Hit tests as the map asks at zoom level 10: a tap rect of 30 screen
// points; the layer grows it by its point margin, so the plain loop does
// the same.
const double kZoomScale = TRZoomScaleForZoomLevel(10);
const double kTapSide = 30 * TRMapPointsPerScreenPointAtZoomScale(kZoomScale);
const double kMargin = 30 * TRMapPointsPerScreenPointAtZoomScale(kZoomScale);

struct Fixture {
    std::shared_ptr<TRUserGISLayer> layer;
    std::vector<TRMapGISFeature> features; // the same ids and rects, for the plain loop
    std::vector<TRMapRect> queries;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

bool buildFixture() {
    Fixture& f = fixture();
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> latitude(-80, 80), longitude(-180, 180);
    f.layer = std::make_shared<TRUserGISLayer>();
    f.layer->setGeoType(TRMapGISLayerGeometryTypePoint);
    KSError error;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        if (!dao.addItemToParentOfID(f.layer, TRUserCategoryIDUserRoot, e))
            return false;
        for (int i = 0; i < pointCount(); ++i) {
            auto point = std::make_shared<TRUserPlacemark>();
            point->setRecordCoordinateRecordType({latitude(random), longitude(random)},
                                                 TRCoordinateTypeReal);
            if (!dao.addMapItemToGISLayer(point, f.layer, e))
                return false;
        }
        return true;
    });
    if (!ok) {
        std::fprintf(stderr, "layer not stored: %s\n", error.description().c_str());
        return false;
    }
    f.layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        dao.addAllFeaturesOfGISLayerToArrayForProjectionID(f.layer.get(), f.features,
                                                           TRMapProjectionIDWebMercator);
    });
    std::uniform_real_distribution<double> x(0, TRMapWorldLength - kTapSide);
    std::uniform_real_distribution<double> y(0, TRMapWorldLength - kTapSide);
    for (int i = 0; i < queryCount(); ++i)
        f.queries.push_back(TRMapRect{{x(random), y(random)}, {kTapSide, kTapSide}});
    return f.layer->countOfFeatures() == uint64_t(pointCount()) &&
           f.features.size() == uint64_t(pointCount());
}

void layerHitTests(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        uint64_t hits = 0;
        for (const TRMapRect& rect : f.queries)
            hits +=
                f.layer
                    ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
                        rect, kZoomScale, false, false, -1)
                    .size();
        state.counters["hits"] = double(hits);
        benchmark::DoNotOptimize(hits);
    }
}

void plainLoop(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        uint64_t hits = 0;
        std::vector<uint64_t> ids;
        for (const TRMapRect& rect : f.queries) {
            ids.clear();
            double x0 = rect.origin.x - kMargin / 2, x1 = TRMapRectGetMaxX(rect) + kMargin / 2;
            double y0 = rect.origin.y - kMargin / 2, y1 = TRMapRectGetMaxY(rect) + kMargin / 2;
            for (const TRMapGISFeature& feature : f.features) {
                const TRMapRect& r = feature.boundingMapRect();
                if (r.origin.x <= x1 && x0 <= TRMapRectGetMaxX(r) && r.origin.y <= y1 &&
                    y0 <= TRMapRectGetMaxY(r))
                    ids.push_back(feature.itemID());
            }
            hits += ids.size();
        }
        state.counters["hits"] = double(hits);
        benchmark::DoNotOptimize(hits);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string home = UserDataBenchMakeHome();
    if (home.empty() || !UserDataBenchOpenStore())
        return 1;
    TRMapRegisterTiledMapItemClasses();
    TRCurrentMapProjectionID.store(TRMapProjectionIDWebMercator);
    if (!buildFixture()) {
        std::fprintf(stderr, "fixture not built\n");
        return 1;
    }
    int rounds = BenchRounds(3);
    std::vector<BenchSide> sides = {{"gis hit tests/layer", layerHitTests},
                                    {"gis hit tests/plain loop", plainLoop}};
    auto medians = RunWholePassRounds(sides, rounds);
    PrintWholePassRatio(medians,
                        std::to_string(queryCount()) + " hit tests on " +
                            std::to_string(pointCount()) + " points",
                        rounds, "gis hit tests/layer", "gis hit tests/plain loop", 1.5);
    fixture().layer.reset();
    TRUserDataDAO::destorySharedDAO();
    std::filesystem::remove_all(home);
    return 0;
}
