// The program's window made larger: the map draws for its new size at once
// (its shapes keep their shape and pass through their own points) and the
// on-map buttons take the larger screen's arrangement.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
#include "support/Screenshots.h"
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

constexpr double kMwzStartSeconds = 60;
constexpr int kMwzWidth = 1000;
constexpr int kMwzHeight = 800;

// A magenta square of ten degrees a side beside the equator (square on the
// map within half a percent), placemarks on two of its corners and two far
// off them, so the first look shows the square whole in the middle of the
// map.
void mwzMakeStoreForHome(const std::string& home) {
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
    for (TRLocationCoordinate at : {TRLocationCoordinate{-6, -8}, TRLocationCoordinate{16, 18},
                                    TRLocationCoordinate{0, 0}, TRLocationCoordinate{10, 10}}) {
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

struct MwzBox {
    int width = 0, height = 0, x = 0, y = 0;
};

// The box around the magenta pixels inside the window's first `width` x
// `height` points below its header (window pixels, one a point); none when
// there are none.
std::optional<MwzBox> mwzSquareBox(const HostDisplay& display, const std::pair<int, int>& origin,
                                   int width, int height, const std::string& name) {
    const std::string shot = display.screenshot(name);
    auto r = runCommand(KSFormat("timeout 20 convert %@ -crop %dx%d+%d+%d +repage -fuzz 20%% "
                                 "-fill black +opaque '#FF00FF' -format '%%@' info:",
                                 shellQuoted(shot), width, height - 80, origin.first,
                                 origin.second + 80));
    MwzBox box;
    if (r.status != 0 ||
        std::sscanf(r.output.c_str(), "%dx%d+%d+%d", &box.width, &box.height, &box.x, &box.y) !=
            4 ||
        box.width == 0 || box.height == 0)
        return std::nullopt;
    box.y += 80;
    return box;
}

// The box once two looks 0.4 s apart agree (the map has come to rest).
std::optional<MwzBox> mwzRestingBox(const HostDisplay& display, const std::pair<int, int>& origin,
                                    int width, int height, const std::string& name) {
    std::optional<MwzBox> last, box;
    hostWaitUntil(
        [&] {
            box = mwzSquareBox(display, origin, width, height, name);
            const bool same = box && last && box->width == last->width &&
                              box->height == last->height && box->x == last->x && box->y == last->y;
            last = box;
            if (!same)
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return same;
        },
        kMwzStartSeconds);
    return box;
}

// The frame in window points of the first view of the dump whose line
// holds `text`.
std::optional<tervio::test::DumpView> mwzView(const std::string& dump, const std::string& text) {
    for (const auto& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (v.line.find(text) != std::string::npos)
            return v;
    return std::nullopt;
}

class MainWindowResize : public tervio::test::MainWindowTest {};

// The window grows to 1000 x 800 with nothing else done: the square stays a
// square whose corners lie where the placemarks' map puts them, and the
// buttons stand in the larger screen's column at the right edge, the zoom
// buttons at the left.
TEST_F(MainWindowResize, TheMapAndItsButtonsFollowTheNewSizeAtOnce) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwzMakeStoreForHome(home));
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwzStartSeconds);
    ASSERT_TRUE(window) << program.output();
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    const auto before = mwzRestingBox(*display_, *origin, 390, 844, "main-window-resize-before");
    ASSERT_TRUE(before) << program.dump() << program.output();
    EXPECT_NEAR(double(before->width) / before->height, 1, 0.05);

    ASSERT_EQ(
        display_
            ->run(KSFormat("xdotool windowsize --sync %@ %d %d", *window, kMwzWidth, kMwzHeight))
            .status,
        0);
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            auto map = mwzView(program.dump(), "TRMapContainerView (");
            return map && map->width >= kMwzWidth - 1;
        },
        kMwzStartSeconds))
        << program.dump();
    origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    const auto after =
        mwzRestingBox(*display_, *origin, kMwzWidth, kMwzHeight, "main-window-resize-after");
    ASSERT_TRUE(after) << program.dump();
    tervio::test::keepScreenshot(display_->screenshot("main-window-resize-after"),
                                 "main-window-resize-after.png");
    // Still a square: the map drew again for its new size instead of
    // stretching its old picture sideways.
    EXPECT_NEAR(double(after->width) / after->height, 1, 0.05)
        << after->width << "x" << after->height;
    // And its corners lie where the map puts the placemarks standing on
    // them: the square passes through its own points.
    const std::string dump = program.dump();
    std::vector<std::pair<double, double>> pins;
    for (const auto& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (v.line.find("TRiOSAnnotationView (") != std::string::npos && v.width > 0)
            pins.push_back({v.x + v.width / 2, v.y + v.height / 2});
    const auto pinNear = [&](double x, double y) {
        for (const auto& [px, py] : pins)
            if (std::abs(px - x) <= 6 && std::abs(py - y) <= 6)
                return true;
        return false;
    };
    EXPECT_TRUE(pinNear(after->x, after->y + after->height)) << dump;
    EXPECT_TRUE(pinNear(after->x + after->width, after->y)) << dump;

    // The buttons: the tools button at the bottom of the right-hand column,
    // the layer button above it, the zoom buttons at the left.
    auto tools = mwzView(dump, "text=\"id=3 ");
    auto layer = mwzView(dump, "text=\"id=5 ");
    ASSERT_TRUE(tools && layer) << dump;
    EXPECT_NEAR(tools->x, kMwzWidth - 8 - 64, 1) << dump;
    EXPECT_NEAR(layer->x, kMwzWidth - 8 - 64, 1) << dump;
    EXPECT_LT(layer->y, tools->y) << dump;

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwzStartSeconds), 0) << program.output();
}

} // namespace

#endif
