// Importing a Garmin GDB file of 100,000 track points (ten timed tracks)
// and 5,000 waypoints, against gpsbabel reading the same file. The GDB is
// written by gpsbabel from a generated GPX before the rounds. Ours: the
// whole import into a fresh empty store. The anchor: `gpsbabel -w -t -i gdb
// -o gpx` reading the file and writing its waypoints and tracks as GPX
// (without -t gpsbabel leaves the track points unread, a small part of the
// work). The sides take turns round by round, and the medians are compared;
// CPU time is printed beside wall time.
//
//   build/bench/bench/bench_GarminGDBImportBench
//   TERVIO_BENCH_TRACKPOINTS=20000 TERVIO_BENCH_ROUNDS=3
//   build/bench/bench/bench_GarminGDBImportBench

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
#include "io/garmin/TRGarminGDBFileDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

// Times two whole passes over one generated GDB file, an import into a store and a gpsbabel run
// that reads the same tracks and waypoints, then counts what the store holds. main writes the GPX,
// has gpsbabel turn it into the GDB, opens the store and hands both passes to the shared two-sided
// runner. GDBScene carries the paths and the CPU counters between main and the passes. The count
// comes after the timed rounds, so it checks what the imports left behind, and its outcome becomes
// the exit code.
constexpr int kGDBBenchTracks = 10;
constexpr int kGDBBenchWaypoints = 5000;

// main owns the one scene and the passes take it by reference, so its paths must be filled in
// before the runner starts and it must outlive the runner.
struct GDBScene {
    int trackPoints = 0;
    std::string home;
    std::string emptyStore;
    std::string gdbPath;
    std::string anchorOut;
    // gpsbabel runs as a child process, so its CPU time does not show up in this process's own
    // figures; hence one counter for this process and one for its children.
    BenchProcessCPU oursCPU{BenchProcessCPU::kThisProcess};
    BenchProcessCPU anchorCPU{BenchProcessCPU::kChildren};
};

// Answers false when the file cannot be opened or closed; main then stops before gpsbabel is asked
// to convert it.
bool writeBenchGPX(const std::string& path, int trackPoints) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n",
               f);
    static const char* const symbols[] = {"Airport", "Campground", "Bank", "Flag, Blue"};
    for (int w = 0; w < kGDBBenchWaypoints; ++w)
        std::fprintf(f,
                     "<wpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><name>Mark %d</name>"
                     "<cmt>comment %d</cmt><desc>note %d</desc><sym>%s</sym></wpt>\n",
                     45.0 + w * 1e-4, 7.0 + w * 1e-4, 300.0 + w % 50, w, w, w, symbols[w % 4]);
    // The division drops a remainder: 20,005 points give 2,000 per track and 20,000 in the file.
    // main repeats the same rounding for its expected count, so the two must change together.
    int perTrack = trackPoints / kGDBBenchTracks;
    // The clock runs on across tracks instead of restarting. With 10,000 points per track, track 1
    // begins at second 10,000, written as 02:46:40 on 2 June. The day stays within June up to
    // 2,505,600 points.
    long second = 0;
    for (int t = 0; t < kGDBBenchTracks; ++t) {
        std::fprintf(f, "<trk><name>Track %d</name><trkseg>\n", t);
        for (int p = 0; p < perTrack; ++p, ++second)
            std::fprintf(f,
                         "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>"
                         "<time>2021-06-%02ldT%02ld:%02ld:%02ldZ</time></trkpt>\n",
                         46.0 + t * 0.1 + p * 1e-6, 8.0 + p * 1e-6, 400.0 + p % 100,
                         2 + second / 86400, (second / 3600) % 24, (second / 60) % 60, second % 60);
        std::fputs("</trkseg></trk>\n", f);
    }
    std::fputs("</gpx>\n", f);
    // Closing flushes what stdio still buffers, so a write that fails at that last moment turns up
    // in this result.
    return std::fclose(f) == 0;
}

// Passes two callables, one building the options and one opening the GDB, so ImportBenchPass
// decides when each object is made.
void importGDB(GDBScene& scene, benchmark::State& state) {
    auto options = [] {
        platform::Dictionary options;
        KSDictionary::setCoordinateType(options, TRCoordinateTypeReal);
        return options;
    };
    ImportBenchPass(
        state, scene.emptyStore, options,
        [&] { return TRGarminGDBFileDAO::initWithFilePath(scene.gdbPath); }, &scene.oursCPU);
}

void anchorReadGDB(GDBScene& scene, benchmark::State& state) {
    state.PauseTiming();
    // Clears the output of the round before while the timer is paused. On the first round there is
    // no such file and remove simply answers false.
    fs::remove(scene.anchorOut);
    std::string command = KSFormat("gpsbabel -w -t -i gdb -f %@ -o gpx -F %@",
                                   BenchShellWord(scene.gdbPath), BenchShellWord(scene.anchorOut));
    state.ResumeTiming();
    // The counter brackets just the child's run; building the command and reporting a failure stay
    // outside it.
    scene.anchorCPU.start();
    bool read = UserDataBenchRunQuietly(command);
    scene.anchorCPU.stop();
    if (!read)
        state.SkipWithError("gpsbabel failed");
}

// Track points and placemarks stored, read back through the store.
std::pair<uint64_t, uint64_t> gdbBenchStored() {
    uint64_t points = 0, placemarks = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        KSSqliteDatabase& db = *dao.sqliteDB();
        placemarks = db.queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_item WHERE type = 2");
        auto rows = db.executeQueryWithArguments("SELECT id FROM t_item WHERE type = 10",
                                                 platform::Array{});
        // The ids are gathered first and the tracks loaded afterwards, so loading an item's
        // details does not happen in the middle of this row walk.
        std::vector<uint64_t> ids;
        while (rows && rows->next())
            ids.push_back(uint64_t(rows->int64ForColumnIndexDefaultValue(0, 0)));
        // Points are counted from the loaded coordinate lists, so a track row by itself proves
        // nothing. An item that does not load as a TRMapPolyline, or has no list, adds zero and
        // shows as a shortfall in main.
        for (uint64_t id : ids)
            if (auto track = std::dynamic_pointer_cast<TRMapPolyline>(
                    dao.itemOfIDWithDetail(id, true, nullptr)))
                points += track->coordinateList() ? track->coordinateList()->count() : 0;
    });
    return {points, placemarks};
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GDBScene scene;
    scene.trackPoints = UserDataBenchEnvCount("TERVIO_BENCH_TRACKPOINTS", 100000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    scene.emptyStore = ImportBenchKeepEmptyStore(scene.home);
    if (scene.emptyStore.empty())
        return 1;
    std::string gpx = scene.home + "/tracks.gpx";
    scene.gdbPath = scene.home + "/tracks.gdb";
    scene.anchorOut = scene.home + "/anchor.gpx";
    // The order in this chain matters: gpsbabel needs the finished GPX, and || stops at the first
    // step that fails.
    if (!writeBenchGPX(gpx, scene.trackPoints) ||
        !UserDataBenchRunQuietly(KSFormat("gpsbabel -i gpx -f %@ -o gdb,ver=3 -F %@",
                                          BenchShellWord(gpx), BenchShellWord(scene.gdbPath))) ||
        !UserDataBenchOpenStore())
        return 1;
    int rounds = BenchRounds(3);

    RunTwoSidedWholePass(
        "BM_GarminGDBImport", [&](benchmark::State& s) { importGDB(scene, s); },
        "BM_GpsbabelReadsGDB", [&](benchmark::State& s) { anchorReadGDB(scene, s); }, rounds,
        KSFormat("GDB of %d track points and %d waypoints: imported into an empty store, "
                 "against gpsbabel -w -t -i gdb -o gpx",
                 scene.trackPoints, kGDBBenchWaypoints),
        3);
    scene.oursCPU.print("ours, all threads");
    scene.anchorCPU.print("anchor, its process");

    // Rounded as in writeBenchGPX: 100,000 stays 100,000, while 20,005 becomes 20,000.
    uint64_t expectedPoints = uint64_t(scene.trackPoints / kGDBBenchTracks) * kGDBBenchTracks;
    auto [points, placemarks] = gdbBenchStored();
    bool same = points == expectedPoints && placemarks == kGDBBenchWaypoints;
    std::printf("  stored: %lu track points of %lu, %lu placemarks of %d -> %s\n",
                (unsigned long)points, (unsigned long)expectedPoints, (unsigned long)placemarks,
                kGDBBenchWaypoints, same ? "all there" : "MISSING");
    // The shared DAO is let go before the home folder that was made for this run is deleted.
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    // A short count fails the whole program, so a fast import that lost data does not pass for a
    // good result.
    return same ? 0 : 1;
}
