#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "foundation/values/KSColor.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/HeldPorts.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::CommandResult;
using tervio::test::HostDisplay;
using tervio::test::HostPixel;
using tervio::test::hostPixelAt;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

namespace {

constexpr double kMwpStartSeconds = 60;

// A store with one polygon of a colour nothing else on the map has, around
// the meeting of the equator and the prime meridian, so the first look (the
// whole world) shows it in the middle of the map.
void mwpMakeStoreForHome(const std::string& home) {
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    std::vector<TRLocationCoordinate> ring{{-50, -80}, {50, -80}, {50, 80}, {-50, 80}};
    auto polygon = std::make_shared<TRUserPolygon>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, ring.size()));
    polygon->setFillColor(0x64FF00FF);
    polygon->setLineColor(0x64FF00FF);
    polygon->setShowOnMap(true);
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(polygon, 1, e);
    }));
    ASSERT_TRUE(service.stop(10));
    tervio::test::copyTestLibraryTo(home);
}

bool mwpIsMagenta(const HostPixel& p) {
    return p.r > 200 && p.b > 200 && p.g < 80;
}

class MainWindowProgram : public tervio::test::MainWindowTest {};

// The window holds the navigation over the main screen "Map"; the stored
// polygon is drawn where it projects; the shares answer while the window is
// up; SIGTERM ends the program cleanly.
TEST_F(MainWindowProgram, OpensOnTheMapWithTheStoredItemsAndServesTheShares) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwpMakeStoreForHome(home));
    HostProgram program(HostProgramKind::Program, display_, {});
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwpStartSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            return program.dump().find("  controller: TRMainViewController \"Map\"\n") !=
                   std::string::npos;
        },
        kMwpStartSeconds))
        << program.dump() << program.output();
    EXPECT_EQ(program.dump().rfind("controller: TRNavigationViewController\n", 0), 0u)
        << program.dump();

    ASSERT_TRUE(
        hostWaitUntil([&] { return program.output().find("Item share: ") != std::string::npos; },
                      kMwpStartSeconds))
        << program.output();
    const std::string output = program.output();
    const size_t at = output.find("Item share: ");
    const std::string url = output.substr(at + 12, output.find('\n', at) - at - 12);
    CommandResult get =
        runCommand("curl -s -o /dev/null --max-time 20 -w '%{http_code}' " + shellQuoted(url));
    EXPECT_EQ(get.output, "200") << url;

    // The middle of the map, below the header: the polygon's colour, once
    // its tiles are drawn.
    auto pointer = display_->pointerAt(*window, 195, 440);
    ASSERT_TRUE(pointer);
    bool drawn = hostWaitUntil(
        [&] {
            std::string shot = display_->screenshot("main-window");
            return mwpIsMagenta(hostPixelAt(shot, pointer->first, pointer->second));
        },
        kMwpStartSeconds);
    EXPECT_TRUE(drawn) << program.dump();
    // Beyond 50 degrees north the polygon ends: no magenta near the top of
    // the map.
    std::string shot = display_->screenshot("main-window");
    auto top = display_->pointerAt(*window, 195, 60);
    ASSERT_TRUE(top);
    EXPECT_FALSE(mwpIsMagenta(hostPixelAt(shot, top->first, top->second)));

    // The map drawn and the shares serving took none of the libraries the
    // program opens only when a page, a GIS file, a video, a HEIC photo or
    // speech needs them.
    std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    ASSERT_NE(mapped.find("libgtk-4.so"), std::string::npos) << mapped;
    for (const char* library :
         {"libgdal.so", "libwebkitgtk-6.0.so", "libavformat.so", "libheif.so", "libespeak-ng.so"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library;

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwpStartSeconds), 0) << program.output();
}

// The settings file of a program's home.
std::string mwpSettingsPath(const std::string& home) {
    return home + "/Library/Preferences/" + platform::Bundle::main()->bundleIdentifier() + ".json";
}

// The settings the program wrote into its home (one JSON file).
std::string mwpSettingsText(const std::string& home) {
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(home + "/Library/Preferences", ec)) {
        if (entry.path().extension() == ".json")
            return tervio::test::readFile(entry.path().string());
    }
    return "";
}

// Starts that end while the items load (killed, as a crash would) are
// counted on disk; the second in a row asks for the repair, which the next
// start offers before it loads anything.
TEST_F(MainWindowProgram, StartsKilledWhileLoadingLeadToTheRepairPanel) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwpMakeStoreForHome(home));
    const std::string repairRow = "Hide all items";
    for (int killed = 1; killed <= 2; ++killed) {
        SCOPED_TRACE(killed);
        HostProgram program(HostProgramKind::Program, display_, {}, home);
        ASSERT_TRUE(program.started());
        const std::string counted =
            "\"PK_STARTUP_CONTINUOUSLY_FAILED_TIMES\": " + std::to_string(killed);
        ASSERT_TRUE(
            hostWaitUntil([&] { return mwpSettingsText(home).find(counted) != std::string::npos; },
                          kMwpStartSeconds))
            << mwpSettingsText(home) << program.output();
        program.sendSignal(SIGKILL);
        program.waitForExit(kMwpStartSeconds);
        EXPECT_EQ(program.dump().find(repairRow), std::string::npos);
    }
    EXPECT_NE(mwpSettingsText(home).find("\"PK_STARTUP_REPAIR\": true"), std::string::npos)
        << mwpSettingsText(home);
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(hostWaitUntil([&] { return program.dump().find(repairRow) != std::string::npos; },
                              kMwpStartSeconds))
        << program.dump();
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwpStartSeconds), 0) << program.output();
}

// The middle, in window points, of the first view of the tree dump whose
// line holds `text`; frames in the dump are in their parent's coordinates.
std::optional<std::pair<int, int>> mwpMiddleOfViewWithText(const std::string& dump,
                                                           const std::string& text) {
    for (const auto& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (v.line.find(text) != std::string::npos)
            return std::make_pair(int(v.x + v.width / 2), int(v.y + v.height / 2));
    return std::nullopt;
}

// The repair panel answered with the mouse: the hide-all row ticked and OK
// clicked; the map starts with nothing shown and the rows stay stored.
TEST_F(MainWindowProgram, TheRepairPanelIsAnsweredWithTheMouse) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwpMakeStoreForHome(home));
    // The flag as two unfinished starts leave it.
    const std::string settings = mwpSettingsPath(home);
    tervio::test::writeFileMakingFolders(
        settings, "{\"PK_STARTUP_CONTINUOUSLY_FAILED_TIMES\": 2, \"PK_STARTUP_REPAIR\": true}");
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwpStartSeconds);
    ASSERT_TRUE(window) << program.output();
    const std::string row = "Hide all items";
    ASSERT_TRUE(hostWaitUntil([&] { return program.dump().find(row) != std::string::npos; },
                              kMwpStartSeconds))
        << program.dump();
    // The panel settles before it takes clicks.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const std::string& text : {row, std::string("text=\"OK\"")}) {
        auto at = mwpMiddleOfViewWithText(program.dump(), text);
        ASSERT_TRUE(at) << text << "\n" << program.dump();
        ASSERT_TRUE(display_->pointerAt(*window, at->first, at->second));
        ASSERT_EQ(display_->run("xdotool click 1").status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.dump().find("The repair is completed.") != std::string::npos; },
        kMwpStartSeconds))
        << program.dump();
    const std::string store = home + "/Library/com.kesora.tervio/database/data.sdb";
    const auto shown =
        runCommand("sqlite3 " + shellQuoted(store) +
                   " 'SELECT COUNT(*), SUM(show_on_map) FROM t_item WHERE type = 4'");
    EXPECT_EQ(shown.output, "1|0\n");
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwpStartSeconds), 0) << program.output();
}

// A log replayed as the window's position: the location button starts
// locating and the dashboard shows the replayed speed and altitude; without
// a source the program answers that locating is unavailable.
TEST_F(MainWindowProgram, TheWindowsPositionComesFromAReplayedLog) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    std::string gpx = "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg>\n";
    for (int i = 0; i < 120; ++i)
        gpx += KSFormat("<trkpt lat=\"%.5f\" lon=\"%.5f\"><ele>%.1f</ele>"
                        "<time>2026-06-01T10:%02d:%02dZ</time></trkpt>\n",
                        46.95 + 0.00003 * i, 7.45 + 0.00002 * i, 540 + 0.5 * i, i / 60, i % 60);
    gpx += "</trkseg></trk></gpx>\n";
    const std::string log =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/walk.gpx", gpx);

    for (const bool replayed : {true, false}) {
        SCOPED_TRACE(replayed);
        const std::string home = HostProgram::homeOfNextProgram();
        ASSERT_NO_FATAL_FAILURE(mwpMakeStoreForHome(home));
        {
            // A first run settles the home's settings; the dashboard is
            // switched on after it.
            HostProgram first(HostProgramKind::Program, display_, {}, home);
            ASSERT_TRUE(first.started());
            ASSERT_TRUE(hostWaitUntil(
                [&] { return first.output().find("Item share: ") != std::string::npos; },
                kMwpStartSeconds))
                << first.output();
            first.sendSignal(SIGTERM);
            ASSERT_EQ(first.waitForExit(kMwpStartSeconds), 0) << first.output();
        }
        const std::string settings = mwpSettingsPath(home);
        ASSERT_EQ(
            runCommand("python3 -c " +
                       shellQuoted("import json, sys; p = sys.argv[1]; d = json.load(open(p)); "
                                   "d['PK_SHOW_DASHBOARD'] = True; "
                                   "d['PK_DASHBOARD_HAS_ALTITUDE'] = True; "
                                   "json.dump(d, open(p, 'w'))") +
                       " " + shellQuoted(settings))
                .status,
            0);
        std::vector<std::string> arguments;
        if (replayed)
            arguments = {"--replay", log, "--speed", "5"};
        HostProgram program(HostProgramKind::Program, display_, arguments, home);
        ASSERT_TRUE(program.started());
        auto window = display_->waitForWindow("Tervio", kMwpStartSeconds);
        ASSERT_TRUE(window) << program.output();
        const std::string button = "text=\"id=1 mode=0\"";
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                const std::string dump = program.dump();
                return dump.find("TRLocationDashBoardView") != std::string::npos &&
                       dump.find(button) != std::string::npos;
            },
            kMwpStartSeconds))
            << program.dump() << mwpSettingsText(home);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto at = mwpMiddleOfViewWithText(program.dump(), button);
        ASSERT_TRUE(at) << program.dump();
        ASSERT_TRUE(display_->pointerAt(*window, at->first, at->second));
        // A click a window busy starting up missed leaves the button as it
        // was; it is clicked again then, a few times at most.
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_EQ(display_->run("xdotool click 1").status, 0);
            if (hostWaitUntil([&] { return program.dump().find(button) == std::string::npos; }, 15))
                break;
        }
        if (replayed) {
            // Speed and altitude of the log, no dashes left on the dashboard.
            EXPECT_TRUE(hostWaitUntil(
                [&] {
                    const std::string dump = program.dump();
                    const size_t board = dump.find("TRLocationDashBoardView");
                    const size_t end = dump.find("TRMainMapHeaderView");
                    return dump.find("text=\"id=1 mode=0\"") == std::string::npos &&
                           board != std::string::npos && end != std::string::npos &&
                           dump.substr(board, end - board).find("text=\"--\"") == std::string::npos;
                },
                kMwpStartSeconds))
                << program.dump();
        } else {
            const std::string unavailable =
                platform::Bundle::main()->localizedStringForKeyValueTable("Locating_Unavailable_TT",
                                                                          "", "");
            EXPECT_TRUE(
                hostWaitUntil([&] { return program.dump().find(unavailable) != std::string::npos; },
                              kMwpStartSeconds))
                << program.dump();
        }
        program.sendSignal(SIGTERM);
        EXPECT_EQ(program.waitForExit(kMwpStartSeconds), 0) << program.output();
    }
}

// The dump line of the on-map button with the id, or "" when it has none.
std::string mwbButtonLine(const std::string& dump, int id) {
    const std::string mark = "text=\"id=" + std::to_string(id) + " mode=";
    const size_t at = dump.find(mark);
    if (at == std::string::npos)
        return "";
    const size_t start = dump.rfind('\n', at) + 1;
    return dump.substr(start, dump.find('\n', at) - start);
}

bool mwbShown(const std::string& dump, int id) {
    const std::string line = mwbButtonLine(dump, id);
    return !line.empty() && line.find(" hidden") == std::string::npos;
}

// The darkest and lightest red in a square of the screenshot around a point.
std::pair<int, int> mwbRedRange(const std::string& png, std::pair<int, int> centre, int half) {
    CommandResult r = runCommand(
        "timeout 10 convert " + shellQuoted(png) + " -crop " +
        KSFormat("%dx%d+%d+%d", 2 * half, 2 * half, centre.first - half, centre.second - half) +
        " -format '%[fx:int(255*minima.r)] %[fx:int(255*maxima.r)]' info:");
    std::istringstream values(r.output);
    int low = -1, high = -1;
    values >> low >> high;
    return {low, high};
}

// The bottom row shows the four buttons' faces with their dark icons where
// the map is plain just above them; a long press on the tools button
// leaves only the show-all button, whose click brings the others back; the
// zoom buttons fade 2 s after each showing.
TEST_F(MainWindowProgram, TheOnMapButtonsStandInTheirSlotsAndCollapseBehindOne) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwpMakeStoreForHome(home));
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwpStartSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(hostWaitUntil([&] { return mwbShown(program.dump(), 3); }, kMwpStartSeconds))
        << program.dump();
    // Shown with the others at the start, gone 2 s later.
    EXPECT_TRUE(hostWaitUntil([&] { return !mwbShown(program.dump(), 6); }, 10)) << program.dump();

    // The zoom buttons' fade reaches the screen some frames after the tree
    // says hidden, later on a busy machine: shoot until the map above every
    // button is plain again.
    std::string shot;
    hostWaitUntil(
        [&] {
            shot = display_->screenshot("main-window-buttons");
            const std::string dump = program.dump();
            for (int id : {5, 1, 2, 3}) {
                auto at = mwpMiddleOfViewWithText(dump, KSFormat("text=\"id=%d mode=", id));
                auto above =
                    at ? display_->pointerAt(*window, at->first, at->second - 70) : std::nullopt;
                if (!above || mwbRedRange(shot, *above, 14).first <= 180)
                    return false;
            }
            return true;
        },
        20);
    for (int id : {5, 1, 2, 3}) {
        SCOPED_TRACE(id);
        auto at = mwpMiddleOfViewWithText(program.dump(), KSFormat("text=\"id=%d mode=", id));
        ASSERT_TRUE(at) << program.dump();
        EXPECT_EQ(at->second, 776 + 30);
        auto face = display_->pointerAt(*window, at->first, at->second - 2);
        auto above = display_->pointerAt(*window, at->first, at->second - 70);
        ASSERT_TRUE(face && above);
        auto [faceLow, faceHigh] = mwbRedRange(shot, *face, 14);
        EXPECT_LT(faceLow, 120);
        EXPECT_GT(faceHigh, 235);
        EXPECT_GT(mwbRedRange(shot, *above, 14).first, 180);
    }

    auto tools = mwpMiddleOfViewWithText(program.dump(), "text=\"id=3 mode=");
    ASSERT_TRUE(tools);
    ASSERT_TRUE(display_->pointerAt(*window, tools->first, tools->second));
    ASSERT_EQ(display_->run("xdotool mousedown 1 sleep 1 mouseup 1").status, 0);
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            const std::string dump = program.dump();
            return mwbShown(dump, 4) && !mwbShown(dump, 1) && !mwbShown(dump, 2) &&
                   !mwbShown(dump, 3) && !mwbShown(dump, 5);
        },
        10))
        << program.dump();

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto showAll = mwpMiddleOfViewWithText(program.dump(), "text=\"id=4 mode=");
    ASSERT_TRUE(showAll);
    ASSERT_TRUE(display_->pointerAt(*window, showAll->first, showAll->second));
    ASSERT_EQ(display_->run("xdotool click 1").status, 0);
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            const std::string dump = program.dump();
            return mwbButtonLine(dump, 4).empty() && mwbShown(dump, 3) && mwbShown(dump, 6);
        },
        10))
        << program.dump();
    EXPECT_TRUE(hostWaitUntil([&] { return !mwbShown(program.dump(), 6); }, 10)) << program.dump();

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwpStartSeconds), 0) << program.output();
}

std::string mwpLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The URL a program printed after "<share> share: ", "" before it has.
std::string mwpShareURL(const std::string& output, const std::string& share) {
    const std::string mark = share + " share: ";
    const size_t at = output.find(mark);
    if (at == std::string::npos)
        return "";
    const size_t end = output.find('\n', at);
    if (end == std::string::npos)
        return "";
    return output.substr(at + mark.size(), end - at - mark.size());
}

int mwpPortOfURL(const std::string& url) {
    const size_t colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

std::string mwpStatusOfGet(const std::string& url) {
    return runCommand("curl -s -o /dev/null --max-time 20 -w '%{http_code}' " + shellQuoted(url))
        .output;
}

// Another program holds the usual ports (80 as root, 8888, 8889): the
// window comes up and stays, both shares take ports the system gives, say
// where and answer there, and no alert says a share failed.
TEST_F(MainWindowProgram, SharesWhoseUsualPortsAreTakenListenElsewhereBesideTheWindow) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::vector<uint16_t> usual = tervio::test::usualSharePorts();
    tervio::test::HeldPorts held(usual);
    for (uint16_t port : usual)
        ASSERT_FALSE(tervio::test::portIsFreeOnLoopback(port)) << port;
    HostProgram program(HostProgramKind::ProgramOnItsOwnPorts, display_, {});
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwpStartSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(
        hostWaitUntil([&] { return program.output().find("Ctrl-C stops") != std::string::npos; },
                      kMwpStartSeconds))
        << program.output();
    const std::string output = program.output();
    const std::string itemURL = mwpShareURL(output, "Item");
    const std::string fileURL = mwpShareURL(output, "File");
    const int itemPort = mwpPortOfURL(itemURL), filePort = mwpPortOfURL(fileURL);
    ASSERT_GT(itemPort, 0) << output;
    ASSERT_GT(filePort, 0) << output;
    EXPECT_NE(itemPort, filePort);
    for (int port : {itemPort, filePort})
        EXPECT_EQ(std::find(usual.begin(), usual.end(), port), usual.end()) << port;
    EXPECT_EQ(mwpStatusOfGet(itemURL), "200") << itemURL;
    EXPECT_EQ(mwpStatusOfGet(fileURL), "200") << fileURL;

    // The window is still there, with no alert over it.
    EXPECT_FALSE(program.waitForExit(1)) << program.output();
    EXPECT_TRUE(display_->waitForWindow("Tervio", 5));
    const std::string failed = "text=\"" + mwpLocalized("Share_Web_Failed_TT") + "\"";
    EXPECT_EQ(program.dump().find(failed), std::string::npos) << program.dump();
    display_->screenshot("main-window-usual-ports-taken");
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwpStartSeconds), 0) << program.output();
}

// A port asked for that another program holds: the item share cannot
// start. The window stays up with the alert naming the port and the log
// line; the file share runs and answers.
TEST_F(MainWindowProgram, AShareThatCannotStartLeavesTheWindowUpWithAnAlert) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const uint16_t taken = 8888;
    tervio::test::HeldPorts held({taken});
    ASSERT_FALSE(tervio::test::portIsFreeOnLoopback(taken));
    HostProgram program(HostProgramKind::Program, display_, {"--port", std::to_string(taken)});
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwpStartSeconds);
    ASSERT_TRUE(window) << program.output();
    const std::string failed = "text=\"" + mwpLocalized("Share_Web_Failed_TT") + "\"";
    ASSERT_TRUE(hostWaitUntil([&] { return program.dump().find(failed) != std::string::npos; },
                              kMwpStartSeconds))
        << program.dump() << program.output();
    const std::string message =
        KSFormat(mwpLocalized("Share_Web_Failed_MSG"), std::to_string(taken));
    EXPECT_NE(program.dump().find("text=\"" + message + "\""), std::string::npos) << program.dump();
    display_->screenshot("main-window-share-not-started");

    const std::string output = program.output();
    EXPECT_NE(output.find("tervio: cannot start the item share"), std::string::npos) << output;
    EXPECT_EQ(mwpShareURL(output, "Item"), "") << output;
    const std::string fileURL = mwpShareURL(output, "File");
    ASSERT_NE(fileURL, "") << output;
    EXPECT_EQ(mwpStatusOfGet(fileURL), "200") << fileURL;
    EXPECT_FALSE(program.waitForExit(1)) << output;
    EXPECT_TRUE(display_->waitForWindow("Tervio", 5));

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwpStartSeconds), 0) << program.output();
    EXPECT_NE(tervio::test::readFile(program.home() + "/Documents/log/errors.log")
                  .find("Can not start HTTP Service on port, error :"),
              std::string::npos);
}

} // namespace
#endif
