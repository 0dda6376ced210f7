/*
 * Exercises photo quality, EXIF orientation, file type sniffing, fitted loading, saving,
 * thumbnails, alpha detection and temporary file removal. A shared fixture fixes the screen scale
 * at 2, on which several expected pixel sizes depend. Most cases write a small synthetic image
 * into the test home, pass its path to the function under test and compare sizes, pixels or error
 * codes. The saving test also reads its files back with exiftool and djpeg, so both tools must be
 * installed. Errors come back through a KSError out-parameter, which some cases reset between
 * calls so that an earlier failure cannot satisfy a later check.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "MediaTestSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "platform/Paths.h"

using namespace media_test;
using tervio::test::runCommand;

namespace {

// Writes a JPEG of the size (a flat colour, quick to encode) and answers
// its path.
std::string flatJPEG(const std::string& name, uint32_t w, uint32_t h,
                     const platform::Dictionary& metadata = {}) {
    // The size_t cast widens the product before it is multiplied out: 4000 x 3000 x 4 is
    // 48,000,000 bytes. The fill also puts 0x80 into the fourth byte of each pixel, which the
    // alpha info set next marks as one to skip.
    auto image = std::make_shared<KSImage>(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x80));
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    std::string path = homePath(name);
    KSError error;
    // EXPECT is used because the ASSERT macros need a function returning void. A failed save
    // therefore marks the test as failed, yet the path is still returned.
    EXPECT_TRUE(KSImageSaveToURL(image, metadata, KSImageSaveFormatJPEG,
                                 KSURL::fileURLWithPath(path), &error, 0.8f));
    return path;
}

// Replaces the current device for the length of one test and puts the old one back afterwards. The
// device is state shared by the whole process, so without the restore the doubled scale would leak
// into whatever test runs next.
class MediaUtility : public ::testing::Test {
protected:
    void SetUp() override {
        saved = platform::currentDevice();
        platform::DeviceDescription device = saved;
        // Limits given in points become twice as many pixels: the 100-point thumbnail limit below
        // means 200 pixels. Changing this value breaks the expected sizes of the thumbnail and
        // medium quality tests.
        device.screenScale = 2;
        platform::setCurrentDevice(device);
    }
    void TearDown() override { platform::setCurrentDevice(saved); }
    platform::DeviceDescription saved;
};

} // namespace

TEST_F(MediaUtility, QualityLevels) {
    EXPECT_FLOAT_EQ(KSPhotoQualityCompression(0), 0.98f);
    EXPECT_FLOAT_EQ(KSPhotoQualityCompression(1), 0.90f);
    EXPECT_FLOAT_EQ(KSPhotoQualityCompression(2), 0.80f);
    // 3 is one past the last level: it has no compression value and no title.
    EXPECT_EQ(KSPhotoQualityCompression(3), 0);
    EXPECT_FALSE(KSPhotoQualityTitle(3));
    EXPECT_EQ(KSPhotoQualityTitle(2), "Low");
    // Integers outside 0 to 2 fall back to level 0 instead of being clamped to the nearest one, so
    // 3 gives 0 and not 2.
    for (auto [in, out] : {std::pair<int64_t, uint8_t>{3, 0}, {-1, 0}, {0, 0}, {1, 1}, {2, 2}})
        EXPECT_EQ(KSPhotoQualityFromInteger(in), out) << in;
}

TEST_F(MediaUtility, LowQualityReducesLargePhotosOnly) {
    auto large = std::make_shared<KSImage>(4000, 3000, 1.0);
    auto reduced = KSImageResizedForPhotoQuality(large, KSPhotoQualityLow);
    ASSERT_TRUE(reduced);
    // The longer side comes down to 600 and the other follows in proportion: 3000 * 600 / 4000 =
    // 450.
    EXPECT_EQ(reduced->pixelWidth(), 600u);
    EXPECT_EQ(reduced->pixelHeight(), 450u);
    EXPECT_EQ(reduced->scale(), 1);
    auto small = std::make_shared<KSImage>(500, 400, 1.0);
    // These compare shared pointers, not pixels: when nothing has to be reduced, the very same
    // image object comes back.
    EXPECT_EQ(KSImageResizedForPhotoQuality(small, KSPhotoQualityLow), small);
    EXPECT_EQ(KSImageResizedForPhotoQuality(large, KSPhotoQualityHigh), large);
    // Medium: the longer screen side (844) times min(scale, 2).
    auto medium = KSImageResizedForPhotoQuality(large, KSPhotoQualityMedium);
    EXPECT_EQ(medium->pixelWidth(), 1688u);
}

TEST_F(MediaUtility, OrientationTables) {
    // Indexed by the EXIF value minus one, so EXIF 6 is expected[5], which is 3. The eight entries
    // are all different, which lets the loop check the mapping in both directions with one table.
    const int64_t expected[] = {0, 4, 1, 5, 6, 3, 7, 2};
    for (int64_t exif = 1; exif <= 8; ++exif) {
        EXPECT_EQ(KSImageOrientationFromEXIFOrientation(exif), expected[exif - 1]) << exif;
        EXPECT_EQ(KSEXIFOrientationFromImageOrientation(expected[exif - 1]), exif) << exif;
    }
    // Values outside the EXIF range 1 to 8 count as 0, and an image orientation past 7 maps to
    // EXIF 1.
    EXPECT_EQ(KSImageOrientationFromEXIFOrientation(0), 0);
    EXPECT_EQ(KSImageOrientationFromEXIFOrientation(9), 0);
    EXPECT_EQ(KSEXIFOrientationFromImageOrientation(8), 1);
    EXPECT_EQ(KSImageOrientationOfProperties({}), 0);
    // The text "6" is not converted to a number and reads as 0, while the integer 6 gives 3.
    EXPECT_EQ(KSImageOrientationOfProperties({{"Orientation", "6"}}), 0);
    EXPECT_EQ(KSImageOrientationOfProperties({{"Orientation", int32_t(6)}}), 3);
}

TEST_F(MediaUtility, HeaderAndTypeIdentifierSniffing) {
    auto sniff = [](platform::Bytes bytes) { return KSImageFileExtensionOfHeaderData(bytes); };
    EXPECT_EQ(sniff(bytesOf("II")), std::nullopt); // fewer than 4 bytes
    // The length is passed because the zero byte inside the literal would otherwise end the string
    // after three characters, too few to sniff.
    EXPECT_EQ(sniff(bytesOf(std::string("II*\0whatever", 12))), "tiff");
    EXPECT_EQ(sniff(bytesOf("IIxx")), "tiff");
    EXPECT_EQ(sniff(bytesOf("MMxx")), "tiff");
    // Both letters have to agree: II and MM are the two TIFF byte order marks, a mixture is
    // neither.
    EXPECT_EQ(sniff(bytesOf("MIxx")), std::nullopt);
    EXPECT_EQ(sniff(bytesOf("BMxx")), "bmp");
    EXPECT_EQ(sniff(bytesOf("GIF8")), "gif");
    EXPECT_EQ(sniff({0x89, 'P', 'N', 'G'}), "png");
    EXPECT_EQ(sniff({0xFF, 0xD8, 0xFF, 0xE0}), "jpg");
    // An ISO media file starts with a four-byte box size, then "ftyp", then the brand. The MP4
    // below differs from this header only in its brand, so "ftyp" alone must not be enough for
    // "heic".
    platform::Bytes heic = {0, 0, 0, 0x18};
    for (char c : std::string("ftypheic"))
        heic.push_back(uint8_t(c));
    EXPECT_EQ(sniff(heic), "heic");
    platform::Bytes mp4 = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
    EXPECT_EQ(sniff(mp4), std::nullopt);

    platform::Bytes three = bytesOf("IIx");
    // Missing data and data under four bytes give no extension at all, even with a fallback
    // supplied. The fallback "dat" appears only when there are enough bytes but they match no
    // known type.
    EXPECT_EQ(KSImageFileExtensionOfData(&three, false, "dat"), std::nullopt);
    EXPECT_EQ(KSImageFileExtensionOfData(nullptr, false, "dat"), std::nullopt);
    EXPECT_EQ(KSImageFileExtensionOfData(&mp4, false, "dat"), "dat");
    EXPECT_EQ(KSImageFileExtensionOfData(&heic, true, "dat"), "heic");

    // The JPEG 2000 identifier also ends up as "jpg", the same extension that plain JPEG data
    // gets.
    EXPECT_EQ(KSFileExtensionOfUTI("public.jpeg-2000"), "jpg");
    EXPECT_EQ(KSFileExtensionOfUTI("com.microsoft.windows-media-wmp"), "wmp");
    EXPECT_EQ(KSFileExtensionOfUTI("public.png"), "png");
    EXPECT_EQ(KSFileExtensionOfUTI(""), std::nullopt);
    EXPECT_EQ(KSFileExtensionOfUTI("public.text"), std::nullopt);

    std::string jpeg = flatJPEG("noext", 8, 8);
    // The file name has no extension, so "jpg" can only come from its content; "bin" is what an
    // unreadable file would give.
    EXPECT_EQ(KSImageFileExtensionOfPath(jpeg, "bin"), "jpg");
    EXPECT_EQ(KSImageFileExtensionOfURL(KSURL::fileURLWithPath(jpeg), "bin"), "jpg");
    // The remote address yields the fallback although it ends in .jpg, so its name is not
    // consulted.
    EXPECT_EQ(KSImageFileExtensionOfURL("https://example.com/a.jpg", "bin"), "bin");
    EXPECT_EQ(KSImageFileExtensionOfPath(homePath("missing"), "bin"), "bin");
}

TEST_F(MediaUtility, FittedLoadCoversTheBoxOnlyWhenBothSidesExceedIt) {
    std::string path = flatJPEG("big.jpg", 4000, 3000);
    KSError error;
    // The image covers the box instead of fitting inside it: the shorter side 3000 becomes 1024
    // and the longer one 4000 * 1024 / 3000 = 1365.33, cut to 1365.
    auto fitted = KSImageOfURLFittingSize(path, false, {}, &error, 1024, 1024, 1);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->pixelWidth(), 1365u);
    EXPECT_EQ(fitted->pixelHeight(), 1024u);
    // The height 3000 does not exceed 4000, so the file is loaded at full size even though its
    // width is far above 1024.
    auto whole = KSImageOfURLFittingSize(path, false, {}, &error, 1024, 4000, 1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixelWidth(), 4000u);
    EXPECT_EQ(whole->pixelHeight(), 3000u);
    // An empty list of texts must behave like the option being absent.
    KSImageLoadOptions noTexts{{KSImageLoadOptionInfoTexts, platform::Array{}}};
    auto same = KSImageOfURLFittingSize(path, false, noTexts, &error, 1024, 1024, 1);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->pixelWidth(), 1365u);

    // With texts the installed band renderer draws.
    std::vector<std::string> seen;
    // The renderer stays installed until it is replaced and captures `seen` by reference. It has
    // to be removed before this test returns, or a later load with texts would write to a dead
    // variable.
    KSMediaSetInfoBandRenderer([&](const std::shared_ptr<KSImage>& image, double w, double h,
                                   const std::vector<std::string>& lines) {
        seen = lines;
        // The renderer gets the size after fitting, not the 4000 x 3000 of the file.
        EXPECT_EQ(w, 1365);
        EXPECT_EQ(h, 1024);
        return image;
    });
    KSImageLoadOptions texts{{KSImageLoadOptionInfoTexts, platform::Array{"33.5 S", "Model"}}};
    EXPECT_TRUE(KSImageOfURLFittingSize(path, false, texts, &error, 1024, 1024, 1));
    KSMediaSetInfoBandRenderer(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"33.5 S", "Model"}));
}

TEST_F(MediaUtility, FittedLoadTurnsPixelsUprightWhenAsked) {
    // 32 x 16, left half red; EXIF 6 shows it turned a quarter clockwise.
    auto image = std::make_shared<KSImage>(32, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint8_t* p = image->pixelAt(x, y);
            p[0] = x < 16 ? 255 : 0, p[1] = 0, p[2] = x < 16 ? 0 : 255, p[3] = 255;
        }
    std::string jpeg = homePath("turned.jpg");
    // Full quality keeps the two colours close to pure, so the limits of 200 and 60 further down
    // leave room for JPEG loss.
    ASSERT_TRUE(KSImageSaveToURL(image, {{"Orientation", int32_t(6)}}, KSImageSaveFormatJPEG, jpeg,
                                 nullptr, 1));
    // A box of 0 x 0 sets no limit. The pixels stay as stored and the turn is only reported
    // through the orientation.
    auto kept = KSImageOfURLFittingSize(jpeg, false, {}, nullptr, 0, 0, 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->orientation(), KSImageOrientationRight);
    EXPECT_EQ(kept->pixelWidth(), 32u);
    // Once the pixels are turned the sides swap to 16 x 32 and the orientation goes back to up, so
    // the turn is not applied a second time. Rows 0 to 15 are then red and 16 to 31 blue; rows 4
    // and 27 keep clear of the edge between them.
    auto upright = KSImageOfURLFittingSize(jpeg, true, {}, nullptr, 0, 0, 1);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->orientation(), KSImageOrientationUp);
    EXPECT_EQ(upright->pixelWidth(), 16u);
    EXPECT_EQ(upright->pixelHeight(), 32u);
    EXPECT_GT(upright->pixelAt(8, 4)[0], 200); // the red half is now the top half
    EXPECT_LT(upright->pixelAt(8, 27)[0], 60);
}

TEST_F(MediaUtility, SavingCarriesAThumbnailOnlyForLargeJPEGs) {
    // The limit is tested on both sides: 1025 in either direction brings a thumbnail, exactly 1024
    // does not, and a PNG gets none at a size where a JPEG would.
    struct Case {
        uint32_t w, h;
        uint32_t format;
        bool thumbnail;
    } cases[] = {{1025, 800, KSImageSaveFormatJPEG, true},
                 {800, 1025, KSImageSaveFormatJPEG, true},
                 {1024, 800, KSImageSaveFormatJPEG, false},
                 {1025, 800, KSImageSaveFormatPNG, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format);
        auto image = rampImage(c.w, c.h);
        // Every case saves to this same path, so each save must replace the file before it.
        std::string path = homePath("saved");
        KSError error;
        ASSERT_TRUE(
            KSImageSaveToURL(image, {}, c.format, KSURL::fileURLWithPath(path), &error, 0.8f));
        // exiftool writes nothing to its output when there is no thumbnail, so the byte count is 0
        // exactly in that case.
        auto tool = runCommand("exiftool -b -ThumbnailImage " + path + " | wc -c");
        EXPECT_EQ(std::stoi(tool.output) > 0, c.thumbnail) << tool.output;
        if (c.format == KSImageSaveFormatJPEG) {
            // A separate decoder confirms that the file is a whole JPEG of the right size. Its PNM
            // output starts with a text header such as "P6\n1025 800\n"; the first 16 bytes hold
            // it, and the rfind at position 0 is a prefix test.
            auto djpeg = runCommand("djpeg -pnm " + path + " | head -c 16");
            EXPECT_EQ(djpeg.output.rfind(KSFormat("P6\n%u %u\n", c.w, c.h), 0), 0u) << djpeg.output;
        }
    }
}

TEST_F(MediaUtility, SavingErrors) {
    auto image = rampImage(4, 4);
    KSError error;
    EXPECT_FALSE(KSImageSaveToURL(image, {}, KSImageSaveFormatPNG, "", &error, 1));
    EXPECT_EQ(error.domain(), KSErrorDomainKSMediaUltility);
    EXPECT_EQ(error.code(), KSMediaErrorNilURL);
    // Cleared so that the code checked next must come from the next call.
    error = KSError();
    EXPECT_FALSE(KSImageSaveToURL(image, {}, 2, homePath("x.gif"), &error, 1));
    EXPECT_EQ(error.code(), KSMediaErrorCreateDestination);
    EXPECT_FALSE(std::filesystem::exists(homePath("x.gif")));
    error = KSError();
    // Missing parent folders are not created; the save fails just as it does for a format that
    // cannot be written.
    EXPECT_FALSE(KSImageSaveToURL(image, {}, 0, homePath("no/such/folder/x.png"), &error, 1));
    EXPECT_EQ(error.code(), KSMediaErrorCreateDestination);
    error = KSError();
    EXPECT_FALSE(KSImageSaveToURL(nullptr, {}, 0, homePath("empty.png"), &error, 1));
    EXPECT_EQ(error.code(), KSMediaErrorSaveImage);
    // Nothing half-written stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(tervio::test::testHome()))
        EXPECT_EQ(entry.path().filename().string().find(".img"), std::string::npos) << entry.path();
}

TEST_F(MediaUtility, ThumbnailModes) {
    std::string large = flatJPEG("large.jpg", 1600, 1200, {{"Orientation", int32_t(6)}});
    KSError error;
    // The embedded 160-pixel thumbnail, under a 100-point (200-pixel) limit.
    auto embedded =
        KSMediaThumbnailOfImageURL(large, 100, KSMediaThumbnailModeEmbeddedOnly, &error);
    ASSERT_TRUE(embedded);
    // The stored thumbnail is below the 200-pixel limit and comes back at its own size, not
    // enlarged.
    EXPECT_EQ(embedded->pixelWidth(), 160u);
    EXPECT_EQ(embedded->scale(), 2);
    EXPECT_EQ(embedded->orientation(), KSImageOrientationRight);
    auto full = KSMediaThumbnailOfImageURL(large, 150, KSMediaThumbnailModeFull, &error);
    ASSERT_TRUE(full);
    // 150 points are 300 pixels at scale 2, and 1200 * 300 / 1600 = 225.
    EXPECT_EQ(full->pixelWidth(), 300u);
    EXPECT_EQ(full->pixelHeight(), 225u);
    // A PNG has no embedded thumbnail: none for mode 0, made for mode 1.
    std::string png = homePath("small.png");
    ASSERT_TRUE(KSImageSaveToURL(rampImage(400, 100), {}, KSImageSaveFormatPNG, png, nullptr, 1));
    error = KSError();
    EXPECT_FALSE(KSMediaThumbnailOfImageURL(png, 50, KSMediaThumbnailModeEmbeddedOnly, &error));
    // A missing embedded thumbnail is a normal result: nothing is returned and the error stays
    // empty.
    EXPECT_FALSE(error);
    auto made = KSMediaThumbnailOfImageURL(png, 50, KSMediaThumbnailModeEmbeddedOrFull, &error);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->pixelWidth(), 100u);
    // Not an image: code 7.
    std::string text = homePath("note.txt");
    writeBytes(text, bytesOf("just a note"));
    EXPECT_FALSE(KSMediaThumbnailOfImageURL(text, 50, KSMediaThumbnailModeFull, &error));
    EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
}

TEST_F(MediaUtility, AlphaTest) {
    std::string withAlpha = homePath("alpha.png"), opaque = homePath("opaque.png");
    // An alpha of 100 makes rampImage mark the fourth byte as alpha; the default of 255 marks it
    // as skipped, which gives the opaque counterpart.
    ASSERT_TRUE(KSImageSaveToURL(rampImage(4, 4, 100), {}, 0, withAlpha, nullptr, 1));
    ASSERT_TRUE(KSImageSaveToURL(rampImage(4, 4), {}, 0, opaque, nullptr, 1));
    KSError error;
    EXPECT_TRUE(KSImageFileHasAlpha(withAlpha, &error));
    EXPECT_FALSE(KSImageFileHasAlpha(opaque, &error));
    EXPECT_FALSE(KSImageFileHasAlpha(flatJPEG("a.jpg", 4, 4), &error));
    EXPECT_FALSE(error);
    // False alone is ambiguous: an opaque image and an unreadable file both give it, and only the
    // error tells them apart.
    EXPECT_FALSE(KSImageFileHasAlpha(homePath("missing.png"), &error));
    EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
}

TEST_F(MediaUtility, TemporaryFolderIsRemovedWhole) {
    std::string folder = platform::paths::join(platform::paths::temporary(), "com.kesora.media");
    std::filesystem::create_directories(folder + "/inner");
    // A file in a nested folder makes sure the removal is recursive; removing an empty folder
    // would not be enough.
    writeBytes(folder + "/inner/file", bytesOf("x"));
    EXPECT_TRUE(KSMediaRemoveTemporaryFiles());
    EXPECT_FALSE(std::filesystem::exists(folder));
    // With the folder already gone the call still reports success, so it can be repeated.
    EXPECT_TRUE(KSMediaRemoveTemporaryFiles());
}
