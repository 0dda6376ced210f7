// Grid tiles drawn by the tiled-map renderer from an offline MBTiles map
// against the same tiles read with one prepared SQLite statement, decoded
// by Cairo's own PNG reader and painted with bare Cairo into a surface of
// the same size. The file holds 256 PNG tiles of zoom 10 (16 x 16, 256
// pixels, a gradient each); each side draws the same 10,000 grid tiles in
// the same random order into one reused 256 x 256 surface. The map is warm:
// its store is open and the file is in the page cache before the first
// round.
//
// The sides run interleaved, one run each per round; each round's times
// and ratio are printed, then the ratio of the medians over the rounds (5
// unless TERVIO_BENCH_ROUNDS says otherwise) and the worst round's, so
// that a round slower than the first shows.
#include <cairo.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchWholePassRatio.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/render/TRiOSTiledMapRender.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Device.h"

namespace {

constexpr int kDraws = 10'000;
constexpr int32_t kZoom = 10;
constexpr int32_t kSide = 16;
constexpr int32_t kX0 = 540, kY0 = 330;

struct Tile {
    int32_t x, y; // rows from the north
};

std::string folder() {
    static const std::string path = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/render-bench-XXXXXX";
        if (!mkdtemp(base.data()))
            std::abort();
        return base;
    }();
    return path;
}

platform::Bytes gradientTile(int32_t x, int32_t y) {
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (size_t row = 0; row < 256; ++row)
        for (size_t col = 0; col < 256; ++col) {
            uint8_t* p = &rgba[(row * 256 + col) * 4];
            p[0] = uint8_t(col + size_t(x) * 7);
            p[1] = uint8_t(row + size_t(y) * 5);
            p[2] = uint8_t((col ^ row) & 0xff);
            p[3] = 255;
        }
    KSImage image(256, 256, std::move(rgba));
    image.setAlphaInfo(KSImageAlphaNoneSkipLast);
    return *KSImageCodecEncodePNG(image, {});
}

// The MBTiles file, written once before the first round.
const std::string& mbtilesFile() {
    static const std::string file = [] {
        std::string f = folder() + "/render.mbtiles";
        sqlite3* db = nullptr;
        sqlite3_open(f.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row "
                     "integer, tile_data blob);"
                     "CREATE UNIQUE INDEX tile_index on tiles (zoom_level, tile_column, tile_row);"
                     "CREATE TABLE metadata (name text, value text);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        for (int32_t x = kX0; x < kX0 + kSide; ++x)
            for (int32_t y = kY0; y < kY0 + kSide; ++y) {
                platform::Bytes png = gradientTile(x, y);
                sqlite3_bind_int(insert, 1, kZoom);
                sqlite3_bind_int(insert, 2, x);
                sqlite3_bind_int(insert, 3, (1 << kZoom) - 1 - y);
                sqlite3_bind_blob(insert, 4, png.data(), int(png.size()), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return f;
    }();
    return file;
}

const std::vector<Tile>& draws() {
    static const std::vector<Tile> order = [] {
        std::mt19937_64 random(5);
        std::vector<Tile> v;
        v.reserve(kDraws);
        for (int i = 0; i < kDraws; ++i)
            v.push_back({kX0 + int32_t(random() % kSide), kY0 + int32_t(random() % kSide)});
        return v;
    }();
    return order;
}

// A pixel of the surface in the middle, so neither side's painting can be
// dropped.
uint32_t probe(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    uint32_t pixel = 0;
    std::memcpy(&pixel, data + 128 * cairo_image_surface_get_stride(surface) + 128 * 4, 4);
    return pixel;
}

std::shared_ptr<TRMapOfflineTiledMap>& warmMap() {
    static std::shared_ptr<TRMapOfflineTiledMap> map = [] {
        auto m = TRMapOfflineTiledMap::initWithSqliteFilePath(mbtilesFile());
        if (!m)
            std::abort();
        return m;
    }();
    return map;
}

void drawWithRenderer(benchmark::State& state) {
    TRiOSTiledMapRender render(warmMap());
    auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
    const double scale = std::ldexp(1.0, kZoom - 20);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const Tile& t : draws()) {
            TRMapRect rect = TRMapRectForTile(kZoom, t.x, t.y);
            if (!render.canDrawMapRectZoomScale(rect, scale)) {
                state.SkipWithError("tile not drawable");
                return;
            }
            context->saveState();
            render.applyDrawingTransform(*context, rect);
            render.drawMapRectZoomScaleInContext(rect, scale, *context);
            context->restoreState();
            sum += probe(cairo_get_target(context->cairo()));
        }
        benchmark::DoNotOptimize(sum);
    }
}

struct PNGReader {
    const uint8_t* bytes;
    size_t length;
    size_t offset = 0;
    static cairo_status_t read(void* closure, unsigned char* out, unsigned int count) {
        auto* r = static_cast<PNGReader*>(closure);
        if (r->length - r->offset < count)
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->bytes + r->offset, count);
        r->offset += count;
        return CAIRO_STATUS_SUCCESS;
    }
};

void drawWithCairo(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(mbtilesFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT tile_data FROM tiles WHERE zoom_level=? AND tile_column=? AND "
                       "tile_row=?",
                       -1, &select, nullptr);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const Tile& t : draws()) {
            sqlite3_bind_int64(select, 1, kZoom);
            sqlite3_bind_int64(select, 2, t.x);
            sqlite3_bind_int64(select, 3, (int64_t{1} << kZoom) - 1 - t.y);
            if (sqlite3_step(select) != SQLITE_ROW) {
                state.SkipWithError("tile missing");
                break;
            }
            PNGReader reader{static_cast<const uint8_t*>(sqlite3_column_blob(select, 0)),
                             size_t(sqlite3_column_bytes(select, 0))};
            cairo_surface_t* tile =
                cairo_image_surface_create_from_png_stream(&PNGReader::read, &reader);
            sqlite3_reset(select);
            cairo_set_source_surface(cr, tile, 0, 0);
            cairo_paint(cr);
            cairo_surface_destroy(tile);
            sum += probe(target);
        }
        benchmark::DoNotOptimize(sum);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    // Screen scale 1: tile zoom = standard zoom.
    platform::DeviceDescription device = platform::currentDevice();
    device.screenScale = 1;
    platform::setCurrentDevice(device);
    draws();
    warmMap();

    const std::vector<BenchSide> sides = {
        {"grid tiles/bare Cairo", drawWithCairo},
        {"grid tiles/renderer", drawWithRenderer},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each side's time by round, from the reporter's names
    // ("<side>/round:<n>/...").
    std::map<int, std::map<std::string, double>> byRound;
    for (const auto& [name, time] : reporter.times) {
        size_t at = name.rfind("/round:");
        if (at != std::string::npos)
            byRound[std::atoi(name.c_str() + at + 7)][name.substr(0, at)] = time;
    }
    std::printf("\nRounds (ms):\n");
    double worst = 0;
    for (auto& [round, times] : byRound) {
        double ours = times["grid tiles/renderer"];
        double anchor = times["grid tiles/bare Cairo"];
        if (!(ours > 0) || !(anchor > 0))
            continue;
        worst = std::max(worst, ours / anchor);
        std::printf("  round %d: renderer %9.2f   bare Cairo %9.2f   ratio %.2fx\n", round, ours,
                    anchor, ours / anchor);
    }
    PrintWholePassRatio(BenchMediansByName(reporter),
                        std::to_string(kDraws) + " grid tiles from a warm offline MBTiles map",
                        rounds, "grid tiles/renderer", "grid tiles/bare Cairo", 1.50);
    std::printf("  worst round %.2fx (goal 1.50x)\n", worst);
    warmMap().reset();
    std::filesystem::remove_all(folder());
    benchmark::Shutdown();
    return 0;
}
