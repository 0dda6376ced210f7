// Tile reads from an MBTiles file through the MBTiles tile store against
// the same reads on the SQLite C API with one prepared statement, bound,
// stepped, copied and reset per tile, as a careful C programmer would.
// The file holds the tiles of zoom levels 8 to 12 over a region (5,456
// tiles of 1 to 8 KiB); each side reads the same 100,000 tiles in the same
// random order, copying each tile's bytes out.
//
// The sides run interleaved, one run each per round, and the ratio printed
// at the end is that of the medians over the rounds (5 unless
// TERVIO_BENCH_ROUNDS says otherwise).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchWholePassRatio.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapSQLiteFormats.h"

namespace {

constexpr int kReads = 100'000;

struct Tile {
    int32_t z, x, y; // the map's address: rows from the north
};

std::string folder() {
    static const std::string path = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/tile-bench-XXXXXX";
        if (!mkdtemp(base.data()))
            std::abort();
        return base;
    }();
    return path;
}

std::vector<Tile>& storedTiles() {
    static std::vector<Tile> tiles;
    return tiles;
}

// The MBTiles file, written once before the first round.
const std::string& mbtilesFile() {
    static const std::string file = [] {
        std::string f = folder() + "/bench.mbtiles";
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
        std::mt19937 random(11);
        std::vector<uint8_t> bytes(8192);
        for (auto& b : bytes)
            b = uint8_t(random());
        for (int32_t z = 8; z <= 12; ++z) {
            int32_t side = 1 << (z - 6); // a region 1/64 of the world wide
            int32_t x0 = 135 << (z - 8), y0 = 82 << (z - 8);
            for (int32_t x = x0; x < x0 + side; ++x) {
                for (int32_t y = y0; y < y0 + side; ++y) {
                    int size = 1024 + int(random() % 7168);
                    sqlite3_bind_int(insert, 1, z);
                    sqlite3_bind_int(insert, 2, x);
                    sqlite3_bind_int(insert, 3, (1 << z) - 1 - y);
                    sqlite3_bind_blob(insert, 4, bytes.data(), size, SQLITE_STATIC);
                    sqlite3_step(insert);
                    sqlite3_reset(insert);
                    storedTiles().push_back({z, x, y});
                }
            }
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return f;
    }();
    return file;
}

const std::vector<Tile>& reads() {
    static const std::vector<Tile> order = [] {
        mbtilesFile();
        std::mt19937_64 random(7);
        std::vector<Tile> v;
        v.reserve(kReads);
        for (int i = 0; i < kReads; ++i)
            v.push_back(storedTiles()[random() % storedTiles().size()]);
        return v;
    }();
    return order;
}

void checkBytes(benchmark::State& state, int64_t bytes, int found) {
    benchmark::DoNotOptimize(bytes);
    if (found != kReads)
        state.SkipWithError("tiles missing");
}

void readStore(benchmark::State& state) {
    auto store = TRTiledMapMBTilesDAO::initWithSqliteFilePath(mbtilesFile());
    auto map = std::make_shared<TRMapOfflineTiledMap>();
    map->setProjectionID(13857);
    for (auto _ : state) {
        int64_t bytes = 0;
        int found = 0;
        for (const Tile& t : reads()) {
            auto data = store->tileDataForMapTileZoomTileXTileY(map, t.z, t.x, t.y, nullptr);
            if (data) {
                bytes += int64_t(data->size());
                ++found;
            }
        }
        checkBytes(state, bytes, found);
    }
}

void readPrepared(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(mbtilesFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT tile_data FROM tiles WHERE zoom_level=? AND tile_column=? AND "
                       "tile_row=?",
                       -1, &select, nullptr);
    for (auto _ : state) {
        int64_t bytes = 0;
        int found = 0;
        for (const Tile& t : reads()) {
            sqlite3_bind_int64(select, 1, t.z);
            sqlite3_bind_int64(select, 2, t.x);
            sqlite3_bind_int64(select, 3, (int64_t{1} << t.z) - 1 - t.y);
            if (sqlite3_step(select) == SQLITE_ROW) {
                auto blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
                std::vector<uint8_t> data(blob, blob + sqlite3_column_bytes(select, 0));
                bytes += int64_t(data.size());
                ++found;
            }
            sqlite3_reset(select);
        }
        checkBytes(state, bytes, found);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    reads(); // the file and the read order are made before the first round

    const std::vector<BenchSide> sides = {
        {"tile reads/prepared statement", readPrepared},
        {"tile reads/MBTiles store", readStore},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    PrintWholePassRatio(medians,
                        std::to_string(kReads) + " random tile reads of " +
                            std::to_string(storedTiles().size()) + " stored tiles",
                        rounds, "tile reads/MBTiles store", "tile reads/prepared statement", 1.20);
    std::filesystem::remove_all(folder());
    benchmark::Shutdown();
    return 0;
}
