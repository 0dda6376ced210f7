/*
 * Turns plain text into XML text: input with nothing to escape is copied as is, otherwise the runs
 * between whitespace references go through the common escaper.
 */
#include "foundation/xml/KSXMLEscaping.h"

#include "foundation/text/KSStringEscaping.h"

namespace ks_xml {

namespace {

// True when the text holds nothing an escaper would change.
bool isPlain(std::string_view text) {
    // Unsigned matters: as signed char, UTF-8 bytes would fall below 0x20. 0xEF leads U+F000 to
    // U+FFFF, which include the forbidden U+FFFE and U+FFFF.
    for (unsigned char c : text) {
        if (c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == 0xEF)
            return false;
    }
    return true;
}

std::string escaped(std::string_view text, bool attribute) {
    if (isPlain(text))
        return std::string(text);
    // Whitespace is kept apart from the common escaper, which leaves it raw.
    std::string out;
    out.reserve(text.size() + 16);
    size_t start = 0;
    // The extra pass at i == size flushes the tail: attribute value "a\tb" gives a and &#9; at i =
    // 1, then b at i = 3.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char* reference = nullptr;
        if (i < text.size()) {
            char c = text[i];
            if (c == '\r')
                reference = "&#13;";
            else if (attribute && c == '\n')
                reference = "&#10;";
            else if (attribute && c == '\t')
                reference = "&#9;";
            else
                continue;
        }
        // The reference is added after escaping, or its own & would be escaped too.
        out += KSString::stringForXMLContent(text.substr(start, i - start));
        if (reference)
            out += reference;
        start = i + 1;
    }
    return out;
}

} // namespace

std::string escapedText(std::string_view text) {
    return escaped(text, false);
}

std::string escapedAttributeValue(std::string_view value) {
    return escaped(value, true);
}

std::string namespaceDeclaration(std::string_view prefix, std::string_view uri) {
    std::string out = prefix.empty() ? " xmlns" : " xmlns:";
    out.append(prefix);
    out += "=\"";
    out += escapedAttributeValue(uri);
    out += '"';
    return out;
}

} // namespace ks_xml
