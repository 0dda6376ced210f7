// The geometry texts of the item share's "edit" (a position, bounds, a point
// list), as a browser on the network sends them. Oracles: whatever is read
// lies in range (finite, latitudes in [-90, 90], longitudes wrapped into
// [-180, 180]); a list claims no more points than its text could hold; and
// what is read, written back in the same format, reads back the same.
#include <cmath>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "platform/Format.h"
#include "webshare/json/TRWebShareGeoTexts.h"

using namespace tervio::fuzz;

namespace {

bool inRange(TRLocationCoordinate c) {
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 &&
           c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180;
}

std::string pairText(TRLocationCoordinate c) {
    return KSFormat("%.17g,%.17g", c.latitude, c.longitude);
}

void checkPosition(std::string_view text) {
    TRLocationCoordinate c = TRWebShareCoordinateFromPositionText(text);
    if (c == TRLocationCoordinateInvalid)
        return;
    FUZZ_CHECK(inRange(c));
    FUZZ_CHECK(TRWebShareCoordinateFromPositionText(pairText(c)) == c);
}

void checkBounds(std::string_view text) {
    TRCoordinateRegion r = TRWebShareRegionFromBoundsText(text);
    if (!TRCoordinateRegionIsFinite(r)) {
        FUZZ_CHECK(std::isinf(r.southwest.latitude) && std::isinf(r.southwest.longitude) &&
                   std::isinf(r.northeast.latitude) && std::isinf(r.northeast.longitude));
        return;
    }
    FUZZ_CHECK(inRange(r.southwest) && inRange(r.northeast));
    std::string written = pairText(r.southwest) + "," + pairText(r.northeast);
    FUZZ_CHECK(TRWebShareRegionFromBoundsText(written) == r);
}

void checkList(std::string_view text, TRCoordinateType type) {
    auto list = TRWebShareCoordinateListFromText(text, TRCoordinateListGeometryLine, type);
    if (!list)
        return;
    FUZZ_CHECK(list->count() >= 1 && list->count() <= text.size() / 5);
    FUZZ_CHECK(list->geometryType() == TRCoordinateListGeometryLine);
    bool inChina = false;
    std::string written = KSFormat("%u,2,", list->count());
    for (uint32_t i = 0; i < list->count(); ++i) {
        TRLocationCoordinate c = list->recordCoordinates()[i];
        FUZZ_CHECK(inRange(c));
        inChina = inChina || TRCoordinateIsInMainlandChina(TRCoordinateTypeGCJ02, c);
        written += "{" + pairText(c) + "},";
    }
    TRCoordinateType expected =
        type == TRCoordinateTypeGCJ02 && !inChina ? TRCoordinateTypeReal : type;
    FUZZ_CHECK(list->recordCoordinateType() == expected);
    auto back = TRWebShareCoordinateListFromText(written, TRCoordinateListGeometryLine, type);
    FUZZ_CHECK(back && back->count() == list->count());
    for (uint32_t i = 0; i < list->count(); ++i)
        FUZZ_CHECK(back->recordCoordinates()[i] == list->recordCoordinates()[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkPosition(text);
    checkBounds(text);
    checkList(text, TRCoordinateTypeReal);
    checkList(text, TRCoordinateTypeGCJ02);
    return 0;
}
