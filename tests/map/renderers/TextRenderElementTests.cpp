/*
 * Draws labels through TileDriver into a tile bitmap and judges them by the pixels that come out,
 * or asks the label factory directly whether it accepts a label. A label built by label() goes
 * into a LabelRenderer, drawLabels() runs that through the driver, and darkInk() or inkedPixels()
 * boils the bitmap down to numbers a test can compare. Expected positions are measured from pixel
 * (128, 128), where label() anchors its text. Tests that loop over screen scales hold a
 * ScreenScale guard and pass the same scale to drawLabels(), so that text and bitmap agree on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TileDriver.h"
#include "map/render/TRiOSDrawTextRenderElement.h"
#include "map/renderers/RendererTestSupport.h"
#include "support/GeometryTestSupport.h"

using namespace renderers_test;
using platform::MapTile;
using platform::TileDriver;
using tervio::test::ScreenScale;

namespace {

using Element = TRiOSDrawTextRenderElement;

// Labels of a tile, drawn as a label layer would: each into the tile's
// context, with the tile's zoom factor.
class LabelRenderer : public platform::OverlayRenderer {
public:
    // The null overlay gives the renderer no origin to subtract, so its drawing units are plain
    // map points.
    explicit LabelRenderer(Element::List elements)
        : platform::OverlayRenderer(nullptr), elements_(std::move(elements)) {}
    // The context argument is not handed on: an element receives just the renderer and the factor,
    // and has to reach the context the driver is drawing into by itself.
    void drawMapRectZoomScaleInContext(const TRMapRect&, double zoomScale,
                                       platform::GraphicsContext&) override {
        for (const auto& e : elements_)
            e->drawForRenderAtZoomFactor(*this, TRMapPointsPerScreenPointAtZoomScale(zoomScale));
    }

private:
    // Holds shared pointers to the caller's own elements, so what drawing changes in one, such as
    // its evaluated text, can be seen by the test afterwards.
    Element::List elements_;
};

// Fills a map rect opaque.
class SquareRenderer : public platform::OverlayRenderer {
public:
    SquareRenderer(TRMapRect area, platform::Color colour)
        : platform::OverlayRenderer(nullptr), area_(area), colour_(colour) {}
    void drawMapRectZoomScaleInContext(const TRMapRect&, double,
                                       platform::GraphicsContext& context) override {
        // Sets the colour but not the alpha, so an alpha left in the context by an earlier overlay
        // would show up in this square.
        context.setFillColor(colour_);
        context.fillRect(rectForMapRect(area_));
    }

private:
    TRMapRect area_;
    platform::Color colour_;
};

// Column 1000, row 1000 of zoom 12, which has 4096 columns and rows. One tile serves for all label
// drawings here, so its zoom factor is the same throughout.
const MapTile kLabelTile{1000, 1000, 12};

TRMapPoint tileCentre() {
    return mapPointAtPixel(kLabelTile, 128, 128);
}

// Defaults give an upright, centred, black label. The colour holds the opacity in percent in its
// top byte (0x64 is 100), then blue, green and red. Rotation is in radians. The maximum size is in
// map units, and 1e12 is large enough to put no limit on the text.
std::shared_ptr<Element> label(const std::string& text, double rotate = 0, KSColor colour = 0x64000000,
                               double scale = 2, uint8_t alignment = Element::alignmentCentre,
                               TRMapSize maxSize = {1e12, 1e12}) {
    return Element::
        textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScale(
            5, 0, text, true, tileCentre(), rotate, maxSize, {0, 0}, alignment, colour, scale);
}

// Draws with a driver of one thread. The elements are moved into the renderer, but as they are
// shared, a caller that kept a pointer can go on using it.
Pixels drawLabels(Element::List elements, double screenScale) {
    TileDriver driver(1, screenScale);
    return Pixels(driver.drawTile({std::make_shared<LabelRenderer>(std::move(elements))}, kLabelTile));
}

// Where the text's own ink (dark pixels, not the white halo) lies.
struct Ink {
    // Sum of the darkness of the counted pixels; 0 means that no dark pixel was found.
    double weight = 0;
    // The centre of the ink, weighted by darkness, in bitmap pixels. It stays (0, 0) without ink,
    // which would read as far up and left of the anchor, so check the weight before trusting it.
    double x = 0, y = 0;
    // Start values beyond the bitmap on either side, so that the first counted pixel replaces
    // both. Without ink minY stays greater than maxY.
    int minY = 1 << 20, maxY = -1;
};
Ink darkInk(const Pixels& p) {
    Ink ink;
    for (int y = 0; y < int(p.height); ++y)
        for (int x = 0; x < int(p.width); ++x) {
            RGBA c = p.at(x, y);
            // Opacity times darkness, taken from the red channel alone, so it suits black text. An
            // opaque black pixel gives 1, a white halo pixel of alpha 178 gives 178/255 * 0 = 0,
            // and an untouched pixel gives 0 through its alpha.
            double w = c.a / 255.0 * (255 - c.r) / 255.0;
            // Drops the blended pixels at glyph edges: an opaque grey of 128 weighs 127/255 =
            // 0.498 and is left out.
            if (w < 0.5)
                continue;
            ink.weight += w;
            ink.x += w * x;
            ink.y += w * y;
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
        }
    // Turns the weighted sums into averages; the check avoids dividing by zero when nothing was
    // drawn.
    if (ink.weight > 0) {
        ink.x /= ink.weight;
        ink.y /= ink.weight;
    }
    return ink;
}

// Counts pixels with any coverage, halo included, unlike darkInk(). It steps through the raw bytes
// from index 3 by 4, so it relies on four bytes per pixel with alpha last.
size_t inkedPixels(const Pixels& p) {
    size_t n = 0;
    for (size_t i = 3; i < p.bytes.size(); i += 4)
        n += p.bytes[i] != 0;
    return n;
}

} // namespace

// Makes two labels in turn and checks whether the second is refused for overlapping the first.
// Anchors and offsets are in map units, hence the factor f in the table: 30 points are 60 units.
// The rows fit boxes 24 points wide at scale 1 for either text. At 24 points apart the edges meet,
// and that already counts as overlap. With the second label at scale 2 the half widths add up to
// 12 + 24 = 36, more than the 30 points between the anchors.
TEST(TextRenderElement, OverlapCheckThinsLabels) {
    // Zoom factor 2: one screen point is two map units.
    const double f = 2;
    const TRMapPoint a{1000, 1000};
    struct Case {
        const char* name;
        uint8_t firstAlignment;
        TRMapPoint second;
        TRMapPoint secondOffset;
        uint8_t secondAlignment;
        double secondScale;
        bool accepted;
    };
    const Case cases[] = {
        {"same anchor", 0, a, {0, 0}, 0, 1, false},
        {"30 points to the side", 0, {a.x + 30 * f, a.y}, {0, 0}, 0, 1, true},
        {"24 points to the side: boxes touch", 0, {a.x + 24 * f, a.y}, {0, 0}, 0, 1, false},
        {"23 points to the side", 0, {a.x - 23 * f, a.y}, {0, 0}, 0, 1, false},
        {"13 points below", 0, {a.x, a.y + 13 * f}, {0, 0}, 0, 1, true},
        {"above then below the same anchor", 1, a, {0, 0}, 2, 1, false},
        {"above then 1 point lower, below", 1, {a.x, a.y + f}, {0, 0}, 2, 1, true},
        {"same anchor, offset 30 points", 0, a, {30 * f, 0}, 0, 1, true},
        {"30 points to the side at scale 2", 0, {a.x + 30 * f, a.y}, {0, 0}, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case, so the first label has nothing to collide with and must be
        // accepted.
        Element::List accepted;
        auto first = Element::
            textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor(
                1, 0, "first", true, a, 0, {1e9, 1e9}, {0, 0}, c.firstAlignment, 0x64000000, 1,
                accepted, f);
        ASSERT_TRUE(first);
        // The second label is tested against the contents of this list, so the first has to be in
        // it before the next call.
        accepted.push_back(first);
        auto second = Element::
            textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor(
                2, 0, "second", true, c.second, 0, {1e9, 1e9}, c.secondOffset, c.secondAlignment,
                0x64000000, c.secondScale, accepted, f);
        // A refused label comes back as a null pointer.
        EXPECT_EQ(bool(second), c.accepted);
        if (second) {
            EXPECT_EQ(second->featureID(), 2u);
            EXPECT_EQ(second->alignment(), c.secondAlignment);
        }
    }
}

// A text known to be empty is refused when the label is made, while an expression can only be
// found empty once it is evaluated, which happens during drawing. The list of accepted labels is
// empty here, so a refusal cannot come from an overlap.
TEST(TextRenderElement, EmptyTextsAtCreationAndAtDrawing) {
    Element::List none;
    auto make = [&](std::optional<std::string> text, bool evaluated) {
        return Element::
            textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor(
                0, 0, std::move(text), evaluated, tileCentre(), 0, {1e12, 1e12}, {0, 0}, 0,
                0x64000000, 2, none, 1);
    };
    EXPECT_FALSE(make("", true));
    EXPECT_FALSE(make(std::nullopt, true));
    // An expression is made; one that evaluates to nothing draws nothing.
    auto expression = make("[NAME]", false);
    ASSERT_TRUE(expression);
    EXPECT_FALSE(expression->isEvaluated());
    // Drawing is what evaluates the expression: the flag is false before this call and true after
    // it.
    Pixels p = drawLabels({expression}, 1);
    EXPECT_TRUE(expression->isEvaluated());
    EXPECT_EQ(expression->evaluatedText(), "");
    EXPECT_EQ(inkedPixels(p), 0u);
    // A text set by hand counts as evaluated and draws.
    auto set = make("[NAME]", false);
    set->setEvaluatedText("Spring");
    EXPECT_TRUE(set->isEvaluated());
    // Well above zero, so a few stray pixels would not pass for a drawn word.
    EXPECT_GT(inkedPixels(drawLabels({set}, 1)), 100u);
}

// Each row changes one property of a label that would otherwise be drawn. The font has 14 points
// at scale 1, so scale 0.5 gives 7 points and is drawn, while 0.3 gives 4.2 points and is skipped.
// A maximum size suppresses the label only when the text exceeds it in both directions.
TEST(TextRenderElement, LabelsThatAreNotDrawn) {
    struct Case {
        const char* name;
        KSColor colour;
        double scale;
        TRMapSize maxSize; // in screen points of screen scale 1 at the tile's zoom
        bool drawn;
    };
    const Case cases[] = {
        {"plain", 0x64000000, 1, {1e6, 1e6}, true},
        {"7 points font", 0x64000000, 0.5, {1e6, 1e6}, true},
        {"text about 5 points high", 0x64000000, 0.3, {1e6, 1e6}, false},
        {"colour alpha 0", 0x00000000, 1, {1e6, 1e6}, false},
        {"no colour", KSColorNone, 1, {1e6, 1e6}, false},
        {"scale 0", 0x64000000, 0, {1e6, 1e6}, false},
        {"scale below 0", 0x64000000, -1, {1e6, 1e6}, false},
        {"larger than the maximum both ways", 0x64000000, 1, {5, 5}, false},
        {"larger than the maximum in width only", 0x64000000, 1, {5, 1e6}, true},
        {"larger than the maximum in height only", 0x64000000, 1, {1e6, 5}, true},
    };
    for (double screenScale : {1.0, 2.0}) {
        ScreenScale screen(screenScale);
        // Asked for with the ScreenScale guard already in place, so the limits are converted under
        // the same screen scale as the drawing.
        double f = TRMapPointsPerScreenPointAtZoomScale(TileDriver::zoomScaleForTile(kLabelTile));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (screenScale == 2 ? ", screen 2" : ", screen 1"));
            auto e = label("Ridge", 0, c.colour, c.scale, 0,
                           {c.maxSize.width * f, c.maxSize.height * f});
            EXPECT_EQ(inkedPixels(drawLabels({e}, screenScale)) > 0, c.drawn);
        }
    }
}

// Turning by an angle t moves the text's "down" from (0, 1) to (-sin t, cos t), with y growing
// downwards. At 90 degrees that is (-1, 0), left of the anchor. 91 degrees becomes 271, where it
// is about (1, 0.02), so the ink changes to the right. 265 becomes 85, about (-1, 0.09), so it
// lies on the left.
TEST(TextRenderElement, RotatedTextNeverStandsUpsideDown) {
    // "__" inks only below the middle of its line, so the ink tells where
    // the text's "down" points. Angles in (90, 270] degrees turn by another
    // 180; below 1 degree nothing turns.
    struct Case {
        const char* name;
        double degrees;
        int downX; // -1 left of the anchor, 0 on it, 1 right
        int downY;
    };
    const Case cases[] = {
        {"0", 0, 0, 1},
        {"0.5: drawn unrotated", 0.5, 0, 1},
        {"180: drawn upright", 180, 0, 1},
        {"90: stays at 90", 90, -1, 0},
        {"91: drawn at 271", 91, 1, 0},
        {"271: stays at 271", 271, 1, 0},
        {"265: drawn at 85", 265, -1, 0},
    };
    for (double screenScale : {1.0, 2.0}) {
        ScreenScale screen(screenScale);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (screenScale == 2 ? ", screen 2" : ", screen 1"));
            // Scale 3 makes a font of 42 points, which carries the underscores far enough from the
            // anchor to leave the middle band used below.
            Ink ink = darkInk(drawLabels(
                {label("__", c.degrees * std::numbers::pi / 180, 0x64000000, 3)}, screenScale));
            // Comes before the position checks because a blank bitmap would report (0, 0) as its
            // ink centre.
            ASSERT_GT(ink.weight, 20);
            // Within 8 pixels of the anchor counts as on it, which absorbs the slight tilt at 271
            // or 85 degrees.
            auto side = [](double v) { return v < 120 ? -1 : v > 136 ? 1 : 0; };
            EXPECT_EQ(side(ink.x), c.downX) << ink.x;
            EXPECT_EQ(side(ink.y), c.downY) << ink.y;
        }
    }
}

// The anchor lies on row 128. Centred text has to have ink on both sides of that row, and the
// other two alignments must keep all of their dark ink strictly on one side. The halo does not
// count here, as darkInk() ignores white.
TEST(TextRenderElement, AlignmentAgainstTheAnchor) {
    ScreenScale screen(1);
    Ink centred = darkInk(drawLabels({label("HH", 0, 0x64000000, 2, Element::alignmentCentre)}, 1));
    Ink above = darkInk(drawLabels({label("HH", 0, 0x64000000, 2, Element::alignmentAbove)}, 1));
    Ink below = darkInk(drawLabels({label("HH", 0, 0x64000000, 2, Element::alignmentBelow)}, 1));
    EXPECT_LT(centred.minY, 128);
    EXPECT_GT(centred.maxY, 128);
    EXPECT_LT(above.maxY, 128);
    EXPECT_GT(below.minY, 128);
}

TEST(TextRenderElement, HaloContrastsWithTheText) {
    struct Case {
        const char* name;
        KSColor colour;
        int halo; // grey level of the halo
    };
    const Case cases[] = {
        {"black text", 0x64000000, 255},
        {"luminance 0.698", 0x64B2B2B2, 255},
        {"luminance 0.702", 0x64B3B3B3, 51},
        {"white text", 0x64FFFFFF, 51},
        {"light yellow text", 0x6400FFFF, 51},
        {"dark blue text", 0x64800000, 255},
    };
    for (double screenScale : {1.0, 2.0}) {
        ScreenScale screen(screenScale);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (screenScale == 2 ? ", screen 2" : ", screen 1"));
            Pixels p = drawLabels({label("HH", 0, c.colour, 2)}, screenScale);
            // Beside the first glyph's left stem: the first covered pixel
            // of the middle row is the halo, at its alpha of 0.7.
            int x = 0;
            // The limit of 150 lies under the halo's 178 less its tolerance, yet high enough to
            // pass over its faint outer edge.
            while (x < 256 && p.at(x, 128).a < 150)
                ++x;
            // The halo must turn up left of the anchor; a scan that found nothing ends at 256 and
            // fails here.
            ASSERT_LT(x, 128);
            RGBA halo = p.at(x, 128);
            EXPECT_NEAR(halo.r, c.halo, 8);
            EXPECT_NEAR(halo.g, c.halo, 8);
            EXPECT_NEAR(halo.b, c.halo, 8);
            EXPECT_NEAR(halo.a, 178, 12);
            // Further in, the stem in the text's own colour, opaque.
            int stem = x;
            // Passes over the pixels where the halo and the stem's soft edge mix.
            while (stem < 256 && p.at(stem, 128).a < 250)
                ++stem;
            ASSERT_LT(stem, 128);
            // One pixel further in, so the colour read is not blended with the halo. Checking red
            // and blue apart would reveal swapped channels, as yellow and dark blue have different
            // values in the two.
            RGBA text = p.at(stem + 1, 128);
            EXPECT_NEAR(text.r, KSColorRedByte(c.colour), 8);
            EXPECT_NEAR(text.b, KSColorBlueByte(c.colour), 8);
        }
    }
}

TEST(TextRenderElement, OpacityOfTheColourAndTheStateAfterwards) {
    ScreenScale screen(1);
    // A label at 50 % leaves that alpha in the context: the text over its
    // halo covers 1 - (1 - 0.5)(1 - 0.35) = 0.675 at most, where a label
    // at 100 % covers fully...
    auto maxAlphaOf = [](const Pixels& p) {
        int m = 0;
        for (size_t i = 3; i < p.bytes.size(); i += 4)
            m = std::max(m, int(p.bytes[i]));
        return m;
    };
    // The halo's own 0.7 times the label's 0.5 gives the 0.35 above, and 0.675 * 255 = 172.
    EXPECT_NEAR(maxAlphaOf(drawLabels({label("HH", 0, 0x32000000, 2)}, 1)), 172, 3);
    EXPECT_EQ(maxAlphaOf(drawLabels({label("HH", 0, 0x64000000, 2)}, 1)), 255);
    // ...and a square filled after it by the next overlay of the tile is
    // fully opaque, since the tile driver restores each overlay's state.
    TRMapRect square{mapPointAtPixel(kLabelTile, 10, 10), {0, 0}};
    TRMapPoint corner = mapPointAtPixel(kLabelTile, 60, 60);
    // The size is the distance between two converted corners, so the square covers pixels 10 to 60
    // both ways.
    square.size = {corner.x - square.origin.x, corner.y - square.origin.y};
    TileDriver driver(1, 1);
    Pixels p(driver.drawTile(
        {std::make_shared<LabelRenderer>(Element::List{label("HH", 0, 0x32000000, 2)}),
         std::make_shared<SquareRenderer>(square, platform::Color{0, 0.5, 1, 1})},
        kLabelTile));
    RGBA inside = p.at(30, 30);
    // Had the label's 50 % stayed in the context, the square would have about half this alpha.
    EXPECT_EQ(inside.a, 255);
    // 0.5 * 255 is 127.5, so either rounding is accepted.
    EXPECT_NEAR(inside.g, 128, 1);
    EXPECT_EQ(inside.b, 255);
}

TEST(TextRenderElement, WordsStayOnTheMeasuredLine) {
    // The text is measured and then laid out in the measured width: a
    // rounding that broke the line would drop the words below the box.
    for (double screenScale : {1.0, 2.0}) {
        SCOPED_TRACE(screenScale);
        ScreenScale screen(screenScale);
        for (const char* text : {"Camp Site North", "a b c d e f", "Lake Ilmajärvi"}) {
            SCOPED_TRACE(text);
            Pixels one = drawLabels({label(text, 0, 0x64000000, 1)}, screenScale);
            // The first word alone serves as the yardstick. Cutting at a space, a single byte in
            // UTF-8, cannot split the two-byte letter in the last text.
            Pixels first = drawLabels({label(std::string(text).substr(0, std::string(text).find(' ')),
                                             0, 0x64000000, 1)},
                                      screenScale);
            Ink all = darkInk(one);
            Ink head = darkInk(first);
            ASSERT_GT(all.weight, 0);
            // One line (a font of 14 points spans 14 or 28 pixels), reaching
            // well beyond the first word.
            EXPECT_LT(all.maxY - all.minY, 14 * screenScale * 1.4);
            // If the later words were dropped, both drawings would hold the same ink and the ratio
            // would be about 1.
            EXPECT_GT(all.weight, head.weight * 1.5);
        }
    }
}
