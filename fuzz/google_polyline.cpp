// The decoder of Google encoded polylines. Oracles: a text never gives more
// points than half its characters, and the points of a text cut anywhere are
// the first points of the whole text (the decoder keeps only whole points
// and never reads past the end).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "FuzzSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"

namespace {

std::shared_ptr<TRCoordinateList> decode(std::string_view text) {
    return TRCoordinateList::
        initWithGoogleEncodedStringCoordinateTypeForMainlandChinaCoordinateTypeForOutOfMainlandChinaGeometryType(
            text, TRCoordinateTypeGCJ02, TRCoordinateTypeReal, TRCoordinateListGeometryLine);
}

bool samePoint(TRLocationCoordinate a, TRLocationCoordinate b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past the end shows.
    std::unique_ptr<char[]> bytes(new char[std::max<size_t>(size, 1)]);
    std::memcpy(bytes.get(), data, size);
    std::string_view text(bytes.get(), size);

    auto whole = decode(text);
    FUZZ_CHECK(bool(whole) == (size > 0));
    if (!whole)
        return 0;
    FUZZ_CHECK(whole->count() <= size / 2);
    FUZZ_CHECK(whole->geometryType() == TRCoordinateListGeometryLine);
    for (size_t cut : {size / 2, size - 1}) {
        auto part = decode(text.substr(0, cut));
        if (!part)
            continue;
        FUZZ_CHECK(part->count() <= whole->count());
        for (uint32_t i = 0; i < part->count(); ++i)
            FUZZ_CHECK(
                samePoint(part->recordCoordinateAtIndex(i), whole->recordCoordinateAtIndex(i)));
    }
    return 0;
}
