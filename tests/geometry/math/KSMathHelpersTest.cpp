/*
 * Checks the numeric helpers for wrapping a value into a range, solving quadratics, splitting
 * degrees into minutes and seconds, and rounding up to one significant digit. Most tests walk a
 * table of inputs and expected results, naming the failing row through SCOPED_TRACE. Helpers that
 * write through pointers are also checked for what they leave alone: refused input must not change
 * the caller's variables, and null places are allowed.
 */
#include <cmath>
#include <limits>
#include <tuple>

#include <gtest/gtest.h>

#include "geometry/math/KSMathHelpers.h"

namespace {

// inclusive decides whether max itself is a valid result. period may be larger than max - min, in
// which case some values have no equivalent inside the range.
struct WrapCase {
    bool inclusive;
    double value, min, max, period;
    double expected;
};

TEST(KSWrapValueIntoRange, BringsValuesIntoRangeByWholePeriods) {
    // With inclusive set, the side a value comes from picks the bound: 540 comes down to 180 and
    // -540 goes up to -180, though both name the same angle. For 1000000, taking off 2777 periods
    // leaves 280, and one more gives -80.
    const WrapCase cases[] = {
        {false, 180, -180, 180, 360, -180}, // the upper bound becomes the lower one
        {true, 180, -180, 180, 360, 180},
        {true, -180, -180, 180, 360, -180},
        {false, -180, -180, 180, 360, -180},
        {true, 540, -180, 180, 360, 180},
        {false, 540, -180, 180, 360, -180},
        {true, -540, -180, 180, 360, -180},
        {false, -540, -180, 180, 360, -180},
        {true, 1000000, -180, 180, 360, -80},
        {false, 1000000, -180, 180, 360, -80},
        {false, -1000000, -180, 180, 360, 80},
        {false, 190, -180, 180, 360, -170},
        {false, -190, -180, 180, 360, 170},
        {false, 45, -180, 180, 360, 45},
        // map-point world and azimuths
        {false, 268435456, 0, 268435456, 268435456, 0},
        {false, -1, 0, 268435456, 268435456, 268435455},
        {false, 7, 0, 2 * M_PI, 2 * M_PI, 7 - 2 * M_PI},
        // a range narrower than its period keeps the upper bound
        {false, 360, -180, 90, 360, 0},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.inclusive ? " inclusive" : ""));
        EXPECT_DOUBLE_EQ(KSWrapValueIntoRange(c.inclusive, c.value, c.min, c.max, c.period),
                         c.expected);
    }
}

// Far out, whole periods counted and multiplied in doubles are rounded by
// whole periods or more; the expected values are the exact remainders.
TEST(KSWrapValueIntoRange, BringsFarValuesInByTheirExactRemainder) {
    // The remainder belongs to the stored double, not to the decimal literal: 3e32 has no exact
    // double, so its row gives -88 where the decimal number would leave 120. 1e20 is exact and
    // leaves 280 modulo 360, hence -80 in the last row.
    const WrapCase cases[] = {
        {true, -3e32, -180, 180, 360, 88}, // rounded counting gave 3.6e16
        {false, 3e32, -180, 180, 360, -88},
        {true, -3e35, -180, 180, 360, 144}, // rounded counting gave 0
        {false, 1e300, -180, 180, 360, 0},
        {true, -1e300, -180, 180, 360, 0},
        {false, 1.7976931348623157e308, -180, 180, 360, 128},
        {false, -1.7976931348623157e308, -180, 180, 360, -128},
        {false, 1e20, 0, 268435456, 268435456, 51380224},
        {false, -1e20, 0, 268435456, 268435456, 217055232},
        {false, 1e20, 0, 2 * M_PI, 2 * M_PI, 1.8955899103166374},
        {false, 7.9214629851870479e12, 0, 2 * M_PI, 2 * M_PI, 6.2831545450902055},
        {true, 1e20, -180, 90, 360, -80},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.inclusive ? " inclusive" : ""));
        double wrapped = KSWrapValueIntoRange(c.inclusive, c.value, c.min, c.max, c.period);
        EXPECT_DOUBLE_EQ(wrapped, c.expected);
        // EXPECT_DOUBLE_EQ accepts results a few units in the last place away, so the bounds are
        // checked separately and strictly.
        EXPECT_GE(wrapped, c.min);
        EXPECT_LE(wrapped, c.max);
    }
}

TEST(KSWrapValueIntoRange, NonFiniteValuesGiveNaN) {
    // An infinite value has no remainder, so the result is NaN and not one of the bounds.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(KSWrapValueIntoRange(true, NAN, -180, 180, 360)));
    EXPECT_TRUE(std::isnan(KSWrapValueIntoRange(true, inf, -180, 180, 360)));
    EXPECT_TRUE(std::isnan(KSWrapValueIntoRange(false, -inf, -180, 180, 360)));
}

struct QuadraticCase {
    double a, b, c;
    int64_t count;
    double root1, root2;
};

TEST(KSSolveQuadraticEquation, CountsAndOrdersRoots) {
    // The order follows from dividing by 2a: the root with the added square root comes first. For
    // -x^2 + 4 that is 4 / -2 = -2, then 2. A double root counts once but fills both places.
    const QuadraticCase cases[] = {
        {1, -3, 2, 2, 2, 1},  // the larger root first when a > 0
        {1, 2, 1, 1, -1, -1}, // a double root
        {0, 2, -4, 1, 2, 2},  // linear: both places get the root
        {-1, 0, 4, 2, -2, 2}, // a < 0 swaps the order
    };
    for (const QuadraticCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "x^2 + " << c.b << "x + " << c.c);
        // NaN equals nothing, so a root that was never written fails the comparisons below.
        double r1 = NAN, r2 = NAN;
        EXPECT_EQ(KSSolveQuadraticEquation(&r1, &r2, c.a, c.b, c.c), c.count);
        EXPECT_DOUBLE_EQ(r1, c.root1);
        EXPECT_DOUBLE_EQ(r2, c.root2);
    }
}

TEST(KSSolveQuadraticEquation, NoRootsWriteNothing) {
    const double untouched = 12345;
    // The first equation has a negative discriminant, -4; the second is the constant 5, which is
    // never zero.
    for (auto [a, b, c] : {std::tuple{1.0, 0.0, 1.0}, std::tuple{0.0, 0.0, 5.0}}) {
        double r1 = untouched, r2 = untouched;
        EXPECT_EQ(KSSolveQuadraticEquation(&r1, &r2, a, b, c), 0);
        EXPECT_EQ(r1, untouched);
        EXPECT_EQ(r2, untouched);
    }
    // Only the count when no place is given; one place alone is filled.
    EXPECT_EQ(KSSolveQuadraticEquation(nullptr, nullptr, 1, -3, 2), 2);
    // The second place gets the second root, 1, even when the first is left out.
    double r2 = 0;
    EXPECT_EQ(KSSolveQuadraticEquation(nullptr, &r2, 1, -3, 2), 2);
    EXPECT_DOUBLE_EQ(r2, 1);
}

// The parts carry no sign: -12.5 splits into 12 and 30, so a caller who needs the sign must take
// it from the angle.
struct DMSCase {
    double angle;
    int32_t degrees, minutes;
    double seconds;
};

TEST(KSDegreesToDMS, SplitsAndCarries) {
    // For 45.5125 the fraction gives 30.75 minutes, and the remaining 0.75 minute gives 45
    // seconds.
    const DMSCase cases[] = {
        {-12.5, 12, 30, 0},
        {10.999999, 11, 0, 0}, // 59.9964 s carries into the minute, then the degree
        {0, 0, 0, 0},
        {45.5125, 45, 30, 45},
        {179.99999999, 180, 0, 0},
        {33.258333333333, 33, 15, 30},
    };
    for (const DMSCase& c : cases) {
        SCOPED_TRACE(c.angle);
        // No valid part is negative, so -1 reveals a place that was not written.
        int32_t d = -1, m = -1;
        double s = -1;
        EXPECT_TRUE(KSDegreesToDMS(&d, &m, &s, c.angle));
        EXPECT_EQ(d, c.degrees);
        EXPECT_EQ(m, c.minutes);
        EXPECT_NEAR(s, c.seconds, 1e-6);
    }
}

TEST(KSDegreesToDMS, RefusesAnglesWithoutASplit) {
    // 1e12 is finite, but its whole degrees don't fit into an int32_t.
    for (double angle : {double(NAN), double(INFINITY), -double(INFINITY), 1e12}) {
        SCOPED_TRACE(angle);
        int32_t d = 7, m = 7;
        double s = 7;
        EXPECT_FALSE(KSDegreesToDMS(&d, &m, &s, angle));
        EXPECT_EQ(d, 7);
        EXPECT_EQ(m, 7);
        EXPECT_EQ(s, 7);
    }
    // Places may be left out.
    int32_t m = 0;
    EXPECT_TRUE(KSDegreesToDMS(nullptr, &m, nullptr, 1.25));
    EXPECT_EQ(m, 15);
}

TEST(KSCeilToOneSignificantDigit, RoundsUpKeepingTheSign) {
    // Rounding goes away from zero, so -123 becomes -200. Values that already have one significant
    // digit stay, and 9.5 carries into the next power of ten.
    const std::pair<double, double> cases[] = {
        {123, 200}, {0.031, 0.04}, {-123, -200}, {1000, 1000},     {0, 0},
        {9.5, 10},  {1, 1},        {0.1, 0.1},   {250000, 300000}, {7, 7},
    };
    for (auto [x, expected] : cases) {
        SCOPED_TRACE(x);
        // The tolerance is relative because the inputs span several magnitudes; for an expected 0
        // it is zero, so that result must be exact.
        EXPECT_NEAR(KSCeilToOneSignificantDigit(x), expected, std::fabs(expected) * 1e-12);
    }
    EXPECT_TRUE(std::isnan(KSCeilToOneSignificantDigit(NAN)));
    EXPECT_EQ(KSCeilToOneSignificantDigit(INFINITY), INFINITY);
}

} // namespace
