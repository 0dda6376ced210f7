// The layers screen live in a window ("tervio-screens --window layers") on
// the gallery's own store: the first row's grip dragged down two rows with
// the desktop's pointer stores the new stacking order.
#include <gtest/gtest.h>

#include <string>

#include "GalleryWindowSupport.h"
#include "browser/layers/TRLayersViewController.h"
#include "ui/NavigationController.h"

using namespace tervio::test;

namespace {

// The first row's grip and the row height, read from the same screen built
// headless at the window's size.
struct LayersWindowPoints {
    platform::Point grip;
    double rowHeight = 0;
    bool found = false;
};

LayersWindowPoints layersWindowPoints() {
    LayersWindowPoints result;
    withGalleryScreen("layers", [&](const auto& window, platform::TestDriver&) {
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto* screen = stack
                           ? dynamic_cast<TRLayersViewController*>(stack->topViewController().get())
                           : nullptr;
        auto cell = screen ? screen->tableView()->cellForRowAtIndexPath({0, 0}) : nullptr;
        if (cell && cell->reorderControl()) {
            result.grip = galleryWindowCentre(*cell->reorderControl());
            result.rowHeight = cell->bounds().height;
            result.found = true;
        }
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class LayersWindow : public GalleryWindowTest<LayersWindow> {};

TEST_F(LayersWindow, ADraggedRowStoresTheNewOrder) {
    const LayersWindowPoints points = layersWindowPoints();
    ASSERT_TRUE(points.found);
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"layers"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "layers", window));
    EXPECT_TRUE(galleryWindowDragDownUntil(
        *display_, window, points.grip, points.rowHeight * 2.2,
        [&] { return program.output().find("layers stored: ") != std::string::npos; }))
        << program.output();
    EXPECT_EQ(galleryWindowCount(program.output(), "layers stored: "), 1u) << program.output();
    EXPECT_NE(program.output().find(
                  "layers stored: Hiking trails|Flood zones 2024|Parcel boundaries|Night lights"),
              std::string::npos)
        << program.output();
}

#endif

} // namespace
