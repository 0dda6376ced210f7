/*
 * Runs the codec on HEIC files made by heif-enc from images the tests produce, then on damaged
 * variants of such files. Sources are written to disk, encoded by encodeHEIC and loaded by
 * bytesOf, after which sniffing, header, decoding and metadata are checked on the bytes or the
 * path. Later tests cut the file short, patch its announced size or build a bare file type box by
 * hand. heif-enc, cjpeg, exiftool and Python must be installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "MediaTestSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"
#include "support/TestHome.h"

using namespace media_test;
using tervio::test::runCommand;
using tervio::test::shellQuoted;

namespace {

// A HEIC file heif-enc makes from an image file of ours.
std::string encodeHEIC(const std::string& source, const std::string& name) {
    std::string heic = homePath(name);
    auto made = runCommand("heif-enc -q 90 -o " + shellQuoted(heic) + " " + shellQuoted(source));
    // ASSERT_EQ returns without a value and so cannot be used in a function that returns a string.
    // After a failed encoding the path is still returned and the caller runs on.
    EXPECT_EQ(made.status, 0) << made.output;
    return heic;
}

platform::Bytes bytesOf(const std::string& path) {
    // An unreadable file becomes empty bytes, so the failure shows up in the caller's own checks.
    return KSImageCodecReadFile(path).value_or(platform::Bytes());
}

TEST(KSImageHEIC, DecodesWithSizeAndAlphaAndIsSniffedAsHEIC) {
    struct Case {
        uint8_t alpha;
        bool hasAlpha;
    } cases[] = {{255, false}, {128, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alpha));
        std::string png = homePath("ramp.png");
        // Opaque ramps are written as RGB PNGs and translucent ones with alpha, so heif-enc sees
        // an alpha channel only in the second case.
        writeBytes(png, *KSImageCodecEncodePNG(*rampImage(48, 20, c.alpha), {}));
        std::string heic = encodeHEIC(png, c.hasAlpha ? "alpha.heic" : "plain.heic");
        platform::Bytes bytes = bytesOf(heic);

        EXPECT_EQ(KSImageCodecFormatOfBytes(bytes.data(), bytes.size()), KSImageCodecFormat::HEIC);
        EXPECT_EQ(KSImageFileExtensionOfPath(heic, std::nullopt), "heic");
        auto header = KSImageCodecHeaderOfBytes(bytes.data(), bytes.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->pixelWidth, 48u);
        EXPECT_EQ(header->pixelHeight, 20u);
        EXPECT_EQ(header->hasAlpha(), c.hasAlpha);

        auto image = KSImageCodecDecodeBytes(bytes.data(), bytes.size(), {}, nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 48u);
        EXPECT_EQ(image->hasAlphaChannel(), c.hasAlpha);
        const uint8_t* right = image->pixelAt(46, 10);
        // HEIC at quality 90 is lossy, hence a lower bound and wide tolerances instead of exact
        // values.
        EXPECT_GT(right[0], 210);
        EXPECT_NEAR(right[2], 200, 30);
        EXPECT_NEAR(right[3], c.alpha, 8);

        // The pixel limit holds before libheif decodes anything.
        KSImageDecodeOptions small;
        // The picture has 960 pixels, so a limit of 959 is the largest that must refuse it.
        small.maxPixels = 48 * 20 - 1;
        KSError error;
        EXPECT_FALSE(KSImageCodecDecodeBytes(bytes.data(), bytes.size(), small, &error));
        EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
    }
}

TEST(KSImageHEIC, ThePhotoMetadataComesAlongWithoutTheOrientation) {
    std::string ppm = homePath("p.ppm");
    std::string jpg = homePath("p.jpg");
    // The script takes the path from standard input and writes a 16 x 12 PPM with 576 bytes of
    // pixels, the input cjpeg needs.
    tervio::test::runPython("import sys\nopen(sys.stdin.read(), 'wb').write(b'P6 16 12 255\\n' + "
                            "bytes(i % 256 for i in range(16 * 12 * 3)))",
                            ppm);
    // The # after Orientation makes exiftool take 6 as the raw tag value instead of a printed
    // name. Value 6 means a quarter turn, so a leftover tag would be noticed below.
    auto made = runCommand("cjpeg -outfile " + shellQuoted(jpg) + " " + shellQuoted(ppm) +
                           " && exiftool -q -overwrite_original -Orientation#=6 "
                           "-DateTimeOriginal='2024:05:01 10:20:30' " +
                           shellQuoted(jpg));
    ASSERT_EQ(made.status, 0) << made.output;
    std::string heic = encodeHEIC(jpg, "exif.heic");

    auto properties = KSImageMetadataOfURL(heic, true, false, nullptr);
    ASSERT_TRUE(properties);
    EXPECT_EQ((*properties)[KSImagePropertyPixelWidth].doubleValue(), 16);
    const platform::Value& exif = (*properties)[KSImagePropertyExifDictionary];
    ASSERT_TRUE(exif.isDictionary());
    auto date = exif.dictionary().find("DateTimeOriginal");
    ASSERT_NE(date, exif.dictionary().end());
    EXPECT_EQ(date->second.stringValue(), "2024:05:01 10:20:30");
    // HEIC readers take the rotation from the file's boxes, applied while
    // decoding; the EXIF copy of it must not turn the picture again.
    EXPECT_EQ(properties->count(KSImagePropertyOrientation), 0u);
    // With the key absent, the lookup must fall back to upright.
    EXPECT_EQ(KSImageOrientationOfProperties(*properties), KSImageOrientationUp);
}

TEST(KSImageHEIC, TruncatedFilesAndHugeSizesAreRefused) {
    std::string png = homePath("cut.png");
    writeBytes(png, *KSImageCodecEncodePNG(*rampImage(48, 20, 255), {}));
    platform::Bytes bytes = bytesOf(encodeHEIC(png, "cut.heic"));
    ASSERT_GT(bytes.size(), 64u);

    // Every cut either fails or answers the whole picture.
    for (size_t length = 16; length < bytes.size();
         length += std::max<size_t>(1, bytes.size() / 64)) {
        // The step is a 64th of the file, which keeps the number of decodes small: a 2000-byte
        // file is cut every 31 bytes.
        SCOPED_TRACE(length);
        KSError error;
        auto image = KSImageCodecDecodeBytes(bytes.data(), length, {}, &error);
        if (image) {
            EXPECT_EQ(image->pixelWidth(), 48u);
            EXPECT_EQ(image->pixelHeight(), 20u);
        } else {
            EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
        }
        // The result is dropped on purpose: a cut may or may not leave readable properties, and
        // the call just has to return.
        KSImageCodecPropertiesOfBytes(bytes.data(), length);
    }

    // A size box announcing 65536 x 65536 pixels is refused before anything
    // is sized by it.
    size_t ispe = 0;
    for (size_t i = 4; i + 16 <= bytes.size() && ispe == 0; ++i)
        if (std::memcmp(bytes.data() + i, "ispe", 4) == 0)
            ispe = i;
    ASSERT_NE(ispe, 0u);
    platform::Bytes huge = bytes;
    // Big-endian 0x00010000 is 65536. Squared it is 2^32, which wraps to 0 in 32-bit arithmetic
    // and would slip under a limit checked that way. Width lies 8 bytes after the start of the
    // type, height 12.
    const uint8_t side[4] = {0, 1, 0, 0};
    std::copy_n(side, 4, huge.begin() + ispe + 8);
    std::copy_n(side, 4, huge.begin() + ispe + 12);
    KSError error;
    EXPECT_FALSE(KSImageCodecDecodeBytes(huge.data(), huge.size(), {}, &error));
    EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
}

TEST(KSImageHEIC, BrokenAndForeignFileTypeBoxesAreRefused) {
    // The box is 0x1C = 28 bytes long: size, type, major brand at 8, minor version at 12, then
    // compatible brands at 16, 20 and 24.
    platform::Bytes avif = {0, 0, 0,   0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0,   0,
                            0, 0, 'm', 'i',  'f', '1', 'a', 'v', 'i', 'f', 'm', 'i', 'a', 'f'};
    EXPECT_EQ(KSImageCodecFormatOfBytes(avif.data(), avif.size()), KSImageCodecFormat::Unknown);
    // A generic brand naming HEVC among its compatible brands is HEIC.
    platform::Bytes generic = avif;
    std::copy_n("mif1", 4, generic.begin() + 8);
    std::copy_n("heic", 4, generic.begin() + 20);
    EXPECT_EQ(KSImageCodecFormatOfBytes(generic.data(), generic.size()), KSImageCodecFormat::HEIC);
    // Only a file type box: libheif refuses it, and so does the decoder.
    KSError error;
    EXPECT_FALSE(KSImageCodecDecodeBytes(generic.data(), generic.size(), {}, &error));
    EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
    EXPECT_FALSE(KSImageCodecHeaderOfBytes(generic.data(), generic.size()));
    EXPECT_TRUE(KSImageCodecPropertiesOfBytes(generic.data(), generic.size()).empty());
}

} // namespace
