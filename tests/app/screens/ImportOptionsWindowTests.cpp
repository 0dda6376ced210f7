// The import option screen live in a window ("tervio-screens --window
// import-options") for a sample shapefile: a click on "Hide" and one on
// Continue hand the chosen visibility to the screen's completion.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "host/window/HostSession.h"
#include "options/import/TRImportOptionViewController.h"
#include "platform/Format.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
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

// The "Hide" row and the Continue button, read from the same screen built
// headless at the window's size.
struct ImportOptionsWindowPoints {
    platform::Point hide;
    platform::Point keyButton;
    bool found = false;
};

platform::Point importOptionsWindowCentre(const platform::View& view) {
    const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

ImportOptionsWindowPoints importOptionsWindowPoints() {
    ImportOptionsWindowPoints result;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("import-options", window, driver);
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto* screen =
            stack ? dynamic_cast<TRImportOptionViewController*>(stack->topViewController().get())
                  : nullptr;
        std::shared_ptr<TRToolView> key;
        if (screen && screen->footerView())
            key = screen->footerView()->toolContainer()->subviewOfIDAs<TRToolView>(
                TRBasicViewController::kKeyToolViewID);
        auto hidePath =
            screen ? screen->indexPathOfCellID(TRImportOptionViewController::kSectionVisibility, 29)
                   : std::nullopt;
        auto hide = hidePath ? screen->tableView()->cellForRowAtIndexPath(*hidePath) : nullptr;
        if (key && hide) {
            result.keyButton = importOptionsWindowCentre(*key);
            result.hide = importOptionsWindowCentre(*hide);
            result.found = true;
        }
        window->setRootViewController(nullptr);
        for (auto v : window->subviews())
            v->removeFromSuperview();
    }
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class ImportOptionsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    static inline HostDisplay* display_ = nullptr;
};

TEST_F(ImportOptionsWindow, HideThenContinueReachTheCompletion) {
    if (runCommand("command -v Xvfb xdotool openbox").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    const ImportOptionsWindowPoints points = importOptionsWindowPoints();
    ASSERT_TRUE(points.found);
    ASSERT_TRUE(display_->isReady()) << "no private display";
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"import-options"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display_->waitForWindow("Tervio - import-options", 60);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + *window).status, 0);
    auto click = [&](const platform::Point& point) {
        return display_
                   ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", *window,
                                  int(point.x), int(point.y)))
                   .status == 0;
    };
    // A click the window took before it was ready is given again.
    bool hidden = false;
    for (int attempt = 0; attempt < 6 && !hidden; ++attempt) {
        ASSERT_TRUE(click(points.hide));
        hidden = hostWaitUntil(
            [&] {
                return program.output().find("import options visibility 0") != std::string::npos;
            },
            10);
    }
    ASSERT_TRUE(hidden) << program.output();
    ASSERT_TRUE(click(points.keyButton));
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return program.output().find("import options: folder 1, visibility 0, cancelled 0") !=
                   std::string::npos;
        },
        30))
        << program.output();
}

#endif

} // namespace
