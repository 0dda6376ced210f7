/*
 * Watches real folders, changes files in them and counts the reports that reach a delegate once
 * the folder has been quiet for the settle interval. Reports come through the main queue, so
 * nothing arrives until a test runs the main loop. The usual pattern is to wait for the expected
 * count and then run the loop for several more intervals, so that an unwanted extra report has
 * time to show up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/files/KSDirectoryWatcher.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// Settle interval in seconds. The extra waits are multiples of it: 4 * kSettle is 0.6 s.
constexpr double kSettle = 0.15;

// Notes the time and folder of each report. The vectors need no lock because reports are expected
// on the main thread, the same one that reads them.
class CountingDelegate : public KSDirectoryWatcherDelegate {
public:
    void directoryDidChange(KSDirectoryWatcher& watcher) override {
        EXPECT_TRUE(platform::isMainThread());
        times.push_back(platform::monotonicSeconds());
        paths.push_back(watcher.dirPath());
    }
    size_t count() const { return times.size(); }
    std::vector<double> times;
    std::vector<std::string> paths;
};

std::string makeFolder(const std::string& name) {
    std::string path = platform::paths::join(platform::paths::documents(), name);
    fs::create_directories(path);
    return path;
}

void writeFile(const std::string& path, const std::string& data) {
    // The temporary stream closes at the end of the statement, so the data is written out before
    // the function returns.
    std::ofstream(path, std::ios::binary) << data;
}

// Runs the main queue for a while (reports arrive through it).
void runMain(double seconds) {
    // The condition is never true, so the loop runs for the full time.
    platform::RunLoop::runMainUntil([] { return false; }, seconds);
}

// Returns false if the count is not reached in time. It may return with more reports still to
// come, so a test for an exact count has to run the loop further.
bool runMainUntilCount(const CountingDelegate& delegate, size_t count, double seconds = 5) {
    return platform::RunLoop::runMainUntil([&] { return delegate.count() >= count; }, seconds);
}

} // namespace

TEST(KSDirectoryWatcher, ASlowCopyGivesOneReportAfterItSettles) {
    std::string folder = makeFolder("inbox");
    auto delegate = std::make_shared<CountingDelegate>();
    // A settle interval well above the copy's pauses between pieces.
    auto watcher = std::make_shared<KSDirectoryWatcher>(delegate, 2 * kSettle);
    ASSERT_TRUE(watcher->startMonitoringDirectory(folder));
    std::atomic<double> copyEnded{0};
    std::thread copier([&] {
        std::ofstream out(folder + "/big.bin", std::ios::binary);
        // 16 pieces with a 40 ms pause after each make the copy last at least 640 ms, over twice
        // the 300 ms settle interval. A watcher that did not restart its wait on new data would
        // report too early.
        for (int i = 0; i < 16; ++i) {
            out << std::string(4096, char('a' + i % 26));
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        out.close();
        // Taken after the close, so a report at or after this time has seen the complete file.
        copyEnded = platform::monotonicSeconds();
    });
    ASSERT_TRUE(runMainUntilCount(*delegate, 1));
    copier.join();
    // 0.6 s is twice this watcher's interval, enough for a second report to arrive if there were
    // one.
    runMain(4 * kSettle);
    ASSERT_EQ(delegate->count(), 1u);
    EXPECT_GE(delegate->times[0], copyEnded.load());
    EXPECT_EQ(delegate->paths[0], folder);
    EXPECT_EQ(KSDirectoryWatcher::filesTotalSizeInDirAtPath(folder), 16u * 4096u);
}

TEST(KSDirectoryWatcher, RenamesAndRemovalsGiveOneReportEach) {
    std::string folder = makeFolder("docs");
    writeFile(folder + "/a.kml", "<kml/>");
    auto delegate = std::make_shared<CountingDelegate>();
    auto watcher = std::make_shared<KSDirectoryWatcher>(delegate, kSettle);
    // The watch starts after a.kml is written, so its creation is not among the counted changes.
    ASSERT_TRUE(watcher->startMonitoringDirectory(folder));
    // A rename removes one name and adds another in the same folder, yet it must end in a single
    // report.
    fs::rename(folder + "/a.kml", folder + "/b.kml");
    ASSERT_TRUE(runMainUntilCount(*delegate, 1));
    runMain(4 * kSettle);
    EXPECT_EQ(delegate->count(), 1u);
    fs::remove(folder + "/b.kml");
    ASSERT_TRUE(runMainUntilCount(*delegate, 2));
    runMain(4 * kSettle);
    EXPECT_EQ(delegate->count(), 2u);
}

// The watch covers the entries of the folder itself. Writing and removing a file in sub changes
// sub only, so no report is due.
TEST(KSDirectoryWatcher, ChangesInsideASubFolderAreNotReported) {
    std::string folder = makeFolder("top");
    fs::create_directories(folder + "/sub");
    auto delegate = std::make_shared<CountingDelegate>();
    auto watcher = std::make_shared<KSDirectoryWatcher>(delegate, kSettle);
    ASSERT_TRUE(watcher->startMonitoringDirectory(folder));
    writeFile(folder + "/sub/inner.txt", "x");
    fs::remove(folder + "/sub/inner.txt");
    runMain(4 * kSettle);
    EXPECT_EQ(delegate->count(), 0u);
}

TEST(KSDirectoryWatcher, StartingAgainReplacesTheWatch) {
    auto delegate = std::make_shared<CountingDelegate>();
    auto watcher = std::make_shared<KSDirectoryWatcher>(delegate, kSettle);
    // A missing path and a plain file are both refused, and the watcher does not count as watching
    // afterwards.
    EXPECT_FALSE(watcher->startMonitoringDirectory(
        platform::paths::join(platform::paths::documents(), "missing")));
    EXPECT_FALSE(watcher->isWatching());
    std::string file = platform::paths::join(platform::paths::documents(), "plain.txt");
    writeFile(file, "x");
    EXPECT_FALSE(watcher->startMonitoringDirectory(file));
    std::string first = makeFolder("first"), second = makeFolder("second");
    ASSERT_TRUE(watcher->startMonitoringDirectory(first));
    // The second start ends the watch on the first folder, so the write to it below goes
    // unreported.
    ASSERT_TRUE(watcher->startMonitoringDirectory(second));
    writeFile(first + "/x.txt", "x");
    runMain(4 * kSettle);
    EXPECT_EQ(delegate->count(), 0u);
    writeFile(second + "/y.txt", "y");
    ASSERT_TRUE(runMainUntilCount(*delegate, 1));
    EXPECT_EQ(delegate->paths[0], second);
    watcher->invalidate();
    EXPECT_FALSE(watcher->isWatching());
    // After invalidate with nothing settling, further changes are not seen and the count stays at
    // 1.
    writeFile(second + "/z.txt", "z");
    runMain(4 * kSettle);
    EXPECT_EQ(delegate->count(), 1u);
}

TEST(KSDirectoryWatcher, ASettlingKeepsTheWatcherUntilItsReport) {
    std::string folder = makeFolder("held");
    auto delegate = std::make_shared<CountingDelegate>();
    auto watcher = std::make_shared<KSDirectoryWatcher>(delegate, kSettle);
    std::weak_ptr<KSDirectoryWatcher> weak = watcher;
    ASSERT_TRUE(watcher->startMonitoringDirectory(folder));
    writeFile(folder + "/a.txt", "a");
    // Half an interval: time for the change to be noticed, but not for the folder to settle. The
    // last outside reference is then dropped in mid-wait.
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle / 2));
    watcher.reset();
    ASSERT_TRUE(runMainUntilCount(*delegate, 1));
    // The pending report holds the watcher alive and must let go once delivered. That may happen
    // just after the delegate is called, hence the short wait.
    EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return weak.expired(); }, 2));
}

TEST(KSDirectoryWatcher, AReportAfterInvalidateIsLogged) {
    std::string logPath = platform::paths::join(platform::paths::documents(), "log/errors.log");
    // Routes error messages to a file this test can read back.
    KSFileLog::setApplicationErrorLog(std::make_shared<KSFileLog>(logPath));
    std::string folder = makeFolder("stopped");
    auto delegate = std::make_shared<CountingDelegate>();
    auto watcher = std::make_shared<KSDirectoryWatcher>(delegate, kSettle);
    ASSERT_TRUE(watcher->startMonitoringDirectory(folder));
    writeFile(folder + "/a.txt", "a");
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle / 2));
    watcher->invalidate();
    // A settling already under way when invalidate is called still delivers its report; the only
    // sign of the closed watch is the logged message.
    ASSERT_TRUE(runMainUntilCount(*delegate, 1));
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("dirKQRef in kqueueFired is NULL!"), std::string::npos);
}

TEST(KSDirectoryWatcher, TotalSizeCountsOnlyVisibleRegularFilesAtTheTop) {
    std::string folder = makeFolder("sizes");
    writeFile(folder + "/a.bin", std::string(100, 'a'));
    writeFile(folder + "/b.bin", std::string(23, 'b'));
    writeFile(folder + "/.hidden", std::string(1000, 'h'));
    fs::create_directories(folder + "/sub");
    writeFile(folder + "/sub/c.bin", std::string(5000, 'c'));
    fs::create_symlink(folder + "/a.bin", folder + "/link.bin");
    // 100 + 23 = 123. The hidden file, the 5000 bytes in sub and the symbolic link add nothing;
    // following the link would give 223.
    EXPECT_EQ(KSDirectoryWatcher::filesTotalSizeInDirAtPath(folder), 123u);
    // A missing folder counts as 0, the same as an empty one, so the result alone cannot tell them
    // apart.
    EXPECT_EQ(KSDirectoryWatcher::filesTotalSizeInDirAtPath(folder + "/none"), 0u);
    EXPECT_EQ(KSDirectoryWatcher::filesTotalSizeInDirAtPath(makeFolder("empty")), 0u);
}
