/*
 * Checks the KSData helpers that write numbers and C strings into a byte vector, convert integers
 * to and from big-endian bytes, pack number arrays into bytes and tell image data from other data.
 * The appenders write little-endian while the encoded-number helpers use big-endian, so output of
 * one group cannot be read by the other. The image test builds its samples from small builders,
 * mixing valid headers with near misses that share a signature.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/data/KSDataExtension.h"

using platform::Bytes;

namespace {

Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Joins the parts in order, which lets a case mix text, raw bytes and zero filler in a single
// expression.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A complete 1x1 PNG.
const Bytes kPNG = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                    0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
                    0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00,
                    0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49,
                    0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A complete 1x1 GIF.
const Bytes kGIF =
    concat({bytesOf("GIF89a"),
            {0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
             0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
             0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B}});

// A 1x1 24-bit BMP: file header, BITMAPINFOHEADER, one padded row.
Bytes bmp() {
    Bytes b = bytesOf("BM");
    // These 36 values follow "BM": file size 58, reserved zeros, pixel offset 54, then header size
    // 40, width 1, height 1, one plane, 24 bits, no compression and 4 bytes of pixels.
    for (uint8_t x : {58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0,
                      0,  0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 4, 0, 0, 0})
        b.push_back(x);
    // 38 bytes are written so far. The 20 zeros added here are the header's last 16 bytes and one
    // row of 3 pixel bytes padded to 4, which gives the 58 stated in the header.
    b.resize(58, 0);
    return b;
}

Bytes heif(std::string_view major, std::string_view compatible) {
    // The explicit length 3 matters, as a plain C string would end at its first NUL. The box size
    // counts length, "ftyp", major brand and minor version (16) plus the compatible brands, so
    // "mif1heic" gives 24. It must fit the single byte written here.
    std::string box = std::string("\0\0\0", 3) + char(16 + compatible.size()) + "ftyp" +
                      std::string(major) + std::string(4, '\0') + std::string(compatible);
    return concat({bytesOf(box), Bytes(16, 0)});
}

} // namespace

TEST(KSDataAppenders, FixedWidthValuesAreLittleEndian) {
    Bytes data;
    KSData::appendUInt32(data, 1);
    EXPECT_EQ(data, (Bytes{0x01, 0x00, 0x00, 0x00}));
    data.clear();
    KSData::appendByte(data, 0xAB);
    KSData::appendUInt16(data, 0x1234);
    KSData::appendUInt64(data, 0x0102030405060708ULL);
    KSData::appendFloat(data, -1.0f);
    KSData::appendDouble(data, 0.5);
    // Reading from the left: AB, then 0x1234 as 34 12, the eight bytes from 08 down to 01, -1.0f
    // (0xBF800000) as 00 00 80 BF, and 0.5 (0x3FE0000000000000) ending in E0 3F.
    EXPECT_EQ(data, (Bytes{0xAB, 0x34, 0x12, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00,
                           0x00, 0x80, 0xBF, 0,    0,    0,    0,    0,    0,    0xE0, 0x3F}));
}

TEST(KSDataAppenders, CStrings) {
    Bytes data;
    KSData::appendCStringWithNullTerminate(data, "ab", true);
    EXPECT_EQ(data, (Bytes{0x61, 0x62, 0x00}));
    KSData::appendCString(data, "c");
    // A null string adds no bytes, not even the requested NUL, and an empty one without a NUL adds
    // none either. Only "c" joins the earlier three bytes.
    KSData::appendCStringWithNullTerminate(data, nullptr, true);
    KSData::appendCString(data, "");
    EXPECT_EQ(data, (Bytes{0x61, 0x62, 0x00, 0x63}));
}

TEST(KSDataEncodedNumbers, AreBigEndian) {
    EXPECT_EQ(KSData::dataWithEncodedInt(1), (Bytes{0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(KSData::decodeIntValue(Bytes{0xFF, 0xFF, 0xFF, 0xFE}), -2);
    EXPECT_EQ(KSData::dataWithEncodedUnsignedInt(0xA1B2C3D4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(KSData::decodeUnsignedIntValue(Bytes{0xFF, 0xFF, 0xFF, 0xFE}), 0xFFFFFFFEu);
    EXPECT_EQ(KSData::dataWithEncodedUnsignedLongLong(0x0102030405060708ULL),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(KSData::decodeUnsignedLongLongValue(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}),
              0x0102030405060708ULL);
    // Only the first bytes count; short data answers 0.
    EXPECT_EQ(KSData::decodeIntValue(Bytes{0, 0, 1, 0, 0xFF}), 256);
    // A result of 0 therefore does not tell short data from an encoded zero; a caller that cares
    // has to check the length first.
    EXPECT_EQ(KSData::decodeIntValue(Bytes{0xFF, 0xFF, 0xFF}), 0);
    EXPECT_EQ(KSData::decodeUnsignedIntValue(Bytes()), 0u);
    EXPECT_EQ(KSData::decodeUnsignedLongLongValue(Bytes{1, 2, 3, 4, 5, 6, 7}), 0u);
}

TEST(KSDataByteNumbers, OneByteEachKeepingTheLowByte) {
    platform::Array numbers{platform::Value(int32_t(0)),         platform::Value(int32_t(255)),
                            platform::Value(int32_t(256 + 7)),   platform::Value(int32_t(-1)),
                            platform::Value(uint64_t(0x1FFULL)), platform::Value(uint8_t(0x80))};
    // 256 + 7 is 0x107 and keeps 07, -1 keeps FF, and the 64-bit 0x1FF also keeps FF. Larger
    // values are cut, not clamped or refused.
    EXPECT_EQ(KSData::dataWithByteNumbers(numbers), (Bytes{0, 255, 7, 255, 255, 0x80}));
    EXPECT_EQ(KSData::initWithByteNumbers({}), Bytes());
}

TEST(KSDataIsImage, RecognisesImageSignatures) {
    struct Case {
        const char* name;
        Bytes data;
        bool image;
    };
    // The rejected cases show that a signature alone is not enough: a bare PNG signature, "GIF89a"
    // by itself, a BMP whose header size is 99 and an icon with an image count of 0 all fail. RIFF
    // and ftyp containers are decided by their inner type or brands, and a compatible brand can
    // qualify a file with an unknown major one.
    const Case cases[] = {
        {"png", kPNG, true},
        {"gif", kGIF, true},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}, true},
        {"tiff le", concat({bytesOf(std::string_view("II*\0", 4)), {8, 0, 0, 0}}), true},
        {"tiff be", concat({bytesOf(std::string_view("MM\0*", 4)), {0, 0, 0, 8}}), true},
        {"bmp", bmp(), true},
        {"ico", concat({{0, 0, 1, 0, 1, 0}, Bytes(16, 1)}), true},
        {"webp", concat({bytesOf("RIFF"), {30, 0, 0, 0}, bytesOf("WEBPVP8 "), Bytes(10, 0)}), true},
        {"heic", heif("heic", "mif1heic"), true},
        {"heif compatible", heif("XXXX", "msf1"), true},
        {"mp4", heif("isom", "isomavc1"), false},
        {"text", bytesOf("hello, this is not an image at all"), false},
        {"empty", Bytes(), false},
        {"png signature only", Bytes(kPNG.begin(), kPNG.begin() + 8), false},
        {"gif header only", bytesOf("GIF89a"), false},
        {"bmp with unknown header",
         concat({bytesOf("BM"), Bytes(12, 0), {99, 0, 0, 0}, Bytes(20, 0)}), false},
        {"ico without images", concat({{0, 0, 1, 0, 0, 0}, Bytes(16, 1)}), false},
        {"riff wave", concat({bytesOf("RIFF"), {30, 0, 0, 0}, bytesOf("WAVEfmt "), Bytes(10, 0)}),
         false},
        {"zlib", *KSData::zlibDeflate(kPNG), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSData::isImage(c.data), c.image) << c.name;
}
