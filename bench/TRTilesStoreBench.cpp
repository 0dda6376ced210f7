// Storing downloaded tiles in the own tile store, as the download threads
// do: 100,000 tiles, each through insertTileDataOfPathForMap (existence
// test, then INSERT and bookkeeping UPDATE committed together under a
// savepoint), against the same existence test, savepoint, INSERT,
// bookkeeping UPDATE and release as prepared statements on the SQLite C
// API, bound, stepped and reset per tile: one commit per tile on each side.
//
// Each side writes a fresh file per round, made and prepared before the
// clock starts. The files live on a memory file system (/dev/shm when it
// exists): both sides commit alike, and on a disk the syncs of 200,000
// commits would be all that is measured.
//
// The sides run interleaved, one pass each per round, and the ratio
// printed at the end is that of the medians over the rounds (3 unless
// TERVIO_BENCH_ROUNDS says otherwise).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchWholePassRatio.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapTRTilesDAO.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Clock.h"

namespace {

constexpr int kTiles = 100'000;
constexpr int kSide = 400; // tiles of level 17 in a 400 x 250 block
constexpr int kZoom = 17;

std::string folder() {
    static const std::string path = [] {
        std::string root = std::filesystem::exists("/dev/shm")
                               ? std::string("/dev/shm")
                               : std::filesystem::temp_directory_path().string();
        std::string base = root + "/tiles-store-bench-XXXXXX";
        if (!mkdtemp(base.data()))
            std::abort();
        return base;
    }();
    return path;
}

std::string freshFile(const char* side) {
    static int serial = 0;
    std::string path = folder() + "/" + side + std::to_string(++serial) + ".trtiles";
    std::ofstream(path).flush();
    return path;
}

// Tile bytes of 1 to 8 KiB, the same for both sides.
const std::vector<std::vector<uint8_t>>& tileBytes() {
    static const std::vector<std::vector<uint8_t>> tiles = [] {
        std::mt19937 random(5);
        std::vector<std::vector<uint8_t>> v;
        v.reserve(kTiles);
        for (int i = 0; i < kTiles; ++i) {
            std::vector<uint8_t> bytes(1024 + random() % 7168);
            for (auto& b : bytes)
                b = uint8_t(random());
            v.push_back(std::move(bytes));
        }
        return v;
    }();
    return tiles;
}

TRTilePath pathOf(int i) {
    return {69000 + i % kSide, 45000 + i / kSide, kZoom};
}

std::shared_ptr<TRMapShape> region() {
    std::vector<TRLocationCoordinate> ring{{47.0, 11.0}, {47.6, 11.0}, {47.6, 12.0}, {47.0, 12.0}};
    auto list = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, uint32_t(ring.size()));
    return std::make_shared<TRMapPolygon>(list);
}

void storeTiles(benchmark::State& state) {
    auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(freshFile("store"));
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{kZoom});
    if (!store || !store->prepareForDownloadWithShapeZoomLevelsProjectionID(region().get(),
                                                                            levels.get(), 13857)) {
        state.SkipWithError("store not prepared");
        return;
    }
    auto map = std::make_shared<TRMapOfflineTiledMap>();
    map->setProjectionID(13857);
    std::vector<std::optional<platform::Bytes>> data;
    data.reserve(kTiles);
    for (const auto& bytes : tileBytes())
        data.emplace_back(bytes);
    for (auto _ : state) {
        for (int i = 0; i < kTiles; ++i)
            if (!store->insertTileDataOfPathForMap(data[size_t(i)], pathOf(i), map, nullptr)) {
                state.SkipWithError("tile not stored");
                return;
            }
    }
    if (store->downloadInfo().downloadedTilesCount != kTiles)
        state.SkipWithError("tiles miscounted");
}

void storePrepared(benchmark::State& state) {
    // The same file as the store makes it.
    std::string path = freshFile("prepared");
    {
        auto store = TRTiledMapTRTilesDAO::initWithSqliteFilePath(path);
        auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{kZoom});
        if (!store || !store->prepareForDownloadWithShapeZoomLevelsProjectionID(
                          region().get(), levels.get(), 13857)) {
            state.SkipWithError("file not prepared");
            return;
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* exists = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* savepoint = nullptr;
    sqlite3_stmt* release = nullptr;
    sqlite3_prepare_v2(db, "SAVEPOINT tile", -1, &savepoint, nullptr);
    sqlite3_prepare_v2(db, "RELEASE SAVEPOINT tile", -1, &release, nullptr);
    sqlite3_prepare_v2(db, "SELECT 1 FROM t_tiles WHERE x=? AND y=? AND z=?", -1, &exists, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_tiles (x, y, z, data, update_date) VALUES (?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE t_download_info SET expected_tiles_count = ?, "
                       "downloaded_tiles_count = ?, downloaded_data_length = ?, "
                       "last_tile_x_at_maxZ = ?, last_tile_y_at_maxZ = ?, max_zoom = ?, "
                       "version = ?, update_date = ?",
                       -1, &update, nullptr);
    int64_t count = 0, length = 0, lastX = -1, lastY = -1;
    bool failed = false;
    for (auto _ : state) {
        for (int i = 0; i < kTiles && !failed; ++i) {
            const std::vector<uint8_t>& bytes = tileBytes()[size_t(i)];
            TRTilePath p = pathOf(i);
            // A tile already stored is counted once, as the store does.
            sqlite3_bind_int64(exists, 1, p.x);
            sqlite3_bind_int64(exists, 2, p.y);
            sqlite3_bind_int64(exists, 3, p.z);
            bool stored = sqlite3_step(exists) == SQLITE_ROW;
            sqlite3_reset(exists);
            if (stored)
                continue;
            // The tile and its count land together, as the store writes them.
            failed |= sqlite3_step(savepoint) != SQLITE_DONE;
            sqlite3_reset(savepoint);
            sqlite3_bind_int64(insert, 1, p.x);
            sqlite3_bind_int64(insert, 2, p.y);
            sqlite3_bind_int64(insert, 3, p.z);
            sqlite3_bind_blob(insert, 4, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 5, platform::wallSeconds());
            failed |= sqlite3_step(insert) != SQLITE_DONE;
            sqlite3_reset(insert);
            ++count;
            length += int64_t(bytes.size());
            if (p.y > lastY || (p.y == lastY && p.x > lastX)) {
                lastX = p.x;
                lastY = p.y;
            }
            sqlite3_bind_int64(update, 1, kTiles);
            sqlite3_bind_int64(update, 2, count);
            sqlite3_bind_int64(update, 3, length);
            sqlite3_bind_int64(update, 4, lastX);
            sqlite3_bind_int64(update, 5, lastY);
            sqlite3_bind_int64(update, 6, kZoom);
            sqlite3_bind_int64(update, 7, 1);
            sqlite3_bind_double(update, 8, platform::wallSeconds());
            failed |= sqlite3_step(update) != SQLITE_DONE;
            sqlite3_reset(update);
            failed |= sqlite3_step(release) != SQLITE_DONE;
            sqlite3_reset(release);
        }
    }
    sqlite3_finalize(exists);
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_finalize(savepoint);
    sqlite3_finalize(release);
    sqlite3_close(db);
    if (failed)
        state.SkipWithError("statement failed");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds(3);
    tileBytes(); // made before the first round

    const std::vector<BenchSide> sides = {
        {"tile stores/prepared statements", storePrepared},
        {"tile stores/own tile store", storeTiles},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    PrintWholePassRatio(medians, std::to_string(kTiles) + " tiles stored with their bookkeeping",
                        rounds, "tile stores/own tile store", "tile stores/prepared statements",
                        1.30);
    std::filesystem::remove_all(folder());
    benchmark::Shutdown();
    return 0;
}
