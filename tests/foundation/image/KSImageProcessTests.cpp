/*
 * Draws through KSImageProcess into new bitmaps and inspects single pixels of the result. The
 * drawing function takes a size in points, a scale and a callback; the callback paints into the
 * context it is handed, and the finished image comes back afterwards. Further tests feed images
 * back through drawImageInRect to check colours and orientations, and the last one checks when
 * copies share a bitmap.
 */
#include <gtest/gtest.h>

#include "foundation/image/KSImageProcess.h"
#include "platform/Screen.h"

using platform::Color;
using platform::GraphicsContext;
using platform::Rect;

TEST(KSImageProcess, DrawsInPointsAtTheScale) {
    bool called = false;
    GraphicsContext* current = nullptr;
    // Size times scale gives the bitmap: 10 x 5 points at scale 3 is 30 x 15 pixels.
    auto image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        10, 5, false, 3, [&](GraphicsContext& context) {
            called = true;
            current = GraphicsContext::current();
            EXPECT_EQ(current, &context);
            context.setFillColor(Color{1, 0, 0, 1});
            context.fillRect(Rect{0, 0, 5, 5}); // the left half, in points
            context.setFillColor(Color{0, 0, 1, 0.5});
            context.fillRect(Rect{5, 0, 5, 5});
        });
    ASSERT_TRUE(image);
    EXPECT_TRUE(called);
    // The context is current only while the callback runs and must be gone once the image is
    // returned.
    EXPECT_EQ(GraphicsContext::current(), nullptr);
    EXPECT_EQ(image->pixelWidth(), 30u);
    EXPECT_EQ(image->pixelHeight(), 15u);
    EXPECT_EQ(image->scale(), 3);
    EXPECT_DOUBLE_EQ(image->width(), 10);
    EXPECT_TRUE(image->hasAlphaChannel());
    // The colours meet at 5 points, which is pixel 15 at scale 3. Column 14 is therefore the last
    // red one and column 15 the first blue one.
    const uint8_t* red = image->pixelAt(14, 7);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[2], 0);
    EXPECT_EQ(red[3], 255);
    const uint8_t* blue = image->pixelAt(15, 7); // not premultiplied
    EXPECT_EQ(blue[2], 255);
    // Half of 255 is 127.5, so either rounding is accepted.
    EXPECT_NEAR(blue[3], 128, 1);
}

TEST(KSImageProcess, OpaqueContextsStartBlackAndTransparentOnesClear) {
    // A null callback is allowed and leaves the background as the context starts out.
    auto opaque = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(2, 2, true, 1, nullptr);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->pixelAt(1, 1)[0], 0);
    EXPECT_EQ(opaque->pixelAt(1, 1)[3], 255);
    EXPECT_FALSE(opaque->hasAlphaChannel());
    auto clear = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(2, 2, false, 1, nullptr);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->pixelAt(1, 1)[3], 0);
    // A zero or negative side yields no image.
    EXPECT_FALSE(KSImageProcess::imageOfSizeOpaqueScaleOnDraw(0, 2, false, 1, nullptr));
    EXPECT_FALSE(KSImageProcess::imageOfSizeOpaqueScaleOnDraw(2, -1, false, 1, nullptr));
    // Scale 0: the main screen's.
    auto screen = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(4, 4, false, 0, nullptr);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->scale(), platform::mainScreenScale());
}

TEST(KSImageProcess, ImagesRoundTripThroughBitmaps) {
    KSImage image(3, 1);
    uint8_t* p = image.pixelAt(0, 0);
    p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
    p = image.pixelAt(1, 0);
    // A translucent pixel beside an opaque one shows that drawing keeps colour and alpha separate:
    // red must come back near 255, not halved.
    p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 128;
    auto copy =
        KSImageProcess::imageOfSizeOpaqueScaleOnDraw(3, 1, false, 1, [&](GraphicsContext& context) {
            KSImageProcess::drawImageInRect(context, image, Rect{0, 0, 3, 1});
        });
    ASSERT_TRUE(copy);
    for (uint32_t x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(copy->pixelAt(x, 0)[c], image.pixelAt(x, 0)[c], 2) << x << "," << c;
    EXPECT_FALSE(KSImage(0, 0).bitmap());
}

// A 2 x 1 bitmap (red, blue) stored turned: each orientation shows it
// upright by its own turn.
TEST(KSImageProcess, OrientationsDrawUpright) {
    // The expected size is the one after turning. Quarter turns swap the sides, so the stored 2 x
    // 1 row becomes a 1 x 2 column.
    struct Case {
        int64_t orientation;
        double width, height;
        uint32_t redX, redY; // where the stored first pixel lands, in pixels
    };
    // Right turns the row clockwise, so its left end, the red pixel, lands on top at (0, 0). Left
    // turns it the other way and red lands at the bottom, (0, 1).
    const Case cases[] = {
        {KSImageOrientationUp, 2, 1, 0, 0},           {KSImageOrientationDown, 2, 1, 1, 0},
        {KSImageOrientationUpMirrored, 2, 1, 1, 0},   {KSImageOrientationDownMirrored, 2, 1, 0, 0},
        {KSImageOrientationRight, 1, 2, 0, 0},        {KSImageOrientationLeft, 1, 2, 0, 1},
        {KSImageOrientationLeftMirrored, 1, 2, 0, 0}, {KSImageOrientationRightMirrored, 1, 2, 0, 1},
    };
    for (const Case& c : cases) {
        KSImage image(2, 1, std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255});
        image.setOrientation(c.orientation);
        EXPECT_DOUBLE_EQ(image.width(), c.width) << c.orientation;
        EXPECT_DOUBLE_EQ(image.height(), c.height) << c.orientation;
        auto drawn = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
            image.width(), image.height(), false, 1, [&](GraphicsContext& context) {
                KSImageProcess::drawImageInRect(context, image,
                                                Rect{0, 0, image.width(), image.height()});
            });
        ASSERT_TRUE(drawn);
        // Full red with no blue tells the two stored pixels apart, so a wrong turn that swaps them
        // fails here.
        EXPECT_EQ(drawn->pixelAt(c.redX, c.redY)[0], 255) << c.orientation;
        EXPECT_EQ(drawn->pixelAt(c.redX, c.redY)[2], 0) << c.orientation;
    }
}

TEST(KSImage, CopiesShareTheBitmapAndWritingDropsIt) {
    auto drawn =
        KSImageProcess::imageOfSizeOpaqueScaleOnDraw(2, 2, false, 1, [](GraphicsContext& context) {
            context.setFillColor(Color{0, 1, 0, 1});
            context.fillRect(Rect{0, 0, 2, 2});
        });
    ASSERT_TRUE(drawn);
    auto scaled = drawn->imageWithScaleOrientation(2, KSImageOrientationDown);
    // Changing scale or orientation leaves the pixels alone, so the copy can keep the same bitmap.
    // This is compared before pixelAt is called on the copy.
    EXPECT_EQ(scaled->bitmap(), drawn->bitmap());
    EXPECT_EQ(scaled->scale(), 2);
    // Two pixels at scale 2 make one point; Down is a half turn and does not swap the sides.
    EXPECT_DOUBLE_EQ(scaled->width(), 1);
    EXPECT_EQ(scaled->pixelAt(1, 1)[1], 255);
    // Writing through the copy must first part it from the shared bitmap. Otherwise the green of
    // the drawn image would turn to 0 as well, which the checks below rule out.
    scaled->pixelAt(0, 0)[1] = 0;
    EXPECT_NE(scaled->bitmap(), drawn->bitmap());
    EXPECT_EQ(drawn->pixelAt(0, 0)[1], 255);
    EXPECT_EQ(scaled->pixelAt(0, 0)[1], 0);
}
