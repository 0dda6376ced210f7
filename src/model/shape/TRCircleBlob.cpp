/*
 * Packs a circle's centre and radius into a blob of fixed length and reads them back. Both
 * directions walk one offset through latitude, longitude and radius, so their orders must stay the
 * same. Decoding checks the length and the version before it reads a number.
 */
#include "model/shape/TRCircleBlob.h"

#include "foundation/data/KSByteOrder.h"
#include "foundation/log/KSFileLog.h"

namespace {

// Stored little-endian: host order on every supported host.
constexpr bool storedBigEndian = false;

} // namespace

platform::Bytes TRCircleEncodedData(TRLocationCoordinate centre, double radius) {
    platform::Bytes bytes(TRCircleEncodedDataLength, 0);
    bytes[0] = TRCircleEncodedDataVersion;
    // The offset starts behind the version byte, and three doubles of 8 bytes take it to 9, 17 and
    // 25.
    uint64_t offset = 1;
    for (double v : {centre.latitude, centre.longitude, radius})
        KSAppendDouble(bytes.data(), &offset, v, storedBigEndian);
    return bytes;
}

bool TRCircleDecodeData(std::span<const uint8_t> data, TRLocationCoordinate* centre,
                        double* radius) {
    TRLocationCoordinate c = TRLocationCoordinateInvalid;
    double r = 0;
    bool ok = false;
    // Length goes first, so data[0] exists when it is read.
    if (data.size() < TRCircleEncodedDataLength) {
        KSLogError("Decode circle from invalid data: %@",
                   platform::Value(platform::Bytes(data.begin(), data.end())));
    } else if (data[0] != TRCircleEncodedDataVersion) {
        KSLogError("Circle Encode version :%d is not supported", int(data[0]));
    } else {
        uint64_t offset = 1;
        KSScanDouble(data.data(), &offset, storedBigEndian, &c.latitude);
        KSScanDouble(data.data(), &offset, storedBigEndian, &c.longitude);
        KSScanDouble(data.data(), &offset, storedBigEndian, &r);
        ok = true;
    }
    if (centre)
        *centre = c;
    if (radius)
        *radius = r;
    return ok;
}
