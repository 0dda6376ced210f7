/*
 * Checks the two stored forms of map rectangles and coordinate regions: fixed-length binary blobs
 * and a line of text. Expected bytes and strings come from literals worked out by hand or from
 * Python's own formatting, so writer and reader are not merely tested against each other. The blob
 * tests then decode what they encoded and feed in wrong lengths, while the text tests read loosely
 * spaced input before writing it back. Input that cannot be read is expected to give an invalid or
 * null value.
 */
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "geometry/regions/TRGeometryBlobs.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string hex(const platform::Bytes& bytes) {
    return tervio::test::hexOf(bytes);
}

// What the text reader returns when it cannot get four numbers. The type is still set, so both
// parts of the result are compared.
const TRCoordinateRegionWithType allInfinite{TRCoordinateRegionInvalid, TRCoordinateTypeReal};

} // namespace

TEST(TRGeometryBlobs, ExactLayouts) {
    // Little-endian doubles: 1.0 is 00..F03F, 2.0 00..0040, -0.5 00..E0BF,
    // 2^28 00..B041.
    TRMapRect rect = TRMapRectMake(1, 2, -0.5, 268435456);
    EXPECT_EQ(hex(TRMapRectEncodeBlob(rect)), "000000000000f03f"
                                              "0000000000000040"
                                              "000000000000e0bf"
                                              "000000000000b041");
    TRCoordinateRegion region = TRCoordinateRegionMake(-90, -180, 90, 180);
    // Corners go out as south, west, north, east: -90 comes first as 8056c0, then -180 as 8066c0.
    EXPECT_EQ(hex(TRCoordinateRegionEncodeBlob(region)), "00000000008056c0"
                                                         "00000000008066c0"
                                                         "0000000000805640"
                                                         "0000000000806640");
    // The type follows the four doubles as one last byte, so 32 bytes become 33 with no padding.
    platform::Bytes typed = TRCoordinateRegionEncodeBlobWithType(1, region);
    ASSERT_EQ(typed.size(), 33u);
    EXPECT_EQ(hex(typed), hex(TRCoordinateRegionEncodeBlob(region)) + "01");
}

// Python's struct module writes the same bytes, and reads ours back.
TEST(TRGeometryBlobs, MatchPythonStruct) {
    TRMapRect rect = TRMapRectMake(134217728.25, -1e-7, 12345.678, 0.1);
    TRCoordinateRegion region = TRCoordinateRegionMake(39.8, 116.3, 40.0, 116.5);
    // Each hex string ends in a newline because Python's print adds one, including after the last
    // line.
    std::string ours = hex(TRMapRectEncodeBlob(rect)) + "\n" +
                       hex(TRCoordinateRegionEncodeBlob(region)) + "\n" +
                       hex(TRCoordinateRegionEncodeBlobWithType(100, region)) + "\n";
    // The '<' in the format fixes little-endian order and switches off padding, so '<4dB' packs to
    // exactly 33 bytes.
    std::string program = R"(
import struct, sys
print(struct.pack('<4d', 134217728.25, -1e-7, 12345.678, 0.1).hex())
print(struct.pack('<4d', 39.8, 116.3, 40.0, 116.5).hex())
print(struct.pack('<4dB', 39.8, 116.3, 40.0, 116.5, 100).hex())
)";
    EXPECT_EQ(tervio::test::runPython(program), ours);

    // Index 2 picks the third line, the typed blob. Python prints the shortest decimal that
    // identifies a double, so 39.8 appears only if every bit survived.
    std::string readBack = R"(
import struct, sys
lines = sys.stdin.read().split()
print(struct.unpack('<4dB', bytes.fromhex(lines[2])))
)";
    EXPECT_EQ(tervio::test::runPython(readBack, ours), "(39.8, 116.3, 40.0, 116.5, 100)\n");
}

TEST(TRGeometryBlobs, RoundTripsAndWrongLengths) {
    TRMapRect rect = TRMapRectMake(-3.5, 7, NaN, Inf);
    platform::Bytes rectBlob = TRMapRectEncodeBlob(rect);
    TRMapRect back = TRMapRectFromEncodedBlob(rectBlob);
    // The fields are compared one by one because NaN is unequal to itself, which would fail a
    // comparison of whole rects.
    EXPECT_EQ(back.origin, rect.origin);
    EXPECT_TRUE(std::isnan(back.size.width));
    EXPECT_EQ(back.size.height, Inf);

    TRCoordinateRegion region = TRCoordinateRegionMake(1, 2, 3, 4);
    EXPECT_EQ(TRCoordinateRegionFromEncodedBlob(TRCoordinateRegionEncodeBlob(region)), region);
    EXPECT_EQ(
        TRCoordinateRegionWithTypeFromEncodedBlob(TRCoordinateRegionEncodeBlobWithType(0, region)),
        (TRCoordinateRegionWithType{region, 0}));
    EXPECT_EQ(
        TRCoordinateRegionWithTypeFromEncodedBlob(TRCoordinateRegionEncodeBlobWithType(1, region)),
        (TRCoordinateRegionWithType{region, 1}));
    // Numbers are not checked: a region out of order comes back as it is.
    TRCoordinateRegion odd = TRCoordinateRegionMake(50, 0, -50, 500);
    EXPECT_EQ(TRCoordinateRegionFromEncodedBlob(TRCoordinateRegionEncodeBlob(odd)), odd);

    // Only 32 bytes are accepted here. 33 is the length of a typed blob and must still be refused.
    // The 0x11 filling would decode to finite numbers, so a null result must come from the length.
    for (size_t size : {0, 1, 31, 33, 64}) {
        SCOPED_TRACE(size);
        platform::Bytes blob(size, 0x11);
        EXPECT_TRUE(TRMapRectIsNull(TRMapRectFromEncodedBlob(blob)));
        EXPECT_EQ(TRCoordinateRegionFromEncodedBlob(blob), TRCoordinateRegionInvalid);
    }
    // The typed reader needs 33 bytes, so the 32 of an untyped blob are refused rather than given
    // a default type.
    for (size_t size : {0, 1, 32, 34}) {
        SCOPED_TRACE(size);
        platform::Bytes blob(size, 0x11);
        EXPECT_EQ(TRCoordinateRegionWithTypeFromEncodedBlob(blob),
                  TRCoordinateRegionWithTypeInvalid);
    }
}

TEST(TRGeometryBlobs, ReadRegionText) {
    // The text lists west, south, east, north, while these fields run south, west, north, east.
    struct Case {
        const char* text;
        double south, west, north, east;
        // A missing or unreadable type gives 0 without spoiling the region, and 300 becomes 300 -
        // 256 = 44.
        TRCoordinateType type;
    } cases[] = {
        {"116.3,39.8,116.5,40.0 :1", 39.8, 116.3, 40.0, 116.5, 1},
        {"116.3,39.8,116.5,40.0", 39.8, 116.3, 40.0, 116.5, 0},
        {"  116.3 , 39.8 ,116.5, 40.0  :  7", 39.8, 116.3, 40.0, 116.5, 7},
        {"-170,-10,170,10 :0", -10, -170, 10, 170, 0},
        {"1e1,2E0,3,4 :300", 2, 10, 4, 3, 44}, // the type is taken as a byte
        {"1,2,3,4 :", 2, 1, 4, 3, 0},
        {"1,2,3,4 :x", 2, 1, 4, 3, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        TRCoordinateRegionWithType r = TRCoordinateRegionWithTypeFromString(std::string(k.text));
        EXPECT_EQ(r.region, TRCoordinateRegionMake(k.south, k.west, k.north, k.east));
        EXPECT_EQ(r.type, k.type);
    }
    // Unlike a bad type, a fault among the four numbers discards the whole region: no partly
    // filled result comes back.
    for (const char* bad :
         {"", "-", "x116.3,39.8,116.5,40.0 :1", "1,2,3", "1,2,3,", "1;2;3;4", "1,2,,3,4"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(TRCoordinateRegionWithTypeFromString(std::string(bad)), allInfinite);
    }
    EXPECT_EQ(TRCoordinateRegionWithTypeFromString(std::nullopt), allInfinite);
}

TEST(TRGeometryBlobs, WriteRegionText) {
    TRCoordinateRegionWithType r{TRCoordinateRegionMake(39.8, 116.3, 40.0, 116.5), 1};
    std::string text = TRCoordinateRegionWithTypeToString(r);
    EXPECT_EQ(text, "116.3000000000,39.8000000000,116.5000000000,40.0000000000 :1");
    // Ten decimals hold these short values in full, so the reread region is exactly equal.
    EXPECT_EQ(TRCoordinateRegionWithTypeFromString(text), r);

    // -0.00000000004 rounds to zero at ten decimals but keeps its minus sign, and end='' stops
    // print from adding a newline that the writer does not produce.
    std::string program = R"(
print('%.10f,%.10f,%.10f,%.10f :%d' % (-179.123456789012, -0.00000000004, 180.0, 1e-3, 100), end='')
)";
    TRCoordinateRegionWithType odd{
        TRCoordinateRegionMake(-0.00000000004, -179.123456789012, 1e-3, 180.0), 100};
    EXPECT_EQ(TRCoordinateRegionWithTypeToString(odd), tervio::test::runPython(program));

    // One number that is not finite is enough to write a dash. Which number it was is lost, so
    // reading the dash gives the all-infinite region even where the input held NaN.
    for (TRCoordinateRegion bad : {TRCoordinateRegionInvalid, TRCoordinateRegionMake(NaN, 0, 1, 1),
                                   TRCoordinateRegionMake(0, 0, 1, -Inf)}) {
        std::string dash = TRCoordinateRegionWithTypeToString({bad, 0});
        EXPECT_EQ(dash, "-");
        EXPECT_EQ(TRCoordinateRegionWithTypeFromString(dash), allInfinite);
    }
}
