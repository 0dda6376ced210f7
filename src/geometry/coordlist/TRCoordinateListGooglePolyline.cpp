// Decoding of the encoded polylines of the Google directions service.

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"

namespace {

// Reads one value starting at `pos`: characters above 94 carry on, the first
// one at or below 94 ends the value. False when the text ends first; the
// value is then incomplete and must not be used.
bool readValue(std::string_view text, size_t& pos, int64_t& value) {
    uint64_t bits = 0;
    unsigned shift = 0;
    while (pos < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[pos++]);
        // Bits past what any coordinate needs are dropped, so that a long
        // run of continuation characters cannot shift out of range.
        if (shift < 60)
            bits |= uint64_t((unsigned(c) - 63u) & 31u) << shift;
        shift += 5;
        if (c <= 94) {
            value = (bits & 1) ? ~int64_t(bits >> 1) : int64_t(bits >> 1);
            return true;
        }
    }
    return false;
}

TRCoordinateType typeOrDefault(TRCoordinateType type, TRCoordinateType fallback) {
    return type == TRCoordinateTypeInvalid ? fallback : type;
}

} // namespace

std::shared_ptr<TRCoordinateList>
TRCoordinateList::initWithGoogleEncodedStringCoordinateTypeGeometryType(
    std::string_view text, TRCoordinateType coordinateType, uint8_t geometryType) {
    return initWithGoogleEncodedStringCoordinateTypeForMainlandChinaCoordinateTypeForOutOfMainlandChinaGeometryType(
        text, coordinateType, coordinateType, geometryType);
}

std::shared_ptr<TRCoordinateList> TRCoordinateList::
    initWithGoogleEncodedStringCoordinateTypeForMainlandChinaCoordinateTypeForOutOfMainlandChinaGeometryType(
        std::string_view text, TRCoordinateType typeInMainlandChina,
        TRCoordinateType typeOutOfMainlandChina, uint8_t geometryType) {
    if (text.empty())
        return nullptr;
    auto list =
        std::make_shared<TRCoordinateList>(128, TRCoordinateListDimensionCoordinates, geometryType);
    TRCoordinateType inside = typeOrDefault(typeInMainlandChina, TRCoordinateTypeGCJ02);
    TRCoordinateType outside = typeOrDefault(typeOutOfMainlandChina, TRCoordinateTypeReal);
    TRCoordinateType type = TRCoordinateTypeInvalid;
    // Running sums wrap instead of overflowing on hostile input.
    uint64_t latitude = 0, longitude = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        int64_t dLatitude = 0, dLongitude = 0;
        if (!readValue(text, pos, dLatitude) || !readValue(text, pos, dLongitude))
            break;
        latitude += uint64_t(dLatitude);
        longitude += uint64_t(dLongitude);
        TRLocationCoordinate point{double(int64_t(latitude)) / 100000.0,
                                   double(int64_t(longitude)) / 100000.0};
        if (type == TRCoordinateTypeInvalid) {
            type = TRCoordinateTypeByMainlandChina(inside, outside, point);
            list->setRecordCoordinateType(type);
        }
        list->addCoordinateOfType(point, type);
    }
    return list;
}
