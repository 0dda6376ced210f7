#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/runtime/KSPopulatedMemory.h"

// The hashes of the GUIDs an import has written or holds waiting: hundreds
// of thousands added in a row, and asked about about as often. Held in one
// array by open addressing (no node to allocate per hash, one cache line
// per question); a large array comes with its pages present.
class TRGUIDHashSet {
public:
    void reserve(size_t count);
    void insert(size_t hash);
    bool contains(size_t hash) const;
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

private:
    // Slot 0 marks a free slot: a hash of 0 is noted apart.
    using Slots = std::vector<size_t, KSPopulatedAllocator<size_t>>;
    size_t slotOf(size_t hash) const;
    void rehash(size_t slots);

    Slots slots_;
    size_t size_ = 0;
    unsigned shift_ = 64;
    bool holdsZero_ = false;
};
