#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Value.h"

class KSError;

// Extensions of index sets (std::set<uint64_t>): set algebra, block-driven
// filters and text forms. A test block receives an index and a stop flag;
// setting the flag ends the walk after the current call. A missing block
// matches nothing.
namespace KSIndexSet {

using IndexSet = std::set<uint64_t>;
using TestBlock = std::function<bool(uint64_t index, bool* stop)>;

// The unsigned values of numbers (platform::Value or any integer type).
template <typename Numbers> IndexSet indexSetWithIndexNumbers(const Numbers& numbers) {
    IndexSet out;
    for (const auto& n : numbers) {
        if constexpr (std::is_same_v<std::decay_t<decltype(n)>, platform::Value>)
            out.insert(n.uint64Value());
        else
            out.insert(uint64_t(n));
    }
    return out;
}
// A new empty set, filled by the block when given.
IndexSet indexSetByBlock(const std::function<void(IndexSet& set)>& block);
// The union.
IndexSet indexSetWithIndexSets(const std::vector<IndexSet>& sets);

// The indexes the block accepts (empty for a missing block).
IndexSet indexSetMatched(const IndexSet& set, const TestBlock& block);
// The indexes the block rejects (empty for a missing block).
IndexSet indexSetByRemovingIndexesMatched(const IndexSet& set, const TestBlock& block);
IndexSet indexSetByAddingIndex(const IndexSet& set, uint64_t index);
IndexSet indexSetByRemovingIndex(const IndexSet& set, uint64_t index);
IndexSet indexSetByAddingIndexesFromIndexSet(const IndexSet& set, const IndexSet& other);
IndexSet indexSetByRemovingIndexes(const IndexSet& set, const IndexSet& other);
// The indexes the other set also contains.
IndexSet indexesContainedInIndexSet(const IndexSet& set, const IndexSet& other);

// The lowest index the block accepts; KSNotFound when none.
uint64_t firstIndexMatched(const IndexSet& set, const TestBlock& block);
// True when the block accepts every index (true for an empty set; false for
// a missing block).
bool allMatched(const IndexSet& set, const TestBlock& block);
bool containsIndexMatched(const IndexSet& set, const TestBlock& block);
bool containsAtLeastOneInIndexes(const IndexSet& set, const IndexSet& other);

// Calls the block for each index, ascending, passing the caller's error
// through, until it answers false; answers its last answer (true for an
// empty set or a missing block).
bool enumerateIndexesUsingBlock(const IndexSet& set,
                                const std::function<bool(uint64_t index, KSError* error)>& block,
                                KSError* error);
// The indexes not below the start, ascending.
void enumerateIndexesFromIndexUsingBlock(
    const IndexSet& set, uint64_t start,
    const std::function<void(uint64_t index, bool* stop)>& block);

std::vector<uint64_t> indexesArray(const IndexSet& set);
// "1, 2, 3" with the separator ", ".
std::string indexesJoinedByString(const IndexSet& set, std::string_view separator);
// The runs as "1-3,5"; empty for an empty set.
std::string formatedString(const IndexSet& set);

} // namespace KSIndexSet

namespace KSMutableIndexSet {

// Removes the indexes the block accepts; nothing for a missing block.
void removeIndexesMatched(KSIndexSet::IndexSet& set, const KSIndexSet::TestBlock& block);

} // namespace KSMutableIndexSet
