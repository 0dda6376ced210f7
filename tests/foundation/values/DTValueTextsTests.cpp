/*
 * Checks the forms a DTValue can be turned into: display text, JSON literal, stored text, debug
 * text and platform object. Many tests walk a table of values with their expected results, so a
 * new case is usually one more row. The results depend on overrides for region, language and time
 * zone. The fixture pins the region to en_US before a test and drops that override afterwards; the
 * test that changes the language resets it itself, and the time zone is held by a scoped object.
 */
#include <cmath>
#include <limits>

#include "DTValueTestSupport.h"
#include "platform/Device.h"
#include "platform/Locale.h"

using namespace dtvalue_test;

namespace {

// Number texts follow the user's region format; these tests pin it.
class DTValueTextsTest : public LoggedTest {
protected:
    // The region is pinned before the test body runs, so the decimal point in an expected text
    // does not depend on the machine's settings. A test can still set another region in its body.
    void SetUp() override {
        LoggedTest::SetUp();
        platform::setCurrentLocaleIdentifier(std::string("en_US"));
    }
    // Passing nullopt drops the override whichever region was set last, so tests that switch to
    // de_DE or ar_EG need no cleanup of their own.
    void TearDown() override { platform::setCurrentLocaleIdentifier(std::nullopt); }
};

// Floats and doubles need different precision. 1/3 as a float shows eight digits, 0.33333334;
// widened to a double first it would show digits that are only noise. A double shows up to
// sixteen, which turns 0.1 + 0.2 (0.30000000000000004) into 0.3. Large and small magnitudes are
// written out without an exponent.
TEST_F(DTValueTextsTest, DisplayTextsOfNumbers) {
    struct Case {
        DTValue value;
        // nullopt means that the value has no text at all, which is not the same as the empty text
        // of an empty string.
        std::optional<std::string> text;
    };
    // The last three rows have no text: an empty value, one built on a null pointer, and a string
    // whose single byte 0xC3 opens a two-byte UTF-8 sequence that never continues.
    const Case cases[] = {
        {DTValue::int8ValueOf(-128), "-128"},
        {DTValue::int16ValueOf(-300), "-300"},
        {DTValue::int32ValueOf(INT32_MIN), "-2147483648"},
        {DTValue::int64ValueOf(INT64_MIN), "-9223372036854775808"},
        // Unsigned types are shown unsigned.
        {DTValue::uint8ValueOf(200), "200"},
        {DTValue::uint16ValueOf(65535), "65535"},
        {DTValue::uint32ValueOf(4294967295u), "4294967295"},
        {DTValue::uint64ValueOf(UINT64_MAX), "18446744073709551615"},
        {DTValue::booleanValueOf(true), "True"},
        {DTValue::booleanValueOf(false), "False"},
        {DTValue::floatValueOf(1.0f / 3.0f), "0.33333334"},
        {DTValue::floatValueOf(0.1f), "0.1"},
        {DTValue::floatValueOf(2.0f), "2"},
        {DTValue::doubleValueOf(0.1 + 0.2), "0.3"},
        {DTValue::doubleValueOf(1.0 / 3.0), "0.3333333333333333"},
        {DTValue::doubleValueOf(1e20), "100000000000000000000"},
        {DTValue::doubleValueOf(-1.5e-7), "-0.00000015"},
        {DTValue::stringValueOf("plain"), "plain"},
        {DTValue::stringValueOf(""), ""},
        {DTValue(), std::nullopt},
        {DTValue(nullptr, 0, 14), std::nullopt},
        {DTValue::stringValueOfUTF8Data(platform::Bytes{0xC3}), std::nullopt},
    };
    for (const Case& c : cases) {
        // The rows share one line of code, so the trace is what names the failing value.
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.formattedValue(), c.text);
    }
}

// The words follow the preferred language, not the region: the fixture's en_US stays in force
// while zh-Hans gives the Chinese words.
TEST_F(DTValueTextsTest, BooleansReadInTheUsersLanguage) {
    struct Case {
        const char* language;
        const char* yes;
        const char* no;
    } cases[] = {{"en", "True", "False"}, {"zh-Hans", "是", "否"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        platform::setPreferredLanguages(std::vector<std::string>{c.language});
        EXPECT_EQ(DTValue::booleanValueOf(true).formattedValue(), c.yes);
        EXPECT_EQ(DTValue::booleanValueOf(false).formattedValue(), c.no);
    }
    // The fixture's TearDown resets the region but not the language, so without this line the last
    // language would leak into later tests. The loop uses EXPECT, which does not leave the test,
    // so a mismatch still gets here.
    platform::setPreferredLanguages(std::nullopt);
}

// Bytes are written as two lower-case hex digits, with a space between groups of four. Nine bytes
// make groups of 4, 4 and 1.
TEST_F(DTValueTextsTest, BlobsShowGroupsOfFourBytes) {
    platform::Bytes nine = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff, 0x10};
    EXPECT_EQ(DTValue::blobValueOf(nine).formattedValue(), "<00017f80 abcdefff 10>");
    EXPECT_EQ(DTValue::blobValueOf(platform::Bytes{1, 2, 3, 4, 5}).formattedValue(),
              "<01020304 05>");
    // A full last group gets no trailing space.
    EXPECT_EQ(DTValue::blobValueOf(platform::Bytes{1, 2, 3, 4}).formattedValue(), "<01020304>");
    // An empty blob has no text, unlike an empty string, which shows as "".
    EXPECT_EQ(DTValue::blobValueOf(platform::Bytes{}).formattedValue(), std::nullopt);
}

// Kolkata is 5:30 ahead of UTC, so 1700000000 is 22:13:20 on 14 November in UTC but 03:43:20 on
// the 15th there. The two zones differ even in the date-only texts. For -0.5 the local time is
// 05:29:59.5; cutting toward zero instead of downwards would give 05:30:00.
TEST_F(DTValueTextsTest, DatesShowInTheirZones) {
    ScopedTimeZone zone("Asia/Kolkata");
    // Raw dates in the device's zone.
    EXPECT_EQ(DTValue::datetimeValueOf(1700000000.0).formattedValue(), "2023-11-15 03:43:20");
    EXPECT_EQ(DTValue::dateValueOf(1700000000.0).formattedValue(), "2023-11-15");
    // Whole seconds: a fraction is cut, before 1970 as well.
    EXPECT_EQ(DTValue::datetimeValueOf(-0.5).formattedValue(), "1970-01-01 05:29:59");
    // Dates kept as text in UTC.
    EXPECT_EQ(DTValue::stringValueOfIntentValueType("1700000000", 7).formattedValue(),
              "2023-11-14 22:13:20");
    // With 6 the same text shows the date alone, with 7 the time as well.
    EXPECT_EQ(DTValue::stringValueOfIntentValueType("1700000000", 6).formattedValue(),
              "2023-11-14");
    // The leading number is read without checking the rest.
    EXPECT_EQ(DTValue::stringValueOfIntentValueType("86400 s", 6).formattedValue(), "1970-01-02");
    // Empty text stays empty; read as the number 0 it would show 1970-01-01.
    EXPECT_EQ(DTValue::stringValueOfIntentValueType("", 6).formattedValue(), "");
    // No calendar text for an infinite date: the text stays as it is.
    EXPECT_EQ(DTValue::stringValueOfIntentValueType("1e400", 6).formattedValue(), "1e400");
    // A raw date has no source text to fall back on, so NaN gives no text.
    EXPECT_EQ(DTValue::datetimeValueOf(NAN).formattedValue(), std::nullopt);
}

// A string made as a number or boolean is written bare when its text reads as one, and quoted
// otherwise: "42" gives 42, "4x" gives "4x" in quotes. A plain string is quoted even when it holds
// digits.
TEST_F(DTValueTextsTest, JSONLiterals) {
    struct Case {
        DTValue value;
        const char* json;
    };
    // Dates hold seconds while JavaScript's Date takes milliseconds, so 1.5 becomes 1500. The
    // slash is escaped too, and a number text keeps its leading space.
    const Case cases[] = {
        {DTValue::integerStringValueOf("42"), "42"},
        {DTValue::numberStringValueOf(" -1.5"), " -1.5"},
        {DTValue::integerStringValueOf("4x"), "\"4x\""},
        {DTValue::booleanStringValueOf("Yes"), "true"},
        {DTValue::booleanStringValueOf("n"), "false"},
        {DTValue::booleanStringValueOf("maybe"), "\"maybe\""},
        {DTValue::stringValueOf("42"), "\"42\""},
        {DTValue::stringValueOf("a\"b\\c/d\n\t"), "\"a\\\"b\\\\c\\/d\\n\\t\""},
        {DTValue::stringValueOfUTF8Data(platform::Bytes{0xFF}), "null"},
        {DTValue::int8ValueOf(-1), "-1"},
        {DTValue::uint64ValueOf(UINT64_MAX), "18446744073709551615"},
        {DTValue::booleanValueOf(true), "true"},
        {DTValue::booleanValueOf(false), "false"},
        {DTValue::floatValueOf(0.5f), "0.5"},
        {DTValue::doubleValueOf(1e20), "100000000000000000000"},
        {DTValue::datetimeValueOf(1.5), "new Date(1500)"},
        {DTValue::dateValueOf(-2.0), "new Date(-2000)"},
        {DTValue::blobValueOf(platform::Bytes{1}), "null"},
        {DTValue(), "null"},
        {DTValue(nullptr, 0, 14), "null"},
        // Non-finite numbers have no literal of their own.
        {DTValue::doubleValueOf(NAN), "null"},
        {DTValue::floatValueOf(INFINITY), "null"},
        {DTValue::datetimeValueOf(-INFINITY), "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.description());
        // Values without a display text still give a literal here, the word null.
        EXPECT_EQ(c.value.formattedValueForJson(), c.json);
    }
}

// A decimal comma would end the number in JSON, so the literal must keep the point even where the
// display text is "0,5".
TEST_F(DTValueTextsTest, JSONNumbersIgnoreTheRegionFormat) {
    platform::setCurrentLocaleIdentifier(std::string("de_DE"));
    EXPECT_EQ(DTValue::doubleValueOf(0.5).formattedValue(), "0,5");
    EXPECT_EQ(DTValue::doubleValueOf(0.5).formattedValueForJson(), "0.5");
    EXPECT_EQ(DTValue::floatValueOf(-1.25f).formattedValueForJson(), "-1.25");
}

// The text a value is stored, exported or sent as keeps "." and ASCII digits
// in every region; only the display text follows the region.
TEST_F(DTValueTextsTest, StoredTextsIgnoreTheRegionFormat) {
    struct Case {
        const char* locale;
        const char* shownHalf; // what the region shows for 2.5
    } regions[] = {
        {"en_US_POSIX", "2.5"},          {"de_DE", "2,5"}, {"fr_FR", "2,5"}, {"fi_FI", "2,5"},
        {"ar_EG", "\u0662\u066B\u0665"}, {"hi_IN", "2.5"}};
    struct Stored {
        DTValue value;
        std::optional<std::string> text;
    };
    // The float -0.1f is stored with float precision, not with the extra digits it shows once
    // widened to a double.
    const Stored stored[] = {
        {DTValue::doubleValueOf(2.5), "2.5"},
        {DTValue::doubleValueOf(-1700000000.5), "-1700000000.5"},
        {DTValue::doubleValueOf(1.0 / 3.0), "0.3333333333333333"},
        {DTValue::doubleValueOf(1e20), "100000000000000000000"},
        {DTValue::doubleValueOf(12345678.25), "12345678.25"}, // never grouped
        {DTValue::floatValueOf(12.75f), "12.75"},
        {DTValue::floatValueOf(-0.1f), "-0.1"},
        {DTValue::int32ValueOf(-12345678), "-12345678"},
        {DTValue::numberStringValueOf("2,5"), "2,5"}, // a text stays as it is
        {DTValue(), std::nullopt},
    };
    for (const Case& region : regions) {
        SCOPED_TRACE(region.locale);
        platform::setCurrentLocaleIdentifier(std::string(region.locale));
        // Proves that the region is in force; otherwise the stored texts below could pass without
        // having met a foreign format.
        EXPECT_EQ(DTValue::doubleValueOf(2.5).formattedValue(), region.shownHalf);
        for (const Stored& s : stored) {
            SCOPED_TRACE(s.value.description());
            EXPECT_EQ(s.value.posixFormattedValue(), s.text);
        }
    }
}

// Surrounding white space is trimmed first. Text that then starts with "function" is kept as it
// is; other text becomes a function body, with "return" put in front if the source has none. The
// wrapper indents just the first line, so a second line stays at the margin.
TEST_F(DTValueTextsTest, JavaScriptTextsBecomeFunctions) {
    struct Case {
        const char* source;
        const char* json;
    };
    const Case cases[] = {
        {"a+b", "function(){\n  return a+b\n}"},
        {"  a+b \n", "function(){\n  return a+b\n}"},
        {"return a", "function(){\n  return a\n}"},
        {"var x = 1;\nreturn x", "function(){\n  var x = 1;\nreturn x\n}"},
        {"\n function(a){return a}\n", "function(a){return a}"},
        // Case-sensitive prefix.
        {"Function(a)", "function(){\n  return Function(a)\n}"},
        {"", "function(){\n  return \n}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DTValue::javascriptStringValueOf(c.source).formattedValueForJson(), c.json)
            << c.source;
}

TEST_F(DTValueTextsTest, DebugTexts) {
    EXPECT_EQ(DTValue::int32ValueOf(-5).description(),
              "[type:4, intentType:1, length:4, value:-5]");
    // Parentheses make nine bytes of value 1; braces would make the two bytes 9 and 1. The debug
    // text gives the size of a blob instead of its contents.
    EXPECT_EQ(DTValue::blobValueOf(platform::Bytes(9, 1)).description(),
              "[type:15, intentType:8, length:9, value:<bytes x 9>]");
    EXPECT_EQ(DTValue().description(), "[type:0, intentType:0, length:0, value:(null)]");
    EXPECT_EQ(DTValue::stringValueOf("ok").description(),
              "[type:1, intentType:5, length:2, value:ok]");
}

// Integer widths are not kept: signed ones become Int64 and unsigned ones UInt64, while Bool,
// Float and Double stay apart. Values without readable content give an empty platform value.
TEST_F(DTValueTextsTest, PlatformObjectsKeepTheirKinds) {
    using platform::NumberKind;
    struct Case {
        DTValue value;
        platform::Value object;
        std::optional<NumberKind> kind;
    };
    const Case cases[] = {
        {DTValue::stringValueOf("t"), platform::Value("t"), std::nullopt},
        {DTValue::int8ValueOf(-3), platform::Value(int64_t(-3)), NumberKind::Int64},
        {DTValue::int32ValueOf(-3), platform::Value(int64_t(-3)), NumberKind::Int64},
        {DTValue::uint8ValueOf(200), platform::Value(uint64_t(200)), NumberKind::UInt64},
        {DTValue::uint64ValueOf(UINT64_MAX), platform::Value(uint64_t(UINT64_MAX)),
         NumberKind::UInt64},
        {DTValue::booleanValueOf(true), platform::Value(true), NumberKind::Bool},
        {DTValue::floatValueOf(0.5f), platform::Value(0.5f), NumberKind::Float},
        {DTValue::doubleValueOf(0.25), platform::Value(0.25), NumberKind::Double},
        {DTValue::dateValueOf(9.0), platform::Value(platform::Date{9.0}), std::nullopt},
        {DTValue::blobValueOf(platform::Bytes{1, 2}), platform::Value(platform::Bytes{1, 2}),
         std::nullopt},
        {DTValue(), platform::Value(), std::nullopt},
        {DTValue(nullptr, 0, 14), platform::Value(), std::nullopt},
        {DTValue::stringValueOfUTF8Data(platform::Bytes{0xFF}), platform::Value(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.description());
        platform::Value object = c.value.valueObject();
        EXPECT_EQ(object, c.object);
        // Type and number kind are compared separately, so the test does not rely on how equality
        // treats numbers of different kinds.
        EXPECT_EQ(object.type(), c.object.type());
        // Strings, dates, blobs and empty values are not numbers, so their kind is not asked for.
        if (c.kind) {
            EXPECT_EQ(object.numberKind(), *c.kind);
        }
    }
}

} // namespace
