/*
 * Changes files in a managed folder through KSDirectoryManager and compares the tree on disk with
 * what a commit, a rollback or a crash should leave. A begin makes a journal folder inside the
 * managed folder; each change first saves the old file there or notes the path as new, then
 * touches the real file. Rollback replays the journal backwards into the folder, while commit
 * drops it and keeps the changes. A journal left behind is settled when a manager with
 * transactions enabled opens the folder, or by the next begin. Crashes are imitated by copying the
 * folder in mid-transaction and opening the copy.
 */
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilesTestSupport.h"
#include "foundation/files/KSDirectoryManager.h"
#include "foundation/image/KSMediaUtility.h"
#include "support/PythonPNG.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

platform::Bytes bytes(const std::string& s) {
    return platform::Bytes(s.begin(), s.end());
}

// Prints "WxH", the first pixel, the pixel (1,0) split after 2 bytes, the
// last pixel, and the text chunks of a PNG file.
const std::string kPNGReader = std::string(tervio::test::kPythonPNGReader) + R"(
w, h, colour, bpp, rows, texts = png_read(sys.argv[1])
assert colour == 6
px = lambda x, y: bytes(rows[y][x * 4:x * 4 + 4]).hex()
print('%dx%d' % (w, h), px(0, 0), px(1, 0)[:4], px(1, 0)[4:], px(w - 1, h - 1), ' '.join(texts))
)";

// Gives each test an empty managed folder below the test's own path, so that files placed beside
// root can act as move sources or as files that must not be touched.
class DirectoryManagerTest : public LoggedTest {
protected:
    void SetUp() override {
        LoggedTest::SetUp();
        root = path("managed");
        fs::create_directories(root);
    }

    // The files of the managed folder with their contents, the journal
    // excluded.
    std::map<std::string, std::string> snapshot(const std::string& folder) const {
        std::map<std::string, std::string> files;
        for (const auto& name : listTree(folder)) {
            // Folders are skipped as well, so an empty folder left behind goes unnoticed here.
            // Tests that care about one compare listTree directly.
            if (name.starts_with(KSDirectoryJournalName) || name.back() == '/')
                continue;
            files[name] = readFile(folder + "/" + name);
        }
        return files;
    }
    std::map<std::string, std::string> snapshot() const { return snapshot(root); }

    std::string root;
};

} // namespace

// A new path has no old content to save, so the journal only notes that it was added. Rollback
// uses that note to delete the file, then removes the journal itself.
TEST_F(DirectoryManagerTest, CreateThenRollbackLeavesNothing) {
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.inTransaction());
    EXPECT_TRUE(manager.createFileAtRelativePathContents("item/1.dat", bytes("new"), nullptr));
    EXPECT_EQ(readFile(manager.transactionAddDirPath() + "/item/1.dat"), "");
    // Asks the journal, not the managed folder: the path counts as journalled from the moment of
    // its first change.
    EXPECT_TRUE(manager.relativePathExistInTransactionDir("item/1.dat"));
    EXPECT_TRUE(manager.rollback());
    EXPECT_FALSE(manager.inTransaction());
    EXPECT_TRUE(snapshot().empty());
    EXPECT_FALSE(exists(manager.transactionDirPath()));
}

// Only the first replacement may save the old file. If the second one saved again, "second" would
// overwrite "original" in the journal and a rollback would restore the wrong content.
TEST_F(DirectoryManagerTest, ReplaceTwiceThenRollbackGivesTheOriginal) {
    KSDirectoryManager manager(root, true);
    // Done before the begin, so this write is not journalled and forms the state to return to.
    ASSERT_TRUE(
        manager.createFileAtRelativePathContents("image/7.jpg", bytes("original"), nullptr));
    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.createFileAtRelativePathContents("image/7.jpg", bytes("second"), nullptr));
    EXPECT_TRUE(manager.createFileAtRelativePathContents("image/7.jpg", bytes("third"), nullptr));
    EXPECT_EQ(readFile(root + "/image/7.jpg"), "third");
    // The saved copy keeps its relative path below the update folder, which is how a rollback
    // knows where it belongs.
    EXPECT_EQ(readFile(manager.transactionUpdateDirPath() + "/image/7.jpg"), "original");
    EXPECT_TRUE(manager.rollback());
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"image/7.jpg", "original"}}));
}

// The file is saved once, at the removal. Creating it again must not turn the path into a plain
// new file, or the rollback would delete "new" and never bring "old" back.
TEST_F(DirectoryManagerTest, RemoveRecreateThenRollbackGivesTheOriginal) {
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.createFileAtRelativePathContents("file/a.txt", bytes("old"), nullptr));
    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.removeFileAtRelativePath("file/a.txt", nullptr));
    EXPECT_FALSE(exists(root + "/file/a.txt"));
    EXPECT_TRUE(manager.createFileAtRelativePathContents("file/a.txt", bytes("new"), nullptr));
    EXPECT_TRUE(manager.rollback());
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"file/a.txt", "old"}}));
}

// Covers each kind of change in one commit: a replacement, a removal, a file created and removed
// again, and the removal of a file that was never there.
TEST_F(DirectoryManagerTest, CommitKeepsChangesAndCreateRemoveLeavesNothing) {
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.createFileAtRelativePathContents("keep.txt", bytes("k"), nullptr));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("gone.txt", bytes("g"), nullptr));
    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.createFileAtRelativePathContents("keep.txt", bytes("k2"), nullptr));
    EXPECT_TRUE(manager.removeFileAtRelativePath("gone.txt", nullptr));
    EXPECT_TRUE(manager.createFileAtRelativePathContents("tmp.txt", bytes("t"), nullptr));
    EXPECT_TRUE(manager.removeFileAtRelativePath("tmp.txt", nullptr));
    // Removing a missing path succeeds but leaves no entry in the journal, since there is nothing
    // to undo.
    EXPECT_TRUE(manager.removeFileAtRelativePath("never-existed.txt", nullptr));
    EXPECT_FALSE(manager.relativePathExistInTransactionDir("never-existed.txt"));
    EXPECT_TRUE(manager.commit());
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"keep.txt", "k2"}}));
    // snapshot hides the journal and folders; the full listing shows that neither is left after
    // the commit.
    EXPECT_EQ(listTree(root), (std::vector<std::string>{"keep.txt"}));

    // Create then remove, rolled back: no file and no marker.
    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.createFileAtRelativePathContents("x.txt", bytes("x"), nullptr));
    EXPECT_TRUE(manager.removeFileAtRelativePath("x.txt", nullptr));
    // The path was noted as new, but its file is already gone. The rollback has to accept that and
    // still succeed.
    EXPECT_TRUE(manager.rollback());
    EXPECT_EQ(listTree(root), (std::vector<std::string>{"keep.txt"}));
}

// All three ways of bringing in an outside file save the target first: "m" and "c" exist and get
// their old content back, while "l/link" is new and gets deleted.
TEST_F(DirectoryManagerTest, MoveCopyAndLinkAreJournalled) {
    writeFile(path("outside/a.bin"), "moved in");
    writeFile(path("outside/b.bin"), "copied in");
    writeFile(path("outside/c.bin"), "linked in");
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.createFileAtRelativePathContents("m", bytes("m0"), nullptr));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("c", bytes("c0"), nullptr));
    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.moveFileAtPathToRelativePath(path("outside/a.bin"), "m", nullptr));
    std::vector<float> reports;
    EXPECT_TRUE(manager.copyFileAtPathToRelativePathOnProgressQuit(
        path("outside/b.bin"), "c", [&](float r) { reports.push_back(r); }, nullptr, nullptr));
    // The folder "l" does not exist yet, so linking has to make the parent folder too.
    EXPECT_TRUE(manager.linkFileAtPathToRelativePath(path("outside/c.bin"), "l/link", nullptr));
    EXPECT_EQ(readFile(root + "/m"), "moved in");
    EXPECT_EQ(readFile(root + "/c"), "copied in");
    EXPECT_EQ(readFile(root + "/l/link"), "linked in");
    // Two names, outside/c.bin and l/link, share one file on disk. A copy would give a count of 1.
    EXPECT_EQ(fs::hard_link_count(root + "/l/link"), 2u);
    EXPECT_FALSE(reports.empty());
    EXPECT_TRUE(manager.rollback());
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"c", "c0"}, {"m", "m0"}}));
    // Undoing a link removes one name only; the data stays reachable under the caller's own path.
    EXPECT_EQ(readFile(path("outside/c.bin")), "linked in");

    // The transaction is closed by now, so these failures come from the missing source and not
    // from the journal.
    EXPECT_FALSE(manager.copyFileAtPathToRelativePathOnProgressQuit(path("missing"), "x", nullptr,
                                                                    nullptr, nullptr));
    EXPECT_FALSE(manager.linkFileAtPathToRelativePath(path("missing"), "x", nullptr));
    EXPECT_TRUE(logged("Not meet expectation!"));
}

// A move inside a transaction takes its source only at the commit: a
// rolled-back transaction must not lose the caller's file.
TEST_F(DirectoryManagerTest, AMovedSourceStaysUntilTheCommit) {
    // The rollback round runs first and leaves the folder empty, so the commit round can compare
    // against exactly its own two files.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        // Written anew in each round, so that neither round depends on what the other did to the
        // sources.
        writeFile(path("outside/photo.jpg"), "the user's photo");
        writeFile(path("outside/video.mov"), "the user's video");
        KSDirectoryManager manager(root, true);
        ASSERT_TRUE(manager.beginTransaction());
        ASSERT_TRUE(
            manager.moveFileAtPathToRelativePath(path("outside/photo.jpg"), "i/1", nullptr));
        ASSERT_TRUE(
            manager.moveFileAtPathToRelativePath(path("outside/video.mov"), "f/2", nullptr));
        EXPECT_EQ(readFile(root + "/i/1"), "the user's photo");
        // During the transaction the content exists in both places: the target is already readable
        // and the source is not yet taken.
        EXPECT_TRUE(fs::exists(path("outside/photo.jpg")));
        if (commit) {
            ASSERT_TRUE(manager.commit());
            // The commit removes every source the transaction noted, not just the last one, hence
            // the two files.
            EXPECT_FALSE(fs::exists(path("outside/photo.jpg")));
            EXPECT_FALSE(fs::exists(path("outside/video.mov")));
            EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{
                                      {"f/2", "the user's video"}, {"i/1", "the user's photo"}}));
        } else {
            ASSERT_TRUE(manager.rollback());
            EXPECT_EQ(readFile(path("outside/photo.jpg")), "the user's photo");
            EXPECT_EQ(readFile(path("outside/video.mov")), "the user's video");
            EXPECT_TRUE(snapshot().empty());
            // A later transaction does not take the sources of the rolled-back one.
            ASSERT_TRUE(manager.beginTransaction());
            ASSERT_TRUE(manager.commit());
            EXPECT_TRUE(fs::exists(path("outside/photo.jpg")));
        }
    }
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.beginTransaction());
    // A missing source is reported by the move itself and is not put off until the commit.
    EXPECT_FALSE(manager.moveFileAtPathToRelativePath(path("outside/missing"), "x", nullptr));
    EXPECT_TRUE(manager.rollback());
}

// Mixes a replacement, a removal, an addition and names that begin with a dot, since a rollback
// that passed over hidden files would leave .hidden/3 changed and .dot in place.
TEST_F(DirectoryManagerTest, JournalLeftByACrashIsRolledBackOnOpen) {
    {
        KSDirectoryManager manager(root, true);
        ASSERT_TRUE(manager.createFileAtRelativePathContents("item/1", bytes("one"), nullptr));
        ASSERT_TRUE(manager.createFileAtRelativePathContents("item/2", bytes("two"), nullptr));
        ASSERT_TRUE(manager.createFileAtRelativePathContents(".hidden/3", bytes("three"), nullptr));
    }
    // The reference state, taken before the transaction that will be cut off.
    auto before = snapshot();
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.createFileAtRelativePathContents("item/1", bytes("changed"), nullptr));
    EXPECT_TRUE(manager.removeFileAtRelativePath("item/2", nullptr));
    EXPECT_TRUE(manager.createFileAtRelativePathContents("item/new", bytes("new"), nullptr));
    EXPECT_TRUE(manager.createFileAtRelativePathContents(".hidden/3", bytes("hidden"), nullptr));
    EXPECT_TRUE(manager.createFileAtRelativePathContents(".dot", bytes("dot"), nullptr));

    // The process "dies" here: a copy of the folder is what the next start sees.
    std::string crashed = path("crashed");
    fs::copy(root, crashed, fs::copy_options::recursive);
    ASSERT_TRUE(exists(crashed + "/" + KSDirectoryJournalName));

    // Without transactions the journal is left alone.
    KSDirectoryManager plain(crashed);
    EXPECT_TRUE(exists(crashed + "/" + KSDirectoryJournalName));

    // The constructor does the whole rollback: when it returns, the journal is gone, the old files
    // are back and no transaction is open.
    KSDirectoryManager reopened(crashed, true);
    EXPECT_FALSE(reopened.inTransaction());
    EXPECT_FALSE(exists(crashed + "/" + KSDirectoryJournalName));
    EXPECT_EQ(snapshot(crashed), before);
    // The copy was opened, not root, so the first manager's own journal is untouched and its
    // commit still works.
    EXPECT_TRUE(manager.commit());
}

// A journal under the discarded name belongs to a finished commit. It must be deleted and never
// replayed, or its update/a with "old" would undo the "new" that was already committed.
TEST_F(DirectoryManagerTest, CrashInsideCommitKeepsTheCommittedFiles) {
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.createFileAtRelativePathContents("a", bytes("old"), nullptr));
    ASSERT_TRUE(manager.beginTransaction());
    ASSERT_TRUE(manager.createFileAtRelativePathContents("a", bytes("new"), nullptr));
    ASSERT_TRUE(manager.commit());
    // What a commit that died while deleting its journal leaves behind.
    writeFile(root + "/.com.kesora.journal-discarded/update/a", "old");
    KSDirectoryManager reopened(root, true);
    EXPECT_EQ(readFile(root + "/a"), "new");
    EXPECT_EQ(listTree(root), (std::vector<std::string>{"a"}));
}

// Here the leftover journal belongs to the same manager. The second begin undoes the first
// transaction, logs the event and then opens a new one.
TEST_F(DirectoryManagerTest, BeginRollsBackAStaleJournalFirst) {
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.createFileAtRelativePathContents("a", bytes("original"), nullptr));
    ASSERT_TRUE(manager.beginTransaction());
    ASSERT_TRUE(manager.createFileAtRelativePathContents("a", bytes("uncommitted"), nullptr));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("b", bytes("uncommitted"), nullptr));
    // A second begin without commit or rollback must not make the first
    // transaction's changes permanent by dropping its journal.
    ASSERT_TRUE(manager.beginTransaction());
    // "a" has its saved content again and "b", which the first transaction added, is deleted.
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"a", "original"}}));
    EXPECT_TRUE(logged("Not meet expectation!"));
    EXPECT_TRUE(manager.rollback());
}

// A begin that fails still counts as an open transaction, so the caller must end it with a
// rollback even after the false.
TEST_F(DirectoryManagerTest, AFailedBeginStaysOpenUntilRollback) {
    // The managed "folder" is a plain file: no journal can be made in it.
    writeFile(path("plain"), "x");
    KSDirectoryManager manager(path("plain"), true);
    EXPECT_FALSE(manager.beginTransaction());
    EXPECT_TRUE(manager.inTransaction());
    // No journal was ever made, so there is nothing to restore and the rollback succeeds without
    // touching the plain file.
    EXPECT_TRUE(manager.rollback());
    EXPECT_FALSE(manager.inTransaction());
    EXPECT_EQ(readFile(path("plain")), "x");
}

// When a saved file cannot be put back, the journal is its only copy. The rollback must then
// report failure and keep the journal for a later try.
TEST_F(DirectoryManagerTest, FailedRestoreKeepsTheJournalAndReportsIt) {
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.createFileAtRelativePathContents("a/b", bytes("original"), nullptr));
    ASSERT_TRUE(manager.beginTransaction());
    // The folder "a" goes into the journal, then a plain file "a" takes its
    // place: the saved a/b cannot go back below a file.
    ASSERT_TRUE(manager.removeFileAtRelativePath("a", nullptr));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("a", bytes("file"), nullptr));
    // Write the blocking file behind the manager's back so the journal has
    // no entry that would remove it.
    fs::remove(root + "/a");
    writeFile(root + "/a", "blocker");
    // Drops the notes of added paths, among them the one for "a", so the rollback will not delete
    // the blocking file first.
    fs::remove_all(manager.transactionAddDirPath());
    // Restoring a/b needs a folder named "a", but a plain file has that name, so the saved file
    // stays in the remove folder.
    EXPECT_FALSE(manager.rollback());
    EXPECT_TRUE(logged("rollback direction failed"));
    EXPECT_EQ(readFile(manager.transactionRemoveDirPath() + "/a/b"), "original");

    // Once the obstacle is gone, the kept journal restores the file.
    fs::remove(root + "/a");
    // Opening the folder again is the second try: it finds the kept journal, restores a/b and only
    // then removes the journal.
    KSDirectoryManager reopened(root, true);
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"a/b", "original"}}));
    EXPECT_FALSE(exists(manager.transactionDirPath()));
}

// Paths journalled together ahead of their writes: a rollback removes what
// was written there, puts back a file that was there before, and a path
// never written leaves nothing either way.
TEST_F(DirectoryManagerTest, NewPathsJournalledAheadRollBackAndCommit) {
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.createFileAtRelativePathContents("image/1", bytes("old"), nullptr));
    // Without an open transaction the call succeeds and does nothing; in particular it makes no
    // journal folder.
    EXPECT_TRUE(manager.journalNewRelativePaths({"image/2"}));
    EXPECT_FALSE(exists(manager.transactionDirPath()));

    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.journalNewRelativePaths({"image/1", "image/2", "image/3", "deep/a/b"}));
    // image/1 already exists, so it is not noted as new. Otherwise the rollback would delete it
    // instead of restoring "old"; its content is saved later, by the create call.
    EXPECT_FALSE(manager.relativePathExistInTransactionDir("image/1"));
    EXPECT_TRUE(manager.relativePathExistInTransactionDir("image/2"));
    EXPECT_TRUE(manager.relativePathExistInTransactionDir("deep/a/b"));
    EXPECT_TRUE(manager.createFileAtRelativePathContents("image/1", bytes("new"), nullptr));
    EXPECT_TRUE(manager.createFileAtRelativePathContents("image/2", bytes("two"), nullptr));
    EXPECT_TRUE(manager.createFileAtRelativePathContents("deep/a/b", bytes("b"), nullptr));
    // Undoes three cases at once: image/1 is restored, image/2 and deep/a/b are deleted, and
    // image/3, noted but never written, is passed over.
    EXPECT_TRUE(manager.rollback());
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"image/1", "old"}}));
    EXPECT_FALSE(exists(manager.transactionDirPath()));

    ASSERT_TRUE(manager.beginTransaction());
    EXPECT_TRUE(manager.journalNewRelativePaths({"image/2", "image/3"}));
    // One path that leads out of the folder makes the call fail, but the open transaction stays
    // usable, as the next write and the commit show.
    EXPECT_FALSE(manager.journalNewRelativePaths({"../victim.txt"}));
    EXPECT_TRUE(manager.createFileAtRelativePathContents("image/2", bytes("two"), nullptr));
    EXPECT_TRUE(manager.commit());
    // image/3 was noted and never written, so the commit leaves no file for it.
    EXPECT_EQ(snapshot(),
              (std::map<std::string, std::string>{{"image/1", "old"}, {"image/2", "two"}}));
    EXPECT_FALSE(exists(manager.transactionDirPath()));
    EXPECT_FALSE(exists(path("victim.txt")));
}

// A kill after writing to paths journalled ahead: the next start removes
// what was written there (a torn picture too) and keeps the file that was
// there before, even when it was rewritten.
TEST_F(DirectoryManagerTest, PathsJournalledAheadAreCleanedAfterACrash) {
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.createFileAtRelativePathContents("image/1", bytes("old"), nullptr));
    auto before = snapshot();
    ASSERT_TRUE(manager.beginTransaction());
    ASSERT_TRUE(manager.journalNewRelativePaths({"image/1", "image/2", "image/3", "deep/a/b"}));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("image/1", bytes("new"), nullptr));
    ASSERT_TRUE(manager.createFileAtRelativePathContents("deep/a/b", bytes("b"), nullptr));
    // Written past the manager, as code would that journals its paths first and then writes by
    // itself. The earlier note alone is enough to clean it up.
    writeFile(root + "/image/2", "torn");

    std::string crashed = path("crashed");
    fs::copy(root, crashed, fs::copy_options::recursive);
    KSDirectoryManager reopened(crashed, true);
    EXPECT_FALSE(exists(crashed + "/" + KSDirectoryJournalName));
    EXPECT_EQ(snapshot(crashed), before);
    // Ends the transaction of the original folder; the crashed copy was settled separately.
    EXPECT_TRUE(manager.rollback());
}

// Refuses paths that leave the folder, absolute paths, "." parts and the journal's own names. For
// example, a/../../victim.txt goes down into a, back to root and one level up, which is where the
// real victim.txt lies.
TEST_F(DirectoryManagerTest, PathsOutsideTheFolderAreRefused) {
    writeFile(path("victim.txt"), "safe");
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.beginTransaction());
    for (const std::string rel :
         {"../victim.txt", "a/../../victim.txt", "/etc/x", ".", "a/./b",
          ".com.kesora.journal/add/x", ".com.kesora.journal-discarded", "", "//"}) {
        // Creating, removing and making a folder are tried with each path, so that all three
        // refuse it, not only the one that writes.
        EXPECT_FALSE(manager.createFileAtRelativePathContents(rel, bytes("evil"), nullptr)) << rel;
        EXPECT_FALSE(manager.removeFileAtRelativePath(rel, nullptr)) << rel;
        EXPECT_FALSE(manager.createDirectoryAtRelativePath(rel, nullptr)) << rel;
    }
    EXPECT_EQ(readFile(path("victim.txt")), "safe");
    // Journalling a path without changing it is refused too, and the file outside stays where it
    // is.
    EXPECT_FALSE(manager.prepareAddOrUpdateTransactionOfRelativePath("../victim.txt"));
    EXPECT_EQ(readFile(path("victim.txt")), "safe");
    // Refused calls do not spoil the transaction, which still commits, with nothing in it.
    EXPECT_TRUE(manager.commit());
    EXPECT_TRUE(snapshot().empty());
    // A valid path is simply joined to root, whether or not a file exists there; one that is not
    // valid gives no path at all.
    EXPECT_EQ(manager.pathOfRelativePath("x/y"), root + "/x/y");
    EXPECT_EQ(manager.pathOfRelativePath(""), std::nullopt);
}

// With transactions off, begin and commit return false and leave a log line, while changes go
// straight to the folder and cannot be undone.
TEST_F(DirectoryManagerTest, WithoutTransactionsChangesActDirectly) {
    auto manager = KSDirectoryManager::managerWithDirAtPath(root);
    EXPECT_FALSE(manager->beginTransaction());
    EXPECT_FALSE(manager->inTransaction());
    EXPECT_FALSE(manager->commit());
    EXPECT_TRUE(logged("m_enableTransaction"));
    EXPECT_TRUE(manager->createFileAtRelativePathContents("a", bytes("1"), nullptr));
    EXPECT_TRUE(manager->createFileAtRelativePathContents("a", bytes("2"), nullptr));
    EXPECT_EQ(readFile(root + "/a"), "2");
    // Makes the missing parent as well, so the listing below shows both "empty/" and
    // "empty/folder/".
    EXPECT_TRUE(manager->createDirectoryAtRelativePath("empty/folder", nullptr));
    EXPECT_TRUE(manager->removeFileAtRelativePath("a", nullptr));
    EXPECT_EQ(listTree(root), (std::vector<std::string>{"empty/", "empty/folder/"}));

    // Commit with the journal deleted by hand: YES and a logged expectation.
    KSDirectoryManager transactional(root, true);
    ASSERT_TRUE(transactional.beginTransaction());
    fs::remove_all(transactional.transactionDirPath());
    // Earlier steps have logged too. Clearing first ties the message checked below to this commit.
    console.clear();
    EXPECT_TRUE(transactional.commit());
    EXPECT_TRUE(logged("Not meet expectation!"));
}

// Visits files at any depth, hidden names and files in hidden folders included, and returns no
// entry for the folders themselves.
TEST_F(DirectoryManagerTest, EnumeratorVisitsHiddenFilesButNotFolders) {
    writeFile(path("e/a"), "");
    writeFile(path("e/.b"), "");
    writeFile(path("e/.d/c"), "");
    writeFile(path("e/sub/d"), "");
    auto enumerator = KSDirectoryTransactionEnumerator::enumeratorAtPath(path("e"));
    ASSERT_TRUE(enumerator);
    std::vector<std::string> seen;
    // A null object marks the end of the walk.
    while (auto file = enumerator->nextObject()) {
        EXPECT_EQ(file->path, path("e/" + file->relativePath));
        seen.push_back(file->relativePath);
    }
    // Folder listings have no fixed order, so the names are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{".b", ".d/c", "a", "sub/d"}));
    // A missing folder gives a null enumerator, not one that is merely empty, so callers have to
    // check it before use.
    EXPECT_FALSE(KSDirectoryTransactionEnumerator::enumeratorAtPath(path("missing")));
}

// Writing an image takes the same journalled path as writing bytes, so a rollback removes the
// picture again.
TEST_F(DirectoryManagerTest, ImagesAreWrittenUnderTheJournal) {
    auto image = std::make_shared<KSImage>(3, 2);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            // Each pixel differs by its place, which shows up swapped rows, columns or channels.
            // Pixel (2,1) is 200, 200, 7, 255, or c8c807ff in hex; pixel (1,0) is 100, 0, 7, 255,
            // or 640007ff.
            uint8_t* p = image->pixelAt(x, y);
            p[0] = uint8_t(x * 100);
            p[1] = uint8_t(y * 200);
            p[2] = 7;
            p[3] = 255;
        }
    KSDirectoryManager manager(root, true);
    ASSERT_TRUE(manager.beginTransaction());
    KSError error;
    ASSERT_TRUE(manager.createFileAtRelativePathWithImageMetadataSaveFormatCompressionQuality(
        "image/1.png", image, {{"Comment", "field photo"}}, KSImageSaveFormatPNG, 1, &error));
    // An independent PNG reader: chunk walk, zlib and unfiltering in Python.
    writeFile(path("png.py"), kPNGReader);
    auto python = run("python3 " + path("png.py") + " " + root + "/image/1.png");
    ASSERT_EQ(python.status, 0) << python.output;
    // Size, pixel (0,0), pixel (1,0) in two halves, the last pixel (2,1) and the text chunk that
    // came from the metadata.
    EXPECT_EQ(python.output, "3x2 000007ff 6400 07ff c8c807ff Comment=field photo\n");
    EXPECT_TRUE(manager.rollback());
    EXPECT_TRUE(snapshot().empty());

    // A format value the writer does not support fails when the image destination is made, and the
    // caller finds the reason in the error object.
    EXPECT_FALSE(manager.createFileAtRelativePathWithImageMetadataSaveFormatCompressionQuality(
        "image/2.bmp", image, {}, 7, 1, &error));
    EXPECT_EQ(error.domain(), KSErrorDomainKSMediaUltility);
    EXPECT_EQ(error.code(), KSMediaErrorCreateDestination);
}
