// The settings screen live in a window ("tervio-screens --window settings"):
// a click on the distance row opens its choice, a click on the second unit
// closes it back to the settings and posts the unit change once.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "host/window/HostSession.h"
#include "platform/Format.h"
#include "settings/TRMiscViewController.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

#if TERVIO_HAVE_GTK_HOST
using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
#endif
using tervio::test::runCommand;

namespace {

// The distance row and the choice's second row, read from the same screens
// built headless at the window's size.
struct SettingsWindowPoints {
    platform::Point distanceRow;
    platform::Point secondChoice;
    bool found = false;
};

platform::Point settingsWindowCentre(const platform::View& view) {
    const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

SettingsWindowPoints settingsWindowPoints() {
    SettingsWindowPoints result;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("settings", window, driver);
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto settings =
            stack ? std::dynamic_pointer_cast<TRMiscViewController>(stack->topViewController())
                  : nullptr;
        auto path =
            settings ? settings->indexPathOfCellID(TRMiscCellIDDistanceFormat) : std::nullopt;
        auto row = path ? settings->tableView()->cellForRowAtIndexPath(*path) : nullptr;
        if (row) {
            result.distanceRow = settingsWindowCentre(*row);
            settings->selectCellID(TRMiscCellIDDistanceFormat);
            driver.advance(1);
            auto choice =
                std::dynamic_pointer_cast<TRInputOptionsViewController>(stack->topViewController());
            auto second =
                choice ? choice->tableView()->cellForRowAtIndexPath(platform::IndexPath{0, 1})
                       : nullptr;
            if (second) {
                result.secondChoice = settingsWindowCentre(*second);
                result.found = true;
            }
        }
        window->setRootViewController(nullptr);
        for (auto v : window->subviews())
            v->removeFromSuperview();
    }
    return result;
}

#if TERVIO_HAVE_GTK_HOST

// One private display for the program's window tests.
class SettingsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    static inline HostDisplay* display_ = nullptr;
};

TEST_F(SettingsWindow, AUnitChosenIsStoredPostedAndShown) {
    if (runCommand("command -v Xvfb xdotool openbox").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    const SettingsWindowPoints points = settingsWindowPoints();
    ASSERT_TRUE(points.found);
    SCOPED_TRACE(KSFormat("row %.0f,%.0f choice %.0f,%.0f", points.distanceRow.x,
                          points.distanceRow.y, points.secondChoice.x, points.secondChoice.y));
    ASSERT_TRUE(display_->isReady()) << "no private display";
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"settings"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display_->waitForWindow("Tervio - settings", 60);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + *window).status, 0);
    auto click = [&](platform::Point at) {
        return display_
            ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", *window, int(at.x),
                           int(at.y)))
            .status;
    };
    auto count = [&](const std::string& line) {
        const std::string out = program.output();
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++n;
        return n;
    };

    ASSERT_EQ(click(points.distanceRow), 0);
    ASSERT_TRUE(hostWaitUntil(
        [&] { return count("settings shown: TRInputOptionsViewController") == 1; }, 60))
        << program.output();
    ASSERT_EQ(click(points.secondChoice), 0);
    EXPECT_TRUE(
        hostWaitUntil([&] { return count("settings shown: TRMiscViewController") >= 1; }, 30))
        << program.output();
    EXPECT_TRUE(
        hostWaitUntil([&] { return count("posted com.kesora.tervio.unitChange") == 1; }, 30))
        << program.output();
}

#endif

} // namespace
