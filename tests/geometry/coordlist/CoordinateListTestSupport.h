/*
 * Builds four-dimensional coordinate lists from vectors and reads part starts back as a vector, so
 * that tests can compare them with ==.
 */
#pragma once

#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "support/GeometryTestSupport.h"

namespace tervio::test {

// A 4D list of the given points (latitude, longitude), altitudes and times.
inline std::shared_ptr<TRCoordinateList>
make4DList(const std::vector<TRLocationCoordinate>& points, const std::vector<float>& altitudes,
           const std::vector<double>& times, uint8_t geometryType = TRCoordinateListGeometryLine) {
    // The count comes from the points alone, so altitudes and times must hold at least as many
    // entries.
    return TRCoordinateList::
        init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(), geometryType,
            uint32_t(points.size()));
}

// A list without parts gives an empty vector, which differs from {0}, a list with one explicit
// part.
inline std::vector<uint32_t> partsOf(const TRCoordinateList& list) {
    if (!list.segmentIndexes())
        return {};
    return std::vector<uint32_t>(list.segmentIndexes(),
                                 list.segmentIndexes() + list.segmentCount());
}

} // namespace tervio::test
