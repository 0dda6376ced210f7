/*
 * Exercises an insertion-ordered dictionary and its hashed, unordered sibling through their public
 * calls: lookup by key, position and value, edits, enumeration, copies, and sorted or partial
 * derivations. Small string dictionaries built by make and flattened by keysOf carry many of the
 * checks, so an expected order reads as a plain list of keys. Cost is measured by counting key
 * comparisons in a shared static counter, which has to be zeroed before a measured phase.
 * Compile-time assertions settle which key types are accepted before a test runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/collections/KSMutableDictionary.h"
#include "foundation/collections/KSOrderedDictionary.h"
#include "foundation/runtime/KSException.h"
#include "platform/KSError.h"
#include "platform/Value.h"

namespace {

using Dict = KSMutableOrderedDictionary<std::string, int>;
using BaseDict = KSOrderedDictionary<std::string, int>;
using ValueDict = KSOrderedDictionary<std::string, platform::Value>;
using KeyEnumerator = KSOrderedDictionaryKeyEnumerator<std::string, int>;
using HashDict = KSMutableDictionary<std::string, int>;
using Strings = std::vector<std::string>;

// Entries go in through setObjectForKey, so a repeated key keeps its first place and takes its
// last value: {a,1}, {b,2}, {a,3} gives a=3, b=2.
Dict make(std::initializer_list<std::pair<std::string, int>> entries) {
    Dict d;
    for (const auto& [k, v] : entries)
        d.setObjectForKey(v, k);
    return d;
}

// Takes the base type by reference, so mutable and read-only dictionaries can both be passed.
Strings keysOf(const KSOrderedDictionary<std::string, int>& d) {
    return d.allKeys();
}

// Orders numeric text by value: "10" comes after "9", and "03" ties with "3" although the strings
// differ. std::stoi throws on text that does not start with a number, so keys compared this way
// must be numeric.
int numericCompare(const std::string& a, const std::string& b) {
    int x = std::stoi(a);
    int y = std::stoi(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// A key object whose equality and hash are its text, so distinct objects can
// be equal.
struct Key {
    std::string text;
    bool isEqual(const Key& o) const { return text == o.text; }
    // Has to follow isEqual: equal texts must give equal hashes, or a hashed lookup would miss an
    // equal key held by another object.
    uint64_t hash() const { return std::hash<std::string>{}(text); }
    std::string description() const { return text; }
};
using KeyRef = std::shared_ptr<Key>;
// Makes a new object on each call, so key("a") twice gives pointers that differ by address and are
// equal by text.
KeyRef key(const std::string& text) {
    return std::make_shared<Key>(Key{text});
}

// A key that counts how often it is compared, so a test can tell a hashed
// lookup from a walk without timing anything. `spread` narrows the hash, so
// many keys share one.
struct CountedKey {
    int64_t number = 0;
    // Divisor of the hash, so it must not be zero. With 3 the only hashes are 0, 1 and 2, and 40
    // consecutive keys fall 13 or 14 to a hash.
    uint64_t spread = UINT64_MAX;
    // One counter for all instances. Nothing in the type resets it, so a test sets it to zero
    // right before the calls it measures.
    static inline int64_t comparisons = 0;
    bool isEqual(const CountedKey& o) const {
        ++comparisons;
        return number == o.number;
    }
    // Equality ignores spread but the hash uses it, so keys meant for one dictionary need the same
    // spread: number 4 hashes to 1 under spread 3 and to 4 under the default, yet the two compare
    // equal. The cast turns a negative number into a large unsigned one before the division.
    uint64_t hash() const { return uint64_t(number) % spread; }
    std::string description() const { return std::to_string(number); }
};
using CountedDict = KSMutableOrderedDictionary<CountedKey, int64_t>;

// Every entry is found by its key, at its position, and an absent key is not.
void expectEntriesReachable(const KSOrderedDictionary<CountedKey, int64_t>& d, uint64_t spread) {
    // Gathered into one flag, so a broken dictionary reports one failure instead of one for each
    // entry. The && also stops further lookups after the first miss.
    bool reachable = true;
    for (uint64_t i = 0; i < d.count(); ++i) {
        const auto& pair = d.objectAtIndexedSubscript(i);
        // indexOfKey must give back the very position the pair was read from. This catches an
        // index left stale by an insert, a removal or a move, even when the value is still found.
        reachable = reachable && d.containsKey(pair->key()) &&
                    d.objectForKey(pair->key()) == pair->value() && d.indexOfKey(pair->key()) == i;
    }
    EXPECT_TRUE(reachable);
    // The absent key carries the caller's spread so that it can collide: under spread 3 it hashes
    // to 1, as keys 4 and 7 do, and only isEqual can then tell that it is missing.
    EXPECT_FALSE(d.containsKey(CountedKey{-12345, spread}));
}

// Keys without a hash that agrees with their equality are refused when the
// dictionary type is named.
template <typename K>
concept OrderedDictionaryKey = requires {
    typename KSMutableOrderedDictionary<K, int>;
};
// Has equality but no hash, so it is refused both by itself and behind a shared_ptr.
struct EqualOnlyKey {
    int v = 0;
    bool isEqual(const EqualOnlyKey& o) const { return v == o.v; }
};
// A usable operator== does not make up for the missing hash, and wrapping the type in
// std::optional does not change that.
struct OperatorOnlyKey {
    int v = 0;
    bool operator==(const OperatorOnlyKey&) const = default;
};
// Defines neither isEqual nor hash, so two pointers to it can only be told apart by address.
struct Opaque {};
// A refused key makes the requires-expression false, so it shows up as an assertion result rather
// than a build error. This depends on the refusal being a constraint on the template: a
// static_assert inside the class body would not be seen by merely naming the type.
static_assert(OrderedDictionaryKey<std::string>);
static_assert(OrderedDictionaryKey<platform::Value>);
static_assert(OrderedDictionaryKey<int64_t>);
static_assert(OrderedDictionaryKey<KeyRef>);
static_assert(OrderedDictionaryKey<CountedKey>);
static_assert(OrderedDictionaryKey<std::shared_ptr<Opaque>>); // keyed by identity
static_assert(!OrderedDictionaryKey<EqualOnlyKey>);
// A pointer to a type with its own isEqual does not fall back to identity the way Opaque does. Its
// equality goes by content, and without a hash nothing could agree with it.
static_assert(!OrderedDictionaryKey<std::shared_ptr<EqualOnlyKey>>);
static_assert(!OrderedDictionaryKey<OperatorOnlyKey>);
static_assert(!OrderedDictionaryKey<std::optional<OperatorOnlyKey>>);
// One std::function cannot be compared with another at all, and std::vector<int> has == but no
// std::hash.
static_assert(!OrderedDictionaryKey<std::function<void()>>);
static_assert(!OrderedDictionaryKey<std::vector<int>>);

// Large runs by hand: TERVIO_STRESS_SCALE=10 makes them ten times bigger.
int64_t stressScaled(int64_t n) {
    // An unset variable leaves n as it is. Text that is not a number makes atoll return 0, which
    // the max raises to 1, so the scale can enlarge a run but not shrink it. With 10, 20000
    // becomes 200000.
    const char* scale = std::getenv("TERVIO_STRESS_SCALE");
    return scale ? n * std::max<int64_t>(1, std::atoll(scale)) : n;
}

} // namespace

// A pair's equality and hash come from its key alone, so <a, 1> equals <a, 9>, and the pair hashes
// as "a" itself does.
TEST(KSPair, KeyRulesAndTexts) {
    auto p = KSPair<std::string, int>::pairOfKeyValue("a", 1);
    EXPECT_EQ(p->description(), "<a, 1>");
    EXPECT_TRUE(p->isEqualToKey("a"));
    EXPECT_TRUE(p->isEqual(KSPair<std::string, int>("a", 9)));
    EXPECT_EQ(p->hash(), KSObjectHash(std::string("a")));
    EXPECT_EQ(p->debugDescription(),
              KSFormat("{\n\t key :a, \n\t value: 1\n\t hash: %lu\n} ", p->hash()));
    // Clearing the value keeps the pair and its key; only the text changes, showing (null) where
    // the value stood.
    p->setValue(std::nullopt);
    EXPECT_EQ(p->description(), "<a, (null)>");

    // Caught by hand because EXPECT_THROW would check only the type, not the name and reason.
    // Without ADD_FAILURE, a constructor that did not raise would pass unnoticed.
    try {
        KSPair<KeyRef, int> nilKey(nullptr, 1);
        ADD_FAILURE() << "a nil key must raise";
    } catch (const KSException& e) {
        EXPECT_EQ(e.name(), "KSInvalidParameterException");
        EXPECT_EQ(e.reason(), "KSPair Do not allow Nil key.");
    }
}

TEST(KSOrderedDictionary, IterationYieldsEntriesInInsertionOrder) {
    Dict d = make({{"b", 2}, {"a", 1}, {"c", 3}});
    Strings seen;
    for (const auto& pair : d)
        seen.push_back(pair->key() + "=" + std::to_string(*pair->value()));
    EXPECT_EQ(seen, (Strings{"b=2", "a=1", "c=3"}));
    EXPECT_EQ(d.objectAtIndexedSubscript(1)->key(), "a");
    // The result can be empty, and an empty result is unequal to any number, so a lost key fails
    // here instead of reading as 0.
    EXPECT_EQ(d.objectForKey("a"), 1);
    EXPECT_EQ(d.keyAtIndex(2), "c");
    EXPECT_EQ(d.valueAtIndex(0), 2);
    EXPECT_EQ(d.firstKeyAndValue()->key(), "b");
    EXPECT_EQ(d.lastKeyAndValue()->key(), "c");
    EXPECT_EQ(d.indexOfKey("c"), 2u);
    // An absent key is answered with KSNotFound and does not raise. The cast matches the unsigned
    // index type.
    EXPECT_EQ(d.indexOfKey("z"), uint64_t(KSNotFound));
    EXPECT_EQ(d.description(), "{(\n    <b, 2>,\n    <a, 1>,\n    <c, 3>\n)}");
    EXPECT_EQ(Dict().description(), "{(\n)}");
    EXPECT_FALSE(Dict().firstKeyAndValue());

    // Setting an existing key keeps its place; a new key is appended.
    d.setObjectForKey(20, "b");
    d.setObjectForKey(4, "d");
    EXPECT_EQ(keysOf(d), (Strings{"b", "a", "c", "d"}));
    EXPECT_EQ(d.allValues(), (std::vector<int>{20, 1, 3, 4}));

    // Valid positions run from 0 to count - 1. The dictionary holds four entries by now, so 4 is
    // the first position that raises.
    EXPECT_THROW(d.objectAtIndexedSubscript(4), KSException);
}

// The third pair repeats "a" and is dropped whole, so a stays 1 at position 0. Setting the same
// pairs one after another would leave a=3, and so does the array builder of KSMutableDictionary.
TEST(KSOrderedDictionary, FirstKeyWinsWhenBuiltFromArrays) {
    auto d =
        KSOrderedDictionary<std::string, int>::initWithObjectsForKeys({1, 2, 3}, {"a", "b", "a"});
    ASSERT_TRUE(d);
    EXPECT_EQ(keysOf(*d), (Strings{"a", "b"}));
    EXPECT_EQ(d->objectForKey("a"), 1);
    EXPECT_EQ(d->objectForKey("b"), 2);
    // Two keys with one object give no dictionary at all, not a partial one. The inner parentheses
    // keep the comma between the template arguments from splitting the macro's arguments.
    EXPECT_FALSE((KSOrderedDictionary<std::string, int>::initWithObjectsForKeys({1}, {"a", "b"})));

    // Each array element supplies one key with its value, and the array order becomes the entry
    // order.
    auto m = KSMutableOrderedDictionary<std::string, platform::Value>::initWithKeyValueArrays(
        std::vector<platform::Dictionary>{{{"x", platform::Value(1)}},
                                          {{"y", platform::Value("s")}}});
    EXPECT_EQ(m->allKeys(), (Strings{"x", "y"}));
    EXPECT_EQ(*m->objectForKey("y"), platform::Value("s"));
    // An element without an entry has no key to take, and the builder raises instead of passing
    // over it.
    EXPECT_THROW(ValueDict::initWithKeyValueArrays(std::vector<platform::Dictionary>{{}}),
                 KSException);
}

// A copy has its own list of entries but points to the same pair objects. A value set through one
// is therefore seen through the other, while adding or removing changes one list only.
TEST(KSOrderedDictionary, CopiesShareTheirEntries) {
    auto d = KSMutableOrderedDictionary<std::string, int>::dictionary();
    d->setObjectForKey(1, "k");
    d->setObjectForKey(2, "other");
    auto copy = KSMutableOrderedDictionary<std::string, int>::dictionaryWithDictionary(d.get());

    copy->setObjectForKey(42, "k"); // the shared entry changes for both
    EXPECT_EQ(d->objectForKey("k"), 42);
    copy->removeObjectForKey("k"); // removal touches only the copy
    EXPECT_EQ(d->objectForKey("k"), 42);
    EXPECT_EQ(d->count(), 2u);
    copy->setObjectForKey(7, "new"); // so does adding
    EXPECT_FALSE(d->containsKey("new"));

    // The derived dictionaries share entries too.
    auto sorted = d->sortedDictionaryUsingComparator(
        [](const auto& a, const auto& b) { return a->key() < b->key() ? -1 : 1; });
    EXPECT_EQ(sorted->allKeys(), (Strings{"k", "other"}));
    // Position 7 lies past the two entries and is ignored, so only position 1 is taken.
    // removeKeyAtIndexes is stricter and raises on such a position.
    auto part = d->dictionaryAtIndexes({1, 7});
    EXPECT_EQ(part->allKeys(), (Strings{"other"}));
    // Set after both derivations were made, so the 3 read back through them proves that they hold
    // the entry and not a value taken at that time.
    d->setObjectForKey(3, "other");
    EXPECT_EQ(sorted->objectForKey("other"), 3);
    EXPECT_EQ(part->objectForKey("other"), 3);

    // A null source is accepted and gives an empty dictionary, not a null result.
    EXPECT_TRUE(BaseDict::dictionaryWithDictionary(nullptr)->empty());
    // The C++ copy shares pairs just as dictionaryWithDictionary does, so copying by value does
    // not shield the original from later value changes.
    Dict plainCopy = *d;
    plainCopy.setObjectForKey(5, "k");
    EXPECT_EQ(d->objectForKey("k"), 5);
}

// Positional inserts and replacements silently do nothing when the position is out of range or a
// key would appear twice. Removals raise on a bad position instead.
TEST(KSOrderedDictionary, PositionalEdits) {
    Dict d = make({{"a", 1}, {"b", 2}});
    d.insertKeyAndObjectAtIndex("x", 9, 2); // at the count: nothing
    d.setKeyAndObjectAtIndex("x", 9, 2);
    EXPECT_EQ(keysOf(d), (Strings{"a", "b"}));

    d.insertKeyAndObjectAtIndex("x", 9, 1);
    EXPECT_EQ(keysOf(d), (Strings{"a", "x", "b"}));
    d.insertKeyAndObjectAtIndex("b", 5, 0); // present elsewhere: nothing
    EXPECT_EQ(keysOf(d), (Strings{"a", "x", "b"}));

    d.setKeyAndObjectAtIndex("y", 8, 1); // a key changes in place
    EXPECT_EQ(keysOf(d), (Strings{"a", "y", "b"}));
    d.setKeyAndObjectAtIndex("a", 0, 2); // would duplicate "a": nothing
    EXPECT_EQ(keysOf(d), (Strings{"a", "y", "b"}));

    // Nil keys are ignored by the positional edits; they never raise.
    using Key = std::shared_ptr<std::string>;
    // Key is the local alias here and hides the struct of the same name, so Key() is a null
    // pointer.
    KSMutableOrderedDictionary<Key, int> objects;
    objects.setObjectForKey(1, std::make_shared<std::string>("a"));
    EXPECT_NO_THROW(objects.insertKeyAndObjectAtIndex(Key(), 2, 0));
    EXPECT_NO_THROW(objects.setKeyAndObjectAtIndex(Key(), 2, 0));
    ASSERT_EQ(objects.count(), 1u);
    EXPECT_EQ(*objects.keyAtIndex(0), "a");

    // The target is the position in the list after the key has been taken out: removing "a" from
    // a, y, b leaves y, b, and position 2 is then the end.
    d.moveKeyAtIndexToIndex(0, 2);
    EXPECT_EQ(keysOf(d), (Strings{"y", "b", "a"}));
    d.removeKeyAtIndex(1);
    EXPECT_EQ(keysOf(d), (Strings{"y", "a"}));
    d.setObjectForKey(3, "c");
    // Both positions refer to the list as it stands before the call: y, a, c loses y and c.
    // Removing from the front one at a time would shift c to 1 and leave nothing at 2.
    d.removeKeyAtIndexes({0, 2});
    EXPECT_EQ(keysOf(d), (Strings{"a"}));
    EXPECT_THROW(d.removeKeyAtIndex(1), KSException);
    // Position 0 is valid and 5 is not. The keys checked next show that the valid one was not
    // removed either, so positions must be checked before the first removal.
    EXPECT_THROW(d.removeKeyAtIndexes({0, 5}), KSException);
    EXPECT_EQ(keysOf(d), (Strings{"a"}));
    d.removeAllObjects();
    EXPECT_TRUE(d.empty());
}

TEST(KSOrderedDictionary, InsertBeforeTheFirstGreaterKey) {
    Dict d = make({{"1", 1}, {"3", 3}, {"5", 5}});
    // 4 stops at "5", the first greater key, and lands before it. 9 finds no greater key and is
    // appended. "3" is already present, so nothing moves and the 30 is dropped.
    d.insertKeyAndObjectBeforeFirstGreaterKeyUsingComparator("4", 4, numericCompare);
    d.insertKeyAndObjectBeforeFirstGreaterKeyUsingComparator("9", 9, numericCompare);
    d.insertKeyAndObjectBeforeFirstGreaterKeyUsingComparator("3", 30, numericCompare);
    EXPECT_EQ(keysOf(d), (Strings{"1", "3", "4", "5", "9"}));
    EXPECT_EQ(d.objectForKey("3"), 3);
    // Keys the comparator finds the same stay before the new one.
    d.insertKeyAndObjectBeforeFirstGreaterKeyUsingComparator("03", 33, numericCompare);
    // "03" goes in although numericCompare ties it with "3": whether a key is present is decided
    // by key equality, and the comparator only picks the place.
    EXPECT_EQ(keysOf(d), (Strings{"1", "3", "03", "4", "5", "9"}));

    Dict empty;
    empty.insertKeyAndObjectBeforeFirstGreaterKeyUsingComparator("2", 2, numericCompare);
    EXPECT_EQ(keysOf(empty), (Strings{"2"}));
}

TEST(KSOrderedDictionary, SortByKeyString) {
    Dict d = make({{"b", 1}, {"A", 2}, {"c", 3}});
    d.sortByKeyString();
    EXPECT_EQ(keysOf(d), (Strings{"A", "b", "c"}));

    // Keys that are not strings keep the walk in bounds whatever the order.
    KSMutableOrderedDictionary<platform::Value, int> mixed;
    mixed.setObjectForKey(1, platform::Value("b"));
    mixed.setObjectForKey(2, platform::Value(3));
    mixed.setObjectForKey(3, platform::Value("A"));
    mixed.sortByKeyString();
    // A number and strings mixed together have no expected order here, so the check is only that
    // sorting neither loses nor doubles an entry.
    EXPECT_EQ(mixed.count(), 3u);
}

// Null means different things on the two sides: a null value makes an entry that counts and is
// contained, while a null key is ignored by set and remove and simply not found by lookups.
TEST(KSOrderedDictionary, NilValuesAndNilKeys) {
    KSMutableOrderedDictionary<KeyRef, std::shared_ptr<std::string>> d;
    auto k1 = key("k1");
    d.setObjectForKey(nullptr, k1); // an entry without a value
    d.setObjectForKey(std::make_shared<std::string>("v"), key("k2"));
    d.setObjectForKey(std::make_shared<std::string>("x"), nullptr); // nil key: nothing
    EXPECT_EQ(d.count(), 2u);
    // containsKey is what tells an entry without a value from a missing one, since objectForKey
    // comes back empty for both.
    EXPECT_TRUE(d.containsKey(key("k1")));
    EXPECT_FALSE(d.objectForKey(k1));
    EXPECT_FALSE(d.objectForKey(nullptr));
    EXPECT_EQ(d.indexOfKey(nullptr), uint64_t(KSNotFound));
    // Entries without a value are left out, so allValues can be shorter than count, here 1 against
    // 2, and its positions need not match those of the keys. The enumerator below skips k1 in the
    // same way.
    EXPECT_EQ(d.allValues().size(), 1u);
    auto values = d.objectEnumerator();
    EXPECT_EQ(*values.nextObject(), "v");
    EXPECT_FALSE(values.nextObject());
    d.removeObjectForKey(nullptr);
    EXPECT_EQ(d.count(), 2u);

    // Equal key objects address the same entry.
    d.setObjectForKey(std::make_shared<std::string>("w"), key("k1"));
    EXPECT_EQ(d.count(), 2u);
    EXPECT_EQ(*d.objectForKey(k1), "w");
}

// Three entries hold two string objects: a and c share one, b has equal text in another.
// keyForObject and allKeysForObject go by identity, keyForObjectEqualTo by content, so equal text
// finds "a" only through the last.
TEST(KSOrderedDictionary, QueriesByValue) {
    auto shared = std::make_shared<std::string>("same");
    KSMutableOrderedDictionary<std::string, std::shared_ptr<std::string>> d;
    d.setObjectForKey(shared, "a");
    d.setObjectForKey(std::make_shared<std::string>("same"), "b");
    d.setObjectForKey(shared, "c");
    EXPECT_EQ(d.allKeysForObject(shared), (Strings{"a", "c"}));
    EXPECT_EQ(d.keyForObject(std::make_shared<std::string>("same")), std::nullopt);
    EXPECT_EQ(d.keyForObject(shared), "a");
    EXPECT_EQ(d.keyForObjectEqualTo(std::make_shared<std::string>("same")), "a");
    // A present key gives a list with its one value, an absent key gives null rather than an empty
    // list.
    EXPECT_EQ(d.allObjectsForKey("b")->size(), 1u);
    EXPECT_FALSE(d.allObjectsForKey("z"));
}

TEST(KSOrderedDictionary, BlockEnumeration) {
    Dict d = make({{"a", 1}, {"b", 2}, {"c", 3}});
    Strings seen;
    // The stop flag takes effect after the call that sets it, so b is still delivered and c is
    // not.
    d.enumerateKeysAndObjectsUsingBlock(
        [&](const std::string& k, const std::optional<int>&, uint64_t i, bool* stop) {
            seen.push_back(k + std::to_string(i));
            *stop = k == "b";
        });
    EXPECT_EQ(seen, (Strings{"a0", "b1"}));

    int calls = 0;
    KSError error;
    // A false return ends the walk and becomes the result, and the error the block filled in
    // reaches the caller. The second call fails, so the third entry is not visited.
    bool ok = d.enumerateKeysAndObjectsUsingBlock(
        [&](const std::string&, const std::optional<int>&, uint64_t, bool*, KSError* e) {
            ++calls;
            if (calls == 2) {
                *e = KSError("walk", 2);
                return false;
            }
            return true;
        },
        &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(error.code(), 2);

    Dict empty;
    // With no entries the block that would fail is not called, so the result is true. The error
    // pointer may be null.
    EXPECT_TRUE(
        empty.enumerateKeysAndObjectsUsingBlock([&](const std::string&, const std::optional<int>&,
                                                    uint64_t, bool*, KSError*) { return false; },
                                                nullptr));
    std::function<bool(const std::string&, const std::optional<int>&, uint64_t, bool*, KSError*)>
        none;
    // An empty function counts as nothing to do and succeeds. Calling it would throw
    // std::bad_function_call, so it has to be tested for first.
    EXPECT_TRUE(d.enumerateKeysAndObjectsUsingBlock(none, nullptr));
}

TEST(KSOrderedDictionary, EnumeratorsCoverTheWholeDictionary) {
    Dict d = make({{"a", 1}, {"b", 2}});
    auto keys = d.keyEnumerator();
    EXPECT_EQ(keys.nextObject(), "a");
    // allObjects lists the whole dictionary, not what is left, and does not move the cursor: the
    // next call still yields b.
    EXPECT_EQ(keys.allObjects(), (Strings{"a", "b"}));
    EXPECT_EQ(keys.nextObject(), "b");
    EXPECT_FALSE(keys.nextObject());
    EXPECT_EQ(d.objectEnumerator().allObjects(), (std::vector<int>{1, 2}));
    auto pairs = d.keyValuePairEnumerator();
    EXPECT_EQ(pairs.nextObject()->key(), "a");
    // An enumerator made without a dictionary behaves like one over an empty dictionary.
    EXPECT_TRUE(KeyEnumerator().allObjects().empty());
}

TEST(KSOrderedDictionary, MutationDuringIterationRaises) {
    Dict d = make({{"a", 1}, {"b", 2}});
    try {
        // "a!" is a new key, so setting it changes the structure under the running loop. Without
        // the exception the loop could go on over the very keys it keeps adding.
        for (const auto& pair : d)
            d.setObjectForKey(0, pair->key() + "!");
        ADD_FAILURE() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(e.name(), "NSGenericException");
    }
    // Replacing a value in place is no structural change.
    Dict e = make({{"a", 1}, {"b", 2}});
    for (const auto& pair : e)
        e.setObjectForKey(5, pair->key());
    EXPECT_EQ(e.allValues(), (std::vector<int>{5, 5}));
}

TEST(KSOrderedDictionary, AddEntriesAndRemoveKeys) {
    Dict d = make({{"a", 1}, {"b", 2}});
    Dict other = make({{"b", 20}, {"c", 30}});
    // b is present, so it keeps its place and takes 20; c is new and is appended. For b only the
    // value comes over, and d goes on using its own entry, unlike a copy made with
    // dictionaryWithDictionary.
    d.addEntriesFromDictionary(other);
    EXPECT_EQ(keysOf(d), (Strings{"a", "b", "c"}));
    EXPECT_EQ(d.objectForKey("b"), 20);
    d.setObjectForKey(21, "b"); // an update through d: other's own entry is its own
    EXPECT_EQ(other.objectForKey("b"), 20);
    // "zz" is not in the dictionary and is passed over without an exception.
    d.removeObjectsForKeys(Strings{"a", "zz", "c"});
    EXPECT_EQ(keysOf(d), (Strings{"b"}));
}

TEST(KSMutableDictionary, EqualKeysAddressOneEntry) {
    KSMutableDictionary<KeyRef, int> d;
    d.setObjectForKey(1, key("a"));
    d.setObjectForKey(2, key("a")); // a distinct but equal key object
    EXPECT_EQ(d.count(), 1u);
    EXPECT_EQ(d.objectForKey(key("a")), 2);
    EXPECT_TRUE(d.containsKey(key("a")));

    // As in the ordered dictionary, a key set without a value still makes an entry: it counts and
    // is contained, but allValues leaves it out.
    d.setObjectForKey(std::nullopt, key("nil"));
    EXPECT_EQ(d.count(), 2u);
    EXPECT_TRUE(d.containsKey(key("nil")));
    EXPECT_FALSE(d.objectForKey(key("nil")));
    EXPECT_EQ(d.allValues(), (std::vector<int>{2}));

    d.setObjectForKey(3, nullptr);
    EXPECT_EQ(d.count(), 2u);
    EXPECT_FALSE(d.objectForKey(nullptr));
    d.removeObjectForKey(key("a"));
    EXPECT_EQ(d.count(), 1u);
    EXPECT_FALSE(d.containsKey(key("a")));
}

TEST(KSMutableDictionary, LaterKeyWinsAndCopiesShareEntries) {
    // The pairs are applied in turn: a=1, b=2, then a=3 overwrites the first. The ordered
    // dictionary's builder keeps 1 for the same input.
    auto d =
        KSMutableDictionary<std::string, int>::initWithObjectsForKeys({1, 2, 3}, {"a", "b", "a"});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->objectForKey("a"), 3);
    EXPECT_EQ(d->objectForKey("b"), 2);
    EXPECT_FALSE((KSMutableDictionary<std::string, int>::initWithObjectsForKeys({1}, {})));
    EXPECT_TRUE(HashDict::initWithDictionary(nullptr)->empty());

    // The copy shares pairs but not membership: the 9 set through it shows in d, while removing
    // "a" from it leaves d with two entries.
    auto copy = KSMutableDictionary<std::string, int>::initWithDictionary(d.get());
    copy->setObjectForKey(9, "b");
    EXPECT_EQ(d->objectForKey("b"), 9);
    copy->removeObjectForKey("a");
    EXPECT_EQ(d->count(), 2u);

    auto fromMap = KSMutableDictionary<std::string, int>::initWithNSDictionary(
        std::map<std::string, int>{{"x", 1}, {"y", 2}});
    // Collected in a sorted set because no iteration order is expected of this dictionary.
    std::set<std::string> keys;
    for (const auto& pair : *fromMap)
        keys.insert(pair->key());
    EXPECT_EQ(keys, (std::set<std::string>{"x", "y"}));
    EXPECT_EQ(fromMap->keyEnumerator().allObjects().size(), 2u);
}

TEST(KSMutableDictionary, ManyKeysStayReachableThroughRemovals) {
    KSMutableDictionary<platform::Value, int> d;
    for (int i = 0; i < 200; ++i)
        d.setObjectForKey(i, platform::Value(i));
    // Takes out 0, 3, ..., 198, which is 67 keys. The int64_t key must hash and compare like the
    // int key the entry was stored under, or nothing would be removed.
    for (int i = 0; i < 200; i += 3)
        d.removeObjectForKey(platform::Value(int64_t(i))); // another number kind, equal value
    // Looks up removed and kept numbers alike, since taking entries out of a hash table must not
    // cut off others that collided with them. The uint32_t keys again rely on equality across
    // number kinds.
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0)
            EXPECT_FALSE(d.objectForKey(platform::Value(i))) << i;
        else
            EXPECT_EQ(d.objectForKey(platform::Value(uint32_t(i))), i) << i;
    }
    EXPECT_EQ(d.count(), 200u - 67u);
    EXPECT_EQ(d.allKeysForObject(5).size(), 1u);
    d.removeAllObjects();
    EXPECT_TRUE(d.empty());
}

TEST(KSOrderedDictionary, BuildingALargeOneComparesEachKeyWithFewOthers) {
    // With n = 20000 the limit of 2n is 40000 comparisons. Walking the earlier keys before each
    // insert would take n(n-1)/2, which is 199,990,000.
    const int64_t n = stressScaled(20000);
    CountedDict d;
    CountedKey::comparisons = 0;
    for (int64_t i = 0; i < n; ++i)
        d.setObjectForKey(i, CountedKey{i});
    // A walk would compare each new key with every key before it.
    EXPECT_LT(CountedKey::comparisons, 2 * n);

    // Set-or-update of present keys replaces in place, as cheaply.
    CountedKey::comparisons = 0;
    for (int64_t i = 0; i < n; i += 2)
        d.setObjectForKey(-i, CountedKey{i});
    EXPECT_LT(CountedKey::comparisons, 2 * n);
    ASSERT_EQ(d.count(), uint64_t(n));
    // Even keys now hold their negated value, odd ones their first: 2 gives -2, 3 gives 3. Finding
    // key i at position i shows that replacing moved nothing.
    bool inOrder = true;
    for (int64_t i = 0; i < n; ++i)
        inOrder = inOrder && d.keyAtIndex(uint64_t(i)).number == i &&
                  d.valueAtIndex(uint64_t(i)) == (i % 2 ? i : -i);
    EXPECT_TRUE(inOrder);

    // So do the builders from arrays: the first of a repeated key wins.
    std::vector<CountedKey> keys;
    std::vector<int64_t> objects;
    // The keys run through 0 to n/2 - 1 twice. With n = 20000, objects 3 and 10003 both claim key
    // 3 and the first wins, which leaves 10000 entries ending in key 9999.
    for (int64_t i = 0; i < n; ++i) {
        keys.push_back(CountedKey{i % (n / 2)});
        objects.push_back(i);
    }
    CountedKey::comparisons = 0;
    auto built = CountedDict::initWithObjectsForKeys(objects, keys);
    EXPECT_LT(CountedKey::comparisons, 2 * n);
    ASSERT_EQ(built->count(), uint64_t(n / 2));
    EXPECT_EQ(built->objectForKey(CountedKey{3}), 3);
    EXPECT_EQ(built->lastKeyAndValue()->key().number, n / 2 - 1);
}

TEST(KSOrderedDictionary, EditsKeepEveryEntryReachable) {
    // Small dictionaries are walked, large ones indexed; a narrow hash makes
    // many keys share one. Every edit must leave lookups right in each.
    for (int64_t size : {5, 40}) {
        for (uint64_t spread : {uint64_t(3), UINT64_MAX}) {
            SCOPED_TRACE(KSFormat("size %ld, spread %lu", size, spread));
            auto d = CountedDict::dictionary();
            for (int64_t i = 0; i < size; ++i)
                d->setObjectForKey(i, CountedKey{i, spread});
            expectEntriesReachable(*d, spread);

            auto copy = CountedDict::dictionaryWithDictionary(d.get());
            // At size 5 the edits run: 0,2,3,4 after this removal; 100,2,3,4; then 100,101,2,3,4;
            // then 102 at the end. Dropping positions 2 and 3 leaves 100,101,4,102; moving 100
            // last and removing 101 leaves 4,102,100; 103 is appended.
            d->removeObjectForKey(CountedKey{1, spread});
            d->setKeyAndObjectAtIndex(CountedKey{100, spread}, 100, 0); // key 0 becomes 100
            d->insertKeyAndObjectAtIndex(CountedKey{101, spread}, 101, 1);
            // The comparator ties every pair of keys, so no key is greater and 102 goes to the
            // end.
            d->insertKeyAndObjectBeforeFirstGreaterKeyUsingComparator(
                CountedKey{102, spread}, 102,
                [](const CountedKey&, const CountedKey&) { return 0; });
            d->removeKeyAtIndexes({2, 3});
            d->moveKeyAtIndexToIndex(0, d->count() - 1);
            d->removeKeyAtIndex(0); // key 101
            d->setObjectForKey(103, CountedKey{103, spread});
            expectEntriesReachable(*d, spread);
            EXPECT_FALSE(d->containsKey(CountedKey{0, spread}));
            EXPECT_FALSE(d->containsKey(CountedKey{1, spread}));
            EXPECT_EQ(d->objectForKey(CountedKey{100, spread}), 100);
            EXPECT_EQ(d->lastKeyAndValue()->key().number, 103);
            EXPECT_FALSE(d->containsKey(CountedKey{101, spread}));
            // One key removed, two inserted, two removed, one removed and one added make a net
            // loss of one, whatever the size.
            EXPECT_EQ(d->count(), uint64_t(size) - 1);

            // The copy kept its own entries, and shares the values of the
            // entries both still hold.
            expectEntriesReachable(*copy, spread);
            EXPECT_EQ(copy->count(), uint64_t(size));
            // The copy still finds key 0 although d turned it into 100. A key change must
            // therefore put a new pair into d and leave the shared pair alone.
            EXPECT_TRUE(copy->containsKey(CountedKey{0, spread}));
            EXPECT_FALSE(copy->containsKey(CountedKey{100, spread}));
            // Key 4 is the one original key that d still has at size 5, so it serves for both
            // sizes.
            d->setObjectForKey(-4, CountedKey{4, spread});
            EXPECT_EQ(copy->objectForKey(CountedKey{4, spread}), -4);

            auto sorted = d->sortedDictionaryUsingComparator([](const auto& a, const auto& b) {
                return a->key().number < b->key().number ? -1 : 1;
            });
            expectEntriesReachable(*sorted, spread);
            // At size 5 only four entries are left, so position 4 is out of range and ignored. At
            // size 40 all three positions exist.
            auto part = d->dictionaryAtIndexes({0, 2, 4});
            expectEntriesReachable(*part, spread);

            // Clearing must also empty whatever serves the hashed lookup. A leftover for 100 would
            // point at an entry that is gone, and 7 has to start again at position 0.
            d->removeAllObjects();
            EXPECT_FALSE(d->containsKey(CountedKey{100, spread}));
            d->setObjectForKey(7, CountedKey{7, spread});
            expectEntriesReachable(*d, spread);
        }
    }
}
