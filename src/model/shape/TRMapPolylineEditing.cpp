/*
 * Turns a line or polygon into an array of draggable handles and applies one handle's edit back to
 * its coordinate list. Vertex handles stand for existing points; insert handles sit between two
 * neighbours and carry the index a new point would take. An edit first works out the handle's
 * place in its own part of the list, then deletes, inserts or moves: the list changes first, and
 * handle indexes and neighbouring insert handles are brought in line with it. Added, changed and
 * removed handles reach the completion together with a redraw rectangle. When an end of a ring
 * with coinciding ends is edited, a second edit through the other end's handle keeps the ring
 * closed.
 */
#include <algorithm>
#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRShapeSupport.h"

// Editing a line or polygon point by point through the editor's handles.

namespace {

// 50 years of 365 days: how far an end point may move in time on its open
// side.
constexpr double kOpenTimeSpan = 1576800000;
// Two coordinates closer than this in latitude and in longitude are one.
constexpr double kSameCoordinate = 1e-8;

// Each axis is compared on its own with no wrap at the date line, so longitudes 180 and -180 count
// as different points. A NaN on either side also gives false.
bool coincide(TRLocationCoordinate a, TRLocationCoordinate b) {
    return std::fabs(a.latitude - b.latitude) <= kSameCoordinate &&
           std::fabs(a.longitude - b.longitude) <= kSameCoordinate;
}

// Whether the two ends of the points s..e (inclusive) lie on one another.
bool partEndsCoincide(const TRCoordinateList& list, uint64_t s, uint64_t e) {
    // A part of one point has no second end to meet, so it never counts as closed on itself.
    return e > s && coincide(list.recordCoordinateAtIndex(s), list.recordCoordinateAtIndex(e));
}

// The fewest points the part s..e (inclusive) keeps: each ring of a polygon
// with holes stands on its own, so a triangle hole keeps its corners however
// many points the other rings have.
int64_t minimumPointCountOfPart(const TRCoordinateList& list, bool closed, int64_t s, int64_t e) {
    // The limits are a two-point line, three distinct corners, or four points when the first
    // corner is stored again at the end: A B C A has 4 points but only 3 corners.
    if (!closed)
        return 2;
    return partEndsCoincide(list, uint64_t(s), uint64_t(e)) ? 4 : 3;
}

// The vertex handle of a point, wherever it stands in the array.
std::shared_ptr<TRMapControlPoint> vertexHandleOfIndex(const TRControlPointArray& points,
                                                       int64_t index) {
    // The vertex test matters because an insert handle shares its index with the vertex after it.
    // Between points 1 and 2 stands an insert handle of index 2, and index alone would find that
    // one first.
    for (const auto& handle : points) {
        if (handle->isDataPointOfTarget() && int64_t(handle->index()) == index)
            return handle;
    }
    return nullptr;
}

// Only reports the broken expectation; the edit that calls it carries on.
void logExpectation(const char* condition, const char* function, int line) {
    ks_detail::expectationFailed(condition, function, __FILE__, line);
}

// Compares object identity, so a handle made for another shape is refused even if the coordinates
// are equal.
bool isTargetOf(const TRMapControlPoint& point, const TRMapItem* item) {
    return point.targetItem().get() == item;
}

// What one edit found out about the handle's place in the list.
struct EditPlace {
    // Everything here is measured before the list changes. The indexes go stale once a point is
    // inserted or removed, which is why the neighbours' coordinates are stored beside them.
    int64_t count = 0; // N, points before the edit
    int64_t index = 0; // i, the handle's index
    int64_t slot = 0;  // v, the handle's position in the array
    int64_t partStart = 0;
    int64_t partEnd = 0; // e, the part's last index
    // At the end of an open part a missing neighbour is replaced by a point that exists, so these
    // indexes can be read without further checks. For an insert handle, current equals previous,
    // since the new point has no entry yet.
    int64_t previous = 0;
    int64_t current = 0;
    int64_t next = 0;
    TRCoordinate4D previousCoordinate;
    TRCoordinate4D currentCoordinate;
    TRCoordinate4D nextCoordinate;
    // The vertex handle at the other end of a ring whose ends coincide; null when there is no such
    // end to carry along.
    std::shared_ptr<TRMapControlPoint> linked;
};

// The results of one edit, before they are handed on.
struct EditOutcome {
    TRControlPointArray added;
    TRControlPointArray changed;
    TRControlPointArray removed;
    TRCoordinateRegion dirty = TRCoordinateRegionInvalid;
};

// Gives null instead of reading past either end of the array, so callers can ask for slot - 1 and
// slot + 1 without checking.
std::shared_ptr<TRMapControlPoint> handleAt(const TRControlPointArray& points, int64_t slot) {
    if (points.size() < 2 || slot < 0 || slot >= int64_t(points.size()))
        return nullptr;
    return points[size_t(slot)];
}

// Leaves the handle at slot itself alone. It relies on the array standing in index order, so that
// whatever follows the slot also follows it in the list.
void shiftIndexesAfter(TRControlPointArray& points, int64_t slot, int64_t delta) {
    for (size_t k = size_t(slot) + 1; k < points.size(); ++k)
        points[k]->setIndex(uint32_t(int64_t(points[k]->index()) + delta));
}

// Step by step as the editor expects: the list changes first (the only
// change made before a refusal is reported), then the handles.

bool insertVertex(TRMapPolyline& shape, const std::shared_ptr<TRMapControlPoint>& point,
                  TRControlPointArray& points, const TRCoordinate4D& wanted, const EditPlace& place,
                  EditOutcome& out) {
    // Must be read before the list grows. An open line of 2 points allows no deletion, but with 3
    // it does, and that change is what switches deletion on for the existing vertex handles below.
    bool couldDelete = shape.supportDeletePointInEditing();
    int64_t i = place.index;
    if (!shape.changeCoordinateListUnderLock([&](TRCoordinateList& list) {
            return list.insertCoordinateOfTypeAltitudeTimestampAtIndex(
                wanted.latlng, wanted.type, wanted.altitude, point->timestamp(), uint64_t(i));
        }))
        return false;
    // The box spans the old segment from previous to next and the new point, so it covers both the
    // segment that vanishes and the two that replace it.
    out.dirty = TRCoordinateRegionNearestUnionCoordinate(
        TRCoordinateRegionMakeWithCoordinates(place.previousCoordinate.latlng,
                                              place.nextCoordinate.latlng),
        wanted.latlng);
    // For a shape with a superitem, a new point at either end of the whole list (index 0 or the
    // old count) widens the redraw to the whole earth.
    if (shape.superitem() && (i == 0 || i == place.count))
        out.dirty = TRCoordinateRegionWholeEarth;

    int64_t v = place.slot;
    // The edited handle keeps its index, which is now that of the new point. With handles of index
    // 0, 1 (insert) and 1 (vertex), using the insert handle leaves 0, 1 and 2.
    shiftIndexesAfter(points, v, +1);
    if (!couldDelete && shape.supportDeletePointInEditing()) {
        for (const auto& handle : points) {
            if (handle->isDataPointOfTarget() && !handle->enableDelete())
                handle->setEnableDelete(true);
        }
    }
    // The insert handle becomes a vertex handle: it loses the insert bit, or a later drag would
    // add another point, and gains the rights the grown shape allows.
    TRControlPointOperation operation = point->operation() & ~TRControlPointOperationInsert;
    if (shape.supportMovePointInEditing())
        operation |= TRControlPointOperationMove;
    if (shape.supportDeletePointInEditing())
        operation |= TRControlPointOperationDelete;
    point->setOperation(operation);
    point->setIsDataPointOfTarget(true);
    out.changed.push_back(point);

    std::shared_ptr<TRMapItem> self = TRShapeSharedSelf(shape);
    TRCoordinate4D here = point->recordCoordinate4D();
    auto makeInsert = [&](const TRMapControlPoint& neighbour, int64_t index) {
        auto handle = TRMapControlPoint::
            initInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndexDimension(
                here, neighbour.recordCoordinate4D(), uint32_t(index), point->dimension());
        handle->setTargetItem(self);
        out.added.push_back(handle);
        return handle;
    };
    // Both neighbours are taken before anything is inserted, because the first insertion shifts
    // the slots after it.
    std::shared_ptr<TRMapControlPoint> before = handleAt(points, v - 1);
    std::shared_ptr<TRMapControlPoint> after = handleAt(points, v + 1);
    if (before) {
        if (before->isDataPointOfTarget()) {
            // The new handle goes in front of the edited one and pushes it a slot on; v follows so
            // that the second insertion still lands directly behind it. For a new point 1 the two
            // insert handles get indexes 1 and 2.
            points.insert(points.begin() + v, makeInsert(*before, i));
            ++v;
        } else {
            logExpectation("[controlBefore isDataPointOfTarget]", __PRETTY_FUNCTION__, __LINE__);
        }
    }
    if (after) {
        if (after->isDataPointOfTarget())
            points.insert(points.begin() + v + 1, makeInsert(*after, i + 1));
        else
            logExpectation("[controlAfter isDataPointOfTarget]", __PRETTY_FUNCTION__, __LINE__);
    }
    return true;
}

bool moveVertex(TRMapPolyline& shape, const std::shared_ptr<TRMapControlPoint>& point,
                TRControlPointArray& points, const TRCoordinate4D& wanted, const EditPlace& place,
                EditOutcome& out) {
    int64_t i = place.index;
    TRLocationCoordinate old = place.currentCoordinate.latlng;
    // The old position is read again inside the locked change, so the redraw covers what the list
    // held when it was overwritten, not the copy taken earlier.
    if (!shape.changeCoordinateListUnderLock([&](TRCoordinateList& list) {
            if (i < int64_t(list.count()))
                old = list.recordCoordinateAtIndex(uint64_t(i));
            return list.setCoordinateOfTypeAltitudeTimestampAtIndex(
                wanted.latlng, wanted.type, wanted.altitude, point->timestamp(), uint64_t(i));
        }))
        return false;
    // Four coordinates go into the box: both neighbours, the old place and the new one. Without
    // the old place the segments drawn before the move would be left out of the redraw.
    TRCoordinateRegion region =
        TRCoordinateRegionMakeWithCoordinates(place.previousCoordinate.latlng, old);
    region = TRCoordinateRegionNearestUnionCoordinate(region, place.nextCoordinate.latlng);
    out.dirty = TRCoordinateRegionNearestUnionCoordinate(region, wanted.latlng);
    if (shape.superitem() && (i == 0 || i == place.count - 1))
        out.dirty = TRCoordinateRegionWholeEarth;

    if (shape.supportAddPointInEditing()) {
        TRCoordinate4D here{wanted.latlng, wanted.type, wanted.altitude, point->timestamp()};
        // Puts a neighbouring insert handle midway between the moved point and the vertex beyond
        // it, keeping its index. A vertex handle can stand there instead, as at the border between
        // two parts, and must not be moved.
        auto follow = [&](const std::shared_ptr<TRMapControlPoint>& handle,
                          const TRCoordinate4D& vertex) {
            if (!handle || handle->isDataPointOfTarget())
                return;
            handle->setInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndex(
                here, vertex, handle->index());
            out.changed.push_back(handle);
        };
        follow(handleAt(points, place.slot - 1), place.previousCoordinate);
        follow(handleAt(points, place.slot + 1), place.nextCoordinate);
    }
    if (place.linked) {
        // The other end moves with this one: the editor redraws it too.
        place.linked->setPointValuePropertyWithPoint(point.get());
        out.changed.push_back(place.linked);
    }
    return true;
}

void eraseHandle(TRControlPointArray& points, const std::shared_ptr<TRMapControlPoint>& handle,
                 EditOutcome& out) {
    // A handle that is not in the array is not reported as removed either, so the completion hears
    // only of real removals.
    auto at = std::find(points.begin(), points.end(), handle);
    if (at == points.end())
        return;
    out.removed.push_back(handle);
    points.erase(at);
}

bool deleteVertex(TRMapPolyline& shape, const std::shared_ptr<TRMapControlPoint>& point,
                  TRControlPointArray& points, EditPlace& place, EditOutcome& out) {
    // Read before the removal, for comparison afterwards: an open line going from 3 points to 2
    // loses the right to delete, and its handles must lose it too.
    bool couldDelete = shape.supportDeletePointInEditing();
    int64_t i = place.index;
    if (!shape.changeCoordinateListUnderLock(
            [&](TRCoordinateList& list) { return list.removeCoordinateAtIndex(uint64_t(i)); }))
        return false;
    out.dirty = TRCoordinateRegionNearestUnionCoordinate(
        TRCoordinateRegionMakeWithCoordinates(place.previousCoordinate.latlng,
                                              place.currentCoordinate.latlng),
        place.nextCoordinate.latlng);
    if (shape.superitem() && (i == 0 || i == place.count - 1))
        out.dirty = TRCoordinateRegionWholeEarth;

    // Neighbours are fetched while the slots are still valid; the erasures below shift them.
    std::shared_ptr<TRMapControlPoint> before = handleAt(points, place.slot - 1);
    std::shared_ptr<TRMapControlPoint> after = handleAt(points, place.slot + 1);
    // Take the handles V0 I1 V1 I2 V2 and delete V1. I2 and V2 both drop to index 1, I2 and V1 are
    // erased, and I1 is placed between the old V0 and V2. What remains is V0, I1 and a vertex of
    // index 1.
    shiftIndexesAfter(points, place.slot, -1);
    if (couldDelete && !shape.supportDeletePointInEditing()) {
        for (const auto& handle : points) {
            if (handle->enableDelete())
                handle->setEnableDelete(false);
        }
    }
    if (shape.supportAddPointInEditing()) {
        if (after && !after->isDataPointOfTarget())
            eraseHandle(points, after, out);
        eraseHandle(points, point, out);
        if (before && !before->isDataPointOfTarget()) {
            // Behind the last point of a part there is no vertex to pair with, and no insert
            // handle is kept on a ring's closing edge, so the handle in front goes as well.
            if (i == place.partEnd) {
                eraseHandle(points, before, out);
            } else {
                before->setInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndex(
                    place.previousCoordinate, place.nextCoordinate, before->index());
                out.changed.push_back(before);
            }
        }
    } else {
        eraseHandle(points, point, out);
    }

    if (place.linked) {
        // The new end of the ring gives its place to the other end. The end
        // is sought in the ring itself: the ends of the whole array belong
        // to other rings when the polygon has holes.
        std::shared_ptr<TRMapControlPoint> end;
        // Indexes are already shifted here. For the ring A B C D A, deleting index 0 makes B the
        // new start at index 0, and the last handle takes B's value. Deleting index 4 leaves D at
        // index 3, and the first handle takes D's value.
        if (i == place.partStart)
            end = vertexHandleOfIndex(points, i);
        else if (i == place.partEnd)
            end = vertexHandleOfIndex(points, i - 1);
        if (end && end != place.linked) {
            place.linked->setPointValuePropertyWithPoint(end.get());
            out.changed.push_back(place.linked);
        } else {
            // Clearing the link tells the caller that there is no second edit to run.
            place.linked = nullptr;
        }
    }
    return true;
}

} // namespace

// ---- Support flags ----

bool TRMapPolyline::supportEditing() const {
    return pointCount() >= 1;
}

bool TRMapPolyline::supportAddPointInEditing() const {
    return pointCount() >= 1;
}

// Looks at the first and last point of the whole list, whereas an edit counts within the vertex's
// own part. The flag can therefore be true while a small ring of the polygon is at its minimum.
uint64_t TRMapPolyline::minimumPointCountForDelete() const {
    if (!isClosedShape())
        return 2;
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (list && list->count() >= 2 &&
        coincide(list->firstRecordCoordinate(), list->lastRecordCoordinate()))
        return 4;
    return 3;
}

bool TRMapPolyline::supportDeletePointInEditing() const {
    return pointCount() > minimumPointCountForDelete();
}

// Only an inner point of an open line divides it: with 3 points, index 1 alone. Testing the count
// first keeps count - 1 from wrapping round on an empty list.
bool TRMapPolyline::supportDividingAtPointOfIndex(uint64_t index) const {
    if (isClosedShape())
        return false;
    uint64_t count = pointCount();
    return count > 2 && index > 0 && index < count - 1;
}

// ---- Handles ----

TRControlPointArray TRMapPolyline::initialControlPointsForReadOnly(bool readOnly) {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0)
        return {};
    TRControlPointArray points;
    // Room for one vertex handle per point and at most one insert handle between neighbours.
    points.reserve(size_t(list->count()) * 2);
    TRControlPointOperation operation = TRControlPointOperationNone;
    bool inserts = false;
    // In read-only mode the handles carry no operation and no insert handles are made.
    if (!readOnly) {
        if (supportMovePointInEditing())
            operation |= TRControlPointOperationMove;
        if (supportDeletePointInEditing())
            operation |= TRControlPointOperationDelete;
        inserts = supportAddPointInEditing();
    }
    TRControlPointDimension dimension = list->dimension();
    std::shared_ptr<TRMapItem> self = TRShapeSharedSelf(*this);
    uint32_t count = list->count();
    bool parts = list->segmentCount() >= 2 && list->segmentIndexes();
    uint32_t part = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TRCoordinate4D here = list->coordinate4DAtIndex(i);
        auto vertex = std::make_shared<TRMapControlPoint>(here, i, true, operation, dimension);
        vertex->setTargetItem(self);
        points.push_back(vertex);
        if (!inserts || count < 2 || i + 1 >= count)
            continue;
        // No insert handle may bridge two parts. With parts starting at 0 and 4, point 3 gets
        // none, since the next start is 4. The part counter only moves forward, which suffices
        // because i rises.
        if (parts) {
            while (part + 1 < list->segmentCount() && list->segmentIndexes()[part + 1] <= i)
                ++part;
            if (part + 1 < list->segmentCount() && list->segmentIndexes()[part + 1] == i + 1)
                continue;
        }
        // The insert handle gets index i + 1, the place a new point would take and also the index
        // of the vertex after it. Three points give the indexes 0, 1, 1, 2, 2.
        auto insert = TRMapControlPoint::
            initInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndexDimension(
                here, list->coordinate4DAtIndex(i + 1), i + 1, dimension);
        insert->setTargetItem(self);
        points.push_back(insert);
    }
    return points;
}

std::shared_ptr<TRMapControlPoint> TRMapPolyline::makeFastAddPointAtCoordinate2DAfterPoint(
    const TRCoordinate2D& coordinate, const std::shared_ptr<TRMapControlPoint>& base) {
    // The handle returned is not yet in any array. The caller has to put it into the handle array,
    // next to the base, before editing with it, because an edit refuses a handle it cannot find
    // there.
    if (!base || !isTargetOf(*base, this) || !supportAddPointInEditing())
        return nullptr;
    TRCoordinate3D from = base->recordCoordinate();
    double timestamp = 0;
    // The new time is the base time plus the travel time at the base's speed: 100 metres at 5
    // metres per second gives 20 seconds. Without a positive speed 2 seconds are added, and a base
    // without a time leaves the new time at 0.
    if ((base->dimension() & TRControlPointDimensionTime) && base->timestamp() != 0) {
        double speed = base->speedInMps();
        double meters = TRCoordinate2DDistanceInMeters(base->recordCoordinate2D(), coordinate);
        timestamp = base->timestamp() + (speed > 0 ? meters / speed : 2);
    }
    auto point = std::make_shared<TRMapControlPoint>(
        TRCoordinate4D{coordinate.latlng, coordinate.type, from.altitude, timestamp},
        base->index() + 1, false, TRControlPointOperationInsert, base->dimension());
    point->setTargetItem(TRShapeSharedSelf(*this));
    return point;
}

double TRMapPolyline::speedOfControlPoint(const TRMapControlPoint* point) const {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!point || !list || list->count() < 2 ||
        !(list->dimension() & TRCoordinateListDimensionTimestamps) ||
        point->index() >= list->count())
        return -1;
    // The speed is that of the segment leading to the point. The first point has none, so it
    // borrows the segment from point 0 to point 1.
    uint64_t b = std::max<uint64_t>(point->index(), 1);
    TRCoordinate4D from = list->coordinate4DAtIndex(b - 1);
    TRCoordinate4D to = list->coordinate4DAtIndex(b);
    double seconds = to.timestamp - from.timestamp;
    // Written as a negation so that a NaN difference is refused together with equal or reversed
    // times; -1 stands for no speed.
    if (!(seconds > 0))
        return -1;
    return TRCoordinate4DDistanceInMeters(from, to) / seconds;
}

std::pair<double, double>
TRMapPolyline::validTimeRangeForControlPoint(const TRMapControlPoint* point) const {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!point || !list || list->count() < 2 ||
        !(list->dimension() & TRCoordinateListDimensionTimestamps) ||
        point->index() >= list->count())
        return {0, 0};
    uint64_t i = point->index(), last = list->count() - 1;
    double start, end;
    // An inner point may move between its neighbours' times. An end point has one neighbour, so
    // the range runs the fixed span away from it: backwards for the first point, forwards for the
    // last.
    if (i == 0) {
        end = list->timestampsAtIndex(1);
        start = end - kOpenTimeSpan;
    } else if (i == last) {
        start = list->timestampsAtIndex(i - 1);
        end = start + kOpenTimeSpan;
    } else {
        start = list->timestampsAtIndex(i - 1);
        end = list->timestampsAtIndex(i + 1);
    }
    // Neighbours whose times run backwards leave no valid range, which is reported like missing
    // times, as 0 and 0.
    if (end < start)
        return {0, 0};
    return {start, end};
}

// ---- The edit ----

bool TRMapPolyline::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale, TRControlPointArray& points,
    const TRControlEditCompletion& completion) {
    return editWithControlPointAtZoomScaleInArrayHandleCloseShapeLinkedEndsCompletion(
        point, zoomScale, points, true, completion);
}

bool TRMapPolyline::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
    const TRControlPointArray& points, const TRControlEditCompletion& completion) {
    // The caller's array keeps its length and order, but the copy holds the same handle objects,
    // so their indexes and operations still change for the caller. Added and removed handles are
    // known only through the completion.
    TRControlPointArray copy = points;
    return editWithControlPointAtZoomScaleInArrayHandleCloseShapeLinkedEndsCompletion(
        point, zoomScale, copy, true, completion);
}

bool TRMapPolyline::editWithControlPointAtZoomScaleInArrayHandleCloseShapeLinkedEndsCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale, TRControlPointArray& points,
    bool handleLinkedEnds, const TRControlEditCompletion& completion) {
    // A refused edit still calls the completion, with empty lists and the null rectangle, so a
    // caller waiting for it gets an answer.
    auto fail = [&] {
        if (completion)
            completion({}, {}, {}, TRMapRectNull);
        return false;
    };
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!point || !list || !isTargetOf(*point, this))
        return fail();
    auto found = std::find(points.begin(), points.end(), point);
    if (found == points.end())
        return fail();

    TRCoordinate4D wanted = point->recordCoordinate4D();
    TRCoordinateType listType = list->recordCoordinateType();
    // Points are stored in the list's own coordinate type, so the handle's position is converted
    // first. The validity test comes after this because it has to judge the value that will be
    // written.
    if (wanted.type != listType && listType != TRCoordinateTypeInvalid) {
        wanted.latlng = TRCoordinateConvertType(wanted.type, listType, wanted.latlng);
        wanted.type = listType;
    }
    if (!TRLocationCoordinateIsValid(wanted.latlng))
        return fail();
    // A fixed handle counts as success, but nothing changes and the completion is not called. The
    // linked edit further down depends on knowing this.
    if (point->operation() == TRControlPointOperationNone)
        return true;

    EditPlace place;
    place.count = list->count();
    place.index = point->index();
    place.slot = found - points.begin();
    bool vertex = point->isDataPointOfTarget();
    // A vertex handle names an existing point; an insert handle the index
    // the new point takes.
    if (place.count == 0 || place.index > place.count || (vertex && place.index >= place.count))
        return fail();
    bool closed = isClosedShape();
    int64_t s = 0, c = place.count;
    if (list->hasMoreThanOneSegments()) {
        // An insert handle belongs to the part of the point before it. With parts starting at 0
        // and 4, a new point of index 4 extends the first part, although index 4 now lies in the
        // second. Index 0 has no point before it and is clamped.
        int64_t of = vertex ? place.index : std::max<int64_t>(place.index - 1, 0);
        uint32_t part = list->segmentOfPointAt(uint32_t(of));
        s = list->segmentStartIndexOf(part);
        c = list->nextSegmentStartIndexOf(part);
    }
    int64_t e = c - 1;
    int64_t i = place.index;
    place.partStart = s;
    place.partEnd = e;
    // In a closed part the neighbour before the first point is the last one; in an open part the
    // point stands in for itself, which adds nothing to the redraw box.
    place.previous = i > s ? i - 1 : (closed ? e : i);
    if (vertex) {
        place.current = i;
        place.next = i < e ? i + 1 : (closed ? s : i);
        // Only the first call looks for the other end. The second edit passes false, as the two
        // ends would otherwise keep calling each other.
        if (handleLinkedEnds && c - s >= 2 && closed && (i == s || i == e) &&
            partEndsCoincide(*list, uint64_t(s), uint64_t(e))) {
            uint32_t other = uint32_t(i == s ? e : s);
            for (const auto& candidate : points) {
                if (candidate->isDataPointOfTarget() && candidate->index() == other &&
                    candidate != point) {
                    place.linked = candidate;
                    break;
                }
            }
        }
    } else {
        place.current = place.previous;
        // For an insertion the point now at index i is the one that will follow the new point, so
        // next is i and not i + 1.
        place.next = i < c ? i : (closed ? s : place.previous);
    }
    place.previousCoordinate = list->coordinate4DAtIndex(uint64_t(place.previous));
    place.currentCoordinate = list->coordinate4DAtIndex(uint64_t(place.current));
    place.nextCoordinate = list->coordinate4DAtIndex(uint64_t(place.next));

    EditOutcome outcome;
    bool ok;
    // The minimum of supportDeletePointInEditing, counted in the vertex's own
    // part: a ring whose ends coincide keeps at least 4 points.
    if (point->isDeleting() && vertex && c - s > minimumPointCountOfPart(*list, closed, s, e))
        ok = deleteVertex(*this, point, points, place, outcome);
    else if ((point->operation() & TRControlPointOperationInsert) && place.count != 0)
        ok = insertVertex(*this, point, points, wanted, place, outcome);
    else if (point->operation() & TRControlPointOperationMove)
        ok = moveVertex(*this, point, points, wanted, place, outcome);
    else
        ok = false;
    // The edit helpers return false only when the list refused the change, which comes before they
    // touch a handle, so the array is still as the caller gave it.
    if (!ok)
        return fail();

    // The region is in the list's coordinate type and is brought into the current projection
    // before it becomes a map rectangle, then adjusted for line width and zoom.
    TRMapRect dirty = TRMapRectFromCoordinateRegion(TRCoordinateRegionForProjection(
        listType, TRCurrentMapProjectionID.load(), regionID(), outcome.dirty));
    dirty = TRShapeEditRedrawRect(dirty, lineWidth(), zoomScale);

    if (place.linked) {
        // The other end of the ring follows, and the caller hears of both
        // edits at once. The linked edit runs even without a completion, so
        // the ring stays closed.
        bool told = false;
        // Captures locals by reference, which works because the second edit calls it before
        // returning. If that edit fails, it passes empty lists, so the first edit's handles are
        // still reported although the result is false.
        TRControlEditCompletion both =
            [&](const TRControlPointArray& added, const TRControlPointArray& changed,
                const TRControlPointArray& removed, const TRMapRect& rect) {
                told = true;
                outcome.added.insert(outcome.added.end(), added.begin(), added.end());
                outcome.changed.insert(outcome.changed.end(), changed.begin(), changed.end());
                outcome.removed.insert(outcome.removed.end(), removed.begin(), removed.end());
                if (completion)
                    completion(outcome.added, outcome.changed, outcome.removed,
                               TRMapRectNearestUnion(dirty, rect));
            };
        // Runs on the same array after the first edit has shifted its indexes, and reads list and
        // places anew. Its answer becomes the result of the whole edit.
        bool answer = editWithControlPointAtZoomScaleInArrayHandleCloseShapeLinkedEndsCompletion(
            place.linked, zoomScale, points, false, both);
        // A fixed linked handle answers without its completion: the first
        // edit is still reported.
        if (!told && completion)
            completion(outcome.added, outcome.changed, outcome.removed, dirty);
        return answer;
    }
    if (completion)
        completion(outcome.added, outcome.changed, outcome.removed, dirty);
    return true;
}
