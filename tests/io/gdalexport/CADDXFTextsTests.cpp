// Style strings, property texts and extended-data values of CAD drawings.

#include <gtest/gtest.h>

#include "io/gdal/TRCADDXFTexts.h"

namespace tervio::test {
namespace {

// A style string is a tool name with an optional list of parameters in parentheses. The parser
// either gives the name with a map of decoded values or nothing at all.
TEST(CADDXFTextsTest, StyleStringsReadToolsAndParameters) {
    struct Case {
        const char* text;
        std::optional<TRCADDXFStyleTool> tool;
    };
    // A name without parentheses is a complete tool with no parameters, but once a parenthesis is
    // open it has to be closed: "BRUSH" is read and "PEN(c:#ff0000" is refused. A missing name, an
    // empty text and bytes that are not UTF-8 are refused too. A single bad value, by contrast,
    // costs just that parameter.
    const Case cases[] = {
        {"PEN(c:#ff0000,w:2g)", TRCADDXFStyleTool{"PEN", {{"c", "#ff0000"}, {"w", "2g"}}}},
        {"BRUSH", TRCADDXFStyleTool{"BRUSH", {}}},
        // Escaped quotes become plain ones; other backslashes stay.
        {R"(LABEL(t:"say \"hi\" a\b",s:12g))",
         TRCADDXFStyleTool{"LABEL", {{"t", R"(say "hi" a\b)"}, {"s", "12g"}}}},
        // A ")" or "," inside a quoted label is text.
        {R"(LABEL(t:"Well (old) \"A\", east",c:#000000))",
         TRCADDXFStyleTool{"LABEL", {{"t", R"(Well (old) "A", east)"}, {"c", "#000000"}}}},
        {R"(LABEL(t:"",a:1))", TRCADDXFStyleTool{"LABEL", {{"t", ""}, {"a", "1"}}}},
        // The rest after a closing quote is skipped up to the next ",".
        {R"(LABEL(t:"x"junk,a:1))", TRCADDXFStyleTool{"LABEL", {{"t", "x"}, {"a", "1"}}}},
        // A value without its closing quote is dropped.
        {R"(LABEL(a:1,t:"open))", TRCADDXFStyleTool{"LABEL", {{"a", "1"}}}},
        {"PEN(c:#ff0000", std::nullopt},
        {"(c:1)", std::nullopt},
        {"", std::nullopt},
        {"PEN(\xff:1)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TRCADDXFStyleToolFromString(c.text), c.tool);
    }
    // OGR hands out style strings as C pointers that may be null, so null has to give no tool.
    EXPECT_FALSE(TRCADDXFStyleToolFromString(nullptr));
}

// Builds the parameters with the typed setters, writes them and parses the result. Parentheses and
// quotes inside the label are the risky part: they have to survive both directions unchanged.
TEST(CADDXFTextsTest, WrittenStyleStringsReadBackWhole) {
    TRCADDXFStyleParameters parameters;
    KSDictionary::setCADDXFStyleWithTextValue(parameters, "t", std::string(R"(Well (old) "A")"));
    // 255, 0, 16 becomes #ff0010, since 16 is hexadecimal 10. The full opacity of 100 is not
    // written as an alpha part.
    KSDictionary::setCADDXFStyleWithColor(parameters, "c", KSColorMake(255, 0, 16, 100));
    KSDictionary::setCADDXFStyleWithUnitRate(parameters, "w", 2);
    // The two sizes form one value with a space in it, so it is written in quotes.
    KSDictionary::setCADDXFStyleWithUnitRate1AndUnitRate2(parameters, "p", 0.5, 0.25);
    // A colour of none must leave no entry, and setting a missing value must remove the "x" stored
    // just before. The exact text below proves both, as neither "fc" nor "x" appears in it.
    KSDictionary::setCADDXFStyleWithColor(parameters, "fc", KSColorNone);
    KSDictionary::setCADDXFStyleWithValue(parameters, "x", std::string("1"));
    KSDictionary::setCADDXFStyleWithValue(parameters, "x", std::nullopt);
    std::string text = TRCADDXFStyleStringFromTool("LABEL", parameters);
    // The parameters come out sorted by key, c, p, t, w, and not in the order in which they were
    // set.
    EXPECT_EQ(text, R"(LABEL(c:#ff0010,p:"0.5g 0.25g",t:"Well (old) \"A\"",w:2g))");
    auto tool = TRCADDXFStyleToolFromString(text.c_str());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->second.at("t"), R"(Well (old) "A")");
    EXPECT_EQ(tool->second.at("p"), "0.5g 0.25g");
}

TEST(CADDXFTextsTest, StyleColours) {
    // The alpha digits are accepted but dropped: 80 would be about half opacity, yet the colour
    // keeps 100. Transparency is asked for separately by the function checked below.
    EXPECT_EQ(TRCADDXFColorFromStyleValue("#ff000080"), KSColorMake(255, 0, 0, 100));
    EXPECT_EQ(TRCADDXFColorFromStyleValue("#00ff00"), KSColorMake(0, 255, 0, 100));
    for (const char* none : {"ff0000", "#ff00", "", "red"})
        EXPECT_EQ(TRCADDXFColorFromStyleValue(none), KSColorNone) << none;
    // Transparent means a "#", six colour digits and the alpha 00, with nothing after them. A
    // missing "#", a trailing space or a missing alpha part all count as opaque.
    EXPECT_TRUE(TRCADDXFStyleColorIsTransparent("#ff000000"));
    for (const char* opaque : {"#ff0000ff", "#ff0000", "ff00000000", "#ff000000 "})
        EXPECT_FALSE(TRCADDXFStyleColorIsTransparent(opaque)) << opaque;
}

// A format is a pattern with the places ${name} and ${value}. Parsing takes a text apart by it,
// writing fills it in, and the name expression finds the name alone; the three have to agree for
// each built-in format.
TEST(CADDXFTextsTest, PropertyTextsOfEachFormat) {
    struct Case {
        std::string text, format;
        bool read;
        std::string name, value;
    };
    // A text splits at the first separator, so "a=b=c" gives the name "a" and the value "b=c".
    // Spaces are kept, as in " Jane Doe". An empty name is refused, and so is a format without a
    // place for the value. The last case has a name made of regular expression signs, which must
    // be read as plain text.
    const Case cases[] = {
        {"Depth=3", "${name}=${value}", true, "Depth", "3"},
        {"a=b=c", "${name}=${value}", true, "a", "b=c"},
        {"[Owner] Jane Doe", "[${name}]${value}", true, "Owner", " Jane Doe"},
        {"Owner:Jane", "${name}:${value}", true, "Owner", "Jane"},
        {"3 is Depth", "${value} is ${name}", true, "Depth", "3"},
        {"3 is Depth ok", "${value} is ${name} ok", true, "Depth", "3"},
        {"Depth 3", "${name}=${value}", false, "", ""},
        {"=3", "${name}=${value}", false, "", ""},
        {"Depth=3", "${name}", false, "", ""},
        {"(x).*=1", "${name}=${value}", true, "(x).*", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.format);
        std::string name, value;
        EXPECT_EQ(TRCADDXFParsePropertyText(c.text, c.format, &name, &value), c.read);
        // After a failed parse the two outputs are not looked at, so the test promises nothing
        // about their content.
        if (c.read) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(value, c.value);
        }
    }
    for (const auto& format : TRCADDXFCustomPropertyBuiltInFormats()) {
        SCOPED_TRACE(format);
        std::string text = TRCADDXFPropertyTextOfFormat(format, "Depth", "3 m");
        std::string name, value;
        ASSERT_TRUE(TRCADDXFParsePropertyText(text, format, &name, &value)) << text;
        EXPECT_EQ(name, "Depth");
        EXPECT_EQ(value, "3 m");
        auto regex = TRCADDXFNameRegexFromFormat(format);
        ASSERT_TRUE(regex);
        EXPECT_EQ(TRCADDXFFirstCapture(text, *regex), "Depth");
    }
    // The places are filled in one pass: a name that itself reads "${value}" stays as it is and is
    // not replaced by "x".
    EXPECT_EQ(TRCADDXFPropertyTextOfFormat("${name}=${value}", "${value}", "x"), "${value}=x");
    // Without a place for the name there is nothing to capture, so no expression is made.
    EXPECT_FALSE(TRCADDXFNameRegexFromFormat("${value} only"));
}

// Takes ints so that character literals and numbers above 127 can stand in one list without
// narrowing errors; each is cut to a byte here.
platform::Bytes dxfBytes(std::initializer_list<int> values) {
    platform::Bytes bytes;
    for (int v : values)
        bytes.push_back(uint8_t(v));
    return bytes;
}

// The layout is a count of four bytes, then for each entry a code of four bytes and a text ended
// by a zero byte. The reader must check each of these against the bytes that are left and not
// believe the count.
TEST(CADDXFTextsTest, ExtendedDataIsReadWithinItsBytesOnly) {
    auto written = TRCADDXFExtendedDataOfPropertyTexts("Tervio", {"Depth=3", "中=1"});
    auto entries = TRCADDXFExtendedDataEntries(written);
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (std::vector<TRCADDXFExtendedDataEntry>{
                            {1001, "Tervio"}, {1000, "Depth=3"}, {1000, "中=1"}}));
    // The application name under code 1001 is not a property text and is left out here.
    EXPECT_EQ(TRCADDXFPropertyTextsOfExtendedData(written),
              (std::vector<std::string>{"Depth=3", "中=1"}));
    // Little-endian whatever the machine: count 1, code 1000 (0x3e8).
    EXPECT_EQ(TRCADDXFExtendedDataBytes({{1000, "A"}}),
              dxfBytes({1, 0, 0, 0, 0xe8, 3, 0, 0, 'A', 0}));

    struct Case {
        const char* name;
        platform::Bytes bytes;
    };
    // Each value is copied into a buffer of its own size, so a read past it
    // is a sanitizer report.
    const Case unreadable[] = {
        {"empty", {}},
        {"short count", dxfBytes({1, 0, 0})},
        {"count 0", dxfBytes({0, 0, 0, 0})},
        {"count 1000, two entries",
         [] {
             auto bytes = TRCADDXFExtendedDataOfPropertyTexts("Tervio", {"Depth=3"});
             // The count is little-endian, so e8 03 in its low bytes makes it 1000, while just the
             // application name and one text follow.
             bytes[0] = 0xe8;
             bytes[1] = 0x03;
             return bytes;
         }()},
        {"big-endian count",
         [] {
             auto bytes = TRCADDXFExtendedDataOfPropertyTexts("Tervio", {"Depth=3"});
             // The true count is 2. With its bytes reversed it reads as 0x02000000, over 33
             // million entries, which must neither be read nor reserved as they stand.
             std::swap(bytes[0], bytes[3]);
             std::swap(bytes[1], bytes[2]);
             return bytes;
         }()},
        {"no terminator", dxfBytes({1, 0, 0, 0, 0xe8, 3, 0, 0, 'A'})},
        {"short code", dxfBytes({2, 0, 0, 0, 0xe8, 3, 0, 0, 'A', 0, 0xe8, 3, 0})},
        {"second text unterminated",
         dxfBytes({2, 0, 0, 0, 0xe8, 3, 0, 0, 'A', 0, 0xe8, 3, 0, 0, 'B', 'C'})},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        // An empty value still gets one byte, so that there is a real allocation behind the view;
        // the view itself keeps the length 0.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + (c.bytes.empty() ? 1 : 0)]);
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        std::span<const uint8_t> view(exact.get(), c.bytes.size());
        // One unreadable entry makes the whole value unreadable: in the last case the first text
        // "A" is complete, and still nothing is returned.
        EXPECT_FALSE(TRCADDXFExtendedDataEntries(view));
        EXPECT_TRUE(TRCADDXFPropertyTextsOfExtendedData(view).empty());
    }
    // Only the application name: no property texts.
    EXPECT_TRUE(
        TRCADDXFPropertyTextsOfExtendedData(TRCADDXFExtendedDataOfPropertyTexts("Tervio", {}))
            .empty());
}

// The same text is escaped differently for a layer name, a formatted or plain multi-line text and
// extended data. Each case lists the four results side by side.
TEST(CADDXFTextsTest, TextsAreEscapedAsTheDrawingWriterPutsThem) {
    struct Case {
        const char* name;
        // The "mtext" column is the result with the flag set to true and "mtextPlain" the one with
        // false.
        std::string input, layer, mtext, mtextPlain, xdata;
    };
    // Layer names get "_" for each forbidden character. Both multi-line forms double a backslash,
    // but only the formatted one escapes braces and turns spaces into "\~". A CR LF pair counts as
    // one line end: "\P" in multi-line texts, a space elsewhere. The degree and plus-minus signs
    // become %%d and %%p in multi-line texts and stay in the others. Characters beyond the BMP are
    // written as two escapes, one for each UTF-16 surrogate.
    const Case cases[] = {
        {"forbidden name characters", "a/b:c", "a_b_c", "a/b:c", "a/b:c", "a/b:c"},
        {"all of them", "\"*,/:;<=>?\\`|", "_____________", "\"*,/:;<=>?\\\\`|", "\"*,/:;<=>?\\`|",
         "\"*,/:;<=>?\\`|"},
        {"line ends", "one\r\ntwo", "one two", "one\\Ptwo", "one\\Ptwo", "one two"},
        {"signs", "20° ±1 ⌀5", "20° ±1 \\U+23005", "20%%d\\~%%p1\\~%%c5", "20%%d %%p1 %%c5",
         "20° ±1 \\U+23005"},
        {"braces", "{x}", "{x}", "\\{x\\}", "{x}", "{x}"},
        {"CJK", "中", "\\U+4e2d", "\\U+4e2d", "\\U+4e2d", "\\U+4e2d"},
        {"beyond the BMP", "😀", "\\U+d83d\\U+de00", "\\U+d83d\\U+de00", "\\U+d83d\\U+de00",
         "\\U+d83d\\U+de00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TRCADDXFLayerNameEscaped(c.input), c.layer);
        EXPECT_EQ(TRCADDXFMTextEscaped(c.input, true), c.mtext);
        EXPECT_EQ(TRCADDXFMTextEscaped(c.input, false), c.mtextPlain);
        EXPECT_EQ(TRCADDXFExtendedDataTextEscaped(c.input, true), c.xdata);
    }
    // With false the character is kept instead of being turned into "\U+4e2d", but the line end
    // still becomes a space.
    EXPECT_EQ(TRCADDXFExtendedDataTextEscaped("中\n", false), "中 ");
    // Read back: escapes become characters again, an escaped backslash one
    // backslash; a lone surrogate or a short escape is no character.
    for (const char* text : {"中=1", "Depth=3 m", "😀 and ü"})
        EXPECT_EQ(TRCADDXFExtendedDataTextUnescaped(TRCADDXFExtendedDataTextEscaped(text, true)),
                  text);
    // The doubled backslash has to be read first and as a unit. Otherwise its second half would
    // join "U+4e2d" and a literal text would turn into a character.
    EXPECT_EQ(TRCADDXFExtendedDataTextUnescaped("a\\\\U+4e2d"), "a\\U+4e2d");
    // The first half of a surrogate pair without its second half gives the replacement character,
    // so the result stays valid UTF-8.
    EXPECT_EQ(TRCADDXFExtendedDataTextUnescaped("\\U+d83d"), "\uFFFD");
    // An escape needs four hexadecimal digits; with three the text is left exactly as it was.
    // Upper-case digits are read as well, although the writer above uses lower case.
    EXPECT_EQ(TRCADDXFExtendedDataTextUnescaped("\\U+4e2"), "\\U+4e2");
    EXPECT_EQ(TRCADDXFExtendedDataTextUnescaped("\\U+4E2D"), "中");
}

} // namespace
} // namespace tervio::test
