// The public custom properties screen live in a window ("tervio-screens
// --window public-properties") on the gallery's own store: Edit, then a
// drag of the first row's grip with the desktop's pointer stores the move.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "detail/properties/TRPublicPropertiesViewController.h"
#include "host/window/HostSession.h"
#include "platform/Format.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

#if TERVIO_HAVE_GTK_HOST
using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
#endif
using tervio::test::runCommand;

namespace {

// The Edit button, then the first row's grip and the row height while
// editing, read from the same screen built headless at the window's size.
struct PublicPropertiesWindowPoints {
    platform::Point edit;
    platform::Point grip;
    double rowHeight = 0;
    bool found = false;
};

platform::Point publicPropertiesCentre(const platform::View& view) {
    const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

PublicPropertiesWindowPoints publicPropertiesWindowPoints() {
    PublicPropertiesWindowPoints result;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("public-properties", window, driver);
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto* screen =
            stack
                ? dynamic_cast<TRPublicPropertiesViewController*>(stack->topViewController().get())
                : nullptr;
        std::shared_ptr<TRToolView> edit;
        if (screen && screen->footerView())
            edit = screen->footerView()->toolContainer()->subviewOfIDAs<TRToolView>(
                TRPublicPropertiesViewController::kEditToolViewID);
        if (edit) {
            result.edit = publicPropertiesCentre(*edit);
            screen->didSelectToolView(*edit);
            driver.settle();
            driver.advance(1);
            auto cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
            if (cell && cell->reorderControl()) {
                result.grip = publicPropertiesCentre(*cell->reorderControl());
                result.rowHeight = cell->bounds().height;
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
class PublicPropertiesWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    static inline HostDisplay* display_ = nullptr;
};

TEST_F(PublicPropertiesWindow, EditThenADragStoresTheMove) {
    if (runCommand("command -v Xvfb xdotool openbox").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    const PublicPropertiesWindowPoints points = publicPropertiesWindowPoints();
    ASSERT_TRUE(points.found);
    ASSERT_TRUE(display_->isReady()) << "no private display";
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"public-properties"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display_->waitForWindow("Tervio - public-properties", 60);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + *window).status, 0);
    ASSERT_EQ(display_
                  ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", *window,
                                 int(points.edit.x), int(points.edit.y)))
                  .status,
              0);
    // The rows' editing controls slide in before the grip is taken.
    ASSERT_TRUE(hostWaitUntil(
        [&] { return program.output().find("public properties editing") != std::string::npos; },
        30))
        << program.output();
    const int x = int(points.grip.x), y = int(points.grip.y);
    ASSERT_EQ(
        display_
            ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d mousedown 1", *window, x, y))
            .status,
        0);
    for (int step = 1; step <= 10; ++step)
        display_->run(KSFormat("xdotool mousemove --window %@ --sync %d %d", *window, x,
                               y + int(points.rowHeight * 2.2 * step / 10)));
    ASSERT_EQ(display_->run("xdotool mouseup 1").status, 0);
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.output().find("public properties stored: ") != std::string::npos; },
        30))
        << program.output();
    EXPECT_NE(program.output().find("public properties stored: Depth|Survey date|Site photo|"
                                    "Tree species|Inspected|Plot 2|Plot 10|Permit"),
              std::string::npos)
        << program.output();
}

#endif

} // namespace
