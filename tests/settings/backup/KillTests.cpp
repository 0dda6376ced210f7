// Backups and restores killed at every moment that counts: a forked child
// is killed with SIGKILL after its n-th file sync, for n = 0, 1, 2 ... until it finishes,
// then at random times. What it leaves must be the old state or the new one,
// never a mix, once the start-up clean-up has run.
//
// TERVIO_BACKUP_KILL_RANDOM_RUNS sets the number of random kills of each
// kind (3 by default; a few hundred for a run by hand).
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/files/KSFileSync.h"
#include "platform/Clock.h"
#include "settings/backup/BackupTestSupport.h"
#include "settings/backup/TRRestoreSwap.h"

using namespace backup_test;
namespace fs = std::filesystem;

namespace {

std::string envOr(const char* name, const std::string& fallback = "") {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// What a child runs: one backup or the file side of one restore.
struct ChildWork {
    std::string role; // "backup" or "restore"
    std::string target;
    std::string backup;
    bool refuseExchange = false;
};

// The child's side: kills itself with SIGKILL just before sync number
// killAfter + 1 (never with -1), else finishes and exits 0.
[[noreturn]] void runChild(const ChildWork& work, long killAfter) {
    auto syncs = std::make_shared<std::atomic<long>>(0);
    KSFileSetSyncObserverForTesting([killAfter, syncs](const std::string&) {
        if (killAfter >= 0 && syncs->fetch_add(1) >= killAfter)
            ::raise(SIGKILL);
    });
    bool ok = false;
    if (work.role == "backup") {
        ok = TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(work.target, nullptr,
                                                                          nullptr, nullptr)
                 .has_value();
    } else {
        TRRestoreSwap::setExchangeRefusedForTesting(work.refuseExchange);
        std::string staging = TRRestoreSwap::newStagingFolderPath();
        ok = TRRestoreSwap::unpackBackupIntoStaging(work.backup, staging, nullptr, nullptr) &&
             TRRestoreSwap::syncStaging(staging, nullptr) &&
             TRRestoreSwap::swapStagedDataIntoPlace(staging, nullptr);
        TRRestoreSwap::removeStaging(staging);
    }
    ::_exit(ok ? 0 : 3);
}

// Every file (its bytes) and folder below the root, hidden ones too.
std::map<std::string, std::string> snapshotOf(const std::string& root) {
    std::map<std::string, std::string> items;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        items[rel] = it->is_directory() ? std::string("<folder>")
                                        : tervio::test::readFile(it->path().string());
    }
    return items;
}

class KillTest : public ::testing::Test {
protected:
    // A kill loses nothing of the page cache, so the disk adds nothing but
    // time to these runs: the home moves to memory where there is some.
    void SetUp() override {
        std::string base = "/dev/shm/tervio-kill-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(base.data())) {
            memoryHome = base;
            diskHome = platform::paths::home();
            setenv("TERVIO_HOME", memoryHome.c_str(), 1);
        }
    }
    void TearDown() override {
        TRUserDataDAO::destorySharedDAO();
        if (!memoryHome.empty()) {
            setenv("TERVIO_HOME", diskHome.c_str(), 1);
            fs::remove_all(memoryHome);
        }
    }
    std::string memoryHome, diskHome;

    // Forks a child running the work; its pid.
    static pid_t spawnChild(const ChildWork& work, long killAfter) {
        pid_t pid = ::fork();
        if (pid == 0)
            runChild(work, killAfter);
        EXPECT_GT(pid, 0);
        return pid;
    }
    // Waits for the child: true when it finished its work, false when it
    // was killed.
    static bool childFinished(pid_t pid) {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            return false;
        }
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return true;
    }
    static int randomRuns() { return std::stoi(envOr("TERVIO_BACKUP_KILL_RANDOM_RUNS", "3")); }
    static double now() { return platform::monotonicSeconds(); }
};

class RestoreKillTest : public KillTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        KillTest::SetUp();
        makeDataFolder("backup");
        KSError error;
        auto path = TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(
            platform::paths::documents(), nullptr, nullptr, &error);
        ASSERT_TRUE(path) << error.description();
        backup = *path;
        TRUserDataDAO::destorySharedDAO();
        ASSERT_EQ(runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) +
                             " \"UPDATE t_test SET v = 'live'\"")
                      .status,
                  0);
        writeFileMakingFolders(dataPath("datafile/live.txt"), "live only");
        fs::remove(dataPath("datafile/1/note.txt"));
        pristine = platform::paths::home() + "/pristine";
        fs::copy(dataFolder(), pristine, fs::copy_options::recursive);
        ASSERT_EQ(integrityOf(TRUserDataDAO::databaseFilePath()), "ok");
        oldState = snapshotOf(dataFolder());
    }
    void resetLiveData() {
        fs::remove_all(dataFolder());
        fs::copy(pristine, dataFolder(), fs::copy_options::recursive);
    }
    ChildWork work() const { return {"restore", "", backup, GetParam()}; }
    // The start-up clean-up, then the data folder must be byte for byte the
    // old data or the restored data. The restored state is the first one a
    // finished child left, checked once against the archive by python.
    void expectOldOrNew(const std::string& when, bool finished) {
        SCOPED_TRACE(when);
        TRRestoreSwap::completeInterruptedRestore();
        auto now = snapshotOf(dataFolder());
        if (finished && newState.empty()) {
            EXPECT_EQ(folderDigest(dataFolder()), archiveDigest(backup));
            EXPECT_EQ(integrityOf(TRUserDataDAO::databaseFilePath()), "ok");
            newState = now;
        }
        if (finished)
            EXPECT_TRUE(now == newState);
        else
            EXPECT_TRUE(now == oldState || now == newState);
        // Neither staging folders nor the swap marker or its work file.
        for (const auto& item : fs::directory_iterator(platform::paths::library()))
            EXPECT_EQ(item.path().filename().string().find(".com.kesora.tervio."),
                      std::string::npos)
                << item.path();
    }

    std::string backup, pristine;
    std::map<std::string, std::string> oldState, newState;
};

TEST_P(RestoreKillTest, KilledAfterEverySyncAndAtRandomLeavesOldOrRestoredData) {
    // One whole run first: the restored state every later one is held to.
    resetLiveData();
    double start = now();
    ASSERT_TRUE(childFinished(spawnChild(work(), -1)));
    double fullRun = now() - start;
    expectOldOrNew("not killed", true);
    for (long n = 0;; ++n) {
        resetLiveData();
        bool finished = childFinished(spawnChild(work(), n));
        expectOldOrNew("killed after sync " + std::to_string(n), finished);
        if (finished || HasFailure() || n > 400)
            break;
    }
    std::mt19937 random(20240131);
    for (int run = 0; run < randomRuns() && !HasFailure(); ++run) {
        resetLiveData();
        pid_t pid = spawnChild(work(), -1);
        double delay = std::uniform_real_distribution<double>(0, fullRun)(random);
        ::usleep(useconds_t(delay * 1e6));
        ::kill(pid, SIGKILL);
        bool finished = childFinished(pid);
        expectOldOrNew("killed after " + std::to_string(delay) + " s", finished);
    }
}

INSTANTIATE_TEST_SUITE_P(Exchange, RestoreKillTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Marker" : "OneStep"; });

// A marked swap whose second rename and way back both failed: the live data
// sits aside in the staging folder, the restored data beside it. The
// restore's clean-up must leave that folder to the start-up, which finishes
// the swap.
TEST_F(KillTest, StagingOfAnUnfinishedMarkedSwapOutlivesTheRestoresCleanUp) {
    makeDataFolder("old");
    TRUserDataDAO::destorySharedDAO();
    std::string staging = TRRestoreSwap::newStagingFolderPath();
    std::string staged = TRRestoreSwap::stagedDataFolderOfStaging(staging);
    writeFileMakingFolders(platform::paths::join(staged, "new.txt"), "restored");
    fs::rename(dataFolder(), platform::paths::join(staging, TRRestoreSwap::kAsideName));
    writeFileMakingFolders(
        platform::paths::join(platform::paths::library(), TRRestoreSwap::kSwapMarkerName),
        fs::path(staging).filename().string() + "\n");

    TRRestoreSwap::removeStaging(staging);
    ASSERT_TRUE(fs::exists(staging));
    TRRestoreSwap::completeInterruptedRestore();
    EXPECT_EQ(tervio::test::readFile(dataPath("new.txt")), "restored");
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(KillTest, KilledBackupLeavesNoFileOrAWholeOne) {
    makeDataFolder();
    TRUserDataDAO::destorySharedDAO();
    std::string target = platform::paths::join(platform::paths::documents(), "kills");
    auto check = [&](const std::string& when, bool finished) {
        SCOPED_TRACE(when);
        std::vector<std::string> backups, hidden;
        if (fs::exists(target))
            for (const auto& item : fs::directory_iterator(target)) {
                std::string name = item.path().filename().string();
                (name.starts_with(".") ? hidden : backups).push_back(item.path().string());
            }
        EXPECT_LE(backups.size(), 1u);
        EXPECT_EQ(backups.size(), finished ? 1u : backups.size());
        for (const auto& path : backups) {
            EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(path)).status, 0);
            EXPECT_EQ(runPython(R"PY(
import os, sqlite3, sys, tempfile, zipfile
with zipfile.ZipFile(sys.stdin.read()) as z:
    names = z.namelist()
    data = z.read("com.kesora.tervio/database/data.sdb")
path = os.path.join(tempfile.mkdtemp(), "copy.sdb")
open(path, "wb").write(data)
print(names[-1], sqlite3.connect(path).execute("PRAGMA integrity_check").fetchone()[0])
)PY",
                                path),
                      ".com.kesora.tervio.metadata/metadata.xml ok\n");
        }
        // The next backup or listing sweeps what the killed one left.
        TRBackupFile::removeLeftoverWorkFilesInDirectory(target);
        if (fs::exists(target))
            for (const auto& item : fs::directory_iterator(target))
                EXPECT_FALSE(item.path().filename().string().starts_with(".")) << item.path();
        fs::remove_all(target);
    };
    ChildWork work{"backup", target, "", false};
    double fullRun = 0;
    for (long n = 0;; ++n) {
        double start = now();
        bool finished = childFinished(spawnChild(work, n));
        fullRun = now() - start;
        check("killed after sync " + std::to_string(n), finished);
        if (finished || HasFailure() || n > 100)
            break;
    }
    std::mt19937 random(1268);
    for (int run = 0; run < randomRuns() && !HasFailure(); ++run) {
        pid_t pid = spawnChild(work, -1);
        double delay = std::uniform_real_distribution<double>(0, fullRun)(random);
        ::usleep(useconds_t(delay * 1e6));
        ::kill(pid, SIGKILL);
        check("killed after " + std::to_string(delay) + " s", childFinished(pid));
    }
}

} // namespace
