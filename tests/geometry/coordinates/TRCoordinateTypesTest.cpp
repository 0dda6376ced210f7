/*
 * Checks the plain coordinate types by value: the projection table with its world rectangles, the
 * validity rules for coordinates and regions, the null map rectangle, and the value objects that
 * wrap such records. Tables of cases feed the lookup and validity functions, and the other checks
 * call them directly. TRCurrentMapProjectionID is state shared by the whole process, so the test
 * that writes it first expects 13857 and puts Web Mercator back before it ends.
 */
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/coordinates/TRGeometryValues.h"

namespace {

// Side of the square world in map points, 2^28.
constexpr double W = 268435456.0;

TEST(TRProjectionID, IndexTable) {
    // Indexes without an entry of their own fall back to 2, even UINT64_MAX, so a lookup yields a
    // usable id and needs no range check by the caller.
    const std::pair<uint64_t, TRMapProjectionID> cases[] = {
        {0, 13857}, {1, 3}, {2, 2}, {3, 14326}, {4, 2}, {1000, 2}, {UINT64_MAX, 2}};
    for (auto [index, id] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(TRProjectionIDAtIndex(index), id);
    }
}

TEST(TRProjectionID, WorldRects) {
    // This projection fills only the middle band of the square: it starts at W / 4 = 67108864 and
    // is W / 2 = 134217728 high, which gives 360 by 180 degrees one scale.
    EXPECT_EQ(TRProjectionWorldMapRect(14326), TRMapRectMake(0, 67108864, 268435456, 134217728));
    // In degrees the origin is the north-west corner and the height is negative, because latitude
    // falls going down: 90 + (-180) = -90.
    EXPECT_EQ(TRProjectionWorldRect(14326), TRMapRectMake(-180, 90, 360, -180));
    // 77 has no rectangle of its own and gets the full square like the others; id 0 alone gives
    // the null rectangle here.
    for (TRMapProjectionID id : {13857u, 2u, 3u, 77u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(TRProjectionWorldRect(id), TRMapRectWorld);
        EXPECT_EQ(TRProjectionWorldMapRect(id), TRMapRectWorld);
    }
    EXPECT_TRUE(TRMapRectIsNull(TRProjectionWorldRect(0)));
    EXPECT_TRUE(TRMapRectIsNull(TRProjectionWorldMapRect(0)));
    EXPECT_EQ(TRMapRectWorld, TRMapRectMake(0, 0, W, W));
}

TEST(TRLocationCoordinate, Validity) {
    // The limits themselves are valid and NaN is not. (-180, -180) fails because its latitude is
    // out of range.
    const std::tuple<double, double, bool> cases[] = {
        {90, 180, true},         {-90, -180, true},       {90.0000001, 0, false},
        {0, 180.0000001, false}, {-90.0000001, 0, false}, {NAN, 0, false},
        {0, NAN, false},         {-180, -180, false},     {0, 0, true},
    };
    for (auto [lat, lng, valid] : cases) {
        SCOPED_TRACE(testing::Message() << lat << ", " << lng);
        EXPECT_EQ(TRLocationCoordinateIsValid(TRLocationCoordinateMake(lat, lng)), valid);
    }
    EXPECT_FALSE(TRLocationCoordinateIsValid(TRLocationCoordinateInvalid));
    EXPECT_EQ(TRCoordinate2DInvalid.type, 100);
    EXPECT_EQ(TRCoordinate3D{}.altitude, -100000.0f);
}

TEST(TRCoordinateRegion, WellFormedAndAntimeridian) {
    struct Case {
        TRCoordinateRegion region;
        bool wellFormed, crosses;
    };
    // The arguments run south, west, north, east. West 170 with east -170 is a region across the
    // antimeridian, while 190 to 0 also has west above east but does not count as crossing, since
    // 190 is no valid longitude.
    const Case cases[] = {
        {TRCoordinateRegionMake(10, 170, 20, -170), true, true},
        {TRCoordinateRegionMake(10, 5, 5, 10), false, false}, // south above north
        {TRCoordinateRegionMake(10, 5, 20, 5), true, false},  // no width, not a full turn
        {TRCoordinateRegionMake(-90, -180, 90, 180), true, false},
        {TRCoordinateRegionMake(0, 190, 10, 0), false, false},
        {TRCoordinateRegionInvalid, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TRCoordinateRegionIsWellFormed(c.region), c.wellFormed);
        EXPECT_EQ(TRCoordinateRegionCrossesAntimeridian(c.region), c.crosses);
    }
    EXPECT_FALSE(TRCoordinateRegionIsFinite(TRCoordinateRegionInvalid));
    EXPECT_FALSE(TRCoordinateRegionIsFinite(TRCoordinateRegionMake(0, NAN, 1, 1)));
    EXPECT_TRUE(TRCoordinateRegionIsFinite(TRCoordinateRegionWholeEarth));
    EXPECT_EQ(TRCoordinateRegionWithTypeInvalid.type, 100);
}

TEST(TRMapRect, NullRectIsTestedByItsOrigin) {
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectNull));
    // The size plays no part: an infinite x and y make the rectangle null even at 5 by 5, and one
    // infinite coordinate is not enough.
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectMake(INFINITY, INFINITY, 5, 5)));
    EXPECT_FALSE(TRMapRectIsNull(TRMapRectMake(INFINITY, 0, 0, 0)));
    EXPECT_FALSE(TRMapRectIsNull(TRMapRectWorld));
}

// Render threads read the projection while the main thread changes it: a
// reader sees the old or the new id, never anything else.
TEST(TRCurrentMapProjectionID, ReadersSeeWholeValues) {
    EXPECT_EQ(TRCurrentMapProjectionID.load(), 13857u);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Relaxed order is enough, as no other data is published through the id; only the
                // wholeness of each value matters.
                TRMapProjectionID id = TRCurrentMapProjectionID.load(std::memory_order_relaxed);
                if (id != 13857 && id != 14326)
                    ++bad;
            }
        });
    }
    for (int i = 0; i < 20000; ++i)
        TRCurrentMapProjectionID.store(i % 2 ? 14326 : 13857, std::memory_order_relaxed);
    // Readers loop until this is set, so the joins below would hang without it.
    stop = true;
    for (auto& t : readers)
        t.join();
    TRCurrentMapProjectionID = TRMapProjectionIDWebMercator;
    EXPECT_EQ(bad.load(), 0);
}

TEST(TRGeometryValues, KeepTheirRecords) {
    auto region = TRCoordinateRegionWithTypeValue::valueWithData(
        TRCoordinateRegionWithType{TRCoordinateRegionMake(1, 2, 3, 4), 1});
    EXPECT_EQ(region->data().type, 1);
    EXPECT_EQ(region->data().region, TRCoordinateRegionMake(1, 2, 3, 4));
    auto coordinate = TRCoordinateValue::valueWithData(TRLocationCoordinateMake(10, 20));
    EXPECT_EQ(coordinate->data(), TRLocationCoordinateMake(10, 20));
    auto rect = TRMapRectValue::valueWithData(TRMapRectNull);
    EXPECT_TRUE(TRMapRectIsNull(rect->data()));
    auto plain = TRCoordinateRegionValue::valueWithData(TRCoordinateRegionWholeEarth);
    EXPECT_EQ(plain->data(), TRCoordinateRegionWholeEarth);
}

} // namespace
