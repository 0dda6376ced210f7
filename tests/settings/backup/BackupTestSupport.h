#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupFile.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"

namespace backup_test {

using tervio::test::runCommand;
using tervio::test::runPython;
using tervio::test::shellQuoted;
using tervio::test::writeFileMakingFolders;

// 2024-01-31 14:30:00 UTC: 15:30:00 in Berlin.
inline constexpr double kFixedDate = 1706711400.0;

inline std::string dataFolder() {
    return TRUserDataDAO::libraryFolderPath();
}
inline std::string dataPath(const std::string& relative) {
    return platform::paths::join(dataFolder(), relative);
}

// A data folder as the program leaves it: the store with a few rows of its
// own, attached files in nested folders, a hidden file and a hidden folder
// (neither belongs in a backup). The store stays open.
inline void makeDataFolder(const std::string& marker = "one") {
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
        return dao.sqliteDB()->executeUpdate("CREATE TABLE IF NOT EXISTS t_test(k TEXT, v TEXT)") &&
               dao.sqliteDB()->executeUpdate("INSERT INTO t_test VALUES ('marker', ?)",
                                             platform::Value(marker));
    })) << error.description();
    writeFileMakingFolders(dataPath("datafile/2/photo.jpg"), std::string(70000, 'p') + marker);
    writeFileMakingFolders(dataPath("datafile/1/note.txt"), "note " + marker);
    writeFileMakingFolders(dataPath("datafile/1/sub/deep.bin"), std::string(3000, '\x01'));
    writeFileMakingFolders(dataPath(".hidden"), "not in a backup");
    writeFileMakingFolders(dataPath("datafile/.cache/x.tmp"), "not in a backup either");
    std::filesystem::create_directories(dataPath("empty"));
}

// "relative-path sha256" per file and "relative-path/ DIR" per folder of a
// data folder (everything, hidden names too), sorted; python's own walk.
inline std::string folderDigest(const std::string& folder) {
    return runPython(R"PY(
import hashlib, os, sys
root = sys.stdin.read()
lines = []
for base, dirs, files in os.walk(root):
    rel = os.path.relpath(base, root)
    for d in dirs:
        lines.append(os.path.normpath(os.path.join(rel, d)) + "/ DIR")
    for f in files:
        with open(os.path.join(base, f), "rb") as h:
            lines.append(os.path.normpath(os.path.join(rel, f)) + " " + hashlib.sha256(h.read()).hexdigest())
print("\n".join(sorted(lines)))
)PY",
                     folder);
}

// The same digest of the data folder a backup archive holds.
inline std::string archiveDigest(const std::string& archive) {
    return runPython(R"PY(
import hashlib, sys, zipfile
prefix = "com.kesora.tervio/"
lines = []
with zipfile.ZipFile(sys.stdin.read()) as z:
    for info in z.infolist():
        if not info.filename.startswith(prefix):
            continue
        name = info.filename[len(prefix):]
        if name.endswith("/"):
            lines.append(name + " DIR")
        else:
            lines.append(name + " " + hashlib.sha256(z.read(info)).hexdigest())
print("\n".join(sorted(lines)))
)PY",
                     archive);
}

// What `PRAGMA integrity_check` says of the database file (python's sqlite3).
inline std::string integrityOf(const std::string& databasePath) {
    return runPython(R"PY(
import sqlite3, sys
c = sqlite3.connect("file:" + sys.stdin.read() + "?mode=ro", uri=True)
print(c.execute("PRAGMA integrity_check").fetchone()[0], end="")
)PY",
                     databasePath);
}

} // namespace backup_test
