#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"

// String tests, comparison, version order and search. Lengths and indexes
// count UTF-16 units.
namespace KSString {

// Equality and membership.
// Both nil: true; b nil: only when a is nil; otherwise a equals b (nil a: false).
bool stringIsEqualToString(const std::optional<std::string>& a,
                           const std::optional<std::string>& b);
bool caseInsensitiveEqualToString(std::string_view s, std::string_view other);
bool orderedSameToOptions(std::string_view s, std::string_view other, uint64_t options);
bool isEqualToOneOfStrings(std::string_view s, const std::vector<std::string>& strings);
bool containedInStringsOptions(std::string_view s, const std::vector<std::string>& strings,
                               uint64_t options);
bool containedInCaseInsensitiveStrings(std::string_view s, const std::vector<std::string>& strings);

// Prefix, suffix and substring tests: case-insensitive or literal comparison.
// A nil argument answers false; an empty one is a prefix and suffix of every
// text but is never found as a substring.
bool startWithCaseInsensitive(std::string_view s, const std::optional<std::string>& prefix,
                              bool caseInsensitive);
bool endWithCaseInsensitive(std::string_view s, const std::optional<std::string>& suffix,
                            bool caseInsensitive);
bool hasCaseInsensitivePrefix(std::string_view s, const std::optional<std::string>& prefix);
bool hasCaseInsensitiveSuffix(std::string_view s, const std::optional<std::string>& suffix);
bool containsSubstringCaseInsensitive(std::string_view s, std::string_view sub,
                                      bool caseInsensitive);
bool containsSubstring(std::string_view s, std::string_view sub);
bool containsCaseInsensitiveSubstring(std::string_view s, std::string_view sub);
// `other` contains the receiver.
bool isSubstringCaseInsensitive(std::string_view s, std::string_view other, bool caseInsensitive);
// The first location goes to `location` (KSNotFound when absent) when given.
bool containsSubstringFirstLocation(std::string_view s, std::string_view sub, uint64_t* location);
// Start of every non-overlapping occurrence, left to right, literal search.
std::set<uint64_t> indexSetOfSubstring(std::string_view s, std::string_view sub);

// Character tests.
bool containsOneOfCharactersInString(std::string_view s, std::string_view characters);
bool containsCharacterFromSet(std::string_view s, const KSCharacterSet& set);
bool containsOnlyCharactersInString(std::string_view s, std::string_view characters);
// True when the text, after leading blanks and line breaks, is empty or
// begins with a character of the set (the platform scanner's answer).
bool onlyContainsCharactersInSet(std::string_view s, const KSCharacterSet& set);
bool isEmpty(std::string_view s);
bool isNotEmpty(std::string_view s);
bool isBlank(std::string_view s);
uint64_t countOfCharacter(std::string_view s, char c);
uint64_t countOfComponentsSeperatedByCharacter(std::string_view s, char c);
// Whole, case-insensitive extensions of the image and video types.
bool isImageFileExtension(std::string_view s);
bool isVideoFileExtension(std::string_view s);

// Ordering. compareVersion answers 1 when the receiver is the LOWER version,
// -1 when higher, 0 when equal.
int64_t compareVersion(std::string_view s, std::string_view version);
bool isBelowVersion(std::string_view s, std::string_view version);
int64_t compareInteger(std::string_view s, std::string_view other);

} // namespace KSString
