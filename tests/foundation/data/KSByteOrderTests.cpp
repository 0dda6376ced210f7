/*
 * Pins down the byte formats that the KSByteOrder and KSData functions write and read: the
 * variable-length LB integer, strings and data prefixed by such an integer, fixed-width numbers in
 * either byte order, and conversions from data to numbers or text. Written bytes are compared with
 * literals and then read back, with the offset checked beside the value, because consecutive reads
 * are chained through that offset. One fixture collects console lines, which lets a test tell a
 * failure that logs from one that stays silent. The host-order expectations hold on little-endian
 * hosts.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/data/KSByteOrder.h"
#include "foundation/data/KSDataExtension.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"

using platform::Bytes;

namespace {

// Captures what the error log writes to the console.
class ByteOrderTest : public testing::Test {
protected:
    // The sink goes in before the log is set up, so a line printed during setup would also land in
    // `console` and break the tests that expect it to be empty.
    void SetUp() override {
        platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
    }
    // GoogleTest builds a new fixture for each test, so lines never carry over between tests, but
    // within one test they pile up until cleared.
    std::vector<std::string> console;
};

// A value and its one expected encoding, used in both directions.
struct LBCase {
    int64_t value;
    Bytes bytes;
};

// The lead byte, read as signed, is the value itself from -110 to 110. Beyond that, its distance
// from 110 is the number of little-endian magnitude bytes and its sign is the value's sign. 1000
// is 0x03E8, two bytes, so the lead is 112 (0x70) followed by E8 03; -1000 has the same magnitude
// after -112 (0x90). INT64_MIN has no positive counterpart in int64_t and gets the lone byte 0x80.
const std::vector<LBCase>& lbCases() {
    static const std::vector<LBCase> cases = {
        {0, {0x00}},
        {1, {0x01}},
        {110, {0x6E}},
        {111, {0x6F, 0x6F}},
        {-1, {0xFF}},
        {-110, {0x92}},
        {-111, {0x91, 0x6F}},
        {255, {0x6F, 0xFF}},
        {256, {0x70, 0x00, 0x01}},
        {1000, {0x70, 0xE8, 0x03}},
        {-1000, {0x90, 0xE8, 0x03}},
        {65536, {0x71, 0x00, 0x00, 0x01}},
        {int64_t(1) << 31, {0x72, 0x00, 0x00, 0x00, 0x80}},
        {-(int64_t(1) << 31), {0x8E, 0x00, 0x00, 0x00, 0x80}},
        {int64_t(1) << 56, {0x76, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {INT64_MAX, {0x76, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {-INT64_MAX, {0x8A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {INT64_MIN, {0x80}},
    };
    return cases;
}

// Turning bytes into text makes a failed comparison readable. Each byte leaves a trailing space,
// so literals compared with the result must end in one too.
std::string hex(const Bytes& bytes) {
    std::string text;
    // Two digits, the space and the terminating zero.
    char b[4];
    for (uint8_t c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        text += b;
    }
    return text;
}

} // namespace

TEST_F(ByteOrderTest, LBIntegersHaveTheirExactBytesBothWays) {
    for (const auto& c : lbCases()) {
        // Raw writer: it may use 9 bytes of room, never more.
        uint8_t buffer[12];
        // The 0xEE fill makes a write outside the expected range visible.
        std::memset(buffer, 0xEE, sizeof buffer);
        // Starting at 2 rather than 0 shows that the writer honours the offset and advances it by
        // the encoded length.
        uint64_t offset = 2;
        ASSERT_TRUE(KSAppendLBEncodedInt(buffer, &offset, c.value));
        EXPECT_EQ(offset, 2 + c.bytes.size()) << c.value;
        EXPECT_EQ(hex(Bytes(buffer + 2, buffer + offset)), hex(c.bytes)) << c.value;
        // The longest form is a lead byte and eight magnitude bytes, which fills indexes 2 to 10;
        // index 11 must keep its fill.
        EXPECT_EQ(buffer[2 + 9], 0xEE) << c.value;

        Bytes appended;
        KSData::appendLBEncodedInt(appended, c.value);
        EXPECT_EQ(hex(appended), hex(c.bytes)) << c.value;

        // 12345 is not among the cases, so a reader that reports success without storing a value
        // is caught.
        int64_t read = 12345;
        uint64_t at = 0;
        ASSERT_TRUE(KSScanLBEncodedInt(c.bytes.data(), c.bytes.size(), &at, &read)) << c.value;
        EXPECT_EQ(read, c.value);
        EXPECT_EQ(at, c.bytes.size());
    }
    EXPECT_TRUE(console.empty());
}

// Packs the values back to back with no separators, so one wrong length would shift every read
// after it.
TEST_F(ByteOrderTest, LBRoundTripOfManyValues) {
    Bytes data;
    std::vector<int64_t> values;
    // Covers each power of two up to 2^62 with its neighbours, in both signs, which crosses every
    // change of magnitude length. Stopping at 62 keeps the shift and the added 1 within int64_t.
    for (int shift = 0; shift < 63; ++shift)
        for (int64_t delta : {-1, 0, 1})
            for (int64_t sign : {1, -1})
                values.push_back(sign * ((int64_t(1) << shift) + delta));
    for (int64_t v : values)
        KSData::appendLBEncodedInt(data, v);
    uint64_t offset = 0;
    for (int64_t v : values) {
        int64_t read = 0;
        uint64_t before = offset;
        ASSERT_TRUE(KSScanLBEncodedInt(data.data(), data.size(), &offset, &read));
        EXPECT_EQ(read, v);
        // Encoding the value alone gives the length that the read should have consumed.
        Bytes single;
        KSData::appendLBEncodedInt(single, v);
        EXPECT_EQ(offset - before, single.size());
    }
    EXPECT_EQ(offset, data.size());
}

// The reader does not insist on the shortest form: 5 may also come as 6F 05 or 70 05 00. Eight FF
// bytes give the magnitude 2^64 - 1, which does not fit int64_t and comes out as -1.
TEST_F(ByteOrderTest, LBReaderAcceptsLongerFormsAndWrapsOversizedMagnitudes) {
    struct {
        Bytes bytes;
        int64_t value;
    } cases[] = {
        {{0x6F, 0x05}, 5},
        {{0x91, 0x05}, -5},
        {{0x70, 0x05, 0x00}, 5},
        {{0x76, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
    };
    for (const auto& c : cases) {
        int64_t value = 0;
        uint64_t offset = 0;
        ASSERT_TRUE(KSScanLBEncodedInt(c.bytes.data(), c.bytes.size(), &offset, &value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(offset, c.bytes.size());
    }
}

// Magnitudes stop at eight bytes, so leads 119 to 127 and -119 to -127 are invalid. The message
// gives the implied length and the signed lead: 0x89 is -119, and 119 - 110 is 9.
TEST_F(ByteOrderTest, InvalidLeadBytesFailAndLogWithoutMoving) {
    struct {
        uint8_t lead;
        std::string message;
    } cases[] = {
        {0x77, "Invalid LB encoded length: 9 of 119"},
        {0x7F, "Invalid LB encoded length: 17 of 127"},
        {0x81, "Invalid LB encoded length: 17 of -127"},
        {0x89, "Invalid LB encoded length: 9 of -119"},
    };
    // The log comparison below is exact, so lines from the previous case have to go first.
    for (const auto& c : cases) {
        console.clear();
        // With the lead at index 3, 14 bytes follow it. The 9 bytes implied by 0x77 would fit, so
        // that case fails because of the lead and not for lack of data.
        Bytes bytes(18, 0x01);
        bytes[3] = c.lead;
        uint64_t offset = 3;
        int64_t value = 42;
        EXPECT_FALSE(KSScanLBEncodedInt(bytes.data(), bytes.size(), &offset, &value));
        EXPECT_EQ(offset, 3u);
        EXPECT_EQ(value, 42);
        EXPECT_EQ(console, std::vector<std::string>{"[KSLogError] >>>>>>>> " + c.message});
    }
}

// A read that runs out of data leaves both offset and value untouched and, unlike an invalid lead
// byte, logs nothing.
TEST_F(ByteOrderTest, LBReadsStayInsideTheBuffer) {
    // Each buffer ends before its value does.
    const Bytes cases[] = {
        {},
        {0x70, 0x00},             // two magnitude bytes declared, one present
        {0x76, 1, 2, 3, 4, 5, 6}, // eight declared
        {0x8A},
    };
    for (const auto& bytes : cases) {
        int64_t value = 7;
        uint64_t offset = 0;
        EXPECT_FALSE(KSScanLBEncodedInt(bytes.data(), bytes.size(), &offset, &value)) << hex(bytes);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(value, 7);
    }
    // An offset past the end reads nothing.
    Bytes one{0x05};
    uint64_t offset = 5;
    int64_t value = 0;
    EXPECT_FALSE(KSScanLBEncodedInt(one.data(), one.size(), &offset, &value));
    EXPECT_EQ(offset, 5u);
    // Null buffer or out value.
    offset = 0;
    EXPECT_FALSE(KSScanLBEncodedInt(nullptr, 1, &offset, &value));
    EXPECT_FALSE(KSScanLBEncodedInt(one.data(), one.size(), &offset, nullptr));
    EXPECT_TRUE(console.empty());
}

// The length prefix is itself an LB integer. Length -1 (0xFF) stands for no value and 0 for an
// empty one, so the two stay distinct after a round trip.
TEST_F(ByteOrderTest, LBStringsAndData) {
    Bytes data;
    KSData::appendLBEncodedString(data, std::nullopt);
    KSData::appendLBEncodedString(data, "");
    KSData::appendLBEncodedString(data, "abc");
    EXPECT_EQ(hex(data), hex({0xFF, 0x00, 0x03, 0x61, 0x62, 0x63}));
    // Text longer than 110 bytes takes a two-byte length.
    std::string longText(300, 'x');
    KSData::appendLBEncodedString(data, longText);
    // The first three strings take 1 + 1 + 4 bytes, so the long one starts at index 6. Its length
    // 300 is 0x012C, stored low byte first.
    EXPECT_EQ(hex(Bytes(data.begin() + 6, data.begin() + 9)), hex({0x70, 0x2C, 0x01}));

    uint64_t offset = 0;
    // A non-null start value proves that the reader really stores nullopt.
    std::optional<std::string> s = "unset";
    ASSERT_TRUE(KSScanLBEncodedString(data.data(), data.size(), &offset, &s));
    EXPECT_EQ(s, std::nullopt);
    ASSERT_TRUE(KSScanLBEncodedString(data.data(), data.size(), &offset, &s));
    EXPECT_EQ(s, "");
    ASSERT_TRUE(KSScanLBEncodedString(data.data(), data.size(), &offset, &s));
    EXPECT_EQ(s, "abc");
    // Without an out value the bytes are still consumed.
    ASSERT_TRUE(KSScanLBEncodedString(data.data(), data.size(), &offset, nullptr));
    EXPECT_EQ(offset, data.size());

    Bytes blob;
    KSData::appendLBEncodedData(blob, std::nullopt);
    KSData::appendLBEncodedData(blob, Bytes());
    KSData::appendLBEncodedData(blob, Bytes{0x00, 0xFF});
    EXPECT_EQ(hex(blob), hex({0xFF, 0x00, 0x02, 0x00, 0xFF}));
    offset = 0;
    std::optional<Bytes> d = Bytes{9};
    ASSERT_TRUE(KSScanLBEncodedData(blob.data(), blob.size(), &offset, &d));
    EXPECT_EQ(d, std::nullopt);
    ASSERT_TRUE(KSScanLBEncodedData(blob.data(), blob.size(), &offset, &d));
    EXPECT_EQ(d, Bytes());
    ASSERT_TRUE(KSScanLBEncodedData(blob.data(), blob.size(), &offset, &d));
    EXPECT_EQ(d, (Bytes{0x00, 0xFF}));
    EXPECT_EQ(offset, blob.size());
}

// The length prefix may already have been decoded when the payload proves too short, yet the
// offset must still point at the prefix and the out value must be unchanged. Of the negative
// lengths, -1 means no value, while -2 is refused.
TEST_F(ByteOrderTest, LBStringsAndDataThatDoNotFitFailBeforeTheValue) {
    const Bytes cases[] = {
        {0x03, 0x61, 0x62},       // payload cut short
        {0x05},                   // length at the very end, payload missing
        {0x70, 0x00, 0x01, 0x61}, // 256 declared
        {0xFE, 0x61},             // length -2
        {0x77, 0x61},             // invalid lead byte
    };
    for (const auto& bytes : cases) {
        uint64_t offset = 0;
        std::optional<std::string> s = "unset";
        EXPECT_FALSE(KSScanLBEncodedString(bytes.data(), bytes.size(), &offset, &s)) << hex(bytes);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(s, "unset");
        std::optional<Bytes> d = Bytes{1};
        EXPECT_FALSE(KSScanLBEncodedData(bytes.data(), bytes.size(), &offset, &d)) << hex(bytes);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(d, Bytes{1});
    }
}

// Here the length is sound and only the text is bad, so the reader moves past the payload and sets
// the out value to nullopt, in contrast to a payload that does not fit. The cases are a byte that
// never occurs in UTF-8, an overlong form, an encoded surrogate and a cut-off sequence.
TEST_F(ByteOrderTest, LBStringOfInvalidUTF8FailsPastThePayload) {
    const Bytes cases[] = {
        {0x01, 0xFF}, {0x02, 0xC0, 0xAF}, {0x03, 0xED, 0xA0, 0x80}, {0x02, 0xE2, 0x82}};
    for (const auto& bytes : cases) {
        uint64_t offset = 0;
        std::optional<std::string> s = "left over";
        EXPECT_FALSE(KSScanLBEncodedString(bytes.data(), bytes.size(), &offset, &s)) << hex(bytes);
        EXPECT_EQ(offset, bytes.size());
        EXPECT_EQ(s, std::nullopt) << hex(bytes);
    }
    // Valid multi-byte text reads back whole.
    Bytes data;
    KSData::appendLBEncodedString(data, "Zürich 東京 🌍");
    std::optional<std::string> s;
    // With a null offset the read starts at the beginning of the buffer.
    ASSERT_TRUE(KSScanLBEncodedString(data.data(), data.size(), nullptr, &s));
    EXPECT_EQ(s, "Zürich 東京 🌍");
    // Text that is not UTF-8 is written as the empty string, which reads back.
    Bytes bad;
    KSData::appendLBEncodedString(bad, std::string("\xFF\xFE", 2));
    EXPECT_EQ(bad, Bytes{0x00});
}

// A length of 0 succeeds but yields nullopt, whereas LB data of length 0 yields empty Bytes.
// Asking for one byte at offset 3 of 3 fails and leaves the offset alone.
TEST_F(ByteOrderTest, DataOfLength) {
    Bytes bytes{1, 2, 3};
    uint64_t offset = 1;
    std::optional<Bytes> d = Bytes{};
    EXPECT_TRUE(KSScanDataOfLength(bytes.data(), bytes.size(), &offset, &d, 0));
    EXPECT_EQ(d, std::nullopt);
    EXPECT_EQ(offset, 1u);
    EXPECT_TRUE(KSScanDataOfLength(bytes.data(), bytes.size(), &offset, &d, 2));
    EXPECT_EQ(d, (Bytes{2, 3}));
    EXPECT_EQ(offset, 3u);
    EXPECT_FALSE(KSScanDataOfLength(bytes.data(), bytes.size(), &offset, &d, 1));
    EXPECT_EQ(offset, 3u);
}

// The flag selects big-endian when true. These functions take no buffer size, so the caller must
// guarantee the room; 28 of the 32 bytes are used here.
TEST_F(ByteOrderTest, FixedWidthWritersAndReaders) {
    uint8_t buffer[32] = {};
    uint64_t offset = 0;
    ASSERT_TRUE(KSAppendUInt16(buffer, &offset, 0x1234, false));
    ASSERT_TRUE(KSAppendUInt16(buffer, &offset, 0x1234, true));
    EXPECT_EQ(hex(Bytes(buffer, buffer + 4)), "34 12 12 34 ");
    ASSERT_TRUE(KSAppendUInt32(buffer, &offset, 0x01020304, true));
    ASSERT_TRUE(KSAppendUInt64(buffer, &offset, 0x0102030405060708ULL, false));
    ASSERT_TRUE(KSAppendFloat(buffer, &offset, 1.0f, true));
    ASSERT_TRUE(KSAppendDouble(buffer, &offset, -2.5, false));
    EXPECT_EQ(offset, 4u + 4 + 8 + 4 + 8);
    EXPECT_EQ(hex(Bytes(buffer + 4, buffer + 20)),
              "01 02 03 04 08 07 06 05 04 03 02 01 3F 80 00 00 ");
    EXPECT_FALSE(KSAppendUInt32(nullptr, &offset, 1, false));

    // Reads must repeat the order, widths and byte orders of the writes above, since nothing in
    // the buffer describes them.
    offset = 0;
    uint16_t u16 = 0;
    ASSERT_TRUE(KSScanUInt16(buffer, &offset, false, &u16));
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(KSScanUInt16Value(buffer, &offset, true), 0x1234);
    EXPECT_EQ(KSScanUInt32Value(buffer, &offset, true), 0x01020304u);
    uint64_t u64 = 0;
    ASSERT_TRUE(KSScanUInt64(buffer, &offset, false, &u64));
    EXPECT_EQ(u64, 0x0102030405060708ULL);
    float f = 0;
    ASSERT_TRUE(KSScanFloat(buffer, &offset, true, &f));
    EXPECT_EQ(f, 1.0f);
    double d = 0;
    uint64_t before = offset;
    // Host order copies into the out value and needs one.
    EXPECT_FALSE(KSScanDouble(buffer, &offset, false, nullptr));
    EXPECT_EQ(offset, before);
    ASSERT_TRUE(KSScanDouble(buffer, &offset, false, &d));
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(offset, 28u);
    // Big-endian reads advance without an out value.
    offset = 0;
    EXPECT_TRUE(KSScanFloat(buffer, &offset, true, nullptr));
    EXPECT_EQ(offset, 4u);

    // A null offset reads from the start, and a null buffer makes the value-returning form answer
    // 0.
    EXPECT_EQ(KSScanUInt8Value(buffer, nullptr), 0x34);
    EXPECT_EQ(KSScanUInt32Value(nullptr, nullptr, false), 0u);
    EXPECT_FALSE(KSScanUInt16(nullptr, &offset, false, &u16));
    EXPECT_FALSE(KSIsHostBigEndian());
}

// Source and destination have separate offsets, and both advance by the count: three bytes go from
// indexes 1 to 3 to indexes 2 to 4. A count of 0 succeeds without moving, and a null pointer on
// either side fails.
TEST_F(ByteOrderTest, ScanBytes) {
    uint8_t source[] = {1, 2, 3, 4, 5};
    uint8_t destination[5] = {};
    uint64_t from = 1, to = 2;
    EXPECT_TRUE(KSScanBytes(destination, &to, source, &from, 3));
    EXPECT_EQ(from, 4u);
    EXPECT_EQ(to, 5u);
    EXPECT_EQ(hex(Bytes(destination, destination + 5)), "00 00 02 03 04 ");
    EXPECT_TRUE(KSScanBytes(destination, &to, source, &from, 0));
    EXPECT_EQ(from, 4u);
    EXPECT_FALSE(KSScanBytes(nullptr, &to, source, &from, 1));
    EXPECT_FALSE(KSScanBytes(destination, &to, nullptr, &from, 1));
    EXPECT_EQ(from, 4u);
    // Matches the 0xFF prefix that marks a missing string or missing data.
    EXPECT_EQ(KSLBEncodedNilLength(), -1);
}

// These conversions use the host's byte order, low byte first here.
TEST_F(ByteOrderTest, DataConversions) {
    EXPECT_EQ(KSDataWithInt32(-2), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(KSInt32ValueFromData(KSDataWithInt32(-2)), -2);
    EXPECT_EQ(KSDataWithInt64(1), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(KSInt64ValueFromData(KSDataWithInt64(INT64_MIN)), INT64_MIN);
    EXPECT_EQ(KSDataWithDouble(1.0), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(KSDoubleValueFromDataWithDefaultValue(KSDataWithDouble(3.25), 0), 3.25);
    EXPECT_EQ(KSUInt32ValueFromDataWithDefaultValue(KSDataWithInt32(7), 9), 7u);
    // Short data answers 0 rather than reading past its end.
    EXPECT_EQ(KSInt32ValueFromData(Bytes{1, 2}), 0);
    EXPECT_EQ(KSInt64ValueFromData(Bytes{1, 2, 3, 4}), 0);
    // Extra bytes are ignored: the first four give the value.
    EXPECT_EQ(KSInt32ValueFromData(Bytes{1, 0, 0, 0, 9}), 1);
    EXPECT_TRUE(console.empty());
}

// Missing data gives the default silently. Data of the wrong length, empty included, also gives
// the default but logs the failed expectation, so the length must match exactly.
TEST_F(ByteOrderTest, ConversionsWithDefaultsLogWrongLengths) {
    EXPECT_EQ(KSUInt32ValueFromDataWithDefaultValue(std::nullopt, 9), 9u);
    EXPECT_EQ(KSDoubleValueFromDataWithDefaultValue(std::nullopt, 1.5), 1.5);
    EXPECT_TRUE(console.empty());

    EXPECT_EQ(KSUInt32ValueFromDataWithDefaultValue(Bytes{1, 2, 3}, 9), 9u);
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("Not meet expectation! (data.length == sizeof(int32_t)), function: "
                              "UInt32 KSUInt32ValueFromDataWithDefaultValue(NSData *, UInt32)"),
              std::string::npos)
        << console[0];
    EXPECT_EQ(KSDoubleValueFromDataWithDefaultValue(Bytes(), 1.5), 1.5);
    ASSERT_EQ(console.size(), 2u);
    // Searching for a part of the line leaves the rest of the log text free to change.
    EXPECT_NE(console[1].find("(data.length == sizeof(double)), function: "
                              "double KSDoubleValueFromDataWithDefaultValue(NSData *, double)"),
              std::string::npos)
        << console[1];
}

// Missing data and invalid UTF-8 both answer nullopt, while empty data answers the empty string.
// C3 alone is refused because its continuation byte is absent.
TEST_F(ByteOrderTest, StringFromUTF8Data) {
    EXPECT_EQ(KSStringFromUTF8Data(std::nullopt), std::nullopt);
    EXPECT_EQ(KSStringFromUTF8Data(Bytes()), "");
    EXPECT_EQ(KSStringFromUTF8Data(Bytes{0x61, 0xC3, 0xA9}), "a\xC3\xA9");
    EXPECT_EQ(KSStringFromUTF8Data(Bytes{0x61, 0xC3}), std::nullopt);
    EXPECT_EQ(KSStringFromUTF8Data(Bytes{0xF4, 0x90, 0x80, 0x80}), std::nullopt); // > U+10FFFF
}
