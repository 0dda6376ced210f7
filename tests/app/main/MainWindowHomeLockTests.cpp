// One program a home, whatever its mode: with the window up on a home, the
// recorder and the map started on the same home are refused before they
// touch it, and the window's staged work stays where its jobs put it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::CommandResult;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

constexpr double kMwhStartSeconds = 60;

// The built program started on `home` beside the window, without a
// display; ended by SIGINT after a minute (a recorder let in would record
// until then). Its output and standard error joined.
CommandResult mwhRunBeside(const std::string& home, const std::vector<std::string>& arguments) {
    std::string command = "cd " + shellQuoted(testHome()) +
                          " && env -u DISPLAY -u WAYLAND_DISPLAY TERVIO_HOME=" + shellQuoted(home) +
                          " timeout -s INT 60 " + shellQuoted(std::getenv("TERVIO_TEST_PROGRAM"));
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    return runCommand(command + " 2>&1");
}

std::string mwhWriteWalk(const std::string& path) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < 20; ++i)
        gpx += KSFormat("<trkpt lat=\"%.4f\" lon=\"11.0\"><time>2026-01-01T00:00:%02dZ</time>"
                        "</trkpt>\n",
                        47 + 0.0001 * i, i);
    return writeFileMakingFolders(path, gpx + "</trkseg></trk></gpx>\n");
}

class MainWindowHomeLock : public tervio::test::MainWindowTest {};

TEST_F(MainWindowHomeLock, TheRecorderAndTheMapAreRefusedBesideTheWindow) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    HostProgram window(HostProgramKind::Program, display_, {});
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(display_->waitForWindow("Tervio", kMwhStartSeconds)) << window.output();
    // The store is open once the shares run.
    ASSERT_TRUE(
        hostWaitUntil([&] { return window.output().find("Item share: ") != std::string::npos; },
                      kMwhStartSeconds))
        << window.output();
    const std::string home = window.home();
    // What a running export, backup or picked photo stages under tmp/.
    const std::string staged =
        writeFileMakingFolders(home + "/tmp/com.kesora.export-XYZ/staged.kml", "<kml/>\n");
    const std::string walk = mwhWriteWalk(testHome() + "/walk.gpx");
    const std::string picture = testHome() + "/beside.png";
    const std::vector<std::string> modes[] = {
        {"--record", "--replay", walk, "--speed", "10"},
        {"--map", "--snapshot", picture},
    };
    for (const auto& arguments : modes) {
        SCOPED_TRACE(arguments.front());
        CommandResult later = mwhRunBeside(home, arguments);
        EXPECT_EQ(1, later.status) << later.output;
        EXPECT_NE(later.output.find("tervio: another program runs on the home folder " + home),
                  std::string::npos)
            << later.output;
        EXPECT_EQ(later.output.find("Items on the map"), std::string::npos) << later.output;
        EXPECT_EQ(later.output.find("Stored point"), std::string::npos) << later.output;
        EXPECT_EQ("<kml/>\n", readFile(staged));
    }
    EXPECT_FALSE(std::filesystem::exists(picture));
    // The window still runs, on its store.
    EXPECT_EQ(window.waitForExit(0), std::nullopt) << window.output();
    window.sendSignal(SIGTERM);
    EXPECT_EQ(window.waitForExit(kMwhStartSeconds), 0) << window.output();
}

} // namespace

#endif
