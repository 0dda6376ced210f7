/*
 * Encodes small ramp images and reads them back through the codec's decoder, header reader and
 * property reader. Some files also go through djpeg or exiftool, so a mistake shared by the
 * codec's writer and reader still shows. The helpers forge headers that claim sizes their pixel
 * data cannot fill. The tests need those command-line tools and write their files to paths from
 * homePath.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "MediaTestSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"

using namespace media_test;
using tervio::test::runCommand;

namespace {

// Stores the value most significant byte first, the order PNG uses: 100000 is 0x000186A0 and
// becomes 00 01 86 A0. The caller must leave four bytes of room.
void put32BE(platform::Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A PNG whose IHDR is rewritten to the size, with a valid CRC.
platform::Bytes pngClaiming(uint32_t width, uint32_t height) {
    // Starting from a real PNG keeps the rest of the file well formed. IHDR follows the 8-byte
    // signature: length at 8, type at 12, width at 16, height at 20.
    auto png = KSImageCodecEncodePNG(*rampImage(4, 4), {});
    platform::Bytes bytes = *png;
    put32BE(bytes, 16, width);
    put32BE(bytes, 20, height);
    // A PNG checksum covers the chunk type and data but not the length: 4 + 13 = 17 bytes from
    // offset 12, so the CRC sits at 29. Compute it after both sizes are written, or readers may
    // reject the checksum instead of the size.
    uint32_t crc = uint32_t(crc32(0, bytes.data() + 12, 17));
    put32BE(bytes, 29, crc);
    return bytes;
}

// A JPEG whose SOF0 is rewritten to the size.
platform::Bytes jpegClaiming(uint16_t width, uint16_t height) {
    // No thumbnail is asked for: an embedded one would bring its own SOF0 ahead of the picture's,
    // and the search below stops at the first it finds.
    platform::Bytes bytes = *KSImageCodecEncodeJPEG(*rampImage(16, 16), {}, 0.8f, false);
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // Two length bytes and a precision byte follow the marker, then height before width.
            // 60000 is 0xEA60, written as EA 60.
            bytes[i + 5] = uint8_t(height >> 8), bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8), bytes[i + 8] = uint8_t(width);
            break;
        }
    return bytes;
}

} // namespace

// PNG is lossless, so the pixels are compared exactly, without a tolerance.
TEST(KSImageCodec, PNGKeepsPixelsAndAlpha) {
    auto image = rampImage(7, 3, 128);
    auto png = KSImageCodecEncodePNG(*image, {});
    ASSERT_TRUE(png);
    EXPECT_EQ(KSImageCodecFormatOfBytes(png->data(), png->size()), KSImageCodecFormat::PNG);
    auto decoded = KSImageCodecDecodeData(*png, nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 7u);
    EXPECT_EQ(decoded->pixelHeight(), 3u);
    EXPECT_EQ(decoded->alphaInfo(), KSImageAlphaLast);
    EXPECT_EQ(decoded->rgba(), image->rgba());
}

TEST(KSImageCodec, OpaqueImagesBecomeRGBPNGs) {
    auto png = KSImageCodecEncodePNG(*rampImage(5, 2), {});
    ASSERT_TRUE(png);
    EXPECT_EQ((*png)[25], 2); // IHDR colour type: RGB
    auto header = KSImageCodecHeaderOfBytes(png->data(), png->size());
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->hasAlpha());
    auto decoded = KSImageCodecDecodeData(*png, nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelAt(4, 1)[0], 255);
    EXPECT_EQ(decoded->pixelAt(4, 1)[3], 255);
}

TEST(KSImageCodec, JPEGReadsBackThroughDjpeg) {
    auto image = rampImage(64, 32);
    auto jpeg = KSImageCodecEncodeJPEG(*image, {}, 0.9f, false);
    ASSERT_TRUE(jpeg);
    std::string path = homePath("ramp.jpg");
    writeBytes(path, *jpeg);
    // The PPM header takes nine bytes here, so head can stop after 16 and keep nearly all pixel
    // data out of the output.
    auto djpeg = runCommand("djpeg -pnm " + path + " | head -c 16");
    ASSERT_EQ(djpeg.status, 0) << djpeg.output;
    EXPECT_EQ(djpeg.output.substr(0, 9), "P6\n64 32\n");
    auto decoded = KSImageCodecDecodeData(*jpeg, nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->alphaInfo(), KSImageAlphaNoneSkipLast);
    EXPECT_NEAR(decoded->pixelAt(63, 10)[0], 255, 12);
    EXPECT_NEAR(decoded->pixelAt(0, 10)[2], 200, 12);
}

TEST(KSImageCodec, ReducedDecodingKeepsTheLongestSideAtTheWantedSize) {
    auto jpeg = KSImageCodecEncodeJPEG(*rampImage(800, 400), {}, 0.8f, false);
    KSImageDecodeOptions options;
    // Both sides shrink by the same factor: 800 to 100 is one eighth, so 400 becomes 50.
    options.maxPixelSize = 100;
    auto small = KSImageCodecDecodeBytes(jpeg->data(), jpeg->size(), options, nullptr);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 100u);
    EXPECT_EQ(small->pixelHeight(), 50u);
}

TEST(KSImageCodec, HugeHeadersAreRefusedBeforeAllocating) {
    // The sizes strain different limits. 100000 squared is 10^10 pixels, beyond 32 bits; 60000
    // squared is 3.6 x 10^9, which fits an unsigned 32-bit count until multiplied by 4 bytes;
    // 20000 squared fits both ways but would take 1.6 GB.
    struct Case {
        const char* name;
        platform::Bytes bytes;
    } cases[] = {
        {"png 100000 x 100000", pngClaiming(100000, 100000)},
        {"png 20000 x 20000", pngClaiming(20000, 20000)},
        {"jpeg 60000 x 60000", jpegClaiming(60000, 60000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        EXPECT_FALSE(KSImageCodecDecodeData(c.bytes, &error));
        EXPECT_EQ(error.domain(), KSErrorDomainKSMediaUltility);
        EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
    }
    // The header alone still reads: the sniffers and the alpha test need no pixels.
    auto header = KSImageCodecHeaderOfBytes(cases[0].bytes.data(), cases[0].bytes.size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelWidth, 100000u);
}

TEST(KSImageCodec, BrokenAndForeignBytesFailWithCode7) {
    auto jpeg = *KSImageCodecEncodeJPEG(*rampImage(32, 32), {}, 0.8f, false);
    platform::Bytes truncated(jpeg.begin(), jpeg.begin() + 40);
    const platform::Bytes inputs[] = {{}, bytesOf("GIF89a......"), bytesOf("II*\0"), truncated};
    for (const auto& input : inputs) {
        KSError error;
        EXPECT_FALSE(KSImageCodecDecodeData(input, &error));
        EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
    }
}

TEST(KSImageCodec, EXIFPropertiesRoundTripAndMatchExiftool) {
    // Coordinates are positive and the Ref entries give the hemisphere: 33.5 with S is south.
    platform::Dictionary gps{{"Latitude", 33.5},
                             {"LatitudeRef", "S"},
                             {"Longitude", 151.25},
                             {"LongitudeRef", "E"},
                             {"Altitude", 12.5},
                             {"AltitudeRef", uint8_t(0)},
                             {"TimeStamp", "08:30:15.250000"},
                             {"DateStamp", "2015:06:01"},
                             {"GPSVersion", "2.2.0.0"}};
    platform::Dictionary metadata{
        {KSImagePropertyOrientation, int32_t(6)},
        {KSImagePropertyTIFFDictionary, platform::Dictionary{{"Model", "FieldCam"},
                                                             {"Software", "Tervio"},
                                                             {"DateTime", "2015:06:01 08:30:00"}}},
        {KSImagePropertyExifDictionary,
         platform::Dictionary{{"DateTimeOriginal", "2015:06:01 08:30:00"},
                              {"ExposureTime", 0.004},
                              {"ISOSpeedRatings", platform::Array{platform::Value(int32_t(50))}}}},
        {KSImagePropertyGPSDictionary, gps}};
    auto jpeg = KSImageCodecEncodeJPEG(*rampImage(40, 30), metadata, 0.8f, false);
    ASSERT_TRUE(jpeg);
    auto properties = KSImageCodecPropertiesOfBytes(jpeg->data(), jpeg->size());
    platform::Value p(properties);
    EXPECT_EQ(p[KSImagePropertyPixelWidth].int64Value(), 40);
    EXPECT_EQ(p[KSImagePropertyOrientation].int64Value(), 6);
    EXPECT_EQ(p[KSImagePropertyTIFFDictionary]["Model"].stringValue(), "FieldCam");
    EXPECT_EQ(p[KSImagePropertyExifDictionary]["DateTimeOriginal"].stringValue(),
              "2015:06:01 08:30:00");
    EXPECT_DOUBLE_EQ(p[KSImagePropertyExifDictionary]["ExposureTime"].doubleValue(), 0.004);
    const platform::Value& g = p[KSImagePropertyGPSDictionary];
    EXPECT_NEAR(g["Latitude"].doubleValue(), 33.5, 1e-7);
    EXPECT_EQ(g["LatitudeRef"].stringValue(), "S");
    EXPECT_NEAR(g["Longitude"].doubleValue(), 151.25, 1e-7);
    EXPECT_DOUBLE_EQ(g["Altitude"].doubleValue(), 12.5);
    // The fraction given above, .250000, is not part of the string read back.
    EXPECT_EQ(g["TimeStamp"].stringValue(), "08:30:15");

    std::string path = homePath("exif.jpg");
    writeBytes(path, *jpeg);
    // -n prints raw numbers and -s3 bare values, one per line in the order asked. The GPS: prefix
    // matters because exiftool also derives a composite latitude of the same name, with the
    // hemisphere as its sign.
    auto tool =
        runCommand("exiftool -n -s3 -IFD0:Orientation -Model -DateTimeOriginal -GPS:GPSLatitude "
                   "-GPSLatitudeRef -GPS:GPSLongitude -ISO -ExposureTime -GPSVersionID " +
                   path);
    ASSERT_EQ(tool.status, 0) << tool.output;
    EXPECT_EQ(tool.output,
              "6\nFieldCam\n2015:06:01 08:30:00\n33.5\nS\n151.25\n50\n0.004\n2 2 0 0\n");
}

TEST(KSImageCodec, ThumbnailsLiveInIFD1AndReadBack) {
    auto jpeg = KSImageCodecEncodeJPEG(*rampImage(400, 200), {}, 0.8f, true);
    ASSERT_TRUE(jpeg);
    // The thumbnail comes back as a complete image file that the header reader can parse by
    // itself. 400 x 200 shrinks by 2.5 to 160 x 80.
    auto thumbnail = KSImageCodecEmbeddedThumbnailOfBytes(jpeg->data(), jpeg->size());
    ASSERT_TRUE(thumbnail);
    auto header = KSImageCodecHeaderOfBytes(thumbnail->data(), thumbnail->size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelWidth, 160u);
    EXPECT_EQ(header->pixelHeight, 80u);

    std::string path = homePath("thumb.jpg");
    writeBytes(path, *jpeg);
    auto tool = runCommand("exiftool -b -ThumbnailImage " + path + " | djpeg -pnm | head -c 10");
    ASSERT_EQ(tool.status, 0) << tool.output;
    EXPECT_EQ(tool.output.substr(0, 9), "P6\n160 80");
    // Given only the first 100 bytes, the reader must answer nothing, not a partial thumbnail.
    EXPECT_FALSE(KSImageCodecEmbeddedThumbnailOfBytes(jpeg->data(), 100));
}
