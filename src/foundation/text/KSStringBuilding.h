#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/KSStringCore.h"

// String building, editing and shortening. Lengths and indexes count UTF-16
// units. (The font measuring and drawing methods live with the drawing layer.)
namespace KSString {

// A new UUID as 36 upper-case hexadecimal characters in the 8-4-4-4-12 form.
std::string aUUID();

// 1 upper-case, 2 lower-case, 3 capitalised; any other type: unchanged.
std::string stringByCaseTransformingWithType(std::string_view s, uint8_t type);
// n must not exceed the length (else KSOutOfBoundsAccessException).
std::string prefixOfLength(std::string_view s, uint64_t n);
std::string suffixOfLength(std::string_view s, uint64_t n);
// From the first occurrence (included) to the end; the receiver when absent.
std::string substringFromString(std::string_view s, std::string_view sub);
std::string substringFromStrings(std::string_view s, const std::vector<std::string>& subs);
// Blanks and tabs removed at both ends (line breaks stay).
std::string stringByTrimmingWhitespace(std::string_view s);
std::vector<std::string> componentsTrimmedWhitespaceAndSeparatedByString(std::string_view s,
                                                                         std::string_view sep);
std::string stringByAppendingPathComponents(std::string_view s,
                                            const std::vector<std::string>& components);
std::string stringByDeletingSuffix(std::string_view s, std::string_view suffix);

// Every literal occurrence of each key (in the dictionary's order) replaced
// by its value.
std::string stringByReplacingWithDictionary(std::string_view s,
                                            const std::map<std::string, std::string>& dict);
// Named parameters between a start and an end tag replaced by their values;
// names without a value and unterminated tags stay as they are.
std::string stringByReplacingDynamicParametersWithStartTagEndTagReplaceDict(
    std::string_view s, std::string_view startTag, std::string_view endTag,
    const std::map<std::string, std::string>& dict);
// The receiver when it is not among the strings; else the receiver with the
// pattern ("_%d") formatted with one more than the highest number in use.
std::string renamedStringDifferentFromOtherStringsWithSuffixPattern(
    std::string_view s, const std::vector<std::string>& strings, std::string_view pattern);
std::string stringByRepeatTimes(std::string_view s, uint64_t n);
std::string stringByRepeatTimesSeparator(std::string_view s, uint64_t n, std::string_view sep);

// Shortening. Both cut only between whole characters: a surrogate pair is
// never split, so the result may be one unit shorter than the maximum.
// Display width: 1 per unit up to U+007F, 2 per other unit; "..." replaces
// the cut tail.
std::string stringByTruncatingTailWithMaxWidth(std::string_view s, uint64_t maxWidth);
// head + "..." + tail, at most maxLength units; the first units when the
// maximum is 5 or less.
std::string stringByTuncateMiddleWithMaxLength(std::string_view s, uint64_t maxLength);

} // namespace KSString

// Edits in place of a string (the mutable string's extensions).
namespace KSMutableString {

void clear(std::string& s);
// i must not exceed the length (else KSOutOfBoundsAccessException).
void deleteFromIndex(std::string& s, uint64_t i);
void deleteTailOfLength(std::string& s, uint64_t n);
// Deletes from the start of the last occurrence to the end; nothing when absent.
void deleteEndFromBackwardsSearchString(std::string& s, std::string_view sub);

} // namespace KSMutableString
