// The selected item's overlay in the real window: a click on a placemark
// shows the banner, its close button takes it away again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;

namespace {

constexpr double kMwoStartSeconds = 60;
constexpr const char* kMwoTitle = "Spring at the crossing";

// A store with one placemark where the equator meets the prime meridian,
// in the middle of the first look at the whole world.
void mwoMakeStoreForHome(const std::string& home) {
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    auto place = std::make_shared<TRUserPlacemark>();
    place->setTitle(kMwoTitle);
    place->setRecordCoordinateRecordType(TRLocationCoordinate{0, 0}, TRCoordinateTypeReal);
    place->setShowOnMap(true);
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(place, 1, e);
    }));
    ASSERT_TRUE(service.stop(10));
    tervio::test::copyTestLibraryTo(home);
}

// A store with one saved track without a description along the equator,
// through the middle of the first look at the whole world.
void mwoMakeTrackStoreForHome(const std::string& home, const std::string& title) {
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    TRLocationCoordinate points[] = {{0, -60}, {0, -20}, {0, 20}, {0, 60}};
    float altitudes[] = {400, 410, 420, 430};
    double times[] = {1700000000, 1700003600, 1700007200, 1700010800};
    auto track = std::make_shared<TRUserTrackPath>();
    track->setCoordinateList(std::make_shared<TRCoordinateList>(
        points, TRCoordinateTypeReal, altitudes, times, TRCoordinateListDimension4D,
        TRCoordinateListGeometryLine, 4));
    track->setTitle(title);
    track->setShowOnMap(true);
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(track, 1, e);
    }));
    ASSERT_TRUE(service.stop(10));
    tervio::test::copyTestLibraryTo(home);
}

// The frame in window points of the first view of the tree dump whose line
// holds `text`; frames in the dump are in their parent's coordinates.
std::optional<std::vector<double>>
mwoFrameOfViewWhere(const std::string& dump,
                    const std::function<bool(const std::string&)>& wanted) {
    for (const auto& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (wanted(v.line))
            return std::vector<double>{v.x, v.y, v.width, v.height};
    return std::nullopt;
}

std::optional<std::vector<double>> mwoFrameOfViewWithText(const std::string& dump,
                                                          const std::string& text) {
    return mwoFrameOfViewWhere(
        dump, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The darkest red in a part of a screenshot (window points from `origin`).
int mwoDarkestRed(const std::string& shot, std::pair<int, int> origin,
                  const std::vector<double>& frame, int maxWidth) {
    const auto r = tervio::test::runCommand(
        "timeout 10 convert " + tervio::test::shellQuoted(shot) + " -crop " +
        std::to_string(std::min(maxWidth, int(frame[2]))) + "x" + std::to_string(int(frame[3])) +
        "+" + std::to_string(origin.first + int(frame[0])) + "+" +
        std::to_string(origin.second + int(frame[1])) + " -format '%[fx:int(255*minima.r)]' info:");
    return r.output.empty() ? 255 : std::stoi(r.output);
}

// The frame of the view holding `text` once it has stood still with a size
// over three looks of the program at its tree a fifth of a second apart or
// more (slides and the map's settling have ended), or nullopt when it never
// does within `seconds`. A look the program has not made since the last
// read counts for nothing: a window too busy to look at its tree is not
// one that stands still.
template <typename Program>
std::optional<std::vector<double>> mwoSettledFrame(Program& program, const std::string& text,
                                                   double seconds) {
    std::optional<std::vector<double>> last;
    std::optional<std::filesystem::file_time_type> lastLook;
    int still = 0;
    std::optional<std::vector<double>> settled;
    hostWaitUntil(
        [&] {
            const auto look = program.dumpLookedAt();
            if (look && look != lastLook) {
                lastLook = look;
                auto frame = mwoFrameOfViewWithText(program.dump(), text);
                // A view laid out but not yet grown (a panel still opening)
                // has no size: not settled.
                if (frame && ((*frame)[2] <= 0 || (*frame)[3] <= 0))
                    frame.reset();
                still = (frame && last && *frame == *last) ? still + 1 : 0;
                last = frame;
                if (still >= 2)
                    settled = frame;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return settled.has_value();
        },
        seconds);
    return settled;
}

// Clicks at a window point until `done` holds: a click the busy window
// missed changes nothing, so it is made again, a point aside so that the
// pointer moves, a few times at most; the last waits `seconds`.
void mwoClickUntil(HostDisplay& display, const std::string& window, int x, int y,
                   const std::function<bool()>& done, double seconds) {
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
        ASSERT_TRUE(display.pointerAt(window, x + attempt, y));
        ASSERT_EQ(display.run("xdotool click 1").status, 0);
        hostWaitUntil(done, attempt == 2 ? seconds : 15);
    }
}

// The widest window these cases make (1400 points) fits on the screen:
// the toolkit would shrink a window wider than its screen to the screen's
// width, at a moment of its own after the resize.
class MainWindowOverlay : public tervio::test::MainWindowTest {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(1600, 1024); }
};

// A click on the placemark: its banner, the title across the top (dark
// text on the light box where the map was) and the tool buttons along the
// bottom; the banner's close button takes both away and ends the
// selection.
TEST_F(MainWindowOverlay, AClickedPlacemarkShowsItsBannerUntilClosed) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwoMakeStoreForHome(home));
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwoStartSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(hostWaitUntil(
        [&] { return program.dump().find("TRiOSAnnotationView (") != std::string::npos; },
        kMwoStartSeconds))
        << program.dump();
    // The map settles before it takes clicks.
    auto pin = mwoSettledFrame(program, "TRiOSAnnotationView (", kMwoStartSeconds);
    ASSERT_TRUE(pin) << program.dump();
    const int pinX = int((*pin)[0] + (*pin)[2] / 2), pinY = int((*pin)[1] + (*pin)[3] / 2);
    const std::string titleText = std::string("text=\"") + kMwoTitle + "\"";
    const auto bannerShown = [&] {
        const std::string dump = program.dump();
        return dump.find(titleText) != std::string::npos &&
               dump.find("TRButtonToolView") != std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(
        mwoClickUntil(*display_, *window, int(pinX), int(pinY), bannerShown, kMwoStartSeconds));
    ASSERT_TRUE(bannerShown()) << program.dump();
    // The banner's slide has ended.
    ASSERT_TRUE(mwoSettledFrame(program, titleText, kMwoStartSeconds)) << program.dump();
    const std::string dump = program.dump();
    auto title = mwoFrameOfViewWithText(dump, titleText);
    auto tool = mwoFrameOfViewWithText(dump, "TRButtonToolView (");
    ASSERT_TRUE(title && tool) << dump;
    EXPECT_LT((*title)[1], 120) << dump;
    EXPECT_GT((*tool)[1], 844 - 160) << dump;

    // Dark title text in the title's frame on the screen, once the window
    // has drawn it (the screen lags the tree on a busy machine).
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    auto titleInk = [&](const std::string& shot) {
        return mwoDarkestRed(shot, *origin, *title, 160) < 110;
    };
    std::string shot;
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            shot = display_->screenshot("main-window-overlay-banner");
            return titleInk(shot);
        },
        10))
        << dump;

    // The close button: a plain 48-point button on the top box's edge.
    // The panel's close button: of the buttons of its size (the on-map
    // buttons at the window's side are as large), the one nearest the
    // title's end.
    std::optional<std::vector<double>> close;
    double nearest = 1e9;
    for (const auto& v : tervio::test::dumpViewsInWindowPoints(dump)) {
        const size_t start = v.line.find_first_not_of(' ');
        if (start == std::string::npos || v.line.compare(start, 8, "Button (") != 0 ||
            v.line.find(", 48, 48)") == std::string::npos)
            continue;
        const double distance = std::hypot(v.x - ((*title)[0] + (*title)[2]), v.y - (*title)[1]);
        if (distance < nearest)
            nearest = distance, close = std::vector<double>{v.x, v.y, v.width, v.height};
    }
    ASSERT_TRUE(close) << dump;
    const auto bannerGone = [&] {
        const std::string after = program.dump();
        return after.find(titleText) == std::string::npos &&
               after.find("TRButtonToolView") == std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(mwoClickUntil(*display_, *window, int((*close)[0] + (*close)[2] / 2),
                                          int((*close)[1] + (*close)[3] / 2), bannerGone,
                                          kMwoStartSeconds));
    EXPECT_TRUE(bannerGone()) << program.dump();

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwoStartSeconds), 0) << program.output();
}

// The program started as a tablet: the click shows the panel beside the
// placemark instead, floating clear of the window's bottom; its close
// button takes it away.
TEST_F(MainWindowOverlay, OnATabletThePanelStandsBesideThePlacemark) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwoMakeStoreForHome(home));
    // The device's kind is read once at start; the child takes this
    // process's environment.
    setenv("TERVIO_DEVICE_KIND", "tablet", 1);
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    unsetenv("TERVIO_DEVICE_KIND");
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwoStartSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(hostWaitUntil(
        [&] { return program.dump().find("TRiOSAnnotationView (") != std::string::npos; },
        kMwoStartSeconds))
        << program.dump();
    ASSERT_EQ(display_->run("xdotool windowsize " + *window + " 1000 760").status, 0);
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            auto map = mwoFrameOfViewWithText(program.dump(), "TRMapContainerView (");
            return map && (*map)[2] >= 900;
        },
        kMwoStartSeconds))
        << program.dump();
    auto pin = mwoSettledFrame(program, "TRiOSAnnotationView (", kMwoStartSeconds);
    ASSERT_TRUE(pin) << program.dump();
    const double pinX = (*pin)[0] + (*pin)[2] / 2, pinY = (*pin)[1] + (*pin)[3] / 2;
    const std::string titleText = std::string("text=\"") + kMwoTitle + "\"";
    const auto bannerShown = [&] {
        const std::string dump = program.dump();
        return dump.find(titleText) != std::string::npos &&
               dump.find("TRButtonToolView") != std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(
        mwoClickUntil(*display_, *window, int(pinX), int(pinY), bannerShown, kMwoStartSeconds));
    ASSERT_TRUE(bannerShown()) << program.dump();
    ASSERT_TRUE(mwoSettledFrame(program, titleText, kMwoStartSeconds)) << program.dump();
    const std::string dump = program.dump();
    auto title = mwoFrameOfViewWithText(dump, titleText);
    auto tool = mwoFrameOfViewWithText(dump, "TRButtonToolView (");
    ASSERT_TRUE(title && tool) << dump;
    // Near the placemark, not across the top, and the tools well above the
    // window's bottom edge.
    EXPECT_GT((*title)[0], 100) << dump;
    EXPECT_LT(std::abs((*title)[1] - pinY), 400) << dump;
    EXPECT_LT((*tool)[1] + (*tool)[3], 760 - 60) << dump;
    // The panel has reached the screen (the screen lags the tree on a busy
    // machine) before its button is clicked.
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return mwoDarkestRed(display_->screenshot("main-window-overlay-panel"), *origin, *title,
                                 160) < 110;
        },
        20))
        << dump;

    // The panel's close button: of the buttons of its size (the on-map
    // buttons at the window's side are as large), the one nearest the
    // title's end.
    std::optional<std::vector<double>> close;
    double nearest = 1e9;
    for (const auto& v : tervio::test::dumpViewsInWindowPoints(dump)) {
        const size_t start = v.line.find_first_not_of(' ');
        if (start == std::string::npos || v.line.compare(start, 8, "Button (") != 0 ||
            v.line.find(", 48, 48)") == std::string::npos)
            continue;
        const double distance = std::hypot(v.x - ((*title)[0] + (*title)[2]), v.y - (*title)[1]);
        if (distance < nearest)
            nearest = distance, close = std::vector<double>{v.x, v.y, v.width, v.height};
    }
    ASSERT_TRUE(close) << dump;
    const auto bannerGone = [&] {
        const std::string after = program.dump();
        return after.find(titleText) == std::string::npos &&
               after.find("TRButtonToolView") == std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(mwoClickUntil(*display_, *window, int((*close)[0] + (*close)[2] / 2),
                                          int((*close)[1] + (*close)[3] / 2), bannerGone,
                                          kMwoStartSeconds));
    EXPECT_TRUE(bannerGone()) << program.dump();
    display_->screenshot("main-window-overlay-panel-closed");

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwoStartSeconds), 0) << program.output();
}

// The window resized while an item's overlay is up: the overlay lays out
// for each new size at once, as the map does, its tool bar along the new
// bottom edge inside the window (in the tree and on the screen), its title
// still across the top. `kind` is the device kind the program starts as
// (the phone's banner or the tablet's panel).
void mwoResizeWithOverlayUp(HostDisplay& display, const char* kind) {
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwoMakeStoreForHome(home));
    setenv("TERVIO_DEVICE_KIND", kind, 1);
    HostProgram program(HostProgramKind::Program, &display, {}, home);
    unsetenv("TERVIO_DEVICE_KIND");
    ASSERT_TRUE(program.started());
    auto window = display.waitForWindow("Tervio", kMwoStartSeconds);
    ASSERT_TRUE(window) << program.output();
    // At the screen's corner, so that the widest window stays wholly on
    // the (1600 points wide) screen wherever the window manager first put
    // it.
    ASSERT_EQ(display.run("xdotool windowmove --sync " + *window + " 0 0").status, 0);
    ASSERT_TRUE(hostWaitUntil(
        [&] { return program.dump().find("TRiOSAnnotationView (") != std::string::npos; },
        kMwoStartSeconds))
        << program.dump();
    auto pin = mwoSettledFrame(program, "TRiOSAnnotationView (", kMwoStartSeconds);
    ASSERT_TRUE(pin) << program.dump();
    const std::string titleText = std::string("text=\"") + kMwoTitle + "\"";
    const auto overlayShown = [&] {
        const std::string dump = program.dump();
        return dump.find(titleText) != std::string::npos &&
               dump.find("TRButtonToolView") != std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(mwoClickUntil(display, *window, int((*pin)[0] + (*pin)[2] / 2),
                                          int((*pin)[1] + (*pin)[3] / 2), overlayShown,
                                          kMwoStartSeconds));
    ASSERT_TRUE(overlayShown()) << program.dump();
    ASSERT_TRUE(mwoSettledFrame(program, titleText, kMwoStartSeconds)) << program.dump();

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1400, 500}, Size{1000, 800}}) {
        SCOPED_TRACE(KSFormat("%d x %d", size.width, size.height));
        ASSERT_EQ(display
                      .run(KSFormat("xdotool windowsize --sync %@ %d %d", *window, size.width,
                                    size.height))
                      .status,
                  0);
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                auto map = mwoFrameOfViewWithText(program.dump(), "TRMapContainerView (");
                return map && std::abs((*map)[2] - size.width) <= 1 &&
                       std::abs((*map)[3] - size.height) <= 1;
            },
            kMwoStartSeconds))
            << display.run("xdotool getwindowgeometry " + *window).output << program.dump();
        // Every tool button inside the window, the bar along its bottom
        // edge (the phone's banner) or above it (the tablet's panel).
        auto tool = mwoSettledFrame(program, "TRButtonToolView (", kMwoStartSeconds);
        ASSERT_TRUE(tool) << program.dump();
        const std::string dump = program.dump();
        int tools = 0;
        std::vector<double> lastTool;
        for (const auto& v : tervio::test::dumpViewsInWindowPoints(dump)) {
            if (v.line.find("TRButtonToolView (") == std::string::npos || !v.shown)
                continue;
            ++tools;
            lastTool = {v.x, v.y, v.width, v.height};
            EXPECT_GE(v.x, 0) << v.line << "\n" << dump;
            EXPECT_GE(v.y, 0) << v.line << "\n" << dump;
            EXPECT_LE(v.x + v.width, size.width) << v.line << "\n" << dump;
            EXPECT_LE(v.y + v.height, size.height) << v.line << "\n" << dump;
        }
        ASSERT_GT(tools, 0) << dump;
        if (std::string(kind) == "phone")
            EXPECT_GT((*tool)[1], size.height - 160) << dump;
        auto title = mwoFrameOfViewWithText(dump, titleText);
        ASSERT_TRUE(title) << dump;
        EXPECT_LT((*title)[1] + (*title)[3], size.height) << dump;

        // On the screen: the first and the last tool's icon and name, dark
        // on the light bar, where the tree puts the buttons (the whole
        // window is on the screen), and the title's text as well.
        auto origin = display.pointerAt(*window, 0, 0);
        ASSERT_TRUE(origin);
        std::string shot;
        EXPECT_TRUE(hostWaitUntil(
            [&] {
                shot = display.screenshot(
                    KSFormat("main-window-overlay-resize-%@-%dx%d", kind, size.width, size.height));
                return mwoDarkestRed(shot, *origin, *tool, 160) < 110 &&
                       mwoDarkestRed(shot, *origin, lastTool, 160) < 110 &&
                       mwoDarkestRed(shot, *origin, *title, 160) < 110;
            },
            20))
            << dump;
    }
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwoStartSeconds), 0) << program.output();
}

// A click on a track without a description shows its card with its notes
// row, and the web engine stays unloaded, also on its detail screen: only
// notes to show need a web view, and the first of a run loads the engine,
// the largest library the program uses (seconds on a first card).
TEST_F(MainWindowOverlay, ATracksCardWithoutNotesLeavesTheWebEngineUnloaded) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    const std::string kTitle = "Walk along the equator";
    ASSERT_NO_FATAL_FAILURE(mwoMakeTrackStoreForHome(home, kTitle));
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwoStartSeconds);
    ASSERT_TRUE(window) << program.output();
    auto map = mwoSettledFrame(program, "TRMapContainerView (", kMwoStartSeconds);
    ASSERT_TRUE(map) << program.dump();
    const std::string titleText = "text=\"" + kTitle + "\"";
    const auto cardShown = [&] {
        const std::string dump = program.dump();
        return dump.find(titleText) != std::string::npos &&
               dump.find("TRButtonToolView") != std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(mwoClickUntil(*display_, *window, int((*map)[0] + (*map)[2] / 2),
                                          int((*map)[1] + (*map)[3] / 2), cardShown,
                                          kMwoStartSeconds));
    ASSERT_TRUE(cardShown()) << program.dump();
    auto title = mwoSettledFrame(program, titleText, kMwoStartSeconds);
    ASSERT_TRUE(title) << program.dump();
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return mwoDarkestRed(display_->screenshot("main-window-track-card"), *origin, *title,
                                 160) < 110;
        },
        20))
        << program.dump();
    const std::string dump = program.dump();
    EXPECT_NE(dump.find("TRNotesInfoView ("), std::string::npos) << dump;
    EXPECT_EQ(dump.find("WebView ("), std::string::npos) << dump;

    const auto webEngineMapped = [&] {
        std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
        const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
        EXPECT_NE(mapped.find("libgtk-4.so"), std::string::npos) << mapped;
        return mapped.find("libwebkitgtk-6.0.so") != std::string::npos;
    };
    EXPECT_FALSE(webEngineMapped());

    // Its detail screen, opened from the card's Detail, says it has no
    // description: no web engine either.
    auto detail = tervio::test::settledFrame(program, "text=\"Detail\"", kMwoStartSeconds);
    ASSERT_TRUE(detail) << program.dump();
    const auto detailShown = [&] {
        return program.dump().find("controller: TRDetailInfoViewController") != std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(mwoClickUntil(*display_, *window, int((*detail)[0] + (*detail)[2] / 2),
                                          int((*detail)[1] + (*detail)[3] / 2), detailShown,
                                          kMwoStartSeconds));
    ASSERT_TRUE(mwoSettledFrame(program, "text=\"No Description\"", kMwoStartSeconds))
        << program.dump();
    display_->screenshot("main-window-track-detail");
    EXPECT_EQ(program.dump().find("WebView ("), std::string::npos) << program.dump();
    EXPECT_FALSE(webEngineMapped());

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwoStartSeconds), 0) << program.output();
}

TEST_F(MainWindowOverlay, TheBannerFollowsAResizeWhileUp) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    mwoResizeWithOverlayUp(*display_, "phone");
}

TEST_F(MainWindowOverlay, TheTabletPanelFollowsAResizeWhileUp) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    mwoResizeWithOverlayUp(*display_, "tablet");
}

} // namespace
#endif
