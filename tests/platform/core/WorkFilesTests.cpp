/*
 * Tests the naming of temporary work files and the sweep that deletes those whose writer is gone.
 * A name carries the target, a tag, the writer's pid, a process token and a random part, and the
 * sweep decides from these alone whether a file may go. Real child processes supply the writers:
 * one helper returns after its child has ended, and the last test keeps a child alive through
 * pipes while the sweep runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/WorkFiles.h"
#include "support/TestHome.h"

namespace fs = std::filesystem;

namespace {

std::string workFolder() {
    std::string folder = tervio::test::testHome() + "/work";
    fs::create_directories(folder);
    return folder;
}

void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

// A work-file path named in a child process that has ended by the time
// this answers.
std::string pathOfEndedWriter(const std::string& target, const char* tag) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The name is made in the child so that it carries the child's pid and token, not those of
        // the test.
        std::string path = platform::workFilePathBeside(target, tag);
        touch(path);
        ssize_t n = ::write(fds[1], path.data(), path.size());
        ::_exit(n == ssize_t(path.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    char buffer[1024];
    // The parent's write end is closed by now, so a child that dies without writing makes this
    // return 0 instead of blocking. The path then comes back empty.
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    // Waiting also reaps the child. Until then its pid would still exist as a zombie, and the
    // writer might count as running.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::string(buffer, size_t(std::max<ssize_t>(n, 0)));
}

TEST(WorkFiles, NamesCarryTheirWriterAndParseBack) {
    std::string path = platform::workFilePathBeside("/a/b/photo 1.jpg", "img");
    EXPECT_EQ(fs::path(path).parent_path(), "/a/b");
    auto name = platform::parseWorkFileName(fs::path(path).filename().string());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->targetName, "photo 1.jpg");
    EXPECT_EQ(name->tag, "img");
    EXPECT_EQ(name->pid, ::getpid());
    EXPECT_EQ(name->processToken, platform::processTokenOfPid(::getpid()));
    EXPECT_NE(name->processToken, 0u);
    EXPECT_TRUE(platform::workFileWriterMayBeRunning(*name));
    // Same target, tag and process, yet another name: the random part keeps two work files for one
    // target apart.
    EXPECT_NE(platform::workFilePathBeside("/a/b/photo 1.jpg", "img"), path);

    // Long names are cut so that the whole name stays within 255 bytes.
    std::string longName(300, 'n');
    std::string cut =
        fs::path(platform::workFilePathBeside("/x/" + longName, "gunzip")).filename().string();
    // With the target cut to 200, the dots, dashes, the tag gunzip and two 16-digit hex parts make
    // 243 bytes; a seven-digit pid brings that to 250.
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(platform::parseWorkFileName(cut)->targetName, std::string(200, 'n'));

    const char* others[] = {
        "10001.jpg",
        ".com.kesora.journal",
        ".com.kesora.journal-discarded",
        ".tmp-com.kesora.tervio.json.Ab12Cd",
        ".10001.copy-12-0123456789abcdef",                  // no random part
        ".10001.copy-12-0123456789abcdeg-0123456789abcdef", // not hex
        ".10001.Copy-12-0123456789abcdef-0123456789abcdef", // tag not lower case
        ".copy-12-0123456789abcdef-0123456789abcdef",       // no target name
        "10001.copy-12-0123456789abcdef-0123456789abcdef",  // not hidden
        ".10001.copy--0123456789abcdef-0123456789abcdef",   // no pid
        ".10001.copy-99999999999-0123456789abcdef-0123456789abcdef",
    };
    // Names that miss the pattern by one detail must not parse, since a parsed name is what makes
    // a file a candidate for deletion. The last pid, 99999999999, does not fit in 32 bits.
    for (const char* other : others)
        EXPECT_FALSE(platform::parseWorkFileName(other)) << other;
}

TEST(WorkFiles, TheSweepRemovesOnlyWhatNoRunningWriterOwns) {
    std::string folder = workFolder();
    fs::create_directories(folder + "/image");
    fs::create_directories(folder + "/.hidden");

    std::string ended = pathOfEndedWriter(folder + "/10001.jpg", "copy");
    std::string endedBelow = pathOfEndedWriter(folder + "/image/7", "img");
    std::string endedInHidden = pathOfEndedWriter(folder + "/.hidden/7", "img");
    // The writer of this one has ended as well, but files tagged old are left alone by both sweeps
    // below.
    std::string setAside = pathOfEndedWriter(folder + "/album", "old");
    std::string endedFolder = pathOfEndedWriter(folder + "/tree", "copy");
    // The file gives way to a folder of the same name with content, so the sweep has to remove a
    // whole tree.
    fs::remove(endedFolder);
    fs::create_directories(endedFolder + "/inner");
    touch(endedFolder + "/inner/f");
    std::string own = platform::workFilePathBeside(folder + "/10002.jpg", "new");
    touch(own);
    // Our pid, but another process's token: an earlier process that had it.
    std::string reused = own.substr(0, own.size() - 33) + "0000000000000001-0123456789abcdef";
    // The 33 characters cut off above are the token, a dash and the random part: 16 + 1 + 16. The
    // pid in front of them stays ours.
    touch(reused);
    std::string plain = folder + "/10003.jpg";
    touch(plain);
    for (const std::string& path : {ended, endedBelow, endedInHidden, setAside, own, reused})
        ASSERT_TRUE(fs::exists(path)) << path;

    // The three are ended, reused and endedFolder, which counts once whatever it contains.
    EXPECT_EQ(platform::removeStaleWorkFilesInFolder(folder, false), 3u);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_FALSE(fs::exists(reused));
    EXPECT_FALSE(fs::exists(endedFolder));
    EXPECT_TRUE(fs::exists(endedBelow)); // not recursive
    // Going into subfolders adds just the file below image; the hidden folder is not entered, so
    // endedInHidden survives.
    EXPECT_EQ(platform::removeStaleWorkFilesInFolder(folder, true), 1u);
    EXPECT_FALSE(fs::exists(endedBelow));
    for (const std::string& path : {endedInHidden, setAside, own, plain})
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(platform::removeStaleWorkFilesInFolder(folder + "/missing", true), 0u);
}

TEST(WorkFiles, AWriterThatStillRunsKeepsItsFile) {
    std::string folder = workFolder();
    // Through ready the child reports that its file exists; finish keeps it alive until the parent
    // closes the write end.
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(finish[1]);
        // The child has just closed its own copy of the write end of finish. With that copy open,
        // its read would never see the end of the pipe.
        touch(platform::workFilePathBeside(folder + "/settings.json", "new"));
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(finish[0], &byte, 1) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the file is there; a sweep before that would find nothing and prove nothing.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(platform::removeStaleWorkFilesInFolder(folder, false), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    ::close(finish[1]);
    // Closing finish lets the child's read return 0, which it takes as the signal to exit
    // normally. The wait then makes sure it is gone before the second sweep.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(platform::removeStaleWorkFilesInFolder(folder, false), 1u);
    EXPECT_TRUE(fs::is_empty(folder));
    for (int fd : {ready[0], ready[1], finish[0]})
        ::close(fd);
}

} // namespace
