// What a later start sends the running program through the home's socket,
// and the answer it reads back. Oracle: a request or answer read writes
// back to the same text's meaning (read again, it is equal).
#include <string_view>

#include "FuzzSupport.h"
#include "app/startup/TRHandOver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto request = TRHandOverRequest::fromJSON(text)) {
        auto again = TRHandOverRequest::fromJSON(request->toJSON());
        FUZZ_CHECK(again && *again == *request);
    }
    if (auto answer = TRHandOverAnswer::fromJSON(text)) {
        auto again = TRHandOverAnswer::fromJSON(answer->toJSON());
        FUZZ_CHECK(again && again->handed == answer->handed && again->message == answer->message);
    }
    return 0;
}
