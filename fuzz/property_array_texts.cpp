// The stored text of text array properties, read from the item database.
// The first byte is an element index, the rest the text. Oracles: each
// piece the index reader gives is, unescaped, the element the splitter
// gives at that index (an empty element gives none); past the last element
// there is none; elements that begin with no blank (one escaped as "\ "
// can), escaped and joined again, split back to themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "foundation/text/KSStringEscaping.h"
#include "store/dao/TRPropertyArrayTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    int64_t index = data[0] % 16;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto elements = TRPropertyArrayElementsOfText(text);
    FUZZ_CHECK(!elements.empty());
    if (size_t(index) < elements.size()) {
        auto piece = TRPropertyArrayElementAtIndex(text, index);
        if (piece)
            FUZZ_CHECK_TEXT(KSString::stringByRemoveingDashExcapseForSeperator(*piece, ','),
                            elements[size_t(index)]);
        else
            FUZZ_CHECK(elements[size_t(index)].empty());
    }
    FUZZ_CHECK(!TRPropertyArrayElementAtIndex(text, int64_t(elements.size())));

    for (const std::string& element : elements)
        if (!element.empty() &&
            std::string_view(" \t\n\r\v\f").find(element[0]) != std::string_view::npos)
            return 0;
    std::string joined;
    for (size_t i = 0; i < elements.size(); ++i)
        joined +=
            (i ? "," : "") + KSString::stringByAddingDashExcapseForSeperator(elements[i], ',');
    FUZZ_CHECK(TRPropertyArrayElementsOfText(joined) == elements);
    return 0;
}
