// Links of an item's note page: split into scheme, host and query, the query
// read as parameters. Oracle: the parts are pieces of the link in their
// places (the scheme before the first colon and free of "/?#", the host and
// query free of the characters that end them); parameters said to decode
// are read without a NUL.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/main/TRMainNoteLinks.h"
#include "foundation/text/KSStringURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const TRMainNoteLinkParts parts = TRMainNoteLinkPartsOfURL(url);
    if (parts.scheme.empty() && url.find(':') != 0) {
        FUZZ_CHECK(parts.host.empty() && parts.query.empty());
        return 0;
    }
    FUZZ_CHECK(std::string_view(url).starts_with(parts.scheme + ":"));
    FUZZ_CHECK(parts.scheme.find_first_of("/?#") == std::string::npos);
    FUZZ_CHECK(parts.host.find_first_of("/?#") == std::string::npos);
    FUZZ_CHECK(parts.query.find('#') == std::string::npos);
    FUZZ_CHECK(parts.host.empty() || url.find("//" + parts.host) != std::string::npos);
    FUZZ_CHECK(parts.query.empty() || url.find("?" + parts.query) != std::string::npos);
    const auto parameters = KSString::httpParams(parts.query);
    if (TRMainNoteLinkParametersDecode(parts.query))
        for (const auto& [name, value] : parameters)
            FUZZ_CHECK(name.find('\0') == std::string::npos &&
                       value.find('\0') == std::string::npos);
    return 0;
}
