// Importing a CSV sheet of items, against sqlite3 reading the same sheet
// into a table. The sheet: rows of GUID, a name, a WKT point (every 20th a
// line of 5 points instead), a time, a number and a text column. Ours: the
// whole import as items (geometry, time and two typed values per row) into
// a fresh empty store, one transaction. The anchor: the sqlite3 shell's
// `.import --csv` into a new database file, one table of text columns. The
// sides take turns round by round, and the medians are compared.
//
//   build/bench/bench/bench_CSVImportBench              (10,000 rows)
//   build/bench/bench/bench_CSVImportBench --large      (100,000 rows)
//   TERVIO_BENCH_ROWS=20000 TERVIO_BENCH_ROUNDS=5 build/bench/bench/bench_CSVImportBench

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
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

bool runCSVBenchCommand(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0)
        std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    return status == 0;
}

void removeCSVBenchStoreFiles() {
    fs::remove(TRUserDataDAO::databaseFilePath());
    fs::remove(TRUserDataDAO::databaseFilePath() + "-journal");
    fs::remove_all(TRUserDataDAO::extendFolderPath());
}

void importCSV(const CSVBenchScene& scene, benchmark::State& state) {
    state.PauseTiming();
    TRUserDataDAO::destorySharedDAO();
    removeCSVBenchStoreFiles();
    fs::copy_file(scene.emptyStore, TRUserDataDAO::databaseFilePath());
    bool placed = UserDataBenchOpenStore();
    platform::Dictionary options;
    KSDictionary::setImportCSVAsType(options, 0);
    KSDictionary::setSyncWithGUID(options, false);
    KSDictionary::setVisibility(options, 1);
    KSDictionary::setCoordinateType(options, 0);
    KSDictionary::setTextFileEncoding(options, 4);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    auto importer = TRCSVFileDAO::initWithFilePath(scene.csvPath);
    state.ResumeTiming();
    if (!placed) {
        state.SkipWithError("no empty store");
        return;
    }
    KSError error;
    if (!importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            1, options, true, {}, &results, nullptr, &error))
        state.SkipWithError(("import failed: " + error.description()).c_str());
}

void anchorImport(const CSVBenchScene& scene, benchmark::State& state) {
    state.PauseTiming();
    fs::remove(scene.anchorOut);
    std::string command = KSFormat("sqlite3 %@ %@", BenchShellWord(scene.anchorOut),
                                   BenchShellWord(".import --csv " + scene.csvPath + " sheet"));
    state.ResumeTiming();
    if (!runCSVBenchCommand(command))
        state.SkipWithError("sqlite3 .import failed");
}

uint64_t rowsInCSVAnchor(const CSVBenchScene& scene) {
    sqlite3* db = nullptr;
    uint64_t rows = 0;
    if (sqlite3_open_v2(scene.anchorOut.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sheet", -1, &statement, nullptr) ==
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
    CSVBenchScene scene;
    scene.rows = UserDataBenchEnvCount("TERVIO_BENCH_ROWS", large ? 100000 : 10000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    if (!UserDataBenchOpenStore())
        return 1;
    TRUserDataDAO::destorySharedDAO();
    scene.emptyStore = scene.home + "/empty.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.emptyStore);
    scene.csvPath = scene.home + "/wells.csv";
    scene.anchorOut = scene.home + "/anchor.sqlite";
    if (!writeSheet(scene.csvPath, scene.rows) || !UserDataBenchOpenStore())
        return 1;
    int rounds = BenchRounds(large ? 3 : 5);

    RunTwoSidedWholePass(
        "BM_CSVImport", [&](benchmark::State& s) { importCSV(scene, s); }, "BM_SQLite3Import",
        [&](benchmark::State& s) { anchorImport(scene, s); }, rounds,
        KSFormat("%d CSV rows imported as items into an empty store, against sqlite3 .import",
                 scene.rows),
        2);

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
    uint64_t anchor = rowsInCSVAnchor(scene);
    bool same = points == uint64_t(scene.rows - lines) && shapes == uint64_t(lines) &&
                values == 2 * uint64_t(scene.rows) && anchor == uint64_t(scene.rows);
    std::printf("  imported: ours %lu points, %lu lines, %lu values; anchor %lu rows -> %s\n",
                (unsigned long)points, (unsigned long)shapes, (unsigned long)values,
                (unsigned long)anchor, same ? "all there" : "MISSING ROWS");
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
