/*
 * Checks image metadata in both directions. Setter functions fill a property dictionary, savedJPEG
 * encodes a small picture with it, and the file is read back with exiftool and, in several tests,
 * with the program's own reader as well. The camera accessors are also run on hand-built
 * dictionaries, which fixes their results for absent, zero, empty and wrongly typed entries
 * without any file. In both halves a value that is not there must stay distinguishable from a real
 * zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ImageMetaTestSupport.h"
#include "foundation/image/KSImageCameraMetadata.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"

using namespace imagemeta_test;

namespace {

// 2015-06-01 08:30:00.25 UTC.
constexpr double kDate = 1433147400.25;

// Encodes a 32 x 24 picture of one uniform byte value together with the metadata and returns its
// path. A failed save is only recorded, not fatal, so the path comes back either way and the
// caller's own comparison runs next. Calling it again with the same name targets the same path.
std::string savedJPEG(const std::string& name, const platform::Dictionary& metadata) {
    auto image = std::make_shared<KSImage>(32, 24, std::vector<uint8_t>(32 * 24 * 4, 0x50));
    // JPEG has no alpha channel, so the fourth byte of each pixel is declared as padding to be
    // skipped.
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    std::string path = homePath(name);
    KSError error;
    EXPECT_TRUE(KSImageSaveToURL(image, metadata, KSImageSaveFormatJPEG, path, &error, 0.8f));
    return path;
}

// Stands for "not known" when passed as speed, course or heading. It has no such meaning for the
// altitude, where negative numbers are real values below sea level.
constexpr float kNoValue = -1;

} // namespace

TEST(ImageMetadataWriting, GPSDictionaryReadsBackWithExiftool) {
    platform::Dictionary metadata;
    // After the date come latitude, longitude, altitude, speed, course and heading. The course of
    // -1 means it is unknown, while the altitude of -12 is a real one.
    ASSERT_TRUE(KSImageMetadataSetGPS(&metadata, true, kDate, -33.5, 151.25, -12, 10, -1, 90));
    ASSERT_TRUE(KSImageMetadataSetSoftware(&metadata, std::string("Tervio 1.0")));
    ASSERT_TRUE(KSImageMetadataSetDate(&metadata, kDate));
    std::string path = savedJPEG("gps.jpg", metadata);

    // EXIF keeps signs in separate reference tags, so -33.5 becomes S with 33.5, and altitude -12
    // becomes reference 1 with 12. The speed goes in as 10 metres per second and comes out as 10 *
    // 3.6 = 36 with reference K. The GPS time stamp keeps the quarter second, whereas the three
    // ordinary date tags stop at whole seconds. A "-" in the expected text marks a tag that the
    // file does not have.
    EXPECT_EQ(exiftoolFields(path, "GPSVersionID GPSLatitudeRef GPSLatitude GPSLongitudeRef "
                                   "GPSLongitude GPSDestLatitudeRef GPSDestLatitude "
                                   "GPSAltitudeRef GPSAltitude GPSSpeedRef GPSSpeed GPSTrack "
                                   "GPSTrackRef GPSImgDirectionRef GPSImgDirection GPSDateStamp "
                                   "GPSTimeStamp Software DateTimeOriginal CreateDate ModifyDate"),
              "GPSVersionID=2 2 0 0\n"
              "GPSLatitudeRef=S\nGPSLatitude=33.5\n"
              "GPSLongitudeRef=E\nGPSLongitude=151.25\n"
              "GPSDestLatitudeRef=S\nGPSDestLatitude=33.5\n"
              "GPSAltitudeRef=1\nGPSAltitude=12\n"
              "GPSSpeedRef=K\nGPSSpeed=36\n"
              "GPSTrack=-\nGPSTrackRef=-\n"
              "GPSImgDirectionRef=T\nGPSImgDirection=90\n"
              "GPSDateStamp=2015:06:01\nGPSTimeStamp=08:30:00.25\n"
              "Software=Tervio 1.0\n"
              "DateTimeOriginal=2015:06:01 08:30:00\nCreateDate=2015:06:01 08:30:00\n"
              "ModifyDate=2015:06:01 08:30:00\n");

    // A course without a heading: the track is there, the direction not.
    platform::Dictionary course;
    // Passing false for the first flag leaves out the destination position, and a missing date
    // leaves out the stamps. The altitude of 5 is above sea level and so gets reference 0.
    ASSERT_TRUE(KSImageMetadataSetGPS(&course, false, std::nullopt, 1, 2, 5, kNoValue, 45.5, -1));
    EXPECT_EQ(exiftoolFields(savedJPEG("course.jpg", course),
                             "GPSTrackRef GPSTrack GPSImgDirection GPSAltitudeRef GPSSpeed "
                             "GPSDestLatitude GPSDateStamp"),
              "GPSTrackRef=T\nGPSTrack=45.5\nGPSImgDirection=-\nGPSAltitudeRef=0\nGPSSpeed=-\n"
              "GPSDestLatitude=-\nGPSDateStamp=-\n");

    // And through our own reader.
    auto properties = KSImageMetadataOfURL(path, true, false, nullptr);
    ASSERT_TRUE(properties);
    // The reader has to join the reference tags with the magnitudes again to restore the signs.
    // The coordinates get a small tolerance because EXIF stores them as fractions.
    TRLocationCoordinate coordinate = KSImageMetadataCoordinate(*properties);
    EXPECT_NEAR(coordinate.latitude, -33.5, 1e-7);
    EXPECT_NEAR(coordinate.longitude, 151.25, 1e-7);
    EXPECT_EQ(KSImageMetadataAltitude(*properties), -12);
    bool trueNorth = false;
    EXPECT_EQ(KSImageMetadataImageDirection(*properties, &trueNorth), 90);
    EXPECT_TRUE(trueNorth);
    EXPECT_EQ(KSDictionary::cameraTiffSoftware(*properties), "Tervio 1.0");
    // No setter put a size into the dictionary, so this value has to come from the file itself.
    EXPECT_EQ(KSDictionary::cameraFileSize(*properties), readBytes(path).size());
}

TEST(ImageMetadataWriting, GPSDictionaryLeavesOutWhatIsNotThere) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    // Every optional argument is unusable here: latitude 91 lies outside -90 to 90 and takes the
    // valid longitude 10 down with it, the altitude is NaN, speed and course are -1 and the
    // heading is infinite. Comparing the whole dictionary also catches a stray reference tag left
    // without its value.
    platform::Dictionary gps =
        KSImageGPSMetadata(false, std::nullopt, 91, 10, float(nan), kNoValue, kNoValue,
                           std::numeric_limits<double>::infinity())[KSImagePropertyGPSDictionary]
            .dictionary();
    EXPECT_EQ(gps, (platform::Dictionary{{"GPSVersion", "2.2.0.0"}}));

    // Zero is a measurement, unlike kNoValue, so altitude, speed and course must all be written
    // here and only the heading dropped.
    platform::Dictionary at = KSImageGPSMetadata(false, std::nullopt, 1, 2, 0, 0, 0, kNoValue);
    platform::Value value(at);
    EXPECT_EQ(value["{GPS}"]["AltitudeRef"].int64Value(), 0);
    EXPECT_EQ(value["{GPS}"]["Speed"].doubleValue(), 0);
    EXPECT_EQ(value["{GPS}"]["TrackRef"].stringValue(), "T");
    EXPECT_FALSE(value["{GPS}"].contains("DestLatitude"));
    EXPECT_FALSE(value["{GPS}"].contains("ImgDirection"));
}

TEST(ImageMetadataWriting, PixelSizeAndOrientationReachTheFile) {
    platform::Dictionary metadata{
        {KSImagePropertyTIFFDictionary, platform::Dictionary{{"Model", "Cam"}}}};
    // The orientation argument is numbered differently from EXIF: 3 goes in and the dictionary
    // holds 6. The TIFF entry is put there beforehand to show that the setter adds to the existing
    // metadata instead of replacing it.
    ASSERT_TRUE(KSImageMetadataSetPixelSizeAndOrientation(&metadata, 3, 32, 24)); // right
    EXPECT_EQ(platform::Value(metadata)["Orientation"].int64Value(), 6);
    EXPECT_EQ(platform::Value(metadata)["{TIFF}"]["Model"].stringValue(), "Cam");
    std::string path = savedJPEG("pixels.jpg", metadata);
    EXPECT_EQ(exiftoolFields(path, "Orientation ExifImageWidth ExifImageHeight Model"),
              "Orientation=6\nExifImageWidth=32\nExifImageHeight=24\nModel=Cam\n");
}

// A refused call must return false and leave the dictionary as it was. The copy taken at the start
// is compared after all the refusals, so even a partial write by one of them would show.
TEST(ImageMetadataWriting, WritersRefuseMissingArguments) {
    platform::Dictionary metadata{{"keep", 1}};
    platform::Dictionary before = metadata;
    EXPECT_FALSE(KSImageMetadataSetPixelSizeAndOrientation(nullptr, 0, 1, 1));
    EXPECT_FALSE(KSImageMetadataSetGPS(nullptr, false, kDate, 1, 2, 0, 0, 0, 0));
    EXPECT_FALSE(KSImageMetadataSetSoftware(&metadata, std::nullopt));
    EXPECT_FALSE(KSImageMetadataSetSoftware(nullptr, std::string("x")));
    EXPECT_FALSE(KSImageMetadataSetDate(&metadata, std::nullopt));
    EXPECT_FALSE(KSImageMetadataSetDate(nullptr, kDate));
    EXPECT_FALSE(KSImageMetadataSetDate(&metadata, 1e300)); // no text for it
    EXPECT_EQ(metadata, before);
}

TEST(CameraMetadata, ExposureTimes) {
    // Short times are shown as a fraction through their reciprocal, so 0.004 gives 1 / 0.004 = 250
    // and "1/250". For 0.6 the reciprocal is about 1.67, which makes no useful fraction, so the
    // decimal stays. Zero and negative times have no text at all.
    struct Case {
        double seconds;
        std::optional<std::string> text;
    } cases[] = {{0.004, "1/250"},     {0.6, "0.6"},       {2, "2"},        {0, std::nullopt},
                 {1.0 / 120, "1/120"}, {-1, std::nullopt}, {30.25, "30.25"}};
    for (const auto& each : cases) {
        platform::Dictionary properties{
            {KSImagePropertyExifDictionary, platform::Dictionary{{"ExposureTime", each.seconds}}}};
        EXPECT_EQ(KSDictionary::cameraExposureTime(properties), each.text) << each.seconds;
    }
    EXPECT_FALSE(KSDictionary::cameraExposureTime({}));
}

// Camera values written into a file and read back, by exiftool and by us.
TEST(CameraMetadata, ExposureAndSummaryThroughAFile) {
    // The zero case separates storing from showing: the tag is written and exiftool prints 0, yet
    // the accessor offers no text for it.
    struct Case {
        double seconds;
        const char* exiftoolSeconds;
        std::optional<std::string> text;
    } cases[] = {
        {0.004, "0.004", "1/250"}, {0.6, "0.6", "0.6"}, {2, "2", "2"}, {0, "0", std::nullopt}};
    for (const auto& each : cases) {
        platform::Dictionary metadata{
            {KSImagePropertyExifDictionary,
             platform::Dictionary{{"ExposureTime", each.seconds},
                                  {"FNumber", 1.8},
                                  {"ISOSpeedRatings", platform::Array{50}},
                                  {"FocalLength", 4.2}}}};
        std::string path = savedJPEG("exposure.jpg", metadata);
        EXPECT_EQ(exiftoolFields(path, "ExposureTime FNumber ISO FocalLength"),
                  std::string("ExposureTime=") + each.exiftoolSeconds +
                      "\nFNumber=1.8\nISO=50\nFocalLength=4.2\n");
        auto properties = KSImageMetadataOfURL(path, false, false, nullptr);
        ASSERT_TRUE(properties);
        EXPECT_EQ(KSDictionary::cameraExposureTime(*properties), each.text) << each.seconds;
        // The separator belongs to the part that follows it. With a time of 0 both vanish and the
        // short form is just "f/1.8", without trailing spaces.
        std::string exposure = each.text ? "  " + *each.text + "s" : "";
        EXPECT_EQ(KSDictionary::cameraShootParamAsShortFormt(*properties, true),
                  "f/1.8" + exposure);
        EXPECT_EQ(KSDictionary::cameraShootParamAsShortFormt(*properties, false),
                  "f/1.8" + exposure + "  ISO 50,  4.2mm");
    }
}

TEST(CameraMetadata, ShootingSummary) {
    // 1.0 / 120 has no exact binary form, so the reciprocal must be rounded to come out as 120
    // again.
    platform::Dictionary exif{{"FNumber", 1.8},
                              {"ExposureTime", 1.0 / 120},
                              {"ISOSpeedRatings", platform::Array{50}},
                              {"FocalLength", 4.2}};
    platform::Dictionary properties{{KSImagePropertyExifDictionary, exif}};
    EXPECT_EQ(KSDictionary::cameraShootParamAsShortFormt(properties, true), "f/1.8  1/120s");
    EXPECT_EQ(KSDictionary::cameraShootParamAsShortFormt(properties, false),
              "f/1.8  1/120s  ISO 50,  4.2mm");

    // Separators only between parts that are there.
    platform::Dictionary isoOnly{
        {KSImagePropertyExifDictionary, platform::Dictionary{{"ISOSpeedRatings", 800}}}};
    // The ISO value may be a plain number, as here, or an array holding one, as above. The short
    // form covers only aperture and exposure time, so with neither present it is an empty string.
    EXPECT_EQ(KSDictionary::cameraShootParamAsShortFormt(isoOnly, false), "ISO 800");
    EXPECT_EQ(KSDictionary::cameraShootParamAsShortFormt(isoOnly, true), "");
    platform::Dictionary focalOnly{
        {KSImagePropertyExifDictionary, platform::Dictionary{{"FocalLength", 50.0}}}};
    EXPECT_EQ(KSDictionary::cameraShootParamAsShortFormt(focalOnly, false), "50mm");
}

TEST(CameraMetadata, AccessorsOfMissingOrWrongEntries) {
    platform::Dictionary properties{
        {KSImagePropertyPixelWidth, 4000},
        {KSImagePropertyPixelHeight, 3000},
        {KSImagePropertyOrientation, 8},
        {KSImagePropertyTIFFDictionary, "not a dictionary"},
        {KSImagePropertyExifDictionary,
         platform::Dictionary{{"LensModel", ""}, {"DateTimeOriginal", "2001:02:03 04:05:06"}}},
        {KSImagePropertyExifAuxDictionary, platform::Dictionary{{"LensModel", "Aux 50mm"}}},
        {KSImagePropertyGPSDictionary,
         platform::Dictionary{{"ImgDirectionRef", "M"}, {"ImgDirection", 89.6}}},
    };
    // The accessor maps the EXIF number back to the picture orientation, here 8 to 2.
    EXPECT_EQ(KSDictionary::cameraOrientation(properties), 2); // left
    EXPECT_EQ(KSDictionary::cameraImagePixelSize(properties), (KSGSize{4000, 3000}));
    EXPECT_EQ(KSDictionary::cameraFormattedImagePixelSize(properties), "4000 x 3000");
    EXPECT_EQ(KSDictionary::cameraFileSize(properties), 0u);
    // The TIFF entry is a string instead of a dictionary and must count as absent. The same entry
    // is why the date below can only come from the Exif dictionary.
    EXPECT_FALSE(KSDictionary::cameraModel(properties));
    // An empty lens name in the Exif dictionary counts as missing, so the lookup goes on to the
    // auxiliary one.
    EXPECT_EQ(KSDictionary::cameraLensModel(properties), "Aux 50mm");
    // The heading is rounded to whole degrees, 89.6 to 90, and follows its reference letter.
    EXPECT_EQ(KSDictionary::cameraGPSHeading(properties), "M 90");
    EXPECT_EQ(KSDictionary::cameraDatetimeString(properties), "2001:02:03 04:05:06");
    EXPECT_FALSE(KSDictionary::cameraISO(properties));
    EXPECT_FALSE(KSDictionary::cameraFNumber(properties));

    // A width without a height is no usable size, so the result is the empty size and not 10 x 0,
    // and there is no text for it. A missing orientation reads as 0.
    platform::Dictionary half{{KSImagePropertyPixelWidth, 10}};
    EXPECT_EQ(KSDictionary::cameraImagePixelSize(half), KSGSize{});
    EXPECT_FALSE(KSDictionary::cameraFormattedImagePixelSize(half));
    EXPECT_EQ(KSDictionary::cameraOrientation(half), 0);
}

TEST(CameraMetadata, LocalizedDateFallsBackToTheText) {
    platform::Dictionary odd{
        {KSImagePropertyTIFFDictionary, platform::Dictionary{{"DateTime", "sometime"}}}};
    // Text that cannot be parsed as a date is handed back unchanged, so the user still sees
    // something. Only a missing date gives no value.
    EXPECT_EQ(KSDictionary::cameraLocalizedDatetimeStringAsShortFormt(odd, true), "sometime");
    EXPECT_FALSE(KSDictionary::cameraLocalizedDatetimeStringAsShortFormt({}, true));

    // Shown in UTC, so the camera's wall clock is what the user sees.
    platform::Dictionary dated{
        {KSImagePropertyTIFFDictionary, platform::Dictionary{{"DateTime", "2015:06:01 08:30:00"}}}};
    auto shortText = KSDictionary::cameraLocalizedDatetimeStringAsShortFormt(dated, true);
    auto longText = KSDictionary::cameraLocalizedDatetimeStringAsShortFormt(dated, false);
    ASSERT_TRUE(shortText && longText);
    // Only fragments are searched for, which leaves the rest of the localized wording open.
    EXPECT_NE(shortText->find("8:30"), std::string::npos) << *shortText;
    EXPECT_NE(longText->find("2015"), std::string::npos) << *longText;
    EXPECT_NE(*shortText, *longText);
}
