/*
 * Checks the random helpers by drawing from them many times, since no seed is set and no single
 * result can be predicted. Range tests assert only the bounds, which are inclusive at both ends;
 * the last test counts draws to check that they are spread evenly. The tests share no state.
 */
#include <array>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "foundation/runtime/KSRandom.h"

namespace {

TEST(KSRandom, SingleValueRangesAnswerTheValue) {
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(KSRandomIntegerInRange(5, 5), 5);
        EXPECT_EQ(KSRandomLongInRange(-9, -9), -9);
    }
}

TEST(KSRandom, ValuesStayInsideTheirRange) {
    // The last pair spans 2^32 values, so its width does not fit in an int32_t; the pairs at the
    // type limits catch wrap-around there.
    const std::pair<int32_t, int32_t> ranges32[] = {{0, 1},
                                                    {-3, 3},
                                                    {INT32_MIN, INT32_MIN + 2},
                                                    {INT32_MAX - 2, INT32_MAX},
                                                    {INT32_MIN, INT32_MAX}};
    for (auto [lo, hi] : ranges32) {
        for (int i = 0; i < 200; ++i) {
            int32_t v = KSRandomIntegerInRange(lo, hi);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
        }
    }
    const std::pair<int64_t, int64_t> ranges64[] = {
        {INT64_MIN, INT64_MIN + 1}, {INT64_MAX - 1, INT64_MAX}, {-1000, 1000}};
    for (auto [lo, hi] : ranges64) {
        for (int i = 0; i < 200; ++i) {
            int64_t v = KSRandomLongInRange(lo, hi);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
        }
    }
    // The full 64-bit range is allowed and runs without overflow.
    (void)KSRandomLongInRange(INT64_MIN, INT64_MAX);
}

TEST(KSRandom, BoundsInEitherOrder) {
    for (int i = 0; i < 100; ++i) {
        // The larger bound comes first here; the result must still lie in 7..10.
        int32_t v = KSRandomIntegerInRange(10, 7);
        ASSERT_GE(v, 7);
        ASSERT_LE(v, 10);
    }
}

// With 3 values, each must appear about a third of the time; a modulo of a
// biased source or a stuck generator would fail this by far.
TEST(KSRandom, EveryValueOfASmallRangeIsDrawnEvenly) {
    std::array<int, 3> seen{};
    const int draws = 30000;
    for (int i = 0; i < draws; ++i)
        ++seen[KSRandomIntegerInRange(0, 2)];
    for (int n : seen) {
        // The expected count is 10000 with a standard deviation near 82, so a margin of 600 makes
        // a chance failure very unlikely.
        EXPECT_GT(n, draws / 3 - 600);
        EXPECT_LT(n, draws / 3 + 600);
    }
    int trues = 0;
    for (int i = 0; i < 10000; ++i)
        trues += KSRandomBool() ? 1 : 0;
    EXPECT_GT(trues, 4600);
    EXPECT_LT(trues, 5400);
}

} // namespace
