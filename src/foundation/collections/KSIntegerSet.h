#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/Value.h"

inline constexpr const char* KSIntegerArrayOutOfRangeException = "KSIntegerArray out of Range";
inline constexpr const char* KSIntegerArrayMallocFailedException = "KSIntegerArray Malloc Failed";

// Enumeration orders of KSIntegerSet.
enum KSIntegerSetEnumerationOptions : uint64_t {
    KSIntegerSetEnumerationAscending = 1,
    KSIntegerSetEnumerationDescending = 2,
};

// A closed range of integers: both ends included.
struct KSIntegerRange {
    int64_t min = 0;
    int64_t max = 0;
    bool operator==(const KSIntegerRange&) const = default;
};

// A set of signed 64-bit integers held as a sorted list of disjoint,
// non-adjacent ranges, so contiguous spans (zoom levels) cost one element and
// each set has exactly one form. KSNotFound is never stored. Not
// thread-safe.
class KSIntegerSet {
public:
    using IntegerBlock = std::function<void(int64_t integer, bool* stop)>;
    using RangeBlock = std::function<void(int64_t min, int64_t max, bool* stop)>;

    // Empty, with room for 4 ranges.
    KSIntegerSet();
    KSIntegerSet(const KSIntegerSet& other);
    KSIntegerSet& operator=(const KSIntegerSet& other);
    ~KSIntegerSet();

    static std::shared_ptr<KSIntegerSet> integerSet();
    // The integer values of numbers (platform::Value or any integer type).
    template <typename Numbers>
    static std::shared_ptr<KSIntegerSet> integerSetFromNumbers(const Numbers& numbers) {
        auto set = integerSet();
        for (const auto& n : numbers) {
            if constexpr (std::is_same_v<std::decay_t<decltype(n)>, platform::Value>)
                set->addInteger(n.int64Value());
            else
                set->addInteger(int64_t(n));
        }
        return set;
    }
    // Nil when max < min. A range reaching KSNotFound stops just below it.
    static std::shared_ptr<KSIntegerSet> integerSetFromRange(KSIntegerRange range);
    // A copy; nil for nil.
    static std::shared_ptr<KSIntegerSet> integerSetFromSet(const KSIntegerSet* other);

    // Adding KSNotFound logs "Can not insert NSNotFound in KSIntegerSet." and
    // changes nothing.
    void addInteger(int64_t integer);
    void removeInteger(int64_t integer);
    // Nil or empty does nothing.
    void addIntegersFromSet(const KSIntegerSet* other);
    void removeIntegersInSet(const KSIntegerSet* other);
    // Keeps the storage.
    void removeAllIntegers();

    uint64_t count() const;
    bool isEmpty() const { return rangesCount_ == 0; }
    // KSNotFound when empty.
    int64_t firstInteger() const;
    int64_t lastInteger() const;
    bool containsInteger(int64_t integer) const;
    // True when one range holds the whole given range.
    bool containsRange(KSIntegerRange range) const;
    // False when either set is empty.
    bool containsIntegerSet(const KSIntegerSet* other) const;
    // A position at or beyond the range count raises
    // "KSIntegerArray out of Range".
    KSIntegerRange rangeAtIndex(uint64_t index) const;
    uint64_t rangesCount() const { return rangesCount_; }
    uint64_t rangesCapacity() const { return rangesCapacity_; }

    // Ascending; a nil block does nothing; the stop flag ends the walk.
    void enumerateIntegersUsingBlock(const IntegerBlock& block) const;
    // KSIntegerSetEnumerationAscending or ...Descending; any other option
    // enumerates nothing.
    void enumerateIntegersWithOptionsUsingBlock(uint64_t options, const IntegerBlock& block) const;
    void enumerateRangesUsingBlock(const RangeBlock& block) const;

    // Low-level steps. Shrinking below the range count drops the ranges
    // beyond the new capacity.
    void reallocWithCapacity(uint64_t capacity);
    // Shifts the ranges from the position up and stores the range there; the
    // caller keeps the order. Grows when full; a position above the count
    // does nothing.
    void insertRangeOfMinMaxAtIndex(int64_t min, int64_t max, uint64_t index);
    // A position at or beyond the count does nothing.
    void removeRangeAtIndex(uint64_t index);

    // Nil for an empty set; else the ranges as "1-3,5,7-9".
    std::optional<std::string> description() const;
    std::string debugDescription() const;

    bool operator==(const KSIntegerSet& other) const;

private:
    void growIfFull();
    void addRangeTail(int64_t from, int64_t to);
    void removeRangeTail(int64_t from, int64_t to);

    KSIntegerRange* ranges_ = nullptr;
    uint64_t rangesCount_ = 0;
    uint64_t rangesCapacity_ = 0;
};

// A growable plain array of signed 64-bit integers with position-tested
// access: a bad position raises "KSIntegerArray out of Range". Not
// thread-safe.
class KSIntegerArray {
public:
    // Room for that many integers (0 means 4).
    explicit KSIntegerArray(uint64_t capacity = 0);
    KSIntegerArray(const KSIntegerArray& other);
    KSIntegerArray& operator=(const KSIntegerArray& other);
    ~KSIntegerArray();

    int64_t* integers() { return integers_; }
    const int64_t* integers() const { return integers_; }
    uint64_t count() const { return count_; }
    uint64_t capacity() const { return capacity_; }

    int64_t integerAtIndex(uint64_t index) const;
    // KSNotFound when absent.
    uint64_t firstIndexOfInteger(int64_t integer) const;
    // Position 0 ... count; later integers move up.
    void insertIntegerAtIndex(int64_t integer, uint64_t index);
    void addInteger(int64_t integer);
    // Nil or empty does nothing.
    void addIntegersFromArray(const KSIntegerArray* other);
    void removeIntegerAtIndex(uint64_t index);
    void removeLastInteger();
    // Keeps the storage.
    void removeAllIntegers();
    void replaceIntegerWithValueAtIndex(int64_t integer, uint64_t index);
    // Shrinking below the count drops the integers beyond the new capacity.
    void reallocWithCapacity(uint64_t capacity);

    std::string debugDescription() const;

private:
    int64_t* integers_ = nullptr;
    uint64_t count_ = 0;
    uint64_t capacity_ = 0;
};
