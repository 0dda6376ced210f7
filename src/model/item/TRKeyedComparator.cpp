/*
 * Ranks two items by asking each key getter for a pair of keys and stopping at the first pair that
 * differs. Keys of unlike kinds tie, so the next getter decides, and 0 comes back once the list
 * runs out.
 */
#include "model/item/TRKeyedComparator.h"

#include "foundation/text/KSStringCore.h"
#include "model/item/TRItem.h"

namespace {

int64_t sign(int64_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int64_t compareNumbers(const platform::Value& a, const platform::Value& b) {
    if (a.isIntegerNumber() && b.isIntegerNumber()) {
        if (a.isUnsignedNumber() && b.isUnsignedNumber()) {
            uint64_t x = a.uint64Value(), y = b.uint64Value();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (!a.isUnsignedNumber() && !b.isUnsignedNumber()) {
            int64_t x = a.int64Value(), y = b.int64Value();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
    // Mixed signedness and fractions land here: casting -1 to unsigned would put it above 5, while
    // as doubles it stays below.
    double x = a.doubleValue(), y = b.doubleValue();
    return x < y ? -1 : (x > y ? 1 : 0); // NaN ties
}

} // namespace

int64_t TRKeyedComparator::compareKeys(const std::optional<platform::Value>& a,
                                       const std::optional<platform::Value>& b) {
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    if (a->isString() && b->isString())
        return sign(KSString::localizedStandardCompare(a->string(), b->string()));
    if (a->isNumber() && b->isNumber())
        return compareNumbers(*a, *b);
    return 0;
}

int64_t TRKeyedComparator::compare(const TRItem* a, const TRItem* b) const {
    for (const KeyGetter& key : keys_) {
        std::optional<platform::Value> ka = a ? key(*a) : std::nullopt;
        std::optional<platform::Value> kb = b ? key(*b) : std::nullopt;
        int64_t r = compareKeys(ka, kb);
        // The sign flip covers missing keys too, so descending order puts items without a key
        // first.
        if (r != 0)
            return descending_ ? -r : r;
    }
    return 0;
}
