// The keyboard and the focus on the real program window: letter keys typed
// with xdotool reach the main screen through the window host, and the
// window losing and regaining the focus to a window of the test's own is
// seen by the main screen as leaving and returning to the foreground.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "platform/Bundle.h"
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

constexpr double kMwkStartSeconds = 60;

// A home with a store, run once so that the first start has written its
// settings, then the settings the test names (JSON literals) set in it.
std::string mwkMakeHome(const HostDisplay& display,
                        const std::vector<std::pair<std::string, std::string>>& settings) {
    const std::string home = HostProgram::homeOfNextProgram();
    std::string message;
    EXPECT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    tervio::test::copyTestLibraryTo(home);
    {
        HostProgram first(HostProgramKind::Program, &display, {}, home);
        EXPECT_TRUE(first.started());
        EXPECT_TRUE(
            hostWaitUntil([&] { return first.output().find("Item share: ") != std::string::npos; },
                          kMwkStartSeconds))
            << first.output();
        first.sendSignal(SIGTERM);
        EXPECT_EQ(first.waitForExit(kMwkStartSeconds), 0) << first.output();
    }
    std::string assignments;
    for (const auto& [key, value] : settings)
        assignments += "d['" + key + "'] = json.loads('" + value + "'); ";
    const std::string path =
        home + "/Library/Preferences/" + platform::Bundle::main()->bundleIdentifier() + ".json";
    EXPECT_EQ(runCommand("python3 -c " +
                         shellQuoted("import json, sys; p = sys.argv[1]; d = json.load(open(p)); " +
                                     assignments + "json.dump(d, open(p, 'w'))") +
                         " " + shellQuoted(path))
                  .status,
              0);
    return home;
}

// A walk north, a point a second with the height rising half a metre each,
// long enough for any test.
std::string mwkWriteWalk(const std::string& home) {
    std::string gpx = "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg>\n";
    for (int i = 0; i < 1200; ++i) {
        char point[200];
        std::snprintf(point, sizeof point,
                      "<trkpt lat=\"%.6f\" lon=\"7.45\"><ele>%.1f</ele>"
                      "<time>2026-06-01T%02d:%02d:%02dZ</time></trkpt>\n",
                      46.95 + 0.00005 * i, 500 + 0.5 * i, 10 + i / 3600, i / 60 % 60, i % 60);
        gpx += point;
    }
    gpx += "</trkseg></trk></gpx>\n";
    return tervio::test::writeFileMakingFolders(home + "/walk.gpx", gpx);
}

std::string mwkText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class MainWindowKeys : public tervio::test::MainWindowTest {
protected:
    // The program on its home, its window up over the main screen.
    void open(const std::string& home, std::vector<std::string> arguments = {}) {
        program = std::make_unique<HostProgram>(HostProgramKind::Program, display_,
                                                std::move(arguments), home);
        ASSERT_TRUE(program->started());
        window = display_->waitForWindow("Tervio", kMwkStartSeconds);
        ASSERT_TRUE(window) << program->output();
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                return program->dump().find("  controller: TRMainViewController \"Map\"\n") !=
                       std::string::npos;
            },
            kMwkStartSeconds))
            << program->dump() << program->output();
    }
    void close() {
        if (other)
            display_->run("xdotool windowkill " + *other);
        program->sendSignal(SIGTERM);
        EXPECT_EQ(program->waitForExit(kMwkStartSeconds), 0) << program->output();
    }
    bool shows(const std::string& text) { return program->dump().find(text) != std::string::npos; }
    // The key typed into the program's window. Only a step that failed
    // (the activation timed out on a busy display, before the key went) is
    // made again.
    void type(const std::string& key) {
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                return display_
                           ->run("xdotool windowactivate --sync " + *window +
                                 " key --clearmodifiers " + key)
                           .status == 0;
            },
            kMwkStartSeconds));
    }

    // The key typed again while a busy window missed it, until `done`: some
    // seconds later, so that neither the pause between commands drops it nor
    // a slow window, still working on the first, gets it twice.
    bool typeUntil(const std::string& key, const std::function<bool()>& done) {
        return hostWaitUntil(
            [&] {
                type(key);
                return hostWaitUntil(done, 5);
            },
            kMwkStartSeconds);
    }
    // The location dashboard's lines of the dump (speed and height).
    std::string board() {
        const std::string dump = program->dump();
        const size_t start = dump.find("TRLocationDashBoardView");
        const size_t end = dump.find("TRMainMapHeaderView");
        if (start == std::string::npos || end == std::string::npos || end < start)
            return "";
        return dump.substr(start, end - start);
    }
    // The walk's next fixes reach the dashboard (a fix each half second,
    // half a metre higher each).
    bool boardMoves() {
        const std::string first = board();
        return hostWaitUntil(
            [&] {
                const std::string now = board();
                return !now.empty() && now != first && now.find("text=\"--\"") == std::string::npos;
            },
            kMwkStartSeconds);
    }
    // No fix reaches the dashboard for four seconds in a row.
    bool boardStandsStill() {
        std::string last = board();
        auto since = std::chrono::steady_clock::now();
        return hostWaitUntil(
            [&] {
                const std::string now = board();
                if (now != last) {
                    last = now;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since > std::chrono::seconds(4);
            },
            kMwkStartSeconds);
    }
    std::string activeWindow() {
        std::string id = display_->run("xdotool getactivewindow").output;
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        return id;
    }
    // The focus to a small window of the test's own (made on first use;
    // it closes itself after a while and with the display).
    void focusOther() {
        if (!other) {
            display_->run("sh -c " + shellQuoted("xmessage -title tervio-keys-other -timeout 600 "
                                                 "other >/dev/null 2>&1 &"));
            other = display_->waitForWindow("tervio-keys-other", kMwkStartSeconds);
            ASSERT_TRUE(other);
        }
        activate(*other);
    }
    void focusProgram() { activate(*window); }
    void activate(const std::string& id) {
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                display_->run("xdotool windowactivate --sync " + id);
                return activeWindow() == id;
            },
            kMwkStartSeconds))
            << activeWindow();
    }
    // The view whose dump line holds `text` clicked, again while a busy
    // window missed it, until `done`.
    bool clickUntil(const std::string& text, const std::function<bool()>& done) {
        return hostWaitUntil(
            [&] {
                auto frame = tervio::test::settledFrame(*program, text, kMwkStartSeconds);
                if (!frame)
                    return false;
                const int x = int((*frame)[0] + (*frame)[2] / 2);
                const int y = int((*frame)[1] + (*frame)[3] / 2);
                display_->run("xdotool windowactivate --sync " + *window + " mousemove --window " +
                              *window + " --sync " + std::to_string(x) + " " + std::to_string(y) +
                              " sleep 0.2 mousedown 1 sleep 0.1 mouseup 1");
                return hostWaitUntil(done, 5);
            },
            kMwkStartSeconds);
    }

    std::unique_ptr<HostProgram> program;
    std::optional<std::string> window;
    std::optional<std::string> other;
};

// On a tablet, where the data screen opens beside the map: "t" is taken as
// T (the no-location alert, locating being off); under the alert S does
// nothing; with the data screen beside the map S makes the screenshot page;
// typed into the data screen's search field it is text and nothing else;
// once Return ends the typing the letters work again.
TEST_F(MainWindowKeys, LettersReachTheMainScreenThroughTheWindow) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    // The device's kind is read once at start; the child takes this
    // process's environment.
    setenv("TERVIO_DEVICE_KIND", "tablet", 1);
    const std::string home = mwkMakeHome(*display_, {{"PK_EXTERNAL_KEYBOATD_SHORTCUT", "true"}});
    open(home);
    unsetenv("TERVIO_DEVICE_KIND");
    if (HasFatalFailure())
        return;
    const std::string noLocation = "text=\"" + mwkText("GPSTrack_Alert_No_Location_TT") + "\"";
    const std::string screenshot = "text=\"" + mwkText("Screenshot_Panel_TT") + "\"";

    ASSERT_TRUE(typeUntil("t", [&] { return shows(noLocation); })) << program->dump();
    // S more than a second after the T was taken: only the alert can keep it
    // out, not the pause between commands.
    const auto alertSeen = std::chrono::steady_clock::now();
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            return std::chrono::steady_clock::now() - alertSeen > std::chrono::milliseconds(1200);
        },
        5));
    ASSERT_NO_FATAL_FAILURE(type("s"));
    ASSERT_TRUE(clickUntil("text=\"OK\"", [&] { return !shows("KSPopAlertView"); }))
        << program->dump();
    EXPECT_FALSE(shows(screenshot)) << "a letter was taken under an alert";

    ASSERT_TRUE(typeUntil("u", [&] { return shows("TRUserItemHeaderView"); })) << program->dump();
    EXPECT_TRUE(shows("  controller: TRMainViewController \"Map\"\n"));
    ASSERT_TRUE(typeUntil("s", [&] { return shows(screenshot); })) << program->dump();
    ASSERT_TRUE(clickUntil("text=\"Cancel\"", [&] { return !shows(screenshot); }))
        << program->dump();

    ASSERT_TRUE(clickUntil("text=\"Search\"", [&] {
        return program->dump().find("TRSearchTextField (4, 2, 264, 32)\n") != std::string::npos;
    })) << program->dump();
    ASSERT_NO_FATAL_FAILURE(type("s"));
    ASSERT_TRUE(hostWaitUntil([&] { return shows("TRSearchTextField (4, 2, 264, 32) text=\"s\""); },
                              kMwkStartSeconds))
        << program->dump();
    EXPECT_FALSE(shows(screenshot)) << "a letter typed into a field was taken";

    // Return ends the search's typing; the letters work again.
    ASSERT_NO_FATAL_FAILURE(type("Return"));
    ASSERT_TRUE(typeUntil("s", [&] { return shows(screenshot); })) << program->dump();
    EXPECT_TRUE(shows("TRSearchTextField (4, 2, 264, 32) text=\"s\"")) << program->dump();
    close();
}

// The focus taken by a window of the test's own and given back, with a
// replayed walk as the position: leaving while T records keeps the fixes
// coming (the dashboard's height goes on rising); T more than a second
// later stops and saves it; leaving then stops the fixes and returning
// starts them again. (Whether a second T at once is dropped depends on how
// long the window takes over the first, so the pause is shown where the
// tests drive the monotonic clock themselves, without a window.)
TEST_F(MainWindowKeys, LeavingTheForegroundKeepsOnlyTheFixesARecordingNeeds) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = mwkMakeHome(*display_, {{"PK_EXTERNAL_KEYBOATD_SHORTCUT", "true"},
                                                     {"PK_SHOW_DASHBOARD", "true"},
                                                     {"PK_DASHBOARD_HAS_ALTITUDE", "true"}});
    const std::string walk = mwkWriteWalk(home);
    const std::string store = home + "/Library/com.kesora.tervio/database/data.sdb";
    auto tracks = [&] {
        return runCommand("sqlite3 " + shellQuoted(store) + " " +
                          shellQuoted("SELECT count(*) FROM t_item WHERE type = 10"))
            .output;
    };
    ASSERT_NO_FATAL_FAILURE(open(home, {"--replay", walk, "--speed", "2"}));
    const std::string locationOff = "text=\"id=1 mode=0\"";
    ASSERT_TRUE(clickUntil(locationOff, [&] { return !shows(locationOff); })) << program->dump();
    ASSERT_TRUE(boardMoves()) << program->dump();

    // One T: a key that toggles the recording is typed once, never again on
    // a guess that it was missed.
    ASSERT_NO_FATAL_FAILURE(type("t"));
    const std::string recording = "text=\"" + mwkText("GPSTrack_Current_Path_Name") + "\"";
    ASSERT_TRUE(hostWaitUntil([&] { return shows(recording); }, kMwkStartSeconds))
        << program->dump();
    // The window took the T before it showed the recording.
    const auto firstT = std::chrono::steady_clock::now();

    ASSERT_NO_FATAL_FAILURE(focusOther());
    EXPECT_TRUE(boardMoves()) << "the recording lost its fixes in the background";
    ASSERT_NO_FATAL_FAILURE(focusProgram());

    // The next T comes 1.2 s after the first was taken at the soonest.
    ASSERT_TRUE(hostWaitUntil(
        [&] { return std::chrono::steady_clock::now() - firstT > std::chrono::milliseconds(1200); },
        5));
    ASSERT_NO_FATAL_FAILURE(type("t"));
    ASSERT_TRUE(hostWaitUntil([&] { return tracks() == "1\n"; }, kMwkStartSeconds))
        << tracks() << program->output();
    ASSERT_TRUE(hostWaitUntil([&] { return !shows(recording); }, kMwkStartSeconds))
        << program->dump();

    ASSERT_NO_FATAL_FAILURE(focusOther());
    EXPECT_TRUE(boardStandsStill()) << "fixes went on in the background";
    ASSERT_NO_FATAL_FAILURE(focusProgram());
    EXPECT_TRUE(boardMoves()) << "the fixes did not come back with the focus";
    EXPECT_EQ(tracks(), "1\n");
    close();
}

} // namespace
#endif
