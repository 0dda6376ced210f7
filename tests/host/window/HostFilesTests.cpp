#include <gtest/gtest.h>

#if TERVIO_HAVE_GTK_HOST
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/text/KSURLExtension.h"
#include "host/HostApplication.h"
#include "host/HostFiles.h"
#include "platform/Dispatch.h"
#include "support/SmallDisk.h"
#include "support/TestHome.h"
#include "ui/Application.h"

using namespace tervio::test;
using namespace platform::host;

namespace {

TEST(HostFiles, OpenedFilesAreCopiedIntoTheInboxAndTheOriginalStays) {
    std::string original = writeFileMakingFolders(testHome() + "/outside/walk.gpx", "<gpx/>");
    std::string other = writeFileMakingFolders(testHome() + "/elsewhere/walk.gpx", "<gpx>2</gpx>");
    chmod(original.c_str(), 0444); // a read-only original is copied all the same

    KSError error;
    std::optional<std::string> first = copyIntoInbox(original, &error);
    ASSERT_TRUE(first) << error.localizedDescription();
    std::optional<std::string> second = copyIntoInbox(other, &error);
    ASSERT_TRUE(second) << error.localizedDescription();
    std::optional<std::string> third = copyIntoInbox(original, &error);
    ASSERT_TRUE(third) << error.localizedDescription();

    // Each copy has a name of its own in the inbox, the same bytes as its
    // original, and no work file is left beside them.
    std::string inbox = inboxFolder();
    EXPECT_EQ(KSURL::fileURLWithPath(inbox + "/walk.gpx"), *first);
    const std::pair<std::string, std::string> copies[] = {
        {*first, "<gpx/>"}, {*second, "<gpx>2</gpx>"}, {*third, "<gpx/>"}};
    std::set<std::string> paths;
    for (const auto& [url, content] : copies) {
        std::string path = KSURL::path(url);
        EXPECT_EQ(inbox, std::filesystem::path(path).parent_path().string());
        EXPECT_EQ(content, readFile(path)) << path;
        paths.insert(path);
    }
    EXPECT_EQ(3u, paths.size());
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(inbox))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(3u, entries);
    EXPECT_EQ("<gpx/>", readFile(original));
    EXPECT_EQ("<gpx>2</gpx>", readFile(other));
}

// A name as long as a folder takes is copied under that name.
TEST(HostFiles, AFileWithTheLongestNameIsCopiedUnderItsName) {
    std::string name = std::string(251, 'n') + ".gpx";
    std::string original = writeFileMakingFolders(testHome() + "/long/" + name, "<gpx/>");
    KSError error;
    std::optional<std::string> copy = copyIntoInbox(original, &error);
    ASSERT_TRUE(copy) << error.localizedDescription();
    EXPECT_EQ(KSURL::fileURLWithPath(inboxFolder() + "/" + name), *copy);
    EXPECT_EQ("<gpx/>", readFile(KSURL::path(*copy)));
}

// Files named on the command line reach the application delegate as copies
// in the inbox; a copy nobody takes does not stay there.
class HostFilesDelegate : public platform::ApplicationDelegate {
public:
    explicit HostFilesDelegate(bool takes) : takes_(takes) {}
    bool applicationOpenURLOptions(platform::Application&, const std::string& url,
                                   const platform::Dictionary&) override {
        urls.push_back(url);
        return takes_;
    }
    std::vector<std::string> urls;

private:
    bool takes_;
};

TEST(HostFiles, CopiesGoToTheDelegateAndOnlyTakenOnesStay) {
    std::string original = writeFileMakingFolders(testHome() + "/outside/walk.gpx", "<gpx/>");
    std::string copy = inboxFolder() + "/walk.gpx";
    struct Case {
        const char* name;
        std::shared_ptr<HostFilesDelegate> delegate;
        size_t taken;
    };
    const Case cases[] = {
        {"no delegate", nullptr, 0},
        {"declines", std::make_shared<HostFilesDelegate>(false), 0},
        {"takes", std::make_shared<HostFilesDelegate>(true), 1},
    };
    for (const Case& c : cases) {
        platform::Application::shared().setDelegate(c.delegate);
        std::optional<OpenedFiles> opened;
        openFiles({original}, std::nullopt, [&](const OpenedFiles& o) { opened = o; });
        ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return opened.has_value(); }, 20))
            << c.name;
        EXPECT_EQ(c.taken, opened->taken) << c.name;
        EXPECT_EQ(c.taken == 1 ? std::vector<std::string>{} : std::vector<std::string>{"walk.gpx"},
                  opened->refused)
            << c.name;
        if (c.delegate)
            EXPECT_EQ(std::vector<std::string>{KSURL::fileURLWithPath(copy)}, c.delegate->urls)
                << c.name;
        EXPECT_EQ(c.taken == 1, std::filesystem::exists(copy)) << c.name;
        EXPECT_EQ("<gpx/>", readFile(original)) << c.name;
    }
    platform::Application::shared().setDelegate(nullptr);
}

TEST(HostFiles, WhatIsNotAFileIsNotCopied) {
    std::string folder = testHome() + "/a-folder";
    std::filesystem::create_directories(folder);
    // A FIFO, and a link to one, would hang a reader that waits for a
    // writer.
    std::string fifo = testHome() + "/pipe.gpx";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string link = testHome() + "/link.gpx";
    std::filesystem::create_symlink(fifo, link);
    const std::string refused[] = {folder, testHome() + "/missing.gpx", "", "/dev/null", fifo,
                                   link};
    for (const std::string& path : refused) {
        KSError error;
        EXPECT_FALSE(copyIntoInbox(path, &error)) << path;
        EXPECT_TRUE(error) << path;
    }
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(inboxFolder(), ec) ||
                std::filesystem::is_empty(inboxFolder(), ec));
}

// A name that is not UTF-8 is copied under a name that is, each stray byte
// U+FFFD; the bytes are the original's.
TEST(HostFiles, ANameThatIsNotUTF8IsCopiedUnderAUTF8Name) {
    std::string original = writeFileMakingFolders(testHome() + "/latin/caf\xe9.kml", "<kml/>");
    KSError error;
    std::optional<std::string> copy = copyIntoInbox(original, &error);
    ASSERT_TRUE(copy) << error.localizedDescription();
    EXPECT_EQ(inboxFolder() + "/caf\xef\xbf\xbd.kml", KSURL::path(*copy));
    EXPECT_EQ("<kml/>", readFile(KSURL::path(*copy)));
}

// A copy given up half-way leaves nothing in the inbox.
TEST(HostFiles, ACancelledCopyLeavesNothing) {
    std::string original =
        writeFileMakingFolders(testHome() + "/big/walk.gpx", std::string(1 << 20, 'x'));
    KSError error;
    EXPECT_FALSE(copyIntoInbox(original, &error, [] { return true; }));
    EXPECT_NE(std::string::npos, error.simpleMessage().value_or("").find(std::strerror(ECANCELED)));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(inboxFolder(), ec));
}

// A file larger than the inbox's disk holds with room to spare is refused
// before a byte is written: the disk keeps its margin for the store, and
// the message says what the copy needs and what is left.
TEST(HostFiles, AFileTheInboxDiskCannotHoldWithItsMarginIsRefused) {
    std::string inbox = inboxFolder();
    tervio::test::SmallDisk disk(inbox, 16u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.whyNot();
    // 10 MiB fit the 16 MiB disk, but not with the 8 MiB margin: 10 MiB and
    // a block of 4 KiB, and the margin, make 18.0 MB.
    std::string big =
        writeFileMakingFolders(testHome() + "/big/walk.gpx", std::string(10 << 20, 'x'));
    std::string small =
        writeFileMakingFolders(testHome() + "/small/walk.gpx", std::string(1 << 20, 'x'));
    KSError error;
    tervio::test::SmallDisk::Watch watch(disk);
    EXPECT_FALSE(copyIntoInbox(big, &error));
    EXPECT_EQ(watch.stop(), 16u << 20);
    EXPECT_EQ(error.simpleMessage().value_or(""), "Not enough free space to copy walk.gpx into " +
                                                      inbox +
                                                      ": it needs 18.0 MB free, 16.0 MB left.");
    EXPECT_TRUE(std::filesystem::is_empty(inbox));
    error = KSError();
    EXPECT_TRUE(copyIntoInbox(small, &error)) << error.localizedDescription();
}

// Copies into the inbox at the same time (later starts handed over
// together) account for one another: of three files of 3 MiB on a disk of
// 16 MiB two fit beside the 8 MiB margin, and the third is refused before
// it writes, whichever it is; the least free space seen all along keeps
// the margin.
TEST(HostFiles, CopiesAtTheSameTimeKeepTheMarginTogether) {
    std::string inbox = inboxFolder();
    tervio::test::SmallDisk disk(inbox, 16u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.whyNot();
    std::vector<std::string> originals;
    for (const char* name : {"a.gpx", "b.gpx", "c.gpx"})
        originals.push_back(
            writeFileMakingFolders(testHome() + "/three/" + name, std::string(3 << 20, name[0])));
    std::vector<std::optional<std::string>> copies(originals.size());
    std::vector<KSError> errors(originals.size());
    std::atomic<bool> go{false};
    tervio::test::SmallDisk::Watch watch(disk);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < originals.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            copies[i] = copyIntoInbox(originals[i], &errors[i]);
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_GE(watch.stop(), 8u << 20);
    size_t copied = 0;
    for (size_t i = 0; i < originals.size(); ++i) {
        if (copies[i]) {
            ++copied;
            EXPECT_EQ(readFile(KSURL::path(*copies[i])), readFile(originals[i]));
            continue;
        }
        const std::string name = std::filesystem::path(originals[i]).filename().string();
        const std::string said = errors[i].simpleMessage().value_or("");
        EXPECT_EQ(said.rfind("Not enough free space to copy " + name + " into " + inbox +
                                 ": it needs 11.0 MB free, ",
                             0),
                  0u)
            << said;
        // 16 MiB less the two copies' 3 MiB and their blocks of 4 KiB; a
        // chunk of 64 KiB each copy wrote but had not yet given back counts
        // twice for a moment.
        EXPECT_TRUE(said.find(", 10.0 MB left") != std::string::npos ||
                    said.find(", 9.9 MB left") != std::string::npos)
            << said;
    }
    EXPECT_EQ(copied, 2u);
}

TEST(HostFiles, OnlyLinksOfTheFourSchemesLeaveTheProgram) {
    const std::pair<std::string, bool> cases[] = {
        {"http://example.org/", true},
        {"HTTPS://example.org/a?b=c&d=e", true},
        {"mailto:someone@example.org", true},
        {"file:///home/user/walk.gpx", true},
        {"file:///tmp/a%20b;%24(reboot)", true}, // one argument: nothing in it runs
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {"smb://server/share", false},
        {"tervio://open", false},
        {"/etc/passwd", false},
        {"walk.gpx", false},
        {"http:", false},
        {"http://", false},
        {"mailto:", false},
        {":http://x", false},
        {"http://example.org/a b", false},
        {"http://example.org/\n--option", false},
        {std::string("file:///tmp/a\0b", 15), false},
        {"", false},
    };
    for (const auto& [url, openable] : cases)
        EXPECT_EQ(openable, isOpenableURL(url)) << url;
}

} // namespace
#endif
