/*
 * Reads and measures a coordinate list: points by index, neighbours, map points, lengths, areas,
 * durations and regions. Lookups by index pass through one check that throws, while measures over
 * a range report a failed expectation and clamp the range instead. Lengths and areas are taken
 * part by part, so the gap between two parts is not counted. Map points are computed when first
 * asked for in a projection and kept in one shared array; a lock guards its filling, and a
 * projection id with a generation counter lets readers do without the lock when the array already
 * fits.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSMemory.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "platform/Format.h"

// The expectation texts name the list's own fields, as callers read them.
#define TRExpectText(condition, text)                                                              \
    ((condition)                                                                                   \
         ? true                                                                                    \
         : (ks_detail::expectationFailed(text, __PRETTY_FUNCTION__, __FILE__, __LINE__), false))

namespace {

// Stands for a point when no map points can be had, as for projection 0 or a list without
// coordinates.
constexpr TRMapPoint noMapPoint{-1, -1};
constexpr TRCoordinate4D invalid4D{TRLocationCoordinateInvalid, TRCoordinateTypeInvalid,
                                   TRCoordinateAltitudeNone, 0};

// The measures take a flat run of doubles, so this relies on the coordinate struct being exactly
// two doubles without padding.
const double* packed(const TRLocationCoordinate* coordinates) {
    return reinterpret_cast<const double*>(coordinates);
}

} // namespace

// ---- Points by index ----

uint32_t TRCoordinateList::checkedIndex(uint64_t index, const char* extraMessage) const {
    // Compared in 64 bits before narrowing: an index of 2^32 is refused here, where a cast first
    // would have turned it into 0. An empty list refuses every index.
    if (index >= m_count)
        throw KSException::KSExceptionForArrayOutOfBoundsAtIndexOfCountExtraMessage(
            int64_t(index), m_count, std::string(extraMessage));
    return uint32_t(index);
}

TRLocationCoordinate TRCoordinateList::recordCoordinateAtIndex(uint64_t index) const {
    uint32_t i = checkedIndex(index, "recordCoordinate");
    // A list can have a count but no coordinate array, when its mask lacks coordinates; its points
    // then read as invalid.
    return m_recordCoordinates ? m_recordCoordinates[i] : TRLocationCoordinateInvalid;
}

TRCoordinate2D TRCoordinateList::coordinate2DAtIndex(uint64_t index) const {
    uint32_t i = checkedIndex(index, "recordCoordinate2DAtIndex");
    TRLocationCoordinate c =
        m_recordCoordinates ? m_recordCoordinates[i] : TRLocationCoordinateInvalid;
    return TRCoordinate2D{c, m_recordCoordinateType};
}

float TRCoordinateList::altitudeAtIndex(uint64_t index) const {
    return altitudeAtIndexDefaultValue(index, TRCoordinateAltitudeNone);
}

// The default stands in only for a missing altitude array. An entry stored as
// TRCoordinateAltitudeNone comes back as it is, not as the default.
float TRCoordinateList::altitudeAtIndexDefaultValue(uint64_t index, float defaultValue) const {
    uint32_t i = checkedIndex(index, "CoordinateList Altitude");
    return m_altitudes ? m_altitudes[i] : defaultValue;
}

TRCoordinate3D TRCoordinateList::coordinate3DAtIndex(uint64_t index) const {
    uint32_t i = checkedIndex(index, "CoordinateList 3D");
    TRLocationCoordinate c =
        m_recordCoordinates ? m_recordCoordinates[i] : TRLocationCoordinateInvalid;
    return TRCoordinate3D{c, m_recordCoordinateType,
                          m_altitudes ? m_altitudes[i] : TRCoordinateAltitudeNone};
}

// Without time stamps the answer is 0, the same value that the speed and duration methods take for
// a point without a time.
double TRCoordinateList::timestampsAtIndex(uint64_t index) const {
    uint32_t i = checkedIndex(index, "timestamp");
    return m_timestamps ? m_timestamps[i] : 0;
}

TRCoordinate4D TRCoordinateList::coordinate4DAtIndex(uint64_t index) const {
    uint32_t i = checkedIndex(index, "coordinate 4D");
    TRLocationCoordinate c =
        m_recordCoordinates ? m_recordCoordinates[i] : TRLocationCoordinateInvalid;
    return TRCoordinate4D{c, m_recordCoordinateType,
                          m_altitudes ? m_altitudes[i] : TRCoordinateAltitudeNone,
                          m_timestamps ? m_timestamps[i] : 0};
}

TRLocationCoordinate TRCoordinateList::firstRecordCoordinate() const {
    return recordCoordinateAtIndex(0);
}
// For an empty list the subtraction wraps to the largest 64-bit value, which the index check
// refuses, so the call raises. The widening matters: in 32 bits the wrapped value would be a
// different index. The other accessors for the last point work the same way.
TRLocationCoordinate TRCoordinateList::lastRecordCoordinate() const {
    return recordCoordinateAtIndex(uint64_t(m_count) - 1);
}
TRCoordinate3D TRCoordinateList::firstCoordinate3D() const {
    return coordinate3DAtIndex(0);
}
TRCoordinate3D TRCoordinateList::lastCoordinate3D() const {
    return coordinate3DAtIndex(uint64_t(m_count) - 1);
}
float TRCoordinateList::firstAltitude() const {
    return altitudeAtIndex(0);
}
float TRCoordinateList::lastAltitude() const {
    return altitudeAtIndex(uint64_t(m_count) - 1);
}
double TRCoordinateList::firstTimestamp() const {
    return timestampsAtIndex(0);
}
double TRCoordinateList::lastTimestamp() const {
    return timestampsAtIndex(uint64_t(m_count) - 1);
}

TRCoordinate2D TRCoordinateList::firstCoordinate2D() const {
    return m_count == 0 ? TRCoordinate2DInvalid : coordinate2DAtIndex(0);
}

// The empty list is answered before the subtraction, so this never reaches the throwing check with
// a wrapped index.
TRCoordinate2D TRCoordinateList::lastCoordinate2D() const {
    return m_count == 0 ? TRCoordinate2DInvalid : coordinate2DAtIndex(m_count - 1);
}

// Not const because regionID() may fill its cache. The current projection is loaded on each call,
// so the same index can give another coordinate after the map changes projection.
TRLocationCoordinate TRCoordinateList::coordinateAtIndex(uint64_t index) {
    TRLocationCoordinate c = recordCoordinateAtIndex(index);
    return TRCoordinateForProjection(m_recordCoordinateType, TRCurrentMapProjectionID.load(),
                                     regionID(), c.latitude, c.longitude);
}

TRLocationCoordinate TRCoordinateList::firstCoordinate() {
    return coordinateAtIndex(0);
}

TRLocationCoordinate TRCoordinateList::lastCoordinate() {
    return coordinateAtIndex(uint64_t(m_count) - 1);
}

TRLocationCoordinate TRCoordinateList::realCoordinateAtIndex(uint64_t index) const {
    TRLocationCoordinate c = recordCoordinateAtIndex(index);
    if (m_recordCoordinateType == TRCoordinateTypeReal)
        return c;
    return TRCoordinateConvertType(m_recordCoordinateType, TRCoordinateTypeReal, c);
}

// ---- Neighbours ----

namespace {

// The first and last point index of the part that holds point k (the list
// holds at least one point).
std::pair<uint32_t, uint32_t> partBounds(const TRCoordinateList& list, uint32_t k) {
    if (!list.hasMoreThanOneSegments())
        return {0, list.count() - 1};
    uint32_t part = list.segmentOfPointAt(k);
    uint32_t s = list.segmentStartIndexOf(part);
    uint32_t next = list.nextSegmentStartIndexOf(part);
    // The next start is exclusive, hence the minus 1. A part without points would give an end
    // before its start, and for a start of 0 would wrap, so it yields its start twice.
    return {s, next > s ? next - 1 : s};
}

} // namespace

// An index past the end counts as the last point instead of raising. At the start of a part a
// polygon wraps to the end of the same ring and other geometry gives the point itself. With rings
// starting at 0 and 4 in a polygon of 7 points, the neighbour before point 4 is point 6, not point
// 3.
TRCoordinate4D TRCoordinateList::coordinate4DBeforeIndex(uint64_t index) const {
    if (m_count == 0)
        return invalid4D;
    if (m_count == 1)
        return coordinate4DAtIndex(0);
    uint32_t k = uint32_t(std::min<uint64_t>(index, m_count - 1));
    auto [s, e] = partBounds(*this, k);
    if (k > s)
        return coordinate4DAtIndex(k - 1);
    return coordinate4DAtIndex(m_geometryType == TRCoordinateListGeometryPolygon ? e : k);
}

// The mirror of coordinate4DBeforeIndex: the last point of a ring is followed by that ring's first
// point, and the last point of a line's part by itself. With rings starting at 0 and 4, point 3 is
// followed by point 0.
TRCoordinate4D TRCoordinateList::coordinate4DAfterIndex(uint64_t index) const {
    if (m_count == 0)
        return invalid4D;
    if (m_count == 1)
        return coordinate4DAtIndex(0);
    uint32_t k = uint32_t(std::min<uint64_t>(index, m_count - 1));
    auto [s, e] = partBounds(*this, k);
    if (k < e)
        return coordinate4DAtIndex(k + 1);
    return coordinate4DAtIndex(m_geometryType == TRCoordinateListGeometryPolygon ? s : k);
}

// ---- Map points ----

namespace {

// The cache is rewritten for another projection while other threads may
// read single points of it and throw such reads away (see below). A reader
// that sees a word of the rewrite (release here, acquire there) also sees
// the generation that the rewrite counted up before it. Both cost nothing
// over plain moves on common hardware.
void storeSharedPoint(TRMapPoint& slot, TRMapPoint point) {
    // The two halves are stored one after the other, so a reader can catch a new x with an old y.
    // The generation check in mapPointAtIndexForProjection discards such a pair.
    std::atomic_ref<double>(slot.x).store(point.x, std::memory_order_release);
    std::atomic_ref<double>(slot.y).store(point.y, std::memory_order_release);
}

TRMapPoint loadSharedPoint(const TRMapPoint& slot) {
    // The atomic reference needs a mutable object; nothing is written through the cast.
    auto& shared = const_cast<TRMapPoint&>(slot);
    return TRMapPoint{std::atomic_ref<double>(shared.x).load(std::memory_order_acquire),
                      std::atomic_ref<double>(shared.y).load(std::memory_order_acquire)};
}

} // namespace

// Gives the shared array itself, not a copy: a later call for another projection rewrites the same
// memory. A caller that wants one point while other threads may switch projection should use
// mapPointAtIndexForProjection, which copies the point out.
const TRMapPoint* TRCoordinateList::mapPointsForProjection(TRMapProjectionID projection) {
    // Projection 0 marks an empty cache and has no map points of its own.
    if (m_capacity == 0 || projection == TRMapProjectionIDUndefined)
        return nullptr;
    if (m_mapPointsProjectionID.load(std::memory_order_acquire) == projection)
        return m_mapPoints;
    std::lock_guard lock(m_mapPointsLock);
    // Another thread may have filled the cache for this projection while this one waited for the
    // lock.
    if (m_mapPointsProjectionID.load(std::memory_order_acquire) == projection)
        return m_mapPoints;
    if (!m_recordCoordinates)
        return nullptr;
    // Readers of the old projection must not take the points being
    // rewritten for theirs.
    m_mapPointsProjectionID.store(0, std::memory_order_release);
    // Makes the generation odd before the first point is touched, so a reader that meets a
    // rewritten value finds the counter changed.
    m_mapPointsGeneration.fetch_add(1, std::memory_order_acq_rel);
    // Sized by the capacity, though only the first m_count entries are filled below.
    if (!m_mapPoints)
        m_mapPoints =
            static_cast<TRMapPoint*>(KSMemoryAlloc(size_t(m_capacity) * sizeof(TRMapPoint)));
    // The cached region is taken as it stands and may still be 0; it is not worked out here.
    uint32_t hint = m_regionID.load();
    for (uint32_t i = 0; i < m_count; ++i)
        storeSharedPoint(m_mapPoints[i],
                         TRMapPointForCoordinateInProjection(m_recordCoordinateType, projection,
                                                             hint, m_recordCoordinates[i].latitude,
                                                             m_recordCoordinates[i].longitude));
    // Even again before the id is published. In the other order a reader could see the new id with
    // an odd generation and take the lock for nothing.
    m_mapPointsGeneration.fetch_add(1, std::memory_order_release);
    m_mapPointsProjectionID.store(projection, std::memory_order_release);
    return m_mapPoints;
}

TRMapPoint TRCoordinateList::mapPointAtIndexForProjection(uint64_t index,
                                                          TRMapProjectionID projection) {
    uint32_t i = checkedIndex(index, "mapPoints");
    // Another thread may rewrite the shared cache for its own projection
    // while this one reads: keep the point only if no rewrite began meanwhile.
    // The cache's address is read only once the id says it is complete.
    uint64_t generation = m_mapPointsGeneration.load(std::memory_order_acquire);
    // An odd generation means a rewrite is under way, and another id means the points belong to
    // another projection. Both cases go on to the lock.
    if (generation % 2 == 0 &&
        m_mapPointsProjectionID.load(std::memory_order_acquire) == projection && m_mapPoints) {
        TRMapPoint point = loadSharedPoint(m_mapPoints[i]);
        // A relaxed load is enough, as the acquire loads of the point keep it from moving ahead of
        // them. If the counter moved from 4 to 5 meanwhile, the point may be mixed and is thrown
        // away.
        if (m_mapPointsGeneration.load(std::memory_order_relaxed) == generation)
            return point;
    }
    // Held until the point is copied out, so no other thread can switch the projection between
    // filling and reading. mapPointsForProjection takes the same lock again, which works only
    // because the mutex is recursive.
    std::lock_guard lock(m_mapPointsLock);
    const TRMapPoint* points = mapPointsForProjection(projection);
    return points ? points[i] : noMapPoint;
}

TRMapPoint TRCoordinateList::firstMapPointForProjection(TRMapProjectionID projection) {
    return mapPointAtIndexForProjection(0, projection);
}

TRMapPoint TRCoordinateList::lastMapPointForProjection(TRMapProjectionID projection) {
    return mapPointAtIndexForProjection(uint64_t(m_count) - 1, projection);
}

const TRMapPoint* TRCoordinateList::mapPoints() {
    return mapPointsForProjection(TRCurrentMapProjectionID.load());
}

TRMapPoint TRCoordinateList::mapPointAtIndex(uint64_t index) {
    return mapPointAtIndexForProjection(index, TRCurrentMapProjectionID.load());
}

TRMapPoint TRCoordinateList::firstMapPoint() {
    return firstMapPointForProjection(TRCurrentMapProjectionID.load());
}

TRMapPoint TRCoordinateList::lastMapPoint() {
    return lastMapPointForProjection(TRCurrentMapProjectionID.load());
}

uint8_t TRCoordinateList::regionID() {
    uint8_t cached = m_regionID.load();
    // 0 means not worked out yet, so any other value is final until the cache is reset.
    if (cached != 0 || !(m_dimension & TRCoordinateListDimensionCoordinates))
        return cached;
    if (!m_recordCoordinates || m_count == 0)
        return 0;
    uint8_t first =
        uint8_t(TRRegionIDForCoordinate(m_recordCoordinateType, m_recordCoordinates[0]));
    m_regionID.store(first);
    // A first point in mainland China settles the region, and a single point has no other to ask.
    // Otherwise the last point decides and replaces the value just stored; points in between are
    // not looked at.
    if (first == TRRegionIDMainlandChina || m_count < 2)
        return first;
    uint8_t last =
        uint8_t(TRRegionIDForCoordinate(m_recordCoordinateType, m_recordCoordinates[m_count - 1]));
    m_regionID.store(last);
    return last;
}

// ---- Speed, lengths, area, durations ----

double TRCoordinateList::speedAtIndex(uint64_t index) const {
    uint32_t k = checkedIndex(index, "speed at index");
    // Points without a place are passed over, as in the lengths and the
    // statistics: a point of no place has no speed, and gives none.
    if (!m_timestamps || !m_recordCoordinates || m_timestamps[k] == 0 ||
        !TRLocationCoordinateIsValid(m_recordCoordinates[k]))
        return 0;
    double t = m_timestamps[k];
    // The decrement sits in the condition, so the loop runs from k - 1 down to 0 without the
    // unsigned index wrapping, and not at all for point 0.
    for (uint32_t j = k; j-- > 0;) {
        double tj = m_timestamps[j];
        if (tj == 0 || tj > t - 3 || !TRLocationCoordinateIsValid(m_recordCoordinates[j]))
            continue;
        double d = TRMetersBetweenCoodinates(m_recordCoordinates[j], m_recordCoordinates[k]);
        // Climb counts only when both ends have an altitude: 30 m across and 40 m up make 50 m.
        // With one missing, the horizontal distance stands alone.
        if ((m_dimension & TRCoordinateListDimensionAltitudes) && m_altitudes &&
            m_altitudes[j] != TRCoordinateAltitudeNone &&
            m_altitudes[k] != TRCoordinateAltitudeNone)
            d = std::hypot(d, double(m_altitudes[k]) - double(m_altitudes[j]));
        return d / (t - tj);
    }
    return 0;
}

// The end is exclusive, and fewer than two points have no length. A null altitude array asks for
// the horizontal length, so both kinds share one path. The altitude pointer is moved by the same
// start as the coordinates, to keep the entries paired.
double TRCoordinateList::lengthOfPart(uint32_t start, uint32_t end, bool considerAltitudes) const {
    if (end <= start + 1 || !m_recordCoordinates)
        return 0;
    const float* altitudes =
        considerAltitudes && (m_dimension & TRCoordinateListDimensionAltitudes) && m_altitudes
            ? m_altitudes + start
            : nullptr;
    return TRPolylineLengthWithAltitudes(packed(m_recordCoordinates + start), altitudes,
                                         end - start,
                                         m_geometryType == TRCoordinateListGeometryPolygon);
}

double TRCoordinateList::distanceInMetersConsiderAltitudes(bool considerAltitudes) const {
    if (!m_segmentIndexes || m_segmentCount == 0)
        return lengthOfPart(0, m_count, considerAltitudes);
    double sum = 0;
    // Each part is measured alone; a single call over all points would add the jump from the end
    // of one part to the start of the next.
    for (uint32_t j = 0; j < m_segmentCount; ++j)
        sum += lengthOfPart(segmentStartIndexOf(j), nextSegmentStartIndexOf(j), considerAltitudes);
    return sum;
}

double TRCoordinateList::horizontalDistanceInMeters() const {
    return distanceInMetersConsiderAltitudes(false);
}

double TRCoordinateList::distanceInMeters() const {
    return distanceInMetersConsiderAltitudes(true);
}

double TRCoordinateList::lengthOfRange(uint64_t location, uint64_t length,
                                       bool considerAltitudes) const {
    if (m_count == 0 || length < 2)
        return 0;
    // The location is corrected before the length is compared, as m_count - location would wrap
    // for a location past the end. A location corrected this way leaves one point, and so a length
    // of 0.
    if (!TRExpectText(location < m_count, "location < self.count"))
        location = m_count - 1;
    // Compared without the sum, which a huge length would wrap past zero.
    if (!TRExpectText(length <= m_count - location, "location + count <= self.count")) {
        length = m_count - location;
        if (length < 2)
            return 0;
    }
    uint64_t end = location + length;
    // A list without parts takes one turn: part 0 then starts at 0 and ends at the point count, by
    // the fallbacks of the two segment lookups.
    uint32_t parts = m_segmentIndexes && m_segmentCount > 0 ? m_segmentCount : 1;
    double sum = 0;
    for (uint32_t j = 0; j < parts; ++j) {
        uint64_t s = segmentStartIndexOf(j);
        uint64_t e = nextSegmentStartIndexOf(j);
        // Takes the overlap of the part and the range, leaving out a part with fewer than two
        // points before the range's end. With parts starting at 0 and 5 in 10 points, location 3
        // and length 4 end at 7: points 3 to 4 and 5 to 6 are measured, and the step from 4 to 5
        // is not.
        if (location < e && s + 1 < end)
            sum += lengthOfPart(uint32_t(std::max(s, location)), uint32_t(std::min(e, end)),
                                considerAltitudes);
    }
    return sum;
}

double TRCoordinateList::horizontalDistanceInMetersOfRange(KSRange range) const {
    return lengthOfRange(range.location, range.length, false);
}

double TRCoordinateList::distanceInMetersOfRange(KSRange range) const {
    return lengthOfRange(range.location, range.length, true);
}

double TRCoordinateList::polygonAreaInSquareMeters() const {
    if (m_geometryType != TRCoordinateListGeometryPolygon)
        return 0;
    return areaOfClosedSubPathsInSquareMeters();
}

// The first part adds its area and the later ones subtract theirs: rings of 1000, 200 and 100
// square metres give 700. A part without points counts as 0. Without parts, all points form the
// one outer ring.
double TRCoordinateList::areaOfClosedSubPathsInSquareMeters() const {
    if (!m_recordCoordinates)
        return 0;
    uint32_t parts = m_segmentIndexes && m_segmentCount > 0 ? m_segmentCount : 1;
    double area = 0;
    for (uint32_t j = 0; j < parts; ++j) {
        uint32_t s = segmentStartIndexOf(j);
        uint32_t e = nextSegmentStartIndexOf(j);
        double a = e > s ? TRPolygonAreaInSquareMeters(packed(m_recordCoordinates + s), e - s) : 0;
        area += j == 0 ? a : -a;
    }
    // Inner rings that together exceed the outer one would give a negative area, which is raised
    // to 0.
    return std::max(area, 0.0);
}

double TRCoordinateList::durationInSeconds() const {
    if (m_count == 0 || !(m_dimension & TRCoordinateListDimensionTimestamps) || !m_timestamps)
        return 0;
    double first = m_timestamps[0];
    double last = m_timestamps[m_count - 1];
    // A first stamp of 0 means no time was recorded, and a last stamp before the first gives no
    // usable span; both yield 0. Stamps between the two ends are not looked at.
    return first > 0 && first <= last ? last - first : 0;
}

double TRCoordinateList::durationInSecondsOfIndexRange(KSRange range) const {
    if (m_count == 0 || !(m_dimension & TRCoordinateListDimensionTimestamps) || !m_timestamps)
        return 0;
    uint64_t location = range.location;
    uint64_t length = range.length;
    // The same order as in lengthOfRange: the location first, so that the subtraction below cannot
    // wrap. With 5 points, location 3 and length 10 become length 2, and the span runs from point
    // 3 to point 4.
    if (!TRExpectText(location < m_count, "location < self.count"))
        location = m_count - 1;
    if (!TRExpectText(length <= m_count - location, "location + length <= self.count"))
        length = m_count - location;
    // Also keeps length - 1 below from wrapping for a length of 0.
    if (length <= 1)
        return 0;
    double first = m_timestamps[location];
    double last = m_timestamps[location + length - 1];
    return first > 0 && first < last ? last - first : 0;
}

// ---- China and regions ----

bool TRCoordinateList::hasCoordinateInMainlandChina() const {
    if (!m_recordCoordinates)
        return false;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (TRCoordinateIsInMainlandChina(m_recordCoordinateType, m_recordCoordinates[i]))
            return true;
    }
    return false;
}

bool TRCoordinateList::hasCoordinateInChina() const {
    if (!m_recordCoordinates)
        return false;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (TRCoordinateIsNearChina(m_recordCoordinateType, m_recordCoordinates[i]))
            return true;
    }
    return false;
}

// An empty list is not contained in any region, although it has no point outside. The first point
// outside ends the scan.
bool TRCoordinateList::isAllCoordinatsContainedByRegion(
    const TRCoordinateRegionWithType& region) const {
    if (!m_recordCoordinates || m_count == 0)
        return false;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (!TRCoordinateRegionWithTypeContainsCoordinate(region, m_recordCoordinateType,
                                                          m_recordCoordinates[i]))
            return false;
    }
    return true;
}

// ---- Description ----

std::string TRCoordinateList::debugDescription() const {
    std::string dimension;
    switch (m_dimension) {
    case TRCoordinateListDimension2D:
        dimension = "2D";
        break;
    case TRCoordinateListDimension3D:
        dimension = "3D";
        break;
    case TRCoordinateListDimension4D:
        dimension = "4D";
        break;
    // Masks other than 1, 3 and 7 are possible, as the mask is carried unchecked; 0, the mask of
    // the plain empty list, prints as ENUM[0].
    default:
        dimension = KSFormat("ENUM[%d]", m_dimension);
    }
    std::string type;
    switch (m_recordCoordinateType) {
    case TRCoordinateTypeReal:
        type = "TRCoordinateTypeReal";
        break;
    case TRCoordinateTypeGCJ02:
        type = "TRCoordinateTypeGCJ02";
        break;
    case TRCoordinateTypeInvalid:
        type = "TRCoordinateTypeInvalid";
        break;
    default:
        type = KSFormat("%d", m_recordCoordinateType);
    }
    std::string text = KSFormat("Coordinate List: Dim:%@, Count: %d, RecordType: %@, Segments: %d",
                                dimension, m_count, type, m_segmentCount);
    text += "[";
    for (uint32_t j = 0; m_segmentIndexes && j < m_segmentCount; ++j)
        text += KSFormat(j == 0 ? "%d" : ",%d", m_segmentIndexes[j]);
    text += "]";
    return text;
}
