// What a later start sends the running program through the home's socket,
// and the answer it reads back. Oracle: a request or answer read writes
// back to a text that reads equal; a request read stays within its bounds.
#include <string_view>

#include "FuzzSupport.h"
#include "app/startup/TRHandOver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (auto request = TRHandOverRequest::fromLine(text, &why)) {
        FUZZ_CHECK(request->paths.size() + request->links.size() <= kTRHandOverEntryLimit);
        for (const std::string& path : request->paths)
            FUZZ_CHECK(!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos);
        auto again = TRHandOverRequest::fromLine(request->toLine(), &why);
        FUZZ_CHECK(again && *again == *request);
    } else {
        FUZZ_CHECK(!why.empty());
    }
    if (auto answer = TRHandOverAnswer::fromJSON(text)) {
        auto again = TRHandOverAnswer::fromJSON(answer->toJSON());
        FUZZ_CHECK(again && again->handed == answer->handed);
    }
    return 0;
}
