/*
 * Supplies the non-template helpers behind the collection templates: hashing of dynamic values,
 * type names for descriptions, and two exceptions. pointeeHash sends each platform::Value to
 * valueHash, so its result must agree with the equality of those values or hashed lookups would
 * miss. The raise functions build their exception and throw, never returning.
 */
#include "foundation/collections/KSCollectionTraits.h"

#include <cxxabi.h>

#include <bit>
#include <cmath>
#include <cstdlib>

#include "foundation/runtime/KSException.h"

namespace ks_detail {

uint64_t valueHash(const platform::Value& v) {
    switch (v.type()) {
    case platform::Value::Type::Null:
        return 0;
    case platform::Value::Type::Number: {
        // Numbers of different kinds that compare equal must hash alike.
        if (v.isFloatingNumber()) {
            double d = v.doubleValue();
            // A whole double hashes as an integer, so 3.0 lands with 3. The 9.2e18 bound stays
            // below 2^63, about 9.22e18, which keeps the cast defined; fractions, infinities and
            // NaN take the double hash.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
                return std::hash<int64_t>{}(int64_t(d));
            return std::hash<double>{}(d);
        }
        if (v.isUnsignedNumber() || v.isBoolNumber())
            return std::hash<uint64_t>{}(v.uint64Value());
        return std::hash<int64_t>{}(v.int64Value());
    }
    case platform::Value::Type::String:
        return std::hash<std::string>{}(v.string());
    default:
        return std::hash<std::string>{}(v.description()) ^ uint64_t(v.type());
    }
}

std::string typeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? std::string(name) : std::string(type.name());
    // The demangler allocates with malloc, so the buffer is freed once copied; free accepts null
    // after a failure.
    std::free(name);
    return out;
}

std::string objectAddressDescription(const std::type_info& type, const void* object) {
    return KSFormat("<%@: %p>", typeName(type), object);
}

void raiseMutatedWhileEnumerated(const char* collectionName, const void* collection) {
    throw KSException("NSGenericException",
                      KSFormat("*** Collection <%s: %p> was mutated while being enumerated.",
                               collectionName, collection));
}

void raiseOutOfBounds(uint64_t index, uint64_t count) {
    throw KSException::KSExceptionForArrayOutOfBoundsAtIndexOfCountExtraMessage(
        int64_t(index), count, std::nullopt);
}

} // namespace ks_detail
