// zlib streams inflated by the data functions, with and without a bound on
// the output. Oracle: a bound is kept; the inflated bytes deflate into a
// stream that inflates back to them.
#include "FuzzSupport.h"
#include "foundation/data/KSDataExtension.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    platform::Bytes input(data, data + size);
    uint64_t bound = size == 0 ? 0 : uint64_t(data[0]) * 64;
    if (auto bounded = KSData::zlibInflate(input, bound))
        FUZZ_CHECK(bounded->size() <= bound);
    auto inflated = KSData::zlibInflate(input, 64ull << 20);
    if (!inflated)
        return 0;
    auto deflated = KSData::zlibDeflate(*inflated);
    FUZZ_CHECK(deflated);
    FUZZ_CHECK(KSData::zlibInflate(*deflated) == inflated);
    return 0;
}
