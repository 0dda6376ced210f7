// Links from item data (notes, imported files) asked to open on the
// desktop. Oracle: a link let through names one of the four schemes and
// holds no blank or control character, so it reaches the desktop's handler
// as one clean argument.
#include <cctype>
#include <string>

#include "FuzzSupport.h"
#include "host/HostFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string url(reinterpret_cast<const char*>(data), size);
    if (!platform::host::isOpenableURL(url))
        return 0;
    for (unsigned char c : url)
        FUZZ_CHECK(c > 0x20 && c != 0x7f);
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file");
    return 0;
}
