// The program in a window keeps where the map looks: a drag shortly before
// a stop signal is still what the next start shows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
using tervio::test::runCommand;
using tervio::test::shellQuoted;

namespace {

constexpr double kMwrStartSeconds = 60;

// A magenta square between two placemarks far apart: the first look takes
// in all three, so the square lies inside the map with its edges shown.
void mwrMakeStoreForHome(const std::string& home) {
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    std::vector<TRLocationCoordinate> ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    auto square = std::make_shared<TRUserPolygon>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, ring.size()));
    square->setFillColor(0x64FF00FF);
    square->setLineColor(0x64FF00FF);
    square->setShowOnMap(true);
    std::vector<std::shared_ptr<TRItem>> items{square};
    for (TRLocationCoordinate at : {TRLocationCoordinate{-6, -8}, TRLocationCoordinate{16, 18}}) {
        auto place = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal,
                                                       TRAnnotationTypeUserPlacemark);
        place->setTitle("corner");
        place->setShowOnMap(true);
        items.push_back(place);
    }
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        for (const auto& item : items)
            if (!dao.addItemToParentOfID(item, 1, e))
                return false;
        return true;
    }));
    ASSERT_TRUE(service.stop(10));
    tervio::test::copyTestLibraryTo(home);
}

// The box around the magenta pixels of the window's map in window pixels
// ("WxH+X+Y"), "" when there are none.
std::string mwrSquareBox(const HostDisplay& display, const std::string& window,
                         const std::pair<int, int>& origin) {
    (void)window;
    const std::string shot = display.screenshot("main-window-region");
    auto r = runCommand(KSFormat("timeout 20 convert %@ -crop 390x700+%d+%d +repage -fuzz 20%% "
                                 "-fill black +opaque '#FF00FF' -format '%%@' info:",
                                 shellQuoted(shot), origin.first, origin.second + 80));
    if (r.status != 0 || r.output.empty() || r.output.rfind("0x0", 0) == 0)
        return "";
    return r.output;
}

// Two boxes a pixel apart at most in every number: the region goes through
// degrees and back between two runs.
bool mwrSameBox(const std::string& a, const std::string& b) {
    int wa = 0, ha = 0, xa = 0, ya = 0, wb = 0, hb = 0, xb = 0, yb = 0;
    if (std::sscanf(a.c_str(), "%dx%d+%d+%d", &wa, &ha, &xa, &ya) != 4 ||
        std::sscanf(b.c_str(), "%dx%d+%d+%d", &wb, &hb, &xb, &yb) != 4)
        return false;
    return std::abs(wa - wb) <= 1 && std::abs(ha - hb) <= 1 && std::abs(xa - xb) <= 1 &&
           std::abs(ya - yb) <= 1;
}

// The box once two looks 0.4 s apart agree (the map has come to rest).
std::string mwrRestingBox(const HostDisplay& display, const std::string& window,
                          const std::pair<int, int>& origin) {
    std::string last;
    std::string box;
    hostWaitUntil(
        [&] {
            box = mwrSquareBox(display, window, origin);
            const bool same = !box.empty() && box == last;
            last = box;
            if (!same)
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return same;
        },
        kMwrStartSeconds);
    return box;
}

// One stroke of the primary button over the map: ten steps of (dx, dy)
// from (x, y), held still before the release so nothing flings on.
void mwrStroke(const HostDisplay& display, const std::string& window, int x, int y, int dx,
               int dy) {
    ASSERT_EQ(
        display
            .run(KSFormat("xdotool mousemove --window %@ --sync %d %d mousedown 1", window, x, y))
            .status,
        0);
    for (int step = 1; step <= 10; ++step)
        display.run(KSFormat("xdotool mousemove --window %@ --sync %d %d", window, x + step * dx,
                             y + step * dy));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(display.run("xdotool mouseup 1").status, 0);
}

class MainWindowRegion : public tervio::test::MainWindowTest {};

// The map dragged and the program stopped 1 s later (before the 2 s of the
// region saving's interval are over): the next start shows the same place.
TEST_F(MainWindowRegion, ARegionDraggedJustBeforeAStopShowsAtTheNextStart) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwrMakeStoreForHome(home));

    std::string dragged;
    {
        HostProgram program(HostProgramKind::Program, display_, {}, home);
        ASSERT_TRUE(program.started());
        auto window = display_->waitForWindow("Tervio", kMwrStartSeconds);
        ASSERT_TRUE(window) << program.output();
        auto origin = display_->pointerAt(*window, 0, 0);
        ASSERT_TRUE(origin);
        const std::string first = mwrRestingBox(*display_, *window, *origin);
        ASSERT_FALSE(first.empty()) << program.dump() << program.output();
        // Out of the start's own saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));

        // Two strokes in a row: the map reports each when it ends, and the
        // second comes within 2 s of the save the first made.
        ASSERT_NO_FATAL_FAILURE(mwrStroke(*display_, *window, 120, 300, 10, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_NO_FATAL_FAILURE(mwrStroke(*display_, *window, 200, 300, 0, 8));
        const auto released = std::chrono::steady_clock::now();
        dragged = mwrRestingBox(*display_, *window, *origin);
        ASSERT_FALSE(dragged.empty());
        EXPECT_FALSE(mwrSameBox(dragged, first)) << "the drag did not move the map";
        // The stop comes 1 s after the drag.
        std::this_thread::sleep_until(released + std::chrono::seconds(1));
        program.sendSignal(SIGTERM);
        ASSERT_EQ(program.waitForExit(kMwrStartSeconds), 0) << program.output();
    }

    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwrStartSeconds);
    ASSERT_TRUE(window) << program.output();
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    std::string shown;
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            shown = mwrSquareBox(*display_, *window, *origin);
            return mwrSameBox(shown, dragged);
        },
        kMwrStartSeconds))
        << "dragged to " << dragged << ", shown at the next start " << shown;
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwrStartSeconds), 0) << program.output();
}

} // namespace

#endif
