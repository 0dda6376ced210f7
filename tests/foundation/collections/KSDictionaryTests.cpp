// Dictionary, mutable-dictionary and index-path extensions.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <unordered_map>

#include "foundation/collections/KSDictionary.h"
#include "platform/Device.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

TEST(KSDictionary, CombiningAndFiltering) {
    Dictionary a{{"x", Value(1)}, {"y", Value(2)}};
    Dictionary b{{"y", Value(20)}, {"z", Value(30)}};
    auto both = KSDictionary::combinedDictionaryWithFirstDictionaryAndSecondDictionary(&a, &b);
    ASSERT_TRUE(both);
    // Both dictionaries hold "y". The second one wins, so the result has 20 and not 2.
    EXPECT_EQ(*both, (Dictionary{{"x", Value(1)}, {"y", Value(20)}, {"z", Value(30)}}));
    // A bare nullptr carries no dictionary type to deduce, so the template argument is spelled
    // out. With one side missing, the result equals the other side.
    EXPECT_EQ(*KSDictionary::combinedDictionaryWithFirstDictionaryAndSecondDictionary<Dictionary>(
                  nullptr, &b),
              b);
    // With both sides missing there is no result at all, which differs from an empty dictionary.
    EXPECT_EQ(KSDictionary::combinedDictionaryWithFirstDictionaryAndSecondDictionary<Dictionary>(
                  nullptr, nullptr),
              std::nullopt);
    EXPECT_EQ(KSDictionary::combinedWithDictionary<Dictionary>(a, nullptr), a);
    // The argument overrides the receiver here too: b has 20 under "y", a has 2, and 2 comes out.
    EXPECT_EQ(KSDictionary::combinedWithDictionary(b, &a).at("y"), Value(2));

    // The key "absent" is in the list but not in a, and it is skipped without effect. The keys may
    // come as a vector or, as in the next check, as a set.
    EXPECT_EQ(KSDictionary::dictionaryExceptKeys(a, std::vector<std::string>{"y", "absent"}),
              (Dictionary{{"x", Value(1)}}));
    EXPECT_EQ(KSDictionary::dictionaryExceptKeys(a, std::set<std::string>{"absent"}), a);
    EXPECT_EQ(KSDictionary::mutableDictionary(a), a);

    Dictionary c{{"x", Value(1)}, {"y", Value(99)}, {"t", Value(5)}};
    std::vector<std::string> ignored{"y", "t"};
    // Without "y" and "t" both sides shrink to x = 1. An ignored key may differ in value, like
    // "y", or exist on one side alone, like "t".
    EXPECT_TRUE(KSDictionary::isEqualToDictionaryExceptKeys(a, &c, ignored));
    // Now "t" still counts, and its presence in c alone makes the two unequal.
    EXPECT_FALSE(KSDictionary::isEqualToDictionaryExceptKeys(a, &c, std::vector<std::string>{"y"}));
    EXPECT_FALSE(KSDictionary::isEqualToDictionaryExceptKeys<Dictionary>(a, nullptr, ignored));
}

TEST(KSDictionary, FindingKeysByValue) {
    auto one = std::make_shared<std::string>("one");
    // Equal text in a separate allocation, so that lookup by pointer and lookup by content give
    // different answers below.
    auto alsoOne = std::make_shared<std::string>("one");
    std::map<int, std::shared_ptr<std::string>> objects{{1, one}};
    EXPECT_TRUE(KSDictionary::containsObject(objects, one));
    EXPECT_FALSE(KSDictionary::containsObject(objects, alsoOne)); // identity, not equality
    EXPECT_EQ(KSDictionary::firstKeyForObject(objects, alsoOne), std::nullopt);
    EXPECT_EQ(KSDictionary::firstKeyForObjectEqualTo(objects, alsoOne), 1);

    Dictionary d{{"a", Value("Hello")}, {"b", Value(3)}, {"c", Value("x")}};
    EXPECT_EQ(KSDictionary::firstKeyForObjectEqualTo(d, Value(3)), "b");
    EXPECT_EQ(KSDictionary::firstKeyForObjectEqualTo(d, Value(4)), std::nullopt);
    EXPECT_EQ(KSDictionary::firstKeyForStringObjectCaseInsensitiveEqualTo(d, "hELLO"), "a");
    // The value under "b" is the number 3. It is not turned into text for the comparison, so "3"
    // finds nothing.
    EXPECT_EQ(KSDictionary::firstKeyForStringObjectCaseInsensitiveEqualTo(d, "3"), std::nullopt);
    std::map<std::string, std::string> texts{{"k", "VALUE"}};
    EXPECT_EQ(KSDictionary::firstKeyForStringObjectCaseInsensitiveEqualTo(texts, "value"), "k");
    EXPECT_EQ(KSDictionary::firstKeyForObjectMatched<Dictionary>(
                  d, [](const Value& v) { return v.isNumber(); }),
              "b");
    // A missing predicate matches nothing and answers nullopt.
    EXPECT_EQ(KSDictionary::firstKeyForObjectMatched<Dictionary>(d, nullptr), std::nullopt);
}

TEST(KSDictionary, EnumerationWithAnErrorResult) {
    std::map<std::string, int> d{{"a", 1}, {"b", 2}, {"c", 3}};
    std::vector<std::string> seen;
    KSError error;
    bool ok = KSDictionary::enumerateKeysAndObjectsUsingBlock<std::map<std::string, int>>(
        d,
        [&](const std::string& k, const int& v, bool*, KSError* e) {
            seen.push_back(k);
            if (v == 2) {
                // The error goes out through the pointer and the false return ends the walk. The
                // map is ordered, so "a" and "b" are seen, "c" is not, and code 7 reaches the
                // caller's error.
                KSSetError(e, KSError("test", 7));
                return false;
            }
            return true;
        },
        &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(error.code(), 7);

    seen.clear();
    ok = KSDictionary::enumerateKeysAndObjectsUsingBlock<std::map<std::string, int>>(
        d,
        [&](const std::string& k, const int&, bool* stop, KSError*) {
            seen.push_back(k);
            *stop = true;
            // Stopping early is no failure: the block sets the stop flag but returns true, so the
            // enumeration answers true after one entry.
            return true;
        },
        nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen.size(), 1u);
    using Map = std::map<std::string, int>;
    // This block would fail on its first call, but an empty map gives it nothing to visit, so the
    // result stays true.
    EXPECT_TRUE(KSDictionary::enumerateKeysAndObjectsUsingBlock<Map>(
        Map{}, [](const std::string&, const int&, bool*, KSError*) { return false; }, nullptr));
    // A missing block counts as success as well, even with entries in the map.
    EXPECT_TRUE(KSDictionary::enumerateKeysAndObjectsUsingBlock<Map>(d, nullptr, nullptr));
}

TEST(KSDictionary, PropertyListKeysWithDeviceSuffixes) {
    Dictionary plain{{"Size", Value(10)}};
    Dictionary both{{"Size", Value(10)}, {"Size~ipad", Value(20)}, {"Size~iphone", Value(30)}};
    // The auto variable is a copy of the device, so a changed isTablet has no effect on the
    // lookups until setCurrentDevice stores it.
    auto d = platform::currentDevice();
    d.isTablet = true;
    platform::setCurrentDevice(d);
    // No suffixed key exists in plain, so the lookup falls back to the bare "Size".
    EXPECT_EQ(KSDictionary::objectForPropertyListKey(plain, "Size"), Value(10));
    // On a tablet "Size~ipad" takes precedence over the bare key, giving 20 instead of 10. After
    // the switch below, the same call finds "Size~iphone" and gives 30.
    EXPECT_EQ(KSDictionary::objectForPropertyListKey(both, "Size"), Value(20));
    d.isTablet = false;
    platform::setCurrentDevice(d);
    EXPECT_EQ(KSDictionary::objectForPropertyListKey(both, "Size"), Value(30));
    EXPECT_EQ(KSDictionary::objectForPropertyListKey(plain, "Size"), Value(10));
    // A missing key answers a null Value here, not an empty optional as the text getter does.
    EXPECT_TRUE(KSDictionary::objectForPropertyListKey(plain, "Absent").isNull());

    Dictionary typed{{"f", Value(1.5)}, {"s", Value("text")}, {"b", Value(true)}};
    EXPECT_EQ(KSDictionary::floatForPropertyListKey(typed, "f"), 1.5);
    // Text is not a number, so the numeric getter falls back to 0.
    EXPECT_EQ(KSDictionary::floatForPropertyListKey(typed, "s"), 0);
    // The fraction is cut off: 1.5 becomes 1.
    EXPECT_EQ(KSDictionary::intForPropertyListKey(typed, "f"), 1);
    EXPECT_TRUE(KSDictionary::boolForPropertyListKey(typed, "b"));
    EXPECT_FALSE(KSDictionary::boolForPropertyListKey(typed, "s"));
    EXPECT_EQ(KSDictionary::stringForPropertyListKey(typed, "s"), "text");
    EXPECT_EQ(KSDictionary::stringForPropertyListKey(typed, "f"), std::nullopt);
}

TEST(KSDictionary, JSONPaths) {
    Dictionary inner{{"b", Value(1)}};
    Dictionary d{{"a", Value(inner)}, {"n", Value(5)}};
    // Each path element is a key into the dictionary found so far: "a" leads to inner, and "b" in
    // inner leads to 1.
    EXPECT_EQ(KSDictionary::JSONNodeForPath(d, Array{Value("a"), Value("b")}), Value(1));
    // The path goes on after "n", but its value 5 is a number and has no keys to step into.
    EXPECT_EQ(KSDictionary::JSONNodeForPath(d, Array{Value("n"), Value("b")}), std::nullopt);
    EXPECT_EQ(KSDictionary::JSONNodeForPath(d, Array{Value("missing")}), std::nullopt);
    // A path element that is a number names no key in a dictionary.
    EXPECT_EQ(KSDictionary::JSONNodeForPath(d, Array{Value(1)}), std::nullopt);
    // An empty path takes no step and answers the root itself, wrapped in a Value.
    EXPECT_EQ(KSDictionary::JSONNodeForPath(d, Array{}), Value(d));
}

TEST(KSDictionary, TypedValuesWithDefaults) {
    auto json = Value::fromJSON(R"({"i": 42, "d": 2.75, "s": "12", "t": " -1.5 ", "e": "1e3",
                                   "big": 200, "neg": -1, "b": true, "a": [1], "o": {"k": 1}})");
    ASSERT_TRUE(json);
    // The reference points into json, which has to stay alive for the whole test.
    const Dictionary& d = json->dictionary();
    EXPECT_EQ(KSDictionary::integerValueForKeyDefaultValue(d, "i", -1), 42);
    // Converting to an integer drops the fraction, so 2.75 gives 2 and not 3.
    EXPECT_EQ(KSDictionary::integerValueForKeyDefaultValue(d, "d", -1), 2);
    EXPECT_EQ(KSDictionary::longlongValueForKeyDefaultValue(d, "missing", -9), -9);
    EXPECT_EQ(KSDictionary::intValueForKeyDefaultValue(d, "s", 7), 7); // strings are no numbers
    // 200 does not fit a signed byte and wraps: 200 - 256 = -56. The default is not used, because
    // the key does hold a number.
    EXPECT_EQ(KSDictionary::byteValueForKeyDefaultValue(d, "big", 0), -56);
    EXPECT_EQ(KSDictionary::byteValueForKeyDefaultValue(d, "neg", 0), -1);
    EXPECT_EQ(KSDictionary::doubleValueForKeyDefaultValue(d, "d", 0), 2.75);
    EXPECT_EQ(KSDictionary::doubleValueForKeyDefaultValue(d, "s", 0.5), 0.5);
    // Spaces around the text are tolerated, so " -1.5 " parses to -1.5.
    EXPECT_EQ(KSDictionary::doubleOfTextValueForKeyDefaultValue(d, "t", 0), -1.5);
    // Exponent notation is refused, so "1e3" gives the default 9 and not 1000.
    EXPECT_EQ(KSDictionary::doubleOfTextValueForKeyDefaultValue(d, "e", 9), 9);
    // This getter accepts text alone. The real number 2.75 under "d" gives the default.
    EXPECT_EQ(KSDictionary::doubleOfTextValueForKeyDefaultValue(d, "d", 9), 9);
    EXPECT_TRUE(KSDictionary::boolValueForKeyDefaultValue(d, "b", false));
    // The text "12" is no boolean, so the answer true is simply the default passed in.
    EXPECT_TRUE(KSDictionary::boolValueForKeyDefaultValue(d, "s", true));
    EXPECT_EQ(KSDictionary::textValueForKeyDefaultValue(d, "s", "x"), "12");
    EXPECT_EQ(KSDictionary::textValueForKeyDefaultValue(d, "i", "x"), "x");
    EXPECT_EQ(KSDictionary::textValueForKey(d, "i"), std::nullopt);
    // The container getters answer a pointer that is null for a wrong kind, so it has to be
    // checked before the dereference in the next line.
    ASSERT_NE(KSDictionary::arrayValueForKey(d, "a"), nullptr);
    EXPECT_EQ(KSDictionary::arrayValueForKey(d, "a")->size(), 1u);
    EXPECT_EQ(KSDictionary::arrayValueForKey(d, "o"), nullptr);
    ASSERT_NE(KSDictionary::dictionaryValueForKey(d, "o"), nullptr);
    EXPECT_EQ(KSDictionary::dictionaryValueForKey(d, "a"), nullptr);
}

TEST(KSDictionary, AddingMissingEntriesAndRemovingValues) {
    std::unordered_map<std::string, int> d{{"a", 1}, {"b", 2}};
    // Existing entries win: "a" keeps 1 although the other map has 10, and "c" alone is added.
    KSDictionary::addNotExistEntriesFromDictionary(
        d, std::unordered_map<std::string, int>{{"a", 10}, {"c", 3}});
    EXPECT_EQ(d, (std::unordered_map<std::string, int>{{"a", 1}, {"b", 2}, {"c", 3}}));
    // The value 2 now sits under both "b" and "d". Removal goes by value and has to drop both
    // entries.
    d["d"] = 2;
    KSDictionary::removeObject(d, 2);
    EXPECT_EQ(d, (std::unordered_map<std::string, int>{{"a", 1}, {"c", 3}}));
}

TEST(KSIndexPath, RowsInSection) {
    // The set is walked in ascending order, so row 1 comes before row 4. The second argument is
    // the section, which comes first inside an IndexPath.
    auto paths = KSIndexPath::indexPathsForRowsInSection(std::set<uint64_t>{4, 1}, 2);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], (platform::IndexPath{2, 1}));
    EXPECT_EQ(paths[1], (platform::IndexPath{2, 4}));
    EXPECT_EQ(paths[1].row, 4);
    EXPECT_EQ(paths[1].section, 2);
    EXPECT_TRUE(KSIndexPath::indexPathsForRowsInSection(std::vector<int>{}, 0).empty());
}
