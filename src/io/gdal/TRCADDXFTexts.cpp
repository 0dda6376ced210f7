// Style strings, property texts and extended-data values of CAD drawings.

#include "io/gdal/TRCADDXFTexts.h"

#include <cstring>

#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

namespace {

// The lengths of the two placeholders, 7 and 8, stand as plain numbers in the functions below and
// must change along with them.
constexpr const char* kDXFTextsNamePlaceholder = "${name}";
constexpr const char* kDXFTextsValuePlaceholder = "${value}";
// The name holds at least one non-blank. Followed by text, the shortest
// such name wins, so "a=b=c" reads as "a" and "b=c"; at the end of the
// pattern the whole word is the name.
constexpr const char* kDXFTextsNameGroup = "(\\s*\\S+?.*?)";
// The greedy \S+ takes the whole word: "Well depth" gives "Well". The lazy group above would stop
// after "W", since nothing follows to make it go on.
constexpr const char* kDXFTextsLastNameGroup = "(\\s*\\S+.*?)";
// May be empty, and being greedy runs to the last place where the rest of the pattern still fits.
// "." does not match a line break.
constexpr const char* kDXFTextsValueGroup = "(.*)";
// The longest text matched against a property format. The standard regex
// matcher recurses once per character, so a forged drawing with a text of
// a few hundred thousand characters would overflow the stack; a drawing's
// extended-data texts are at most 255 bytes, and the bound leaves room for
// the longer ones our own export writes.
constexpr size_t kDXFTextsLongestMatchedText = 1 << 14;

// The end of the parameter text: the first ")" outside a quoted value (a
// label such as "Well (old)" keeps its text); npos when none.
size_t dxfTextsParametersEnd(std::string_view text, size_t from) {
    bool quoted = false;
    for (size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // A quote after a backslash belongs to the value; without this skip it would end the
            // quoted stretch, and a later ")" inside the label would be taken for the end.
            if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ')') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Reads "name:value" pairs separated by commas; a quoted value may hold commas itself.
// c:#FF0000,t:"a, b" gives c = #FF0000 and t = a, b. Blanks are not trimmed, and a rest without a
// colon is dropped.
TRCADDXFStyleParameters dxfTextsParseParameters(std::string_view text) {
    TRCADDXFStyleParameters parameters;
    size_t at = 0;
    while (at < text.size()) {
        size_t colon = text.find(':', at);
        if (colon == std::string_view::npos)
            break;
        std::string name(text.substr(at, colon - at));
        at = colon + 1;
        if (at < text.size() && text[at] == '"') {
            std::string value;
            bool closed = false;
            size_t i = at + 1;
            for (; i < text.size(); ++i) {
                // Only \" is unescaped; a backslash before any other character stays in the value.
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
                    value += '"';
                    ++i;
                } else if (text[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value += text[i];
                }
            }
            if (!closed)
                break; // a value without its closing quote is dropped
            parameters[name] = value;
            // Whatever stands between the closing quote and the next comma is skipped.
            size_t comma = text.find(',', i + 1);
            at = comma == std::string_view::npos ? text.size() : comma + 1;
            continue;
        }
        // Only a comma ends an unquoted value, so "a:b:c" is the name "a" with the value "b:c".
        size_t comma = text.find(',', at);
        size_t end = comma == std::string_view::npos ? text.size() : comma;
        parameters[name] = std::string(text.substr(at, end - at));
        at = comma == std::string_view::npos ? text.size() : comma + 1;
    }
    return parameters;
}

std::string dxfTextsRegexEscaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        // strchr also finds the terminating zero of its list, so a zero character has to be
        // excluded by hand.
        if (std::strchr("\\^$.|?*+()[]{}/-", c) && c != '\0')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, as an empty string is found everywhere.
void dxfTextsReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string dxfTextsNumber(double value) {
    return KSFormat("%@", value);
}

// Put together byte by byte, so neither the alignment of the data nor the host's byte order
// matters: E8 03 00 00 gives 1000. The caller must make sure that four bytes are there.
uint32_t dxfTextsReadLE32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

void dxfTextsAppendLE32(platform::Bytes& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(value >> shift));
}

} // namespace

// "PEN(c:#FF0000,w:2)" gives the name "PEN" and two parameters; "PEN" alone is a tool without
// parameters. Null, invalid UTF-8, an empty name or a missing ")" gives nullopt. Text after the
// closing parenthesis is ignored.
std::optional<TRCADDXFStyleTool> TRCADDXFStyleToolFromString(const char* text) {
    if (!text || !KSString::isValidUTF8(text))
        return std::nullopt;
    std::string_view style(text);
    size_t open = style.find('(');
    if (open == std::string_view::npos) {
        if (style.empty())
            return std::nullopt;
        return TRCADDXFStyleTool{std::string(style), {}};
    }
    size_t close = dxfTextsParametersEnd(style, open + 1);
    // For LABEL(t:"abc) the quote-aware search finds nothing and this one finds the last
    // character, so the tool survives without its t.
    if (close == std::string_view::npos)
        close = style.find(')', open + 1); // an unclosed quote: its value is dropped below
    if (open == 0 || close == std::string_view::npos)
        return std::nullopt;
    return TRCADDXFStyleTool{std::string(style.substr(0, open)),
                             dxfTextsParseParameters(style.substr(open + 1, close - open - 1))};
}

// Values are written as they stand, without quoting, so a text that may hold commas or parentheses
// has to be set through setCADDXFStyleWithTextValue. With no parameters the parentheses are still
// written.
std::string TRCADDXFStyleStringFromTool(const std::string& name,
                                        const TRCADDXFStyleParameters& parameters) {
    std::string joined;
    for (const auto& [key, value] : parameters)
        joined += (joined.empty() ? "" : ",") + KSFormat("%@:%@", key, value);
    return KSFormat("%@(%@)", name, joined);
}

// Only the first seven characters count: "#FF000080" is read as "#FF0000". The two digits after
// them are looked at by TRCADDXFStyleColorIsTransparent alone.
KSColor TRCADDXFColorFromStyleValue(std::string_view text) {
    if (text.size() < 7 || text[0] != '#')
        return KSColorNone;
    return KSColorFromHexString(text.substr(0, 7));
}

// Needs the full nine characters: "#FF000000" is transparent, while "#FF000080" and "#FF0000" are
// not.
bool TRCADDXFStyleColorIsTransparent(std::string_view text) {
    return text.size() == 9 && text[0] == '#' && text.substr(7) == "00";
}

namespace KSDictionary {

void setCADDXFStyleWithValue(TRCADDXFStyleParameters& parameters, const std::string& name,
                             const std::optional<std::string>& value) {
    if (value)
        parameters[name] = *value;
    else
        parameters.erase(name);
}

// Stores the value in its quoted form, ready for the style string: a"b becomes "a\"b". No value
// removes the parameter.
void setCADDXFStyleWithTextValue(TRCADDXFStyleParameters& parameters, const std::string& name,
                                 const std::optional<std::string>& value) {
    if (!value) {
        parameters.erase(name);
        return;
    }
    std::string quoted = "\"";
    for (char c : *value) {
        // dxfTextsParametersEnd and dxfTextsParseParameters would otherwise take this quote for
        // the end of the value.
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    parameters[name] = quoted + "\"";
}

// A color for which KSColorHexString gives nothing removes the parameter instead of storing a bare
// "#".
void setCADDXFStyleWithColor(TRCADDXFStyleParameters& parameters, const std::string& name,
                             KSColor color) {
    auto hex = KSColorHexString(color);
    setCADDXFStyleWithValue(parameters, name,
                            hex ? std::optional<std::string>("#" + *hex) : std::nullopt);
}

void setCADDXFStyleWithUnitRate(TRCADDXFStyleParameters& parameters, const std::string& name,
                                double rate) {
    parameters[name] = dxfTextsNumber(rate) + "g";
}

void setCADDXFStyleWithUnitRate1AndUnitRate2(TRCADDXFStyleParameters& parameters,
                                             const std::string& name, double rate1, double rate2) {
    // Goes through the text setter, so the pair is stored between quotes, unlike the single rate
    // above.
    setCADDXFStyleWithTextValue(parameters, name,
                                dxfTextsNumber(rate1) + "g " + dxfTextsNumber(rate2) + "g");
}

} // namespace KSDictionary

const std::vector<std::string>& TRCADDXFCustomPropertyBuiltInFormats() {
    // Allocated once and never freed, so the returned reference stays valid even while other
    // statics are being destroyed.
    static const auto* formats =
        new std::vector<std::string>{"${name}=${value}", "${name}:${value}", "[${name}]${value}"};
    return *formats;
}

std::string TRCADDXFPropertyTextOfFormat(const std::string& format, const std::string& name,
                                         const std::string& value) {
    // One pass over the format, so a name holding "${value}" stays a name.
    std::string text;
    for (size_t at = 0; at < format.size();) {
        // Near the end of the format, `compare` sees fewer than 7 characters and simply differs,
        // so no length check is needed.
        if (format.compare(at, 7, kDXFTextsNamePlaceholder) == 0) {
            text += name;
            at += 7;
        } else if (format.compare(at, 8, kDXFTextsValuePlaceholder) == 0) {
            text += value;
            at += 8;
        } else {
            text += format[at++];
        }
    }
    return text;
}

// The reverse of TRCADDXFPropertyTextOfFormat, done with a regular expression built from the
// format. With "${name}=${value}" the text "Depth=12" gives "Depth" and "12". The outputs may be
// null and are written only on a match.
bool TRCADDXFParsePropertyText(const std::string& text, const std::string& format,
                               std::string* name, std::string* value) {
    size_t nameAt = format.find(kDXFTextsNamePlaceholder);
    size_t valueAt = format.find(kDXFTextsValuePlaceholder);
    if (nameAt == std::string::npos || valueAt == std::string::npos ||
        text.size() > kDXFTextsLongestMatchedText)
        return false;
    bool nameFirst = nameAt < valueAt;
    size_t firstAt = nameFirst ? nameAt : valueAt;
    size_t firstLength = nameFirst ? 7 : 8;
    size_t secondAt = nameFirst ? valueAt : nameAt;
    size_t secondLength = nameFirst ? 8 : 7;
    // Keeps the length of the middle part, computed below by subtraction, from wrapping around.
    if (secondAt < firstAt + firstLength)
        return false;
    // Text outside the placeholders is escaped and must occur literally. With nothing between name
    // and value the name is as short as it can be: "ab" splits into "a" and "b".
    std::string pattern =
        dxfTextsRegexEscaped(format.substr(0, firstAt)) +
        (nameFirst ? kDXFTextsNameGroup : kDXFTextsValueGroup) +
        dxfTextsRegexEscaped(
            format.substr(firstAt + firstLength, secondAt - firstAt - firstLength)) +
        (nameFirst ? kDXFTextsValueGroup
                   : (secondAt + secondLength < format.size() ? kDXFTextsNameGroup
                                                              : kDXFTextsLastNameGroup)) +
        dxfTextsRegexEscaped(format.substr(secondAt + secondLength));
    std::smatch match;
    try {
        // A search, not a full match, so other text may come first: "x [Depth]12" still fits
        // "[${name}]${value}".
        if (!std::regex_search(text, match, std::regex(pattern)))
            return false;
    } catch (const std::regex_error&) {
        return false;
    }
    // Groups are numbered by position, so with the value first the name is group 2. `match` points
    // into `text`, so `name` must not be that same string, or the value would be read from changed
    // storage.
    if (name)
        *name = match[nameFirst ? 1 : 2].str();
    if (value)
        *value = match[nameFirst ? 2 : 1].str();
    return true;
}

// Finds the name alone, without asking for a value. "${name}=${value}" is cut to "${name}=", so
// the pattern is the lazy name group followed by "=". A format without a name gives nullopt.
std::optional<std::regex> TRCADDXFNameRegexFromFormat(const std::string& format) {
    std::string rest = format;
    dxfTextsReplaceAll(rest, kDXFTextsValuePlaceholder, "");
    size_t nameAt = rest.find(kDXFTextsNamePlaceholder);
    if (nameAt == std::string::npos)
        return std::nullopt;
    try {
        std::string suffix = rest.substr(nameAt + 7);
        // When nothing follows the name, as in "${value}:${name}", the whole-word group is needed;
        // the lazy one would capture a single non-blank.
        return std::regex(dxfTextsRegexEscaped(rest.substr(0, nameAt)) +
                          (suffix.empty() ? kDXFTextsLastNameGroup : kDXFTextsNameGroup) +
                          dxfTextsRegexEscaped(suffix));
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

// Applies the same length bound as TRCADDXFParsePropertyText, since the matcher recurses here too.
// A regex without a group gives nullopt.
std::optional<std::string> TRCADDXFFirstCapture(const std::string& text, const std::regex& regex) {
    std::smatch match;
    if (text.size() > kDXFTextsLongestMatchedText || !std::regex_search(text, match, regex) ||
        match.size() < 2)
        return std::nullopt;
    return match[1].str();
}

// Layout: a little-endian count, then for each entry a little-endian group code and a
// zero-terminated text. 01 00 00 00, E8 03 00 00, 41 00 is one entry, code 1000 with text "A". One
// broken entry refuses the whole value; bytes after the last entry are ignored.
std::optional<std::vector<TRCADDXFExtendedDataEntry>>
TRCADDXFExtendedDataEntries(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4)
        return std::nullopt;
    uint32_t count = dxfTextsReadLE32(bytes.data());
    // Every entry takes at least five bytes: a count beyond what the value
    // can hold is forged or written in the other byte order.
    if (count == 0 || count > (bytes.size() - 4) / 5)
        return std::nullopt;
    std::vector<TRCADDXFExtendedDataEntry> entries;
    // Reserving is bounded by the input, because the count was checked against its size above.
    entries.reserve(count);
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // `at` never passes the size, as each step forward is checked first, so this subtraction
        // cannot wrap.
        if (bytes.size() - at < 4)
            return std::nullopt;
        TRCADDXFExtendedDataEntry entry;
        entry.groupCode = int32_t(dxfTextsReadLE32(bytes.data() + at));
        at += 4;
        const uint8_t* start = bytes.data() + at;
        // Limited to the remaining bytes; a text without its zero byte is refused rather than read
        // past the end.
        const void* end = std::memchr(start, 0, bytes.size() - at);
        if (!end)
            return std::nullopt;
        size_t length = static_cast<const uint8_t*>(end) - start;
        entry.text.assign(reinterpret_cast<const char*>(start), length);
        at += length + 1;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Writes the layout that TRCADDXFExtendedDataEntries reads. An empty list becomes a count of 0,
// which that function refuses.
platform::Bytes TRCADDXFExtendedDataBytes(const std::vector<TRCADDXFExtendedDataEntry>& entries) {
    platform::Bytes bytes;
    dxfTextsAppendLE32(bytes, uint32_t(entries.size()));
    for (const auto& entry : entries) {
        dxfTextsAppendLE32(bytes, uint32_t(entry.groupCode));
        // A text ends at its first zero byte, as a reader will see it.
        std::string_view text(entry.text.c_str());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    return bytes;
}

// Bytes that cannot be read give the same empty list as data without texts. Entries of other
// codes, such as the application name under 1001, are left out.
std::vector<std::string> TRCADDXFPropertyTextsOfExtendedData(std::span<const uint8_t> bytes) {
    std::vector<std::string> texts;
    auto entries = TRCADDXFExtendedDataEntries(bytes);
    if (!entries)
        return texts;
    for (auto& entry : *entries)
        if (entry.groupCode == 1000)
            texts.push_back(std::move(entry.text));
    return texts;
}

platform::Bytes TRCADDXFExtendedDataOfPropertyTexts(const std::string& appName,
                                                    const std::vector<std::string>& texts) {
    // The application name comes first, as DXF extended data opens with the 1001 group that says
    // whose data follows.
    std::vector<TRCADDXFExtendedDataEntry> entries{{1001, appName}};
    for (const auto& text : texts)
        entries.push_back({1000, text});
    return TRCADDXFExtendedDataBytes(entries);
}

namespace {

// The code points of UTF-8 text; a malformed byte stands for itself.
std::vector<char32_t> dxfTextsCodePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size();) {
        auto byte = uint8_t(text[i]);
        // The number of continuation bytes after the lead byte. The shifted mask below keeps the
        // lead's payload: 0x1F, 0x0F or 0x07 for one, two or three of them.
        int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        char32_t point = extra == 0 ? byte : byte & (0x3F >> extra);
        bool ok = i + extra < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto next = uint8_t(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            point = point << 6 | (next & 0x3F);
        }
        // A stray continuation byte, a lead from 0xF8 up or a broken sequence counts as one
        // character of the byte's own value, so a lone E9 becomes U+00E9. Only one byte is passed,
        // and decoding resumes right behind it.
        if (!ok || byte >= 0xF8 || (byte >= 0x80 && byte < 0xC0)) {
            points.push_back(byte);
            ++i;
            continue;
        }
        points.push_back(point);
        i += extra + 1;
    }
    return points;
}

// The high bits go into the lead byte and six bits into each byte after it: U+00E9 becomes C3 A9.
void dxfTextsAppendUTF8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | point >> 6);
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | point >> 12);
        out += char(0x80 | (point >> 6 & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | point >> 18);
        out += char(0x80 | (point >> 12 & 0x3F));
        out += char(0x80 | (point >> 6 & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

// "\U+xxxx" per UTF-16 unit of the character.
void dxfTextsAppendUnicodeEscape(std::string& out, char32_t point) {
    if (point >= 0x10000) {
        // U+1D11E leaves 0xD11E: the upper ten bits give d834, the lower ten dd1e.
        char32_t value = point - 0x10000;
        out += KSFormat("\\U+%04x", unsigned(0xD800 + (value >> 10)));
        out += KSFormat("\\U+%04x", unsigned(0xDC00 + (value & 0x3FF)));
        return;
    }
    out += KSFormat("\\U+%04x", unsigned(point));
}

} // namespace

// "a/b:1" becomes "a_b_1". Different names can end up the same, as "a/b" and "a:b" do, so the
// result does not identify the original name.
std::string TRCADDXFLayerNameEscaped(std::string_view name) {
    std::string out;
    for (char32_t point : dxfTextsCodePoints(name)) {
        // The range test must come before the cast: U+013A cut to a char would be ":" and turn
        // into "_". The zero test is needed because strchr finds its own terminator. The backslash
        // of an escape written below is not affected, as only input characters are tested.
        if (point < 0x80 && std::strchr("\"*,/:;<=>?\\`|", char(point)) && point != 0)
            out += '_';
        else if (point == '\n')
            out += ' ';
        else if (point == '\r')
            continue;
        else if (point >= 0x100)
            dxfTextsAppendUnicodeEscape(out, point);
        else
            dxfTextsAppendUTF8(out, point);
    }
    return out;
}

std::string TRCADDXFMTextEscaped(std::string_view text, bool escapeSpecial) {
    std::string out;
    for (char32_t point : dxfTextsCodePoints(text)) {
        // In these cases `continue` goes on to the next character of the text; only `default`
        // reaches the checks below the switch.
        switch (point) {
        case '\n':
            out += "\\P";
            continue;
        case '\r':
            continue;
        case 0xB0:
            out += "%%d";
            continue;
        case 0xB1:
            out += "%%p";
            continue;
        case 0x2300:
            out += "%%c";
            continue;
        default:
            break;
        }
        // Without escapeSpecial, braces and backslashes pass through and act as MTEXT formatting.
        // With it, "a {b}" becomes a\~\{b\}. The backslash of a \P written above is not doubled,
        // since it never comes back through the loop.
        if (escapeSpecial && (point == ' ' || point == '{' || point == '}' || point == '\\')) {
            out += point == ' ' ? "\\~" : point == '{' ? "\\{" : point == '}' ? "\\}" : "\\\\";
            continue;
        }
        if (point >= 0x100)
            dxfTextsAppendUnicodeEscape(out, point);
        else
            dxfTextsAppendUTF8(out, point);
    }
    return out;
}

// A line feed becomes a blank, so the value stays on one line of the DXF. Without escapeUnicode,
// characters from U+0100 up are written as UTF-8.
std::string TRCADDXFExtendedDataTextEscaped(std::string_view text, bool escapeUnicode) {
    std::string out;
    for (char32_t point : dxfTextsCodePoints(text)) {
        if (point == '\n')
            out += ' ';
        else if (point == '\r')
            continue;
        else if (escapeUnicode && point >= 0x100)
            dxfTextsAppendUnicodeEscape(out, point);
        else
            dxfTextsAppendUTF8(out, point);
    }
    return out;
}

std::string TRCADDXFExtendedDataTextUnescaped(std::string_view text) {
    auto unitAt = [&](size_t at) -> std::optional<char32_t> {
        // The length test comes first: it guarantees the four digits read below and keeps
        // `compare` from throwing when `at` is past the end.
        if (at + 7 > text.size() || text.compare(at, 3, "\\U+") != 0)
            return std::nullopt;
        char32_t unit = 0;
        for (size_t k = at + 3; k < at + 7; ++k) {
            char c = text[k];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0)
                return std::nullopt;
            unit = unit << 4 | char32_t(digit);
        }
        return unit;
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Tested before the escape, so a doubled backslash followed by U+0041 comes out as the
        // literal text \U+0041 and not as "A".
        if (text.compare(i, 2, "\\\\") == 0) {
            out += '\\';
            i += 2;
            continue;
        }
        if (auto unit = unitAt(i)) {
            char32_t point = *unit;
            i += 7;
            if (point >= 0xD800 && point < 0xDC00) {
                auto low = unitAt(i);
                // \U+d83d\U+de00 is joined to 0x10000 + 0xF400 + 0x200, that is U+1F600. If no low
                // half follows, `i` stays put and the next escape is decoded on its own.
                if (low && *low >= 0xDC00 && *low < 0xE000) {
                    point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
                    i += 7;
                }
            }
            if (point >= 0xD800 && point < 0xE000)
                point = 0xFFFD; // a lone surrogate is no character
            dxfTextsAppendUTF8(out, point);
            continue;
        }
        // Copied byte by byte, so UTF-8 sequences pass unchanged and an incomplete escape stays as
        // text.
        out += text[i++];
    }
    return out;
}
