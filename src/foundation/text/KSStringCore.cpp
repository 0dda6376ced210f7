#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringComposed.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "foundation/runtime/KSException.h"
#include "platform/Device.h"

namespace KSString {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the UTF-8 sequence starting at s[i] and its code point; 0 when
// the bytes there are no valid sequence.
size_t decodeUTF8(std::string_view s, size_t i, char32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

icu::UnicodeString toICU(std::u16string_view u) {
    return icu::UnicodeString(u.data(), int32_t(u.size()));
}

std::u16string fromICU(const icu::UnicodeString& s) {
    return std::u16string(s.getBuffer(), size_t(s.length()));
}

// The form two texts are compared in under the compare options.
std::u16string comparisonForm(std::u16string_view u, uint64_t options) {
    icu::UnicodeString s = toICU(u);
    UErrorCode status = U_ZERO_ERROR;
    if (!(options & KSLiteralSearch)) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString n = nfd->normalize(s, status);
            if (U_SUCCESS(status))
                s = n;
        }
    }
    if (options & KSCaseInsensitiveSearch)
        s.foldCase(U_FOLD_CASE_DEFAULT);
    return fromICU(s);
}

// A text in the form it is compared in, cut into pieces that fold on their
// own: a piece ends where the next character never interacts with the one
// before it under normalisation (case folding looks at one character at a
// time), so the form of a run of whole pieces is the run of their forms.
// Searching the form for the needle's form, and accepting only matches that
// start and end between pieces, finds exactly the runs that compare the same
// as the needle, even where folding changes lengths ("ß" and "ss", "é" and
// "e" with its accent).
struct FoldedText {
    std::u16string form;
    // Where each piece starts in the form and in the text, and one entry
    // more for the ends.
    std::vector<size_t> formStarts;
    std::vector<size_t> textStarts;

    // The piece that starts at this offset of the form, or npos.
    size_t pieceStartingAt(size_t formOffset) const {
        auto it = std::lower_bound(formStarts.begin(), formStarts.end(), formOffset);
        if (it == formStarts.end() || *it != formOffset)
            return std::u16string::npos;
        return size_t(it - formStarts.begin());
    }
};

size_t codePointLength(std::u16string_view u, size_t i) {
    return U16_IS_LEAD(u[i]) && i + 1 < u.size() && U16_IS_TRAIL(u[i + 1]) ? 2 : 1;
}

UChar32 codePointAt(std::u16string_view u, size_t i) {
    if (codePointLength(u, i) == 2)
        return UChar32(U16_GET_SUPPLEMENTARY(u[i], u[i + 1]));
    return UChar32(u[i]);
}

FoldedText foldedText(std::u16string_view u, uint64_t options) {
    FoldedText folded;
    folded.form.reserve(u.size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd =
        (options & KSLiteralSearch) ? nullptr : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        nfd = nullptr;
    bool foldCase = options & KSCaseInsensitiveSearch;
    size_t i = 0;
    while (i < u.size()) {
        size_t end = i + codePointLength(u, i);
        while (nfd && end < u.size() && !nfd->hasBoundaryBefore(codePointAt(u, end)))
            end += codePointLength(u, end);
        folded.formStarts.push_back(folded.form.size());
        folded.textStarts.push_back(i);
        char16_t unit = u[i];
        if (end == i + 1 && unit < 0x80) {
            // ASCII is its own normal form and folds to lower case.
            folded.form += foldCase && unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
        } else {
            folded.form += comparisonForm(u.substr(i, end - i), options);
        }
        i = end;
    }
    folded.formStarts.push_back(folded.form.size());
    folded.textStarts.push_back(u.size());
    return folded;
}

// The first (or last) run of whole pieces of the text whose form is the
// needle's form, in units of the text.
KSRange rangeOfFoldedNeedle(std::u16string_view text, std::u16string_view needle,
                            uint64_t options) {
    std::u16string needleForm = comparisonForm(needle, options);
    if (needleForm.empty() || text.empty())
        return {};
    FoldedText folded = foldedText(text, options);
    const std::u16string& form = folded.form;
    bool backwards = options & KSBackwardsSearch;
    size_t at = backwards ? form.rfind(needleForm) : form.find(needleForm);
    while (at != std::u16string::npos) {
        size_t first = folded.pieceStartingAt(at);
        size_t last = first == std::u16string::npos
                          ? std::u16string::npos
                          : folded.pieceStartingAt(at + needleForm.size());
        if (last != std::u16string::npos) {
            size_t start = folded.textStarts[first];
            return {start, folded.textStarts[last] - start};
        }
        if (backwards && at == 0)
            break;
        at = backwards ? form.rfind(needleForm, at - 1) : form.find(needleForm, at + 1);
    }
    return {};
}

int64_t compareUnits(std::u16string_view a, std::u16string_view b) {
    int c = a.compare(b);
    return c < 0 ? KSOrderedAscending : (c > 0 ? KSOrderedDescending : KSOrderedSame);
}

[[noreturn]] void throwOutOfBounds(uint64_t index, uint64_t count) {
    throw KSException::KSExceptionForArrayOutOfBoundsAtIndexOfCountExtraMessage(
        int64_t(index), count, std::string("string range"));
}

bool isSkippedBeforeNumber(char16_t u) {
    return KSCharacterSet::whitespaceAndNewlineCharacterSet().characterIsMember(u);
}

// The blanks of the ASCII range, looked up once: numbers are read from texts
// in bulk (every value of an imported file), where asking the character set
// for each blank shows.
bool isSkippedBeforeNumberASCII(unsigned char c) {
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> t{};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = isSkippedBeforeNumber(char16_t(i));
        return t;
    }();
    return c < 0x80 && table[c];
}

// The position after the leading blanks of a text, read byte by byte; npos
// when a byte that is not ASCII comes first (it may be a blank from beyond
// the ASCII range, so the caller reads the text as UTF-16 instead). Past the
// blanks no character that takes part in a number lies outside ASCII, so
// the bytes give the same number as the decoded characters.
size_t asciiNumberStart(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSkippedBeforeNumberASCII(static_cast<unsigned char>(s[i])))
        ++i;
    if (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80)
        return std::string_view::npos;
    return i;
}

// Leading sign and decimal digits of an integer text from position i on.
template <typename T, typename Units> T integerPrefixFrom(const Units& u, size_t i) {
    bool negative = false;
    if (i < u.size() && (u[i] == '+' || u[i] == '-'))
        negative = u[i++] == '-';
    // Accumulate as a negative number so the minimum fits.
    T value = 0;
    bool clamped = false;
    for (; i < u.size() && u[i] >= '0' && u[i] <= '9'; ++i) {
        T digit = T(u[i] - '0');
        if (clamped)
            continue;
        if (value < (std::numeric_limits<T>::min() + digit) / 10) {
            clamped = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (clamped)
        return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    if (negative)
        return value;
    return value == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max() : T(-value);
}

// Leading blanks, sign and decimal digits of an integer text.
template <typename T> T integerPrefix(std::string_view s) {
    size_t start = asciiNumberStart(s);
    if (start != std::string_view::npos)
        return integerPrefixFrom<T>(s, start);
    std::u16string u = utf16(s);
    size_t i = 0;
    while (i < u.size() && isSkippedBeforeNumber(u[i]))
        ++i;
    return integerPrefixFrom<T>(u, i);
}

// The end of the decimal number that starts at position i (sign, digits,
// point, digits, and an exponent when it has digits); i itself when the
// number has no digits.
template <typename Units> size_t decimalNumberEnd(const Units& u, size_t i) {
    size_t start = i;
    if (i < u.size() && (u[i] == '+' || u[i] == '-'))
        ++i;
    size_t digits = 0;
    auto skipDigits = [&u](size_t& at) {
        size_t n = 0;
        for (; at < u.size() && u[at] >= '0' && u[at] <= '9'; ++at)
            ++n;
        return n;
    };
    digits += skipDigits(i);
    if (i < u.size() && u[i] == '.') {
        ++i;
        digits += skipDigits(i);
    }
    if (digits == 0)
        return start;
    if (i < u.size() && (u[i] == 'e' || u[i] == 'E')) {
        size_t j = i + 1;
        if (j < u.size() && (u[j] == '+' || u[j] == '-'))
            ++j;
        if (skipDigits(j) > 0)
            i = j;
    }
    return i;
}

// The value of a decimal number text as decimalNumberEnd delimits it.
// The number at the start of a text (after the blanks) when it is a plain
// decimal (sign, digits, point, digits, followed by anything but an
// exponent) of at most 15 significant digits and 22 decimals: the digits as
// an integer and the power of ten are exact doubles, so one division rounds
// correctly, as the full conversion would. Answers false for any other text.
// Most numbers in imported files (coordinates, elevations) take this path.
bool shortDecimalValue(std::string_view text, double& value) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0, n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t digits = 0;
    size_t count = 0, significant = 0, decimals = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++count) {
        significant += (digits != 0 || text[i] != '0') ? 1 : 0;
        digits = digits * 10 + uint64_t(text[i] - '0');
    }
    if (i < n && text[i] == '.') {
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++count, ++decimals) {
            significant += (digits != 0 || text[i] != '0') ? 1 : 0;
            digits = digits * 10 + uint64_t(text[i] - '0');
        }
    }
    if (count == 0) {
        value = 0;
        return true;
    }
    if ((i < n && (text[i] == 'e' || text[i] == 'E')) || significant > 15 || decimals > 22)
        return false;
    double magnitude = double(digits) / kPowersOfTen[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
}

double decimalNumberValue(std::string_view text) {
    if (text.empty())
        return 0;
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (*begin == '+')
        ++begin;
    auto r = std::from_chars(begin, end, value);
    if (r.ec == std::errc::result_out_of_range) {
        bool negative = text[0] == '-';
        // Overflow gives infinity, underflow zero, as strtod does.
        bool tiny =
            text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
        return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
}

std::string localeTag() {
    auto languages = platform::preferredLanguages();
    return languages.empty() ? std::string("en") : languages.front();
}

} // namespace

std::u16string utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t n = decodeUTF8(s, i, cp);
        if (n == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += n;
    }
    return out;
}

std::string fromUTF16(std::u16string_view u) {
    std::string out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUTF8(out, c);
    }
    return out;
}

uint64_t length(std::string_view s) {
    uint64_t n = 0;
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t k = decodeUTF8(s, i, cp);
        n += (k != 0 && cp >= 0x10000) ? 2 : 1;
        i += k == 0 ? 1 : k;
    }
    return n;
}

bool isValidUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t k = decodeUTF8(s, i, cp);
        if (k == 0)
            return false;
        i += k;
    }
    return true;
}

std::string substringWithRange(std::string_view s, uint64_t location, uint64_t len) {
    std::u16string u = utf16(s);
    if (location > u.size() || len > u.size() - location)
        throwOutOfBounds(location + len, u.size());
    return fromUTF16(std::u16string_view(u).substr(location, len));
}

KSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view s, uint64_t index) {
    std::u16string units = utf16(s);
    if (index >= units.size())
        throwOutOfBounds(index, units.size());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // Without the break rules, a surrogate pair is still kept whole.
        uint64_t start = index > 0 && U16_IS_TRAIL(units[index]) ? index - 1 : index;
        uint64_t end =
            U16_IS_LEAD(units[start]) && start + 1 < units.size() ? start + 2 : start + 1;
        return {start, end - start};
    }
    icu::UnicodeString text(false, units.data(), int32_t(units.size()));
    characters->setText(text);
    int32_t end = characters->following(int32_t(index));
    int32_t start = characters->previous();
    if (end == icu::BreakIterator::DONE)
        end = int32_t(units.size());
    return {uint64_t(start), uint64_t(end - start)};
}

std::string substringToIndex(std::string_view s, uint64_t index) {
    return substringWithRange(s, 0, index);
}

std::string substringFromIndex(std::string_view s, uint64_t index) {
    uint64_t n = length(s);
    if (index > n)
        throwOutOfBounds(index, n);
    return substringWithRange(s, index, n - index);
}

int64_t compare(std::string_view a, std::string_view b, uint64_t options) {
    return compareUnits(comparisonForm(utf16(a), options), comparisonForm(utf16(b), options));
}

int64_t caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, KSCaseInsensitiveSearch);
}

int64_t localizedStandardCompare(std::string_view a, std::string_view b) {
    // Collators are not shared between threads; one per thread and locale.
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    std::string tag = localeTag();
    auto& collator = collators[tag];
    if (!collator) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
        if (U_FAILURE(status))
            locale = icu::Locale::getRoot();
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !collator) {
            collator.reset();
            return compare(a, b, KSCaseInsensitiveSearch);
        }
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        collator->setStrength(icu::Collator::TERTIARY);
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator->compare(toICU(utf16(a)), toICU(utf16(b)), status);
    if (U_FAILURE(status))
        return compare(a, b, KSCaseInsensitiveSearch);
    if (r == UCOL_EQUAL)
        return compare(a, b, KSLiteralSearch); // forced ordering of distinct texts
    return r == UCOL_LESS ? KSOrderedAscending : KSOrderedDescending;
}

KSRange rangeOfStringInRange(std::string_view s, std::string_view needle, uint64_t options,
                             KSRange searchRange) {
    std::u16string hay = utf16(s);
    std::u16string pat = utf16(needle);
    if (searchRange.location > hay.size() || searchRange.length > hay.size() - searchRange.location)
        throwOutOfBounds(searchRange.location + searchRange.length, hay.size());
    if (pat.empty())
        return {};
    std::u16string_view range(hay.data() + searchRange.location, searchRange.length);
    bool exact = (options & (KSCaseInsensitiveSearch | KSLiteralSearch)) == KSLiteralSearch;
    if (!exact) {
        // Folding may change lengths: a needle longer than the range can
        // still match ("STRASSE" in "straße").
        KSRange found = rangeOfFoldedNeedle(range, pat, options);
        if (found.found())
            found.location += searchRange.location;
        return found;
    }
    size_t at = (options & KSBackwardsSearch) ? range.rfind(pat) : range.find(pat);
    if (at == std::u16string_view::npos)
        return {};
    return {searchRange.location + at, pat.size()};
}

KSRange rangeOfString(std::string_view s, std::string_view needle, uint64_t options) {
    return rangeOfStringInRange(s, needle, options, {0, length(s)});
}

KSRange rangeOfCharacterFromSet(std::string_view s, const KSCharacterSet& set) {
    std::u16string u = utf16(s);
    for (size_t i = 0; i < u.size(); ++i)
        if (set.characterIsMember(u[i]))
            return {i, 1};
    return {};
}

std::string uppercaseString(std::string_view s) {
    icu::UnicodeString u = toICU(utf16(s));
    u.toUpper(icu::Locale::getRoot());
    return fromUTF16(fromICU(u));
}

std::string lowercaseString(std::string_view s) {
    icu::UnicodeString u = toICU(utf16(s));
    u.toLower(icu::Locale::getRoot());
    return fromUTF16(fromICU(u));
}

std::string capitalizedString(std::string_view s) {
    const KSCharacterSet& separators = KSCharacterSet::whitespaceAndNewlineCharacterSet();
    std::u16string u = utf16(s);
    std::u16string out;
    size_t i = 0;
    while (i < u.size()) {
        if (separators.characterIsMember(u[i])) {
            out += u[i++];
            continue;
        }
        size_t end = i;
        while (end < u.size() && !separators.characterIsMember(u[end]))
            ++end;
        icu::UnicodeString word = toICU(std::u16string_view(u).substr(i, end - i));
        int32_t firstLength = U16_IS_LEAD(word.charAt(0)) && word.length() > 1 ? 2 : 1;
        icu::UnicodeString head(word, 0, firstLength);
        icu::UnicodeString rest(word, firstLength);
        head.toTitle(nullptr, icu::Locale::getRoot(),
                     U_TITLECASE_NO_BREAK_ADJUSTMENT | U_TITLECASE_NO_LOWERCASE);
        rest.toLower(icu::Locale::getRoot());
        out += fromICU(head);
        out += fromICU(rest);
        i = end;
    }
    return fromUTF16(out);
}

std::string stringByTrimmingCharactersInSet(std::string_view s, const KSCharacterSet& set) {
    std::u16string u = utf16(s);
    size_t begin = 0, end = u.size();
    while (begin < end && set.characterIsMember(u[begin]))
        ++begin;
    while (end > begin && set.characterIsMember(u[end - 1]))
        --end;
    if (begin == 0 && end == u.size())
        return std::string(s);
    return fromUTF16(std::u16string_view(u).substr(begin, end - begin));
}

std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    if (sep.empty()) {
        out.emplace_back(s);
        return out;
    }
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, pos - start));
        start = pos + sep.size();
    }
}

std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target,
                                                 std::string_view replacement) {
    if (target.empty())
        return std::string(s);
    std::string out;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(target, start);
        if (pos == std::string_view::npos) {
            out.append(s.substr(start));
            return out;
        }
        out.append(s.substr(start, pos - start));
        out.append(replacement);
        start = pos + target.size();
    }
}

int32_t intValue(std::string_view s) {
    return integerPrefix<int32_t>(s);
}
int64_t integerValue(std::string_view s) {
    return integerPrefix<int64_t>(s);
}
int64_t longLongValue(std::string_view s) {
    return integerPrefix<int64_t>(s);
}

double doubleValue(std::string_view s) {
    size_t start = asciiNumberStart(s);
    if (start != std::string_view::npos) {
        double value;
        if (shortDecimalValue(s.substr(start), value))
            return value;
        return decimalNumberValue(s.substr(start, decimalNumberEnd(s, start) - start));
    }
    std::u16string u = utf16(s);
    size_t i = 0;
    while (i < u.size() && isSkippedBeforeNumber(u[i]))
        ++i;
    // Every character of the number is ASCII.
    std::string text;
    for (size_t end = decimalNumberEnd(u, i); i < end; ++i)
        text += char(u[i]);
    return decimalNumberValue(text);
}

float floatValue(std::string_view s) {
    return float(doubleValue(s));
}

namespace {

std::string compressSlashes(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

std::string stringByAppendingPathComponent(std::string_view s, std::string_view component) {
    if (s.empty())
        return compressSlashes(component);
    if (component.empty())
        return compressSlashes(s);
    std::string joined(s);
    joined += '/';
    joined.append(component);
    return compressSlashes(joined);
}

std::string lastPathComponent(std::string_view s) {
    std::string path = compressSlashes(s);
    if (path == "/")
        return path;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathExtension(std::string_view s) {
    std::string name = lastPathComponent(s);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return "";
    return name.substr(dot + 1);
}

std::string stringByStandardizingPath(std::string_view path) {
    bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    for (const auto& part : componentsSeparatedByString(path, "/")) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    if (out.empty() && !absolute && !path.empty())
        out = ".";
    return out;
}

std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view s,
                                                               const KSCharacterSet& allowed) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t n = decodeUTF8(s, i, cp);
        bool keep = n != 0 && cp < 0x10000 && allowed.characterIsMember(char16_t(cp));
        if (n == 0)
            n = 1;
        if (keep) {
            out.append(s.substr(i, n));
        } else {
            for (size_t k = 0; k < n; ++k) {
                unsigned char b = static_cast<unsigned char>(s[i + k]);
                out += '%';
                out += hex[b >> 4];
                out += hex[b & 15];
            }
        }
        i += n;
    }
    return out;
}

std::optional<std::string> stringByRemovingPercentEncoding(std::string_view s) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (s.size() - i < 3)
            return std::nullopt;
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

} // namespace KSString
