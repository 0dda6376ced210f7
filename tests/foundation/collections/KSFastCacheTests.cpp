/*
 * Checks two bounded caches that make a missing object through a caller's factory and overwrite an
 * old entry when full. KSFastCache takes Value keys and keeps its entries in a ring of slots; a
 * hit there moves a marker but not the entry. KSFastIntegerCache takes integer keys, and a hit
 * makes the entry the newest. Both can drop entries by key or by tag. Since the caches hide their
 * slots, the tests watch them from outside, through the number of factory calls and the exact
 * debug text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/collections/KSFastCache.h"

// A cached object with a plain class name for the debug texts.
struct CachedIcon {
    int64_t id = 0;
};

namespace {

using Cache = KSFastCache<std::string>;

// A factory that counts its calls and makes the upper-case text of the key.
struct CountingFactory {
    int calls = 0;
    Cache::Factory make(const std::string& text) {
        // The lambda captures this, so the CountingFactory has to outlive each use of the function
        // it hands out.
        return [this, text](bool inLock) {
            // The cache passes true when it runs the factory under its own lock, which is expected
            // on each miss.
            EXPECT_TRUE(inLock);
            ++calls;
            return std::make_shared<std::string>(text);
        };
    }
};

// KSNotFound stands for "no tag" here. KSFastCache still stores such an entry and prints its tag
// as -1.
std::shared_ptr<std::string> fetch(Cache& cache, CountingFactory& f, const std::string& key,
                                   int64_t tag = KSNotFound) {
    // The added "!" makes the object differ from its key, so a mix-up of the two would show: key
    // "a" gives "a!".
    return cache.objectForKeyAddIfNotExistWithObjectTag(platform::Value(key), f.make(key + "!"),
                                                        tag);
}

// The slot lines of the debug text, without the header and the closing.
std::vector<std::string> slotLines(Cache& cache) {
    std::string text = cache.debugDescription();
    std::vector<std::string> lines;
    // Skips the header line. Without a line break find gives npos, and adding 1 wraps to 0, so the
    // whole text would be kept.
    size_t start = text.find('\n') + 1;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // What follows the last line break, the closing brace, stays as the final entry. Slot n is
    // therefore found at index n.
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace

TEST(KSFastCache, Capacities) {
    EXPECT_EQ(Cache().capacity(), 16u);
    // Anything below 4 is raised to 4, while 5 stays 5 and is not rounded up further.
    for (uint64_t c : {0, 3, 4})
        EXPECT_EQ(Cache(c).capacity(), 4u) << c;
    EXPECT_EQ(Cache(5).capacity(), 5u);
    EXPECT_EQ(KSFastIntegerCache<std::string>().capacity(), 20u);
}

TEST(KSFastCache, FactoryRunsOnlyOnAMiss) {
    Cache cache(8);
    CountingFactory f;
    auto first = fetch(cache, f, "a");
    auto second = fetch(cache, f, "a");
    EXPECT_EQ(f.calls, 1);
    // Compares the pointers, so an equal string made a second time would fail.
    EXPECT_EQ(first, second); // the very object
    EXPECT_EQ(*first, "a!");
    EXPECT_EQ(cache.cachedCount(), 1u);

    // A nil key answers nil at once; a nil result is not cached.
    EXPECT_FALSE(cache.objectForKeyAddIfNotExistWithObjectTag(platform::Value(), f.make("x"), 1));
    EXPECT_EQ(f.calls, 1);
    // A factory that answers nil leaves no entry behind, so the count stays at 1.
    EXPECT_FALSE(cache.objectForKeyAddIfNotExistWithObjectTag(
        platform::Value("n"), [](bool) { return std::shared_ptr<std::string>(); }, 1));
    EXPECT_EQ(cache.cachedCount(), 1u);
    // No factory: a hit still answers, a miss answers nil.
    EXPECT_EQ(cache.objectForKeyAddIfNotExistWithObjectTag(platform::Value("a"), nullptr, 1),
              first);
    EXPECT_FALSE(cache.objectForKeyAddIfNotExistWithObjectTag(platform::Value("z"), nullptr, 1));
}

TEST(KSFastCache, NewestOverwritesOldest) {
    Cache cache(4);
    CountingFactory f;
    // Five keys for four slots: "e" takes the place of "a", the oldest.
    for (const char* k : {"a", "b", "c", "d", "e"})
        fetch(cache, f, k);
    EXPECT_EQ(f.calls, 5);
    EXPECT_EQ(cache.cachedCount(), 4u);
    for (const char* k : {"b", "c", "d", "e"})
        fetch(cache, f, k);
    EXPECT_EQ(f.calls, 5); // b ... e are held
    // The miss makes "a" again, which overwrites another entry, so this check has to come after
    // the one for "b" to "e".
    fetch(cache, f, "a");
    EXPECT_EQ(f.calls, 6); // a was gone
    // Keys are compared by value: another number kind of the same value hits.
    cache.objectForKeyAddIfNotExistWithObjectTag(platform::Value(7), f.make("7"), 1);
    // The int 7 was stored just before. The uint8_t 7 finds it, so the two calls together raise
    // the count by one, from 6 to 7.
    cache.objectForKeyAddIfNotExistWithObjectTag(platform::Value(uint8_t(7)), f.make("7"), 1);
    EXPECT_EQ(f.calls, 7);
}

TEST(KSFastCache, DebugTextMarksTheTopAndTheLastHit) {
    Cache cache(4);
    CountingFactory f;
    // The top moves on before it stores, so the first entry lands in slot 1 and slot 0 stays empty
    // until the ring wraps.
    fetch(cache, f, "a", 1);
    fetch(cache, f, "b");
    // The header gives used slots over capacity.
    EXPECT_EQ(cache.debugDescription().substr(0, 6), "[2/4]{");
    EXPECT_EQ(slotLines(cache), (std::vector<std::string>{
                                    "      [0] => ((null) : (null)) tag:-1 (Unuse)",
                                    "      [1] => (a : a!) tag:1 (Use)",
                                    "    *>[2] => (b : b!) tag:-1 (Use)",
                                    "      [3] => ((null) : (null)) tag:-1 (Unuse)",
                                    "}",
                                }));
    fetch(cache, f, "a"); // a hit becomes the last found
    // The "*" marks the last entry found or added and moves to slot 1. The ">" marks the newest
    // entry, and a hit does not move it.
    EXPECT_EQ(slotLines(cache)[1], "    * [1] => (a : a!) tag:1 (Use)");

    KSFastCache<CachedIcon> icons(4);
    icons.objectForKeyAddIfNotExistWithObjectTag(
        platform::Value(3), [](bool) { return std::make_shared<CachedIcon>(); }, 2);
    // A string is printed with its text, but a type such as CachedIcon appears by its class name.
    EXPECT_NE(icons.debugDescription().find("(3 : CachedIcon) tag:2 (Use)"), std::string::npos);
}

TEST(KSFastCache, RemovalByTagKeepsSurvivorsPackedAgainstTheTop) {
    Cache cache(6);
    CountingFactory f;
    fetch(cache, f, "a", 1);
    fetch(cache, f, "b", 2);
    fetch(cache, f, "c", 1);
    fetch(cache, f, "d", 2); // top is slot 4
    // Before the call the slots 1 to 4 hold a, b, c, d. Removing a and c leaves d in slot 4 and
    // moves b from slot 2 up to slot 3, so no hole is left below the top.
    EXPECT_TRUE(cache.removeObjectsForTag(1));
    EXPECT_EQ(cache.cachedCount(), 2u);
    std::vector<std::string> lines = slotLines(cache);
    EXPECT_EQ(lines[3], "      [3] => (b : b!) tag:2 (Use)");
    EXPECT_EQ(lines[4], "    *>[4] => (d : d!) tag:2 (Use)");
    for (int s : {0, 1, 2, 5})
        EXPECT_NE(lines[size_t(s)].find("(Unuse)"), std::string::npos) << s;
    // Removal answers whether anything was dropped, and tag 1 has no entries left.
    EXPECT_FALSE(cache.removeObjectsForTag(1));
    EXPECT_FALSE(cache.removeObjectsForTag(KSNotFound));

    // The ring goes on from the same top.
    fetch(cache, f, "e", 3);
    EXPECT_EQ(slotLines(cache)[5], "    *>[5] => (e : e!) tag:3 (Use)");
    int before = f.calls;
    // Moving entries must not break their lookup: all three have to be found without a new factory
    // call.
    for (const char* k : {"b", "d", "e"})
        fetch(cache, f, k);
    EXPECT_EQ(f.calls, before);
}

TEST(KSFastCache, RemovalByKeys) {
    Cache cache(8);
    CountingFactory f;
    for (const char* k : {"a", "b", "c"})
        fetch(cache, f, k);
    EXPECT_TRUE(cache.removeObjectForKey(platform::Value("b")));
    EXPECT_FALSE(cache.removeObjectForKey(platform::Value("b")));
    // "q" was not cached and is passed over, while "a" still goes. Only "c" is left.
    cache.removeObjectForKeys(
        std::vector<platform::Value>{platform::Value("a"), platform::Value("q")});
    EXPECT_EQ(cache.cachedCount(), 1u);

    for (int64_t id : {3, 4, 5})
        cache.objectForKeyAddIfNotExistWithObjectTag(platform::Value(id), f.make("n"), id);
    cache.removeObjectForIntegerKeys({3, 5});
    EXPECT_EQ(cache.cachedCount(), 2u); // "c" and 4
    int before = f.calls;
    // The entry was stored with an int64_t key and is looked up with an int, which still hits.
    cache.objectForKeyAddIfNotExistWithObjectTag(platform::Value(4), f.make("n"), 4);
    fetch(cache, f, "c");
    EXPECT_EQ(f.calls, before);

    cache.removeAllObjects();
    EXPECT_EQ(cache.cachedCount(), 0u);
    EXPECT_FALSE(cache.removeObjectForKey(platform::Value("c")));
}

TEST(KSFastCache, StatusNames) {
    EXPECT_EQ(Cache::stringForStatus(0), "Unuse");
    EXPECT_EQ(Cache::stringForStatus(1), "Use");
    EXPECT_EQ(Cache::stringForStatus(2), "N/A");
    EXPECT_EQ(Cache::stringForStatus(3), "Invalid");
}

TEST(KSFastCache, SharedBetweenThreads) {
    // 24 keys compete for 16 slots, so the four threads overwrite each other's entries all the
    // time.
    Cache cache(16);
    std::atomic<int> factoryCalls{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1500; ++i) {
                // 7 and 24 share no factor, so each thread runs through all 24 keys; t shifts the
                // starting point.
                std::string key = std::to_string((i * 7 + t) % 24);
                auto v = cache.objectForKeyAddIfNotExistWithObjectTag(
                    platform::Value(key),
                    [&, key](bool) {
                        ++factoryCalls;
                        return std::make_shared<std::string>(key);
                    },
                    i % 3);
                // The object's text is its key, so a lookup that returned another key's entry is
                // noticed. The shared pointer keeps v valid even if another thread drops the entry
                // meanwhile.
                if (!v || *v != key)
                    ++wrong;
                // Happens at i = 0, 97, 194 and so on. As 97 % 3 is 1, the removed tag cycles
                // through 0, 1, 2.
                if (i % 97 == 0)
                    cache.removeObjectsForTag(i % 3);
                EXPECT_LE(cache.cachedCount(), 16u);
            }
        });
    // Joining comes first, because the threads use the cache and both counters by reference.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // How many misses occur depends on the interleaving, so no exact number can be expected.
    EXPECT_GT(factoryCalls.load(), 0);
}

TEST(KSFastIntegerCache, AHitBecomesTheNewest) {
    KSFastIntegerCache<CachedIcon> cache(3);
    int calls = 0;
    auto factory = [&](bool inLock) {
        EXPECT_TRUE(inLock);
        ++calls;
        return std::make_shared<CachedIcon>();
    };
    // Fills the cache with the keys 1, 2, 3 and the tags 11, 12, 13. A capacity of 3 is kept here,
    // not raised to 4 as in KSFastCache.
    for (int64_t k : {1, 2, 3})
        cache.objectForKeyAddIfNotExistWithObjectTag(k, factory, 10 + k);
    EXPECT_EQ(calls, 3);
    auto one = cache.objectForKeyAddIfNotExistWithObjectTag(1, factory, 11); // the oldest, a hit
    EXPECT_EQ(calls, 3);
    cache.objectForKeyAddIfNotExistWithObjectTag(4, factory, 14); // overwrites 2, not 1
    EXPECT_EQ(cache.objectForKeyAddIfNotExistWithObjectTag(1, factory, 11), one);
    EXPECT_EQ(calls, 4);
    // Key 2 was overwritten and has to be made again. By now 3 is the oldest, so it is the one
    // that goes.
    cache.objectForKeyAddIfNotExistWithObjectTag(2, factory, 12);
    EXPECT_EQ(calls, 5);

    std::string text = cache.debugDescription();
    EXPECT_NE(text.find("object: CachedIcon, key: 2, tag: 12, \n"), std::string::npos);
    EXPECT_NE(text.find("}; 3/3 used\n"), std::string::npos);
}

TEST(KSFastIntegerCache, ReservedValuesAndRemoval) {
    KSFastIntegerCache<std::string> cache(4);
    int calls = 0;
    auto factory = [&](bool) {
        ++calls;
        return std::make_shared<std::string>("v");
    };
    // The reserved key or tag stores nothing; the factory's object is still answered.
    EXPECT_TRUE(cache.objectForKeyAddIfNotExistWithObjectTag(KSNotFound, factory, 1));
    EXPECT_TRUE(cache.objectForKeyAddIfNotExistWithObjectTag(5, factory, KSNotFound));
    // Key 5 was not stored by the call before because of its reserved tag, so the factory runs a
    // third time. This call does store it.
    cache.objectForKeyAddIfNotExistWithObjectTag(5, factory, 1);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(cache.objectForKeyAddIfNotExistWithObjectTag(
        6, [](bool) { return std::shared_ptr<std::string>(); }, 1));
    EXPECT_FALSE(cache.objectForKeyAddIfNotExistWithObjectTag(7, nullptr, 1));

    cache.objectForKeyAddIfNotExistWithObjectTag(8, factory, 2);
    cache.objectForKeyAddIfNotExistWithObjectTag(9, factory, 2);
    cache.removeObjectsForTag(2);
    // Removing tag 2 took 8 and 9 but left 5, which has tag 1. Once 5 is gone the cache is empty,
    // hence 0/4 below.
    cache.removeObjectForKey(5);
    cache.removeObjectForKey(KSNotFound);
    EXPECT_NE(cache.debugDescription().find("}; 0/4 used\n"), std::string::npos);

    // With no slots at all, the factory's object is still handed to the caller and nothing is
    // kept.
    KSFastIntegerCache<std::string> none(0);
    EXPECT_TRUE(none.objectForKeyAddIfNotExistWithObjectTag(1, factory, 1));
    EXPECT_EQ(none.debugDescription(), "{\n}; 0/0 used\n");
    cache.removeAllObjects();
}
