/*
 * Pins the exact texts the formatter gives for measurements, times, zones, map settings,
 * coordinates and shortened strings. Most tests list their cases as a label, a call and an
 * expected text, and pass the table to expectTexts. The results depend on shared display settings
 * and on the device's time zone, so the fixture fixes both for each test, and a test that needs
 * another setting changes it afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "detail/info/TRDetailValueFormatter.h"
#include "foundation/text/KSStringCore.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/ScopedTimeZone.h"

namespace {

using F = TRDetailValueFormatter;

// Metric units, decimal degrees with letters, no assist type.
class DetailValueFormatterTest : public ::testing::Test {
protected:
    // The settings object is shared by the whole process, so it is reset first; otherwise a value
    // set by an earlier test would carry over into the expected texts.
    void SetUp() override {
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
        s.setLatlngFormat(3);
        s.setAltitudeFormat(1);
        s.setSpeedFormat(2);
        s.setDistanceFormat(1);
        s.setAreaFormat(1);
        s.setAssistCoordinateType(0);
    }
    // A zone with an odd offset, +05:45, makes a fallback to the device's zone easy to tell from
    // GMT or a whole-hour zone.
    tervio::test::ScopedTimeZone zone_{"Asia/Kathmandu"};
};

// The call is stored as a function and not as its result, so it runs inside the trace that names
// it. The expected text is optional, which keeps "no text" apart from an empty one.
struct TextCase {
    const char* call;
    std::function<std::optional<std::string>()> format;
    std::optional<std::string> text;
};

void expectTexts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.format(), c.text);
    }
}

} // namespace

// Checks the edges between missing and real values. Altitude -100000 means none, while -99999 is
// still formatted; speed and accuracy are missing below zero. A time of zero or less gives "N/A"
// whatever the offset.
TEST_F(DetailValueFormatterTest, MissingAndInvalidValues) {
    expectTexts({
        {"altitude -100000", [] { return F::formattedAltitude(-100000); }, "N/A"},
        {"altitude -99999", [] { return F::formattedAltitude(-99999); }, "-99999 meters"},
        {"speed -1", [] { return F::formattedSpeed(-1); }, "N/A"},
        {"speed 0", [] { return F::formattedSpeed(0); }, "0 kilometers per hour"},
        {"accuracy -1", [] { return F::formattedAccuracy(-1); }, "Invalid"},
        {"accuracy 12", [] { return F::formattedAccuracy(12); }, "12 meters"},
        {"time 0", [] { return F::formattedTimestampTimeZoneUTCOffset(0, 0); }, "N/A"},
        {"time -5", [] { return F::formattedTimestampTimeZoneUTCOffset(-5, 3600); }, "N/A"},
    });
}

// An offset of 86400, a full day, stands for an item without a zone. Noon UTC therefore reads 1:00
// PM at +01 but 5:45 PM with the device's zone. The expected times have a narrow no-break space
// before PM, so an ordinary space would not match.
TEST_F(DetailValueFormatterTest, TimeZonesAndTimes) {
    expectTexts({
        {"offset 0", [] { return F::formattedTimeZoneOffset(0); }, "GMT"},
        {"offset 3600", [] { return F::formattedTimeZoneOffset(3600); }, "GMT+01"},
        {"offset -34200", [] { return F::formattedTimeZoneOffset(-34200); }, "GMT-09:30"},
        {"offset 20700", [] { return F::formattedTimeZoneOffset(20700); }, "GMT+05:45"},
        // The device's own zone (Kathmandu, +05:45) fills the unspecified text.
        {"offset 86400", [] { return F::formattedTimeZoneOffset(86400); },
         "Not specified (GMT+05:45)"},
        // 2021-06-01 12:00:00 UTC in the item's zone, and in the device's
        // zone when the item has none.
        {"time in GMT+01", [] { return F::formattedTimestampTimeZoneUTCOffset(1622548800, 3600); },
         "Jun 1, 2021, 1:00:00\u202fPM"},
        {"time unspecified",
         [] { return F::formattedTimestampTimeZoneUTCOffset(1622548800, 86400); },
         "Jun 1, 2021, 5:45:00\u202fPM"},
    });
}

// Zoom levels up to two steps either way are put in words, with "level" in the singular for one;
// from there on a signed number is used. File sizes count 1024 bytes to the KB, so 1536 gives 1.5.
TEST_F(DetailValueFormatterTest, TiledMapValues) {
    expectTexts({
        {"cache -1", [] { return F::formattedCacheValidDuration(-1); }, "Always valid"},
        {"cache 0", [] { return F::formattedCacheValidDuration(0); }, "Disabled"},
        {"cache 3600", [] { return F::formattedCacheValidDuration(3600); }, "1 hour"},
        {"zoom -2", [] { return F::formattedUserZoomExtraLevel(-2); }, "2 levels lower"},
        {"zoom -1", [] { return F::formattedUserZoomExtraLevel(-1); }, "1 level lower"},
        {"zoom 0", [] { return F::formattedUserZoomExtraLevel(0); }, "Default"},
        {"zoom 1", [] { return F::formattedUserZoomExtraLevel(1); }, "1 level higher"},
        {"zoom 2", [] { return F::formattedUserZoomExtraLevel(2); }, "2 levels higher"},
        {"zoom 3", [] { return F::formattedUserZoomExtraLevel(3); }, "+3"},
        {"zoom -4", [] { return F::formattedUserZoomExtraLevel(-4); }, "-4"},
        {"file size", [] { return F::formattedFileSize(1536); }, "1.5 KB"},
    });
}

// A slope of 0.1 is about 5.7 degrees and is rounded to 6°. A zero slope is left out of the text,
// so with no altitude either nothing remains but "N/A".
TEST_F(DetailValueFormatterTest, CoordinatesAndSlopes) {
    TRLocationCoordinate london{51.5, -0.1};
    TRLocationCoordinate sydney{-33.856784, 151.215297};
    expectTexts({
        {"latitude 51.5 N", [&] { return F::formattedLatitue(london); }, "N 51.500000"},
        {"copy 51.5 N", [&] { return F::formattedLatitueForCopy(london); }, "51.500000"},
        {"copy 33.856784 S", [&] { return F::formattedLatitueForCopy(sydney); }, "-33.856784"},
        {"copy 151.215297 E", [&] { return F::formattedLongitudeForCopy(sydney); }, "151.215297"},
        {"slope 0.1, altitude", [] { return F::formattedSlopeWithAltitude(0.1, 250); },
         "250 meters (6°)"},
        {"slope 0.1, none", [] { return F::formattedSlopeWithAltitude(0.1, -100000); }, "6°"},
        {"slope 0, none", [] { return F::formattedSlopeWithAltitude(0, -100000); }, "N/A"},
        {"slope 0, altitude", [] { return F::formattedSlopeWithAltitude(0, 250); }, "250 meters"},
    });
    // The copy text ignores the display format.
    TRSettingsDAO::sharedDAO().setLatlngFormat(1);
    EXPECT_EQ(F::formattedLatitueForCopy(london), "51.500000");
    EXPECT_NE(F::formattedLatitue(london), "N 51.500000");
}

TEST_F(DetailValueFormatterTest, ShortTexts) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> shortText;
    };
    // Eight characters stay as they are, while ten are cut to five plus three dots. In the emoji
    // case a cut after unit 5 would split the surrogate pair, so four are kept.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"abcdefgh", "abcdefgh"},
        {"abcdefghij", "abcde..."},
        // The emoji takes units 5 and 6: the cut keeps it whole out.
        {"abcd\xF0\x9F\x98\x80"
         "efgh",
         "abcd..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(nil)"));
        std::optional<std::string> got = F::shortStringForString(c.text);
        EXPECT_EQ(got, c.shortText);
        if (got) // valid text: reads back unchanged through UTF-16
            EXPECT_EQ(KSString::fromUTF16(KSString::utf16(*got)), *got);
    }
}

TEST_F(DetailValueFormatterTest, AssistRowOfType) {
    // Types 1 to 3 have rows 6 to 8. Type 0 and values outside the range, here 4 and -1, give 0
    // for no row.
    const std::vector<std::pair<int64_t, int64_t>> cases = {{0, 0}, {1, 6}, {2, 7},
                                                            {3, 8}, {4, 0}, {-1, 0}};
    for (auto [type, row] : cases)
        EXPECT_EQ(F::assistCoordinateCellIDOfType(type), row) << type;
    // The fixture's assist type is 0, so there is no text at all until the setting changes below.
    EXPECT_EQ(F::assistCoordinateText({{51.5, -0.1}, 0}), std::nullopt);
    TRSettingsDAO::sharedDAO().setAssistCoordinateType(1);
    EXPECT_EQ(F::assistCoordinateCellID(), 6);
    // The text is a UTM position. Zone 30 spans 6° west to 0°, which takes in longitude -0.1; the
    // easting and northing follow in whole metres.
    EXPECT_EQ(F::assistCoordinateText({{51.5, -0.1}, 0}), "30 n 701278 5709417");
}
