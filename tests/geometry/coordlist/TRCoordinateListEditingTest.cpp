/*
 * Checks the operations that change a coordinate list: adding, replacing, inserting, removing,
 * reversing, offsetting, dividing and dropping dimensions. A list keeps parallel arrays for
 * coordinates, altitudes and time stamps, as its mask says, plus optional part starts, and each
 * edit has to keep these in step. The first point or list added fixes the coordinate type, and
 * later ones are converted to it. Most refused edits return false or an empty result and leave the
 * list unchanged. Many tests use lineOf(), whose values follow from the index, so moved points are
 * easy to recognise.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/CoordinateListTestSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRProjectedCoordinates.h"

using tervio::test::ErrorLogCapture;
using tervio::test::make4DList;
using tervio::test::partsOf;

namespace {

constexpr TRCoordinateType Real = TRCoordinateTypeReal;
constexpr TRCoordinateType GCJ = TRCoordinateTypeGCJ02;
// Lies in mainland China, where WGS84 and GCJ02 differ. At a place without that shift, a
// conversion that was left out would go unnoticed.
const TRLocationCoordinate beijing{39.9, 116.4};

// A 4D line of n points along the equator, times 100 + i, altitudes i.
std::shared_ptr<TRCoordinateList> lineOf(uint32_t n,
                                         uint8_t geometry = TRCoordinateListGeometryLine) {
    std::vector<TRLocationCoordinate> points;
    std::vector<float> altitudes;
    std::vector<double> times;
    for (uint32_t i = 0; i < n; ++i) {
        points.push_back({0, double(i)});
        altitudes.push_back(float(i));
        times.push_back(100.0 + i);
    }
    return make4DList(points, altitudes, times, geometry);
}

// In a list from lineOf() the longitude is the original index of the point, so the result shows
// which points are left and in what order.
std::vector<double> longitudesOf(const TRCoordinateList& list) {
    std::vector<double> out;
    for (uint32_t i = 0; i < list.count(); ++i)
        out.push_back(list.recordCoordinateAtIndex(i).longitude);
    return out;
}

} // namespace

TEST(TRCoordinateListEditing, NewListsAndCopies) {
    TRCoordinateList empty;
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.dimension(), 0);
    EXPECT_EQ(empty.recordCoordinateType(), TRCoordinateTypeInvalid);
    EXPECT_EQ(empty.recordCoordinates(), nullptr);

    // The mask decides which arrays exist: 3D has coordinates and altitudes but no time stamps.
    // Reserving room adds no points and fixes no coordinate type.
    TRCoordinateList sized(10, TRCoordinateListDimension3D, TRCoordinateListGeometryPolygon);
    EXPECT_EQ(sized.capacity(), 10u);
    EXPECT_NE(sized.recordCoordinates(), nullptr);
    EXPECT_NE(sized.altitudes(), nullptr);
    EXPECT_EQ(sized.timestamps(), nullptr);
    EXPECT_EQ(sized.recordCoordinateType(), TRCoordinateTypeInvalid);

    auto ring = TRCoordinateList::init2DListWithCoordinateRegionCoordinateTypeGeometryType(
        TRCoordinateRegionMake(10, 20, 30, 40), GCJ, TRCoordinateListGeometryPolygon);
    ASSERT_TRUE(ring);
    // The region runs from latitude 10 to 30 and longitude 20 to 40. The ring begins at the
    // north-west corner (30, 20), has the middle of the south edge (10, 30) at index 2, and
    // repeats its first point as the seventh to close.
    ASSERT_EQ(ring->count(), 7u);
    EXPECT_EQ(ring->recordCoordinateType(), GCJ);
    EXPECT_EQ(ring->recordCoordinateAtIndex(0), (TRLocationCoordinate{30, 20}));
    EXPECT_EQ(ring->recordCoordinateAtIndex(2), (TRLocationCoordinate{10, 30}));
    EXPECT_EQ(ring->recordCoordinateAtIndex(6), ring->recordCoordinateAtIndex(0));
    // A region with NaN or the invalid region gives null, not a list of unusable points.
    EXPECT_FALSE(TRCoordinateList::init2DListWithCoordinateRegionCoordinateTypeGeometryType(
        TRCoordinateRegionMake(std::nan(""), 20, 30, 40), Real, 3));
    EXPECT_FALSE(TRCoordinateList::init2DListWithCoordinateRegionCoordinateTypeGeometryType(
        TRCoordinateRegionInvalid, Real, 3));

    auto track = lineOf(4);
    // Projects the points before copying, so that the copy is taken from a list that has already
    // been used and not just built.
    track->mapPointsForProjection(TRMapProjectionIDWebMercator);
    TRCoordinateList copy(*track);
    EXPECT_EQ(copy.encodedData(), track->encodedData());
    EXPECT_EQ(copy.recordCoordinateType(), Real);

    TRLocationCoordinate points[] = {beijing, {31.2, 121.5}};
    float altitudes[] = {50, 4};
    double times[] = {1, 2};
    TRCoordinateList wgs(points, Real, TRCoordinateListGeometryLine, 2);
    // The constructor overload picks the mask here: altitudes make the list 3D, altitudes with
    // times make it 4D.
    TRCoordinateList lifted(points, Real, altitudes, TRCoordinateListGeometryLine, 2);
    TRCoordinateList timed(points, Real, altitudes, times, TRCoordinateListGeometryLine, 2);
    EXPECT_EQ(wgs.dimension(), TRCoordinateListDimension2D);
    EXPECT_EQ(lifted.dimension(), TRCoordinateListDimension3D);
    EXPECT_EQ(lifted.altitudeAtIndex(1), 4);
    EXPECT_EQ(timed.dimension(), TRCoordinateListDimension4D);
    EXPECT_EQ(timed.lastTimestamp(), 2);
    // Copying with another type converts the numbers instead of only relabelling them.
    TRCoordinateList gcj(wgs, GCJ);
    EXPECT_EQ(gcj.recordCoordinateType(), GCJ);
    EXPECT_EQ(gcj.recordCoordinateAtIndex(0), TRCoordinateWGS84ToGCJ02(beijing));
}

TEST(TRCoordinateListEditing, CapacityGrowsInSteps) {
    TRCoordinateList list(0, TRCoordinateListDimension2D, TRCoordinateListGeometryLine);
    EXPECT_EQ(list.capacity(), 0u);
    ASSERT_TRUE(list.addCoordinateOfType({1, 1}, Real));
    EXPECT_EQ(list.capacity(), 512u);
    // Adds 510 points to the first one. The array grows when a new point would fill it, not when
    // it is already full: 511 points still fit in 512, and the 512th brings 1024.
    for (int i = 1; i < 511; ++i)
        list.addCoordinateOfType({1, 1}, Real);
    EXPECT_EQ(list.count(), 511u);
    EXPECT_EQ(list.capacity(), 512u);
    list.addCoordinateOfType({1, 1}, Real); // the 512th point
    EXPECT_EQ(list.capacity(), 1024u);

    // A list of mask 0 only counts its points.
    TRCoordinateList counter;
    EXPECT_TRUE(counter.addCoordinateOfType({1, 1}, Real));
    EXPECT_TRUE(counter.addCoordinateOfType({2, 2}, Real));
    EXPECT_EQ(counter.count(), 2u);
    EXPECT_EQ(counter.recordCoordinates(), nullptr);
    // Nor can it take the points of another list of its mask.
    ErrorLogCapture log;
    TRCoordinateList other;
    other.addCoordinateOfType({3, 3}, Real);
    EXPECT_FALSE(counter.addCoordinateList(&other));
    EXPECT_EQ(counter.count(), 2u);
    EXPECT_TRUE(log.contains("Can not inti coordinateList array."));

    // Adding a list grows by the larger of its count and 512.
    auto big = lineOf(700);
    TRCoordinateList sum(0, TRCoordinateListDimension4D, 2);
    ASSERT_TRUE(sum.addCoordinateList(big.get()));
    // From 0 the list grows by 700, because 700 is more than 512. Unlike adding single points,
    // adding a list may fill the arrays to the last place, as the 1400 points in 1400 places below
    // show.
    EXPECT_EQ(sum.capacity(), 700u);
    ASSERT_TRUE(sum.addCoordinateList(big.get()));
    EXPECT_EQ(sum.capacity(), 1400u);
    EXPECT_EQ(sum.count(), 1400u);

    // Capacity never shrinks except to 0, which empties the list.
    sum.setCapacity(10);
    EXPECT_EQ(sum.capacity(), 1400u);
    sum.setCapacity(0);
    EXPECT_EQ(sum.count(), 0u);
    EXPECT_EQ(sum.recordCoordinates(), nullptr);
}

TEST(TRCoordinateListEditing, CoordinateTypeIsFixedByTheFirstPoint) {
    TRCoordinateList list(0, TRCoordinateListDimension2D, 2);
    ASSERT_TRUE(list.addCoordinate2D({beijing, Real}));
    EXPECT_EQ(list.recordCoordinateType(), Real);
    TRLocationCoordinate gcj = TRCoordinateWGS84ToGCJ02({39.95, 116.3});
    ASSERT_TRUE(list.addCoordinate2D({gcj, GCJ}));
    // The expected value goes through the same inverse function, so the exact comparison doesn't
    // depend on the round trip giving back precisely 39.95 and 116.3.
    EXPECT_EQ(list.recordCoordinateAtIndex(1), TRCoordinateGCJ02ToWGS84(gcj));
    // An invalid coordinate is kept as it is, not converted.
    ASSERT_TRUE(list.addCoordinate2D({{-180, -180}, GCJ}));
    EXPECT_EQ(list.recordCoordinateAtIndex(2), TRLocationCoordinateInvalid);

    // Adding a list of another type converts; an untyped list takes its type.
    TRCoordinateList gcjList(0, TRCoordinateListDimension2D, 2);
    gcjList.addCoordinate2D({gcj, GCJ});
    TRCoordinateList untyped(0, TRCoordinateListDimension2D, 2);
    // The point is taken over without conversion, so the stored number equals gcj exactly.
    ASSERT_TRUE(untyped.addCoordinateList(&gcjList));
    EXPECT_EQ(untyped.recordCoordinateType(), GCJ);
    EXPECT_EQ(untyped.recordCoordinateAtIndex(0), gcj);
    ASSERT_TRUE(list.addCoordinateList(&gcjList));
    EXPECT_EQ(list.recordCoordinateAtIndex(3), TRCoordinateGCJ02ToWGS84(gcj));

    // Recording a type keeps the numbers; updating converts them.
    list.setRecordCoordinateType(GCJ);
    EXPECT_EQ(list.recordCoordinateAtIndex(0), beijing);
    // The numbers are still WGS84 under a GCJ02 label. The label must be set back first, or the
    // update would start from the wrong type.
    list.setRecordCoordinateType(Real);
    list.updateAllCoordinatesToNewRecordCoordinateType(GCJ);
    EXPECT_EQ(list.recordCoordinateType(), GCJ);
    EXPECT_EQ(list.recordCoordinateAtIndex(0), TRCoordinateWGS84ToGCJ02(beijing));
    ErrorLogCapture log;
    // Conversion to the invalid type is refused before the recorded type changes, so the points
    // keep a type that matches their numbers.
    list.updateAllCoordinatesToNewRecordCoordinateType(TRCoordinateTypeInvalid);
    EXPECT_EQ(list.recordCoordinateType(), GCJ);
    EXPECT_TRUE(log.contains("Can not convert coordinate list to invalid type"));
}

TEST(TRCoordinateListEditing, AddingListsAndParts) {
    ErrorLogCapture log;
    TRCoordinateList flat(0, TRCoordinateListDimension2D, 2);
    auto track = lineOf(3);
    // Masks must be equal: the track's altitudes and times (7) have no arrays to go to in a flat
    // list (1).
    EXPECT_FALSE(flat.addCoordinateList(track.get()));
    EXPECT_EQ(flat.count(), 0u);
    EXPECT_TRUE(
        log.contains("Add CoordinateList with dimension of 7 to dimension of 1, must be same."));
    // A null list counts as nothing to add, which is a success.
    EXPECT_TRUE(flat.addCoordinateList(nullptr));

    TRCoordinateList parts(0, TRCoordinateListDimension4D, TRCoordinateListGeometryLine);
    // Even the first list added as a part gets an explicit start, 0. Each later start is the point
    // count before the addition: 3, then 3 + 2 = 5.
    ASSERT_TRUE(parts.addCoordinateListAsSegment(track.get()));
    EXPECT_EQ(partsOf(parts), (std::vector<uint32_t>{0}));
    ASSERT_TRUE(parts.addCoordinateListAsSegment(lineOf(2).get()));
    EXPECT_EQ(partsOf(parts), (std::vector<uint32_t>{0, 3}));
    ASSERT_TRUE(parts.addCoordinateListAsSegment(lineOf(4).get()));
    EXPECT_EQ(partsOf(parts), (std::vector<uint32_t>{0, 3, 5}));
    // flat has another mask, but it is empty, so the mismatch that was refused above does not
    // matter here.
    EXPECT_TRUE(parts.addCoordinateListAsSegment(&flat)); // empty: nothing changes
    EXPECT_EQ(parts.count(), 9u);
    EXPECT_EQ(parts.timestampsAtIndex(4), 101.0);

    // A list without parts that gets a part becomes two parts.
    auto plain = lineOf(3);
    ASSERT_TRUE(plain->addCoordinateListAsSegment(lineOf(2).get()));
    EXPECT_EQ(partsOf(*plain), (std::vector<uint32_t>{0, 3}));

    // A list added to itself doubles.
    auto self = lineOf(600);
    // The list is both source and target. Growing may move its arrays, so source pointers taken
    // before that would be stale when the points are copied.
    ASSERT_TRUE(self->addCoordinateList(self.get()));
    ASSERT_EQ(self->count(), 1200u);
    EXPECT_EQ(self->recordCoordinateAtIndex(1199), self->recordCoordinateAtIndex(599));
    EXPECT_EQ(self->timestampsAtIndex(600), 100.0);

    // Part queries.
    EXPECT_EQ(parts.segmentStartIndexOf(1), 3u);
    EXPECT_EQ(parts.segmentStartIndexOf(7), 0u);
    EXPECT_EQ(parts.nextSegmentStartIndexOf(1), 5u);
    EXPECT_EQ(parts.nextSegmentStartIndexOf(2), 9u);
    // Adding 1 to UINT32_MAX wraps to 0, which would give the start of part 0 in place of the end
    // of the list.
    EXPECT_EQ(parts.nextSegmentStartIndexOf(UINT32_MAX), 9u);
    EXPECT_EQ(parts.segmentStartIndexOf(UINT32_MAX), 0u);
    EXPECT_EQ(parts.segmentOfPointAt(0), 0u);
    EXPECT_EQ(parts.segmentOfPointAt(4), 1u);
    EXPECT_EQ(parts.segmentOfPointAt(8), 2u);
    EXPECT_TRUE(parts.hasMoreThanOneSegments());
    // A list without parts answers as one part that covers all its points.
    EXPECT_EQ(track->segmentOfPointAt(2), 0u);
    EXPECT_EQ(track->nextSegmentStartIndexOf(0), 3u);
}

TEST(TRCoordinateListEditing, ReplacingPoints) {
    ErrorLogCapture log;
    auto track = lineOf(3);
    // Index 3 is the point count. Replacing can't append, whereas inserting accepts that index.
    EXPECT_FALSE(track->setCoordinateOfTypeAltitudeTimestampAtIndex({1, 1}, Real, 5, 7, 3));
    EXPECT_TRUE(log.contains("set index out of coordinate list bounder, at 3 of 0 ~ (3 - 1) "));
    ASSERT_TRUE(track->setCoordinateOfTypeAltitudeTimestampAtIndex({1, 1}, Real, 5, 7, 1));
    EXPECT_EQ(track->coordinate4DAtIndex(1), (TRCoordinate4D{{1, 1}, Real, 5, 7}));

    track->setCoordinateOfTypeAltitudeAtIndex({2, 2}, Real, 9, 2);
    // This setter takes no time, so point 2 keeps its own, 100 + 2 = 102.
    EXPECT_EQ(track->coordinate4DAtIndex(2), (TRCoordinate4D{{2, 2}, Real, 9, 102}));
    track->setCoordinateOfTypeAltitudeAtIndex({3, 3}, Real, 9, -1); // ignored
    track->setCoordinateOfTypeAltitudeAtIndex({3, 3}, Real, 9, 3);  // ignored
    EXPECT_EQ(track->count(), 3u);

    // Replacing point 0 forgets the region the list was in.
    TRLocationCoordinate points[] = {beijing, beijing};
    TRCoordinateList list(points, Real, nullptr, nullptr, 1, 2, 2);
    // Asking once before the edits lets the list remember a region; without this call there would
    // be no old answer to go stale.
    EXPECT_EQ(list.regionID(), TRRegionIDMainlandChina);
    list.setCoordinateOfTypeAltitudeAtIndex({48.85, 2.35}, Real, 0, 0);
    list.setCoordinateOfTypeAltitudeAtIndex({48.85, 2.35}, Real, 0, 1);
    EXPECT_EQ(list.regionID(), TRRegionIDOther);
}

TEST(TRCoordinateListEditing, InsertingShiftsPartsAfterThePoint) {
    ErrorLogCapture log;
    auto list = lineOf(12);
    // Three parts, of 5, 4 and 3 points. Each case below edits a fresh copy, so the cases don't
    // affect one another.
    std::vector<uint32_t> starts = {0, 5, 9};
    TRCoordinateList parts(list->recordCoordinates(), Real, list->altitudes(), list->timestamps(),
                           TRCoordinateListDimension4D, TRCoordinateListGeometryLine, 12, 3,
                           starts.data());

    TRCoordinateList atZero(parts);
    // Part 0 has to keep its start at 0 so that it takes in the new point; only the later starts
    // move up by one.
    ASSERT_TRUE(atZero.insertCoordinateOfTypeAltitudeTimestampAtIndex({5, 5}, Real, 1, 2, 0));
    EXPECT_EQ(partsOf(atZero), (std::vector<uint32_t>{0, 6, 10}));
    EXPECT_EQ(atZero.coordinate4DAtIndex(0), (TRCoordinate4D{{5, 5}, Real, 1, 2}));
    EXPECT_EQ(atZero.recordCoordinateAtIndex(1).longitude, 0);

    TRCoordinateList atFive(parts);
    // Index 5 is where part 1 starts. That start moves to 6 along with its point, so part 1 keeps
    // its old points.
    ASSERT_TRUE(atFive.insertCoordinateOfTypeAltitudeTimestampAtIndex({5, 5}, Real, 1, 2, 5));
    EXPECT_EQ(partsOf(atFive), (std::vector<uint32_t>{0, 6, 10}));
    EXPECT_EQ(atFive.segmentOfPointAt(5), 0u); // the end of part 0
    EXPECT_EQ(atFive.recordCoordinateAtIndex(6).longitude, 5);

    TRCoordinateList atEnd(parts);
    // An index equal to the count, 12, appends. Afterwards the count is 13, so 14 leaves a gap and
    // is refused.
    ASSERT_TRUE(atEnd.insertCoordinateOfTypeAltitudeTimestampAtIndex({5, 5}, Real, 1, 2, 12));
    EXPECT_EQ(atEnd.count(), 13u);
    EXPECT_EQ(atEnd.lastCoordinate3D().altitude, 1);
    EXPECT_FALSE(atEnd.insertCoordinateOfTypeAltitudeTimestampAtIndex({5, 5}, Real, 1, 2, 14));
    EXPECT_TRUE(log.contains("insert index out of coordinate list bounder, at 14 of 0 ~ (13 - 1)"));
}

TEST(TRCoordinateListEditing, RemovingPointsAndEmptiedParts) {
    ErrorLogCapture log;
    auto base = lineOf(6);
    // Parts: [0, 1, 2] [3] [4, 5]
    std::vector<uint32_t> starts = {0, 3, 4};
    // Builds a fresh list for each case. s is gone when the lambda returns, so the list can't keep
    // a pointer to it.
    auto make = [&](std::vector<uint32_t> s) {
        return TRCoordinateList(base->recordCoordinates(), Real, base->altitudes(),
                                base->timestamps(), 7, 2, 6, uint32_t(s.size()), s.data());
    };
    TRCoordinateList list = make(starts);
    // Starts after the removed point drop by one, so {0, 3, 4} becomes {0, 2, 3}, and the altitude
    // and time arrays close the gap together with the coordinates.
    ASSERT_TRUE(list.removeCoordinateAtIndex(1));
    EXPECT_EQ(partsOf(list), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(longitudesOf(list), (std::vector<double>{0, 2, 3, 4, 5}));
    EXPECT_EQ(list.timestampsAtIndex(1), 102.0);

    // Removing the only point of a middle part drops the part rather than
    // leaving two parts starting at one index.
    TRCoordinateList middle = make(starts);
    ASSERT_TRUE(middle.removeCoordinateAtIndex(3));
    EXPECT_EQ(partsOf(middle), (std::vector<uint32_t>{0, 3}));

    // The only point of the last part.
    TRCoordinateList last = make({0, 5});
    // After this the count is 5, and a start left at 5 would lie past the last point.
    ASSERT_TRUE(last.removeCoordinateAtIndex(5));
    EXPECT_EQ(partsOf(last), (std::vector<uint32_t>{0}));

    TRCoordinateList single = make({0});
    // Taking away the final point must also drop part 0, although its start of 0 is not past the
    // others; a list without points has no parts.
    while (single.count() > 0)
        single.removeLastCoordinate();
    EXPECT_EQ(single.segmentCount(), 0u);
    EXPECT_EQ(single.segmentIndexes(), nullptr);

    // list has 5 points since the removal above, so 5 is just past its end.
    EXPECT_FALSE(list.removeCoordinateAtIndex(5));
    EXPECT_TRUE(log.contains("delete index out of coordinate list bounder, at 5 of 0 ~ (5 - 1) "));

    TRCoordinateList all = make(starts);
    // Drops the points and parts but keeps the room for 6 points, unlike setting the capacity to
    // 0.
    all.removeAllCoordinates();
    EXPECT_EQ(all.count(), 0u);
    EXPECT_EQ(all.segmentCount(), 0u);
    EXPECT_EQ(all.capacity(), 6u);

    // Emptying by capacity 0 drops the parts too: points added afterwards
    // must not land in parts that start past them.
    TRCoordinateList emptied = make(starts);
    emptied.setCapacity(0);
    EXPECT_EQ(emptied.segmentCount(), 0u);
    emptied.addCoordinateOfTypeAltitudeTimestamp({1, 1}, Real, 0, 1);
    emptied.addCoordinateOfTypeAltitudeTimestamp({1, 2}, Real, 0, 2);
    // Both sides cover the same two points. They would differ if the old starts 3 and 4 were still
    // in use for the whole list.
    EXPECT_EQ(emptied.horizontalDistanceInMeters(),
              emptied.horizontalDistanceInMetersOfRange({0, 2}));
}

TEST(TRCoordinateListEditing, ReversingKeepsTimesRunningForward) {
    auto track = make4DList({{0, 0}, {0, 1}, {0, 2}}, {1, 2, 3}, {10, 20, 40});
    // Altitudes move with their points, but times are mirrored between the first and the last: new
    // time = first + last - old time. The middle one becomes 10 + 40 - 20 = 30, so the gaps of 10
    // and 20 swap places and time still increases.
    ASSERT_TRUE(track->reverse());
    EXPECT_EQ(longitudesOf(*track), (std::vector<double>{2, 1, 0}));
    EXPECT_EQ(track->altitudeAtIndex(0), 3);
    EXPECT_EQ(track->timestampsAtIndex(0), 10);
    EXPECT_EQ(track->timestampsAtIndex(1), 30);
    EXPECT_EQ(track->timestampsAtIndex(2), 40);

    auto even = make4DList({{0, 0}, {0, 1}, {0, 2}, {0, 3}}, {0, 0, 0, 0}, {10, 11, 15, 20});
    even->reverse();
    // From the same rule: 10 + 20 - 15 = 15 for index 1 and 10 + 20 - 11 = 19 for index 2.
    EXPECT_EQ(even->timestampsAtIndex(1), 15);
    EXPECT_EQ(even->timestampsAtIndex(2), 19);

    // A multi-part line: the parts come in reverse order, each whole.
    auto base = lineOf(5);
    std::vector<uint32_t> starts = {0, 3};
    TRCoordinateList line(base->recordCoordinates(), Real, nullptr, nullptr, 1, 2, 5, 2,
                          starts.data());
    line.reverse();
    EXPECT_EQ(longitudesOf(line), (std::vector<double>{4, 3, 2, 1, 0}));
    // The part of two points now comes first, so the second part starts at 5 - 3 = 2.
    EXPECT_EQ(partsOf(line), (std::vector<uint32_t>{0, 2}));
}

// A polygon's outer ring stays its first part when it is reversed.
TEST(TRCoordinateListEditing, ReversingAPolygonKeepsItsOuterRingFirst) {
    std::vector<TRLocationCoordinate> points = {{0, 0}, {0, 4}, {4, 4}, {4, 0},
                                                {0, 0}, // outer ring, 5 points
                                                {1, 1}, {2, 1}, {2, 2}, {1, 1}}; // hole, 4 points
    std::vector<uint32_t> starts = {0, 5};
    TRCoordinateList polygon(points.data(), Real, nullptr, nullptr, 1,
                             TRCoordinateListGeometryPolygon, 9, 2, starts.data());
    double area = polygon.polygonAreaInSquareMeters();
    double perimeter = polygon.horizontalDistanceInMeters();
    // Makes sure that the area is real before it is compared. A square of 4 by 4 degrees near the
    // equator is nearly 2e11 square metres, and two zero areas would also compare as equal.
    ASSERT_GT(area, 1e11);
    polygon.reverse();
    EXPECT_EQ(partsOf(polygon), (std::vector<uint32_t>{0, 5}));
    // Each ring is reversed within its own range. Index 1 takes the old point 3 of the outer ring,
    // and index 6 the old point 7, because the hole runs from 5 to 8 and 5 + 8 - 6 = 7.
    EXPECT_EQ(polygon.recordCoordinateAtIndex(1), (TRLocationCoordinate{4, 0}));
    EXPECT_EQ(polygon.recordCoordinateAtIndex(6), (TRLocationCoordinate{2, 2}));
    EXPECT_NEAR(polygon.polygonAreaInSquareMeters(), area, 1);
    EXPECT_NEAR(polygon.horizontalDistanceInMeters(), perimeter, 1e-6);
}

TEST(TRCoordinateListEditing, OffsettingWrapsLongitudesAndClampsLatitudes) {
    TRLocationCoordinate points[] = {{80, 170}, {-10, -175}};
    TRCoordinateList list(points, Real, nullptr, nullptr, 1, 2, 2);
    // Latitude 80 + 20 stops at 90, while longitude 170 + 20 = 190 goes on round the globe to
    // -170.
    list.offsetCoordinatesWithLatitudeDeltaLongitudeDelta(20, 20);
    EXPECT_EQ(list.recordCoordinateAtIndex(0).latitude, 90);
    EXPECT_NEAR(list.recordCoordinateAtIndex(0).longitude, -170, 1e-9);
    EXPECT_NEAR(list.recordCoordinateAtIndex(1).longitude, -155, 1e-9);
    // The shift is more than two full turns: -155 + 725 = 570, and 570 - 720 = -150. Taking off a
    // single turn would leave 210.
    list.offsetCoordinatesWithLatitudeDeltaLongitudeDelta(-500, 725);
    EXPECT_EQ(list.recordCoordinateAtIndex(0).latitude, -90);
    EXPECT_NEAR(list.recordCoordinateAtIndex(1).longitude, -150, 1e-9);

    // Without a coordinate type the offset is not applied and the points stay as they were.
    TRCoordinateList untyped(points, TRCoordinateTypeInvalid, nullptr, nullptr, 1, 2, 2);
    untyped.offsetCoordinatesWithLatitudeDeltaLongitudeDelta(1, 1);
    EXPECT_EQ(untyped.recordCoordinateAtIndex(0), points[0]);
}

TEST(TRCoordinateListEditing, DividingALine) {
    auto line = lineOf(5);
    // The dividing point ends the first piece and begins the second, so the pieces join without a
    // gap and hold 6 points for a line of 5.
    auto pieces = line->coordinateListsByDividingAtIndex(2);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(longitudesOf(*pieces[0]), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(longitudesOf(*pieces[1]), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(pieces[1]->dimension(), TRCoordinateListDimension4D);
    EXPECT_EQ(pieces[1]->timestampsAtIndex(0), 102);
    // Dividing at either end would leave a piece of a single point, so no pieces are returned.
    EXPECT_TRUE(line->coordinateListsByDividingAtIndex(0).empty());
    EXPECT_TRUE(line->coordinateListsByDividingAtIndex(4).empty());
    // Only a line in one part can be divided; a polygon or a line with several parts gives an
    // empty result.
    EXPECT_TRUE(
        lineOf(5, TRCoordinateListGeometryPolygon)->coordinateListsByDividingAtIndex(2).empty());
    auto withParts = lineOf(5);
    withParts->addCoordinateListAsSegment(lineOf(2).get());
    EXPECT_TRUE(withParts->coordinateListsByDividingAtIndex(2).empty());
}

TEST(TRCoordinateListEditing, DroppingDimensions) {
    auto track = lineOf(3);
    // Clears the altitude bit of the mask, 7 to 5. Altitudes then read as the value for none, not
    // as 0, which could be a real height.
    EXPECT_TRUE(track->purgeAltitudeDimension());
    EXPECT_EQ(track->dimension(), 5);
    EXPECT_FALSE(track->is3D());
    EXPECT_EQ(track->altitudeAtIndex(1), TRCoordinateAltitudeNone);
    EXPECT_TRUE(track->purgeTimestampDimension());
    EXPECT_EQ(track->dimension(), TRCoordinateListDimension2D);
    // Nothing of the dropped arrays is written: the blob is the 12-byte header and three
    // coordinates.
    EXPECT_EQ(track->encodedData().size(), 12u + 3 * 16);
    // A list without those arrays is left alone.
    EXPECT_TRUE(track->purgeAltitudeDimension());
    EXPECT_EQ(track->dimension(), TRCoordinateListDimension2D);
    // Adding keeps working on the remaining arrays.
    EXPECT_TRUE(track->addCoordinateOfType({1, 1}, Real));
    EXPECT_EQ(track->count(), 4u);
}
