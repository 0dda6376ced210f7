/*
 * Runs directory transactions whose journal carries a numeric commit tag, and checks which files
 * survive when the transaction is cut off or left open. A new manager, or the next begin, finds
 * the old journal and asks the owner's probe about its tag: a yes keeps the changed files, while a
 * no, a missing tag or a missing probe restores the old ones. The crash tests share one fixture
 * step that copies the managed folder in mid-transaction and then rolls the original back. The
 * sync tests record paths through a global observer, which has to be set before the call under
 * test and cleared after it.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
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

class CommitTagTest : public LoggedTest {
protected:
    void SetUp() override {
        LoggedTest::SetUp();
        root = path("managed");
        fs::create_directories(root);
        KSDirectoryManager setup(root, true);
        // Written outside any transaction, so these two files are the old state that a rollback
        // has to bring back.
        ASSERT_TRUE(setup.createFileAtRelativePathContents("item/1", bytes("old"), nullptr));
        ASSERT_TRUE(setup.createFileAtRelativePathContents("item/2", bytes("gone"), nullptr));
    }
    // A failed ASSERT leaves the test before its own reset. Without this the observer would go on
    // pushing into a local vector that no longer exists.
    void TearDown() override { KSFileSetSyncObserverForTesting({}); }

    // A transaction changes, removes and adds a file, then the process
    // "dies" before the folder commits: the copy is what the next start sees.
    std::string crashInsideTransaction(const std::optional<uint64_t>& tag) {
        KSDirectoryManager manager(root, true);
        // The optional itself is tested, not its number, so a tag of 0 would still take the tagged
        // begin.
        EXPECT_TRUE(tag ? manager.beginTransactionWithCommitTag(*tag) : manager.beginTransaction());
        EXPECT_TRUE(manager.createFileAtRelativePathContents("item/1", bytes("new"), nullptr));
        EXPECT_TRUE(manager.removeFileAtRelativePath("item/2", nullptr));
        EXPECT_TRUE(
            manager.createFileAtRelativePathContents("file/3.txt", bytes("added"), nullptr));
        std::string crashed = path("crashed");
        // The callers loop, and fs::copy without an overwrite option throws on a file that already
        // exists, so the previous round's copy has to go first.
        fs::remove_all(crashed);
        fs::copy(root, crashed, fs::copy_options::recursive);
        // Puts root back to its old files, so that the next round starts from the same state.
        EXPECT_TRUE(manager.rollback());
        return crashed;
    }

    // Folders are dropped, but journal files are not: a journal file left in the tree makes a
    // comparison with oldFiles or newFiles fail.
    std::map<std::string, std::string> files(const std::string& folder) const {
        std::map<std::string, std::string> found;
        for (const auto& name : listTree(folder))
            if (name.back() != '/')
                found[name] = readFile(folder + "/" + name);
        return found;
    }

    // The two results a reopened folder may show. item/2 is absent from newFiles because the
    // transaction removes it.
    const std::map<std::string, std::string> oldFiles{{"item/1", "old"}, {"item/2", "gone"}};
    const std::map<std::string, std::string> newFiles{{"file/3.txt", "added"}, {"item/1", "new"}};
    std::string root;
};

} // namespace

// The probe confirms 7 and UINT64_MAX. Tag 8 is asked about and refused, so the old files return;
// tag 7 without a probe has the same result, as nobody can confirm it.
TEST_F(CommitTagTest, ACrashedJournalIsKeptOnlyWhenItsTagIsConfirmed) {
    struct Case {
        const char* name;
        std::optional<uint64_t> tag;
        bool withProbe;
        bool keepsNewFiles;
    } cases[] = {
        {"committed tag", 7, true, true},         {"largest tag", UINT64_MAX, true, true},
        {"uncommitted tag", 8, true, false},      {"no tag", std::nullopt, true, false},
        {"tag without a probe", 7, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string crashed = crashInsideTransaction(c.tag);
        std::vector<uint64_t> asked;
        KSDirectoryCommittedProbe probe;
        if (c.withProbe)
            probe = [&](uint64_t tag) {
                asked.push_back(tag);
                return tag == 7 || tag == UINT64_MAX;
            };
        KSDirectoryManager reopened(crashed, true, probe);
        EXPECT_FALSE(reopened.inTransaction());
        EXPECT_EQ(files(crashed), c.keepsNewFiles ? newFiles : oldFiles);
        // Opening the folder asks once, with the journal's own tag, and asks nothing when there is
        // no tag.
        EXPECT_EQ(asked,
                  c.tag && c.withProbe ? std::vector<uint64_t>{*c.tag} : std::vector<uint64_t>{});
    }
}

// The tag must be plain decimal digits ended by a newline and must fit 64 bits. "7" lacks the
// newline, "07\n" has a leading zero, and 18446744073709551616 is UINT64_MAX + 1.
TEST_F(CommitTagTest, AnUnreadableTagCountsAsNone) {
    for (const std::string text :
         {"", "7", "7x\n", "-7\n", "07\n", "18446744073709551616\n", " 7\n"}) {
        SCOPED_TRACE(text);
        std::string crashed = crashInsideTransaction(7);
        // Overwrites the valid tag 7 in the crashed copy; the rest of the journal stays intact and
        // can still be rolled back.
        writeFile(crashed + "/" + KSDirectoryJournalName + "/" + KSDirectoryJournalTagName, text);
        bool asked = false;
        // The assignment also returns true, so a wrongly asked probe would keep the new files and
        // both checks below would fail.
        KSDirectoryManager reopened(crashed, true, [&](uint64_t) { return asked = true; });
        EXPECT_FALSE(asked);
        EXPECT_EQ(files(crashed), oldFiles);
    }
}

TEST_F(CommitTagTest, TheTagIsOnDiskBeforeTheBeginAnswers) {
    std::vector<std::string> synced;
    KSFileSetSyncObserverForTesting([&](const std::string& p) { synced.push_back(p); });
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.beginTransactionWithCommitTag(1234567890123ULL));
    KSFileSetSyncObserverForTesting({});
    EXPECT_EQ(readFile(manager.transactionTagPath()), "1234567890123\n");
    EXPECT_EQ(manager.journalCommitTag(), 1234567890123ULL);
    // The tag's file is synced, then the journal folder that names it.
    std::string journal = manager.transactionDirPath();
    // Looks for the tag's name anywhere in a path below the journal, so a sync under a longer name
    // containing it counts too.
    auto tagSync = std::find_if(synced.begin(), synced.end(), [&](const std::string& p) {
        return p.starts_with(journal + "/") &&
               p.find(KSDirectoryJournalTagName) != std::string::npos;
    });
    ASSERT_NE(tagSync, synced.end());
    // The search starts at the tag's sync. A sync of the journal folder before that one does not
    // count, as it could not cover the tag's entry.
    EXPECT_NE(std::find(tagSync, synced.end(), journal), synced.end());
    // The tag is no journalled file: commit and rollback ignore it.
    ASSERT_TRUE(manager.createFileAtRelativePathContents("item/1", bytes("new"), nullptr));
    EXPECT_TRUE(manager.rollback());
    EXPECT_EQ(files(root), oldFiles);
    // This manager has no probe, yet the changes stay: an explicit commit does not depend on one.
    ASSERT_TRUE(manager.beginTransactionWithCommitTag(2));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("item/1", bytes("new"), nullptr));
    EXPECT_TRUE(manager.commit());
    EXPECT_EQ(files(root),
              (std::map<std::string, std::string>{{"item/1", "new"}, {"item/2", "gone"}}));
}

// Trace: the second begin asks about 5, gets a yes and leaves "kept" in place; the third asks
// about 6, gets a no and undoes "dropped".
TEST_F(CommitTagTest, ABeginFinishesAConfirmedJournalLeftOpen) {
    std::vector<uint64_t> asked;
    KSDirectoryManager manager(root, true, [&](uint64_t tag) {
        asked.push_back(tag);
        return tag == 5;
    });
    ASSERT_TRUE(manager.beginTransactionWithCommitTag(5));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("item/1", bytes("kept"), nullptr));
    // A journal still there (as after a commit that failed to sync) whose
    // tag the owner committed: the next begin keeps its files.
    ASSERT_TRUE(manager.beginTransactionWithCommitTag(6));
    EXPECT_EQ(readFile(root + "/item/1"), "kept");
    ASSERT_TRUE(manager.createFileAtRelativePathContents("item/1", bytes("dropped"), nullptr));
    // Its own tag is not confirmed: rolled back by the next begin.
    ASSERT_TRUE(manager.beginTransaction());
    // The rollback returns to the state at the second begin, which is "kept" and not the "old"
    // from SetUp.
    EXPECT_EQ(readFile(root + "/item/1"), "kept");
    EXPECT_TRUE(manager.commit());
    EXPECT_EQ(asked, (std::vector<uint64_t>{5, 6}));
}

TEST_F(CommitTagTest, PrepareCommitSyncsTheChangesAndKeepsTheJournal) {
    KSDirectoryManager manager(root, true);
    // With no transaction open there is nothing to prepare, and the call reports failure.
    EXPECT_FALSE(manager.prepareCommit());
    ASSERT_TRUE(manager.beginTransactionWithCommitTag(3));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("file/9.txt", bytes("nine"), nullptr));
    std::vector<std::string> synced;
    KSFileSetSyncObserverForTesting([&](const std::string& p) { synced.push_back(p); });
    EXPECT_TRUE(manager.prepareCommit());
    KSFileSetSyncObserverForTesting({});
    // The new file, its folder and root must all be synced, because a new name lasts only once the
    // folder holding it is on disk.
    for (const auto& p : {root + "/file/9.txt", root + "/file", root})
        EXPECT_NE(std::find(synced.begin(), synced.end(), p), synced.end()) << p;
    // The transaction is still open and its tag readable, so a crash at this point is still
    // decided by the tag.
    EXPECT_TRUE(manager.inTransaction());
    EXPECT_TRUE(fs::exists(manager.transactionDirPath()));
    EXPECT_EQ(manager.journalCommitTag(), 3u);
    EXPECT_TRUE(manager.commit());
    EXPECT_FALSE(fs::exists(manager.transactionDirPath()));
}

// A commit right after prepareCommit finds its changes on disk already and
// syncs none of them twice; a write in between is synced by the commit.
TEST_F(CommitTagTest, CommitSyncsAgainOnlyWhatWasWrittenAfterPrepareCommit) {
    KSDirectoryManager manager(root, true);
    std::vector<std::string> synced;
    for (bool writeBetween : {false, true}) {
        SCOPED_TRACE(writeBetween);
        ASSERT_TRUE(manager.beginTransactionWithCommitTag(4));
        // In the second round this path exists from the first commit, so the write replaces a file
        // instead of adding one.
        ASSERT_TRUE(manager.createFileAtRelativePathContents("file/8.txt", bytes("8"), nullptr));
        ASSERT_TRUE(manager.prepareCommit());
        if (writeBetween)
            ASSERT_TRUE(
                manager.createFileAtRelativePathContents("file/8.txt", bytes("late"), nullptr));
        // Drops the paths recorded in the previous round, which would otherwise pass for syncs of
        // this commit.
        synced.clear();
        KSFileSetSyncObserverForTesting([&](const std::string& p) { synced.push_back(p); });
        EXPECT_TRUE(manager.commit());
        KSFileSetSyncObserverForTesting({});
        bool fileSynced =
            std::find(synced.begin(), synced.end(), root + "/file/8.txt") != synced.end();
        EXPECT_EQ(fileSynced, writeBetween);
        // The journal's removal is on disk in either case.
        EXPECT_NE(std::find(synced.begin(), synced.end(), root), synced.end());
        EXPECT_EQ(readFile(root + "/file/8.txt"), writeBetween ? "late" : "8");
    }
}
