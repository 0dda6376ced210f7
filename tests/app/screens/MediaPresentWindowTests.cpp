// The media presentation screen live in a window ("tervio-screens --window
// media-present"): a click on the photo hides the bars, a second brings
// them back, and a click on the location button reaches the screen's
// delegate.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "host/window/HostSession.h"
#include "media/present/TRMediaPresentViewController.h"
#include "platform/Format.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/toolbar/TRToolViewContainer.h"

#if TERVIO_HAVE_GTK_HOST
using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
#endif
using tervio::test::runCommand;

namespace {

// The location button's middle in the window, read from the same screen
// built headless at the window's size.
std::optional<platform::Point> presentWindowLocateButton() {
    std::optional<platform::Point> point;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("media-present", window, driver);
        auto* screen =
            dynamic_cast<TRMediaPresentViewController*>(window->rootViewController().get());
        if (screen && screen->footerView()) {
            auto& tools = static_cast<TRToolViewContainer&>(*screen->footerView()->toolContainer());
            if (auto locate = tools.subviewOfID(TRMediaPresentViewController::kLocateToolViewID)) {
                const platform::Rect b = locate->bounds();
                point = locate->convertPointToView(
                    platform::Point{b.x + b.width / 2, b.y + b.height / 2}, nullptr);
            }
        }
        window->setRootViewController(nullptr);
        for (auto v : window->subviews())
            v->removeFromSuperview();
    }
    return point;
}

#if TERVIO_HAVE_GTK_HOST

TEST(MediaPresentWindow, AClickOnThePhotoBringsTheBarsAndLocateReachesTheDelegate) {
    if (runCommand("command -v Xvfb xdotool openbox").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    const std::optional<platform::Point> locate = presentWindowLocateButton();
    ASSERT_TRUE(locate);
    HostDisplay display;
    ASSERT_TRUE(display.isReady()) << "no private display";
    HostProgram program(HostProgramKind::GalleryScreen, &display, {"media-present"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display.waitForWindow("Tervio - media-present", 60);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + *window).status, 0)
        << program.output();
    const auto click = [&](int x, int y) {
        return display
            .run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", *window, x, y))
            .status;
    };
    // The screen was built on the gallery's test time, whose pending calls
    // (the bars' own hiding) end with it: the bars still show.
    for (int i = 0; i < 2; ++i) {
        // Two places: a move to where the pointer is never ends its wait.
        ASSERT_EQ(
            click(int(TRScreenGallery::kWidth / 2) + 20 * i, int(TRScreenGallery::kHeight / 2)), 0);
        // Longer than a double tap may take.
        ASSERT_EQ(display.run("sleep 0.8").status, 0);
    }
    ASSERT_EQ(click(int(locate->x), int(locate->y)), 0);
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.output().find("located 101\n") != std::string::npos; }, 30))
        << program.output() << " locate at " << locate->x << "," << locate->y;
}

#endif

} // namespace
