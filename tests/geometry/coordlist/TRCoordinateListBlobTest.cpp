/*
 * Checks the binary form of a coordinate list, from the exact bytes written to what the reader
 * accepts, refuses or reads as empty. A blob is a header followed by the arrays named in its mask,
 * in the order coordinates, altitudes, time stamps, and then the part starts. The reader returns
 * null for a blob it refuses and a list with no points for one it accepts as empty, so the tests
 * check the pointer before the contents. Python's struct module serves as a second implementation
 * of the same layout, in both directions.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/coordlist/CoordinateListTestSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "support/TestHome.h"

using tervio::test::bytesOfHex;
using tervio::test::ErrorLogCapture;
using tervio::test::hexOf;
using tervio::test::partsOf;

namespace {

// Little-endian doubles: 1.0, 2.0, 3.0, 4.0.
const std::string one = "000000000000f03f";
const std::string two = "0000000000000040";
const std::string three = "0000000000000840";
const std::string four = "0000000000001040";

} // namespace

// The header takes 12 bytes: version (2), mask (1), geometry (1), point count (4) and part count
// (4). Two coordinates of two doubles add 32, which makes 44.
TEST(TRCoordinateListBlob, TwoPointLineIs44Bytes) {
    TRLocationCoordinate points[] = {{1, 2}, {3, 4}};
    auto list = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points, TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2);
    platform::Bytes blob = list->encodedData();
    ASSERT_EQ(blob.size(), 44u);
    EXPECT_EQ(hexOf(blob), "0100"
                           "01"
                           "02"
                           "02000000"
                           "00000000" +
                               one + two + three + four);

    // Both arguments differ from what the list was built with, which shows which of them the
    // reader uses: the blob has no field for the coordinate type, so that one must come from the
    // caller.
    auto back = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        blob, TRCoordinateTypeGCJ02, TRCoordinateListGeometryPolygon);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count(), 2u);
    EXPECT_EQ(back->dimension(), TRCoordinateListDimension2D);
    EXPECT_EQ(back->geometryType(), TRCoordinateListGeometryLine);  // version 1 carries its own
    EXPECT_EQ(back->recordCoordinateType(), TRCoordinateTypeGCJ02); // told by the caller
    EXPECT_EQ(back->recordCoordinateAtIndex(1), (TRLocationCoordinate{3, 4}));
    EXPECT_EQ(back->encodedData(), blob);
}

TEST(TRCoordinateListBlob, VersionZeroReadsWithTheGivenGeometryType) {
    // The version 0 header has only version, mask and point count, 7 bytes in all. With 2 * 16
    // bytes of coordinates and 2 * 4 of altitudes that makes 47. The geometry type is not stored,
    // so the caller's is taken.
    std::string hex = std::string("0000") + "03" + "02000000" + one + two + three + four +
                      "0000c842" /* 100.0f */ + "000048c3" /* -200.0f */;
    platform::Bytes blob = bytesOfHex(hex);
    ASSERT_EQ(blob.size(), 47u);
    auto list = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        blob, TRCoordinateTypeReal, TRCoordinateListGeometryPolygon);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 2u);
    EXPECT_EQ(list->dimension(), TRCoordinateListDimension3D);
    EXPECT_TRUE(list->is3D());
    EXPECT_EQ(list->geometryType(), TRCoordinateListGeometryPolygon);
    EXPECT_EQ(list->segmentCount(), 0u);
    EXPECT_EQ(list->recordCoordinateAtIndex(0), (TRLocationCoordinate{1, 2}));
    EXPECT_EQ(list->altitudeAtIndex(0), 100.0f);
    EXPECT_EQ(list->altitudeAtIndex(1), -200.0f);
    // Written back as version 1 with the geometry type it was read with.
    platform::Bytes v1 = list->encodedData();
    // 24 hex digits cover the 12 header bytes.
    EXPECT_EQ(hexOf(v1).substr(0, 24), "0100"
                                       "03"
                                       "03"
                                       "02000000"
                                       "00000000");
    // Five bytes more than the 47 read: the geometry byte and the four bytes of the part count.
    EXPECT_EQ(v1.size(), 12u + 32u + 8u);
}

TEST(TRCoordinateListBlob, VersionsAndEmptyData) {
    ErrorLogCapture log;
    // Version 2 (02 00) is from the future: no list.
    platform::Bytes v2 = bytesOfHex("0200010200000000000000");
    // The blob has 11 bytes, one short of a version 1 header, yet the logged error is about the
    // version: the version decides before the rest of the layout is looked at.
    EXPECT_FALSE(TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        v2, TRCoordinateTypeReal, 2));
    EXPECT_TRUE(log.contains("Coordinate List Format version :2 is not supported"));

    // No data is an empty list.
    auto empty = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        {}, TRCoordinateTypeReal, 2);
    // Empty data is logged but still gives a list, so a caller can't use the null check to detect
    // missing data.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_TRUE(log.contains("Decode coordiante list from invalid data"));

    // A header with count 0 reads as an empty list of its mask and geometry.
    TRCoordinateList none(0, TRCoordinateListDimension4D, TRCoordinateListGeometryPolygon);
    platform::Bytes blob = none.encodedData();
    EXPECT_EQ(hexOf(blob), "0100"
                           "07"
                           "03"
                           "00000000"
                           "00000000");
    auto back = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        blob, TRCoordinateTypeReal, 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count(), 0u);
    EXPECT_EQ(back->dimension(), TRCoordinateListDimension4D);
    EXPECT_EQ(back->geometryType(), TRCoordinateListGeometryPolygon);
}

// The header is not trusted: lengths and part starts that do not fit are
// refused instead of read past the data.
TEST(TRCoordinateListBlob, MalformedBlobsAreRefused) {
    ErrorLogCapture log;
    TRLocationCoordinate points[] = {{1, 2}, {3, 4}, {5, 6}};
    TRCoordinateList list(points, TRCoordinateTypeReal, nullptr, nullptr, 1, 3, 3);
    // The vector of starts dies at the end of this statement, so the list has to copy the starts
    // for encodedData() below to work.
    TRCoordinateList polygon(points, TRCoordinateTypeReal, nullptr, nullptr, 1, 3, 3, 2,
                             std::vector<uint32_t>{0, 2}.data());
    platform::Bytes good = list.encodedData();
    platform::Bytes parts = polygon.encodedData();
    // The unchanged blobs must decode, or the refusals below would prove nothing about the single
    // change made in each case.
    ASSERT_TRUE(
        TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(good, 0, 2));
    ASSERT_TRUE(
        TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(parts, 0, 2));

    // The helpers take the blob by value, so good and parts stay intact from case to case.
    auto withByte = [](platform::Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto truncated = [](platform::Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    auto padded = [](platform::Bytes b) {
        b.push_back(0);
        return b;
    };
    // Offset 2 is the mask, 4 to 7 the point count and 8 the part count; in parts the last 8 bytes
    // are the two starts. good has 12 + 3 * 16 = 60 bytes, so a count of 200 would need 3212 and a
    // mask of 3 would need 72. With a count of 2^32 - 1 the needed size doesn't fit 32 bits, so
    // the length check must be worked out in a wider type.
    std::vector<std::pair<const char*, platform::Bytes>> cases = {
        {"one byte", platform::Bytes{1}},
        {"header cut", truncated(good, 11)},
        {"points cut", truncated(good, good.size() - 1)},
        {"trailing byte", padded(good)},
        {"count too large", withByte(good, 4, 200)},
        {"count 2^32-1",
         withByte(withByte(withByte(withByte(good, 4, 255), 5, 255), 6, 255), 7, 255)},
        {"mask claims altitudes", withByte(good, 2, 3)},
        {"part count without starts", withByte(good, 8, 1)},
        {"part start past the count", withByte(parts, parts.size() - 4, 3)},
        {"part starts going back",
         withByte(withByte(parts, parts.size() - 8, 2), parts.size() - 4, 1)},
        {"first part starting after 0", withByte(parts, parts.size() - 8, 1)},
        {"all parts starting after 0",
         withByte(withByte(parts, parts.size() - 8, 1), parts.size() - 4, 1)},
        {"version 0 header cut", bytesOfHex("0000010200")},
        {"version 0 points cut", bytesOfHex("000001020000000000")},
    };
    for (const auto& [name, blob] : cases) {
        EXPECT_FALSE(TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
            blob, TRCoordinateTypeReal, 2))
            << name;
    }
    EXPECT_TRUE(log.contains("does not match its header"));
    // Valid indexes of 3 points end at 2, so a start equal to the count is already refused: such a
    // part would have no points.
    EXPECT_TRUE(log.contains("Coordinate list blob has part 1 starting at 3 of 3 points"));
    // Part 0 has to start at 0, otherwise the points before it would belong to no part.
    EXPECT_TRUE(log.contains("Coordinate list blob has part 0 starting at 1 of 3 points"));
}

// A header may claim points whose mask has no coordinates to hold them: the
// bytes bear out any count then (a count of 2^32 - 1 in 12 bytes). Such a
// list has no positions; it reads as an empty list of its mask, which takes
// points again as any list does.
TEST(TRCoordinateListBlob, PointsWithoutCoordinatesReadAsEmpty) {
    ErrorLogCapture log;
    auto header = [](uint8_t mask, uint32_t count) {
        platform::Bytes b = {1, 0, mask, 2};
        // Appends the count lowest byte first, as the blob stores it: 3 becomes 03 00 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            b.push_back(uint8_t(count >> shift));
        b.resize(12); // no parts
        return b;
    };
    struct Case {
        const char* name;
        platform::Bytes blob;
        uint8_t mask;
    };
    platform::Bytes altitudesOnly = header(TRCoordinateListDimensionAltitudes, 3);
    // The claimed altitudes are really there, so the length matches the header and the blob can't
    // be turned away for its size.
    altitudesOnly.resize(altitudesOnly.size() + 3 * 4);
    platform::Bytes timesOnly = header(TRCoordinateListDimensionTimestamps, 2);
    timesOnly.resize(timesOnly.size() + 2 * 8);
    const Case cases[] = {
        {"2^32 - 1 points of mask 0", header(0, 0xFFFFFFFFu), 0},
        {"one point of mask 0", header(0, 1), 0},
        {"altitudes only", altitudesOnly, TRCoordinateListDimensionAltitudes},
        {"time stamps only", timesOnly, TRCoordinateListDimensionTimestamps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
            c.blob, TRCoordinateTypeReal, 2);
        ASSERT_TRUE(list);
        // The claimed count must not survive. A count of 2^32 - 1 would let later calls index
        // arrays that don't exist.
        EXPECT_EQ(list->count(), 0u);
        EXPECT_EQ(list->dimension(), c.mask);
        EXPECT_EQ(list->segmentCount(), 0u);
        // Adding, inserting at 0 and removing must also work where the mask has no coordinate
        // array; with mask 0 just the count changes.
        EXPECT_TRUE(list->addCoordinateOfType({1, 2}, TRCoordinateTypeReal));
        EXPECT_TRUE(list->insertCoordinateOfTypeAltitudeTimestampAtIndex(
            {3, 4}, TRCoordinateTypeReal, 5, 6, 0));
        EXPECT_EQ(list->count(), 2u);
        EXPECT_TRUE(list->removeCoordinateAtIndex(1));
        EXPECT_EQ(list->count(), 1u);
    }
    EXPECT_TRUE(log.contains("has no coordinates for its"));
}

// Python's struct module reads our blob by the documented layout and writes
// one that we read.
TEST(TRCoordinateListBlob, MatchesPythonStruct) {
    std::vector<TRLocationCoordinate> points = {
        {48.8566, 2.3522}, {-33.8688, 151.2093}, {40.7128, -74.006}, {0.1, -0.2}, {89.5, 179.9}};
    std::vector<float> altitudes = {35.5f, -100000.0f, 10.25f, 0, 8848.86f};
    std::vector<double> times = {1.5e9, 1.5e9 + 0.25, 0, 1.7e9, 2e9};
    std::vector<uint32_t> starts = {0, 3};
    TRCoordinateList list(points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(),
                          TRCoordinateListDimension4D, TRCoordinateListGeometryPolygon, 5, 2,
                          starts.data());
    // The '<' in the formats means little-endian without padding, so '<HBBII' is exactly 12 bytes.
    // The assert checks that the arrays end where the data ends: 12 + 80 + 20 + 40 + 8 = 160.
    // Doubles are printed with repr, which is exact, but altitudes with two decimals, because a
    // 32-bit 8848.86 widened to a double would print with extra digits.
    std::string program = R"(
import struct, sys
b = bytes.fromhex(sys.stdin.read().strip())
version, mask, geometry, n, k = struct.unpack_from('<HBBII', b, 0)
o = 12
coords = struct.unpack_from('<%dd' % (2 * n), b, o); o += 16 * n
alts = struct.unpack_from('<%df' % n, b, o); o += 4 * n
times = struct.unpack_from('<%dd' % n, b, o); o += 8 * n
starts = struct.unpack_from('<%dI' % k, b, o); o += 4 * k
assert o == len(b), (o, len(b))
print(version, mask, geometry, n, k)
print(' '.join(repr(c) for c in coords))
print(' '.join('%.2f' % a for a in alts))
print(' '.join(repr(t) for t in times))
print(starts)
)";
    std::string expected = "1 7 3 5 2\n"
                           "48.8566 2.3522 -33.8688 151.2093 40.7128 -74.006 0.1 -0.2 89.5 179.9\n"
                           "35.50 -100000.00 10.25 0.00 8848.86\n"
                           "1500000000.0 1500000000.25 0.0 1700000000.0 2000000000.0\n"
                           "(0, 3)\n";
    EXPECT_EQ(tervio::test::runPython(program, hexOf(list.encodedData())), expected);

    // Mask 5 is coordinates and time stamps without altitudes, so the times follow the coordinates
    // directly. The reader has to skip the missing array rather than expect a gap for it.
    std::string writer = R"(
import struct
pts = [(10.5, 20.25), (11.0, -21.5), (12.125, 22.0), (13.0, 23.0)]
b = struct.pack('<HBBII', 1, 5, 2, 4, 2)
for lat, lng in pts: b += struct.pack('<dd', lat, lng)
for t in [100.0, 200.5, 300.0, 400.0]: b += struct.pack('<d', t)
b += struct.pack('<II', 0, 2)
print(b.hex())
)";
    std::string hex = tervio::test::runPython(writer);
    // The caller passes geometry 3 but the blob says 2, and the blob wins.
    auto read = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        bytesOfHex(hex), TRCoordinateTypeReal, 3);
    ASSERT_TRUE(read) << hex;
    EXPECT_EQ(read->dimension(), 5);
    EXPECT_EQ(read->geometryType(), TRCoordinateListGeometryLine);
    EXPECT_EQ(read->altitudes(), nullptr);
    EXPECT_EQ(read->recordCoordinateAtIndex(1), (TRLocationCoordinate{11.0, -21.5}));
    EXPECT_EQ(read->timestampsAtIndex(1), 200.5);
    EXPECT_EQ(partsOf(*read), (std::vector<uint32_t>{0, 2}));
}

TEST(TRCoordinateListBlob, LargeTrackRoundTrips) {
    const uint32_t n = 20000;
    // Starts with no capacity, so the arrays have to grow many times before the blob is written.
    TRCoordinateList track(0, TRCoordinateListDimension4D, TRCoordinateListGeometryLine);
    for (uint32_t i = 0; i < n; ++i)
        track.addCoordinateOfTypeAltitudeTimestamp({i * 1e-5, -i * 2e-5}, TRCoordinateTypeReal,
                                                   float(i % 300), 1e9 + i);
    platform::Bytes blob = track.encodedData();
    // Each point takes 16 bytes of coordinates, 4 of altitude and 8 of time, 28 in all.
    ASSERT_EQ(blob.size(), 12u + size_t(n) * 28);
    auto back = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        blob, TRCoordinateTypeReal, 2);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->count(), n);
    // Compares the raw bytes of each array, which is stricter than comparing the numbers with a
    // tolerance.
    EXPECT_EQ(0, std::memcmp(back->recordCoordinates(), track.recordCoordinates(), n * 16));
    EXPECT_EQ(0, std::memcmp(back->altitudes(), track.altitudes(), n * 4));
    EXPECT_EQ(0, std::memcmp(back->timestamps(), track.timestamps(), n * 8));
    EXPECT_EQ(back->encodedData(), blob);
}
