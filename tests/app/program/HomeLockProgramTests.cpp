// One program a home: a later start on a home the running program holds
// never opens the store; a home that cannot be written is named, with the
// cause, before anything is made.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program/HeadlessProgram.h"
#include "support/HandOverRawClient.h"
#include "support/TestHome.h"

namespace {

using namespace tervio::test;
namespace fs = std::filesystem;

constexpr double kHlStartSeconds = 120;
constexpr double kHlStopSeconds = 30;

const std::vector<std::string> kHlAnyFreePorts = {"--port", "0", "--file-port", "0"};

bool hlPrinted(const HeadlessProgram& program, const std::string& text) {
    for (const std::string& line : program.lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// A folder mounted read-only for the test (a bind mount of itself, made
// read-only), undone with the object. Needs the right to mount.
class HlReadOnlyFolder {
public:
    explicit HlReadOnlyFolder(const std::string& folder) : folder_(folder) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return;
        mounted_ = true;
        ready_ = ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                         nullptr) == 0;
    }
    ~HlReadOnlyFolder() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool isReady() const { return ready_; }

private:
    std::string folder_;
    bool mounted_ = false;
    bool ready_ = false;
};

// Beside a running program on the same home: a start with nothing to open
// is refused; one with a link hands it over, and a program without a
// window says it cannot take it. Neither opens the store or a share.
TEST(HomeLockProgram, ALaterStartOnAHeldHomeNeverRunsBesideTheProgram) {
    std::string home = testHome() + "/held";
    HeadlessProgram first(home, kHlAnyFreePorts);
    ASSERT_TRUE(first.readShareURLs(kHlStartSeconds)) << first.standardError();
    struct LaterCase {
        std::vector<std::string> arguments;
        std::string said;
    };
    const LaterCase cases[] = {
        {kHlAnyFreePorts, "tervio: another program runs on the home folder " + home},
        {{"--port", "0", "--file-port", "0", "trps://viewat?48.5,7.25"},
         "tervio: the program running on the home folder " + home +
             " has no window to open files and links in"},
    };
    for (const LaterCase& c : cases) {
        SCOPED_TRACE(c.said);
        HeadlessProgram later(home, c.arguments);
        EXPECT_EQ(1, later.waitForExit(kHlStartSeconds)) << later.standardError();
        EXPECT_NE(std::string::npos, later.standardError().find(c.said)) << later.standardError();
        EXPECT_FALSE(hlPrinted(later, "Item share:"));
    }
    EXPECT_EQ(std::nullopt, first.waitForExit(0)) << "the first still runs";
    first.sendSignal(SIGTERM);
    EXPECT_EQ(0, first.waitForExit(kHlStopSeconds)) << first.standardError();
    // The lock went with the first: the next start runs.
    HeadlessProgram next(home, kHlAnyFreePorts);
    EXPECT_TRUE(next.readShareURLs(kHlStartSeconds)) << next.standardError();
    next.sendSignal(SIGTERM);
    EXPECT_EQ(0, next.waitForExit(kHlStopSeconds));
}

// Without a window as with one: connections that never send a request and
// requests never confirmed keep no later start from its answer, and a
// stop signal then ends the program as usual.
TEST(HomeLockProgram, SilentAndUnconfirmedSendersKeepNoLaterStartWaiting) {
    std::string home = testHome() + "/crowded";
    HeadlessProgram first(home, kHlAnyFreePorts);
    ASSERT_TRUE(first.readShareURLs(kHlStartSeconds)) << first.standardError();
    std::vector<std::unique_ptr<HandOverRawClient>> silent;
    std::vector<std::unique_ptr<HandOverRawClient>> unconfirmed;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<HandOverRawClient>(home));
        ASSERT_TRUE(silent.back()->connected());
    }
    for (int i = 0; i < 10; ++i) {
        unconfirmed.push_back(std::make_unique<HandOverRawClient>(home));
        ASSERT_TRUE(unconfirmed.back()->connected());
        ASSERT_TRUE(unconfirmed.back()->send(handOverRawRequestOfPaths({home + "/walk.gpx"})));
    }
    for (auto& client : unconfirmed)
        EXPECT_EQ(client->readLine(10), std::optional<std::string>("?"));
    auto started = std::chrono::steady_clock::now();
    HeadlessProgram later(home, {"--port", "0", "--file-port", "0", "trps://viewat?48.5,7.25"});
    EXPECT_EQ(1, later.waitForExit(kHlStartSeconds)) << later.standardError();
    EXPECT_NE(std::string::npos, later.standardError().find("has no window to open files and "
                                                            "links in"))
        << later.standardError();
    // Its wait is 10 s; the sanitized start before it takes a few seconds
    // more on a loaded machine.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              20);
    first.sendSignal(SIGTERM);
    EXPECT_EQ(0, first.waitForExit(kHlStopSeconds)) << first.standardError();
}

// A read-only home, or a read-only folder of it, ends the start at once
// with a message naming the folder and the cause.
TEST(HomeLockProgram, AHomeThatCannotBeWrittenIsNamedWithTheCause) {
    struct ReadOnlyCase {
        const char* name;
        // The folder made read-only, under the home ("" the home itself).
        std::string folder;
        // A run before made the home's folders.
        bool usedBefore;
    };
    const ReadOnlyCase cases[] = {
        {"a new read-only home", "", false},
        {"a used read-only home", "", true},
        {"a read-only Library", "Library", true},
        {"a read-only tmp", "tmp", true},
    };
    int n = 0;
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string home = testHome() + "/read-only-" + std::to_string(++n);
        fs::create_directories(home);
        if (c.usedBefore) {
            HeadlessProgram before(home, kHlAnyFreePorts);
            ASSERT_TRUE(before.readShareURLs(kHlStartSeconds)) << before.standardError();
            before.sendSignal(SIGTERM);
            ASSERT_EQ(0, before.waitForExit(kHlStopSeconds));
        }
        std::string folder = c.folder.empty() ? home : home + "/" + c.folder;
        HlReadOnlyFolder readOnly(folder);
        if (!readOnly.isReady())
            GTEST_SKIP() << "cannot mount " << folder
                         << " read-only here (needs the right to mount)";
        HeadlessProgram program(home, kHlAnyFreePorts);
        EXPECT_EQ(1, program.waitForExit(kHlStartSeconds)) << program.standardError();
        std::string said = program.standardError();
        EXPECT_NE(std::string::npos, said.find(folder)) << said;
        EXPECT_NE(std::string::npos, said.find("Read-only file system")) << said;
        EXPECT_FALSE(hlPrinted(program, "Item share:"));
    }
}

} // namespace
