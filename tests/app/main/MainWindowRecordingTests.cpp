// A track recorded in the real window from a replayed walk: location turned
// on with its button, recording started from the position marker's overlay,
// stopped from the track's, saved into the store and drawn on the map.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "platform/Bundle.h"
#include "support/StopSignalMask.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::runCommand;
using tervio::test::shellQuoted;

namespace {

constexpr double kMwrecStartSeconds = 60;
// The walk: due north, 15 m every 10 s, replayed ten times faster.
constexpr int kMwrecPoints = 60;
constexpr double kMwrecStepMetres = 15;
// Dumps a fifth of a second apart without a move: no fix for about four
// seconds, while the walk gave one every second.
constexpr int kMwrecWalkEndedDumps = 20;

std::string mwrecMakeHomeWithWalk(const std::string& home) {
    std::string message;
    EXPECT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    tervio::test::copyTestLibraryTo(home);
    const std::string path = home + "/walk.gpx";
    std::ofstream gpx(path);
    gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"tests\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
           "<trk><trkseg>\n";
    for (int i = 0; i < kMwrecPoints; ++i) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.7f\" lon=\"8.5417\"><ele>400</ele>"
                      "<time>2026-05-01T10:%02d:%02dZ</time><hdop>1</hdop></trkpt>\n",
                      47.3769 + i * kMwrecStepMetres / 111195.0, i * 10 / 60, i * 10 % 60);
        gpx << line;
    }
    gpx << "</trkseg></trk></gpx>\n";
    return path;
}

void mwrecClick(HostDisplay& display, const std::string& window, const std::vector<double>& f) {
    const int x = int(f[0] + f[2] / 2), y = int(f[1] + f[3] / 2);
    ASSERT_EQ(display
                  .run("xdotool mousemove --window " + window + " 1 1 mousemove --window " +
                       window + " --sync " + std::to_string(x) + " " + std::to_string(y) +
                       " sleep 0.2 mousedown 1 sleep 0.1 mouseup 1")
                  .status,
              0);
}

// The darkest intensity (0-255) of a part of a screenshot, in window points
// from `origin`.
int mwrecDarkest(const std::string& shot, std::pair<int, int> origin,
                 const std::vector<double>& f) {
    const auto r = runCommand("timeout 10 convert " + shellQuoted(shot) + " -crop " +
                              std::to_string(int(f[2])) + "x" + std::to_string(int(f[3])) + "+" +
                              std::to_string(origin.first + int(f[0])) + "+" +
                              std::to_string(origin.second + int(f[1])) +
                              " -format '%[fx:int(255*minima.intensity)]' info:");
    try {
        return std::stoi(r.output);
    } catch (...) {
        return -1;
    }
}

// The strongest colour (0-255: brightest channel less the darkest) of a
// part of a screenshot: the map, the tip panel and the shadows are grey, the
// track's line is not.
int mwrecMostColoured(const std::string& shot, std::pair<int, int> origin,
                      const std::vector<double>& f) {
    const auto r = runCommand(
        "timeout 10 convert " + shellQuoted(shot) + " -crop " + std::to_string(int(f[2])) + "x" +
        std::to_string(int(f[3])) + "+" + std::to_string(origin.first + int(f[0])) + "+" +
        std::to_string(origin.second + int(f[1])) +
        " +repage -fx 'max(r,max(g,b))-min(r,min(g,b))' -format '%[fx:int(255*maxima)]' info:");
    try {
        return std::stoi(r.output);
    } catch (...) {
        return -1;
    }
}

class MainWindowRecording : public tervio::test::MainWindowTest {};

// Location on, Record on the marker's overlay, Stop on the track's once the
// walk has ended: one track row in the store, and its line drawn from the
// marker (the last point, held in the middle by the map following the
// user) straight down the screen, where the earlier points lie.
TEST_F(MainWindowRecording, ATrackRecordedFromTheOverlayIsSavedAndDrawn) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    const std::string walk = mwrecMakeHomeWithWalk(home);
    const std::string store = home + "/Library/com.kesora.tervio/database/data.sdb";
    auto tracks = [&] {
        return runCommand("sqlite3 " + shellQuoted(store) + " " +
                          shellQuoted("SELECT count(*) FROM t_item WHERE type = 10"))
            .output;
    };

    HostProgram program(HostProgramKind::Program, display_, {"--replay", walk, "--speed", "10"},
                        home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwrecStartSeconds);
    ASSERT_TRUE(window) << program.output();
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);

    auto location = tervio::test::settledFrame(program, "text=\"id=1 ", kMwrecStartSeconds);
    ASSERT_TRUE(location) << program.dump();
    ASSERT_NO_FATAL_FAILURE(mwrecClick(*display_, *window, *location));
    const std::string markerText = "TRiOSCurrentPositionAnnotationView";
    ASSERT_TRUE(hostWaitUntil([&] { return program.dump().find(markerText) != std::string::npos; },
                              kMwrecStartSeconds))
        << program.dump();
    // The marker clicked (again while the first look's zoom still moves
    // it) until its overlay is up; then its Record, once drawn.
    auto shows = [&](const std::string& text) {
        return program.dump().find(text) != std::string::npos;
    };
    // A button of the overlay titled `title`, clicked once the overlay's
    // slide has ended on the screen (it lags the tree on a busy machine):
    // the title's start is drawn dark at the top, where only the light map
    // lies otherwise. The tool bar itself is no proof, as it lies over the
    // on-map buttons. The button's frame is read again just before the click.
    auto clickOnOverlay = [&](const std::string& title, const std::string& button) {
        auto label =
            tervio::test::settledFrame(program, "text=\"" + title + "\"", kMwrecStartSeconds);
        ASSERT_TRUE(label) << program.dump();
        const std::vector<double> start{(*label)[0], (*label)[1], 80, (*label)[3]};
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                return mwrecDarkest(display_->screenshot("main-window-overlay-" + button), *origin,
                                    start) < 120;
            },
            20));
        auto frame =
            tervio::test::settledFrame(program, "text=\"" + button + "\"", kMwrecStartSeconds);
        ASSERT_TRUE(frame) << program.dump();
        mwrecClick(*display_, *window, *frame);
    };
    std::optional<std::vector<double>> marker;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            marker = tervio::test::settledFrame(program, markerText, kMwrecStartSeconds);
            if (!marker)
                return false;
            mwrecClick(*display_, *window, *marker);
            return hostWaitUntil([&] { return shows("text=\"Current position\""); }, 5);
        },
        kMwrecStartSeconds))
        << program.dump();
    ASSERT_NO_FATAL_FAILURE(clickOnOverlay("Current position", "Record"));
    ASSERT_TRUE(hostWaitUntil([&] { return shows("text=\"Current Track\""); }, kMwrecStartSeconds))
        << program.dump();

    // The first point selects the track; its overlay offers Stop.
    auto stop = tervio::test::settledFrame(program, "text=\"Stop\"", kMwrecStartSeconds);
    ASSERT_TRUE(stop) << program.dump();
    marker = tervio::test::settledFrame(program, markerText, kMwrecStartSeconds);
    ASSERT_TRUE(marker) << program.dump();
    // Below the marker's middle (the last point, held there by the map
    // following the user), where the walk's earlier points project, the
    // line is drawn; as far to the side, the map alone.
    double cx = (*marker)[0] + (*marker)[2] / 2, cy = (*marker)[1] + (*marker)[3] / 2;
    // Rows a line's width apart from below the marker down: the line runs
    // through each of them, the round start mark and the selection ring
    // through a few at most; the same rows to the side show the map alone.
    std::string shot;
    auto lineShown = [&](const char* name) {
        shot = display_->screenshot(name);
        for (int down = 20; down <= 80; down += 15) {
            const std::vector<double> below{cx - 3, cy + down, 7, 1};
            const std::vector<double> beside{cx + 57, cy + down, 7, 1};
            if (mwrecMostColoured(shot, *origin, below) < 80 ||
                mwrecMostColoured(shot, *origin, beside) > 40)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(
        hostWaitUntil([&] { return lineShown("main-window-recording"); }, kMwrecStartSeconds))
        << "no line below the marker in " << shot << "\n"
        << program.dump();

    // The walk over: the selection's mark at the track's start stands still
    // for some seconds, while a fix a second moved the map under it. From
    // then on the marker, followed by the map, stays where the track ends.
    ASSERT_TRUE(tervio::test::settledFrame(program, "TRiOSCalloutAnnotationView",
                                           2 * kMwrecStartSeconds, kMwrecWalkEndedDumps, false))
        << program.dump();
    marker = tervio::test::settledFrame(program, markerText, kMwrecStartSeconds);
    ASSERT_TRUE(marker) << program.dump();
    cx = (*marker)[0] + (*marker)[2] / 2;
    cy = (*marker)[1] + (*marker)[3] / 2;
    ASSERT_NO_FATAL_FAILURE(clickOnOverlay("Current Track", "Stop"));
    EXPECT_TRUE(hostWaitUntil([&] { return tracks() == "1\n"; }, kMwrecStartSeconds))
        << program.output();
    // The recording's overlay has gone with the recording.
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.dump().find("text=\"Current Track\"") == std::string::npos; }, 20))
        << program.output() << "\n"
        << program.dump();
    // The saved track stays drawn where its points lie.
    EXPECT_TRUE(hostWaitUntil([&] { return lineShown("main-window-recorded-track"); }, 20))
        << "no line below the marker in " << shot << "\n"
        << program.dump();

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwrecStartSeconds), 0) << program.output();
}

// ---- The end of a session while recording ------------------------------------------------

// One query of a store in the program's home by python's sqlite3 module,
// read-only (a store not made yet is not made by the look); its rows
// printed one a line, nothing when it cannot be read.
std::string mwrecQuery(const std::string& home, const std::string& store, const std::string& sql) {
    return tervio::test::runPython("import sqlite3, sys\n"
                                   "path, sql = sys.stdin.read().split('\\n', 1)\n"
                                   "db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)\n"
                                   "for row in db.execute(sql): print(*row)\n",
                                   home + "/Library/com.kesora.tervio/database/" + store + "\n" +
                                       sql);
}

std::string mwrecTracks(const std::string& home) {
    return mwrecQuery(home, "data.sdb", "SELECT count(*) FROM t_item WHERE type = 10");
}

int mwrecRecoveredPoints(const std::string& home) {
    const std::string count =
        mwrecQuery(home, "track_recovery.sdb", "SELECT count(*) FROM t_track_data");
    return count.empty() ? -1 : std::atoi(count.c_str());
}

std::string mwrecText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A home with the walk, run once so that its first start has written the
// settings, then the keyboard's letters turned on, so T starts and stops a
// recording. Answers the walk's path.
std::string mwrecMakeHomeWithKeys(const HostDisplay& display, const std::string& home) {
    const std::string walk = mwrecMakeHomeWithWalk(home);
    {
        HostProgram first(HostProgramKind::Program, &display, {}, home);
        EXPECT_TRUE(first.started());
        EXPECT_TRUE(
            hostWaitUntil([&] { return first.output().find("Item share: ") != std::string::npos; },
                          kMwrecStartSeconds))
            << first.output();
        first.sendSignal(SIGTERM);
        EXPECT_EQ(first.waitForExit(kMwrecStartSeconds), 0) << first.output();
    }
    const std::string path =
        home + "/Library/Preferences/" + platform::Bundle::main()->bundleIdentifier() + ".json";
    EXPECT_EQ(tervio::test::runPython("import json, sys\n"
                                      "p = sys.stdin.read()\n"
                                      "d = json.load(open(p))\n"
                                      "d['PK_EXTERNAL_KEYBOATD_SHORTCUT'] = True\n"
                                      "json.dump(d, open(p, 'w'))\n"
                                      "print('ok')\n",
                                      path),
              "ok\n");
    return walk;
}

class MainWindowRecordingEnd : public tervio::test::MainWindowTest {
protected:
    void open(const std::string& home, std::vector<std::string> arguments) {
        program = std::make_unique<HostProgram>(HostProgramKind::Program, display_,
                                                std::move(arguments), home);
        ASSERT_TRUE(program->started());
        window = display_->waitForWindow("Tervio", kMwrecStartSeconds);
        ASSERT_TRUE(window) << program->output();
        ASSERT_TRUE(
            hostWaitUntil([&] { return shows("  controller: TRMainViewController \"Map\"\n"); },
                          kMwrecStartSeconds))
            << program->dump() << program->output();
    }
    bool shows(const std::string& text) { return program->dump().find(text) != std::string::npos; }
    // Location on (clicked again while a busy window missed it), then one T:
    // a key that toggles the recording is typed once. Answers once the
    // recovery store holds three points of the replayed walk.
    void startRecording(const std::string& home) {
        const std::string locationOff = "text=\"id=1 mode=0\"";
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                auto frame = tervio::test::settledFrame(*program, locationOff, kMwrecStartSeconds);
                if (!frame)
                    return !shows(locationOff);
                mwrecClick(*display_, *window, *frame);
                return hostWaitUntil([&] { return !shows(locationOff); }, 5);
            },
            kMwrecStartSeconds))
            << program->dump();
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                return display_
                           ->run("xdotool windowactivate --sync " + *window +
                                 " key --clearmodifiers t")
                           .status == 0;
            },
            kMwrecStartSeconds));
        ASSERT_TRUE(
            hostWaitUntil([&] { return mwrecRecoveredPoints(home) >= 3; }, 2 * kMwrecStartSeconds))
            << program->dump() << program->output();
    }

    std::unique_ptr<HostProgram> program;
    std::optional<std::string> window;
};

// Recording from a replayed walk, ended by SIGTERM or SIGINT while the walk
// still plays: every thread blocks both signals, also one a library started
// before main() (JavaScriptCore's once kept them open, and the signal ended
// the program by its default action, status 143, the track unsaved), the
// program ends with status 0, and the track is saved once with the
// recovery store emptied.
TEST_F(MainWindowRecordingEnd, AStopSignalWhileRecordingSavesTheTrack) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    tervio::test::ProgramsStartWithAnEarlyThread early;
    ASSERT_TRUE(early.available()) << "TERVIO_TEST_EARLY_THREAD_LIBRARY";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string home = HostProgram::homeOfNextProgram();
        const std::string walk = mwrecMakeHomeWithKeys(*display_, home);
        ASSERT_NO_FATAL_FAILURE(open(home, {"--replay", walk, "--speed", "10"}));
        ASSERT_NO_FATAL_FAILURE(startRecording(home));
        EXPECT_TRUE(tervio::test::processHasThreadNamed(program->pid(), early.threadName));
        EXPECT_EQ(tervio::test::threadsNotBlockingStopSignals(program->pid()), "waiting 1\n");
        const int recorded = mwrecRecoveredPoints(home);
        program->sendSignal(signal);
        EXPECT_EQ(program->waitForExit(kMwrecStartSeconds), 0) << program->output();
        EXPECT_EQ(mwrecTracks(home), "1\n");
        EXPECT_EQ(mwrecRecoveredPoints(home), 0) << "the track was left in the recovery store";
        // The walk was still playing: the save came before its end.
        EXPECT_LT(recorded, kMwrecPoints);
    }
}

// A recording killed (SIGKILL: nothing of the program runs) leaves its
// points in the recovery store. The next start, without any position
// source, restores the track, saves it and says so; the start after that
// finds nothing to restore and saves nothing again.
TEST_F(MainWindowRecordingEnd, AKilledRecordingIsSavedOnceAtTheNextStart) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    const std::string walk = mwrecMakeHomeWithKeys(*display_, home);
    ASSERT_NO_FATAL_FAILURE(open(home, {"--replay", walk, "--speed", "10"}));
    ASSERT_NO_FATAL_FAILURE(startRecording(home));
    program->sendSignal(SIGKILL);
    EXPECT_EQ(program->waitForExit(kMwrecStartSeconds), -1);
    const int left = mwrecRecoveredPoints(home);
    EXPECT_GE(left, 3);
    EXPECT_EQ(mwrecTracks(home), "0\n");

    const std::string saved = "text=\"" + mwrecText("GPSTrack_Recovered_Saved_TT") + "\"";
    ASSERT_NO_FATAL_FAILURE(open(home, {}));
    EXPECT_TRUE(hostWaitUntil([&] { return mwrecTracks(home) == "1\n"; }, kMwrecStartSeconds))
        << program->output();
    EXPECT_TRUE(hostWaitUntil([&] { return shows(saved); }, kMwrecStartSeconds)) << program->dump();
    EXPECT_EQ(mwrecRecoveredPoints(home), 0);
    program->sendSignal(SIGTERM);
    EXPECT_EQ(program->waitForExit(kMwrecStartSeconds), 0) << program->output();

    ASSERT_NO_FATAL_FAILURE(open(home, {}));
    program->sendSignal(SIGTERM);
    EXPECT_EQ(program->waitForExit(kMwrecStartSeconds), 0) << program->output();
    EXPECT_FALSE(shows(saved));
    EXPECT_EQ(mwrecTracks(home), "1\n");
}

} // namespace
#endif
