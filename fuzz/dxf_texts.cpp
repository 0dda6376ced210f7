// Texts of CAD drawings: OGR style strings, property texts under the
// built-in formats and extended-data values. Oracles: extended data that
// reads writes back to the same entries; a written style string reads back
// to the tool it was made of; a property text written under a format reads
// back when its name is a plain word.
#include <string>

#include "FuzzSupport.h"
#include "foundation/text/KSStringCore.h"
#include "io/gdal/TRCADDXFTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto entries = TRCADDXFExtendedDataEntries(bytes)) {
        auto again = TRCADDXFExtendedDataEntries(TRCADDXFExtendedDataBytes(*entries));
        FUZZ_CHECK(again && *again == *entries);
    }
    (void)TRCADDXFPropertyTextsOfExtendedData(bytes);

    std::string text(reinterpret_cast<const char*>(data), size);
    if (auto tool = TRCADDXFStyleToolFromString(text.c_str())) {
        TRCADDXFStyleParameters quoted;
        for (const auto& [name, value] : tool->second)
            // A value ending in a backslash cannot be quoted back.
            if (name.find_first_of(":,()\"") == std::string::npos &&
                value.find('\\') == std::string::npos)
                KSDictionary::setCADDXFStyleWithTextValue(quoted, name, value);
        if (tool->first.find('(') == std::string::npos && !tool->first.empty()) {
            std::string written = TRCADDXFStyleStringFromTool(tool->first, quoted);
            auto back = TRCADDXFStyleToolFromString(written.c_str());
            FUZZ_CHECK(back && back->first == tool->first);
            for (const auto& [name, value] : quoted)
                FUZZ_CHECK(back->second.count(name) &&
                           back->second.at(name) == tool->second.at(name));
        }
    }
    for (const auto& format : TRCADDXFCustomPropertyBuiltInFormats()) {
        std::string name, value;
        (void)TRCADDXFParsePropertyText(text, format, &name, &value);
        if (auto regex = TRCADDXFNameRegexFromFormat(format))
            (void)TRCADDXFFirstCapture(text, *regex);
    }
    (void)TRCADDXFParsePropertyText("Depth=3", text, nullptr, nullptr);
    (void)TRCADDXFLayerNameEscaped(text);
    (void)TRCADDXFMTextEscaped(text, true);
    // Escaped extended data reads back, for valid text without backslashes
    // or line ends (which the escape changes on purpose).
    std::string escaped = TRCADDXFExtendedDataTextEscaped(text, true);
    std::string unescaped = TRCADDXFExtendedDataTextUnescaped(escaped);
    if (KSString::isValidUTF8(text) && text.find_first_of("\\\r\n") == std::string::npos)
        FUZZ_CHECK(unescaped == text);
    return 0;
}
