/*
 * Checks that the vector keeps its points contiguous and in order while they are inserted,
 * appended and removed; length() counts bytes, 16 for each point.
 */
#include <gtest/gtest.h>

#include "geometry/vector/TRCGPointVector.h"

TEST(TRCGPointVector, CopiesOfAPointLieAsAlternatingDoubles) {
    TRCGPointVector v(KSGPoint{1, 2}, 4);
    EXPECT_EQ(v.count(), 4u);
    EXPECT_EQ(v.length(), 64u);
    // Reading the storage as plain doubles works only while a point is two doubles without
    // padding, x first.
    const double* raw = reinterpret_cast<const double*>(v.datas());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(raw[2 * i], 1.0);
        EXPECT_EQ(raw[2 * i + 1], 2.0);
    }
}

TEST(TRCGPointVector, InsertAtTheFrontMovesTheOthersUp) {
    TRCGPointVector v;
    EXPECT_EQ(v.capacity(), 128u);
    v.add(KSGPoint{1, 1});
    v.add(KSGPoint{2, 2});
    v.insertAtIndex(KSGPoint{0, 5}, 0);
    ASSERT_EQ(v.count(), 3u);
    EXPECT_EQ(v.datas()[0], (KSGPoint{0, 5}));
    EXPECT_EQ(v.datas()[1], (KSGPoint{1, 1}));
    EXPECT_EQ(v.datas()[2], (KSGPoint{2, 2}));
    v.removeAtIndex(1);
    EXPECT_EQ(v.datas()[1], (KSGPoint{2, 2}));
    const KSGPoint more[] = {{3, 3}, {4, 4}};
    v.addDatasCount(more, 2);
    // Two points were left after the removal; two copied and two repeated ones make 6, or 96
    // bytes.
    v.addCount(KSGPoint{9, 9}, 2);
    EXPECT_EQ(v.count(), 6u);
    EXPECT_EQ(v.length(), 96u);
    EXPECT_EQ(v.datas()[5], (KSGPoint{9, 9}));
    v.removeAll();
    EXPECT_EQ(v.count(), 0u);
    EXPECT_EQ(v.length(), 0u);
}
