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
// names), a failed one always; yet every complete object of one type, cast
// from the same subobject, answers alike, at the same distance from the
// object's start. The first object of a type is cast for real; later ones
// of that type are found by that distance, or known not to be a `To`.
//
// For whole objects only: during construction or destruction an object's
// type is that of the class being built, with another layout.

namespace ks_type_cached_cast {

inline constexpr std::ptrdiff_t kNotA = PTRDIFF_MIN;

// One complete type as reached through one `From` subobject (a type may hold
// several, each casting its own way), and the distance of its `To`.
struct KnownCast {
    const std::type_info* type;
    std::ptrdiff_t from;
    std::ptrdiff_t to;
};

// The casts known to this thread for one (`To`, `From`) pair: a few types
// each, so a short list beats a hash.
template <typename To, typename From> std::vector<KnownCast>& knownCasts() {
    thread_local std::vector<KnownCast> known;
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
    std::ptrdiff_t from = reinterpret_cast<Byte*>(object) - start;
    auto& known = ks_type_cached_cast::knownCasts<std::remove_cv_t<To>, std::remove_cv_t<From>>();
    for (const auto& entry : known)
        if (entry.type == type && entry.from == from)
            return entry.to == ks_type_cached_cast::kNotA
                       ? nullptr
                       : std::launder(reinterpret_cast<To*>(start + entry.to));
    To* cast = dynamic_cast<To*>(object);
    known.push_back({type, from,
                     cast ? reinterpret_cast<Byte*>(cast) - start : ks_type_cached_cast::kNotA});
    return cast;
}

template <typename To, typename From>
std::shared_ptr<To> KSTypeCachedPointerCast(const std::shared_ptr<From>& object) {
    To* cast = KSTypeCachedCast<To>(object.get());
    return cast ? std::shared_ptr<To>(object, cast) : nullptr;
}
