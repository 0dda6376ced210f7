// Texts of scanned QR codes turned into one item: placemark texts, links of
// the program's schemes and tile source texts. Oracle: a placemark made
// lies at a valid coordinate, a line or polygon holds only valid points.
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/geotext/TRGEOStringDAO.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapPolyline.h"

using namespace tervio::fuzz;

namespace {

// A tile source link is fetched: every web request goes to a closed port
// on this machine.
void geoTextsKeepRequestsHere() {
    static const bool once = [] {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "ftp_proxy"})
            setenv(name, "http://127.0.0.1:9", 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        return true;
    }();
    (void)once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    geoTextsKeepRequestsHere();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<TRItem> item = TRGEOStringDAO::itemFromString(text);
    if (!item)
        return 0;
    if (auto* placemark = dynamic_cast<TRMapAnnotation*>(item.get()))
        FUZZ_CHECK(TRLocationCoordinateIsValid(placemark->recordCoordinate2D().latlng));
    if (auto* line = dynamic_cast<TRMapPolyline*>(item.get())) {
        if (auto list = line->coordinateList())
            for (uint32_t i = 0; i < list->count(); ++i)
                FUZZ_CHECK(TRLocationCoordinateIsValid(list->recordCoordinateAtIndex(i)));
    }
    return 0;
}
