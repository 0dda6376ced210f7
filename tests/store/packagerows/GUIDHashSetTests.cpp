// The set of GUID hashes an import keeps, against the standard library's
// set on the same hashes: random ones, zero, and runs that crowd one slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

#include "store/dao/TRGUIDHashSet.h"

TEST(TRGUIDHashSetTest, AnswersAsAStandardSetThroughGrowthZeroAndCrowdedSlots) {
    std::mt19937_64 random(7);
    std::vector<size_t> hashes;
    for (int i = 0; i < 50000; ++i)
        hashes.push_back(size_t(random()));
    // Hashes alike in their top bits after the multiply land in one slot;
    // multiples of a large power of two differ only there.
    for (size_t i = 1; i <= 300; ++i)
        hashes.push_back(i << 54);
    hashes.push_back(0);
    hashes.push_back(hashes[10]); // twice

    for (size_t reserved : {size_t(0), size_t(100), hashes.size()}) {
        TRGUIDHashSet set;
        std::unordered_set<size_t> expected;
        set.reserve(reserved);
        EXPECT_TRUE(set.empty());
        EXPECT_FALSE(set.contains(0));
        for (size_t i = 0; i < hashes.size(); ++i) {
            set.insert(hashes[i]);
            expected.insert(hashes[i]);
            // Asked as it grows, of what it holds and what it does not yet.
            if (i % 997 == 0) {
                EXPECT_TRUE(set.contains(hashes[i]));
                EXPECT_EQ(set.contains(hashes[(i * 7 + 13) % hashes.size()]),
                          expected.count(hashes[(i * 7 + 13) % hashes.size()]) != 0);
            }
        }
        EXPECT_EQ(set.size(), expected.size());
        for (size_t hash : hashes)
            EXPECT_TRUE(set.contains(hash));
        size_t absent = 0;
        for (int i = 0; i < 20000; ++i) {
            size_t probe = size_t(random());
            absent += set.contains(probe) != (expected.count(probe) != 0);
        }
        EXPECT_EQ(absent, 0u);
        EXPECT_FALSE(set.contains(size_t(301) << 54));
    }
}
