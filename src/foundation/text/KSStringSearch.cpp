/*
 * Compares and searches text, and classifies it by content, extension or version. Many of the
 * functions are thin forms of a few core calls: compare, rangeOfString and rangeOfCharacterFromSet
 * decide, and the wrappers choose the options or turn the result into a yes or no. Prefixes,
 * suffixes and substring positions are worked out in UTF-16 units, so lengths and indexes are not
 * byte offsets into the UTF-8 text. No state is kept between calls.
 */
#include "foundation/text/KSStringSearch.h"

#include <algorithm>

#include "foundation/text/KSTextScanner.h"

namespace KSString {

namespace {

uint64_t literalOrCaseInsensitive(bool caseInsensitive) {
    return caseInsensitive ? KSCaseInsensitiveSearch : KSLiteralSearch;
}

// The list must be lower-case and without dots, since the text is brought into that form before
// the lookup. The shortest listed extensions have two characters, so shorter texts are turned away
// first.
bool isOneOfExtensions(std::string_view s, std::initializer_list<std::string_view> list) {
    if (length(s) < 2)
        return false;
    std::string ext = lowercaseString(s);
    // A caller that hands over ".jpg" means the extension jpg.
    if (ext.size() > 1 && ext.front() == '.')
        ext.erase(0, 1);
    return std::find(list.begin(), list.end(), std::string_view(ext)) != list.end();
}

} // namespace

// A missing string equals only another missing one; it differs from an empty string.
bool stringIsEqualToString(const std::optional<std::string>& a,
                           const std::optional<std::string>& b) {
    if (!b)
        return !a;
    return a && *a == *b;
}

bool caseInsensitiveEqualToString(std::string_view s, std::string_view other) {
    return caseInsensitiveCompare(s, other) == KSOrderedSame;
}

bool orderedSameToOptions(std::string_view s, std::string_view other, uint64_t options) {
    return compare(s, other, options) == KSOrderedSame;
}

// Compares byte for byte, while containedInStringsOptions below leaves equality to compare and its
// options.
bool isEqualToOneOfStrings(std::string_view s, const std::vector<std::string>& strings) {
    return std::any_of(strings.begin(), strings.end(), [&](const auto& e) { return e == s; });
}

bool containedInStringsOptions(std::string_view s, const std::vector<std::string>& strings,
                               uint64_t options) {
    return std::any_of(strings.begin(), strings.end(),
                       [&](const auto& e) { return compare(s, e, options) == KSOrderedSame; });
}

bool containedInCaseInsensitiveStrings(std::string_view s,
                                       const std::vector<std::string>& strings) {
    return containedInStringsOptions(s, strings, KSCaseInsensitiveSearch);
}

// A missing prefix matches nothing. The text is cut to the prefix's length in UTF-16 units before
// comparing, so both sides are equally long.
bool startWithCaseInsensitive(std::string_view s, const std::optional<std::string>& prefix,
                              bool caseInsensitive) {
    if (!prefix)
        return false;
    std::u16string u = utf16(s);
    std::u16string p = utf16(*prefix);
    if (u.size() < p.size())
        return false;
    return compare(fromUTF16(std::u16string_view(u).substr(0, p.size())), *prefix,
                   literalOrCaseInsensitive(caseInsensitive)) == KSOrderedSame;
}

bool endWithCaseInsensitive(std::string_view s, const std::optional<std::string>& suffix,
                            bool caseInsensitive) {
    if (!suffix)
        return false;
    std::u16string u = utf16(s);
    std::u16string p = utf16(*suffix);
    // Must come before the subtraction below, which would wrap around for a suffix longer than the
    // text.
    if (u.size() < p.size())
        return false;
    return compare(fromUTF16(std::u16string_view(u).substr(u.size() - p.size())), *suffix,
                   literalOrCaseInsensitive(caseInsensitive)) == KSOrderedSame;
}

bool hasCaseInsensitivePrefix(std::string_view s, const std::optional<std::string>& prefix) {
    return startWithCaseInsensitive(s, prefix, true);
}

bool hasCaseInsensitiveSuffix(std::string_view s, const std::optional<std::string>& suffix) {
    return endWithCaseInsensitive(s, suffix, true);
}

bool containsSubstringCaseInsensitive(std::string_view s, std::string_view sub,
                                      bool caseInsensitive) {
    // A longer text cannot be contained, so the search is spared.
    if (length(s) < length(sub))
        return false;
    return rangeOfString(s, sub, literalOrCaseInsensitive(caseInsensitive)).found();
}

bool containsSubstring(std::string_view s, std::string_view sub) {
    return containsSubstringCaseInsensitive(s, sub, false);
}

bool containsCaseInsensitiveSubstring(std::string_view s, std::string_view sub) {
    return containsSubstringCaseInsensitive(s, sub, true);
}

bool isSubstringCaseInsensitive(std::string_view s, std::string_view other, bool caseInsensitive) {
    // The arguments change places: here s is the part and other the whole.
    return containsSubstringCaseInsensitive(other, s, caseInsensitive);
}

bool containsSubstringFirstLocation(std::string_view s, std::string_view sub, uint64_t* location) {
    KSRange r = rangeOfString(s, sub, KSLiteralSearch);
    // Written even when nothing is found, so callers must go by the return value before using the
    // location.
    if (location)
        *location = r.location;
    return r.found();
}

std::set<uint64_t> indexSetOfSubstring(std::string_view s, std::string_view sub) {
    std::set<uint64_t> out;
    std::u16string u = utf16(s);
    std::u16string p = utf16(sub);
    // An empty search text would be found at the same place forever, as the loop moves on by its
    // length.
    if (p.empty())
        return out;
    size_t from = 0;
    while (true) {
        size_t pos = u.find(p, from);
        if (pos == std::u16string::npos)
            return out;
        out.insert(pos);
        // Goes on behind the match, so overlapping ones are not reported: "aa" in "aaaa" gives 0
        // and 2, not 1.
        from = pos + p.size();
    }
}

bool containsOneOfCharactersInString(std::string_view s, std::string_view characters) {
    return rangeOfCharacterFromSet(s,
                                   KSCharacterSet::characterSetWithCharactersInString(characters))
        .found();
}

bool containsCharacterFromSet(std::string_view s, const KSCharacterSet& set) {
    return rangeOfCharacterFromSet(s, set).found();
}

// True for an empty text. The comparison goes unit by unit, so a character outside the basic plane
// is checked as its two surrogates separately.
bool containsOnlyCharactersInString(std::string_view s, std::string_view characters) {
    std::u16string set = utf16(characters);
    for (char16_t unit : utf16(s))
        if (set.find(unit) == std::u16string::npos)
            return false;
    return true;
}

bool onlyContainsCharactersInSet(std::string_view s, const KSCharacterSet& set) {
    KSTextScanner scanner(s);
    return !scanner.scanUpToCharactersFromSet(set);
}

bool isEmpty(std::string_view s) {
    return s.empty();
}
bool isNotEmpty(std::string_view s) {
    return !s.empty();
}

// Empty text counts as blank too.
bool isBlank(std::string_view s) {
    return stringByTrimmingCharactersInSet(s, KSCharacterSet::whitespaceAndNewlineCharacterSet())
        .empty();
}

uint64_t countOfCharacter(std::string_view s, char c) {
    // Where char is signed, a negative value is a byte of a multi-byte UTF-8 character and not a
    // character of its own, so it is not counted.
    if (c < 0)
        return 0;
    return uint64_t(std::count(s.begin(), s.end(), c));
}

// Empty components count: "a,b,,c" gives 4 and "," gives 2. A text of blanks alone gives 0, even
// if the separator is itself a tab or a line feed.
uint64_t countOfComponentsSeperatedByCharacter(std::string_view s, char c) {
    if (c < 0 || s.empty())
        return 0;
    bool allBlank = std::all_of(
        s.begin(), s.end(), [](char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; });
    if (allBlank)
        return 0;
    return uint64_t(std::count(s.begin(), s.end(), c)) + 1;
}

// Expects the extension alone, with or without its dot; a whole file name such as "photo.jpg" does
// not match.
bool isImageFileExtension(std::string_view s) {
    return isOneOfExtensions(s, {"tiff", "tif",  "jpg",  "jpeg", "gif",  "png",  "bmp",
                                 "bmpf", "ico",  "cur",  "xbm",  "heic", "heif", "pic",
                                 "pntg", "qtif", "icns", "tgs",  "sgi",  "exr",  "fpx"});
}

bool isVideoFileExtension(std::string_view s) {
    return isOneOfExtensions(s, {"mov", "avi", "mpg", "mpeg", "mp4", "3gp", "rm", "wm", "wmv",
                                 "wmp", "flv", "mkv", "m4v"});
}

// The sign is the reverse of the usual comparison: 1 means that s is the older version. Components
// are compared as numbers, so "1.9" against "1.10" gives 1, and missing ones count as 0, so "1.2"
// equals "1.2.0".
int64_t compareVersion(std::string_view s, std::string_view version) {
    std::vector<std::string> mine = componentsSeparatedByString(s, ".");
    std::vector<std::string> theirs = componentsSeparatedByString(version, ".");
    size_t count = std::max(mine.size(), theirs.size());
    for (size_t i = 0; i < count; ++i) {
        uint32_t r = i < mine.size() ? uint32_t(intValue(mine[i])) : 0;
        uint32_t a = i < theirs.size() ? uint32_t(intValue(theirs[i])) : 0;
        if (r < a)
            return 1;
        if (r > a)
            return -1;
    }
    return 0;
}

bool isBelowVersion(std::string_view s, std::string_view version) {
    // Relies on the reversed sign of compareVersion; the two have to change together.
    return compareVersion(s, version) == 1;
}

// Here -1 means that s is smaller, the opposite of compareVersion. "2" against "10" gives -1,
// because the values are compared and not the characters.
int64_t compareInteger(std::string_view s, std::string_view other) {
    uint64_t a = uint64_t(integerValue(s));
    uint64_t b = uint64_t(integerValue(other));
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace KSString
