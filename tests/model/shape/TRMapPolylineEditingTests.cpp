/*
 * Checks how map polylines and polygons are edited through control point handles. A test builds a
 * shape from a timed list, asks it for its handles, moves one or flags it for deletion, and passes
 * it back with the handle array. The edit then shows in three places that must agree: the shape's
 * coordinate list, the handle array, and what the completion was told. The helpers capture these
 * as a short layout text, a point lookup and a Report. The last part repeats deletions on polygons
 * with a hole, where point indexes run on from one ring to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapPolyline.h"

namespace {

// A timed 4-D list along latitude 10, one point per longitude, 100 s apart.
std::shared_ptr<TRCoordinateList> timedList(const std::vector<TRLocationCoordinate>& points,
                                            uint8_t geometry = TRCoordinateListGeometryLine,
                                            double firstTime = 1000) {
    // One altitude and one time are needed per point, because all three arrays are passed as bare
    // pointers with a single count. The constant 50 also lets a test recognise an altitude that
    // was taken over from the list.
    std::vector<float> altitudes(points.size(), 50);
    std::vector<double> times;
    // Times derive from the position: with the default start, point 0 is at 1000, point 1 at 1100
    // and point 3 at 1300. The expected times in the tests rest on this.
    for (size_t i = 0; i < points.size(); ++i)
        times.push_back(firstTime + 100 * double(i));
    return TRCoordinateList::
        init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(), geometry,
            uint32_t(points.size()));
}

// The shared latitude keeps expected values simple: the point halfway between longitudes 0 and 2
// has longitude 1.
std::vector<TRLocationCoordinate> along(std::initializer_list<double> longitudes,
                                        double latitude = 10) {
    std::vector<TRLocationCoordinate> points;
    for (double lng : longitudes)
        points.push_back({latitude, lng});
    return points;
}

// The shape class and the geometry are chosen separately, so a ring needs both TRMapPolygon and
// the polygon geometry; the default geometry suits open lines.
template <typename Shape>
std::shared_ptr<Shape> shapeOf(const std::vector<TRLocationCoordinate>& points,
                               uint8_t geometry = TRCoordinateListGeometryLine) {
    return std::make_shared<Shape>(timedList(points, geometry));
}

// What one edit told its completion.
struct Report {
    // Counted rather than flagged, so that a test can tell no call from one call with empty
    // arrays, and notice a second call.
    int calls = 0;
    TRControlPointArray added, changed, removed;
    TRMapRect rect = TRMapRectNull;

    // The returned function writes through this pointer, so the Report must stay in place and
    // outlive the edit. The arguments arrive as added, changed, removed and the redrawn rect.
    TRControlEditCompletion completion() {
        return [this](const TRControlPointArray& a, const TRControlPointArray& c,
                      const TRControlPointArray& r, const TRMapRect& u) {
            ++calls;
            added = a;
            changed = c;
            removed = r;
            rect = u;
        };
    }
    // Compares pointers, not positions: the very handle object must have been reported, and an
    // equal copy would not count.
    bool changedHas(const std::shared_ptr<TRMapControlPoint>& h) const {
        return std::find(changed.begin(), changed.end(), h) != changed.end();
    }
};

// "V0 I1 V1 ..." of an array: vertex or insert handle and its index.
std::string layout(const TRControlPointArray& points) {
    // In an open line of one part, vertex n stands at array position 2n and insert handle n at 2n
    // - 1. Tests use this to pick handles, so handles[5] is I3.
    std::string text;
    for (const auto& p : points) {
        if (!text.empty())
            text += ' ';
        text += (p->isDataPointOfTarget() ? "V" : "I") + std::to_string(p->index());
    }
    return text;
}

// Reads the shape's own list, not a handle, so it shows whether an edit really reached the data.
TRLocationCoordinate pointAt(const TRMapPolyline& shape, uint64_t index) {
    return shape.coordinateList()->recordCoordinateAtIndex(index);
}

// Moves the handle alone. The shape keeps its old point until the handle is passed to the edit
// call.
void moveHandle(TRMapControlPoint& handle, TRLocationCoordinate to) {
    handle.pureSetRecordCoordinateRecordType(to, TRCoordinateTypeReal);
}

} // namespace

TEST(TRMapPolylineEditing, HandlesOfEachPartWithoutTheClosingEdge) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2}));
    // An insert handle carries the index its point would get, which is that of the vertex after
    // it: I1 lies between V0 and V1.
    EXPECT_EQ(layout(line->initialControlPointsForReadOnly(false)), "V0 I1 V1 I2 V2");
    TRControlPointArray readOnly = line->initialControlPointsForReadOnly(true);
    EXPECT_EQ(layout(readOnly), "V0 V1 V2");
    // Read-only handles allow no operation, and the layout above shows that insert handles are
    // left out altogether.
    EXPECT_EQ(readOnly[1]->operation(), TRControlPointOperationNone);

    auto ring = shapeOf<TRMapPolygon>(along({0, 1, 2, 3}), TRCoordinateListGeometryPolygon);
    TRControlPointArray handles = ring->initialControlPointsForReadOnly(false);
    // Four vertices give three insert handles, not four: the edge from V3 back to V0 gets none,
    // even though the shape is a polygon.
    EXPECT_EQ(layout(handles), "V0 I1 V1 I2 V2 I3 V3");
    EXPECT_EQ(handles[0]->operation(), TRControlPointOperationMove | TRControlPointOperationDelete);
    EXPECT_EQ(handles[0]->dimension(), TRCoordinateListDimension4D);
    EXPECT_EQ(handles[0]->targetItem().get(), ring.get());

    // Two parts: no insert handle joins them.
    auto list = timedList(along({0, 1, 2, 3}));
    TRCoordinateList second(*timedList(along({5, 6})));
    list->addCoordinateListAsSegment(&second);
    auto parts = std::make_shared<TRMapPolyline>(list);
    // Indexes run on across the parts, so the second part starts at V4. There is no I4, since
    // points 3 and 4 are not joined.
    EXPECT_EQ(layout(parts->initialControlPointsForReadOnly(false)),
              "V0 I1 V1 I2 V2 I3 V3 V4 I5 V5");

    // A shape made without a coordinate list answers with an empty array.
    EXPECT_TRUE(TRMapPolyline().initialControlPointsForReadOnly(false).empty());
}

// An open line must keep two points and a ring three distinct ones, so deleting takes at least
// three or four. A ring whose ends coincide has one distinct point fewer than its count: four
// points are then a triangle and not deletable, while five leave one to spare.
TEST(TRMapPolylineEditing, DeleteNeedsMorePointsThanTheMinimum) {
    struct Case {
        std::vector<TRLocationCoordinate> points;
        bool closed;
        bool deletable;
    } cases[] = {
        {along({0, 1}), false, false},
        {along({0, 1, 2}), false, true},
        {along({0, 1, 2}), true, false},
        {along({0, 1, 2, 3}), true, true},
        // Ends that coincide within 1e-8 degrees count as one point.
        {{{10, 0}, {11, 1}, {10, 2}, {10 + 5e-9, 5e-9}}, true, false},
        {{{10, 0}, {11, 1}, {10, 2}, {9, 1}, {10, 0}}, true, true},
        // Further apart they are two points.
        {{{10, 0}, {11, 1}, {10, 2}, {10 + 1e-6, 0}}, true, true},
    };
    // The point count is printed on failure, but several cases share a count, so the closed flag
    // and the coordinates are needed to tell them apart.
    for (const Case& c : cases) {
        std::shared_ptr<TRMapPolyline> shape;
        if (c.closed)
            shape = shapeOf<TRMapPolygon>(c.points, TRCoordinateListGeometryPolygon);
        else
            shape = shapeOf<TRMapPolyline>(c.points);
        EXPECT_EQ(shape->supportDeletePointInEditing(), c.deletable) << c.points.size();
    }
}

// Dividing at index 0 or 3 of a four-point line would leave a piece with a single point, so just
// the inner indexes 1 and 2 qualify. A ring refuses even an inner index.
TEST(TRMapPolylineEditing, DividingOnlyInsideAnOpenLine) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2, 3}));
    EXPECT_FALSE(line->supportDividingAtPointOfIndex(0));
    EXPECT_TRUE(line->supportDividingAtPointOfIndex(1));
    EXPECT_TRUE(line->supportDividingAtPointOfIndex(2));
    EXPECT_FALSE(line->supportDividingAtPointOfIndex(3));
    auto ring = shapeOf<TRMapPolygon>(along({0, 1, 2, 3}), TRCoordinateListGeometryPolygon);
    EXPECT_FALSE(ring->supportDividingAtPointOfIndex(1));
}

TEST(TRMapPolylineEditing, DraggingAnInsertHandleMakesAVertexBetweenTwoNewInsertHandles) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2, 3, 4}));
    // Keep the handle itself, not its position: the edit changes this array in place, and the same
    // object is looked for afterwards.
    TRControlPointArray handles = line->initialControlPointsForReadOnly(false);
    std::shared_ptr<TRMapControlPoint> insert = handles[5]; // between vertices 2 and 3
    // Guards the choice of position 5. With another array order the later checks would be about
    // the wrong segment.
    ASSERT_EQ(insert->index(), 3u);
    moveHandle(*insert, {10.5, 2.5});
    Report report;
    ASSERT_TRUE(line->editWithControlPointAtZoomScaleInArrayCompletion(insert, 1.0, handles,
                                                                       report.completion()));
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(line->pointCount(), 6u);
    EXPECT_EQ(pointAt(*line, 3), (TRLocationCoordinate{10.5, 2.5}));
    // Vertices from the old V3 on move up by one index, and their insert handles with them, so the
    // array stays in step with the six points.
    EXPECT_EQ(layout(handles), "V0 I1 V1 I2 V2 I3 V3 I4 V4 I5 V5");
    // The dragged object is kept and turned into a vertex. It slips from position 5 to 6 because a
    // new insert handle goes in before it.
    EXPECT_EQ(handles[6], insert);
    EXPECT_TRUE(insert->isDataPointOfTarget());
    EXPECT_EQ(insert->operation(), TRControlPointOperationMove | TRControlPointOperationDelete);
    // Just the two new insert handles count as added. The converted handle existed before, so it
    // is reported as changed.
    ASSERT_EQ(report.added.size(), 2u);
    EXPECT_EQ(report.added[0], handles[5]);
    EXPECT_EQ(report.added[1], handles[7]);
    EXPECT_TRUE(report.changedHas(insert));
    // Vertices 2 and 3 are at 1200 and 1300, which puts the new point at 1250.
    EXPECT_TRUE(report.removed.empty());
    // The time comes from the handle: the midpoint of its neighbours.
    EXPECT_DOUBLE_EQ(line->coordinateList()->timestampsAtIndex(3), 1250);
    // The redrawn rect holds the new vertex and its neighbours.
    for (TRLocationCoordinate c : {TRLocationCoordinate{10, 2}, TRLocationCoordinate{10.5, 2.5},
                                   TRLocationCoordinate{10, 3}})
        EXPECT_TRUE(TRMapRectContainsPoint(report.rect, TRMapPointForCoordinate(c)));
}

TEST(TRMapPolylineEditing, InsertingOnAMinimalLineEnablesDelete) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1}));
    TRControlPointArray handles = line->initialControlPointsForReadOnly(false);
    // Both points are needed to keep a line, so its vertices start without delete.
    EXPECT_FALSE(handles[0]->enableDelete());
    Report report;
    // The insert handle has not been dragged; passing it to the edit is enough to make a vertex.
    ASSERT_TRUE(line->editWithControlPointAtZoomScaleInArrayCompletion(handles[1], 1.0, handles,
                                                                       report.completion()));
    EXPECT_EQ(layout(handles), "V0 I1 V1 I2 V2");
    // The old vertices must gain delete too, not just the new one, since the line now has three
    // points. Insert handles pass the check whatever their state.
    for (const auto& h : handles)
        EXPECT_TRUE(!h->isDataPointOfTarget() || h->enableDelete()) << h->index();
}

TEST(TRMapPolylineEditing, DeletingAMiddleVertexJoinsItsNeighbours) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2, 3}));
    TRControlPointArray handles = line->initialControlPointsForReadOnly(false);
    // Holding the three handles by shared pointer keeps them usable after the edit, when two of
    // them are gone from the array and positions have shifted.
    std::shared_ptr<TRMapControlPoint> vertex = handles[2], before = handles[1], after = handles[3];
    // The flag turns the next edit with this handle into a delete; nothing is removed until that
    // call.
    vertex->setIsDeleting(true);
    Report report;
    ASSERT_TRUE(line->editWithControlPointAtZoomScaleInArrayCompletion(vertex, 1.0, handles,
                                                                       report.completion()));
    EXPECT_EQ(line->pointCount(), 3u);
    // The old point 2 has moved down into index 1.
    EXPECT_EQ(pointAt(*line, 1), (TRLocationCoordinate{10, 2}));
    EXPECT_EQ(layout(handles), "V0 I1 V1 I2 V2");
    // The comparison includes order: the insert handle behind the vertex comes first, then the
    // vertex. The handle before it survives to serve the joined segment.
    EXPECT_EQ(report.removed, (TRControlPointArray{after, vertex}));
    // The insert handle before now halves the joined segment.
    EXPECT_TRUE(report.changedHas(before));
    EXPECT_NEAR(before->recordCoordinate().latlng.longitude, 1, 1e-9);
}

// With nothing behind the last vertex, the insert handle before it has no segment left and goes as
// well. Here the vertex is listed first in the removed array, the reverse of the middle case.
TEST(TRMapPolylineEditing, DeletingTheLastVertexRemovesTheInsertHandleBeforeIt) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2}));
    TRControlPointArray handles = line->initialControlPointsForReadOnly(false);
    std::shared_ptr<TRMapControlPoint> last = handles[4], before = handles[3];
    last->setIsDeleting(true);
    Report report;
    ASSERT_TRUE(line->editWithControlPointAtZoomScaleInArrayCompletion(last, 1.0, handles,
                                                                       report.completion()));
    EXPECT_EQ(line->pointCount(), 2u);
    EXPECT_EQ(layout(handles), "V0 I1 V1");
    EXPECT_EQ(report.removed, (TRControlPointArray{last, before}));
    // The remaining vertices lose delete in this edit, yet they are not listed as changed. A
    // caller cannot learn of that from the report and has to read it from the handles.
    EXPECT_TRUE(report.changed.empty());
    // Down to the minimum: no vertex may be deleted any more.
    EXPECT_FALSE(handles[0]->enableDelete());
    EXPECT_FALSE(handles[2]->enableDelete());
}

TEST(TRMapPolylineEditing, DeleteRequestsThatWouldLeaveTooFewPointsMoveInstead) {
    struct Case {
        const char* name;
        std::vector<TRLocationCoordinate> ring;
    } cases[] = {
        {"3-point polygon", {{10, 0}, {11, 1}, {10, 2}}},
        // Four points whose ends coincide are a triangle: deleting would
        // leave a ring of three points two of which are the same.
        {"4-point ring with coinciding ends", {{10, 0}, {11, 1}, {10, 2}, {10, 0}}},
    };
    for (const Case& c : cases) {
        auto ring = shapeOf<TRMapPolygon>(c.ring, TRCoordinateListGeometryPolygon);
        TRControlPointArray handles = ring->initialControlPointsForReadOnly(false);
        // This is V1, a middle vertex, so the outcome depends on the point count and not on the
        // joining of the ends.
        std::shared_ptr<TRMapControlPoint> vertex = handles[2];
        vertex->setIsDeleting(true);
        Report report;
        // The call succeeds and reports once, because the request is carried out as a move to
        // where the handle already stands. A true result therefore does not prove that a point was
        // removed.
        EXPECT_TRUE(ring->editWithControlPointAtZoomScaleInArrayCompletion(vertex, 1.0, handles,
                                                                           report.completion()))
            << c.name;
        EXPECT_EQ(ring->pointCount(), c.ring.size()) << c.name;
        EXPECT_EQ(pointAt(*ring, 1), c.ring[1]) << c.name;
        EXPECT_EQ(report.calls, 1) << c.name;
        EXPECT_TRUE(report.removed.empty()) << c.name;
        // The array keeps n vertices and n - 1 insert handles: five for three points, seven for
        // four.
        EXPECT_EQ(handles.size(), 2 * c.ring.size() - 1) << c.name;
    }
}

TEST(TRMapPolylineEditing, MovingAnEndOfARingWhoseEndsCoincideMovesTheOtherEnd) {
    // The ends differ by 5e-9 degrees, which is within the tolerance for coinciding, so they must
    // act as one point without being equal.
    std::vector<TRLocationCoordinate> ring = {{10, 0}, {11, 1}, {10, 2}, {9, 1}, {10 + 5e-9, 0}};
    auto polygon = shapeOf<TRMapPolygon>(ring, TRCoordinateListGeometryPolygon);
    TRControlPointArray handles = polygon->initialControlPointsForReadOnly(false);
    ASSERT_EQ(layout(handles), "V0 I1 V1 I2 V2 I3 V3 I4 V4");
    std::shared_ptr<TRMapControlPoint> first = handles[0], last = handles[8];
    moveHandle(*first, {10.2, -0.3});
    Report report;
    ASSERT_TRUE(polygon->editWithControlPointAtZoomScaleInArrayCompletion(first, 1.0, handles,
                                                                          report.completion()));
    // Two points of the list change, but the editor must hear of it as a single edit.
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(pointAt(*polygon, 0), (TRLocationCoordinate{10.2, -0.3}));
    // Both ends get exactly the same place; the tiny gap they had before is not carried along.
    EXPECT_EQ(pointAt(*polygon, 4), (TRLocationCoordinate{10.2, -0.3}));
    EXPECT_EQ(last->recordCoordinate().latlng, (TRLocationCoordinate{10.2, -0.3}));
    // Both edits' insert handles: after the first vertex, before the last.
    EXPECT_TRUE(report.changedHas(handles[1]));
    EXPECT_TRUE(report.changedHas(handles[7]));
    // The user dragged the first handle, so the other end has to be reported or the editor would
    // not know that it moved.
    EXPECT_TRUE(report.changedHas(last));
    // The rect covers both ends' neighbourhoods.
    for (TRLocationCoordinate c : {TRLocationCoordinate{11, 1}, TRLocationCoordinate{9, 1}})
        EXPECT_TRUE(TRMapRectContainsPoint(report.rect, TRMapPointForCoordinate(c)));
}

TEST(TRMapPolylineEditing, DeletingAnEndOfARingWhoseEndsCoincideKeepsItClosed) {
    std::vector<TRLocationCoordinate> ring = {{10, 0}, {11, 1}, {10, 2}, {9, 1}, {10, 0}};
    auto polygon = shapeOf<TRMapPolygon>(ring, TRCoordinateListGeometryPolygon);
    TRControlPointArray handles = polygon->initialControlPointsForReadOnly(false);
    // Taking away the first point alone would open the ring. The last point has to move onto the
    // new first one, giving (11, 1), (10, 2), (9, 1), (11, 1).
    handles[0]->setIsDeleting(true);
    Report report;
    ASSERT_TRUE(polygon->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1.0, handles,
                                                                          report.completion()));
    EXPECT_EQ(report.calls, 1);
    ASSERT_EQ(polygon->pointCount(), 4u);
    EXPECT_EQ(pointAt(*polygon, 0), (TRLocationCoordinate{11, 1}));
    EXPECT_EQ(pointAt(*polygon, 3), (TRLocationCoordinate{11, 1}));
    EXPECT_EQ(layout(handles), "V0 I1 V1 I2 V2 I3 V3");
}

// A handle without operations is not an error, so the answer is true, but nothing is edited and
// the completion stays silent. Callers must not wait for a report here. The handle itself was
// moved to latitude 12, while the line keeps 10.
TEST(TRMapPolylineEditing, AFixedHandleAnswersYesWithoutTheCompletion) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2}));
    TRControlPointArray handles = line->initialControlPointsForReadOnly(true);
    moveHandle(*handles[1], {12, 1});
    Report report;
    EXPECT_TRUE(line->editWithControlPointAtZoomScaleInArrayCompletion(handles[1], 1.0, handles,
                                                                       report.completion()));
    EXPECT_EQ(report.calls, 0);
    EXPECT_EQ(pointAt(*line, 1), (TRLocationCoordinate{10, 1}));
}

// Unlike a fixed handle, a refused edit answers false and still calls the completion once, with
// empty arrays and a null rect. One line serves all four cases, since a refusal must leave it as
// it was.
TEST(TRMapPolylineEditing, RefusedEditsChangeNothing) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2}));
    auto other = shapeOf<TRMapPolyline>(along({0, 1, 2}));
    TRControlPointArray handles = line->initialControlPointsForReadOnly(false);
    TRControlPointArray foreign = other->initialControlPointsForReadOnly(false);
    struct Case {
        const char* name;
        std::shared_ptr<TRMapControlPoint> handle;
    };
    // Makes a handle that matches the original in place, index and target but is another object.
    // This separates belonging to the line from being in the array.
    auto copyOf = [&](const TRMapControlPoint& h) {
        auto copy = std::make_shared<TRMapControlPoint>(h.recordCoordinate4D(), h.index(), true,
                                                        h.operation(), h.dimension());
        copy->setTargetItem(line);
        return copy;
    };
    auto outside = copyOf(*handles[2]);
    auto badPlace = copyOf(*handles[2]);
    // Putting this copy in the array leaves its place as the reason for refusal: latitude 200 is
    // beyond the 90 degree limit.
    handles.push_back(badPlace);
    moveHandle(*badPlace, {200, 0});
    for (const Case& c :
         {Case{"another line's handle", foreign[2]}, Case{"not in the array", outside},
          Case{"invalid place", badPlace}, Case{"no handle", nullptr}}) {
        Report report;
        EXPECT_FALSE(line->editWithControlPointAtZoomScaleInArrayCompletion(c.handle, 1.0, handles,
                                                                            report.completion()))
            << c.name;
        EXPECT_EQ(report.calls, 1) << c.name;
        EXPECT_TRUE(TRMapRectIsNull(report.rect)) << c.name;
        EXPECT_TRUE(report.added.empty() && report.changed.empty() && report.removed.empty());
    }
    EXPECT_EQ(line->pointCount(), 3u);
    EXPECT_EQ(pointAt(*line, 2), (TRLocationCoordinate{10, 2}));
}

// The line itself changes and the report is complete, but the const array keeps its five handles
// and no longer matches the four points. Such a caller has to apply the report or ask for new
// handles, as the second half does.
TEST(TRMapPolylineEditing, AnArrayTheCallerCannotChangeIsEditedAsACopy) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2}));
    const TRControlPointArray handles = line->initialControlPointsForReadOnly(false);
    Report report;
    ASSERT_TRUE(line->editWithControlPointAtZoomScaleInArrayCompletion(handles[1], 1.0, handles,
                                                                       report.completion()));
    EXPECT_EQ(line->pointCount(), 4u);
    EXPECT_EQ(handles.size(), 5u);
    EXPECT_EQ(report.added.size(), 2u);

    // Through the editing role the editor's array changes in place.
    TRControlPointArray mutableHandles = line->initialControlPointsForReadOnly(false);
    TRControlEditableItem& editable = *line;
    // The completion may be null. The line already had four points, so this insert makes five
    // vertices.
    ASSERT_TRUE(editable.editWithControlPointAtZoomScaleInArrayCompletion(mutableHandles[1], 1.0,
                                                                          mutableHandles, nullptr));
    EXPECT_EQ(layout(mutableHandles), "V0 I1 V1 I2 V2 I3 V3 I4 V4");
}

TEST(TRMapPolylineEditing, MovesKeepTheInsertHandlesHalfway) {
    auto line = shapeOf<TRMapPolyline>(along({0, 1, 2}));
    TRControlPointArray handles = line->initialControlPointsForReadOnly(false);
    moveHandle(*handles[2], {11, 1});
    Report report;
    ASSERT_TRUE(line->editWithControlPointAtZoomScaleInArrayCompletion(handles[2], 1.0, handles,
                                                                       report.completion()));
    EXPECT_EQ(pointAt(*line, 1), (TRLocationCoordinate{11, 1}));
    // A plain move lists the two insert handles beside the vertex, the one before it first. The
    // dragged vertex is not listed, unlike a converted insert handle.
    EXPECT_EQ(report.changed, (TRControlPointArray{handles[1], handles[3]}));
    EXPECT_NEAR(handles[1]->recordCoordinate().latlng.longitude, 0.5, 1e-9);
    // Halfway between latitudes 10 and 11 is about 10.5; the loose bound asks only that the handle
    // followed the vertex.
    EXPECT_GT(handles[1]->recordCoordinate().latlng.latitude, 10.4);
    // The region follows the vertex.
    EXPECT_GE(line->recordBoundingRegion().northeast.latitude, 11);
}

TEST(TRMapPolylineEditing, SpeedAndTimeRangeOfAVertex) {
    // 100 s apart; point 1 at T = 1100.
    auto line = shapeOf<TRMapPolyline>(along({0, 0.01, 0.02}));
    TRControlPointArray handles = line->initialControlPointsForReadOnly(false);
    // A vertex's time must stay between those of its neighbours, so the middle one may range from
    // 1000 to 1200. An end has a neighbour on one side only, and there the range is opened by a
    // fixed span instead.
    EXPECT_EQ(line->validTimeRangeForControlPoint(handles[0].get()),
              (std::pair<double, double>{1100 - 1576800000.0, 1100}));
    EXPECT_EQ(line->validTimeRangeForControlPoint(handles[2].get()),
              (std::pair<double, double>{1000, 1200}));
    EXPECT_EQ(line->validTimeRangeForControlPoint(handles[4].get()),
              (std::pair<double, double>{1100, 1100 + 1576800000.0}));
    double meters = TRMetersBetweenCoordinatesOnEllipsoid({10, 0}, {10, 0.01});
    // An end vertex has a single segment to measure, so its speed is that segment's length over
    // 100 s. Shape and handle must give the same answer.
    EXPECT_NEAR(line->speedOfControlPoint(handles[0].get()), meters / 100, 1e-6);
    EXPECT_NEAR(handles[4]->speedInMps(), meters / 100, 1e-6);

    // Without times there is neither.
    auto plain = std::make_shared<TRMapPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            along({0, 1}).data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    TRControlPointArray plainHandles = plain->initialControlPointsForReadOnly(false);
    // The -1 means that no speed is known. It differs from 0, which is a real result for points on
    // one place.
    EXPECT_EQ(plain->speedOfControlPoint(plainHandles[0].get()), -1);
    EXPECT_EQ(plain->validTimeRangeForControlPoint(plainHandles[0].get()),
              (std::pair<double, double>{0, 0}));
}

TEST(TRMapPolylineEditing, FastAddTimesFollowTheSpeedAtTheBaseVertex) {
    // Points 0 and 1 on one place 100 s apart: speed 0 at vertex 1.
    std::vector<TRLocationCoordinate> points = {{10, 0}, {10, 0}};
    auto still = shapeOf<TRMapPolyline>(points);
    TRControlPointArray handles = still->initialControlPointsForReadOnly(false);
    std::shared_ptr<TRMapControlPoint> base = handles[2];
    // At speed 0 a travel time cannot be worked out from the distance, so the new point is placed
    // 2 s after the base instead, at 1102.
    ASSERT_EQ(still->speedOfControlPoint(base.get()), 0);
    auto added = still->makeFastAddPointAtCoordinate2DAfterPoint({{10, 0.01}, 0}, base);
    ASSERT_TRUE(added);
    EXPECT_DOUBLE_EQ(added->timestamp(), 1100 + 2);
    // The index is that of the base vertex plus one. The result is still an insert handle: the
    // shape has no third point until an edit is made with it.
    EXPECT_EQ(added->index(), 2u);
    EXPECT_FALSE(added->isDataPointOfTarget());
    EXPECT_EQ(added->operation(), TRControlPointOperationInsert);
    // The altitude is the 50 that the existing points have.
    EXPECT_EQ(added->recordCoordinate().altitude, 50);

    // At a speed, the time of the distance at that speed.
    auto moving = shapeOf<TRMapPolyline>(along({0, 0.01}));
    TRControlPointArray movingHandles = moving->initialControlPointsForReadOnly(false);
    // The speed comes from the segment before the base. The next stretch is equally long, so the
    // expected time is about 100 s later, near 1200.
    double speed = moving->speedOfControlPoint(movingHandles[2].get());
    auto next = moving->makeFastAddPointAtCoordinate2DAfterPoint({{10, 0.02}, 0}, movingHandles[2]);
    double meters = TRMetersBetweenCoordinatesOnEllipsoid({10, 0.01}, {10, 0.02});
    EXPECT_NEAR(next->timestamp(), 1100 + meters / speed, 1e-6);

    // The editor puts it after the base handle and edits with it.
    movingHandles.push_back(next);
    // Appending is the right position here because the base, V1, is the last handle; the array
    // must be in order before the edit.
    Report report;
    ASSERT_TRUE(moving->editWithControlPointAtZoomScaleInArrayCompletion(next, 1.0, movingHandles,
                                                                         report.completion()));
    EXPECT_EQ(moving->pointCount(), 3u);
    // The handle became V2 and a new I2 went in before it. As V2 is the end of the line, nothing
    // follows it.
    EXPECT_EQ(layout(movingHandles), "V0 I1 V1 I2 V2");
    // The computed time must survive the edit, since there is no later neighbour to take a
    // midpoint with.
    EXPECT_NEAR(moving->coordinateList()->timestampsAtIndex(2), 1100 + meters / speed, 1e-6);

    // Without a base vertex, or with one that belongs to another shape, no handle is made.
    EXPECT_FALSE(moving->makeFastAddPointAtCoordinate2DAfterPoint({{10, 0.03}, 0}, nullptr));
    auto foreign = shapeOf<TRMapPolyline>(along({0, 1}));
    EXPECT_FALSE(foreign->makeFastAddPointAtCoordinate2DAfterPoint({{10, 0.03}, 0}, base));
}

// ---- Polygons with holes: every ring on its own

namespace {

// A square of 0..4 degrees with a square hole of 1..2 degrees, both rings
// closed by repeating their first point (points 0-4 outer, 5-9 hole).
std::shared_ptr<TRMapPolygon> squareWithSquareHole() {
    std::vector<TRLocationCoordinate> outer = {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}};
    std::vector<TRLocationCoordinate> hole = {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}};
    auto list = timedList(outer, TRCoordinateListGeometryPolygon);
    // The hole's times start at 2000, after the outer ring's last time of 1400, so times still
    // rise across the joined list.
    TRCoordinateList second(*timedList(hole, TRCoordinateListGeometryPolygon, 2000));
    list->addCoordinateListAsSegment(&second);
    return std::make_shared<TRMapPolygon>(list);
}

std::vector<std::vector<TRLocationCoordinate>> ringsOf(const TRCoordinateList& list) {
    std::vector<std::vector<TRLocationCoordinate>> rings;
    // A list reporting fewer than two segments is read as one part. The next segment's start
    // serves as the exclusive end of a part.
    uint32_t parts = list.segmentCount() >= 2 ? list.segmentCount() : 1;
    for (uint32_t part = 0; part < parts; ++part) {
        rings.emplace_back();
        for (uint32_t k = list.segmentStartIndexOf(part); k < list.nextSegmentStartIndexOf(part);
             ++k)
            rings.back().push_back(list.recordCoordinateAtIndex(k));
    }
    return rings;
}

size_t distinctPoints(std::vector<TRLocationCoordinate> ring) {
    // Equal points must be neighbours before std::unique can drop them, hence the sort, which
    // works on the function's own copy. A closed triangle of four points gives 3.
    std::sort(ring.begin(), ring.end(), [](const auto& a, const auto& b) {
        return std::pair(a.latitude, a.longitude) < std::pair(b.latitude, b.longitude);
    });
    return size_t(std::unique(ring.begin(), ring.end()) - ring.begin());
}

// Every ring ends where it starts, and the handles still name the points
// they stand on, in order.
void expectClosedRingsAndMatchingHandles(const TRMapPolygon& polygon,
                                         const TRControlPointArray& handles) {
    for (const auto& ring : ringsOf(*polygon.coordinateList())) {
        // A ring of one point would trivially equal itself at both ends, and front and back need a
        // ring that is not empty.
        ASSERT_GE(ring.size(), 2u);
        EXPECT_EQ(ring.front(), ring.back());
    }
    // Counts vertices through the whole polygon without restarting at the hole, because handle
    // indexes name points of the joined list.
    uint32_t next = 0;
    for (const auto& handle : handles) {
        if (!handle->isDataPointOfTarget())
            continue;
        EXPECT_EQ(handle->index(), next);
        EXPECT_EQ(handle->recordCoordinate().latlng, pointAt(polygon, next)) << next;
        ++next;
    }
    // Catches vertices missing at the end of the array, which the loop alone would not notice.
    EXPECT_EQ(next, polygon.pointCount());
}

// Asks to delete the vertex of a point; whether a point went.
bool deletePoint(TRMapPolygon& polygon, TRControlPointArray& handles, uint32_t index) {
    uint64_t before = polygon.pointCount();
    for (const auto& handle : handles) {
        if (handle->isDataPointOfTarget() && handle->index() == index) {
            handle->setIsDeleting(true);
            Report report;
            EXPECT_TRUE(polygon.editWithControlPointAtZoomScaleInArrayCompletion(
                handle, 1.0, handles, report.completion()));
            EXPECT_EQ(report.calls, 1);
            handle->setIsDeleting(false);
            // The point count decides, because the edit also answers true when a delete is turned
            // into a move.
            return polygon.pointCount() < before;
        }
    }
    // A missing vertex is a mistake in the test's indexes and must not pass for a refused delete,
    // which also gives false.
    ADD_FAILURE() << "no vertex " << index;
    return false;
}

} // namespace

TEST(TRMapPolylineEditing, DeletesKeepEachRingOfAPolygonWithAHoleClosed) {
    struct Case {
        const char* name;
        std::vector<uint32_t> deletes; // point indexes, one after another
        std::vector<size_t> ringSizes; // afterwards
    } cases[] = {
        {"the hole's first vertex", {5}, {5, 4}},
        {"the hole's last vertex", {9}, {5, 4}},
        {"the outer ring's last vertex before the hole", {4}, {4, 5}},
        {"the outer ring's first vertex", {0}, {4, 5}},
        {"a middle vertex of each ring", {2, 6}, {4, 4}},
        {"the outer ring's last, the hole's first, then both at their minimum",
         {4, 4, 0, 6},
         {4, 4}},
        {"the hole's first vertex twice", {5, 5}, {5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto polygon = squareWithSquareHole();
        TRControlPointArray handles = polygon->initialControlPointsForReadOnly(false);
        // Indexes refer to the polygon as the earlier deletes left it. In 4, 4, 0, 6 the first
        // delete shortens the outer ring, so the second 4 is the hole's first point. Both rings
        // then have four points, and 0 and 6 are refused. Refusals are expected here, so the sizes
        // are checked rather than the result.
        for (uint32_t index : c.deletes) {
            SCOPED_TRACE(index);
            deletePoint(*polygon, handles, index);
            expectClosedRingsAndMatchingHandles(*polygon, handles);
        }
        std::vector<size_t> sizes;
        for (const auto& ring : ringsOf(*polygon->coordinateList()))
            sizes.push_back(ring.size());
        EXPECT_EQ(sizes, c.ringSizes);
    }
}

// Down to a triangle the hole keeps its three corners, whichever of them is
// asked to go and however many points the outer ring has.
TEST(TRMapPolylineEditing, ATriangleHoleKeepsItsThreeCorners) {
    auto polygon = squareWithSquareHole();
    TRControlPointArray handles = polygon->initialControlPointsForReadOnly(false);
    // Point 7 is the hole's corner (2, 2). The hole then holds points 5 to 8, three corners and
    // the closing point.
    ASSERT_TRUE(deletePoint(*polygon, handles, 7));
    ASSERT_EQ(ringsOf(*polygon->coordinateList())[1].size(), 4u);
    for (uint32_t index : {5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(deletePoint(*polygon, handles, index));
        expectClosedRingsAndMatchingHandles(*polygon, handles);
        std::vector<TRLocationCoordinate> hole = ringsOf(*polygon->coordinateList())[1];
        EXPECT_EQ(hole.size(), 4u);
        // The size alone could mislead: a ring may keep four points while two corners fall
        // together, so the distinct ones are counted too.
        EXPECT_EQ(distinctPoints(hole), 3u);
    }
    // The outer ring still gives up a corner of its own.
    EXPECT_TRUE(deletePoint(*polygon, handles, 1));
    expectClosedRingsAndMatchingHandles(*polygon, handles);

    // A hole of three points without its closing point is a triangle too.
    auto list =
        timedList({{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}}, TRCoordinateListGeometryPolygon);
    // The outer ring has five points, so a limit taken over the whole polygon would allow a
    // delete. The hole's own three points must decide. Closedness is not checked, as this ring
    // does not repeat its first point.
    TRCoordinateList triangle(
        *timedList({{1, 1}, {2, 1}, {2, 2}}, TRCoordinateListGeometryPolygon, 2000));
    list->addCoordinateListAsSegment(&triangle);
    auto open = std::make_shared<TRMapPolygon>(list);
    TRControlPointArray openHandles = open->initialControlPointsForReadOnly(false);
    for (uint32_t index : {5u, 6u, 7u})
        EXPECT_FALSE(deletePoint(*open, openHandles, index)) << index;
    EXPECT_EQ(open->pointCount(), 8u);
}

// What the store keeps is the blob of the edited list: read back, each ring
// is still closed.
TEST(TRMapPolylineEditing, TheBlobOfAnEditedPolygonWithAHoleReadsBackClosed) {
    auto polygon = squareWithSquareHole();
    TRControlPointArray handles = polygon->initialControlPointsForReadOnly(false);
    // Point 5 goes first, while the hole still starts there; deleting 3 beforehand would have
    // moved the hole to start at 4.
    for (uint32_t index : {5u, 3u})
        ASSERT_TRUE(deletePoint(*polygon, handles, index));
    std::optional<platform::Bytes> blob = polygon->encodedCoordinatesData();
    ASSERT_TRUE(blob);
    // The line geometry passed here is a fallback for a blob that has none. Getting a polygon back
    // shows that the type was stored with the points.
    auto stored = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        *blob, TRCoordinateTypeReal, TRCoordinateListGeometryLine);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->geometryType(), TRCoordinateListGeometryPolygon);
    auto rings = ringsOf(*stored);
    ASSERT_EQ(rings.size(), 2u);
    for (const auto& ring : rings) {
        EXPECT_EQ(ring.size(), 4u);
        EXPECT_EQ(ring.front(), ring.back());
    }
    // The hole's old first corner (1, 1) was deleted, so the ring now starts and ends at (2, 1).
    EXPECT_EQ(rings[1].front(), (TRLocationCoordinate{2, 1}));
}
