// Links of the program's own schemes as other programs open them. Oracle:
// an item made lies at valid coordinates, a place at one point and a line
// or polygon at two or more.
#include <string>

#include "FuzzSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/common/TRAppLinkItem.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapPolyline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto item = TRMapItemFromAppLinkURL(text, (data[0] & 1) != 0);
    if (!item)
        return 0;
    if (auto place = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
        FUZZ_CHECK(TRLocationCoordinateIsValid(place->recordCoordinate().latlng));
        return 0;
    }
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
    FUZZ_CHECK(line && line->coordinateList());
    const auto& list = *line->coordinateList();
    FUZZ_CHECK(list.count() >= 2);
    for (uint32_t i = 0; i < list.count(); ++i)
        FUZZ_CHECK(TRLocationCoordinateIsValid(list.recordCoordinates()[i]));
    return 0;
}
