/*
 * Checks latitude/longitude regions, above all where they meet the antimeridian. A region has a
 * south, west, north and east edge in degrees, and a west edge greater than the east edge means
 * that it runs eastwards across 180, so west 170 and east -170 are 20 degrees apart. The tests
 * make regions from corners, centres, radii, map rects and lists of coordinates, convert them to
 * centre and span and back, and then merge, expand and query them. Tables of literal cases drive
 * much of this, and regions that were computed are mostly compared through expectRegion.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"

namespace {

constexpr double W = TRMapWorldLength;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Takes the edges in the order south, west, north, east, that is the southwest corner and then the
// northeast one, each with its latitude first. The tables below depend on this order.
TRCoordinateRegion R(double s, double w, double n, double e) {
    return TRCoordinateRegionMake(s, w, n, e);
}

TRLocationCoordinate C(double lat, double lng) {
    return TRLocationCoordinate{lat, lng};
}

// Compares the edges as plain numbers, so -180 and 180 count as different although they are the
// same meridian. NaN fails against anything, so regions holding it are checked in other ways.
void expectRegion(const TRCoordinateRegion& actual, const TRCoordinateRegion& expected,
                  double tolerance = 1e-9) {
    EXPECT_NEAR(actual.southwest.latitude, expected.southwest.latitude, tolerance);
    EXPECT_NEAR(actual.southwest.longitude, expected.southwest.longitude, tolerance);
    EXPECT_NEAR(actual.northeast.latitude, expected.northeast.latitude, tolerance);
    EXPECT_NEAR(actual.northeast.longitude, expected.northeast.longitude, tolerance);
}

bool isInvalidRegion(const TRCoordinateRegion& r) {
    return r == TRCoordinateRegionInvalid;
}

} // namespace

TEST(TRCoordinateRegion, LongitudesAndMidpoints) {
    // The flag decides which name the antimeridian gets: with false the range includes -180 and
    // leaves out 180, with true an incoming 180 is kept. 540 is 180 plus a whole turn and so
    // becomes -180 too.
    TRLocationCoordinate c{10, 180};
    TRCoordinateNormalizeLongitude(c, false);
    EXPECT_EQ(c.longitude, -180);
    c.longitude = 180;
    TRCoordinateNormalizeLongitude(c, true);
    EXPECT_EQ(c.longitude, 180);
    c.longitude = 540;
    TRCoordinateNormalizeLongitude(c, false);
    EXPECT_EQ(c.longitude, -180);

    // The second coordinate is moved by a whole turn until it lies within 180 degrees of the
    // first: -140 + 360 = 220 is 60 away from 160. The result may leave the usual range on
    // purpose, so that plain subtraction works. With a NaN reference it stays as it is.
    EXPECT_EQ(TRCoordinateOffsetToNearCoordinate(C(0, 160), C(5, -140)), C(5, 220));
    EXPECT_EQ(TRCoordinateOffsetToNearCoordinate(C(0, -140), C(5, 160)), C(5, -200));
    EXPECT_EQ(TRCoordinateOffsetToNearCoordinate(C(0, NaN), C(5, 160)), C(5, 160));

    // The centre lies on the shorter way between the two longitudes. For -170 and 160 that is the
    // 30 degrees from 160 to 190, so the middle is 175; the plain average would be -5, on the far
    // side of the earth. If one coordinate is invalid the other is the answer.
    struct Case {
        TRLocationCoordinate c1, c2, nearest;
    } cases[] = {
        {C(10, 40), C(30, 60), C(20, 50)},
        {C(10, 170), C(30, -170), C(20, -180)},
        {C(10, -170), C(30, 160), C(20, 175)},
        {C(10, 40), TRLocationCoordinateInvalid, C(10, 40)},
        {TRLocationCoordinateInvalid, C(30, 60), C(30, 60)},
    };
    for (const Case& k : cases) {
        TRLocationCoordinate m = TRCoordinateNearestCenterOf(k.c1, k.c2);
        EXPECT_DOUBLE_EQ(m.latitude, k.nearest.latitude);
        EXPECT_DOUBLE_EQ(m.longitude, k.nearest.longitude);
    }
    // West and east follow the region rule, not the shorter way.
    EXPECT_EQ(TRCoordinateCenterOfWestAndEast(C(0, 170), C(0, -170)).longitude, -180);
    // From -170 eastwards to 170 is 340 degrees, with 0 in the middle. The nearest centre of the
    // same two would lie at the antimeridian.
    EXPECT_EQ(TRCoordinateCenterOfWestAndEast(C(0, -170), C(0, 170)).longitude, 0);
}

TEST(TRCoordinateRegion, Makers) {
    // The corners may come in any order. Longitudes are joined by the shorter way, so 170 and -170
    // give a crossing region of 20 degrees, while latitudes are simply sorted. One valid
    // coordinate gives a region of no size at that point.
    EXPECT_EQ(TRCoordinateRegionMakeWithCoordinates(C(10, 170), C(20, -170)), R(10, 170, 20, -170));
    EXPECT_EQ(TRCoordinateRegionMakeWithCoordinates(C(20, 30), C(10, 10)), R(10, 10, 20, 30));
    EXPECT_EQ(TRCoordinateRegionMakeWithCoordinates(TRLocationCoordinateInvalid, C(10, 10)),
              R(10, 10, 10, 10));
    EXPECT_TRUE(isInvalidRegion(TRCoordinateRegionMakeWithCoordinates(
        TRLocationCoordinateInvalid, TRLocationCoordinateInvalid)));

    // Half of each span goes to either side. 170 + 20 = 190 wraps to -170, which makes the region
    // cross the antimeridian. Latitude does not wrap: 80 + 15 = 95 is cut to 90 in the next case,
    // and a centre beyond the pole is refused.
    expectRegion(TRCoordinateRegionMakeWithCenterAndSpan(C(20, 170), 30, 40), R(5, 150, 35, -170));
    expectRegion(TRCoordinateRegionMakeWithCenterAndSpan(C(80, 0), 30, 10), R(65, -5, 90, 5));
    EXPECT_TRUE(isInvalidRegion(TRCoordinateRegionMakeWithCenterAndSpan(C(95, 0), 1, 1)));

    // 1000 m at the equator: 2000 m of latitude and of longitude.
    TRCoordinateRegion r = TRCoordinateRegionMakeWithCenterAndRadius(0, 0, 1000);
    // The radius is the distance from the centre to an edge, so 1000 m gives about 0.009 degrees
    // on each side. At the equator one factor serves for both axes; elsewhere longitude needs more
    // degrees for the same distance.
    EXPECT_NEAR(r.northeast.latitude, 1000 * 8.993216059187306e-6, 1e-12);
    EXPECT_NEAR(r.northeast.longitude, 1000 * 8.993216059187306e-6, 1e-12);
    // At 60 degrees a degree of longitude is half as long.
    EXPECT_NEAR(TRLongitudeDegreesPerMeterAtLatitude(60), 2 * TRLatitudeDegreesPerMeter(), 1e-15);
}

// Near a pole a few hundred kilometres are more than a turn of longitude:
// such a region goes all the way round and still holds its centre.
TEST(TRCoordinateRegion, SpansOfAWholeTurnGoAllTheWayRound) {
    // A span of 359 still leaves a gap of one degree: 10 - 179.5 = -169.5 in the west and 189.5 -
    // 360 = -170.5 in the east. From 360 on the edges become -180 and 180; wrapping them as usual
    // would turn a span of 361 into a strip one degree wide. The last row also has its north edge
    // cut from 93 to 90.
    struct Case {
        TRLocationCoordinate centre;
        double longitudeSpan;
        TRCoordinateRegion expected;
    } cases[] = {
        {C(0, 10), 359, R(-5, -169.5, 5, 189.5 - 360)}, {C(0, 10), 360, R(-5, -180, 5, 180)},
        {C(0, 10), 361, R(-5, -180, 5, 180)},           {C(0, -170), 700, R(-5, -180, 5, 180)},
        {C(88, 120), 1e6, R(83, -180, 90, 180)},
    };
    for (const Case& k : cases) {
        TRCoordinateRegion r =
            TRCoordinateRegionMakeWithCenterAndSpan(k.centre, 10, k.longitudeSpan);
        expectRegion(r, k.expected);
        EXPECT_TRUE(TRCoordinateRegionContainsCoordinate(r, k.centre)) << k.longitudeSpan;
    }
    // 300 km around points ever closer to the north pole.
    for (double latitude : {88.0, 89.0, 89.5, 89.9, 89.999, 90.0}) {
        // 300 km are about 2.7 degrees of latitude. Divided by the cosine of the latitude that is
        // some 77 degrees of longitude to either side at 88 and 155 at 89, but 309 at 89.5, more
        // than half a turn. The latitudes thus cover both sides of the change to a full-width
        // region, up to the pole, where the cosine all but vanishes.
        for (double longitude : {-179.0, -60.0, 0.0, 45.0, 180.0}) {
            TRCoordinateRegion r =
                TRCoordinateRegionMakeWithCenterAndRadius(latitude, longitude, 300000);
            EXPECT_TRUE(TRCoordinateRegionContainsCoordinate(r, C(latitude, longitude)))
                << latitude << " " << longitude;
            EXPECT_TRUE(TRCoordinateRegionIsWellFormed(r)) << latitude << " " << longitude;
        }
    }
}

TEST(TRCoordinateRegion, CentreAndSpanRegions) {
    // The centre is taken along the region and then brought back into range: 175 to -165 is 175 to
    // 195, whose middle 185 is written as -175. A middle of exactly 180 stays 180.
    struct Case {
        TRCoordinateRegion region;
        TRMKCoordinateRegion mk;
    } cases[] = {
        {R(20, 170, 40, -170), {C(30, 180), {20, 20}}},
        {R(10, 10, 20, 30), {C(15, 20), {10, 20}}},
        {R(-10, 175, 10, -165), {C(0, -175), {20, 20}}},
    };
    for (const Case& k : cases) {
        TRMKCoordinateRegion mk = TRMKCoordinateRegionFromRegion(k.region);
        EXPECT_DOUBLE_EQ(mk.center.latitude, k.mk.center.latitude);
        EXPECT_DOUBLE_EQ(mk.center.longitude, k.mk.center.longitude);
        EXPECT_DOUBLE_EQ(mk.span.latitudeDelta, k.mk.span.latitudeDelta);
        EXPECT_DOUBLE_EQ(mk.span.longitudeDelta, k.mk.span.longitudeDelta);
        // Back to the same region, the east edge wrapped past 180.
        expectRegion(TRCoordinateRegionFromMKRegion(mk), k.region);
    }
    EXPECT_TRUE(isInvalidRegion(TRCoordinateRegionFromMKRegion({TRLocationCoordinateInvalid, {}})));

    // The width of a crossing region has a turn added: -170 + 360 - 170 = 20. A NaN edge gives a
    // zero span, so the caller does not have to deal with NaN.
    EXPECT_EQ(TRCoordinateRegionGetSpan(R(20, 170, 40, -170)), (TRMKCoordinateSpan{20, 20}));
    EXPECT_EQ(TRCoordinateRegionGetSpan(R(20, NaN, 40, -170)), (TRMKCoordinateSpan{0, 0}));
    EXPECT_EQ(TRCoordinateRegionGetGeographicCenter(R(20, 170, 40, -170)), C(30, 180));
    EXPECT_EQ(TRCoordinateRegionGetCenter(R(20, 160, 40, -170)), C(30, 175));
    // The south edge 40 lies above the north edge 20. Latitude has no crossing case as longitude
    // has, so such a region is ill-formed and has no centre.
    EXPECT_EQ(TRCoordinateRegionGetGeographicCenter(R(40, 0, 20, 10)), TRLocationCoordinateInvalid);
}

TEST(TRCoordinateRegion, MapRects) {
    // The world rect and the whole earth must match exactly, with edges at -180 and 180, so the
    // right edge of the map may not be wrapped round onto the left one.
    EXPECT_EQ(TRCoordinateRegionFromMapRect(TRMapRectWorld), TRCoordinateRegionWholeEarth);
    EXPECT_TRUE(isInvalidRegion(TRCoordinateRegionFromMapRect(TRMapRectNull)));
    // A rect across the seam gives a region across the antimeridian.
    TRMapRect seam = TRMapRectMake(W - W / 36, W / 2 - W / 36, W / 18, W / 18);
    // W stands for 360 degrees, so W / 36 is 10 degrees of longitude. The rect starts 10 degrees
    // before the right edge of the map and is 20 degrees wide, hence 170 to -170. It is centred on
    // W / 2, the equator, so its latitudes are equal and opposite.
    TRCoordinateRegion r = TRCoordinateRegionFromMapRect(seam);
    EXPECT_NEAR(r.southwest.longitude, 170, 1e-9);
    EXPECT_NEAR(r.northeast.longitude, -170, 1e-9);
    EXPECT_TRUE(TRCoordinateRegionCrossesAntimeridian(r));
    EXPECT_NEAR(r.southwest.latitude, -r.northeast.latitude, 1e-9);
    // And back.
    TRMapRect back = TRMapRectFromCoordinateRegion(r);
    // The way back must give an origin near the right edge with a width reaching past W, as in the
    // first rect, and not two pieces or a rect starting at 0.
    EXPECT_NEAR(back.origin.x, seam.origin.x, 1e-3);
    EXPECT_NEAR(back.size.width, seam.size.width, 1e-3);
    TRMKCoordinateRegion mk = TRMKCoordinateRegionFromMapRect(seam);
    EXPECT_NEAR(mk.center.longitude, 180, 1e-9);
    EXPECT_NEAR(mk.span.longitudeDelta, 20, 1e-9);

    // The ring starts at the northwest corner, runs down the west edge and eastwards along the
    // south, and ends where it began. Extra points in the middle of the south and north edges
    // bring it to seven, which is the size the caller's array must have; here they fall on -180.
    TRLocationCoordinate ring[7];
    ASSERT_TRUE(TRCoordinateRegionGetRectangleRing(R(20, 170, 40, -170), ring));
    const TRLocationCoordinate expected[7] = {C(40, 170),  C(20, 170),  C(20, -180), C(20, -170),
                                              C(40, -170), C(40, -180), C(40, 170)};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ring[i], expected[i]) << i;
    // No array to write to, or no valid region to outline, makes the call return false.
    EXPECT_FALSE(TRCoordinateRegionGetRectangleRing(R(20, 170, 40, -170), nullptr));
    EXPECT_FALSE(TRCoordinateRegionGetRectangleRing(TRCoordinateRegionInvalid, ring));
}

TEST(TRCoordinateRegion, NearestUnions) {
    // Of the two ways to join the regions the one across the smaller gap is taken. East edge 170
    // and west edge -170 are 20 degrees apart across the antimeridian but 320 the other way, so
    // the result crosses. In the row with equal gaps both are 170 degrees, and the result that
    // does not cross is preferred. Swapped rows check that the order of the arguments does not
    // matter.
    struct Case {
        const char* name;
        TRCoordinateRegion r1, r2, union_;
    } cases[] = {
        {"plain", R(20, -100, 30, 0), R(25, 10, 70, 90), R(20, -100, 70, 90)},
        {"the short way across the antimeridian", R(20, 160, 30, 170), R(25, -170, 70, -160),
         R(20, 160, 70, -160)},
        {"the same from the other side", R(25, -170, 70, -160), R(20, 160, 30, 170),
         R(20, 160, 70, -160)},
        {"a crossing region grows eastwards", R(0, 170, 10, -170), R(0, -160, 5, -150),
         R(0, 170, 10, -150)},
        {"two crossing regions", R(0, 170, 10, -170), R(0, 175, 5, -175), R(0, 170, 10, -170)},
        {"reaching round the earth", R(0, -180, 10, 0), R(0, 0, 10, 180), R(0, -180, 10, 180)},
        {"a full-width region", R(0, -180, 10, 180), R(20, 5, 30, 6), R(0, -180, 30, 180)},
        {"equal gaps take the plain union", R(0, 100, 1, 110), R(0, -80, 1, -70),
         R(0, -80, 1, 110)},
        {"an invalid region gives the other", TRCoordinateRegionInvalid, R(1, 2, 3, 4),
         R(1, 2, 3, 4)},
        {"the other way round", R(1, 2, 3, 4), R(NaN, 0, 0, 0), R(1, 2, 3, 4)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expectRegion(TRCoordinateRegionNearestUnion(k.r1, k.r2), k.union_);
    }
}

TEST(TRCoordinateRegion, UnionWithCoordinate) {
    // The region grows at the edge that has the shorter way to the coordinate. From 100 to 160,
    // longitude -160 is 40 degrees beyond the east edge but 260 from the west one, so east moves.
    // In the tie, -175 is 175 degrees from both 0 and 10, and the east edge moves. Latitude is
    // handled separately and only ever stretches.
    struct Case {
        const char* name;
        TRCoordinateRegion region;
        TRLocationCoordinate c;
        TRCoordinateRegion result;
    } cases[] = {
        {"east across the antimeridian", R(20, 100, 30, 160), C(25, -160), R(20, 100, 30, -160)},
        {"west is nearer", R(20, 100, 30, 160), C(35, 60), R(20, 60, 35, 160)},
        {"east is nearer", R(20, 100, 30, 160), C(10, 170), R(10, 100, 30, 170)},
        {"west across the antimeridian", R(20, -160, 30, -100), C(25, 170), R(20, 170, 30, -100)},
        {"inside a crossing region", R(20, 170, 30, -170), C(25, 179), R(20, 170, 30, -170)},
        {"outside a crossing region, nearer east", R(20, 170, 30, -170), C(25, -150),
         R(20, 170, 30, -150)},
        {"outside a crossing region, nearer west", R(20, 170, 30, -170), C(25, 150),
         R(20, 150, 30, -170)},
        {"a tie moves the other edge", R(0, 0, 10, 10), C(5, -175), R(0, 0, 10, -175)},
        {"an invalid region becomes the point", TRCoordinateRegionInvalid, C(5, 6), R(5, 6, 5, 6)},
        {"an invalid coordinate changes nothing", R(0, 0, 10, 10), TRLocationCoordinateInvalid,
         R(0, 0, 10, 10)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expectRegion(TRCoordinateRegionNearestUnionCoordinate(k.region, k.c), k.result);
    }
    EXPECT_TRUE(isInvalidRegion(TRCoordinateRegionNearestUnionCoordinate(
        TRCoordinateRegionInvalid, TRLocationCoordinateInvalid)));
}

TEST(TRCoordinateRegion, Expand) {
    // Margins are added on both sides, so a longitude margin of 1 widens the region by 2. From 10
    // round to 5 is 355 degrees, and 5 more on each side passes a full turn, which gives -180 to
    // 180. A negative margin shrinks; -10 on a region 10 wide would put the south edge at 20 and
    // the north edge at 10, and the result is a region of no size instead.
    struct Case {
        const char* name;
        TRCoordinateRegion region;
        double latitudeMargin, longitudeMargin;
        TRCoordinateRegion result;
    } cases[] = {
        {"plain", R(10, 10, 20, 20), 1, 2, R(9, 8, 21, 22)},
        {"held at the poles and the antimeridian", R(-89.5, -179.5, 89.5, 179.5), 1, 1,
         R(-90, -180, 90, 180)},
        // A region across the antimeridian grows on both sides of the seam
        // instead of collapsing to the strip from its west edge to 180.
        {"across the antimeridian", R(20, 170, 30, -170), 1, 1, R(19, 169, 31, -169)},
        {"across, the east edge growing", R(20, 100, 30, -100), 0, 10, R(20, 90, 30, -90)},
        {"across, reaching round the earth", R(0, 10, 1, 5), 0, 5, R(0, -180, 1, 180)},
        {"shrinking stops at the other edge", R(10, 10, 20, 20), -10, -10, R(10, 10, 10, 10)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expectRegion(TRCoordinateRegionExpand(k.region, k.latitudeMargin, k.longitudeMargin),
                     k.result);
    }
    TRCoordinateRegion nan = R(NaN, 0, 1, 1);
    TRCoordinateRegion expanded = TRCoordinateRegionExpand(nan, 1, 1);
    // NaN is not equal to itself, so neither a comparison nor expectRegion could confirm it. It is
    // carried through here, unlike the reversed latitudes below, which give the invalid region.
    EXPECT_TRUE(std::isnan(expanded.southwest.latitude));
    EXPECT_TRUE(isInvalidRegion(TRCoordinateRegionExpand(R(20, 0, 10, 1), 1, 1)));
}

TEST(TRCoordinateRegion, RegionOfCoordinates) {
    // The list holds latitude and longitude in turn. When chained, successive points are joined by
    // the shorter way and the longitudes are added up, so a route can wind round the earth;
    // unchained, only the smallest and largest values count. 0, 90, 180, -90, 0, 90, 180 adds up
    // to 540 degrees, one full turn and a half, of which the whole turn is reported. The westward
    // row has 16 steps of 120 degrees, 1920 in all, or five and a third turns.
    struct Case {
        const char* name;
        std::vector<double> latlng;
        bool chain;
        TRCoordinateRegion region;
        uint8_t westTurns, eastTurns;
    } cases[] = {
        {"chained across the antimeridian", {10, 170, 20, -170}, true, R(10, 170, 20, -170), 0, 0},
        {"unchained", {10, 170, 20, -170}, false, R(10, -170, 20, 170), 0, 0},
        {"out-of-range latitudes are skipped",
         {95, 0, 10, 5, -91, 7, 20, 6},
         false,
         R(10, 5, 20, 6),
         0,
         0},
        {"once and a half round eastwards",
         {0, 0, 0, 90, 0, 180, 0, -90, 0, 0, 0, 90, 0, 180},
         true,
         R(0, -180, 0, 180),
         0,
         1},
        {"five and a third turns westwards",
         {0,   0, 0, -120, 0,    120, 0,   0, 0, -120, 0,    120, 0,   0, 0, -120, 0,
          120, 0, 0, 0,    -120, 0,   120, 0, 0, 0,    -120, 0,   120, 0, 0, 0,    -120},
         true,
         R(0, -180, 0, 180),
         5,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // No row expects 9, so a count that was not written would be noticed, even where the
        // answer is zero.
        uint8_t west = 9, east = 9;
        // The count is the number of coordinates, half the number of values in the list.
        TRCoordinateRegion r = TRCoordinateRegionOfCoordinates(k.latlng.data(), k.latlng.size() / 2,
                                                               k.chain, &west, &east);
        expectRegion(r, k.region);
        EXPECT_EQ(west, k.westTurns);
        EXPECT_EQ(east, k.eastTurns);
    }
    // A track winding 300 times round the earth (an imported file may hold
    // anything) reports as many turns as the byte holds.
    std::vector<double> winding;
    // The longitudes repeat 0, 120, -120. The step from 120 to -120 is also 120 degrees eastwards
    // by the shorter way, so 900 steps make 300 turns. The count must stop at 255; cut down to a
    // byte it would read 44.
    for (int i = 0; i <= 900; ++i) {
        winding.push_back(0);
        winding.push_back(i % 3 == 0 ? 0 : i % 3 == 1 ? 120 : -120);
    }
    uint8_t westTurns = 9, eastTurns = 9;
    expectRegion(TRCoordinateRegionOfCoordinates(winding.data(), winding.size() / 2, true,
                                                 &westTurns, &eastTurns),
                 R(0, -180, 0, 180));
    EXPECT_EQ(westTurns, 0);
    EXPECT_EQ(eastTurns, 255);
    // Starting at 1 and moving by two touches only the longitudes. Changing their sign mirrors the
    // track, so the same number of turns is now counted westwards.
    for (size_t i = 1; i < winding.size(); i += 2)
        winding[i] = -winding[i];
    TRCoordinateRegionOfCoordinates(winding.data(), winding.size() / 2, true, &westTurns,
                                    &eastTurns);
    EXPECT_EQ(westTurns, 255);
    EXPECT_EQ(eastTurns, 0);

    double outside[] = {95, 0, -100, 10};
    // The count is reset to zero even when no coordinate is usable, and a null pointer is accepted
    // for a count that is not wanted.
    uint8_t west = 9;
    EXPECT_TRUE(isInvalidRegion(TRCoordinateRegionOfCoordinates(outside, 2, true, &west, nullptr)));
    EXPECT_EQ(west, 0);
    EXPECT_TRUE(
        isInvalidRegion(TRCoordinateRegionOfCoordinates(nullptr, 3, true, nullptr, nullptr)));
}

TEST(TRCoordinateRegion, ContainsCoordinate) {
    // The region runs from 170 to 190, so a longitude is inside if it is at least 170 or at most
    // -170; needing both, as for a plain region, would accept nothing. The edges themselves belong
    // to the region.
    TRCoordinateRegion seam = R(20, 170, 30, -170);
    struct Case {
        TRLocationCoordinate c;
        bool inside;
    } cases[] = {
        {C(25, 180), true},  {C(25, -175), true},  {C(25, 0), false},
        {C(25, 170), true},  {C(25, -170), true},  {C(20, 175), true},
        {C(31, 175), false}, {C(25, -169), false}, {TRLocationCoordinateInvalid, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TRCoordinateRegionContainsCoordinate(seam, k.c), k.inside)
            << k.c.latitude << ", " << k.c.longitude;
    EXPECT_TRUE(TRCoordinateRegionContainsCoordinate(R(0, 0, 10, 10), C(10, 0)));
    EXPECT_FALSE(TRCoordinateRegionContainsCoordinate(TRCoordinateRegionInvalid, C(0, 0)));

    // A GCJ-02 region tests a WGS-84 coordinate in its own datum: Beijing's
    // WGS-84 numbers lie some 500 m west of where GCJ-02 puts them.
    TRCoordinateRegionWithType beijing{R(39.9, 116.4, 39.91, 116.41), TRCoordinateTypeGCJ02};
    EXPECT_TRUE(TRCoordinateRegionWithTypeContainsCoordinate(beijing, TRCoordinateTypeReal,
                                                             C(39.9035, 116.4003)));
    // The coordinate is already in the region's datum, so it is compared as it stands: 116.3993 is
    // west of the edge at 116.4. Converting it a second time would push it east and into the
    // region.
    EXPECT_FALSE(TRCoordinateRegionWithTypeContainsCoordinate(beijing, TRCoordinateTypeGCJ02,
                                                              C(39.9035, 116.3993)));
}

TEST(TRCoordinateRegion, ContainsAndIntersectsRegions) {
    // Containing needs the whole second region inside the first, edges included, while a shared
    // edge or corner is enough to intersect. The plain region from 100 to 175 and the crossing one
    // from 170 to 190 share 170 to 175, so they intersect, but neither holds the other. An invalid
    // region does neither.
    struct Case {
        const char* name;
        TRCoordinateRegion r1, r2;
        bool contains, intersects;
    } cases[] = {
        {"plain inside", R(0, 0, 10, 10), R(2, 2, 3, 3), true, true},
        {"plain overlap", R(0, 0, 10, 10), R(5, 5, 15, 15), false, true},
        {"plain apart", R(0, 0, 10, 10), R(0, 20, 10, 30), false, false},
        {"touching edges", R(0, 0, 10, 10), R(10, 10, 20, 20), false, true},
        {"crossing holds a plain region east of the seam", R(0, 170, 10, -170), R(2, -179, 3, -175),
         true, true},
        {"crossing holds a plain region west of the seam", R(0, 170, 10, -170), R(2, 171, 3, 179),
         true, true},
        {"crossing misses a plain region far away", R(0, 170, 10, -170), R(2, 0, 3, 10), false,
         false},
        {"both crossing", R(0, 160, 10, -160), R(2, 170, 3, -170), true, true},
        {"a plain region meets a crossing one", R(0, 100, 10, 175), R(2, 170, 3, -170), false,
         true},
        {"only a full-width region holds a crossing one", R(-90, -180, 90, 180), R(2, 170, 3, -170),
         true, true},
        {"latitudes apart", R(0, 0, 10, 10), R(20, 0, 30, 10), false, false},
        {"an invalid region", R(0, 0, 10, 10), TRCoordinateRegionInvalid, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(TRCoordinateRegionContainsRegion(k.r1, k.r2), k.contains);
        EXPECT_EQ(TRCoordinateRegionIntersectsRegion(k.r1, k.r2), k.intersects);
        // Intersection is checked both ways round, because the crossing region may be either
        // argument. Containment depends on the order and is checked one way only.
        EXPECT_EQ(TRCoordinateRegionIntersectsRegion(k.r2, k.r1), k.intersects);
    }
}
