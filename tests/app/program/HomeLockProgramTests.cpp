// One program a home: a later start on a home the running program holds
// never opens the store; a home that cannot be written is named, with the
// cause, before anything is made.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program/HeadlessProgram.h"
#include "platform/Format.h"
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

// A start of the built program on `home` beside whatever runs there, with
// no display, its output joined; ended by SIGINT after a minute (a recorder
// let in would record until then).
CommandResult hlRunBeside(const std::string& home, const std::vector<std::string>& arguments) {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    std::string command = "cd " + shellQuoted(testHome()) +
                          " && env -u DISPLAY -u WAYLAND_DISPLAY TERVIO_HOME=" + shellQuoted(home) +
                          " timeout -s INT 60 " + shellQuoted(program ? program : "tervio");
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    return runCommand(command + " 2>&1");
}

// A walk of a few fixes a recorder would replay.
std::string hlWriteWalk(const std::string& path) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < 20; ++i)
        gpx += KSFormat("<trkpt lat=\"%.4f\" lon=\"11.0\"><time>2026-01-01T00:00:%02dZ</time>"
                        "</trkpt>\n",
                        47 + 0.0001 * i, i);
    return writeFileMakingFolders(path, gpx + "</trkseg></trk></gpx>\n");
}

// A folder a running export stages its files in, as the holder's jobs
// make them under the home's tmp/.
std::string hlStageExport(const std::string& home) {
    return writeFileMakingFolders(home + "/tmp/com.kesora.export-XYZ/staged.kml", "<kml/>\n");
}

// The recorder and the map beside the program that holds the home: each is
// refused with the message a later start gives and touches nothing of the
// home (the holder's staged folder stays, no picture is drawn).
void hlExpectModesRefusedBeside(const std::string& home, const std::string& said) {
    const std::string staged = hlStageExport(home);
    const std::string walk = hlWriteWalk(testHome() + "/walk.gpx");
    const std::string picture = testHome() + "/beside.png";
    const std::vector<std::string> modes[] = {
        {"--record", "--replay", walk, "--speed", "10"},
        {"--map", "--snapshot", picture},
    };
    for (const auto& arguments : modes) {
        SCOPED_TRACE(arguments.front());
        CommandResult later = hlRunBeside(home, arguments);
        EXPECT_EQ(1, later.status) << later.output;
        EXPECT_NE(std::string::npos, later.output.find("tervio: " + said)) << later.output;
        EXPECT_EQ(std::string::npos, later.output.find("Items on the map")) << later.output;
        EXPECT_EQ(std::string::npos, later.output.find("Stored point")) << later.output;
        EXPECT_EQ("<kml/>\n", readFile(staged));
    }
    EXPECT_FALSE(fs::exists(picture));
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

// The recorder and the map open the store too: beside a server on the
// home they are refused before they touch the home, and the server's
// staged work stays.
TEST(HomeLockProgram, TheRecorderAndTheMapNeverRunBesideAnotherProgram) {
    const std::string home = testHome() + "/held-by-server";
    HeadlessProgram server(home, kHlAnyFreePorts);
    ASSERT_TRUE(server.readShareURLs(kHlStartSeconds)) << server.standardError();
    hlExpectModesRefusedBeside(home, "another program runs on the home folder " + home);
    EXPECT_EQ(std::nullopt, server.waitForExit(0)) << "the server still runs";
    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.waitForExit(kHlStopSeconds)) << server.standardError();
}

// A program killed while it copied a handed file into the inbox leaves its
// half copy, named by its process id: the next start removes it. A copy of
// a process that still runs stays, and so does every other file.
TEST(HomeLockProgram, AStartRemovesHalfCopiesOfProcessesThatHaveEnded) {
#if !TERVIO_HAVE_GTK_HOST
    GTEST_SKIP() << "built without the window host, which alone copies into the inbox";
#endif
    const std::string home = testHome() + "/inbox-left";
    const std::string inbox = home + "/Documents/Inbox";
    // A process that has ended: its id is free.
    CommandResult ended = runCommand("sh -c 'echo $$'");
    ASSERT_EQ(0, ended.status);
    const int gonePid = std::atoi(ended.output.c_str());
    ASSERT_GT(gonePid, 0);
    ASSERT_NE(0, ::kill(gonePid, 0)) << "the id was taken again";
    const std::string gone = KSFormat("%@/.opening-%d.part", inbox, gonePid);
    const std::string live = KSFormat("%@/.opening-%d.part", inbox, int(::getpid()));
    const std::string kept[] = {live, inbox + "/.opening-notes.part", inbox + "/walk.gpx",
                                inbox + "/.opening-12x.part"};
    writeFileMakingFolders(gone, "half of a file");
    for (const std::string& path : kept)
        writeFileMakingFolders(path, "kept");

    HeadlessProgram program(home, kHlAnyFreePorts);
    ASSERT_TRUE(program.readShareURLs(kHlStartSeconds)) << program.standardError();
    EXPECT_FALSE(fs::exists(gone));
    for (const std::string& path : kept)
        EXPECT_EQ("kept", readFile(path)) << path;
    program.sendSignal(SIGTERM);
    EXPECT_EQ(0, program.waitForExit(kHlStopSeconds)) << program.standardError();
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
