/*
 * Checks KSDataScanner, a cursor over a run of bytes with a fixed byte order. A successful read
 * advances the offset, and the tests hold failed reads to leaving it in place. The tests seek back
 * between reads to reuse the same bytes, and cover fixed-width values, C strings, raw runs,
 * seeking and look-ahead. The last two use the LB encoding, first reading back what the KSData
 * appenders wrote and then feeding it truncated or invalid values.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/runtime/KSMemory.h"

using platform::Bytes;

namespace {

// Passes the address of the caller's vector to the factory, so give it a named vector that
// outlives the scanner and is not resized meanwhile, never a temporary.
KSDataScanner scannerOver(const Bytes& bytes, bool bigEndian = false) {
    std::optional<KSDataScanner> scanner =
        KSDataScanner::initWithDataNoCopyBigEndian(&bytes, bigEndian);
    EXPECT_TRUE(scanner.has_value());
    return *scanner;
}

} // namespace

TEST(DataScannerTest, AScannerNeedsBytes) {
    Bytes empty;
    Bytes one = {1};
    // An empty vector, a null vector, a null pointer with a length and a real pointer with length
    // 0 each give no scanner, so a scanner that exists has at least one byte to read.
    EXPECT_FALSE(KSDataScanner::initWithDataNoCopy(&empty));
    EXPECT_FALSE(KSDataScanner::initWithDataNoCopy(nullptr));
    EXPECT_FALSE(KSDataScanner::scannerWithBytesNoCopyLengthBigEndian(nullptr, 4, true));
    EXPECT_FALSE(KSDataScanner::scannerWithBytesNoCopyLengthBigEndian(one.data(), 0, true));

    auto little = KSDataScanner::scannerWithDataNoCopy(&one);
    ASSERT_TRUE(little);
    // Without a stated order the scanner is little-endian, which matches the order the KSData
    // appenders write.
    EXPECT_FALSE(little->isBigEndian());
    EXPECT_EQ(little->currentOffset(), 0u);
    EXPECT_FALSE(little->isAtEnd());
    auto big = KSDataScanner::scannerWithDataNoCopyBigEndian(&one, true);
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->isBigEndian());
}

// Each width read from the same bytes in both orders, checked against the
// value assembled byte by byte.
TEST(DataScannerTest, FixedWidthReadsFollowTheScannersByteOrder) {
    const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    for (bool bigEndian : {true, false}) {
        // Computes the value without the scanner. For width 2 the big-endian result is 0x12 << 8 |
        // 0x34 = 0x1234; with little-endian the index is mirrored, giving 0x34 << 8 | 0x12 =
        // 0x3412.
        auto expected = [&](size_t width) {
            uint64_t v = 0;
            for (size_t i = 0; i < width; i++)
                v |= uint64_t(bytes[bigEndian ? i : width - 1 - i]) << (8 * (width - 1 - i));
            return v;
        };
        KSDataScanner s = scannerOver(bytes, bigEndian);
        uint8_t u8 = 0;
        uint16_t u16 = 0;
        uint32_t u32 = 0;
        uint64_t u64 = 0;
        ASSERT_TRUE(s.scanUInt8(&u8));
        EXPECT_EQ(u8, 0x12);
        // Each successful read moves the offset on, so the scanner has to return to 0 before the
        // next width can be compared with the same leading bytes.
        s.seekTo(0);
        ASSERT_TRUE(s.scanUInt16(&u16));
        EXPECT_EQ(u16, expected(2)) << bigEndian;
        s.seekTo(0);
        ASSERT_TRUE(s.scanUInt32(&u32));
        EXPECT_EQ(u32, expected(4)) << bigEndian;
        s.seekTo(0);
        ASSERT_TRUE(s.scanUInt64(&u64));
        EXPECT_EQ(u64, expected(8)) << bigEndian;
        EXPECT_TRUE(s.isAtEnd());

        uint32_t floatBits = uint32_t(expected(4));
        uint64_t doubleBits = expected(8);
        float f = 0;
        double d = 0;
        s.seekTo(0);
        ASSERT_TRUE(s.scanFloat(&f));
        // Comparing the bit patterns checks that the bytes were reinterpreted as a float and not
        // converted from an integer value, and avoids depending on floating-point equality.
        EXPECT_EQ(std::memcmp(&f, &floatBits, 4), 0);
        s.seekTo(0);
        ASSERT_TRUE(s.scanDouble(&d));
        EXPECT_EQ(std::memcmp(&d, &doubleBits, 8), 0);
    }
}

TEST(DataScannerTest, AReadThatDoesNotFitMovesNothing) {
    const Bytes bytes = {0x12, 0x34, 0x56};
    KSDataScanner s = scannerOver(bytes, true);
    s.seekTo(2);
    // The 7 is a marker: if a failed read wrote a zero or a partial value, the later comparison
    // would show it. Here one byte is left at offset 2 and the read needs two.
    uint16_t u16 = 7;
    EXPECT_FALSE(s.scanUInt16(&u16));
    EXPECT_EQ(u16, 7);
    EXPECT_EQ(s.currentOffset(), 2u);
    uint32_t u32 = 7;
    uint64_t u64 = 7;
    float f = 7;
    double d = 7;
    s.seekTo(0);
    EXPECT_FALSE(s.scanUInt32(&u32));
    EXPECT_FALSE(s.scanUInt64(&u64));
    EXPECT_FALSE(s.scanFloat(&f));
    EXPECT_FALSE(s.scanDouble(&d));
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(u64, 7u);
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(d, 7.0);
    EXPECT_EQ(s.currentOffset(), 0u);

    // Two bytes left: read, and the scanner is at its end.
    s.seekTo(1);
    ASSERT_TRUE(s.scanUInt16(&u16));
    EXPECT_EQ(u16, 0x3456);
    EXPECT_TRUE(s.isAtEnd());
    uint8_t u8 = 9;
    EXPECT_FALSE(s.scanUInt8(&u8));
    EXPECT_EQ(u8, 9);
}

TEST(DataScannerTest, ReadsWithoutAnOutValueSkip) {
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    KSDataScanner s = scannerOver(bytes);
    EXPECT_TRUE(s.scanUInt8(nullptr));
    EXPECT_TRUE(s.scanUInt16(nullptr));
    EXPECT_TRUE(s.scanUInt32(nullptr));
    EXPECT_TRUE(s.scanUInt64(nullptr));
    // The widths 1, 2, 4 and 8 add up to the 15 bytes, so a null out pointer advances as far as a
    // real read. The second round starts at 3 and skips 4 + 8 to the same end.
    EXPECT_EQ(s.currentOffset(), 15u);
    s.seekTo(3);
    EXPECT_TRUE(s.scanFloat(nullptr));
    EXPECT_TRUE(s.scanDouble(nullptr));
    EXPECT_EQ(s.currentOffset(), 15u);
}

TEST(DataScannerTest, CStringsAreCopiedWithTheirNul) {
    const Bytes bytes = {0x61, 0x62, 0x00, 0x63};
    KSDataScanner s = scannerOver(bytes);
    char* text = nullptr;
    ASSERT_TRUE(s.scanCString(&text));
    ASSERT_NE(text, nullptr);
    // The comparison covers three bytes so that the copied terminator is checked along with the
    // text.
    EXPECT_EQ(std::memcmp(text, "ab\0", 3), 0);
    // The copy belongs to the caller and is released with KSMemoryFree, not with free or delete.
    KSMemoryFree(text);
    EXPECT_EQ(s.currentOffset(), 3u);
    // "c" has no NUL before the end.
    text = nullptr;
    EXPECT_FALSE(s.scanCString(&text));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.currentOffset(), 3u);
    s.seekToEnd();
    EXPECT_FALSE(s.scanCString(nullptr));

    const Bytes noNul = {0x61, 0x62};
    KSDataScanner t = scannerOver(noNul);
    EXPECT_FALSE(t.scanCString(nullptr));
    EXPECT_EQ(t.currentOffset(), 0u);

    // Without an out pointer the string is skipped; an empty one is its NUL.
    const Bytes twoStrings = {0x00, 0x41, 0x00};
    KSDataScanner u = scannerOver(twoStrings);
    EXPECT_TRUE(u.scanCString(nullptr));
    EXPECT_EQ(u.currentOffset(), 1u);
    EXPECT_TRUE(u.scanCString(nullptr));
    EXPECT_TRUE(u.isAtEnd());
}

TEST(DataScannerTest, SeeksStayInsideTheRun) {
    const Bytes bytes(12, 0);
    KSDataScanner s = scannerOver(bytes);
    s.seekTo(10);
    // A negative step is passed as its unsigned wrap: 10 + (2^64 - 4) wraps round to 6. Moving
    // backwards depends on this modular addition.
    s.seekFromCurrent(uint64_t(-4));
    EXPECT_EQ(s.currentOffset(), 6u);
    s.seekFromCurrent(5);
    EXPECT_EQ(s.currentOffset(), 11u);
    // Offset 12 is one past the last byte and is a legal position: the scanner is at its end
    // there, and no clamping is involved.
    s.seekFromCurrent(1);
    EXPECT_EQ(s.currentOffset(), 12u);
    s.seekTo(2);
    // 2 + (2^64 - 4) gives 2^64 - 2, far beyond the 12 bytes, so a step before the start is
    // clamped to the end and not to 0.
    s.seekFromCurrent(uint64_t(-4)); // before the start: the end
    EXPECT_TRUE(s.isAtEnd());
    s.seekTo(UINT64_MAX);
    EXPECT_EQ(s.currentOffset(), 12u);
    s.seekTo(0);
    s.seekFromCurrent(UINT64_MAX); // -1 from the start
    EXPECT_TRUE(s.isAtEnd());
    s.seekTo(3);
    s.seekToEnd();
    EXPECT_TRUE(s.isAtEnd());
}

TEST(DataScannerTest, BoundTestsAndLookAhead) {
    const Bytes bytes = {0x10, 0x20, 0x30};
    KSDataScanner s = scannerOver(bytes);
    // This index counts from the start of the run, whereas canScanFromAtPositionCurrent adds its
    // argument to the current offset.
    EXPECT_TRUE(s.canScanAt(2));
    EXPECT_FALSE(s.canScanAt(3));
    s.seekTo(1);
    EXPECT_TRUE(s.canScanFromAtPositionCurrent(0));
    EXPECT_TRUE(s.canScanFromAtPositionCurrent(1));
    EXPECT_FALSE(s.canScanFromAtPositionCurrent(2));
    // With the offset at 1, adding UINT64_MAX would wrap to 0, which is a valid index. The test
    // requires the bound check to refuse it, so the sum must not be trusted without looking for
    // overflow.
    EXPECT_FALSE(s.canScanFromAtPositionCurrent(UINT64_MAX));
    EXPECT_TRUE(s.isByteFromCurrentEqualsTo(0, 0x20));
    EXPECT_TRUE(s.isByteFromCurrentEqualsTo(1, 0x30));
    EXPECT_FALSE(s.isByteFromCurrentEqualsTo(1, 0x20));
    // A position past the end equals no byte value, not even 0, so callers can test ahead without
    // checking the bounds first.
    EXPECT_FALSE(s.isByteFromCurrentEqualsTo(2, 0x00));
    EXPECT_FALSE(s.isByteFromCurrentEqualsTo(UINT64_MAX, 0x00));
    EXPECT_EQ(s.currentOffset(), 1u);
}

TEST(DataScannerTest, RawRunsAreCopiedOrRefused) {
    const Bytes bytes = {1, 2, 3, 4, 5};
    KSDataScanner s = scannerOver(bytes);
    std::optional<Bytes> data = Bytes{9};
    // A refused length, whether 0 or more than what is left, resets the out value to no value but
    // leaves the offset alone. This differs from the fixed-width reads, which keep what the out
    // value held.
    EXPECT_FALSE(s.scanDataLength(&data, 0));
    EXPECT_FALSE(data);
    data = Bytes{9};
    EXPECT_FALSE(s.scanDataLength(&data, 6));
    EXPECT_FALSE(data);
    EXPECT_FALSE(s.scanDataLength(&data, UINT64_MAX));
    EXPECT_EQ(s.currentOffset(), 0u);

    ASSERT_TRUE(s.scanDataLength(&data, 2));
    EXPECT_EQ(data, (Bytes{1, 2}));
    // A null out pointer skips byte 3, which is why the read to the end returns only 4 and 5.
    EXPECT_TRUE(s.scanDataLength(nullptr, 1));
    ASSERT_TRUE(s.scanDataToTheEnd(&data));
    EXPECT_EQ(data, (Bytes{4, 5}));
    EXPECT_TRUE(s.isAtEnd());
    // At the end the out value is left alone.
    EXPECT_FALSE(s.scanDataToTheEnd(&data));
    EXPECT_EQ(data, (Bytes{4, 5}));
}

// The markup blobs' layout: a type byte, LB integers, a float and LB data,
// written by the data appenders and read back in one chain.
TEST(DataScannerTest, LBValuesReadBackWhatTheAppendersWrote) {
    Bytes blob;
    KSData::appendByte(blob, 3);
    KSData::appendLBEncodedInt(blob, -1000);
    KSData::appendLBEncodedInt(blob, INT64_MIN);
    KSData::appendFloat(blob, 2.5f);
    KSData::appendLBEncodedString(blob, std::string("Ärger"));
    // A missing string is written as a value of its own. It reads back as nullopt with the flag
    // still true, so nullopt alone does not mean failure.
    KSData::appendLBEncodedString(blob, std::nullopt);
    KSData::appendLBEncodedData(blob, Bytes{0, 1, 2});
    // The appender writes this little-endian, and the scanner below uses its default little-endian
    // order. A big-endian scanner would get this value and the float wrong.
    KSData::appendUInt32(blob, 0xCAFEBABE);

    KSDataScanner s = scannerOver(blob);
    uint8_t type = 0;
    ASSERT_TRUE(s.scanUInt8(&type));
    EXPECT_EQ(type, 3);
    // The flag has to start as true, because each chained read looks at it first and does nothing
    // when it is false. One check at the end then covers the whole chain.
    bool ok = true;
    EXPECT_EQ(s.scanLBEncodedIntWithSucceed(&ok), -1000);
    EXPECT_EQ(s.scanLBEncodedIntWithSucceed(&ok), INT64_MIN);
    float f = 0;
    EXPECT_TRUE(s.scanFloat(&f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(s.scanLBEncodedStringWithSucceed(&ok), std::optional<std::string>("Ärger"));
    EXPECT_EQ(s.scanLBEncodedStringWithSucceed(&ok), std::nullopt);
    EXPECT_EQ(s.scanLBEncodedDataWithSucceed(&ok), (Bytes{0, 1, 2}));
    EXPECT_EQ(s.scanUInt32WithSucceed(&ok), 0xCAFEBABEu);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(s.isAtEnd());

    // A failed link turns the flag off; later links read nothing.
    EXPECT_EQ(s.scanUInt32WithSucceed(&ok), 0u);
    EXPECT_FALSE(ok);
    s.seekTo(1);
    EXPECT_EQ(s.scanLBEncodedIntWithSucceed(&ok), 0);
    EXPECT_EQ(s.scanLBEncodedStringWithSucceed(&ok), std::nullopt);
    EXPECT_EQ(s.scanLBEncodedDataWithSucceed(&ok), std::nullopt);
    EXPECT_EQ(s.scanUInt32WithSucceed(&ok), 0u);
    // The offset is still 1 after four chained reads although a valid integer lies there, which
    // shows that the cleared flag stopped them and not the data.
    EXPECT_EQ(s.currentOffset(), 1u);
    // Without a flag they simply read.
    EXPECT_EQ(s.scanLBEncodedIntWithSucceed(nullptr), -1000);

    // The plain forms, with and without out values.
    s.seekTo(1);
    int64_t v = 0;
    EXPECT_TRUE(s.scanLBEncodedInt(&v));
    EXPECT_EQ(v, -1000);
    // From here the reads step over INT64_MIN, the float and the first string, so the string read
    // into text is the missing one. Only the true result shows that it was read, as text was empty
    // before.
    EXPECT_TRUE(s.scanLBEncodedInt(nullptr));
    EXPECT_TRUE(s.scanFloat(nullptr));
    std::optional<std::string> text;
    EXPECT_TRUE(s.scanLBEncodedString(nullptr));
    EXPECT_TRUE(s.scanLBEncodedString(&text));
    EXPECT_EQ(text, std::nullopt);
    std::optional<Bytes> data;
    EXPECT_TRUE(s.scanLBEncodedData(&data));
    EXPECT_EQ(data, (Bytes{0, 1, 2}));
}

// LB values that do not lie wholly inside the run: nothing moves and the
// out value keeps what it held.
TEST(DataScannerTest, LBValuesPastTheEndAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"lead byte announces 2 bytes, 1 there", {0x70, 0xE8}},
        {"lead byte announces 8 bytes, none there", {0x76}},
        {"invalid lead byte", {0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"length 5, 3 bytes there", {0x05, 0x61, 0x62, 0x63}},
        {"length below -1", {0xFE, 0x61}},
    };
    for (const auto& c : cases) {
        // The leading byte puts the value under test at offset 1, so a failed read that wrongly
        // went back to the start of the run would be noticed.
        Bytes bytes = {0xAA};
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        KSDataScanner s = scannerOver(bytes);
        s.seekTo(1);
        int64_t v = 42;
        std::optional<std::string> text = "kept";
        std::optional<Bytes> data = Bytes{7};
        // Lead bytes 0x70 to 0x77 make the integer itself unreadable. The other cases, such as 05,
        // hold a complete small integer that is only bad as a length, so reading it as an integer
        // would succeed and move the offset.
        bool isInt = c.bytes[0] >= 0x70 && c.bytes[0] <= 0x77;
        if (isInt) {
            EXPECT_FALSE(s.scanLBEncodedInt(&v)) << c.name;
            EXPECT_EQ(v, 42) << c.name;
        }
        // The string and data reads start from the same offset, which works only because the
        // refused reads before them did not move it.
        EXPECT_FALSE(s.scanLBEncodedString(&text)) << c.name;
        EXPECT_FALSE(s.scanLBEncodedData(&data)) << c.name;
        EXPECT_EQ(text, std::optional<std::string>("kept")) << c.name;
        EXPECT_EQ(data, (Bytes{7})) << c.name;
        EXPECT_EQ(s.currentOffset(), 1u) << c.name;
    }
}
