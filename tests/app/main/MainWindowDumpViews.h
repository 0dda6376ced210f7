#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
};

// Every view of the dump in dump order; controller lines are left out.
inline std::vector<DumpView> dumpViewsInWindowPoints(const std::string& dump) {
    std::vector<DumpView> views;
    std::vector<std::pair<double, double>> origins;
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
        double ax = x, ay = y;
        for (const auto& [px, py] : origins) {
            ax += px;
            ay += py;
        }
        origins.push_back({x, y});
        views.push_back({line, ax, ay, w, h});
    }
    return views;
}

// The frame in window points of the last view of the dump whose line holds
// `text` and has a size (alerts and overlays lie over what came before them).
inline std::optional<std::vector<double>> lastFrameWithText(const std::string& dump,
                                                            const std::string& text) {
    std::optional<std::vector<double>> frame;
    for (const auto& v : dumpViewsInWindowPoints(dump))
        if (v.line.find(text) != std::string::npos && v.width > 0 && v.height > 0)
            frame = std::vector<double>{v.x, v.y, v.width, v.height};
    return frame;
}

// That frame once it stood still over `stillDumps` + 1 dumps a fifth of a
// second apart, or nullopt when it never does within `seconds`.
inline std::optional<std::vector<double>>
settledFrame(HostProgram& program, const std::string& text, double seconds, int stillDumps = 2) {
    std::optional<std::vector<double>> last, settled;
    int still = 0;
    hostWaitUntil(
        [&] {
            auto frame = lastFrameWithText(program.dump(), text);
            still = (frame && last && *frame == *last) ? still + 1 : 0;
            last = frame;
            if (still >= stillDumps)
                settled = frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return settled.has_value();
        },
        seconds);
    return settled;
}

} // namespace tervio::test
