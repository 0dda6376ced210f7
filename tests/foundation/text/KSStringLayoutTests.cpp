/*
 * Checks text measuring against a measurer with fixed metrics, and text drawing by the pixels it
 * leaves in a bitmap. The first test swaps its measurer in through a global setter and passes null
 * at its end. The second draws inside the image callback, where a context is current, then scans
 * the finished image for the ink.
 */
#include <gtest/gtest.h>

#include "foundation/image/KSImageProcess.h"
#include "foundation/text/KSStringLayout.h"

using platform::Font;
using platform::LineBreakMode;

TEST(KSStringLayout, MeasuresWithFixedMetrics) {
    platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
    Font font = Font::systemFont(10); // 6 wide, 12 high a character
    // Width 30 holds five characters of 6, so the seven break at the space: the widest line is 3 *
    // 6 = 18, and two lines are 24 high.
    EXPECT_EQ(KSString::sizeWithFontMaxSizeLineBreakMode("abc def", font, platform::Size{30, 100},
                                                         LineBreakMode::WordWrap),
              (platform::Size{18, 24}));
    // Four characters fit in 24, which gives the three lines "abc", "def" and "gh": 3 * 12 = 36.
    EXPECT_EQ(KSString::heightWithFontConstrainedToWidthLineBreakMode("abc def gh", font, 24,
                                                                      LineBreakMode::WordWrap),
              36);
    // Truncating keeps the text on one line, so the same text and width give 12.
    EXPECT_EQ(KSString::heightWithFontConstrainedToWidthLineBreakMode("abc def gh", font, 24,
                                                                      LineBreakMode::TruncateTail),
              12);
    platform::setTextMeasurerForTesting(nullptr);
}

TEST(KSStringLayout, DrawsIntoTheCurrentContextOnly) {
    // Without a current context nothing happens.
    KSString::drawInRectWithFontLineBreakModeAlignmentColor(
        "x", platform::Rect{0, 0, 10, 10}, Font::systemFont(12), LineBreakMode::WordWrap,
        platform::TextAlignment::Left, std::nullopt);
    auto image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        100, 20, false, 1, [](platform::GraphicsContext&) {
            KSString::drawInRectWithFontLineBreakModeAlignmentColor(
                "Centre", platform::Rect{0, 0, 100, 20}, Font::boldSystemFont(14),
                LineBreakMode::WordWrap, platform::TextAlignment::Center,
                platform::Color{1, 0, 0, 1});
        });
    ASSERT_TRUE(image);
    // Both start outside the image, on the far side, so a picture without ink leaves right below
    // left and fails the ASSERT_GE.
    int left = 100, right = -1;
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 100; ++x)
            if (image->pixelAt(x, y)[3] > 128) {
                left = std::min<int>(left, int(x));
                right = std::max<int>(right, int(x));
                EXPECT_GT(image->pixelAt(x, y)[0], 200);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, 50, 3); // centred
}
