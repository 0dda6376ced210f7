#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/grid/TRPlusCode.h"
#include "platform/Format.h"
#include "support/TestHome.h"

TEST(TRPlusCode, EncodesKnownPlaces) {
    struct Case {
        double latitude, longitude;
        size_t length;
        const char* code;
    } cases[] = {
        {20.375, 2.775, 6, "7FG49Q00+"},
        {20.3700625, 2.7821875, 10, "7FG49QCJ+2V"},
        {20.3701125, 2.782234375, 11, "7FG49QCJ+2VX"},
        {47.0000625, 8.0000625, 10, "8FVC2222+22"},
        {-41.2730625, 174.7859375, 10, "4VCPPQGP+Q9"},
        {0.5, -179.5, 4, "62G20000+"},
        {-89.5, -179.5, 4, "22220000+"},
        {20.5, 2.5, 4, "7FG40000+"},
        {-89.9999375, -179.9999375, 10, "22222222+22"},
        {0.5, 179.5, 4, "6VGX0000+"},
        {1, 1, 11, "6FH32222+222"},
        {90, 1, 4, "CFX30000+"},
        {92, 1, 4, "CFX30000+"},
        {1, 180, 4, "62H20000+"},
        {1, 181, 4, "62H30000+"},
        {90, 1, 10, "CFX3X2X2+X2"},
        {1, 1, 20, "6FH32222+2222222"},
    };
    for (const Case& c : cases) {
        std::string code;
        EXPECT_EQ(TRPlusCodeEncode(c.latitude, c.longitude, c.length, &code), strlen(c.code));
        EXPECT_EQ(code, c.code) << c.latitude << " " << c.longitude << " " << c.length;
    }
    std::string none = "unchanged";
    EXPECT_EQ(TRPlusCodeEncode(1, 1, 1, &none), 0u);
    EXPECT_EQ(TRPlusCodeEncode(1, 1, 7, &none), 0u);
    EXPECT_EQ(TRPlusCodeEncode(NAN, 1, 10, &none), 0u);
    EXPECT_EQ(none, "unchanged");
}

TEST(TRPlusCode, SystemLengths) {
    TRLocationCoordinate colosseum{41.8902, 12.4922};
    std::optional<std::string> code = TRPlusCodeFromCoordinate(false, colosseum);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 11u);
    EXPECT_EQ(code->find('+'), 8u);
    std::optional<std::string> precise = TRPlusCodeFromCoordinate(true, colosseum);
    ASSERT_TRUE(precise);
    EXPECT_EQ(precise->size(), 12u);
    EXPECT_EQ(precise->substr(0, 11), *code);
    EXPECT_FALSE(TRPlusCodeFromCoordinate(false, TRLocationCoordinateInvalid));

    // Decoding gives the centre of the 1/8000-degree cell holding the point.
    std::string full;
    TRLocationCoordinate centre =
        TRCoordinateFromPlusCode(code, &full, TRLocationCoordinateInvalid);
    EXPECT_EQ(full, *code);
    EXPECT_LE(std::fabs(centre.latitude - colosseum.latitude), 1.0 / 16000 + 1e-12);
    EXPECT_LE(std::fabs(centre.longitude - colosseum.longitude), 1.0 / 16000 + 1e-12);

    // The pole encodes to a cell just below it.
    TRPlusCodeArea area;
    ASSERT_TRUE(TRPlusCodeDecode(*TRPlusCodeFromCoordinate(false, {90, 1}), &area));
    EXPECT_DOUBLE_EQ(area.north, 90);
    EXPECT_DOUBLE_EQ(area.south, 90 - 1.0 / 8000);
}

TEST(TRPlusCode, Validity) {
    struct Case {
        const char* code;
        bool valid, isShort, full;
    } cases[] = {
        {"8FWC2345+G6", true, false, true},
        {"8FWC2345+G6G", true, false, true},
        {"8fwc2345+", true, false, true},
        {"8FWCX400+", true, false, true},
        {"WC2345+G6g", true, true, false},
        {"2345+G6", true, true, false},
        {"45+G6", true, true, false},
        {"+G6", true, true, false},
        {"G+", false, false, false},
        {"+", false, false, false},
        {"8FWC2345+G", false, false, false},
        {"8FWC2_45+G6", false, false, false},
        {"8FWC2η45+G6", false, false, false},
        {"8FWC2345+G6+", false, false, false},
        {"8FWC2345G6+", false, false, false},
        {"8FWC2300+G6", false, false, false},
        {"WC2300+G6g", false, false, false},
        {"WC2345+G", false, false, false},
        {"WC2300+", false, false, false},
        {"0FWC2345+", false, false, false},
        {"8F0C2345+", false, false, false},
        {"8FW00000+", false, false, false},
        {"8FWC0000+G", false, false, false},
        {"X2222222+", true, false, false},
        {"2X222222+", true, false, false},
        {"22X22222+", true, false, true},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TRPlusCodeIsValid(c.code), c.valid) << c.code;
        EXPECT_EQ(TRPlusCodeIsShort(c.code), c.isShort) << c.code;
        EXPECT_EQ(TRPlusCodeIsFull(c.code), c.full) << c.code;
    }
    EXPECT_FALSE(TRPlusCodeIsValid(std::string(300, '2').insert(8, "+")));
}

TEST(TRPlusCode, ShortCodesNearAReference) {
    std::string code;
    ASSERT_GT(TRPlusCodeRecoverNearest("9QCJ+2VX", 51.3708675, -1.217765625, &code), 0u);
    EXPECT_EQ(code, "9C3W9QCJ+2VX");
    ASSERT_GT(TRPlusCodeRecoverNearest("CJ+2VX", 51.3701125, -1.217765625, &code), 0u);
    EXPECT_EQ(code, "9C3W9QCJ+2VX");
    ASSERT_GT(TRPlusCodeRecoverNearest("8fvc2222+22", 0, 0, &code), 0u);
    EXPECT_EQ(code, "8FVC2222+22");
    EXPECT_EQ(TRPlusCodeRecoverNearest("2VX", 51, -1, &code), 0u);

    // The short code of a place, completed near it, is the place's code.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lat(-85, 85), lng(-180, 180), near(-0.2, 0.2);
    for (int i = 0; i < 200; ++i) {
        double la = lat(random), lo = lng(random);
        std::string fullCode;
        TRPlusCodeEncode(la, lo, 10, &fullCode);
        std::string shortCode = fullCode.substr(4);
        std::string recovered;
        ASSERT_GT(
            TRPlusCodeRecoverNearest(shortCode, la + near(random), lo + near(random), &recovered),
            0u);
        EXPECT_EQ(recovered, fullCode) << la << " " << lo;
    }

    // The system function: a short code needs a valid reference.
    std::string full = "kept";
    TRLocationCoordinate c = TRCoordinateFromPlusCode(std::string("CJ+2VX"), &full, {51.37, -1.21});
    EXPECT_EQ(full, "9C3W9QCJ+2VX");
    EXPECT_NEAR(c.latitude, 51.3701125, 1e-6);
    full = "kept";
    EXPECT_EQ(TRCoordinateFromPlusCode(std::string("CJ+2VX"), &full, TRLocationCoordinateInvalid),
              TRLocationCoordinateInvalid);
    EXPECT_EQ(TRCoordinateFromPlusCode(std::string("not a code"), &full, {51.37, -1.21}),
              TRLocationCoordinateInvalid);
    EXPECT_EQ(TRCoordinateFromPlusCode(std::nullopt, &full, {51.37, -1.21}),
              TRLocationCoordinateInvalid);
    EXPECT_EQ(full, "kept");
}

// Longitudes so far out that adding a turn no longer changes them are
// wrapped in one step: such input once kept the encoder looping for ever.
TEST(TRPlusCode, FarLongitudesAreWrapped) {
    struct Case {
        double longitude;
        double wrapped;
    } cases[] = {
        {1e300, std::fmod(1e300, 360)},
        {-1e300, std::fmod(-1e300, 360)},
        {std::numeric_limits<double>::max(), std::fmod(std::numeric_limits<double>::max(), 360)},
        {1e17, std::fmod(1e17, 360)},
        {720 + 45.5, 45.5},
        {-540 - 10.25, 169.75},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.longitude);
        std::string code, expected;
        ASSERT_GT(TRPlusCodeEncode(10, k.longitude, 11, &code), 0u);
        ASSERT_GT(TRPlusCodeEncode(10, k.wrapped, 11, &expected), 0u);
        EXPECT_EQ(code, expected);
        // A short code completed near such a reference.
        std::string recovered, near;
        ASSERT_GT(TRPlusCodeRecoverNearest(expected.substr(4), 10, k.longitude, &recovered), 0u);
        ASSERT_GT(TRPlusCodeRecoverNearest(expected.substr(4), 10, k.wrapped, &near), 0u);
        EXPECT_EQ(recovered, near);
    }
}

TEST(TRPlusCode, DecodesAreas) {
    TRPlusCodeArea area;
    ASSERT_TRUE(TRPlusCodeDecode("7FG49QCJ+2V", &area));
    EXPECT_NEAR(area.south, 20.37, 1e-12);
    EXPECT_NEAR(area.west, 2.782125, 1e-12);
    EXPECT_NEAR(area.north - area.south, 1.0 / 8000, 1e-12);
    EXPECT_EQ(area.codeLength, 10u);
    ASSERT_TRUE(TRPlusCodeDecode("7FG40000+", &area));
    EXPECT_NEAR(area.south, 20, 1e-12);
    EXPECT_NEAR(area.east - area.west, 1, 1e-12);
    EXPECT_EQ(area.codeLength, 4u);
    ASSERT_TRUE(TRPlusCodeDecode("7FG49QCJ+2VXGJ", &area));
    EXPECT_EQ(area.codeLength, 13u);
    EXPECT_NEAR(area.north - area.south, 1.0 / 8000 / 125, 1e-12);
    EXPECT_NEAR(area.east - area.west, 1.0 / 8000 / 64, 1e-12);
    EXPECT_FALSE(TRPlusCodeDecode("CJ+2VX", &area));
    EXPECT_FALSE(TRPlusCodeDecode("X2222222+", &area));
}

// An exact rational computation in Python agrees with ours on random places
// at every length.
TEST(TRPlusCode, MatchesExactArithmetic) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> lat(-90, 90), lng(-200, 200);
    std::string input, ours;
    for (int i = 0; i < 300; ++i) {
        double la = lat(random), lo = lng(random);
        size_t length = std::vector<size_t>{2, 4, 6, 8, 10, 11, 12, 13, 14, 15}[i % 10];
        std::string code;
        TRPlusCodeEncode(la, lo, length, &code);
        input += KSFormat("%.17g %.17g %lu\n", la, lo, length);
        ours += code + "\n";
    }
    std::string program = R"(
import sys
from fractions import Fraction as F
A = '23456789CFGHJMPQRVWX'
def encode(lat, lng, n):
    lat = min(max(F(lat), -90), 90)
    lng = F(lng)
    while lng < -180: lng += 360
    while lng >= 180: lng -= 360
    la = (lat + 90) * 25000000 // 1
    la = min(la, 180 * 25000000 - 1)
    lo = (lng + 180) * 8192000 // 1
    grid = ''
    for _ in range(5):
        grid = A[(la % 5) * 4 + lo % 4] + grid
        la //= 5; lo //= 4
    pairs = ''
    for _ in range(5):
        pairs = A[la % 20] + A[lo % 20] + pairs
        la //= 20; lo //= 20
    digits = (pairs + grid)[:n]
    if n < 8: return digits + '0' * (8 - n) + '+'
    return digits[:8] + '+' + digits[8:]
for line in sys.stdin:
    a, b, n = line.split()
    print(encode(float(a), float(b), int(n)))
)";
    EXPECT_EQ(tervio::test::runPython(program, input), ours);
}
