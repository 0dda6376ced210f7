// Placemark codes read from scanned QR texts ("GEO:lat,lng[,alt];LABEL:..;
// ADR:..;CTYPE:.."). Oracles: a placemark is made only with a valid
// position of a known datum, and the texts it keeps are never empty.
#include <string_view>

#include "FuzzSupport.h"
#include "model/item/TRUserPlacemark.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto placemark = TRUserPlacemark::initWithQRCodeString(text);
    if (!placemark)
        return 0;
    FUZZ_CHECK(text.starts_with("GEO:"));
    TRCoordinate3D c = placemark->recordCoordinate();
    FUZZ_CHECK(TRLocationCoordinateIsValid(c.latlng));
    FUZZ_CHECK(c.type <= TRCoordinateTypeGCJ02);
    FUZZ_CHECK(!placemark->title() || !placemark->title()->empty());
    FUZZ_CHECK(!placemark->subtitle() || (placemark->title() && !placemark->subtitle()->empty()));
    return 0;
}
