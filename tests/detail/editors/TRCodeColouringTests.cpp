/*
 * Checks how URL templates, JavaScript and Lua source are coloured, and how the result becomes
 * fonts and runs for a text view. A text goes through the function for its language, which yields
 * a styled string whose first run is the base style over everything and whose later runs are the
 * coloured spans. The tests compare those spans as pairs of text and colour, then follow hand-made
 * runs into the platform's attributed text. Positions are counted in UTF-16 units throughout.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EditorsScreenSupport.h"
#include "detail/editors/TRCodeColouring.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "platform/graphics/Fonts.h"

namespace {

using Spans = std::vector<TREditorsSpan>;

// This and the helpers below tie a piece of text to one fixed colour, so a table row names the
// kind of span, and a wrong text or a wrong colour both fail the comparison.
const TREditorsSpan colouringBrace(const std::string& t) {
    return {t, 199, 46, 154};
}
const TREditorsSpan colouringAngle(const std::string& t) {
    return {t, 99, 146, 54};
}
const TREditorsSpan colouringComment(const std::string& t) {
    return {t, 30, 100, 30};
}
const TREditorsSpan colouringKeyword(const std::string& t) {
    return {t, 140, 20, 120};
}
const TREditorsSpan colouringTileName(const std::string& t) {
    return {t, 100, 30, 130};
}

// Picks the colouring function by content type. Other types give no value, the same answer as a
// text too short to colour, so callers test the result before using it.
std::optional<DTAttributedString> colouringOf(TRInputContentType type, const std::string& text) {
    switch (type) {
    case TRInputContentTypeURL:
        return TRInputMultilineViewController::attributedStringForURLPattern(text);
    case TRInputContentTypeJavaScript:
        return TRInputMultilineViewController::attributedStringForJSPattern(text);
    case TRInputContentTypeLua:
        return TRInputMultilineViewController::attributedStringForLUAPattern(text);
    default:
        return std::nullopt;
    }
}

} // namespace

TEST(TRCodeColouring, SpansAndColoursOfEachLanguage) {
    struct Case {
        TRInputContentType type;
        std::string text;
        Spans spans;
    };
    // Braces and angles colour only as closed pairs: "a{b" gives nothing, "<a{b}" only "{b}".
    // JavaScript keywords count at the start of a line or after a block comment, so the "for"
    // behind "x = 1;" stays grey, and they must be whole words, so "format" gives nothing. Lua is
    // looser and finds "end" in "endpoint". After "function" just the name getTileUrl is coloured;
    // "f" is not.
    const std::vector<Case> cases = {
        {TRInputContentTypeURL, "ab", {}},
        {TRInputContentTypeURL,
         "t/{z}/{x}/{y}.png",
         {colouringBrace("{z}"), colouringBrace("{x}"), colouringBrace("{y}")}},
        {TRInputContentTypeURL, "a{b", {}},
        {TRInputContentTypeURL, "<a{b}", {colouringBrace("{b}")}},
        {TRInputContentTypeURL, "<q>", {colouringAngle("<q>")}},
        // Ranges count UTF-16 units: a letter of one unit, one of two.
        {TRInputContentTypeURL, "é{z}", {colouringBrace("{z}")}},
        {TRInputContentTypeURL, "😀/{z}<s>", {colouringBrace("{z}"), colouringAngle("<s>")}},
        {TRInputContentTypeJavaScript,
         "function getTileUrl(x)",
         {colouringKeyword("function"), colouringTileName("getTileUrl")}},
        {TRInputContentTypeJavaScript, "function f(x)", {colouringKeyword("function")}},
        {TRInputContentTypeJavaScript, "format(a)", {}},
        {TRInputContentTypeJavaScript, "for (i)", {colouringKeyword("for")}},
        {TRInputContentTypeJavaScript, "x = 1; for (i)", {}},
        {TRInputContentTypeJavaScript,
         "/* a\nb */ return 1",
         {colouringComment("/* a\nb */"), colouringKeyword("return")}},
        {TRInputContentTypeJavaScript,
         "var a = 1; // no\n  // yes\nif(a)",
         {colouringKeyword("var"), colouringComment("// yes"), colouringKeyword("if")}},
        {TRInputContentTypeLua, "elseif", {colouringKeyword("else")}},
        {TRInputContentTypeLua, "endpoint", {colouringKeyword("end")}},
        // The keyword with its blank, and the rest of the line skipped.
        {TRInputContentTypeLua, "if x -- c", {colouringKeyword("if ")}},
        {TRInputContentTypeLua,
         "--[[ a ]] -- b",
         {colouringComment("--[[ a ]]"), colouringComment("-- b")}},
        {TRInputContentTypeLua,
         "function getTileUrl(x)\nreturn x",
         {colouringKeyword("function"), colouringTileName("getTileUrl"),
          colouringKeyword("return")}},
    };
    for (const Case& c : cases) {
        // Names the type and text of the row in any failure, since all rows share the same checks.
        SCOPED_TRACE(testing::Message() << "type " << c.type << ": " << c.text);
        auto styled = colouringOf(c.type, c.text);
        // Ends the test on a missing value, because the lines below read through it.
        ASSERT_TRUE(styled);
        EXPECT_EQ(styled->string, c.text);
        // The grey base over the whole text, in the editor's font.
        ASSERT_FALSE(styled->runs.empty());
        // The length is in UTF-16 units, not bytes: "é{z}" counts 4 units though it takes 5 bytes
        // in UTF-8.
        EXPECT_EQ(styled->runs[0].range, (KSRange{0, KSString::length(c.text)}));
        EXPECT_EQ(styled->runs[0].attributes.color, TRCodeColouring::baseColor());
        EXPECT_EQ(styled->runs[0].attributes.font, (DTTextFont{"Courier-Bold", 15}));
        // Compares the whole list, so an extra span or a different order fails too. The base run
        // is not among the spans, which is why "ab" expects an empty list.
        EXPECT_EQ(TREditorsSpansOf(*styled), c.spans);
    }
}

TEST(TRCodeColouring, ShortTextsAreNotColoured) {
    for (TRInputContentType type :
         {TRInputContentTypeURL, TRInputContentTypeJavaScript, TRInputContentTypeLua}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(colouringOf(type, ""));
        EXPECT_FALSE(colouringOf(type, "a"));
        // One letter of two UTF-8 bytes is still too short, so the lower limit of two is counted
        // in units and not in bytes.
        EXPECT_FALSE(colouringOf(type, "é"));
        // Two letters are enough for a styled string, even if it holds the base run alone.
        EXPECT_TRUE(colouringOf(type, "ab"));
    }
    EXPECT_FALSE(TRInputMultilineViewController::attributedStringForJSPattern(std::nullopt));
}

// Lines ended by a carriage return alone, or a break the line scan does not
// take, still end: every text is scanned to its end.
TEST(TRCodeColouring, EveryKindOfLineBreakEnds) {
    // Mixes four breaks: CR LF, a lone CR, the line separator U+2028 and a vertical tab. The
    // escape \x0b takes in every hex digit that follows it, so the text after it must not begin
    // with one; the dash ends it.
    const std::string text = "// a\r\nreturn 1\rvar b\u2028for (c)\x0b--x";
    for (TRInputContentType type : {TRInputContentTypeJavaScript, TRInputContentTypeLua}) {
        SCOPED_TRACE(type);
        auto styled = colouringOf(type, text);
        ASSERT_TRUE(styled);
        // For both languages it is enough here that the scan comes to an end and finds something;
        // the exact spans are checked for JavaScript below.
        EXPECT_FALSE(TREditorsSpansOf(*styled).empty());
    }
    auto js = colouringOf(TRInputContentTypeJavaScript, text);
    // "for" is coloured, so U+2028 starts a new line for the keywords. "--x" is no comment in
    // JavaScript and adds no span.
    EXPECT_EQ(TREditorsSpansOf(*js), (Spans{colouringComment("// a"), colouringKeyword("return"),
                                            colouringKeyword("var"), colouringKeyword("for")}));
}

// The fonts come from the program's font set: Courier-Bold is its bold
// monospaced face, and a name it lacks falls back to the system font.
TEST(TRCodeColouring, FontsResolveInTheProgramsFontSet) {
    EXPECT_EQ(TRCodeColouring::baseFont(), (DTTextFont{"Courier-Bold", 15}));
    EXPECT_EQ(TRFontOfTextFont(DTTextFont{"Courier-Bold", 15}),
              (platform::Font{platform::kMonospaceFontFamily, 15, true}));
    // The same family without the bold flag, so the weight is taken from the font's name.
    EXPECT_EQ(TRFontOfTextFont(DTTextFont{"Courier", 15}),
              (platform::Font{platform::kMonospaceFontFamily, 15, false}));
    EXPECT_EQ(TRFontOfTextFont(DTTextFont{"", 15}), platform::Font::systemFont(15));
    EXPECT_EQ(TRFontOfTextFont(DTTextFont{"NoSuchFace", 15}), platform::Font::systemFont(15));
}

// The text view's runs: cut where fonts or colours change, a later run
// winning, a surrogate pair never split.
TEST(TRCodeColouring, StyledStringBecomesTextViewRuns) {
    DTAttributedString styled;
    styled.string = "😀{z}.";
    // The string has 6 units: the emoji fills 0 and 1, then "{", "z", "}" and "." follow. A range
    // is a start and a length, so the second run covers "{z}" and the third covers the emoji's
    // second half and "{". A run without a font or colour leaves that attribute to the runs before
    // it.
    styled.runs = {
        {KSRange{0, 6}, {DTTextFont{"Courier-Bold", 15}, DTTextColor{0.5, 0.5, 0.5, 1}}},
        {KSRange{2, 3}, {std::nullopt, DTTextColor{1, 0, 0, 1}}},
        {KSRange{1, 2}, {DTTextFont{"", 10}, std::nullopt}},
    };
    platform::AttributedText text = TRAttributedTextOfStyledString(styled);
    // Stops here on a wrong count, as the checks below index all four runs.
    ASSERT_EQ(text.runs.size(), 4u);
    EXPECT_EQ(text.string(), styled.string);
    platform::Font mono{platform::kMonospaceFontFamily, 15, true};
    EXPECT_EQ(text.runs[0].text, "😀");
    // The size 10 run begins inside the surrogate pair; the emoji keeps the font of its first unit
    // and stays whole.
    EXPECT_EQ(text.runs[0].font, mono);
    EXPECT_EQ(text.runs[1].text, "{");
    // The last run wins for the font, while the red of the run before it remains, since the last
    // run sets no colour.
    EXPECT_EQ(text.runs[1].font, platform::Font::systemFont(10));
    EXPECT_EQ(text.runs[1].color, (platform::Color{1, 0, 0, 1}));
    // "z" and "}" share font and colour, so they stay together in one run.
    EXPECT_EQ(text.runs[2].text, "z}");
    EXPECT_EQ(text.runs[2].color, (platform::Color{1, 0, 0, 1}));
    EXPECT_EQ(text.runs[3].text, ".");
    // Only the base run reaches the full stop, so its grey shows again.
    EXPECT_EQ(text.runs[3].color, (platform::Color{0.5, 0.5, 0.5, 1}));
}
