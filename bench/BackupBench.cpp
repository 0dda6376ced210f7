// Backup and restore of a data folder of about 200 MB (the item database
// with 60 MB of rows, 140 MB of attached files in 140 files of varied size).
//
// Backup: TRBackupFile (the database copied through SQLite's online backup,
// the archive built, synced, renamed into place, folder synced) against the
// anchor, copying the same files into a fresh folder with every file and
// folder synced. Goal: within 1.5x.
//
// Restore: the file side of a restore (unpack into the staging folder,
// open and check the staged store, sync it, exchange it with the live
// folder; the old data is removed afterwards on a background queue, outside
// the time) against unpacking the same backup alone
// (goal: within 1.3x), and against unpacking it with its files synced, the
// part of the restore's cost no durable restore avoids.
//
// The sides run interleaved, TERVIO_BENCH_ROUNDS rounds (3 by default);
// TERVIO_BENCH_MB sets the size of the data folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "BenchWholePassRatio.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/zip/KSZipArchive.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupFile.h"
#include "settings/backup/TRRestoreSwap.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

struct Scene {
    std::string home;
    std::string backup; // made once, restored by every round
    std::string outFolder;
    std::string copyFolder;
    std::string unpackFolder;
};

bool fillDataFolder(int megabytes) {
    KSError error;
    if (!TRUserDataDAO::buildSharedDAO(&error)) {
        std::fprintf(stderr, "no store: %s\n", error.description().c_str());
        return false;
    }
    int dbMegabytes = megabytes * 3 / 10;
    bool filled = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
        return dao.sqliteDB()->executeUpdate("CREATE TABLE t_bench(b BLOB)") &&
               dao.sqliteDB()->executeUpdate(
                   KSFormat("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < %d) INSERT INTO t_bench SELECT randomblob(4000) FROM n",
                            dbMegabytes * 256));
    });
    if (!filled)
        return false;
    std::mt19937 random(7);
    std::vector<char> bytes(2 << 20);
    for (auto& b : bytes)
        b = char(random());
    int files = megabytes - dbMegabytes;
    for (int i = 0; i < files; ++i) {
        // Half a megabyte to one and a half, a megabyte on average.
        size_t size = (512u << 10) + random() % (1u << 20);
        std::string folder =
            platform::paths::join(TRUserDataDAO::extendFolderPath(), std::to_string(i % 12));
        fs::create_directories(folder);
        int fd = ::open((folder + "/" + std::to_string(i) + ".bin").c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data() + (i * 4099) % (1 << 20), size) != ssize_t(size))
            return false;
        ::close(fd);
    }
    ::sync();
    return true;
}

// The anchor of the backup: every file of the data folder copied with its
// folders, each synced.
bool copyWithSyncs(const std::string& source, const std::string& target) {
    std::vector<std::string> folders{target};
    fs::create_directories(target);
    for (const auto& item : fs::recursive_directory_iterator(source)) {
        std::string to = target + "/" + fs::relative(item.path(), source).string();
        if (item.is_directory()) {
            fs::create_directory(to);
            folders.push_back(to);
            continue;
        }
        if (!fs::copy_file(item.path(), to) || !KSFileSyncFileAtPath(to, nullptr))
            return false;
    }
    for (const auto& folder : folders)
        KSFileSyncDirectoryAtPath(folder, nullptr);
    return KSFileSyncParentDirectoryOfPath(target, nullptr);
}

void backupPass(Scene& scene, benchmark::State& state) {
    KSError error;
    auto path = TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(
        scene.outFolder, nullptr, nullptr, &error);
    state.PauseTiming();
    if (!path)
        state.SkipWithError(error.description().c_str());
    fs::remove_all(scene.outFolder);
    state.ResumeTiming();
}

void copyPass(Scene& scene, benchmark::State& state) {
    bool ok = copyWithSyncs(TRUserDataDAO::libraryFolderPath(), scene.copyFolder);
    state.PauseTiming();
    if (!ok)
        state.SkipWithError("copy failed");
    fs::remove_all(scene.copyFolder);
    state.ResumeTiming();
}

// The file side of a restore, as the restore routine runs it.
void restorePass(Scene& scene, benchmark::State& state) {
    TRUserDataDAO::destorySharedDAO();
    KSError error;
    std::string staging = TRRestoreSwap::newStagingFolderPath();
    bool ok = TRRestoreSwap::unpackBackupIntoStaging(scene.backup, staging, nullptr, &error);
    if (ok) {
        auto store = TRUserDataDAO::initWithDatabaseLibraryFullPathFlags(
            TRRestoreSwap::stagedDataFolderOfStaging(staging), TRUserDataDAO::kOpenFlagsReadWrite);
        ok = store && !store->checkDiskImageIsMalformed(nullptr) && store->isCompatibleVersion() &&
             !store->needVersionUpdate();
    }
    ok = ok && TRRestoreSwap::syncStaging(staging, &error) &&
         TRRestoreSwap::swapStagedDataIntoPlace(staging, &error);
    // The restore ends here: the old data goes on a background queue while
    // the restored data is in use, outside the time.
    state.PauseTiming();
    TRRestoreSwap::removeStaging(staging);
    if (!ok)
        state.SkipWithError(("restore failed: " + error.description()).c_str());
    state.ResumeTiming();
}

void unpackPass(Scene& scene, benchmark::State& state, bool synced = false) {
    KSError error;
    bool ok = KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        scene.backup, "", scene.unpackFolder, nullptr, nullptr, &error);
    ok = ok && (!synced || TRRestoreSwap::syncStaging(scene.unpackFolder, &error));
    state.PauseTiming();
    if (!ok)
        state.SkipWithError(error.description().c_str());
    fs::remove_all(scene.unpackFolder);
    state.ResumeTiming();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Scene scene;
    scene.home = BenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("bench"));
    const char* mb = std::getenv("TERVIO_BENCH_MB");
    int megabytes = mb ? std::max(10, std::atoi(mb)) : 200;
    if (!fillDataFolder(megabytes))
        return 1;
    scene.outFolder = scene.home + "/Documents/out";
    scene.copyFolder = scene.home + "/copy";
    scene.unpackFolder = platform::paths::join(platform::paths::library(), "unpacked");
    KSError error;
    auto backup = TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(
        scene.home + "/Documents", nullptr, nullptr, &error);
    if (!backup) {
        std::fprintf(stderr, "no backup: %s\n", error.description().c_str());
        return 1;
    }
    scene.backup = *backup;
    int rounds = BenchRounds(3);

    RunTwoSidedWholePass(
        "BM_Backup", [&](benchmark::State& s) { backupPass(scene, s); }, "BM_CopyWithSyncs",
        [&](benchmark::State& s) { copyPass(scene, s); }, rounds,
        KSFormat("Backup of a %d MB data folder, against copying its files with syncs", megabytes),
        1.5);
    benchmark::ClearRegisteredBenchmarks();
    RunTwoSidedWholePass(
        "BM_Restore", [&](benchmark::State& s) { restorePass(scene, s); }, "BM_UnpackAlone",
        [&](benchmark::State& s) { unpackPass(scene, s); }, rounds,
        KSFormat("Restore of that backup, against unpacking it alone"), 1.3);

    // The restore must put its 200 MB on the disk before the swap; the
    // anchor above leaves them in the page cache. The same unpacking with its
    // files and folders synced shows what the restore adds beyond that flush.
    benchmark::ClearRegisteredBenchmarks();
    RunTwoSidedWholePass(
        "BM_Restore", [&](benchmark::State& s) { restorePass(scene, s); }, "BM_UnpackThenSync",
        [&](benchmark::State& s) { unpackPass(scene, s, true); }, rounds,
        KSFormat("Restore of that backup, against unpacking it with every file synced"), 1.3);

    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    return 0;
}
