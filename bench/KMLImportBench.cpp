// Importing a KML file made by GDAL, against GDAL converting the same file.
// The file: placemarks (a point each, every 20th a line of 5 points instead)
// with a name and an integer, a real and a text attribute, written as
// GeoJSON and turned into KML by `ogr2ogr -f KML` once, before the timing.
// Ours: the whole import (style pass, main pass into the scratch database,
// copy into the store) into a fresh empty store. The anchor: `ogr2ogr -f
// SQLite` converting the KML into a new SQLite file. The sides take turns
// round by round, and the medians are compared.
//
//   build/bench/bench/bench_KMLImportBench              (10,000 placemarks)
//   build/bench/bench/bench_KMLImportBench --large      (100,000 placemarks)
//   TERVIO_BENCH_PLACEMARKS=20000 TERVIO_BENCH_ROUNDS=5 build/bench/bench/bench_KMLImportBench

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchProcessCPU.h"
#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/kml/TRKMLParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

struct Scene {
    int placemarks = 0;
    std::string home;
    std::string emptyStore; // a fresh store's database file
    std::string kmlPath;
    std::string anchorOut; // the anchor's SQLite file
    BenchProcessCPU oursCPU{BenchProcessCPU::kThisProcess};
    BenchProcessCPU anchorCPU{BenchProcessCPU::kChildren};
};

constexpr int kLineEvery = 20;

bool writeGeoJSON(const std::string& path, int count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("{\"type\": \"FeatureCollection\", \"features\": [\n", f);
    static const char* kinds[] = {"water", "dry", "flow", "spring"};
    for (int i = 0; i < count; ++i) {
        double lat = 45.0 + double(i % 1000) * 1e-3;
        double lng = 7.0 + double(i / 1000) * 1e-3;
        std::fprintf(f,
                     "%s{\"type\": \"Feature\", \"properties\": {\"name\": \"Well %d\", "
                     "\"count\": %d, \"depth\": %.2f, \"kind\": \"%s\"}, \"geometry\": ",
                     i ? ",\n" : "", i, i % 1000, double(i % 977) / 4.0, kinds[i % 4]);
        if (i % kLineEvery == kLineEvery - 1) {
            std::fputs("{\"type\": \"LineString\", \"coordinates\": [", f);
            for (int p = 0; p < 5; ++p)
                std::fprintf(f, "%s[%.7f, %.7f]", p ? ", " : "", lng + p * 1e-4, lat + p * 1e-4);
            std::fputs("]}}", f);
        } else {
            std::fprintf(f, "{\"type\": \"Point\", \"coordinates\": [%.7f, %.7f]}}", lng, lat);
        }
    }
    std::fputs("\n]}\n", f);
    return std::fclose(f) == 0;
}

bool run(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0)
        std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    return status == 0;
}

void removeStoreFiles() {
    fs::remove(TRUserDataDAO::databaseFilePath());
    fs::remove(TRUserDataDAO::databaseFilePath() + "-journal");
    fs::remove_all(TRUserDataDAO::extendFolderPath());
}

// ---- Our side

void importKML(Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    // A fresh empty store for every pass.
    TRUserDataDAO::destorySharedDAO();
    removeStoreFiles();
    fs::copy_file(scene.emptyStore, TRUserDataDAO::databaseFilePath());
    bool placed = UserDataBenchOpenStore();
    platform::Dictionary options;
    KSDictionary::setSyncWithGUID(options, false);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    auto parser = TRKMLParser::initWithFilePath(scene.kmlPath);
    state.ResumeTiming();
    if (!placed) {
        state.SkipWithError("no empty store");
        return;
    }
    scene.oursCPU.start();
    KSError error;
    bool imported = parser->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        1, options, true, {}, &results, nullptr, &error);
    scene.oursCPU.stop();
    if (!imported)
        state.SkipWithError(("import failed: " + error.description()).c_str());
}

// ---- The anchor

void anchorConvert(Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    fs::remove(scene.anchorOut);
    std::string command = KSFormat("ogr2ogr -f SQLite %@ %@", BenchShellWord(scene.anchorOut),
                                   BenchShellWord(scene.kmlPath));
    state.ResumeTiming();
    scene.anchorCPU.start();
    bool converted = run(command);
    scene.anchorCPU.stop();
    if (!converted)
        state.SkipWithError("ogr2ogr failed");
}

// ---- Set-up and checks

bool makeScene(Scene& scene) {
    if (!UserDataBenchOpenStore())
        return false;
    TRUserDataDAO::destorySharedDAO();
    scene.emptyStore = scene.home + "/empty.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.emptyStore);
    std::string geojson = scene.home + "/wells.geojson";
    scene.kmlPath = scene.home + "/wells.kml";
    scene.anchorOut = scene.home + "/anchor.sqlite";
    return writeGeoJSON(geojson, scene.placemarks) &&
           run(KSFormat("ogr2ogr -f KML %@ %@", BenchShellWord(scene.kmlPath),
                        BenchShellWord(geojson))) &&
           UserDataBenchOpenStore();
}

struct Landed {
    uint64_t points = 0;
    uint64_t lines = 0;
    uint64_t values = 0;
};

Landed landedInStore() {
    Landed landed;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        KSSqliteDatabase& db = *dao.sqliteDB();
        landed.points = db.queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_item WHERE type = 2");
        landed.lines = db.queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_item WHERE type = 3");
        landed.values =
            db.queryUnsignedIntegerWithDefaultValueSql(0, "SELECT COUNT(*) FROM t_property_lkp");
    });
    return landed;
}

// The rows of the anchor's layer table (named after the KML folder).
uint64_t rowsInAnchor(const Scene& scene) {
    sqlite3* db = nullptr;
    uint64_t rows = 0;
    if (sqlite3_open_v2(scene.anchorOut.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM wells", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = uint64_t(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool large = BenchHasFlag(argc, argv, "--large");
    Scene scene;
    scene.placemarks = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", large ? 100000 : 10000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    // The store logs why a step failed; shown when the import misses rows.
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    if (!makeScene(scene))
        return 1;
    int rounds = BenchRounds(large ? 3 : 5);

    RunTwoSidedWholePass(
        "BM_KMLImport", [&](benchmark::State& s) { importKML(scene, s); }, "BM_OGR2OGRToSQLite",
        [&](benchmark::State& s) { anchorConvert(scene, s); }, rounds,
        KSFormat("%d placemarks made by ogr2ogr -f KML: imported into an empty "
                 "store, against ogr2ogr -f SQLite",
                 scene.placemarks),
        2);

    scene.oursCPU.print("ours, all threads");
    scene.anchorCPU.print("anchor, its process");

    int lines = scene.placemarks / kLineEvery;
    Landed ours = landedInStore();
    uint64_t anchor = rowsInAnchor(scene);
    // Three attributes on every feature.
    bool same = ours.points == uint64_t(scene.placemarks - lines) &&
                ours.lines == uint64_t(lines) && ours.values == 3 * uint64_t(scene.placemarks) &&
                anchor == uint64_t(scene.placemarks);
    std::printf("  imported: ours %lu points, %lu lines, %lu values; anchor %lu rows -> %s\n",
                (unsigned long)ours.points, (unsigned long)ours.lines, (unsigned long)ours.values,
                (unsigned long)anchor, same ? "all there" : "MISSING ROWS");
    if (!same) {
        auto log = KSApplicationErrorLogContent();
        if (log)
            std::fprintf(stderr, "%.*s\n", int(std::min<size_t>(log->size(), 4000)),
                         reinterpret_cast<const char*>(log->data()));
    }
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
