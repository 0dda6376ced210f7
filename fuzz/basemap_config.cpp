// The base-map file a user writes by hand. Oracle: each type read has
// exactly one source, a URL or an absolute file path, and no type outside
// the three named ones is read; a configuration made again from what was
// read is equal to it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "map/platform/TRBaseMapConfiguration.h"
#include "platform/KSError.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    KSError error;
    const TRBaseMapConfiguration read = TRBaseMapConfiguration::configurationWithText(
        std::string_view(reinterpret_cast<const char*>(data), size), &error);
    FUZZ_CHECK(!error || read.isEmpty());
    TRBaseMapConfiguration again;
    for (int64_t type = -1; type <= 5; ++type) {
        const auto source = read.sourceForLayerType(type);
        FUZZ_CHECK(!source || TRBaseMapConfiguration::keyForLayerType(type));
        if (!source)
            continue;
        FUZZ_CHECK(source->url.has_value() != source->file.has_value());
        FUZZ_CHECK(!source->url || !source->url->empty());
        FUZZ_CHECK(!source->file || source->file->starts_with("/"));
        again.setSourceForLayerType(type, source);
    }
    FUZZ_CHECK(again == read);
    return 0;
}
