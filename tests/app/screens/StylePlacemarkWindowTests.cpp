// The placemark's style editor live in a window ("tervio-screens --window
// style-placemark"): a click on the icon-scale row opens its input, three
// clicks on its plus button and Save store the new scale, and the preview
// back on the editor draws the icon at that scale.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "detail/input/TRInputRangeViewController.h"
#include "style/editor/TRItemStyleViewController.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

namespace {

// The icon-scale row, then the plus button and Save of the input it opens,
// read from the same screens built headless at the window's size.
struct StylePlacemarkWindowPoints {
    platform::Point scaleRow;
    platform::Point increase;
    platform::Point save;
    bool found = false;
};

StylePlacemarkWindowPoints stylePlacemarkWindowPoints() {
    StylePlacemarkWindowPoints result;
    withGalleryScreen("style-placemark", [&](const auto& window, platform::TestDriver& driver) {
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto editor =
            stack ? std::dynamic_pointer_cast<TRItemStyleViewController>(stack->topViewController())
                  : nullptr;
        auto path = editor ? editor->indexPathOfSectionIDAndCellID(TRItemStyleSectionAppearance,
                                                                   TRItemStyleCellIconScale)
                           : std::nullopt;
        auto row = path ? editor->tableView()->cellForRowAtIndexPath(*path) : nullptr;
        if (!row)
            return;
        result.scaleRow = galleryWindowCentre(*row);
        editor->tableViewDidSelectRowAtIndexPath(*editor->tableView(), *path);
        driver.settle();
        driver.advance(1);
        auto input =
            std::dynamic_pointer_cast<TRInputRangeViewController>(stack->topViewController());
        std::shared_ptr<TRToolView> save;
        if (input && input->footerView())
            save = input->footerView()->toolContainer()->subviewOfIDAs<TRToolView>(
                TRBasicViewController::kKeyToolViewID);
        if (save && input->buttonIncrease()) {
            result.increase = galleryWindowCentre(*input->buttonIncrease());
            result.save = galleryWindowCentre(*save);
            result.found = true;
        }
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class StylePlacemarkWindow : public GalleryWindowTest<StylePlacemarkWindow> {};

TEST_F(StylePlacemarkWindow, AScaleChosenInItsInputIsStoredAndDrawnByThePreview) {
    const StylePlacemarkWindowPoints points = stylePlacemarkWindowPoints();
    ASSERT_TRUE(points.found);
    SCOPED_TRACE(KSFormat("row %.0f,%.0f plus %.0f,%.0f save %.0f,%.0f", points.scaleRow.x,
                          points.scaleRow.y, points.increase.x, points.increase.y, points.save.x,
                          points.save.y));
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"style-placemark"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "style-placemark", window));
    auto click = [&](platform::Point at) { return galleryWindowClick(*display_, window, at); };
    auto shown = [&](const std::string& line) {
        return program.output().find(line) != std::string::npos;
    };

    // The input has slid in before its buttons are used. A click the
    // freshly shown window has not taken in yet is given again, as a person
    // would, once nothing came of it for a good while.
    const std::string inputShown = "style shown: TRInputRangeViewController";
    ASSERT_EQ(click(points.scaleRow), 0);
    if (!hostWaitUntil([&] { return shown(inputShown); }, 10))
        ASSERT_EQ(click(points.scaleRow), 0);
    ASSERT_TRUE(hostWaitUntil([&] { return shown(inputShown); }, 30)) << program.output();
    // The pointer stays on the plus button for the second and third click
    // (a synced move onto the spot it is on would wait for ever).
    ASSERT_EQ(click(points.increase), 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(display_->run("xdotool click 1").status, 0);
    ASSERT_EQ(click(points.save), 0);
    // From 1.5 by three steps of 0.1: the store and the preview follow.
    EXPECT_TRUE(hostWaitUntil([&] { return shown("style preview: scale 1.8"); }, 30))
        << program.output();
    EXPECT_TRUE(shown("style preview: scale 1.8 alpha 1.00 label yes stored 1.8"))
        << program.output();
    EXPECT_TRUE(hostWaitUntil([&] { return shown("style shown: TRItemStyleViewController"); }, 30))
        << program.output();
    // For a person to look at: the editor back with the larger icon.
    display_->screenshot("style-placemark-scaled");
}

#endif

} // namespace
