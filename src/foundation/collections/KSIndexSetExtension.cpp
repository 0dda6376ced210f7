/*
 * Builds, filters and prints sets of unsigned indexes held in std::set, whose ascending order the
 * whole namespace leans on. The algebra functions work on copies or fresh sets and leave their
 * inputs alone; removeIndexesMatched edits the caller's set in place. Block-driven walks go from
 * low to high and read the stop flag after each call, so the answer given in the stopping call
 * still counts. The searches report a miss as KSNotFound cast to uint64_t, and
 * containsIndexMatched is built on that result.
 */
#include "foundation/collections/KSIndexSetExtension.h"

#include <algorithm>

#include "foundation/runtime/KSRuntime.h"
#include "platform/Format.h"

namespace KSIndexSet {

IndexSet indexSetByBlock(const std::function<void(IndexSet& set)>& block) {
    IndexSet out;
    if (block)
        block(out);
    return out;
}

IndexSet indexSetWithIndexSets(const std::vector<IndexSet>& sets) {
    IndexSet out;
    for (const IndexSet& s : sets)
        out.insert(s.begin(), s.end());
    return out;
}

IndexSet indexSetMatched(const IndexSet& set, const TestBlock& block) {
    IndexSet out;
    if (!block)
        return out;
    bool stop = false;
    for (uint64_t i : set) {
        if (block(i, &stop))
            out.insert(i);
        // Tested after the insert, so the stopping index can still be taken: from {1,2,3}, a block
        // that accepts everything and stops at 2 gives {1,2}.
        if (stop)
            break;
    }
    return out;
}

IndexSet indexSetByRemovingIndexesMatched(const IndexSet& set, const TestBlock& block) {
    IndexSet out;
    if (!block)
        return out;
    // The indexes the block rejects before it stops the walk: indexes after
    // a stop were never looked at and are not in the result.
    bool stop = false;
    for (uint64_t i : set) {
        if (!block(i, &stop))
            out.insert(i);
        if (stop)
            break;
    }
    return out;
}

IndexSet indexSetByAddingIndex(const IndexSet& set, uint64_t index) {
    IndexSet out = set;
    out.insert(index);
    return out;
}

IndexSet indexSetByRemovingIndex(const IndexSet& set, uint64_t index) {
    IndexSet out = set;
    out.erase(index);
    return out;
}

IndexSet indexSetByAddingIndexesFromIndexSet(const IndexSet& set, const IndexSet& other) {
    IndexSet out = set;
    out.insert(other.begin(), other.end());
    return out;
}

IndexSet indexSetByRemovingIndexes(const IndexSet& set, const IndexSet& other) {
    IndexSet out;
    // The algorithm needs both inputs sorted, which std::set guarantees. Results arrive in
    // ascending order too, so the end of the output is the right insertion hint.
    std::set_difference(set.begin(), set.end(), other.begin(), other.end(),
                        std::inserter(out, out.end()));
    return out;
}

IndexSet indexesContainedInIndexSet(const IndexSet& set, const IndexSet& other) {
    IndexSet out;
    std::set_intersection(set.begin(), set.end(), other.begin(), other.end(),
                          std::inserter(out, out.end()));
    return out;
}

uint64_t firstIndexMatched(const IndexSet& set, const TestBlock& block) {
    if (!block)
        return uint64_t(KSNotFound);
    bool stop = false;
    for (uint64_t i : set) {
        // Acceptance is checked before the flag: an index that is accepted and also sets stop is
        // returned, not lost.
        if (block(i, &stop))
            return i;
        if (stop)
            break;
    }
    return uint64_t(KSNotFound);
}

bool allMatched(const IndexSet& set, const TestBlock& block) {
    if (!block)
        return false;
    bool stop = false;
    for (uint64_t i : set) {
        if (!block(i, &stop))
            return false;
        // A stop after an accepted index ends the walk with true, so the indexes behind it count
        // as matched without being tested.
        if (stop)
            break;
    }
    return true;
}

bool containsIndexMatched(const IndexSet& set, const TestBlock& block) {
    return firstIndexMatched(set, block) != uint64_t(KSNotFound);
}

// Walks the smaller set and looks each index up in the larger one: with 3 and 1000 indexes that is
// at most 3 tree lookups. Either set being empty gives false.
bool containsAtLeastOneInIndexes(const IndexSet& set, const IndexSet& other) {
    const IndexSet& small = set.size() <= other.size() ? set : other;
    const IndexSet& large = set.size() <= other.size() ? other : set;
    return std::any_of(small.begin(), small.end(), [&](uint64_t i) { return large.count(i) > 0; });
}

bool enumerateIndexesUsingBlock(const IndexSet& set,
                                const std::function<bool(uint64_t index, KSError* error)>& block,
                                KSError* error) {
    bool result = true;
    if (!block)
        return result;
    for (uint64_t i : set) {
        result = block(i, error);
        if (!result)
            break;
    }
    return result;
}

void enumerateIndexesFromIndexUsingBlock(
    const IndexSet& set, uint64_t start,
    const std::function<void(uint64_t index, bool* stop)>& block) {
    if (!block)
        return;
    bool stop = false;
    // The start need not be a member: in {2,5,9}, start 6 begins at 9.
    for (auto it = set.lower_bound(start); it != set.end(); ++it) {
        block(*it, &stop);
        if (stop)
            break;
    }
}

std::vector<uint64_t> indexesArray(const IndexSet& set) {
    return std::vector<uint64_t>(set.begin(), set.end());
}

std::string indexesJoinedByString(const IndexSet& set, std::string_view separator) {
    std::string out;
    bool first = true;
    for (uint64_t i : set) {
        if (!first)
            out += separator;
        out += KSFormat("%lu", i);
        first = false;
    }
    return out;
}

// Each pass of the outer loop consumes one run of consecutive indexes. For {1,2,3,5} the first
// pass moves last from 1 to 3 and writes "1-3"; the second finds first and last both 5 and writes
// ",5".
std::string formatedString(const IndexSet& set) {
    std::string out;
    for (auto it = set.begin(); it != set.end();) {
        uint64_t first = *it;
        uint64_t last = first;
        for (++it; it != set.end() && *it == last + 1; ++it)
            last = *it;
        if (!out.empty())
            out += ",";
        out += KSFormat("%lu", first);
        if (last != first)
            out += KSFormat("-%lu", last);
    }
    return out;
}

} // namespace KSIndexSet

namespace KSMutableIndexSet {

void removeIndexesMatched(KSIndexSet::IndexSet& set, const KSIndexSet::TestBlock& block) {
    if (!block)
        return;
    // The matches are collected into a separate set first, so erasing does not disturb the walk
    // and the block sees the set unchanged.
    for (uint64_t i : KSIndexSet::indexSetMatched(set, block))
        set.erase(i);
}

} // namespace KSMutableIndexSet
