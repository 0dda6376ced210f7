#pragma once

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchProcessCPU.h"
#include "BenchRatioReporter.h"
#include "UserDataBenchSupport.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

// What the import benchmarks share: a fresh empty store for every pass of
// ours, the timed import into it, and an anchor that converts the same file
// with ogr2ogr.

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
