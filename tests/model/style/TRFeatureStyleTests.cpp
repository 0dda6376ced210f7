/*
 * Pins down the catalogue of feature style ids and the way style values are shown, stored as text,
 * compared and carried through JSON. The first tests walk one list of known ids and check kinds,
 * defaults and thumbnail flags. Later ones run tables of values through a single conversion, then
 * send values out and back to show what survives. The TRStyleDictionary checks rest on the same
 * catalogue, because its getters fall back to the catalogue's defaults. Each test runs in a
 * fixture that points the process environment at a small bundle, so the localised texts are known.
 */
#include "model/style/TRFeatureStyle.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "support/TestHome.h"

using platform::NumberKind;
using platform::Value;

namespace {

// A bundle of the test's own with a few texts, so localised keys and their
// fallbacks (the key itself) can both be seen.
class StyleTest : public testing::Test {
protected:
    // Writes the bundle before TERVIO_BUNDLE names it. Each ofstream is a temporary that closes at
    // the end of its statement, so both files are complete by the time a test looks up a text.
    void SetUp() override {
        std::string bundle = tervio::test::testHome() + "/bundle";
        std::filesystem::create_directories(bundle + "/en.lproj");
        std::ofstream(bundle + "/Info.json") << R"({"CFBundleIdentifier": "test.style"})";
        // Only these two keys have texts; the other lookups in the tests yield the key. The
        // spelling must match what the model looks up, or the description of style 235 would come
        // back as its key instead of the filled-in format.
        std::ofstream(bundle + "/en.lproj/Localizable.json") << R"({
            "Enabled": "On",
            "Detail_Edit_StrokeWithGraient_MSG": "from %.0f m down to %.0f m"
        })";
        // The pointer from getenv may stop being valid once setenv changes the variable, so the
        // old value is copied into a string first.
        const char* saved = std::getenv("TERVIO_BUNDLE");
        if (saved)
            savedBundle_ = saved;
        setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
    }
    void TearDown() override {
        if (savedBundle_)
            setenv("TERVIO_BUNDLE", savedBundle_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
    }

private:
    // Empty when the variable was not set before the test. TearDown then removes it again, because
    // an unset variable and one set to an empty text are different states.
    std::optional<std::string> savedBundle_;
};

// The ids the model's overview lists, in groups.
const std::vector<TRFeatureStyleID> kAllStyleIDs = {
    1,   2,   110, 111, 112, 113, 120, 121, 122, 123, 130, 131, 140, 141, 142, 144, 150, 151,
    152, 160, 210, 211, 212, 213, 220, 221, 230, 231, 232, 233, 234, 235, 310, 311, 312, 313,
    320, 321, 322, 330, 331, 332, 333, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410};

// Checks the list in both directions. Whole vectors are compared, so an id missing from the model
// and an unlisted id up to 2000 both fail.
TEST_F(StyleTest, CatalogueKnowsExactlyTheListedIds) {
    std::vector<TRFeatureStyleID> known;
    for (TRFeatureStyleID id = 0; id <= 2000; ++id)
        if (TRFeatureStyle::valueTypeOfStyleID(id) != TRFeatureStyleValueTypeNone)
            known.push_back(id);
    EXPECT_EQ(known, kAllStyleIDs);
    for (TRFeatureStyleID id : kAllStyleIDs) {
        // These test that an optional holds something, not what it holds, so a default of false or
        // 0 still passes.
        EXPECT_TRUE(TRFeatureStyle::defaultValueForStyleOfID(id)) << id;
        EXPECT_TRUE(TRFeatureStyle::titleForStyleOfID(id)) << id;
        EXPECT_TRUE(TRFeatureStyle::descriptionForStyleOfID(id)) << id;
    }
    // Picks the gaps and edges of the groups, such as 143 between 142 and 144 or 411 just after
    // the last id, plus the largest 32-bit number. Unknown ids must give empty results even when a
    // real value is passed in.
    for (TRFeatureStyleID id : {0u, 3u, 114u, 143u, 236u, 411u, 4294967295u}) {
        EXPECT_EQ(TRFeatureStyle::defaultValueForStyleOfID(id), std::nullopt) << id;
        EXPECT_EQ(TRFeatureStyle::titleForStyleOfID(id), std::nullopt) << id;
        EXPECT_EQ(TRFeatureStyle::descriptionForStyleOfID(id), std::nullopt) << id;
        EXPECT_EQ(TRFeatureStyle::formattedStringOfValueForStyleOfID(Value(1), id), std::nullopt);
        EXPECT_FALSE(TRFeatureStyle::needUpdateThumbnailWithFeatureStyleOfID(id));
    }
}

// The kind of number matters as well as its value, since a default is handed out as a Value. The
// second half reads an empty dictionary, where each result must come from the catalogue.
TEST_F(StyleTest, DefaultsKeepTheKindsTheirStylesAreReadAs) {
    for (TRFeatureStyleID id : kAllStyleIDs) {
        // The dereference relies on each listed id having a default, which the catalogue test
        // checks.
        Value d = *TRFeatureStyle::defaultValueForStyleOfID(id);
        switch (TRFeatureStyle::valueTypeOfStyleID(id)) {
        case TRFeatureStyleValueTypeBoolean:
            EXPECT_TRUE(d.isBoolNumber()) << id;
            break;
        case TRFeatureStyleValueTypeInt:
        case TRFeatureStyleValueTypeColor:
            EXPECT_EQ(d.numberKind(), NumberKind::UInt32) << id;
            break;
        case TRFeatureStyleValueTypeFloat: {
            // Three float-typed styles have double defaults; the remaining ones hold a
            // single-precision float.
            bool isDouble = id == 402 || id == 403 || id == 408;
            EXPECT_EQ(d.numberKind(), isDouble ? NumberKind::Double : NumberKind::Float) << id;
            break;
        }
        case TRFeatureStyleValueTypeText:
            EXPECT_TRUE(d.isString()) << id;
            break;
        default:
            // Only the image id style may reach this branch. Its default is an Int32, although a
            // stored image id decodes to a UInt64, so code must not assume that both have the same
            // kind.
            EXPECT_EQ(id, 111u);
            EXPECT_EQ(d.numberKind(), NumberKind::Int32);
        }
    }
    TRStyleDictionary empty;
    EXPECT_EQ(empty.colorStyleForID(TRFeatureStyleIDPlaceIconColor), KSColorWhite);
    EXPECT_EQ(empty.colorStyleForID(TRFeatureStyleIDLineStrokeColor),
              KSColorMake(242, 154, 75, 100));
    EXPECT_EQ(empty.colorStyleForID(TRFeatureStyleIDShapeStrokeColor),
              KSColorMake(255, 90, 0, 100));
    EXPECT_EQ(empty.colorStyleForID(TRFeatureStyleIDShapeFillColor),
              KSColorMake(249, 185, 103, 100));
    EXPECT_EQ(empty.colorStyleForID(TRFeatureStyleIDTextFillColor), KSColorMake(255, 255, 255, 30));
    EXPECT_EQ(empty.floatStyleForID(TRFeatureStyleIDShapeFillAlpha), 0.5f);
    EXPECT_EQ(empty.floatStyleForID(TRFeatureStyleIDLineStrokeWidth), 2.0f);
    EXPECT_TRUE(empty.booleanStyleForID(TRFeatureStyleIDTappable));
    EXPECT_FALSE(empty.booleanStyleForID(TRFeatureStyleIDNeatCallout));
    EXPECT_EQ(empty.textStyleForID(TRFeatureStyleIDPlaceCADBlockName), "[:classname]");
    EXPECT_EQ(empty.textStyleForID(TRFeatureStyleIDTextContent), "");
    // A line width has a numeric default, and the text getter does not turn numbers into text, so
    // there is no result at all.
    EXPECT_EQ(empty.textStyleForID(TRFeatureStyleIDLineStrokeWidth), std::nullopt);
    EXPECT_EQ(empty.imageIDStyleForID(TRFeatureStyleIDPlaceIcon), 0u);
    // An id outside the catalogue has no default to fall back on, so the getters end at zero and
    // false.
    EXPECT_EQ(empty.floatStyleForID(999), 0.0f);
    EXPECT_FALSE(empty.booleanStyleForID(999));
}

TEST_F(StyleTest, ThumbnailStylesAreThoseThatChangeTheItemsPicture) {
    // The loop covers all listed ids, so a style missing from this set must report false. For
    // example, 131 is in the set and its neighbour 130 is not.
    const std::set<TRFeatureStyleID> thumb = {110, 111, 112, 113, 120, 121, 122, 131, 140, 141,
                                              142, 160, 210, 211, 212, 213, 231, 235, 310, 311,
                                              312, 313, 320, 321, 322, 332, 404, 405, 406, 407};
    for (TRFeatureStyleID id : kAllStyleIDs)
        EXPECT_EQ(TRFeatureStyle::needUpdateThumbnailWithFeatureStyleOfID(id), thumb.count(id) > 0)
            << id;
}

// Apart from the last one, these keys have no text in the test bundle, so the key itself comes
// back and can be compared. Title and description need not share a stem: 331 takes its title from
// PlaceLabelText but its description from ShapeLabelText.
TEST_F(StyleTest, TitleAndDescriptionKeys) {
    EXPECT_EQ(TRFeatureStyle::titleForStyleOfID(1), "FeatureClass_StyleTT_Tappable");
    EXPECT_EQ(TRFeatureStyle::descriptionForStyleOfID(1), "FeatureClass_StyleTT_Tappable_DS");
    EXPECT_EQ(TRFeatureStyle::titleForStyleOfID(160),
              "FeatureClass_StyleTT_PlaceIconColor_BlendMode");
    EXPECT_EQ(TRFeatureStyle::titleForStyleOfID(332), "FeatureClass_StyleTT_LabelColor");
    EXPECT_EQ(TRFeatureStyle::titleForStyleOfID(233), "Detail_Edit_StrokeWithEdge_TT");
    EXPECT_EQ(TRFeatureStyle::descriptionForStyleOfID(234), "Detail_Edit_StrokeWithDirArrow_MSG");
    EXPECT_EQ(TRFeatureStyle::titleForStyleOfID(331), "FeatureClass_StyleTT_PlaceLabelText");
    EXPECT_EQ(TRFeatureStyle::descriptionForStyleOfID(331),
              "FeatureClass_StyleTT_ShapeLabelText_DS");
    // The gradient's description is a format of the altitudes it spans.
    EXPECT_EQ(TRFeatureStyle::descriptionForStyleOfID(235), "from 5000 m down to -50 m");
}

// An empty value stands for a style that is not set; an empty expected text means that the
// formatter returns nothing, which differs from returning "N/A" or "Unknown".
struct DisplayCase {
    TRFeatureStyleID id;
    std::optional<Value> value;
    std::optional<std::string> expected;
};

// The style id selects the format. Opacity 0.5 becomes "50%", an angle of 0.7854 radians becomes
// 45 degrees, and a width is rounded to a whole number, so 2.6 gives "3" and 2.4 gives "2". Widths
// of zero or less show as automatic. The colour 0x64007AFF prints its lowest byte first, giving
// ff, 7a, 00, and leaves out the top byte 0x64.
TEST_F(StyleTest, DisplayTextOfValues) {
    const double quarterTurn = std::numbers::pi / 2;
    // Fallbacks differ by case. A value of the wrong class shows the style's default, so "x" for
    // 160 gives "Multiply", while a number outside the known choices gives "Invalid", "Unknown" or
    // nothing, depending on the style. Zero is a valid mode for 310 but not for 210. "On" comes
    // from the bundle, whereas "Disabled" is an untranslated key.
    const DisplayCase cases[] = {
        {322, Value(0.5f), "50%"},
        {322, Value("half"), "50%"}, // not a number: the default 0.5
        {131, Value(0.7854), "45"},
        {402, Value(quarterTurn), "90"},
        {213, Value(0.0f), "Shape_LineWidth_Auto"},
        {213, Value(-1), "Shape_LineWidth_Auto"},
        {213, Value(2.6), "3"},
        {313, Value(2.4f), "2"},
        {130, Value(1.5f), "1.5 X"},
        {403, Value(1.25), "1.25 X"},
        {160, Value(9), "Invalid"},
        {160, Value(8), "Soft Light"},
        {160, Value("x"), "Multiply"},
        {1, Value(true), "On"},
        {409, Value(0), "Disabled"},
        {110, std::nullopt, "N/A"},
        {111, Value(uint64_t(77)), "-"},
        {112, Value(uint32_t(0x64007AFF)), "ff7a00"},
        {112, Value(uint32_t(KSColorNone)), std::nullopt},
        {123, Value("[:title]"), "[:title]"},
        {123, Value(5), "[:name]"},
        {210, Value(2), "FeatureStyle_LineMode_Dash"},
        {210, Value(0), "Unknown"},
        {310, Value(0), "FeatureStyle_LineMode_None"},
        {320, Value(1), "FeatureStyle_FillMode_Fill"},
        {320, Value(2), "Unknown"},
        {235, Value(0), "None"},
        {235, Value(2), "Detail_Edit_StrokeGraientTypeAltitudeAbsolute"},
        {235, Value(3), std::nullopt},
        {401, Value(0), "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRFeatureStyle::formattedStringOfValueForStyleOfID(c.value, c.id), c.expected)
            << c.id << " " << (c.value ? c.value->description() : "nil");
}

// An empty text means that the value cannot be stored under this style.
struct StoredCase {
    TRFeatureStyleID id;
    std::optional<Value> value;
    std::optional<std::string> text;
};

// The style's value type decides what can be stored: 3 has no text under the text style 123, and
// "2" has none under the float style 213. Nothing is converted between texts and numbers. A null
// Value and a missing one both give no text.
TEST_F(StyleTest, StoredTextOfOneValue) {
    const StoredCase cases[] = {
        {1, Value(true), "1"},
        {2, Value(false), "0"},
        {311, Value(uint32_t(KSColorNone)), "4294967295"},
        {213, Value(2.5f), "2.5"},
        {213, Value(1.0), "1"},
        {213, Value(0.1f), "0.1"}, // the float's shortest text
        {111, Value(uint64_t(1) << 40), "1099511627776"},
        {123, Value("a \"b\""), "a \"b\""},
        {123, Value(3), std::nullopt},
        {213, Value("2"), std::nullopt},
        {213, Value(), std::nullopt},
        {213, std::nullopt, std::nullopt},
        {999, Value(1), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRFeatureStyle::encodedStringForStyleValueObjectStyleID(c.value, c.id), c.text)
            << c.id;
}

// Plain text carries no type, so the id decides which kind of number is rebuilt: UInt32 for
// colours and modes, UInt64 for image ids, Float for widths, and a boolean for switches, where any
// non-zero number such as 7 means true.
TEST_F(StyleTest, StoredTextsReadBackByValueType) {
    auto decode = [](const char* text, TRFeatureStyleID id) {
        return TRFeatureStyle::decodeValueObjectFromStringForStyleID(std::string(text), id);
    };
    auto colour = decode("4294967295", TRFeatureStyleIDShapeFillColor);
    // Stops the test here if decoding failed, since the following lines dereference the result.
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->numberKind(), NumberKind::UInt32);
    EXPECT_EQ(TRFeatureStyleColorValue(*colour, 321), KSColorNone);
    EXPECT_EQ(decode("4294967296", 321)->uint64Value(), 0u); // the low 32 bits
    auto image = decode("0", TRFeatureStyleIDPlaceIcon);
    EXPECT_EQ(image->numberKind(), NumberKind::UInt64);
    EXPECT_EQ(image->uint64Value(), 0u);
    EXPECT_TRUE(decode("7", 1)->isBoolNumber());
    EXPECT_TRUE(decode("7", 1)->boolValue());
    EXPECT_FALSE(decode("0", 1)->boolValue());
    // A negative mode is kept as its unsigned 32-bit pattern: -1 becomes 4294967295, and the
    // integer reader turns it back into -1. Reading the raw number without that step would give
    // the large value.
    auto mode = decode("-1", TRFeatureStyleIDLineStrokeMode);
    EXPECT_EQ(mode->numberKind(), NumberKind::UInt32);
    EXPECT_EQ(TRFeatureStyleIntValue(*mode, 210), -1);
    auto width = decode("2.5", 213);
    EXPECT_EQ(width->numberKind(), NumberKind::Float);
    EXPECT_EQ(width->doubleValue(), 2.5);
    EXPECT_EQ(decode("[:x]", 123)->string(), "[:x]");
    EXPECT_EQ(decode("1", 999), std::nullopt);
    EXPECT_EQ(TRFeatureStyle::decodeValueObjectFromStringForStyleID(std::nullopt, 1), std::nullopt);
    // Every kind of value survives its stored text.
    for (auto [id, value] : {std::pair{213u, Value(0.75f)},
                             {311u, Value(uint32_t(0x1234ABCD))},
                             {160u, Value(uint32_t(12))},
                             {141u, Value(false)}}) {
        auto text = TRFeatureStyle::encodedStringForStyleValueObjectStyleID(value, id);
        EXPECT_EQ(TRFeatureStyle::decodeValueObjectFromStringForStyleID(text, id), value) << id;
    }
}

// Values are equal when they would be stored alike, whatever their number kinds: 1 and 1.0 both
// become "1" for a width, as do true and 1 for a switch.
TEST_F(StyleTest, EqualityComparesStoredTexts) {
    using S = TRFeatureStyle;
    EXPECT_TRUE(S::isStyleValueEqualsToValueForStyleID(Value(1), Value(1.0), 213));
    EXPECT_TRUE(S::isStyleValueEqualsToValueForStyleID(Value(true), Value(1), 1));
    EXPECT_FALSE(S::isStyleValueEqualsToValueForStyleID(Value(1), Value(1.5), 213));
    EXPECT_TRUE(S::isStyleValueEqualsToValueForStyleID(std::nullopt, std::nullopt, 213));
    EXPECT_FALSE(S::isStyleValueEqualsToValueForStyleID(Value(1), std::nullopt, 213));
    // A missing value differs from a null one although neither has a stored text, so absence has
    // to be settled before texts are compared.
    EXPECT_FALSE(S::isStyleValueEqualsToValueForStyleID(std::nullopt, Value(), 213));
    // Two values of the wrong class both have no stored text.
    EXPECT_TRUE(S::isStyleValueEqualsToValueForStyleID(Value("a"), Value("b"), 213));
    // The same pair that counted as equal under a width differs here, because a text style can
    // store both strings.
    EXPECT_FALSE(S::isStyleValueEqualsToValueForStyleID(Value("a"), Value("b"), 123));
}

// Members come out in ascending id order, not in the order they were set, so 123 precedes 213.
// Quotes and line breaks are escaped. An empty dictionary gives no text rather than "{}".
TEST_F(StyleTest, JSONTextOfAStyleDictionary) {
    TRStyleDictionary values;
    values.setFloatStyleForID(2.5f, TRFeatureStyleIDLineStrokeWidth);
    values.setTextStyleForID(std::string("say \"hi\"\n"), TRFeatureStyleIDPlaceLabelText);
    EXPECT_EQ(TRFeatureStyle::JSONEncodedStringFromStyleValues(values),
              R"({"123":"say \"hi\"\n", "213":2.5})");
    EXPECT_EQ(TRFeatureStyle::JSONEncodedStringFromStyleValues(TRStyleDictionary()), std::nullopt);
}

struct MemberCase {
    TRFeatureStyleID id;
    Value value;
    const char* text;
};

// Floats are written with at most three decimals and no exponent, so 1.0 / 3 becomes 0.333, 1e-4
// becomes 0, and 1.5e30 appears as all the digits of its nearest float. Integer styles are written
// unsigned, so -1 becomes 4294967295. A value that does not fit its style's type keeps its member,
// written as null, whereas the single-value encoder returns nothing.
TEST_F(StyleTest, JSONMembersByValueType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const MemberCase cases[] = {
        {213, Value(2.0f), "2"},
        {322, Value(0.5), "0.5"},
        {312, Value(1.0 / 3), "0.333"},
        {212, Value(1e-4), "0"},
        {213, Value(nan), "null"},
        {213, Value(-inf), "null"},
        {213, Value(1e300), "null"}, // beyond the float range
        {213, Value(1.5e30), "1499999947013335603900709863424"},
        {1, Value(true), "1"},
        {1, Value(0.0), "0"},
        {311, Value(uint32_t(0x64007AFF)), "1677753087"},
        {210, Value(-1), "4294967295"},
        {111, Value(UINT64_MAX), "18446744073709551615"},
        {213, Value("2"), "null"},
        {123, Value(1), "null"},
        {400, Value(""), "\"\""},
        {999, Value(1), "null"},
        {213, Value(), "null"},
    };
    for (const auto& c : cases) {
        // With a single member there is no separator or ordering involved, so the whole text can
        // be compared.
        TRStyleDictionary one{{c.id, c.value}};
        EXPECT_EQ(TRFeatureStyle::JSONEncodedStringFromStyleValues(one),
                  "{\"" + std::to_string(c.id) + "\":" + c.text + "}")
            << c.id << " " << c.value.description();
    }
}

// Python's json module reads what we write: no value may turn the text into
// something a strict reader refuses (a non-finite float once wrote "nan").
TEST_F(StyleTest, JSONTextIsReadByAnIndependentParser) {
    TRStyleDictionary values;
    values.setFloatStyleForID(std::numeric_limits<float>::quiet_NaN(), 213);
    values.setFloatStyleForID(std::numeric_limits<float>::infinity(), 212);
    // Rounds to zero at three decimals. The output below expects the integer 0, so neither "-0.0"
    // nor an exponent form may be written.
    values.setFloatStyleForID(-0.0004f, 131);
    values.setFloatStyleForID(0.25f, 322);
    // Covers each class of character that JSON handles differently: a tab, quotes, a backslash, a
    // slash that needs no escape, a bare control character and non-ASCII letters.
    values.setTextStyleForID(std::string("tab\t \"q\" back\\ slash/ \x01 \u00e9\u4e2d"), 123);
    values.setColorStyleForID(KSColorNone, 311);
    // 2^63 is one more than the largest signed 64-bit integer, so it would come out negative if it
    // passed through a signed type.
    values.setImageIDStyleForID(uint64_t(1) << 63, 111);
    values.setBooleanStyleForID(true, 1);
    values.setIntStyleForID(-2, 210);
    // A null Value is stored as an entry, unlike std::nullopt, which leaves the dictionary as it
    // is. It must therefore appear as a member holding null.
    values.setStyleObjectForID(Value(), 130);
    auto text = TRFeatureStyle::JSONEncodedStringFromStyleValues(values);
    ASSERT_TRUE(text);
    // Sorting by integer key fixes the line order, and repr makes types visible: null prints as
    // None, text appears in quotes, and the boolean prints as 1 because it was written as a
    // number.
    std::string out = tervio::test::runPython("import json, sys\n"
                                              "d = json.loads(sys.stdin.read())\n"
                                              "for k in sorted(d, key=int): print(k, repr(d[k]))\n",
                                              *text);
    EXPECT_EQ(out, "1 1\n"
                   "111 9223372036854775808\n"
                   "123 'tab\\t \"q\" back\\\\ slash/ \\x01 \u00e9\u4e2d'\n"
                   "130 None\n"
                   "131 0\n"
                   "210 4294967294\n"
                   "212 None\n"
                   "213 None\n"
                   "311 4294967295\n"
                   "322 0.25\n")
        << *text;
}

TEST_F(StyleTest, JSONTextReadsBackIntoAStyleDictionary) {
    // The log has to be set up before the first parse, because the test tells harmless input from
    // broken input by whether anything was logged.
    KSSetupApplicationErrorLog("log/errors.log");
    platform::setConsoleSink([](const std::string&) {});
    for (const char* nothing : {"", "{}", "{ }", "[1, 2]", "3", "null"})
        EXPECT_EQ(TRFeatureStyle::styleValuesFromJSONEncodedString(nothing), std::nullopt)
            << nothing;
    // Must stay ahead of the malformed input below, which writes to the same log. Valid JSON that
    // holds no members, or is not an object, is simply no styles.
    EXPECT_FALSE(KSApplicationErrorLogContent()); // nothing of that is an error

    EXPECT_EQ(TRFeatureStyle::styleValuesFromJSONEncodedString(R"({"213":nan})"), std::nullopt);
    auto log = KSApplicationErrorLogContent();
    ASSERT_TRUE(log);
    EXPECT_NE(std::string(log->begin(), log->end()).find("Decode Style JSON Error: "),
              std::string::npos);

    // Mixes a normal value with the awkward ones: an escaped quote, a null, a boolean literal, the
    // largest 32-bit number and a key that is not purely a number.
    auto read = TRFeatureStyle::styleValuesFromJSONEncodedString(
        R"({"213":2.5, "123":"a\"b", "212":null, "1":false, "311":4294967295, "2x":1})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 6u);
    // Parsed numbers arrive as doubles whatever the style's type; the typed getters convert them
    // on reading.
    EXPECT_EQ(read->at(213).numberKind(), NumberKind::Double);
    EXPECT_EQ(read->floatStyleForID(213), 2.5f);
    EXPECT_EQ(read->textStyleForID(123), "a\"b");
    // The null stays in the dictionary as an entry, so code that tests for the presence of an id
    // will find it even though the getter answers with the default.
    EXPECT_TRUE(read->at(212).isNull());
    EXPECT_EQ(read->floatStyleForID(212), 1.0f); // null reads as the default
    EXPECT_FALSE(read->booleanStyleForID(1));
    EXPECT_EQ(read->colorStyleForID(311), KSColorNone);
    EXPECT_TRUE(read->at(2).isNumber()); // "2x": the key's leading integer
}

TEST_F(StyleTest, WrittenStylesReadBackTheSame) {
    TRStyleDictionary values;
    values.setBooleanStyleForID(false, TRFeatureStyleIDTappable);
    values.setImageIDStyleForID(10001, TRFeatureStyleIDPlaceIcon);
    values.setColorStyleForID(KSColorMake(1, 2, 3, 40), TRFeatureStyleIDPlaceIconColor);
    // 0.125 fits exactly into the three decimals the JSON writer keeps. A value such as 0.1234
    // would return as 0.123 and fail the comparison below.
    values.setFloatStyleForID(0.125f, TRFeatureStyleIDPlaceIconAlpha);
    values.setIntStyleForID(2, TRFeatureStyleIDLineStrokeMode);
    values.setTextStyleForID(std::string("[:name] \u00b7 [:id]"), TRFeatureStyleIDLineLabelText);
    auto read = TRFeatureStyle::styleValuesFromJSONEncodedString(
        *TRFeatureStyle::JSONEncodedStringFromStyleValues(values));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), values.size());
    // Compares by stored text because number kinds change on the way: a width written from a Float
    // is read back as a Double. The size check above rules out additional entries, and at() throws
    // if an id is absent.
    for (const auto& [id, value] : values)
        EXPECT_TRUE(TRFeatureStyle::isStyleValueEqualsToValueForStyleID(value, read->at(id), id))
            << id;
}

TEST_F(StyleTest, DictionaryReadersFallBackToTheDefault) {
    TRStyleDictionary d;
    EXPECT_EQ(d.intStyleForID(TRFeatureStyleIDLineStrokeMode), 1);
    // A value of the wrong class is kept but ignored on reading, so the getter still answers with
    // the default mode 1.
    d.setTextStyleForID(std::string("dash"), TRFeatureStyleIDLineStrokeMode);
    EXPECT_EQ(d.intStyleForID(TRFeatureStyleIDLineStrokeMode), 1);
    // The setter stores the 32-bit pattern, 4294967291 as unsigned, and the getter interprets it
    // as signed again.
    d.setIntStyleForID(-5, TRFeatureStyleIDLineStrokeMode);
    EXPECT_EQ(d.at(210).numberKind(), NumberKind::UInt32);
    EXPECT_EQ(d.intStyleForID(TRFeatureStyleIDLineStrokeMode), -5);

    d.setStyleObjectForID(std::nullopt, TRFeatureStyleIDLineStrokeMode);
    d.setTextStyleForID(std::nullopt, TRFeatureStyleIDLineStrokeMode);
    EXPECT_EQ(d.intStyleForID(TRFeatureStyleIDLineStrokeMode), -5); // nil never removes

    // 1e20 is above the 64-bit maximum of about 1.8e19, so the reader stops at the largest value
    // instead of wrapping.
    d.setStyleObjectForID(Value(1e20), TRFeatureStyleIDPlaceIcon);
    EXPECT_EQ(d.imageIDStyleForID(TRFeatureStyleIDPlaceIcon), UINT64_MAX); // saturates
    // The float reader does not saturate like the image id reader: a double beyond the float range
    // becomes infinity, and callers have to expect that.
    d.setStyleObjectForID(Value(1e300), TRFeatureStyleIDShapeFillAlpha);
    EXPECT_TRUE(std::isinf(d.floatStyleForID(TRFeatureStyleIDShapeFillAlpha)));
    d.setStyleObjectForID(Value("[:x]"), TRFeatureStyleIDShapeLabelText);
    EXPECT_EQ(d.textStyleForID(TRFeatureStyleIDShapeLabelText), "[:x]");
    // Neither the stored value nor the style's default is a number here, so the float getter ends
    // at zero.
    EXPECT_EQ(d.floatStyleForID(TRFeatureStyleIDShapeLabelText), 0.0f); // a text default
}

} // namespace
