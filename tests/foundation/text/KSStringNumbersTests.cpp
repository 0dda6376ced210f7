// Numbers, fractions and coordinates in text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/text/KSStringNumbers.h"

using namespace KSString;

// Each text is put to all five tests, because the kinds overlap: "42" is a number, an integer and
// an unsigned integer at once, while "3/4" is a fraction and not a number. Blanks around a number
// are taken, but not by isUInteger, hence " 42" against "42".
TEST(KSStringNumbers, NumberTests) {
    struct Case {
        const char* text;
        bool number, integer, uinteger, fraction, decimal;
    };
    // A point needs digits on both sides, so "12." is no number, and "1" is no decimal because it
    // has no point. A fraction may have a sign and blanks around the slash, but in these rows a
    // part that starts with 0 is refused.
    const Case cases[] = {
        {" 12.5 ", true, false, false, false, true},
        {"12.", false, false, false, false, false},
        {"+3", true, true, false, false, false},
        {"-3", true, true, false, false, false},
        {"42", true, true, true, false, false},
        {" 42", true, true, false, false, false},
        {"1e3", false, false, false, false, false},
        {"", false, false, false, false, false},
        {"3/4", false, false, false, true, false},
        {"0/4", false, false, false, false, false},
        {"3 / 04", false, false, false, false, false},
        {" -3 / 4 ", false, false, false, true, false},
        {"1.0", true, false, false, false, true},
        {"1", true, true, true, false, false},
        {"12\n", true, true, true, false, false}, // ICU "$" also matches before a final line break
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isNumber(c.text), c.number) << "[" << c.text << "]";
        EXPECT_EQ(isInteger(c.text), c.integer) << "[" << c.text << "]";
        EXPECT_EQ(isUInteger(c.text), c.uinteger) << "[" << c.text << "]";
        EXPECT_EQ(isFraction(c.text), c.fraction) << "[" << c.text << "]";
        EXPECT_EQ(isDecimal(c.text), c.decimal) << "[" << c.text << "]";
    }
    EXPECT_TRUE(mayBePhoneNumber("+86 138-0000"));
    // Digits alone are not enough: this text has nothing but digits and is still refused.
    EXPECT_FALSE(mayBePhoneNumber("1234"));
    EXPECT_FALSE(mayBePhoneNumber("12a45"));
}

// Number texts an earlier release stored with the user's decimal comma, read
// back as the number texts they stand for; nothing else is taken.
TEST(KSStringNumbers, DecimalCommaTextsOfAnEarlierRelease) {
    struct Case {
        const char* text;
        std::optional<std::string> number;
    };
    // The shape refused as ambiguous is one to three digits not starting with 0, a comma and then
    // exactly three digits: "1,234" may be 1234 or 1.234. "12,3456" has four digits after its
    // comma, so it can only be a decimal.
    const Case cases[] = {
        {"2,5", "2.5"},
        {" -0,75 ", "-0.75"},
        {"\u22121,5", "-1.5"}, // the minus sign of Finnish and Swedish number texts
        {"+3,25", "+3.25"},
        {"1700000000,5", "1700000000.5"},
        {"0,125", "0.125"},       // a thousands group never starts with 0
        {"1234,567", "1234.567"}, // nor has four digits before the first comma
        {"12,3456", "12.3456"},
        {"1,234", std::nullopt}, // a thousand grouped as well: no guess
        {"123,456", std::nullopt},
        {"2.5", std::nullopt}, // already a number text
        {"1,234,5", std::nullopt},
        {"1.000,5", std::nullopt},
        {"2,", std::nullopt},
        {",5", std::nullopt},
        {"-,5", std::nullopt},
        {"2 ,5", std::nullopt},
        {"2,5e3", std::nullopt},
        {"\u0662,\u0665", std::nullopt}, // digits of another script
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Optionals are compared here, so a refused text must give nullopt; an empty string would
        // not pass for it.
        EXPECT_EQ(numberTextOfDecimalCommaText(c.text), c.number) << "[" << c.text << "]";
        if (c.number) {
            // An accepted text must also satisfy isNumber, which ties the converted form to what
            // the number tests take.
            EXPECT_TRUE(isNumber(*c.number)) << *c.number;
        }
    }
}

TEST(KSStringNumbers, FractionParts) {
    EXPECT_EQ(numeratorValueOfFraction("3/4"), 3);
    EXPECT_EQ(denominatorValueOfFraction("3/4"), 4);
    // A missing part reads as 0, and so does the numerator of a text without a slash. Callers
    // can't tell these cases apart by the value alone.
    EXPECT_EQ(numeratorValueOfFraction("/4"), 0);
    EXPECT_EQ(denominatorValueOfFraction("3/"), 0);
    EXPECT_EQ(numeratorValueOfFraction("34"), 0);
    EXPECT_EQ(denominatorValueOfFraction(" -3 / 16"), 16);
    // The sign belongs to the numerator; the denominator of the same text is plain 16.
    EXPECT_EQ(numeratorValueOfFraction(" -3 / 16"), -3);
    // Digits count as written, closing zero included, so "1.250" has 3 and not 2.
    EXPECT_EQ(decimalDigitCount("1.250"), 3u);
    EXPECT_EQ(decimalDigitCount("12"), 0u);
    // The 3 is the length of "2.3", all that follows the first point, with the second point
    // counted too.
    EXPECT_EQ(decimalDigitCount("1.2.3"), 3u);
}

TEST(KSStringNumbers, ReshapingNumberText) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Zeros are cut only behind a point, and the point goes with the last of them: "10.0" must
    // stop at "10" and not run on to "1". "100" has no point and keeps its zeros, ".00" has no
    // digit in front and stays whole, and the blank after "2.50 " goes as well.
    const Case trims[] = {{"100.00", "100"}, {"1.50", "1.5"},  {"-0.50", "-0.5"},
                          {"100", "100"},    {".00", ".00"},   {"0", "0"},
                          {"10.0", "10"},    {"2.50 ", "2.5"}, {"1000.5", "1000.5"}};
    for (const auto& c : trims)
        EXPECT_EQ(stringByTrimmingUncessaryNumberEnding(c.in), c.out) << c.in;
    // The first three digits stay and the others turn into zeros, so the point and the number of
    // decimals keep their places.
    EXPECT_EQ(stringOfFloorNumberWithSignificateDigiCount("12345.678", 3), "12300.000");
    // Leading zeros count towards the two digits kept: "0.0" stays, "123" becomes "000", and the
    // result carries no sign.
    EXPECT_EQ(stringOfFloorNumberWithSignificateDigiCount("-0.0123", 2), "0.0000");
    EXPECT_EQ(stringOfFloorNumberWithSignificateDigiCount("", 2), "");
    // Asking for more digits than the text has leaves it unchanged.
    EXPECT_EQ(stringOfFloorNumberWithSignificateDigiCount("98", 5), "98");
}

// Unreadable or out-of-range texts give -180 together with the invalid flag. No latitude can have
// that value, so it is unmistakable even for a caller that passes no flag.
TEST(KSStringNumbers, Latitudes) {
    struct Case {
        const char* text;
        double value;
        bool invalid;
    };
    // 30 + 0.25 + 0.005556 is about 30.255556, the value the full degree, minute and second texts
    // share.
    const double dms = 30 + 15.0 / 60 + 20.0 / 3600;
    // The hemisphere may stand before or after the figures, and south negates the whole sum. A
    // minus sign does too: "N -30°30'" is -(30 + 0.5) = -30.5, not -29.5. Parts without markers
    // are not added, so "30 15 20" is 30.
    const Case cases[] = {
        {"30°15'20\"N", dms, false},
        {"30°15'20\"S", -dms, false},
        {"S30°15'20\"", -dms, false},
        {"北纬30度15分20秒", dms, false},
        {"南纬30度15分20秒", -dms, false},
        {"纬30度15分", 30.25, false},
        {"30度15分20秒南", -dms, false},
        {"15'", 0.25, false},
        {"30 15 20", 30, false},
        {"-30.5", -30.5, false},
        {" 45.25 ", 45.25, false},
        {"N -30°30'", -30.5, false},
        {"30^30'", 30.5, false},
        {"30°15'20”N", dms, false}, // curly closing quote: a latitude's second marker
        {"30°15'20“", dms, false},
        {"90", 90, false},
        {"-90", -90, false},
        {"95", -180, true}, // plain numbers get the range check too
        {"-90.5", -180, true},
        {"N95°0'", -180, true},
        {"", -180, true},
        {"abc", -180, true},
        {"N", -180, true},
        // Digits of other scripts are no number the reader reads: unreadable,
        // not 0.
        {"\u0663\u0664", -180, true},
        {"\uFF11\uFF12", -180, true},
        {" -\u0968.5 ", -180, true},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected answer, so the check fails unless
        // latitudeValue writes it on success as well as on failure.
        bool invalid = !c.invalid;
        EXPECT_NEAR(latitudeValue(c.text, &invalid), c.value, 1e-9) << c.text;
        EXPECT_EQ(invalid, c.invalid) << c.text;
    }
    EXPECT_NEAR(latitudeValue("30°15'20\"N"), 30.25556, 1e-5);
}

TEST(KSStringNumbers, Longitudes) {
    struct Case {
        const char* text;
        double value;
        bool invalid;
    };
    // As -180 is the answer for invalid text here too, a true -180 comes back as 180, the same
    // meridian. In the row with seconds, 36 / 3600 gives the 0.01.
    const Case cases[] = {
        {"120°30'E", 120.5, false},
        {"120°30'W", -120.5, false},
        {"W120°30'", -120.5, false},
        {"东经120度30分", 120.5, false},
        {"西经120度30分36秒", -(120.5 + 0.01), false},
        {"经120度", 120, false},
        {"W180°", 180, false}, // exactly -180 is answered as 180
        {"-180", 180, false},
        {"180", 180, false},
        {"181E", -180, true},
        {"181", -180, true}, // plain numbers get the range check too
        {"-180.5", -180, true},
        {"120”", 120, false}, // no second marker in a longitude: degrees alone
        {"", -180, true},
        {"E", -180, true},
        {"\u0661\u0662\u0660", -180, true},
    };
    for (const auto& c : cases) {
        bool invalid = !c.invalid;
        // The tolerance absorbs the rounding of sums of sixtieths and 3600ths, which binary
        // doubles can't hold exactly.
        EXPECT_NEAR(longitudeValue(c.text, &invalid), c.value, 1e-9) << c.text;
        EXPECT_EQ(invalid, c.invalid) << c.text;
    }
}
