#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/values/KSColor.h"
#include "platform/Value.h"

// The texts a CAD drawing carries for us: OGR feature style strings (PEN,
// BRUSH and LABEL tools), custom properties written as "name=value" style
// texts, and the extended-data value of an entity.

// A style tool: its name ("PEN") and its parameters by name.
using TRCADDXFStyleParameters = std::map<std::string, std::string>;
using TRCADDXFStyleTool = std::pair<std::string, TRCADDXFStyleParameters>;

// The first tool of a style string; nil for no string, text that is not
// UTF-8 or an empty tool name. Quoted values may hold ")" and ",".
std::optional<TRCADDXFStyleTool> TRCADDXFStyleToolFromString(const char* text);
// "NAME(p:v,q:w)"; parameters in name order.
std::string TRCADDXFStyleStringFromTool(const std::string& name,
                                        const TRCADDXFStyleParameters& parameters);
// "#rrggbb" (further digits ignored) at alpha 100; no colour (0xFFFFFFFF)
// for any other text.
KSColor TRCADDXFColorFromStyleValue(std::string_view text);
// "#rrggbb00".
bool TRCADDXFStyleColorIsTransparent(std::string_view text);

// Setters of style parameters; nil (or no colour) removes the parameter.
namespace KSDictionary {
void setCADDXFStyleWithValue(TRCADDXFStyleParameters& parameters, const std::string& name,
                             const std::optional<std::string>& value);
// In double quotes, inner double quotes after a backslash.
void setCADDXFStyleWithTextValue(TRCADDXFStyleParameters& parameters, const std::string& name,
                                 const std::optional<std::string>& value);
void setCADDXFStyleWithColor(TRCADDXFStyleParameters& parameters, const std::string& name,
                             KSColor color);
// Ground units: "2g".
void setCADDXFStyleWithUnitRate(TRCADDXFStyleParameters& parameters, const std::string& name,
                                double rate);
// "\"0.5g 0.25g\"".
void setCADDXFStyleWithUnitRate1AndUnitRate2(TRCADDXFStyleParameters& parameters,
                                             const std::string& name, double rate1, double rate2);
} // namespace KSDictionary

// ---- Property texts ("${name}" and "${value}" placeholders)

inline constexpr const char* kTRCADDXFCustomPropertyDefaultAppName = "Tervio";
// "${name}=${value}", "${name}:${value}", "[${name}]${value}".
const std::vector<std::string>& TRCADDXFCustomPropertyBuiltInFormats();
std::string TRCADDXFPropertyTextOfFormat(const std::string& format, const std::string& name,
                                         const std::string& value);
// Both placeholders must be in the format; NO when the text does not match
// or is longer than 16 KiB (matched by recursion, a longer text could
// exhaust the stack).
bool TRCADDXFParsePropertyText(const std::string& text, const std::string& format,
                               std::string* name, std::string* value);
// Nil for a format without "${name}".
std::optional<std::regex> TRCADDXFNameRegexFromFormat(const std::string& format);
// Nil also for a text longer than 16 KiB, as above.
std::optional<std::string> TRCADDXFFirstCapture(const std::string& text, const std::regex& regex);

// ---- Extended data of an entity (the "XData" byte value)

// A 32-bit little-endian count, then per entry a 32-bit little-endian group
// code and a zero-terminated UTF-8 text.
struct TRCADDXFExtendedDataEntry {
    int32_t groupCode = 0;
    std::string text;
    bool operator==(const TRCADDXFExtendedDataEntry&) const = default;
};

// Every entry; nil when the value is too short, counts 0 entries, or an
// entry (its code or its terminator) runs past the value's end.
std::optional<std::vector<TRCADDXFExtendedDataEntry>>
TRCADDXFExtendedDataEntries(std::span<const uint8_t> bytes);
platform::Bytes TRCADDXFExtendedDataBytes(const std::vector<TRCADDXFExtendedDataEntry>& entries);
// The group-1000 texts; empty for an unreadable value.
std::vector<std::string> TRCADDXFPropertyTextsOfExtendedData(std::span<const uint8_t> bytes);
// The application name (group 1001) followed by one group-1000 entry per text.
platform::Bytes TRCADDXFExtendedDataOfPropertyTexts(const std::string& appName,
                                                    const std::vector<std::string>& texts);

// ---- Texts as the drawing writer puts them into DXF groups

// A DXF layer name: the characters DXF forbids in names become "_", a line
// feed a blank, a carriage return nothing, characters from U+0100 on
// "\U+xxxx" (UTF-16 units, lower-case hex).
std::string TRCADDXFLayerNameEscaped(std::string_view name);
// An MTEXT text: line feeds "\P", carriage returns dropped, degree,
// plus-minus and diameter signs "%%d", "%%p", "%%c", characters from U+0100
// on "\U+xxxx"; with `escapeSpecial` also blanks "\~", braces "\{" "\}"
// and backslashes "\\".
std::string TRCADDXFMTextEscaped(std::string_view text, bool escapeSpecial);
// An extended-data text: line feeds become blanks, carriage returns are
// dropped, and with `escapeUnicode` characters from U+0100 on "\U+xxxx".
std::string TRCADDXFExtendedDataTextEscaped(std::string_view text, bool escapeUnicode);
// The reverse of the Unicode escape: "\\" is a backslash, "\U+" and four
// hex digits the character (a pair of escaped surrogates one character).
std::string TRCADDXFExtendedDataTextUnescaped(std::string_view text);
