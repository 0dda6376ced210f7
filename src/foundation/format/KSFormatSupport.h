#pragma once

// Pieces the measurement formatter's files share; not for other callers.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ks_format {

// The user's region format as an ICU locale.
icu::Locale currentLocale();

inline std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A word of the common library's string table.
std::string word(const char* key);

// The number rule's text, or the unit word alone, or both: the return type
// decides. Nothing when the number is needed and there is none.
std::optional<std::string> withReturnType(const std::optional<std::string>& number,
                                          const char* unitKey, int8_t returnType);

// Doubles from outside made whole towards zero without undefined casts: NaN
// becomes 0 and values beyond the type its nearest limit.
inline int64_t saturatingInt64(double value) {
    if (std::isnan(value))
        return 0;
    // 2^63 is the first double beyond the type.
    if (value >= 0x1p63)
        return std::numeric_limits<int64_t>::max();
    if (value < -0x1p63)
        return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

} // namespace ks_format
