/*
 * Checks the QR code generator and the decoder against each other and against layouts worked out
 * by hand. Generated images are decoded again as they are, on dark pages and inside larger
 * pictures, so a change on either side that breaks the round trip shows here. A made-up symbol
 * with known modules allows exact pixel checks. The generator takes its pixel size from the
 * current device's screen scale, which is shared state, so tests that depend on it set it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include "foundation/image/KSImageProcess.h"
#include "foundation/qr/KSQRCodeDecoder.h"
#include "foundation/qr/KSQRCodeGenerator.h"
#include "platform/Device.h"

namespace {

// A symbol of the given width with every module dark (for layouts).
struct FakeSymbol {
    // The code borrows the vector's buffer, so the vector must not be resized, and a copy of this
    // struct would still point into the original. In a module byte the lowest bit set means dark.
    explicit FakeSymbol(int width) : modules(size_t(width) * width, 1) {
        code.version = 2;
        code.width = width;
        code.data = modules.data();
    }
    std::vector<unsigned char> modules;
    QRcode code{};
};

// Exact values, here and in isBlack(): a module edge blended across a pixel fits neither, so these
// checks also show that modules fall on whole pixels.
bool isWhite(const uint8_t* p) {
    return p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
}
bool isBlack(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
}

// A picture of the given size (points, scale 1) with a code drawn into it.
std::shared_ptr<KSImage> pictureWithCode(double width, double height, const KSImage& code, double x,
                                         double y, double side) {
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        width, height, true, 1, [&](platform::GraphicsContext& context) {
            // Light but not white, so the code's own white quiet zone stands out from the picture.
            context.setFillColor(platform::Color{0.85, 0.8, 0.7, 1});
            context.fillRect(platform::Rect{0, 0, width, height});
            KSImageProcess::drawImageInRect(context, code, platform::Rect{x, y, side, side});
        });
}

// The code's pixels enlarged by a whole factor (sharp edges) on a dark
// page, as a scanner sees a small code shown on a dark screen.
std::shared_ptr<KSImage> onADarkPage(const KSImage& code) {
    // A code 60 pixels wide is enlarged 150 / 60 = 2 times, to 120. Above 150 the division gives
    // 0, and the minimum of 1 keeps the code at its own size.
    int factor = std::max(1, int(150 / code.pixelWidth()));
    double side = double(code.pixelWidth()) * factor;
    // Holds the bitmap until the drawing is done, since the surface below is used without a
    // reference of its own.
    auto bitmap = code.bitmap();
    cairo_surface_t* surface = bitmap ? bitmap->surface() : nullptr;
    auto page = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        side + 80, side + 80, true, 1, [&](platform::GraphicsContext& context) {
            cairo_t* cr = context.cairo();
            cairo_set_source_rgb(cr, 0.05, 0.05, 0.1);
            cairo_paint(cr);
            // Moved before scaling, so the border stays 40 pixels wide whatever the factor.
            cairo_translate(cr, 40, 40);
            cairo_scale(cr, factor, factor);
            cairo_set_source_surface(cr, surface, 0, 0);
            // The filter belongs to the current source, so it is set after the source. Smoothing
            // would blur the enlarged module edges.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
        });
    return page;
}

} // namespace

TEST(KSQRCodeGenerator, LayoutOfModulesKeepsAQuietZone) {
    // In 110 points a module gets floor(110 / 33) = 3, and half of the 110 - 75 = 35 left, rounded
    // down, makes a margin of 17. In 30 points at scale 2 a module would get less than a point, so
    // pixels count: 60 / 33 gives 1 pixel, or 0.5 points, and half of the 35 pixels left, rounded
    // down, is 17, or 8.5 points.
    struct Case {
        int64_t width;
        double side, scale;
        double module, margin;
    };
    // 25 modules + 4 on each side = 33. Whole points while a module gets at
    // least one; below that whole pixels, the quiet zone kept.
    std::vector<Case> cases = {
        {25, 100, 1, 3, 12},
        {25, 110, 2, 3, 17},
        {25, 132, 1, 4, 16},
        {25, 132.9, 1, 4, 16},
        {25, 33, 1, 1, 4},
        {21, 210, 3, 7, 31},
        {25, 30, 2, 0.5, 8.5},
        {25, 25, 2, 0.5, 6},
        {25, 16.5, 2, 0.5, 2},
        {25, 20, 3, 1.0 / 3, 17.0 / 3},
        {25, 24, 3, 2.0 / 3, 11.0 / 3},
        {21, 29, 1, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " in " << c.side << " at " << c.scale);
        auto layout =
            KSQRCodeGenerator::layoutForSymbolWidthSideLengthScale(c.width, c.side, c.scale);
        ASSERT_TRUE(layout);
        EXPECT_DOUBLE_EQ(layout->module, c.module);
        EXPECT_DOUBLE_EQ(layout->margin, c.margin);
        // Four modules of quiet zone, and the whole code inside the side.
        EXPECT_GE(layout->margin, 4 * layout->module);
        // Not an equality, because rounding the margin down can leave a little more space on the
        // far side.
        EXPECT_LE(2 * layout->margin + layout->module * double(c.width), c.side);
    }
    // Not even one pixel a module with the quiet zone: no layout.
    EXPECT_FALSE(KSQRCodeGenerator::layoutForSymbolWidthSideLengthScale(25, 32, 1));
    // 16 points at scale 2 are 32 pixels, one short of the 33 needed; 16.5 points in the table
    // above just fit.
    EXPECT_FALSE(KSQRCodeGenerator::layoutForSymbolWidthSideLengthScale(25, 16, 2));
    EXPECT_FALSE(KSQRCodeGenerator::layoutForSymbolWidthSideLengthScale(25, 24, 1));
    // NaN fails every comparison, so a plain "too small" check would let it through.
    EXPECT_FALSE(KSQRCodeGenerator::layoutForSymbolWidthSideLengthScale(25, NAN, 2));
    EXPECT_FALSE(KSQRCodeGenerator::layoutForSymbolWidthSideLengthScale(25, 100, 0));
}

// Small images still scan, also where they are shown on a dark page: every
// side that gives an image gives one our decoder reads, and every side with
// a pixel a module for the code and its quiet zone gives one.
TEST(KSQRCodeGenerator, CodesAtSmallSidesDecode) {
    // The device is shared by the whole test program, so it is kept here and put back after the
    // loops.
    platform::DeviceDescription saved = platform::currentDevice();
    const std::vector<std::string> texts = {"W", "https://example.org/i/42",
                                            "Tervio placemark 47.3769,8.5417 Lake Trail"};
    for (double scale : {1.0, 2.0, 3.0}) {
        platform::DeviceDescription device = saved;
        device.screenScale = scale;
        platform::setCurrentDevice(device);
        for (const auto& text : texts) {
            // Encoded here only to learn the symbol's width. The settings have to lead to the same
            // width as the generator's own, or the expected limit below would be wrong.
            QRcode* symbol = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
            ASSERT_TRUE(symbol);
            int width = symbol->width;
            QRcode_free(symbol);
            // For a symbol 25 wide this runs from 25 pixels, too few for the quiet zone, towards 3
            // * 33 = 99, where a module gets 3 pixels.
            for (int pixels = width; pixels <= 3 * (width + 8); pixels += 3) {
                double side = pixels / scale;
                SCOPED_TRACE(testing::Message() << text << " at " << side << " x" << scale);
                auto image = KSQRCodeGenerator::imageForStringSideLength(text, side);
                // Worked out from the side, as the generator has to do it: dividing by a scale of
                // 3 and multiplying back need not give the whole number again.
                EXPECT_EQ(bool(image), int(std::floor(side * scale)) >= width + 8);
                if (image) {
                    EXPECT_EQ(KSQRCodeDecoder::syncDecodeImage(image), text);
                    EXPECT_EQ(KSQRCodeDecoder::syncDecodeImage(onADarkPage(*image)), text);
                }
            }
        }
    }
    platform::setCurrentDevice(saved);
}

TEST(KSQRCodeGenerator, DrawsBlackModulesOnWhiteWithAQuietZone) {
    platform::DeviceDescription device = platform::currentDevice();
    device.screenScale = 2;
    platform::setCurrentDevice(device);
    FakeSymbol symbol(25);
    symbol.modules[0] = 0; // the top-left module light
    auto image = KSQRCodeGenerator::imageOfQRcodeSideLength(&symbol.code, 100);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 200u);
    EXPECT_EQ(image->scale(), 2);
    // Margin 12 points = 24 pixels; module 3 points = 6 pixels.
    EXPECT_TRUE(isWhite(image->pixelAt(0, 0)));
    EXPECT_TRUE(isWhite(image->pixelAt(23, 100)));
    EXPECT_TRUE(isWhite(image->pixelAt(26, 26))); // the light module
    // The first pixel of the second module, which is dark, so the light module ends exactly at
    // pixel 30.
    EXPECT_TRUE(isBlack(image->pixelAt(24 + 6, 24)));
    EXPECT_TRUE(isBlack(image->pixelAt(24 + 25 * 6 - 1, 24 + 25 * 6 - 1)));
    // The code ends at pixel 173. The 25 spare points split into 12 on the left and 13 on the
    // right, so the right margin is 26 pixels wide.
    EXPECT_TRUE(isWhite(image->pixelAt(24 + 25 * 6, 100)));
    EXPECT_TRUE(isWhite(image->pixelAt(199, 199)));
    // 48 pixels hold 33 modules of one pixel: margin 11 pixels, all white.
    auto small = KSQRCodeGenerator::imageOfQRcodeSideLength(&symbol.code, 24);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 48u);
    EXPECT_TRUE(isWhite(small->pixelAt(10, 24)));
    EXPECT_TRUE(isWhite(small->pixelAt(11, 11))); // the light module
    EXPECT_TRUE(isBlack(small->pixelAt(12, 11)));
    EXPECT_TRUE(isBlack(small->pixelAt(35, 35)));
    // The code covers pixels 11 to 35; the odd spare pixel goes to the far side, which has 12.
    EXPECT_TRUE(isWhite(small->pixelAt(36, 24)));
    // 16 points are 32 pixels here, one fewer than the code and its quiet zone need.
    EXPECT_FALSE(KSQRCodeGenerator::imageOfQRcodeSideLength(&symbol.code, 16));
    EXPECT_FALSE(KSQRCodeGenerator::imageOfQRcodeSideLength(nullptr, 100));
}

TEST(KSQRCodeGenerator, GeneratedCodesDecodeToTheirText) {
    std::vector<std::string> texts = {
        "https://example.org/share?item=42&t=Lake%20Trail",
        "Tervio placemark 47.3769,8.5417",
        "\xC3\xA9t\xC3\xA9 \xE5\x9C\xB0\xE5\x9B\xBE",
        std::string(300, 'x'),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto image = KSQRCodeGenerator::imageForStringSideLength(text, 240);
        ASSERT_TRUE(image);
        std::optional<std::string> decoded;
        KSGPoint topLeft, bottomRight;
        int calls = 0;
        // The results are checked straight after the call without running a loop, so the
        // completion has to run before the call returns, and exactly once.
        KSQRCodeDecoder::decodeFromImageCompletion(
            image, [&](const std::optional<std::string>& t, KSGPoint tl, KSGPoint br) {
                ++calls;
                decoded = t;
                topLeft = tl;
                bottomRight = br;
            });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(decoded, text);
        // Lower-left origin: the top-left corner lies above the bottom-right.
        EXPECT_LT(topLeft.x, bottomRight.x);
        EXPECT_GT(topLeft.y, bottomRight.y);
        EXPECT_GT(topLeft.x, 0.0);
        EXPECT_LT(topLeft.y, 1.0);
    }
    platform::Bytes data = {0x00, 0xFF, 0x10, 0x80, 'a'};
    auto image = KSQRCodeGenerator::imageForDataSideLength(data, 200);
    ASSERT_TRUE(image);
    // The bytes are not valid UTF-8, so only the presence of a result is checked and not its text.
    EXPECT_TRUE(KSQRCodeDecoder::syncDecodeImage(image));
    EXPECT_FALSE(KSQRCodeGenerator::imageForStringSideLength("", 200));
    EXPECT_FALSE(KSQRCodeGenerator::imageForStringSideLength(std::nullopt, 200));
    EXPECT_FALSE(KSQRCodeGenerator::imageForDataSideLength({}, 200));
    EXPECT_FALSE(KSQRCodeGenerator::imageForStringSideLength("too small", 10));
    // More than the 2953 bytes that the largest QR symbol can hold, so no side length helps.
    EXPECT_FALSE(KSQRCodeGenerator::imageForStringSideLength(std::string(5000, 'x'), 4000));
}

TEST(KSQRCodeGenerator, CodesReadOnADarkBackground) {
    auto code = KSQRCodeGenerator::imageForStringSideLength("on a dark page", 150);
    ASSERT_TRUE(code);
    auto picture = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        300, 300, true, 1, [&](platform::GraphicsContext& context) {
            context.setFillColor(platform::Color{0.05, 0.05, 0.1, 1});
            context.fillRect(platform::Rect{0, 0, 300, 300});
            // Only the white margin inside the code's image separates its dark modules from the
            // dark page.
            KSImageProcess::drawImageInRect(context, *code, platform::Rect{60, 60, 150, 150});
        });
    EXPECT_EQ(KSQRCodeDecoder::syncDecodeImage(picture), "on a dark page");
}

TEST(KSQRCodeDecoder, ALargeImageIsReadFromAFittingCopy) {
    auto code = KSQRCodeGenerator::imageForStringSideLength("https://example.org/map/17", 300);
    ASSERT_TRUE(code);
    // The code takes 600 of 2000 points across, so it is still about 154 wide in the copy of 512
    // checked below.
    auto picture = pictureWithCode(2000, 1000, *code, 1200, 250, 600);
    ASSERT_TRUE(picture);
    auto copy = KSQRCodeDecoder::imageForDecoding(picture);
    ASSERT_TRUE(copy);
    // The longer side is brought to 512 and the other follows in proportion: 1000 * 512 / 2000 =
    // 256.
    EXPECT_DOUBLE_EQ(copy->width(), 512);
    EXPECT_DOUBLE_EQ(copy->height(), 256);
    std::optional<std::string> text;
    KSGPoint topLeft, bottomRight;
    KSQRCodeDecoder::decodeFromImageCompletion(
        picture, [&](const std::optional<std::string>& t, KSGPoint tl, KSGPoint br) {
            text = t;
            topLeft = tl;
            bottomRight = br;
        });
    EXPECT_EQ(text, "https://example.org/map/17");
    // The code's corners (without its quiet zone) lie inside where it was
    // drawn: x 0.6-0.9, y (from below) 0.15-0.75.
    EXPECT_GT(topLeft.x, 0.6);
    // The corners are fractions of the picture, so reading from a smaller copy does not change
    // them. The code is drawn from 1200 to 1800 of 2000 across and from 250 to 850 of 1000 down,
    // which counted from below is 0.75 to 0.15.
    EXPECT_LT(bottomRight.x, 0.9);
    EXPECT_LT(topLeft.y, 0.75);
    EXPECT_GT(bottomRight.y, 0.15);
    // A small image is read as it is.
    EXPECT_EQ(KSQRCodeDecoder::imageForDecoding(code), code);
}

TEST(KSQRCodeDecoder, NoCodeAnswersNothing) {
    auto plain = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        300, 200, true, 1, [](platform::GraphicsContext& context) {
            context.setFillColor(platform::Color{1, 1, 1, 1});
            context.fillRect(platform::Rect{0, 0, 300, 200});
            context.setFillColor(platform::Color{0, 0, 0, 1});
            // A staircase of dark bars gives the decoder strong edges to look at, but no code.
            for (int i = 0; i < 10; ++i)
                context.addRect(platform::Rect{20.0 * i, 10.0 * i, 15, 40});
            context.fillPath();
        });
    int calls = 0;
    // Start values that differ from the expected ones, so the checks pass only if the completion
    // really hands over an empty text and zero points.
    std::optional<std::string> text = "unset";
    KSGPoint topLeft{1, 1}, bottomRight{1, 1};
    KSQRCodeDecoder::decodeFromImageCompletion(
        plain, [&](const std::optional<std::string>& t, KSGPoint tl, KSGPoint br) {
            ++calls;
            text = t;
            topLeft = tl;
            bottomRight = br;
        });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(text);
    EXPECT_EQ(topLeft, (KSGPoint{0, 0}));
    EXPECT_EQ(bottomRight, (KSGPoint{0, 0}));
    EXPECT_FALSE(KSQRCodeDecoder::syncDecodeImage(plain));
    // A null image and one without pixels have to give an empty result as well, not a crash.
    EXPECT_FALSE(KSQRCodeDecoder::syncDecodeImage(nullptr));
    EXPECT_FALSE(KSQRCodeDecoder::syncDecodeImage(std::make_shared<KSImage>(0, 0)));
}
