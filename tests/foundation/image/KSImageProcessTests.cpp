#include <gtest/gtest.h>

#include "foundation/image/KSImageProcess.h"
#include "platform/Device.h"

TEST(KSImageProcess, DrawsInPointsAtTheScale) {
    bool called = false;
    auto image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(10, 5, false, 3, [&](cairo_t* cr) {
        called = true;
        cairo_set_source_rgba(cr, 1, 0, 0, 1);
        cairo_rectangle(cr, 0, 0, 5, 5); // the left half, in points
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
        cairo_rectangle(cr, 5, 0, 5, 5);
        cairo_fill(cr);
    });
    ASSERT_TRUE(image);
    EXPECT_TRUE(called);
    EXPECT_EQ(image->pixelWidth(), 30u);
    EXPECT_EQ(image->pixelHeight(), 15u);
    EXPECT_EQ(image->scale(), 3);
    EXPECT_DOUBLE_EQ(image->width(), 10);
    const uint8_t* red = image->pixelAt(14, 7);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[2], 0);
    EXPECT_EQ(red[3], 255);
    const uint8_t* blue = image->pixelAt(15, 7); // not premultiplied
    EXPECT_EQ(blue[2], 255);
    EXPECT_NEAR(blue[3], 128, 1);
}

TEST(KSImageProcess, OpaqueContextsStartBlackAndTransparentOnesClear) {
    auto opaque = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(2, 2, true, 1, nullptr);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->pixelAt(1, 1)[0], 0);
    EXPECT_EQ(opaque->pixelAt(1, 1)[3], 255);
    auto clear = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(2, 2, false, 1, nullptr);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->pixelAt(1, 1)[3], 0);
    EXPECT_FALSE(KSImageProcess::imageOfSizeOpaqueScaleOnDraw(0, 2, false, 1, nullptr));
    EXPECT_FALSE(KSImageProcess::imageOfSizeOpaqueScaleOnDraw(2, -1, false, 1, nullptr));
    // Scale 0: the main screen's.
    auto screen = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(4, 4, false, 0, nullptr);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->scale(), platform::currentDevice().screenScale);
}

TEST(KSImageProcess, ImagesRoundTripThroughSurfaces) {
    KSImage image(3, 1);
    uint8_t* p = image.pixelAt(0, 0);
    p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
    p = image.pixelAt(1, 0);
    p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 128;
    cairo_surface_t* surface = KSImageProcess::createSurfaceFromImage(image);
    ASSERT_TRUE(surface);
    auto copy = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(3, 1, false, 1, [&](cairo_t* cr) {
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
    });
    cairo_surface_destroy(surface);
    ASSERT_TRUE(copy);
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(copy->pixelAt(x, 0)[c], image.pixelAt(x, 0)[c], 2) << x << "," << c;
    EXPECT_FALSE(KSImageProcess::createSurfaceFromImage(KSImage(0, 0)));
}
