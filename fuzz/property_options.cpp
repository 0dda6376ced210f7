// The option-value text of property definitions, read from the item
// database. Oracle: the options read from any text, written again, read
// back to the same list, and that text writes itself unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "model/property/TRPropertyItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto values = TRPropertyItem::optionalValuesFromCombinedString(text);
    if (!values)
        return 0;
    for (const std::string& value : *values)
        FUZZ_CHECK(!value.empty());
    auto written = TRPropertyItem::combinedStringOfOptionalValues(values);
    FUZZ_CHECK(written.has_value() == !values->empty());
    if (!written)
        return 0;
    auto again = TRPropertyItem::optionalValuesFromCombinedString(written);
    FUZZ_CHECK(again == values);
    FUZZ_CHECK_TEXT(TRPropertyItem::combinedStringOfOptionalValues(again), written);
    return 0;
}
