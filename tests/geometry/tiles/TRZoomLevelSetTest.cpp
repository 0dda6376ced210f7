/*
 * Checks that a set of zoom levels survives as comma-separated text. Writing gives the levels in
 * ascending order, and reading takes numbers until it meets something it cannot read, keeping what
 * it has so far. A missing set and a missing text stand for each other, apart from the empty set
 * and the empty text.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/tiles/TRZoomLevelSet.h"

namespace {

std::vector<int64_t> levelsOf(const KSIntegerSet& set) {
    std::vector<int64_t> levels;
    set.enumerateIntegersUsingBlock([&](int64_t level, bool*) { levels.push_back(level); });
    return levels;
}

} // namespace

TEST(TRZoomLevelSet, WriteText) {
    struct Case {
        std::vector<int64_t> levels;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{7}, "7"},
        {{7, 3, 5}, "3,5,7"},
        {{0, 1, 2, 3, 10, 28}, "0,1,2,3,10,28"},
        {{-1, 0}, "-1,0"},
    };
    for (const Case& k : cases) {
        auto set = KSIntegerSet::integerSetFromNumbers(k.levels);
        EXPECT_EQ(TRZoomLevelSetToString(set.get()), std::optional<std::string>(k.text));
    }
    EXPECT_EQ(TRZoomLevelSetToString(nullptr), std::nullopt);
}

// Reading stops without an error at the first unexpected character. In "1,,2" one comma is skipped
// after the 1, the second is no number, and only 1 remains.
TEST(TRZoomLevelSet, ReadText) {
    struct Case {
        const char* text;
        std::vector<int64_t> levels;
    } cases[] = {
        {"3,5,7", {3, 5, 7}},   {"", {}},
        {"3;5", {3}},           {" 3 , 5,  7", {3, 5, 7}},
        {"7,5,3,5", {3, 5, 7}}, {"3 5 7", {3, 5, 7}}, // the separator is optional
        {"12,", {12}},          {"x,3", {}},
        {"1,,2", {1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        auto set = TRZoomLevelSetFromString(std::string(k.text));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(levelsOf(*set), k.levels);
    }
    EXPECT_EQ(TRZoomLevelSetFromString(std::nullopt), nullptr);
}

TEST(TRZoomLevelSet, RoundTrip) {
    // The range's second number is its last level, not a length: 2 through 18.
    auto set = KSIntegerSet::integerSetFromRange(KSIntegerRange{2, 18});
    set->removeInteger(9);
    auto text = TRZoomLevelSetToString(set.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "2,3,4,5,6,7,8,10,11,12,13,14,15,16,17,18");
    auto back = TRZoomLevelSetFromString(text);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(*back == *set);
}
