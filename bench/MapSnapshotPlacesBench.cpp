// A picture of many placemarks against plain Cairo painting the same icons:
// 100,000 placemarks (TERVIO_BENCH_POINTS) in a square, 400 x 300 points at
// scale 2. One side runs the "--map --snapshot" path from the items on:
// the map window's screen takes them (the manager's lists, the platform
// map's annotation views), draws the whole window and encodes the PNG. The
// other paints each placemark's icon image, anchored at its hot spot, at
// the same place of a surface of the same size with Cairo and encodes that
// with Cairo's PNG writer. The sides take turns round by round (3 rounds
// unless TERVIO_BENCH_ROUNDS says otherwise); both medians and their ratio
// are printed at the end.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchRatioReporter.h"
#include "app/mapwindow/TRMapWindowScreen.h"
#include "foundation/image/KSImage.h"
#include "geometry/mappoints/TRMapRect.h"
#include "model/image/TRImage.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/graphics/Bitmap.h"
#include "ui/View.h"

namespace {

constexpr double kWidth = 400;
constexpr double kHeight = 300;
constexpr double kScale = 2;

int snapshotBenchCount(int fallback) {
    const char* text = std::getenv("TERVIO_BENCH_POINTS");
    return std::max(2, text ? std::atoi(text) : fallback);
}

TRMapItemArray snapshotBenchPlaces(int count) {
    const int side = int(std::ceil(std::sqrt(count)));
    TRMapItemArray items;
    items.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        auto place = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{48.0 + (k / side) * 0.001, 2.0 + (k % side) * 0.0015},
            TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setShowOnMap(true);
        items.push_back(place);
    }
    return items;
}

cairo_status_t snapshotBenchAppend(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Each icon painted with its hot spot on the place, the places laid out as
// the first look shows them (the screen's own fit of the items).
size_t snapshotBenchPaintWithCairo(const TRMapItemArray& items, const TRMapRect& fit) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * kScale),
                                                          int(kHeight * kScale));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const double zoom = std::min(kWidth / fit.size.width, kHeight / fit.size.height);
    const double midX = fit.origin.x + fit.size.width / 2;
    const double midY = fit.origin.y + fit.size.height / 2;
    for (const auto& item : items) {
        auto place = std::static_pointer_cast<TRUserPlacemark>(item);
        auto icon = place->iconForMap();
        if (!icon || !icon->image() || !icon->image()->bitmap())
            continue;
        const KSImage& image = *icon->image();
        const TRMapPoint p = TRMapPointForCoordinate(place->coordinate());
        const double x = (kWidth / 2 + (p.x - midX) * zoom) * kScale;
        const double y = (kHeight / 2 + (p.y - midY) * zoom) * kScale;
        const double pixels = image.scale() > 0 ? image.scale() : 1;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, kScale / pixels, kScale / pixels);
        cairo_set_source_surface(cr, image.bitmap()->surface(),
                                 -icon->hotspotXOfUnitFraction() * image.width() * pixels,
                                 -(1 - icon->hotspotYOfUnitFraction()) * image.height() * pixels);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(surface, snapshotBenchAppend, &png);
    cairo_surface_destroy(surface);
    return png.size();
}

} // namespace

int main(int argc, char** argv) {
    // A home of the benchmark's own, with no base map: only the places.
    const std::string home = BenchMakeHome();
    if (home.empty())
        return 1;
    std::filesystem::create_directories(home + "/Library");
    std::ofstream(home + "/Library/BaseMaps.json") << "{}";

    benchmark::Initialize(&argc, argv);
    const int rounds = BenchRounds(3);
    const int count = snapshotBenchCount(100000);
    const TRMapItemArray items = snapshotBenchPlaces(count);
    const TRMapRect fit = TRMapWindowScreen::initialMapRectOfItems(items);
    size_t ourBytes = 0, cairoBytes = 0;
    std::vector<BenchSide> sides = {
        {"BM_CairoPaintsTheIcons",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(cairoBytes = snapshotBenchPaintWithCairo(items, fit));
         }},
        {"BM_MapSnapshot",
         [&](benchmark::State& s) {
             for (auto _ : s) {
                 // As the command makes its picture: no arrival animations.
                 std::unique_ptr<TRMapWindowScreen> screen;
                 platform::View::performWithoutAnimation([&] {
                     screen = std::make_unique<TRMapWindowScreen>(items, kWidth, kHeight, kScale);
                 });
                 auto png = screen->snapshotPNG(kScale, nullptr);
                 ourBytes = png ? png->size() : 0;
                 // The screen's views leave with it.
             }
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    const double cairo = medians["BM_CairoPaintsTheIcons"];
    const double ours = medians["BM_MapSnapshot"];
    std::printf("\nMedians of %d rounds, %d placemarks, %.0f x %.0f points at scale %.0f "
                "(PNG %zu and %zu bytes):\n",
                rounds, count, kWidth, kHeight, kScale, ourBytes, cairoBytes);
    std::printf("  plain Cairo painting the icons: %.1f ms\n", cairo);
    std::printf("  map snapshot: %.1f ms\n", ours);
    std::printf("  ratio %.2fx (goal: within 3x)\n", cairo > 0 ? ours / cairo : 0.0);
    std::filesystem::remove_all(home);
    return 0;
}
