/*
 * Checks packed colours and the gradients built from them. A colour holds alpha in percent in its
 * top byte, then blue, green and red, so 0x64007AFF is alpha 100, blue 0, green 122, red 255; a
 * top byte of 0xFF means no colour. The first tests cover hex texts and brightness, the later ones
 * HSV conversion, mixing two stops and cutting a span out of a colour table. The table tests get
 * their result through stopsOf and compare it with the reference colours in kSpectrum.
 */
#include "foundation/values/KSColor.h"

#include <array>
#include <cmath>

#include <gtest/gtest.h>

namespace {

struct HexCase {
    const char* text;
    KSColor expected;
};

// The length picks the format once white space is trimmed: six digits are red, green, blue with
// full alpha, eight are alpha, blue, green, red. "7F0000FF" has alpha 127, which is 50 % or 0x32,
// and red 255. In "ff7azz" the digits read so far make 0x00FF7A, so red is 0, green 0xFF and blue
// 0x7A.
TEST(KSColorTest, HexTextsReadAsPackedColours) {
    // clang-format off
    const HexCase cases[] = {
        {"#FF7A00", 0x64007AFF},
        {"ff7a00", 0x64007AFF},
        {" \tff7a00\n", 0x64007AFF},
        {"xFF7A00", 0x64007AFF},   // any first character of seven is dropped
        {"7F0000FF", 0x320000FF},  // KML order: red, alpha 127/255 -> 50 %
        {"FF000000", 0x64000000},  // alpha 255 -> 100 %
        {"00ffffff", 0x00FFFFFF},  // alpha 0
        {"80ff0000", 0x32FF0000},  // 128/255 -> 50 %
        {"ff7azz", 0x647AFF00},    // 0xff7a: digits stop at the first non-hex one
        {"FF7A0", KSColorNone},
        {"FF7A00FF00", KSColorNone},
        {"", KSColorNone},
        {"zz7a00", KSColorNone},
        {"##FF7A00", KSColorNone}, // eight characters, the first no digit
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(KSColorFromHexString(c.text), c.expected) << c.text;
}

// The KML text carries alpha and runs from blue to red, while the plain text runs from red to blue
// and drops alpha. Half alpha is 127.5 of 255, written as 80 (128); reading it back gives 50.2 %,
// which rounds to 50 again.
TEST(KSColorTest, TextFormsOfAColourAndOfNoColour) {
    KSColor blueHalf = KSColorMake(0, 0, 255, 50);
    EXPECT_EQ(KSColorKMLHexString(blueHalf), "80ff0000");
    EXPECT_EQ(KSColorHexString(blueHalf), "0000ff");
    EXPECT_EQ(KSColorFromHexString(*KSColorKMLHexString(blueHalf)), blueHalf);
    EXPECT_EQ(KSColorDebugString(0x64007AFF), "R:255 G:122 B:0 A:100");
    EXPECT_EQ(KSColorKMLHexString(KSColorWhite), "ffffffff");
    // The top byte alone decides: 0xFF123456 has colour bytes and is still no colour.
    for (KSColor none : {KSColorNone, KSColor(0xFF000000), KSColor(0xFF123456)}) {
        EXPECT_TRUE(KSColorIsNone(none));
        EXPECT_EQ(KSColorHexString(none), std::nullopt);
        EXPECT_EQ(KSColorKMLHexString(none), std::nullopt);
        EXPECT_EQ(KSColorDebugString(none), std::nullopt);
    }
    EXPECT_FALSE(KSColorIsNone(0xFE000000));
}

// The brightness replaces the V of HSV and is clamped to 0..1, so 7 counts as 1 and NaN as 0.
TEST(KSColorTest, BrightnessSetsTheValueAndKeepsHueSaturationAndAlpha) {
    const KSColor red = KSColorMake(255, 0, 0, 100);
    EXPECT_EQ(KSColorWithBrightness(red, 0.5), KSColorMake(128, 0, 0, 100)); // 127.5 rounds up
    EXPECT_EQ(KSColorWithBrightness(KSColorMake(255, 0, 0, 40), 0), KSColorMake(0, 0, 0, 40));
    EXPECT_EQ(KSColorWithBrightness(KSColorMake(128, 0, 0, 100), 7), red);
    EXPECT_EQ(KSColorWithBrightness(KSColorMake(10, 20, 30, 7), NAN), KSColorMake(0, 0, 0, 7));
    EXPECT_EQ(KSColorWithBrightness(KSColorNone, 0.5), KSColorNone);
    // No colour comes back unchanged, with its lower bytes, and is not turned into KSColorNone.
    EXPECT_EQ(KSColorWithBrightness(0xFF102030, 0.5), KSColor(0xFF102030));
    // Orange at full value: hue 30 degrees kept when darkened to half.
    EXPECT_EQ(KSColorWithBrightness(KSColorMake(255, 128, 0, 60), 0.5),
              KSColorMake(128, 64, 0, 60));
}

// The change is added to the value, and what exceeds 1 is taken from the saturation. Grey 100
// shows the plain case: 100/255 + 0.2 is about 0.592, which is 151 of 255.
TEST(KSColorTest, AdjustingBrightnessPastFullValueMovesTowardsWhite) {
    const KSColor darkRed = KSColorMake(128, 0, 0, 100);
    // Value 128/255 + 1 exceeds 1 by 128/255: saturation drops to 127/255.
    EXPECT_EQ(KSColorAdjustBrightness(darkRed, 1.0), KSColorMake(255, 128, 128, 100));
    EXPECT_EQ(KSColorAdjustBrightness(KSColorMake(255, 0, 0, 30), -0.5),
              KSColorMake(128, 0, 0, 30));
    EXPECT_EQ(KSColorAdjustBrightness(darkRed, -1.0), KSColorMake(0, 0, 0, 100));
    // The excess of 5 would push the saturation below zero; it stops at 0, which leaves white.
    EXPECT_EQ(KSColorAdjustBrightness(KSColorMake(255, 0, 0, 100), 5.0), KSColorWhite);
    EXPECT_EQ(KSColorAdjustBrightness(KSColorNone, 0.3), KSColorNone);
    // Grey has no hue: it only gets lighter or darker.
    EXPECT_EQ(KSColorAdjustBrightness(KSColorMake(100, 100, 100, 100), 0.2),
              KSColorMake(151, 151, 151, 100));
}

// Hues are taken modulo 360: -120 is 240 (blue) and 480 is 120 (green). A NaN hue counts as 0. In
// the row with saturation -3 and value 2 these become 0 and 1, which is white whatever the hue.
TEST(KSColorTest, HSVToRGBWrapsTheHueAndClampsTheRest) {
    struct Case {
        double h, s, v;
        std::array<double, 3> rgb;
    } cases[] = {
        {0, 1, 1, {1, 0, 0}},
        {120, 1, 1, {0, 1, 0}},
        {-120, 1, 1, {0, 0, 1}},
        {480, 1, 1, {0, 1, 0}},
        {60, 1, 0.5, {0.5, 0.5, 0}},
        {300, 0.5, 1, {1, 0.5, 1}},
        {200, 0, 0.25, {.25, .25, .25}},
        {90, -3, 2, {1, 1, 1}},
        {NAN, 1, 1, {1, 0, 0}},
        {359.999999, 1, 1, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        // -1 lies outside the results' range, so an output that was not written fails the check.
        double r = -1, g = -1, b = -1;
        KSColorHSVToRGB(c.h, c.s, c.v, &r, &g, &b);
        EXPECT_NEAR(r, c.rgb[0], 1e-5) << c.h;
        EXPECT_NEAR(g, c.rgb[1], 1e-5) << c.h;
        EXPECT_NEAR(b, c.rgb[2], 1e-5) << c.h;
    }
    double g = -1;
    // Red and blue may be left out with null pointers; green is still written.
    KSColorHSVToRGB(120, 1, 1, nullptr, &g, nullptr);
    EXPECT_EQ(g, 1);
}

// The colours are mixed linearly by where c lies between the two values, alpha included: 5 in
// 0..10 is halfway, so green is 0.25 and alpha 0.5. The values may come in either order. Outside
// them the nearer end's colour is used unmixed.
TEST(KSColorTest, GradientColourBetweenTwoStops) {
    const double a[4] = {0, 0, 0, 1}, b[4] = {1, 0.5, 0, 0};
    struct Case {
        double va, vb, c;
        std::array<double, 4> out;
    } cases[] = {
        {0, 10, 5, {0.5, 0.25, 0, 0.5}}, {10, 0, 5, {0.5, 0.25, 0, 0.5}},
        {0, 10, -1, {0, 0, 0, 1}}, // below both: the lower end's colour
        {0, 10, 11, {1, 0.5, 0, 0}},     {10, 0, 11, {0, 0, 0, 1}}, // a lies higher here
        {3, 3, 3, {0, 0, 0, 1}}, // equal values: a when it is at least c
        {3, 3, 4, {1, 0.5, 0, 0}},
    };
    for (const auto& c : cases) {
        double out[4];
        KSGradientColorAtValue(a, c.va, b, c.vb, c.c, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(out[i], c.out[i]) << c.va << " " << c.vb << " " << c.c;
    }
}

// The spectrum's stop colours (0-255).
const int kSpectrum[11][3] = {{1, 34, 240},   {115, 248, 190}, {116, 249, 76}, {142, 250, 77},
                              {204, 251, 83}, {252, 239, 79},  {245, 192, 66}, {239, 147, 54},
                              {235, 105, 44}, {233, 69, 38},   {233, 51, 36}};

// Holds what one call for gradient stops returned. Entries past count are not initialised, so
// check count before reading a stop.
struct Stops {
    bool ok = false;
    // 99 is more than the buffers can hold, so a count that was not written stands out.
    uint64_t count = 99;
    double locations[KSGradientMaxStopCount];
    double colors[4 * KSGradientMaxStopCount];

    // Colours come as four components per stop in 0..1, so they are scaled to 255 to match the
    // reference table. Alpha must be exactly 1.
    void expectColor(size_t i, const std::array<double, 3>& rgb255) const {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(colors[4 * i + c] * 255, rgb255[c], 1e-9) << "stop " << i;
        EXPECT_EQ(colors[4 * i + 3], 1.0);
    }
    void expectSpectrum(size_t i, int k) const {
        expectColor(i, {double(kSpectrum[k][0]), double(kSpectrum[k][1]), double(kSpectrum[k][2])});
    }
};

// from and to bound the span to be drawn; min and max bound the range over which the table's
// colours are spread.
Stops stopsOf(int32_t table, double from, double to, double min, double max) {
    Stops s;
    s.ok = KSGradientStopsForValueRange(table, s.locations, s.colors, &s.count, from, to, min, max);
    return s;
}

// The spectrum's eleven stops are evenly spaced, so stop k lies at k / 10.
TEST(KSColorTest, WholeTableGivesItsOwnStops) {
    Stops s = stopsOf(KSGradientTableSpectrum, 0, 1, 0, 1);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.count, 11u);
    for (int k = 0; k <= 10; ++k) {
        EXPECT_NEAR(s.locations[k], k / 10.0, 1e-12);
        s.expectSpectrum(k, k);
    }
    Stops grey = stopsOf(KSGradientTableGrey, 0, 1, 0, 1);
    ASSERT_EQ(grey.count, 2u);
    grey.expectColor(0, {50, 50, 50});
    grey.expectColor(1, {240, 240, 240});
}

// Locations run from 0 at the span's start to 1 at its end, even when the values fall.
TEST(KSColorTest, ReversedSpanInsideTheRange) {
    // 200 -> 100 of 0..1000: the stops of values 0.2 and 0.1, locations reversed.
    Stops s = stopsOf(KSGradientTableSpectrum, 200, 100, 0, 1000);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.count, 2u);
    EXPECT_EQ(s.locations[0], 0);
    EXPECT_EQ(s.locations[1], 1);
    s.expectSpectrum(0, 2);
    s.expectSpectrum(1, 1);

    // 250 -> 150: ends between stops, the stop at 200 inside.
    Stops t = stopsOf(KSGradientTableSpectrum, 250, 150, 1000, 0);
    // 200 lies halfway from 250 to 150, hence location 0.5. This range is given as 1000..0 and
    // must work like 0..1000.
    ASSERT_EQ(t.count, 3u);
    EXPECT_DOUBLE_EQ(t.locations[1], 0.5);
    // 250 and 150 are 0.25 and 0.15 of the range, each midway between two stops, so the expected
    // colour is the mean of both.
    auto mid = [](int a, int b) {
        return std::array<double, 3>{(kSpectrum[a][0] + kSpectrum[b][0]) / 2.0,
                                     (kSpectrum[a][1] + kSpectrum[b][1]) / 2.0,
                                     (kSpectrum[a][2] + kSpectrum[b][2]) / 2.0};
    };
    t.expectColor(0, mid(2, 3));
    t.expectSpectrum(1, 2);
    t.expectColor(2, mid(1, 2));
}

// A span of one colour still gives two stops, at 0 and 1, both with that colour. For the empty
// range at 3, the span 0..5 takes stop 10 / 2 = 5, while 0..1 lies below it and takes stop 0.
TEST(KSColorTest, SpansOutsideTheRangeTakeOneColour) {
    struct Case {
        int32_t table;
        double from, to, min, max;
        int stop;
    } cases[] = {
        {KSGradientTableSpectrum, -10, -5, 0, 1, 0}, // below
        {KSGradientTableSpectrum, 5, 10, 0, 1, 10},  // above
        {KSGradientTableSpectrum, 1, 2, 0, 1, 10},   // touching the top
        {KSGradientTableSpectrum, 0, 5, 3, 3, 5},    // empty range: the middle stop
        {KSGradientTableSpectrum, 0, 1, 3, 3, 0},    // ... unless the span lies below it
    };
    for (const auto& c : cases) {
        Stops s = stopsOf(c.table, c.from, c.to, c.min, c.max);
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.count, 2u);
        EXPECT_EQ(s.locations[0], 0);
        EXPECT_EQ(s.locations[1], 1);
        s.expectSpectrum(0, c.stop);
        s.expectSpectrum(1, c.stop);
    }
    Stops grey = stopsOf(KSGradientTableGrey, 0, 5, 3, 3);
    ASSERT_EQ(grey.count, 2u);
    grey.expectColor(1, {50, 50, 50}); // 1 / 2 is stop 0 of one segment
}

// The span from -1 to 2 is three long, so value v lands at (v + 1) / 3: table stop 0 at 1/3, stop
// 9 at 1.9/3. With the two ends that makes twelve entries, which fills the buffers.
TEST(KSColorTest, SpanBeyondBothEndsFillsAtMostTwelveStops) {
    Stops s = stopsOf(KSGradientTableSpectrum, -1, 2, 0, 1);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.count, KSGradientMaxStopCount);
    EXPECT_EQ(s.locations[0], 0);
    s.expectSpectrum(0, 0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(s.locations[k + 1], (k / 10.0 + 1) / 3, 1e-12);
        s.expectSpectrum(k + 1, k);
    }
    EXPECT_EQ(s.locations[11], 1);
    s.expectSpectrum(11, 10);
}

TEST(KSColorTest, GradientStopsRefuseMissingBuffersAndUnknownTables) {
    double locations[KSGradientMaxStopCount], colors[4 * KSGradientMaxStopCount];
    uint64_t count = 99;
    EXPECT_FALSE(KSGradientStopsForValueRange(0, nullptr, colors, &count, 0, 1, 0, 1));
    EXPECT_EQ(count, 0u);
    // Reset before the next call, so that the 0 from the last refusal cannot pass for this one's.
    count = 99;
    EXPECT_FALSE(KSGradientStopsForValueRange(0, locations, nullptr, &count, 0, 1, 0, 1));
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_FALSE(KSGradientStopsForValueRange(2, locations, colors, &count, 0, 1, 0, 1));
    EXPECT_EQ(count, 0u);
    // The count is optional: a null pointer for it does not make the call fail.
    EXPECT_TRUE(KSGradientStopsForValueRange(0, locations, colors, nullptr, 0, 1, 0, 1));
}

} // namespace
