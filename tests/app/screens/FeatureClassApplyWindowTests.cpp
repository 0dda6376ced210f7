// The feature-class apply screen live in a window ("tervio-screens --window
// featureclass-apply"): a click on Apply applies the class to the sample
// store's two placemarks.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "host/window/HostSession.h"
#include "platform/Format.h"
#include "style/featureclass/TRFeatureClassApplyViewController.h"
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

// The Apply button in the window, read from the same screen built headless
// at the window's size.
std::optional<platform::Point> featureClassApplyButton() {
    std::optional<platform::Point> point;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("featureclass-apply", window, driver);
        auto* screen =
            dynamic_cast<TRFeatureClassApplyViewController*>(window->rootViewController().get());
        if (screen && screen->footerView()) {
            auto& tools = static_cast<TRToolViewContainer&>(*screen->footerView()->toolContainer());
            if (auto key = tools.subviewOfID(TRBasicViewController::kKeyToolViewID)) {
                const platform::Rect r = key->convertRectToView(key->bounds(), nullptr);
                point = platform::Point{r.x + r.width / 2, r.y + r.height / 2};
            }
        }
        window->setRootViewController(nullptr);
        for (auto v : window->subviews())
            v->removeFromSuperview();
    }
    return point;
}

#if TERVIO_HAVE_GTK_HOST

class FeatureClassApplyWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    static inline HostDisplay* display_ = nullptr;
};

TEST_F(FeatureClassApplyWindow, ApplyChangesTheSamplePlacemarks) {
    if (runCommand("command -v Xvfb xdotool openbox").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    const std::optional<platform::Point> apply = featureClassApplyButton();
    ASSERT_TRUE(apply);
    ASSERT_TRUE(display_->isReady()) << "no private display";
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"featureclass-apply"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display_->waitForWindow("Tervio - featureclass-apply", 60);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + *window).status, 0);
    ASSERT_EQ(display_
                  ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", *window,
                                 int(apply->x), int(apply->y)))
                  .status,
              0);
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.output().find("applied: 2 items changed") != std::string::npos; }, 30))
        << program.output();
}

#endif

} // namespace
