// The program in a window on a private display and a private session bus:
// a later "tervio track.kml" is handed to it, opens the import options, and
// after Continue the file's placemarks are stored shown on the map; a view
// link handed over brings the map to them, and their dots are on the
// screen.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
    HostProgram second(HostProgramKind::Program, &display, {kml});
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
    HostProgram link(HostProgramKind::Program, &display, {"trps://viewport?7.1,48.4,7.45,48.7"});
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

    // On the screen: each pin's dot in the placemark colour chosen in the
    // import options (dark blue), the map's light ground beside it.
    auto origin = display.pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    std::string shot;
    std::string seen;
    auto dark = [](const tervio::test::HostPixel& p) {
        return p.r >= 0 && p.r < 80 && p.g < 120 && p.b > 90 && p.b < 170;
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
