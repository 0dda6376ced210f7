/*
 * Supplies the ordered dictionary templates with their non-template parts: the nil-key throw and
 * the case-insensitive key comparison.
 */
#include "foundation/collections/KSOrderedDictionary.h"

#include "foundation/text/KSStringCore.h"

namespace ks_detail {

void raiseNilPairKey() {
    throw KSException(KSInvalidParameterException, "KSPair Do not allow Nil key.");
}

// sortByKeyString tests only whether this is below zero, which puts a first.
int64_t caseInsensitiveKeyCompare(const std::string& a, const std::string& b) {
    return KSString::caseInsensitiveCompare(a, b);
}

} // namespace ks_detail
