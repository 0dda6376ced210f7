#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Value.h"

// The one text formatter of the system: every log call, error text and
// message goes through it. It reads printf-style directives (%d %i %u %x %X
// %o %f %e %g %a %s %c %p %% with flags, width, precision and length
// modifiers) plus %@, the description of any value, and takes the type of
// each argument from the argument itself, so a mismatched directive prints
// the value sensibly instead of reading garbage.

namespace platform::detail {

struct FormatArg {
    enum class Kind : uint8_t { Null, Signed, Unsigned, Floating, String, Pointer, Object };
    Kind kind = Kind::Null;
    uint8_t byteWidth = 8; // width of an integer argument, for %u/%x of negatives
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    const void* p = nullptr;
    std::string s; // text of strings; description of objects
    std::optional<Value> number; // an object that is a number keeps it for %d/%f
};

template <typename T>
concept HasDescription = requires(const T& t) {
    { t.description() } -> std::convertible_to<std::string>;
};

template <typename T>
FormatArg makeFormatArg(const T& v);

inline FormatArg makeFormatArgString(std::string s) {
    FormatArg a;
    a.kind = FormatArg::Kind::String;
    a.s = std::move(s);
    return a;
}

FormatArg makeFormatArgValue(const Value& v);

template <typename T>
FormatArg makeFormatArg(const T& v) {
    using U = std::remove_cvref_t<T>;
    FormatArg a;
    if constexpr (std::is_same_v<U, std::nullptr_t>) {
        a.kind = FormatArg::Kind::Null;
    } else if constexpr (std::is_same_v<U, bool>) {
        a.kind = FormatArg::Kind::Signed;
        a.i = v ? 1 : 0;
        a.byteWidth = 1;
    } else if constexpr (std::is_enum_v<U>) {
        return makeFormatArg(static_cast<std::underlying_type_t<U>>(v));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        a.kind = FormatArg::Kind::Signed;
        a.i = static_cast<int64_t>(v);
        a.byteWidth = sizeof(U);
    } else if constexpr (std::is_integral_v<U>) {
        a.kind = FormatArg::Kind::Unsigned;
        a.u = static_cast<uint64_t>(v);
        a.byteWidth = sizeof(U);
    } else if constexpr (std::is_floating_point_v<U>) {
        a.kind = FormatArg::Kind::Floating;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
        return makeFormatArgString(std::string(v));
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        if (!v)
            return a;
        return makeFormatArgString(std::string(v));
    } else if constexpr (std::is_array_v<U> &&
                         std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
        return makeFormatArgString(std::string(v));
    } else if constexpr (std::is_same_v<U, Value>) {
        return makeFormatArgValue(v);
    } else if constexpr (HasDescription<U>) {
        a.kind = FormatArg::Kind::Object;
        a.s = v.description();
    } else if constexpr (requires { v.has_value(); *v; }) { // std::optional
        if (!v.has_value())
            return a;
        return makeFormatArg(*v);
    } else if constexpr (requires { v.get(); *v; }) { // smart pointers
        if (!v)
            return a;
        return makeFormatArg(*v);
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (HasDescription<P>) {
            if (!v)
                return a;
            return makeFormatArg(*v);
        } else {
            a.kind = FormatArg::Kind::Pointer;
            a.p = static_cast<const void*>(v);
        }
    } else {
        static_assert(sizeof(U) == 0, "KSFormat: this argument type cannot be formatted");
    }
    return a;
}

std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args);

} // namespace platform::detail

template <typename... Args>
std::string KSFormat(std::string_view format, const Args&... args) {
    return platform::detail::formatArgs(format, {platform::detail::makeFormatArg(args)...});
}
