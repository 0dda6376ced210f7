#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "model/expression/DTExpressionAttributedText.h"
#include "support/StackScreenTest.h"

using TREditorsScreenTest = TRStackScreenTest;

// One stretch of a coloured text whose colour differs from the base colour
// (that of its first run): the text and the colour in bytes.
struct TREditorsSpan {
    std::string text;
    int red, green, blue;
    bool operator==(const TREditorsSpan&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TREditorsSpan& s) {
    return out << "\"" << s.text << "\" (" << s.red << ", " << s.green << ", " << s.blue << ")";
}

// The spans of a coloured text, read unit by unit from its attributes.
inline std::vector<TREditorsSpan> TREditorsSpansOf(const DTAttributedString& styled) {
    const uint64_t n = KSString::length(styled.string);
    const DTTextColor base = styled.runs.empty()
                                 ? DTTextColor{}
                                 : styled.runs[0].attributes.color.value_or(DTTextColor{});
    auto bytes = [](const DTTextColor& c) {
        return std::make_tuple(int(c.red * 255 + 0.5), int(c.green * 255 + 0.5),
                               int(c.blue * 255 + 0.5));
    };
    std::vector<TREditorsSpan> spans;
    uint64_t i = 0;
    while (i < n) {
        DTTextColor c = styled.attributesAtIndex(i).color.value_or(DTTextColor{});
        uint64_t j = i + 1;
        while (j < n && styled.attributesAtIndex(j).color.value_or(DTTextColor{}) == c)
            ++j;
        if (!(c == base)) {
            auto [r, g, b] = bytes(c);
            spans.push_back({KSString::substringWithRange(styled.string, i, j - i), r, g, b});
        }
        i = j;
    }
    return spans;
}
