#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/Format.h"
#include "platform/Value.h"

// What the library's collections need to know of the objects they hold.
//
// The collections hold any element type. A "nil" element or key is a null
// pointer, an empty optional or an empty function; an element of another
// type is never nil. Objects are equal by their own isEqual()/hash() members
// when they have them, else by operator== and std::hash, else (pointers to
// objects without either) by identity.

// A value that may be nil: pointers and optionals stand for themselves,
// anything else is wrapped in std::optional.
template <typename T> struct KSNullableOf { using type = std::optional<T>; };
template <typename T> struct KSNullableOf<std::shared_ptr<T>> { using type = std::shared_ptr<T>; };
template <typename T> struct KSNullableOf<T*> { using type = T*; };
template <typename T> struct KSNullableOf<std::optional<T>> { using type = std::optional<T>; };
template <typename R, typename... A> struct KSNullableOf<std::function<R(A...)>> {
    using type = std::function<R(A...)>;
};
template <typename T> using KSNullable = typename KSNullableOf<T>::type;

namespace ks_detail {

template <typename T> struct IsSharedPointer : std::false_type {};
template <typename T> struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsFunction : std::false_type {};
template <typename R, typename... A> struct IsFunction<std::function<R(A...)>> : std::true_type {};

// Pointer-like: shared pointers and raw pointers to objects.
template <typename T>
inline constexpr bool isPointerLike = IsSharedPointer<T>::value || std::is_pointer_v<T>;

template <typename T>
concept HasIsEqual = requires(const T& a, const T& b) {
    { a.isEqual(b) } -> std::convertible_to<bool>;
};
template <typename T>
concept HasHash = requires(const T& a) {
    { a.hash() } -> std::convertible_to<uint64_t>;
};
template <typename T>
concept HasStdHash = requires(const T& a) {
    { std::hash<T>{}(a) } -> std::convertible_to<size_t>;
};
template <typename T>
concept HasDescription = requires(const T& a) {
    { a.description() } -> std::convertible_to<std::string>;
};
template <typename T>
concept HasDebugDescription = requires(const T& a) {
    { a.debugDescription() } -> std::convertible_to<std::string>;
};

uint64_t valueHash(const platform::Value& v);
// The demangled name of a type, for descriptions.
std::string typeName(const std::type_info& type);
// "<Name: 0x...>" for objects that cannot describe themselves.
std::string objectAddressDescription(const std::type_info& type, const void* object);

// Raises the platform's mutation-during-enumeration error.
[[noreturn]] void raiseMutatedWhileEnumerated(const char* collectionName, const void* collection);
// Raises the out-of-bounds exception of positional access.
[[noreturn]] void raiseOutOfBounds(uint64_t index, uint64_t count);

// Equality and hash of objects of one type, in the order described above.
template <typename T> bool objectIsEqual(const T& a, const T& b);

template <typename T> bool pointeeIsEqual(const T& a, const T& b) {
    if constexpr (HasIsEqual<T>)
        return a.isEqual(b);
    else if constexpr (std::equality_comparable<T>)
        return a == b;
    else
        return &a == &b;
}

template <typename T> uint64_t pointeeHash(const T& a) {
    if constexpr (HasHash<T>)
        return a.hash();
    else if constexpr (HasIsEqual<T>)
        return 0; // equal by isEqual without a hash: one bucket keeps lookups right
    else if constexpr (std::is_same_v<T, platform::Value>)
        return valueHash(a);
    else if constexpr (std::equality_comparable<T> && HasStdHash<T>)
        return std::hash<T>{}(a);
    else if constexpr (std::equality_comparable<T>)
        return 0;
    else
        return uint64_t(reinterpret_cast<uintptr_t>(&a));
}

template <typename T> bool objectIsEqual(const T& a, const T& b) {
    if constexpr (isPointerLike<T>) {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        return pointeeIsEqual(*a, *b);
    } else if constexpr (IsOptional<T>::value) {
        if (!a.has_value() || !b.has_value())
            return a.has_value() == b.has_value();
        return objectIsEqual(*a, *b);
    } else if constexpr (IsFunction<T>::value) {
        return false; // blocks are equal only to themselves, which copies are not
    } else {
        return pointeeIsEqual(a, b);
    }
}

template <typename T> uint64_t objectHash(const T& a) {
    if constexpr (isPointerLike<T>) {
        if (!a)
            return 0;
        using P = std::remove_cv_t<std::remove_reference_t<decltype(*a)>>;
        if constexpr (HasHash<P> || HasIsEqual<P> || std::equality_comparable<P>)
            return pointeeHash<P>(*a);
        else
            return uint64_t(reinterpret_cast<uintptr_t>(&*a));
    } else if constexpr (IsOptional<T>::value) {
        return a.has_value() ? objectHash(*a) : 0;
    } else if constexpr (IsFunction<T>::value) {
        return 0;
    } else {
        return pointeeHash(a);
    }
}

// Whether objectHash tells unequal objects of T apart, in agreement with
// objectIsEqual. It does not for types equal by isEqual() or operator==
// without a hash of their own, which all hash to 0, nor for functions.
template <typename T> constexpr bool pointeeHasOwnHash() {
    if constexpr (HasHash<T> || std::is_same_v<T, platform::Value>)
        return true;
    else if constexpr (HasIsEqual<T>)
        return false;
    else if constexpr (std::equality_comparable<T>)
        return HasStdHash<T>;
    else
        return true; // equal only to itself, hashed by its address
}

template <typename T> constexpr bool hasOwnHash() {
    if constexpr (isPointerLike<T>) {
        using P = std::remove_cv_t<std::remove_reference_t<decltype(*std::declval<T>())>>;
        return pointeeHasOwnHash<P>();
    } else if constexpr (IsOptional<T>::value) {
        return hasOwnHash<typename T::value_type>();
    } else if constexpr (IsFunction<T>::value) {
        return false;
    } else {
        return pointeeHasOwnHash<T>();
    }
}

// Pointer identity for objects; equality for plain values (which have no
// identity of their own).
template <typename T> bool isIdentical(const T& a, const T& b) {
    if constexpr (isPointerLike<T>)
        return a == b;
    else if constexpr (IsFunction<T>::value)
        return false;
    else
        return objectIsEqual(a, b);
}

template <typename T> std::string describe(const T& v, bool debug = false);

template <typename T> std::string describePointee(const T& v, bool debug) {
    using U = std::remove_cv_t<T>;
    if constexpr (HasDescription<U> || HasDebugDescription<U>) {
        if constexpr (HasDebugDescription<U>) {
            if (debug || !HasDescription<U>)
                return v.debugDescription();
        }
        if constexpr (HasDescription<U>)
            return v.description();
        else
            return "";
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view> ||
                         std::is_arithmetic_v<U> || std::is_same_v<U, platform::Value>) {
        return KSFormat("%@", v);
    } else if constexpr (std::is_enum_v<U>) {
        return KSFormat("%ld", int64_t(v));
    } else {
        return objectAddressDescription(typeid(v), &v);
    }
}

// The description of an object as "%@" prints it; "(null)" for nil.
template <typename T> std::string describe(const T& v, bool debug) {
    if constexpr (isPointerLike<T>) {
        if (!v)
            return "(null)";
        return describePointee(*v, debug);
    } else if constexpr (IsOptional<T>::value) {
        if (!v.has_value())
            return "(null)";
        return describe(*v, debug);
    } else if constexpr (IsFunction<T>::value) {
        return v ? "<block>" : "(null)";
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        return v ? std::string(v) : std::string("(null)");
    } else {
        return describePointee(v, debug);
    }
}

} // namespace ks_detail

// Nil: a null pointer, an empty optional or an empty function.
template <typename T> bool KSIsNil(const T& v) {
    if constexpr (ks_detail::isPointerLike<T> || ks_detail::IsFunction<T>::value)
        return !v;
    else if constexpr (ks_detail::IsOptional<T>::value)
        return !v.has_value();
    else
        return false;
}

// A missing block: an empty std::function or a null function pointer.
// Lambdas and other callables are never missing.
template <typename F> bool KSIsNilBlock(const F& f) {
    using U = std::remove_cvref_t<F>;
    if constexpr (std::is_same_v<U, std::nullptr_t>)
        return true;
    else if constexpr (ks_detail::IsFunction<U>::value || std::is_pointer_v<U>)
        return !f;
    else
        return false;
}

// The platform's null object among the elements: a null value, a null
// pointer or an empty optional.
template <typename T> bool KSIsNullObject(const T& v) {
    if constexpr (std::is_same_v<T, platform::Value>)
        return v.isNull();
    else
        return KSIsNil(v);
}

template <typename T> bool KSObjectIsEqual(const T& a, const T& b) {
    return ks_detail::objectIsEqual(a, b);
}

template <typename T> uint64_t KSObjectHash(const T& a) {
    return ks_detail::objectHash(a);
}

// Objects that hashed containers can key on: KSObjectHash spreads them and
// agrees with KSObjectIsEqual. A type equal by isEqual() or operator== needs
// a hash() member or a std::hash specialisation as well; without one every
// key would land in one bucket and each lookup would walk them all.
template <typename T>
concept KSHashable = ks_detail::hasOwnHash<T>();

template <typename T> std::string KSObjectDescription(const T& v) {
    return ks_detail::describe(v, false);
}

template <typename T> std::string KSObjectDebugDescription(const T& v) {
    return ks_detail::describe(v, true);
}

// Hash and equality functors for the hashed containers.
template <typename T> struct KSObjectHasher {
    size_t operator()(const T& v) const { return size_t(KSObjectHash(v)); }
};
template <typename T> struct KSObjectEqualTo {
    bool operator()(const T& a, const T& b) const { return KSObjectIsEqual(a, b); }
};

// Is-kind-of tests ("of the class") of elements. An element held by a shared
// pointer is of class U when its object is a U (dynamic type); a dynamic
// value is of class std::string, platform::Array, platform::Dictionary,
// platform::Bytes or platform::Date when it holds one; an element of any
// other type is of class U when it is a U. Nil is of no class.
template <typename U, typename E> struct KSKindOf {
    using Result = E;
    static bool test(const E& e) {
        if constexpr (std::is_same_v<E, platform::Value>) {
            if constexpr (std::is_same_v<U, platform::Value>)
                return !e.isNull();
            else if constexpr (std::is_same_v<U, std::string>)
                return e.isString();
            else if constexpr (std::is_same_v<U, platform::Array>)
                return e.isArray();
            else if constexpr (std::is_same_v<U, platform::Dictionary>)
                return e.isDictionary();
            else if constexpr (std::is_same_v<U, platform::Bytes>)
                return e.isBytes();
            else if constexpr (std::is_same_v<U, platform::Date>)
                return e.isDate();
            else
                return false;
        } else if constexpr (ks_detail::IsOptional<E>::value) {
            return e.has_value() && std::is_base_of_v<U, typename E::value_type>;
        } else {
            return std::is_same_v<U, E> || std::is_base_of_v<U, E>;
        }
    }
    static Result cast(const E& e) { return e; }
};

template <typename U, typename T> struct KSKindOf<U, std::shared_ptr<T>> {
    using Target = std::conditional_t<std::is_const_v<T>, const U, U>;
    using Result = std::shared_ptr<Target>;
    static bool test(const std::shared_ptr<T>& e) {
        if (!e)
            return false;
        if constexpr (std::is_base_of_v<U, std::remove_cv_t<T>>)
            return true;
        else if constexpr (std::is_polymorphic_v<T>)
            return dynamic_cast<const U*>(e.get()) != nullptr;
        else
            return false;
    }
    static Result cast(const std::shared_ptr<T>& e) {
        if constexpr (std::is_base_of_v<U, std::remove_cv_t<T>>)
            return std::static_pointer_cast<Target>(e);
        else if constexpr (std::is_polymorphic_v<T>)
            return std::dynamic_pointer_cast<Target>(e);
        else
            return nullptr;
    }
};

template <typename U, typename E> bool KSIsKindOfClass(const E& e) {
    return KSKindOf<U, E>::test(e);
}
