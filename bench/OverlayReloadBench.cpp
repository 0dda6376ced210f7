// Reloading the on-map overlay of a selected recorded track against the
// track's own statistics: a stored track of 100,000 one-second fixes with
// altitudes and times; one side reloads every row and tool of the overlay
// for the track (what a selection or an edit of it costs), the anchor
// computes the track's statistics once (distance, climbs, speeds, times).
// The sides take turns round by round (5 rounds unless TERVIO_BENCH_ROUNDS
// says otherwise); the medians and their ratio are printed at the end.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "BenchRatioReporter.h"
#include "UserDataBenchSupport.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"

namespace {

constexpr uint32_t kFixes = 100000;
constexpr double kStart = 1.7e9;

// A day out: walking, riding and resting over hills, one fix a second.
std::shared_ptr<TRCoordinateList> makeRecording() {
    auto list = std::make_shared<TRCoordinateList>(kFixes, TRCoordinateListDimension4D, 2);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto random = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return double(seed % 1000000) / 1000000.0;
    };
    TRLocationCoordinate place{47.3, 11.4};
    double heading = 0;
    for (uint32_t i = 0; i < kFixes; ++i) {
        double stage = std::fmod(i / 3600.0, 3);
        double speed = stage < 1.5 ? 1.4 : stage < 2.7 ? 5.5 : 0.2;
        speed = std::max(0.0, speed + (random() - 0.5) * 0.6);
        heading += (random() - 0.5) * 0.2;
        place = TRCoordinateAtDistanceAndAzimuth(place, heading, speed);
        double altitude =
            900 + 350 * std::sin(i / 9000.0) + 40 * std::sin(i / 700.0) + (random() - 0.5) * 3;
        list->addCoordinateOfTypeAltitudeTimestamp(place, 0, float(altitude), kStart + i);
    }
    return list;
}

// The main screen as the overlay sees it: nothing to do.
class QuietOverlayOwner : public TROnMapOverlayViewControllerDelegate {
public:
    void controllerDidSelectToShowDetailOfItem(const Controller&, const Item&) override {}
    bool controllerEnableShowStyleOfItem(const Controller&, const Item&) override { return true; }
    void controllerDidSelectToShowStyleOfItem(const Controller&, const Item&) override {}
    void controllerDidDidTapPhotoOfItem(const Controller&, const Item&) override {}
    void controllerDidSelectedOperationOfIDOnItem(const Controller&, int64_t,
                                                  const Item&) override {}
    void controllerDidClickBelongsToOnItemWithParentItem(const Controller&, const Item&,
                                                         const Item&) override {}
    void controllerDidClickFeatureClassOnItemWithFeatureClass(
        const Controller&, const Item&, const std::shared_ptr<TRUserFeatureClass>&) override {}
    void controllerDidDismiss(const Controller&) override {}
    void controllerDidAppear(const Controller&) override {}
    void controllerWillChangeOccupySize(const Controller&) override {}
    bool controllerHeadingInfoIsValid(const Controller&) override { return false; }
    double contentMarginTopForController(const Controller&) override { return 0; }
    double contentMarginBottomForController(const Controller&) override { return 0; }
    double contentMarginLeftForController(const Controller&) override { return 0; }
    double contentMarginRightForController(const Controller&) override { return 0; }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int rounds = BenchRounds();
    if (UserDataBenchMakeHome().empty() || !UserDataBenchOpenStore())
        return 1;
    auto track = std::make_shared<TRUserTrackPath>();
    track->setCoordinateList(makeRecording());
    track->setTitle(std::string("Day out"));
    KSError error;
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(track, TRUserCategoryIDUserRoot, e);
        })) {
        std::fprintf(stderr, "the track could not be stored: %s\n", error.description().c_str());
        return 1;
    }
    auto owner = std::make_shared<QuietOverlayOwner>();
    auto overlay = TROnMapOverlayViewController::make(1, track, owner);
    overlay->reloadAllData();
    platform::RunLoop::drainMain();

    std::vector<BenchSide> sides = {
        {"BM_TrackStatistics",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(track->caculateStatics());
         }},
        {"BM_OverlayReload",
         [&](benchmark::State& s) {
             for (auto _ : s) {
                 overlay->reloadAllData();
                 // Work the reload queued for the main thread is part of it.
                 platform::RunLoop::drainMain();
             }
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    const double anchor = medians["BM_TrackStatistics"];
    const double ours = medians["BM_OverlayReload"];
    std::printf("\nMedians of %d rounds; a stored track of %u fixes with altitudes and times:\n",
                rounds, kFixes);
    std::printf("  the track's statistics once: %8.3f ms\n", anchor);
    std::printf("  overlay reload for it:       %8.3f ms   ratio %.2fx (goal at most 1.50x)\n",
                ours, anchor > 0 ? ours / anchor : 0.0);
    overlay.reset();
    TRUserDataDAO::destorySharedDAO();
    benchmark::Shutdown();
    return 0;
}
