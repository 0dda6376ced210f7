/*
 * Checks the texts the measurement formatter makes for distances, areas, speeds, altitudes,
 * energies, data sizes and counts, and how it reads typed distances back into metres. Most tests
 * walk a table of inputs through one call and compare each result with an expected string. Tests
 * on the first fixture see unit keys such as Unit_METER where a user would see words, so they pin
 * down the number and the choice of unit without any translation. The last test loads the real
 * string tables instead. Language, locale and error log are set through separate calls and not
 * passed to the formatter, so a test has to set them before it asks for a text.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FormatTestSupport.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

using F = KSMeasurementFormatter;
using tervio::test::KeysAsTexts;

// Stands for a missing result, so that one string column can hold both texts and refusals.
const std::string nil = "(nil)";

// An empty string passes through unchanged and so stays distinct from a missing result.
std::string text(const std::optional<std::string>& s) {
    return s.value_or(nil);
}

// Reads the whole log afresh on each call. A log with no content counts as empty, so a count taken
// before the first message is 0.
std::string errorLogText() {
    auto content = KSApplicationErrorLogContent();
    return content ? std::string(content->begin(), content->end()) : std::string();
}

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" occurs
// twice in "aaaa". The needle must not be empty, or the search would never move on.
size_t occurrences(const std::string& haystack, const std::string& needle) {
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

class MeasurementFormatter : public KeysAsTexts {};

} // namespace

// Number and unit are chosen together. Below 10 a long text keeps up to two decimals, below 100
// one, and from 100 none: 1 m is 3.28 feet, 12.34 m is 12.3, and 100 m is 109.36 yards, written
// 109. Trailing zeros are dropped, so 1609.35 m, a hair over a mile, reads "1".
TEST_F(MeasurementFormatter, Distances) {
    // NaN still gets a text, a dash with the unit, whereas a negative distance gets none.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float meters;
        // Codes 1 to 11 give a text; 0 and 12, just outside, give none. Some codes switch unit by
        // size: with 10, 100 m is written in feet but 3218.688 m in miles.
        int8_t format;
        // Picks the "_Short" unit key and usually drops one decimal: 12.34 m in format 3 becomes
        // "12". Format 7 keeps its decimal even here, as 1234.6 shows.
        bool shortFormat;
        // 0 asks for number and unit, 1 for the number alone, 2 for the unit alone.
        int8_t returnType;
        std::string expected;
    } cases[] = {
        {1500, 1, false, 0, "1.5 Unit_KILOMETER"},
        {1500, 1, true, 0, "1.5 Unit_KILOMETER_Short"},
        // From 100 up no fractions, in an English locale with grouping.
        {999.9f, 1, false, 0, "1,000 Unit_METER"},
        {0, 1, false, 0, "0 Unit_METER"},
        {nan, 1, false, 0, "- Unit_METER"},
        {-1, 1, false, 0, nil},
        {1609.35f, 2, false, 0, "1 Unit_MILE"},
        {100, 2, false, 0, "109 Unit_YARD"},
        {12.34f, 3, false, 0, "12.3 Unit_METER"},
        {12.34f, 3, true, 0, "12 Unit_METER_Short"},
        {0.4f, 3, false, 0, "0 Unit_METER"},
        {9.144f, 4, false, 0, "10 Unit_YARD"},
        {1, 5, false, 0, "3.28 Unit_FOOT"},
        {926, 6, false, 0, "0.5 Unit_NMILE"},
        {12.34f, 7, false, 0, "12.3 Unit_METER"},
        {1234.56f, 7, true, 0, "1234.6 Unit_METER_Short"},
        {250, 8, false, 0, "0.25 Unit_KILOMETER"},
        {160.9344f, 9, false, 0, "0.1 Unit_MILE"},
        {100, 10, false, 0, "328 Unit_FOOT"},
        {3218.688f, 10, false, 0, "2 Unit_MILE"},
        {1, 11, false, 0, "39.4 Unit_INCH"},
        {1500, 1, false, 1, "1.5"},
        {1500, 1, false, 2, "Unit_KILOMETER"},
        {1500, 1, true, 2, "Unit_KILOMETER_Short"},
        {1500, 0, false, 0, nil},
        {1500, 12, false, 0, nil},
    };
    for (const Case& c : cases) {
        // The format is printed through int because an int8_t would go to the stream as a
        // character.
        EXPECT_EQ(text(F::stringFromDistanceInMetersWithFormatShortFormatReturnType(
                      c.meters, c.format, c.shortFormat, c.returnType)),
                  c.expected)
            << c.meters << " m, format " << int(c.format);
    }
    // The variant without a short flag gives the long unit.
    EXPECT_EQ(text(F::stringFromDistanceInMetersWithFormatReturnType(1500, 1, 0)),
              "1.5 Unit_KILOMETER");
}

// Where a language groups large numbers by 10^4 its word divides them;
// elsewhere the word is empty and large numbers go scientific.
TEST_F(MeasurementFormatter, TenThousandsWord) {
    // With no word set, 12,345,678 goes scientific with two significant digits, while 50,000 is
    // still small enough for grouped digits.
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 12345678)), "1.2×10⁷");
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 50000)), "50,000");
    // Supplying a text for this one key is all that turns the division on; the locale stays as it
    // was.
    useLibraryTexts({{"Unit_Number_Format_Wan", "万"}});
    // 12,345,678 / 10,000 = 1,234.5678, which then follows the usual rule: no decimals from 100
    // up, and grouping.
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 12345678)), "1,235万");
    // The range is judged by magnitude, and the sign is put back: -50,000 / 10,000 = -5.
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, -50000)), "-5万");
    // Outside 10^4 to 10^8 the word is not used.
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 9999)), "9,999");
    // Just above 10^8, so the scientific form returns although the word is still set.
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 123456789)), "1.2×10⁸");
}

// Exercises the rule that the unit texts build on, without a unit. Its result depends on the size
// of the value, the two flags and the minimum of decimals, so the rows vary one of these at a
// time.
TEST_F(MeasurementFormatter, NumberRule) {
    // Both infinities give the same bare dash as NaN, with no sign.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // Takes away one digit, 1.2345 becoming "1.2" instead of "1.23", and turns to the
        // scientific form earlier: 12345 is already "1.2×10⁴".
        bool shortFormat;
        // Decides what happens below 1. Without it 0.4 rounds to "0"; with it the value keeps two
        // significant digits, 0.0456 becoming "0.046", and a smaller one such as 0.005 goes
        // scientific.
        bool small;
        // Pads with zeros and overrides the limit on decimals, so 150 with 2 reads "150.00". The
        // scientific form ignores it: 2e6 with 3 is "2×10⁶".
        int64_t minimumFractions;
        double value;
        std::string expected;
    } cases[] = {
        {false, false, 0, std::nan(""), "-"},
        {false, false, 0, inf, "-"},
        {false, false, 0, -inf, "-"},
        {false, false, 0, 0, "0"},
        {false, false, 0, -0.0, "0"},
        {false, false, 0, 0.4, "0"},
        {false, true, 0, 0.4, "0.4"},
        {false, true, 0, 0.456, "0.46"},
        {true, true, 0, 0.456, "0.5"},
        {false, true, 0, 0.0456, "0.046"},
        {true, true, 0, 0.0456, "0.05"},
        {false, true, 0, 0.005, "5×10⁻³"},
        {false, true, 0, -0.00123, "-1.2×10⁻³"},
        {false, false, 0, 1.2345, "1.23"},
        {true, false, 0, 1.2345, "1.2"},
        {false, false, 0, 12.345, "12.3"},
        {true, false, 0, 12.345, "12"},
        // Ties go to the even neighbour, as the platform's formatter rounds.
        {false, false, 0, -1234.5, "-1,234"},
        {false, false, 0, 1235.5, "1,236"},
        {true, false, 0, 12345, "1.2×10⁴"},
        {false, false, 0, 1e6, "1×10⁶"},
        {false, false, 0, 1.5e300, "1.5×10³⁰⁰"},
        {false, false, 2, 150, "150.00"},
        {false, false, 2, 1.5, "1.50"},
        {false, false, 3, 2e6, "2×10⁶"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(KSStringFromMeasurementNumber(c.shortFormat, c.small, c.minimumFractions,
                                                     c.value)),
                  c.expected)
            << c.value << (c.shortFormat ? " short" : "") << (c.small ? " small" : "");
    }
}

// The locale decides the separators.
TEST_F(MeasurementFormatter, NumbersFollowTheLocale) {
    platform::setCurrentLocaleIdentifier(std::string("de_DE"));
    // The dot is the group separator here. 1234.5 has no decimals from 100 up, and the tie goes to
    // the even 1234.
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 1234.5)), "1.234");
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 1.25)), "1,25");
    // This call follows the locale too, unlike the POSIX variants tested further down.
    EXPECT_EQ(KSStringFromDouble(2.5), "2,5");
    EXPECT_EQ(text(F::stringFromCountWithFormat(1234567, 5)), "1.234.567");
    // Finnish writes its minus as U+2212, in exponents too.
    platform::setCurrentLocaleIdentifier(std::string("fi_FI"));
    // The exponent comes out exactly as in English, with the superscript minus, whichever minus
    // the locale writes.
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, true, 0, 0.005)), "5×10⁻³");
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, -1.25)), "\u22121,25");
    // Going back to English must bring its separators back, so nothing made for an earlier locale
    // may still be in use.
    platform::setCurrentLocaleIdentifier(std::string("en_US"));
    EXPECT_EQ(KSStringFromDouble(2.5), "2.5");
    EXPECT_EQ(text(F::stringFromCountWithFormat(1234567, 5)), "1,234,567");
}

// The number rule's formatters are made once and shared: texts made on
// several threads at once, first uses included, equal those made on one.
TEST_F(MeasurementFormatter, SharedNumberFormattersServeSeveralThreads) {
    // The values spread over the branches of the number rule, from the scientific form of 0.004
    // through plain decimals and grouped digits to the scientific form of 4.5e6, so that the
    // threads use different formatters.
    const std::vector<double> values = {0.004, 0.07, 0.5, 3.25, 42.5, 512, 98765, 4.5e6};
    // Returns 16 texts, eight values in long and short form, in a fixed order so that two runs can
    // be compared as whole vectors.
    auto texts = [&values](int64_t minimumFractions) {
        std::vector<std::string> out;
        for (double v : values)
            for (bool shortFormat : {false, true})
                out.push_back(
                    text(KSStringFromMeasurementNumber(shortFormat, true, minimumFractions, v)));
        return out;
    };
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::vector<std::string>> seen(4);
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // Thread t asks for t + 4 decimals, that is 4 to 7. No other test here uses these
            // minimums, so the first use falls inside the threads. The rounds make the calls
            // overlap; the texts of the last round are the ones compared.
            for (int round = 0; round < 50; ++round)
                seen[t] = texts(int64_t(t) + 4);
        });
    // Every thread must have finished before its element of seen is read.
    for (std::thread& thread : threads)
        thread.join();
    // The reference texts are made only now, on one thread. Making them earlier would take the
    // first use away from the threads.
    for (size_t t = 0; t < seen.size(); ++t)
        EXPECT_EQ(seen[t], texts(int64_t(t) + 4)) << "thread " << t;
}

// Both types are written with just enough digits to tell the value from its neighbours, so a third
// is 0.33333334 as a float but needs sixteen digits as a double.
TEST_F(MeasurementFormatter, PropertyNumbers) {
    struct Case {
        double value;
        // The value is narrowed to float first. For 123456789012 the nearest float is
        // 123456790528; eight digits identify it, and zeros fill the rest.
        std::string asFloat;
        std::string asDouble;
    } cases[] = {
        {3.14159265358979, "3.1415927", "3.14159265358979"},
        {0.1, "0.1", "0.1"},
        {1234567, "1234567", "1234567"},
        {-2.5, "-2.5", "-2.5"},
        {1.0 / 3, "0.33333334", "0.3333333333333333"},
        {123456789012, "123456790000", "123456789012"},
        {0, "0", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KSStringFromFloat(float(c.value)), c.asFloat) << c.value;
        EXPECT_EQ(KSStringFromDouble(c.value), c.asDouble) << c.value;
    }
    // The stored forms write the same digits in every region, never grouped.
    for (const char* region : {"en_US", "de_DE", "fr_FR", "fi_FI", "ar_EG"}) {
        // These regions differ in decimal separator, grouping and minus sign. Finnish would show
        // in -2.5 and German in 0.1 if the locale reached the stored form.
        platform::setCurrentLocaleIdentifier(std::string(region));
        for (const Case& c : cases) {
            EXPECT_EQ(KSPOSIXStringFromFloat(float(c.value)), c.asFloat) << region << c.value;
            EXPECT_EQ(KSPOSIXStringFromDouble(c.value), c.asDouble) << region << c.value;
        }
    }
}

// Areas follow the same number rule, including the earlier scientific form of short texts: 50,000
// becomes "5×10⁴". Format 7 changes unit by size, from square yards for 1,000 m² to square miles
// for 5,000,000 m².
TEST_F(MeasurementFormatter, Areas) {
    struct Case {
        double squareMeters;
        // Codes 1 to 13 are accepted; the rows with 0 and 14 test both ends.
        int8_t format;
        bool shortFormat;
        std::string expected;
    } cases[] = {
        // Below 0.1 km² area format 1 stays in square metres.
        {50000, 1, false, "50,000 Unit_SQ_METER"},
        {50000, 1, true, "5×10⁴ Unit_SQ_METER_Short"},
        {200000, 1, false, "0.2 Unit_SQ_KILOMETER"},
        {2500000, 2, true, "2.5 Unit_SQ_KILOMETER_Short"},
        {12345, 4, false, "1.23 Unit_HECTARE"},
        {250, 5, false, "2.5 Unit_ARE"},
        {3429904, 6, false, "1 Unit_SQ_SEAMILE"},
        {1000, 7, false, "1,196 Unit_SQ_YARD"},
        {5000000, 7, false, "1.93 Unit_SQ_MILE"},
        {1, 10, false, "10.8 Unit_SQ_FOOT"},
        {4046.8564224, 11, false, "1 Unit_ACRES"},
        {2000, 12, true, "3 Unit_MU_Short"},
        {100, 13, false, "30.2 Unit_Ping"},
        {-1, 3, false, nil},
        {100, 0, false, nil},
        {100, 14, false, nil},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(F::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
                      c.squareMeters, c.format, c.shortFormat, 0)),
                  c.expected)
            << c.squareMeters << " m², format " << int(c.format);
    }
    // The short flag also matters when only the unit is asked for.
    EXPECT_EQ(text(F::stringFromAreaInSqMetersWithFormatShortFormatReturnType(250, 5, true, 2)),
              "Unit_ARE_Short");
}

// Spoken numbers are coarser than written ones and have no grouping. From 100 up they keep two
// significant digits, so 437 becomes 440 and 1234 becomes 1200; below that they are whole, apart
// from values under one such as 0.5. Halves go up, not to the even neighbour: 2500 m is 2.5 km and
// is spoken as 3.
TEST_F(MeasurementFormatter, SpeechTexts) {
    struct Case {
        float meters;
        int8_t format;
        std::string expected;
    } cases[] = {
        {437, 3, "440 Unit_METER"},
        {1000, 1, "1000 Unit_METER"},
        {1500, 1, "2 Unit_KILOMETER"},
        {99.4f, 3, "99 Unit_METER"},
        {1234, 3, "1200 Unit_METER"},
        {100, 2, "110 Unit_YARD"},
        {10, 10, "33 Unit_FOOT"},
        {2000, 10, "1 Unit_MILE"},
        {1, 11, "39 Unit_INCH"},
        {12.6f, 7, "13 Unit_METER"},
        {500, 8, "0.5 Unit_KILOMETER"},
        {2500, 8, "3 Unit_KILOMETER"},
        {804.672f, 9, "0.5 Unit_MILE"},
        {80.4672f, 9, "0.05 Unit_MILE"},
        {3704, 6, "2 Unit_NMILE"},
        {-1, 3, nil},
        {100, 0, nil},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            text(F::speechStringFromDistanceInMetersWithFormatReturnType(c.meters, c.format, 0)),
            c.expected)
            << c.meters << " m, format " << int(c.format);
    }
    // Return type 1 leaves the unit out here as well, after the same rounding.
    EXPECT_EQ(text(F::speechStringFromDistanceInMetersWithFormatReturnType(437, 3, 1)), "440");
}

TEST_F(MeasurementFormatter, SpeedsAltitudesAndEnergies) {
    // 10 m/s × 3.6 = 36 km/h.
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(10, 2, false, 0)),
              "36 Unit_KMPH");
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(10, 2, true, 0)),
              "36 Unit_KMPH_Short");
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(1, 3, false, 0)),
              "2.24 Unit_MPH");
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(10, 4, false, 1)),
              "19.4");
    // Slow speeds keep their fractions only in the long form.
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(0.5f, 1, false, 0)),
              "0.5 Unit_MPS");
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(0.5f, 1, true, 0)),
              "0 Unit_MPS_Short");
    // Even the long form gives up its fractions for a speed this low: 0.5 keeps them, 0.05 does
    // not.
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(0.05f, 1, false, 0)),
              "0 Unit_MPS");
    // Negative speeds get no text, and neither do codes outside 1 to 4.
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(-1, 1, false, 0)), nil);
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(1, 0, false, 0)), nil);
    EXPECT_EQ(text(F::stringFromSpeedInMPSWithFormatShortFormatReturnType(1, 5, false, 0)), nil);

    EXPECT_EQ(text(F::stringFromAltitudeWithFormatReturnType(1234.6f, 1, 0)), "1,235 Unit_METER");
    EXPECT_EQ(text(F::stringFromAltitudeWithFormatReturnType(100, 2, 0)), "328 Unit_FOOT");
    // An altitude may lie below zero, where a distance or speed would be refused.
    EXPECT_EQ(text(F::stringFromAltitudeWithFormatReturnType(-5.5f, 1, 0)), "-5.5 Unit_METER");
    // The lowest whole altitude that still gets a text; -100,000 is refused.
    EXPECT_EQ(text(F::stringFromAltitudeWithFormatReturnType(-99999, 1, 0)), "-99,999 Unit_METER");
    EXPECT_EQ(text(F::stringFromAltitudeWithFormatReturnType(-100000, 1, 0)), nil);
    EXPECT_EQ(text(F::stringFromAltitudeWithFormatReturnType(10, 3, 0)), nil);

    // Format 1 chooses the unit by size, so 999 stays in calories while 1,500 becomes 1.5
    // kilocalories. Format 2 keeps calories for the same 1,500.
    EXPECT_EQ(text(F::stringFromEnergyInCalorieWithFormatReturnType(999, 1, 0)), "999 Unit_Cal");
    EXPECT_EQ(text(F::stringFromEnergyInCalorieWithFormatReturnType(1500, 1, 0)), "1.5 Unit_KCal");
    EXPECT_EQ(text(F::stringFromEnergyInCalorieWithFormatReturnType(1500, 2, 0)), "1,500 Unit_Cal");
    // The result shows a calorie of about 4.187 J; one of 4.184 J would give 4,184.
    EXPECT_EQ(text(F::stringFromEnergyInCalorieWithFormatReturnType(1000, 3, 0)), "4,187 Unit_J");
    EXPECT_EQ(text(F::stringFromEnergyInCalorieWithFormatReturnType(2500, 4, 2)), "Unit_KCal");
    EXPECT_EQ(text(F::stringFromEnergyInCalorieWithFormatReturnType(1000, 5, 0)), "4.19 Unit_KJ");
    EXPECT_EQ(text(F::stringFromEnergyInCalorieWithFormatReturnType(1000, 0, 0)), nil);
    EXPECT_EQ(text(F::stringFromEnergyInCalorieWithFormatReturnType(1000, 6, 0)), nil);
}

// Units step by 1024 and end at terabytes, so the largest input, just under 2^64 bytes, is about
// 2^24 = 16,777,216 of them. Numbers are not grouped.
TEST_F(MeasurementFormatter, DataSizes) {
    struct Case {
        uint64_t bytes;
        // Format 1 writes one decimal from a kilobyte up, even a zero as in "1.0", and whole bytes
        // below. Format 2 stays in bytes, and format 3 rounds to whole units, so 1536 bytes read
        // 2.
        int8_t format;
        int8_t returnType;
        // In format 1 the byte key is singular for 0 and 1 and plural from 2 up; format 2 uses the
        // singular even for 5000.
        std::string expected;
    } cases[] = {
        {1536, 1, 0, "1.5 Unit_KB"},
        {1, 1, 0, "1 Unit_Byte"},
        {2, 1, 0, "2 Unit_Bytes"},
        {0, 1, 0, "0 Unit_Byte"},
        {1023, 1, 0, "1023 Unit_Bytes"},
        {1536, 3, 0, "2 Unit_KB"},
        {uint64_t(1) << 20, 1, 0, "1.0 Unit_MB"},
        {uint64_t(5) << 30, 3, 0, "5 Unit_GB"},
        {uint64_t(3) << 39, 1, 0, "1.5 Unit_TB"},
        {UINT64_MAX, 1, 0, "16777216.0 Unit_TB"},
        {5000, 2, 0, "5000 Unit_Byte"},
        {1536, 1, 1, "1.5"},
        {1536, 1, 2, "Unit_KB"},
        {1536, 0, 0, nil},
        {1536, 4, 0, nil},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            text(F::stringFromDataSizeInByteWithFormatReturnType(c.bytes, c.format, c.returnType)),
            c.expected)
            << c.bytes << " bytes, format " << int(c.format);
    }
}

TEST_F(MeasurementFormatter, Counts) {
    struct Case {
        uint64_t count;
        // Format 1 shortens larger counts in steps of 1000 and marks them with "~". It chooses the
        // unit before rounding, so 999,999 reads "1000.0 K" and not "1.0 M". Format 4 has words
        // for 0, 1 and 2 and writes the number from there on.
        int8_t format;
        std::string expected;
    } cases[] = {
        {10000, 1, "10000"},
        {15000, 1, "~ 15.0 K"},
        {999999, 1, "~ 1000.0 K"},
        {1000000, 1, "~ 1.0 M"},
        {1234567, 2, "1234567"},
        {1234567, 3, "1,234,567"},
        {0, 3, "0"},
        {100, 3, "100"},
        {123456, 3, "123,456"},
        {0, 4, "Unit_Count_Never"},
        {1, 4, "Unit_Count_Once"},
        {2, 4, "Unit_Count_Twice"},
        {7, 4, "7 Unit_Count_Times"},
        {1234567, 5, "1,234,567"},
        {5, 0, nil},
        {5, 6, nil},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(F::stringFromCountWithFormat(c.count, c.format)), c.expected)
            << c.count << ", format " << int(c.format);

    // Python's own digit grouping agrees across the whole range.
    std::vector<uint64_t> counts = {1, 12, 999, 1000, 10000, 987654321, UINT64_MAX};
    // Both strings hold one line per count, so a single run of Python checks them all.
    std::string input, ours;
    for (uint64_t count : counts) {
        input += KSFormat("%llu\n", count);
        ours += text(F::stringFromCountWithFormat(count, 3)) + "\n";
    }
    // Python integers have no upper limit, so UINT64_MAX survives, and the "," option writes
    // commas in any locale.
    EXPECT_EQ(tervio::test::runPython("import sys\nfor line in sys.stdin: print(f'{int(line):,}')",
                                      input),
              ours);
}

// A title names a format without a number. Code 0 has a title of its own for speeds, while codes
// past either end of the range have none.
TEST_F(MeasurementFormatter, Titles) {
    EXPECT_EQ(text(F::titleOfSpeedFormat(0)), "Unit_TT_Invalid");
    EXPECT_EQ(text(F::titleOfSpeedFormat(2)), "Unit_TT_KMPH");
    EXPECT_EQ(text(F::titleOfSpeedFormat(5)), nil);
    EXPECT_EQ(text(F::titleOfSpeedFormat(-1)), nil);
    EXPECT_EQ(text(F::titleOfDistanceFormat(7)), "Unit_TT_METER");
    EXPECT_EQ(text(F::titleOfDistanceFormat(11)), "Unit_INCH_PL");
    EXPECT_EQ(text(F::titleOfDistanceFormat(12)), nil);
    EXPECT_EQ(text(F::titleOfAreaFormat(13)), "Unit_TT_Ping");
    EXPECT_EQ(text(F::titleOfAreaFormat(14)), nil);
    EXPECT_EQ(text(F::titleOfAltitudeFormat(2)), "Unit_TT_FOOT");
    EXPECT_EQ(text(F::titleOfAltitudeFormat(3)), nil);

    // Each number is read as an 8-bit code: 264 is 8.
    EXPECT_EQ(
        F::titlesOfDistanceFormats(std::vector<int64_t>{1, 3, 264, 99}),
        (std::vector<std::string>{"Unit_TT_AutoMeter", "Unit_TT_METER", "Unit_KILOMETER", ""}));
    // Titles come back in the order asked for, not by code. In the list above, the unknown 99
    // keeps its place as an empty string, so positions still match.
    EXPECT_EQ(F::titlesOfSpeedFormats(std::vector<int64_t>{4, 1}),
              (std::vector<std::string>{"Unit_TT_KNOT", "Unit_TT_MPS"}));
    // An empty list gives an empty list, and a missing list gives a missing one.
    EXPECT_EQ(F::titlesOfAreaFormats(std::vector<int64_t>{}), std::vector<std::string>{});
    EXPECT_EQ(F::titlesOfAltitudeFormats(std::nullopt), std::nullopt);
}

TEST_F(MeasurementFormatter, ParsesDistances) {
    // Has to come before any parsing, since the checks below read the messages back from this log.
    KSSetupApplicationErrorLog(std::string("errors.log"));
    // The start of the message; the refused format number follows it directly.
    const std::string unsupported = "Not support parse distance value for format: ";
    struct Case {
        const char* text;
        double meters;
        // How many messages this one parse adds. It separates two kinds of zero: "3 parsec" has a
        // number but an unknown unit and is logged, while a text without a usable number gives 0
        // silently.
        size_t logLines;
    } cases[] = {
        {"5 FOOT", 1.524, 0},
        {"12", 12, 0},
        {"3 parsec", 0, 1},
        {"12 KILO-METER", 12000, 0},
        {"2 nmiles", 3704, 0},
        {"-2 yard", -1.8288, 0},
        {"1.5\t公尺 ", 1.5, 0},
        {"4 千米", 4000, 0},
        {"10 Unit_INCH_PL", 0.254, 0},
        {"0 FOOT", 0, 0},
        {"no number", 0, 0},
        {"", 0, 0},
        {"1e3 m", 0, 0},
    };
    for (const Case& c : cases) {
        // The log grows through all the rows, so only the difference belongs to this one.
        size_t before = occurrences(errorLogText(), unsupported);
        EXPECT_DOUBLE_EQ(F::parseDistanceInMetersForInputString(c.text), c.meters) << c.text;
        EXPECT_EQ(occurrences(errorLogText(), unsupported) - before, c.logLines) << c.text;
    }
    // An unknown unit is passed on as format 0, the number that ends the message for "3 parsec".
    EXPECT_NE(errorLogText().find(unsupported + "0"), std::string::npos);

    // A blank unit means metres, which is why "12" alone parses as 12 m.
    EXPECT_EQ(F::parseDistanceFormatOfInputUnit(" \t"), 3);
    EXPECT_EQ(F::parseDistanceFormatOfInputUnit("Foot"), 5);
    // Keys of the string table are accepted as units, with or without the short ending.
    EXPECT_EQ(F::parseDistanceFormatOfInputUnit("Unit_KILOMETER_Short"), 8);
    EXPECT_EQ(F::parseDistanceFormatOfInputUnit("NAUTICAL MILE"), 6);
    EXPECT_EQ(F::parseDistanceFormatOfInputUnit("furlong"), 0);
    // Blanks around the number are ignored: 5 inches × 0.0254 = 0.127 m.
    EXPECT_DOUBLE_EQ(F::parseDistanceInMetersForNumberFormat(" 5 ", 11), 0.127);
    EXPECT_DOUBLE_EQ(F::parseDistanceInMetersForNumberFormat("5", 12), 0);
    EXPECT_DOUBLE_EQ(F::parseDistanceInMetersForInputNumberUnitString("2", "mile"), 3218.688);
    size_t before = occurrences(errorLogText(), unsupported);
    // Format 10 writes feet or miles depending on the size, so it does not say which unit a bare 5
    // is in. The result is 0 with a message.
    EXPECT_DOUBLE_EQ(F::parseDistanceInMetersForNumberFormat("5", 10), 0);
    EXPECT_EQ(occurrences(errorLogText(), unsupported) - before, 1u);
    EXPECT_NE(errorLogText().find(unsupported + "10"), std::string::npos);
}

namespace {

// The program's own string tables, in English and Simplified Chinese.
class LibraryWords : public testing::Test {
protected:
    // Runs after a failed test too, so the locale set by use() does not reach later tests.
    void TearDown() override { platform::setCurrentLocaleIdentifier(std::nullopt); }

    // The language selects the words and the locale the number format, so both have to change for
    // a consistent text.
    static void use(const std::string& language, const std::string& locale) {
        platform::setPreferredLanguages(std::vector<std::string>{language});
        platform::setCurrentLocaleIdentifier(locale);
    }
};

// Collects keys only, not their words. A table that cannot be read gives an empty set, so a caller
// must check the size before comparing two sets.
std::set<std::string> unitKeysOfTable(const std::string& language) {
    std::string path = platform::Bundle::main()->bundlePath() + "/libKSResources.bundle/" +
                       language + ".lproj/ksstring.json";
    auto table = platform::Value::fromJSON(tervio::test::readFile(path));
    std::set<std::string> keys;
    if (!table || !table->isDictionary())
        return keys;
    // Other keys are passed over, so the tables may differ in those without failing the test.
    for (const auto& [key, value] : table->dictionary())
        if (key.starts_with("Unit_") || key.starts_with("Duration_"))
            keys.insert(key);
    return keys;
}

} // namespace

TEST_F(LibraryWords, EnglishAndChinese) {
    use("en", "en_US");
    EXPECT_EQ(text(F::stringFromDistanceInMetersWithFormatShortFormatReturnType(1500, 1, true, 0)),
              "1.5 km");
    // The English table leaves the ten-thousands word empty, hence the scientific form; after the
    // switch to Chinese the same number is divided.
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 12345678)), "1.2×10⁷");
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(300, 6, false), "5 minutes ago");

    // Switching within one test also shows that the words of the first language are not kept.
    use("zh-Hans", "zh_CN");
    EXPECT_EQ(text(KSStringFromMeasurementNumber(false, false, 0, 12345678)), "1,235万");
    EXPECT_EQ(text(F::stringFromDistanceInMetersWithFormatShortFormatReturnType(1500, 1, false, 0)),
              "1.5 公里");
    // 3725 s = 3600 + 120 + 5, one hour, two minutes and five seconds.
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(3725, 3, false),
              "1 小时 2 分钟 5 秒");
    EXPECT_EQ(F::stringFromDurationInSecondsWithFormatShortFormat(0, 6, false), "刚刚");

    // Both tables have every unit and duration word.
    auto english = unitKeysOfTable("en");
    // Without this, two unreadable tables would compare equal as empty sets.
    EXPECT_GT(english.size(), 100u);
    EXPECT_EQ(unitKeysOfTable("zh-Hans"), english);
}
