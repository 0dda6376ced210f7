#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <sqlite3.h>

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
    std::string home = (std::filesystem::temp_directory_path() / "tervio-bench-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return {};
    setenv("TERVIO_HOME", home.c_str(), 1);
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string(kUserDataBenchDeviceID));
    return home;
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
