// The stored coordinate-list blob. Oracle: a list read from any bytes is
// written to a blob that reads back as the same list and writes the same
// bytes again; a version 1 blob that reads at all is written back as it was.
#include <span>

#include "CoordinateListChecks.h"
#include "FuzzSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::span<const uint8_t> bytes(data, size);
    auto list = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        bytes, TRCoordinateTypeReal, TRCoordinateListGeometryLine);
    if (!list)
        return 0;
    platform::Bytes written = list->encodedData();
    auto back = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        written, TRCoordinateTypeReal, TRCoordinateListGeometryPolygon);
    FUZZ_CHECK(back);
    FUZZ_CHECK(sameList(*list, *back));
    FUZZ_CHECK(back->encodedData() == written);
    if (size >= 2 && data[0] == 1 && data[1] == 0)
        FUZZ_CHECK(written == platform::Bytes(bytes.begin(), bytes.end()));
    useList(*list);
    return 0;
}
