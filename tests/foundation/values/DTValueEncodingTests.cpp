/*
 * Checks the byte forms of a DTValue: the bare property blob, the full encoding behind a 15-byte
 * header, and the custom property blob read by value type. One shared list of samples is written,
 * measured and read back, while fixed hex strings and a Python script pin the layout without
 * relying on the decoder. The header holds a 2-byte version, a 4-byte raw type, a 1-byte intent
 * and an 8-byte count, all little-endian, and the value's bytes follow. Refused input comes out as
 * the null value when a full encoding is decoded, and as nullopt when one is written.
 */
#include <cmath>
#include <sstream>

#include "DTValueTestSupport.h"
#include "support/TestHome.h"

using namespace dtvalue_test;

namespace {

// One value of every raw type, with lengths on both sides of the inline size.
std::vector<DTValue> sampleValues() {
    // Every entry must be non-null and have an intent below 256, because the round-trip tests
    // dereference its bytes and the full encoding keeps one byte of the intent. The last two
    // entries use raw types 14 and 200, which have no fixed size, so their odd lengths are
    // accepted.
    return {
        DTValue::stringValueOf("héllo wörld, longer than eight bytes"),
        DTValue::stringValueOf("ab"),
        DTValue::stringValueOf(""),
        DTValue::integerStringValueOf("-12"),
        DTValue::javascriptStringValueOf("return a+b"),
        DTValue::int8ValueOf(-1),
        DTValue::int16ValueOf(-1234),
        DTValue::int32ValueOf(INT32_MIN),
        DTValue::int64ValueOf(INT64_MAX),
        DTValue::uint8ValueOf(255),
        DTValue::uint16ValueOf(65535),
        DTValue::uint32ValueOf(4000000000u),
        DTValue::uint64ValueOf(UINT64_MAX),
        DTValue::booleanValueOf(true),
        DTValue::floatValueOf(-0.1f),
        DTValue::doubleValueOf(M_PI),
        DTValue::dateValueOf(1700000000.0),
        DTValue::datetimeValueOf(-1.25),
        DTValue::blobValueOf(platform::Bytes{}),
        DTValue::blobValueOf(platform::Bytes{0, 1, 2, 3, 4, 5, 6, 7}),
        DTValue::blobValueOf(platform::Bytes(300, 0xA5)),
        DTValue::valueWithDTDataTypeIntentType(platform::Bytes{9, 9, 9}, 14, 10),
        DTValue::valueWithDTDataTypeIntentType(platform::Bytes{1}, 200, 3),
    };
}

// Writes the high half of a byte first, so 0xFE becomes "fe" and the text reads in the order of
// the bytes. The lower-case digits matter to the literal comparisons below.
std::string hex(const platform::Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

TEST(DTValueEncodingTest, PropertyBlobsAreTheRawBytes) {
    for (const DTValue& v : sampleValues()) {
        SCOPED_TRACE(v.description());
        std::optional<platform::Bytes> blob = v.propertyValueBlob();
        // Stops here when there is no blob, since the lines below dereference it.
        ASSERT_TRUE(blob);
        EXPECT_EQ(blob, v.DTData());
        // The blob carries neither raw type nor intent, so a reader has to supply both to get an
        // equal value back.
        EXPECT_EQ(
            DTValue::valueWithDTDataTypeIntentType(*blob, v.rawValueType(), v.intentValueType()),
            v);
    }
    // 1.0 has the bit pattern 0x3FF0000000000000, stored with its lowest byte first.
    EXPECT_EQ(DTValue::doubleValueOf(1.0).propertyValueBlob(),
              (platform::Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // A null value has no blob at all, whereas the empty text and empty blob among the samples
    // give a blob of length 0.
    EXPECT_EQ(DTValue().propertyValueBlob(), std::nullopt);
}

TEST(DTValueEncodingTest, FullEncodingsRoundTrip) {
    for (const DTValue& v : sampleValues()) {
        for (uint16_t version : {1, 2}) {
            SCOPED_TRACE(v.description() + " version " + std::to_string(version));
            std::optional<platform::Bytes> data = v.fullEncodedDataWithVersion(version);
            ASSERT_TRUE(data);
            bool terminated = version == 1 && v.rawValueType() == DTValueRawTypeString;
            // For "ab" this is 15 + 2 + 1 = 18 bytes in version 1 and 17 in version 2. Only raw
            // type 1 gets the extra byte; a blob has the same size in both versions.
            EXPECT_EQ(data->size(), 15 + v.DTData()->size() + (terminated ? 1 : 0));
            // The intent survives only as its low byte.
            DTValue back = DTValue::valueFromFullEncodedData(*data);
            // Equality covers raw type, intent, length and bytes, so this also shows that the
            // terminator is gone again after reading.
            EXPECT_EQ(back, v);
        }
    }
    // Without an argument the encoder writes version 2.
    EXPECT_EQ(DTValue::int8ValueOf(1).fullEncodedData(),
              DTValue::int8ValueOf(1).fullEncodedDataWithVersion(2));
    EXPECT_EQ(DTValue().fullEncodedData(), std::nullopt);
    // Versions outside 1 and 2 give no data instead of falling back to a known one.
    EXPECT_EQ(DTValue::int8ValueOf(1).fullEncodedDataWithVersion(0), std::nullopt);
    EXPECT_EQ(DTValue::int8ValueOf(1).fullEncodedDataWithVersion(3), std::nullopt);
}

TEST(DTValueEncodingTest, FullEncodingBytes) {
    // A version-1 text carries a terminator that the count includes.
    EXPECT_EQ(hex(*DTValue::stringValueOf("ab").fullEncodedDataWithVersion(1)), "0100"
                                                                                "01000000"
                                                                                "05"
                                                                                "0300000000000000"
                                                                                "616200");
    // An empty text in version 2 is the bare header: count 0 and nothing behind it.
    EXPECT_EQ(hex(*DTValue::stringValueOf("").fullEncodedData()), "0200"
                                                                  "01000000"
                                                                  "05"
                                                                  "0000000000000000");
    // Raw type 4, intent 1 and count 4, then -2 as 0xFFFFFFFE with its lowest byte first.
    EXPECT_EQ(hex(*DTValue::int32ValueOf(-2).fullEncodedData()), "0200"
                                                                 "04000000"
                                                                 "01"
                                                                 "0400000000000000"
                                                                 "feffffff");
    // Only the low byte of the intent is written.
    uint8_t one = 1;
    // Intent 0x1234 leaves 34 in the seventh byte, and the 12 is lost. Raw type 15 shows as 0f at
    // the start of its 4-byte field.
    EXPECT_EQ(hex(*DTValue(&one, 1, 15, 0x1234).fullEncodedData()), "0200"
                                                                    "0f000000"
                                                                    "34"
                                                                    "0100000000000000"
                                                                    "01");
}

TEST(DTValueEncodingTest, HeaderLayoutAgreesWithPythonStruct) {
    // Python's struct module packs and reads the same little-endian header.
    std::ostringstream ours;
    // Each sample gives two lines, version 1 first. The loop that builds the expected text must
    // run in the same order, because the outputs are compared as one string.
    for (const DTValue& v : sampleValues())
        for (uint16_t version : {1, 2})
            ours << hex(*v.fullEncodedDataWithVersion(version)) << "\n";
    // The '<' in the format turns off padding, so the fields take 2 + 4 + 1 + 8 = 15 bytes; native
    // alignment would make the header longer. Splitting on white space gives one encoding per
    // item, as even an empty value has 30 hex digits of header.
    std::string program = R"PY(
import struct, sys
for line in sys.stdin.read().split():
    data = bytes.fromhex(line)
    version, raw, intent, count = struct.unpack('<HIBQ', data[:15])
    assert struct.calcsize('<HIBQ') == 15
    assert count == len(data) - 15, line
    again = struct.pack('<HIBQ', version, raw, intent, count) + data[15:]
    assert again == data, line
    print(version, raw, intent, count)
)PY";
    std::string output = tervio::test::runPython(program, ours.str());
    std::ostringstream expected;
    for (const DTValue& v : sampleValues())
        for (uint16_t version : {1, 2}) {
            // The count includes the version-1 terminator, so "ab" is expected as 3 there and as 2
            // in version 2.
            uint64_t count = v.DTData()->size() +
                             (version == 1 && v.rawValueType() == DTValueRawTypeString ? 1 : 0);
            // The cast makes the raw type print as a number even if its type is as narrow as a
            // character, and the mask repeats the cut to one byte that the encoder makes.
            expected << version << " " << int(v.rawValueType()) << " "
                     << (v.intentValueType() & 0xFF) << " " << count << "\n";
        }
    EXPECT_EQ(output, expected.str());
}

TEST(DTValueEncodingTest, DecodingRefusesMalformedData) {
    // These 19 bytes are the base of the cases below: version 2, raw type 4, intent 1, count 4,
    // then 07 00 00 00.
    platform::Bytes good = *DTValue::int32ValueOf(7).fullEncodedData();
    EXPECT_EQ(DTValue::valueFromFullEncodedData(good), DTValue::int32ValueOf(7));

    // Changes one byte in a fresh copy, so the cases do not add up and each result comes from that
    // byte alone.
    auto with = [&good](size_t at, uint8_t byte) {
        platform::Bytes data = good;
        data[at] = byte;
        return DTValue::valueFromFullEncodedData(data);
    };
    // The version is the first byte alone.
    EXPECT_EQ(with(1, 0x77), DTValue::int32ValueOf(7));
    // Versions 3 and 0 are refused on reading just as they are on writing.
    EXPECT_TRUE(with(0, 3).isNull());
    EXPECT_TRUE(with(0, 0).isNull());
    // The raw type is the low byte of its field; sizes are not checked.
    DTValue wide = with(3, 1);
    // The field now holds 0x104, whose low byte is still 4.
    EXPECT_EQ(wide.rawValueType(), DTValueRawTypeInt32);
    // A raw type of 0 makes the null value even though four bytes follow.
    EXPECT_TRUE(with(2, 0).isNull());
    // Type 9 stands although only 4 bytes follow, half of what uint64ValueOf stores.
    EXPECT_EQ(with(2, 9).rawValueType(), DTValueRawTypeUInt64);

    // The count must match the data exactly.
    platform::Bytes longer = good;
    // The count still says 4, so 19 bytes are expected and 20 are there. The shorter copy misses
    // in the other direction with 18.
    longer.push_back(0);
    EXPECT_TRUE(DTValue::valueFromFullEncodedData(longer).isNull());
    platform::Bytes shorter(good.begin(), good.end() - 1);
    EXPECT_TRUE(DTValue::valueFromFullEncodedData(shorter).isNull());
    // A count so large that 15 plus it wraps around.
    platform::Bytes huge = good;
    // Bytes 7 to 14 are the count. All ones make it 2^64 - 1, and adding 15 in 64 bits gives 14,
    // which a plain check against the 19 bytes present would let through.
    for (size_t i = 7; i < 15; ++i)
        huge[i] = 0xFF;
    EXPECT_TRUE(DTValue::valueFromFullEncodedData(huge).isNull());

    // One byte less than a header must be refused before the count field is read, as its last byte
    // is not there.
    EXPECT_TRUE(DTValue::valueFromFullEncodedData(platform::Bytes(14, 0)).isNull());
    EXPECT_TRUE(DTValue::valueFromFullEncodedData(std::nullopt).isNull());
}

TEST(DTValueEncodingTest, VersionOneTexts) {
    platform::Bytes data = *DTValue::stringValueOf("ab").fullEncodedDataWithVersion(1);
    // 15 header bytes, two letters and the terminator.
    EXPECT_EQ(data.size(), 18u);
    EXPECT_EQ(DTValue::valueFromFullEncodedData(data), DTValue::stringValueOf("ab"));

    // Only a type field of exactly 1 has the terminator dropped.
    platform::Bytes otherType = data;
    otherType[3] = 1; // type field 0x101: raw type 1, but no terminator
    DTValue kept = DTValue::valueFromFullEncodedData(otherType);
    // The count of 3 is taken as it stands, so the zero byte becomes part of the value.
    EXPECT_EQ(kept.DTData(), (platform::Bytes{'a', 'b', 0}));

    // A version-1 text of count 0 has no terminator to drop, so no value:
    // dropping one would leave a length of -1.
    platform::Bytes empty = {1, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    // The header alone is well formed here: 15 bytes, type 1, intent 5 and a count that agrees
    // with the length.
    EXPECT_TRUE(DTValue::valueFromFullEncodedData(empty).isNull());
    // The empty text version 1 writes itself still reads back.
    EXPECT_EQ(DTValue::valueFromFullEncodedData(
                  *DTValue::stringValueOf("").fullEncodedDataWithVersion(1)),
              DTValue::stringValueOf(""));
    // Version 2 has no terminator: count 0 is the empty text.
    empty[0] = 2;
    // The same 15 bytes with only the version changed now give a value, so the refusal above hangs
    // on the terminator and not on the zero count.
    EXPECT_EQ(DTValue::valueFromFullEncodedData(empty), DTValue::stringValueOf(""));
}

// Shows how the value type of a custom property decides the reading of its blob. Text-like types
// keep the bytes and differ in intent, while fixed-width types demand an exact length.
TEST(DTValueEncodingTest, CustomPropertyBlobsByValueType) {
    struct Case {
        TRPropertyValueType valueType;
        platform::Bytes blob;
        DTValue expected;
    };
    // Two bytes long, so the same blob serves as valid text and as a wrong length for the 32-bit
    // integer.
    const platform::Bytes text = bytesOf("12");
    // A default-constructed value marks a refusal. Unlisted numbers do not share one fallback: 111
    // reads as plain text, while 100 and 3 are refused. Photos accept 4 or 8 bytes but files only
    // 8, and a 4-byte photo id of 0xFFFFFFFF must widen to 4294967295, not to the 64-bit -1.
    const Case cases[] = {
        {TRPropertyValueTypeText, text, DTValue::stringValueOf("12")},
        {TRPropertyValueTypeAny, text, DTValue::stringValueOf("12")},
        {TRPropertyValueTypeInteger, text, DTValue::integerStringValueOf("12")},
        {TRPropertyValueTypeBool, text, DTValue::booleanStringValueOf("12")},
        {TRPropertyValueTypeNumber, text, DTValue::numberStringValueOf("12")},
        {TRPropertyValueTypeDate, text, DTValue::stringValueOfIntentValueType("12", 6)},
        {TRPropertyValueTypeDateTime, text, DTValue::stringValueOfIntentValueType("12", 7)},
        {TRPropertyValueTypeScript, text, DTValue::javascriptStringValueOf("12")},
        {111, text, DTValue::stringValueOf("12")},
        {TRPropertyValueTypeInt32, bytesOf(int32_t(-4)), DTValue::int32ValueOf(-4)},
        {TRPropertyValueTypeInt32, text, DTValue()},
        {TRPropertyValueTypeDouble, bytesOf(2.5), DTValue::doubleValueOf(2.5)},
        {TRPropertyValueTypeDouble, bytesOf(int32_t(1)), DTValue()},
        {TRPropertyValueTypeFile, bytesOf(uint64_t(10002)), DTValue::uint64ValueOf(10002)},
        {TRPropertyValueTypeFile, bytesOf(uint32_t(7)), DTValue()},
        {TRPropertyValueTypePhoto, bytesOf(uint64_t(10002)), DTValue::uint64ValueOf(10002)},
        // Older stores kept image ids in 32 bits, read unsigned.
        {TRPropertyValueTypePhoto, bytesOf(uint32_t(7)), DTValue::uint64ValueOf(7)},
        {TRPropertyValueTypePhoto, bytesOf(uint32_t(0xFFFFFFFF)),
         DTValue::uint64ValueOf(0xFFFFFFFF)},
        {TRPropertyValueTypePhoto, platform::Bytes{1, 2}, DTValue()},
        {TRPropertyValueTypeUndefined, text, DTValue()},
        {100, text, DTValue()},
        {3, text, DTValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valueType);
        auto v = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(c.blob, c.valueType);
        // A blob that is present gives a result even when it is refused; the refusal is a null
        // value inside the optional.
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, c.expected);
    }
    // Only a missing blob is passed through as nullopt, which keeps "no blob" apart from
    // "unreadable blob".
    EXPECT_EQ(DTValue::valueFromCustomPropertyBlobOfPropertyValueType(std::nullopt, 1),
              std::nullopt);
}

} // namespace
