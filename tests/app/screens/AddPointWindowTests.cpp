// The add-point screen live in a window ("tervio-screens --window
// add-point"): a title typed through the desktop's keyboard and a click on
// save reach the screen's delegate.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "host/window/HostSession.h"
#include "location/ui/TRAddPointViewController.h"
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

// The save button's middle in the window, read from the same screen built
// headless at the window's size; whether the title field has the focus.
struct AddPointWindowSave {
    platform::Point save;
    bool titleFocused = false;
    // Stays false when the screen, its footer or the save button is missing; the save point then
    // means nothing and must not be clicked.
    bool found = false;
};

AddPointWindowSave addPointWindowSave() {
    AddPointWindowSave result;
    // Scale 1 keeps a point here equal to a pixel of the real window, so the result can go to
    // xdotool unconverted.
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("add-point", window, driver);
        auto* screen =
            dynamic_cast<TRAddPointViewController*>(window->rootViewController().get());
        if (screen && screen->footerView()) {
            auto& tools = static_cast<TRToolViewContainer&>(*screen->footerView()->toolContainer());
            if (auto save = tools.subviewOfID(TRAddPointViewController::kSaveToolViewID)) {
                const platform::Rect b = save->bounds();
                // The null view asks for window coordinates: a button 44 by 44 with its bounds at
                // 0,0 gives 22,22, moved by where the button lies in the window.
                result.save = save->convertPointToView(
                    platform::Point{b.x + b.width / 2, b.y + b.height / 2}, nullptr);
                result.found = true;
            }
            result.titleFocused = screen->titleCell() && screen->titleCell()->isFirstResponder();
        }
        window->setRootViewController(nullptr);
        // Iterates over a copy, as each removal changes the window's own list of subviews.
        for (auto v : std::vector(window->subviews()))
            v->removeFromSuperview();
    }
    return result;
}

#if TERVIO_HAVE_GTK_HOST

TEST(AddPointWindow, ATypedTitleAndSaveReachTheDelegate) {
    if (runCommand("command -v Xvfb xdotool openbox").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    const AddPointWindowSave points = addPointWindowSave();
    ASSERT_TRUE(points.found);
    // No click goes to the title field below, so the typing depends on this focus.
    EXPECT_TRUE(points.titleFocused);
    HostDisplay display;
    ASSERT_TRUE(display.isReady()) << "no private display";
    // Declared after the display it points to, so it is destroyed first, while the display still
    // exists.
    HostProgram program(HostProgramKind::GalleryScreen, &display, {"add-point"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display.waitForWindow("Tervio - add-point", 60);
    ASSERT_TRUE(window) << program.output();
    // Keys sent without a window id go to the active window, hence the wait for activation before
    // typing.
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + *window).status, 0)
        << program.output();
    // The field has the focus and its text selected: typing replaces it.
    ASSERT_EQ(display.run("xdotool key ctrl+a").status, 0);
    ASSERT_EQ(display.run("xdotool type --delay 100 'Field gate 3'").status, 0);
    // Coordinates count from the window's corner, fractions cut off (300.5 becomes 300); the click
    // follows once the pointer has arrived.
    ASSERT_EQ(display
                  .run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", *window,
                                int(points.save.x), int(points.save.y)))
                  .status,
              0);
    // The program handles the click in its own time, so its output is polled. The prefix and the
    // newline pin the whole title: leftover old text or "Field gate 35" would not match.
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.output().find("saved: Field gate 3\n") != std::string::npos; },
        30))
        << program.output() << " save at " << points.save.x << "," << points.save.y;
}

#endif

} // namespace
