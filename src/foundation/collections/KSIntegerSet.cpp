/*
 * Implements two containers of signed 64-bit integers on manually managed arrays: a set stored as
 * closed ranges, and a plain growable list. The set keeps its ranges ascending, disjoint and never
 * touching, so neighbours have at least one missing integer between them; lookups, comparison and
 * the text forms depend on that. Single-integer edits extend, merge, split or drop ranges, and
 * whole-set edits apply each range as its first integer followed by a tail step. Both classes own
 * their block, grow it before shifting elements, and replace it on assignment by copying and
 * swapping.
 */
#include "foundation/collections/KSIntegerSet.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSMemory.h"
#include "foundation/runtime/KSRuntime.h"
#include "platform/Format.h"

namespace {

constexpr uint64_t kRangeGrowth = 4;
constexpr uint64_t kDescribedLimit = 100;

// A null block is an error only when something was asked for; a zero capacity may return null
// without throwing.
template <typename T> T* allocateArray(uint64_t capacity) {
    auto* block = static_cast<T*>(KSMemoryAlloc(size_t(capacity) * sizeof(T)));
    if (!block && capacity > 0)
        throw KSException(
            KSIntegerArrayMallocFailedException,
            KSFormat("Malloc failed, Can not alloc the array with capacity of [%lu].", capacity));
    return block;
}

template <typename T> T* reallocateArray(T* block, uint64_t oldCapacity, uint64_t newCapacity) {
    return static_cast<T*>(
        KSMemoryRealloc(block, size_t(oldCapacity) * sizeof(T), size_t(newCapacity) * sizeof(T)));
}

// The format must take two %lu values, the index and then the count, because both are passed on in
// that order.
[[noreturn]] void raiseOutOfRange(const char* format, uint64_t index, uint64_t count) {
    throw KSException(KSIntegerArrayOutOfRangeException, KSFormat(format, index, count));
}

} // namespace

// KSIntegerSet

KSIntegerSet::KSIntegerSet()
    : ranges_(allocateArray<KSIntegerRange>(kRangeGrowth)), rangesCapacity_(kRangeGrowth) {}

// The capacity is worked out from the other set for both the block and the field, so the result
// does not depend on the order in which the members are initialized. At least four slots are
// allocated even if the source has fewer.
KSIntegerSet::KSIntegerSet(const KSIntegerSet& other)
    : ranges_(allocateArray<KSIntegerRange>(std::max(other.rangesCapacity_, kRangeGrowth))),
      rangesCount_(other.rangesCount_),
      rangesCapacity_(std::max(other.rangesCapacity_, kRangeGrowth)) {
    if (rangesCount_)
        std::memcpy(ranges_, other.ranges_, size_t(rangesCount_) * sizeof(KSIntegerRange));
}

KSIntegerSet& KSIntegerSet::operator=(const KSIntegerSet& other) {
    if (this == &other)
        return *this;
    // The copy is made before anything here changes, so an exception while allocating leaves this
    // set as it was. After the swaps the local copy holds the old block and frees it on return.
    KSIntegerSet copy(other);
    std::swap(ranges_, copy.ranges_);
    std::swap(rangesCount_, copy.rangesCount_);
    std::swap(rangesCapacity_, copy.rangesCapacity_);
    return *this;
}

KSIntegerSet::~KSIntegerSet() {
    KSMemoryFree(ranges_);
}

std::shared_ptr<KSIntegerSet> KSIntegerSet::integerSet() {
    return std::make_shared<KSIntegerSet>();
}

std::shared_ptr<KSIntegerSet> KSIntegerSet::integerSetFromRange(KSIntegerRange range) {
    // KSNotFound is never a member.
    if (range.max == KSNotFound)
        range.max = KSNotFound - 1;
    // Also catches a range made of KSNotFound alone: its max was just lowered below its min, so
    // the answer is null. Any reversed range ends here too.
    if (range.max < range.min)
        return nullptr;
    auto set = integerSet();
    // Storing the range directly, without looking for neighbours to merge, is correct only because
    // the set is new and empty.
    set->insertRangeOfMinMaxAtIndex(range.min, range.max, 0);
    return set;
}

std::shared_ptr<KSIntegerSet> KSIntegerSet::integerSetFromSet(const KSIntegerSet* other) {
    return other ? std::make_shared<KSIntegerSet>(*other) : nullptr;
}

// Guarantees room for one more range afterwards. With 4 of 4 slots used the capacity becomes 8;
// with 3 of 4 nothing happens.
void KSIntegerSet::growIfFull() {
    if (rangesCount_ + 1 > rangesCapacity_)
        reallocWithCapacity(rangesCapacity_ + kRangeGrowth);
}

void KSIntegerSet::addInteger(int64_t v) {
    if (v == KSNotFound) {
        KSLogError("Can not insert NSNotFound in KSIntegerSet.");
        return;
    }
    // Done before the walk, so the reference r stays valid and a later insert does not have to
    // move the storage. It also means a full set grows even when v turns out to be a member
    // already.
    growIfFull();
    for (uint64_t i = 0; i < rangesCount_; ++i) {
        KSIntegerRange& r = ranges_[i];
        if (r.min <= v && v <= r.max)
            return;
        // Extending downwards needs no check for a merge with the previous range: had that range
        // ended at v - 1, the walk would have stopped there and joined the two.
        if (v + 1 == r.min) {
            r.min = v;
            return;
        }
        if (v > r.max && v - 1 == r.max) {
            // Filling a gap of one integer must join both sides, or touching ranges would remain.
            // Adding 4 to 1-3,5-7 finds 5 - 1 == 4, stretches the first range to 1-7 and drops the
            // second.
            if (i + 1 < rangesCount_ && ranges_[i + 1].min - 1 == v) {
                r.max = ranges_[i + 1].max;
                removeRangeAtIndex(i + 1);
            } else {
                r.max = v;
            }
            return;
        }
        // The walk is ascending, so the first range that starts above v marks the place for a new
        // single-integer range.
        if (v < r.min) {
            insertRangeOfMinMaxAtIndex(v, v, i);
            return;
        }
    }
    insertRangeOfMinMaxAtIndex(v, v, rangesCount_);
}

void KSIntegerSet::removeInteger(int64_t v) {
    growIfFull();
    for (uint64_t i = 0; i < rangesCount_; ++i) {
        KSIntegerRange& r = ranges_[i];
        // An integer strictly inside splits the range. Removing 3 from 1-5 turns this slot into
        // 4-5 and inserts 1-2 before it. The old min is saved first because the slot is
        // overwritten, and r must not be used after the insert shifts the slots.
        if (r.min < v && v < r.max) {
            int64_t min = r.min;
            r.min = v + 1;
            insertRangeOfMinMaxAtIndex(min, v - 1, i);
            return;
        }
        // Tested ahead of the two edge cases, since trimming a single-integer range would leave
        // its min above its max.
        if (v == r.min && v == r.max) {
            removeRangeAtIndex(i);
            return;
        }
        if (v == r.min) {
            r.min = v + 1;
            return;
        }
        if (v == r.max) {
            r.max = v - 1;
            return;
        }
        if (r.min > v)
            return;
    }
}

// The rest of a range after its first integer was added on its own: the
// range holding `from - 1` is stretched to `to` and swallows what it meets.
// Adding the integers one by one would give the same ranges; so that the
// storage grows alike too, it grows once when the set is full.
void KSIntegerSet::addRangeTail(int64_t from, int64_t to) {
    growIfFull();
    for (uint64_t i = 0; i < rangesCount_; ++i) {
        KSIntegerRange& r = ranges_[i];
        // Finds the range that holds the integer added just before; without that earlier step
        // nothing would match and the tail would be dropped.
        if (r.min <= from - 1 && from - 1 <= r.max) {
            r.max = std::max(r.max, to);
            // Subtracting one makes touching ranges merge as well as overlapping ones. With
            // 1-3,8-9 and a tail of 4 to 7, the first range becomes 1-7, then 8 - 1 <= 7 absorbs
            // the second and gives 1-9.
            while (i + 1 < rangesCount_ && ranges_[i + 1].min - 1 <= r.max) {
                r.max = std::max(r.max, ranges_[i + 1].max);
                removeRangeAtIndex(i + 1);
            }
            return;
        }
    }
}

// The rest of a range after its first integer was removed on its own: no
// range can be split any more, only trimmed or dropped.
void KSIntegerSet::removeRangeTail(int64_t from, int64_t to) {
    growIfFull();
    // Survivors are packed towards the front in the same array. As from - 1 is already gone, no
    // range reaches across both ends of the tail, so each range writes back at most one and kept
    // cannot overtake i. Removing 3-5 from 1-9 first leaves 1-2,4-9; the tail 4 to 5 keeps 1-2 and
    // trims the other to 6-9.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < rangesCount_; ++i) {
        KSIntegerRange r = ranges_[i];
        if (r.max < from || r.min > to) {
            ranges_[kept++] = r;
            continue;
        }
        if (r.min < from)
            ranges_[kept++] = {r.min, from - 1};
        if (r.max > to)
            ranges_[kept++] = {to + 1, r.max};
    }
    rangesCount_ = kept;
}

void KSIntegerSet::addIntegersFromSet(const KSIntegerSet* other) {
    if (!other || other->isEmpty())
        return;
    // The ranges are copied first because other may be this very set, whose array can move while
    // integers are being added.
    std::vector<KSIntegerRange> ranges(other->ranges_, other->ranges_ + other->rangesCount_);
    for (const KSIntegerRange& r : ranges) {
        addInteger(r.min);
        if (r.max > r.min)
            addRangeTail(r.min + 1, r.max);
    }
}

void KSIntegerSet::removeIntegersInSet(const KSIntegerSet* other) {
    if (!other || other->isEmpty())
        return;
    // Copied for the same reason: removing a set from itself would otherwise change the list being
    // walked.
    std::vector<KSIntegerRange> ranges(other->ranges_, other->ranges_ + other->rangesCount_);
    for (const KSIntegerRange& r : ranges) {
        removeInteger(r.min);
        if (r.max > r.min)
            removeRangeTail(r.min + 1, r.max);
    }
}

// The storage and its capacity are kept for reuse.
void KSIntegerSet::removeAllIntegers() {
    rangesCount_ = 0;
}

// Summed from the ranges on every call. Subtracting as unsigned avoids signed overflow for wide
// ranges: -5 to 5 still gives 10, plus 1 for the closed end.
uint64_t KSIntegerSet::count() const {
    uint64_t n = 0;
    for (uint64_t i = 0; i < rangesCount_; ++i)
        n += uint64_t(ranges_[i].max) - uint64_t(ranges_[i].min) + 1;
    return n;
}

int64_t KSIntegerSet::firstInteger() const {
    return rangesCount_ ? ranges_[0].min : KSNotFound;
}

int64_t KSIntegerSet::lastInteger() const {
    return rangesCount_ ? ranges_[rangesCount_ - 1].max : KSNotFound;
}

// Stops at the first range that starts above v, since later ones start higher still.
bool KSIntegerSet::containsInteger(int64_t v) const {
    for (uint64_t i = 0; i < rangesCount_ && v >= ranges_[i].min; ++i)
        if (ranges_[i].max >= v)
            return true;
    return false;
}

// One stored range must cover the whole argument. That is enough because touching ranges are
// always merged: 1-3,5-7 does not contain 2-6, as 4 is missing.
bool KSIntegerSet::containsRange(KSIntegerRange range) const {
    for (uint64_t i = 0; i < rangesCount_ && range.max >= ranges_[i].min; ++i)
        if (ranges_[i].min <= range.min && range.max <= ranges_[i].max)
            return true;
    return false;
}

// An empty or null argument answers false, unlike the mathematical subset rule.
bool KSIntegerSet::containsIntegerSet(const KSIntegerSet* other) const {
    if (!other || other->isEmpty() || isEmpty())
        return false;
    for (uint64_t i = 0; i < other->rangesCount_; ++i)
        if (!containsRange(other->ranges_[i]))
            return false;
    return true;
}

KSIntegerRange KSIntegerSet::rangeAtIndex(uint64_t index) const {
    if (index >= rangesCount_)
        raiseOutOfRange("try to access a index at [%lu], which is out of index range:[0~%lu]",
                        index, rangesCount_);
    return ranges_[index];
}

void KSIntegerSet::enumerateIntegersUsingBlock(const IntegerBlock& block) const {
    enumerateIntegersWithOptionsUsingBlock(KSIntegerSetEnumerationAscending, block);
}

// The options value is compared as a whole, so anything other than exactly ascending or descending
// visits nothing.
void KSIntegerSet::enumerateIntegersWithOptionsUsingBlock(uint64_t options,
                                                          const IntegerBlock& block) const {
    if (!block)
        return;
    bool stop = false;
    if (options == KSIntegerSetEnumerationAscending) {
        for (uint64_t i = 0; i < rangesCount_; ++i) {
            KSIntegerRange r = ranges_[i];
            // The end is tested after the call and before the step, so v never moves past the
            // range's max and cannot overflow there. The descending loop does the same at min.
            for (int64_t v = r.min;; ++v) {
                block(v, &stop);
                if (stop)
                    return;
                if (v == r.max)
                    break;
            }
        }
    } else if (options == KSIntegerSetEnumerationDescending) {
        for (uint64_t i = rangesCount_; i-- > 0;) {
            KSIntegerRange r = ranges_[i];
            for (int64_t v = r.max;; --v) {
                block(v, &stop);
                if (stop)
                    return;
                if (v == r.min)
                    break;
            }
        }
    }
}

void KSIntegerSet::enumerateRangesUsingBlock(const RangeBlock& block) const {
    if (!block)
        return;
    bool stop = false;
    for (uint64_t i = 0; i < rangesCount_; ++i) {
        KSIntegerRange r = ranges_[i];
        block(r.min, r.max, &stop);
        if (stop)
            return;
    }
}

// The old capacity is needed for the byte size of the existing block, so the field is updated only
// after the call. A smaller capacity cuts off the ranges at the end.
void KSIntegerSet::reallocWithCapacity(uint64_t capacity) {
    ranges_ = reallocateArray(ranges_, rangesCapacity_, capacity);
    rangesCapacity_ = capacity;
    rangesCount_ = std::min(rangesCount_, capacity);
}

// Neither merges nor checks order: the caller must pick an index that keeps the ranges sorted and
// apart. An index beyond the end is ignored.
void KSIntegerSet::insertRangeOfMinMaxAtIndex(int64_t min, int64_t max, uint64_t index) {
    if (index > rangesCount_)
        return;
    growIfFull();
    std::memmove(ranges_ + index + 1, ranges_ + index,
                 size_t(rangesCount_ - index) * sizeof(KSIntegerRange));
    ranges_[index] = {min, max};
    ++rangesCount_;
}

void KSIntegerSet::removeRangeAtIndex(uint64_t index) {
    if (index >= rangesCount_)
        return;
    std::memmove(ranges_ + index, ranges_ + index + 1,
                 size_t(rangesCount_ - index - 1) * sizeof(KSIntegerRange));
    --rangesCount_;
}

// An empty set gives no value instead of an empty string. The dash is also the minus sign, so the
// range from -5 to -2 reads "-5--2".
std::optional<std::string> KSIntegerSet::description() const {
    if (rangesCount_ == 0)
        return std::nullopt;
    std::string out;
    for (uint64_t i = 0; i < rangesCount_; ++i) {
        if (i)
            out += ",";
        const KSIntegerRange& r = ranges_[i];
        out += r.min == r.max ? KSFormat("%ld", r.min) : KSFormat("%ld-%ld", r.min, r.max);
    }
    return out;
}

std::string KSIntegerSet::debugDescription() const {
    std::string out = KSFormat("KSIntegerSet: count:[%lu], ranges:[%lu/%lu]\n", count(),
                               rangesCount_, rangesCapacity_);
    out += "{\n";
    for (uint64_t i = 0; i < rangesCount_ && i < kDescribedLimit; ++i)
        out += KSFormat("(%lu)  [%ld ~ %ld]\n", i, ranges_[i].min, ranges_[i].max);
    if (rangesCount_ > kDescribedLimit)
        out += ".....\n";
    return out + "}";
}

// Because the ranges are kept merged and sorted, equal sets have equal range lists. Capacity plays
// no part, and the counts are compared first so that the element comparison stays within both
// arrays.
bool KSIntegerSet::operator==(const KSIntegerSet& other) const {
    return rangesCount_ == other.rangesCount_ &&
           std::equal(ranges_, ranges_ + rangesCount_, other.ranges_);
}

// KSIntegerArray

KSIntegerArray::KSIntegerArray(uint64_t capacity)
    : integers_(allocateArray<int64_t>(capacity ? capacity : 4)),
      capacity_(capacity ? capacity : 4) {}

KSIntegerArray::KSIntegerArray(const KSIntegerArray& other)
    : integers_(allocateArray<int64_t>(std::max<uint64_t>(other.capacity_, 4))),
      count_(other.count_), capacity_(std::max<uint64_t>(other.capacity_, 4)) {
    if (count_)
        std::memcpy(integers_, other.integers_, size_t(count_) * sizeof(int64_t));
}

KSIntegerArray& KSIntegerArray::operator=(const KSIntegerArray& other) {
    if (this == &other)
        return *this;
    KSIntegerArray copy(other);
    std::swap(integers_, copy.integers_);
    std::swap(count_, copy.count_);
    std::swap(capacity_, copy.capacity_);
    return *this;
}

KSIntegerArray::~KSIntegerArray() {
    KSMemoryFree(integers_);
}

int64_t KSIntegerArray::integerAtIndex(uint64_t index) const {
    if (index >= count_)
        raiseOutOfRange("try to access a index at [%lu], which is out of index range:[0~%lu]",
                        index, count_);
    return integers_[index];
}

uint64_t KSIntegerArray::firstIndexOfInteger(int64_t integer) const {
    for (uint64_t i = 0; i < count_; ++i)
        if (integers_[i] == integer)
            return i;
    return uint64_t(KSNotFound);
}

void KSIntegerArray::insertIntegerAtIndex(int64_t integer, uint64_t index) {
    if (index > count_)
        raiseOutOfRange("try to insert value at index [%lu], which is out of index range:[0~%lu]",
                        index, count_);
    // Grows by half: 4, 6, 9, 13. Half of 1 rounds down to 0, so capacities below 2 get one extra
    // slot to make sure there is progress.
    if (count_ == capacity_)
        reallocWithCapacity(capacity_ + capacity_ / 2 + (capacity_ < 2 ? 1 : 0));
    std::memmove(integers_ + index + 1, integers_ + index,
                 size_t(count_ - index) * sizeof(int64_t));
    integers_[index] = integer;
    ++count_;
}

void KSIntegerArray::addInteger(int64_t integer) {
    insertIntegerAtIndex(integer, count_);
}

void KSIntegerArray::addIntegersFromArray(const KSIntegerArray* other) {
    if (!other || other->count_ == 0)
        return;
    // The other array may be this one, whose storage growing would move.
    std::vector<int64_t> added(other->integers_, other->integers_ + other->count_);
    // Adding at least the incoming count to the capacity always makes enough room. With 3 of 4
    // slots used and 2 arriving, the new capacity is 4 + max(2, 2) = 6.
    if (count_ + added.size() > capacity_)
        reallocWithCapacity(capacity_ + std::max<uint64_t>(added.size(), capacity_ / 2));
    std::memcpy(integers_ + count_, added.data(), added.size() * sizeof(int64_t));
    count_ += added.size();
}

void KSIntegerArray::removeIntegerAtIndex(uint64_t index) {
    if (index >= count_)
        raiseOutOfRange("try to delete value at index [%lu], which is out of index range:[0~%lu]",
                        index, count_);
    std::memmove(integers_ + index, integers_ + index + 1,
                 size_t(count_ - index - 1) * sizeof(int64_t));
    --count_;
}

// On an empty array count_ - 1 wraps to the largest uint64_t, which the called method rejects with
// the out-of-range exception.
void KSIntegerArray::removeLastInteger() {
    removeIntegerAtIndex(count_ - 1);
}

void KSIntegerArray::removeAllIntegers() {
    count_ = 0;
}

void KSIntegerArray::replaceIntegerWithValueAtIndex(int64_t integer, uint64_t index) {
    if (index >= count_)
        raiseOutOfRange("try to replace value at index [%lu], which is out of index range:[0~%lu]",
                        index, count_);
    integers_[index] = integer;
}

// As in the set, the old capacity must still be in the field during the call, and shrinking drops
// integers from the end.
void KSIntegerArray::reallocWithCapacity(uint64_t capacity) {
    integers_ = reallocateArray(integers_, capacity_, capacity);
    capacity_ = capacity;
    count_ = std::min(count_, capacity);
}

// Lists at most the first 100 entries as index:value pairs, such as "0:7,1:9". A longer array is
// cut without a mark, but the header still gives the full count.
std::string KSIntegerArray::debugDescription() const {
    std::string out = KSFormat("KSIntegerArray: count:[%lu], capacity:[%lu]\n", count_, capacity_);
    out += "{";
    for (uint64_t i = 0; i < count_ && i < kDescribedLimit; ++i)
        out += KSFormat(i ? ",%lu:%ld" : "%lu:%ld", i, integers_[i]);
    return out + "}";
}
