#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "FilesTestSupport.h"
#include "foundation/files/KSDirectoryManager.h"
#include "foundation/files/KSFileSync.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

platform::Bytes bytes(const std::string& s) {
    return platform::Bytes(s.begin(), s.end());
}

std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// Every sync with what the test saw on disk at that moment.
struct SyncEvent {
    std::string path;
    std::string state;
};

class SyncRecorder {
public:
    // `state` describes the files the test cares about; it runs inside the
    // observer, just before each sync.
    explicit SyncRecorder(std::function<std::string()> state) {
        KSFileSetSyncObserverForTesting([this, state](const std::string& path) {
            std::lock_guard lock(mutex_);
            events_.push_back({fs::path(path).lexically_normal().string(), state()});
        });
    }
    ~SyncRecorder() { KSFileSetSyncObserverForTesting(nullptr); }

    std::vector<SyncEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // The index of the first sync of `path` whose state passes `test`; -1
    // when there is none.
    int find(const std::string& path, const std::function<bool(const std::string&)>& test = {}) {
        auto all = events();
        std::string wanted = fs::path(path).lexically_normal().string();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].path == wanted && (!test || test(all[i].state)))
                return int(i);
        return -1;
    }

private:
    std::mutex mutex_;
    std::vector<SyncEvent> events_;
};

class FileSyncTest : public LoggedTest {
protected:
    void TearDown() override { KSFileSetSyncObserverForTesting(nullptr); }

    std::map<std::string, std::string> snapshot(const std::string& folder) const {
        std::map<std::string, std::string> files;
        for (const auto& name : listTree(folder)) {
            if (name.starts_with(KSDirectoryJournalName) || name.back() == '/')
                continue;
            files[name] = readFile(folder + "/" + name);
        }
        return files;
    }
};

std::string contentOr(const std::string& path, const char* missing = "-") {
    return exists(path) ? readFile(path) : missing;
}

} // namespace

// The new content reaches the disk before its name replaces the old file,
// and the rename (with every folder the write made) before the answer.
TEST_F(FileSyncTest, AReplacingWriteSyncsTheContentBeforeTheRenameAndTheFoldersAfter) {
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::string> newFolders; // made by the write, deepest first
    };
    std::vector<Case> cases = {
        {"over an old file", path("w/old.txt"), {}},
        {"in new folders", path("w/n1/n2/new.txt"), {path("w/n1/n2"), path("w/n1")}},
    };
    writeFile(path("w/old.txt"), "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = contentOr(c.target);
        SyncRecorder recorder([&] { return contentOr(c.target); });
        ASSERT_TRUE(KSFileWriteContents(c.target, bytes("new")));
        auto events = recorder.events();
        ASSERT_FALSE(events.empty());
        // First the hidden sibling with the new content, the target untouched.
        EXPECT_EQ(parentOf(events[0].path), parentOf(c.target));
        EXPECT_NE(events[0].path, c.target);
        EXPECT_EQ(events[0].state, before);
        // Then the folders, once the new content is in place.
        int folder = recorder.find(parentOf(c.target), [](auto& s) { return s == "new"; });
        EXPECT_GT(folder, 0);
        int previous = folder;
        for (const auto& made : c.newFolders) {
            int at = recorder.find(parentOf(made));
            EXPECT_GT(at, previous) << made;
            previous = at;
        }
        EXPECT_EQ(readFile(c.target), "new");
    }
}

// A journal entry is on disk before the change it guards, and every change
// before the journal goes; the journal's removal is the last sync.
TEST_F(FileSyncTest, TheJournalIsSyncedBeforeTheChangesAndTheChangesBeforeTheCommit) {
    std::string root = path("managed");
    writeFile(root + "/item/a", "old");
    writeFile(root + "/b", "bee");
    KSDirectoryManager manager(root, true);
    std::string journal = manager.transactionDirPath();
    SyncRecorder recorder([&] {
        return "journal=" + std::string(exists(journal) ? "1" : "0") +
               " a=" + contentOr(root + "/item/a") + " b=" + contentOr(root + "/b") +
               " c=" + contentOr(root + "/new/c");
    });
    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_GE(recorder.find(root, [](auto& s) { return s.starts_with("journal=1"); }), 0);

    ASSERT_TRUE(manager.createFileAtRelativePathContents("item/a", bytes("new"), nullptr));
    ASSERT_TRUE(manager.removeFileAtRelativePath("b", nullptr));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("new/c", bytes("c"), nullptr));
    // Each entry synced while the managed file was neither old nor new.
    auto between = [](const char* field) {
        return [field](const std::string& s) {
            return s.find(std::string(field) + "=-") != std::string::npos;
        };
    };
    EXPECT_GE(recorder.find(manager.transactionUpdateDirPath() + "/item", between("a")), 0);
    EXPECT_GE(recorder.find(manager.transactionRemoveDirPath(), between("b")), 0);
    EXPECT_GE(recorder.find(manager.transactionAddDirPath() + "/new", between("c")), 0);
    EXPECT_GE(recorder.find(manager.transactionAddDirPath(), between("c")), 0);

    recorder.clear();
    ASSERT_TRUE(manager.commit());
    auto withJournal = [](const std::string& s) { return s.starts_with("journal=1"); };
    for (const auto& p : {root + "/item/a", root + "/new/c", root + "/item", root + "/new", root})
        EXPECT_GE(recorder.find(p, withJournal), 0) << p;
    auto events = recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().path, root);
    EXPECT_TRUE(events.back().state.starts_with("journal=0"));
    EXPECT_EQ(snapshot(root),
              (std::map<std::string, std::string>{{"item/a", "new"}, {"new/c", "c"}}));
}

// Outside a transaction a write is its own commit.
TEST_F(FileSyncTest, AWriteOutsideATransactionIsSyncedBeforeItAnswers) {
    std::string root = path("plain");
    auto manager = KSDirectoryManager::managerWithDirAtPath(root);
    ASSERT_TRUE(manager->createFileAtRelativePathContents("a", bytes("1"), nullptr));
    SyncRecorder recorder([&] { return contentOr(root + "/x/a"); });
    ASSERT_TRUE(manager->createFileAtRelativePathContents("x/a", bytes("2"), nullptr));
    auto events = recorder.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(parentOf(events[0].path), root + "/x");
    EXPECT_EQ(events[0].state, "-");
    EXPECT_GE(recorder.find(root + "/x", [](auto& s) { return s == "2"; }), 1);
    EXPECT_GE(recorder.find(root, [](auto& s) { return s == "2"; }), 1);
}

// A folder for the crash runs: on a memory file system when there is one,
// where a sync costs nothing (what a kill leaves does not depend on the
// disk), else in the test's home.
class CrashFolder {
public:
    CrashFolder(const std::string& fallback) {
        std::string pattern = "/dev/shm/tervio-crash-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(pattern.data()))
            path_ = pattern;
        else
            path_ = fallback;
        fs::create_directories(path_);
    }
    ~CrashFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A process killed at any sync of a transaction leaves a folder that the
// next start turns into the state before the transaction or the state
// after its commit, never a mixture; a rollback killed anywhere always
// comes back to the state before.
TEST_F(FileSyncTest, AKillAtAnySyncLeavesTheOldOrTheNewState) {
    CrashFolder crash(path("crash"));
    const std::string root = crash.path() + "/managed";
    const std::string outside = crash.path() + "/outside";
    const std::map<std::string, std::string> oldState = {
        {"item/a", "old a"}, {"item/b", "bee"}, {"m", "old m"}};
    const std::map<std::string, std::string> newState = {
        {"item/a", "new a"}, {"item/new/c", "c"}, {"m", "moved in"}, {"copy", "copied in"}};
    auto reset = [&] {
        fs::remove_all(root);
        fs::remove_all(outside);
        for (const auto& [name, content] : oldState)
            writeFile(root + "/" + name, content);
        writeFile(outside + "/m", "moved in");
        writeFile(outside + "/copy", "copied in");
    };
    // `end` runs just before the commit or rollback.
    auto transaction = [&](bool commit, const std::function<void()>& end) {
        KSDirectoryManager manager(root, true);
        bool ok = manager.beginTransaction() &&
                  manager.createFileAtRelativePathContents("item/a", bytes("new a"), nullptr) &&
                  manager.removeFileAtRelativePath("item/b", nullptr) &&
                  manager.createFileAtRelativePathContents("item/new/c", bytes("c"), nullptr) &&
                  manager.moveFileAtPathToRelativePath(outside + "/m", "m", nullptr) &&
                  manager.copyFileAtPathToRelativePathOnProgressQuit(outside + "/copy", "copy",
                                                                     nullptr, nullptr, nullptr);
        end();
        return ok && (commit ? manager.commit() : manager.rollback());
    };
    constexpr int kFinished = 0, kKilled = 40, kFailed = 41;
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        int oldSeen = 0, newSeen = 0;
        bool finished = false;
        for (int killAt = 1; killAt < 200 && !finished; ++killAt) {
            reset();
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The commit's kills cover the transaction too; a rollback's
                // count from its own start.
                int syncs = 0;
                bool armed = commit;
                KSFileSetSyncObserverForTesting([&](const std::string&) {
                    if (armed && ++syncs == killAt)
                        ::_exit(kKilled);
                });
                ::_exit(transaction(commit, [&] { armed = true; }) ? kFinished : kFailed);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == kKilled || code == kFinished) << "kill at " << killAt;
            finished = code == kFinished;
            // The next start.
            KSDirectoryManager reopened(root, true);
            auto state = snapshot(root);
            EXPECT_FALSE(exists(root + "/" + KSDirectoryJournalName));
            if (state == oldState)
                ++oldSeen;
            else if (state == newState)
                ++newSeen;
            else
                ADD_FAILURE() << "kill at " << killAt
                              << " left a mixture: " << ::testing::PrintToString(state);
            if (!commit) {
                EXPECT_EQ(state, oldState) << "kill at " << killAt;
            }
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(oldSeen, 1);
        if (commit) {
            // The last sync comes after the commit's rename, and the run that
            // finished is committed too.
            EXPECT_EQ(newSeen, 2);
        }
    }
}
