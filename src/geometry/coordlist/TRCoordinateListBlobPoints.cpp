/*
 * Filters the points of an encoded coordinate list blob by place, working on the bytes themselves.
 * The entry function checks the header against the total length, marks each point as kept or
 * dropped, moves the part starts to match, then copies the header and the kept entries of each
 * array in stored order. The helpers read and write numbers byte by byte, so neither alignment nor
 * the host's byte order matters. An empty result means the caller has no new blob to use.
 */
#include "geometry/coordlist/TRCoordinateListBlobPoints.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"

namespace {

constexpr size_t kBlobPointsHeaderV0 = 7;  // version, mask, count
constexpr size_t kBlobPointsHeaderV1 = 12; // version, mask, geometry, count, parts

uint32_t blobPointsUInt32At(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void blobPointsPutUInt32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// Assembled from the highest byte down and then copied, as a pointer cast would need alignment:
// after the 7-byte header of version 0 the coordinates start at an odd offset.
double blobPointsDoubleAt(const uint8_t* at) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | at[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool blobPointIsOnTheEarth(const uint8_t* at) {
    double latitude = blobPointsDoubleAt(at);
    double longitude = blobPointsDoubleAt(at + 8);
    // NaN fails both comparisons.
    return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

// The entries of one point over all arrays: mask 7 gives 16 + 4 + 8 = 28. Mask bits above these
// three add nothing.
size_t blobPointsBytesPerPoint(uint8_t mask) {
    return (mask & TRCoordinateListDimensionCoordinates ? 16 : 0) +
           (mask & TRCoordinateListDimensionAltitudes ? 4 : 0) +
           (mask & TRCoordinateListDimensionTimestamps ? 8 : 0);
}

} // namespace

std::optional<platform::Bytes>
TRCoordinateListBlobWithPointsOnTheEarth(std::span<const uint8_t> blob, uint64_t* removed) {
    // Cleared before any return, so every empty result leaves it at 0.
    if (removed)
        *removed = 0;
    if (blob.size() < 2 || blob[1] != 0 || blob[0] > 1)
        return std::nullopt;
    const bool v1 = blob[0] == 1;
    const size_t header = v1 ? kBlobPointsHeaderV1 : kBlobPointsHeaderV0;
    if (blob.size() < header)
        return std::nullopt;
    const uint8_t mask = blob[2];
    // Version 1 has the geometry type at byte 3, which moves its count to byte 4.
    const uint32_t count = blobPointsUInt32At(&blob[v1 ? 4 : 3]);
    const uint32_t parts = v1 ? blobPointsUInt32At(&blob[8]) : 0;
    // Summed in 64 bits, so a huge count cannot wrap into a matching length. Version 1 with mask
    // 3, 10 points and 2 parts needs 12 + 10 * 20 + 8 = 220 bytes. Passing this check also bounds
    // the vectors below by the size of the blob.
    if (blob.size() !=
            header + uint64_t(count) * blobPointsBytesPerPoint(mask) + uint64_t(parts) * 4 ||
        !(mask & TRCoordinateListDimensionCoordinates))
        return std::nullopt;
    const uint8_t* coordinates = blob.data() + header;
    std::vector<bool> kept(count);
    uint32_t keptCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        if ((kept[i] = blobPointIsOnTheEarth(coordinates + size_t(i) * 16)))
            ++keptCount;
    if (keptCount == count)
        return std::nullopt;
    // A part's new start: the points kept before its old one.
    const uint8_t* startBytes = coordinates + size_t(count) * blobPointsBytesPerPoint(mask);
    // One entry more than there are points, so that an end equal to the count can be looked up.
    // Kept flags 1, 0, 1, 1 give 0, 1, 1, 2, 3: a part that started at 2 now starts at 1.
    std::vector<uint32_t> keptBefore(size_t(count) + 1, 0);
    for (uint32_t i = 0; i < count; ++i)
        keptBefore[i + 1] = keptBefore[i] + (kept[i] ? 1 : 0);
    std::vector<uint32_t> starts;
    for (uint32_t j = 0; j < parts; ++j) {
        // As the list reader checks them: from 0, ascending, within the points.
        uint32_t start = blobPointsUInt32At(startBytes + size_t(j) * 4);
        uint32_t end = j + 1 < parts ? blobPointsUInt32At(startBytes + size_t(j + 1) * 4) : count;
        if ((j == 0 && start != 0) || start >= count || end > count || end < start)
            return std::nullopt;
        // Equal counts at both ends mean that no point of the part was kept.
        if (keptBefore[end] > keptBefore[start])
            starts.push_back(keptBefore[start]);
    }

    platform::Bytes out(header);
    std::memcpy(out.data(), blob.data(), header);
    blobPointsPutUInt32(&out[v1 ? 4 : 3], keptCount);
    if (v1)
        blobPointsPutUInt32(&out[8], uint32_t(starts.size()));
    out.reserve(header + size_t(keptCount) * blobPointsBytesPerPoint(mask) + starts.size() * 4);
    const uint8_t* array = coordinates;
    // The widths run in the order the blob stores its arrays, and each width names its array.
    for (size_t width : {size_t(16), size_t(4), size_t(8)}) {
        uint8_t bit = width == 16  ? TRCoordinateListDimensionCoordinates
                      : width == 4 ? TRCoordinateListDimensionAltitudes
                                   : TRCoordinateListDimensionTimestamps;
        if (!(mask & bit))
            continue;
        for (uint32_t i = 0; i < count; ++i)
            if (kept[i])
                out.insert(out.end(), array + size_t(i) * width, array + size_t(i + 1) * width);
        // Advances by the old count, as the source still holds the dropped points. An array not in
        // the mask takes no bytes and is skipped without advancing.
        array += size_t(count) * width;
    }
    for (uint32_t start : starts) {
        uint8_t bytes[4];
        blobPointsPutUInt32(bytes, start);
        out.insert(out.end(), bytes, bytes + 4);
    }
    if (removed)
        *removed = count - keptCount;
    return out;
}
