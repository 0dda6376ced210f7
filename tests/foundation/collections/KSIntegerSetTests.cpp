/*
 * Checks integer collections and helpers for index sets. KSIntegerSet keeps sorted, inclusive
 * ranges that merge and split as integers come and go; KSIntegerArray is a growing list addressed
 * by position; the KSIndexSet functions filter, combine and print a std::set. The set tests mostly
 * compare the printed form, such as "1-3,5", because it shows the order and the borders of the
 * ranges at once. KSNotFound is reserved throughout as the answer for "nothing there", so the
 * integer set refuses to store it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/collections/KSIndexSetExtension.h"
#include "foundation/collections/KSIntegerSet.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSRuntime.h"
#include "platform/KSError.h"

namespace {

std::string describe(const KSIntegerSet& s) {
    return s.description().value_or("(nil)");
}

KSIntegerSet setOf(std::initializer_list<int64_t> values) {
    KSIntegerSet s;
    // Integers go in one by one, so each set built here also runs through the merging of ranges.
    for (int64_t v : values)
        s.addInteger(v);
    return s;
}

std::vector<int64_t> enumerate(const KSIntegerSet& s, uint64_t options) {
    std::vector<int64_t> out;
    s.enumerateIntegersWithOptionsUsingBlock(options, [&](int64_t v, bool*) { out.push_back(v); });
    return out;
}

std::string errorLogText() {
    auto bytes = KSApplicationErrorLogContent();
    // Without any log content the text is empty, and a search in it simply finds nothing.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Expects the named KSException with the exact reason.
template <typename F>
void expectException(F f, const std::string& name, const std::string& reason) {
    try {
        f();
        // Reached when f returns normally. Without it, a call that fails to throw would pass
        // unnoticed.
        ADD_FAILURE() << "no exception, expected " << name;
    } catch (const KSException& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_EQ(e.reason(), reason);
    }
}

} // namespace

TEST(KSIntegerSet, RangesMergeAndSplitAsIntegersComeAndGo) {
    KSIntegerSet s = setOf({1, 2, 3, 5});
    EXPECT_EQ(describe(s), "1-3,5");
    // The ranges 1-3 and 5-5 hold four integers: rangesCount counts stretches, count counts
    // integers.
    EXPECT_EQ(s.rangesCount(), 2u);
    EXPECT_EQ(s.count(), 4u);

    // 4 touches the range 1-3 on one side and 5 on the other, so all three join into a single
    // range.
    s.addInteger(4);
    EXPECT_EQ(describe(s), "1-5");
    EXPECT_EQ(s.rangesCount(), 1u);

    // Removing from the middle cuts 1-5 into 1-2 and 4-5. Both ends of a range are inclusive.
    s.removeInteger(3);
    EXPECT_EQ(describe(s), "1-2,4-5");
    EXPECT_EQ(s.rangeAtIndex(0), (KSIntegerRange{1, 2}));
    EXPECT_EQ(s.rangeAtIndex(1), (KSIntegerRange{4, 5}));

    // Trimming both ends, dropping a single, and absent values.
    s.removeInteger(1);
    // Step by step: without 1 the set is 2,4-5, without 5 it is 2,4, and the absent 9 changes
    // nothing.
    s.removeInteger(5);
    s.removeInteger(9);
    EXPECT_EQ(describe(s), "2,4");
    s.removeInteger(2);
    EXPECT_EQ(describe(s), "4");
}

TEST(KSIntegerSet, AddingInAnyOrderGivesTheOneCanonicalForm) {
    const std::vector<std::vector<int64_t>> orders = {{1, 2, 3, 5, 7, 8, 9},
                                                      {9, 8, 7, 5, 3, 2, 1},
                                                      {5, 1, 9, 3, 7, 2, 8},
                                                      {2, 8, 1, 9, 3, 7, 5, 5}};
    for (const auto& order : orders) {
        KSIntegerSet s;
        for (int64_t v : order)
            s.addInteger(v);
        EXPECT_EQ(describe(s), "1-3,5,7-9");
        EXPECT_EQ(s.count(), 7u);
        EXPECT_EQ(s.firstInteger(), 1);
        EXPECT_EQ(s.lastInteger(), 9);
    }
    // Negative numbers and the extremes of the type.
    KSIntegerSet s = setOf({-3, -1, -2, INT64_MIN, KSNotFound - 1});
    // The hyphen is both the minus sign and the range separator, so -3 to -1 prints as "-3--1".
    // The largest integer that can be stored is one below KSNotFound.
    EXPECT_EQ(describe(s), "-9223372036854775808,-3--1,9223372036854775806");
}

TEST(KSIntegerSet, EnumeratesBothWaysAndStops) {
    KSIntegerSet s = setOf({1, 2, 5});
    EXPECT_EQ(enumerate(s, KSIntegerSetEnumerationAscending), (std::vector<int64_t>{1, 2, 5}));
    EXPECT_EQ(enumerate(s, KSIntegerSetEnumerationDescending), (std::vector<int64_t>{5, 2, 1}));
    // Neither 0 nor 3 selects a direction, so nothing is visited.
    EXPECT_TRUE(enumerate(s, 0).empty());
    EXPECT_TRUE(enumerate(s, 3).empty());

    std::vector<int64_t> seen;
    s.enumerateIntegersUsingBlock([&](int64_t v, bool* stop) {
        // The flag is read after the block has handled the integer, so 2 itself is still seen and
        // 5 is not.
        seen.push_back(v);
        *stop = v == 2;
    });
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));

    std::vector<std::pair<int64_t, int64_t>> ranges;
    s.enumerateRangesUsingBlock([&](int64_t min, int64_t max, bool*) {
        ranges.push_back({min, max});
    });
    // A single integer is reported as a range whose two ends are equal.
    EXPECT_EQ(ranges, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {5, 5}}));
    s.enumerateIntegersUsingBlock(nullptr); // a missing block does nothing
}

TEST(KSIntegerSet, RefusesNotFoundWithItsLog) {
    // The log has to be set up before the refused insertion, or the message could not be read back
    // below.
    KSSetupApplicationErrorLog("log/errors.log");
    KSIntegerSet s = setOf({1, 2});
    s.addInteger(KSNotFound);
    EXPECT_EQ(describe(s), "1-2");
    EXPECT_FALSE(s.containsInteger(KSNotFound));
    EXPECT_NE(errorLogText().find("Can not insert NSNotFound in KSIntegerSet."), std::string::npos);

    // A range reaching the reserved value stops below it.
    auto r = KSIntegerSet::integerSetFromRange({KSNotFound - 2, KSNotFound});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lastInteger(), KSNotFound - 1);
}

TEST(KSIntegerSet, MembershipQueries) {
    KSIntegerSet s = setOf({1, 2, 3, 7, 8});
    for (int64_t v : {1, 2, 3, 7, 8})
        EXPECT_TRUE(s.containsInteger(v)) << v;
    // 4 and 6 are the edges of the gap, 0 and 9 the direct neighbours of the outer ends, where a
    // comparison off by one would show.
    for (int64_t v : {0, 4, 6, 9, -1})
        EXPECT_FALSE(s.containsInteger(v)) << v;
    // A range is contained when one stored range covers it completely. 2 to 7 fails although both
    // its ends are members.
    EXPECT_TRUE(s.containsRange({1, 3}));
    EXPECT_TRUE(s.containsRange({7, 7}));
    EXPECT_FALSE(s.containsRange({2, 7})); // spans a gap
    EXPECT_FALSE(s.containsRange({8, 9}));

    KSIntegerSet sub = setOf({2, 3, 8});
    KSIntegerSet empty;
    EXPECT_TRUE(s.containsIntegerSet(&sub));
    EXPECT_FALSE(sub.containsIntegerSet(&s));
    // An empty set is not treated as contained in another, unlike in mathematics. Callers that
    // need that rule have to test for emptiness themselves.
    EXPECT_FALSE(s.containsIntegerSet(&empty));
    EXPECT_FALSE(empty.containsIntegerSet(&s));
    EXPECT_FALSE(s.containsIntegerSet(nullptr));

    EXPECT_TRUE(empty.isEmpty());
    // KSNotFound means "no first integer". That answer is unambiguous because the value cannot be
    // a member.
    EXPECT_EQ(empty.firstInteger(), KSNotFound);
    EXPECT_EQ(empty.lastInteger(), KSNotFound);
    EXPECT_FALSE(empty.description().has_value());
}

TEST(KSIntegerSet, FactoriesAndSetAlgebra) {
    // A range whose end lies below its start gives no set, while equal ends give a set of one
    // integer.
    EXPECT_FALSE(KSIntegerSet::integerSetFromRange({5, 4}));
    auto one = KSIntegerSet::integerSetFromRange({6, 6});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->count(), 1u);
    EXPECT_FALSE(KSIntegerSet::integerSetFromSet(nullptr));

    // The numbers come unsorted and in three kinds, one of them the floating-point 2.0. All become
    // integers and merge into 1-3.
    auto numbers = KSIntegerSet::integerSetFromNumbers(std::vector<platform::Value>{
        platform::Value(int64_t(3)), platform::Value(uint8_t(1)), platform::Value(2.0)});
    EXPECT_EQ(describe(*numbers), "1-3");

    KSIntegerSet a = setOf({1, 2, 3, 10});
    auto copy = KSIntegerSet::integerSetFromSet(&a);
    KSIntegerSet b = setOf({4, 5, 20, 21, 22});
    // 4-5 begins right after 1-3, so they merge into 1-5 although they do not overlap. 10 and
    // 20-22 stay separate.
    a.addIntegersFromSet(&b);
    EXPECT_EQ(describe(a), "1-5,10,20-22");
    EXPECT_EQ(describe(*copy), "1-3,10"); // a copy is independent

    KSIntegerSet c = setOf({2, 3, 4, 21, 30});
    // 2 to 4 leaves the ends 1 and 5 of the first range, 21 splits 20-22, and 30 is not present
    // and is ignored.
    a.removeIntegersInSet(&c);
    EXPECT_EQ(describe(a), "1,5,10,20,22");

    // Adding or removing a set to or from itself.
    a.addIntegersFromSet(&a);
    EXPECT_EQ(describe(a), "1,5,10,20,22");
    // The set that is read shrinks while it is being emptied, so a plain walk over its ranges
    // could skip some of them.
    a.removeIntegersInSet(&a);
    EXPECT_TRUE(a.isEmpty());
    // A missing set is accepted by both calls and changes nothing.
    a.addIntegersFromSet(nullptr);
    a.removeIntegersInSet(nullptr);
    EXPECT_TRUE(a.isEmpty());
}

TEST(KSIntegerSet, WideRangesAreHandledByRangeNotByInteger) {
    // A whole-range union and difference must not walk 10^15 integers.
    auto wide = KSIntegerSet::integerSetFromRange({0, 1'000'000'000'000'000});
    KSIntegerSet s = setOf({-5, 2'000'000'000'000'000});
    s.addIntegersFromSet(wide.get());
    EXPECT_EQ(describe(s), "-5,0-1000000000000000,2000000000000000");
    // Cuts a hole into 0 to 10^15, leaving ten integers at each end: 0 to 9 and 999999999999991 to
    // 10^15.
    auto middle = KSIntegerSet::integerSetFromRange({10, 999'999'999'999'990});
    s.removeIntegersInSet(middle.get());
    EXPECT_EQ(describe(s), "-5,0-9,999999999999991-1000000000000000,2000000000000000");
    // One for -5, ten for each remaining end and one for 2000000000000000, 22 in all.
    EXPECT_EQ(s.count(), 1u + 10u + 10u + 1u);
}

TEST(KSIntegerSet, StorageGrowsByFourRangesAndShowsInTheDebugText) {
    KSIntegerSet s;
    EXPECT_EQ(s.rangesCapacity(), 4u);
    for (int64_t v = 0; v < 8; v += 2)
        s.addInteger(v); // four ranges fill the storage
    EXPECT_EQ(s.rangesCapacity(), 4u);
    s.addInteger(2); // already there, yet a full store grows before the search
    EXPECT_EQ(s.rangesCapacity(), 8u);
    // The first line shows the integers held, then the ranges in use over the room for ranges:
    // four in use, eight available.
    EXPECT_EQ(s.debugDescription(), "KSIntegerSet: count:[4], ranges:[4/8]\n"
                                    "{\n"
                                    "(0)  [0 ~ 0]\n"
                                    "(1)  [2 ~ 2]\n"
                                    "(2)  [4 ~ 4]\n"
                                    "(3)  [6 ~ 6]\n"
                                    "}");
    s.removeAllIntegers();
    // Clearing the set keeps its storage for later use; the capacity does not return to 4.
    EXPECT_EQ(s.rangesCapacity(), 8u);
    EXPECT_EQ(s.debugDescription(), "KSIntegerSet: count:[0], ranges:[0/8]\n{\n}");

    KSIntegerSet many;
    // Makes 101 separate ranges, one more than the debug text lists. Index 99 is the last one
    // shown, with 2 * 99 = 198, and a line of dots stands for the rest.
    for (int64_t v = 0; v < 2 * 101; v += 2)
        many.addInteger(v);
    std::string text = many.debugDescription();
    EXPECT_NE(text.find("(99)  [198 ~ 198]\n.....\n}"), std::string::npos);
    EXPECT_EQ(text.find("(100)"), std::string::npos);
}

TEST(KSIntegerSet, RangeAtIndexRaisesItsExactReason) {
    KSIntegerSet s = setOf({1, 5});
    // With two ranges the valid indexes are 0 and 1. The message prints the count as its upper
    // end, so it reads [0~2] although 2 is refused. The exception name speaks of KSIntegerArray
    // even when a set raises it.
    expectException([&] { s.rangeAtIndex(2); }, "KSIntegerArray out of Range",
                    "try to access a index at [2], which is out of index range:[0~2]");
}

TEST(KSIntegerSet, LowLevelStepsAreSafeOutsideTheirRange) {
    KSIntegerSet s = setOf({1, 5});
    // Unlike rangeAtIndex, these calls ignore a bad index instead of raising an exception.
    s.removeRangeAtIndex(7);
    s.insertRangeOfMinMaxAtIndex(9, 9, 5); // beyond the count: nothing
    EXPECT_EQ(describe(s), "1,5");
    // The index is the position among the ranges, not a value. The three positions used here put
    // the ranges in ascending order, which the set relies on.
    s.insertRangeOfMinMaxAtIndex(3, 3, 1);
    s.insertRangeOfMinMaxAtIndex(7, 7, 3);
    s.insertRangeOfMinMaxAtIndex(9, 9, 4); // the fifth range grows the storage
    EXPECT_EQ(describe(s), "1,3,5,7,9");
    EXPECT_EQ(s.rangesCapacity(), 8u);
    // With room for two ranges, the first two survive and 5, 7 and 9 are lost.
    s.reallocWithCapacity(2); // shrinking keeps what fits
    EXPECT_EQ(describe(s), "1,3");
    // The storage is full again at this point, so adding 11 also shows that the set can grow after
    // shrinking.
    s.addInteger(11);
    EXPECT_EQ(describe(s), "1,3,11");
}

TEST(KSIntegerArray, PositionsMoveOnInsertAndRemove) {
    KSIntegerArray a;
    a.addInteger(10);
    a.addInteger(20);
    // The value comes first and the index second. 10 and 20 each move up by one position.
    a.insertIntegerAtIndex(5, 0);
    EXPECT_EQ(std::vector<int64_t>(a.integers(), a.integers() + a.count()),
              (std::vector<int64_t>{5, 10, 20}));
    a.removeIntegerAtIndex(1);
    EXPECT_EQ(a.integerAtIndex(0), 5);
    // Removing 10 closed the gap, so 20 moved from index 2 to index 1.
    EXPECT_EQ(a.integerAtIndex(1), 20);
    EXPECT_EQ(a.firstIndexOfInteger(20), 1u);
    // The function answers an unsigned index, so the reserved value has to be cast before
    // comparing.
    EXPECT_EQ(a.firstIndexOfInteger(7), uint64_t(KSNotFound));
    a.replaceIntegerWithValueAtIndex(-1, 1);
    EXPECT_EQ(a.debugDescription(), "KSIntegerArray: count:[2], capacity:[4]\n{0:5,1:-1}");
    a.removeLastInteger();
    EXPECT_EQ(a.count(), 1u);
}

TEST(KSIntegerArray, OutOfRangeReasons) {
    KSIntegerArray a;
    a.addInteger(10);
    a.addInteger(20);
    const std::string name = "KSIntegerArray out of Range";
    expectException([&] { a.integerAtIndex(2); }, name,
                    "try to access a index at [2], which is out of index range:[0~2]");
    // An insertion is tested with 3, one beyond the count of 2, whereas access and removal already
    // fail at 2.
    expectException([&] { a.insertIntegerAtIndex(1, 3); }, name,
                    "try to insert value at index [3], which is out of index range:[0~2]");
    expectException([&] { a.removeIntegerAtIndex(2); }, name,
                    "try to delete value at index [2], which is out of index range:[0~2]");
    expectException([&] { a.replaceIntegerWithValueAtIndex(1, 5); }, name,
                    "try to replace value at index [5], which is out of index range:[0~2]");
    // The last index is count - 1. For an empty array that is 0 - 1 in unsigned arithmetic, which
    // wraps to 2^64 - 1, the number in the message.
    KSIntegerArray empty;
    expectException([&] { empty.removeLastInteger(); }, name,
                    "try to delete value at index [18446744073709551615], which is out of index "
                    "range:[0~0]");
    // The failed calls raise before they touch the array, so both integers are still there.
    EXPECT_EQ(a.count(), 2u); // nothing changed
}

TEST(KSIntegerArray, GrowthSteps) {
    // A requested capacity of 0 is raised to 4, while the 1 used further down is kept.
    KSIntegerArray a(0);
    EXPECT_EQ(a.capacity(), 4u);
    std::vector<uint64_t> capacities;
    for (int64_t v = 0; v < 10; ++v) {
        a.addInteger(v);
        capacities.push_back(a.capacity());
    }
    // 4 -> 6 -> 9 -> 13
    EXPECT_EQ(capacities, (std::vector<uint64_t>{4, 4, 4, 4, 6, 6, 9, 9, 9, 13}));
    KSIntegerArray one(1);
    one.addInteger(1);
    one.addInteger(2);
    // Half of 1 rounds down to 0, so growing by half alone would leave no room for the second
    // integer.
    EXPECT_EQ(one.capacity(), 2u); // 1 + 0 + 1

    KSIntegerArray b(4);
    b.addInteger(1);
    KSIntegerArray big(8);
    for (int64_t v = 0; v < 6; ++v)
        big.addInteger(v);
    b.addIntegersFromArray(&big);
    // Seven integers do not fit into 4. The array grows by the number being added or by half its
    // capacity, whichever is larger.
    EXPECT_EQ(b.capacity(), 10u); // 4 + max(6, 2)
    EXPECT_EQ(b.count(), 7u);
    // Source and target are the same and the storage has to grow from 10 to 17 on the way, so the
    // old storage must not be read after it moved. Index 13 is the end of the second copy.
    b.addIntegersFromArray(&b); // itself
    EXPECT_EQ(b.count(), 14u);
    EXPECT_EQ(b.integerAtIndex(13), 5);
    b.addIntegersFromArray(nullptr);
    EXPECT_EQ(b.count(), 14u);
    b.removeAllIntegers();
    EXPECT_EQ(b.count(), 0u);
    EXPECT_EQ(b.capacity(), 17u); // 10 + max(7, 5)

    KSIntegerArray many;
    for (int64_t v = 0; v < 150; ++v)
        many.addInteger(v);
    std::string text = many.debugDescription();
    // The list ends after 100 entries with the closing brace directly behind index 99, without the
    // dots that the set prints.
    EXPECT_NE(text.find(",99:99}"), std::string::npos);
    EXPECT_EQ(text.find("100:"), std::string::npos);
}

TEST(KSIndexSetExtension, TextForms) {
    std::set<uint64_t> s{1, 2, 3, 5};
    EXPECT_EQ(KSIndexSet::formatedString(s), "1-3,5");
    // An empty set gives empty text here, whereas KSIntegerSet has no description in that case.
    EXPECT_EQ(KSIndexSet::formatedString({}), "");
    EXPECT_EQ(KSIndexSet::formatedString({7, 9, 10}), "7,9-10");
    // Joining lists each index on its own and does not shorten 1, 2, 3 to a range.
    EXPECT_EQ(KSIndexSet::indexesJoinedByString(s, ", "), "1, 2, 3, 5");
    EXPECT_EQ(KSIndexSet::indexesJoinedByString({}, ","), "");
    EXPECT_EQ(KSIndexSet::indexesArray(s), (std::vector<uint64_t>{1, 2, 3, 5}));
}

TEST(KSIndexSetExtension, FiltersAndAlgebra) {
    using KSIndexSet::IndexSet;
    IndexSet s{1, 2, 3, 4, 5, 6};
    auto even = [](uint64_t i, bool*) { return i % 2 == 0; };
    EXPECT_EQ(KSIndexSet::indexSetMatched(s, even), (IndexSet{2, 4, 6}));
    EXPECT_EQ(KSIndexSet::indexSetByRemovingIndexesMatched(s, even), (IndexSet{1, 3, 5}));
    EXPECT_TRUE(KSIndexSet::indexSetMatched(s, nullptr).empty());
    // A missing predicate gives an empty result here too, not the full set one might expect from
    // removing nothing.
    EXPECT_TRUE(KSIndexSet::indexSetByRemovingIndexesMatched(s, nullptr).empty());
    EXPECT_EQ(KSIndexSet::firstIndexMatched(s, even), 2u);
    EXPECT_EQ(KSIndexSet::firstIndexMatched(s, nullptr), uint64_t(KSNotFound));
    EXPECT_FALSE(KSIndexSet::allMatched(s, even));
    // With no index to object, the predicate holds for the empty set. A missing predicate is
    // checked first and answers false even then.
    EXPECT_TRUE(KSIndexSet::allMatched({}, even));
    EXPECT_FALSE(KSIndexSet::allMatched({}, nullptr));
    EXPECT_TRUE(KSIndexSet::containsIndexMatched(s, even));
    EXPECT_FALSE(KSIndexSet::containsIndexMatched(s, nullptr));

    // The stop flag ends a filter after the current index.
    auto untilThree = [](uint64_t i, bool* stop) {
        *stop = i == 3;
        return true;
    };
    // The index at which the flag is set still counts, so 3 is part of the result.
    EXPECT_EQ(KSIndexSet::indexSetMatched(s, untilThree), (IndexSet{1, 2, 3}));
    // Rejected indexes are those the block saw and refused; after a stop none.
    auto refuseUntilThree = [](uint64_t i, bool* stop) {
        *stop = i == 3;
        return false;
    };
    EXPECT_EQ(KSIndexSet::indexSetByRemovingIndexesMatched(s, refuseUntilThree),
              (IndexSet{1, 2, 3}));

    EXPECT_EQ(KSIndexSet::indexSetByAddingIndex(s, 9).count(9), 1u);
    // These functions answer a new set and leave s alone: 1 is removed here but still appears in
    // the results further down.
    EXPECT_EQ(KSIndexSet::indexSetByRemovingIndex(s, 1).count(1), 0u);
    EXPECT_EQ(KSIndexSet::indexSetByAddingIndexesFromIndexSet({1}, {7, 8}), (IndexSet{1, 7, 8}));
    // 9 is not in s and is ignored.
    EXPECT_EQ(KSIndexSet::indexSetByRemovingIndexes(s, {2, 3, 9}), (IndexSet{1, 4, 5, 6}));
    EXPECT_EQ(KSIndexSet::indexesContainedInIndexSet(s, {0, 2, 9, 6}), (IndexSet{2, 6}));
    // One common index is enough, here 6. An empty second set has none, so the next check is
    // false.
    EXPECT_TRUE(KSIndexSet::containsAtLeastOneInIndexes(s, {9, 6}));
    EXPECT_FALSE(KSIndexSet::containsAtLeastOneInIndexes(s, {}));
    EXPECT_EQ(KSIndexSet::indexSetWithIndexSets({{1}, {3, 4}, {}}), (IndexSet{1, 3, 4}));
    EXPECT_EQ(KSIndexSet::indexSetWithIndexNumbers(
                  std::vector<platform::Value>{platform::Value(4), platform::Value(uint64_t(2))}),
              (IndexSet{2, 4}));
    // The block receives an empty set to fill, and what it put there becomes the result.
    EXPECT_EQ(KSIndexSet::indexSetByBlock([](IndexSet& s) { s.insert(3); }), (IndexSet{3}));
    EXPECT_TRUE(KSIndexSet::indexSetByBlock(nullptr).empty());

    IndexSet m = s;
    // The mutable variant changes its argument, so it works on the copy m and not on s.
    KSMutableIndexSet::removeIndexesMatched(m, even);
    EXPECT_EQ(m, (IndexSet{1, 3, 5}));
    // Without a predicate nothing is removed, in contrast to the filter above that answers an
    // empty set.
    KSMutableIndexSet::removeIndexesMatched(m, nullptr);
    EXPECT_EQ(m.size(), 3u);
}

TEST(KSIndexSetExtension, EnumerationWithErrorAndFromIndex) {
    int calls = 0;
    EXPECT_TRUE(KSIndexSet::enumerateIndexesUsingBlock(
        {}, [&](uint64_t, KSError*) { return ++calls, false; }, nullptr));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(KSIndexSet::enumerateIndexesUsingBlock({1, 2}, nullptr, nullptr));

    KSError error;
    std::vector<uint64_t> seen;
    bool ok = KSIndexSet::enumerateIndexesUsingBlock(
        {1, 2, 3},
        [&](uint64_t i, KSError* e) {
            seen.push_back(i);
            if (i == 2) {
                *e = KSError("test", 7);
                // This block has no stop flag. Returning false is the way to end the walk, and it
                // makes the whole enumeration fail, so 3 is not seen.
                return false;
            }
            return true;
        },
        &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(error.code(), 7);

    seen.clear();
    // The start index 5 is not a member, so the walk begins at the next one, 6. The block stops
    // there and 9 is not reached.
    KSIndexSet::enumerateIndexesFromIndexUsingBlock({1, 4, 6, 9}, 5, [&](uint64_t i, bool* stop) {
        seen.push_back(i);
        *stop = i == 6;
    });
    EXPECT_EQ(seen, (std::vector<uint64_t>{6}));
}
