// The icon editor live in a window ("tervio-screens --window icon-editor"):
// a drag with the desktop's pointer moves the hot spot, and Save stores it.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "host/window/HostSession.h"
#include "platform/Format.h"
#include "style/icons/TRIconEditViewController.h"
#include "style/icons/TRIconPreviewCellView.h"
#include "support/TestHome.h"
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

// The crosshair centre and the Save button in the window, read from the
// same screen built headless at the window's size.
struct IconEditorWindowPoints {
    platform::Point cross;
    platform::Point save;
    bool found = false;
};

IconEditorWindowPoints iconEditorWindowPoints() {
    IconEditorWindowPoints result;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("icon-editor", window, driver);
        auto* editor =
            dynamic_cast<TRIconEditViewController*>(window->rootViewController().get());
        if (editor && editor->footerView()) {
            auto& tools = static_cast<TRToolViewContainer&>(*editor->footerView()->toolContainer());
            const auto& area = *editor->previewCellView()->backgroundDrawView();
            if (auto save = tools.subviewOfID(TRIconEditViewController::kSaveToolViewID)) {
                const platform::Rect s = save->convertRectToView(save->bounds(), nullptr);
                const platform::Rect a = area.convertRectToView(area.bounds(), nullptr);
                result.save = {s.x + s.width / 2, s.y + s.height / 2};
                result.cross = {a.x + a.width / 2, a.y + a.height / 2};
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
class IconEditorWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    static inline HostDisplay* display_ = nullptr;
};

TEST_F(IconEditorWindow, ADragThenSaveStoresTheNewHotspot) {
    if (runCommand("command -v Xvfb xdotool openbox").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    const IconEditorWindowPoints points = iconEditorWindowPoints();
    ASSERT_TRUE(points.found);
    ASSERT_TRUE(display_->isReady()) << "no private display";
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"icon-editor"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display_->waitForWindow("Tervio - icon-editor", 60);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + *window).status, 0);
    const int x = int(points.cross.x), y = int(points.cross.y);
    ASSERT_EQ(display_->run(KSFormat("xdotool mousemove --window %@ --sync %d %d mousedown 1",
                                     *window, x, y))
                  .status,
              0);
    // Down and right: the picture follows at half speed, so the crosshair
    // comes to lie left of and above the old hot spot.
    for (int step = 1; step <= 8; ++step)
        display_->run(KSFormat("xdotool mousemove --window %@ --sync %d %d", *window,
                               x + 4 * step, y + 4 * step));
    ASSERT_EQ(display_->run("xdotool mouseup 1").status, 0);
    ASSERT_EQ(display_
                  ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", *window,
                                 int(points.save.x), int(points.save.y)))
                  .status,
              0);
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.output().find("stored hotspot: ") != std::string::npos; }, 30))
        << program.output();
    const std::string out = program.output();
    const size_t at = out.find("stored hotspot: ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    // The pin was stored with its hot spot at the bottom centre.
    EXPECT_NE(line, "stored hotspot: 0.50 0.00 units 1 1") << out;
    float hx = -1, hy = -1;
    int ux = 0, uy = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "stored hotspot: %f %f units %d %d", &hx, &hy, &ux, &uy),
              4)
        << line;
    EXPECT_LT(hx, 0.5f) << line;
    EXPECT_GT(hy, 0.0f) << line;
    EXPECT_EQ(ux, 1);
    EXPECT_EQ(uy, 1);
}

#endif

} // namespace
