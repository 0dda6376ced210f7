/*
 * Checks the growable numeric arrays KSDoubleVector and KSFloatVector and their base KSDataVector.
 * Count is in elements, length in bytes and capacity in elements of reserved storage. The tests
 * follow storage as elements are added, inserted and removed, including when the source lies in
 * the vector itself, and check that a bad index changes no elements and is logged.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/data/KSDataVector.h"
#include "platform/Console.h"

namespace {

// E appears only in the return type and cannot be deduced, so callers name both template
// arguments.
template <typename V, typename E> std::vector<E> elements(const V& v) {
    return std::vector<E>(v.datas(), v.datas() + v.count());
}

} // namespace

TEST(KSDataVector, BaseHoldsNothing) {
    KSDataVector base;
    EXPECT_EQ(base.count(), 0u);
    EXPECT_EQ(base.length(), 0u);
    base.removeAtIndex(3);
    base.removeAll();
    EXPECT_EQ(base.count(), 0u);
}

TEST(KSDataVector, DefaultVectorHasRoomFor128) {
    KSDoubleVector doubles;
    EXPECT_EQ(doubles.count(), 0u);
    EXPECT_EQ(doubles.length(), 0u);
    EXPECT_EQ(doubles.capacity(), 128u);
    EXPECT_NE(doubles.datas(), nullptr);
    // One argument reserves room without adding elements, and 0 reserves no storage at all; with
    // two arguments the first is a value or source and the second a count.
    KSFloatVector none(0);
    EXPECT_EQ(none.datas(), nullptr);
    EXPECT_EQ(none.capacity(), 0u);
}

TEST(KSDataVector, CopiesOfAValueAndLengthsInBytes) {
    KSDoubleVector doubles(1.5, 3);
    KSFloatVector floats(1.5f, 3);
    EXPECT_EQ(doubles.count(), 3u);
    EXPECT_EQ(doubles.length(), 24u);
    EXPECT_EQ(floats.length(), 12u);
    EXPECT_EQ((elements<KSFloatVector, float>(floats)), (std::vector<float>{1.5f, 1.5f, 1.5f}));

    const double source[] = {1, 2, 3, 4};
    KSDoubleVector copied(source, 4);
    EXPECT_EQ((elements<KSDoubleVector, double>(copied)), (std::vector<double>{1, 2, 3, 4}));
}

TEST(KSDataVector, AddInsertRemove) {
    KSDoubleVector v(2);
    v.add(1);
    v.add(2);
    v.add(3); // grows
    EXPECT_GE(v.capacity(), 4u);
    // The value comes first and the index second. Starting from 1 2 3, the inserts give 0 1 2 3,
    // then 0 1 2 3 9, then 0 1 5 2 3 9.
    v.insertAtIndex(0, 0);
    v.insertAtIndex(9, v.count());
    v.insertAtIndex(5, 2);
    EXPECT_EQ((elements<KSDoubleVector, double>(v)), (std::vector<double>{0, 1, 5, 2, 3, 9}));
    v.removeAtIndex(0);
    v.removeAtIndex(v.count() - 1);
    v.removeAtIndex(1);
    EXPECT_EQ((elements<KSDoubleVector, double>(v)), (std::vector<double>{1, 2, 3}));
    v.addCount(7, 2);
    v.addCount(8, 0);
    v.addDatasCount(nullptr, 3);
    EXPECT_EQ((elements<KSDoubleVector, double>(v)), (std::vector<double>{1, 2, 3, 7, 7}));
    EXPECT_EQ(v.length(), 40u);
}

TEST(KSDataVector, GrowthDoublesTheCapacityOrTakesWhatIsNeeded) {
    KSFloatVector v(4);
    v.addCount(1, 5);
    // Five elements exceed 4 and doubling to 8 is enough. Below, 5 + 20 = 25 exceeds the doubled
    // 16, so the capacity becomes exactly 25.
    EXPECT_EQ(v.capacity(), 8u);
    std::vector<float> many(20, 2);
    v.addDatasCount(many.data(), many.size());
    EXPECT_EQ(v.capacity(), 25u);
    EXPECT_EQ(v.count(), 25u);
}

TEST(KSDataVector, AddingItsOwnElementsWhileGrowing) {
    KSDoubleVector v(3);
    v.add(1);
    v.add(2);
    v.add(3);
    v.addDatasCount(v.datas(), v.count()); // the source moves when the vector grows
    // The vector now holds 1 2 3 1 2 3. Appending its first element and then inserting its second
    // at the front gives 2 1 2 3 1 2 3 1.
    v.add(v.datas()[0]);
    v.insertAtIndex(v.datas()[1], 0);
    EXPECT_EQ((elements<KSDoubleVector, double>(v)), (std::vector<double>{2, 1, 2, 3, 1, 2, 3, 1}));
}

TEST(KSDataVector, RemoveAllKeepsTheStorage) {
    KSDoubleVector v;
    v.addCount(4, 100);
    const double* before = v.datas();
    v.removeAll();
    EXPECT_EQ(v.count(), 0u);
    EXPECT_EQ(v.capacity(), 128u);
    v.add(1);
    EXPECT_EQ(v.datas(), before);
}

TEST(KSDataVector, IndexesOutsideTheVectorChangeNothing) {
    std::vector<std::string> console;
    platform::setConsoleSink([&](const std::string& line) { console.push_back(line); });
    KSSetupApplicationErrorLog("log/errors.log");
    KSDoubleVector v(1.0, 2);
    // An insert may use an index equal to the count, which appends, so 3 is the first bad one for
    // two elements. A removal needs an existing element, so 2 is already refused.
    v.insertAtIndex(5, 3);
    v.removeAtIndex(2);
    EXPECT_EQ((elements<KSDoubleVector, double>(v)), (std::vector<double>{1, 1}));
    // One line for each refused call.
    ASSERT_EQ(console.size(), 2u);
    EXPECT_NE(console[0].find("Not meet expectation! (index <= m_array.size())"),
              std::string::npos);
}
