/*
 * Checks the XML date texts of KSMeasurementFormatter in both directions: what is written for a
 * moment and a zone, and which moment is read from a text. Expected values come from fixed
 * examples, from Python's datetime run on the same input, and from writing a date and reading it
 * back. The later tests cover named zones, whose offset changes with the date, and dates or
 * offsets far outside everyday ranges, which must give no result or an exact one.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/format/KSMeasurementFormatter.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

using F = KSMeasurementFormatter;

// With neither an offset in the text nor a zone here, the time is read as UTC; the writer uses the
// local zone in that case.
std::optional<double> parse(const std::string& text,
                            std::optional<KSTimeZone> zone = std::nullopt) {
    return F::dateFromXMLTimeStringDefaultTimeZone(text, zone);
}

// A missing text becomes a word that matches no expected date, so a failure shows up in the
// comparison.
std::string format15(double date, int32_t offset) {
    return F::stringFromDateTimeZoneWithFormat(date, KSTimeZone::timeZoneForSecondsFromGMT(offset),
                                               F::KSDateFormatXMLZone)
        .value_or("nil");
}

} // namespace

TEST(KSMeasurementFormatter, WritesXMLDates) {
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(0.0, std::nullopt, F::KSDateFormatXMLUTC),
              "1970-01-01T00:00:00Z");
    EXPECT_EQ(format15(1700000000, 19800), "2023-11-15T03:43:20+05:30");
    EXPECT_EQ(format15(1700000000, -8 * 3600), "2023-11-14T14:13:20-08:00");
    // A zone at offset 0 writes the UTC form.
    EXPECT_EQ(format15(1700000000, 0), "2023-11-14T22:13:20Z");
    // Format 13 ignores the zone.
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(1700000000.75,
                                                  KSTimeZone::timeZoneForSecondsFromGMT(3600),
                                                  F::KSDateFormatXMLUTC),
              "2023-11-14T22:13:20Z");
    // A named zone writes the offset of the date itself.
    auto york = KSTimeZone::timeZoneWithName("America/New_York");
    ASSERT_TRUE(york);
    // Both dates are noon UTC, one in July and one in January, so the same zone writes 08:00 with
    // -04:00 and 07:00 with -05:00.
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(1689422400, york, 15),
              "2023-07-15T08:00:00-04:00");
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(1705320000, york, 15),
              "2024-01-15T07:00:00-05:00");
    EXPECT_FALSE(F::stringFromDateTimeZoneWithFormat(std::nullopt, york, 15));
    // The epoch is 19:00 on the previous day in New York, so even a plain date depends on the
    // zone.
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(0.0, york, 7), "1969-12-31");
    EXPECT_FALSE(F::stringFromDateTimeZoneWithFormat(0.0, york, 9));
}

// Python's datetime writes the same texts for dates across the calendar.
TEST(KSMeasurementFormatter, MatchesPythonDatetime) {
    // Dates must stay within the years 1 to 9999 that datetime can hold, in local time too.
    // 253402300799 is the last second of 9999 and so takes offset 0; any offset to the east would
    // overflow in Python.
    std::vector<std::pair<double, int32_t>> cases = {
        {-86400.0 * 365 * 69, 3600},
        {951782400, 0},
        {951868799, -34200},
        {4102444800, 45 * 60},
        {1234567890, 13 * 3600},
        {-1, -3600},
        {253402300799, 0},
        // Before the Julian calendar ended, still Gregorian.
        {-30610224000 + 5 * 3600, 3600},
    };
    std::string input, ours;
    for (auto [date, offset] : cases) {
        // Written without fraction or exponent, because the program parses both fields with int().
        input += KSFormat("%.0f %d\n", date, offset);
        ours += format15(date, offset) + "\n";
    }
    // The offset is split after abs because // rounds down in Python: -34200 // 3600 is -10, while
    // the text needs -09:30.
    std::string program = R"(
import sys, datetime
for line in sys.stdin:
    t, off = line.split()
    tz = datetime.timezone(datetime.timedelta(seconds=int(off)))
    d = datetime.datetime.fromtimestamp(int(t), tz)
    s = d.strftime('%Y-%m-%dT%H:%M:%S')
    o = int(off)
    if o == 0:
        s += 'Z'
    else:
        s += '%s%02d:%02d' % ('-' if o < 0 else '+', abs(o) // 3600, abs(o) % 3600 // 60)
    print(s)
)";
    EXPECT_EQ(tervio::test::runPython(program, input), ours);
}

// The reader is lenient: leading blanks, a small t or a blank before the time, an offset with or
// without its colon or minutes, and a missing day, which means the first of the month.
TEST(KSMeasurementFormatter, ReadsXMLDates) {
    const double t = 1700000000;
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"2023-11-14T22:13:20Z", t},
        {"2023-11-14T22:13:20.125Z", t + 0.125},
        {"2023-11-15T03:43:20+05:30", t},
        {"2023-11-15T03:43:20+0530", t},
        {"2023-11-15T03:43:20+05 30", t},
        {"2023-11-15T01:13:20+03", t},
        {"2023-11-14T14:13:20-08:00", t},
        {"2023-11-14 22:13:20Z", t},
        {"  2023-11-14t22:13:20z", t},
        {"2023-11-14", t - (22 * 3600 + 13 * 60 + 20)},
        {"2023-11", t - (13 * 86400 + 22 * 3600 + 13 * 60 + 20)},
        {"2022-1-1", 1640995200},
        {"2000-02-29T12:00:00Z", 951825600},
    };
    for (const Case& c : cases) {
        auto date = parse(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_DOUBLE_EQ(*date, c.expected) << c.text;
    }
    EXPECT_FALSE(parse("no date"));
    EXPECT_FALSE(F::dateFromXMLTimeStringDefaultTimeZone(std::nullopt, std::nullopt));

    // Without an offset the default zone applies.
    auto eight = KSTimeZone::timeZoneForSecondsFromGMT(8 * 3600);
    // Midnight at +08:00 comes 8 hours before midnight UTC, hence the subtraction. The Z in the
    // last text overrides the default zone.
    EXPECT_EQ(parse("2022-01-01", eight), 1640995200 - 8 * 3600);
    EXPECT_EQ(parse("2022-01-01T08:00:00", eight), 1640995200);
    EXPECT_EQ(parse("2022-01-01T08:00:00Z", eight), 1640995200 + 8 * 3600);
}

// A named zone applies the offset in force at the time read, not today's.
TEST(KSMeasurementFormatter, DefaultZoneOffsetOfTheDate) {
    auto paris = KSTimeZone::timeZoneWithName("Europe/Paris");
    ASSERT_TRUE(paris);
    // Noon in Paris is 11:00 UTC in January and 10:00 UTC in July.
    EXPECT_EQ(parse("2023-01-15T12:00:00", paris), 1673784000 - 3600);
    EXPECT_EQ(parse("2023-07-15T12:00:00", paris), 1689422400 - 7200);
    // Written and read back in the zone.
    for (double date : {1673784000.0, 1689422400.0, 1679792400.0 + 3600}) {
        // The third date lies one hour after the clocks go forward on 26 March 2023. The text
        // carries its own offset, so it is read back without the zone.
        auto text = F::stringFromDateTimeZoneWithFormat(date, paris, 15);
        ASSERT_TRUE(text);
        EXPECT_EQ(parse(*text), date) << *text;
    }
}

// Time columns of imported files carry any numbers: dates beyond the
// calendar (some 4.7 million years away) have no text and read as no date,
// and offsets of any size are read without overflowing.
TEST(KSMeasurementFormatter, FarDatesAndOffsets) {
    auto york = KSTimeZone::timeZoneWithName("America/New_York");
    ASSERT_TRUE(york);
    for (double date :
         {1e300, -1e300, 0x1p53, -0x1p53, 1.5e14 + 1, -1.5e14 - 1, double(NAN), double(INFINITY)}) {
        SCOPED_TRACE(date);
        // The limit of 1.5e14 s is inclusive on both sides: one second beyond it gives no text,
        // the limit itself does in the next loop.
        EXPECT_FALSE(
            F::stringFromDateTimeZoneWithFormat(date, std::nullopt, F::KSDateFormatXMLUTC));
        EXPECT_FALSE(F::stringFromDateTimeZoneWithFormat(date, york, F::KSDateFormatXMLZone));
    }
    for (double date : {1.5e14, -1.5e14, 1e13, -1e13}) {
        SCOPED_TRACE(date);
        auto text = F::stringFromDateTimeZoneWithFormat(date, std::nullopt, F::KSDateFormatXMLUTC);
        ASSERT_TRUE(text);
        // Years of more than four digits and negative years must read back to the same second.
        EXPECT_EQ(parse(*text), date) << *text;
        auto zoned = F::stringFromDateTimeZoneWithFormat(
            date, KSTimeZone::timeZoneForSecondsFromGMT(-34200), F::KSDateFormatXMLZone);
        ASSERT_TRUE(zoned);
        EXPECT_EQ(parse(*zoned), date) << *zoned;
        EXPECT_TRUE(F::stringFromDateTimeZoneWithFormat(date, york, F::KSDateFormatXMLZone));
    }
    for (const char* text : {"300000000", "-300000000-01-01", "2023-2147483647-01",
                             "2023-01-2147483647", "2023-01-01T00:00:1e999Z"}) {
        // Year, month, day and seconds are each pushed far out of range in turn, and the whole
        // text is then refused.
        EXPECT_FALSE(parse(text)) << text;
    }

    const double t = 1700000000;
    // Without a colon the last two digits are the minutes: 21474836 hours and 47 minutes. With a
    // colon the whole second number is minutes. Their seconds exceed 32 bits, so the expected
    // values are computed in double.
    EXPECT_EQ(parse("2023-11-14T22:13:20+2147483647"), t - (21474836.0 * 3600 + 47 * 60));
    EXPECT_EQ(parse("2023-11-14T22:13:20-99:2147483647"), t + (99 * 3600 + 2147483647.0 * 60));
}
