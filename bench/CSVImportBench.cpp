// Importing a CSV sheet of items, against GDAL and sqlite3 reading the same
// sheet into a table. The sheet: rows of GUID, a name, a WKT point (every
// 20th a line of 5 points instead), a time, a number and a text column.
// Ours: the whole import as items (geometry, time and two typed values per
// row) into a fresh empty store, one transaction. The anchor: `ogr2ogr -f
// SQLite` converting the sheet with its GEOMETRY column read as the
// geometry, as ours reads it. Shown beside it: the sqlite3 shell's `.import
// --csv` into a new database file, one table of text columns; and the
// floor: a program of plain C against SQLite alone (floor/CSVImportFloor.c)
// writing the rows our import writes into a copy of the same empty store,
// in one transaction, every index kept (its rows are compared with ours at
// the end). The sides take turns round by round, and the medians are
// compared; ogr2ogr's start-up is timed apart.
//
//   build/bench/bench/bench_CSVImportBench              (10,000 rows)
//   build/bench/bench/bench_CSVImportBench --large      (100,000 rows)
//   TERVIO_BENCH_ROWS=20000 TERVIO_BENCH_ROUNDS=5 build/bench/bench/bench_CSVImportBench

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "ImportBenchSupport.h"
#include "UserDataBenchSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/csv/TRCSVFileDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

struct CSVBenchScene {
    int rows = 0;
    std::string home;
    std::string emptyStore;
    std::string csvPath;
    std::string anchorOut;
    std::string ogrOut;
    std::string floorOut;
    std::string floorProgram;
};

constexpr int kCSVBenchLineEvery = 20;

bool writeSheet(const std::string& path, int count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("GUID,NAME,GEOMETRY,WHEN,Depth:NUMBER,Kind\n", f);
    static const char* kinds[] = {"water", "dry", "flow", "spring"};
    for (int i = 0; i < count; ++i) {
        double lat = 45.0 + double(i % 1000) * 1e-3;
        double lng = 7.0 + double(i / 1000) * 1e-3;
        std::fprintf(f, "g%d,Well %d,", i, i);
        if (i % kCSVBenchLineEvery == kCSVBenchLineEvery - 1) {
            std::fputs("\"LINESTRING (", f);
            for (int p = 0; p < 5; ++p)
                std::fprintf(f, "%s%.7f %.7f", p ? ", " : "", lng + p * 1e-4, lat + p * 1e-4);
            std::fputs(")\",", f);
        } else {
            std::fprintf(f, "POINT (%.7f %.7f),2020-05-01T10:%02d:%02dZ", lng, lat, i / 60 % 60,
                         i % 60);
        }
        std::fprintf(f, ",%.2f,%s\n", double(i % 977) / 4.0, kinds[i % 4]);
    }
    return std::fclose(f) == 0;
}

void importCSV(const CSVBenchScene& scene, benchmark::State& state) {
    auto options = [] {
        platform::Dictionary options;
        KSDictionary::setImportCSVAsType(options, 0);
        KSDictionary::setSyncWithGUID(options, false);
        KSDictionary::setVisibility(options, 1);
        KSDictionary::setCoordinateType(options, 0);
        KSDictionary::setTextFileEncoding(options, 4);
        return options;
    };
    ImportBenchPass(state, scene.emptyStore, options,
                    [&] { return TRCSVFileDAO::initWithFilePath(scene.csvPath); });
}

void ogrImport(const CSVBenchScene& scene, benchmark::State& state) {
    state.PauseTiming();
    fs::remove(scene.ogrOut);
    std::string command = KSFormat(
        "ogr2ogr -f SQLite -oo GEOM_POSSIBLE_NAMES=GEOMETRY -oo KEEP_GEOM_COLUMNS=NO %@ %@",
        BenchShellWord(scene.ogrOut), BenchShellWord(scene.csvPath));
    state.ResumeTiming();
    if (!UserDataBenchRunQuietly(command))
        state.SkipWithError("ogr2ogr failed");
}

void anchorImport(const CSVBenchScene& scene, benchmark::State& state) {
    state.PauseTiming();
    fs::remove(scene.anchorOut);
    std::string command = KSFormat("sqlite3 %@ %@", BenchShellWord(scene.anchorOut),
                                   BenchShellWord(".import --csv " + scene.csvPath + " sheet"));
    state.ResumeTiming();
    if (!UserDataBenchRunQuietly(command))
        state.SkipWithError("sqlite3 .import failed");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool large = BenchHasFlag(argc, argv, "--large");
    CSVBenchScene scene;
    scene.rows = UserDataBenchEnvCount("TERVIO_BENCH_ROWS", large ? 100000 : 10000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    scene.emptyStore = ImportBenchKeepEmptyStore(scene.home);
    if (scene.emptyStore.empty())
        return 1;
    scene.csvPath = scene.home + "/wells.csv";
    scene.anchorOut = scene.home + "/anchor.sqlite";
    scene.ogrOut = scene.home + "/ogr.sqlite";
    scene.floorOut = scene.home + "/floor.sdb";
    scene.floorProgram = ImportBenchFloorProgram();
    if (!writeSheet(scene.csvPath, scene.rows) || !UserDataBenchOpenStore())
        return 1;
    int rounds = BenchRounds(large ? 3 : 5);

    auto loop = [](std::function<void(benchmark::State&)> pass) {
        return [pass](benchmark::State& s) {
            for (auto _ : s)
                pass(s);
        };
    };
    auto medians = RunWholePassRounds(
        {{"BM_CSVImport", loop([&](benchmark::State& s) { importCSV(scene, s); })},
         {"BM_OGR2OGRToSQLite", loop([&](benchmark::State& s) { ogrImport(scene, s); })},
         {"BM_SQLite3Import", loop([&](benchmark::State& s) { anchorImport(scene, s); })},
         {kImportBenchOGR2OGRStartUp, loop(ImportBenchOGR2OGRStartUpPass)},
         {"BM_CSVImportFloor", loop([&](benchmark::State& s) {
              ImportBenchFloorPass(s, scene.floorProgram, scene.emptyStore, scene.csvPath,
                                   scene.floorOut);
          })}},
        rounds);
    ImportBenchPrintAgainstOGR2OGR(
        medians,
        KSFormat("%d CSV rows imported as items into an empty store, against ogr2ogr -f SQLite",
                 scene.rows),
        rounds, "BM_CSVImport", "BM_OGR2OGRToSQLite", 2);
    PrintWholePassRatio(medians,
                        "The same against the floor: SQLite alone writing the same rows (a "
                        "program of plain C, one transaction, every index kept)",
                        rounds, "BM_CSVImport", "BM_CSVImportFloor", 1.3);
    PrintWholePassRatio(medians, "The same against sqlite3 .import of text columns", rounds,
                        "BM_CSVImport", "BM_SQLite3Import", 2);
    std::string differ =
        ImportBenchTablesThatDiffer(TRUserDataDAO::databaseFilePath(), scene.floorOut,
                                    {"t_item", "t_place", "t_shape", "t_property", "t_property_lkp",
                                     "t_sequence", "t_tag_lkp"});
    std::printf("  floor rows (dates aside): %s\n",
                differ.empty() ? "the same as ours" : ("DIFFER in " + differ).c_str());

    int lines = scene.rows / kCSVBenchLineEvery;
    uint64_t points = 0, shapes = 0, values = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        KSSqliteDatabase& db = *dao.sqliteDB();
        points = db.queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_item WHERE type = 2");
        shapes = db.queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_item WHERE type = 3");
        values =
            db.queryUnsignedIntegerWithDefaultValueSql(0, "SELECT COUNT(*) FROM t_property_lkp");
    });
    uint64_t anchor = UserDataBenchCountInFile(scene.anchorOut, "SELECT COUNT(*) FROM sheet");
    uint64_t ogr = UserDataBenchCountInFile(scene.ogrOut,
                                            "SELECT COUNT(*) FROM wells WHERE GEOMETRY NOT NULL");
    bool same = differ.empty() && points == uint64_t(scene.rows - lines) &&
                shapes == uint64_t(lines) && values == 2 * uint64_t(scene.rows) &&
                anchor == uint64_t(scene.rows) && ogr == uint64_t(scene.rows);
    std::printf("  imported: ours %lu points, %lu lines, %lu values; ogr2ogr %lu geometries; "
                "sqlite3 %lu rows -> %s\n",
                (unsigned long)points, (unsigned long)shapes, (unsigned long)values,
                (unsigned long)ogr, (unsigned long)anchor, same ? "all there" : "MISSING ROWS");
    TRUserDataDAO::destorySharedDAO();
    UserDataBenchKeepStore();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
