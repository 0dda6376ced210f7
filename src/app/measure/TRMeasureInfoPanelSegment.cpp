/*
 * Cuts out the part of a picked line that lies between two picked points and returns it as a new
 * coordinate list. The line is copied under its read lock, both points are turned into places on
 * that copy, the places are put in line order, and the stretch is built from foot points and the
 * vertices between them. The later steps take their vertices from the copy, so an index found for
 * a point stays valid to the end.
 */
#include "app/measure/TRMeasureInfoPanelViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/hittest/TRHitTest.h"
#include "geometry/measure/TRSphereMeasures.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapPolyline.h"

// The stretch of the picked line between the picked start and end points.

namespace {

// Where a picked point lies on the line: a vertex, or a foot point on the
// segment that starts at the vertex `index`.
struct SegmentPlace {
    uint64_t index = 0;
    bool onSegment = false;
    TRMapPoint foot{0, 0};
    // 0 at the vertex, up to 1 along its segment: orders two places.
    double along = 0;
};

// points[i] and entry i of the list are the same vertex, which lets one index serve for both the
// search and the copying.
struct SegmentLine {
    std::shared_ptr<TRCoordinateList> list;
    std::vector<TRMapPoint> points;
    TRMapRect bounds = TRMapRectNull;
    bool nearest = true;
    uint32_t regionID = 0;
};

// Needs a vertex after place.index. With a at (0,0), b at (10,0) and the foot at (4,0) the result
// is 0.4.
double segmentFraction(const SegmentLine& line, const SegmentPlace& place) {
    TRMapPoint a = line.points[place.index];
    TRMapPoint b = line.points[place.index + 1];
    TRMapPoint foot = place.foot;
    // On a map that wraps around, a is brought near the foot and b near a before lengths are
    // taken; otherwise a segment across the map's edge would measure far too long.
    if (line.nearest) {
        a = TRMapPointOffsetToNearPoint(foot, a);
        b = TRMapPointOffsetToNearPoint(a, b);
    }
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // Two vertices in the same spot give length 0, which must not be divided by; the negated test
    // catches NaN as well.
    if (!(length > 0))
        return 0;
    return std::min(1.0, std::hypot(foot.x - a.x, foot.y - a.y) / length);
}

std::optional<SegmentPlace> segmentPlaceOfPoint(const SegmentLine& line,
                                                const TRMapPolyline& target,
                                                const TRMapAnnotation& point) {
    const uint64_t count = line.points.size();
    SegmentPlace place;
    const auto* control = dynamic_cast<const TRMapControlPoint*>(&point);
    std::shared_ptr<TRMapItem> owner = control ? control->targetItem() : nullptr;
    // The control point's own index is used rather than a projection, since a line that passes the
    // same spot twice would leave the vertex in doubt.
    if (control && control->isDataPointOfTarget() && owner &&
        (owner.get() == &target || owner->isEqual(target))) {
        place.index = control->index();
    } else {
        // A free point, or a vertex of another line: projected on this one.
        const TRMapPoint p = point.displayMapPoint();
        TRPolylinePosition position;
        if (!TRMapPolylineNearestPoint(line.points.data(), count, &place.foot, &position,
                                       line.nearest, p.x, p.y, line.bounds) ||
            position.index < 0)
            return std::nullopt;
        place.index = uint64_t(position.index);
        place.onSegment = position.kind == TRPolylinePositionSegment;
    }
    // A control point's index is checked against the copy too. With 5 vertices, index 4 passes as
    // a vertex but not as a segment start, which would need vertex 5.
    if (place.index >= count || (place.onSegment && place.index + 1 >= count))
        return std::nullopt;
    if (place.onSegment)
        place.along = segmentFraction(line, place);
    return place;
}

bool segmentHasTimes(const TRCoordinateList& list) {
    return (list.dimension() & TRCoordinateListDimensionTimestamps) && list.timestamps();
}

// The foot point as a coordinate of the line, its altitude between the two
// vertices of its segment and its time along the segment.
void segmentAddFoot(TRCoordinateList& out, const SegmentLine& line, const SegmentPlace& place) {
    const TRCoordinateList& list = *line.list;
    const TRCoordinateType type = list.recordCoordinateType();
    // The foot is in map units of the current projection; it is converted to the line's own
    // coordinate type so that it fits among the copied vertices.
    const TRLocationCoordinate foot = TRCoordinateOfTypeForMapPointInProjection(
        TRCurrentMapProjectionID, line.regionID, type, place.foot.x, place.foot.y);
    float altitude = 0;
    if (list.is3D()) {
        const uint64_t i = place.index;
        altitude = TRAltitudeInterpolateAtCoordinate(
            list.recordCoordinateAtIndex(i), list.altitudeAtIndex(i),
            list.recordCoordinateAtIndex(i + 1), list.altitudeAtIndex(i + 1), foot);
    }
    double time = 0;
    if (segmentHasTimes(list)) {
        const double t1 = list.timestampsAtIndex(place.index);
        const double t2 = list.timestampsAtIndex(place.index + 1);
        // Times 100 and 160 with along 0.25 give 115.
        time = t1 + (t2 - t1) * place.along;
    }
    out.addCoordinateOfTypeAltitudeTimestamp(foot, type, altitude, time);
}

void segmentAddVertex(TRCoordinateList& out, const TRCoordinateList& list, uint64_t index) {
    out.addCoordinateOfTypeAltitudeTimestamp(
        list.recordCoordinateAtIndex(index), list.recordCoordinateType(),
        list.is3D() ? list.altitudeAtIndex(index) : 0,
        segmentHasTimes(list) ? list.timestampsAtIndex(index) : 0);
}

} // namespace

// Gives null until the line and both points are picked, and also when the line has fewer than two
// points or a picked point finds no place on it.
std::shared_ptr<TRCoordinateList>
TRMeasureInfoPanelViewController::coordinateListForLineSegmentMeasuring() const {
    if (!isLineSegmentMeasuring() || !segmeasure_Line_ || !segmeasure_StartPoint_ ||
        !segmeasure_EndPoint_)
        return nullptr;
    const TRMapPolyline& target = *segmeasure_Line_;
    SegmentLine line;
    line.nearest = target.usingNearestLineMode();
    line.bounds = target.boundingMapRect();
    line.regionID = target.regionID();
    // No return may be placed between this and unlock(), or the line would stay locked.
    target.lockForReading();
    std::shared_ptr<TRCoordinateList> original = target.coordinateList();
    if (original && original->count() >= 2) {
        // A copy: the line may change under edits while the stretch is made.
        line.list = std::make_shared<TRCoordinateList>(*original);
        if (const TRMapPoint* points = line.list->mapPointsForProjection(TRCurrentMapProjectionID))
            line.points.assign(points, points + line.list->count());
    }
    target.unlock();
    if (!line.list || line.points.size() < 2)
        return nullptr;

    std::optional<SegmentPlace> start = segmentPlaceOfPoint(line, target, *segmeasure_StartPoint_);
    std::optional<SegmentPlace> end = segmentPlaceOfPoint(line, target, *segmeasure_EndPoint_);
    if (!start || !end)
        return nullptr;
    // The points may be picked in either order. Start (4, 0.5) and end (2, 0) are swapped, so the
    // stretch runs from vertex 2 to the middle of segment 4; the index decides first, then the
    // fraction.
    if (std::make_pair(end->index, end->along) < std::make_pair(start->index, start->along))
        std::swap(start, end);

    const TRCoordinateList& list = *line.list;
    auto stretch =
        std::make_shared<TRCoordinateList>(list.count() + 3, list.dimension(), list.geometryType());
    if (start->onSegment)
        segmentAddFoot(*stretch, line, *start);
    else
        segmentAddVertex(*stretch, list, start->index);
    // From segment 2 to segment 5 this adds vertices 3, 4 and 5 between the two foot points. With
    // both places on one segment it adds none, and with both on the same vertex the stretch is
    // that single vertex.
    for (uint64_t i = start->index + 1; i <= end->index; ++i)
        segmentAddVertex(*stretch, list, i);
    if (end->onSegment)
        segmentAddFoot(*stretch, line, *end);
    return stretch;
}
