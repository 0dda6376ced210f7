/*
 * Cuts the comma-joined text of a text array into its pieces. Both functions split at raw commas,
 * which relies on escaped pieces holding none; the first returns one piece still escaped, the
 * second unescapes each piece after the cut.
 */
#include "store/dao/TRPropertyArrayTexts.h"

#include <algorithm>

#include "foundation/text/KSStringEscaping.h"

namespace {

bool isBlankOrLineBreak(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

size_t skipBlanks(std::string_view text, size_t pos) {
    while (pos < text.size() && isBlankOrLineBreak(text[pos]))
        ++pos;
    return pos;
}

} // namespace

std::optional<std::string> TRPropertyArrayElementAtIndex(std::string_view text, int64_t index) {
    size_t pos = 0;
    for (int64_t i = 0; i < index; ++i) {
        size_t comma = text.find(',', skipBlanks(text, pos));
        if (comma == std::string_view::npos)
            return std::nullopt;
        pos = comma + 1;
    }
    pos = skipBlanks(text, pos);
    // min turns npos into the end of the text for the last piece: in "a, b", index 1 starts at 3
    // and ends at 4, giving "b".
    size_t end = std::min(text.find(',', pos), text.size());
    if (end == pos)
        return std::nullopt;
    return std::string(text.substr(pos, end - pos));
}

std::vector<std::string> TRPropertyArrayElementsOfText(std::string_view text) {
    std::vector<std::string> elements;
    size_t pos = 0;
    while (true) {
        pos = skipBlanks(text, pos);
        size_t comma = text.find(',', pos);
        std::string_view piece = text.substr(
            pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        // Unescaping follows the cut, so a restored comma cannot split the piece.
        elements.push_back(KSString::stringByRemoveingDashExcapseForSeperator(piece, ','));
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    return elements;
}
