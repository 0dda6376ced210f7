/*
 * Holds the array helpers that need no template argument. A CSV field takes two steps,
 * csvTextOfValue for the text and then csvField for the escaping, since the first escapes nothing
 * itself.
 */
#include "foundation/collections/KSArrayExtension.h"

#include "foundation/runtime/KSException.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringSearch.h"

namespace ks_detail {

void raiseNilArrayObject() {
    throw KSException::KSExceptionForNilParameterOfNameExtraMessage(
        "object", std::string("An array cannot hold nil."));
}

std::string csvTextOfValue(const platform::Value& v) {
    if (v.isNull())
        return "";
    if (v.isString() || v.isNumber())
        return v.stringValue();
    return v.description();
}

std::string csvField(const std::string& text) {
    return KSString::stringForCSV(text);
}

} // namespace ks_detail

namespace KSArray {

bool stringArrayIsEqualToStringArray(const std::vector<std::string>* a,
                                     const std::vector<std::string>* b) {
    if (!a && !b)
        return true;
    // A null array counts as empty, so null against an empty vector is equal (0 and 0), and the
    // loop below never dereferences a null pointer.
    size_t na = a ? a->size() : 0;
    size_t nb = b ? b->size() : 0;
    if (na != nb)
        return false;
    for (size_t i = 0; i < na; ++i)
        if (!KSString::stringIsEqualToString((*a)[i], (*b)[i]))
            return false;
    return true;
}

} // namespace KSArray
