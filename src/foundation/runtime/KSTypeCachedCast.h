#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// A dynamic_cast whose answer is kept per complete type. In a deep hierarchy
// with virtual bases a cast walks the whole class graph (comparing type
// names), a failed one always; yet every complete object of one type answers
// alike, at the same distance from the object's start. The first object of
// a type is cast for real; later ones of that type are found by that
// distance, or known not to be a `To`.
//
// For whole objects only: during construction or destruction an object's
// type is that of the class being built, with another layout.

namespace ks_type_cached_cast {

inline constexpr std::ptrdiff_t kNotA = PTRDIFF_MIN;

// The distances known to this thread for one (`To`, `From`) pair: a few
// types each, so a short list beats a hash.
template <typename To, typename From>
std::vector<std::pair<const std::type_info*, std::ptrdiff_t>>& knownDistances() {
    thread_local std::vector<std::pair<const std::type_info*, std::ptrdiff_t>> known;
    return known;
}

} // namespace ks_type_cached_cast

template <typename To, typename From> To* KSTypeCachedCast(From* object) {
    static_assert(std::is_polymorphic_v<From>, "only polymorphic objects have a dynamic type");
    using Byte = std::conditional_t<std::is_const_v<From>, const char, char>;
    if (!object)
        return nullptr;
    Byte* start = static_cast<Byte*>(
        dynamic_cast<std::conditional_t<std::is_const_v<From>, const void*, void*>>(object));
    const std::type_info* type = &typeid(*object);
    auto& known =
        ks_type_cached_cast::knownDistances<std::remove_cv_t<To>, std::remove_cv_t<From>>();
    for (const auto& [knownType, distance] : known)
        if (knownType == type)
            return distance == ks_type_cached_cast::kNotA
                       ? nullptr
                       : std::launder(reinterpret_cast<To*>(start + distance));
    To* cast = dynamic_cast<To*>(object);
    known.emplace_back(type,
                       cast ? reinterpret_cast<Byte*>(cast) - start : ks_type_cached_cast::kNotA);
    return cast;
}

template <typename To, typename From>
std::shared_ptr<To> KSTypeCachedPointerCast(const std::shared_ptr<From>& object) {
    To* cast = KSTypeCachedCast<To>(object.get());
    return cast ? std::shared_ptr<To>(object, cast) : nullptr;
}
