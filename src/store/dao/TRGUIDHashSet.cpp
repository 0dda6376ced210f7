/*
 * Keeps a set of hash values in one power-of-two array, where a value that finds its slot taken
 * moves on to the next free one. Inserting and asking walk the same path from the same starting
 * slot, and a free slot ends the walk. Growth therefore has to place every value anew, and the
 * array must not fill up.
 */
#include "store/dao/TRGUIDHashSet.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {

// Kept at most half full: a question then ends within a few slots.
constexpr size_t kSmallest = 64;

// A count of 10 gives the smallest size, 64; a count of 100 gives 200, rounded up to 256.
size_t slotsFor(size_t count) {
    return std::bit_ceil(std::max(kSmallest, count * 2));
}

} // namespace

size_t TRGUIDHashSet::slotOf(size_t hash) const {
    // Fibonacci hashing: the top bits of the product, whatever bits of the
    // hash vary.
    return size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> shift_);
}

void TRGUIDHashSet::reserve(size_t count) {
    if (slotsFor(count) > slots_.size())
        rehash(slotsFor(count));
}

void TRGUIDHashSet::rehash(size_t slots) {
    Slots old = std::exchange(slots_, Slots(slots, 0));
    // With 64 slots the shift is 58, which leaves the top six bits: a slot from 0 to 63.
    shift_ = unsigned(64 - std::countr_zero(slots));
    size_t mask = slots - 1;
    for (size_t hash : old) {
        if (hash == 0)
            continue;
        size_t slot = slotOf(hash);
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = hash;
    }
}

void TRGUIDHashSet::insert(size_t hash) {
    if (hash == 0) {
        size_ += holdsZero_ ? 0 : 1;
        holdsZero_ = true;
        return;
    }
    // Growing comes before slotOf, as the initial shift of 64 is not valid for a 64-bit value.
    if ((size_ + 1) * 2 > slots_.size())
        rehash(slotsFor(size_ + 1));
    size_t mask = slots_.size() - 1;
    for (size_t slot = slotOf(hash);; slot = (slot + 1) & mask) {
        if (slots_[slot] == hash)
            return;
        if (slots_[slot] == 0) {
            slots_[slot] = hash;
            ++size_;
            return;
        }
    }
}

bool TRGUIDHashSet::contains(size_t hash) const {
    if (hash == 0)
        return holdsZero_;
    if (slots_.empty())
        return false;
    size_t mask = slots_.size() - 1;
    for (size_t slot = slotOf(hash);; slot = (slot + 1) & mask) {
        if (slots_[slot] == hash)
            return true;
        if (slots_[slot] == 0)
            return false;
    }
}
