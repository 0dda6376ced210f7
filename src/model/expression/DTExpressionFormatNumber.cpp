// format(x, fmt) of the string grammar: one printf conversion, parsed and
// rebuilt here so that only a conversion we checked reaches snprintf.
#include <cstdio>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/text/KSStringCore.h"
#include "foundation/values/KSSaturatingCast.h"
#include "model/expression/DTExpressionSimpleStringGramma.h"
#include "platform/CNumbers.h"

namespace {

// Wider fields or more digits than this make no sense in a label and would
// let one expression ask for gigabytes.
constexpr int64_t kMaxWidthOrPrecision = 64;

struct Conversion {
    std::string leading;     // blanks before the "%", kept in the result
    bool zeroPadded = false; // the width was written with a leading 0 (a flag to printf)
    int64_t width = -1;
    int64_t precision = -1;
    char letter = 0;
};

bool isRegexSpace(UChar32 c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r')
        return true;
    int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The leading white space of the text and where it ends.
size_t leadingSpaceEnd(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = int32_t(std::min<size_t>(s.size(), INT32_MAX));
    int32_t i = 0;
    while (i < length) {
        int32_t next = i;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isRegexSpace(c))
            break;
        i = next;
    }
    return size_t(i);
}

// Digits read with saturation; -1 when there are none.
int64_t readNumber(std::string_view s, size_t& i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return -1;
    int64_t value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value = std::min<int64_t>(value * 10 + (s[i] - '0'), 1000000);
        ++i;
    }
    return value;
}

// The shape "blanks, %, width, .precision, one letter" and nothing after it
// (a trailing blank is no conversion letter).
std::optional<Conversion> parseConversion(std::string_view s) {
    Conversion c;
    size_t i = leadingSpaceEnd(s);
    c.leading = std::string(s.substr(0, i));
    if (i >= s.size() || s[i] != '%')
        return std::nullopt;
    ++i;
    c.zeroPadded = i < s.size() && s[i] == '0';
    c.width = readNumber(s, i);
    if (i < s.size() && s[i] == '.') {
        ++i;
        c.precision = readNumber(s, i);
        if (c.precision < 0)
            return std::nullopt;
    }
    if (i + 1 != s.size())
        return std::nullopt;
    c.letter = s[i];
    if (c.width > kMaxWidthOrPrecision || c.precision > kMaxWidthOrPrecision)
        return std::nullopt;
    return c;
}

std::string padded(std::string text, int64_t width) {
    int64_t length = int64_t(KSString::length(text));
    if (width > length)
        text.insert(0, size_t(width - length), ' ');
    return text;
}

template <typename T> std::optional<std::string> printed(const Conversion& c, char letter, T x) {
    std::string format = c.zeroPadded ? "%0" : "%";
    if (c.width >= 0)
        format += std::to_string(c.width);
    if (c.precision >= 0)
        format += "." + std::to_string(c.precision);
    format += letter;
    platform::CNumbersScope cNumbers; // a fixed text, "." whatever the locale
    int needed = std::snprintf(nullptr, 0, format.c_str(), x);
    if (needed < 0)
        return std::nullopt;
    std::vector<char> buffer(size_t(needed) + 1);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), x);
    return c.leading + std::string(buffer.data(), size_t(needed));
}

// %c writes the low byte as a Latin-1 character, %C one UTF-16 unit; a zero
// writes nothing.
std::string character(const Conversion& c, int32_t value) {
    char16_t unit = c.letter == 'c' ? char16_t(uint8_t(value)) : char16_t(uint16_t(value));
    std::u16string units;
    if (unit != 0)
        units.push_back(unit);
    return c.leading + padded(KSString::fromUTF16(units), c.width);
}

std::optional<std::string> write(const Conversion& c, double x) {
    switch (c.letter) {
    case 'd':
    case 'D':
        return printed(c, 'd', KSSaturatingCast<int32_t>(x));
    case 'c':
    case 'C':
        return character(c, KSSaturatingCast<int32_t>(x));
    case 'u':
    case 'U':
        return printed(c, 'u', KSSaturatingCast<uint32_t>(x));
    case 'o':
    case 'O':
        return printed(c, 'o', KSSaturatingCast<uint32_t>(x));
    case 'x':
    case 'X':
        return printed(c, c.letter, KSSaturatingCast<uint32_t>(x));
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
        return printed(c, c.letter, x);
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> DTExpressionFormatNumber(const DTExpressionComp& function, double x,
                                                    const std::optional<std::string>& format,
                                                    KSError* error) {
    if (!format || format->empty()) {
        DTExpressionGrammaSetError(error, 7, "function %@'s format parameter should not be empty.",
                                   function);
        return std::nullopt;
    }
    std::string fmt = format->find('%') == std::string::npos ? "%" + *format : *format;
    std::optional<std::string> written;
    if (auto conversion = parseConversion(fmt))
        written = write(*conversion, x);
    if (!written) {
        DTExpressionGrammaSetError(
            error, 7, "function %@'s format parameter is not invalid or supported. (%@)", function,
            fmt);
    }
    return written;
}
