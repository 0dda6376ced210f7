// The stored map-rect, region and region-with-type blobs, and the region
// text. Oracle: a blob of the right length is read as it is, so writing what
// was read gives the same bytes; region text written from what was read
// reads back to the same text (when every number is finite, as the text form
// writes "-" for the others).
#include <cmath>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "geometry/tiles/TRZoomLevelSet.h"

using namespace tervio::fuzz;

namespace {

bool finiteRegion(const TRCoordinateRegion& r) {
    return std::isfinite(r.southwest.latitude) && std::isfinite(r.southwest.longitude) &&
           std::isfinite(r.northeast.latitude) && std::isfinite(r.northeast.longitude);
}

void checkBlobs(std::span<const uint8_t> bytes) {
    platform::Bytes input(bytes.begin(), bytes.end());
    TRMapRect rect = TRMapRectFromEncodedBlob(bytes);
    TRCoordinateRegion region = TRCoordinateRegionFromEncodedBlob(bytes);
    TRCoordinateRegionWithType typed = TRCoordinateRegionWithTypeFromEncodedBlob(bytes);
    if (bytes.size() == 32) {
        FUZZ_CHECK(TRMapRectEncodeBlob(rect) == input);
        FUZZ_CHECK(TRCoordinateRegionEncodeBlob(region) == input);
    }
    if (bytes.size() == 33)
        FUZZ_CHECK(TRCoordinateRegionEncodeBlobWithType(typed.type, typed.region) == input);
}

void checkRegionText(const std::string& text) {
    TRCoordinateRegionWithType region = TRCoordinateRegionWithTypeFromString(text);
    std::string written = TRCoordinateRegionWithTypeToString(region);
    if (!finiteRegion(region.region))
        return;
    TRCoordinateRegionWithType back = TRCoordinateRegionWithTypeFromString(written);
    FUZZ_CHECK(back.type == region.type);
    FUZZ_CHECK_TEXT(TRCoordinateRegionWithTypeToString(back), written);
}

void checkZoomLevels(const std::string& text) {
    auto set = TRZoomLevelSetFromString(text);
    FUZZ_CHECK(set);
    auto written = TRZoomLevelSetToString(set.get());
    FUZZ_CHECK(written);
    auto back = TRZoomLevelSetFromString(written);
    FUZZ_CHECK(back);
    FUZZ_CHECK_TEXT(TRZoomLevelSetToString(back.get()), written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    checkBlobs(std::span<const uint8_t>(data, size));
    std::string text(reinterpret_cast<const char*>(data), size);
    checkRegionText(text);
    checkZoomLevels(text);
    return 0;
}
