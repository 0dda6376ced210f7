// The icon editor live in a window ("tervio-screens --window icon-editor"):
// a drag with the desktop's pointer moves the hot spot, and Save stores it.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "style/icons/TRIconEditViewController.h"
#include "style/icons/TRIconPreviewCellView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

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
    withGalleryScreen("icon-editor", [&](const auto& window, platform::TestDriver&) {
        auto* editor = dynamic_cast<TRIconEditViewController*>(window->rootViewController().get());
        if (editor && editor->footerView()) {
            auto& tools = static_cast<TRToolViewContainer&>(*editor->footerView()->toolContainer());
            const auto& area = *editor->previewCellView()->backgroundDrawView();
            if (auto save = tools.subviewOfID(TRIconEditViewController::kSaveToolViewID)) {
                result.save = galleryWindowCentre(*save);
                result.cross = galleryWindowCentre(area);
                result.found = true;
            }
        }
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class IconEditorWindow : public GalleryWindowTest<IconEditorWindow> {};

TEST_F(IconEditorWindow, ADragThenSaveStoresTheNewHotspot) {
    const IconEditorWindowPoints points = iconEditorWindowPoints();
    ASSERT_TRUE(points.found);
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"icon-editor"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "icon-editor", window));
    const int x = int(points.cross.x), y = int(points.cross.y);
    ASSERT_EQ(
        display_
            ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d mousedown 1", window, x, y))
            .status,
        0);
    // Down and right: the picture follows at half speed, so the crosshair
    // comes to lie left of and above the old hot spot.
    for (int step = 1; step <= 8; ++step)
        display_->run(KSFormat("xdotool mousemove --window %@ --sync %d %d", window, x + 4 * step,
                               y + 4 * step));
    ASSERT_EQ(display_->run("xdotool mouseup 1").status, 0);
    const std::string stored = "stored hotspot: ";
    EXPECT_TRUE(galleryWindowClickUntil(
        *display_, window, points.save,
        [&] { return galleryWindowReported(program.output(), stored).has_value(); }, 3, 15))
        << program.output();
    const std::string out = program.output();
    const std::optional<std::string> reported = galleryWindowReported(out, stored);
    ASSERT_TRUE(reported) << out;
    const std::string line = stored + *reported;
    // The pin was stored with its hot spot at the bottom centre.
    EXPECT_NE(line, "stored hotspot: 0.50 0.00 units 1 1") << out;
    float hx = -1, hy = -1;
    int ux = 0, uy = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "stored hotspot: %f %f units %d %d", &hx, &hy, &ux, &uy), 4)
        << line;
    EXPECT_LT(hx, 0.5f) << line;
    EXPECT_GT(hy, 0.0f) << line;
    EXPECT_EQ(ux, 1);
    EXPECT_EQ(uy, 1);
}

#endif

} // namespace
