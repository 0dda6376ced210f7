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
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchProcessCPU.h"
#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "ImportBenchSupport.h"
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

// Tracks times segments gives 8 segments, among which writeGPX divides the track points: 25,000
// each for the default 200,000. main uses the same constants to work out the expected count.
constexpr int kGPXBenchTracks = 4;
constexpr int kGPXBenchSegments = 2;
// These come on top of the track points and are left out of the final comparison, which counts
// track points alone.
constexpr int kGPXBenchWaypoints = 1000;

// The two CPU counters live here so that they last across the rounds and can be printed at the
// end. The anchor's counter looks at child processes because ogr2ogr runs outside this program.
struct GPXScene {
    int trackPoints = 0;
    std::string home;
    std::string emptyStore;
    std::string gpxPath;
    std::string anchorOut;
    BenchProcessCPU oursCPU{BenchProcessCPU::kThisProcess};
    BenchProcessCPU anchorCPU{BenchProcessCPU::kChildren};
};

// Writes the waypoints first and then the tracks, the order the GPX 1.1 schema asks for. False
// means that the file couldn't be opened or that closing it failed.
bool writeGPX(const std::string& path, int trackPoints) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n",
               f);
    // Waypoint times are one second apart, starting at 08:00:00; the last one, 999, gets 08:16:39.
    for (int w = 0; w < kGPXBenchWaypoints; ++w)
        std::fprintf(f,
                     "<wpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2021-06-01T08:%02d:%02dZ"
                     "</time><name>Mark %d</name><cmt>c</cmt></wpt>\n",
                     45.0 + w * 1e-4, 7.0 + w * 1e-4, 300.0 + w % 50, (w / 60) % 60, w % 60, w);
    // Integer division drops the remainder: 50,001 points give 6,250 per segment, 50,000 in all.
    // With fewer than 8 points the segments stay empty.
    int perSegment = trackPoints / (kGPXBenchTracks * kGPXBenchSegments);
    // Runs on through all segments and tracks without a reset, so no two track points share a time
    // and the times always rise.
    long second = 0;
    for (int t = 0; t < kGPXBenchTracks; ++t) {
        std::fprintf(f, "<trk><name>Track %d</name>\n", t);
        for (int s = 0; s < kGPXBenchSegments; ++s) {
            std::fputs("<trkseg>\n", f);
            // The clock time is split out of the running second, starting on 2 June: second 90,061
            // becomes 2021-06-03T01:01:01Z. The day is not carried into the next month, so the
            // dates stay valid up to 2,505,600 points. Seven decimals are enough to keep
            // neighbours apart, which differ by 0.000001 degree.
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

// Options and parser are passed as callables that build a new object at each call, so no round
// takes over the state of an earlier one.
void importGPX(GPXScene& scene, benchmark::State& state) {
    auto options = [] {
        platform::Dictionary options;
        KSDictionary::setCoordinateType(options, TRCoordinateTypeReal);
        return options;
    };
    ImportBenchPass(
        state, scene.emptyStore, options,
        [&] { return TRGPXParser::initWithFilePath(scene.gpxPath); }, &scene.oursCPU);
}

// The SQLite file it leaves behind is read again after the rounds, to count the anchor's points.
void anchorConvertGPX(GPXScene& scene, benchmark::State& state) {
    ImportBenchOGR2OGRPass(state, scene.gpxPath, scene.anchorOut, scene.anchorCPU);
}

// GDAL's GPX driver offers track points as a layer of their own, and ogr2ogr writes each layer
// into a table with the layer's name.
uint64_t gpxBenchAnchorTrackPoints(const GPXScene& scene) {
    return UserDataBenchCountInFile(scene.anchorOut, "SELECT COUNT(*) FROM track_points");
}

// Points of the stored track paths, read back through the store.
uint64_t gpxBenchStoredTrackPoints() {
    uint64_t points = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        KSSqliteDatabase& db = *dao.sqliteDB();
        auto rows = db.executeQueryWithArguments("SELECT id FROM t_item WHERE type = 10",
                                                 platform::Array{});
        // The ids are collected first, so the query is read to its end before the loading of items
        // sends further queries to the same store.
        std::vector<uint64_t> ids;
        while (rows && rows->next())
            ids.push_back(uint64_t(rows->int64ForColumnIndexDefaultValue(0, 0)));
        // An item that can't be loaded or isn't a polyline is skipped, and a track without
        // coordinates adds 0. Lost data therefore shows up as a total that is too low.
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
    // Set aside before any import has run; every import pass is given this path as its starting
    // point. An empty path means failure.
    scene.emptyStore = ImportBenchKeepEmptyStore(scene.home);
    if (scene.emptyStore.empty())
        return 1;
    scene.gpxPath = scene.home + "/tracks.gpx";
    scene.anchorOut = scene.home + "/anchor.sqlite";
    if (!writeGPX(scene.gpxPath, scene.trackPoints) || !UserDataBenchOpenStore())
        return 1;
    int rounds = BenchRounds(3);

    // The lambdas hold the scene by reference, so each round adds to the same CPU counters that
    // are printed below.
    ImportBenchRunAgainstOGR2OGR(
        "BM_GPXImport", [&](benchmark::State& s) { importGPX(scene, s); }, "BM_OGR2OGRToSQLite",
        [&](benchmark::State& s) { anchorConvertGPX(scene, s); }, rounds,
        KSFormat("GPX of %d track points and %d waypoints: imported into an empty store, "
                 "against ogr2ogr -f SQLite",
                 scene.trackPoints, kGPXBenchWaypoints),
        2);
    scene.oursCPU.print("ours, all threads");
    scene.anchorCPU.print("anchor, its process");

    // Repeats the rounding of writeGPX and not the number asked for: 200,007 requested points mean
    // 200,000 expected ones. Comparing with the request would report points as missing that were
    // never written.
    uint64_t expected = uint64_t(scene.trackPoints / (kGPXBenchTracks * kGPXBenchSegments)) *
                        kGPXBenchTracks * kGPXBenchSegments;
    // Counts what the last import left in the store, so it has to run before the shared store is
    // closed down.
    uint64_t ours = gpxBenchStoredTrackPoints();
    uint64_t anchor = gpxBenchAnchorTrackPoints(scene);
    bool same = ours == expected && anchor == expected;
    std::printf("  track points: ours %lu, anchor %lu, written %lu -> %s\n", (unsigned long)ours,
                (unsigned long)anchor, (unsigned long)expected, same ? "all there" : "MISSING");
    TRUserDataDAO::destorySharedDAO();
    // Deletes the GPX file and the anchor's database with the folder, so both counts must be done
    // by now.
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
