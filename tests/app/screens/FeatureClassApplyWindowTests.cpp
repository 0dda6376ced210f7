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
    // A click the busy window missed changes nothing; it is clicked again
    // then, a few times at most.
    const auto applied = [&] {
        return program.output().find("applied: 2 items changed") != std::string::npos;
    };
    for (int attempt = 0; attempt < 3 && !applied(); ++attempt) {
        // The pointer stands on the button after the first click: a move
        // that waits for motion would wait for ever.
        ASSERT_EQ(attempt == 0
                      ? galleryWindowClick(*display_, window, *apply)
                      : galleryWindowClickAfterPause(*display_, window, *apply, "0.3").status,
                  0);
        hostWaitUntil(applied, 15);
    }
    EXPECT_TRUE(applied()) << program.output();
}

#endif

} // namespace
