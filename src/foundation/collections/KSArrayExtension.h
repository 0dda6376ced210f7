#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/collections/KSCollectionTraits.h"
#include "foundation/collections/KSComparableObject.h"
#include "foundation/collections/KSOrderedDictionary.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/runtime/KSRandom.h"
#include "platform/Value.h"

class KSError;

namespace ks_detail {

[[noreturn]] void raiseNilArrayObject();

// The comparable replacement of an element that adopts KSComparableObject;
// nothing for any other element.
template <typename E> std::optional<platform::Value> comparableReplacementOf(const E& e) {
    if constexpr (IsSharedPointer<E>::value || std::is_pointer_v<E>) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(*e)>>;
        if (!e)
            return std::nullopt;
        if constexpr (std::is_base_of_v<KSComparableObject, T>)
            return static_cast<const KSComparableObject&>(*e).comparableReplacement();
        else if constexpr (std::is_polymorphic_v<T>) {
            if (auto* c = dynamic_cast<const KSComparableObject*>(&*e))
                return c->comparableReplacement();
        }
        return std::nullopt;
    } else if constexpr (std::is_base_of_v<KSComparableObject, E>) {
        return e.comparableReplacement();
    } else {
        return std::nullopt;
    }
}

template <typename E> bool replacementEquals(const E& e, const platform::Value& object) {
    auto r = comparableReplacementOf(e);
    return r && *r == object;
}

// The string an element holds, or null.
template <typename E> const std::string* stringOfElement(const E& e) {
    if constexpr (std::is_same_v<E, std::string>)
        return &e;
    else if constexpr (std::is_same_v<E, platform::Value>)
        return e.isString() ? &e.string() : nullptr;
    else if constexpr (IsSharedPointer<E>::value) {
        if constexpr (std::is_same_v<std::remove_cv_t<typename E::element_type>, std::string>)
            return e.get();
        else
            return nullptr;
    } else if constexpr (IsOptional<E>::value) {
        return e ? stringOfElement(*e) : nullptr;
    } else {
        return nullptr;
    }
}

// The text of one CSV field: a string unchanged, a number in decimal, the
// null object empty, any other object its description.
std::string csvTextOfValue(const platform::Value& v);
std::string csvField(const std::string& text);

template <typename E> std::string csvTextOfElement(const E& e) {
    if constexpr (std::is_same_v<E, platform::Value>)
        return csvTextOfValue(e);
    else if constexpr (std::is_same_v<E, bool>)
        return e ? "1" : "0";
    else if constexpr (std::is_arithmetic_v<E>)
        return csvTextOfValue(platform::Value(e));
    else if (KSIsNullObject(e))
        return "";
    else if (const std::string* s = stringOfElement(e))
        return *s;
    else
        return KSObjectDescription(e);
}

// The non-nil form of a block's answer: optionals unwrapped, pointers kept.
template <typename R> struct NonNilOf {
    using type = R;
    static const R& get(const R& r) { return r; }
};
template <typename R> struct NonNilOf<std::optional<R>> {
    using type = R;
    static const R& get(const std::optional<R>& r) { return *r; }
};

template <typename Block, typename... Args>
using BlockResult = std::remove_cvref_t<std::invoke_result_t<const Block&, const Args&...>>;

} // namespace ks_detail

// Extensions of arrays (std::vector): derived copies, mapping, grouping,
// class and block filters, searches by comparator and by comparable
// replacement, two-array comparison, extremes and text output.
//
// Blocks are any callables; a missing block (an empty std::function or a
// null function pointer) matches nothing. Comparators answer -1 ascending,
// 0 same, 1 descending, and get the array's element as their first
// argument. Equality without a comparator is KSObjectIsEqual. A "class" is
// a type argument U, tested with KSIsKindOfClass<U>. Walks run from the
// first element to the last; the first match is the one of lowest index.
namespace KSArray {

template <typename E> using Array = std::vector<E>;
using IndexSet = std::set<uint64_t>;

// Class functions.

template <typename E, typename Arrays> Array<E> arrayWithArrays(const Arrays& arrays) {
    Array<E> out;
    for (const auto& a : arrays)
        out.insert(out.end(), a.begin(), a.end());
    return out;
}
template <typename E> Array<E> arrayWithArrays(const std::vector<Array<E>>& arrays) {
    return arrayWithArrays<E, std::vector<Array<E>>>(arrays);
}

// A new array passed to the block to be filled; empty for a missing block.
template <typename E, typename Block> Array<E> arrayByBlock(const Block& block) {
    Array<E> out;
    if constexpr (!std::is_null_pointer_v<Block>) {
        if (!KSIsNilBlock(block))
            block(out);
    }
    return out;
}

// True when both are nil; false when the counts differ (nil counts 0); else
// the strings compared position by position with KSString's nil-tolerant
// equality.
bool stringArrayIsEqualToStringArray(const std::vector<std::string>* a,
                                     const std::vector<std::string>* b);

// Copies and derived arrays.

template <typename E> Array<E> mutableArray(const Array<E>& a) {
    return a;
}

template <typename E> bool containsObject(const Array<E>& a, const E& object) {
    for (const E& e : a)
        if (KSObjectIsEqual(e, object))
            return true;
    return false;
}

template <typename E> uint64_t indexOfObject(const Array<E>& a, const E& object) {
    for (size_t i = 0; i < a.size(); ++i)
        if (KSObjectIsEqual(a[i], object))
            return i;
    return uint64_t(KSNotFound);
}

// Each distinct element once, at the place of its first occurrence.
template <typename E> Array<E> uniqueArray(const Array<E>& a) {
    Array<E> out;
    for (const E& e : a)
        if (!containsObject(out, e))
            out.push_back(e);
    return out;
}

// The index must be at most the count and the object not nil.
template <typename E>
Array<E> arrayByInsertingObjectAtIndex(const Array<E>& a, const E& object, uint64_t index) {
    if (KSIsNil(object))
        ks_detail::raiseNilArrayObject();
    if (index > a.size())
        ks_detail::raiseOutOfBounds(index, a.size());
    Array<E> out = a;
    out.insert(out.begin() + ptrdiff_t(index), object);
    return out;
}

template <typename E> Array<E> arrayExcludedInArray(const Array<E>& a, const Array<E>& other) {
    Array<E> out;
    for (const E& e : a)
        if (!containsObject(other, e))
            out.push_back(e);
    return out;
}

// A copy, then each element of the other array that the result (as grown
// so far) does not contain yet.
template <typename E>
Array<E> arrayByAddingNotExistObjectsFromArray(const Array<E>& a, const Array<E>& other) {
    Array<E> out = a;
    for (const E& o : other)
        if (!containsObject(out, o))
            out.push_back(o);
    return out;
}

// Out-of-range indexes raise "KSOutOfBoundsAccessException".
template <typename E> Array<E> arrayByRemoveObjectAtIndex(const Array<E>& a, uint64_t index) {
    if (index >= a.size())
        ks_detail::raiseOutOfBounds(index, a.size());
    Array<E> out = a;
    out.erase(out.begin() + ptrdiff_t(index));
    return out;
}
template <typename E>
Array<E> arrayByRemoveObjectsAtIndexes(const Array<E>& a, const IndexSet& indexes) {
    if (!indexes.empty() && *indexes.rbegin() >= a.size())
        ks_detail::raiseOutOfBounds(*indexes.rbegin(), a.size());
    Array<E> out;
    for (size_t i = 0; i < a.size(); ++i)
        if (!indexes.count(i))
            out.push_back(a[i]);
    return out;
}

template <typename E> Array<E> arrayByRemovingAllNullObjects(const Array<E>& a) {
    Array<E> out;
    for (const E& e : a)
        if (!KSIsNullObject(e))
            out.push_back(e);
    return out;
}

// The first n elements, or the whole array when n is not below the count.
template <typename E> Array<E> firstObjectsOfCount(const Array<E>& a, uint64_t n) {
    if (n >= a.size())
        return a;
    return Array<E>(a.begin(), a.begin() + ptrdiff_t(n));
}
template <typename E> Array<E> lastObjectsOfCount(const Array<E>& a, uint64_t n) {
    if (n >= a.size())
        return a;
    return Array<E>(a.end() - ptrdiff_t(n), a.end());
}

// Nil for an empty array; else an element at a uniformly random index.
template <typename E> KSNullable<E> randomObject(const Array<E>& a) {
    if (a.empty())
        return KSNullable<E>();
    return a[size_t(KSRandomLongInRange(0, int64_t(a.size()) - 1))];
}

// Mapping and grouping.

// The non-nil answers of the block in element order; nil for a missing
// block.
template <typename E, typename Block>
auto createdNewObjectsByBlock(const Array<E>& a, const Block& block)
    -> std::optional<Array<typename ks_detail::NonNilOf<ks_detail::BlockResult<Block, E>>::type>> {
    using R = ks_detail::BlockResult<Block, E>;
    using N = ks_detail::NonNilOf<R>;
    if (KSIsNilBlock(block))
        return std::nullopt;
    Array<typename N::type> out;
    for (const E& e : a) {
        R r = block(e);
        if (!KSIsNil(r))
            out.push_back(N::get(r));
    }
    return out;
}

// As above, stopping as soon as the result holds max objects (0: no limit).
template <typename E, typename Block>
auto createdNewObjectsWithMaxCountByBlock(const Array<E>& a, uint64_t max, const Block& block)
    -> Array<typename ks_detail::NonNilOf<ks_detail::BlockResult<Block, E>>::type> {
    using R = ks_detail::BlockResult<Block, E>;
    using N = ks_detail::NonNilOf<R>;
    Array<typename N::type> out;
    if (KSIsNilBlock(block))
        return out;
    for (const E& e : a) {
        R r = block(e);
        if (!KSIsNil(r))
            out.push_back(N::get(r));
        if (max > 0 && out.size() >= max)
            break;
    }
    return out;
}

// The non-nil answers of the block for the elements of class U (the block
// receives the element as a U); nil for a missing block.
template <typename U, typename E, typename Block>
auto arrayCreatedByObjectsOfClassBlock(const Array<E>& a, const Block& block)
    -> std::optional<Array<typename ks_detail::NonNilOf<
        ks_detail::BlockResult<Block, typename KSKindOf<U, E>::Result>>::type>> {
    using R = ks_detail::BlockResult<Block, typename KSKindOf<U, E>::Result>;
    using N = ks_detail::NonNilOf<R>;
    if (KSIsNilBlock(block))
        return std::nullopt;
    Array<typename N::type> out;
    for (const E& e : a) {
        if (!KSIsKindOfClass<U>(e))
            continue;
        R r = block(KSKindOf<U, E>::cast(e));
        if (!KSIsNil(r))
            out.push_back(N::get(r));
    }
    return out;
}

// The non-nil answers of the getter; empty for a missing getter.
template <typename E, typename Block>
auto objectsByGetter(const Array<E>& a, const Block& block)
    -> Array<typename ks_detail::NonNilOf<ks_detail::BlockResult<Block, E>>::type> {
    return createdNewObjectsWithMaxCountByBlock(a, 0, block);
}

// The integers the getter answers.
template <typename E, typename Block>
IndexSet indexSetByGetter(const Array<E>& a, const Block& block) {
    IndexSet out;
    if (KSIsNilBlock(block))
        return out;
    for (const E& e : a)
        out.insert(uint64_t(block(e)));
    return out;
}

// Group key to the elements of that group: groups in the order of their
// first element, elements in array order; nil for a missing block. Group
// keys are values (a nil platform::Value groups under the null value).
template <typename E, typename Block>
auto groupsCreatedByBlock(const Array<E>& a, const Block& block)
    -> std::shared_ptr<KSMutableOrderedDictionary<ks_detail::BlockResult<Block, E>, Array<E>>> {
    using G = ks_detail::BlockResult<Block, E>;
    static_assert(!ks_detail::isPointerLike<G> && !ks_detail::IsOptional<G>::value,
                  "group keys are values; answer platform::Value for groups that may be nil");
    using Groups = KSMutableOrderedDictionary<G, Array<E>>;
    if (KSIsNilBlock(block))
        return nullptr;
    std::vector<G> keys;
    std::vector<Array<E>> members;
    for (const E& e : a) {
        G key = block(e);
        size_t at = 0;
        while (at < keys.size() && !KSObjectIsEqual(keys[at], key))
            ++at;
        if (at == keys.size()) {
            keys.push_back(key);
            members.emplace_back();
        }
        members[at].push_back(e);
    }
    auto groups = Groups::dictionaryWithCapacity(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        groups->setObjectForKey(std::move(members[i]), keys[i]);
    return groups;
}

// A copy in which, for each object of the other array in order, the first
// element the comparator finds the same is replaced by it, or it is appended
// when append is true. Objects placed earlier take part in later matches.
template <typename E, typename Comparator>
Array<E>
arrayReplacedObjectsByArrayAppendIfNotExistUsingComparator(const Array<E>& a, const Array<E>& other,
                                                           bool append, const Comparator& cmp);

// Tests, searches and filters.

template <typename E, typename Block> bool allMatched(const Array<E>& a, const Block& block) {
    if (KSIsNilBlock(block))
        return false;
    for (const E& e : a)
        if (!block(e))
            return false;
    return true;
}

template <typename U, typename E> bool anyIsKindOfClass(const Array<E>& a) {
    for (const E& e : a)
        if (KSIsKindOfClass<U>(e))
            return true;
    return false;
}
template <typename U, typename E> bool allAreKindOfClass(const Array<E>& a) {
    for (const E& e : a)
        if (!KSIsKindOfClass<U>(e))
            return false;
    return true;
}
template <typename U, typename E, typename Block>
bool allAreKindOfClassAndMatched(const Array<E>& a, const Block& block) {
    if (KSIsNilBlock(block))
        return false;
    for (const E& e : a)
        if (!KSIsKindOfClass<U>(e) || !block(KSKindOf<U, E>::cast(e)))
            return false;
    return true;
}

template <typename E, typename Block>
KSNullable<E> firstObjectMatched(const Array<E>& a, const Block& block) {
    if (KSIsNilBlock(block))
        return KSNullable<E>();
    for (const E& e : a)
        if (block(e))
            return e;
    return KSNullable<E>();
}
template <typename U, typename E>
KSNullable<typename KSKindOf<U, E>::Result> firstObjectOfClass(const Array<E>& a) {
    for (const E& e : a)
        if (KSIsKindOfClass<U>(e))
            return KSKindOf<U, E>::cast(e);
    return KSNullable<typename KSKindOf<U, E>::Result>();
}
template <typename U, typename E, typename Block>
KSNullable<typename KSKindOf<U, E>::Result> firstObjectOfClassMatched(const Array<E>& a,
                                                                      const Block& block) {
    if (KSIsNilBlock(block))
        return KSNullable<typename KSKindOf<U, E>::Result>();
    for (const E& e : a)
        if (KSIsKindOfClass<U>(e) && block(KSKindOf<U, E>::cast(e)))
            return KSKindOf<U, E>::cast(e);
    return KSNullable<typename KSKindOf<U, E>::Result>();
}

template <typename E, typename O, typename Comparator>
KSNullable<E> firstObjectSameToObjectUsingComparator(const Array<E>& a, const O& object,
                                                     const Comparator& cmp) {
    if (KSIsNilBlock(cmp))
        return KSNullable<E>();
    for (const E& e : a)
        if (cmp(e, object) == KSOrderedSame)
            return e;
    return KSNullable<E>();
}

// Nil for a nil (null) object; else the first element whose comparable
// replacement equals it.
template <typename E>
KSNullable<E> firstComparableObjectReplacementEqualToObject(const Array<E>& a,
                                                            const platform::Value& object) {
    if (object.isNull())
        return KSNullable<E>();
    for (const E& e : a)
        if (ks_detail::replacementEquals(e, object))
            return e;
    return KSNullable<E>();
}

// KSNotFound for a missing block or no match. The count is read afresh at
// every step.
template <typename E, typename Block>
uint64_t firstIndexMatched(const Array<E>& a, const Block& block) {
    if (KSIsNilBlock(block))
        return uint64_t(KSNotFound);
    for (size_t i = 0; i < a.size(); ++i)
        if (block(a[i]))
            return i;
    return uint64_t(KSNotFound);
}
template <typename U, typename E> uint64_t firstIndexOfClass(const Array<E>& a) {
    for (size_t i = 0; i < a.size(); ++i)
        if (KSIsKindOfClass<U>(a[i]))
            return i;
    return uint64_t(KSNotFound);
}
template <typename U, typename E, typename Block>
uint64_t firstIndexOfClassMatched(const Array<E>& a, const Block& block) {
    if (KSIsNilBlock(block))
        return uint64_t(KSNotFound);
    for (size_t i = 0; i < a.size(); ++i)
        if (KSIsKindOfClass<U>(a[i]) && block(KSKindOf<U, E>::cast(a[i])))
            return i;
    return uint64_t(KSNotFound);
}

// The first element the comparator finds greater than the object; the count
// when none, so in an ascending array the insertion point after all equal
// elements. KSNotFound for a missing comparator.
template <typename E, typename O, typename Comparator>
uint64_t firstIndexGreaterThanObjectUsingComparator(const Array<E>& a, const O& object,
                                                    const Comparator& cmp) {
    if (KSIsNilBlock(cmp))
        return uint64_t(KSNotFound);
    for (size_t i = 0; i < a.size(); ++i)
        if (cmp(a[i], object) == KSOrderedDescending)
            return i;
    return a.size();
}
template <typename E, typename O, typename Comparator>
uint64_t firstIndexSameToObjectUsingComparator(const Array<E>& a, const O& object,
                                               const Comparator& cmp) {
    if (KSIsNilBlock(cmp))
        return uint64_t(KSNotFound);
    for (size_t i = 0; i < a.size(); ++i)
        if (cmp(a[i], object) == KSOrderedSame)
            return i;
    return uint64_t(KSNotFound);
}
template <typename E>
uint64_t firstIndexOfComparableObjectReplacementEqualToObject(const Array<E>& a,
                                                              const platform::Value& object) {
    if (object.isNull())
        return uint64_t(KSNotFound);
    for (size_t i = 0; i < a.size(); ++i)
        if (ks_detail::replacementEquals(a[i], object))
            return i;
    return uint64_t(KSNotFound);
}

// Walking from the last element to the first.
template <typename E, typename Block>
KSNullable<E> lastObjectMatched(const Array<E>& a, const Block& block) {
    if (KSIsNilBlock(block))
        return KSNullable<E>();
    for (size_t i = a.size(); i-- > 0;)
        if (block(a[i]))
            return a[i];
    return KSNullable<E>();
}

template <typename E, typename Block>
uint64_t countOfObjectsMatched(const Array<E>& a, const Block& block) {
    if (KSIsNilBlock(block))
        return 0;
    uint64_t n = 0;
    for (const E& e : a)
        if (block(e))
            ++n;
    return n;
}
template <typename U, typename E> uint64_t countOfObjectsOfClass(const Array<E>& a) {
    uint64_t n = 0;
    for (const E& e : a)
        if (KSIsKindOfClass<U>(e))
            ++n;
    return n;
}
template <typename U, typename E, typename Block>
uint64_t countOfObjectsOfClassMatched(const Array<E>& a, const Block& block) {
    if (KSIsNilBlock(block))
        return 0;
    uint64_t n = 0;
    for (const E& e : a)
        if (KSIsKindOfClass<U>(e) && block(KSKindOf<U, E>::cast(e)))
            ++n;
    return n;
}

template <typename E, typename Block>
Array<E> objectsMatched(const Array<E>& a, const Block& block) {
    Array<E> out;
    if (KSIsNilBlock(block))
        return out;
    for (const E& e : a)
        if (block(e))
            out.push_back(e);
    return out;
}
template <typename U, typename E>
Array<typename KSKindOf<U, E>::Result> objectsOfClass(const Array<E>& a) {
    Array<typename KSKindOf<U, E>::Result> out;
    for (const E& e : a)
        if (KSIsKindOfClass<U>(e))
            out.push_back(KSKindOf<U, E>::cast(e));
    return out;
}
template <typename U, typename E, typename Block>
Array<typename KSKindOf<U, E>::Result> objectsOfClassMatched(const Array<E>& a,
                                                             const Block& block) {
    Array<typename KSKindOf<U, E>::Result> out;
    if (KSIsNilBlock(block))
        return out;
    for (const E& e : a)
        if (KSIsKindOfClass<U>(e) && block(KSKindOf<U, E>::cast(e)))
            out.push_back(KSKindOf<U, E>::cast(e));
    return out;
}

// The elements the other array contains.
template <typename E> Array<E> objectsContainedInArray(const Array<E>& a, const Array<E>& other) {
    Array<E> out;
    for (const E& e : a)
        if (containsObject(other, e))
            out.push_back(e);
    return out;
}

// For each object of the collection that the array contains, the index of
// its first equal element.
template <typename E, typename Collection>
IndexSet indexesOfObjects(const Array<E>& a, const Collection& objects) {
    IndexSet out;
    for (const auto& o : objects) {
        uint64_t i = indexOfObject(a, E(o));
        if (i != uint64_t(KSNotFound))
            out.insert(i);
    }
    return out;
}

template <typename E, typename Block>
IndexSet indexSetMatched(const Array<E>& a, const Block& block) {
    IndexSet out;
    if (KSIsNilBlock(block))
        return out;
    for (size_t i = 0; i < a.size(); ++i)
        if (block(a[i]))
            out.insert(i);
    return out;
}
template <typename U, typename E> IndexSet indexSetOfClass(const Array<E>& a) {
    IndexSet out;
    for (size_t i = 0; i < a.size(); ++i)
        if (KSIsKindOfClass<U>(a[i]))
            out.insert(i);
    return out;
}
template <typename U, typename E, typename Block>
IndexSet indexSetOfClassMatched(const Array<E>& a, const Block& block) {
    IndexSet out;
    if (KSIsNilBlock(block))
        return out;
    for (size_t i = 0; i < a.size(); ++i)
        if (KSIsKindOfClass<U>(a[i]) && block(KSKindOf<U, E>::cast(a[i])))
            out.insert(i);
    return out;
}

// Indexes of the elements the other array does not contain.
template <typename E>
IndexSet indexSetNotContainedInArray(const Array<E>& a, const Array<E>& other) {
    IndexSet out;
    for (size_t i = 0; i < a.size(); ++i)
        if (!containsObject(other, a[i]))
            out.insert(i);
    return out;
}
// Indexes of the elements for which the block (element, other's element)
// accepts no element of the other array; nil (not empty) for a missing
// block.
template <typename E, typename O, typename Block>
std::optional<IndexSet> indexSetNotContainedInArrayEqualBlock(const Array<E>& a,
                                                              const Array<O>& other,
                                                              const Block& block) {
    if (KSIsNilBlock(block))
        return std::nullopt;
    IndexSet out;
    for (size_t i = 0; i < a.size(); ++i) {
        bool found = false;
        for (const O& o : other)
            if (block(a[i], o)) {
                found = true;
                break;
            }
        if (!found)
            out.insert(i);
    }
    return out;
}

template <typename E, typename O, typename Comparator>
bool containsObjectUsingComparator(const Array<E>& a, const O& object, const Comparator& cmp) {
    return firstIndexSameToObjectUsingComparator(a, object, cmp) != uint64_t(KSNotFound);
}

template <typename E, typename O, typename Comparator>
IndexSet indexesOfObjectsContainedInArrayUsingComparator(const Array<E>& a, const Array<O>& other,
                                                         const Comparator& cmp) {
    IndexSet out;
    if (KSIsNilBlock(cmp))
        return out;
    for (size_t i = 0; i < a.size(); ++i)
        for (const O& o : other)
            if (cmp(a[i], o) == KSOrderedSame) {
                out.insert(i);
                break;
            }
    return out;
}
// Empty for a missing comparator, like every filter without its block.
template <typename E, typename O, typename Comparator>
IndexSet indexesOfObjectsNotContainedInArrayUsingComparator(const Array<E>& a,
                                                            const Array<O>& other,
                                                            const Comparator& cmp) {
    IndexSet out;
    if (KSIsNilBlock(cmp))
        return out;
    IndexSet contained = indexesOfObjectsContainedInArrayUsingComparator(a, other, cmp);
    for (size_t i = 0; i < a.size(); ++i)
        if (!contained.count(i))
            out.insert(i);
    return out;
}

template <typename E, typename Block>
bool containsObjectMatched(const Array<E>& a, const Block& block) {
    return firstIndexMatched(a, block) != uint64_t(KSNotFound);
}
template <typename U, typename E> bool containsObjectOfClass(const Array<E>& a) {
    return firstIndexOfClass<U>(a) != uint64_t(KSNotFound);
}
template <typename U, typename E, typename Block>
bool containsObjectOfClassMatched(const Array<E>& a, const Block& block) {
    return firstIndexOfClassMatched<U>(a, block) != uint64_t(KSNotFound);
}
template <typename E>
bool containsComparableObjectReplacementEqualToObject(const Array<E>& a,
                                                      const platform::Value& object) {
    return firstIndexOfComparableObjectReplacementEqualToObject(a, object) != uint64_t(KSNotFound);
}

// False for an empty other array.
template <typename E> bool containsAtLeastOneInArray(const Array<E>& a, const Array<E>& other) {
    for (const E& o : other)
        if (containsObject(a, o))
            return true;
    return false;
}
// True for an empty other array.
template <typename E> bool containsAllObjectsInArray(const Array<E>& a, const Array<E>& other) {
    for (const E& o : other)
        if (!containsObject(a, o))
            return false;
    return true;
}

// Some string element compares the same as the string (KSString::compare
// with the options; 1 is case-insensitive).
template <typename E>
bool containsStringOptions(const Array<E>& a, std::string_view string, uint64_t options) {
    for (const E& e : a)
        if (const std::string* s = ks_detail::stringOfElement(e))
            if (KSString::compare(*s, string, options) == KSOrderedSame)
                return true;
    return false;
}
template <typename E> bool containsString(const Array<E>& a, std::string_view string) {
    return containsStringOptions(a, string, 0);
}
template <typename E>
bool containsCaseInsensitiveString(const Array<E>& a, std::string_view string) {
    return containsStringOptions(a, string, KSCaseInsensitiveSearch);
}
// Every string passes containsString; true for none.
template <typename E, typename Strings>
bool containsStringsOptions(const Array<E>& a, const Strings& strings, uint64_t options) {
    for (const auto& s : strings)
        if (!containsStringOptions(a, std::string_view(s), options))
            return false;
    return true;
}
template <typename E, typename Strings>
bool containsStrings(const Array<E>& a, const Strings& strings) {
    return containsStringsOptions(a, strings, 0);
}
template <typename E, typename Strings>
bool containsCaseInsensitiveStrings(const Array<E>& a, const Strings& strings) {
    return containsStringsOptions(a, strings, KSCaseInsensitiveSearch);
}

// Two-array comparison: the array is the new state, the other the old one;
// two elements are the same when comparator(new element, old element) = 0.
// removed: the old elements without a same new one, in the old order (nil
// when the old array is nil); added: the new elements without a same old
// one; other: the new elements that have one. Only the results asked for
// are computed.
template <typename E, typename Comparator>
void compareWithArrayUsingComparatorRemovedObjectsToAddedObjectsToOtherObjectsTo(
    const Array<E>& a, const std::type_identity_t<Array<E>>* old, const Comparator& cmp,
    std::optional<Array<E>>* removed, std::type_identity_t<Array<E>>* added,
    std::type_identity_t<Array<E>>* other) {
    auto same = [&](const E& n, const E& o) { return cmp(n, o) == KSOrderedSame; };
    if (removed) {
        if (!old) {
            *removed = std::nullopt;
        } else {
            Array<E> out;
            for (const E& o : *old) {
                bool found = false;
                for (const E& n : a)
                    if (same(n, o)) {
                        found = true;
                        break;
                    }
                if (!found)
                    out.push_back(o);
            }
            *removed = std::move(out);
        }
    }
    if (!added && !other)
        return;
    Array<E> addedOut;
    Array<E> otherOut;
    for (const E& n : a) {
        bool found = false;
        if (old)
            for (const E& o : *old)
                if (same(n, o)) {
                    found = true;
                    break;
                }
        (found ? otherOut : addedOut).push_back(n);
    }
    if (added)
        *added = std::move(addedOut);
    if (other)
        *other = std::move(otherOut);
}

// False when the counts differ; else whether the comparator finds the
// elements at every position the same.
template <typename E, typename O, typename Comparator>
bool equalToArrayUsingComparator(const Array<E>& a, const Array<O>& other, const Comparator& cmp) {
    if (a.size() != other.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (cmp(a[i], other[i]) != KSOrderedSame)
            return false;
    return true;
}

// A copy for a nil other array; else the added result of the comparison.
template <typename E, typename Comparator>
Array<E> objectsNotExistInArrayUsingComparator(const Array<E>& a,
                                               const std::type_identity_t<Array<E>>* other,
                                               const Comparator& cmp) {
    if (!other)
        return a;
    Array<E> added;
    compareWithArrayUsingComparatorRemovedObjectsToAddedObjectsToOtherObjectsTo<E>(
        a, other, cmp, nullptr, &added, nullptr);
    return added;
}

// Extremes in one walk: among equal least elements the earliest wins, among
// equal greatest elements the last. An empty array sets each asked result to
// nil.
template <typename E, typename Comparator>
void firstObjectToLastObjectToUsingComparator(const Array<E>& a, KSNullable<E>* least,
                                              KSNullable<E>* greatest, const Comparator& cmp) {
    if (a.empty()) {
        if (least)
            *least = KSNullable<E>();
        if (greatest)
            *greatest = KSNullable<E>();
        return;
    }
    size_t lo = 0;
    size_t hi = 0;
    for (size_t i = 1; i < a.size(); ++i) {
        if (least && cmp(a[lo], a[i]) == KSOrderedDescending) {
            lo = i;
            continue;
        }
        if (greatest && cmp(a[hi], a[i]) != KSOrderedDescending)
            hi = i;
    }
    if (least)
        *least = a[lo];
    if (greatest)
        *greatest = a[hi];
}
template <typename E, typename Comparator>
KSNullable<E> firstObjectByUsingComparator(const Array<E>& a, const Comparator& cmp) {
    KSNullable<E> least;
    firstObjectToLastObjectToUsingComparator(a, &least, nullptr, cmp);
    return least;
}
template <typename E, typename Comparator>
KSNullable<E> lastObjectByUsingComparator(const Array<E>& a, const Comparator& cmp) {
    KSNullable<E> greatest;
    firstObjectToLastObjectToUsingComparator(a, nullptr, &greatest, cmp);
    return greatest;
}

// Text and iteration.

// Each element as "%@%@%@" (prefix, element, suffix), joined by the
// separator.
template <typename E>
std::string componentsJoinedByStringWithPrefixSuffix(const Array<E>& a, std::string_view separator,
                                                     std::string_view prefix,
                                                     std::string_view suffix) {
    std::string out;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i)
            out += separator;
        out += KSFormat("%@%@%@", prefix, KSObjectDescription(a[i]), suffix);
    }
    return out;
}

// One CSV line: each element as text, escaped as a CSV field, joined by ",".
template <typename E> std::string componentsJoinedAsCSV(const Array<E>& a) {
    std::string out;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i)
            out += ",";
        out += ks_detail::csvField(ks_detail::csvTextOfElement(a[i]));
    }
    return out;
}

// Calls the block with (element, index, stop, error) until it answers false;
// answers its last answer, true when it was never called.
template <typename E, typename Block>
bool enumerateObjectsUsingBlock(const Array<E>& a, const Block& block, KSError* error) {
    bool result = true;
    if (KSIsNilBlock(block))
        return result;
    for (size_t i = 0; i < a.size(); ++i) {
        bool stop = false;
        result = block(a[i], uint64_t(i), &stop, error);
        if (!result || stop)
            break;
    }
    return result;
}

template <typename E, typename Comparator>
Array<E>
arrayReplacedObjectsByArrayAppendIfNotExistUsingComparator(const Array<E>& a, const Array<E>& other,
                                                           bool append, const Comparator& cmp) {
    Array<E> out = a;
    if (KSIsNilBlock(cmp))
        return out;
    for (const E& o : other) {
        uint64_t i = firstIndexSameToObjectUsingComparator(out, o, cmp);
        if (i != uint64_t(KSNotFound))
            out[size_t(i)] = o;
        else if (append)
            out.push_back(o);
    }
    return out;
}

} // namespace KSArray
