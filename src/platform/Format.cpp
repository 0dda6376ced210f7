/*
 * Turns a printf-style format and a list of typed arguments into text. formatArgs scans the format
 * from left to right, parses each directive into a Spec and hands it with the next argument to
 * formatOne. Numeric directives convert the argument through asSigned, asUnsigned or asDouble and
 * print it with runPrintf; text directives go through asText and fitText. Because each FormatArg
 * carries its own kind, a directive that does not match its argument converts the value instead of
 * misreading memory.
 */
#include "platform/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/CNumbers.h"

namespace platform::detail {

// A null value keeps the default Null kind, and a string takes the String kind so that %d can
// still parse its digits. Everything else becomes an Object with its description as text.
FormatArg makeFormatArgValue(const Value& v) {
    FormatArg a;
    if (v.isNull())
        return a;
    if (v.isString())
        return makeFormatArgString(v.string());
    a.kind = FormatArg::Kind::Object;
    a.s = v.description();
    // The numeric directives read the kept value; an Object without one converts to 0.
    if (v.isNumber())
        a.number = v;
    return a;
}

namespace {

// One parsed directive. A width or precision of -1 means that none was given, which is not the
// same as 0: "%.0f" prints no decimals, while "%f" prints six.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

// Formats are fixed texts (URLs, page data, files) as often as messages:
// numbers are written with "." whatever the process locale.
std::string runPrintf(const Spec& spec, const char* lengthAndConversion, auto value) {
    // Must stay in scope for both snprintf calls below. The directive is rebuilt as a C format:
    // width 8, precision 2 and "f" give "%8.2f". The caller must pass a value of exactly the type
    // that lengthAndConversion names, since snprintf cannot check it.
    CNumbersScope cNumbers;
    std::string f = "%" + spec.flags;
    if (spec.width >= 0)
        f += std::to_string(spec.width);
    if (spec.precision >= 0)
        f += "." + std::to_string(spec.precision);
    f += lengthAndConversion;
    char small[128];
    int n = std::snprintf(small, sizeof small, f.c_str(), value);
    if (n < 0)
        return "";
    // n is the full length wanted, without the terminator. A text of 127 characters still fits the
    // array; from 128 on it was cut, so it is printed again into n + 1 bytes and the terminator is
    // then dropped.
    if (size_t(n) < sizeof small)
        return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(size_t(n));
    return big;
}

std::string shortestDouble(double d) {
    Value v(d);
    return v.description();
}

// Text is read as a leading decimal number: "42px" gives 42 and "px" gives 0. Null and objects
// that hold no number give 0 too.
int64_t asSigned(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::Signed:
        return a.i;
    case FormatArg::Kind::Unsigned:
        return int64_t(a.u);
    case FormatArg::Kind::Floating:
        return Value(a.d).int64Value();
    case FormatArg::Kind::String:
        return std::strtoll(a.s.c_str(), nullptr, 10);
    case FormatArg::Kind::Pointer:
        return int64_t(reinterpret_cast<uintptr_t>(a.p));
    case FormatArg::Kind::Object:
        return a.number ? a.number->int64Value() : 0;
    case FormatArg::Kind::Null:
        return 0;
    }
    return 0;
}

uint64_t asUnsigned(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::Signed:
        // A negative argument was widened to 64 bits when it was stored. Masking it to its own
        // width gives what C would print: a 4-byte -1 becomes ffffffff under %x, not sixteen f's.
        // Eight-byte values skip the mask, because a shift by 64 is undefined.
        if (a.i < 0 && a.byteWidth < 8)
            return uint64_t(a.i) & ((uint64_t(1) << (a.byteWidth * 8)) - 1);
        return uint64_t(a.i);
    case FormatArg::Kind::Unsigned:
        return a.u;
    case FormatArg::Kind::Object:
        return a.number ? a.number->uint64Value() : 0;
    default:
        return uint64_t(asSigned(a));
    }
}

// Text is parsed as a number; pointers, null and objects that hold no number give 0.
double asDouble(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::Signed:
        return double(a.i);
    case FormatArg::Kind::Unsigned:
        return double(a.u);
    case FormatArg::Kind::Floating:
        return a.d;
    case FormatArg::Kind::String:
        return cStrtod(a.s.c_str(), nullptr);
    case FormatArg::Kind::Object:
        return a.number ? a.number->doubleValue() : 0;
    default:
        return 0;
    }
}

// The text depends on the argument's kind alone, so an integer passed to %s prints its digits.
std::string asText(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::Null:
        return "(null)";
    case FormatArg::Kind::Signed:
        return std::to_string(a.i);
    case FormatArg::Kind::Unsigned:
        return std::to_string(a.u);
    case FormatArg::Kind::Floating:
        return shortestDouble(a.d);
    case FormatArg::Kind::Pointer: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.p)));
        return buf;
    }
    case FormatArg::Kind::String:
    case FormatArg::Kind::Object:
        return a.s;
    }
    return "";
}

// The UTF-8 sequence starting at a byte: its length in bytes and in UTF-16
// units. A byte that starts no well-formed sequence stands alone as one unit.
struct CharacterSpan {
    size_t bytes;
    int64_t units;
};

CharacterSpan characterAt(std::string_view text, size_t i) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t bytes = lead < 0x80             ? 1
                   : (lead & 0xE0) == 0xC0 ? 2
                   : (lead & 0xF0) == 0xE0 ? 3
                   : (lead & 0xF8) == 0xF0 ? 4
                                           : 0;
    // A sequence cut off by the end of the text is refused here, before the loop below could read
    // past the end.
    if (bytes == 0 || i + bytes > text.size())
        return {1, 1};
    for (size_t k = 1; k < bytes; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return {1, 1};
    // Characters beyond the basic plane take a surrogate pair.
    return {bytes, bytes == 4 ? 2 : 1};
}

// Precision and width of a text count UTF-16 units, like every other
// length in the system. The cut never splits a character: one that would
// straddle the limit (a surrogate pair with one unit left) is left out whole.
std::string fitText(std::string text, const Spec& spec) {
    if (spec.width < 0 && spec.precision < 0)
        return text;
    int64_t units = 0;
    size_t end = 0;
    // Measures and cuts in one pass: end stays on a character boundary while units counts what has
    // been kept. With precision 3, "ab" followed by an emoji stops at 2 units, because the emoji
    // would make 4.
    while (end < text.size()) {
        CharacterSpan c = characterAt(text, end);
        if (spec.precision >= 0 && units + c.units > spec.precision)
            break;
        units += c.units;
        end += c.bytes;
    }
    text.resize(end);
    // Also covers a missing width, as units is never below -1. Otherwise the padding is counted in
    // units, not bytes: a two-byte "é" in width 5 gets 4 spaces.
    if (units >= spec.width)
        return text;
    std::string padding(size_t(spec.width - units), ' ');
    bool leftAligned = spec.flags.find('-') != std::string::npos;
    return leftAligned ? text + padding : padding + text;
}

std::string formatOne(const Spec& spec, const FormatArg& a) {
    switch (spec.conversion) {
    case 'd':
    case 'i':
        // Such a value would turn negative as a signed number, so it is printed as unsigned even
        // under %d.
        if (a.kind == FormatArg::Kind::Unsigned && a.u > uint64_t(INT64_MAX))
            return runPrintf(spec, "llu", static_cast<unsigned long long>(a.u));
        return runPrintf(spec, "lld", static_cast<long long>(asSigned(a)));
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        // runPrintf appends this as a C string, so the closing 0 is needed.
        const char conv[] = {'l', 'l', spec.conversion, 0};
        return runPrintf(spec, conv, static_cast<unsigned long long>(asUnsigned(a)));
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        const char conv[] = {spec.conversion, 0};
        return runPrintf(spec, conv, asDouble(a));
    }
    case 'c': {
        int c = int(asSigned(a));
        // A string gives its first byte, not its first character; an empty one gives a NUL byte,
        // which stays in the result.
        if (a.kind == FormatArg::Kind::String)
            c = a.s.empty() ? 0 : static_cast<unsigned char>(a.s[0]);
        return runPrintf(spec, "c", c);
    }
    case 'p': {
        Spec s = spec;
        // The address is printed as text, where a precision would cut it: "%.4p" would leave only
        // "0x7f" of "0x7ffe".
        s.precision = -1;
        std::string text = asText(a.kind == FormatArg::Kind::Null ? FormatArg{} : a);
        if (a.kind == FormatArg::Kind::Null)
            text = "0x0";
        return runPrintf(s, "s", text.c_str());
    }
    case 's':
    case 'S':
    case '@':
        return fitText(asText(a), spec);
    }
    return "";
}

} // namespace

std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    size_t next = 0;
    // Hands out the arguments in order, with null once they run out. A '*' width or precision
    // takes its argument before the value it applies to; leftover arguments are ignored.
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        char c = format[i];
        if (c != '%') {
            size_t j = format.find('%', i);
            if (j == std::string_view::npos)
                j = n;
            out.append(format.substr(i, j - i));
            i = j;
            continue;
        }
        size_t start = i++;
        // A lone '%' at the very end is kept, so "100%" prints unchanged.
        if (i >= n) {
            out += '%';
            break;
        }
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec spec;
        while (i < n && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos)
            spec.flags += format[i++];
        if (i < n && format[i] == '*') {
            ++i;
            const FormatArg* w = take();
            // As in C, a negative width argument means left alignment: -5 becomes the '-' flag and
            // width 5. A missing argument counts as 0.
            int v = w ? int(asSigned(*w)) : 0;
            if (v < 0) {
                spec.flags += '-';
                v = -v;
            }
            spec.width = v;
        } else {
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                // The first digit replaces the -1 and later ones shift it: "12" goes from -1 to 1,
                // then 12. Capping at every digit keeps a long run of digits from overflowing the
                // int.
                spec.width = (spec.width < 0 ? 0 : spec.width * 10) + (format[i++] - '0');
                if (spec.width > 4096)
                    spec.width = 4096;
            }
        }
        if (i < n && format[i] == '.') {
            ++i;
            // A '.' without digits means precision 0, as in C.
            spec.precision = 0;
            if (i < n && format[i] == '*') {
                ++i;
                const FormatArg* p = take();
                int v = p ? int(asSigned(*p)) : 0;
                // A negative precision argument counts as none given.
                spec.precision = v < 0 ? -1 : v;
            } else {
                while (i < n && format[i] >= '0' && format[i] <= '9') {
                    spec.precision = spec.precision * 10 + (format[i++] - '0');
                    if (spec.precision > 4096)
                        spec.precision = 4096;
                }
            }
        }
        // Length modifiers are skipped because each argument already knows its type and width;
        // runPrintf gets its own.
        while (i < n && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos)
            ++i;
        // The format ended inside a directive, so its text is copied out as written, from the '%'
        // on.
        if (i >= n) {
            out.append(format.substr(start));
            break;
        }
        spec.conversion = format[i++];
        if (std::string_view("diouxXfFeEgGaAcsSp@").find(spec.conversion) ==
            std::string_view::npos) {
            // Not a directive we know: keep its text as it stands.
            out.append(format.substr(start, i - start));
            continue;
        }
        // The thousands flag is not portable between printf and the
        // platform's formatter; drop it.
        if (auto q = spec.flags.find('\''); q != std::string::npos)
            spec.flags.erase(q, 1);
        const FormatArg* a = take();
        // With no argument left, the directive prints nothing and the rest of the format is still
        // processed.
        if (!a)
            continue;
        out += formatOne(spec, *a);
    }
    return out;
}

} // namespace platform::detail
