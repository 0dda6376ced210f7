#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

struct GallerySnapPoint {
    double x;
    double y;
};

platform::PixelRGBA gallerySnapPixel(const platform::Bitmap& bitmap, GallerySnapPoint p) {
    return platform::pixelAt(bitmap, uint32_t(p.x * TRScreenGallery::kScale),
                             uint32_t(p.y * TRScreenGallery::kScale));
}

// The snap panel pictures show each panel's white body behind its content:
// probed where the content draws nothing (between its last control and its
// lower edge) and in the padding round it; just outside the body its shadow
// (the banner: its rule) is darker than what lies beside the panel. Without
// the panel images in the bundle the contents float on the backdrop.
TEST(ScreenGallerySnap, PanelsDrawTheirBodyBehindTheirContent) {
    struct Case {
        const char* name;
        std::vector<GallerySnapPoint> body;
        GallerySnapPoint edge;    // in the shadow or rule just outside the body
        GallerySnapPoint outside; // beside the panel: backdrop or host screen
    };
    // The window is 390 x 844 with safe areas 47 and 34. Sheet: 360 x 274
    // at (15, 570), content from y 586, its button ending at 800. Banner:
    // 108 high, content 47..103, controls ending at 97. Card: body
    // (51, 354.5) to (339, 502.5), content 358.5..498.5, buttons ending at 490.5.
    const Case cases[] = {
        {"kit-snap-panel-1", {{195, 805}, {195, 830}, {40, 700}}, {195, 580}, {195, 540}},
        {"kit-snap-panel-3", {{195, 25}, {195, 100}}, {195, 107.5}, {195, 115}},
        {"kit-snap-panel-4", {{195, 494}, {195, 500.5}, {53, 430}}, {195, 506}, {195, 540}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = platform::Window::makeWindow(
            platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight},
            TRScreenGallery::kScale);
        platform::TestDriver driver(window);
        ASSERT_TRUE(TRScreenGallery::buildScreen(c.name, window, driver));
        auto bitmap = driver.render();
        ASSERT_TRUE(bitmap);
        for (const auto& point : c.body) {
            SCOPED_TRACE(testing::Message() << "body at " << point.x << ", " << point.y);
            const auto body = gallerySnapPixel(*bitmap, point);
            EXPECT_TRUE(body.r >= 250 && body.g >= 250 && body.b >= 250)
                << int(body.r) << ", " << int(body.g) << ", " << int(body.b);
        }
        const auto edge = gallerySnapPixel(*bitmap, c.edge);
        const auto outside = gallerySnapPixel(*bitmap, c.outside);
        EXPECT_LT(outside.r, 250);
        EXPECT_LT(edge.r + 3, outside.r) << int(edge.r) << " beside " << int(outside.r);
    }
}

} // namespace
