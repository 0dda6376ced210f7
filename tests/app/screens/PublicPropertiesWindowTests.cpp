// The public custom properties screen live in a window ("tervio-screens
// --window public-properties") on the gallery's own store: Edit, then a
// drag of the first row's grip with the desktop's pointer stores the move.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "detail/properties/TRPublicPropertiesViewController.h"
#include "ui/NavigationController.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

namespace {

// The Edit button, then the first row's grip and the row height while
// editing, read from the same screen built headless at the window's size.
struct PublicPropertiesWindowPoints {
    platform::Point edit;
    platform::Point grip;
    double rowHeight = 0;
    bool found = false;
};

PublicPropertiesWindowPoints publicPropertiesWindowPoints() {
    PublicPropertiesWindowPoints result;
    withGalleryScreen("public-properties", [&](const auto& window, platform::TestDriver& driver) {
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
        if (!edit)
            return;
        result.edit = galleryWindowCentre(*edit);
        screen->didSelectToolView(*edit);
        driver.settle();
        driver.advance(1);
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
        if (cell && cell->reorderControl()) {
            result.grip = galleryWindowCentre(*cell->reorderControl());
            result.rowHeight = cell->bounds().height;
            result.found = true;
        }
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class PublicPropertiesWindow : public GalleryWindowTest<PublicPropertiesWindow> {};

TEST_F(PublicPropertiesWindow, EditThenADragStoresTheMove) {
    const PublicPropertiesWindowPoints points = publicPropertiesWindowPoints();
    ASSERT_TRUE(points.found);
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"public-properties"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "public-properties", window));
    // The rows' editing controls slide in before the grip is taken.
    ASSERT_TRUE(galleryWindowClickUntil(*display_, window, points.edit, [&] {
        return program.output().find("public properties editing") != std::string::npos;
    })) << program.output();
    const auto stored = [&] {
        return program.output().find("public properties stored: ") != std::string::npos;
    };
    // A row that moved is never dragged twice: exactly one move is stored.
    EXPECT_TRUE(
        galleryWindowDragDownUntil(*display_, window, points.grip, points.rowHeight * 2.2, stored))
        << program.output();
    EXPECT_EQ(galleryWindowCount(program.output(), "public properties stored: "), 1u)
        << program.output();
    EXPECT_NE(program.output().find("public properties stored: Depth|Survey date|Site photo|"
                                    "Tree species|Inspected|Plot 2|Plot 10|Permit"),
              std::string::npos)
        << program.output();
}

#endif

} // namespace
