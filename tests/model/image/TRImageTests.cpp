/*
 * Checks an icon image together with its hotspot, the point of the picture that sits on the map
 * coordinate. A hotspot is set per axis as a value with a unit, read back as a fraction of the
 * bitmap, and turned into an offset from the picture's centre. Further tests cover cloning, icons
 * drawn from text with a contrasting halo, and the fallback icons, which come through a
 * replaceable bundle loader. That loader is shared state, so the test that installs one also takes
 * it out again.
 */
#include <gtest/gtest.h>

#include "model/image/TRImage.h"
#include "model/item/TRBundleImages.h"

namespace {

// Width and height count pixels, not points; the scale says how many pixels make up a point.
std::shared_ptr<KSImage> bitmap(uint32_t w, uint32_t h, double scale = 1) {
    return std::make_shared<KSImage>(w, h, scale);
}

// The luminance range (0..1) of the pixels that are mostly covered.
std::pair<double, double> coveredLuminance(const KSImage& image) {
    // The bounds start inverted, so an image without a covered pixel gives {1, 0} and fails the
    // checks on both ends instead of passing by accident.
    double low = 1, high = 0;
    for (uint32_t y = 0; y < image.pixelHeight(); ++y)
        for (uint32_t x = 0; x < image.pixelWidth(); ++x) {
            const uint8_t* p = image.pixelAt(x, y);
            // The limit of 160 is about 0.63 of full alpha. A pixel fully covered by a halo of
            // alpha 0.75 has about 191 and counts, while faint antialiased edges drop out.
            if (p[3] < 160)
                continue;
            // The weights add up to 1, so after the division by 255 pure white gives 1 and pure
            // black 0.
            double l = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255;
            low = std::min(low, l), high = std::max(high, l);
        }
    return {low, high};
}

} // namespace

TEST(TRImage, PixelAndInsetHotspots) {
    TRImage icon(bitmap(40, 20), 0, 0);
    icon.setHotspotX(10);
    icon.setHotspotXUnit(TRImageHotspotUnitPixels);
    icon.setHotspotY(5);
    icon.setHotspotYUnit(TRImageHotspotUnitInsetPixels);
    // Pixels are divided by the bitmap's width: 10 / 40 = 0.25.
    EXPECT_DOUBLE_EQ(icon.hotspotXOfUnitFraction(), 0.25);
    // An inset counts from the opposite edge: 1 - 5 / 20 = 0.75.
    EXPECT_DOUBLE_EQ(icon.hotspotYOfUnitFraction(), 0.75);
    // The x offset is (0.25 - 0.5) * 40 = -10. The y axis has the opposite sign: (0.5 - 0.75) * 20
    // = -5.
    EXPECT_EQ(icon.centerOffset(), (KSGPoint{-10, -5}));

    // Bitmap pixels: a 20 x 10 point image at scale 2 measures the same.
    TRImage scaled(bitmap(40, 20, 2), 0, 0);
    scaled.setHotspotX(10);
    scaled.setHotspotXUnit(TRImageHotspotUnitPixels);
    // Dividing by the width in points instead would give 10 / 20 = 0.5 here.
    EXPECT_DOUBLE_EQ(scaled.hotspotXOfUnitFraction(), 0.25);

    // Value and unit have to change together: 10 pixels become 0.25 and the inset of 5 becomes
    // 0.75. Changing one without the other would move the hotspot.
    icon.updateHotspotToFactionUnit();
    EXPECT_EQ(icon.hotspotXUnit(), TRImageHotspotUnitFraction);
    EXPECT_EQ(icon.hotspotYUnit(), TRImageHotspotUnitFraction);
    EXPECT_FLOAT_EQ(icon.hotspotX(), 0.25f);
    EXPECT_FLOAT_EQ(icon.hotspotY(), 0.75f);
    EXPECT_EQ(icon.centerOffset(), (KSGPoint{-10, -5})); // the same point of the picture
}

TEST(TRImage, UnitsWithoutBitmapOrUnknownGiveTheCentre) {
    // The two pixel units have no bitmap size to divide by, and 0 and 9 are not known units. In
    // each case the axis falls back to 0.5, whatever value was set.
    for (TRImageHotspotUnit unit :
         {TRImageHotspotUnitPixels, TRImageHotspotUnitInsetPixels, 0u, 9u}) {
        TRImage icon;
        icon.setHotspotX(10);
        icon.setHotspotXUnit(unit);
        icon.setHotspotY(5);
        icon.setHotspotYUnit(unit);
        EXPECT_DOUBLE_EQ(icon.hotspotXOfUnitFraction(), 0.5) << unit;
        EXPECT_DOUBLE_EQ(icon.hotspotYOfUnitFraction(), 0.5) << unit;
        EXPECT_EQ(icon.centerOffset(), (KSGPoint{0, 0})) << unit;
    }
    TRImage unknown(bitmap(40, 20), 0, 0);
    unknown.setHotspotXUnit(0);
    unknown.setHotspotY(0.25f);
    // The unknown unit puts x at 0.5 and so at offset 0; y gives (0.5 - 0.25) * 20 = 5.
    EXPECT_EQ(unknown.centerOffset(), (KSGPoint{0, 5})); // x adds nothing, y is a fraction
    TRImage fractions(bitmap(40, 20), 0.3f, 0.6f);
    // Values that are fractions already must come through unchanged.
    fractions.updateHotspotToFactionUnit();
    EXPECT_FLOAT_EQ(fractions.hotspotX(), 0.3f);
    EXPECT_FLOAT_EQ(fractions.hotspotY(), 0.6f);
}

TEST(TRImage, CreationAndClone) {
    EXPECT_FALSE(TRImage::imageOfImage(nullptr));
    auto image = bitmap(8, 8);
    auto icon = TRImage::imageOfImageHotspotFXHotspotFY(image, 0.2f, 0.9f);
    ASSERT_TRUE(icon);
    // A unit other than the fraction is set before cloning, so a clone that reset its units would
    // be noticed.
    icon->setHotspotXUnit(TRImageHotspotUnitPixels);
    auto copy = icon->clone();
    // The comparison is by pointer: the clone shares the bitmap instead of copying its pixels.
    EXPECT_EQ(copy->image(), image);
    EXPECT_FLOAT_EQ(copy->hotspotY(), 0.9f);
    EXPECT_EQ(copy->hotspotXUnit(), TRImageHotspotUnitPixels);
    // Setting image and fractions in one call also resets the units, here from pixels back to
    // fraction. The original keeps its bitmap, so the clone's fields are independent of it.
    copy->setImageHotspotXFractionHotspotYFraction(nullptr, 0.1f, 0.1f);
    EXPECT_EQ(copy->hotspotXUnit(), TRImageHotspotUnitFraction);
    EXPECT_EQ(icon->image(), image);
    // The description prints the raw stored values: hotX stays 0.20 although its unit is now
    // pixels, where it would mean 0.2 / 8 = 0.025 of the width.
    EXPECT_NE(icon->debugDescription().find("size:[8 x 8], scale 1.0,hotX 0.20, hotY 0.90, "
                                            "hotX Unit 2, hotY Unit 1."),
              std::string::npos)
        << icon->debugDescription();
}

TEST(TRImage, TextColoursAndHalo) {
    auto white = TRImage::textColorsOfColor(KSColorWhite);
    // A light text gets a dark grey halo and a dark text a white one; a colour of none is treated
    // like a dark one.
    EXPECT_EQ(white.halo, platform::Color::white(0.2, 0.75));
    EXPECT_EQ(white.text, (platform::Color{1, 1, 1, 1}));
    auto black = TRImage::textColorsOfColor(KSColorBlack);
    EXPECT_EQ(black.halo, platform::Color::white(1.0, 0.75));
    auto none = TRImage::textColorsOfColor(KSColorNone);
    EXPECT_EQ(none.halo, platform::Color::white(1.0, 0.75));
    // The alpha given to KSColorMake counts in percent, so 50 is exactly 0.5.
    EXPECT_EQ(TRImage::textColorsOfColor(KSColorMake(255, 0, 0, 50)).text.alpha, 0.5);
}

TEST(TRImage, TextIconsAreDrawnWithTheirHalo) {
    auto whiteText = TRImage::imageOfTextColorAlphaScale("Camp", KSColorWhite, 1, 1);
    ASSERT_TRUE(whiteText && whiteText->image());
    EXPECT_FLOAT_EQ(whiteText->hotspotX(), 0.5f);
    // White text has to show both extremes, since glyphs without a halo would leave the lowest
    // luminance high.
    auto [low, high] = coveredLuminance(*whiteText->image());
    EXPECT_LT(low, 0.3);  // the dark halo
    EXPECT_GT(high, 0.9); // the white glyphs

    auto blackText = TRImage::imageOfTextColorAlphaScale("Camp", KSColorBlack, 1, 0);
    ASSERT_TRUE(blackText);
    auto [blackLow, blackHigh] = coveredLuminance(*blackText->image());
    EXPECT_LT(blackLow, 0.1);
    EXPECT_GT(blackHigh, 0.9);                                           // the white halo
    EXPECT_EQ(blackText->image()->width(), whiteText->image()->width()); // scale 0 counts as 1

    // A text without glyphs still yields an icon with a bitmap that has some width, not a null
    // image.
    auto empty = TRImage::imageOfTextColorAlphaScale("", KSColorBlack, 1, 1);
    ASSERT_TRUE(empty && empty->image());
    EXPECT_GT(empty->image()->pixelWidth(), 0u);

    auto larger = TRImage::imageOfTextColorAlphaScale("Camp", KSColorBlack, 1, 2);
    // More than 1.5 times the width is asked for instead of exactly double, which leaves room for
    // rounding and for parts that do not grow with the scale.
    EXPECT_GT(larger->image()->width(), blackText->image()->width() * 1.5);
}

TEST(TRImage, FallbackIconsComeFromTheBundleOnce) {
    int asked = 0;
    TRSetBundleImageLoader([&](std::string_view name) -> std::shared_ptr<KSImage> {
        ++asked;
        // Other names get a null image, so an icon asked for under a different name would fail the
        // checks on its image.
        return name == "marker_default" || name == "icon_unknown" ? bitmap(16, 16) : nullptr;
    });
    auto icon = TRImage::defaultIcon();
    ASSERT_TRUE(icon && icon->image());
    EXPECT_EQ(TRImage::defaultIcon(), icon);
    auto empty = TRImage::defaultEmptyIcon();
    ASSERT_TRUE(empty && empty->image());
    EXPECT_EQ(TRImage::defaultEmptyIcon(), empty);
    EXPECT_FLOAT_EQ(empty->hotspotY(), 0.5f);
    // Four calls led to two loads, one for each icon; the repeated calls returned the same
    // objects.
    EXPECT_EQ(asked, 2);
    // The loader refers to asked, a local, and so must not outlive this test body.
    TRSetBundleImageLoader(nullptr);
}
