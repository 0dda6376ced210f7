/*
 * Fixes the results of the array helpers on small literal inputs, with most of the attention on
 * edges: empty arrays, missing blocks, indexes at and past the end, duplicates and null values.
 * The tests run from helpers that return new arrays through searching, comparing and joining to
 * those that edit an array in place, and end with a group that compares its objects pairwise.
 * Model objects with an id and a name let a test tell a match by id from a match by object.
 * Several tests reuse one array or result variable from step to step, so the order of their
 * statements matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/collections/KSArrayExtension.h"
#include "foundation/collections/KSFullCompareArray.h"
#include "foundation/collections/KSMutableArrayExtension.h"
#include "foundation/runtime/KSException.h"
#include "platform/KSError.h"
#include "platform/Value.h"
#include "support/TestHome.h"

namespace {

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;
using IndexSet = std::set<uint64_t>;

// Three-way comparison by tests rather than by subtraction, which could overflow for operands of
// opposite sign.
int intCompare(int a, int b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// A model object matched by its id.
class Item : public KSComparableObject {
public:
    Item(uint64_t id, std::string name) : id(id), name(std::move(name)) {}
    // Matching goes through this value alone, so two items with id 2 are the same to the helpers
    // even when their names differ.
    platform::Value comparableReplacement() const override { return platform::Value(id); }
    uint64_t id;
    std::string name;
};
// Adds nothing to its base; it exists so that the class filters have a subclass to tell apart from
// plain items.
class Category : public Item {
public:
    using Item::Item;
};
// An object that is not comparable by replacement.
class Plain {
public:
    // The virtual destructor makes the type polymorphic, which dynamic casts from it require.
    virtual ~Plain() = default;
};

using ItemRef = std::shared_ptr<Item>;
ItemRef item(uint64_t id, const std::string& name) {
    return std::make_shared<Item>(id, name);
}
// Returned as a pointer to the base, so the static type hides the subclass and a class filter has
// to find it at run time.
ItemRef category(uint64_t id, const std::string& name) {
    return std::make_shared<Category>(id, name);
}
// Keeps the order, so comparing the names checks both which objects are present and where they
// stand.
Strings namesOf(const std::vector<ItemRef>& items) {
    Strings out;
    for (const auto& i : items)
        out.push_back(i->name);
    return out;
}

// Parses one CSV line with python's csv module.
std::vector<std::string> pythonCSVFields(const std::string& line) {
    std::string path = tervio::test::testHome() + "/line.csv";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before python opens it.
    std::ofstream(path) << line;
    // Fields are joined with a zero character because they may themselves contain commas, quotes
    // and line breaks. The empty newline argument leaves a line break inside a quoted field as it
    // was written.
    std::string command =
        "python3 -c \"import csv,sys; r=next(csv.reader(open(sys.argv[1], newline='')));"
        "sys.stdout.write(chr(0).join(r))\" " +
        path;
    FILE* pipe = popen(command.c_str(), "r");
    // If no pipe can be opened, the single marker field returned here differs from any expected
    // row, so the comparison fails with a readable reason.
    if (!pipe)
        return {"<no python>"};
    std::string out;
    char buffer[256];
    size_t n;
    // Output arrives in pieces of up to 256 bytes; the explicit length keeps the zero separators,
    // which would otherwise end the text early.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    std::vector<std::string> fields;
    size_t start = 0;
    // The loop goes one step past the last character so that the final field is stored as well.
    // Output of a, zero, zero, b yields the fields a, empty and b, and empty output yields one
    // empty field.
    for (size_t i = 0; i <= out.size(); ++i)
        if (i == out.size() || out[i] == '\0') {
            fields.push_back(out.substr(start, i - start));
            start = i + 1;
        }
    return fields;
}

} // namespace

TEST(KSArrayExtension, DerivedCopies) {
    // The first occurrence decides the position: b comes before a because it was seen first.
    EXPECT_EQ(KSArray::uniqueArray(Strings{"b", "a", "b", "c", "a"}), (Strings{"b", "a", "c"}));
    Strings abc{"a", "b", "c"};
    EXPECT_TRUE(KSArray::firstObjectsOfCount(abc, 0).empty());
    EXPECT_EQ(KSArray::firstObjectsOfCount(abc, 2), (Strings{"a", "b"}));
    // Asking for more than there is gives the whole array instead of an error.
    EXPECT_EQ(KSArray::lastObjectsOfCount(abc, 5), abc);
    EXPECT_EQ(KSArray::lastObjectsOfCount(abc, 1), (Strings{"c"}));
    EXPECT_EQ(KSArray::arrayExcludedInArray(abc, Strings{"b", "z"}), (Strings{"a", "c"}));
    // The duplicate d is added once, so objects added during the call count as existing too.
    EXPECT_EQ(KSArray::arrayByAddingNotExistObjectsFromArray(abc, Strings{"d", "a", "d"}),
              (Strings{"a", "b", "c", "d"}));
    // Index 3 equals the count and appends; index 4 lies beyond it and throws.
    EXPECT_EQ(KSArray::arrayByInsertingObjectAtIndex(abc, std::string("x"), 3),
              (Strings{"a", "b", "c", "x"}));
    EXPECT_THROW(KSArray::arrayByInsertingObjectAtIndex(abc, std::string("x"), 4), KSException);
    // The index 0 is valid for an empty array, so the exception comes from the null object.
    EXPECT_THROW(KSArray::arrayByInsertingObjectAtIndex(std::vector<ItemRef>{}, ItemRef(), 0),
                 KSException);
    EXPECT_EQ(KSArray::arrayByRemoveObjectAtIndex(abc, 1), (Strings{"a", "c"}));
    // Indexes refer to positions in the source. Removing 0 and then 2 one by one would shift the
    // second, while here exactly a and c go.
    EXPECT_EQ(KSArray::arrayByRemoveObjectsAtIndexes(abc, {0, 2}), (Strings{"b"}));
    EXPECT_THROW(KSArray::arrayByRemoveObjectsAtIndexes(abc, {3}), KSException);
    std::vector<platform::Value> values{platform::Value(1), platform::Value(),
                                        platform::Value("s")};
    EXPECT_EQ(KSArray::arrayByRemovingAllNullObjects(values).size(), 2u);
    // An empty inner array contributes nothing and leaves no gap.
    EXPECT_EQ(KSArray::arrayWithArrays(std::vector<Strings>{{"a"}, {}, {"b", "c"}}), abc);
    // The block fills an array that starts out empty; without a block that empty array is the
    // result.
    EXPECT_EQ(KSArray::arrayByBlock<std::string>([](Strings& a) { a.push_back("x"); }),
              (Strings{"x"}));
    EXPECT_TRUE(KSArray::arrayByBlock<std::string>(nullptr).empty());
}

TEST(KSArrayExtension, RandomObject) {
    EXPECT_FALSE(KSArray::randomObject(Strings{}).has_value());
    EXPECT_EQ(KSArray::randomObject(Strings{"only"}), "only");
    Ints pool{0, 1, 2, 3};
    std::set<int> seen;
    // With even draws from four values, the chance that 400 draws miss one of them is below 1 in
    // 10 to the 49th, so the check does not fail by bad luck.
    for (int i = 0; i < 400; ++i)
        seen.insert(*KSArray::randomObject(pool));
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
}

TEST(KSArrayExtension, MappingStopsAtTheMaximum) {
    Ints numbers{1, 2, 3, 4, 5};
    int calls = 0;
    // Returning no value leaves the element out of the result, so the block filters and maps in
    // one pass.
    auto doubledEven = [&](int n) -> std::optional<int> {
        ++calls;
        return n % 2 == 0 ? std::optional<int>(n * 2) : std::nullopt;
    };
    // 1 gives nothing, 2 gives 4, 3 gives nothing and 4 gives 8, which reaches the maximum of 2
    // after four calls; the 5 is not visited.
    EXPECT_EQ(KSArray::createdNewObjectsWithMaxCountByBlock(numbers, 2, doubledEven), (Ints{4, 8}));
    EXPECT_EQ(calls, 4); // no call after the second result
    EXPECT_EQ(KSArray::createdNewObjectsByBlock(numbers, doubledEven), (Ints{4, 8}));
    std::function<std::optional<int>(int)> none;
    // The two mapping helpers differ without a block: this one gives no array at all, the getter
    // version below gives an empty one.
    EXPECT_FALSE(KSArray::createdNewObjectsByBlock(numbers, none).has_value());
    EXPECT_TRUE(KSArray::objectsByGetter(numbers, none).empty());
    // The remainders are 1, 2, 0, 1, 2; the set keeps each of them once.
    EXPECT_EQ(KSArray::indexSetByGetter(numbers, [](int n) { return n % 3; }), (IndexSet{0, 1, 2}));
}

TEST(KSArrayExtension, GroupsKeepTheOrderOfTheirFirstElement) {
    auto groups = KSArray::groupsCreatedByBlock(
        Ints{1, 2, 3, 4}, [](int n) { return std::string(n % 2 ? "odd" : "even"); });
    ASSERT_TRUE(groups);
    // Odd comes first because the element 1 created that group, not because of any sorting of the
    // keys.
    EXPECT_EQ(groups->allKeys(), (Strings{"odd", "even"}));
    EXPECT_EQ(*groups->objectForKey("odd"), (Ints{1, 3}));
    EXPECT_EQ(*groups->objectForKey("even"), (Ints{2, 4}));

    // A nil key groups under the null value.
    auto byName = KSArray::groupsCreatedByBlock(
        Ints{1, 2, 3}, [](int n) { return n == 2 ? platform::Value() : platform::Value("n"); });
    EXPECT_EQ(byName->count(), 2u);
    EXPECT_EQ(*byName->objectForKey(platform::Value()), (Ints{2}));
    std::function<std::string(int)> none;
    // A missing block gives no groups object, as opposed to an empty one.
    EXPECT_FALSE(KSArray::groupsCreatedByBlock(Ints{1}, none));
}

TEST(KSArrayExtension, BinarySearchHelpersGiveInsertionPoints) {
    Ints sorted{1, 3, 3, 5};
    // The search passes both threes and stops at the 5, index 3. For a value above all others the
    // result is the count, 4, which is a valid place to insert but not a valid index to read.
    EXPECT_EQ(KSArray::firstIndexGreaterThanObjectUsingComparator(sorted, 3, intCompare), 3u);
    EXPECT_EQ(KSArray::firstIndexGreaterThanObjectUsingComparator(sorted, 9, intCompare), 4u);
    EXPECT_EQ(KSArray::firstIndexGreaterThanObjectUsingComparator(sorted, 0, intCompare), 0u);
    EXPECT_EQ(KSArray::firstIndexGreaterThanObjectUsingComparator(Ints{}, 3, intCompare), 0u);
    // Without a comparator an index search finds nothing and a filter is empty.
    std::function<int(int, int)> noComparator;
    EXPECT_EQ(KSArray::firstIndexGreaterThanObjectUsingComparator(sorted, 3, noComparator),
              uint64_t(KSNotFound));
    EXPECT_TRUE(
        KSArray::indexesOfObjectsNotContainedInArrayUsingComparator(sorted, Ints{3}, noComparator)
            .empty());
    Ints grown = sorted;
    // Insertion treats the missing comparator differently from the searches: the value is
    // appended, so the index is the old count, 4.
    EXPECT_EQ(KSMutableArray::indexOfInsertObjectUsingComparator(grown, 2, noComparator), 4u);
    // With equal elements at 1 and 2 the lower index is given.
    EXPECT_EQ(KSArray::firstIndexSameToObjectUsingComparator(sorted, 3, intCompare), 1u);
    EXPECT_EQ(KSArray::firstIndexSameToObjectUsingComparator(sorted, 4, intCompare),
              uint64_t(KSNotFound));

    struct Case {
        int value;
        uint64_t index;
        Ints result;
    };
    // A 3 put into 1, 3, 5 lands behind the equal element, at index 2, so repeated inserts keep
    // their order of arrival. The other two cases cover the front and the end.
    for (const Case& c :
         {Case{3, 2, {1, 3, 3, 5}}, Case{0, 0, {0, 1, 3, 5}}, Case{9, 3, {1, 3, 5, 9}}}) {
        Ints a{1, 3, 5};
        EXPECT_EQ(KSMutableArray::indexOfInsertObjectUsingComparator(a, c.value, intCompare),
                  c.index);
        EXPECT_EQ(a, c.result);
    }
    Ints a{5, 1};
    std::function<int64_t(int, int)> none;
    // The array is not sorted, which does not matter here: with no comparator the value is simply
    // appended at index 2.
    EXPECT_EQ(KSMutableArray::indexOfInsertObjectUsingComparator(a, 3, none), 2u);
}

TEST(KSArrayExtension, CompareGivesRemovedAddedAndOther) {
    auto a = item(1, "a"), b = item(2, "b"), c = item(3, "c"), d = item(4, "d");
    std::vector<ItemRef> now{a, b, c};
    std::vector<ItemRef> old{b, c, d};
    // Gives 0 for the same object and 1 for any other, which is no ordering; the comparison must
    // therefore work from equality alone.
    auto identity = [](const ItemRef& x, const ItemRef& y) { return x == y ? 0 : 1; };
    std::optional<std::vector<ItemRef>> removed;
    std::vector<ItemRef> added, other;
    KSArray::compareWithArrayUsingComparatorRemovedObjectsToAddedObjectsToOtherObjectsTo(
        now, &old, identity, &removed, &added, &other);
    ASSERT_TRUE(removed);
    // The array passed first is the current state and the second the earlier one: d is found only
    // in the earlier, a only in the current.
    EXPECT_EQ(namesOf(*removed), (Strings{"d"}));
    EXPECT_EQ(namesOf(added), (Strings{"a"}));
    EXPECT_EQ(namesOf(other), (Strings{"b", "c"}));

    // By id rather than by object: new objects with old ids are "other".
    std::vector<ItemRef> reloaded{item(2, "b2"), item(5, "e")};
    auto byId = KSGetterValueComparatorBlock(KSComparableReplacementGetter, false);
    // The last result pointer may be null when the caller does not need the matched objects.
    KSArray::compareWithArrayUsingComparatorRemovedObjectsToAddedObjectsToOtherObjectsTo(
        reloaded, &old, byId, &removed, &added, nullptr);
    EXPECT_EQ(namesOf(*removed), (Strings{"c", "d"}));
    EXPECT_EQ(namesOf(added), (Strings{"e"}));

    // The element type is written out because a bare nullptr gives the compiler nothing to deduce
    // it from.
    KSArray::compareWithArrayUsingComparatorRemovedObjectsToAddedObjectsToOtherObjectsTo<ItemRef>(
        now, nullptr, identity, &removed, &added, &other);
    // No earlier array means no value for the removed objects, which differs from an empty list.
    // The variables still hold results from the calls above, so these checks also prove that old
    // contents are replaced.
    EXPECT_FALSE(removed);
    EXPECT_EQ(added.size(), 3u);
    EXPECT_TRUE(other.empty());

    EXPECT_EQ(namesOf(KSArray::objectsNotExistInArrayUsingComparator(now, &old, identity)),
              (Strings{"a"}));
    EXPECT_EQ(
        KSArray::objectsNotExistInArrayUsingComparator<ItemRef>(now, nullptr, identity).size(), 3u);
    EXPECT_TRUE(KSArray::equalToArrayUsingComparator(Ints{}, Ints{}, intCompare));
    EXPECT_TRUE(KSArray::equalToArrayUsingComparator(Ints{1, 2}, Ints{1, 2}, intCompare));
    // A shared beginning is not enough; the lengths must agree too.
    EXPECT_FALSE(KSArray::equalToArrayUsingComparator(Ints{1, 2}, Ints{1}, intCompare));
}

TEST(KSArrayExtension, ExtremesPreferTheEarliestLeastAndTheLastGreatest) {
    using Tagged = std::pair<int, std::string>;
    // The least number 1 and the greatest number 3 each occur twice, and the tags show which of
    // the equal entries was chosen.
    std::vector<Tagged> v{{2, "2a"}, {1, "1a"}, {3, "3a"}, {1, "1b"}, {3, "3b"}};
    auto byNumber = [](const Tagged& x, const Tagged& y) { return intCompare(x.first, y.first); };
    std::optional<Tagged> least, greatest;
    KSArray::firstObjectToLastObjectToUsingComparator(v, &least, &greatest, byNumber);
    EXPECT_EQ(least->second, "1a");
    EXPECT_EQ(greatest->second, "3b");
    EXPECT_EQ(KSArray::firstObjectByUsingComparator(v, byNumber)->second, "1a");
    EXPECT_EQ(KSArray::lastObjectByUsingComparator(v, byNumber)->second, "3b");
    // Both results still hold values from the first call, so an empty array has to clear them
    // rather than leave them alone.
    KSArray::firstObjectToLastObjectToUsingComparator(std::vector<Tagged>{}, &least, &greatest,
                                                      byNumber);
    EXPECT_FALSE(least);
    EXPECT_FALSE(greatest);
}

TEST(KSArrayExtension, CSVJoinReadsBackWithAnIndependentParser) {
    // The row combines a separator, quotes and a line break inside fields with a number, a null
    // and a fraction.
    std::vector<platform::Value> row{platform::Value("a, \"quoted\" b"), platform::Value(12),
                                     platform::Value(), platform::Value(2.5),
                                     platform::Value("line\nbreak")};
    std::string line = KSArray::componentsJoinedAsCSV(row);
    // Looks at the text from the closing quote of the first field onwards: numbers stay unquoted
    // and the null is an empty field between two commas. If the part is not found, substr throws
    // and the test fails.
    EXPECT_EQ(line.substr(line.find("\",12,,2.5,")), "\",12,,2.5,\"line\nbreak\"");
    EXPECT_EQ(pythonCSVFields(line), (Strings{"a, \"quoted\" b", "12", "", "2.5", "line\nbreak"}));
    EXPECT_EQ(KSArray::componentsJoinedAsCSV(Strings{"x", "y"}), "x,y");
    EXPECT_EQ(KSArray::componentsJoinedAsCSV(Strings{}), "");
    // Prefix and suffix wrap each element, while the separator stands only between elements; an
    // empty array therefore gives no prefix or suffix either.
    EXPECT_EQ(KSArray::componentsJoinedByStringWithPrefixSuffix(Ints{1, 2}, ", ", "<", ">"),
              "<1>, <2>");
    EXPECT_EQ(KSArray::componentsJoinedByStringWithPrefixSuffix(Ints{}, ", ", "<", ">"), "");
}

TEST(KSArrayExtension, NilBlocksAndClassesMatchNothing) {
    Ints numbers{1, 2, 3};
    std::function<bool(int)> none;
    std::function<bool(int, int)> noEqual;
    // Without an equality block there is no index set at all, whereas the plain match below
    // returns an empty one.
    EXPECT_FALSE(KSArray::indexSetNotContainedInArrayEqualBlock(numbers, Ints{2}, noEqual));
    EXPECT_TRUE(KSArray::indexSetMatched(numbers, none).empty());
    EXPECT_EQ(*KSArray::indexSetNotContainedInArrayEqualBlock(numbers, Ints{2},
                                                              [](int a, int b) { return a == b; }),
              (IndexSet{0, 2}));
    // A missing predicate fails even this test, while an empty array passes with a predicate that
    // rejects everything, since no element contradicts it.
    EXPECT_FALSE(KSArray::allMatched(numbers, none));
    EXPECT_TRUE(KSArray::allMatched(Ints{}, [](int) { return false; }));
    EXPECT_FALSE(KSArray::firstObjectMatched(numbers, none));
    EXPECT_EQ(KSArray::firstIndexMatched(numbers, none), uint64_t(KSNotFound));
    EXPECT_EQ(KSArray::countOfObjectsMatched(numbers, none), 0u);
    EXPECT_TRUE(KSArray::objectsMatched(numbers, none).empty());
    EXPECT_FALSE(KSArray::containsObjectMatched(numbers, none));
    // Searches for the last match: 1 and 2 both qualify, and 2 stands later.
    EXPECT_EQ(KSArray::lastObjectMatched(numbers, [](int n) { return n < 3; }), 2);

    // Null and empty count as the same array of strings, so callers need not tell the two apart.
    EXPECT_TRUE(KSArray::stringArrayIsEqualToStringArray(nullptr, nullptr));
    Strings empty, one{"a"}, other{"a"}, different{"b"};
    EXPECT_TRUE(KSArray::stringArrayIsEqualToStringArray(nullptr, &empty));
    EXPECT_FALSE(KSArray::stringArrayIsEqualToStringArray(nullptr, &one));
    EXPECT_TRUE(KSArray::stringArrayIsEqualToStringArray(&one, &other));
    EXPECT_FALSE(KSArray::stringArrayIsEqualToStringArray(&one, &different));
}

TEST(KSArrayExtension, ClassFilters) {
    // Plain items and subclass items alternate, which puts the subclass at indexes 1 and 3 with
    // the ids 2 and 4.
    std::vector<ItemRef> items{item(1, "i1"), category(2, "c2"), item(3, "i3"), category(4, "c4")};
    EXPECT_EQ(KSArray::countOfObjectsOfClass<Category>(items), 2u);
    EXPECT_TRUE(KSArray::anyIsKindOfClass<Category>(items));
    EXPECT_FALSE(KSArray::allAreKindOfClass<Category>(items));
    // An instance of the subclass counts as one of the base class, so all four pass.
    EXPECT_TRUE(KSArray::allAreKindOfClass<Item>(items));
    EXPECT_TRUE(KSArray::allAreKindOfClass<Category>(std::vector<ItemRef>{}));
    // The result already has the subclass type, so the caller needs no cast.
    std::shared_ptr<Category> first = KSArray::firstObjectOfClass<Category>(items);
    EXPECT_EQ(first->name, "c2");
    auto big = [](const std::shared_ptr<Category>& c) { return c->id > 2; };
    // The class test comes before the predicate: i3 also has an id above 2 but is not of the
    // class, so the first hit is c4.
    EXPECT_EQ(KSArray::firstObjectOfClassMatched<Category>(items, big)->name, "c4");
    EXPECT_EQ(KSArray::firstIndexOfClass<Category>(items), 1u);
    EXPECT_EQ(KSArray::indexSetOfClass<Category>(items), (IndexSet{1, 3}));
    EXPECT_EQ(KSArray::objectsOfClass<Category>(items).size(), 2u);
    EXPECT_EQ(KSArray::objectsOfClassMatched<Category>(items, big).size(), 1u);
    EXPECT_FALSE(KSArray::containsObjectOfClass<Plain>(items));
    auto names = KSArray::arrayCreatedByObjectsOfClassBlock<Category>(
        items, [](const std::shared_ptr<Category>& c) { return c->name; });
    EXPECT_EQ(*names, (Strings{"c2", "c4"}));

    // For boxed values the class is the kind of value held, so the two strings are counted and the
    // array is found at index 2.
    std::vector<platform::Value> mixed{platform::Value("s"), platform::Value(1),
                                       platform::Value(platform::Array{}), platform::Value("t")};
    EXPECT_EQ(KSArray::countOfObjectsOfClass<std::string>(mixed), 2u);
    EXPECT_EQ(KSArray::firstIndexOfClass<platform::Array>(mixed), 2u);

    std::vector<ItemRef> editable = items;
    KSMutableArray::removeObjectsOfClass<Category>(editable);
    EXPECT_EQ(namesOf(editable), (Strings{"i1", "i3"}));
    // The first removal emptied the copy of its subclass items, so it is filled again. The second
    // call takes out c2 alone and c4 stays.
    editable = items;
    KSMutableArray::removeFirstObjectOfClass<Category>(editable);
    EXPECT_EQ(namesOf(editable), (Strings{"i1", "i3", "c4"}));
}

TEST(KSArrayExtension, ComparableReplacementMatchesById) {
    std::vector<std::shared_ptr<Item>> items{item(1, "one"), item(2, "two")};
    EXPECT_EQ(
        KSArray::firstComparableObjectReplacementEqualToObject(items, platform::Value(2))->name,
        "two");
    EXPECT_EQ(
        KSArray::firstIndexOfComparableObjectReplacementEqualToObject(items, platform::Value(9)),
        uint64_t(KSNotFound));
    // A null value matches no item, as each of them has an id.
    EXPECT_FALSE(
        KSArray::containsComparableObjectReplacementEqualToObject(items, platform::Value()));
    // The id is stored as 64 bits and the sought value as 8; numbers match by value, whatever
    // their width.
    EXPECT_TRUE(KSArray::containsComparableObjectReplacementEqualToObject(
        items, platform::Value(uint8_t(1))));
    // Objects that do not adopt the protocol never match.
    std::vector<std::shared_ptr<Plain>> plains{std::make_shared<Plain>()};
    EXPECT_FALSE(
        KSArray::containsComparableObjectReplacementEqualToObject(plains, platform::Value(1)));
    // The getter gives null for such an object instead of failing, so it can be used on arrays of
    // any element type.
    EXPECT_TRUE(KSComparableReplacementGetter(plains[0]).isNull());

    auto byId = KSGetterValueComparatorBlock(KSComparableReplacementGetter, false);
    // Item 2 is replaced where it stands in both rounds; the flag decides only whether the
    // unmatched item 3 is added at the end.
    for (bool append : {true, false}) {
        std::vector<ItemRef> a{item(1, "item 1"), item(2, "item 2")};
        KSMutableArray::replaceObjectsByArrayAppendIfNotExistUsingComparator(
            a, {item(2, "item 2'"), item(3, "item 3")}, append, byId);
        EXPECT_EQ(namesOf(a), append ? (Strings{"item 1", "item 2'", "item 3"})
                                     : (Strings{"item 1", "item 2'"}));
    }
    std::vector<ItemRef> original{item(1, "item 1")};
    auto merged = KSArray::arrayReplacedObjectsByArrayAppendIfNotExistUsingComparator(
        original, {item(1, "item 1'"), item(4, "item 4"), item(4, "item 4'")}, true, byId);
    EXPECT_EQ(namesOf(merged), (Strings{"item 1'", "item 4'"})); // 4' matched the appended 4
    // The copying variant leaves its source untouched, unlike the in-place one above.
    EXPECT_EQ(namesOf(original), (Strings{"item 1"}));

    std::vector<ItemRef> base{item(1, "x")};
    auto replaced = KSArray::arrayByRemoveObjectAtIndex(base, 0);
    EXPECT_TRUE(replaced.empty());
    std::vector<ItemRef> b{item(1, "a"), item(2, "b")};
    // Removes by id although the caller holds no item object, just the value 2.
    KSMutableArray::removeFirstComparableObjectReplacementEqualToObject(b, platform::Value(2));
    EXPECT_EQ(namesOf(b), (Strings{"a"}));
}

TEST(KSValueComparator, OrdersGetterValuesBothWays) {
    std::vector<platform::Value> values{platform::Value(), platform::Value("b"),
                                        platform::Value("a10"), platform::Value("a9")};
    // The values serve as their own sort keys, so the order seen is purely that of the comparator.
    auto getter = [](const platform::Value& v) { return v; };
    auto sorted = [&](bool descending) {
        auto cmp = KSGetterValueComparatorBlock(getter, descending);
        std::vector<platform::Value> v = values;
        // A sort predicate must be true only for strictly less, hence the test below zero; passing
        // the comparator itself would treat 1 and -1 alike as true.
        std::stable_sort(
            v.begin(), v.end(),
            [&](const platform::Value& x, const platform::Value& y) { return cmp(x, y) < 0; });
        Strings out;
        for (const auto& x : v)
            out.push_back(x.isNull() ? "none" : x.string());
        return out;
    };
    // Digits inside strings compare as numbers: a9 precedes a10, where a comparison character by
    // character would put a10 first. Null sorts after everything, and descending reverses the
    // complete order, which moves null to the front.
    EXPECT_EQ(sorted(false), (Strings{"a9", "a10", "b", "none"}));
    EXPECT_EQ(sorted(true), (Strings{"none", "b", "a10", "a9"}));

    auto cmp = KSGetterValueComparatorBlock(getter, false);
    EXPECT_EQ(cmp(platform::Value(2), platform::Value(10.5)), -1); // numbers by value
    // An unsigned value against a negative one: converting -3 to unsigned would make it huge and
    // turn the result round.
    EXPECT_EQ(cmp(platform::Value(uint64_t(10)), platform::Value(-3)), 1);
    EXPECT_EQ(cmp(platform::Value(7), platform::Value(uint8_t(7))), 0);
    EXPECT_EQ(cmp(platform::Value(1), platform::Value("1")), 0); // different kinds: the same
    // Arrays have no order here, so the comparator reports these two as the same.
    EXPECT_EQ(cmp(platform::Value(platform::Array{}), platform::Value(platform::Array{})), 0);
    EXPECT_EQ(cmp(platform::Value(platform::Date{5}), platform::Value(platform::Date{3})), 1);
    std::function<platform::Value(const platform::Value&)> none;
    // Without a getter there is nothing to compare, and even a number against null gives 0.
    EXPECT_EQ(KSGetterValueComparatorBlock(none, true)(platform::Value(1), platform::Value()), 0);
}

TEST(KSArrayExtension, ContainmentAndStrings) {
    Strings words{"Apple", "pear", "Fig"};
    EXPECT_TRUE(KSArray::containsString(words, "pear"));
    EXPECT_FALSE(KSArray::containsString(words, "apple"));
    EXPECT_TRUE(KSArray::containsCaseInsensitiveString(words, "apple"));
    // Every sought string has to be present, as the kiwi case below shows; an empty list of sought
    // strings is therefore contained.
    EXPECT_TRUE(KSArray::containsCaseInsensitiveStrings(words, Strings{"APPLE", "fig"}));
    EXPECT_FALSE(KSArray::containsStrings(words, Strings{"Apple", "kiwi"}));
    EXPECT_TRUE(KSArray::containsStrings(words, Strings{}));
    // Elements that are not strings are passed over, so a mixed array can be searched directly.
    EXPECT_TRUE(KSArray::containsString(
        std::vector<platform::Value>{platform::Value(1), platform::Value("pear")}, "pear"));

    Ints n{1, 2, 3};
    EXPECT_TRUE(KSArray::containsAtLeastOneInArray(n, Ints{9, 3}));
    // With nothing to look for, at least one is false while all, on the next line, is true.
    EXPECT_FALSE(KSArray::containsAtLeastOneInArray(n, Ints{}));
    EXPECT_TRUE(KSArray::containsAllObjectsInArray(n, Ints{}));
    EXPECT_FALSE(KSArray::containsAllObjectsInArray(n, Ints{1, 4}));
    EXPECT_TRUE(KSMutableArray::containsArray(n, Ints{3, 1}));
    // The result follows the order of the first array, 1 then 3, not that of the second; the 7 has
    // no counterpart and is left out.
    EXPECT_EQ(KSArray::objectsContainedInArray(n, Ints{3, 1, 7}), (Ints{1, 3}));
    // Each sought object gives its first index only: 5 is also at index 2, but the set holds just
    // 0, and the missing 9 adds nothing.
    EXPECT_EQ(KSArray::indexesOfObjects(Ints{5, 6, 5}, Ints{5, 9}), (IndexSet{0}));
    EXPECT_EQ(KSArray::indexSetNotContainedInArray(n, Ints{2}), (IndexSet{0, 2}));
    EXPECT_EQ(KSArray::indexesOfObjectsContainedInArrayUsingComparator(n, Ints{3, 1}, intCompare),
              (IndexSet{0, 2}));
    EXPECT_EQ(
        KSArray::indexesOfObjectsNotContainedInArrayUsingComparator(n, Ints{3, 1}, intCompare),
        (IndexSet{1}));
    EXPECT_TRUE(KSArray::containsObjectUsingComparator(n, 2, intCompare));
    EXPECT_EQ(KSArray::firstObjectSameToObjectUsingComparator(n, 2, intCompare), 2);
}

TEST(KSArrayExtension, EnumerationWithError) {
    int calls = 0;
    // The block would return false, but with no elements it is not called, so the walk counts as
    // successful. The null error pointer is accepted here.
    EXPECT_TRUE(KSArray::enumerateObjectsUsingBlock(
        Ints{}, [&](int, uint64_t, bool*, KSError*) { return ++calls, false; }, nullptr));
    EXPECT_EQ(calls, 0);
    KSError error;
    std::vector<uint64_t> indexes;
    // Returning false ends the walk and becomes the overall result: indexes 0 and 1 are visited,
    // the 9 is not, and the error set by the block reaches the caller.
    EXPECT_FALSE(KSArray::enumerateObjectsUsingBlock(
        Ints{7, 8, 9},
        [&](int n, uint64_t i, bool*, KSError* e) {
            indexes.push_back(i);
            if (n == 8)
                *e = KSError("walk", 8);
            return n != 8;
        },
        &error));
    EXPECT_EQ(indexes, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(error.code(), 8);
}

TEST(KSMutableArrayExtension, EditsInPlace) {
    Strings a{"a", "b", "a", "c", "b"};
    KSMutableArray::makeUnique(a);
    EXPECT_EQ(a, (Strings{"a", "b", "c"}));
    Strings runs{"a", "a", "b", "a", "a"};
    // Only neighbours are collapsed, so the later run of a survives as a single element, unlike
    // with makeUnique.
    KSMutableArray::makeUniqueForOneNextToAnotherOne(runs);
    EXPECT_EQ(runs, (Strings{"a", "b", "a"}));

    Strings abcd{"a", "b", "c", "d"};
    Strings t = abcd;
    // Location 0 has nothing in front of it, so the array stays as it is.
    KSMutableArray::removeObjectsToLocation(t, 0);
    KSMutableArray::removeObjectsToLocation(t, 5); // above the count: nothing
    EXPECT_EQ(t, abcd);
    // Removes what stands before the location and keeps the element at it.
    KSMutableArray::removeObjectsToLocation(t, 1);
    EXPECT_EQ(t, (Strings{"b", "c", "d"}));
    t = abcd;
    // The number says how many stay, not how many go.
    KSMutableArray::removeObjectsToRemainLastOfCount(t, 2);
    EXPECT_EQ(t, (Strings{"c", "d"}));
    t = abcd;
    // Takes the element at the location as well as those after it; a location past the end, as in
    // the next call, changes nothing.
    KSMutableArray::removeObjectsFromLocation(t, 3);
    KSMutableArray::removeObjectsFromLocation(t, 9);
    EXPECT_EQ(t, (Strings{"a", "b", "c"}));

    t = abcd;
    // The target index is the position in the finished array: a leaves index 0 and ends up at
    // index 2, behind b and c.
    KSMutableArray::moveObjectAtIndexToIndex(t, 0, 2);
    EXPECT_EQ(t, (Strings{"b", "c", "a", "d"}));
    KSMutableArray::moveObjectToFirstAtIndex(t, 3);
    EXPECT_EQ(t, (Strings{"d", "b", "c", "a"}));
    KSMutableArray::moveObjectToLastAtIndex(t, 0);
    EXPECT_EQ(t, (Strings{"b", "c", "a", "d"}));
    // The array has four elements, so the last valid target is 3.
    EXPECT_THROW(KSMutableArray::moveObjectAtIndexToIndex(t, 0, 4), KSException);

    Strings grow{"a"};
    KSMutableArray::addObjectIfNotExist(grow, std::string("a"));
    // The second b is compared with the array as already extended by the first, so it is not added
    // again.
    KSMutableArray::addNotExistObjectsFromArray(grow, Strings{"b", "b", "a"});
    EXPECT_EQ(grow, (Strings{"a", "b"}));
    // B counts as the b already present, whose spelling is kept; only c is new.
    KSMutableArray::addNotExistObjectsFromArrayUsingComparator(
        grow, Strings{"B", "c"}, [](const std::string& x, const std::string& y) {
            return KSString::caseInsensitiveCompare(x, y);
        });
    EXPECT_EQ(grow, (Strings{"a", "b", "c"}));

    IndexSet inserted;
    // Inserting after index 0 puts the new elements at 1 and 2, in their given order, and those
    // positions are reported back.
    KSMutableArray::insertObjectsAfterIndexInsertedIndexesTo(grow, Strings{"x", "y"}, 0, &inserted);
    EXPECT_EQ(grow, (Strings{"a", "x", "y", "b", "c"}));
    EXPECT_EQ(inserted, (IndexSet{1, 2}));

    Ints numbers{1, 2, 3, 4, 5};
    KSMutableArray::removeObjectsMatched(numbers, [](int n) { return n % 2 == 0; });
    EXPECT_EQ(numbers, (Ints{1, 3, 5}));
    // Both 3 and 5 match, and only the earlier one is removed.
    KSMutableArray::removeFirstObjectMatched(numbers, [](int n) { return n > 1; });
    EXPECT_EQ(numbers, (Ints{1, 5}));
    KSMutableArray::addObjectForTimes(numbers, 7, 2);
    EXPECT_EQ(numbers, (Ints{1, 5, 7, 7}));
    std::vector<platform::Value> boxed;
    KSMutableArray::addInt(boxed, 42);
    EXPECT_EQ(boxed[0], platform::Value(42));
    // Both ends are included, so 1 to 2 gives two elements; a start after the end gives an empty
    // array rather than an exception.
    EXPECT_EQ(KSMutableArray::initWithArrayFromIndexToIndex(abcd, 1, 2), (Strings{"b", "c"}));
    EXPECT_TRUE(KSMutableArray::initWithArrayFromIndexToIndex(abcd, 2, 1).empty());
}

TEST(KSFullCompareArray, DropsDuplicatesAsItGoes) {
    // Lets each target remove the later objects equal to it and records the targets that were
    // reached, so the result holds each value once.
    auto keepOnePerValue = [](const std::vector<std::string>& objects) {
        auto group = KSFullCompareArray<std::string>::initWithArray(objects);
        Strings targets;
        group->startCompareWithTargetInitBlockTargetCompareBlockTargetCompareEndBlock(
            [&](const std::string& t) { targets.push_back(t); },
            [](const std::string& t, const std::string& o, bool*, bool* remove) {
                *remove = t == o;
            },
            nullptr);
        // Each object that survives becomes a target exactly once, so the two counts must agree.
        EXPECT_EQ(group->validCount(), targets.size());
        return targets;
    };
    EXPECT_EQ(keepOnePerValue({"a", "b", "c", "d"}), (Strings{"a", "b", "c", "d"}));
    EXPECT_EQ(keepOnePerValue({"a", "a", "b", "a"}), (Strings{"a", "b"}));
    EXPECT_EQ(keepOnePerValue({"x", "y", "x", "y", "y"}), (Strings{"x", "y"}));

    // b was moved into position 1: the second comparison of target a sees
    // the last object, then b.
    auto group = KSFullCompareArray<std::string>::initWithArray({"a", "a1", "b", "a2"});
    Strings compared;
    group->startCompareWithTargetInitBlockTargetCompareBlockTargetCompareEndBlock(
        nullptr,
        [&](const std::string& t, const std::string& o, bool*, bool* remove) {
            compared.push_back(t + ":" + o);
            *remove = o[0] == 'a';
        },
        nullptr);
    // After a removal the last remaining object is compared next: a1 goes and a2 follows, a2 goes
    // and b follows. Callers therefore cannot rely on the original order once something is
    // removed.
    EXPECT_EQ(compared, (Strings{"a:a1", "a:a2", "a:b"}));

    // A single object has no partner to compare with, so no group is created for fewer than two.
    EXPECT_FALSE(KSFullCompareArray<std::string>::initWithArray({"one"}));
    EXPECT_FALSE(KSFullCompareArray<std::string>::initWithArray({}));
    EXPECT_EQ(KSFullCompareArray<int>::initWithSet(std::set<int>{3, 1})->count(), 2u);
}

TEST(KSFullCompareArray, StopEndsOnlyTheCurrentTarget) {
    auto group = KSFullCompareArray<int>::initWithArray({1, 2, 3});
    std::vector<std::string> calls;
    group->startCompareWithTargetInitBlockTargetCompareBlockTargetCompareEndBlock(
        [&](int t) { calls.push_back("init" + std::to_string(t)); },
        [&](int t, int o, bool* stop, bool*) {
            calls.push_back(std::to_string(t) + "~" + std::to_string(o));
            *stop = t == 1;
        },
        [&](int t) { calls.push_back("end" + std::to_string(t)); });
    // Target 1 stops after meeting 2 and so does not meet 3, yet 2 is still compared with 3. The
    // last target has no partner left, but its init and end blocks run all the same.
    EXPECT_EQ(calls, (Strings{"init1", "1~2", "end1", "init2", "2~3", "end2", "init3", "end3"}));

    // A second run starts again from the whole group.
    int comparisons = 0;
    for (int run = 0; run < 2; ++run)
        group->startCompareWithTargetInitBlockTargetCompareBlockTargetCompareEndBlock(
            nullptr, [&](int, int, bool*, bool* remove) { ++comparisons, *remove = true; },
            nullptr);
    EXPECT_EQ(comparisons, 4); // 2 per run: target 1 drops 2 and 3
    // The count reflects the latest run, in which target 1 was the sole object left.
    EXPECT_EQ(group->validCount(), 1u);
}
