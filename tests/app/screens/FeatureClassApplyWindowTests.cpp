// The feature-class apply screen live in a window ("tervio-screens --window
// featureclass-apply"): a click on Apply applies the class to the sample
// store's two placemarks.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "style/featureclass/TRFeatureClassApplyViewController.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

namespace {

// The Apply button in the window, read from the same screen built headless
// at the window's size.
std::optional<platform::Point> featureClassApplyButton() {
    std::optional<platform::Point> point;
    withGalleryScreen("featureclass-apply", [&](const auto& window, platform::TestDriver&) {
        auto* screen =
            dynamic_cast<TRFeatureClassApplyViewController*>(window->rootViewController().get());
        if (screen && screen->footerView()) {
            auto& tools = static_cast<TRToolViewContainer&>(*screen->footerView()->toolContainer());
            if (auto key = tools.subviewOfID(TRBasicViewController::kKeyToolViewID))
                point = galleryWindowCentre(*key);
        }
    });
    return point;
}

#if TERVIO_HAVE_GTK_HOST

class FeatureClassApplyWindow : public GalleryWindowTest<FeatureClassApplyWindow> {};

TEST_F(FeatureClassApplyWindow, ApplyChangesTheSamplePlacemarks) {
    const std::optional<platform::Point> apply = featureClassApplyButton();
    ASSERT_TRUE(apply);
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"featureclass-apply"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "featureclass-apply", window));
    ASSERT_EQ(galleryWindowClick(*display_, window, *apply), 0);
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.output().find("applied: 2 items changed") != std::string::npos; }, 30))
        << program.output();
}

#endif

} // namespace
