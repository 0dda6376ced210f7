// Numbers read from the start of a text: texts of ASCII take a shorter road
// than the others, and plain decimals a shorter one still; every road must
// give what reading the decoded characters gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"

using namespace KSString;

TEST(KSStringNumberPrefix, BlanksBeyondASCIIAndBrokenBytesReadAsTheirCharacters) {
    struct Case {
        const char* text;
        int32_t i;
        double d;
    };
    const Case cases[] = {
        {"\xC2\xA0"
         "12.5",
         12, 12.5},                 // no-break space
        {"\xE3\x80\x80-7", -7, -7}, // ideographic space
        {"\xE2\x80\xA8"
         "3",
         3, 3},                      // line separator
        {" \t\xC2\xA0 42x", 42, 42}, // ASCII and other blanks mixed
        {"\xC3\xA9"
         "12",
         0, 0}, // a letter first
        {"\xFF"
         "12",
         0, 0},                     // a broken byte first
        {"12\xFF", 12, 12},         // a broken byte after the number
        {"12.5\xC3\xA9", 12, 12.5}, // a letter after the number
        {"-0", 0, -0.0},            // negative zero keeps its sign
        {"+.5", 0, 0.5},
        {"-.", 0, 0},
        {"007.250", 7, 7.25},
        {"1e5", 1, 1e5}, // an exponent leaves the short road
        {"2.5E-3", 2, 2.5e-3},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"1.5e400", 1, HUGE_VAL},
        {"-1.5e400", -1, -HUGE_VAL},
        {"1e-400", 1, 0},
        {"123456789012345.5", INT32_MAX, 123456789012345.5}, // 16 digits
        {"0.1234567890123456789012345", 0, 0.1234567890123456789012345},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intValue(c.text), c.i) << c.text;
        double d = doubleValue(c.text);
        EXPECT_EQ(d, c.d) << c.text;
        EXPECT_EQ(std::signbit(d), std::signbit(c.d)) << c.text;
    }
    // The ASCII blanks are exactly those of the character set.
    for (int c = 1; c < 0x80; ++c) {
        if (c >= '0' && c <= '9')
            continue;
        bool blank =
            KSCharacterSet::whitespaceAndNewlineCharacterSet().characterIsMember(char16_t(c));
        std::string text = std::string(1, char(c)) + "5";
        EXPECT_EQ(intValue(text), blank || c == '+' ? 5 : (c == '-' ? -5 : 0)) << c;
        EXPECT_EQ(doubleValue(text), blank || c == '+' ? 5 : (c == '-' ? -5 : (c == '.' ? 0.5 : 0)))
            << c;
    }
}

TEST(KSStringNumberPrefix, DecimalsReadAsStrtodReadsThem) {
    // Random plain decimals of every length around the short road's limits
    // (15 significant digits, 22 decimals), checked against the C library.
    std::mt19937_64 random(20240506);
    for (int i = 0; i < 20000; ++i) {
        int whole = int(random() % 12), fraction = int(random() % 26);
        std::string text = random() % 4 == 0 ? "-" : "";
        for (int k = 0; k < whole; ++k)
            text += char('0' + random() % 10);
        if (fraction > 0 || whole == 0) {
            text += '.';
            for (int k = 0; k < std::max(fraction, 1); ++k)
                text += char('0' + random() % 10);
        }
        double expected = std::strtod(text.c_str(), nullptr);
        double value = doubleValue(text);
        ASSERT_EQ(value, expected) << text;
        ASSERT_EQ(std::signbit(value), std::signbit(expected)) << text;
        ASSERT_EQ(doubleValue(" " + text + "m"), expected) << text;
    }
    // Small numbers: few significant digits after many zeros, up to and
    // past 22 decimals.
    for (int i = 0; i < 20000; ++i) {
        std::string text = "0." + std::string(random() % 14, '0');
        for (int k = 0, n = 1 + int(random() % 15); k < n; ++k)
            text += char('0' + random() % 10);
        ASSERT_EQ(doubleValue(text), std::strtod(text.c_str(), nullptr)) << text;
    }
}
