// WKT points, lines and polygons with their optional time text (the input's
// first line is the WKT, the rest the times). Oracle: what the writer makes
// of a list or point read from any text reads back as the same geometry and
// is written the same way again.
#include <string>

#include "CoordinateListChecks.h"
#include "FuzzSupport.h"
#include "geometry/wkt/TRWKTFormat.h"

using namespace tervio::fuzz;

namespace {

void checkListRoundTrip(const TRCoordinateList& list, const std::optional<KSTimeZone>& zone) {
    auto written = TRWKTStringFromCoordinateList(&list);
    FUZZ_CHECK(written);
    // Text of numbers that are not finite is not WKT the reader knows.
    if (written->ends_with("EMPTY") || !allFinite(list))
        return;
    auto times = TRTimeArrayStringFromCoordinateList(&list, zone);
    KSError error;
    auto back = TRCoordinateListFromWKT(written, times, zone, list.recordCoordinateType(), &error);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->count() == list.count());
    FUZZ_CHECK(back->geometryType() == list.geometryType());
    FUZZ_CHECK_TEXT(TRWKTStringFromCoordinateList(back.get()), written);
    FUZZ_CHECK_TEXT(TRTimeArrayStringFromCoordinateList(back.get(), zone), times);
}

void checkPointRoundTrip(const TRCoordinate3D& point) {
    std::string written = TRWKTStringFromCoordinate3D(point);
    if (point.type == TRCoordinateTypeInvalid || !std::isfinite(point.altitude))
        return;
    KSError error;
    TRCoordinate3D back = TRCoordinate3DFromWKTPoint(written, &error);
    FUZZ_CHECK(back.type == point.type);
    FUZZ_CHECK_TEXT(TRWKTStringFromCoordinate3D(back), written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string wkt = input.substr(0, newline);
    std::optional<std::string> times;
    if (newline != std::string::npos)
        times = input.substr(newline + 1);
    const std::optional<KSTimeZone> zone = KSTimeZone::timeZoneWithName("UTC");

    KSError error;
    checkPointRoundTrip(TRCoordinate3DFromWKTPoint(wkt, &error));
    auto list = TRCoordinateListFromWKT(wkt, times, zone, TRCoordinateTypeReal, &error);
    if (!list)
        return 0;
    checkListRoundTrip(*list, zone);
    useList(*list);
    return 0;
}
