/*
 * Checks that KSSaturatingCast turns a double into an integer without leaving the target's range:
 * too large or too small gives the nearest bound, NaN gives 0, and the rest is cut toward zero.
 * One table lists the result for four integer types per input.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "foundation/text/KSStringCore.h"
#include "foundation/values/KSSaturatingCast.h"

namespace {

// Numbers as parsers of texts produce them: "nan", overflowing exponents and
// counts wider than any integer type.
TEST(KSSaturatingCastTest, ParsedNumbersSaturate) {
    // 1e400 is beyond the largest double, so the parser returns infinity; the rows for both
    // infinities rest on that.
    const double inf = KSString::doubleValue("1e400");
    ASSERT_TRUE(std::isinf(inf));
    const double nan = std::nan("");
    struct Case {
        double v;
        int32_t i32;
        int64_t i64;
        uint8_t u8;
        uint64_t u64;
    };
    // UINT64_MAX has no exact double. The neighbours are 2^64, which saturates, and 2^64 - 2048,
    // which is 0xFFFFFFFFFFFFF800 and must pass unchanged.
    const Case cases[] = {
        {nan, 0, 0, 0, 0},
        {inf, INT32_MAX, INT64_MAX, 255, UINT64_MAX},
        {-inf, INT32_MIN, INT64_MIN, 0, 0},
        {KSString::doubleValue("99999999999999999999"), INT32_MAX, INT64_MAX, 255,
         18446744073709551615u},
        {KSString::doubleValue("-3e10"), INT32_MIN, -30000000000, 0, 0},
        // The first doubles past each bound, and the last ones inside.
        {0x1p31, INT32_MAX, 0x80000000, 255, 0x80000000},
        {2147483647.9, INT32_MAX, 2147483647, 255, 2147483647},
        {-2147483648.9, INT32_MIN, -2147483648, 0, 0},
        {0x1p63, INT32_MAX, INT64_MAX, 255, 0x8000000000000000u},
        {-0x1p63, INT32_MIN, INT64_MIN, 0, 0},
        {0x1p64, INT32_MAX, INT64_MAX, 255, UINT64_MAX},
        {std::nextafter(0x1p64, 0.0), INT32_MAX, INT64_MAX, 255, 0xFFFFFFFFFFFFF800u},
        {255.99, 255, 255, 255, 255},
        {256.0, 256, 256, 255, 256},
        // Truncation toward zero inside the range.
        {-1.9, -1, -1, 0, 0},
        {-0.5, 0, 0, 0, 0},
        {1.9, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(KSSaturatingCast<int32_t>(c.v), c.i32);
        EXPECT_EQ(KSSaturatingCast<int64_t>(c.v), c.i64);
        EXPECT_EQ(KSSaturatingCast<uint8_t>(c.v), c.u8);
        EXPECT_EQ(KSSaturatingCast<uint64_t>(c.v), c.u64);
    }
    // These run at compile time, so the cast must stay usable in constant expressions.
    static_assert(KSSaturatingCast<int8_t>(-1e9) == -128);
    static_assert(KSSaturatingCast<int16_t>(40000.0) == 32767);
}

} // namespace
