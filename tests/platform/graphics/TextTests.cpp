/*
 * Checks font lookup, text measurement and text drawing against the real Pango and cairo backend.
 * Font tests ask Pango which face it loaded, measuring tests compare sizes with each other instead
 * of with fixed pixel values, and drawing tests render into a bitmap and look at how far right the
 * ink reaches. One test installs a fixed-metric measurer through a global hook and has to take it
 * out again, because measureText() goes through whatever is installed.
 */
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"

using namespace platform;

namespace {

TextAttributes attributes(LineBreakMode mode = LineBreakMode::WordWrap, double size = 14) {
    TextAttributes a;
    a.font = Font::systemFont(size);
    a.lineBreak = mode;
    return a;
}

// The family Pango actually loads for a font of ours.
std::string loadedFamily(const Font& font) {
    // The lock is held until the function returns because the Pango context is shared, and Pango
    // objects must not be used from several threads at once.
    std::lock_guard<std::recursive_mutex> guard(textLock());
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.family.c_str());
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Pango takes integer sizes in units of 1/PANGO_SCALE; with a scale of 1024, size 14 becomes
    // 14336.
    pango_font_description_set_absolute_size(d, font.pointSize * PANGO_SCALE);
    PangoFont* loaded = pango_context_load_font(sharedPangoContext(), d);
    PangoFontDescription* described = pango_font_describe(loaded);
    // The returned name belongs to the description, so it is copied into a string before the
    // description is freed.
    std::string family = pango_font_description_get_family(described);
    if (pango_font_description_get_weight(described) >= PANGO_WEIGHT_BOLD)
        family += " Bold";
    pango_font_description_free(described);
    g_object_unref(loaded);
    pango_font_description_free(d);
    return family;
}

// Returns one past the rightmost column holding any non-transparent pixel, not a count of inked
// columns. A blank bitmap gives 0, because the search starts at -1.
int inkColumns(const Bitmap& bitmap) {
    std::vector<uint8_t> rgba(size_t(bitmap.width()) * bitmap.height() * 4);
    bitmap.copyToRGBA(rgba.data());
    int last = -1;
    for (uint32_t y = 0; y < bitmap.height(); ++y)
        for (uint32_t x = 0; x < bitmap.width(); ++x)
            if (rgba[(size_t(y) * bitmap.width() + x) * 4 + 3] > 0)
                last = std::max(last, int(x));
    return last + 1;
}

} // namespace

TEST(Fonts, TheProgramsFontsComeFromItsOwnSet) {
    EXPECT_EQ(loadedFamily(Font::systemFont(14)), "DejaVu Sans");
    EXPECT_EQ(loadedFamily(Font::boldSystemFont(14)), "DejaVu Sans Bold");
    auto courier = Font::fontWithName("Courier-Bold", 10);
    ASSERT_TRUE(courier);
    EXPECT_EQ(loadedFamily(*courier), "DejaVu Sans Mono Bold");
    // A family the set does not carry still lands on one of its faces.
    EXPECT_EQ(loadedFamily(Font{"Comic Sans MS", 12, false}).rfind("DejaVu", 0), 0u);
    EXPECT_FALSE(Font::fontWithName("NoSuchFont", 10));
    EXPECT_FALSE(Font::fontWithName("Courier", 0));
}

TEST(Text, MeasuresWithinAWidth) {
    std::string text = "a few words that wrap onto several lines";
    Size one = measureText(text, attributes(), Size{0, 0});
    Size wrapped = measureText(text, attributes(), Size{100, 1e9});
    EXPECT_GT(one.width, 100);
    EXPECT_LE(wrapped.width, 100);
    // At least three lines are expected; the 0.01 absorbs floating-point rounding.
    EXPECT_GE(wrapped.height, 3 * one.height - 0.01);
    Size truncated = measureText(text, attributes(LineBreakMode::TruncateTail), Size{100, 1e9});
    EXPECT_LE(truncated.width, 100);
    EXPECT_DOUBLE_EQ(truncated.height, one.height);
    EXPECT_EQ(measureText("", attributes(), Size{100, 100}), (Size{0, 0}));
    // Metrics do not hint to pixels: twice the size is twice as wide.
    Size big = measureText("Wide", attributes(LineBreakMode::WordWrap, 28), Size{});
    Size small = measureText("Wide", attributes(LineBreakMode::WordWrap, 14), Size{});
    EXPECT_NEAR(big.width, 2 * small.width, 0.01);
}

TEST(Text, FixedMetricsForLayoutTests) {
    FixedMetricTextMeasurer fixed;
    TextAttributes a = attributes(LineBreakMode::WordWrap, 10); // 6 wide, 12 high
    EXPECT_EQ(fixed.measure("abc", a, Size{}), (Size{18, 12}));
    EXPECT_EQ(fixed.measure("abc def gh", a, Size{40, 0}), (Size{36, 24}));
    // Without a space to break at, the word is split after five characters, giving two lines of
    // 30.
    EXPECT_EQ(fixed.measure("abcdefghij", a, Size{30, 0}), (Size{30, 24}));
    EXPECT_EQ(fixed.measure("ab\ncd", a, Size{}), (Size{12, 24}));
    a.lineBreak = LineBreakMode::TruncateTail;
    // The full text is 60 wide. Truncation reports the whole limit of 40, not the 36 that six
    // complete characters would fill.
    EXPECT_EQ(fixed.measure("abc def gh", a, Size{40, 0}), (Size{40, 12}));
    setTextMeasurerForTesting(std::make_shared<FixedMetricTextMeasurer>());
    EXPECT_EQ(measureText("abc", attributes(LineBreakMode::WordWrap, 10), Size{}), (Size{18, 12}));
    // Null brings the real measurer back; left installed, the fixed one would feed later tests in
    // this process.
    setTextMeasurerForTesting(nullptr);
    EXPECT_NE(measureText("abc", attributes(LineBreakMode::WordWrap, 10), Size{}), (Size{18, 12}));
}

TEST(Text, DrawsAlignedTruncatedAndOutlined) {
    std::string text = "Label";
    Size size = measureText(text, attributes(), Size{});
    // Right alignment puts the ink at the right end of a wide rect.
    auto c = GraphicsContext::makeImageContext(Size{200, 20}, false, 1);
    TextAttributes right = attributes();
    right.alignment = TextAlignment::Right;
    drawText(*c, text, Rect{0, 0, 200, 20}, right);
    int ink = inkColumns(*c->finishBitmap());
    EXPECT_GT(ink, 190);

    // Tail truncation keeps the ink within the rect's width.
    auto t = GraphicsContext::makeImageContext(Size{200, 20}, false, 1);
    drawText(*t, "a long line that cannot fit", Rect{0, 0, 60, 20},
             attributes(LineBreakMode::TruncateTail));
    // The extra column allows for antialiasing at the right edge.
    EXPECT_LE(inkColumns(*t->finishBitmap()), 61);

    // An outline is wider than the glyphs it surrounds.
    auto plain = GraphicsContext::makeImageContext(Size{100, 30}, false, 1);
    drawText(*plain, text, Rect{5, 5, size.width, size.height}, attributes());
    auto outlined = GraphicsContext::makeImageContext(Size{100, 30}, false, 1);
    TextAttributes stroke = attributes();
    stroke.strokeColor = Color{1, 1, 1, 1};
    // 40 percent of 14 is 5.6, so a stroke centred on the glyph edge reaches about 2.8 columns
    // further, clear of the one-column margin checked below.
    stroke.strokeWidth = 40; // percent of 14 pt
    outlined->setLineJoin(LineJoin::Round);
    drawText(*outlined, text, Rect{5, 5, size.width, size.height}, stroke);
    EXPECT_GT(inkColumns(*outlined->finishBitmap()), inkColumns(*plain->finishBitmap()) + 1);
}
