#pragma once

// Pieces the measurement formatter's files share; not for other callers.

#include <cstdint>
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

} // namespace ks_format
