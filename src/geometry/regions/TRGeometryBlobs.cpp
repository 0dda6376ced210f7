/*
 * Packs map rects and regions into fixed-length blobs, turns typed regions into text, and reads
 * both forms back. The encoders share one routine that writes four doubles in a row, and each blob
 * reader tests the exact length before the shared decoder touches the bytes. Blobs hold a region
 * latitude first while the text holds it longitude first, so the text functions reorder the
 * numbers. Input that cannot be read gives a null or invalid value, not an error.
 */
#include "geometry/regions/TRGeometryBlobs.h"

#include "foundation/data/KSByteOrder.h"
#include "foundation/text/KSTextScanner.h"
#include "platform/Format.h"

namespace {

constexpr size_t fourDoubles = 32;

// Stored little-endian: host order on every supported host.
constexpr bool storedBigEndian = false;

// Writes at a moving offset into a zero-filled buffer, so with a size of 33 the doubles take bytes
// 0 to 31 and byte 32 stays zero for the caller to fill. The size must be at least 32.
platform::Bytes encodeFour(double a, double b, double c, double d, size_t size) {
    platform::Bytes bytes(size, 0);
    uint64_t offset = 0;
    for (double v : {a, b, c, d})
        KSAppendDouble(bytes.data(), &offset, v, storedBigEndian);
    return bytes;
}

// Does not look at the length, so callers must have made sure of 32 bytes first.
void decodeFour(std::span<const uint8_t> data, double (&values)[4]) {
    uint64_t offset = 0;
    for (double& v : values)
        KSScanDouble(data.data(), &offset, storedBigEndian, &v);
}

TRCoordinateRegion regionFromBytes(std::span<const uint8_t> data) {
    double v[4];
    decodeFour(data, v);
    return TRCoordinateRegionMake(v[0], v[1], v[2], v[3]);
}

} // namespace

platform::Bytes TRMapRectEncodeBlob(const TRMapRect& rect) {
    return encodeFour(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, fourDoubles);
}

TRMapRect TRMapRectFromEncodedBlob(std::span<const uint8_t> data) {
    if (data.size() != fourDoubles)
        return TRMapRectNull;
    double v[4];
    decodeFour(data, v);
    return TRMapRectMake(v[0], v[1], v[2], v[3]);
}

platform::Bytes TRCoordinateRegionEncodeBlob(const TRCoordinateRegion& region) {
    return encodeFour(region.southwest.latitude, region.southwest.longitude,
                      region.northeast.latitude, region.northeast.longitude, fourDoubles);
}

TRCoordinateRegion TRCoordinateRegionFromEncodedBlob(std::span<const uint8_t> data) {
    if (data.size() != fourDoubles)
        return TRCoordinateRegionInvalid;
    return regionFromBytes(data);
}

platform::Bytes TRCoordinateRegionEncodeBlobWithType(TRCoordinateType type,
                                                     const TRCoordinateRegion& region) {
    platform::Bytes bytes =
        encodeFour(region.southwest.latitude, region.southwest.longitude, region.northeast.latitude,
                   region.northeast.longitude, fourDoubles + 1);
    bytes[fourDoubles] = type;
    return bytes;
}

TRCoordinateRegionWithType
TRCoordinateRegionWithTypeFromEncodedBlob(std::span<const uint8_t> data) {
    if (data.size() != fourDoubles + 1)
        return TRCoordinateRegionWithTypeInvalid;
    return TRCoordinateRegionWithType{regionFromBytes(data), data[fourDoubles]};
}

std::string TRCoordinateRegionWithTypeToString(const TRCoordinateRegionWithType& region) {
    const TRCoordinateRegion& r = region.region;
    if (!TRCoordinateRegionIsFinite(r))
        return "-";
    return KSFormat("%.10lf,%.10lf,%.10lf,%.10lf :%ld", r.southwest.longitude, r.southwest.latitude,
                    r.northeast.longitude, r.northeast.latitude, static_cast<int64_t>(region.type));
}

TRCoordinateRegionWithType
TRCoordinateRegionWithTypeFromString(const std::optional<std::string>& text) {
    TRCoordinateRegionWithType result{TRCoordinateRegionInvalid, TRCoordinateTypeReal};
    if (!text || text->empty())
        return result;
    KSTextScanner scanner(*text);
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !scanner.scanString(","))
            return result;
        if (!scanner.scanDouble(&v[i]))
            return result;
    }
    // The indices swap each pair: "10,50,20,60" is read as west 10, south 50, east 20, north 60
    // and passed on as 50, 10, 60, 20.
    result.region = TRCoordinateRegionMake(v[1], v[0], v[3], v[2]);
    int64_t type = 0;
    // The region is already set here, so a missing or unreadable type keeps it and leaves the type
    // at its default.
    if (scanner.scanString(":") && scanner.scanLongLong(&type))
        result.type = static_cast<TRCoordinateType>(type);
    return result;
}
