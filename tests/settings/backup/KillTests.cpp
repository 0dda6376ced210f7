// Backups and restores killed at every moment that counts: a child process
// (this test program again, running BackupKillChild.Run) is killed with
// SIGKILL after its n-th file sync, for n = 0, 1, 2 ... until it finishes,
// then at random times. What it leaves must be the old state or the new one,
// never a mix, once the start-up clean-up has run.
//
// TERVIO_BACKUP_KILL_RANDOM_RUNS sets the number of random kills of each
// kind (3 by default; a few hundred for a run by hand).
#include <csignal>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/files/KSFileSync.h"
#include "platform/Clock.h"
#include "settings/backup/BackupTestSupport.h"
#include "settings/backup/TRRestoreSwap.h"

extern char** environ;

using namespace backup_test;
namespace fs = std::filesystem;

namespace {

std::string envOr(const char* name, const std::string& fallback = "") {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// The child's side: one backup or one file-level restore in the home the
// parent names, killed by its own hand when the sync count is reached.
TEST(BackupKillChild, Run) {
    std::string role = envOr("TERVIO_KILL_ROLE");
    if (role.empty())
        GTEST_SKIP() << "runs only as the child of the kill tests";
    setenv("TERVIO_HOME", envOr("TERVIO_KILL_HOME").c_str(), 1);
    long killAfter = std::stol(envOr("TERVIO_KILL_AFTER_SYNCS", "-1"));
    auto syncs = std::make_shared<std::atomic<long>>(0);
    KSFileSetSyncObserverForTesting([killAfter, syncs](const std::string&) {
        if (killAfter >= 0 && syncs->fetch_add(1) >= killAfter)
            ::raise(SIGKILL);
    });
    bool ok = false;
    if (role == "backup") {
        ok = TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(
                 envOr("TERVIO_KILL_TARGET"), nullptr, nullptr, nullptr)
                 .has_value();
    } else {
        TRRestoreSwap::setExchangeRefusedForTesting(envOr("TERVIO_KILL_REFUSE_EXCHANGE") == "1");
        std::string staging = TRRestoreSwap::newStagingFolderPath();
        ok = TRRestoreSwap::unpackBackupIntoStaging(envOr("TERVIO_KILL_BACKUP"), staging, nullptr,
                                                    nullptr) &&
             TRRestoreSwap::syncStaging(staging, nullptr) &&
             TRRestoreSwap::swapStagedDataIntoPlace(staging, nullptr);
        TRRestoreSwap::removeStaging(staging);
    }
    ::_exit(ok ? 0 : 3);
}

class KillTest : public ::testing::Test {
protected:
    void TearDown() override { TRUserDataDAO::destorySharedDAO(); }

    // Starts the child with the settings; its pid.
    pid_t spawnChild(const std::vector<std::string>& settings) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("TERVIO_KILL_HOME=" + platform::paths::home());
        for (const auto& s : settings)
            env.push_back(s);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=BackupKillChild.Run";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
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
        pristine = tervio::test::testHome() + "/pristine";
        fs::copy(dataFolder(), pristine, fs::copy_options::recursive);
        oldDigest = folderDigest(dataFolder());
        newDigest = archiveDigest(backup);
        ASSERT_NE(oldDigest, newDigest);
    }
    void resetLiveData() {
        fs::remove_all(dataFolder());
        fs::copy(pristine, dataFolder(), fs::copy_options::recursive);
    }
    std::vector<std::string> settings(long killAfter) const {
        return {"TERVIO_KILL_ROLE=restore", "TERVIO_KILL_BACKUP=" + backup,
                "TERVIO_KILL_AFTER_SYNCS=" + std::to_string(killAfter),
                std::string("TERVIO_KILL_REFUSE_EXCHANGE=") + (GetParam() ? "1" : "0")};
    }
    // The start-up clean-up, then the data folder must be one of the two.
    void expectOldOrNew(const std::string& when, bool mustBeNew) {
        SCOPED_TRACE(when);
        TRRestoreSwap::completeInterruptedRestore();
        std::string digest = folderDigest(dataFolder());
        if (mustBeNew)
            EXPECT_EQ(digest, newDigest);
        else
            EXPECT_TRUE(digest == oldDigest || digest == newDigest) << digest;
        EXPECT_EQ(integrityOf(TRUserDataDAO::databaseFilePath()), "ok");
        for (const auto& item : fs::directory_iterator(platform::paths::library()))
            EXPECT_FALSE(item.path().filename().string().starts_with(".com.kesora.tervio"))
                << item.path();
    }

    std::string backup, pristine, oldDigest, newDigest;
};

TEST_P(RestoreKillTest, KilledAfterEverySyncAndAtRandomLeavesOldOrRestoredData) {
    double fullRun = 0;
    for (long n = 0;; ++n) {
        resetLiveData();
        double start = now();
        bool finished = childFinished(spawnChild(settings(n)));
        fullRun = now() - start;
        expectOldOrNew("killed after sync " + std::to_string(n), finished);
        if (finished || HasFailure() || n > 400)
            break;
    }
    std::mt19937 random(20240131);
    for (int run = 0; run < randomRuns() && !HasFailure(); ++run) {
        resetLiveData();
        pid_t pid = spawnChild(settings(-1));
        double delay = std::uniform_real_distribution<double>(0, fullRun)(random);
        ::usleep(useconds_t(delay * 1e6));
        ::kill(pid, SIGKILL);
        bool finished = childFinished(pid);
        expectOldOrNew("killed after " + std::to_string(delay) + " s", finished);
    }
}

INSTANTIATE_TEST_SUITE_P(Exchange, RestoreKillTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Marker" : "OneStep"; });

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
    std::vector<std::string> base = {"TERVIO_KILL_ROLE=backup", "TERVIO_KILL_TARGET=" + target};
    double fullRun = 0;
    for (long n = 0;; ++n) {
        auto settings = base;
        settings.push_back("TERVIO_KILL_AFTER_SYNCS=" + std::to_string(n));
        double start = now();
        bool finished = childFinished(spawnChild(settings));
        fullRun = now() - start;
        check("killed after sync " + std::to_string(n), finished);
        if (finished || HasFailure() || n > 100)
            break;
    }
    std::mt19937 random(1268);
    for (int run = 0; run < randomRuns() && !HasFailure(); ++run) {
        auto settings = base;
        settings.push_back("TERVIO_KILL_AFTER_SYNCS=-1");
        pid_t pid = spawnChild(settings);
        double delay = std::uniform_real_distribution<double>(0, fullRun)(random);
        ::usleep(useconds_t(delay * 1e6));
        ::kill(pid, SIGKILL);
        check("killed after " + std::to_string(delay) + " s", childFinished(pid));
    }
}

} // namespace
