/*
 * Checks which display lines TRPhotoInfoTextsFromMetadata builds from a photo's TIFF and GPS
 * dictionaries, and in what order. The fixture fixes the language and the shared settings before
 * each test, since expected coordinate and date strings are computed at run time rather than
 * written out. The tests cover a located photo, descriptive texts with the model line, and input
 * that yields no result.
 */
#include <gtest/gtest.h>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "platform/Device.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/format/TRPhotoInfoTexts.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

class PhotoInfoTexts : public ::testing::Test {
protected:
    void SetUp() override {
        // Language and coordinate format come from shared state, so both are set before any text
        // is built. The 3 must match the format passed in latitudeLine and longitudeLine, or the
        // expected strings would differ.
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO::sharedDAO().setLatlngFormat(3);
    }
    void TearDown() override { TRSettingsDAO::resetSharedDAOForTesting(); }

    static std::string latitudeLine(TRLocationCoordinate c) {
        return TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(c, 3, true)
            .value_or("?");
    }
    static std::string longitudeLine(TRLocationCoordinate c) {
        return TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(c, 3,
                                                                                          true)
            .value_or("?");
    }
    // Formats at GMT offset zero, so the expected text does not depend on the machine's time zone.
    // A missing result becomes "?", which shows up as a plain mismatch.
    static std::string shortDate(const char* exifText) {
        return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
                   KSMeasurementFormatter::dateFromEXIFTimeString(std::string(exifText)),
                   KSTimeZone::timeZoneForSecondsFromGMT(0), 1)
            .value_or("?");
    }
};

platform::Dictionary locatedPhoto(platform::Dictionary tiff) {
    platform::Dictionary properties;
    KSImageMetadataSetGPS(&properties, false, std::nullopt, -33.5, 151.25, 0, -1, -1, -1);
    properties[KSImagePropertyTIFFDictionary] = std::move(tiff);
    return properties;
}

} // namespace

TEST_F(PhotoInfoTexts, DateLandsBetweenLatitudeAndLongitude) {
    // The padded model must come out trimmed, and a Software value other than this app's name must
    // leave it without an icon.
    platform::Dictionary properties = locatedPhoto(
        {{"DateTime", "2015:06:01 08:30:00"}, {"Model", "  Pocket Cam \n"}, {"Software", "Other"}});
    TRLocationCoordinate coordinate{-33.5, 151.25};
    auto lines = TRPhotoInfoTextsFromMetadata(properties);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines,
              (std::vector<std::string>{latitudeLine(coordinate), shortDate("2015:06:01 08:30:00"),
                                        longitudeLine(coordinate), "Pocket Cam"}));
    // The expected lines come from the formatters themselves, so these literal checks catch a
    // fault that would change both sides alike, such as every line becoming "?".
    EXPECT_NE(lines->at(0).find("33.5"), std::string::npos) << lines->at(0);
    EXPECT_NE(lines->at(1).find("8:30"), std::string::npos) << lines->at(1);
}

TEST_F(PhotoInfoTexts, DescriptiveTextsAndTheModelLine) {
    // Six entries give three lines: the empty subject and the whitespace-only comment drop out,
    // and Software only affects the model line.
    platform::Dictionary tiff{
        {"XPTitle", "Harbour"},           {"XPSubject", ""},
        {"ImageDescription", "Low tide"}, {"XPComment", "  \t"},
        {"Model", "Pocket Cam"},          {"Software", TRAppInfo::appSoftwareNameSaveToExif()}};
    auto lines = TRPhotoInfoTextsFromMetadata({{KSImagePropertyTIFFDictionary, tiff}});
    ASSERT_TRUE(lines);
    // Taken by this app: the model line carries the app icon.
    EXPECT_EQ(*lines, (std::vector<std::string>{"Harbour", "Low tide",
                                                "Pocket Cam[icon]appicon_80rr[/icon]"}));

    // With real text the comment is trimmed and placed after the model line.
    tiff["XPComment"] = " Windy ";
    lines = TRPhotoInfoTextsFromMetadata({{KSImagePropertyTIFFDictionary, tiff}});
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->back(), "Windy");

    // A date that does not read stays as it is; alone it is the only line.
    lines = TRPhotoInfoTextsFromMetadata(
        {{KSImagePropertyTIFFDictionary, platform::Dictionary{{"DateTime", "yesterday"}}}});
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, std::vector<std::string>{"yesterday"});
}

TEST_F(PhotoInfoTexts, NothingToShowIsNil) {
    EXPECT_FALSE(TRPhotoInfoTextsFromMetadata({}));
    // A blank model and a GPS entry that is a string, not a dictionary, add no lines, and the
    // result is an empty optional rather than an empty list.
    EXPECT_FALSE(TRPhotoInfoTextsFromMetadata(
        {{KSImagePropertyTIFFDictionary, platform::Dictionary{{"Model", "   "}}},
         {KSImagePropertyGPSDictionary, "broken"}}));
}
