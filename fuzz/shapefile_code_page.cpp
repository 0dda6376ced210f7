// The code page file of a Shapefile (".cpg" or ".cst"): any bytes, read as
// the name of a text encoding. Oracles: an answered encoding has a
// converter and reads ASCII texts unchanged (the field names of most files
// are ASCII); case does not change the answer.
#include <string>

#include "FuzzSupport.h"
#include "foundation/text/KSStringEncoding.h"
#include "io/gdal/TRGDALLayerEncoding.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<KSStringEncoding> encoding = TRGDALEncodingOfCodePageText(text);
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    std::optional<KSStringEncoding> again = TRGDALEncodingOfCodePageText(upper);
    FUZZ_CHECK(encoding == again);
    if (encoding) {
        auto decoded = KSString::stringWithBytesEncoding("NAME_1 depth", *encoding);
        FUZZ_CHECK(decoded && *decoded == "NAME_1 depth");
    }
    return 0;
}
