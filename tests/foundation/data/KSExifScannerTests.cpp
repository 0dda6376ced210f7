/*
 * Checks how KSDataScanner finds the EXIF block in a JPEG file and turns its image file
 * directories (IFDs) into dictionaries of typed values. Tests build a TIFF block in memory with
 * Tiff, then either scan it directly or wrap it in a JPEG written to the test home and let the
 * locator find it. A scan first seeks to IFD0 or to a sub-IFD by its tag and then reads the
 * entries from there. Each parameterised test runs in both byte orders, and a table of malformed
 * blocks checks that scans fail or end within the block.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExifTestSupport.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/FileHandle.h"
#include "support/TestHome.h"

using namespace exif_test;

namespace {

// The parameter is the byte order of the block under test, true for big-endian ("MM"). Console
// lines are collected so that a test can check which messages the scanner logged.
class ExifTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
    }

    // Matches a part of a line, so whatever else the log puts around the message does not matter.
    bool logged(const std::string& text) const {
        for (const auto& line : console)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    static std::string path(const std::string& name) {
        return tervio::test::testHome() + "/" + name;
    }

    // Returns void because the fatal gtest assertions leave the function with a plain return,
    // which does not compile in a function that returns a value.
    static void writeFile(const std::string& file, const Bytes& bytes) {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
    }

    // Every call overwrites the same file, so cases can follow each other without cleaning up. The
    // path overload is used here; the file handle overload has its own test below.
    std::optional<KSDataScanner> locate(const Bytes& jpeg) {
        std::string file = path("locate.jpg");
        writeFile(file, jpeg);
        return KSDataScanner::exifScannerOfJPEGFileAtPath(file);
    }

    std::vector<std::string> console;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "MM" : "II");
                         });

// Takes the pointer and size of the block as they are now. Finish building the block first, since
// appending to it afterwards can move the bytes away from the scanner.
KSDataScanner scannerOver(const Tiff& tiff) {
    auto scanner = KSDataScanner::scannerWithBytesNoCopyLengthBigEndian(
        tiff.bytes.data(), tiff.bytes.size(), tiff.bigEndian());
    EXPECT_TRUE(scanner);
    return *scanner;
}

} // namespace

// Every supported type, held in the value field and at an offset.
TEST_P(ExifTest, IFDEntriesBecomeTypedValues) {
    Tiff t(GetParam());
    // Each entry gives tag, type, count and value bytes. Values of up to 4 bytes fit into the
    // entry's value field and longer ones are stored elsewhere and reached by an offset, so one
    // SHORT and three SHORTs take different paths.
    const std::vector<Entry> entries = {
        {0x0100, 3, 1, t.u16({640})},
        {0x0101, 3, 2, t.u16({1, 65535})},
        {0x0102, 3, 3, t.u16({8, 9, 10})},
        {0x0103, 8, 1, t.i16({-2})},
        {0x0104, 4, 1, t.u32({4000000000u})},
        {0x0105, 9, 2, t.i32({-5, 7})},
        {0x011A, 5, 1, t.rationals({72, 1})},
        {0x0107, 10, 1, t.i32({-7, 10})},
        {0x0108, 5, 3, t.rationals({47, 1, 30, 1, 0, 1})},
        {0x0109, 11, 1, t.f32({1.5f})},
        {0x010A, 12, 1, t.f64({-0.25})},
        {0x010B, 11, 2, t.f32({0.5f, 2.0f})},
        {0x010C, 1, 1, {200}},
        {0x010D, 6, 1, {0xFF}},
        {0x010E, 1, 3, {2, 3, 0}},
        {0x9000, 7, 4, {'0', '2', '3', '2'}},
        {0x010F, 2, 4, asciiz("Cam")},
        {0x0110, 2, 11, asciiz("Hello EXIF")},
        {0x0111, 2, 3, {'a', 'b', 'c'}},
        {0x0112, 3, 0, {}},
        {0x013B, 2, 6, {'J', 'o', 's', 0xE9, '!', 0}}, // Latin-1, as older cameras write
        {0x8298, 2, 8, asciiz("Z\xC3\xBCrich")},       // UTF-8 stays as it is
        {0x0100, 3, 1, t.u16({641})},                  // a later entry replaces an earlier one
    };
    uint32_t ifd0 = t.ifd(entries);
    KSDataScanner s = scannerOver(t);
    ASSERT_TRUE(s.seekToExifIFD0());
    EXPECT_EQ(s.currentOffset(), ifd0);
    std::optional<KSExifDictionary> d;
    ASSERT_TRUE(s.scanExifIFD(&d));
    // The scan stops behind the last entry: 2 bytes of count plus 12 for each of the 23 entries,
    // or 278 in all. The offset of the next IFD that follows is left unread.
    EXPECT_EQ(s.currentOffset(), ifd0 + 2 + 12 * entries.size());
    ASSERT_TRUE(d);

    // A fatal assertion inside this lambda leaves only the lambda, so one missing tag does not
    // keep the remaining tags from being checked.
    auto expectSingle = [&](uint16_t tag, const DTValue& expected) {
        const DTValue* v = single(*d, tag);
        ASSERT_NE(v, nullptr) << tag;
        EXPECT_EQ(*v, expected) << tag << ": " << v->description();
    };
    auto expectArray = [&](uint16_t tag, const std::vector<DTValue>& expected) {
        const std::vector<DTValue>* v = array(*d, tag);
        ASSERT_NE(v, nullptr) << tag;
        EXPECT_EQ(*v, expected) << tag;
    };
    expectSingle(0x0100, DTValue::uint16ValueOf(641));
    expectArray(0x0101, {DTValue::uint16ValueOf(1), DTValue::uint16ValueOf(65535)});
    expectArray(0x0102,
                {DTValue::uint16ValueOf(8), DTValue::uint16ValueOf(9), DTValue::uint16ValueOf(10)});
    expectSingle(0x0103, DTValue::int16ValueOf(-2));
    expectSingle(0x0104, DTValue::uint32ValueOf(4000000000u));
    expectArray(0x0105, {DTValue::int32ValueOf(-5), DTValue::int32ValueOf(7)});
    // Rationals stay as text and are not divided, so no precision is lost and 0/1 remains distinct
    // from a plain 0.
    expectSingle(0x011A, DTValue::fractionStringValueOf("72/1"));
    EXPECT_EQ(single(*d, 0x011A)->stringValue(), std::optional<std::string>("72/1"));
    EXPECT_EQ(single(*d, 0x011A)->intentValueType(), DTValueIntentTypeFraction);
    expectSingle(0x0107, DTValue::fractionStringValueOf("-7/10"));
    expectArray(0x0108,
                {DTValue::fractionStringValueOf("47/1"), DTValue::fractionStringValueOf("30/1"),
                 DTValue::fractionStringValueOf("0/1")});
    expectSingle(0x0109, DTValue::floatValueOf(1.5f));
    expectSingle(0x010A, DTValue::doubleValueOf(-0.25));
    expectArray(0x010B, {DTValue::floatValueOf(0.5f), DTValue::floatValueOf(2.0f)});
    expectSingle(0x010C, DTValue::uint8ValueOf(200));
    // The byte is FF as in an unsigned 255, but type 6 is signed, so it has to come out as -1.
    expectSingle(0x010D, DTValue::int8ValueOf(-1));
    const Bytes bytes = {2, 3, 0};
    // A single BYTE becomes a number, but several become one blob and not an array as SHORTs do.
    // The trailing zero is kept, as this is not text.
    expectSingle(0x010E, DTValue::blobValueOf(std::span<const uint8_t>(bytes)));
    const Bytes version = {'0', '2', '3', '2'};
    expectSingle(0x9000, DTValue::blobValueOf(std::span<const uint8_t>(version)));
    expectSingle(0x010F, DTValue::stringValueOf("Cam"));
    expectSingle(0x0110, DTValue::stringValueOf("Hello EXIF"));
    // The text fills its whole count without a NUL, so the count and not a terminator has to bound
    // the read.
    expectSingle(0x0111, DTValue::stringValueOf("abc"));
    // E9 followed by '!' is not valid UTF-8, so the bytes are taken as Latin-1 and E9 becomes C3
    // A9. The next string is already valid UTF-8 and must not be converted a second time.
    expectSingle(0x013B, DTValue::stringValueOf("Jos\xC3\xA9!"));
    expectSingle(0x8298, DTValue::stringValueOf("Z\xC3\xBCrich"));
    EXPECT_EQ(d->count(0x0112), 0u) << "a count of 0 has no value";
    // Two entries leave no element of their own: the one with count 0 and the first 0x0100, which
    // the later one replaced. That makes 21 from 23.
    EXPECT_EQ(d->size(), entries.size() - 2);
}

TEST_P(ExifTest, AnIFDWithoutValuesGivesNoDictionary) {
    Tiff t(GetParam());
    t.ifd({{0x0100, 3, 0, {}}, {0x0101, 2, 0, {}}});
    KSDataScanner s = scannerOver(t);
    ASSERT_TRUE(s.seekToExifIFD0());
    // The dictionary starts out present but empty so that the test can see the scan reset it to no
    // value.
    std::optional<KSExifDictionary> d = KSExifDictionary{};
    ASSERT_TRUE(s.scanExifIFD(&d));
    EXPECT_FALSE(d);
    // Without an out pointer the IFD is still walked.
    ASSERT_TRUE(s.seekToExifIFD0());
    EXPECT_TRUE(s.scanExifIFD(nullptr));
    // The 8-byte header, 2 bytes of count and two entries of 12 bytes put the offset at 34.
    EXPECT_EQ(s.currentOffset(), 8u + 2 + 24);
}

TEST_P(ExifTest, AnEntryEndsTwelveBytesAfterItsStart) {
    Tiff t(GetParam());
    t.ifd({{0x0102, 3, 3, t.u16({8, 9, 10})}, {0x0110, 2, 6, asciiz("hello")}});
    KSDataScanner s = scannerOver(t);
    ASSERT_TRUE(s.seekToExifIFD0());
    // Seeking to IFD0 lands on its entry count. The single-entry read expects to start on an
    // entry, so the 2-byte count is stepped over first.
    s.seekFromCurrent(2);
    uint16_t tag = 0;
    uint16_t format = 0;
    uint32_t count = 0;
    std::optional<KSExifValue> value;
    ASSERT_TRUE(s.scanExifEntryTagFormatCompNumberValue(&tag, &format, &count, &value));
    EXPECT_EQ(tag, 0x0102);
    EXPECT_EQ(format, 3);
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(value);
    EXPECT_EQ(std::get<std::vector<DTValue>>(*value).size(), 3u);
    // The three SHORTs need 6 bytes and lie outside the entry, so the reader jumps away to fetch
    // them. It has to come back to the entry's end at 22, or the next entry would be read from the
    // wrong place.
    EXPECT_EQ(s.currentOffset(), 8u + 2 + 12);
    // Without a value pointer only the fields are read; with no pointer at
    // all the entry is skipped.
    ASSERT_TRUE(s.scanExifEntryTagFormatCompNumberValue(&tag, nullptr, nullptr, nullptr));
    EXPECT_EQ(tag, 0x0110);
    EXPECT_EQ(s.currentOffset(), 8u + 2 + 24);
    s.seekTo(8 + 2);
    ASSERT_TRUE(s.scanExifEntryTagFormatCompNumberValue(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(s.currentOffset(), 8u + 2 + 12);
    // Fewer than 8 bytes left: the entry cannot be read and nothing moves.
    s.seekTo(t.size() - 6);
    EXPECT_FALSE(s.scanExifEntryTagFormatCompNumberValue(&tag, nullptr, nullptr, &value));
    EXPECT_EQ(s.currentOffset(), t.size() - 6);
}

TEST_P(ExifTest, SubIFDsAreFoundThroughTheirTags) {
    Tiff t(GetParam());
    // IFD0 with the two pointers, filled in once the IFDs they point at are
    // laid out after it.
    uint32_t ifd0 = t.ifd({{0x0110, 2, 6, asciiz("Model")},
                           {KSExifTagExifSubIFD, 4, 1, {}, 0},
                           {KSExifTagGPSIFD, 4, 1, {}, 0}});
    uint32_t exifAt = t.ifd({{0x9003, 2, 20, asciiz("2023:11:14 22:13:20")}});
    uint32_t gpsAt = t.ifd({{0x0001, 2, 2, asciiz("N")}});
    // The value field starts 8 bytes into an entry. With IFD0 at 8, the second entry starts at 8 +
    // 2 + 12 = 22 and its field at 30; the third entry's field is 12 bytes later, at 42.
    t.put32(ifd0 + 2 + 12 + 8, exifAt);
    t.put32(ifd0 + 2 + 24 + 8, gpsAt);

    KSDataScanner s = scannerOver(t);
    std::optional<KSExifDictionary> d;
    ASSERT_TRUE(s.seekToExifSubIFDOfTag(KSExifTagExifSubIFD));
    EXPECT_EQ(s.currentOffset(), exifAt);
    ASSERT_TRUE(s.scanExifIFD(&d));
    ASSERT_TRUE(d && single(*d, 0x9003));
    EXPECT_EQ(single(*d, 0x9003)->stringValue(), std::optional<std::string>("2023:11:14 22:13:20"));
    // The scanner stands behind the EXIF IFD here, and the GPS pointer exists only in IFD0. The
    // lookup therefore has to start again from IFD0, wherever the scanner was left.
    ASSERT_TRUE(s.seekToExifSubIFDOfTag(KSExifTagGPSIFD));
    EXPECT_EQ(s.currentOffset(), gpsAt);
    ASSERT_TRUE(s.scanExifIFD(&d));
    ASSERT_TRUE(d && single(*d, 0x0001));
    EXPECT_EQ(single(*d, 0x0001)->stringValue(), std::optional<std::string>("N"));
    EXPECT_FALSE(s.seekToExifSubIFDOfTag(0xA005)) << "no such tag";
    // IFD0 keeps the pointers as numbers.
    ASSERT_TRUE(s.seekToExifIFD0());
    ASSERT_TRUE(s.scanExifIFD(&d));
    EXPECT_EQ(*single(*d, KSExifTagGPSIFD), DTValue::uint32ValueOf(gpsAt));
}

// ---- the JPEG structure around the block

TEST_P(ExifTest, TheLocatorFollowsTheJPEGSegments) {
    Tiff t(GetParam());
    t.ifd({{0x011A, 5, 1, t.rationals({72, 1})}});
    const Bytes tiff = t.bytes;
    // A segment length counts its own 2 bytes, then the 6 bytes that identify Exif, then the TIFF
    // block, but not the 2 marker bytes before it.
    const uint32_t app1 = 2 + 6 + uint32_t(tiff.size());
    // Takes the bytes by value, so each case changes its own copy and the shared JPEG stays
    // intact.
    auto withByte = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    const Bytes jpeg = jpegAround(tiff);
    const size_t app1At = 2 + 18; // after FF D8 and the APP0 segment
    // The block starts behind the marker (2), the length (2) and the Exif identifier (6), at 20 +
    // 10 = 30.
    const size_t tiffAt = app1At + 10;
    struct Case {
        const char* name;
        Bytes file;
        bool found;
    };
    // Offsets 2 to 5 are the first segment's FF, marker and length. In the block, the IFD0 offset
    // is at 4 and the entry count at 8; which byte is the low one depends on the byte order, hence
    // the choices by GetParam. Writing MM changes nothing in a big-endian block, so that case is
    // found there and refused in a little-endian one. Nine bytes follow the block, so an APP1
    // length 10 too large ends one byte past the file.
    const std::vector<Case> cases = {
        {"APP0 then APP1", jpeg, true},
        {"APP1 first", jpegAround(tiff, false), true},
        {"the block ends with the file", Bytes(jpeg.begin(), jpeg.end() - 9), true},
        {"no start of image", withByte(jpeg, 1, 0xD9), false},
        {"a scan before any APP1", withByte(jpeg, 3, 0xDA), false},
        {"the end of image before any APP1", withByte(jpeg, 3, 0xD9), false},
        {"a segment without its FF", withByte(jpeg, 2, 0x00), false},
        {"a segment length below 2", withByte(withByte(jpeg, 4, 0), 5, 1), false},
        {"an APP1 length below 16", jpegAround(tiff, true, 15), false},
        {"an APP1 that is no Exif", withByte(jpeg, app1At + 4, 'e'), false},
        {"no byte-order mark", withByte(jpeg, tiffAt, 'X'), false},
        {"MM with the little-endian 42", withByte(withByte(jpeg, tiffAt, 'M'), tiffAt + 1, 'M'),
         GetParam()},
        {"an IFD0 offset below 8", withByte(jpeg, tiffAt + (GetParam() ? 7 : 4), 7), false},
        {"an IFD0 of no entries", withByte(jpeg, tiffAt + (GetParam() ? 9 : 8), 0), false},
        {"a block cut short by the file's end", Bytes(jpeg.begin(), jpeg.begin() + tiffAt + 12),
         false},
        {"an APP1 length past the file", jpegAround(tiff, true, app1 + 10), false},
        {"only the start of image", {0xFF, 0xD8}, false},
        {"an empty file", {}, false},
    };
    for (const Case& c : cases) {
        std::optional<KSDataScanner> s = locate(c.file);
        EXPECT_EQ(s.has_value(), c.found) << c.name;
        if (!s || !c.found)
            continue;
        EXPECT_EQ(s->isBigEndian(), GetParam()) << c.name;
        std::optional<KSExifDictionary> d;
        // Finding the block is not enough: the scanner returned must also have the right byte
        // order and offsets to read the entry inside.
        ASSERT_TRUE(s->seekToExifIFD0() && s->scanExifIFD(&d)) << c.name;
        ASSERT_TRUE(d && single(*d, 0x011A)) << c.name;
        EXPECT_EQ(single(*d, 0x011A)->stringValue(), std::optional<std::string>("72/1"));
    }
    EXPECT_FALSE(KSDataScanner::exifScannerOfJPEGFileAtPath(path("missing.jpg")));
}

// The IFD0 may lie anywhere in the block; the locator reads its count there.
TEST_P(ExifTest, TheLocatorReadsAnIFD0AwayFromTheHeader) {
    Tiff t(GetParam());
    // Six filler bytes behind the 8-byte header push the IFD to offset 14, and the header's offset
    // field at 4 is changed to match.
    t.append(Bytes(6, 0xEE));
    t.put32(4, 14);
    t.ifd({{0x0100, 3, 1, t.u16({7})}});
    std::optional<KSDataScanner> s = locate(jpegAround(t.bytes));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->seekToExifIFD0());
    EXPECT_EQ(s->currentOffset(), 14u);

    t.ifd({}); // and one without entries at that offset is refused
    // An IFD without entries takes 6 bytes, a 2-byte count and a 4-byte next offset, so it starts
    // 6 before the end of the block.
    t.put32(4, t.size() - 6);
    EXPECT_FALSE(locate(jpegAround(t.bytes)));
}

// The locator reads a few header bytes and the block, never the rest; its
// offset maps the block back onto the file.
TEST_P(ExifTest, TheLocatorReadsOnlyTheBlock) {
    Tiff t(GetParam());
    t.ifd({{0x010F, 2, 9, asciiz("TestMake")}});
    Bytes file = jpegAround(t.bytes);
    file.resize(file.size() + (1 << 20), 0x5A); // a large image behind it
    std::string name = path("large.jpg");
    writeFile(name, file);
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(name);
    ASSERT_TRUE(handle);
    uint64_t offset = 0;
    std::optional<KSDataScanner> s =
        KSDataScanner::exifScannerOfJPEGFileHandlerOutOffsetInFile(*handle, &offset);
    ASSERT_TRUE(s);
    EXPECT_EQ(offset, 2u + 18 + 10);
    // The file position ends directly behind the block, at 30 plus its size, so the megabyte of
    // filler after it was not read.
    EXPECT_EQ(handle->offsetInFile(), int64_t(offset + t.size()));
    std::optional<Bytes> block;
    ASSERT_TRUE(s->scanDataToTheEnd(&block));
    EXPECT_EQ(*block, Bytes(file.begin() + offset, file.begin() + offset + t.size()));
    // A copy of the scanner keeps the block alive.
    KSDataScanner copy = *s;
    // Destroying the original before the copy is used would expose a copy that only borrowed the
    // original's buffer.
    s.reset();
    copy.seekTo(0);
    ASSERT_TRUE(copy.seekToExifIFD0());
    EXPECT_TRUE(copy.scanExifIFD(nullptr));
}

// ---- hostile blocks

TEST_P(ExifTest, HostileIFDsFailOrEndWithoutReadingPastTheBlock) {
    const bool big = GetParam();
    enum Walk { IFD0, ExifIFD, GPSIFD };
    // Here read is the expected result of finding the IFD and scanning it together. The check is
    // optional and runs only after a successful scan.
    struct Case {
        const char* name;
        std::function<void(Tiff&)> build;
        Walk walk;
        bool read;
        std::function<void(const KSExifDictionary&)> check = nullptr;
    };
    const std::vector<Case> cases = {
        {"an entry count beyond the bytes",
         [](Tiff& t) {
             // The last argument overrides the entry count, so the IFD claims 5 entries and holds
             // one.
             t.ifd({{0x0100, 3, 1, t.u16({1})}}, 0, 5);
         },
         IFD0, false},
        {"an entry cut off in its value field",
         [](Tiff& t) {
             t.ifd({{0x0100, 3, 1, t.u16({1})}, {0x0101, 3, 1, t.u16({2})}});
             // Keeps the first entry and 9 of the second's 12 bytes, which ends the block one byte
             // into the second value field.
             t.bytes.resize(8 + 2 + 12 + 9);
         },
         IFD0, false},
        {"SHORT count 2^31 + 1 (32-bit size 2)",
         [](Tiff& t) {
             // The size is 0x80000001 * 2 = 2^32 + 2. Cut to 32 bits it would be 2, which seems to
             // fit the value field, so the size has to be computed in a wider type or bounded by
             // the count. The next three cases do the same with wraps to 0, 0 and 8.
             t.ifd({{0x0100, 3, 0x80000001u, t.u16({1, 2})}});
         },
         IFD0, false},
        {"LONG count 2^30 (32-bit size 0)",
         [](Tiff& t) {
             t.ifd({{0x0100, 4, 0x40000000u, t.u32({1})}});
         },
         IFD0, false},
        {"RATIONAL count 2^29 (32-bit size 0)",
         [](Tiff& t) {
             t.ifd({{0x0100, 5, 0x20000000u, t.u32({1})}});
         },
         IFD0, false},
        {"DOUBLE count 2^29 + 1 (32-bit size 8)",
         [](Tiff& t) {
             t.ifd({{0x0100, 12, 0x20000001u, t.f64({1.0})}});
         },
         IFD0, false},
        {"SSHORT count 2^32 - 1",
         [](Tiff& t) {
             t.ifd({{0x0100, 8, 0xFFFFFFFFu, {}, 8}});
         },
         IFD0, false},
        {"BYTE count 2^32 - 1",
         [](Tiff& t) {
             // The count is also the size here and does not overflow, but offset 8 plus 2^32 - 1
             // wraps to 7 in 32 bits. A bound check on a 32-bit sum would let it pass.
             t.ifd({{0x0100, 1, 0xFFFFFFFFu, {}, 8}});
         },
         IFD0, false},
        {"ASCII count 2^32 - 1",
         [](Tiff& t) {
             t.ifd({{0x0100, 2, 0xFFFFFFFFu, {}, 8}});
         },
         IFD0, false},
        {"a value offset past the block",
         [](Tiff& t) {
             t.ifd({{0x0100, 3, 3, {}, 0xFFFF0000u}});
         },
         IFD0, false},
        {"a value offset of 0",
         [](Tiff& t) {
             // Six bytes at offset 0 do lie inside the block, but they are the header, so an
             // offset of 0 is refused although it is in range.
             t.ifd({{0x0100, 3, 3, {}, 0}});
         },
         IFD0, false},
        {"a value one byte longer than the block",
         [](Tiff& t) {
             t.ifd({{0x0100, 3, 3, {}, 0}});
             // The block is 8 + 2 + 12 + 4 = 26 bytes long. The value is put at 21 and needs 6
             // bytes, so it would end at 27, one too far.
             t.put32(8 + 2 + 8, t.size() - 5);
         },
         IFD0, false},
        {"a value ending with the block",
         [](Tiff& t) {
             t.ifd({{0x0100, 3, 3, {}, 0}});
             t.append(t.u16({4, 5, 6}));
             // The counterpart that must pass: the block is now 32 bytes and the value covers 26
             // to 31, ending exactly at the limit.
             t.put32(8 + 2 + 8, t.size() - 6);
         },
         IFD0, true, [](const KSExifDictionary& d) { ASSERT_TRUE(array(d, 0x0100)); }},
        {"UNDEFINED past the block is null, the rest is read",
         [](Tiff& t) {
             // UNDEFINED is treated more leniently than the other types: 100 bytes from offset 8
             // do not fit, yet the tag gets a null value and the entry after it is still read.
             t.ifd({{0x9286, 7, 100, {}, 8}, {0x0100, 3, 1, t.u16({3})}});
         },
         IFD0, true,
         [](const KSExifDictionary& d) {
             ASSERT_TRUE(single(d, 0x9286) && single(d, 0x0100));
             EXPECT_TRUE(single(d, 0x9286)->isNull());
             EXPECT_EQ(*single(d, 0x0100), DTValue::uint16ValueOf(3));
         }},
        {"UNDEFINED ending with the block is read",
         [](Tiff& t) {
             t.ifd({{0x9286, 7, 6, {}, 0}});
             t.append({1, 2, 3, 4, 5, 6});
             t.put32(8 + 2 + 8, t.size() - 6);
         },
         IFD0, true,
         [](const KSExifDictionary& d) {
             ASSERT_TRUE(single(d, 0x9286));
             EXPECT_EQ(single(d, 0x9286)->blobValue(), (Bytes{1, 2, 3, 4, 5, 6}));
         }},
        {"ASCII of nothing but its NUL fails the IFD",
         [](Tiff& t) {
             // The first entry is valid, but the failure of the second makes the whole scan report
             // false.
             t.ifd({{0x0100, 3, 1, t.u16({1})}, {0x010F, 2, 1, {0}}});
         },
         IFD0, false},
        {"an unsupported type fails the IFD",
         [](Tiff& t) {
             t.ifd({{0x0100, 13, 1, t.u32({1})}});
         },
         IFD0, false},
        {"the EXIF pointer leads back to IFD0",
         [](Tiff& t) {
             // Offset 8 is IFD0 itself, so the sub-IFD read returns IFD0's own entries. The
             // pointer in them stays a number and is not followed, which is why the loop ends.
             t.ifd({{KSExifTagExifSubIFD, 4, 1, {}, 8}});
         },
         ExifIFD, true,
         [](const KSExifDictionary& d) {
             ASSERT_TRUE(single(d, KSExifTagExifSubIFD));
             EXPECT_EQ(*single(d, KSExifTagExifSubIFD), DTValue::uint32ValueOf(8));
         }},
        {"the GPS IFD points at itself",
         [](Tiff& t) {
             // IFD0 with one entry ends at 8 + 2 + 12 + 4 = 26, and that is where the GPS IFD will
             // be placed. The number is needed before that IFD exists, because IFD0 has to point
             // to it.
             uint32_t gps = 8 + 2 + 12 + 4;
             t.ifd({{KSExifTagGPSIFD, 4, 1, {}, gps}}, 8);
             t.ifd({{KSExifTagGPSIFD, 4, 1, {}, gps}, {0x0001, 2, 2, asciiz("S")}}, gps);
         },
         GPSIFD, true,
         [](const KSExifDictionary& d) {
             ASSERT_TRUE(single(d, 0x0001));
             EXPECT_EQ(single(d, 0x0001)->stringValue(), std::optional<std::string>("S"));
         }},
        {"IFD0's next IFD is IFD0",
         [](Tiff& t) {
             // The second argument is the offset of the next IFD. Pointing it back to 8 does no
             // harm, since a scan stops before that field.
             t.ifd({{0x0100, 3, 1, t.u16({1})}}, 8);
         },
         IFD0, true},
        {"a sub-IFD pointer that is a SHORT",
         [](Tiff& t) {
             // The value 8 would be a usable offset; the entry is refused because a sub-IFD
             // pointer has to be a single LONG. The next case breaks the same rule with a count of
             // 2.
             t.ifd({{KSExifTagExifSubIFD, 3, 1, t.u16({8})}});
         },
         ExifIFD, false},
        {"a sub-IFD pointer of two LONGs",
         [](Tiff& t) {
             t.ifd({{KSExifTagExifSubIFD, 4, 2, t.u32({8, 8})}});
         },
         ExifIFD, false},
        {"a sub-IFD pointer of 0",
         [](Tiff& t) {
             t.ifd({{KSExifTagExifSubIFD, 4, 1, {}, 0}});
         },
         ExifIFD, false},
        {"a sub-IFD pointer to the block's end",
         [](Tiff& t) {
             // Offset 26 is exactly the block's length. A scanner may stand there, but no entry
             // count can be read from it, so it does not qualify as an IFD.
             t.ifd({{KSExifTagExifSubIFD, 4, 1, {}, 8 + 2 + 12 + 4}});
         },
         ExifIFD, false},
        {"a sub-IFD pointer past the block",
         [](Tiff& t) {
             t.ifd({{KSExifTagExifSubIFD, 4, 1, {}, 0xFFFFFFF0u}});
         },
         ExifIFD, false},
        {"an IFD0 offset past the block",
         [](Tiff& t) {
             t.ifd({{KSExifTagExifSubIFD, 4, 1, {}, 8}});
             // The header's offset to IFD0 is changed after the IFD is laid out, so the lookup of
             // the sub-IFD already fails on its first step.
             t.put32(4, 0x7FFFFFFF);
         },
         ExifIFD, false},
    };
    for (const Case& c : cases) {
        Tiff t(big);
        c.build(t);
        KSDataScanner s = scannerOver(t);
        bool found = c.walk == IFD0
                         ? s.seekToExifIFD0()
                         : s.seekToExifSubIFDOfTag(c.walk == ExifIFD ? KSExifTagExifSubIFD
                                                                     : KSExifTagGPSIFD);
        std::optional<KSExifDictionary> d;
        // The scan runs only if the seek succeeded; a failed seek counts as the expected refusal.
        bool read = found && s.scanExifIFD(&d);
        EXPECT_EQ(read, c.read) << c.name;
        // Holds for failed scans too: whatever the block claims, the offset never ends up beyond
        // it.
        EXPECT_LE(s.currentOffset(), t.size()) << c.name;
        if (read && c.check) {
            ASSERT_TRUE(d) << c.name;
            // The check runs in a lambda shared by name only, so the trace adds the case name to
            // failures reported from inside it.
            SCOPED_TRACE(c.name);
            c.check(*d);
        }
        // The same block inside a JPEG file is located whatever its IFDs hold.
        std::optional<KSDataScanner> located = locate(jpegAround(t.bytes));
        // Some of these blocks are refused by the locator and others are found, so neither outcome
        // is asserted. The results of the four calls are ignored as well; they only have to finish
        // on these blocks.
        if (located) {
            located->seekToExifIFD0();
            located->scanExifIFD(nullptr);
            located->seekToExifSubIFDOfTag(KSExifTagExifSubIFD);
            located->scanExifIFD(nullptr);
        }
    }
    // Looked up after the loop, since the lines of all cases collect in the same list. The second
    // message comes from the entry of type 13.
    EXPECT_TRUE(logged("Invalid SubIDF to offset"));
    EXPECT_TRUE(logged("Unsupported EXIF format of 13"));
}
