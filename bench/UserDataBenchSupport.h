#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <sqlite3.h>

#include "BenchRatioReporter.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

// What the user-data store benchmarks share: the device id their GUIDs are
// made with, counts taken from the environment, and a home of their own.

constexpr const char* kUserDataBenchDeviceID = "7";

// The count in the environment variable (at least 1), or the fallback.
inline int UserDataBenchEnvCount(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? std::max(1, std::atoi(text)) : fallback;
}

// Makes a new home under the temporary folder for the store to live in
// (TERVIO_HOME) and sets the device id; answers the folder, "" when it
// cannot be made.
inline std::string UserDataBenchMakeHome() {
    std::string home = BenchMakeHome();
    if (home.empty())
        return {};
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string(kUserDataBenchDeviceID));
    return home;
}

// With TERVIO_BENCH_KEEP_STORE set to a path, copies the closed store's
// database file there before the home goes, so that the rows two builds
// import can be compared (sqlite3).
inline void UserDataBenchKeepStore() {
    const char* keep = std::getenv("TERVIO_BENCH_KEEP_STORE");
    if (!keep || !*keep)
        return;
    std::error_code ec;
    std::filesystem::copy_file(TRUserDataDAO::databaseFilePath(), keep,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        std::fprintf(stderr, "store not kept: %s\n", ec.message().c_str());
}

// Opens the shared store, saying why on stderr when it cannot.
inline bool UserDataBenchOpenStore() {
    KSError error;
    if (TRUserDataDAO::buildSharedDAO(&error))
        return true;
    std::fprintf(stderr, "no store: %s\n", error.description().c_str());
    return false;
}

// A store whose rows an anchor writes: opens the shared store once, so that
// it is made with its fixed rows, closes it for `write` to put rows straight
// into its file through the SQLite C API, and opens it again. Says on stderr
// what failed.
inline bool
UserDataBenchOpenStoreWithRows(const std::function<bool(const std::string& file)>& write) {
    if (!UserDataBenchOpenStore())
        return false;
    TRUserDataDAO::destorySharedDAO();
    if (!write(TRUserDataDAO::databaseFilePath())) {
        std::fprintf(stderr, "the rows could not be written\n");
        return false;
    }
    return UserDataBenchOpenStore();
}

// The anchor's NULL-or-number binding of an optional column.
inline void UserDataBenchBindOptional(sqlite3_stmt* statement, int column, bool present,
                                      int64_t value) {
    if (present)
        sqlite3_bind_int64(statement, column, value);
    else
        sqlite3_bind_null(statement, column);
}

// Runs a shell command with its output dropped; says on stderr when it fails.
inline bool UserDataBenchRunQuietly(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0)
        std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    return status == 0;
}

// The number a counting query answers on an anchor's SQLite file, 0 when
// the file or the query fails.
inline uint64_t UserDataBenchCountInFile(const std::string& file, const char* countSQL) {
    sqlite3* db = nullptr;
    uint64_t rows = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, countSQL, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = uint64_t(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}
