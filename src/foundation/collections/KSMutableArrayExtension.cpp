/*
 * Ranks two values by settling nulls first, then dispatching on a kind both share; numbers take a
 * further step that picks a common representation before comparing.
 */
#include "foundation/collections/KSMutableArrayExtension.h"

namespace ks_detail {

namespace {

// Uses only operator<, so operands where neither is less, including a NaN double against anything,
// come out the same.
template <typename T> int64_t orderOf(const T& a, const T& b) {
    if (a < b)
        return KSOrderedAscending;
    if (b < a)
        return KSOrderedDescending;
    return KSOrderedSame;
}

int64_t compareNumbers(const platform::Value& a, const platform::Value& b) {
    if (a.isFloatingNumber() || b.isFloatingNumber())
        return orderOf(a.doubleValue(), b.doubleValue());
    // Bools count as unsigned, so true against unsigned 2 compares as 1 < 2.
    bool aUnsigned = a.isUnsignedNumber() || a.isBoolNumber();
    bool bUnsigned = b.isUnsignedNumber() || b.isBoolNumber();
    if (aUnsigned && bUnsigned)
        return orderOf(a.uint64Value(), b.uint64Value());
    if (!aUnsigned && !bUnsigned)
        return orderOf(a.int64Value(), b.int64Value());
    // One signed, one unsigned: a negative one is the lesser.
    if (!aUnsigned && a.int64Value() < 0)
        return KSOrderedAscending;
    if (!bUnsigned && b.int64Value() < 0)
        return KSOrderedDescending;
    // Both are non-negative here, so the unsigned reading is exact even above the signed maximum:
    // signed 5 still sorts before unsigned 2^63.
    return orderOf(a.uint64Value(), b.uint64Value());
}

} // namespace

int64_t compareGetterValues(const platform::Value& a, const platform::Value& b) {
    // Must precede the single-null tests, or two nulls would each sort after the other.
    if (a.isNull() && b.isNull())
        return KSOrderedSame;
    if (a.isNull())
        return KSOrderedDescending;
    if (b.isNull())
        return KSOrderedAscending;
    if (a.isString() && b.isString())
        return KSString::localizedStandardCompare(a.string(), b.string());
    if (a.isNumber() && b.isNumber())
        return compareNumbers(a, b);
    if (a.isDate() && b.isDate())
        return orderOf(a.dateValue(), b.dateValue());
    return KSOrderedSame;
}

} // namespace ks_detail
