/*
 * Keeps points in parallel arrays of coordinates, altitudes and timestamps, chosen by the mask in
 * m_dimension, and converts them to and from a binary blob. Adding a point first grows the arrays,
 * then brings the coordinate into the list's own type, then refreshes its cached map point, and
 * counts the point last. Parts are kept as ascending start indexes, each part ending where the
 * next one starts, so edits that shift points must shift the starts too. Cached map points count
 * only while their projection id equals the one the map shows; an edit either repairs them or
 * clears that id.
 */
#include "geometry/coordlist/TRCoordinateList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/data/KSByteOrder.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSMemory.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/math/KSMathHelpers.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"

// The blob code reads and writes the coordinate array as plain doubles, two for each point, which
// holds only while the struct has no padding or further fields.
static_assert(std::is_standard_layout_v<TRLocationCoordinate> &&
                  sizeof(TRLocationCoordinate) == 2 * sizeof(double),
              "coordinates are stored as packed latitude-longitude pairs");

namespace {

// The least number of slots added by growForAdding, so that adding points one by one does not
// reallocate the arrays each time.
constexpr uint32_t growthStep = 512;
// Two bytes of version, one of mask, one of geometry, four of point count and four of part count.
// Version 0 has neither the geometry byte nor the part count, which leaves 7.
constexpr size_t headerV1 = 12;
constexpr size_t headerV0 = 7;

// Takes the pointer by reference because the block may move. The counts are widened before the
// multiplication, so the byte size is not computed in 32 bits.
template <typename T> void resizeArray(T*& array, uint32_t oldCount, uint32_t newCount) {
    array = static_cast<T*>(
        KSMemoryRealloc(array, size_t(oldCount) * sizeof(T), size_t(newCount) * sizeof(T)));
}

template <typename T> T* duplicateArray(const T* source, uint32_t count) {
    return static_cast<T*>(KSMemoryDuplicate(source, size_t(count) * sizeof(T)));
}

// The pointer is reset because the rest of the class reads null as "no such array"; a stale
// pointer would pass those tests and be freed again by the destructor.
template <typename T> void freeArray(T*& array) {
    KSMemoryFree(array);
    array = nullptr;
}

bool hasBit(uint8_t mask, uint8_t bit) {
    return (mask & bit) != 0;
}

// Bytes per point of the arrays a mask declares.
uint64_t bytesPerPoint(uint8_t mask) {
    // With coordinates, altitudes and timestamps all present a point takes 16 + 4 + 8 = 28 bytes.
    uint64_t n = 0;
    if (hasBit(mask, TRCoordinateListDimensionCoordinates))
        n += sizeof(TRLocationCoordinate);
    if (hasBit(mask, TRCoordinateListDimensionAltitudes))
        n += sizeof(float);
    if (hasBit(mask, TRCoordinateListDimensionTimestamps))
        n += sizeof(double);
    return n;
}

constexpr bool hostIsLittleEndian = std::endian::native == std::endian::little;

// Appends `count` values little-endian: one block copy on a little-endian
// host.
template <typename T> void appendValues(platform::Bytes& out, const T* values, uint32_t count) {
    if constexpr (hostIsLittleEndian) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values);
        out.insert(out.end(), bytes, bytes + size_t(count) * sizeof(T));
    } else {
        size_t start = out.size();
        out.resize(start + size_t(count) * sizeof(T));
        uint64_t offset = start;
        for (uint32_t i = 0; i < count; ++i) {
            if constexpr (std::is_same_v<T, float>)
                KSAppendFloat(out.data(), &offset, values[i], true);
            else if constexpr (std::is_same_v<T, double>)
                KSAppendDouble(out.data(), &offset, values[i], true);
            else
                KSAppendUInt32(out.data(), &offset, values[i], true);
        }
    }
}

template <typename T> std::vector<T> readValues(const uint8_t* bytes, uint64_t count) {
    std::vector<T> values(count);
    // An empty array may come with a pointer to nothing worth reading, so the bytes are not
    // touched.
    if (count == 0)
        return values;
    if constexpr (hostIsLittleEndian) {
        // A copy and not a cast, because the values follow a header of 7 or 12 bytes and so need
        // not be aligned for their type.
        std::memcpy(values.data(), bytes, count * sizeof(T));
    } else {
        uint64_t offset = 0;
        for (T& v : values) {
            if constexpr (std::is_same_v<T, float>)
                KSScanFloat(bytes, &offset, true, &v);
            else if constexpr (std::is_same_v<T, double>)
                KSScanDouble(bytes, &offset, true, &v);
            else
                KSScanUInt32(bytes, &offset, true, &v);
        }
    }
    return values;
}

// Little-endian values read in place where the host allows it, so a
// decoded list costs one block copy per array.
template <typename T> class LittleEndianArray {
public:
    // On a little-endian host only the pointer is kept, so the blob must outlive this object.
    LittleEndianArray(const uint8_t* bytes, uint64_t count) {
        if constexpr (hostIsLittleEndian)
            data_ = bytes;
        else
            copy_ = readValues<T>(bytes, count);
    }
    // The array as T values; memcpy-able bytes on a little-endian host.
    const T* values() const {
        // The pointer may be misaligned: coordinates behind a 12-byte header start at an offset
        // that is no multiple of 8. Hand it to a block copy and do not index it.
        if constexpr (hostIsLittleEndian)
            return reinterpret_cast<const T*>(data_);
        else
            return copy_.data();
    }

private:
    const uint8_t* data_ = nullptr;
    std::vector<T> copy_;
};

} // namespace

// ---- Creation ----

TRCoordinateList::TRCoordinateList() = default;

// The mask has to be in place before setCapacity runs, because that call allocates exactly the
// arrays whose bits are set. Capacity 0 allocates nothing.
TRCoordinateList::TRCoordinateList(uint32_t capacity, uint8_t dimension, uint8_t geometryType)
    : m_dimension(dimension), m_geometryType(geometryType) {
    setCapacity(capacity);
}

TRCoordinateList::TRCoordinateList(const TRLocationCoordinate* coordinates,
                                   TRCoordinateType coordinateType, const float* altitudes,
                                   const double* timestamps, uint8_t dimension,
                                   uint8_t geometryType, uint32_t count, uint32_t segmentCount,
                                   const uint32_t* segmentIndexes) {
    initWithArrays(coordinates, coordinateType, altitudes, timestamps, dimension, geometryType,
                   count, segmentCount, segmentIndexes);
}

TRCoordinateList::TRCoordinateList(const TRLocationCoordinate* coordinates,
                                   TRCoordinateType coordinateType, const float* altitudes,
                                   const double* timestamps, uint8_t dimension,
                                   uint8_t geometryType, uint32_t count) {
    initWithArrays(coordinates, coordinateType, altitudes, timestamps, dimension, geometryType,
                   count, 0, nullptr);
}

TRCoordinateList::TRCoordinateList(const TRLocationCoordinate* coordinates,
                                   TRCoordinateType coordinateType, uint8_t geometryType,
                                   uint32_t count)
    : TRCoordinateList(coordinates, coordinateType, nullptr, nullptr, TRCoordinateListDimension2D,
                       geometryType, count) {}

TRCoordinateList::TRCoordinateList(const TRLocationCoordinate* coordinates,
                                   TRCoordinateType coordinateType, const float* altitudes,
                                   uint8_t geometryType, uint32_t count)
    : TRCoordinateList(coordinates, coordinateType, altitudes, nullptr, TRCoordinateListDimension3D,
                       geometryType, count) {}

TRCoordinateList::TRCoordinateList(const TRLocationCoordinate* coordinates,
                                   TRCoordinateType coordinateType, const float* altitudes,
                                   const double* timestamps, uint8_t geometryType, uint32_t count)
    : TRCoordinateList(coordinates, coordinateType, altitudes, timestamps,
                       TRCoordinateListDimension4D, geometryType, count) {}

// Copies the points and the part starts but not the cached map points, which can be computed
// again. The capacity of the copy is the point count, without the spare slots of the source.
TRCoordinateList::TRCoordinateList(const TRCoordinateList& other) {
    initWithArrays(other.m_recordCoordinates, other.m_recordCoordinateType, other.m_altitudes,
                   other.m_timestamps, other.m_dimension, other.m_geometryType, other.m_count,
                   other.m_segmentCount, other.m_segmentIndexes);
}

TRCoordinateList::TRCoordinateList(const TRCoordinateList& other, TRCoordinateType coordinateType)
    : TRCoordinateList(other) {
    // The delegated constructor has already made this list's own copy, so the conversion runs in
    // place and leaves the source list alone.
    if (m_recordCoordinates) {
        for (uint32_t i = 0; i < m_count; ++i)
            m_recordCoordinates[i] = TRCoordinateConvertType(
                other.m_recordCoordinateType, coordinateType, m_recordCoordinates[i]);
    }
    // Set outside the test above so that an empty list also takes the new type; initWithArrays
    // returns before storing a type when there are no points.
    m_recordCoordinateType = coordinateType;
}

TRCoordinateList::~TRCoordinateList() {
    freeArray(m_recordCoordinates);
    freeArray(m_altitudes);
    freeArray(m_timestamps);
    freeArray(m_mapPoints);
    freeArray(m_segmentIndexes);
}

void TRCoordinateList::initWithArrays(const TRLocationCoordinate* coordinates,
                                      TRCoordinateType coordinateType, const float* altitudes,
                                      const double* timestamps, uint8_t dimension,
                                      uint8_t geometryType, uint32_t count, uint32_t segmentCount,
                                      const uint32_t* segmentIndexes) {
    m_dimension = dimension;
    m_geometryType = geometryType;
    // With no points only the mask and the geometry are kept. The type, the arrays and the part
    // starts stay at their defaults, and the first growth allocates what the mask asks for.
    if (count == 0)
        return;
    m_count = count;
    m_capacity = count;
    m_recordCoordinateType = coordinateType;
    if (hasBit(dimension, TRCoordinateListDimensionCoordinates))
        m_recordCoordinates = duplicateArray(coordinates, count);
    if (hasBit(dimension, TRCoordinateListDimensionAltitudes))
        m_altitudes = duplicateArray(altitudes, count);
    if (hasBit(dimension, TRCoordinateListDimensionTimestamps))
        m_timestamps = duplicateArray(timestamps, count);
    // Null starts mean a list without parts, whatever the part count says. The starts are taken
    // over unchecked, so they must ascend and lie within the points.
    if (segmentIndexes)
        setSegments(segmentIndexes, segmentCount);
}

std::shared_ptr<TRCoordinateList>
TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
    const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType, uint8_t geometryType,
    uint32_t count) {
    return std::make_shared<TRCoordinateList>(coordinates, coordinateType, geometryType, count);
}

std::shared_ptr<TRCoordinateList>
TRCoordinateList::init3DListWithCoordinatesCoordinateTypeAltitudesGeometryTypeCount(
    const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
    const float* altitudes, uint8_t geometryType, uint32_t count) {
    return std::make_shared<TRCoordinateList>(coordinates, coordinateType, altitudes, nullptr,
                                              TRCoordinateListDimension3D, geometryType, count);
}

std::shared_ptr<TRCoordinateList>
TRCoordinateList::init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
    const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
    const float* altitudes, const double* timestamps, uint8_t geometryType, uint32_t count) {
    return std::make_shared<TRCoordinateList>(coordinates, coordinateType, altitudes, timestamps,
                                              TRCoordinateListDimension4D, geometryType, count);
}

std::shared_ptr<TRCoordinateList>
TRCoordinateList::init2DListWithCoordinateRegionCoordinateTypeGeometryType(
    const TRCoordinateRegion& region, TRCoordinateType coordinateType, uint8_t geometryType) {
    TRLocationCoordinate ring[7];
    // The finite test comes first so that the invalid region, whose corners are infinite, is
    // turned away before a ring is built. The ring is copied only after both tests pass.
    if (!TRCoordinateRegionIsFinite(region) || !TRCoordinateRegionGetRectangleRing(region, ring))
        return nullptr;
    return init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(ring, coordinateType,
                                                                    geometryType, 7);
}

// ---- Blob ----

std::shared_ptr<TRCoordinateList>
TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
    std::span<const uint8_t> data, TRCoordinateType coordinateType, uint8_t geometryType) {
    // Empty data answers an empty list with default settings, not with the given geometry, while
    // the rejections further down answer nullptr. Callers can thus tell "nothing stored" from "not
    // readable".
    if (data.empty()) {
        KSLogError("Decode coordiante list from invalid data: %@",
                   platform::Value(platform::Bytes()));
        return std::make_shared<TRCoordinateList>();
    }
    // The version takes two bytes and decides how long the header is, so this much must be there
    // before anything is read.
    if (data.size() < 2) {
        KSLogError("Coordinate list blob of %lu bytes is shorter than its header", data.size());
        return nullptr;
    }
    const uint8_t* bytes = data.data();
    uint64_t offset = 0;
    // The header numbers are big-endian, unlike the arrays and part starts behind them, which are
    // little-endian.
    uint16_t version = KSScanUInt16Value(bytes, &offset, false);
    if (version >= 2) {
        KSLogError("Coordinate List Format version :%d is not supported", version);
        return nullptr;
    }
    size_t header = version == 1 ? headerV1 : headerV0;
    if (data.size() < header) {
        KSLogError("Coordinate list blob of %lu bytes is shorter than its header", data.size());
        return nullptr;
    }
    uint8_t mask = KSScanUInt8Value(bytes, &offset);
    uint8_t geometry = geometryType;
    // Only version 1 stores the geometry; for version 0 the caller's argument stands.
    if (version == 1)
        geometry = KSScanUInt8Value(bytes, &offset);
    uint32_t count = KSScanUInt32Value(bytes, &offset, false);
    uint32_t parts = version == 1 ? KSScanUInt32Value(bytes, &offset, false) : 0;

    // The header is trusted only as far as the data bears it out.
    uint64_t expected = header + uint64_t(count) * bytesPerPoint(mask) + uint64_t(parts) * 4;
    // The match must be exact, so extra bytes are refused as well as missing ones. A version 1
    // blob of 10 points with coordinates and altitudes in 2 parts needs 12 + 10 * 20 + 2 * 4 = 220
    // bytes. The sum is made in 64 bits, where even the largest counts fit.
    if (data.size() != expected) {
        KSLogError("Coordinate list blob of %lu bytes does not match its header (%lu bytes for "
                   "%u points of dimension %d and %u parts)",
                   data.size(), expected, count, mask, parts);
        return nullptr;
    }
    // Points without coordinates have no place, and a mask without them lets
    // a few bytes claim any count (2^32 - 1 points in twelve bytes), which
    // the next edit could not grow past: such a list reads as empty.
    if (count > 0 && !hasBit(mask, TRCoordinateListDimensionCoordinates)) {
        KSLogError("Coordinate list blob of %u points has no coordinates for its dimension %d; "
                   "read as empty",
                   count, mask);
        count = 0;
    }
    // The mask and geometry of the blob survive in an empty list, but declared parts are dropped,
    // since there are no points for them to start at.
    if (count == 0)
        return std::make_shared<TRCoordinateList>(nullptr, coordinateType, nullptr, nullptr, mask,
                                                  geometry, 0);

    const uint8_t* cursor = bytes + header;
    // Each call answers where an array begins and moves the cursor past it, so the calls must
    // follow the order in the blob: coordinates, altitudes, timestamps. With all three and 10
    // points they begin at 12, 172 and 212, and the cursor ends at 292, where the part starts lie.
    auto take = [&](size_t bytesEach) {
        const uint8_t* at = cursor;
        cursor += size_t(count) * bytesEach;
        return at;
    };
    const uint8_t* coordinateBytes = hasBit(mask, TRCoordinateListDimensionCoordinates)
                                         ? take(sizeof(TRLocationCoordinate))
                                         : nullptr;
    const uint8_t* altitudeBytes =
        hasBit(mask, TRCoordinateListDimensionAltitudes) ? take(sizeof(float)) : nullptr;
    const uint8_t* timestampBytes =
        hasBit(mask, TRCoordinateListDimensionTimestamps) ? take(sizeof(double)) : nullptr;

    std::vector<uint32_t> starts = readValues<uint32_t>(cursor, parts);
    for (uint32_t j = 0; j < parts; ++j) {
        // Equal starts (an emptied part) are tolerated; starts that go back
        // or reach past the points would send readers outside the arrays,
        // and a first part starting after 0 would leave points in no part.
        uint32_t least = j == 0 ? 0 : starts[j - 1];
        if (starts[j] >= count || starts[j] < least || (j == 0 && starts[j] != 0)) {
            KSLogError("Coordinate list blob has part %u starting at %u of %u points", j, starts[j],
                       count);
            return nullptr;
        }
    }

    LittleEndianArray<double> coordinateValues(coordinateBytes, uint64_t(count) * 2);
    LittleEndianArray<float> altitudeValues(altitudeBytes, count);
    LittleEndianArray<double> timestampValues(timestampBytes, count);
    // The constructor duplicates every array it is given, so the list does not depend on the blob
    // afterwards. Null starts are passed for a blob without parts, which keeps m_segmentIndexes
    // null.
    return std::make_shared<TRCoordinateList>(
        reinterpret_cast<const TRLocationCoordinate*>(coordinateValues.values()), coordinateType,
        altitudeValues.values(), timestampValues.values(), mask, geometry, count, parts,
        parts > 0 ? starts.data() : nullptr);
}

platform::Bytes TRCoordinateList::encodedData() const {
    // An array is written only when its bit is set and the array exists; an empty list may have
    // the bit without the array.
    bool withCoordinates =
        hasBit(m_dimension, TRCoordinateListDimensionCoordinates) && m_recordCoordinates;
    bool withAltitudes = hasBit(m_dimension, TRCoordinateListDimensionAltitudes) && m_altitudes;
    bool withTimestamps = hasBit(m_dimension, TRCoordinateListDimensionTimestamps) && m_timestamps;
    uint32_t parts = m_segmentIndexes ? m_segmentCount : 0;
    // The same sum the decoder checks, here used to reserve the buffer once. The terms are widened
    // because the point count alone can fill 32 bits.
    size_t size = headerV1 +
                  size_t(m_count) * ((withCoordinates ? 16 : 0) + (withAltitudes ? 4 : 0) +
                                     (withTimestamps ? 8 : 0)) +
                  size_t(parts) * 4;
    platform::Bytes out;
    out.reserve(size);
    uint8_t header[headerV1];
    uint64_t offset = 0;
    // The version is always 1 and the header goes out big-endian, as the decoder reads it.
    KSAppendUInt16(header, &offset, 1, false);
    header[offset++] = m_dimension;
    header[offset++] = m_geometryType;
    KSAppendUInt32(header, &offset, m_count, false);
    KSAppendUInt32(header, &offset, parts, false);
    out.insert(out.end(), header, header + headerV1);
    if (withCoordinates)
        appendValues(out, reinterpret_cast<const double*>(m_recordCoordinates), m_count * 2);
    if (withAltitudes)
        appendValues(out, m_altitudes, m_count);
    if (withTimestamps)
        appendValues(out, m_timestamps, m_count);
    // Without parts the count is 0 and nothing is read through the null pointer.
    appendValues(out, m_segmentIndexes, parts);
    return out;
}

// ---- Parts ----

bool TRCoordinateList::is3D() const {
    // The bit alone is not enough: a list created empty with this bit has no altitude array until
    // its first growth.
    return hasBit(m_dimension, TRCoordinateListDimensionAltitudes) && m_altitudes;
}

// A single part covers the whole list, so it is treated the same as having no parts.
bool TRCoordinateList::hasMoreThanOneSegments() const {
    return m_segmentCount >= 2 && m_segmentIndexes;
}

uint32_t TRCoordinateList::segmentStartIndexOf(uint32_t segment) const {
    // An unknown part answers 0, which is also the start of the first part, so callers that need
    // to tell them apart must check the part number first.
    if (segment >= m_segmentCount || !m_segmentIndexes)
        return 0;
    return m_segmentIndexes[segment];
}

// The answer is the exclusive end of the part. With starts 0, 5 and 9 in a list of 12 points the
// parts end at 5, 9 and 12; a list without parts ends at its point count.
uint32_t TRCoordinateList::nextSegmentStartIndexOf(uint32_t segment) const {
    // Widened: the last possible index is past the parts too, not the first one.
    if (!m_segmentIndexes || uint64_t(segment) + 1 >= m_segmentCount)
        return m_count;
    return m_segmentIndexes[segment + 1];
}

uint32_t TRCoordinateList::segmentOfPointAt(uint32_t index) const {
    if (!hasMoreThanOneSegments())
        return 0;
    // A part with equal start and end can not match, so the point goes to the part that really
    // holds it: with starts 0, 4 and 4, point 4 is in part 2. An index past the points also
    // answers the last part.
    for (uint32_t j = 0; j + 1 < m_segmentCount; ++j) {
        if (m_segmentIndexes[j] <= index && m_segmentIndexes[j + 1] > index)
            return j;
    }
    return m_segmentCount - 1;
}

// The old starts are freed before the new ones are copied, so the argument must not point into
// this list's own starts.
void TRCoordinateList::setSegments(const uint32_t* starts, uint32_t count) {
    freeSegments();
    m_segmentCount = count;
    if (count > 0)
        m_segmentIndexes = duplicateArray(starts, count);
}

// The pointer and the count are cleared together, since some methods test one and some the other.
void TRCoordinateList::freeSegments() {
    freeArray(m_segmentIndexes);
    m_segmentCount = 0;
}

// ---- Capacity ----

void TRCoordinateList::setCapacity(uint32_t capacity) {
    // Capacity 0 empties the list and releases its arrays, while any other value can only enlarge
    // it.
    if (capacity == 0) {
        m_count = 0;
        m_capacity = 0;
        freeArray(m_recordCoordinates);
        freeArray(m_mapPoints);
        freeArray(m_altitudes);
        freeArray(m_timestamps);
        // An empty list has no parts; starts kept past the count would send
        // the next points into parts that do not exist.
        freeSegments();
        m_mapPointsProjectionID.store(0, std::memory_order_release);
        return;
    }
    // The arrays are never shrunk here; a smaller request is ignored.
    if (capacity <= m_count || capacity <= m_capacity)
        return;
    uint32_t old = m_capacity;
    // An existing array is extended from its old size. A missing one is allocated only when the
    // mask asks for it, which is how an empty list gets its first arrays.
    auto grow = [&](auto*& array, uint8_t bit) {
        if (array)
            resizeArray(array, old, capacity);
        else if (hasBit(m_dimension, bit))
            resizeArray(array, 0, capacity);
    };
    grow(m_recordCoordinates, TRCoordinateListDimensionCoordinates);
    grow(m_altitudes, TRCoordinateListDimensionAltitudes);
    grow(m_timestamps, TRCoordinateListDimensionTimestamps);
    // Cached map points are taken to have as many slots as the points, so they must grow along
    // with them; otherwise adding a point to a current cache would write past its end. No cache is
    // created here.
    if (m_mapPoints)
        resizeArray(m_mapPoints, old, capacity);
    m_capacity = capacity;
}

void TRCoordinateList::growForAdding(uint32_t added) {
    // The comparison is strict, so one slot stays spare after adding. From capacity 512 the 512th
    // single point (511 + 1) already raises it to 1024.
    if (uint64_t(m_count) + added < m_capacity)
        return;
    // Adding the whole of a large request, or 512 for a small one, to the capacity always makes
    // enough room. The limit is tested in 64 bits before the value is narrowed, as a wrapped
    // capacity would be taken for a small one.
    uint64_t wanted = uint64_t(m_capacity) + std::max(added, growthStep);
    if (wanted > std::numeric_limits<uint32_t>::max())
        throw KSException(TRMemoryAllocException,
                          "Coordinate list can not grow beyond 2^32 points.");
    setCapacity(uint32_t(wanted));
}

// A bit without its array means the list can not take a point. With mask 0 the test passes, and
// such a list merely counts its points.
bool TRCoordinateList::hasArraysOfMask() const {
    return (!hasBit(m_dimension, TRCoordinateListDimensionCoordinates) || m_recordCoordinates) &&
           (!hasBit(m_dimension, TRCoordinateListDimensionAltitudes) || m_altitudes) &&
           (!hasBit(m_dimension, TRCoordinateListDimensionTimestamps) || m_timestamps);
}

// ---- Map-point upkeep ----

TRLocationCoordinate TRCoordinateList::storedFormOf(TRLocationCoordinate coordinate,
                                                    TRCoordinateType type) {
    // A list that has no type yet takes the type of the first coordinate stored in it. This is why
    // a call that looks like a plain conversion can change the list.
    if (m_recordCoordinateType == TRCoordinateTypeInvalid)
        m_recordCoordinateType = type;
    // An invalid coordinate is stored with the numbers it came with instead of going through the
    // conversion, which would replace them by the common invalid coordinate.
    if (!TRLocationCoordinateIsValid(coordinate) || type == m_recordCoordinateType)
        return coordinate;
    return TRCoordinateConvertType(type, m_recordCoordinateType, coordinate);
}

bool TRCoordinateList::mapPointCacheIsCurrent() const {
    // Comparing with the projection shown now means that a change of projection outdates the cache
    // of every list without visiting them. The id 0 marks a cache that was cleared on purpose.
    TRMapProjectionID cached = m_mapPointsProjectionID.load(std::memory_order_acquire);
    return m_mapPoints && cached != 0 && cached == TRCurrentMapProjectionID.load();
}

// Projects the coordinate in the type it was given, not its stored form, so a converted point does
// not lose accuracy in the cache. When the cache is out of date, one slot can not bring it back,
// so the whole is marked stale.
void TRCoordinateList::updateMapPointAt(uint32_t slot, TRLocationCoordinate coordinate,
                                        TRCoordinateType type) {
    if (mapPointCacheIsCurrent())
        m_mapPoints[slot] = TRMapPointForCoordinateInProjection(
            type, m_mapPointsProjectionID.load(std::memory_order_relaxed), m_regionID.load(),
            coordinate.latitude, coordinate.longitude);
    else
        invalidateMapPoints();
}

void TRCoordinateList::invalidateMapPoints() {
    // Only the id is cleared. The array stays allocated, and setCapacity keeps its size in step
    // with the points.
    m_mapPointsProjectionID.store(0, std::memory_order_release);
}

// ---- Adding ----

bool TRCoordinateList::addCoordinateOfTypeAltitudeTimestamp(TRLocationCoordinate coordinate,
                                                            TRCoordinateType type, float altitude,
                                                            double timestamp) {
    // Growing comes before the array test because an empty list may not have allocated its arrays
    // yet.
    growForAdding(1);
    if (!hasArraysOfMask())
        return false;
    if (hasBit(m_dimension, TRCoordinateListDimensionCoordinates)) {
        m_recordCoordinates[m_count] = storedFormOf(coordinate, type);
        updateMapPointAt(m_count, coordinate, type);
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionAltitudes))
        m_altitudes[m_count] = altitude;
    if (hasBit(m_dimension, TRCoordinateListDimensionTimestamps))
        m_timestamps[m_count] = timestamp;
    // Counted only after every array has its value. The part starts need no change: the last part
    // ends at the point count, so the new point falls into it.
    ++m_count;
    return true;
}

// In a list that also keeps altitudes and timestamps the point gets the "none" altitude and time
// 0; in other lists these values are ignored.
bool TRCoordinateList::addCoordinateOfType(TRLocationCoordinate coordinate, TRCoordinateType type) {
    return addCoordinateOfTypeAltitudeTimestamp(coordinate, type, TRCoordinateAltitudeNone, 0);
}

bool TRCoordinateList::addCoordinateOfTypeAltitude(TRLocationCoordinate coordinate,
                                                   TRCoordinateType type, float altitude) {
    return addCoordinateOfTypeAltitudeTimestamp(coordinate, type, altitude, 0);
}

bool TRCoordinateList::addCoordinate2D(const TRCoordinate2D& c) {
    return addCoordinateOfTypeAltitudeTimestamp(c.latlng, c.type, TRCoordinateAltitudeNone, 0);
}

bool TRCoordinateList::addCoordinate3D(const TRCoordinate3D& c) {
    return addCoordinateOfTypeAltitudeTimestamp(c.latlng, c.type, c.altitude, 0);
}

bool TRCoordinateList::addCoordinate4D(const TRCoordinate4D& c) {
    return addCoordinateOfTypeAltitudeTimestamp(c.latlng, c.type, c.altitude, c.timestamp);
}

// Appends the points of another list, which join the last part here; the other list's own parts
// are not taken over. Nothing to add counts as success.
bool TRCoordinateList::addCoordinateList(const TRCoordinateList* list) {
    if (!list || list->m_count == 0)
        return true;
    // The masks must be equal because each point needs a value in every array of this list, and
    // the other list could not supply a missing one.
    if (list->m_dimension != m_dimension) {
        KSLogError("Add CoordinateList with dimension of %d to dimension of %d, must be same.",
                   list->m_dimension, m_dimension);
        return false;
    }
    // Read before growing: the list may be this one.
    uint32_t added = list->m_count;
    growForAdding(added);
    // A list without coordinates (mask 0 only counts points) takes no list.
    if (!m_recordCoordinates) {
        KSLogError("Can not inti coordinateList array.");
        return false;
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionCoordinates) && list->m_recordCoordinates) {
        TRCoordinateType from = list->m_recordCoordinateType;
        if (m_recordCoordinateType == TRCoordinateTypeInvalid)
            m_recordCoordinateType = from;
        // Both pointers are taken after growing, since growing may move the arrays, also those of
        // the source when a list is added to itself. In that case 5 points are copied from slots 0
        // to 4 into slots 5 to 9, which do not overlap.
        TRLocationCoordinate* to = m_recordCoordinates + m_count;
        const TRLocationCoordinate* source = list->m_recordCoordinates;
        if (from == m_recordCoordinateType) {
            std::memcpy(to, source, size_t(added) * sizeof(TRLocationCoordinate));
        } else {
            // The points are converted one by one into this list's type, and invalid ones keep
            // their numbers, the same rule as in storedFormOf.
            for (uint32_t i = 0; i < added; ++i)
                to[i] = TRLocationCoordinateIsValid(source[i])
                            ? TRCoordinateConvertType(from, m_recordCoordinateType, source[i])
                            : source[i];
        }
        if (mapPointCacheIsCurrent()) {
            TRMapProjectionID projection = m_mapPointsProjectionID.load(std::memory_order_relaxed);
            // The map points are computed from the source numbers in the source type, as in
            // updateMapPointAt, and fill the slots behind the current ones.
            for (uint32_t i = 0; i < added; ++i)
                m_mapPoints[m_count + i] = TRMapPointForCoordinateInProjection(
                    from, projection, m_regionID.load(), source[i].latitude, source[i].longitude);
        } else {
            invalidateMapPoints();
        }
    }
    if (m_altitudes && list->m_altitudes)
        std::memcpy(m_altitudes + m_count, list->m_altitudes, size_t(added) * sizeof(float));
    if (m_timestamps && list->m_timestamps)
        std::memcpy(m_timestamps + m_count, list->m_timestamps, size_t(added) * sizeof(double));
    m_count += added;
    return true;
}

bool TRCoordinateList::addCoordinateListAsSegment(const TRCoordinateList* list) {
    if (!list || list->m_count == 0)
        return true;
    // The old point count is where the new part will start, so it is read before the points are
    // added.
    uint32_t before = m_count;
    uint32_t parts = m_segmentIndexes ? m_segmentCount : 0;
    if (!addCoordinateList(list))
        return false;
    // In an empty list the added points become the only part. A list of 8 points without parts
    // gets the starts 0 and 8, turning its old points into the first part. If there are parts
    // already, one more start is appended.
    if (before == 0) {
        uint32_t first = 0;
        setSegments(&first, 1);
    } else if (parts == 0) {
        uint32_t starts[2] = {0, before};
        setSegments(starts, 2);
    } else {
        resizeArray(m_segmentIndexes, parts, parts + 1);
        m_segmentIndexes[parts] = before;
        m_segmentCount = parts + 1;
    }
    return true;
}

// ---- Replacing ----

void TRCoordinateList::setCoordinateOfTypeAltitudeAtIndex(TRLocationCoordinate coordinate,
                                                          TRCoordinateType type, float altitude,
                                                          int64_t index) {
    // An index out of range is ignored without a log entry. The timestamp of the point is left as
    // it was.
    if (index < 0 || index >= int64_t(m_count))
        return;
    uint32_t i = uint32_t(index);
    if (hasBit(m_dimension, TRCoordinateListDimensionCoordinates) && m_recordCoordinates) {
        // The region hint is dropped when the first point is replaced, and this must happen before
        // updateMapPointAt, which reads the hint.
        if (i == 0)
            m_regionID.store(0);
        m_recordCoordinates[i] = storedFormOf(coordinate, type);
        updateMapPointAt(i, coordinate, type);
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionAltitudes) && m_altitudes)
        m_altitudes[i] = altitude;
}

bool TRCoordinateList::setCoordinateOfTypeAltitudeTimestampAtIndex(TRLocationCoordinate coordinate,
                                                                   TRCoordinateType type,
                                                                   float altitude, double timestamp,
                                                                   uint64_t index) {
    if (index >= m_count) {
        KSLogError("set index out of coordinate list bounder, at %ld of 0 ~ (%d - 1) ",
                   int64_t(index), m_count);
        return false;
    }
    // All arrays the mask asks for are tested before the first write, so a refused call leaves the
    // point unchanged in each of them.
    if (hasBit(m_dimension, TRCoordinateListDimensionCoordinates) && !m_recordCoordinates) {
        KSLogError("Can not insert coordinates with NULL coordinate buffer");
        return false;
    }
    if ((hasBit(m_dimension, TRCoordinateListDimensionAltitudes) && !m_altitudes) ||
        (hasBit(m_dimension, TRCoordinateListDimensionTimestamps) && !m_timestamps)) {
        KSLogError("Can not insert coordinates with NULL altitude buffer");
        return false;
    }
    uint32_t i = uint32_t(index);
    if (hasBit(m_dimension, TRCoordinateListDimensionCoordinates)) {
        if (i == 0)
            m_regionID.store(0);
        m_recordCoordinates[i] = storedFormOf(coordinate, type);
        updateMapPointAt(i, coordinate, type);
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionAltitudes))
        m_altitudes[i] = altitude;
    if (hasBit(m_dimension, TRCoordinateListDimensionTimestamps))
        m_timestamps[i] = timestamp;
    return true;
}

// ---- Inserting and removing ----

namespace {

// Moves the values from index on up by one: with 5 values and index 2, slots 2 to 4 go to 3 to 5.
// The array must have room for one more value, and the ranges overlap, hence memmove.
template <typename T> void openSlot(T* array, uint32_t index, uint32_t count) {
    std::memmove(array + index + 1, array + index, size_t(count - index) * sizeof(T));
}

// The reverse move, over the value at index. The index must be below the count, or the unsigned
// length would wrap round.
template <typename T> void closeSlot(T* array, uint32_t index, uint32_t count) {
    std::memmove(array + index, array + index + 1, size_t(count - index - 1) * sizeof(T));
}

} // namespace

bool TRCoordinateList::insertCoordinateOfTypeAltitudeTimestampAtIndex(
    TRLocationCoordinate coordinate, TRCoordinateType type, float altitude, double timestamp,
    uint64_t index) {
    if (index > m_count) {
        KSLogError("insert index out of coordinate list bounder, at %ld of 0 ~ (%u - 1)",
                   int64_t(index), m_count);
        return false;
    }
    // Inserting behind the last point is the same as adding, and no part start has to move.
    if (index == m_count)
        return addCoordinateOfTypeAltitudeTimestamp(coordinate, type, altitude, timestamp);
    growForAdding(1);
    if (hasBit(m_dimension, TRCoordinateListDimensionCoordinates) && !m_recordCoordinates) {
        KSLogError("Can not insert coordinates with NULL coordinate buffer");
        return false;
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionAltitudes) && !m_altitudes) {
        KSLogError("Can not insert altitude with NULL altitude buffer");
        return false;
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionTimestamps) && !m_timestamps) {
        KSLogError("Can not insert timestamp with NULL timestamp buffer");
        return false;
    }
    uint32_t i = uint32_t(index);
    if (hasBit(m_dimension, TRCoordinateListDimensionCoordinates)) {
        openSlot(m_recordCoordinates, i, m_count);
        m_recordCoordinates[i] = storedFormOf(coordinate, type);
        // A stale cache is not worth shifting. For a current one the slot is opened first, and
        // updateMapPointAt checks the projection once more, so a change in between marks the cache
        // stale.
        if (mapPointCacheIsCurrent()) {
            openSlot(m_mapPoints, i, m_count);
            updateMapPointAt(i, coordinate, type);
        } else {
            invalidateMapPoints();
        }
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionAltitudes)) {
        openSlot(m_altitudes, i, m_count);
        m_altitudes[i] = altitude;
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionTimestamps)) {
        openSlot(m_timestamps, i, m_count);
        m_timestamps[i] = timestamp;
    }
    ++m_count;
    if (hasMoreThanOneSegments()) {
        // The first part keeps its start. A point inserted exactly at a later start joins the part
        // before it: with starts 0 and 4, inserting at 4 moves the second start to 5.
        for (uint32_t j = 1; j < m_segmentCount; ++j) {
            if (m_segmentIndexes[j] >= i)
                ++m_segmentIndexes[j];
        }
    }
    return true;
}

bool TRCoordinateList::removeCoordinateAtIndex(uint64_t index) {
    if (index >= m_count) {
        KSLogError("delete index out of coordinate list bounder, at %ld of 0 ~ (%u - 1) ",
                   int64_t(index), m_count);
        return false;
    }
    uint32_t i = uint32_t(index);
    // A missing array is logged but does not stop the removal; the remaining arrays and the count
    // still move together.
    if (hasBit(m_dimension, TRCoordinateListDimensionCoordinates)) {
        if (m_recordCoordinates)
            closeSlot(m_recordCoordinates, i, m_count);
        else
            KSLogError("Delete coordinates with NULL coordinate buffer");
        m_regionID.store(0);
    }
    // The cached map points are closed up whether current or not, so a current cache stays aligned
    // with the points and need not be cleared.
    if (m_mapPoints)
        closeSlot(m_mapPoints, i, m_count);
    if (hasBit(m_dimension, TRCoordinateListDimensionAltitudes)) {
        if (m_altitudes)
            closeSlot(m_altitudes, i, m_count);
        else
            KSLogError("Delete altitude with NULL altitude buffer");
    }
    if (hasBit(m_dimension, TRCoordinateListDimensionTimestamps)) {
        if (m_timestamps)
            closeSlot(m_timestamps, i, m_count);
        else
            KSLogError("Delete timestamp with NULL timestamp buffer");
    }
    // The old count is kept because the starts below still describe the list before the removal,
    // and it is the end of the last part there.
    uint32_t oldCount = m_count--;
    if (m_count == 0) {
        freeSegments();
        return true;
    }
    if (!m_segmentIndexes)
        return true;
    // Starts after the point move down; a part whose only point it was is
    // dropped (an empty part would be a ring or piece without points).
    uint32_t kept = 0;
    // With starts 0, 3 and 4 in 6 points, removing point 3 drops the middle part and leaves the
    // starts 0 and 3 in 5 points. Writing in place works because the write position never passes
    // the part being read.
    for (uint32_t j = 0; j < m_segmentCount; ++j) {
        uint32_t start = m_segmentIndexes[j];
        uint32_t next = j + 1 < m_segmentCount ? m_segmentIndexes[j + 1] : oldCount;
        if (start == i && next == i + 1)
            continue;
        m_segmentIndexes[kept++] = start > i ? start - 1 : start;
    }
    if (kept == 0)
        freeSegments();
    else
        m_segmentCount = kept;
    return true;
}

bool TRCoordinateList::removeLastCoordinate() {
    // Answers true for an empty list too, where there is nothing to remove.
    if (m_count > 0)
        removeCoordinateAtIndex(m_count - 1);
    return true;
}

void TRCoordinateList::removeAllCoordinates() {
    // Keeps the arrays and the capacity for reuse, unlike setCapacity(0). The starts must go, or
    // points added next would be divided by the old parts.
    m_count = 0;
    freeSegments();
}

// ---- Reversing and offsetting ----

void TRCoordinateList::reverseRange(uint32_t first, uint32_t end) {
    // The end is exclusive. Runs of fewer than two points are left alone, which also keeps the
    // subtraction below from going under 0.
    uint32_t n = end - first;
    if (n < 2)
        return;
    uint32_t last = end - 1;
    if (m_recordCoordinates)
        std::reverse(m_recordCoordinates + first, m_recordCoordinates + end);
    if (m_altitudes)
        std::reverse(m_altitudes + first, m_altitudes + end);
    if (m_timestamps) {
        // The run keeps its start and end times and runs forward in time.
        double t0 = m_timestamps[first];
        double t1 = m_timestamps[last];
        std::reverse(m_timestamps + first + 1, m_timestamps + last);
        // Each inner time is mirrored between the two ends, so the intervals reverse with the
        // points: 0, 10, 40, 100 becomes 0, 60, 90, 100.
        for (uint32_t i = first + 1; i < last; ++i)
            m_timestamps[i] = t0 + t1 - m_timestamps[i];
    }
}

bool TRCoordinateList::reverse() {
    if (m_count < 2)
        return true;
    // Each ring of a polygon is turned round in its place, so the rings keep their order and the
    // starts stay valid. In other geometries the list is reversed as one run, which also reverses
    // the order of the parts.
    if (hasMoreThanOneSegments() && m_geometryType == TRCoordinateListGeometryPolygon) {
        for (uint32_t j = 0; j < m_segmentCount; ++j)
            reverseRange(segmentStartIndexOf(j), nextSegmentStartIndexOf(j));
    } else {
        reverseRange(0, m_count);
        if (hasMoreThanOneSegments()) {
            // Part j, which ended before old start s[j+1], now starts at
            // count - s[j+1]: the parts in reverse order.
            std::vector<uint32_t> starts(m_segmentCount);
            // With starts 0, 4 and 7 in 10 points the new starts are 0, 3 and 6. They are
            // collected in a separate array because nextSegmentStartIndexOf still reads the old
            // ones.
            for (uint32_t j = 0; j < m_segmentCount; ++j)
                starts[j] = m_count - nextSegmentStartIndexOf(m_segmentCount - 1 - j);
            std::copy(starts.begin(), starts.end(), m_segmentIndexes);
        }
    }
    // The cached map points were not reversed with the coordinates, so they no longer match their
    // slots.
    invalidateMapPoints();
    return true;
}

void TRCoordinateList::offsetCoordinatesWithLatitudeDeltaLongitudeDelta(double latitudeDelta,
                                                                        double longitudeDelta) {
    if (m_count == 0 || !m_recordCoordinates || m_recordCoordinateType == TRCoordinateTypeInvalid ||
        !hasBit(m_dimension, TRCoordinateListDimensionCoordinates) ||
        (latitudeDelta == 0 && longitudeDelta == 0))
        return;
    // A shift of 180 degrees already carries any latitude from pole to pole, so more would make no
    // difference.
    latitudeDelta = std::clamp(latitudeDelta, -180.0, 180.0);
    if (longitudeDelta < -360 || longitudeDelta > 360)
        longitudeDelta = KSWrapValueIntoRange(true, longitudeDelta, -360, 360, 360);
    for (uint32_t i = 0; i < m_count; ++i) {
        TRLocationCoordinate& c = m_recordCoordinates[i];
        // Latitude stops at the pole and longitude goes round: 80 moved by 20 gives 90, while 170
        // moved by 20 gives -170. Points held at a pole do not return to their old latitude when
        // the opposite shift is applied.
        c.latitude = std::clamp(c.latitude + latitudeDelta, -90.0, 90.0);
        double longitude = c.longitude + longitudeDelta;
        if (longitude < -180 || longitude > 180)
            longitude = KSWrapValueIntoRange(true, longitude, -180, 180, 360);
        c.longitude = longitude;
    }
    invalidateMapPoints();
}

// ---- Types and dimensions ----

void TRCoordinateList::setRecordCoordinateType(TRCoordinateType type) {
    if (type == m_recordCoordinateType)
        return;
    // Only the label changes and the numbers stay, so the same numbers now mean other places and
    // the cached map points are outdated. updateAllCoordinatesToNewRecordCoordinateType is the
    // method that converts.
    m_recordCoordinateType = type;
    invalidateMapPoints();
}

void TRCoordinateList::updateAllCoordinatesToNewRecordCoordinateType(TRCoordinateType type) {
    if (type == m_recordCoordinateType || m_count == 0)
        return;
    if (type == TRCoordinateTypeInvalid) {
        KSLogError("Can not convert coordinate list to invalid type");
        return;
    }
    if (!m_recordCoordinates) {
        KSLogError("Can not convert coordinate list type with NULL coordinates buffer");
        return;
    }
    for (uint32_t i = 0; i < m_count; ++i)
        m_recordCoordinates[i] =
            TRCoordinateConvertType(m_recordCoordinateType, type, m_recordCoordinates[i]);
    // The type is replaced after the loop, because each conversion still reads the old one.
    m_recordCoordinateType = type;
    invalidateMapPoints();
}

bool TRCoordinateList::purgeAltitudeDimension() {
    if (m_altitudes) {
        freeArray(m_altitudes);
        // The bit goes together with the array. If it stayed set, hasArraysOfMask would refuse new
        // points until the next growth allocated the array again.
        m_dimension &= uint8_t(~TRCoordinateListDimensionAltitudes);
    }
    return true;
}

bool TRCoordinateList::purgeTimestampDimension() {
    if (m_timestamps) {
        freeArray(m_timestamps);
        m_dimension &= uint8_t(~TRCoordinateListDimensionTimestamps);
    }
    return true;
}

std::vector<std::shared_ptr<TRCoordinateList>>
TRCoordinateList::coordinateListsByDividingAtIndex(uint64_t index) {
    // Only a line without parts can be divided, and only at an inner point, since dividing at
    // either end would leave a piece of one point. Otherwise the answer is empty.
    if (index == 0 || m_count < 2 || index >= uint64_t(m_count) - 1 || m_segmentCount > 0 ||
        m_geometryType != TRCoordinateListGeometryLine)
        return {};
    uint32_t i = uint32_t(index);
    auto piece = [&](uint32_t from, uint32_t count) {
        return std::make_shared<TRCoordinateList>(
            m_recordCoordinates ? m_recordCoordinates + from : nullptr, m_recordCoordinateType,
            m_altitudes ? m_altitudes + from : nullptr,
            m_timestamps ? m_timestamps + from : nullptr, m_dimension, m_geometryType, count);
    };
    // The dividing point belongs to both pieces so that the lines still meet: 10 points divided at
    // index 3 give pieces of 4 and 7 points.
    return {piece(0, i + 1), piece(i, m_count - i)};
}

void TRCoordinateList::cleanMemory() {
    // Drops only what can be computed again, the map points and the region hint. The id is cleared
    // before the array is freed, so that mapPointCacheIsCurrent stops vouching for it first.
    std::lock_guard lock(m_mapPointsLock);
    invalidateMapPoints();
    freeArray(m_mapPoints);
    m_regionID.store(0);
}
