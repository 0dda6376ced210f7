// An item's tool buttons in the real window: a clicked placemark's overlay
// deletes it after the user confirms, from the screen and from the store.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "model/item/TRUserPlacemark.h"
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

constexpr double kMwtStartSeconds = 60;
constexpr const char* kMwtTitle = "Spring to delete";

// A store with one shown placemark where the equator meets the prime
// meridian, in the middle of the first look at the whole world.
uint64_t mwtMakeStoreForHome(const std::string& home) {
    std::string message;
    EXPECT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    EXPECT_TRUE(service.openStore({}, &message)) << message;
    auto place = std::make_shared<TRUserPlacemark>();
    place->setTitle(kMwtTitle);
    place->setRecordCoordinateRecordType(TRLocationCoordinate{0, 0}, TRCoordinateTypeReal);
    place->setShowOnMap(true);
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(place, 1, e);
    }));
    EXPECT_TRUE(service.stop(10));
    tervio::test::copyTestLibraryTo(home);
    return place->itemID();
}

// How far apart two same-sized parts of a screenshot are (0 same, 1 far):
// the root mean square error of the pin's square against a square beside
// it, in window points from `origin`.
double mwtDifference(const std::string& shot, std::pair<int, int> origin,
                     const std::vector<double>& a, const std::vector<double>& b) {
    auto crop = [&](const std::vector<double>& f) {
        return "\\( " + shellQuoted(shot) + " -crop " + std::to_string(int(f[2])) + "x" +
               std::to_string(int(f[3])) + "+" + std::to_string(origin.first + int(f[0])) + "+" +
               std::to_string(origin.second + int(f[1])) + " +repage \\)";
    };
    const auto r = runCommand("timeout 10 convert " + crop(a) + " " + crop(b) +
                              " -metric RMSE -compare -format '%[distortion]' info: 2>&1");
    try {
        return std::stod(r.output);
    } catch (...) {
        return -1;
    }
}

// The darkest intensity in a part of a screenshot (window points from
// `origin`): low where coloured or dark text is drawn on the light boxes.
int mwtDarkest(const std::string& shot, std::pair<int, int> origin, const std::vector<double>& f) {
    const auto r = runCommand("timeout 10 convert " + shellQuoted(shot) + " -crop " +
                              std::to_string(int(f[2])) + "x" + std::to_string(int(f[3])) + "+" +
                              std::to_string(origin.first + int(f[0])) + "+" +
                              std::to_string(origin.second + int(f[1])) +
                              " -format '%[fx:int(255*minima.intensity)]' info:");
    return r.output.empty() ? 255 : std::stoi(r.output);
}

// A press and a release a tenth of a second apart at the middle of the
// frame, the pointer settled there first.
void mwtClick(HostDisplay& display, const std::string& window, const std::vector<double>& f) {
    const int x = int(f[0] + f[2] / 2), y = int(f[1] + f[3] / 2);
    ASSERT_EQ(display
                  .run("xdotool mousemove --window " + window + " --sync " + std::to_string(x) +
                       " " + std::to_string(y) + " sleep 0.2 mousedown 1 sleep 0.1 mouseup 1")
                  .status,
              0);
}

// Clicks the frame until `done` holds: a click a busy window missed
// changes nothing, so it is made again, a point aside so that the pointer
// moves, a few times at most.
void mwtClickUntil(HostDisplay& display, const std::string& window, const std::vector<double>& f,
                   const std::function<bool()>& done, double seconds) {
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
        auto at = f;
        at[0] += attempt;
        ASSERT_NO_FATAL_FAILURE(mwtClick(display, window, at));
        hostWaitUntil(done, attempt == 2 ? seconds : 15);
    }
}

class MainWindowToolOperations : public tervio::test::MainWindowTest {};

// Click the placemark, its banner's delete, the alert's Delete: the pin's
// pixels give way to the map and its row is gone from the store file.
TEST_F(MainWindowToolOperations, ADeleteConfirmedOnTheOverlayTakesThePlacemarkAway) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    const uint64_t placeID = mwtMakeStoreForHome(home);
    ASSERT_NE(placeID, 0u);
    const std::string store = home + "/Library/com.kesora.tervio/database/data.sdb";
    auto rows = [&] {
        return runCommand(
                   "sqlite3 " + shellQuoted(store) + " " +
                   shellQuoted("SELECT count(*) FROM t_item WHERE id = " + std::to_string(placeID)))
            .output;
    };
    ASSERT_EQ(rows(), "1\n");

    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwtStartSeconds);
    ASSERT_TRUE(window) << program.output();
    auto pin = tervio::test::settledFrame(program, "TRiOSAnnotationView (", kMwtStartSeconds);
    ASSERT_TRUE(pin) << program.dump();
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    // A square of the map beside the pin, clear of it and of the buttons.
    const std::vector<double> beside{(*pin)[0] - (*pin)[2] - 20, (*pin)[1], (*pin)[2], (*pin)[3]};
    std::string shot;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            shot = display_->screenshot("main-window-delete-before");
            return mwtDifference(shot, *origin, *pin, beside) > 0.05;
        },
        20))
        << "the pin never reached the screen";

    // Items are deleted in the editing mode: the tools button's menu turns
    // it on.
    auto tools = tervio::test::lastFrameWithText(program.dump(), "text=\"id=3 ");
    ASSERT_TRUE(tools) << program.dump();
    ASSERT_NO_FATAL_FAILURE(mwtClickUntil(
        *display_, *window, *tools,
        [&] { return program.dump().find("text=\"Edit Items\"") != std::string::npos; },
        kMwtStartSeconds));
    auto editing = tervio::test::settledFrame(program, "text=\"Edit Items\"", kMwtStartSeconds);
    ASSERT_TRUE(editing) << program.dump();
    const auto menuGone = [&] {
        return program.dump().find("text=\"Edit Items\"") == std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(
        mwtClickUntil(*display_, *window, *editing, menuGone, kMwtStartSeconds));
    ASSERT_TRUE(menuGone()) << program.dump();

    ASSERT_NO_FATAL_FAILURE(mwtClickUntil(
        *display_, *window, *pin,
        [&] { return program.dump().find("text=\"Delete\"") != std::string::npos; },
        kMwtStartSeconds));
    const std::string deleteText = "text=\"Delete\"";
    auto tool = tervio::test::settledFrame(program, deleteText, kMwtStartSeconds);
    ASSERT_TRUE(tool) << program.dump();
    // The banner's slide has ended on the screen (it lags the tree on a
    // busy machine) before its button is clicked: the button's title is drawn.
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return mwtDarkest(display_->screenshot("main-window-delete-banner"), *origin, *tool) <
                   180;
        },
        20))
        << program.dump();
    // The question first: nothing is gone before the answer.
    const auto asked = [&] {
        return program.dump().find("text=\"Delete Item\"") != std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(mwtClickUntil(*display_, *window, *tool, asked, kMwtStartSeconds));
    ASSERT_TRUE(asked()) << program.dump() << program.output();
    EXPECT_EQ(rows(), "1\n");
    auto confirm = tervio::test::settledFrame(program, deleteText, kMwtStartSeconds);
    ASSERT_TRUE(confirm) << program.dump();
    ASSERT_NE(*confirm, *tool) << "the alert's button is not the banner's";
    display_->screenshot("main-window-delete-confirm");
    ASSERT_NO_FATAL_FAILURE(mwtClickUntil(
        *display_, *window, *confirm, [&] { return rows() == "0\n"; }, kMwtStartSeconds));
    EXPECT_EQ(rows(), "0\n") << program.output();
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            shot = display_->screenshot("main-window-delete-after");
            const double d = mwtDifference(shot, *origin, *pin, beside);
            return d >= 0 && d < 0.02;
        },
        20))
        << "the pin's pixels stayed: " << mwtDifference(shot, *origin, *pin, beside) << "\n"
        << program.dump();
    EXPECT_EQ(program.dump().find("TRiOSAnnotationView ("), std::string::npos);

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwtStartSeconds), 0) << program.output();
}

} // namespace
#endif
