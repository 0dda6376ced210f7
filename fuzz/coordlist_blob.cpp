// The stored coordinate-list blob. Oracles: the blob without its points off
// the earth is given only for a blob that reads, reads itself, and holds
// the points on the earth and no other; a list read from any bytes is
// written to a blob that reads back as the same list and writes the same
// bytes again; a version 1 blob of points with coordinates is written back
// as it was; its WKT keeps every point. The list is then used and edited as
// the map and the shape editor do.
#include <cstring>
#include <span>
#include <string>

#include "CoordinateListChecks.h"
#include "FuzzSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/coordlist/TRCoordinateListBlobPoints.h"

using namespace tervio::fuzz;

namespace {

std::string hexOf(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace

namespace {

bool pointIsOnTheEarth(const TRLocationCoordinate& point) {
    return point.latitude >= -90 && point.latitude <= 90 && point.longitude >= -180 &&
           point.longitude <= 180;
}

void checkPointsOnTheEarth(std::span<const uint8_t> bytes,
                           const std::shared_ptr<TRCoordinateList>& list) {
    uint64_t removed = 0;
    auto kept = TRCoordinateListBlobWithPointsOnTheEarth(bytes, &removed);
    if (!list || list->count() == 0) {
        FUZZ_CHECK(!kept);
        return;
    }
    uint32_t onTheEarth = 0;
    for (uint32_t i = 0; i < list->count(); ++i)
        onTheEarth += pointIsOnTheEarth(list->recordCoordinates()[i]) ? 1 : 0;
    FUZZ_CHECK(bool(kept) == (onTheEarth < list->count()));
    if (!kept)
        return;
    FUZZ_CHECK(removed == list->count() - onTheEarth);
    auto back = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        *kept, TRCoordinateTypeReal, TRCoordinateListGeometryLine);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->count() == onTheEarth);
    FUZZ_CHECK(back->dimension() == list->dimension());
    FUZZ_CHECK(back->geometryType() == list->geometryType());
    for (uint32_t i = 0, j = 0; i < list->count(); ++i) {
        if (!pointIsOnTheEarth(list->recordCoordinates()[i]))
            continue;
        FUZZ_CHECK(std::memcmp(&back->recordCoordinates()[j], &list->recordCoordinates()[i],
                               sizeof(TRLocationCoordinate)) == 0);
        ++j;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::span<const uint8_t> bytes(data, size);
    auto list = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        bytes, TRCoordinateTypeReal, TRCoordinateListGeometryLine);
    checkPointsOnTheEarth(bytes, list);
    if (!list)
        return 0;
    platform::Bytes written = list->encodedData();
    auto back = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        written, TRCoordinateTypeReal, TRCoordinateListGeometryPolygon);
    FUZZ_CHECK(back);
    FUZZ_CHECK(sameList(*list, *back));
    FUZZ_CHECK(back->encodedData() == written);
    // A version 1 blob with points and their coordinates is written back
    // byte for byte; lists without coordinates are read as empty lists.
    bool withPoints =
        list->count() > 0 && (list->dimension() & TRCoordinateListDimensionCoordinates);
    if (withPoints && data[0] == 1 && data[1] == 0)
        FUZZ_CHECK_TEXT(hexOf(written), hexOf(bytes));
    checkWKTKeepsPoints(*list);
    useList(*list);
    return 0;
}
