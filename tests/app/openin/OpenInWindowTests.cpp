// The program in a window on a private display and a private session bus:
// a later "tervio track.kml" is handed to it, opens the import options, and
// after Continue the file's placemarks are stored shown on the map.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include <signal.h>
#include <stdlib.h>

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
    first.sendSignal(SIGTERM);
    EXPECT_EQ(first.waitForExit(30), std::optional<int>(0)) << first.output();
}

} // namespace
#endif
