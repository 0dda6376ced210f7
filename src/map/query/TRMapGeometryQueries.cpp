/*
 * Answers two questions about map items: which of them lie along a polyline, in order of their
 * position on it, and which coordinate stands for an item given a location. The first turns a
 * buffer in metres into map points, filters the candidates by it and sorts what is left by a
 * fractional vertex position. In both, the polyline measured against is a copy of its points taken
 * under the read lock, so the searches run without holding that lock.
 */
#include "map/query/TRMapGeometryQueries.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapPolyline.h"

namespace {

// Unsaved items all have id 0: only a stored id names the line.
bool isSameItem(const TRMapItem& item, const TRMapPolyline& line) {
    return &item == &line || (item.itemID() != 0 && item.itemID() == line.itemID());
}

// The map points of a line in the current projection, copied under its
// read lock (render threads may be reading it as well).
struct LinePoints {
    std::vector<TRMapPoint> points;
    TRMapRect bounds = TRMapRectNull;
    // Passed to each search on the line; positionOf also uses it to decide whether segment ends
    // must be shifted before measuring.
    bool nearest = true;
};

LinePoints linePointsOf(const TRMapPolyline& line) {
    LinePoints out;
    out.nearest = line.usingNearestLineMode();
    out.bounds = line.boundingMapRect();
    line.lockForReading();
    std::shared_ptr<TRCoordinateList> list = line.coordinateList();
    // The points stay empty when the line has no list, an empty one, or no points for the current
    // projection; callers test for that.
    if (list && list->count() > 0)
        if (const TRMapPoint* points = list->mapPointsForProjection(TRCurrentMapProjectionID))
            out.points.assign(points, points + list->count());
    line.unlock();
    return out;
}

// Copies both end points under the read lock; gives nothing for a line without points.
std::optional<std::pair<TRMapPoint, TRMapPoint>> endPointsOf(const TRMapPolyline& line) {
    line.lockForReading();
    std::optional<std::pair<TRMapPoint, TRMapPoint>> ends;
    std::shared_ptr<TRCoordinateList> list = line.coordinateList();
    if (list && list->count() > 0)
        ends = std::make_pair(list->firstMapPoint(), list->lastMapPoint());
    line.unlock();
    return ends;
}

// A map point spans the most metres at the equator, so the buffer taken at
// the latitude nearest to it is the smallest map distance the buffer has
// anywhere along the line.
double bufferInMapPoints(const TRMapPolyline& line, double metres) {
    TRCoordinateRegionWithType record = line.recordBoundingRegionWithType();
    TRCoordinateRegion region = record.region;
    // The latitudes below are compared as real ones, so a region recorded in another coordinate
    // type is converted first.
    if (record.type != TRCoordinateTypeReal)
        region = TRCoordinateRegionConvertType(record.type, TRCoordinateTypeReal, region);
    double north = region.northeast.latitude;
    double south = region.southwest.latitude;
    double latitude = 0;
    // A line from 30 to 40 degrees, north or south, uses 30. One that crosses the equator, or has
    // no finite region, keeps 0.
    if (TRCoordinateRegionIsFinite(region) && !(north > 0 && south < 0))
        latitude = std::min(std::fabs(north), std::fabs(south));
    return metres / TRMetersPerMapPointAtLatitude(latitude);
}

// Grows the rect on all four sides: a width of 10 grown by 2 starts 2 earlier and becomes 14 wide.
TRMapRect grownRect(const TRMapRect& rect, double by) {
    return TRMapRectMake(rect.origin.x - by, rect.origin.y - by, rect.size.width + 2 * by,
                         rect.size.height + 2 * by);
}

// Holds the copied line with its buffer in map points, and tells whether an item lies along it and
// where.
class AlongLine {
public:
    // The search rect reads line_.bounds, not the moved-from parameter, so line_ must stay
    // declared before searchRect_.
    AlongLine(LinePoints line, double buffer)
        : line_(std::move(line)), buffer_(buffer), searchRect_(grownRect(line_.bounds, buffer)) {}

    const TRMapRect& searchRect() const { return searchRect_; }

    bool isNear(TRMapPoint point) const {
        return TRMapPolylineIsWithinDistanceOfPoint(line_.points.data(), line_.points.size(),
                                                    line_.nearest, point.x, point.y, buffer_,
                                                    line_.bounds);
    }

    // A point item must lie within the buffer. A line needs both ends within it, whatever its
    // middle does, so one that merely crosses is dropped. The rect tests come first to spare the
    // search along the line. Other kinds of item are never kept.
    bool keeps(const TRMapItem& item) const {
        if (const auto* point = dynamic_cast<const TRMapAnnotation*>(&item)) {
            TRMapPoint p = point->displayMapPoint();
            return TRMapRectContainsPoint(searchRect_, p) && isNear(p);
        }
        const auto* other = dynamic_cast<const TRMapPolyline*>(&item);
        if (!other || !TRMapRectIntersectsRect(other->boundingMapRect(), searchRect_))
            return false;
        auto ends = endPointsOf(*other);
        return ends && isNear(ends->first) && isNear(ends->second);
    }

    // Vertex index plus the fraction along the segment; none: after all.
    double positionOf(TRMapPoint point) const {
        // Larger than any position on a segment: with 5 points this is 6, while the last segment
        // ends at 4.
        double after = double(line_.points.size()) + 1;
        TRMapPoint nearest;
        TRPolylinePosition where;
        if (!TRMapPolylineNearestPoint(line_.points.data(), line_.points.size(), &nearest, &where,
                                       line_.nearest, point.x, point.y, line_.bounds))
            return after;
        double index = double(where.index);
        // A hit that is not inside a segment is placed at its vertex index; the second test keeps
        // the read of the following vertex within the array.
        if (where.kind != TRPolylinePositionSegment ||
            uint64_t(where.index) + 1 >= line_.points.size())
            return index;
        TRMapPoint a = line_.points[size_t(where.index)];
        TRMapPoint b = line_.points[size_t(where.index) + 1];
        // The order matters: the start is moved near the found point, then the end near the moved
        // start, so that the lengths below are measured between neighbouring positions.
        if (line_.nearest) {
            a = TRMapPointOffsetToNearPoint(nearest, a);
            b = TRMapPointOffsetToNearPoint(a, b);
        }
        double length = std::hypot(b.x - a.x, b.y - a.y);
        // Two equal vertices would otherwise lead to a division by zero.
        if (!(length > 0))
            return index;
        // A hit 4 along a segment of length 10 that starts at vertex 2 gives 2.4. The cap keeps
        // rounding from passing the next vertex.
        return index + std::min(1.0, std::hypot(nearest.x - a.x, nearest.y - a.y) / length);
    }

    double positionOfItem(const TRMapItem& item) const {
        // Must be the same expression as in positionOf, because the results are compared with it
        // for equality below.
        double after = double(line_.points.size()) + 1;
        if (const auto* point = dynamic_cast<const TRMapAnnotation*>(&item))
            return positionOf(point->displayMapPoint());
        const auto* other = dynamic_cast<const TRMapPolyline*>(&item);
        auto ends = other ? endPointsOf(*other) : std::nullopt;
        if (!ends)
            return after;
        double p1 = positionOf(ends->first);
        double p2 = positionOf(ends->second);
        // With one end unplaced the other decides; with both unplaced the item sorts behind
        // everything that has a place.
        if (p1 == after)
            return p2 + 0.01;
        if (p2 == after)
            return p1 + 0.01;
        // A line goes just behind a point item located at its earlier end, but never beyond its
        // own later end: ends 1.2 and 3.5 give 1.21, ends 2 and 2.005 give 2.005.
        return std::min(std::min(p1, p2) + 0.01, std::max(p1, p2));
    }

private:
    LinePoints line_;
    double buffer_;
    TRMapRect searchRect_;
};

// Each entry from the second on: every later entry smaller than the one
// before it is exchanged with that one. This order of exchanges decides
// between equal positions.
void sortByPosition(std::vector<std::shared_ptr<TRMapItem>>& items,
                    std::vector<double>& positions) {
    // Positions 3, 1, 2 become 1, 3, 2 in the first round and 1, 2, 3 in the second.
    for (size_t i = 1; i < items.size(); ++i)
        for (size_t j = i; j < items.size(); ++j)
            if (positions[j] < positions[i - 1]) {
                // Both arrays are exchanged together, so an index keeps naming an item and its own
                // position.
                std::swap(positions[j], positions[i - 1]);
                std::swap(items[j], items[i - 1]);
            }
}

// Projects the coordinate, finds the closest place on the line and projects that back with the
// same projection and region hint. Gives the invalid coordinate when the line has no points or the
// search fails.
TRLocationCoordinate nearestCoordinateOfLine(const TRMapPolyline& line, TRCoordinateType type,
                                             TRLocationCoordinate coordinate) {
    TRMapProjectionID projection = TRCurrentMapProjectionID;
    uint32_t hint = line.regionID();
    TRMapPoint point = TRMapPointForCoordinateInProjection(
        type, projection, hint, coordinate.latitude, coordinate.longitude);
    LinePoints points = linePointsOf(line);
    TRMapPoint nearest;
    if (points.points.empty() ||
        !TRMapPolylineNearestPoint(points.points.data(), points.points.size(), &nearest, nullptr,
                                   points.nearest, point.x, point.y, points.bounds))
        return TRLocationCoordinateInvalid;
    TRCoordinate2D found =
        TRCoordinate2DForMapPointInProjection(projection, hint, nearest.x, nearest.y);
    // The way back reports its own coordinate type, which may differ from the one asked for.
    return TRCoordinateConvertType(found.type, type, found.latlng);
}

} // namespace

// Gives no value when there is nothing to measure: no items, no line, or fewer than two points. An
// empty list means that the search ran and nothing lay along the line.
std::optional<std::vector<std::shared_ptr<TRMapItem>>>
TRItemsAlongPolyline(const std::vector<std::shared_ptr<TRMapItem>>& items,
                     const std::shared_ptr<TRMapPolyline>& line, double bufferInMeters,
                     double zoomScale) {
    if (items.empty() || !line)
        return std::nullopt;
    LinePoints points = linePointsOf(*line);
    if (points.points.size() < 2)
        return std::nullopt;
    // The points are moved away here, so their count has to be tested before.
    AlongLine along(std::move(points), bufferInMapPoints(*line, bufferInMeters));

    std::vector<std::shared_ptr<TRMapItem>> found;
    // Repeats the null and same-item tests of the loop below because layer members also pass
    // through here, and a layer may contain the line itself.
    auto consider = [&](const std::shared_ptr<TRMapItem>& item) {
        if (item && !isSameItem(*item, *line) && along.keeps(*item))
            found.push_back(item);
    };
    for (const std::shared_ptr<TRMapItem>& item : items) {
        if (!item || isSameItem(*item, *line))
            continue;
        // A layer is never a result itself; its members inside the search rect are considered in
        // its place, and only for point and curve layers.
        if (const auto* layer = dynamic_cast<const TRMapGISLayer*>(item.get())) {
            TRMapGISLayerGeometryType geometry = layer->geoType();
            if (geometry == TRMapGISLayerGeometryTypePoint ||
                geometry == TRMapGISLayerGeometryTypeCurve)
                for (
                    const auto& member :
                    layer
                        ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
                            along.searchRect(), zoomScale, true, false, -1))
                    consider(member);
        } else if (dynamic_cast<const TRMapAnnotation*>(item.get()) ||
                   dynamic_cast<const TRMapPolyline*>(item.get())) {
            consider(item);
        }
    }
    // A single find needs no position, so the searches along the line are skipped.
    if (found.size() >= 2) {
        std::vector<double> positions;
        positions.reserve(found.size());
        for (const auto& item : found)
            positions.push_back(along.positionOfItem(*item));
        sortByPosition(found, positions);
    }
    return found;
}

// A point item answers with its own coordinate, a polyline with its place closest to the given
// one, another overlay with the centre of its bounding region. The given coordinate must be valid
// even where the answer does not use it.
TRLocationCoordinate TRAnchorCoordinateOfItem(const std::shared_ptr<TRItem>& item,
                                              TRCoordinateType type,
                                              TRLocationCoordinate coordinate) {
    if (!item || type == TRCoordinateTypeInvalid || !TRLocationCoordinateIsValid(coordinate))
        return TRLocationCoordinateInvalid;
    if (const auto* point = dynamic_cast<const TRMapAnnotation*>(item.get()))
        return point->coordinate2DForType(type);
    if (const auto* line = dynamic_cast<const TRMapPolyline*>(item.get()))
        return nearestCoordinateOfLine(*line, type, coordinate);
    if (const auto* area = dynamic_cast<const TRMapOverlay*>(item.get())) {
        // The centre is taken in the type the region was recorded in and converted afterwards.
        TRCoordinateRegionWithType region = area->recordBoundingRegionWithType();
        return TRCoordinateConvertType(region.type, type,
                                       TRCoordinateRegionGetCenter(region.region));
    }
    return TRLocationCoordinateInvalid;
}
