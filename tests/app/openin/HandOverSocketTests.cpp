// The home's hand-over socket against the program running in a window on a
// private display: senders that say nothing or never confirm delay no one
// and freeze nothing, a stop ends the program whatever arrives, what is no
// regular file is refused without a hang, a name that is not UTF-8 reaches
// the program as its bytes, nothing is taken once the stop has begun, and
// copies that do not fit the inbox's disk say what they need, share one
// alert and keep the disk's margin together.
// The test's own connections speak the socket's protocol directly, as a
// stuck script or a sender that changed its mind would.
#include <gtest/gtest.h>

#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main/MainWindowDumpViews.h"
#include "host/window/HostSession.h"
#include "platform/Format.h"
#include "support/HandOverRawClient.h"
#include "support/SmallDisk.h"

namespace {

using tervio::test::HandOverRawClient;
using tervio::test::handOverRawRequestOfPaths;
using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

using HosClock = std::chrono::steady_clock;

double hosSecondsSince(HosClock::time_point start) {
    return std::chrono::duration<double>(HosClock::now() - start).count();
}

// The program in a window on its own display with a fresh home, up to its
// shares; no session bus, so every later start comes through the socket.
class HandOverSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            savedBus_ = address;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(display.isReady());
        program = std::make_unique<HostProgram>(HostProgramKind::Program, &display,
                                                std::vector<std::string>{});
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(hostWaitUntil(
            [&] { return program->output().find("Item share:") != std::string::npos; }, 60))
            << program->output();
        gpx = testHome() + "/walk.gpx";
        std::ofstream(gpx) << "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"test\" "
                              "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"48.5\" "
                              "lon=\"7.25\"><name>Gate</name></wpt></gpx>";
    }
    void TearDown() override {
        if (program && !program->waitForExit(0)) {
            program->sendSignal(SIGTERM);
            program->waitForExit(30);
        }
        if (savedBus_)
            setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
    }

    const std::string& home() const { return program->home(); }
    std::string log() const { return readFile(home() + "/Documents/log/common.log"); }
    std::vector<std::string> inbox() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(home() + "/Documents/Inbox", ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The longest time the main loop left its tree unlooked at over the
    // seconds given (it looks every 0.05 s while it runs).
    double longestPauseOfTheMainLoop(double seconds) const {
        auto start = HosClock::now();
        auto last = program->dumpLookedAt();
        auto lastSeen = HosClock::now();
        double longest = 0;
        while (hosSecondsSince(start) < seconds) {
            auto now = program->dumpLookedAt();
            if (now != last) {
                last = now;
                lastSeen = HosClock::now();
            }
            longest = std::max(longest, hosSecondsSince(lastSeen));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return longest;
    }
    std::string storedNames() const {
        std::string database = home() + "/Library/com.kesora.tervio/database/data.sdb";
        return runCommand("sqlite3 " + shellQuoted(database) + " " +
                          shellQuoted("SELECT name FROM t_item WHERE name LIKE 'Handed %' "
                                      "ORDER BY name"))
            .output;
    }

    HostDisplay display;
    std::unique_ptr<HostProgram> program;
    std::string gpx;

private:
    std::optional<std::string> savedBus_;
};

size_t hosCount(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The map's ground at the probe once the window stands still (an alert's
// dimming fades in) is darkened no more than one dimming darkens it: five
// stacked alerts made it black.
void hosExpectOneDimming(const HostDisplay& display, HostProgram& program,
                         const tervio::test::HostPixel& before, int probeX, int probeY,
                         const std::string& name) {
    std::optional<std::string> shot = tervio::test::stillScreenshot(display, program, name);
    ASSERT_TRUE(shot) << "the window did not stand still";
    tervio::test::HostPixel after = tervio::test::hostPixelAt(*shot, probeX, probeY);
    EXPECT_GT(after.r + after.g + after.b, (before.r + before.g + before.b) / 3)
        << *shot << " before " << before.r << "," << before.g << "," << before.b << " after "
        << after.r << "," << after.g << "," << after.b;
}

// Three connections that never send a request and ten requests that are
// never confirmed: the main loop goes on looking at its tree, a person's
// later start is answered within its wait, and none of the unconfirmed
// requests is acted on.
TEST_F(HandOverSocketTest, SilentAndUnconfirmedSendersDelayNoOne) {
    std::vector<std::unique_ptr<HandOverRawClient>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<HandOverRawClient>(home()));
        ASSERT_TRUE(silent.back()->connected());
    }
    std::vector<std::unique_ptr<HandOverRawClient>> unconfirmed;
    for (int i = 0; i < 10; ++i) {
        unconfirmed.push_back(std::make_unique<HandOverRawClient>(home()));
        ASSERT_TRUE(unconfirmed.back()->connected());
        ASSERT_TRUE(unconfirmed.back()->send(handOverRawRequestOfPaths({gpx})));
    }
    // Every one is asked at once, not one after another.
    auto asked = HosClock::now();
    for (auto& client : unconfirmed)
        EXPECT_EQ(client->readLine(10), std::optional<std::string>("?"));
    EXPECT_LT(hosSecondsSince(asked), 2) << "the requests were taken up one after another";
    // A request waiting for its confirmation held the loop 2 s each.
    EXPECT_LT(longestPauseOfTheMainLoop(3), 1.5);

    auto started = HosClock::now();
    HostProgram later(HostProgramKind::Program, &display,
                      {"trps://place?lat=48.5&lng=7.25&name=Handed%20Later"}, home());
    EXPECT_EQ(later.waitForExit(60), std::optional<int>(0)) << later.output();
    EXPECT_NE(later.output().find("Handed to the running program"), std::string::npos)
        << later.output();
    // Its wait is 10 s; the sanitized start before it takes a few seconds
    // more on a loaded machine.
    EXPECT_LT(hosSecondsSince(started), 20);
    EXPECT_TRUE(hostWaitUntil([&] { return storedNames() == "Handed Later\n"; }, 20))
        << storedNames();

    // The unconfirmed requests are dropped, their files never copied or
    // opened.
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return hosCount(log(), "A hand-over whose sender no longer waits is dropped") >= 10;
        },
        20))
        << log();
    EXPECT_EQ(inbox(), std::vector<std::string>{});
    EXPECT_EQ(program->dump().find("TRImportOptionViewController"), std::string::npos);
    for (auto& client : unconfirmed)
        EXPECT_EQ(client->readLine(5), std::nullopt) << "no answer to what was never confirmed";
}

// A stop signal while one sender keeps sending requests it never confirms:
// the program ends within its stop time, as usual.
TEST_F(HandOverSocketTest, AStopSignalEndsTheProgramDuringAFloodOfRequests) {
    std::atomic<bool> flooding{true};
    std::atomic<int> sent{0};
    const std::string request = handOverRawRequestOfPaths({gpx});
    const std::string folder = home();
    std::thread flood([&] {
        std::deque<std::unique_ptr<HandOverRawClient>> open;
        while (flooding) {
            auto client = std::make_unique<HandOverRawClient>(folder);
            if (client->connected() && client->send(request))
                ++sent;
            open.push_back(std::move(client));
            if (open.size() > 40)
                open.pop_front();
        }
    });
    EXPECT_TRUE(hostWaitUntil([&] { return sent >= 50; }, 30)) << sent;
    auto stopped = HosClock::now();
    program->sendSignal(SIGTERM);
    std::optional<int> status = program->waitForExit(30);
    flooding = false;
    flood.join();
    EXPECT_EQ(status, std::optional<int>(0)) << program->output();
    EXPECT_LT(hosSecondsSince(stopped), 30);
    EXPECT_EQ(inbox(), std::vector<std::string>{});
}

// What is no regular file by the time the program opens it (a FIFO, a link
// swapped to one, a folder) is refused without a hang, one alert for all
// of them; requests that name relative paths, NULs, too many files or are
// in another format are refused at once; the main loop runs throughout.
TEST_F(HandOverSocketTest, WhatIsNoRegularFileAndMalformedRequestsAreRefused) {
    const std::string fifo = testHome() + "/pipe.gpx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = testHome() + "/swapped.gpx";
    std::filesystem::create_symlink(fifo, link);
    const std::string folder = testHome() + "/folder.gpx";
    std::filesystem::create_directories(folder);
    const std::string missing = testHome() + "/missing.gpx";

    HandOverRawClient client(home());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(handOverRawRequestOfPaths({fifo, link, folder, missing})));
    ASSERT_EQ(client.readLine(10), std::optional<std::string>("?"));
    auto asked = HosClock::now();
    ASSERT_TRUE(client.send("go\n"));
    std::optional<std::string> answer = client.readLine(10);
    EXPECT_LT(hosSecondsSince(asked), 5);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\"handed\":false"), std::string::npos) << *answer;
    for (const std::string& path : {fifo, link, folder})
        EXPECT_NE(answer->find(path + " is not a file that can be opened."), std::string::npos)
            << *answer;
    EXPECT_NE(answer->find(missing), std::string::npos) << *answer;
    EXPECT_LT(longestPauseOfTheMainLoop(3), 1.5);
    // One alert names them all.
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program->dump().find("pipe.gpx is not a file") != std::string::npos; }, 20))
        << program->dump();
    std::string dump = program->dump();
    EXPECT_EQ(hosCount(dump, "\"Cannot Open the File\""), 1u) << dump;
    for (const std::string& name : {"swapped.gpx", "folder.gpx", "missing.gpx"})
        EXPECT_NE(dump.find(name), std::string::npos) << name;
    EXPECT_EQ(inbox(), std::vector<std::string>{});

    struct Malformed {
        const char* name;
        std::string line;
        std::string said;
    };
    std::string many = "hand-over/2";
    for (int i = 0; i <= 4096; ++i)
        many += " path=/a";
    const Malformed cases[] = {
        {"a relative path", "hand-over/2 path=walk.gpx\n", "a path of the request is not absolute"},
        {"an empty path", "hand-over/2 path=\n", "a path of the request is not absolute"},
        {"a NUL", "hand-over/2 path=/tmp/walk%00.gpx\n", "holds a NUL"},
        {"too many paths", many + "\n", "more than 4096 files and links"},
        {"the older format", "{\"paths\":[\"/tmp/walk.gpx\"],\"links\":[]}\n",
         "not a hand-over of this program"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        HandOverRawClient bad(home());
        ASSERT_TRUE(bad.connected());
        ASSERT_TRUE(bad.send(c.line));
        std::optional<std::string> refused = bad.readLine(10);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find("\"handed\":false"), std::string::npos) << *refused;
        EXPECT_NE(refused->find(c.said), std::string::npos) << *refused;
    }
}

// A file whose name is not UTF-8 (café.kml in Latin-1) is handed over by a
// later start as its bytes: the running program finds it, copies it and
// opens the import options; Continue stores its placemarks.
TEST_F(HandOverSocketTest, AFileNamedInLatin1IsImported) {
    const std::string kml = testHome() + "/caf\xe9.kml";
    std::ofstream(kml)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>cafe</name>"
           "<Placemark><name>Handed Terrace</name><Point><coordinates>7.25,48.5,0</coordinates>"
           "</Point></Placemark></Document></kml>";
    HostProgram later(HostProgramKind::Program, &display, {kml}, home());
    EXPECT_EQ(later.waitForExit(60), std::optional<int>(0)) << later.output();
    EXPECT_NE(later.output().find("Handed to the running program"), std::string::npos)
        << later.output();
    ASSERT_TRUE(hostWaitUntil(
        [&] { return program->dump().find("TRImportOptionViewController") != std::string::npos; },
        30))
        << program->dump() << log();
    // The copy's name is shown as text: the byte that is not UTF-8 is
    // U+FFFD there.
    EXPECT_EQ(inbox(), std::vector<std::string>{"caf\xef\xbf\xbd.kml"});
    auto window = display.waitForWindow("Tervio", 10);
    ASSERT_TRUE(window);
    // "Continue" sits at the right end of the options' bottom bar.
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            if (program->dump().find("TRImportOptionViewController") != std::string::npos) {
                display.pointerAt(*window, 337, 820);
                display.run("xdotool click 1");
            }
            return storedNames() == "Handed Terrace\n";
        },
        30))
        << storedNames();
}

// A request taken up before the stop and confirmed after it, and a later
// start whose request comes in while the program stops: neither is taken,
// both senders are told so, and nothing is left in the inbox.
TEST_F(HandOverSocketTest, AHandOverDuringTheStopIsNotTaken) {
    HandOverRawClient waiting(home());
    ASSERT_TRUE(waiting.connected());
    ASSERT_TRUE(waiting.send(handOverRawRequestOfPaths({gpx})));
    ASSERT_EQ(waiting.readLine(10), std::optional<std::string>("?"));
    program->sendSignal(SIGTERM);
    std::optional<std::string> answer = waiting.readLine(10);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\"handed\":false"), std::string::npos) << *answer;
    EXPECT_NE(answer->find("not taken"), std::string::npos) << *answer;
    EXPECT_EQ(program->waitForExit(30), std::optional<int>(0)) << program->output();
    EXPECT_EQ(inbox(), std::vector<std::string>{});

    // Held still, told to stop, and then a later start comes: it has
    // handed its request over (its main thread waits in poll for the
    // answer) before the program goes on.
    HostProgram stopping(HostProgramKind::Program, &display, {});
    ASSERT_TRUE(hostWaitUntil(
        [&] { return stopping.output().find("Item share:") != std::string::npos; }, 60))
        << stopping.output();
    stopping.sendSignal(SIGSTOP);
    stopping.sendSignal(SIGTERM);
    HostProgram later(HostProgramKind::Program, &display, {gpx}, stopping.home());
    ASSERT_TRUE(later.started());
    auto inPoll = [&] {
        std::string call = readFile(KSFormat("/proc/%d/syscall", int(later.pid())));
        // poll, ppoll on x86-64; ppoll on arm64
        return call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0 || call.rfind("73 ", 0) == 0;
    };
    EXPECT_TRUE(hostWaitUntil(inPoll, 60)) << later.output();
    stopping.sendSignal(SIGCONT);
    EXPECT_EQ(later.waitForExit(60), std::optional<int>(1)) << later.output();
    EXPECT_NE(later.output().find("not taken"), std::string::npos) << later.output();
    EXPECT_EQ(later.output().find("Handed to the running program"), std::string::npos);
    EXPECT_EQ(stopping.waitForExit(30), std::optional<int>(0)) << stopping.output();
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(stopping.home() + "/Documents/Inbox", ec) || ec);
}

// Five files handed over while an alert is up: one alert says they cannot
// be opened now (the map behind stays visible under one dimming), and each
// later start says its file was not opened and ends with status 1.
TEST_F(HandOverSocketTest, FilesRefusedUnderAnAlertLeaveOneAlert) {
    // A file no importer reads is saved into Documents, which an alert says.
    const std::string notes = testHome() + "/notes.xyz";
    std::ofstream(notes) << "notes";
    HostProgram saved(HostProgramKind::Program, &display, {notes}, home());
    EXPECT_EQ(saved.waitForExit(60), std::optional<int>(0)) << saved.output();
    ASSERT_TRUE(hostWaitUntil(
        [&] { return program->dump().find("Saved to Documents") != std::string::npos; }, 30))
        << program->dump();
    auto window = display.waitForWindow("Tervio", 10);
    ASSERT_TRUE(window);
    auto origin = display.pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    // The map's ground beside the alert, under one dimming.
    const int probeX = origin->first + 40;
    const int probeY = origin->second + 200;
    tervio::test::HostPixel before =
        tervio::test::hostPixelAt(display.screenshot("handover-refused-before"), probeX, probeY);

    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const std::string name = KSFormat("walk-%d.gpx", i);
        const std::string path = testHome() + "/" + name;
        std::filesystem::copy_file(gpx, path, std::filesystem::copy_options::overwrite_existing);
        HostProgram refused(HostProgramKind::Program, &display, {path}, home());
        EXPECT_EQ(refused.waitForExit(60), std::optional<int>(1)) << refused.output();
        EXPECT_EQ(refused.output().find("Handed to the running program"), std::string::npos);
        EXPECT_NE(refused.output().find("Not opened (the window says why): " + name),
                  std::string::npos)
            << refused.output();
    }
    std::string dump;
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            dump = program->dump();
            return dump.find("Cannot Open the File Now") != std::string::npos;
        },
        20))
        << dump;
    EXPECT_EQ(hosCount(dump, "\"Cannot Open the File Now\""), 1u) << dump;
    EXPECT_EQ(hosCount(dump, "\"Saved to Documents\""), 1u) << dump;
    EXPECT_EQ(inbox(), std::vector<std::string>{});
    hosExpectOneDimming(display, *program, before, probeX, probeY, "handover-refused-one-alert");
}

// Five later starts one after another (a file manager starts the program
// once per file) whose small files do not fit the inbox's disk, which has
// less free than the margin: each says what its copy needs and what is
// left, and the window shows one alert that lists them all, the map
// behind it under one dimming.
TEST_F(HandOverSocketTest, CopyFailuresOfLaterStartsShareOneAlert) {
    const std::string folder = home() + "/Documents/Inbox";
    tervio::test::SmallDisk disk(folder, 64u << 10);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.whyNot();
    auto window = display.waitForWindow("Tervio", 10);
    ASSERT_TRUE(window);
    auto origin = display.pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    // The map's ground beside the alert.
    const int probeX = origin->first + 40;
    const int probeY = origin->second + 200;
    tervio::test::HostPixel before = tervio::test::hostPixelAt(
        display.screenshot("handover-copy-failures-before"), probeX, probeY);

    // A file of a few hundred bytes, its block of 4 KiB and the margin of
    // 8 MiB: 8.0 MB; the disk has its 64 KiB.
    std::vector<std::string> said;
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const std::string name = KSFormat("walk-%d.gpx", i);
        const std::string path = testHome() + "/" + name;
        std::filesystem::copy_file(gpx, path, std::filesystem::copy_options::overwrite_existing);
        HostProgram refused(HostProgramKind::Program, &display, {path}, home());
        EXPECT_EQ(refused.waitForExit(60), std::optional<int>(1)) << refused.output();
        said.push_back("Not enough free space to copy " + name + " into " + folder +
                       ": it needs 8.0 MB free, 64.0 KB left.");
        EXPECT_NE(refused.output().find(said.back()), std::string::npos) << refused.output();
        EXPECT_EQ(refused.output().find("Handed to the running program"), std::string::npos);
    }
    std::string dump;
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            dump = program->dump();
            return std::all_of(said.begin(), said.end(), [&](const std::string& line) {
                return dump.find(line) != std::string::npos;
            });
        },
        20))
        << dump;
    EXPECT_EQ(hosCount(dump, "\"Cannot Open the File\""), 1u) << dump;
    EXPECT_EQ(inbox(), std::vector<std::string>{});
    hosExpectOneDimming(display, *program, before, probeX, probeY,
                        "handover-copy-failures-one-alert");
}

// Three requests confirmed together, each a file of 3 MiB for an inbox disk
// of 16 MiB: two fit beside the margin of 8 MiB, the third is refused with
// what it needs, whichever it is, and the least free space seen while they
// are copied keeps the margin.
TEST_F(HandOverSocketTest, CopiesConfirmedTogetherKeepTheInboxMargin) {
    const std::string folder = home() + "/Documents/Inbox";
    tervio::test::SmallDisk disk(folder, 16u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.whyNot();
    const std::string head = "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"test\" "
                             "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"48.5\" "
                             "lon=\"7.25\"><name>Gate</name></wpt>";
    const std::string tail = "</gpx>";
    std::vector<std::string> names;
    std::vector<std::unique_ptr<HandOverRawClient>> clients;
    for (const char* name : {"three-a.gpx", "three-b.gpx", "three-c.gpx"}) {
        const std::string path = testHome() + "/" + name;
        std::ofstream(path) << head << std::string((3u << 20) - head.size() - tail.size(), ' ')
                            << tail;
        names.push_back(name);
        clients.push_back(std::make_unique<HandOverRawClient>(home()));
        ASSERT_TRUE(clients.back()->connected());
        ASSERT_TRUE(clients.back()->send(handOverRawRequestOfPaths({path})));
    }
    for (auto& client : clients)
        ASSERT_EQ(client->readLine(10), std::optional<std::string>("?"));
    tervio::test::SmallDisk::Watch watch(disk);
    for (auto& client : clients)
        ASSERT_TRUE(client->send("go\n"));
    std::vector<std::string> answers;
    for (auto& client : clients)
        answers.push_back(client->readLine(60).value_or("no answer"));
    EXPECT_GE(watch.stop(), 8u << 20);

    std::vector<std::string> refused;
    for (size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].find("Not enough free space") == std::string::npos)
            continue;
        refused.push_back(names[i]);
        EXPECT_NE(answers[i].find("Not enough free space to copy " + names[i] + " into " + folder +
                                  ": it needs 11.0 MB free, "),
                  std::string::npos)
            << answers[i];
        // 16 MiB less the two copies' 3 MiB and their blocks of 4 KiB; a
        // chunk of 64 KiB each copy wrote but had not yet given back counts
        // twice for a moment.
        EXPECT_TRUE(answers[i].find(", 10.0 MB left") != std::string::npos ||
                    answers[i].find(", 9.9 MB left") != std::string::npos)
            << answers[i];
    }
    ASSERT_EQ(refused.size(), 1u) << answers[0] << answers[1] << answers[2];
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return program->dump().find("Not enough free space to copy " + refused[0]) !=
                   std::string::npos;
        },
        20))
        << program->dump();
    EXPECT_EQ(hosCount(program->dump(), "\"Cannot Open the File\""), 1u) << program->dump();
    // Looked at once the window stands still: the two imports' screens may
    // still be painting behind the alert.
    std::string last;
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            std::string now = readFile(display.screenshot("handover-copies-together"));
            bool same = now == last;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return same;
        },
        20));
}

} // namespace
#endif
