/*
 * Builds the move panel's gallery screen in a window without a desktop, renders it to a bitmap and
 * compares pixels of its two buttons with fixed colours. The buttons are found by walking the same
 * window's view tree, so their live frames decide where the bitmap is read.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/screens/TRScreenGallery.h"
#include "detail/input/TRInputTwoRowView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

// Searches depth first, testing the view itself before its subviews, so the first match wins; null
// means no match in the whole tree.
TRInputTwoRowView* galleryInputTwoRowView(platform::View& view) {
    if (auto* found = dynamic_cast<TRInputTwoRowView*>(&view))
        return found;
    for (const auto& sub : view.subviews())
        if (auto* found = galleryInputTwoRowView(*sub))
            return found;
    return nullptr;
}

// The move panel's picture: Done in its green and Cancel in its dark grey,
// probed inside each button clear of the title.
TEST(ScreenGalleryInputPanels, MovePanelPictureShowsDoneGreenAndCancelGrey) {
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, TRScreenGallery::kScale);
    platform::TestDriver driver(window);
    ASSERT_TRUE(TRScreenGallery::buildScreen("panel-input-move", window, driver));
    auto bitmap = driver.render();
    ASSERT_TRUE(bitmap);
    TRInputTwoRowView* view = galleryInputTwoRowView(*window);
    ASSERT_NE(view, nullptr);
    struct Probe {
        const char* name;
        const platform::View* button;
        int r, g, b;
    };
    for (const Probe& p : {Probe{"Done", view->saveButton().get(), 22, 221, 45},
                           Probe{"Cancel", view->cancelButton().get(), 62, 62, 62}}) {
        SCOPED_TRACE(p.name);
        platform::Rect frame = p.button->convertRectToView(p.button->bounds(), nullptr);
        for (const platform::Point& at :
             {platform::Point{frame.x + 6, frame.y + 6},
              platform::Point{frame.x + frame.width - 6, frame.y + frame.height - 6}}) {
            // Frames are in points and the bitmap in pixels: at scale 2, a button starting at x 20
            // is probed at point 26, pixel 52.
            auto pixel = platform::pixelAt(*bitmap, uint32_t(at.x * TRScreenGallery::kScale),
                                           uint32_t(at.y * TRScreenGallery::kScale));
            // A difference of up to 2 per channel passes.
            EXPECT_NEAR(pixel.r, p.r, 2) << at.x << ", " << at.y;
            EXPECT_NEAR(pixel.g, p.g, 2) << at.x << ", " << at.y;
            EXPECT_NEAR(pixel.b, p.b, 2) << at.x << ", " << at.y;
        }
    }
    window->setRootViewController(nullptr);
}

} // namespace
