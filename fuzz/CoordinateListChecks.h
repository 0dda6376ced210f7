#pragma once

#include <cmath>
#include <cstring>

#include "FuzzSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/wkt/TRWKTFormat.h"

// Checks shared by the targets whose input becomes a coordinate list.
namespace tervio::fuzz {

// Same points, altitudes, times and parts, compared bit for bit (a NaN read
// back must be the NaN written).
inline bool sameList(const TRCoordinateList& a, const TRCoordinateList& b) {
    auto sameArray = [&](const void* x, const void* y, size_t bytesEach) {
        if (!x || !y)
            return x == y || a.count() == 0;
        return std::memcmp(x, y, size_t(a.count()) * bytesEach) == 0;
    };
    auto sameParts = [&] {
        uint32_t n = a.segmentIndexes() ? a.segmentCount() : 0;
        uint32_t m = b.segmentIndexes() ? b.segmentCount() : 0;
        return n == m && (n == 0 || std::memcmp(a.segmentIndexes(), b.segmentIndexes(),
                                                size_t(n) * sizeof(uint32_t)) == 0);
    };
    return a.count() == b.count() && a.dimension() == b.dimension() &&
           a.geometryType() == b.geometryType() &&
           sameArray(a.recordCoordinates(), b.recordCoordinates(), sizeof(TRLocationCoordinate)) &&
           sameArray(a.altitudes(), b.altitudes(), sizeof(float)) &&
           sameArray(a.timestamps(), b.timestamps(), sizeof(double)) && sameParts();
}

inline bool allFinite(const TRCoordinateList& list) {
    for (uint32_t i = 0; i < list.count(); ++i) {
        if (list.recordCoordinates()) {
            const auto& c = list.recordCoordinates()[i];
            if (!std::isfinite(c.latitude) || !std::isfinite(c.longitude))
                return false;
        }
        if (list.altitudes() && !std::isfinite(list.altitudes()[i]))
            return false;
    }
    return true;
}

// Edits a shape editor makes to a list read from storage.
inline void edit(TRCoordinateList& list) {
    uint32_t n = list.count();
    list.horizontalDistanceInMetersOfRange(KSRange{0, n});
    list.durationInSecondsOfIndexRange(KSRange{0, n});
    list.coordinateListsByDividingAtIndex(n / 2);
    TRCoordinateList converted(list, TRCoordinateTypeGCJ02);
    list.addCoordinate2D(TRCoordinate2D{TRLocationCoordinateMake(1, 2), TRCoordinateTypeReal});
    list.insertCoordinateOfTypeAltitudeTimestampAtIndex(TRLocationCoordinateMake(3, 4),
                                                        TRCoordinateTypeReal, 5, 6, n / 2);
    list.removeCoordinateAtIndex(0);
    list.removeLastCoordinate();
    list.purgeAltitudeDimension();
    list.purgeTimestampDimension();
}

// The points a list of lines or polygons writes as WKT read back as the
// same number of points: no point lies outside every part.
inline void checkWKTKeepsPoints(const TRCoordinateList& list) {
    bool shape = list.geometryType() == TRCoordinateListGeometryLine ||
                 list.geometryType() == TRCoordinateListGeometryPolygon;
    if (!shape || list.count() == 0 || !list.recordCoordinates() || !allFinite(list) ||
        list.recordCoordinateType() == TRCoordinateTypeInvalid)
        return;
    auto written = TRWKTStringFromCoordinateList(&list);
    FUZZ_CHECK(written);
    KSError error;
    auto back = TRCoordinateListFromWKT(written, std::nullopt, std::nullopt,
                                        list.recordCoordinateType(), &error);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->count() == list.count());
}

// What readers of a stored list do with it next: the map asks for its map
// points, detail screens for its measures. None of it may fail on a list
// that a reader accepted.
inline void useList(TRCoordinateList& list) {
    list.mapPointsForProjection(13857);
    list.mapPointsForProjection(2);
    list.regionID();
    list.horizontalDistanceInMeters();
    list.distanceInMeters();
    list.polygonAreaInSquareMeters();
    list.durationInSeconds();
    list.caculateStatics();
    list.firstCoordinate2D();
    list.lastCoordinate2D();
    list.hasCoordinateInChina();
    list.debugDescription();
    for (uint32_t j = 0; j <= list.segmentCount(); ++j) {
        list.segmentStartIndexOf(j);
        list.nextSegmentStartIndexOf(j);
    }
    if (list.count() > 0) {
        list.segmentOfPointAt(list.count() - 1);
        list.coordinate4DBeforeIndex(0);
        list.coordinate4DAfterIndex(list.count() - 1);
        list.speedAtIndex(list.count() - 1);
    }
    TRCoordinateList copy(list);
    copy.reverse();
    edit(copy);
}

} // namespace tervio::fuzz
