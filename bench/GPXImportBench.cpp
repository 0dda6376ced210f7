// Importing a GPX file of 200,000 track points (four tracks of two timed
// segments each, plus 1,000 waypoints), against GDAL converting the same
// file. Ours: the whole import into a fresh empty store. The anchor:
// `ogr2ogr -f SQLite` converting the GPX into a new SQLite file (all its
// layers, track points included). The sides take turns round by round, and
// the medians are compared; CPU time of all threads is printed beside wall
// time.
//
//   build/bench/bench/bench_GPXImportBench
//   TERVIO_BENCH_TRACKPOINTS=50000 TERVIO_BENCH_ROUNDS=3 build/bench/bench/bench_GPXImportBench

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchProcessCPU.h"
#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/gpx/TRGPXParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGPXBenchTracks = 4;
constexpr int kGPXBenchSegments = 2;
constexpr int kGPXBenchWaypoints = 1000;

struct GPXScene {
    int trackPoints = 0;
    std::string home;
    std::string emptyStore;
    std::string gpxPath;
    std::string anchorOut;
    BenchProcessCPU oursCPU{BenchProcessCPU::kThisProcess};
    BenchProcessCPU anchorCPU{BenchProcessCPU::kChildren};
};

bool writeGPX(const std::string& path, int trackPoints) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n",
               f);
    for (int w = 0; w < kGPXBenchWaypoints; ++w)
        std::fprintf(f,
                     "<wpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2021-06-01T08:%02d:%02dZ"
                     "</time><name>Mark %d</name><cmt>c</cmt></wpt>\n",
                     45.0 + w * 1e-4, 7.0 + w * 1e-4, 300.0 + w % 50, (w / 60) % 60, w % 60, w);
    int perSegment = trackPoints / (kGPXBenchTracks * kGPXBenchSegments);
    long second = 0;
    for (int t = 0; t < kGPXBenchTracks; ++t) {
        std::fprintf(f, "<trk><name>Track %d</name>\n", t);
        for (int s = 0; s < kGPXBenchSegments; ++s) {
            std::fputs("<trkseg>\n", f);
            for (int p = 0; p < perSegment; ++p, ++second)
                std::fprintf(f,
                             "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>"
                             "<time>2021-06-%02ldT%02ld:%02ld:%02ldZ</time></trkpt>\n",
                             46.0 + t * 0.1 + p * 1e-6, 8.0 + s * 0.01 + p * 1e-6, 400.0 + p % 100,
                             2 + second / 86400, (second / 3600) % 24, (second / 60) % 60,
                             second % 60);
            std::fputs("</trkseg>\n", f);
        }
        std::fputs("</trk>\n", f);
    }
    std::fputs("</gpx>\n", f);
    return std::fclose(f) == 0;
}

bool gpxBenchRun(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0)
        std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    return status == 0;
}

void gpxBenchRemoveStoreFiles() {
    fs::remove(TRUserDataDAO::databaseFilePath());
    fs::remove(TRUserDataDAO::databaseFilePath() + "-journal");
    fs::remove_all(TRUserDataDAO::extendFolderPath());
}

void importGPX(GPXScene& scene, benchmark::State& state) {
    state.PauseTiming();
    TRUserDataDAO::destorySharedDAO();
    gpxBenchRemoveStoreFiles();
    fs::copy_file(scene.emptyStore, TRUserDataDAO::databaseFilePath());
    bool placed = UserDataBenchOpenStore();
    platform::Dictionary options;
    KSDictionary::setCoordinateType(options, TRCoordinateTypeReal);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    auto parser = TRGPXParser::initWithFilePath(scene.gpxPath);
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

void anchorConvertGPX(GPXScene& scene, benchmark::State& state) {
    state.PauseTiming();
    fs::remove(scene.anchorOut);
    std::string command = KSFormat("ogr2ogr -f SQLite %@ %@", BenchShellWord(scene.anchorOut),
                                   BenchShellWord(scene.gpxPath));
    state.ResumeTiming();
    scene.anchorCPU.start();
    bool converted = gpxBenchRun(command);
    scene.anchorCPU.stop();
    if (!converted)
        state.SkipWithError("ogr2ogr failed");
}

uint64_t gpxBenchAnchorTrackPoints(const GPXScene& scene) {
    sqlite3* db = nullptr;
    uint64_t rows = 0;
    if (sqlite3_open_v2(scene.anchorOut.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM track_points", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = uint64_t(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Points of the stored track paths, read back through the store.
uint64_t gpxBenchStoredTrackPoints() {
    uint64_t points = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        KSSqliteDatabase& db = *dao.sqliteDB();
        auto rows = db.executeQueryWithArguments("SELECT id FROM t_item WHERE type = 10",
                                                 platform::Array{});
        std::vector<uint64_t> ids;
        while (rows && rows->next())
            ids.push_back(uint64_t(rows->int64ForColumnIndexDefaultValue(0, 0)));
        for (uint64_t id : ids)
            if (auto track = std::dynamic_pointer_cast<TRMapPolyline>(
                    dao.itemOfIDWithDetail(id, true, nullptr)))
                points += track->coordinateList() ? track->coordinateList()->count() : 0;
    });
    return points;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GPXScene scene;
    scene.trackPoints = UserDataBenchEnvCount("TERVIO_BENCH_TRACKPOINTS", 200000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    if (!UserDataBenchOpenStore())
        return 1;
    TRUserDataDAO::destorySharedDAO();
    scene.emptyStore = scene.home + "/empty.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.emptyStore);
    scene.gpxPath = scene.home + "/tracks.gpx";
    scene.anchorOut = scene.home + "/anchor.sqlite";
    if (!writeGPX(scene.gpxPath, scene.trackPoints) || !UserDataBenchOpenStore())
        return 1;
    int rounds = BenchRounds(3);

    RunTwoSidedWholePass(
        "BM_GPXImport", [&](benchmark::State& s) { importGPX(scene, s); }, "BM_OGR2OGRToSQLite",
        [&](benchmark::State& s) { anchorConvertGPX(scene, s); }, rounds,
        KSFormat("GPX of %d track points and %d waypoints: imported into an empty store, "
                 "against ogr2ogr -f SQLite",
                 scene.trackPoints, kGPXBenchWaypoints),
        2);
    scene.oursCPU.print("ours, all threads");
    scene.anchorCPU.print("anchor, its process");

    uint64_t expected = uint64_t(scene.trackPoints / (kGPXBenchTracks * kGPXBenchSegments)) *
                        kGPXBenchTracks * kGPXBenchSegments;
    uint64_t ours = gpxBenchStoredTrackPoints();
    uint64_t anchor = gpxBenchAnchorTrackPoints(scene);
    bool same = ours == expected && anchor == expected;
    std::printf("  track points: ours %lu, anchor %lu, written %lu -> %s\n", (unsigned long)ours,
                (unsigned long)anchor, (unsigned long)expected, same ? "all there" : "MISSING");
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
