#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/window/HostSession.h"
#include "support/TestHome.h"

namespace tervio::test {

// The main-window tests of a suite share one private display (Xvfb and a
// window manager), made before the suite's first test and closed after its
// last.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    static inline HostDisplay* display_ = nullptr;
};

// The test home's store and settings (its Library, prepared by the headless
// service) copied into `home`, for a program started on it.
inline void copyTestLibraryTo(const std::string& home) {
    std::filesystem::create_directories(home);
    std::filesystem::copy(testHome() + "/Library", home + "/Library",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

// One view line of a window program's tree dump, with its frame in window
// points (the dump gives each frame in its parent's coordinates).
struct DumpView {
    std::string line;
    double x, y, width, height;
    // Neither it nor a view holding it is hidden or wholly transparent: a
    // click there can reach it.
    bool shown = true;
};

// Whether a dump line's own view is drawn: not hidden, alpha above zero
// (the marks stand between the frame and the view's text).
inline bool dumpLineShown(const std::string& line) {
    const size_t frameEnd = line.find(')');
    if (frameEnd == std::string::npos)
        return true;
    const size_t textAt = line.find(" text=\"", frameEnd);
    const std::string marks =
        line.substr(frameEnd, textAt == std::string::npos ? std::string::npos : textAt - frameEnd);
    if ((marks + " ").find(" hidden ") != std::string::npos)
        return false;
    const size_t alpha = marks.find(" alpha=");
    return alpha == std::string::npos || std::atof(marks.c_str() + alpha + 7) > 0.01;
}

// Every view of the dump in dump order; controller lines are left out.
inline std::vector<DumpView> dumpViewsInWindowPoints(const std::string& dump) {
    std::vector<DumpView> views;
    std::vector<std::pair<double, double>> origins;
    std::vector<bool> shownAbove;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find(" (");
        if (line.rfind("controller:", 0) == 0 || line.find("controller: ") != std::string::npos ||
            open == std::string::npos)
            continue;
        const size_t depth = line.find_first_not_of(' ') / 2;
        double x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(line.c_str() + open, " (%lf, %lf, %lf, %lf)", &x, &y, &w, &h) != 4)
            continue;
        origins.resize(depth);
        shownAbove.resize(depth);
        double ax = x, ay = y;
        for (const auto& [px, py] : origins) {
            ax += px;
            ay += py;
        }
        origins.push_back({x, y});
        const bool shown = dumpLineShown(line) && (depth == 0 || shownAbove[depth - 1]);
        shownAbove.push_back(shown);
        views.push_back({line, ax, ay, w, h, shown});
    }
    return views;
}

// The frame in window points of the last view of the dump whose line holds
// `text` and has a size (alerts and overlays lie over what came before
// them); one to click is also shown and has its middle inside the window (a
// button still hidden, or still outside while a screen is laid out, takes
// no click).
inline std::optional<std::vector<double>>
lastFrameWithText(const std::string& dump, const std::string& text, bool toClick = true) {
    std::optional<std::vector<double>> frame;
    const std::vector<DumpView> views = dumpViewsInWindowPoints(dump);
    const auto inside = [&](const DumpView& v) {
        if (views.empty())
            return false;
        const DumpView& window = views.front();
        const double x = v.x + v.width / 2, y = v.y + v.height / 2;
        return x >= 0 && y >= 0 && x < window.width && y < window.height;
    };
    for (const auto& v : views)
        if (v.line.find(text) != std::string::npos && v.width > 0 && v.height > 0 &&
            (!toClick || (v.shown && inside(v))))
            frame = std::vector<double>{v.x, v.y, v.width, v.height};
    return frame;
}

// That frame once it stood still over `stillDumps` + 1 looks of the program
// at its tree, read a fifth of a second apart or more (a look the program
// has not made since the last read counts for nothing: a window too busy to
// look is not one that stands still), or nullopt when it never does within
// `seconds`.
inline std::optional<std::vector<double>> settledFrame(HostProgram& program,
                                                       const std::string& text, double seconds,
                                                       int stillDumps = 2, bool toClick = true) {
    std::optional<std::vector<double>> last, settled;
    std::optional<std::filesystem::file_time_type> lastLook;
    int still = 0;
    hostWaitUntil(
        [&] {
            const auto look = program.dumpLookedAt();
            if (look && look != lastLook) {
                lastLook = look;
                auto frame = lastFrameWithText(program.dump(), text, toClick);
                still = (frame && last && *frame == *last) ? still + 1 : 0;
                last = frame;
                if (still >= stillDumps)
                    settled = frame;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return settled.has_value();
        },
        seconds);
    return settled;
}

// Whether the program's dump says a view of its window is moving (a screen
// sliding in or out, a menu fading): the frames it gives are then where the
// views will end, not where they are drawn.
inline bool dumpShowsAnimation(const std::string& dump) {
    return dump.rfind("animations: running\n", 0) == 0 ||
           dump.find("\nanimations: running\n") != std::string::npos;
}

// Whether two pictures hold the same pixels (ImageMagick's count of the
// pixels that differ is 0).
inline bool screenshotsAlike(const std::string& a, const std::string& b) {
    return runCommand("timeout 20 compare -metric AE " + shellQuoted(a) + " " + shellQuoted(b) +
                      " null: 2>/dev/null")
               .status == 0;
}

// A screenshot, kept under `name`, taken once the window stands still: a
// look the program made at its tree after this call found nothing moving,
// and two screenshots in a row show the same pixels. Answers its path, or
// nullopt when the window did not stand still within `seconds`. A test that
// probes pixels right after a push, a pop or a menu takes its picture so.
inline std::optional<std::string> stillScreenshot(const HostDisplay& display, HostProgram& program,
                                                  const std::string& name, double seconds = 30) {
    const auto calledAt = program.dumpLookedAt();
    std::optional<std::string> still;
    hostWaitUntil(
        [&] {
            const auto look = program.dumpLookedAt();
            if (!look || look == calledAt || dumpShowsAnimation(program.dump()))
                return false;
            const std::string before = display.screenshot(name + "-settling");
            const std::string after = display.screenshot(name);
            if (!screenshotsAlike(before, after) || dumpShowsAnimation(program.dump()))
                return false;
            still = after;
            return true;
        },
        seconds);
    return still;
}

} // namespace tervio::test
