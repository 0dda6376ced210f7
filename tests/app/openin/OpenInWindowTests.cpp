// The program in a window on a private display and a private session bus:
// a later "tervio track.kml" is handed to it, opens the import options, and
// after Continue the file's placemarks are stored shown on the map; a view
// link handed over brings the map to them, and their dots are on the
// screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Format.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include <signal.h>
#include <stdlib.h>

#include "app/main/MainWindowDumpViews.h"
#include "host/window/HostSession.h"

namespace {

using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

// A session bus of the test's own, ended with the object.
class OiwBus {
public:
    OiwBus() {
        auto started = runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        std::istringstream lines(started.output);
        std::string pid;
        std::getline(lines, address_);
        std::getline(lines, pid);
        pid_ = std::atoi(pid.c_str());
        if (!address_.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~OiwBus() {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    bool isReady() const { return pid_ > 0 && !address_.empty(); }

private:
    std::string address_;
    int pid_ = -1;
};

// No session bus: no address to find one at (the machine starts none of
// its own, as a minimal desktop does not).
class OiwNoBus {
public:
    OiwNoBus() {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            saved_ = address;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~OiwNoBus() {
        if (saved_)
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

// A small tmpfs mounted over a folder for the test, undone with the object.
class OiwSmallDisk {
public:
    explicit OiwSmallDisk(const std::string& folder) : folder_(folder) {
        std::filesystem::create_directories(folder);
        mounted_ =
            runCommand("mount -t tmpfs -o size=64k tmpfs " + shellQuoted(folder)).status == 0;
    }
    ~OiwSmallDisk() {
        if (mounted_)
            runCommand("umount -l " + shellQuoted(folder_));
    }
    bool isReady() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

std::vector<std::string> oiwInbox(const std::string& home) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/Documents/Inbox", ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string oiwStoredNames(const std::string& home) {
    std::string database = home + "/Library/com.kesora.tervio/database/data.sdb";
    return runCommand("sqlite3 " + shellQuoted(database) + " " +
                      shellQuoted("SELECT name FROM t_item WHERE name LIKE 'Handed %' ORDER BY "
                                  "name"))
        .output;
}

size_t oiwCount(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A later start on the running program's home reaches it through the
// home's socket, with a session bus and without: its link's place is
// stored and its file opens the import options. While the program is
// stopped, a later start gives up within its bound, says so, opens no store
// and no share and leaves nothing in the inbox, and the program, running
// again, does not act on the request its sender gave up. A file that does
// not fit into the inbox is said in the window (over whatever is on top)
// and by the later start, which ends with status 1.
TEST(OpenInWindow, LaterStartsReachTheProgramOfTheirHomeWithAndWithoutABus) {
    HostDisplay display;
    ASSERT_TRUE(display.isReady());
    std::string gpx = testHome() + "/walk.gpx";
    std::ofstream(gpx) << "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"test\" "
                          "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"48.5\" "
                          "lon=\"7.25\"><name>Gate</name></wpt></gpx>";
    for (bool withBus : {true, false}) {
        SCOPED_TRACE(withBus ? "with a session bus" : "without a session bus");
        std::optional<OiwBus> bus;
        std::optional<OiwNoBus> noBus;
        if (withBus) {
            bus.emplace();
            ASSERT_TRUE(bus->isReady());
        } else {
            noBus.emplace();
        }
        HostProgram first(HostProgramKind::Program, &display, {});
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(hostWaitUntil(
            [&] { return first.output().find("Item share:") != std::string::npos; }, 60))
            << first.output();
        const std::string name = withBus ? "Handed A" : "Handed B";
        HostProgram link(HostProgramKind::Program, &display,
                         {"trps://place?lat=48.5&lng=7.25&name=Handed%20" + name.substr(7)},
                         first.home());
        EXPECT_EQ(link.waitForExit(60), std::optional<int>(0)) << link.output();
        EXPECT_NE(link.output().find("Handed to the running program"), std::string::npos);
        EXPECT_TRUE(hostWaitUntil([&] { return oiwStoredNames(first.home()) == name + "\n"; }, 20))
            << oiwStoredNames(first.home());

        HostProgram file(HostProgramKind::Program, &display, {gpx}, first.home());
        EXPECT_EQ(file.waitForExit(60), std::optional<int>(0)) << file.output();
        EXPECT_NE(file.output().find("Handed to the running program"), std::string::npos);
        EXPECT_TRUE(hostWaitUntil(
            [&] { return first.dump().find("TRImportOptionViewController") != std::string::npos; },
            30))
            << first.dump();
        const std::vector<std::string> inbox = oiwInbox(first.home());
        EXPECT_EQ(inbox, std::vector<std::string>{"walk.gpx"});

        if (!withBus) {
            first.sendSignal(SIGSTOP);
            const std::string log = readFile(first.home() + "/Documents/log/common.log");
            auto asked = std::chrono::steady_clock::now();
            HostProgram stopped(HostProgramKind::Program, &display, {gpx}, first.home());
            std::optional<int> status = stopped.waitForExit(30);
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
            EXPECT_EQ(status, std::optional<int>(1)) << stopped.output();
            // The bound is 10 s from the hand-over; the sanitized start
            // before it takes a few seconds more on a loaded machine.
            EXPECT_LT(seconds, 25) << "the bound is 10 s";
            EXPECT_GE(seconds, 9.5) << stopped.output();
            EXPECT_NE(stopped.output().find("tervio: the program running on the home folder " +
                                            first.home() + " did not answer within 10 s"),
                      std::string::npos)
                << stopped.output();
            EXPECT_EQ(stopped.output().find("Item share:"), std::string::npos);
            EXPECT_EQ(oiwInbox(first.home()), inbox);
            // Nothing of the later start in the home's log: it opened no store.
            EXPECT_EQ(readFile(first.home() + "/Documents/log/common.log"), log);
            first.sendSignal(SIGCONT);
            // Running again, the program drops the request whose sender left.
            EXPECT_TRUE(hostWaitUntil(
                [&] {
                    return readFile(first.home() + "/Documents/log/common.log")
                               .find("A hand-over whose sender no longer waits is dropped") !=
                           std::string::npos;
                },
                20));
            EXPECT_EQ(oiwInbox(first.home()), inbox);
            EXPECT_EQ(oiwCount(first.dump(), "TRImportOptionViewController"), 1u) << first.dump();
        }
        if (!withBus) {
            // No room in the inbox: said in the window and by the later start.
            std::string big = testHome() + "/big.gpx";
            std::ofstream(big) << std::string(256 * 1024, ' ');
            OiwSmallDisk small(first.home() + "/Documents/Inbox");
            if (small.isReady()) {
                HostProgram full(HostProgramKind::Program, &display, {big}, first.home());
                EXPECT_EQ(full.waitForExit(60), std::optional<int>(1)) << full.output();
                // 256 KiB, a block of 4 KiB and the margin of 8 MiB: 8.3 MB.
                const std::string said = "it needs 8.3 MB free, 64.0 KB left.";
                EXPECT_NE(full.output().find("Not enough free space to copy big.gpx into " +
                                             first.home() + "/Documents/Inbox: " + said),
                          std::string::npos)
                    << full.output();
                EXPECT_EQ(full.output().find("Handed to the running program"), std::string::npos);
                EXPECT_TRUE(hostWaitUntil(
                    [&] {
                        std::string dump = first.dump();
                        return dump.find("Cannot Open the File") != std::string::npos &&
                               dump.find(said) != std::string::npos;
                    },
                    20))
                    << first.dump();
                display.screenshot("openin-window-no-space");
                // Nothing half-copied is left on the full disk.
                EXPECT_EQ(oiwInbox(first.home()), std::vector<std::string>{});
            } else {
                GTEST_SKIP() << "cannot mount a small tmpfs here (needs the right to mount): "
                                "the full inbox is not tried";
            }
        }

        first.sendSignal(SIGTERM);
        EXPECT_EQ(first.waitForExit(30), std::optional<int>(0)) << first.output();
    }
}

TEST(OpenInWindow, FileHandedToTheRunningProgramIsImported) {
    OiwBus bus;
    ASSERT_TRUE(bus.isReady());
    HostDisplay display;
    ASSERT_TRUE(display.isReady());
    HostProgram first(HostProgramKind::Program, &display, {});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(
        hostWaitUntil([&] { return first.output().find("Item share:") != std::string::npos; }, 60))
        << first.output();

    std::string kml = testHome() + "/track.kml";
    std::ofstream(kml)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>track</name>"
           "<Placemark><name>Alpha</name><Point><coordinates>7.25,48.5,0</coordinates></Point>"
           "</Placemark><Placemark><name>Beta</name><Point><coordinates>7.3,48.6,0</coordinates>"
           "</Point></Placemark></Document></kml>";
    HostProgram second(HostProgramKind::Program, &display, {kml}, first.home());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(60), std::optional<int>(0)) << second.output();
    EXPECT_NE(second.output().find("Handed to the running program"), std::string::npos);

    ASSERT_TRUE(hostWaitUntil(
        [&] { return first.dump().find("TRImportOptionViewController") != std::string::npos; }, 30))
        << first.dump();
    auto window = display.waitForWindow("Tervio", 10);
    ASSERT_TRUE(window);
    // "Continue" sits at the right end of the options' bottom bar.
    std::string database = first.home() + "/Library/com.kesora.tervio/database/data.sdb";
    auto shownPlaces = [&] {
        return runCommand("sqlite3 " + shellQuoted(database) + " " +
                          shellQuoted("SELECT name FROM t_item WHERE show_on_map = 1 AND name IN "
                                      "('Alpha','Beta') ORDER BY name"))
            .output;
    };
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            if (first.dump().find("TRImportOptionViewController") != std::string::npos) {
                display.pointerAt(*window, 337, 820);
                display.run("xdotool click 1");
            }
            return shownPlaces() == "Alpha\nBeta\n";
        },
        30))
        << shownPlaces();
    EXPECT_TRUE(hostWaitUntil(
        [&] { return first.dump().find("TRImportOptionViewController") == std::string::npos; },
        10));

    // A view link handed over as well brings the map to the placemarks;
    // it settles there: two pins standing still in the window over three
    // dumps a fifth of a second apart.
    HostProgram link(HostProgramKind::Program, &display, {"trps://viewport?7.1,48.4,7.45,48.7"},
                     first.home());
    ASSERT_TRUE(link.started());
    EXPECT_EQ(link.waitForExit(60), std::optional<int>(0)) << link.output();
    std::vector<tervio::test::DumpView> pins;
    int still = 0;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            std::vector<tervio::test::DumpView> now;
            for (const auto& v : tervio::test::dumpViewsInWindowPoints(first.dump()))
                if (v.line.find("TRiOSAnnotationView (") != std::string::npos && v.x >= 0 &&
                    v.y >= 0 && v.x + v.width <= 390 && v.y + v.height <= 844)
                    now.push_back(v);
            bool same = now.size() == pins.size();
            for (size_t i = 0; same && i < now.size(); ++i)
                same = now[i].line == pins[i].line;
            still = now.size() == 2 && same ? still + 1 : 0;
            pins = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return still >= 2;
        },
        30))
        << first.dump();
    // Beta lies north-east of Alpha.
    const auto& south = pins[0].y > pins[1].y ? pins[0] : pins[1];
    const auto& north = pins[0].y > pins[1].y ? pins[1] : pins[0];
    EXPECT_LT(south.x, north.x) << first.dump();

    // On the screen: each pin's icon as the import options left it (the
    // default marker: a dark dot in a ring on a white disc) drawn at its
    // place, the map's light ground beside it.
    auto origin = display.pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    std::string shot;
    std::string seen;
    auto dark = [](const tervio::test::HostPixel& p) {
        return p.r >= 0 && p.r < 90 && p.g < 90 && p.b < 90;
    };
    auto light = [](const tervio::test::HostPixel& p) {
        return p.r > 200 && p.g > 200 && p.b > 200;
    };
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            shot = display.screenshot("openin-window-placemarks");
            seen.clear();
            bool all = true;
            for (const auto& pin : pins) {
                const int x = origin->first + int(pin.x + pin.width / 2);
                const int y = origin->second + int(pin.y + pin.height / 2);
                const tervio::test::HostPixel dot = tervio::test::hostPixelAt(shot, x, y);
                const tervio::test::HostPixel beside = tervio::test::hostPixelAt(shot, x + 40, y);
                seen += KSFormat("dot (%d,%d,%d) beside (%d,%d,%d); ", dot.r, dot.g, dot.b,
                                 beside.r, beside.g, beside.b);
                all = all && dark(dot) && light(beside);
            }
            return all;
        },
        30))
        << seen << shot;
    first.sendSignal(SIGTERM);
    EXPECT_EQ(first.waitForExit(30), std::optional<int>(0)) << first.output();
}

} // namespace
#endif
