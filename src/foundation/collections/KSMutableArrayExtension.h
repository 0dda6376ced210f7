#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/collections/KSArrayExtension.h"
#include "foundation/collections/KSCollectionTraits.h"
#include "foundation/collections/KSComparableObject.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Value.h"

namespace ks_detail {

// The order of two getter values: nil after any value; two strings in the
// user's locale order (digit runs by value); two numbers or two dates by
// value; values that cannot be compared (or of different kinds) the same.
int64_t compareGetterValues(const platform::Value& a, const platform::Value& b);

template <typename R> platform::Value getterValue(const R& r) {
    if constexpr (std::is_same_v<R, platform::Value>)
        return r;
    else if constexpr (IsOptional<R>::value)
        return r ? getterValue(*r) : platform::Value();
    else if constexpr (isPointerLike<R>)
        return r ? getterValue(*r) : platform::Value();
    else
        return platform::Value(r);
}

} // namespace ks_detail

// The shared getter that answers an object's comparable replacement, or nil
// (a null value) for an object that does not adopt KSComparableObject.
inline constexpr auto KSComparableReplacementGetter = [](const auto& object) -> platform::Value {
    auto r = ks_detail::comparableReplacementOf(object);
    return r ? *r : platform::Value();
};

// A comparator of two objects by the values a getter answers for them. In
// ascending order objects without a value come last; descending negates
// every answer, so they come first. Without a getter everything is the
// same. With (KSComparableReplacementGetter, false) it matches model
// objects by id.
template <typename Getter> auto KSGetterValueComparatorBlock(Getter getter, bool descending) {
    return [getter = std::move(getter), descending](const auto& x, const auto& y) -> int64_t {
        if (KSIsNilBlock(getter))
            return KSOrderedSame;
        int64_t r = ks_detail::compareGetterValues(ks_detail::getterValue(getter(x)),
                                                   ks_detail::getterValue(getter(y)));
        if (descending) {
            r = -r;
            if (r < KSOrderedAscending || r > KSOrderedDescending)
                r = KSOrderedSame;
        }
        return r;
    };
}

// In-place edits of arrays (std::vector), with the conventions of KSArray.
namespace KSMutableArray {

template <typename E> using Array = std::vector<E>;
using IndexSet = std::set<uint64_t>;

// The elements from the first to the last index, both included; empty when
// last < first. Indexes outside the array raise
// "KSOutOfBoundsAccessException".
template <typename E>
Array<E> initWithArrayFromIndexToIndex(const Array<E>& a, uint64_t first, uint64_t last) {
    if (last < first)
        return Array<E>();
    if (last >= a.size())
        ks_detail::raiseOutOfBounds(last, a.size());
    return Array<E>(a.begin() + ptrdiff_t(first), a.begin() + ptrdiff_t(last) + 1);
}

template <typename E> void addObjectIfNotExist(Array<E>& a, const E& object) {
    if (!KSArray::containsObject(a, object))
        a.push_back(object);
}
template <typename E> void addNotExistObjectsFromArray(Array<E>& a, const Array<E>& other) {
    Array<E> copy = other; // the other array may be this one
    for (const E& o : copy)
        addObjectIfNotExist(a, o);
}
// Appends each object unless the array (as grown so far) has one the
// comparator finds the same.
template <typename E, typename Comparator>
void addNotExistObjectsFromArrayUsingComparator(Array<E>& a, const Array<E>& other,
                                                const Comparator& cmp) {
    Array<E> copy = other;
    for (const E& o : copy)
        if (!KSArray::containsObjectUsingComparator(a, o, cmp))
            a.push_back(o);
}

// Inserts the objects at index + 1 ... index + n and adds those positions
// to the index set when given. index + 1 must not exceed the count.
template <typename E>
void insertObjectsAfterIndexInsertedIndexesTo(Array<E>& a, const Array<E>& objects, uint64_t index,
                                              IndexSet* insertedIndexes) {
    if (index + 1 > a.size())
        ks_detail::raiseOutOfBounds(index + 1, a.size());
    Array<E> copy = objects;
    a.insert(a.begin() + ptrdiff_t(index) + 1, copy.begin(), copy.end());
    if (insertedIndexes)
        for (uint64_t i = 0; i < copy.size(); ++i)
            insertedIndexes->insert(index + 1 + i);
}

// Inserts before the first element the comparator finds greater (so an
// ascending array stays ordered, the object after its equals) and answers
// the position; appends when there is none or no comparator.
template <typename E, typename Comparator>
uint64_t indexOfInsertObjectUsingComparator(Array<E>& a, const E& object, const Comparator& cmp) {
    uint64_t at = KSIsNilBlock(cmp)
                      ? a.size()
                      : KSArray::firstIndexGreaterThanObjectUsingComparator(a, object, cmp);
    a.insert(a.begin() + ptrdiff_t(at), object);
    return at;
}

// Removes the first n elements when 0 < n <= count.
template <typename E> void removeObjectsToLocation(Array<E>& a, uint64_t n) {
    if (n > 0 && n <= a.size())
        a.erase(a.begin(), a.begin() + ptrdiff_t(n));
}
// Removes from the location to the end when the location is below the count.
template <typename E> void removeObjectsFromLocation(Array<E>& a, uint64_t location) {
    if (location < a.size())
        a.erase(a.begin() + ptrdiff_t(location), a.end());
}
// Keeps the last n elements when n is below the count.
template <typename E> void removeObjectsToRemainLastOfCount(Array<E>& a, uint64_t n) {
    if (n < a.size())
        a.erase(a.begin(), a.end() - ptrdiff_t(n));
}

template <typename E, typename Block>
void removeFirstObjectMatched(Array<E>& a, const Block& block) {
    uint64_t i = KSArray::firstIndexMatched(a, block);
    if (i != uint64_t(KSNotFound))
        a.erase(a.begin() + ptrdiff_t(i));
}
template <typename U, typename E> void removeFirstObjectOfClass(Array<E>& a) {
    uint64_t i = KSArray::firstIndexOfClass<U>(a);
    if (i != uint64_t(KSNotFound))
        a.erase(a.begin() + ptrdiff_t(i));
}
template <typename U, typename E, typename Block>
void removeFirstObjectOfClassMatched(Array<E>& a, const Block& block) {
    uint64_t i = KSArray::firstIndexOfClassMatched<U>(a, block);
    if (i != uint64_t(KSNotFound))
        a.erase(a.begin() + ptrdiff_t(i));
}
template <typename E>
void removeFirstComparableObjectReplacementEqualToObject(Array<E>& a,
                                                         const platform::Value& object) {
    uint64_t i = KSArray::firstIndexOfComparableObjectReplacementEqualToObject(a, object);
    if (i != uint64_t(KSNotFound))
        a.erase(a.begin() + ptrdiff_t(i));
}

template <typename E> void removeObjectsAtIndexes(Array<E>& a, const IndexSet& indexes) {
    if (indexes.empty())
        return;
    a = KSArray::arrayByRemoveObjectsAtIndexes(a, indexes);
}
template <typename E, typename Block> void removeObjectsMatched(Array<E>& a, const Block& block) {
    removeObjectsAtIndexes(a, KSArray::indexSetMatched(a, block));
}
template <typename U, typename E> void removeObjectsOfClass(Array<E>& a) {
    removeObjectsAtIndexes(a, KSArray::indexSetOfClass<U>(a));
}
template <typename U, typename E, typename Block>
void removeObjectsOfClassMatched(Array<E>& a, const Block& block) {
    removeObjectsAtIndexes(a, KSArray::indexSetOfClassMatched<U>(a, block));
}

// For each object of the other array in order: the first element the
// comparator finds the same is replaced by it; otherwise it is appended
// when append is true. Objects placed earlier take part in later matches.
template <typename E, typename Comparator>
void replaceObjectsByArrayAppendIfNotExistUsingComparator(Array<E>& a, const Array<E>& other,
                                                          bool append, const Comparator& cmp) {
    a = KSArray::arrayReplacedObjectsByArrayAppendIfNotExistUsingComparator(a, other, append, cmp);
}

// Removes every element equal to an earlier one; order kept.
template <typename E> void makeUnique(Array<E>& a) {
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = i + 1; j < a.size();)
            if (KSObjectIsEqual(a[i], a[j]))
                a.erase(a.begin() + ptrdiff_t(j));
            else
                ++j;
}
// Collapses runs of equal neighbours to one element.
template <typename E> void makeUniqueForOneNextToAnotherOne(Array<E>& a) {
    for (size_t i = 1; i < a.size();)
        if (KSObjectIsEqual(a[i - 1], a[i]))
            a.erase(a.begin() + ptrdiff_t(i));
        else
            ++i;
}

// Removes the element at from and inserts it at to, counted after the
// removal; out-of-range positions raise "KSOutOfBoundsAccessException".
template <typename E> void moveObjectAtIndexToIndex(Array<E>& a, uint64_t from, uint64_t to) {
    if (from == to)
        return;
    if (from >= a.size())
        ks_detail::raiseOutOfBounds(from, a.size());
    if (to >= a.size())
        ks_detail::raiseOutOfBounds(to, a.size());
    E object = std::move(a[size_t(from)]);
    a.erase(a.begin() + ptrdiff_t(from));
    a.insert(a.begin() + ptrdiff_t(to), std::move(object));
}
template <typename E> void moveObjectToFirstAtIndex(Array<E>& a, uint64_t index) {
    moveObjectAtIndexToIndex(a, index, 0);
}
template <typename E> void moveObjectToLastAtIndex(Array<E>& a, uint64_t index) {
    moveObjectAtIndexToIndex(a, index, a.size() - 1);
}

// True when the array holds every element of the other (true for none).
template <typename E> bool containsArray(const Array<E>& a, const Array<E>& other) {
    return KSArray::containsAllObjectsInArray(a, other);
}

template <typename E> void addObjectForTimes(Array<E>& a, const E& object, uint64_t times) {
    a.insert(a.end(), size_t(times), object);
}

// Appends the integer as a number.
template <typename E> void addInt(Array<E>& a, int32_t value) {
    a.push_back(E(value));
}

} // namespace KSMutableArray
