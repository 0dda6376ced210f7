/*
 * Checks what TRCoordinateList answers when it is read: points by index, neighbours, region, map
 * points, speeds, lengths, areas and its debug text. Lists come from make4DList, from the
 * constructor that takes raw arrays with optional part starts, or from points added one at a time.
 * Expected measures are built with the same geodesic functions applied to single legs or rings, so
 * the tests check which points are combined, not the earth model. TRCurrentMapProjectionID is
 * state shared by the whole process, so a test that stores into it holds a ProjectionGuard.
 */
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/runtime/KSException.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/CoordinateListTestSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRProjectedCoordinates.h"

using tervio::test::ErrorLogCapture;
using tervio::test::make4DList;

namespace {

constexpr TRCoordinateType Real = TRCoordinateTypeReal;
const TRLocationCoordinate beijing{39.9, 116.4};
const TRLocationCoordinate paris{48.8566, 2.3522};

// Restores the current map projection after a test changes it.
class ProjectionGuard {
public:
    ProjectionGuard() : saved_(TRCurrentMapProjectionID.load()) {}
    // Running in the destructor puts the projection back even when an ASSERT returns early from
    // the test, so later tests do not inherit it.
    ~ProjectionGuard() { TRCurrentMapProjectionID.store(saved_); }

private:
    TRMapProjectionID saved_;
};

} // namespace

TEST(TRCoordinateListReading, PointsByIndex) {
    // The second point has a time but no altitude, which shows that the missing marker comes back
    // as stored instead of turning into 0.
    auto list = make4DList({{1, 2}, {3, 4}}, {5, TRCoordinateAltitudeNone}, {7, 8});
    EXPECT_EQ(list->coordinate2DAtIndex(1), (TRCoordinate2D{{3, 4}, Real}));
    EXPECT_EQ(list->coordinate3DAtIndex(0), (TRCoordinate3D{{1, 2}, Real, 5}));
    EXPECT_EQ(list->lastCoordinate3D().altitude, TRCoordinateAltitudeNone);
    EXPECT_EQ(list->firstTimestamp(), 7);
    EXPECT_EQ(list->lastTimestamp(), 8);
    EXPECT_EQ(list->firstAltitude(), 5);

    TRLocationCoordinate points[] = {{1, 2}};
    // Both array pointers are null and the dimension argument is 1, where lists with altitudes and
    // times pass 7. The next argument is the geometry: 2 gives an open line and 3 a closed polygon
    // in the tests below. Then comes the point count.
    TRCoordinateList flat(points, Real, nullptr, nullptr, 1, 2, 1);
    EXPECT_EQ(flat.altitudeAtIndex(0), TRCoordinateAltitudeNone);
    // The caller's default replaces the missing altitude; the plain getter returns
    // TRCoordinateAltitudeNone for the same point.
    EXPECT_EQ(flat.altitudeAtIndexDefaultValue(0, 12), 12);
    EXPECT_EQ(flat.timestampsAtIndex(0), 0);

    TRCoordinateList empty;
    // On an empty list the typed getters return an invalid value, while the raw record getter
    // below throws. Callers depend on that difference, so the two must not be merged.
    EXPECT_EQ(empty.firstCoordinate2D(), TRCoordinate2DInvalid);
    EXPECT_EQ(empty.lastCoordinate2D(), TRCoordinate2DInvalid);
    try {
        empty.firstRecordCoordinate();
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(e.name(), "KSOutOfBoundsAccessException");
        EXPECT_NE(e.reason().find("recordCoordinate"), std::string::npos);
    }
    // The list holds two points, so index 2 is the first one past the end and catches a bound
    // check that is off by one.
    EXPECT_THROW(list->speedAtIndex(2), KSException);
    EXPECT_THROW(list->mapPointAtIndexForProjection(2, TRMapProjectionIDWebMercator), KSException);
    EXPECT_THROW(list->coordinate4DAtIndex(5), KSException);
}

TEST(TRCoordinateListReading, RealAndDisplayCoordinates) {
    ProjectionGuard guard;
    TRLocationCoordinate gcj = TRCoordinateWGS84ToGCJ02(beijing);
    // The point is stored in GCJ02, so each read has to decide whether to convert it. The real
    // coordinate is compared within 1e-5 degrees, about a metre, because it has gone through the
    // shift and back.
    TRCoordinateList list(&gcj, TRCoordinateTypeGCJ02, nullptr, nullptr, 1, 2, 1);
    TRLocationCoordinate real = list.realCoordinateAtIndex(0);
    EXPECT_NEAR(real.latitude, beijing.latitude, 1e-5);
    EXPECT_NEAR(real.longitude, beijing.longitude, 1e-5);
    TRCurrentMapProjectionID.store(TRMapProjectionIDWebMercatorChina);
    // Under the China projection the display coordinate is the GCJ02 record itself, hence the
    // exact comparison. Under plain Web Mercator the same list must give the real coordinate.
    EXPECT_EQ(list.coordinateAtIndex(0), gcj);
    TRCurrentMapProjectionID.store(TRMapProjectionIDWebMercator);
    EXPECT_EQ(list.firstCoordinate(), real);
}

TEST(TRCoordinateListReading, NeighboursWrapInPolygons) {
    std::vector<TRLocationCoordinate> points = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    std::vector<float> altitudes(4, 0);
    std::vector<double> times = {1, 2, 3, 4};
    // The times 1 to 4 name the points, so each expectation below reads as "which point came
    // back": time 4 is index 3.
    auto polygon = make4DList(points, altitudes, times, TRCoordinateListGeometryPolygon);
    auto line = make4DList(points, altitudes, times, TRCoordinateListGeometryLine);
    EXPECT_EQ(polygon->coordinate4DBeforeIndex(0).timestamp, 4);
    // A line has nothing before its first point and returns that point itself, whereas the polygon
    // steps round to the last one. The same holds at the other end.
    EXPECT_EQ(line->coordinate4DBeforeIndex(0).timestamp, 1);
    EXPECT_EQ(polygon->coordinate4DAfterIndex(3).timestamp, 1);
    EXPECT_EQ(line->coordinate4DAfterIndex(3).timestamp, 4);
    EXPECT_EQ(line->coordinate4DAfterIndex(1).timestamp, 3);
    // The last point has time 4, so the 3 expected here is the point before it: index 99 is cut to
    // 3 and then stepped back by one.
    EXPECT_EQ(line->coordinate4DBeforeIndex(99).timestamp, 3); // past the end: the last point

    // Within parts: a ring wraps inside its own part.
    std::vector<uint32_t> starts = {0, 2};
    // Starts 0 and 2 split the four points into rings of indexes 0-1 and 2-3. Before index 2
    // therefore comes index 3 (time 4), not index 1, and after index 1 comes index 0 (time 1), not
    // index 2.
    TRCoordinateList rings(points.data(), Real, altitudes.data(), times.data(), 7,
                           TRCoordinateListGeometryPolygon, 4, 2, starts.data());
    EXPECT_EQ(rings.coordinate4DBeforeIndex(2).timestamp, 4);
    EXPECT_EQ(rings.coordinate4DAfterIndex(1).timestamp, 1);

    TRCoordinateList empty;
    // With no point to fall back on, the neighbour getter returns an invalid point and does not
    // throw.
    TRCoordinate4D none = empty.coordinate4DBeforeIndex(0);
    EXPECT_EQ(none.type, TRCoordinateTypeInvalid);
    EXPECT_EQ(none.latlng, TRLocationCoordinateInvalid);
}

TEST(TRCoordinateListReading, RegionIdByFirstOrLastPoint) {
    TRLocationCoordinate chinaFirst[] = {beijing, paris};
    TRCoordinateList a(chinaFirst, Real, nullptr, nullptr, 1, 2, 2);
    EXPECT_EQ(a.regionID(), TRRegionIDMainlandChina);
    // The first point is outside China here, so the answer has to come from the last one; either
    // end is enough.
    TRLocationCoordinate chinaLast[] = {paris, beijing};
    TRCoordinateList b(chinaLast, Real, nullptr, nullptr, 1, 2, 2);
    EXPECT_EQ(b.regionID(), TRRegionIDMainlandChina);
    TRLocationCoordinate nowhere[] = {paris, paris};
    TRCoordinateList c(nowhere, Real, nullptr, nullptr, 1, 2, 2);
    EXPECT_EQ(c.regionID(), TRRegionIDOther);
    EXPECT_EQ(TRCoordinateList().regionID(), 0);
    // Removing a point forgets it.
    a.removeCoordinateAtIndex(0);
    // Only paris is left after the removal. A region kept from the earlier call would still say
    // mainland China.
    EXPECT_EQ(a.regionID(), TRRegionIDOther);
}

TEST(TRCoordinateListReading, MapPointCacheFollowsEdits) {
    ProjectionGuard guard;
    TRCurrentMapProjectionID.store(TRMapProjectionIDWebMercator);
    TRCoordinateList list(0, TRCoordinateListDimension2D, 2);
    for (int i = 0; i < 10; ++i)
        list.addCoordinateOfType({i * 1.0, i * 2.0}, Real);
    // Asking for the points before the edits fills the cache, so the edits below have existing
    // points to keep in step. Without this call the later checks could pass by computing
    // everything afresh.
    const TRMapPoint* points = list.mapPoints();
    ASSERT_NE(points, nullptr);
    auto expected = [](TRLocationCoordinate c, TRMapProjectionID p) {
        return TRMapPointForCoordinateInProjection(Real, p, 0, c.latitude, c.longitude);
    };
    EXPECT_EQ(points[3], expected({3, 6}, TRMapProjectionIDWebMercator));

    // Edits in the current projection keep the cache exact.
    list.addCoordinateOfType({50, 60}, Real);
    // The edits change the start, middle and end of the list: 10 points become 11, then 12, and 11
    // again after the removal. A cache that shifted its points wrongly at any step would disagree
    // with the records in the loop below.
    list.insertCoordinateOfTypeAltitudeTimestampAtIndex({-5, -6}, Real, 0, 0, 2);
    list.setCoordinateOfTypeAltitudeAtIndex({7, 8}, Real, 0, 0);
    list.removeCoordinateAtIndex(5);
    for (uint32_t i = 0; i < list.count(); ++i)
        EXPECT_EQ(list.mapPointAtIndex(i),
                  expected(list.recordCoordinateAtIndex(i), TRMapProjectionIDWebMercator))
            << i;

    // Another projection gets its own points; projection 0 has none.
    EXPECT_EQ(list.mapPointAtIndexForProjection(4, TRMapProjectionIDEPSG4326),
              expected(list.recordCoordinateAtIndex(4), TRMapProjectionIDEPSG4326));
    // The undefined projection yields a null array, but a single point yields {-1, -1}, so callers
    // of the two forms need different checks.
    EXPECT_EQ(list.mapPointsForProjection(TRMapProjectionIDUndefined), nullptr);
    EXPECT_EQ(list.mapPointAtIndexForProjection(0, TRMapProjectionIDUndefined),
              (TRMapPoint{-1, -1}));

    // Reversing marks the cache stale; the next request recomputes it.
    list.mapPoints();
    // The points were requested just before, so the reversal meets a filled cache. If it were not
    // marked stale, the first map point would still belong to what is now the last record.
    list.reverse();
    EXPECT_EQ(list.firstMapPoint(),
              expected(list.recordCoordinateAtIndex(0), TRMapProjectionIDWebMercator));
    // Map points must still be right after cleanMemory, with no call needed in between to prepare
    // them.
    list.cleanMemory();
    EXPECT_EQ(list.lastMapPoint(),
              expected(list.lastRecordCoordinate(), TRMapProjectionIDWebMercator));
}

// Render threads ask for the map points at once: each sees complete points.
TEST(TRCoordinateListReading, MapPointsFromManyThreads) {
    const uint32_t n = 20000;
    TRCoordinateList list(0, TRCoordinateListDimension2D, 2);
    // The remainders are unsigned, but subtracting a double makes the result a double, so
    // latitudes run from -80 to 79 and longitudes from -180 to 179 without wrapping.
    for (uint32_t i = 0; i < n; ++i)
        list.addCoordinateOfType({(i % 160) - 80.0, (i % 360) - 180.0}, Real);
    // The last point is the one compared, since an array filled from the front would have it
    // written last and a reader that came too early would miss it.
    TRMapPoint reference = TRMapPointForCoordinateInProjection(
        Real, TRMapProjectionIDEPSG4326, 0, list.lastRecordCoordinate().latitude,
        list.lastRecordCoordinate().longitude);
    std::vector<std::thread> threads;
    // Each thread counts in its own element, which needs no lock. The elements must stay separate
    // objects: a vector<bool> packs its flags together and would make these writes race.
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The index t is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, t] {
            // Odd and even threads ask for different projections, so requests for the two overlap
            // on one list. The projection is passed in the call, so the shared current one is not
            // touched.
            TRMapProjectionID p = t % 2 ? TRMapProjectionIDEPSG4326 : TRMapProjectionIDWebMercator;
            for (int k = 0; k < 20; ++k) {
                TRMapPoint last = list.mapPointAtIndexForProjection(n - 1, p);
                if (p == TRMapProjectionIDEPSG4326 && last == reference)
                    ++good[t];
                // The Web Mercator threads only check that x is not negative, which rules out the
                // {-1, -1} given when there are no points.
                if (p == TRMapProjectionIDWebMercator && last.x >= 0)
                    ++good[t];
            }
        });
    }
    // Joining first makes the counters final and visible to this thread before they are compared.
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(good[t], 20) << t;
}

TEST(TRCoordinateListReading, SpeedFromTheNearestPointThreeSecondsBefore) {
    auto track = make4DList({{0, 0}, {0, 0.001}, {0, 0.002}, {0, 0.003}}, {0, 0, 0, 30},
                            {100, 101, 110, 111});
    EXPECT_EQ(track->speedAtIndex(0), 0);
    EXPECT_EQ(track->speedAtIndex(1), 0); // only 1 s back
    double d = TRMetersBetweenCoodinates({0, 0.001}, {0, 0.003});
    // Three seconds before 111 is 108, so the point at 110 is too close and the one at 101 is
    // used. The speed is the straight line between points 1 and 3, with the 30 m rise, over 10 s.
    EXPECT_NEAR(track->speedAtIndex(3), std::hypot(d, 30.0) / 10, 1e-9);
    double d2 = TRMetersBetweenCoodinates({0, 0.001}, {0, 0.002});
    // For time 110 the limit is 107, which again picks the point at 101, now 9 s back. Both
    // altitudes are 0, so the length is the horizontal one.
    EXPECT_NEAR(track->speedAtIndex(2), d2 / 9, 1e-9);
    auto untimed = make4DList({{0, 0}, {0, 1}}, {0, 0}, {0, 50});
    // A timestamp of 0 counts as no time, so the 50 s between the two values are not taken as a
    // duration.
    EXPECT_EQ(untimed->speedAtIndex(1), 0);
}

TEST(TRCoordinateListReading, LengthsOfPartsAndRanges) {
    // Declared ahead of the range calls because their logged messages are searched for afterwards.
    ErrorLogCapture log;
    std::vector<TRLocationCoordinate> points = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}};
    std::vector<float> altitudes = {0, 1000, 0, 0, 0};
    std::vector<double> times = {10, 20, 30, 40, 50};
    auto line = make4DList(points, altitudes, times);
    double a = TRMetersBetweenCoodinates(points[0], points[1]);
    double b = TRMetersBetweenCoodinates(points[1], points[2]);
    double c = TRMetersBetweenCoodinates(points[2], points[3]);
    double e = TRMetersBetweenCoodinates(points[3], points[4]);
    EXPECT_NEAR(line->horizontalDistanceInMeters(), a + b + c + e, 1e-6);
    // Altitude enters leg by leg: the 1000 m peak lengthens the legs on both sides of it, although
    // the track starts and ends at the same height.
    EXPECT_NEAR(line->distanceInMeters(), std::hypot(a, 1000) + std::hypot(b, 1000) + c + e, 1e-6);
    // A range is a location and a count of points, not of legs: {1, 2} covers points 1 and 2 and
    // so one leg, and a count of 1 has no length.
    EXPECT_NEAR(line->horizontalDistanceInMetersOfRange({1, 2}), b, 1e-6);
    EXPECT_EQ(line->horizontalDistanceInMetersOfRange({1, 1}), 0);
    // A range past the end is cut, with a logged expectation.
    EXPECT_NEAR(line->horizontalDistanceInMetersOfRange({3, 10}), e, 1e-6);
    EXPECT_TRUE(log.contains("location + count <= self.count"));

    // Parts are measured apart; a range across a part boundary adds both
    // overlaps but not the gap between them.
    std::vector<uint32_t> starts = {0, 3};
    TRCoordinateList parts(points.data(), Real, altitudes.data(), times.data(), 7, 2, 5, 2,
                           starts.data());
    EXPECT_NEAR(parts.horizontalDistanceInMeters(), a + b + e, 1e-6);
    // The range covers points 1 to 4. The first part contributes 1-2 (b) and the second 3-4 (e);
    // the leg c from 2 to 3 joins the parts and is left out.
    EXPECT_NEAR(parts.horizontalDistanceInMetersOfRange({1, 4}), b + e, 1e-6);

    // A polygon closes each ring.
    TRCoordinateList ring(points.data(), Real, nullptr, nullptr, 1, 3, 3);
    EXPECT_NEAR(ring.horizontalDistanceInMeters(),
                a + b + TRMetersBetweenCoodinates(points[2], points[0]), 1e-6);

    EXPECT_EQ(line->durationInSeconds(), 40);
    // Points 1 to 3 have times 20 to 40, giving 20 s. In the next check the location itself is
    // past the end, so nothing remains to measure.
    EXPECT_EQ(line->durationInSecondsOfIndexRange({1, 3}), 20);
    EXPECT_EQ(line->durationInSecondsOfIndexRange({9, 3}), 0);
    // A length whose sum with the location wraps past zero is cut like any
    // other range past the end, not read far outside the arrays.
    constexpr uint64_t huge = std::numeric_limits<uint64_t>::max();
    // The sum 1 + (2^64 - 1) is 0 in 64 bits, so comparing location + count with the size would
    // accept this range. Cut to the end it spans times 20 to 50.
    EXPECT_EQ(line->durationInSecondsOfIndexRange({1, huge}), 30);
    EXPECT_EQ(line->durationInSecondsOfIndexRange({2, huge - 1}), 20);
    EXPECT_NEAR(line->horizontalDistanceInMetersOfRange({3, huge}), e, 1e-6);
    // This sum is 2^64 - 1, the largest that does not wrap, and it must be cut in the same way.
    EXPECT_NEAR(line->horizontalDistanceInMetersOfRange({1, huge - 1}), b + c + e, 1e-6);
    EXPECT_TRUE(log.contains("location < self.count"));
    EXPECT_EQ(ring.durationInSeconds(), 0);
}

TEST(TRCoordinateListReading, PolygonArea) {
    std::vector<TRLocationCoordinate> outer = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    std::vector<TRLocationCoordinate> both = outer;
    for (auto p :
         std::vector<TRLocationCoordinate>{{0.25, 0.25}, {0.25, 0.5}, {0.5, 0.5}, {0.5, 0.25}})
        both.push_back(p);
    std::vector<uint32_t> starts = {0, 4};
    TRCoordinateList square(outer.data(), Real, nullptr, nullptr, 1, 3, 4);
    TRCoordinateList holed(both.data(), Real, nullptr, nullptr, 1, 3, 8, 2, starts.data());
    // The cast reads the coordinates as a flat run of latitude and longitude doubles, so it relies
    // on TRLocationCoordinate being exactly those two values without padding.
    double whole = TRPolygonAreaInSquareMeters(reinterpret_cast<const double*>(outer.data()), 4);
    double hole = TRPolygonAreaInSquareMeters(reinterpret_cast<const double*>(both.data() + 4), 4);
    EXPECT_NEAR(square.polygonAreaInSquareMeters(), whole, 1e-3);
    EXPECT_NEAR(holed.polygonAreaInSquareMeters(), whole - hole, 1e-3);
    // A hole larger than its ring gives 0, and a line has no area.
    std::vector<uint32_t> reversed = {0, 4};
    // The small square now comes first and the large one takes the place of the hole, so the
    // difference is negative and must be clamped.
    std::vector<TRLocationCoordinate> inverted(both.begin() + 4, both.end());
    inverted.insert(inverted.end(), outer.begin(), outer.end());
    TRCoordinateList bigHole(inverted.data(), Real, nullptr, nullptr, 1, 3, 8, 2, reversed.data());
    EXPECT_EQ(bigHole.polygonAreaInSquareMeters(), 0);
    TRCoordinateList line(outer.data(), Real, nullptr, nullptr, 1, 2, 4);
    EXPECT_EQ(line.polygonAreaInSquareMeters(), 0);
}

// A point without a place (an invalid coordinate) is left out of every
// measure, the way the track statistics leave it out: the neighbours on
// either side are joined instead.
TEST(TRCoordinateListReading, InvalidPointsAreSkippedByEveryMeasure) {
    const TRLocationCoordinate a{47.0, 11.0}, b{47.001, 11.0}, c{47.001, 11.002};
    const TRLocationCoordinate invalid = TRLocationCoordinateInvalid;
    const TRLocationCoordinate notANumber{NAN, 11.0};
    // The NaN case needs its own pass because NaN compares unequal to everything, itself included,
    // so a test for equality with the invalid constant would let it through.
    for (TRLocationCoordinate gap : {invalid, notANumber}) {
        SCOPED_TRACE(gap.latitude);
        // The gap has an altitude of 900 and a time of its own. Using either would show up as a
        // false climb or a wrong time base, so the whole point has to be dropped, not just its
        // place.
        auto track = make4DList({a, gap, b, c}, {500, 900, 510, 530}, {100, 115, 120, 130});
        auto without = make4DList({a, b, c}, {500, 510, 530}, {100, 120, 130});

        double horizontal = track->horizontalDistanceInMeters();
        ASSERT_TRUE(std::isfinite(horizontal));
        EXPECT_NEAR(horizontal, without->horizontalDistanceInMeters(), 1e-9);
        EXPECT_NEAR(track->distanceInMeters(), without->distanceInMeters(), 1e-9);
        // The range still counts the gap as one of its three points: {0, 3} is a, gap and b, which
        // leaves the single leg from a to b.
        EXPECT_NEAR(track->horizontalDistanceInMetersOfRange({0, 3}),
                    TRMetersBetweenCoodinates(a, b), 1e-9);
        EXPECT_NEAR(track->caculateStatics().horizontalDistance, horizontal, 1e-9);

        // The speed of the point after the gap comes from the point before it.
        EXPECT_EQ(track->speedAtIndex(1), 0);
        // The gap at 115 is already 5 s before 120, but it has no place, so the search goes on to
        // the point at 100. Indexes differ by one because the other list lacks the gap.
        EXPECT_NEAR(track->speedAtIndex(2), without->speedAtIndex(1), 1e-12);
        EXPECT_GT(track->speedAtIndex(2), 0);

        // A ring with a gap is the ring of its other points.
        TRCoordinateList ring(track->recordCoordinates(), Real, nullptr, nullptr, 1, 3, 4);
        TRCoordinateList plain(without->recordCoordinates(), Real, nullptr, nullptr, 1, 3, 3);
        double area = ring.polygonAreaInSquareMeters();
        ASSERT_TRUE(std::isfinite(area));
        EXPECT_GT(area, 0);
        EXPECT_NEAR(area, plain.polygonAreaInSquareMeters(), 1e-6);
        EXPECT_NEAR(ring.horizontalDistanceInMeters(), plain.horizontalDistanceInMeters(), 1e-9);
    }
}

TEST(TRCoordinateListReading, ChinaAndRegionTests) {
    TRLocationCoordinate points[] = {paris, beijing};
    TRCoordinateList list(points, Real, nullptr, nullptr, 1, 2, 2);
    EXPECT_TRUE(list.hasCoordinateInMainlandChina());
    EXPECT_TRUE(list.hasCoordinateInChina());
    // The count of 1 keeps only paris from the shared array.
    TRCoordinateList parisOnly(points, Real, nullptr, nullptr, 1, 2, 1);
    EXPECT_FALSE(parisOnly.hasCoordinateInChina());
    TRCoordinateRegionWithType europe{TRCoordinateRegionMake(35, -10, 60, 30), Real};
    EXPECT_TRUE(parisOnly.isAllCoordinatsContainedByRegion(europe));
    EXPECT_FALSE(list.isAllCoordinatsContainedByRegion(europe));
    // An empty list is contained by no region, so callers cannot read true as "nothing lies
    // outside".
    EXPECT_FALSE(TRCoordinateList().isAllCoordinatsContainedByRegion(europe));
}

TEST(TRCoordinateListReading, DebugDescription) {
    auto track = make4DList({{0, 0}, {0, 1}, {0, 2}}, {0, 0, 0}, {1, 2, 3});
    track->addCoordinateListAsSegment(make4DList({{1, 1}}, {0}, {4}).get());
    EXPECT_EQ(
        track->debugDescription(),
        "Coordinate List: Dim:4D, Count: 4, RecordType: TRCoordinateTypeReal, Segments: 2[0,3]");
    // A dimension without a name is printed as its number, and a list without points reports an
    // invalid record type.
    TRCoordinateList odd(0, 5, 2);
    EXPECT_EQ(odd.debugDescription(), "Coordinate List: Dim:ENUM[5], Count: 0, RecordType: "
                                      "TRCoordinateTypeInvalid, Segments: 0[]");
}
