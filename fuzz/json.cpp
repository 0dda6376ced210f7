// JSON through the dynamic value (settings files, string tables and the
// bundle's information are read this way). Oracle: the JSON written from a
// value read from any text reads back as an equal value and is written the
// same way again.
#include <string>

#include "FuzzSupport.h"
#include "platform/Value.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::string message;
    auto value = platform::Value::fromJSON(
        std::string_view(reinterpret_cast<const char*>(data), size), &message);
    if (!value)
        return 0;
    value->description();
    std::string written = value->toJSON();
    auto back = platform::Value::fromJSON(written, &message);
    FUZZ_CHECK(back);
    FUZZ_CHECK(*back == *value);
    FUZZ_CHECK_TEXT(back->toJSON(), written);
    value->toJSON(true);
    return 0;
}
