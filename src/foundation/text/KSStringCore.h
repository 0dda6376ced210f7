#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSCharacterSet.h"

// Compare and search options of the string functions (the platform's values).
enum KSStringCompareOptions : uint64_t {
    KSCaseInsensitiveSearch = 1,
    KSLiteralSearch = 2,
    KSBackwardsSearch = 4,
};

// Answers of comparisons: ascending, same, descending.
inline constexpr int64_t KSOrderedAscending = -1;
inline constexpr int64_t KSOrderedSame = 0;
inline constexpr int64_t KSOrderedDescending = 1;

// A run of UTF-16 units; location KSNotFound means "not found".
struct KSRange {
    uint64_t location = uint64_t(KSNotFound);
    uint64_t length = 0;
    bool found() const { return location != uint64_t(KSNotFound); }
    bool operator==(const KSRange&) const = default;
};

// The string primitives the extensions are built on. Strings are UTF-8; where
// the platform counted characters (lengths, indexes, ranges) these count
// UTF-16 units. Invalid UTF-8 reads as U+FFFD.
namespace KSString {

std::u16string utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string fromUTF16(std::u16string_view units);
uint64_t length(std::string_view s);

// Units [location, location + length); out-of-range requests raise
// KSOutOfBoundsAccessException.
std::string substringWithRange(std::string_view s, uint64_t location, uint64_t length);
std::string substringToIndex(std::string_view s, uint64_t index);
std::string substringFromIndex(std::string_view s, uint64_t index);

// Comparison with the compare options: without KSLiteralSearch canonically
// equivalent texts are the same; with KSCaseInsensitiveSearch case is folded.
int64_t compare(std::string_view a, std::string_view b, uint64_t options = 0);
int64_t caseInsensitiveCompare(std::string_view a, std::string_view b);
// The locale-aware order of file browsers: digit runs by value, case only a
// final tie-breaker (ICU collation with numeric ordering, the user's first
// preferred language).
int64_t localizedStandardCompare(std::string_view a, std::string_view b);

// First (or, with KSBackwardsSearch, last) occurrence inside the search range
// of units; an empty needle is never found. Unless the search is literal
// and case-sensitive, an occurrence is a run of whole characters (never
// splitting a letter from its combining marks) that `compare` with the same
// options calls the same as the needle, so its length may differ from the
// needle's ("STRASSE" found in "straße" has length 6).
KSRange rangeOfString(std::string_view s, std::string_view needle, uint64_t options = 0);
KSRange rangeOfStringInRange(std::string_view s, std::string_view needle, uint64_t options,
                             KSRange searchRange);
KSRange rangeOfCharacterFromSet(std::string_view s, const KSCharacterSet& set);

// Case mapping through ICU (root locale). Capitalised: the first character of
// each run between blanks and line breaks upper-cased, the rest lower-cased.
std::string uppercaseString(std::string_view s);
std::string lowercaseString(std::string_view s);
std::string capitalizedString(std::string_view s);

std::string stringByTrimmingCharactersInSet(std::string_view s, const KSCharacterSet& set);
std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view sep);
std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target,
                                                 std::string_view replacement);

// Leading blanks and line breaks skipped, an optional sign, decimal digits;
// 0 when there are none; clamped at the type's limits.
int32_t intValue(std::string_view s);
int64_t integerValue(std::string_view s);
int64_t longLongValue(std::string_view s);
// Leading blanks skipped, sign, digits, point, digits, exponent; 0 when none.
double doubleValue(std::string_view s);
float floatValue(std::string_view s);

// Path components with the platform's rules: one slash between parts,
// repeated slashes compressed, no trailing slash (except the root).
std::string stringByAppendingPathComponent(std::string_view s, std::string_view component);
std::string lastPathComponent(std::string_view s);
// The text after the last dot of the last path component ("" when none).
std::string pathExtension(std::string_view s);
std::string stringByStandardizingPath(std::string_view path);

// Every UTF-8 byte of a character outside the allowed set as "%XX".
std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view s,
                                                               const KSCharacterSet& allowed);
// Nil when a "%" is not followed by two hexadecimal digits or the decoded
// bytes are not UTF-8.
std::optional<std::string> stringByRemovingPercentEncoding(std::string_view s);

bool isValidUTF8(std::string_view s);

} // namespace KSString
