// The line texts of the AutoNavi service ("lng,lat;lng,lat"). Oracles: every
// point is valid and of type GCJ-02; a text of n points has at least 4n - 1
// characters; the points written back in the service's form read back to
// the same points.
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/query/TRAutoNavGeoQuery.h"

namespace {

void appendNumber(std::string& out, double value) {
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    FUZZ_CHECK(ec == std::errc());
    out.append(buffer, end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto list = TRAutoNavCoordinateListFromPolyline(text);
    if (!list)
        return 0;
    FUZZ_CHECK(list->count() > 0);
    FUZZ_CHECK(size + 1 >= 4 * size_t(list->count()));
    FUZZ_CHECK(list->recordCoordinateType() == TRCoordinateTypeGCJ02);
    FUZZ_CHECK(list->geometryType() == TRCoordinateListGeometryLine);
    std::string written;
    for (uint32_t i = 0; i < list->count(); ++i) {
        TRLocationCoordinate point = list->recordCoordinates()[i];
        FUZZ_CHECK(TRLocationCoordinateIsValid(point));
        if (i > 0)
            written += ';';
        appendNumber(written, point.longitude);
        written += ',';
        appendNumber(written, point.latitude);
    }
    auto again = TRAutoNavCoordinateListFromPolyline(written);
    FUZZ_CHECK(again && again->count() == list->count());
    FUZZ_CHECK(std::memcmp(again->recordCoordinates(), list->recordCoordinates(),
                           sizeof(TRLocationCoordinate) * list->count()) == 0);
    return 0;
}
