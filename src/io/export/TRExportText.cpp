#include "io/export/TRExportText.h"

#include "foundation/text/KSStringCore.h"

namespace {

constexpr std::string_view kExportTextReplacement = "\xEF\xBF\xBD";

// Bytes of the well-formed sequence at i (1 to 4), 0 when the bytes there
// are ill-formed; *part counts the bytes of its maximal ill-formed prefix.
size_t exportTextSequenceLength(std::string_view s, size_t i, size_t* part) {
    auto lead = static_cast<unsigned char>(s[i]);
    *part = 1;
    if (lead < 0x80)
        return 1;
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        auto c = static_cast<unsigned char>(s[i + k]);
        bool inRange = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!inRange)
            return 0;
        *part = k + 1;
    }
    return need + 1;
}

} // namespace

std::string TRExportTextWithInvalidUTF8Replaced(std::string_view text) {
    std::string out;
    TRExportTextAppendReplacingInvalidUTF8(out, text);
    return out;
}

void TRExportTextAppendReplacingInvalidUTF8(std::string& out, std::string_view text) {
    if (KSString::isValidUTF8(text)) {
        out.append(text);
        return;
    }
    out.reserve(out.size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t part = 1;
        size_t length = exportTextSequenceLength(text, i, &part);
        if (length == 0) {
            out += kExportTextReplacement;
            i += part;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}
