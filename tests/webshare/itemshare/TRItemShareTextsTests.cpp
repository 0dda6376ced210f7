/*
 * Checks the text put into a placemark's QR code and the name given to an exported package.
 * Literal payloads are compared first, then a payload goes through the placemark reader to show
 * that both ends agree on separators. The name test fixes the time zone, since the name follows
 * local time.
 */
#include <ctime>

#include <gtest/gtest.h>

#include "model/item/TRUserPlacemark.h"
#include "support/ScopedTimeZone.h"
#include "webshare/itemshare/TRItemShareTexts.h"

namespace {

TEST(TRItemShareTexts, PlacemarkQRCodeFields) {
    struct Case {
        std::optional<std::string> title, subtitle;
        double latitude, longitude;
        TRCoordinateType type;
        std::string text;
    };
    // A semicolon in a value becomes a comma and a colon a space, because both delimit fields:
    // "a;b:c" gives "a,b c". Empty and absent texts both drop their field.
    const Case cases[] = {
        {"Camp", "a;b:c", 48.85, 2.35, 0, "GEO:48.850000,2.350000;ADR:a,b c;LABEL:Camp;"},
        {std::nullopt, std::nullopt, 39.9, 116.4, 0, "GEO:39.900000,116.400000;CTYPE:0;"},
        {"", "", 48.85, 2.35, 0, "GEO:48.850000,2.350000;"},
        {"x:y", std::nullopt, 39.9, 116.4, 1, "GEO:39.900000,116.400000;CTYPE:1;LABEL:x y;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRItemShareQRCodeString(c.title, c.subtitle, {{c.latitude, c.longitude}, c.type}),
                  c.text);
}

TEST(TRItemShareTexts, OurPlacemarkReaderReadsThePayloadBack) {
    auto placemark = TRUserPlacemark::initWithQRCodeString(
        TRItemShareQRCodeString("Camp; north", "Road 5: gate", {{48.85, 2.35}, 0}));
    ASSERT_TRUE(placemark);
    EXPECT_EQ(placemark->title(), "Camp, north");
    // The replaced colon stood before a space, hence two spaces.
    EXPECT_EQ(placemark->subtitle(), "Road 5  gate");
    EXPECT_NEAR(placemark->recordCoordinate().latlng.latitude, 48.85, 1e-9);
}

TEST(TRItemShareTexts, PackageNameInLocalTime) {
    tervio::test::ScopedTimeZone zone("Asia/Shanghai");
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 3;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    double time = static_cast<double>(std::mktime(&local));
    EXPECT_EQ(TRItemSharePackageFileNameAtTime(time), "export_20240303_140509.trz");
    // From 14:05:09, 86400 - 50709 = 35691 seconds lead to the next midnight.
    EXPECT_EQ(TRItemSharePackageFileNameAtTime(time + 86400 - 3600 * 14 - 5 * 60 - 9),
              "export_20240304_000000.trz");
}

} // namespace
