/*
 * Builds, edits and shortens UTF-8 strings on top of the core string functions. Work that counts
 * characters goes through UTF-16 units, while searches for a substring run on the bytes and cut at
 * byte offsets, so the two kinds of position must not be mixed. The functions of the first
 * namespace leave their input alone and return a new string. Those of the second change the
 * caller's string, some by assigning it the result of a function from the first. No state is kept
 * between calls.
 */
#include "foundation/text/KSStringBuilding.h"

#include <random>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSTextScanner.h"
#include "platform/Format.h"

namespace KSString {

namespace {

// The first half of a surrogate pair: a cut directly after such a unit would split a character.
bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
// The second half of a surrogate pair: a piece of text must not begin with such a unit.
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

std::string makeUUID() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    uint8_t b[16];
    for (auto& x : b)
        x = uint8_t(byte(device));
    // Only the upper four bits are fixed, the lower four stay random: 0xAB becomes 0x4B.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40); // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10; at two digits a byte this gives the groups
        // 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += KSFormat("%02X", b[i]);
    }
    return out;
}

} // namespace

std::string aUUID() {
    std::string uuid = makeUUID();
    if (uuid.empty())
        KSLogError("Create UUID failed.");
    return uuid;
}

std::string stringByCaseTransformingWithType(std::string_view s, uint8_t type) {
    switch (type) {
    case 1:
        return uppercaseString(s);
    case 2:
        return lowercaseString(s);
    case 3:
        return capitalizedString(s);
    default:
        return std::string(s);
    }
}

std::string prefixOfLength(std::string_view s, uint64_t n) {
    return substringToIndex(s, n);
}

std::string suffixOfLength(std::string_view s, uint64_t n) {
    uint64_t len = length(s);
    // Checked before the subtraction below, as len - n is unsigned and would wrap to a huge index.
    if (n > len)
        return substringWithRange(s, 0, n); // raises the out-of-bounds exception
    return substringFromIndex(s, len - n);
}

std::string substringFromString(std::string_view s, std::string_view sub) {
    // An empty search string counts as absent, so the whole text comes back.
    size_t pos = sub.empty() ? std::string_view::npos : s.find(sub);
    if (pos == std::string_view::npos)
        return std::string(s);
    return std::string(s.substr(pos));
}

// The order of the list decides, not the position in the text: "a=1;b=2" with the list "b", "a"
// gives "b=2".
std::string substringFromStrings(std::string_view s, const std::vector<std::string>& subs) {
    for (const auto& sub : subs) {
        size_t pos = sub.empty() ? std::string_view::npos : s.find(sub);
        if (pos != std::string_view::npos)
            return std::string(s.substr(pos));
    }
    return std::string(s);
}

std::string stringByTrimmingWhitespace(std::string_view s) {
    return stringByTrimmingCharactersInSet(s, KSCharacterSet::whitespaceCharacterSet());
}

std::vector<std::string> componentsTrimmedWhitespaceAndSeparatedByString(std::string_view s,
                                                                         std::string_view sep) {
    std::vector<std::string> out;
    for (const auto& part : componentsSeparatedByString(s, sep))
        out.push_back(stringByTrimmingWhitespace(part));
    return out;
}

std::string stringByAppendingPathComponents(std::string_view s,
                                            const std::vector<std::string>& components) {
    std::string out(s);
    for (const auto& c : components)
        out = stringByAppendingPathComponent(out, c);
    return out;
}

std::string stringByDeletingSuffix(std::string_view s, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap for a suffix longer than the
    // text. One occurrence is removed at most.
    if (!suffix.empty() && s.size() >= suffix.size() &&
        s.substr(s.size() - suffix.size()) == suffix)
        return std::string(s.substr(0, s.size() - suffix.size()));
    return std::string(s);
}

std::string stringByReplacingWithDictionary(std::string_view s,
                                            const std::map<std::string, std::string>& dict) {
    std::string out(s);
    // Each pass works on the result of the one before, in the map's sorted key order, so an
    // inserted value can be replaced again: with a to b and b to c, "a" ends as "c".
    for (const auto& [key, value] : dict)
        out = stringByReplacingOccurrencesOfString(out, key, value);
    return out;
}

std::string stringByReplacingDynamicParametersWithStartTagEndTagReplaceDict(
    std::string_view s, std::string_view startTag, std::string_view endTag,
    const std::map<std::string, std::string>& dict) {
    if (startTag.empty() || endTag.empty())
        return stringByReplacingWithDictionary(s, dict);
    if (dict.empty() || s.empty())
        return std::string(s);
    KSTextScanner scanner(s);
    // Nothing may be skipped, or blanks around the tags and names would be lost from the output.
    scanner.setCharactersToBeSkipped(std::nullopt);
    scanner.setCaseSensitive(true);
    std::string out;
    while (!scanner.isAtEnd()) {
        std::string text;
        if (scanner.scanUpToString(startTag, &text))
            out += text;
        std::string name;
        bool d = scanner.scanString(startTag);
        bool e = scanner.scanUpToString(endTag, &name);
        bool f = scanner.scanString(endTag);
        auto it = dict.find(name);
        // Replaces only a complete parameter with a known, non-empty name. The value goes straight
        // to the output and is not scanned again, unlike in the plain dictionary replacement.
        if (d && e && f && !name.empty() && it != dict.end()) {
            out += it->second;
            continue;
        }
        // Otherwise the parts that were read are written back in their order, which keeps unknown
        // names and unterminated tags as they were.
        if (d)
            out += startTag;
        if (e)
            out += name;
        if (f)
            out += endTag;
    }
    return out;
}

std::string renamedStringDifferentFromOtherStringsWithSuffixPattern(
    std::string_view s, const std::vector<std::string>& strings, std::string_view pattern) {
    if (!isEqualToOneOfStrings(s, strings))
        return std::string(s);
    std::string prefix = "_";
    std::string suffix;
    if (size_t at = pattern.find("%d"); at != std::string_view::npos) {
        prefix = std::string(pattern.substr(0, at));
        suffix = std::string(pattern.substr(at + 2));
    }
    std::string base = std::string(s) + prefix;
    // Starting at 1 makes the first renamed copy number 2: "Track" becomes "Track_2" when only
    // "Track" is taken, and "Track_5" when "Track_4" is taken too.
    int64_t n = 1;
    for (const auto& c : strings) {
        // Only strings with something between base and suffix are of interest, since that middle
        // part holds the number.
        if (length(c) <= length(base + suffix) || c.compare(0, base.size(), base) != 0)
            continue;
        if (!suffix.empty() && (c.size() < suffix.size() ||
                                c.compare(c.size() - suffix.size(), suffix.size(), suffix) != 0))
            continue;
        std::string middle = c.substr(base.size(), c.size() - base.size() - suffix.size());
        // A middle part without leading digits reads as 0 and cannot raise n; "4b" counts as 4.
        n = std::max<int64_t>(n, intValue(middle));
    }
    return std::string(s) + KSFormat(pattern, n + 1);
}

std::string stringByRepeatTimes(std::string_view s, uint64_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (uint64_t i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string stringByRepeatTimesSeparator(std::string_view s, uint64_t n, std::string_view sep) {
    std::string out;
    for (uint64_t i = 0; i < n; ++i) {
        // The separator stands only between copies: "ab" three times with "-" gives "ab-ab-ab".
        if (i > 0)
            out += sep;
        out += s;
    }
    return out;
}

std::string stringByTruncatingTailWithMaxWidth(std::string_view s, uint64_t maxWidth) {
    if (s.empty())
        return std::string(s);
    std::u16string u = utf16(s);
    // Counted per UTF-16 unit, so a character stored as a surrogate pair is 4 wide.
    auto width = [](char16_t unit) -> uint64_t { return unit <= 127 ? 1 : 2; };
    uint64_t sum = 0;
    size_t i = 0;
    for (; i < u.size(); ++i) {
        sum += width(u[i]);
        if (sum > maxWidth)
            break;
    }
    // A text that fits is returned with its own bytes, without the trip through UTF-16 that turns
    // invalid bytes into replacement characters.
    if (i == u.size())
        return std::string(s);
    uint64_t limit = maxWidth - 3; // unsigned, as the width rule counts it
    size_t k = i;
    // Steps back from the first unit that did not fit; after the subtraction sum is the width of
    // the units before k. For "abcdefgh" and width 6 the first loop stops at i = 6 with sum 7, the
    // limit is 3, and k ends at 3: "abc...".
    while (true) {
        sum -= width(u[k]);
        if (sum <= limit || k == 0)
            break;
        --k;
    }
    if (k > 0 && isHighSurrogate(u[k - 1]))
        --k;
    return fromUTF16(std::u16string_view(u).substr(0, k)) + "...";
}

std::string stringByTuncateMiddleWithMaxLength(std::string_view s, uint64_t maxLength) {
    std::u16string u = utf16(s);
    if (maxLength >= u.size())
        return std::string(s);
    std::u16string_view v(u);
    if (maxLength <= 5) {
        size_t n = maxLength;
        if (n > 0 && isHighSurrogate(v[n - 1]))
            --n;
        return fromUTF16(v.substr(0, n));
    }
    // The three dots come off first and an odd remainder goes to the tail: a maximum of 10 gives a
    // head of 3 and a tail of 4, so "abcdefghijklmnop" becomes "abc...mnop".
    size_t head = (maxLength - 3) / 2;
    size_t tail = maxLength - 3 - head;
    size_t tailStart = u.size() - tail;
    if (head > 0 && isHighSurrogate(v[head - 1]))
        --head;
    // The tail moves forward past half a pair, as the head moves back above; each adjustment makes
    // the result one unit shorter.
    if (tailStart < u.size() && isLowSurrogate(v[tailStart]))
        ++tailStart;
    return KSFormat("%@...%@", fromUTF16(v.substr(0, head)), fromUTF16(v.substr(tailStart)));
}

} // namespace KSString

namespace KSMutableString {

void clear(std::string& s) {
    s.clear();
}

void deleteFromIndex(std::string& s, uint64_t i) {
    // The assignment happens after the call returns, so s keeps its content when the index is out
    // of bounds and the call throws.
    s = KSString::substringToIndex(s, i);
}

void deleteTailOfLength(std::string& s, uint64_t n) {
    uint64_t len = KSString::length(s);
    // Raises before len - n could wrap, and before s is changed.
    if (n > len)
        KSString::substringWithRange(s, 0, n); // raises the out-of-bounds exception
    s = KSString::substringToIndex(s, len - n);
}

void deleteEndFromBackwardsSearchString(std::string& s, std::string_view sub) {
    if (sub.empty())
        return;
    // The search yields a byte offset, which is what erase expects: "a/b/c" with "/" becomes
    // "a/b".
    size_t pos = s.rfind(sub);
    if (pos != std::string::npos)
        s.erase(pos);
}

} // namespace KSMutableString
