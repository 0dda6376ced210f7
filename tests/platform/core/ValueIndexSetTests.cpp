/*
 * Pins down how a Value holding an IndexSet normalises, compares and prints its indexes. The first
 * test covers identity and order, the second the two text forms, where the description folds
 * neighbours into ranges and JSON lists each index.
 */
#include <gtest/gtest.h>

#include "platform/Value.h"

using platform::IndexSet;
using platform::Value;

namespace {

TEST(ValueIndexSet, KeepsItsIndexesAscendingAndComparesByThem) {
    // Unsorted input with a repeated 3 shows both rules at once: four numbers go in, and 3, 5, 9
    // come out with a count of 3.
    Value v(IndexSet{9, 3, 5, 3});
    EXPECT_TRUE(v.isIndexSet());
    EXPECT_EQ(v.type(), Value::Type::IndexSet);
    EXPECT_FALSE(v.isArray() || v.isNull() || v.isNumber());
    EXPECT_EQ(v.count(), 3u);
    EXPECT_EQ(std::vector<uint64_t>(v.indexSet().begin(), v.indexSet().end()),
              (std::vector<uint64_t>{3, 5, 9}));

    EXPECT_EQ(v, Value(IndexSet{3, 5, 9}));
    EXPECT_NE(v, Value(IndexSet{3, 5}));
    // Not the same value as an array of the same numbers.
    EXPECT_NE(v, Value(platform::Array{3, 5, 9}));
    EXPECT_EQ(Value(IndexSet{}), Value(IndexSet{}));
    // An empty set is still a set, so it differs from a null Value although it holds nothing.
    EXPECT_NE(Value(IndexSet{}), Value());
    EXPECT_EQ(Value(IndexSet{}).count(), 0u);
}

TEST(ValueIndexSet, DescriptionAndJson) {
    const struct {
        IndexSet set;
        const char* description;
        const char* json;
    } cases[] = {
        {{}, "[number of indexes: 0 (in 0 ranges), indexes: ()]", "[]"},
        {{4}, "[number of indexes: 1 (in 1 range), indexes: (4)]", "[4]"},
        {{1, 2, 3, 7, 9, 10},
         "[number of indexes: 6 (in 3 ranges), indexes: (1-3 7 9-10)]",
         "[1,2,3,7,9,10]"},
        {{0, UINT64_MAX - 1, UINT64_MAX},
         "[number of indexes: 3 (in 2 ranges), indexes: (0 "
         "18446744073709551614-18446744073709551615)]",
         "[0,18446744073709551614,18446744073709551615]"},
    };
    // A range grows while the next index is one higher: 1, 2, 3, 7, 9, 10 gives 1-3, 7 and 9-10.
    // The row with UINT64_MAX guards the upper end, where adding one wraps to 0.
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.set).description(), c.description);
        EXPECT_EQ(Value(c.set).toJSON(), c.json);
    }
    // Inside a container it describes itself the same way.
    EXPECT_EQ(Value(platform::Dictionary{{"rows", IndexSet{2, 3}}}).description(),
              "{\n    rows = [number of indexes: 2 (in 1 range), indexes: (2-3)];\n}");
}

} // namespace
