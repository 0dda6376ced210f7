/*
 * Checks image drawing, scaling, tinting, labelling and captioning by rendering small images in
 * memory and reading back sizes and single pixels. Sources are mostly plain filled swatches, so
 * the expected value of a pixel follows from its position alone. Where a function may hand back
 * its input, the image pointers are compared, which tests identity and not equal content. Some
 * tests change process-wide state, namely the screen scale, the text measurer and an environment
 * variable, and put it back before later tests run. Results are asserted non-null before the main
 * pixel checks, because a failed draw yields an empty pointer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/image/KSImageNamed.h"
#include "platform/Screen.h"
#include "support/TestHome.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/image/KSImageProcessExtension.h"

using namespace KSImageProcess;
using platform::Color;
using platform::GraphicsContext;

namespace {

const Color kRed{1, 0, 0, 1};

// Width and height are in points, and the bitmap has scale times as many pixels each way: 10 x 8
// at scale 2 is 20 x 16 pixels. The fill covers the whole canvas, so no clear border remains.
ImagePtr swatch(double w, double h, Color color, double scale = 1) {
    return imageOfSizeOpaqueScaleOnDraw(w, h, false, scale, [&](GraphicsContext& context) {
        context.setFillColor(color);
        context.fillRect(platform::Rect{0, 0, w, h});
    });
}

// Compares only red and alpha; green and blue may hold anything. An image without pixels passes
// too, so callers check the size separately.
bool everyPixelIs(const KSImage& image, uint8_t r, uint8_t a) {
    for (uint32_t y = 0; y < image.pixelHeight(); ++y)
        for (uint32_t x = 0; x < image.pixelWidth(); ++x)
            if (image.pixelAt(x, y)[0] != r || image.pixelAt(x, y)[3] != a)
                return false;
    return true;
}

// The swatch functions called under this fixture take no scale argument. With the main screen at
// scale 1, a point is a pixel and the tests can use literal pixel coordinates. The setting is
// global, so the old scale is saved first and restored afterwards.
class ScreenScaleOne : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::mainScreenScale();
        platform::setMainScreenSizeScale(platform::mainScreenSize(), 1);
    }
    void TearDown() override {
        platform::setMainScreenSizeScale(platform::mainScreenSize(), saved_);
    }
    double saved_ = 2;
};

} // namespace

TEST(KSImageProcessExtension, HotspotLabelPositions) {
    struct Case {
        double fx, fy;
        int64_t position;
        KSGPoint point;
    };
    // The label goes on the edge nearest the hotspot's opposite for the vertical cases and on the
    // hotspot's own side for the horizontal ones, and the point is the middle of that edge. For
    // the 30 x 40 icon, fx 0.05 gives the left edge (0, 20) and fy 0.1 gives (15, 40). At 0.05,
    // 0.9 both directions apply and the vertical one wins, giving (15, 0).
    const Case cases[] = {
        {0.05, 0.5, 7, {0, 20}}, {0.5, 0.1, 4, {15, 40}}, {0.05, 0.9, 6, {15, 0}},
        {0.9, 0.5, 5, {30, 20}}, {0.5, 0.5, 6, {15, 0}},  {0.5, 0.15, 4, {15, 40}},
    };
    for (const Case& c : cases) {
        KSGPoint point;
        // Starts at a value no case expects, so a call that leaves the output unwritten fails.
        int64_t position = -1;
        KSTextPositionForIconHotspot(30, 40, c.fx, c.fy, &point, &position);
        EXPECT_EQ(position, c.position) << c.fx << "," << c.fy;
        EXPECT_EQ(point, c.point) << c.fx << "," << c.fy;
    }
}

TEST_F(ScreenScaleOne, SwatchesFromScratch) {
    // Radius 6 cannot round a 10 x 10 square: a plain filled square.
    auto square = imageOfRoundRectWithSizeRadiusColor(KSGSize{10, 10}, 6, kRed);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixelWidth(), 10u);
    EXPECT_TRUE(everyPixelIs(*square, 255, 255));
    // A rounded one leaves its corners clear.
    auto rounded = imageOfRoundRectWithSizeRadiusColor(KSGSize{20, 20}, 6, kRed);
    EXPECT_EQ(rounded->pixelAt(0, 0)[3], 0);
    EXPECT_EQ(rounded->pixelAt(10, 10)[3], 255);
    // A plus sign no longer than thick: the 4 x 6 swatch.
    auto plus = imageOfPlusSignWithLineSizeColor(KSGSize{4, 6}, kRed);
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->pixelWidth(), 4u);
    EXPECT_EQ(plus->pixelHeight(), 6u);
    EXPECT_TRUE(everyPixelIs(*plus, 255, 255));
    auto real = imageOfPlusSignWithLineSizeColor(KSGSize{10, 2}, kRed);
    EXPECT_EQ(real->pixelAt(5, 5)[3], 255);
    EXPECT_EQ(real->pixelAt(1, 1)[3], 0);
    // The same line size turned to the diagonals: 2,2 lies on one, and 5,1 falls in the gap
    // between the upper arms.
    auto cross = imageOfCrossLineWithLineSizeColor(KSGSize{10, 2}, kRed);
    EXPECT_EQ(cross->pixelAt(2, 2)[3], 255);
    EXPECT_EQ(cross->pixelAt(5, 1)[3], 0);
    auto circle = imageOfCircleWithRadiusColorAlpha(5, kRed, 0.5);
    EXPECT_EQ(circle->pixelAt(0, 0)[3], 0);
    // Half of 255 is 127.5, so the tolerance admits rounding either way.
    EXPECT_NEAR(circle->pixelAt(5, 5)[3], 128, 1);
    EXPECT_FALSE(
        imageOfChessTileWithSizeXCountYCountColor1Color2(KSGSize{2, 2}, 0, 3, kRed, std::nullopt));
    // Tiles are 2 pixels wide, so x = 1 is in the first column and x = 3 in the second. The
    // missing second colour leaves its tiles clear.
    auto chess =
        imageOfChessTileWithSizeXCountYCountColor1Color2(KSGSize{2, 2}, 2, 2, kRed, std::nullopt);
    EXPECT_EQ(chess->pixelAt(1, 1)[3], 255);
    EXPECT_EQ(chess->pixelAt(3, 1)[3], 0);
    // Six rows share the 360 degrees, 60 per row, which puts hue 120 at row 2.
    auto band = imageOfColorHueBandWihSize(KSGSize{2, 6});
    ASSERT_TRUE(band);
    EXPECT_FALSE(band->hasAlphaChannel());
    EXPECT_EQ(band->pixelAt(0, 0)[0], 255); // hue 0: red
    EXPECT_EQ(band->pixelAt(0, 2)[1], 255); // hue 120: green
    EXPECT_FALSE(imageOfColorHueBandWihSize(KSGSize{0.2, 6}));
}

TEST(KSImageProcessExtension, ScalesAndSameObjects) {
    auto image = swatch(10, 8, kRed, 2);
    EXPECT_FALSE(imageOfScale(image, 0));
    EXPECT_FALSE(imageOfScale(image, -1));
    EXPECT_EQ(imageOfScale(image, 2), image);
    auto three = imageOfScale(image, 4);
    // The 20 pixels across are kept and only the scale changes: 20 / 4 = 5 points.
    EXPECT_DOUBLE_EQ(three->width(), 5);
    EXPECT_EQ(resizeImageWithScaleModeForSizeScaleFactor(image, 2, KSGSize{10, 8}, 2), image);
    // A zero side is no usable target, and the source comes back unchanged.
    EXPECT_EQ(resizeImageWithScaleModeForSizeScaleFactor(image, 2, KSGSize{0, 8}, 2), image);
    auto turned = image->imageWithScaleOrientation(2, KSImageOrientationDown);
    // Size and scale already match, but the orientation is not up, so the shortcut of returning
    // the source must not apply.
    EXPECT_NE(resizeImageWithScaleModeForSizeScaleFactor(turned, 2, KSGSize{10, 8}, 2), turned);
    // Fractional targets are cut down, not rounded: 5.7 x 4.9 becomes 5 x 4 pixels.
    auto smaller = resizeImageWithScaleModeForSizeScaleFactor(image, 1, KSGSize{5.7, 4.9}, 1);
    EXPECT_EQ(smaller->pixelWidth(), 5u);
    EXPECT_EQ(smaller->pixelHeight(), 4u);
    EXPECT_EQ(imageWithNoRotation(image), image);
    auto upright = imageWithNoRotation(turned);
    EXPECT_EQ(upright->orientation(), KSImageOrientationUp);
}

TEST(KSImageProcessExtension, TintsKeepTheShape) {
    // A white disc tinted blue by multiply: blue inside, clear outside.
    auto disc = imageOfCircleWithRadiusColorAlpha(10, Color{1, 1, 1, 1}, 1);
    EXPECT_EQ(imageBlendWithColor(disc, std::nullopt), disc);
    auto blue = imageBlendWithColor(disc, Color{0, 0, 1, 1});
    ASSERT_TRUE(blue);
    // The screen scale is not pinned in this test, so the centre is derived from the pixel size
    // instead of written as a number.
    const uint8_t* centre = blue->pixelAt(blue->pixelWidth() / 2, blue->pixelHeight() / 2);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(blue->pixelAt(0, 0)[3], 0);
    auto faint = imageBlendWithColorAlpha(disc, Color{0, 0, 1, 1}, 0.5f);
    EXPECT_NEAR(faint->pixelAt(faint->pixelWidth() / 2, faint->pixelHeight() / 2)[3], 128, 1);
    auto inverted = imageWithColorInverted(swatch(2, 2, kRed));
    EXPECT_EQ(inverted->pixelAt(0, 0)[0], 0);
    EXPECT_EQ(inverted->pixelAt(0, 0)[1], 255);
}

TEST(KSImageProcessExtension, LabelledIconsWidenTheCanvasAndMoveTheHotspot) {
    // Fixed character metrics make the label size, and with it the expected canvas, independent of
    // the installed fonts.
    platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
    auto icon = swatch(20, 20, kRed, 1);
    // Both are read as the hotspot in the icon and overwritten with its place in the widened
    // canvas. A hotspot this far left puts the label on the left.
    double fx = 0.05, fy = 0.5;
    auto labelled =
        imageBlendWithColorAlphaOverlappedByTextWithFontTextColorTextAlphaStrokeWidthStrokeColorMaxSizeHotspotFactionXHotspotFactionY(
            icon, std::nullopt, 1, std::string("abcde"), platform::Font::systemFont(10),
            Color{0, 0, 0, 1}, 1, 2, Color{1, 1, 1, 1}, KSGSize{100, 100}, &fx, &fy);
    // Taken out before the assertion below, which would leave the test early on failure and keep
    // the measurer for later tests.
    platform::setTextMeasurerForTesting(nullptr);
    ASSERT_TRUE(labelled);
    // Label left of the icon: 5 x 6 + 2 wide, 12 + 2 high.
    EXPECT_DOUBLE_EQ(labelled->width(), 20 + 32);
    // The 14 high label fits beside the 20 high icon, so only the width grows.
    EXPECT_DOUBLE_EQ(labelled->height(), 20);
    // The hotspot was 1 point into the icon, and the icon now starts 32 further right: 33 / 52,
    // about 0.635.
    EXPECT_DOUBLE_EQ(fx, (0.05 * 20 + 32) / 52);
    EXPECT_DOUBLE_EQ(fy, 0.5);
    // An empty label keeps the icon's size.
    auto plain = imageOverlappedByTextWithFontTextColorAtPointOfPosition(
        icon, std::string(""), platform::Font::systemFont(10), Color{0, 0, 0, 1}, KSGPoint{20, 10},
        5);
    ASSERT_TRUE(plain);
    EXPECT_DOUBLE_EQ(plain->width(), 20);
    EXPECT_DOUBLE_EQ(plain->height(), 20);
}

TEST(KSImageProcessExtension, CaptionIconsOnlyFromTheBundle) {
    namespace fs = std::filesystem;
    // A bundle of our own with a green icon, and a red picture beside it
    // that a caption must not reach.
    std::string bundle = tervio::test::testHome() + "/bundle";
    fs::create_directories(bundle);
    const char* savedBundle = std::getenv("TERVIO_BUNDLE");
    // Copied before setenv runs, since the pointer from getenv may not survive a change to the
    // variable.
    std::string saved = savedBundle ? savedBundle : "";
    setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
    // Writes an 8 x 8 RGBA picture of one opaque colour through a short Python program. Each row
    // is a zero filter byte followed by eight pixels, as PNG expects.
    auto writePNG = [](const std::string& path, int r, int g) {
        std::string program =
            "import zlib,struct,sys\n"
            "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',"
            "zlib.crc32(t+d)&0xffffffff)\n"
            "raw=b''.join(b'\\x00'+bytes([" +
            std::to_string(r) + "," + std::to_string(g) +
            ",0,255])*8 for y in range(8))\n"
            "open(sys.argv[1] if len(sys.argv)>1 else '" +
            path +
            "','wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB'"
            ",8,8,8,6,0,0,0))+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\n";
        tervio::test::runPython(program);
    };
    writePNG(bundle + "/caption_icon_ok.png", 0, 255);
    writePNG(tervio::test::testHome() + "/outside.png", 255, 0);
    EXPECT_TRUE(KSImageNamed("caption_icon_ok"));
    EXPECT_FALSE(KSImageNamed("../outside"));
    EXPECT_TRUE(KSImageIsResourceName("caption_icon-ok.v2"));
    // Dots are accepted inside a name, as above, yet ".." alone is refused, as are separators,
    // spaces and the empty name.
    for (const char* bad : {"../outside", "a/b", "", "..", "x y", "/etc/passwd"})
        EXPECT_FALSE(KSImageIsResourceName(bad)) << bad;

    auto photo = swatch(200, 100, Color{1, 1, 1, 1}, 1);
    // Counts strongly coloured pixels from row 100 down, which is below the 200 x 100 photo. The
    // other two channels must be dark, so white background and black ink do not count.
    auto countColour = [](const KSImage& image, int channel) {
        int count = 0;
        for (uint32_t y = 100; y < image.pixelHeight(); ++y)
            for (uint32_t x = 0; x < image.pixelWidth(); ++x) {
                const uint8_t* p = image.pixelAt(x, y);
                if (p[channel] > 200 && p[(channel + 1) % 3] < 60 && p[(channel + 2) % 3] < 60)
                    ++count;
            }
        return count;
    };
    auto good = resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(
        photo, KSGSize{200, 100}, {"Lake[icon]caption_icon_ok[/icon]"}, std::nullopt, std::nullopt);
    auto evil = resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(
        photo, KSGSize{200, 100}, {"[icon]../outside[/icon]"}, std::nullopt, std::nullopt);
    auto absolute = resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(
        photo, KSGSize{200, 100}, {"[icon]" + tervio::test::testHome() + "/outside[/icon]"},
        std::nullopt, std::nullopt);
    auto text = resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(
        photo, KSGSize{200, 100}, {"[icon]../outside[/icon]"}, std::nullopt, std::nullopt);
    // The variable is restored before the assertions, so a failure cannot leave it pointing at the
    // test bundle. Unset and empty are treated alike: both end unset.
    if (saved.empty())
        unsetenv("TERVIO_BUNDLE");
    else
        setenv("TERVIO_BUNDLE", saved.c_str(), 1);
    ASSERT_TRUE(good && evil && absolute);
    EXPECT_GT(countColour(*good, 1), 0); // the bundle's green icon
    EXPECT_EQ(countColour(*evil, 0), 0); // never the red file outside
    EXPECT_EQ(countColour(*absolute, 0), 0);
    // Drawn as text: dark ink in the band where the markers are written.
    int ink = 0;
    // Row 100 holds the dark separator line, whose pixels would pass for ink on their own, so
    // counting starts one row lower.
    for (uint32_t y = 101; y < evil->pixelHeight(); ++y)
        for (uint32_t x = 0; x < 100; ++x)
            if (evil->pixelAt(x, y)[0] < 128)
                ++ink;
    EXPECT_GT(ink, 20);
    EXPECT_EQ(evil->rgba(), text->rgba());
}

TEST(KSImageProcessExtension, CaptionBands) {
    auto photo = swatch(768, 768, Color{1, 1, 1, 1}, 1);
    // f = 24, R = 36, M = 20: three captions make two rows.
    auto banded = resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(
        photo, KSGSize{768, 768}, {"one", "two", "three"}, std::nullopt, Color{0, 0, 1, 1});
    ASSERT_TRUE(banded);
    EXPECT_EQ(banded->pixelWidth(), 768u);
    // Below the photo come a separator of 1, margins of 2 x 20 and two rows of 36: 881 pixels in
    // all.
    EXPECT_EQ(banded->pixelHeight(), 768u + 40 + 1 + 72);
    EXPECT_EQ(banded->scale(), 1);
    const uint8_t* separator = banded->pixelAt(5, 768);
    EXPECT_EQ(separator[0], 20);
    // x = 5 lies within the margin of 20, so no caption glyph can cover this pixel.
    EXPECT_EQ(banded->pixelAt(5, 800)[2], 255); // background
    EXPECT_EQ(resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(photo, KSGSize{768, 768}, {},
                                                                     std::nullopt, std::nullopt),
              photo);
}

TEST(KSImageProcessExtension, DrawingIntoTheCurrentContext) {
    auto image = swatch(4, 4, kRed, 1);
    drawInRectWithBGColor(image, KSGRect{{0, 0}, {4, 4}}, Color{0, 0, 1, 1}); // no context: nothing
    // The callback ignores its context argument: the helpers draw into whichever context is
    // current, and that is this image's while the callback runs. The two 4 x 4 pictures meet at
    // 6,6 and leave 0,0 untouched.
    auto drawn = imageOfSizeOpaqueScaleOnDraw(10, 10, false, 1, [&](GraphicsContext&) {
        drawInRectWithBGColor(image, KSGRect{{2, 2}, {4, 4}}, std::nullopt);
        drawInRectWithCornerRadius(image, KSGRect{{6, 6}, {4, 4}}, 0);
    });
    EXPECT_EQ(drawn->pixelAt(3, 3)[0], 255);
    EXPECT_EQ(drawn->pixelAt(8, 8)[0], 255);
    EXPECT_EQ(drawn->pixelAt(0, 0)[3], 0);
}
