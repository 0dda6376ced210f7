/*
 * Checks the texts KSMeasurementFormatter makes from durations and dates, and the dates it reads
 * back from EXIF and XML strings. The fixtures swap in a bundle without unit words, so expected
 * texts show the lookup keys themselves and the tests don't hang on a translation. Fixed patterns
 * are compared letter by letter, while styled dates are only compared with each other. Dates are
 * seconds since 1970 in UTC, and most tests share one moment, seen through different zones. Tests
 * of the local zone change TZ for their own scope, and the last group of formatting checks runs
 * the formatters on several threads at once.
 */
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FormatTestSupport.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

using F = KSMeasurementFormatter;
using tervio::test::KeysAsTexts;
using tervio::test::ScopedEnv;

// Marks a missing result so that it can't be mistaken for an empty one: a duration of 0 in format
// 2 gives an empty text, an unknown format gives none.
const std::string nil = "(nil)";

std::string text(const std::optional<std::string>& s) {
    return s.value_or(nil);
}

// Seconds count eastwards, so 19800 is +05:30 and -3600 is -01:00.
std::optional<KSTimeZone> offsetZone(int32_t seconds) {
    return KSTimeZone::timeZoneForSecondsFromGMT(seconds);
}

// 2023-11-14T22:13:20Z
const double t = 1700000000;

class DurationTexts : public KeysAsTexts {};
class DateTexts : public KeysAsTexts {};

} // namespace

// Format 1 is a clock, and its short form leaves out the hours only while they are 0. Formats 2
// and 3 list the units down to minutes or seconds, format 4 drops the seconds from 600 s on, and
// format 5 keeps only the largest unit. Years count 365 days, 31536000 s. A negative duration
// gives question marks in format 1 and no text in formats 2 and 5; -0.5 shows that the sign is
// tested before the fraction is cut.
TEST_F(DurationTexts, Formats) {
    struct Case {
        double seconds;
        int8_t format;
        bool shortFormat;
        std::string expected;
    } cases[] = {
        {3725, 1, true, "01:02:05"},
        {3725, 1, false, "01:02:05"},
        {125, 1, true, "02:05"},
        {125, 1, false, "00:02:05"},
        {125.9, 1, true, "02:05"},
        {360000, 1, true, "100:00:00"},
        {-5, 1, true, "??:??"},
        {-5, 1, false, "??:??:??"},
        {-0.5, 1, true, "??:??"},
        {3725, 3, false, "1 Unit_Hour 2 Unit_Minutes 5 Unit_Seconds"},
        {3725, 3, true, "1 Unit_Hour_Short 2 Unit_Minutes_Short 5 Unit_Seconds_Short"},
        {3725, 2, false, "1 Unit_Hour 2 Unit_Minutes"},
        // Format 2 writes one minute for anything from 1 to 119 s.
        {59, 2, false, "1 Unit_Minute"},
        {1, 2, false, "1 Unit_Minute"},
        {0, 2, false, ""},
        {59, 3, false, "59 Unit_Seconds"},
        {61, 3, false, "1 Unit_Minute 1 Unit_Second"},
        // An hour and nothing after it keeps its blank; seconds straight
        // after hours make two blanks in a row.
        {3600, 2, false, "1 Unit_Hour "},
        {3601, 3, false, "1 Unit_Hour  1 Unit_Second"},
        {2 * 31536000.0 + 86400 + 7200, 2, true,
         "2 Unit_Years 1 Unit_Day_Short 2 Unit_Hours_Short "},
        {31536000 + 2 * 86400.0, 3, false, "1 Unit_Year 2 Unit_Days "},
        {599, 4, false, "9 Unit_Minutes 59 Unit_Seconds"},
        {600, 4, false, "10 Unit_Minutes"},
        {3725, 5, false, "1 Unit_Hour"},
        {3725, 5, true, "1 Unit_Hour_Short"},
        {7200, 5, false, "2 Unit_Hours"},
        {2 * 86400.0, 5, false, "2 Unit_Days"},
        {3 * 31536000.0, 5, false, "3 Unit_Years"},
        {119, 5, false, "1 Unit_Minute"},
        {5, 5, false, "5 Unit_Seconds"},
        {1, 5, false, "1 Unit_Second"},
        {0.4, 5, true, "1 Unit_Second_Short"},
        {0, 6, false, "Duration_Previous_JustNow"},
        {-5, 2, false, nil},
        {-5, 5, false, nil},
        {10, 0, false, nil},
        {10, 7, false, nil},
    };
    // The message names the seconds and the format, since the cases share one assertion.
    for (const Case& c : cases) {
        EXPECT_EQ(text(F::stringFromDurationInSecondsWithFormatShortFormat(c.seconds, c.format,
                                                                           c.shortFormat)),
                  c.expected)
            << c.seconds << " s, format " << int(c.format) << (c.shortFormat ? " short" : "");
    }
}

TEST_F(DurationTexts, ElapsedTime) {
    // The call replaces the whole table, so the empty grouping word has to be given again.
    // Unit_Second is left out on purpose of the lookup and comes back as its key.
    useLibraryTexts({{"Unit_Number_Format_Wan", ""},
                     {"Duration_Previous_Format", "%@ ago"},
                     {"Unit_Minutes", "minutes"}});
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(300, 6, false), "5 minutes ago");
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(1, 6, false),
              "1 Unit_Second ago");
    // Anything under one second counts as just now, so 0.9 isn't rounded up here, unlike 0.4 in
    // format 5.
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(0.9, 6, false),
              "Duration_Previous_JustNow");
}

// Durations come from stored and imported numbers: whatever the double,
// whole seconds saturate instead of leaving the integer range.
TEST_F(DurationTexts, DurationsBeyondTheIntegers) {
    const double inf = std::numeric_limits<double>::infinity();
    // The largest 64-bit integer, 9223372036854775807 s, is 2562047788015215 hours with 1807 s
    // left over, which is 30:07.
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(1e300, 1, true),
              "2562047788015215:30:07");
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(inf, 5, false),
              "292471208677 Unit_Years");
    // NaN counts as 0 seconds and not as negative, while minus infinity takes the negative path.
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(std::nan(""), 1, true), "00:00");
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(-inf, 1, true), "??:??");
    // 2^63 is the first double past the signed 64-bit range, one more than the largest integer, so
    // it must saturate just as infinity does.
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(0x1p63, 3, false),
              "292471208677 Unit_Years 195 Unit_Days 15 Unit_Hours 30 Unit_Minutes 7 "
              "Unit_Seconds");
}

// Format 8 cuts the fraction to hundredths without rounding: .999 gives .99, as rounding up would
// have to carry into the seconds. The last case counts 731 days back from the start of year 1, 366
// for year 0 and 365 for year -1.
TEST_F(DateTexts, FixedPatterns) {
    const auto india = offsetZone(19800);
    struct Case {
        int8_t format;
        std::optional<KSTimeZone> zone;
        double date;
        std::string expected;
    } cases[] = {
        {5, india, t, "2023-11-15 03:43"},
        {6, india, t, "2023-11-15 03:43:20"},
        {7, india, t, "2023-11-15"},
        {8, india, t + 0.5, "2023-11-15 03:43:20.50+05:30"},
        {8, offsetZone(0), t + 0.999, "2023-11-14 22:13:20.99Z"},
        {10, offsetZone(-3600), t, "2023-11-14 21:13:20"},
        {11, india, t, "20231115_034320"},
        {12, india, t, "2023.11.15"},
        // The UTC formats ignore the zone.
        {13, india, t, "2023-11-14T22:13:20Z"},
        {14, india, t, "20231114221320"},
        {22, india, t, "2023:11:14 22:13:20"},
        {15, india, t, "2023-11-15T03:43:20+05:30"},
        {15, offsetZone(0), t, "2023-11-14T22:13:20Z"},
        {41, india, t, "20231115"},
        // Whole seconds are the floor, before 1970 too.
        {13, std::nullopt, -0.5, "1969-12-31T23:59:59Z"},
        // The calendar is Gregorian throughout, as ISO 8601 has it.
        {13, std::nullopt, -30610224000, "1000-01-01T00:00:00Z"},
        // Before year 1 the year counts on through 0 and reads back.
        {7, offsetZone(0), -62198755200, "-0001-01-01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(F::stringFromDateTimeZoneWithFormat(c.date, c.zone, c.format)), c.expected)
            << "format " << int(c.format);
    }
    // Numbers between and beyond the known formats give no text rather than a default style.
    for (int8_t unknown : {0, 9, 18, 19, 23, 30, 32, 40, 42, -1})
        EXPECT_EQ(text(F::stringFromDateTimeZoneWithFormat(t, india, unknown)), nil)
            << int(unknown);
    // A missing date gives no text even when the format is known.
    EXPECT_EQ(text(F::stringFromDateTimeZoneWithFormat(std::nullopt, india, 7)), nil);
    EXPECT_EQ(F::dateFromXMLTimeStringDefaultTimeZone(std::string("-0001-01-01"), offsetZone(0)),
              -62198755200);
}

// Formats 6, 7 and 8 once kept the zone of an earlier call when none was
// given; every format without a zone now uses the local one.
TEST_F(DateTexts, NoZoneMeansTheLocalZone) {
    // With TZ set to UTC the local text can be compared with that of an explicit zone at offset 0.
    ScopedEnv tz("TZ", std::string("UTC"));
    // At +14 hours, 22:13 UTC is already 12:13 on the next day, so the formats that write only a
    // date differ as well.
    const auto kiribati = offsetZone(14 * 3600);
    for (int8_t format : {5, 6, 7, 8, 10, 11, 12, 15, 41}) {
        SCOPED_TRACE(int(format));
        auto zoned = F::stringFromDateTimeZoneWithFormat(t, kiribati, format);
        auto utc = F::stringFromDateTimeZoneWithFormat(t, offsetZone(0), format);
        auto local = F::stringFromDateTimeZoneWithFormat(t, std::nullopt, format);
        ASSERT_TRUE(zoned && utc && local);
        // Proves that the format follows the zone at all; otherwise the equality after it would
        // say nothing.
        EXPECT_NE(*zoned, *utc);
        EXPECT_EQ(*local, *utc);
    }
    // Saves the UTC set above and is destroyed first, so TZ goes back to UTC and then to its value
    // before the test.
    ScopedEnv york("TZ", std::string("America/New_York"));
    // The Kiribati call comes directly before the ones without a zone: a zone left over from it
    // would give the 15th, where New York at 17:13 is still on the 14th.
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(t, kiribati, 7), "2023-11-15");
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(t, std::nullopt, 7), "2023-11-14");
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(t, std::nullopt, 6), "2023-11-14 17:13:20");
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(t, std::nullopt, 15),
              "2023-11-14T17:13:20-05:00");
}

// Styled texts depend on the locale's data; only what holds in any
// locale is checked.
TEST_F(DateTexts, StyledFormats) {
    const auto utc = offsetZone(0);
    const auto tokyo = offsetZone(9 * 3600);
    const double midnight = 1699920000; // 2023-11-14T00:00:00Z
    for (int8_t format : {1, 2, 3, 4, 16, 17, 31}) {
        SCOPED_TRACE(int(format));
        auto a = F::stringFromDateTimeZoneWithFormat(t, utc, format);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->empty());
        // A second call with the same input must give the same text, so nothing may carry over
        // from the first.
        EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(t, utc, format), a);
    }
    // Date-only styles change with the day, not with the time of day.
    for (int8_t format : {4, 16, 17}) {
        SCOPED_TRACE(int(format));
        // 86399 s after midnight is the last second of the same day, and one second more starts
        // the next.
        EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(midnight, utc, format),
                  F::stringFromDateTimeZoneWithFormat(midnight + 86399, utc, format));
        EXPECT_NE(F::stringFromDateTimeZoneWithFormat(midnight, utc, format),
                  F::stringFromDateTimeZoneWithFormat(midnight + 86400, utc, format));
        // The zone decides the day: 22:13 UTC is the next day in Tokyo.
        EXPECT_NE(F::stringFromDateTimeZoneWithFormat(t, utc, format),
                  F::stringFromDateTimeZoneWithFormat(t, tokyo, format));
    }
    // The time-only style repeats every day.
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(t, utc, 31),
              F::stringFromDateTimeZoneWithFormat(t + 86400, utc, 31));
    // One second is enough to change the text, so style 31 must show seconds.
    EXPECT_NE(F::stringFromDateTimeZoneWithFormat(t, utc, 31),
              F::stringFromDateTimeZoneWithFormat(t + 1, utc, 31));
    // Dates at midnight drop their time.
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(midnight, utc, 20),
              F::stringFromDateTimeZoneWithFormat(midnight, utc, 4));
    // Format 20 is format 4 at midnight and format 2 at other times; format 21 pairs 16 and 1 in
    // the same way.
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(t, utc, 20),
              F::stringFromDateTimeZoneWithFormat(t, utc, 2));
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(midnight, utc, 21),
              F::stringFromDateTimeZoneWithFormat(midnight, utc, 16));
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(t, utc, 21),
              F::stringFromDateTimeZoneWithFormat(t, utc, 1));
    // Midnight in the given zone, not in UTC.
    EXPECT_EQ(F::stringFromDateTimeZoneWithFormat(midnight - 9 * 3600, tokyo, 20),
              F::stringFromDateTimeZoneWithFormat(midnight - 9 * 3600, tokyo, 4));
}

// Formatters are set to a zone on each call: calls on several threads at
// once, each with its own zone, must each get their own zone's text.
TEST_F(DateTexts, ThreadsDoNotShareFormatters) {
    constexpr int threads = 8;
    // Setting TERVIO_STRESS to any value, even an empty one, selects the long run.
    const int rounds = std::getenv("TERVIO_STRESS") ? 20000 : 300;
    std::vector<std::vector<std::string>> expected(threads);
    // The expected texts are made before any thread starts, and the threads only read them. Thread
    // i uses an offset of i hours, so a text made with another thread's zone differs.
    for (int i = 0; i < threads; ++i) {
        for (int8_t format : {1, 6, 8, 15})
            expected[i].push_back(
                text(F::stringFromDateTimeZoneWithFormat(t, offsetZone(i * 3600), format)));
        // The number goes last, at index 4 after the four dates; the threads must compare in this
        // same order.
        expected[i].push_back(text(KSStringFromMeasurementNumber(false, false, 0, 1000.5 * i)));
    }
    std::vector<std::future<int>> mismatches;
    for (int i = 0; i < threads; ++i) {
        // The async policy forces real threads, where the default one could put the work off until
        // get and run it in turn. The index is copied because the loop changes it while the
        // threads run.
        mismatches.push_back(std::async(std::launch::async, [&, i] {
            int wrong = 0;
            for (int round = 0; round < rounds; ++round) {
                size_t k = 0;
                for (int8_t format : {1, 6, 8, 15})
                    wrong += text(F::stringFromDateTimeZoneWithFormat(t, offsetZone(i * 3600),
                                                                      format)) != expected[i][k++];
                wrong += text(KSStringFromMeasurementNumber(false, false, 0, 1000.5 * i)) !=
                         expected[i][k];
            }
            return wrong;
        }));
    }
    // Waits for each thread and checks its count here, on the test's own thread.
    for (auto& m : mismatches)
        EXPECT_EQ(m.get(), 0);
}

// Only texts of 8 to 19 characters in the colon pattern are read, and they are taken as UTC. Month
// and day may have one digit, so 2023:1:2 is the shortest valid text, but a time must be complete
// and follow a single blank.
TEST_F(DateTexts, ReadsEXIFTimes) {
    const double midnight = 1699920000; // 2023-11-14T00:00:00Z
    struct Case {
        const char* text;
        std::optional<double> date;
    } cases[] = {
        {"2023:11:14", midnight},
        {"2023:11:14 22:13:20", t},
        {"2023:1:2", 1672617600},
        {"2023:11:14 22:13:20x", std::nullopt}, // 20 characters
        {"2023:1:", std::nullopt},              // 7 characters
        {"2023-11-14", std::nullopt},
        {"2023:11:14T22:13:20", std::nullopt},
        {" 2023:11:14", std::nullopt},
        {"2023:11:14 22:13", std::nullopt},
        {"2023:11:14 22:13:", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
    };
    // A refused text gives no date, which compares equal to the nullopt in the table.
    for (const Case& c : cases)
        EXPECT_EQ(F::dateFromEXIFTimeString(std::string(c.text)), c.date) << c.text;
    EXPECT_EQ(F::dateFromEXIFTimeString(std::nullopt), std::nullopt);
    // The EXIF format writes what the reader reads.
    auto written = F::stringFromDateTimeZoneWithFormat(t, std::nullopt, 22);
    ASSERT_TRUE(written);
    // Format 22 writes UTC and the reader assumes UTC, so the round trip is exact without a zone.
    EXPECT_EQ(F::dateFromEXIFTimeString(*written), t);
}

TEST_F(DateTexts, ReadsXMLTimesWithFractionsAndOffsets) {
    // 16:43:20.5 UTC.
    EXPECT_EQ(F::dateFromXMLTimeStringDefaultTimeZone(std::string("2023-11-14T22:13:20.5+0530"),
                                                      std::nullopt),
              t - 19800 + 0.5);
    // A date alone is midnight in the default zone.
    EXPECT_EQ(F::dateFromXMLTimeStringDefaultTimeZone(std::string("2023-11-14"), offsetZone(3600)),
              1699920000 - 3600);
    // Fractions are kept to the nanosecond.
    auto fine = F::dateFromXMLTimeStringDefaultTimeZone(
        std::string("1970-01-01T00:00:00.1234567899Z"), std::nullopt);
    // The tenth digit is cut, not rounded: 0.1234567899 becomes 0.123456789 instead of 0.12345679.
    ASSERT_TRUE(fine);
    EXPECT_DOUBLE_EQ(*fine, 0.123456789);
}
