/*
 * Reads tokens from a UTF-16 copy of the text by moving a single index, location_. Each scan works
 * on local indexes starting at skip(location_) and stores the new location only once the token is
 * complete, which is how a failed scan leaves the cursor alone. Strings are compared through
 * matchesAt, and both integer scans share scanIntegerText. A new scan method should keep this
 * pattern of committing last.
 */
#include "foundation/text/KSTextScanner.h"

#include <algorithm>
#include <optional>

#include "foundation/text/KSStringCore.h"

KSTextScanner::KSTextScanner(std::string_view text)
    : text_(KSString::utf16(text)), skipped_(KSCharacterSet::whitespaceAndNewlineCharacterSet()) {}

// Clamping keeps location_ at or below the text's length, which the substr calls in the scans rely
// on: a start beyond the end would throw.
void KSTextScanner::setScanLocation(uint64_t location) {
    location_ = size_t(std::min<uint64_t>(location, text_.size()));
}

// Returns the new index without storing it, so isAtEnd can look ahead and a failing scan has
// nothing to undo.
size_t KSTextScanner::skip(size_t from) const {
    if (!skipped_)
        return from;
    while (from < text_.size() && skipped_->characterIsMember(text_[from]))
        ++from;
    return from;
}

bool KSTextScanner::isAtEnd() const {
    return skip(location_) >= text_.size();
}

namespace {

// Case folding maps the ASCII letters to their lower case and leaves the
// rest of ASCII alone: two ASCII texts compare without ICU. Answers nothing
// when either text holds more than ASCII.
std::optional<bool> scannerASCIIFoldedEqual(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    bool equal = a.size() == b.size();
    // The loop goes on after a mismatch because a later unit outside ASCII must still yield "no
    // answer", leaving the decision to the full comparison.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] >= 0x80 || (i < b.size() && b[i] >= 0x80))
            return std::nullopt;
        equal = equal && lower(a[i]) == lower(b[i]);
    }
    for (size_t i = a.size(); i < b.size(); ++i)
        if (b[i] >= 0x80)
            return std::nullopt;
    return equal;
}

} // namespace

// An empty string never matches, so scanString fails on it and scanUpToString runs to the end. The
// window has exactly as many units as s, so a successful match consumes s.size() units in either
// case mode.
bool KSTextScanner::matchesAt(size_t at, const std::u16string& s) const {
    if (s.empty() || at + s.size() > text_.size())
        return false;
    std::u16string_view window(text_.data() + at, s.size());
    if (caseSensitive_)
        return window == std::u16string_view(s);
    // The test is whether an answer exists, not whether it is true; a definite "different" is
    // returned here too and skips the conversions below.
    if (std::optional<bool> equal = scannerASCIIFoldedEqual(window, s))
        return *equal;
    return KSString::compare(KSString::fromUTF16(window), KSString::fromUTF16(s),
                             KSCaseInsensitiveSearch | KSLiteralSearch) == KSOrderedSame;
}

bool KSTextScanner::scanString(std::string_view s, std::string* into) {
    std::u16string u = KSString::utf16(s);
    size_t at = skip(location_);
    if (!matchesAt(at, u))
        return false;
    // Hands back the text's own spelling: scanning "hello" over "Hello" stores "Hello".
    if (into)
        *into = KSString::fromUTF16(std::u16string_view(text_).substr(at, u.size()));
    location_ = at + u.size();
    return true;
}

// Stops in front of s without consuming it: over "ab;c" with ";" it stores "ab" and leaves the
// location at 2. When s does not occur, the rest of the text is taken and the answer is true. It
// is false when s comes first or nothing is left.
bool KSTextScanner::scanUpToString(std::string_view s, std::string* into) {
    std::u16string u = KSString::utf16(s);
    size_t at = skip(location_);
    size_t end = at;
    while (end < text_.size() && !matchesAt(end, u))
        ++end;
    if (end == at)
        return false;
    if (into)
        *into = KSString::fromUTF16(std::u16string_view(text_).substr(at, end - at));
    location_ = end;
    return true;
}

bool KSTextScanner::scanCharactersFromSet(const KSCharacterSet& set, std::string* into) {
    // Skipping comes before the set is consulted, so leading blanks are lost from the result even
    // when the set contains blanks, unless the characters to be skipped are cleared.
    size_t at = skip(location_);
    size_t end = at;
    while (end < text_.size() && set.characterIsMember(text_[end]))
        ++end;
    if (end == at)
        return false;
    if (into)
        *into = KSString::fromUTF16(std::u16string_view(text_).substr(at, end - at));
    location_ = end;
    return true;
}

// Tests one UTF-16 unit at a time, so the halves of a surrogate pair are looked up separately.
// Reaching the end without meeting the set counts as success if at least one unit was read.
bool KSTextScanner::scanUpToCharactersFromSet(const KSCharacterSet& set, std::string* into) {
    size_t at = skip(location_);
    size_t end = at;
    while (end < text_.size() && !set.characterIsMember(text_[end]))
        ++end;
    if (end == at)
        return false;
    if (into)
        *into = KSString::fromUTF16(std::u16string_view(text_).substr(at, end - at));
    location_ = end;
    return true;
}

// On failure the text may already hold a sign, so callers must ignore it when the answer is false.
// "-12abc" gives "-12" and moves three units.
bool KSTextScanner::scanIntegerText(std::string& text) {
    size_t at = skip(location_);
    size_t i = at;
    if (i < text_.size() && (text_[i] == u'+' || text_[i] == u'-'))
        text += char(text_[i++]);
    size_t digitsStart = i;
    while (i < text_.size() && text_[i] >= u'0' && text_[i] <= u'9')
        text += char(text_[i++]);
    if (i == digitsStart)
        return false;
    location_ = i;
    return true;
}

// The whole run of digits is consumed however long it is; fitting the number into 32 bits is left
// to intValue.
bool KSTextScanner::scanInt(int32_t* into) {
    std::string text;
    if (!scanIntegerText(text))
        return false;
    if (into)
        *into = KSString::intValue(text);
    return true;
}

bool KSTextScanner::scanLongLong(int64_t* into) {
    std::string text;
    if (!scanIntegerText(text))
        return false;
    if (into)
        *into = KSString::longLongValue(text);
    return true;
}

bool KSTextScanner::scanDouble(double* into) {
    size_t at = skip(location_);
    size_t i = at;
    auto isDigit = [&](size_t k) {
        return k < text_.size() && text_[k] >= u'0' && text_[k] <= u'9';
    };
    if (i < text_.size() && (text_[i] == u'+' || text_[i] == u'-'))
        ++i;
    size_t digits = 0;
    while (isDigit(i))
        ++i, ++digits;
    if (i < text_.size() && text_[i] == u'.') {
        size_t j = i + 1;
        size_t fraction = 0;
        while (isDigit(j))
            ++j, ++fraction;
        // Accepts "5." and ".5" but not a lone ".", because a digit is needed on at least one side
        // of the point.
        if (digits + fraction > 0)
            i = j, digits += fraction;
    }
    if (digits == 0)
        return false;
    if (i < text_.size() && (text_[i] == u'e' || text_[i] == u'E')) {
        size_t j = i + 1;
        if (j < text_.size() && (text_[j] == u'+' || text_[j] == u'-'))
            ++j;
        // The exponent is taken only if a digit follows it. In "1.5e+x" the index stays at 3, so
        // "e+x" remains for the next scan.
        if (isDigit(j)) {
            while (isDigit(j))
                ++j;
            i = j;
        }
    }
    if (into)
        *into = KSString::doubleValue(
            KSString::fromUTF16(std::u16string_view(text_).substr(at, i - at)));
    location_ = i;
    return true;
}
