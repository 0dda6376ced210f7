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
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchProcessCPU.h"
#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "ImportBenchSupport.h"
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

// ---- Our side

void importKML(Scene& scene, benchmark::State& state) {
    auto options = [] {
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, false);
        return options;
    };
    ImportBenchPass(
        state, scene.emptyStore, options,
        [&] { return TRKMLParser::initWithFilePath(scene.kmlPath); }, &scene.oursCPU);
}

// ---- The anchor

void anchorConvert(Scene& scene, benchmark::State& state) {
    ImportBenchOGR2OGRPass(state, scene.kmlPath, scene.anchorOut, scene.anchorCPU);
}

// ---- Set-up and checks

bool makeScene(Scene& scene) {
    scene.emptyStore = ImportBenchKeepEmptyStore(scene.home);
    if (scene.emptyStore.empty())
        return false;
    std::string geojson = scene.home + "/wells.geojson";
    scene.kmlPath = scene.home + "/wells.kml";
    scene.anchorOut = scene.home + "/anchor.sqlite";
    return writeGeoJSON(geojson, scene.placemarks) &&
           UserDataBenchRunQuietly(KSFormat("ogr2ogr -f KML %@ %@", BenchShellWord(scene.kmlPath),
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
    return UserDataBenchCountInFile(scene.anchorOut, "SELECT COUNT(*) FROM wells");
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

    ImportBenchRunAgainstOGR2OGR(
        "BM_KMLImport", [&](benchmark::State& s) { importKML(scene, s); }, "BM_OGR2OGRToSQLite",
        [&](benchmark::State& s) { anchorConvert(scene, s); }, rounds,
        KSFormat("%d placemarks made by ogr2ogr -f KML: imported into an empty "
                 "store, against ogr2ogr -f SQLite",
                 scene.placemarks),
        1.5);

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
    UserDataBenchKeepStore();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
