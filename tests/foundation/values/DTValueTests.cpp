/*
 * Checks DTValue in memory: how values are built from numbers, texts, dates and raw bytes, how
 * they are copied and compared, how they convert, and how formatted texts are parsed. Conversions
 * take a default and return it when they cannot answer, so the tests pass a default that differs
 * from the right result. Whether such a refusal is also logged is part of the contract: a wrong
 * raw type or intent usually leaves a line, an unreadable text or a null value does not. Since
 * takeLog empties the list, its position between the checks matters.
 */
#include <cmath>
#include <limits>

#include "DTValueTestSupport.h"

using namespace dtvalue_test;

namespace {

class DTValueTest : public LoggedTest {};

// Separates three things that are easily mixed up: the null value, an empty value with a type, and
// a missing argument.
TEST_F(DTValueTest, NullValueAndEmptyTextDiffer) {
    DTValue null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.intentValueType(), DTValueIntentTypeNone);
    EXPECT_EQ(null.DTData(), std::nullopt);
    // A missing text gives the null value, not the empty text.
    EXPECT_EQ(DTValue::stringValueOf(std::nullopt), null);

    DTValue empty = DTValue::stringValueOf("");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.rawValueType(), DTValueRawTypeString);
    EXPECT_EQ(empty.intentValueType(), DTValueIntentTypeText);
    // Present but of length 0, where the null value has no data at all.
    EXPECT_EQ(empty.DTData(), platform::Bytes{});
    EXPECT_EQ(empty.stringValue(), "");
    EXPECT_NE(empty, null);

    // Raw type 0 or a length without bytes make the null value whatever the intent.
    uint8_t byte = 7;
    EXPECT_TRUE(DTValue(&byte, 1, DTValueRawTypeNull, DTValueIntentTypeText).isNull());
    // A null pointer that claims 3 bytes is turned into the null value, and the intent is reset
    // along with the raw type.
    EXPECT_TRUE(DTValue(nullptr, 3, DTValueRawTypeBlob).isNull());
    EXPECT_EQ(DTValue(nullptr, 3, DTValueRawTypeBlob).intentValueType(), DTValueIntentTypeNone);
    // With length 0 the null pointer is fine, since there is nothing to read, and the result is an
    // empty blob.
    EXPECT_FALSE(DTValue(nullptr, 0, DTValueRawTypeBlob).isNull());
}

// Pins the raw type, intent and byte length that each constructor gives.
TEST_F(DTValueTest, ConstructorsSetRawTypeAndIntent) {
    struct Case {
        DTValue value;
        DTValueRawType raw;
        DTValueIntentType intent;
        uint64_t length;
    };
    // The types are written as plain numbers so that a renumbered constant fails here; stored
    // values carry these numbers. Dates and date-times share raw type 13 and differ only in
    // intent, 6 against 7. "héllo" counts 6 because its accented letter takes two bytes in UTF-8.
    const Case cases[] = {
        {DTValue::int8ValueOf(-3), 2, 1, 1},
        {DTValue::int16ValueOf(-3), 3, 1, 2},
        {DTValue::int32ValueOf(-3), 4, 1, 4},
        {DTValue::int64ValueOf(-3), 5, 1, 8},
        {DTValue::uint8ValueOf(3), 6, 1, 1},
        {DTValue::uint16ValueOf(3), 7, 1, 2},
        {DTValue::uint32ValueOf(3), 8, 1, 4},
        {DTValue::uint64ValueOf(3), 9, 1, 8},
        {DTValue::booleanValueOf(true), 10, 4, 1},
        {DTValue::floatValueOf(1.5f), 11, 3, 4},
        {DTValue::doubleValueOf(1.5), 12, 3, 8},
        {DTValue::stringValueOf("ab"), 1, 5, 2},
        {DTValue::integerStringValueOf("12"), 1, 1, 2},
        {DTValue::numberStringValueOf("1.5"), 1, 3, 3},
        {DTValue::booleanStringValueOf("yes"), 1, 4, 3},
        {DTValue::fractionStringValueOf("1/3"), 1, 11, 3},
        {DTValue::javascriptStringValueOf("a+b"), 1, 9, 3},
        {DTValue::expressionStringValueOf("a+b"), 1, 10, 3},
        {DTValue::stringValueOfIntentValueType("x", 42), 1, 42, 1},
        {DTValue::stringValueOfUTF8Data(bytesOf("héllo")), 1, 5, 6},
        {DTValue::stringValueOfUTF8DataIntentValueType(bytesOf("7"), 1), 1, 1, 1},
        {DTValue::dateValueOf(86400.0), 13, 6, 8},
        {DTValue::datetimeValueOf(86400.5), 13, 7, 8},
        {DTValue::dateValueOfSecondsSince1970(0), 13, 6, 8},
        {DTValue::datetimeValueOfSecondsSince1970(0), 13, 7, 8},
        {DTValue::blobValueOf(platform::Bytes(20, 0xAB)), 15, 8, 20},
        {DTValue::blobValueOf(platform::Bytes{}), 15, 8, 0},
        {DTValue(nullptr, 0, 14), 14, 1, 0},
        {DTValue(nullptr, 0, 200), 200, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.rawValueType(), c.raw);
        EXPECT_EQ(c.value.intentValueType(), c.intent);
        // The data can be dereferenced because no case in the table is a null value; the empty
        // ones still have data of length 0.
        EXPECT_EQ(c.value.DTData()->size(), c.length);
    }
    EXPECT_EQ(DTValue::booleanValueOf(true).DTData(), platform::Bytes{1});
    EXPECT_EQ(DTValue::booleanValueOf(false).DTData(), platform::Bytes{0});
    // -2 is 0xFFFFFFFE, stored with its lowest byte first.
    EXPECT_EQ(DTValue::int32ValueOf(-2).DTData(), (platform::Bytes{0xFE, 0xFF, 0xFF, 0xFF}));

    // Nil arguments give the null value; empty UTF-8 data has no bytes.
    EXPECT_TRUE(DTValue::dateValueOf(std::nullopt).isNull());
    EXPECT_TRUE(DTValue::blobValueOf(std::nullopt).isNull());
    EXPECT_TRUE(DTValue::stringValueOfUTF8Data(std::nullopt).isNull());
    // Unlike stringValueOf(""), which gives an empty text, empty UTF-8 data ends up as the null
    // value.
    EXPECT_TRUE(DTValue::stringValueOfUTF8Data(platform::Bytes{}).isNull());
    EXPECT_TRUE(DTValue::valueOfValue(nullptr).isNull());
}

// Values built from stored bytes are checked against a size table, and a mismatch gives the null
// value instead of a cut or padded one.
TEST_F(DTValueTest, StoredBytesMustFitFixedSizes) {
    const platform::Bytes three{1, 2, 3};
    // The size table applies to raw types 2-13 only.
    EXPECT_TRUE(DTValue::valueWithDTDataType(three, DTValueRawTypeInt32).isNull());
    DTValue text = DTValue::valueWithDTDataType(three, DTValueRawTypeString);
    EXPECT_EQ(text.rawValueType(), DTValueRawTypeString);
    EXPECT_EQ(text.intentValueType(), DTValueIntentTypeText);
    EXPECT_EQ(text.DTData(), three);

    // Each fixed-size type is tried with its exact size and with one byte more. For type 4 that
    // means 4 bytes are accepted and 5 are refused.
    for (DTValueRawType type = 2; type <= 13; ++type) {
        SCOPED_TRACE(int(type));
        platform::Bytes exact(DTValueRawTypeSizes[type], 1);
        DTValue v = DTValue::valueWithDTDataType(exact, type);
        EXPECT_EQ(v.rawValueType(), type);
        EXPECT_EQ(v.intentValueType(), DTValueDefaultIntentTypeOfRawType(type));
        platform::Bytes longer(DTValueRawTypeSizes[type] + 1, 1);
        EXPECT_TRUE(DTValue::valueWithDTDataType(longer, type).isNull());
    }
    // Types 14 and 99 lie beyond the table, so three bytes pass, and the intent falls back to
    // integer.
    EXPECT_EQ(DTValue::valueWithDTDataType(three, 14).DTData(), three);
    EXPECT_EQ(DTValue::valueWithDTDataType(three, 99).intentValueType(), DTValueIntentTypeInteger);
    // An explicit intent replaces the default, which would be 8 for a blob.
    EXPECT_EQ(
        DTValue::valueWithDTDataTypeIntentType(three, DTValueRawTypeBlob, 9).intentValueType(), 9);
    EXPECT_TRUE(DTValue::valueWithDTDataType(std::nullopt, DTValueRawTypeBlob).isNull());
    // Raw type 0 discards the bytes it is given.
    EXPECT_TRUE(DTValue::valueWithDTDataType(three, DTValueRawTypeNull).isNull());
    // Empty data makes an empty (not a null) text.
    EXPECT_FALSE(DTValue::valueWithDTDataType(platform::Bytes{}, DTValueRawTypeString).isNull());
}

TEST_F(DTValueTest, DefaultIntentOfEveryRawType) {
    // The index is the raw type: 1 gives text (5), 10 boolean (4), 11 and 12 number (3), 13
    // date-time (7) and 15 blob (8). What remains above 0 is integer (1).
    const DTValueIntentType expected[] = {0, 5, 1, 1, 1, 1, 1, 1, 1, 1, 4, 3, 3, 7, 1, 8};
    for (DTValueRawType type = 0; type < 16; ++type)
        EXPECT_EQ(DTValueDefaultIntentTypeOfRawType(type), expected[type]) << int(type);
    // Types past the end of the list must not read beyond it; they count as integers.
    EXPECT_EQ(DTValueDefaultIntentTypeOfRawType(16), DTValueIntentTypeInteger);
    EXPECT_EQ(DTValueDefaultIntentTypeOfRawType(255), DTValueIntentTypeInteger);
}

// Covers who owns the bytes through copy, assignment, move and self-assignment.
TEST_F(DTValueTest, CopiesOwnTheirBytes) {
    // Both lengths are well above what fits inline, and the fill bytes differ, so a shared or
    // stale block would show in the comparison.
    platform::Bytes long1(100, 0x11), long2(50, 0x22);
    DTValue a = DTValue::blobValueOf(long1);
    DTValue b = a;
    EXPECT_EQ(a, b);
    a = DTValue::blobValueOf(long2); // frees the old block, b keeps its own
    EXPECT_EQ(b.blobValue(), long1);
    EXPECT_EQ(a.blobValue(), long2);

    // The move takes the bytes along and leaves the source as a null value that can still be used.
    DTValue moved = std::move(a);
    EXPECT_EQ(moved.blobValue(), long2);
    EXPECT_TRUE(a.isNull()); // NOLINT(bugprone-use-after-move): moved-from is null

    // Short values live inline; assigning between the two kinds both ways.
    DTValue small = DTValue::doubleValueOf(2.5);
    // Inline to separate block: the 8 bytes of the double give way to a copy of 100 bytes.
    small = b;
    EXPECT_EQ(small.blobValue(), long1);
    // And back again: reading 9 shows that the inline bytes are used and not the former block.
    small = DTValue::int32ValueOf(9);
    EXPECT_EQ(small.int32ValueWithDefaultValue(0), 9);

    DTValue self = DTValue::stringValueOf(std::string(40, 'x'));
    // Setting a value from itself must not free its block before copying from it. Forty letters
    // are long enough to need a block.
    self.setWithValue(&self);
    EXPECT_EQ(self.stringValue(), std::string(40, 'x'));
    self.setWithValue(&b);
    EXPECT_EQ(self, b);
    // A null pointer as source clears the value and is not an error.
    self.setWithValue(nullptr);
    EXPECT_TRUE(self.isNull());
    DTValue copyOfNull = DTValue::valueOfValue(&self);
    EXPECT_TRUE(copyOfNull.isNull());
}

TEST_F(DTValueTest, EqualityComparesTypesLengthAndBytes) {
    EXPECT_EQ(DTValue::int32ValueOf(5), DTValue::int32ValueOf(5));
    // The four bytes are identical here, so only the raw type tells the two apart.
    EXPECT_NE(DTValue::int32ValueOf(5), DTValue::uint32ValueOf(5));
    // Same raw type and same bytes; the intent alone makes them differ.
    EXPECT_NE(DTValue::stringValueOf("5"), DTValue::integerStringValueOf("5"));
    // "5" is the start of "50", so comparing only the shorter length would call them equal.
    EXPECT_NE(DTValue::stringValueOf("5"), DTValue::stringValueOf("50"));
    EXPECT_NE(DTValue::stringValueOf("ab"), DTValue::stringValueOf("ac"));
    // The two blobs hold separate blocks, so the contents have to be compared and not the
    // addresses.
    EXPECT_EQ(DTValue::blobValueOf(platform::Bytes(30, 1)),
              DTValue::blobValueOf(platform::Bytes(30, 1)));
    EXPECT_EQ(DTValue::stringValueOf(""), DTValue::stringValueOf(""));
    EXPECT_EQ(DTValue(), DTValue::nullValue());

    DTValue a = DTValue::int8ValueOf(1);
    DTValue same = DTValue::int8ValueOf(1);
    // The pointer form treats two null pointers as equal and one null pointer as different from
    // any value.
    EXPECT_TRUE(DTValue::valueIsEqualToValue(nullptr, nullptr));
    EXPECT_FALSE(DTValue::valueIsEqualToValue(&a, nullptr));
    EXPECT_FALSE(DTValue::valueIsEqualToValue(nullptr, &a));
    EXPECT_TRUE(DTValue::valueIsEqualToValue(&a, &same));
}

// Checks the recogniser, the reader and the conversion of boolean texts against one table.
TEST_F(DTValueTest, BooleanTexts) {
    struct Case {
        const char* text;
        bool isBoolean;
        bool truth;
    };
    // The words match in any of the cases shown, but the whole text has to match: a leading space,
    // "yess" and "01" are refused, and so is "2" although it is a number.
    const Case cases[] = {
        {"YES", true, true},  {"Y", true, true},      {"yes", true, true},
        {"True", true, true}, {"t", true, true},      {"1", true, true},
        {"no", true, false},  {"N", true, false},     {"FALSE", true, false},
        {"f", true, false},   {"0", true, false},     {"2", false, false},
        {"", false, false},   {" yes", false, false}, {"yess", false, false},
        {"01", false, false}, {"on", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DTValueIsBooleanText(c.text), c.isBoolean);
        // The reader is asked only about texts that the recogniser accepts; for the others the
        // table's truth column has no meaning.
        if (c.isBoolean) {
            EXPECT_EQ(DTValueBooleanFromText(c.text), c.truth);
        }
        DTValue text = DTValue::booleanStringValueOf(c.text);
        // A text that is no boolean gives the default, either way round.
        EXPECT_EQ(text.booleanValueWithDefaultValue(false), c.isBoolean && c.truth);
        // For "no" this expects false despite the default of true, and for "2" it expects the
        // default. With one default only, a refusal could pass for a real answer.
        EXPECT_EQ(text.booleanValueWithDefaultValue(true), !c.isBoolean || c.truth);
    }
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(DTValueTest, IntegerConversionsReadUnsignedThroughSignedWidth) {
    // Unsigned stored values come back through the signed type of their width.
    EXPECT_EQ(DTValue::uint8ValueOf(200).int8ValueWithDefaultValue(0), -56);
    // 200 is stored as the byte 0xC8, which read as signed is 200 - 256 = -56. The sign is then
    // carried into the wider result, so asking for more bits does not bring 200 back.
    EXPECT_EQ(DTValue::uint8ValueOf(200).int32ValueWithDefaultValue(0), -56);
    EXPECT_EQ(DTValue::uint16ValueOf(65535).int32ValueWithDefaultValue(0), -1);
    EXPECT_EQ(DTValue::uint32ValueOf(0xFFFFFFFF).int64ValueWithDefaultValue(0), -1);
    EXPECT_EQ(DTValue::uint64ValueOf(UINT64_MAX).int64ValueWithDefaultValue(0), -1);
    EXPECT_EQ(DTValue::int8ValueOf(-5).int64ValueWithDefaultValue(0), -5);
    EXPECT_EQ(DTValue::int16ValueOf(-300).int16ValueWithDefaultValue(0), -300);
    EXPECT_EQ(DTValue::int32ValueOf(-70000).int64ValueWithDefaultValue(0), -70000);
    // 40000 - 65536 = -25536.
    EXPECT_EQ(DTValue::uint16ValueOf(40000).int16ValueWithDefaultValue(0), -25536);
    EXPECT_TRUE(takeLog().empty());

    // Wider stored types are refused by narrower conversions.
    EXPECT_EQ(DTValue::int16ValueOf(1).int8ValueWithDefaultValue(7), 7);
    EXPECT_EQ(DTValue::int32ValueOf(1).int16ValueWithDefaultValue(7), 7);
    // The stored type decides and not the number: 1 would fit easily and is still refused.
    EXPECT_EQ(DTValue::uint64ValueOf(1).int32ValueWithDefaultValue(7), 7);
    EXPECT_EQ(DTValue::doubleValueOf(1).int64ValueWithDefaultValue(7), 7);
    // One line per refusal, in the order of the calls. The number at the end is the raw type of
    // the stored value.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{
                             "can not get int8 value of type 3",
                             "can not get int16 value of type 4",
                             "can not get int32 value of type 9",
                             "can not get int64 value of type 12",
                         }));
}

// Integer texts behave differently by width: the 8- and 16-bit conversions give the default when
// the number does not fit, the 32- and 64-bit ones stop at their limits.
TEST_F(DTValueTest, IntegerTextsByIntent) {
    struct Case {
        const char* text;
        int64_t int8, int16, int32, int64; // 99 stands for the default
    };
    // "200" is too big for 8 bits and gives 99 there, while "99999999999" gives INT32_MAX in 32
    // bits and its full value in 64. Twenty nines exceed 64 bits too and stop at INT64_MAX. Spaces
    // around the number and a plus sign are allowed.
    const Case cases[] = {
        {"127", 127, 127, 127, 127},
        {"-128", -128, -128, -128, -128},
        {"200", 99, 200, 200, 200},
        {"-32769", 99, 99, -32769, -32769},
        {" +42 ", 42, 42, 42, 42},
        {"99999999999", 99, 99, INT32_MAX, 99999999999},
        {"-99999999999", 99, 99, INT32_MIN, -99999999999},
        {"99999999999999999999", 99, 99, INT32_MAX, INT64_MAX},
        {"1.5", 99, 99, 99, 99},
        {"abc", 99, 99, 99, 99},
        {"", 99, 99, 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DTValue v = DTValue::integerStringValueOf(c.text);
        EXPECT_EQ(v.int8ValueWithDefaultValue(99), c.int8);
        EXPECT_EQ(v.int16ValueWithDefaultValue(99), c.int16);
        EXPECT_EQ(v.int32ValueWithDefaultValue(99), c.int32);
        EXPECT_EQ(v.int64ValueWithDefaultValue(99), c.int64);
    }
    // Texts that fail the recogniser give the default silently.
    EXPECT_TRUE(takeLog().empty());

    // Another intent is refused like another raw type.
    DTValue plain = DTValue::stringValueOf("200");
    // The same text converted to 200 in the table above; here its intent is text and not integer.
    // The log line names only the raw type, so it says type 1 and does not mention the intent.
    EXPECT_EQ(plain.int8ValueWithDefaultValue(3), 3);
    EXPECT_EQ(plain.int64ValueWithDefaultValue(3), 3);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"can not get int8 value of type 1",
                                                   "can not get int64 value of type 1"}));
}

TEST_F(DTValueTest, FloatingConversions) {
    // A fraction text divides in the conversion's own precision.
    DTValue third = DTValue::fractionStringValueOf("1/3");
    EXPECT_EQ(third.floatValueWithDefaultValue(-1), 1.0f / 3.0f);
    EXPECT_EQ(third.doubleValueWithDefaultValue(-1), 1.0 / 3.0);
    // The number conversion works out a fraction in float precision and then widens it, so it
    // gives about 0.33333334 and differs from the double conversion above.
    EXPECT_EQ(third.numberValueWithDefaultValue(-1), double(1.0f / 3.0f));
    // Spaces around the whole text and around the slash are accepted.
    EXPECT_EQ(DTValue::fractionStringValueOf(" -3 / 4 ").doubleValueWithDefaultValue(0), -0.75);
    // "1/0" and a leading zero are no fraction texts.
    for (const char* text : {"1/0", "01/2", "1/2/3", "x"}) {
        SCOPED_TRACE(text);
        DTValue v = DTValue::fractionStringValueOf(text);
        // -1 is the default here, and none of these texts would give it as a real result.
        EXPECT_EQ(v.floatValueWithDefaultValue(-1), -1.0f);
        EXPECT_EQ(v.doubleValueWithDefaultValue(-1), -1.0);
        EXPECT_EQ(v.numberValueWithDefaultValue(-1), -1.0);
    }

    EXPECT_EQ(DTValue::numberStringValueOf(" 2.5 ").floatValueWithDefaultValue(0), 2.5f);
    EXPECT_EQ(DTValue::numberStringValueOf("-0.125").doubleValueWithDefaultValue(0), -0.125);
    // No exponent, no leading point, no grouping.
    for (const char* text : {"1e3", ".5", "1,000", "", "nan"})
        EXPECT_EQ(DTValue::numberStringValueOf(text).doubleValueWithDefaultValue(-1), -1) << text;
    // Number and date texts an earlier release stored with a decimal comma
    // read whole, not as the digits before the comma nor as nothing.
    struct CommaCase {
        const char* text;
        double number;
    } commaCases[] = {{"2,5", 2.5}, {"-0,75", -0.75}, {"1700000000,5", 1700000000.5}};
    for (const CommaCase& c : commaCases) {
        SCOPED_TRACE(c.text);
        DTValue number = DTValue::numberStringValueOf(c.text);
        EXPECT_EQ(number.doubleValueWithDefaultValue(-1), c.number);
        EXPECT_EQ(number.numberValueWithDefaultValue(-1), c.number);
        // The expected value is rounded to float as well: 1700000000.5 needs more digits than a
        // float has and becomes 1700000000.
        EXPECT_EQ(number.floatValueWithDefaultValue(-1), float(c.number));
        for (DTValueIntentType intent : {DTValueIntentTypeDate, DTValueIntentTypeDateTime}) {
            DTValue date = DTValue::stringValueOfIntentValueType(c.text, intent);
            // A date text with a decimal comma must agree in both readers, the one with a default
            // and the one that returns an optional.
            EXPECT_EQ(date.secondsValueSince1970WithDefaultValue(-1), c.number);
            EXPECT_EQ(date.dateValue(), c.number);
        }
    }
    // With three digits after the comma the text is read neither as 1.234 nor as 1234, but gives
    // the default.
    EXPECT_EQ(DTValue::numberStringValueOf("1,234").numberValueWithDefaultValue(-1), -1);
    // Beyond the float range a number text becomes infinite, not undefined.
    const std::string huge = "1" + std::string(300, '0');
    EXPECT_EQ(DTValue::numberStringValueOf(huge).floatValueWithDefaultValue(0), INFINITY);
    // Parsing the text into a float value overflows in the same way as converting it.
    EXPECT_EQ(DTValue::valueFromFormattedStringRawType(huge, DTValueRawTypeFloat),
              DTValue::floatValueOf(INFINITY));
    EXPECT_EQ(DTValue::numberStringValueOf(huge).doubleValueWithDefaultValue(0), 1e300);
    // Widening keeps the float's rounding, so the result is about 0.10000000149 and not the double
    // 0.1.
    EXPECT_EQ(DTValue::floatValueOf(0.1f).doubleValueWithDefaultValue(0), double(0.1f));
    EXPECT_EQ(DTValue::doubleValueOf(0.1).doubleValueWithDefaultValue(0), 0.1);
    EXPECT_TRUE(takeLog().empty());

    // Only floats widen to double; numbers take every numeric type.
    EXPECT_EQ(DTValue::int32ValueOf(7).doubleValueWithDefaultValue(-1), -1);
    // A double is not narrowed to float, even for a number like 7 that would fit exactly.
    EXPECT_EQ(DTValue::doubleValueOf(7).floatValueWithDefaultValue(-1), -1);
    // A date-time also gives 8 bytes of data, but its raw type 13 is not accepted as a double.
    EXPECT_EQ(DTValue::datetimeValueOf(7.0).doubleValueWithDefaultValue(-1), -1);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"can not get double value of type 4",
                                                   "can not get float value of type 12",
                                                   "can not get double value of type 13"}));
}

// The number conversion is the one to use for large unsigned values, as it does not go through the
// signed type of the same width.
TEST_F(DTValueTest, NumberConversionReadsUnsignedValuesUnsigned) {
    EXPECT_EQ(DTValue::int32ValueOf(7).numberValueWithDefaultValue(-1), 7);
    EXPECT_EQ(DTValue::int8ValueOf(-7).numberValueWithDefaultValue(-1), -7);
    // The integer conversions above read this same value as -56.
    EXPECT_EQ(DTValue::uint8ValueOf(200).numberValueWithDefaultValue(-1), 200);
    EXPECT_EQ(DTValue::uint32ValueOf(0xFFFFFFFF).numberValueWithDefaultValue(-1), 4294967295.0);
    // A double has 53 significant bits, so 2^64 - 1 rounds up to 2^64.
    EXPECT_EQ(DTValue::uint64ValueOf(UINT64_MAX).numberValueWithDefaultValue(-1), 0x1p64);
    EXPECT_EQ(DTValue::floatValueOf(1.5f).numberValueWithDefaultValue(-1), 1.5);
    EXPECT_EQ(DTValue::doubleValueOf(-2.5).numberValueWithDefaultValue(-1), -2.5);
    EXPECT_EQ(DTValue::integerStringValueOf("-12").numberValueWithDefaultValue(-1), -12);
    // The intent decides which texts are valid: "1.5" fails as an integer text and passes as a
    // number text on the next line.
    EXPECT_EQ(DTValue::integerStringValueOf("1.5").numberValueWithDefaultValue(-1), -1);
    EXPECT_EQ(DTValue::numberStringValueOf("1.5").numberValueWithDefaultValue(-1), 1.5);
    // Texts of other intents give the default without a log line.
    EXPECT_EQ(DTValue::stringValueOf("3").numberValueWithDefaultValue(-1), -1);
    // A null value gives the default without a log line, like the text before it.
    EXPECT_EQ(DTValue().numberValueWithDefaultValue(-1), -1);
    EXPECT_TRUE(takeLog().empty());

    EXPECT_EQ(DTValue::booleanValueOf(true).numberValueWithDefaultValue(-1), -1);
    EXPECT_EQ(DTValue::datetimeValueOf(5.0).numberValueWithDefaultValue(-1), -1);
    EXPECT_EQ(DTValue::blobValueOf(platform::Bytes(3)).numberValueWithDefaultValue(-1), -1);
    // These lines also name the stored size, unlike those of the other conversions, and speak of a
    // double value although the number conversion was called.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{
                             "can not get double value of type 10 of size 1",
                             "can not get double value of type 13 of size 8",
                             "can not get double value of type 15 of size 3",
                         }));
}

// Covers booleans, dates, texts and blobs, first where they convert quietly and then where they
// are refused with a log line.
TEST_F(DTValueTest, OtherConversions) {
    EXPECT_TRUE(DTValue::booleanValueOf(true).booleanValueWithDefaultValue(false));
    uint8_t two = 2;
    // The byte 2 counts as true, so a stored boolean does not have to be exactly 1.
    EXPECT_TRUE(DTValue(&two, 1, DTValueRawTypeBoolean).booleanValueWithDefaultValue(false));
    EXPECT_EQ(DTValue::datetimeValueOf(12.5).secondsValueSince1970WithDefaultValue(0), 12.5);
    EXPECT_EQ(DTValue::datetimeValueOf(12.5).dateValue(), 12.5);
    // A date text holds seconds since 1970 as a decimal number, with a fraction if there is one.
    DTValue dateText = DTValue::stringValueOfIntentValueType("1700000000.5", 7);
    EXPECT_EQ(dateText.secondsValueSince1970WithDefaultValue(0), 1700000000.5);
    EXPECT_EQ(dateText.dateValue(), 1700000000.5);
    // A calendar text is not accepted at this point. It has to go through the formatted-string
    // parser first, which turns it into seconds.
    DTValue badDate = DTValue::stringValueOfIntentValueType("2023-11-14", 6);
    EXPECT_EQ(badDate.secondsValueSince1970WithDefaultValue(-1), -1);
    EXPECT_EQ(badDate.dateValue(), std::nullopt);
    // An empty blob comes back as empty bytes, so nullopt remains the sign of no blob.
    EXPECT_EQ(DTValue::blobValueOf(platform::Bytes{}).blobValue(), platform::Bytes{});
    EXPECT_TRUE(takeLog().empty());

    // Null values give defaults silently in every conversion.
    DTValue null;
    // The defaults are 1 and true because 0 and false could also come from reading a null value as
    // zero bytes.
    EXPECT_EQ(null.int8ValueWithDefaultValue(1), 1);
    EXPECT_EQ(null.int32ValueWithDefaultValue(1), 1);
    EXPECT_TRUE(null.booleanValueWithDefaultValue(true));
    EXPECT_EQ(null.floatValueWithDefaultValue(1), 1);
    EXPECT_EQ(null.doubleValueWithDefaultValue(1), 1);
    EXPECT_EQ(null.secondsValueSince1970WithDefaultValue(1), 1);
    EXPECT_EQ(null.stringValue(), std::nullopt);
    EXPECT_EQ(null.dateValue(), std::nullopt);
    EXPECT_EQ(null.blobValue(), std::nullopt);
    EXPECT_TRUE(takeLog().empty());

    // An int8 of 1 is not taken as true; only the boolean raw type and boolean texts convert.
    EXPECT_FALSE(DTValue::int8ValueOf(1).booleanValueWithDefaultValue(false));
    EXPECT_EQ(DTValue::int8ValueOf(1).secondsValueSince1970WithDefaultValue(-1), -1);
    // This text has the plain text intent, so it is refused and logged, whereas the unreadable
    // date text above was silent.
    EXPECT_EQ(DTValue::stringValueOf("5").dateValue(), std::nullopt);
    EXPECT_EQ(DTValue::int8ValueOf(1).stringValue(), std::nullopt);
    EXPECT_EQ(DTValue::stringValueOf("x").blobValue(), std::nullopt);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{
                             "can not get boolean value of type 2",
                             "can not get seconds since 1970 of type 2",
                             "can not get date value of type 1",
                             "can not get string value of type 2",
                             "can not get data value of type 1",
                         }));

    // Bytes that are no UTF-8 have no text, without a log line.
    EXPECT_EQ(DTValue::stringValueOfUTF8Data(platform::Bytes{0xFF, 0xFE}).stringValue(),
              std::nullopt);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(DTValueTest, ShortStoredBytesReadAsZeroPadded) {
    // Built without size checks, a 3-byte int32 reads its 3 bytes and zeros.
    const uint8_t bytes[] = {0x01, 0x02, 0x03};
    DTValue v(bytes, 3, DTValueRawTypeInt32);
    // The bytes 01 02 03 with a zero as the fourth and highest byte give 0x00030201.
    EXPECT_EQ(v.int32ValueWithDefaultValue(0), 0x030201);
    // No bytes at all still read as 0.0 and not as the default 1, because the value has a type and
    // is not null.
    EXPECT_EQ(DTValue(nullptr, 0, DTValueRawTypeDouble).doubleValueWithDefaultValue(1), 0.0);
    // 3 * 65536 + 2 * 256 + 1 = 197121, so formatting pads with zeros in the same way.
    EXPECT_EQ(v.formattedValue(), "197121");
}

TEST_F(DTValueTest, ParsingTextsIntoRawTypes) {
    // Integers keep the low bits of the raw type's width; the intent is the
    // raw type's, whatever was asked.
    struct IntegerCase {
        const char* text;
        DTValueRawType type;
        // Expected contents with the lowest byte first, as many as the raw type is wide.
        platform::Bytes bytes;
    };
    // 300 - 256 = 44 remains in 8 bits, and 70000 - 65536 = 4464 = 0x1170 in 16. In 64 bits
    // 99999999999 is kept whole as 0x174876E7FF, while in 32 bits it becomes INT32_MAX instead of
    // losing its high bits.
    const IntegerCase integers[] = {
        {"300", 2, {44}},
        {"-1", 6, {255}},
        {"70000", 3, {0x70, 0x11}},
        {"-2", 8, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"99999999999", 4, {0xFF, 0xFF, 0xFF, 0x7F}}, // saturated at 32 bits first
        {"99999999999", 5, {0xFF, 0xE7, 0x76, 0x48, 0x17, 0, 0, 0}},
        {"-9", 9, {0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const IntegerCase& c : integers) {
        SCOPED_TRACE(c.text);
        // Asks for the text intent 5 on purpose, to show that integer raw types ignore it.
        DTValue v = DTValue::valueFromFormattedStringRawTypeIntentValueType(c.text, c.type, 5);
        EXPECT_EQ(v.rawValueType(), c.type);
        EXPECT_EQ(v.intentValueType(), DTValueIntentTypeInteger);
        EXPECT_EQ(v.DTData(), c.bytes);
    }
    // "x1" is neither a number, a boolean nor a date, and types 0, 14 and 15 give no value for it
    // either.
    for (DTValueRawType type : {2, 5, 9, 10, 11, 12, 13, 0, 14, 15})
        EXPECT_TRUE(DTValue::valueFromFormattedStringRawType("x1", type).isNull()) << int(type);
    // A fraction is refused for an integer type and not cut down to 1.
    EXPECT_TRUE(DTValue::valueFromFormattedStringRawType("1.5", 4).isNull());
    EXPECT_TRUE(DTValue::valueFromFormattedStringRawType(std::nullopt, 1).isNull());

    EXPECT_EQ(DTValue::valueFromFormattedStringRawType("Yes", 10), DTValue::booleanValueOf(true));
    // Compares only the bytes: "0" parses as false into a single zero byte.
    EXPECT_EQ(DTValue::valueFromFormattedStringRawTypeIntentValueType("0", 10, 1).DTData(),
              platform::Bytes{0});
    EXPECT_EQ(DTValue::valueFromFormattedStringRawType("1.25", 11), DTValue::floatValueOf(1.25f));
    EXPECT_EQ(DTValue::valueFromFormattedStringRawType("-0.1", 12), DTValue::doubleValueOf(-0.1));
    // Exponents are refused here too, as in the conversion of number texts.
    EXPECT_TRUE(DTValue::valueFromFormattedStringRawType("1e5", 12).isNull());

    // Texts of raw type 1 are kept as they are, but for dates.
    EXPECT_EQ(DTValue::valueFromFormattedStringRawTypeIntentValueType("anything", 1, 3),
              DTValue::numberStringValueOf("anything"));
    // An empty string parsed as text stays an empty text and does not become null.
    EXPECT_EQ(DTValue::valueFromFormattedStringRawType("", 1), DTValue::stringValueOf(""));
}

// Date texts are stored in two ways: as decimal seconds in a text of raw type 1, or as a value of
// raw type 13. The two differ in the zone they assume when the text names none.
TEST_F(DTValueTest, ParsingDateTexts) {
    // Texts of dates hold seconds since 1970 in the shortest decimal form.
    struct Case {
        const char* text;
        const char* stored;
    };
    // 22:13:20 at +05:30 is 19800 seconds earlier in UTC, so 1700000000.5 becomes 1699980200.5. A
    // year alone means the start of its first day, and times before 1970 are negative.
    const Case cases[] = {
        {"2023-11-14T22:13:20Z", "1700000000"},
        {"2023-11-14T22:13:20.5+0530", "1699980200.5"},
        {"2023-11-14 22:13:20+05:30", "1699980200"},
        {"2023-11-14", "1699920000"}, // no zone: UTC
        {"1969-12-31T23:59:59Z", "-1"},
        {"2023", "1672531200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DTValue v = DTValue::valueFromFormattedStringRawTypeIntentValueType(c.text, 1, 7);
        EXPECT_EQ(v, DTValue::stringValueOfIntentValueType(c.stored, 7));
    }
    // Other intents keep text that does not parse, as "anything" shows in the previous test; a
    // date intent gives the null value instead.
    EXPECT_TRUE(DTValue::valueFromFormattedStringRawTypeIntentValueType("x", 1, 6).isNull());

    // Raw type 13 reads texts without a zone in the device's zone.
    ScopedTimeZone zone("Asia/Kolkata");
    DTValue date = DTValue::dateValueFromFormattedString("2023-11-14");
    // Midnight in this zone comes five and a half hours, or 19800 seconds, before midnight UTC.
    EXPECT_EQ(date, DTValue::dateValueOfSecondsSince1970(1699920000 - 19800));
    // The Z in the text overrides the device's zone, so no 19800 seconds are taken off.
    DTValue dateTime = DTValue::datetimeValueFromFormattedString("2023-11-14T22:13:20Z");
    EXPECT_EQ(dateTime, DTValue::datetimeValueOfSecondsSince1970(1700000000));
    // Intent 3 is asked for and ignored: a value of raw type 13 parsed this way is a date-time.
    EXPECT_EQ(DTValue::valueFromFormattedStringRawTypeIntentValueType("2023-11-14T22:13:20Z", 13, 3)
                  .intentValueType(),
              DTValueIntentTypeDateTime);
    EXPECT_TRUE(DTValue::dateValueFromFormattedString("not a date").isNull());
}

} // namespace
