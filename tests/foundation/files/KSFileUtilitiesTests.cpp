/*
 * Checks the path-level helpers on real files: existence and size, create, write, move, copy, file
 * names and handles. One rule runs through the write, move and copy tests: an operation that fails
 * or is cancelled leaves the old target as it was and no hidden temporary file beside it. To reach
 * the failures, the tests lower the process's file-size limit, move a folder into itself, raise a
 * quit flag or name a missing source. They then look at the result, the KSError, the log and the
 * folder, since each can go wrong alone.
 */
#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "FilesTestSupport.h"
#include "foundation/files/KSFileUtilities.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

class FileUtilitiesTest : public LoggedTest {};

// Sets a small file-size limit for the test's own process while it lives,
// so that writes past it fail the way a full disk fails them.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit drops, because its default action ends the process; once
    // ignored, a write past the limit fails with EFBIG instead. Only the soft limit changes, so
    // the old value can be put back without privileges. The limit holds for the whole process,
    // including files the test writes itself, so an object belongs in a narrow scope around the
    // call under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back first and the handler second, so there is no moment when the low limit
    // meets the signal's default action.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Lists files whose own name begins with a dot, in subfolders as well as at the top. The tests
// that use it create no such names themselves, so an empty result means that the calls cleared
// away their temporary siblings.
std::vector<std::string> hiddenLeftovers(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const auto& name : listTree(folder))
        if (fs::path(name).filename().string().starts_with("."))
            hidden.push_back(name);
    return hidden;
}

} // namespace

TEST_F(FileUtilitiesTest, ExistenceAndSize) {
    writeFile(path("a.txt"), "hello");
    fs::create_directories(path("folder"));
    EXPECT_TRUE(KSFileExistAtPath(path("a.txt")));
    EXPECT_TRUE(KSFileExistAtPath(path("folder")));
    EXPECT_FALSE(KSFileExistAtPath(""));
    EXPECT_FALSE(KSFileExistAtPath(path("missing")));
    EXPECT_TRUE(KSDirectoryExistAtPath(path("folder")));
    EXPECT_FALSE(KSDirectoryExistAtPath(path("a.txt")));
    EXPECT_TRUE(KSRegularFileExistAtPath(path("a.txt")));
    EXPECT_FALSE(KSRegularFileExistAtPath(path("folder")));
    EXPECT_EQ(KSFileSizeAtPath(path("a.txt")), 5u);
    EXPECT_EQ(KSFileSizeAtPath(path("missing")), 0u);
}

TEST_F(FileUtilitiesTest, RemoveAndCreate) {
    EXPECT_TRUE(KSFileRemoveIfExistAtPath(""));
    EXPECT_TRUE(KSFileRemoveIfExistAtPath(path("missing")));
    writeFile(path("tree/a/b.txt"), "x");
    EXPECT_TRUE(KSFileRemoveIfExistAtPath(path("tree")));
    EXPECT_FALSE(exists(path("tree")));

    // Parent folders are made on demand; an existing folder is never replaced.
    KSError error;
    EXPECT_TRUE(KSFileCreateFileWithContents(path("new/deep/file.bin"), {1, 2, 3}, &error));
    EXPECT_EQ(readFile(path("new/deep/file.bin")), std::string("\x01\x02\x03"));
    fs::create_directories(path("taken"));
    EXPECT_FALSE(KSFileCreateFileWithContents(path("taken"), {1}, &error));
    EXPECT_EQ(error.domain(), KSErrorDomainFileUltilities);
    EXPECT_EQ(error.code(), KSFileErrorAlreadyExists);
    EXPECT_TRUE(KSDirectoryExistAtPath(path("taken")));
    EXPECT_TRUE(logged(
        "Same name of file or folder exists. Failed create file at path: " + path("taken") + "."));
    EXPECT_FALSE(KSFileCreateFileAtPath(path("new/deep/file.bin"), nullptr));
    EXPECT_FALSE(KSFileCreateFileWithContents("", {}, nullptr));
    EXPECT_TRUE(logged("Can not create file without path."));
}

TEST_F(FileUtilitiesTest, WriteContentsReplacesWholeFileWithoutLeftovers) {
    writeFile(path("f.txt"), "0123456789");
    // A replacing write puts a new file under the old name, and a new file would start with
    // default permissions. Mode 0600 shows whether the old ones are carried over.
    chmod(path("f.txt").c_str(), 0600);
    EXPECT_TRUE(KSFileWriteContents(path("f.txt"), {'a', 'b', 'c'}));
    EXPECT_EQ(readFile(path("f.txt")), "abc");
    struct stat st;
    ASSERT_EQ(stat(path("f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(KSFileTruncateOrCreate(path("f.txt")));
    EXPECT_EQ(KSFileSizeAtPath(path("f.txt")), 0u);
    EXPECT_TRUE(KSFileTruncateOrCreate(path("sub/created.txt")));
    EXPECT_TRUE(KSRegularFileExistAtPath(path("sub/created.txt")));
    EXPECT_TRUE(hiddenLeftovers(dir).empty());

    fs::create_directories(path("folder"));
    EXPECT_FALSE(KSFileWriteContents(path("folder"), {1}));
    EXPECT_TRUE(logged(
        "Same name of directory is exists. Failed replace file at path: " + path("folder") + "."));
    EXPECT_FALSE(KSFileWriteContents("", {1}));
}

TEST_F(FileUtilitiesTest, FailedWriteKeepsTheOldContent) {
    std::string old(4096, 'o');
    writeFile(path("f.bin"), old);
    platform::Bytes big(256 * 1024, 'n');
    {
        // The old 4096 bytes fit under the limit of 65536 and the new 262144 do not, so the write
        // breaks off partway. The inner scope lifts the limit again before the checks.
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(KSFileWriteContents(path("f.bin"), big));
    }
    EXPECT_EQ(readFile(path("f.bin")), old);
    EXPECT_TRUE(logged("Failed write to path: " + path("f.bin") + "."));
    EXPECT_TRUE(hiddenLeftovers(dir).empty());
}

TEST_F(FileUtilitiesTest, MoveAndCopyReplaceFilesAndFolders) {
    writeFile(path("src.txt"), "source");
    writeFile(path("dst/inner/old.txt"), "old");
    KSError error;
    // Onto an existing folder: the folder tree goes, the file takes its place.
    EXPECT_TRUE(KSFileMoveItem(path("src.txt"), path("dst"), &error));
    EXPECT_EQ(readFile(path("dst")), "source");
    EXPECT_FALSE(exists(path("src.txt")));

    writeFile(path("tree/a.txt"), "a");
    writeFile(path("tree/b/c.txt"), "c");
    EXPECT_TRUE(KSFileCopyItem(path("tree"), path("copies/tree"), &error));
    EXPECT_EQ(readFile(path("copies/tree/b/c.txt")), "c");
    EXPECT_TRUE(KSFileCopyItem(path("dst"), path("copies/tree"), &error));
    EXPECT_EQ(readFile(path("copies/tree")), "source");
    EXPECT_EQ(readFile(path("tree/a.txt")), "a");

    // A missing source: code 1, the destination untouched.
    EXPECT_FALSE(KSFileMoveItem(path("missing"), path("dst"), &error));
    EXPECT_EQ(error.code(), KSFileErrorSourceNotExist);
    EXPECT_TRUE(logged("Can not start moving file from " + path("missing") + " to " + path("dst") +
                       ", source file not exist"));
    EXPECT_FALSE(KSFileCopyItem(path("missing"), path("dst"), &error));
    EXPECT_EQ(error.code(), KSFileErrorSourceNotExist);
    EXPECT_EQ(readFile(path("dst")), "source");
    // Moving an item onto itself keeps it.
    EXPECT_TRUE(KSFileMoveItem(path("dst"), path("dst"), &error));
    EXPECT_EQ(readFile(path("dst")), "source");
    EXPECT_TRUE(hiddenLeftovers(dir).empty());
}

TEST_F(FileUtilitiesTest, FailedMoveKeepsTheDestination) {
    // A folder cannot move into itself: the rename fails after the old
    // destination was set aside, and the old destination must come back.
    writeFile(path("s/sub/x"), "destination");
    KSError error;
    EXPECT_FALSE(KSFileMoveItem(path("s"), path("s/sub/x"), &error));
    // The POSIX domain shows that the error is that of the failed rename, not one of the
    // utilities' own codes.
    EXPECT_EQ(error.domain(), KSPOSIXErrorDomain);
    EXPECT_EQ(readFile(path("s/sub/x")), "destination");
    EXPECT_TRUE(logged("Can not move file from " + path("s") + " to " + path("s/sub/x")));
    EXPECT_TRUE(hiddenLeftovers(dir).empty());
}

TEST_F(FileUtilitiesTest, ChunkedCopyCopiesAndReportsProgress) {
    struct Case {
        size_t size;
    };
    // Covers an empty file, a single byte, 128 KiB, one byte less than that, and a size a little
    // over three times 128 KiB.
    for (size_t size : {size_t(0), size_t(1), size_t(131071), size_t(131072), size_t(400000)}) {
        std::string content(size, '\0');
        // Adding size shifts the pattern, so neighbouring rounds differ at the same offset and
        // bytes left in copy.bin by the round before cannot pass for the new copy.
        for (size_t i = 0; i < size; ++i)
            content[i] = char(i * 7 + size);
        writeFile(path("src.bin"), content);
        std::vector<float> reports;
        KSError error;
        ASSERT_TRUE(KSFileCopyWithProgress(path("src.bin"), path("out/copy.bin"), nullptr, &error,
                                           [&](float r) { reports.push_back(r); }))
            << size;
        EXPECT_EQ(readFile(path("out/copy.bin")), content) << size;
        // Even the empty file has to give a report, and the last one must be 1.0.
        ASSERT_FALSE(reports.empty());
        EXPECT_FLOAT_EQ(reports.back(), 1.0f);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    }
    // From another file system the kernel refuses to copy between the files
    // and the copy reads and writes itself.
    std::string shm = "/dev/shm/tervio-copy-" + std::to_string(::getpid());
    if (std::filesystem::is_directory("/dev/shm")) {
        std::string content(300000, '\0');
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = char(i * 13);
        writeFile(shm, content);
        KSError error;
        EXPECT_TRUE(KSFileCopyWithProgress(shm, path("out/shm.bin"), nullptr, &error, nullptr));
        EXPECT_EQ(readFile(path("out/shm.bin")), content);
        // The file lies outside the test's own folder, so it is removed by hand; the process id in
        // its name keeps simultaneous runs apart.
        std::filesystem::remove(shm);
    }
    KSError error;
    EXPECT_FALSE(KSFileCopyWithProgress(path("missing"), path("x"), nullptr, &error, nullptr));
    EXPECT_EQ(error.code(), KSFileErrorSourceNotExist);
    EXPECT_TRUE(logged("Copy not existing file: " + path("missing") + "."));
    EXPECT_TRUE(hiddenLeftovers(dir).empty());
}

TEST_F(FileUtilitiesTest, CancelledOrFailedCopyLeavesTheTargetAsItWas) {
    writeFile(path("src.bin"), std::string(300000, 's'));
    writeFile(path("target.bin"), "old target");
    std::atomic<bool> quit{true};
    KSError error;
    EXPECT_FALSE(
        KSFileCopyWithProgress(path("src.bin"), path("target.bin"), &quit, &error, nullptr));
    // A cancel returns false like a failure but sets no error, which is how a caller can tell the
    // two apart.
    EXPECT_FALSE(error);
    EXPECT_EQ(readFile(path("target.bin")), "old target");

    // Cancelled after the first chunk.
    quit = false;
    // The flag is raised by the progress callback, when copying has already begun, so the part
    // written so far has to be thrown away and the target kept.
    EXPECT_FALSE(KSFileCopyWithProgress(path("src.bin"), path("target.bin"), &quit, &error,
                                        [&](float) { quit = true; }));
    EXPECT_EQ(readFile(path("target.bin")), "old target");

    // A write that fails (the file-size limit stands in for a full disk) is
    // a failure with the write's error, not a short copy reported as done.
    {
        FileSizeLimit limit(100000);
        EXPECT_FALSE(
            KSFileCopyWithProgress(path("src.bin"), path("target.bin"), nullptr, &error, nullptr));
    }
    EXPECT_EQ(error.domain(), KSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), EFBIG);
    EXPECT_EQ(readFile(path("target.bin")), "old target");
    EXPECT_TRUE(hiddenLeftovers(dir).empty());
}

TEST_F(FileUtilitiesTest, SafeFileNames) {
    // avoidReserved governs two things in these cases: the underscore added to reserved names such
    // as CON, and the replacing of < and >.
    struct Case {
        std::string text;
        bool avoidReserved;
        std::string expected;
    };
    // In the fourth case the colon and the question mark each become a blank, which leaves two
    // blanks after my, and the outer blanks are cut. For a reserved name the underscore goes in
    // front of the extension. The match is case-sensitive and wants exactly one extension, so
    // lpt1.doc, CON and CON.tar.gz stay as they are.
    const std::vector<Case> cases = {
        {"", true, "untitled"},
        {"...", true, "untitled"},
        {" . ", true, "untitled"},
        {"  my: file?name.txt  ", true, "my  file name.txt"},
        {"a/b\\c*d\"e|f<g>h.txt", true, "a b c d e f g h.txt"},
        {"a<b>.txt", false, "a<b>.txt"},
        {"LPT1.doc", true, "LPT1_.doc"},
        {"CON.txt", true, "CON_.txt"},
        {"COM9.a", true, "COM9_.a"},
        {"CON.tar.gz", true, "CON.tar.gz"},
        {"lpt1.doc", true, "lpt1.doc"},
        {"CON", true, "CON"},
        {"CON.txt", false, "CON.txt"},
        {" CON.txt", true, "CON.txt"},
        {"Überweg Ø.gpx", true, "Überweg Ø.gpx"},
        {"tab\there\n", true, "tab here"},
        {"~`!@#$%^&()_+-=;',.[]{}", true, "~`!@#$%^&()_+-=;',.[]{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSFileSafeFileName(c.text, c.avoidReserved), c.expected) << "[" << c.text << "]";
}

// A long title must still give a name the file system takes, cut between
// whole characters and keeping its extension.
TEST_F(FileUtilitiesTest, SafeFileNamesOfLongTitlesFitTheFileSystem) {
    // Each é takes two bytes, so the text is 400 bytes long. With .jpg kept, a name of 240 bytes
    // leaves 236 for the stem: 118 whole é fit there, but after the leading x only 117, because
    // the next one would be cut in half. The x moves the characters to odd offsets, so a cut that
    // ignores them shows up.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9"; // é
    const std::string cases[] = {std::string(300, 'a'), accents + ".jpg",
                                 "x" + accents + ".jpg", accents + "." + std::string(40, 'e')};
    for (const auto& title : cases) {
        const std::string name = KSFileSafeFileName(title, true);
        EXPECT_LE(name.size(), 240u) << title;
        if (title.ends_with(".jpg"))
            EXPECT_TRUE(name.ends_with(".jpg")) << name;
        // Whole characters only: no é is left with its first byte alone.
        const std::string stem = name.substr(0, name.find('.'));
        EXPECT_NE(static_cast<unsigned char>(stem.back()), 0xC3) << name;
        writeFile(path(name), "ok");
        EXPECT_TRUE(KSFileExistAtPath(path(name))) << name;
    }
    EXPECT_EQ(KSFileSafeFileName(std::string(300, 'a'), true), std::string(240, 'a'));
    // A name the file system takes, up to its 255 bytes, is kept whole.
    const std::string longest = std::string(251, 'n') + ".gpx";
    // The name has 251 + 4 = 255 bytes, more than 240, and is still kept. So 240 is the length
    // that a too long name is cut to, not the limit that decides whether to cut.
    EXPECT_EQ(KSFileSafeFileName(longest, true), longest);
}

TEST_F(FileUtilitiesTest, UniqueNamesAndNewFiles) {
    writeFile(path("u/a.b.txt"), "");
    writeFile(path("u/notes"), "");
    // The number goes before the last extension only, so a.b.txt gives a.b(1).txt; once that
    // exists too, the next free number is taken.
    EXPECT_EQ(KSFileUniqueNameInDirectory(path("u"), "a.b.txt"), "a.b(1).txt");
    writeFile(path("u/a.b(1).txt"), "");
    EXPECT_EQ(KSFileUniqueNameInDirectory(path("u"), "a.b.txt"), "a.b(2).txt");
    EXPECT_EQ(KSFileUniqueNameInDirectory(path("u"), "notes"), "notes(1)");
    EXPECT_EQ(KSFileUniqueNameInDirectory(path("u"), "free.txt"), "free.txt");
    // The name is made safe as well, so the colon becomes a blank; in a missing folder nothing is
    // taken and no number is needed.
    EXPECT_EQ(KSFileUniqueNameInDirectory(path("missing"), "a:b"), "a b");
    EXPECT_EQ(KSFileUniqueNameInDirectory("", "x"), std::nullopt);
    EXPECT_TRUE(logged("Can not create new file in nil folder"));

    auto first = KSFileAddNewFileInDirectory(path("n/deep"), "report.pdf");
    // Unlike the name lookup, this call creates the file and the folders above it, so asking again
    // for report.pdf yields report(1).pdf. The third name differs once its question mark is a
    // blank, and needs no number.
    auto second = KSFileAddNewFileInDirectory(path("n/deep"), "report.pdf");
    auto third = KSFileAddNewFileInDirectory(path("n/deep"), "report?.pdf");
    EXPECT_EQ(first, path("n/deep/report.pdf"));
    EXPECT_EQ(second, path("n/deep/report(1).pdf"));
    EXPECT_EQ(third, path("n/deep/report .pdf"));
    EXPECT_TRUE(KSRegularFileExistAtPath(*second));
    EXPECT_EQ(KSFileAddNewFileInDirectory("", "x"), std::nullopt);
}

TEST_F(FileUtilitiesTest, FileHandlesAndBackupExclusion) {
    writeFile(path("h.txt"), "abc");
    KSError error;
    EXPECT_TRUE(KSFileHandleForReadingAtPath(path("h.txt"), &error));
    EXPECT_FALSE(KSFileHandleForReadingAtPath(path("missing"), &error));
    EXPECT_EQ(error.code(), KSFileErrorOpenForReadingFailed);
    EXPECT_TRUE(
        logged("Could not read from file " + path("missing") + ", fileHandle not created. "));
    EXPECT_FALSE(KSFileHandleForWritingAtPath(path("missing"), &error));
    EXPECT_EQ(error.code(), KSFileErrorOpenForWritingFailed);
    // Writing opens without truncating.
    auto handle = KSFileHandleForWritingAtPath(path("h.txt"), nullptr);
    ASSERT_TRUE(handle);
    // Writing starts at offset 0 and overwrites one byte, so abc becomes Xbc.
    handle->writeBytes("X", 1);
    handle->closeFile();
    EXPECT_EQ(readFile(path("h.txt")), "Xbc");

    EXPECT_TRUE(KSFileExcludePathFromBackup(path("h.txt")));
    EXPECT_FALSE(KSFileExcludePathFromBackup(""));
    EXPECT_FALSE(KSFileExcludeURLFromBackup(""));
}
