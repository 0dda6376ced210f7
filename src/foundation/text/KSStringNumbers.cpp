/*
 * Checks and reads numbers, fractions and coordinates written as text. The yes-or-no tests count
 * the matches of an anchored regular expression that is compiled on first use and then kept.
 * Coordinates take two paths: a plain ASCII number goes straight to the number reader, anything
 * else through a scanner that collects degrees, minutes, seconds and hemisphere, and both end in
 * the same range check. The remaining functions work on the characters directly and do not check
 * first that the text is a number.
 */
#include "foundation/text/KSStringNumbers.h"

#include <cmath>
#include <memory>

#include "foundation/text/KSRegularExpression.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSTextScanner.h"

namespace KSString {

namespace {

// Patterns are compiled once per process; a compiled expression is immutable.
std::shared_ptr<KSRegularExpression> compile(const char* pattern) {
    return KSRegularExpression::regularExpressionWithPatternOptions(pattern, 0);
}

// An expression that is null counts as no match, so the tests then answer false.
uint64_t matchCount(std::string_view s, const std::shared_ptr<KSRegularExpression>& regex) {
    return regex ? regex->numberOfMatchesInString(s) : 0;
}

// The letters and markers are sets, of which any character will do; the word is matched as a
// whole.
struct CoordinateSyntax {
    const char* negativeLetters;
    const char* positiveLetters;
    const char* word;
    const char* secondMarkers;
};

constexpr const char* kDegreeMarkers = "°^度";
constexpr const char* kMinuteMarkers = "'分";

const CoordinateSyntax kLatitude{"S南", "N北", "纬", "\"秒“”"};
const CoordinateSyntax kLongitude{"W西", "E东", "经", "\"秒"};

bool containsAny(std::string_view s, const char* characters) {
    return rangeOfCharacterFromSet(s,
                                   KSCharacterSet::characterSetWithCharactersInString(characters))
        .found();
}

// The degrees, minutes and seconds of a coordinate text, signed; NaN when no
// number could be read. `rest`: text is left after a trailing hemisphere.
double readCoordinate(std::string_view s, const CoordinateSyntax& syntax, bool* rest) {
    auto set = [](const char* chars) {
        return KSCharacterSet::characterSetWithCharactersInString(chars);
    };
    const KSCharacterSet negative = set(syntax.negativeLetters);
    const KSCharacterSet positive = set(syntax.positiveLetters);
    const KSCharacterSet degreeSet = set(kDegreeMarkers);
    const KSCharacterSet minuteSet = set(kMinuteMarkers);
    const KSCharacterSet secondSet = set(syntax.secondMarkers);

    KSTextScanner scanner(s);
    // Signs are set, not multiplied: a negative letter and a minus together, as in "S-30", still
    // give -30.
    double sign = 1;
    if (scanner.scanCharactersFromSet(negative))
        sign = -1;
    else
        scanner.scanCharactersFromSet(positive);
    scanner.scanString(syntax.word);
    bool minus = scanner.scanString("-");

    double current = 0;
    if (!scanner.scanDouble(&current))
        return NAN;
    if (minus)
        sign = -1;
    // The amount is kept positive and the sign apart, because minutes and seconds are added to the
    // amount: -30°30' is (30 + 0.5) * -1 = -30.5, while adding to -30 would give -29.5.
    if (current < 0) {
        current = -current;
        sign = -1;
    }

    bool hasDegree = containsAny(s, kDegreeMarkers);
    bool hasMinute = containsAny(s, kMinuteMarkers);
    bool hasSecond = containsAny(s, syntax.secondMarkers);
    double degrees = 0, minutes = 0, seconds = 0;
    // A number without any marker is taken as decimal degrees.
    if (!hasDegree && !hasMinute && !hasSecond) {
        degrees = current;
    } else {
        // Each number is read before its marker is known, and ok tells whether current holds a
        // fresh one. For N30°15'36" the steps give 30, 15 and 36, so 30 + 0.25 + 0.01 = 30.26. For
        // "30°" the next read fails, and ok keeps the 30 from being counted again as minutes.
        bool ok = true;
        if (scanner.scanCharactersFromSet(degreeSet) || (!hasMinute && !hasSecond)) {
            degrees = current;
            ok = scanner.scanDouble(&current);
        }
        // Minutes may lack their marker when no seconds marker occurs: "30°15" gives 30.25. A text
        // with only a seconds marker skips both steps and goes straight to seconds.
        if (scanner.scanCharactersFromSet(minuteSet) || !hasSecond) {
            minutes = ok ? current : 0;
            ok = scanner.scanDouble(&current);
        }
        seconds = ok ? current : 0;
        scanner.scanCharactersFromSet(secondSet);
    }
    // The hemisphere may also follow the number, as in "30°S".
    if (scanner.scanCharactersFromSet(negative))
        sign = -1;
    else
        scanner.scanCharactersFromSet(positive);
    if (rest)
        *rest = !scanner.isAtEnd();
    return (degrees + minutes / 60 + seconds / 3600) * sign;
}

// A plain number whose digits the number reader reads: ICU's \d also takes
// the digits of other scripts ("٣٤", "１２"), which would read as 0.
bool isPlainASCIINumber(std::string_view s) {
    static const auto* regex = new auto(compile("^\\s*[-+]?[0-9]+(\\.[0-9]+)?\\s*$"));
    return matchCount(s, *regex) == 1;
}

double coordinateValue(std::string_view s, const CoordinateSyntax& syntax, bool isLatitude,
                       bool* invalid, bool* partlyRead) {
    // NaN stands for unreadable, which covers the empty text as well; rest stays false unless
    // readCoordinate gets past its first number.
    double value = NAN;
    bool rest = false;
    if (!s.empty())
        value = isPlainASCIINumber(s) ? doubleValue(s) : readCoordinate(s, syntax, &rest);
    if (partlyRead)
        *partlyRead = rest && !std::isnan(value);
    bool bad;
    if (isLatitude) {
        bad = std::isnan(value) || value > 90 || value < -90;
    } else {
        // Both name the same meridian. Folding them into 180 also keeps -180 free as the answer
        // for an invalid longitude; for latitudes it is out of range anyway.
        if (value == -180)
            value = 180;
        bad = std::isnan(value) || value > 180 || value < -180;
    }
    if (invalid)
        *invalid = bad;
    return bad ? -180 : value;
}

} // namespace

// Digits are needed on both sides of the point: "5." and ".5" fail.
bool isNumber(std::string_view s) {
    static const auto* regex = new auto(compile("^\\s*[-+]?\\d+(\\.\\d+)?\\s*$"));
    return matchCount(s, *regex) == 1;
}

bool isInteger(std::string_view s) {
    static const auto* regex = new auto(compile("^\\s*[-+]?\\d+\\s*$"));
    return matchCount(s, *regex) == 1;
}

// Takes neither sign nor surrounding blanks, unlike isInteger.
bool isUInteger(std::string_view s) {
    static const auto* regex = new auto(compile("^\\d+$"));
    return matchCount(s, *regex) == 1;
}

// Neither part may start with 0, so "3/0", "0/5" and "03/4" fail and a text that passes has no
// zero denominator.
bool isFraction(std::string_view s) {
    static const auto* regex = new auto(compile("^\\s*[-+]?[1-9][0-9]*\\s*/\\s*[1-9][0-9]*\\s*$"));
    return matchCount(s, *regex) == 1;
}

// The fraction is required here: "5" fails, "5.0" passes.
bool isDecimal(std::string_view s) {
    static const auto* regex = new auto(compile("^\\s*[-+]?\\d+\\.\\d+\\s*$"));
    return matchCount(s, *regex) != 0;
}

std::optional<std::string> numberTextOfDecimalCommaText(std::string_view s) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    std::string out;
    // Three bytes in UTF-8, so it is compared as a string and not as one character.
    constexpr std::string_view unicodeMinus = "\u2212";
    if (s.starts_with(unicodeMinus)) {
        out = "-";
        s.remove_prefix(unicodeMinus.size());
    } else if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        out = std::string(1, s.front());
        s.remove_prefix(1);
    }
    size_t comma = s.find(',');
    if (comma == std::string_view::npos || comma == 0 || comma + 1 == s.size())
        return std::nullopt;
    // A second comma is no digit and fails here, so "1,2,3" gives nothing.
    for (size_t i = 0; i < s.size(); ++i)
        if (i != comma && !isDigit(s[i]))
            return std::nullopt;
    // "1,234" may as well be a thousand grouped: no guess.
    bool mayBeGrouped = comma <= 3 && s[0] != '0' && s.size() - comma - 1 == 3;
    if (mayBeGrouped)
        return std::nullopt;
    out += s.substr(0, comma);
    out += '.';
    out += s.substr(comma + 1);
    return out;
}

// Blanks and dashes count towards the 5 to 64 characters, so a match does not promise a number of
// digits.
bool mayBePhoneNumber(std::string_view s) {
    static const auto* regex = new auto(compile("^\\s*[+]?[0-9|\\-|\\ ]{5,64}\\s*$"));
    return matchCount(s, *regex) != 0;
}

// The result 0 can also be a real numerator, as in "0/5"; isFraction tells the cases apart.
int64_t numeratorValueOfFraction(std::string_view s) {
    size_t slash = s.find('/');
    if (slash == std::string_view::npos || slash == 0)
        return 0;
    return integerValue(s.substr(0, slash));
}

// Check for 0 before dividing by the result.
int64_t denominatorValueOfFraction(std::string_view s) {
    size_t slash = s.find('/');
    if (slash == std::string_view::npos || slash + 1 == s.size())
        return 0;
    return integerValue(s.substr(slash + 1));
}

uint64_t decimalDigitCount(std::string_view s) {
    size_t dot = s.find('.');
    if (dot == std::string_view::npos)
        return 0;
    // Whatever follows the point is counted, trailing zeros included: "1.50" gives 2.
    return length(s.substr(dot + 1));
}

std::string stringByTrimmingUncessaryNumberEnding(std::string_view s) {
    std::u16string u = utf16(s);
    if (u.size() <= 1 || u.find(u'.') == std::u16string::npos)
        return std::string(s);
    // The index of the last unit to keep. The point moves it to the unit before, and a later unit
    // other than "0" or a blank moves it on: in "100.00" it ends at 2, in "1.50" at 2 as well,
    // giving "100" and "1.5".
    size_t k = u.size() - 1;
    for (size_t j = 0; j < u.size(); ++j) {
        char16_t c = u[j];
        if (c == u'.') {
            if (j > 0)
                k = j - 1;
        } else if (c != u'0' && c != u' ') {
            k = j;
        }
    }
    if (k + 1 < u.size())
        return fromUTF16(std::u16string_view(u).substr(0, k + 1));
    return std::string(s);
}

std::string stringOfFloorNumberWithSignificateDigiCount(std::string_view s, uint64_t n) {
    if (s.empty())
        return std::string(s);
    std::string out;
    uint64_t digits = 0;
    for (char c : s) {
        if (c == '.') {
            out += c;
        } else if (c >= '0' && c <= '9') {
            // Cuts without rounding and keeps the places filled: "123.456" with n = 4 gives
            // "123.400".
            out += digits < n ? c : '0';
            ++digits;
        }
    }
    return out;
}

double latitudeValue(std::string_view s, bool* invalid, bool* partlyRead) {
    return coordinateValue(s, kLatitude, true, invalid, partlyRead);
}

double longitudeValue(std::string_view s, bool* invalid, bool* partlyRead) {
    return coordinateValue(s, kLongitude, false, invalid, partlyRead);
}

} // namespace KSString
