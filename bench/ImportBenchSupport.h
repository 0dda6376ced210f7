#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchProcessCPU.h"
#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

// What the import benchmarks share: a fresh empty store for every pass of
// ours, the timed import into it, and an anchor that converts the same file
// with ogr2ogr. ogr2ogr's process start-up (the program loaded, GDAL's
// drivers registered) is timed apart as a side of its own, so that each
// ratio is printed with it and without it.

// Opens the shared store once, so that it is made with its fixed rows,
// closes it and keeps a copy of its file as "empty.sdb" in the home.
// Answers the copy's path, "" when the store cannot be made.
inline std::string ImportBenchKeepEmptyStore(const std::string& home) {
    if (!UserDataBenchOpenStore())
        return {};
    TRUserDataDAO::destorySharedDAO();
    std::string emptyStore = home + "/empty.sdb";
    std::filesystem::copy_file(TRUserDataDAO::databaseFilePath(), emptyStore);
    return emptyStore;
}

// Closes the shared store, removes its files and opens it again from the
// kept empty copy.
inline bool ImportBenchPutBackEmptyStore(const std::string& emptyStore) {
    namespace fs = std::filesystem;
    TRUserDataDAO::destorySharedDAO();
    fs::remove(TRUserDataDAO::databaseFilePath());
    fs::remove(TRUserDataDAO::databaseFilePath() + "-journal");
    fs::remove_all(TRUserDataDAO::extendFolderPath());
    fs::copy_file(emptyStore, TRUserDataDAO::databaseFilePath());
    return UserDataBenchOpenStore();
}

// One timed pass of ours: the empty store put back, the options and the
// importer made (all untimed), then the whole import of the file into the
// root category in one transaction. `cpu`, when given, takes the CPU time of
// the import.
template <typename MakeOptions, typename MakeImporter>
void ImportBenchPass(benchmark::State& state, const std::string& emptyStore,
                     MakeOptions makeOptions, MakeImporter makeImporter,
                     BenchProcessCPU* cpu = nullptr) {
    state.PauseTiming();
    bool placed = ImportBenchPutBackEmptyStore(emptyStore);
    platform::Dictionary options = makeOptions();
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    auto importer = makeImporter();
    state.ResumeTiming();
    if (!placed) {
        state.SkipWithError("no empty store");
        return;
    }
    if (cpu)
        cpu->start();
    KSError error;
    bool imported =
        importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            1, options, true, {}, &results, nullptr, &error);
    if (cpu)
        cpu->stop();
    if (!imported)
        state.SkipWithError(("import failed: " + error.description()).c_str());
}

// One timed pass of the anchor: `ogr2ogr -f SQLite` converting the file
// into a new SQLite file (the old one removed untimed).
inline void ImportBenchOGR2OGRPass(benchmark::State& state, const std::string& source,
                                   const std::string& out, BenchProcessCPU& cpu) {
    state.PauseTiming();
    std::filesystem::remove(out);
    std::string command =
        KSFormat("ogr2ogr -f SQLite %@ %@", BenchShellWord(out), BenchShellWord(source));
    state.ResumeTiming();
    cpu.start();
    bool converted = UserDataBenchRunQuietly(command);
    cpu.stop();
    if (!converted)
        state.SkipWithError("ogr2ogr failed");
}

// The side that times ogr2ogr's start-up alone.
inline constexpr const char* kImportBenchOGR2OGRStartUp = "BM_OGR2OGRStartUp";

// One timed pass of ogr2ogr's start-up alone: `ogr2ogr --version` loads the
// program and registers GDAL's drivers as every conversion does, and reads
// and writes nothing.
inline void ImportBenchOGR2OGRStartUpPass(benchmark::State& state) {
    if (!UserDataBenchRunQuietly("ogr2ogr --version"))
        state.SkipWithError("ogr2ogr --version failed");
}

// Prints our side against an ogr2ogr anchor as PrintWholePassRatio does,
// then the same with the median of ogr2ogr's start-up taken from the
// anchor's.
inline void ImportBenchPrintAgainstOGR2OGR(const std::map<std::string, double>& medians,
                                           const std::string& heading, int rounds,
                                           const std::string& ours, const std::string& anchor,
                                           double goal) {
    PrintWholePassRatio(medians, heading, rounds, ours, anchor, goal);
    auto o = medians.find(ours);
    auto a = medians.find(anchor);
    auto startUp = medians.find(kImportBenchOGR2OGRStartUp);
    if (o == medians.end() || a == medians.end() || startUp == medians.end())
        return;
    double without = a->second - startUp->second;
    if (without <= 0)
        return;
    std::printf("  without ogr2ogr's start-up (ogr2ogr --version, median %.2f ms): %s %.2f ms, "
                "ratio %.2fx\n",
                startUp->second, anchor.substr(anchor.rfind('/') + 1).c_str(), without,
                o->second / without);
}

// Our side, the ogr2ogr anchor and ogr2ogr's start-up (and any `more`
// sides) in interleaved rounds, each side's pass called once an iteration;
// prints our ratio to the anchor with and without the start-up under
// `heading`, and answers the medians by side name.
inline std::map<std::string, double> ImportBenchRunAgainstOGR2OGR(
    const std::string& ours, const std::function<void(benchmark::State&)>& oursPass,
    const std::string& anchor, const std::function<void(benchmark::State&)>& anchorPass, int rounds,
    const std::string& heading, double goal, const std::vector<BenchSide>& more = {}) {
    auto loop = [](std::function<void(benchmark::State&)> pass) {
        return [pass](benchmark::State& s) {
            for (auto _ : s)
                pass(s);
        };
    };
    std::vector<BenchSide> sides = {{ours, loop(oursPass)},
                                    {anchor, loop(anchorPass)},
                                    {kImportBenchOGR2OGRStartUp, loop([](benchmark::State& s) {
                                         ImportBenchOGR2OGRStartUpPass(s);
                                     })}};
    for (const BenchSide& side : more)
        sides.push_back({side.name, loop(side.run)});
    auto medians = RunWholePassRounds(sides, rounds);
    ImportBenchPrintAgainstOGR2OGR(medians, heading, rounds, ours, anchor, goal);
    return medians;
}

// ---- The floor: SQLite alone writing the rows of an import

// The floor program (the one TERVIO_BENCH_FLOOR names, else
// bench_CSVImportFloor beside this benchmark): plain C against SQLite,
// writing the rows a CSV import of a sheet writes into a copy of the empty
// store.
inline std::string ImportBenchFloorProgram() {
    const char* named = std::getenv("TERVIO_BENCH_FLOOR");
    if (named && *named)
        return std::filesystem::absolute(named).string();
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "bench_CSVImportFloor").string();
}

// One timed pass of the floor: the empty store copied to `out` (untimed),
// then the program writing the sheet's rows into it.
inline void ImportBenchFloorPass(benchmark::State& state, const std::string& program,
                                 const std::string& emptyStore, const std::string& sheet,
                                 const std::string& out) {
    state.PauseTiming();
    std::error_code ec;
    std::filesystem::remove(out, ec);
    std::filesystem::remove(out + "-journal", ec);
    std::filesystem::copy_file(emptyStore, out, ec);
    std::string command = KSFormat("%@ %@ %@ %s", BenchShellWord(program), BenchShellWord(out),
                                   BenchShellWord(sheet), kUserDataBenchDeviceID);
    state.ResumeTiming();
    if (ec || !UserDataBenchRunQuietly(command))
        state.SkipWithError("the floor program failed");
}

// The rows of `table` in two store files, every column but the dates of
// the write, in key order, as one text each; the names of the tables whose
// rows differ (none when the floor wrote the import's rows).
inline std::string ImportBenchTablesThatDiffer(const std::string& ours, const std::string& floor,
                                               const std::vector<std::string>& tables) {
    auto dump = [](const std::string& file, const std::string& table) {
        sqlite3* db = nullptr;
        std::string text;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return std::string("(unreadable)");
        }
        std::string columns;
        sqlite3_stmt* info = nullptr;
        sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &info, nullptr);
        while (info && sqlite3_step(info) == SQLITE_ROW) {
            std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
            if (name != "insert_date" && name != "update_date")
                columns += (columns.empty() ? "quote(" : " || '|' || quote(") + name + ")";
        }
        sqlite3_finalize(info);
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, ("SELECT " + columns + " FROM " + table + " ORDER BY 1").c_str(), -1,
                           &rows, nullptr);
        while (rows && sqlite3_step(rows) == SQLITE_ROW)
            text += reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)) + std::string("\n");
        sqlite3_finalize(rows);
        sqlite3_close(db);
        return text;
    };
    std::string differ;
    for (const std::string& table : tables)
        if (dump(ours, table) != dump(floor, table))
            differ += (differ.empty() ? "" : ", ") + table;
    return differ;
}
