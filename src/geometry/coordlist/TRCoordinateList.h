#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/coordlist/TRCoordinateListStatistics.h"
#include "platform/Value.h"

// Dimension mask bits of a coordinate list.
inline constexpr uint8_t TRCoordinateListDimensionCoordinates = 1;
inline constexpr uint8_t TRCoordinateListDimensionAltitudes = 2;
inline constexpr uint8_t TRCoordinateListDimensionTimestamps = 4;
inline constexpr uint8_t TRCoordinateListDimension2D = 1;
inline constexpr uint8_t TRCoordinateListDimension3D = 3;
inline constexpr uint8_t TRCoordinateListDimension4D = 7;

// Geometry types; any other value is carried unchanged.
inline constexpr uint8_t TRCoordinateListGeometryLine = 2;
inline constexpr uint8_t TRCoordinateListGeometryPolygon = 3;

// The points of a line, polygon, track or route: growable arrays of
// coordinates of one coordinate type, with an optional altitude and time
// stamp per point, a geometry type and optional parts (the rings of a
// polygon, the first the outer ring; the pieces of a multi-line).
//
// Editing is not locked: whoever shares a list with readers serialises
// edits and reads with a lock of its own. Only the map-point cache, which
// the render threads fill, has a lock of the list's own.
//
// The blob (`encodedData`) is the one stored form of geometry. All numbers
// little-endian, packed:
//   version 1: u16 version 1, u8 mask, u8 geometry type, u32 count n,
//              u32 part count k, then [n x (f64 lat, f64 lng)] (mask 1),
//              [n x f32 altitude] (mask 2), [n x f64 time] (mask 4),
//              [k x u32 part start]
//   version 0: u16 version 0, u8 mask, u32 count n, then the arrays
//              (read only; no geometry type, no parts)
// The coordinate type is not in the blob: it is stored beside it.
class TRCoordinateList {
public:
    // ---- Creation ----

    // The empty list: mask 0, geometry 0, coordinate type 100.
    TRCoordinateList();
    // An empty list with the arrays of the mask allocated for `capacity`.
    TRCoordinateList(uint32_t capacity, uint8_t dimension, uint8_t geometryType);
    // The designated form. Count 0 gives an empty list with the mask and
    // geometry type. Otherwise each array of the mask holds `count` entries,
    // copied from the given array or zeroed for the caller to fill; parts
    // are copied when start indexes are given.
    TRCoordinateList(const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
                     const float* altitudes, const double* timestamps, uint8_t dimension,
                     uint8_t geometryType, uint32_t count, uint32_t segmentCount,
                     const uint32_t* segmentIndexes);
    TRCoordinateList(const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
                     const float* altitudes, const double* timestamps, uint8_t dimension,
                     uint8_t geometryType, uint32_t count);
    // The 2D (mask 1), 3D (mask 3) and 4D (mask 7) shorthands of the
    // designated form.
    TRCoordinateList(const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
                     uint8_t geometryType, uint32_t count);
    TRCoordinateList(const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
                     const float* altitudes, uint8_t geometryType, uint32_t count);
    TRCoordinateList(const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
                     const float* altitudes, const double* timestamps, uint8_t geometryType,
                     uint32_t count);
    // A copy (without the map-point cache).
    TRCoordinateList(const TRCoordinateList& other);
    // A copy with every coordinate converted to `coordinateType`.
    TRCoordinateList(const TRCoordinateList& other, TRCoordinateType coordinateType);
    TRCoordinateList& operator=(const TRCoordinateList&) = delete;
    ~TRCoordinateList();

    // The shorthands as shared lists.
    static std::shared_ptr<TRCoordinateList>
    init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
        uint8_t geometryType, uint32_t count);
    static std::shared_ptr<TRCoordinateList>
    init3DListWithCoordinatesCoordinateTypeAltitudesGeometryTypeCount(
        const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
        const float* altitudes, uint8_t geometryType, uint32_t count);
    static std::shared_ptr<TRCoordinateList>
    init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
        const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
        const float* altitudes, const double* timestamps, uint8_t geometryType, uint32_t count);
    // The seven points of the region's closed boundary ring; nothing for a
    // region with a value that is not finite.
    static std::shared_ptr<TRCoordinateList>
    init2DListWithCoordinateRegionCoordinateTypeGeometryType(const TRCoordinateRegion& region,
                                                             TRCoordinateType coordinateType,
                                                             uint8_t geometryType);
    // The list of a blob: an empty list for empty data; nothing for an
    // unknown version or a blob whose length does not match its header, or
    // whose part starts are not 0, ascending and within the points (logged).
    // Points of a mask without coordinates read as an empty list (logged).
    // `geometryType` is used for version 0.
    static std::shared_ptr<TRCoordinateList>
    initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(std::span<const uint8_t> data,
                                                            TRCoordinateType coordinateType,
                                                            uint8_t geometryType);
    // The version 1 blob.
    platform::Bytes encodedData() const;
    // The points of a Google encoded polyline (five decimals, latitude
    // first), 2D, room for 128 points to begin with; nothing for an empty
    // text. The type of the whole list is chosen at the first point: the
    // mainland-China type (100 counts as 1) when it lies there, else the
    // other (100 counts as 0). A text cut inside a value keeps the points
    // before it.
    static std::shared_ptr<TRCoordinateList>
    initWithGoogleEncodedStringCoordinateTypeGeometryType(std::string_view text,
                                                          TRCoordinateType coordinateType,
                                                          uint8_t geometryType);
    static std::shared_ptr<TRCoordinateList>
    initWithGoogleEncodedStringCoordinateTypeForMainlandChinaCoordinateTypeForOutOfMainlandChinaGeometryType(
        std::string_view text, TRCoordinateType typeInMainlandChina,
        TRCoordinateType typeOutOfMainlandChina, uint8_t geometryType);

    // ---- Accessors (array pointers stay valid until the next edit) ----

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    uint8_t dimension() const { return m_dimension; }
    uint8_t geometryType() const { return m_geometryType; }
    TRCoordinateType recordCoordinateType() const { return m_recordCoordinateType; }
    TRLocationCoordinate* recordCoordinates() { return m_recordCoordinates; }
    const TRLocationCoordinate* recordCoordinates() const { return m_recordCoordinates; }
    float* altitudes() { return m_altitudes; }
    const float* altitudes() const { return m_altitudes; }
    double* timestamps() { return m_timestamps; }
    const double* timestamps() const { return m_timestamps; }
    uint32_t segmentCount() const { return m_segmentCount; }
    const uint32_t* segmentIndexes() const { return m_segmentIndexes; }
    bool is3D() const;

    bool hasMoreThanOneSegments() const;
    // 0 for an index at or past the part count.
    uint32_t segmentStartIndexOf(uint32_t segment) const;
    // The point count for the last part, an index past the parts, or no parts.
    uint32_t nextSegmentStartIndexOf(uint32_t segment) const;
    uint32_t segmentOfPointAt(uint32_t index) const;

    // ---- Editing ----

    // Grows only (0 empties the list and frees its arrays).
    void setCapacity(uint32_t capacity);
    // A valid coordinate is converted from `type` to the list's type (a list
    // of type 100 takes `type`); an invalid one is stored as it is.
    bool addCoordinateOfTypeAltitudeTimestamp(TRLocationCoordinate coordinate,
                                              TRCoordinateType type, float altitude,
                                              double timestamp);
    bool addCoordinateOfType(TRLocationCoordinate coordinate, TRCoordinateType type);
    bool addCoordinateOfTypeAltitude(TRLocationCoordinate coordinate, TRCoordinateType type,
                                     float altitude);
    bool addCoordinate2D(const TRCoordinate2D& coordinate);
    bool addCoordinate3D(const TRCoordinate3D& coordinate);
    bool addCoordinate4D(const TRCoordinate4D& coordinate);
    // Both lists must have the same mask; the other list's parts are not
    // taken over. Null or empty: true.
    bool addCoordinateList(const TRCoordinateList* list);
    // The same, the added points forming a new part.
    bool addCoordinateListAsSegment(const TRCoordinateList* list);

    void setCoordinateOfTypeAltitudeAtIndex(TRLocationCoordinate coordinate, TRCoordinateType type,
                                            float altitude, int64_t index);
    bool setCoordinateOfTypeAltitudeTimestampAtIndex(TRLocationCoordinate coordinate,
                                                     TRCoordinateType type, float altitude,
                                                     double timestamp, uint64_t index);
    // An index equal to the count appends; a point inserted at a part's
    // start joins the end of the part before it.
    bool insertCoordinateOfTypeAltitudeTimestampAtIndex(TRLocationCoordinate coordinate,
                                                        TRCoordinateType type, float altitude,
                                                        double timestamp, uint64_t index);
    // A part left without points is dropped.
    bool removeCoordinateAtIndex(uint64_t index);
    bool removeLastCoordinate();
    // Count 0, no parts; arrays and capacity stay.
    void removeAllCoordinates();

    // Runs the points the other way, keeping the first and last time stamps
    // where they are. A line's parts come in reverse order; a polygon keeps
    // its rings in order (the outer ring first) and reverses each.
    bool reverse();
    void offsetCoordinatesWithLatitudeDeltaLongitudeDelta(double latitudeDelta,
                                                          double longitudeDelta);

    // Records a type without touching the numbers.
    void setRecordCoordinateType(TRCoordinateType type);
    // Converts every coordinate to the type.
    void updateAllCoordinatesToNewRecordCoordinateType(TRCoordinateType type);

    bool purgeAltitudeDimension();
    bool purgeTimestampDimension();

    // Two lists sharing point `index`: [0, index] and [index, count - 1].
    // Empty unless the list is a line without parts and 0 < index < count - 1.
    std::vector<std::shared_ptr<TRCoordinateList>> coordinateListsByDividingAtIndex(uint64_t index);

    // Frees the map-point cache and forgets the cached projection and region.
    void cleanMemory();

    // ---- Points by index (an index at or past the count raises
    // "KSOutOfBoundsAccessException") ----

    TRLocationCoordinate recordCoordinateAtIndex(uint64_t index) const;
    TRCoordinate2D coordinate2DAtIndex(uint64_t index) const;
    float altitudeAtIndex(uint64_t index) const;
    float altitudeAtIndexDefaultValue(uint64_t index, float defaultValue) const;
    TRCoordinate3D coordinate3DAtIndex(uint64_t index) const;
    double timestampsAtIndex(uint64_t index) const;
    TRCoordinate4D coordinate4DAtIndex(uint64_t index) const;
    TRMapPoint mapPointAtIndexForProjection(uint64_t index, TRMapProjectionID projection);
    // Metres per second from the nearest earlier valid point timed at least
    // 3 s before; 0 when there is none or the point itself is invalid.
    double speedAtIndex(uint64_t index) const;

    TRLocationCoordinate firstRecordCoordinate() const;
    TRLocationCoordinate lastRecordCoordinate() const;
    TRCoordinate3D firstCoordinate3D() const;
    TRCoordinate3D lastCoordinate3D() const;
    float firstAltitude() const;
    float lastAltitude() const;
    double firstTimestamp() const;
    double lastTimestamp() const;
    // The invalid coordinate for an empty list instead of raising.
    TRCoordinate2D firstCoordinate2D() const;
    TRCoordinate2D lastCoordinate2D() const;

    // The coordinate the current map projection shows the point at.
    TRLocationCoordinate coordinateAtIndex(uint64_t index);
    TRLocationCoordinate firstCoordinate();
    TRLocationCoordinate lastCoordinate();
    // The point in WGS-84.
    TRLocationCoordinate realCoordinateAtIndex(uint64_t index) const;

    // The neighbours of a point within its part; a polygon's ring wraps.
    TRCoordinate4D coordinate4DBeforeIndex(uint64_t index) const;
    TRCoordinate4D coordinate4DAfterIndex(uint64_t index) const;

    // ---- Map points (cached per projection for the render threads) ----

    // Null for a list of capacity 0, without coordinates, or projection 0.
    const TRMapPoint* mapPointsForProjection(TRMapProjectionID projection);
    TRMapPoint firstMapPointForProjection(TRMapProjectionID projection);
    TRMapPoint lastMapPointForProjection(TRMapProjectionID projection);
    const TRMapPoint* mapPoints();
    TRMapPoint mapPointAtIndex(uint64_t index);
    TRMapPoint firstMapPoint();
    TRMapPoint lastMapPoint();

    // 1 when the first point lies in mainland China, else the region of the
    // last point; 0 for a list without points. Cached.
    uint8_t regionID();

    // ---- Measures ----
    // Lengths, areas, speeds and statistics all pass over invalid points,
    // joining the valid points on either side.

    double horizontalDistanceInMeters() const;
    double distanceInMeters() const;
    double distanceInMetersConsiderAltitudes(bool considerAltitudes) const;
    double horizontalDistanceInMetersOfRange(KSRange range) const;
    double distanceInMetersOfRange(KSRange range) const;
    // The outer ring less the other rings, never below 0; 0 for a line.
    double polygonAreaInSquareMeters() const;
    // The same area with every part read as a closed ring, whatever the
    // list's geometry type: the area a stored line encloses.
    double areaOfClosedSubPathsInSquareMeters() const;
    double durationInSeconds() const;
    double durationInSecondsOfIndexRange(KSRange range) const;
    TRCoordinateListStatistics caculateStatics() const;

    bool hasCoordinateInMainlandChina() const;
    bool hasCoordinateInChina() const;
    bool isAllCoordinatsContainedByRegion(const TRCoordinateRegionWithType& region) const;

    std::string debugDescription() const;

private:
    void initWithArrays(const TRLocationCoordinate* coordinates, TRCoordinateType coordinateType,
                        const float* altitudes, const double* timestamps, uint8_t dimension,
                        uint8_t geometryType, uint32_t count, uint32_t segmentCount,
                        const uint32_t* segmentIndexes);
    void growForAdding(uint32_t added);
    bool hasArraysOfMask() const;
    TRLocationCoordinate storedFormOf(TRLocationCoordinate coordinate, TRCoordinateType type);
    bool mapPointCacheIsCurrent() const;
    void updateMapPointAt(uint32_t slot, TRLocationCoordinate coordinate, TRCoordinateType type);
    void invalidateMapPoints();
    void setSegments(const uint32_t* starts, uint32_t count);
    void freeSegments();
    void reverseRange(uint32_t first, uint32_t end);
    double lengthOfRange(uint64_t location, uint64_t length, bool considerAltitudes) const;
    double lengthOfPart(uint32_t start, uint32_t end, bool considerAltitudes) const;
    uint32_t checkedIndex(uint64_t index, const char* extraMessage) const;

    uint8_t m_dimension = 0;
    uint8_t m_geometryType = 0;
    TRLocationCoordinate* m_recordCoordinates = nullptr;
    TRCoordinateType m_recordCoordinateType = TRCoordinateTypeInvalid;
    float* m_altitudes = nullptr;
    double* m_timestamps = nullptr;
    TRMapPoint* m_mapPoints = nullptr;
    // Written after the points it describes (release), read before them
    // (acquire): a render thread that sees the id sees its points.
    std::atomic<TRMapProjectionID> m_mapPointsProjectionID{0};
    // Odd while the cache is rewritten for another projection: a reader of
    // one point that saw it change retries under the lock.
    std::atomic<uint64_t> m_mapPointsGeneration{0};
    // Derived from the points; render threads read it as a hint.
    std::atomic<uint8_t> m_regionID{0};
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_segmentCount = 0;
    uint32_t* m_segmentIndexes = nullptr;
    std::recursive_mutex m_mapPointsLock;
};
