/*
 * Checks how coordinates with a datum type, WGS-84 or GCJ-02, move to map points and display
 * coordinates under each projection, and back again. A stored coordinate is placed on the map by
 * the projection, and its display coordinate is where plain Web Mercator would show that same
 * point. The China projections add a datum shift that depends on the place and on a hint, while
 * the geographic one spaces latitudes evenly. Later tests build midpoints, regions, rects and
 * compatibility on these point conversions, with attention to the 180th meridian and to invalid
 * input.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"

namespace {

// The world is a square, so both names hold the same length; W is used along x and H along y.
constexpr double W = TRMapWorldLength;
constexpr double H = TRMapWorldLength;
constexpr TRMapProjectionID Mercator = TRMapProjectionIDWebMercator;
constexpr TRMapProjectionID China = TRMapProjectionIDWebMercatorChina;
constexpr TRMapProjectionID GrandChina = TRMapProjectionIDWebMercatorGrandChina;
constexpr TRMapProjectionID Geographic = TRMapProjectionIDEPSG4326;
constexpr TRMapProjectionID Undefined = TRMapProjectionIDUndefined;
constexpr TRCoordinateType Real = TRCoordinateTypeReal;
constexpr TRCoordinateType GCJ = TRCoordinateTypeGCJ02;

// A WGS-84 position inside the mainland, where the China projections shift to GCJ-02.
const TRLocationCoordinate beijing{39.9, 116.4};

// Gives an empty string when there is no log content, so a search for a message fails as an
// ordinary expectation.
std::string errorLogText() {
    auto content = KSApplicationErrorLogContent();
    return content ? std::string(content->begin(), content->end()) : std::string();
}

} // namespace

TEST(TRProjectedCoordinates, GeographicMapPoints) {
    // Expected values follow x = W * (lng + 180) / 360 and y = H / 2 - lat * H / 360. For 45, 10
    // that is W * 190 / 360 and H / 2 - H / 8 = 3H / 8. One degree has the same length on both
    // axes, so the poles lie at H / 4 and 3H / 4.
    struct Case {
        double lat, lng;
        double x, y;
    } cases[] = {
        {0, 0, W / 2, H / 2}, {90, 0, W / 2, H / 4}, {-90, 0, W / 2, 3 * H / 4},
        {0, 180, W, H / 2},   {0, -180, 0, H / 2},   {45, 10, W * 190 / 360, 3 * H / 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.lat << ", " << k.lng);
        TRMapPoint p = TRMapPointForCoordinateInProjection(Real, Geographic, 0, k.lat, k.lng);
        EXPECT_DOUBLE_EQ(p.x, k.x);
        EXPECT_DOUBLE_EQ(p.y, k.y);
    }
    // Beyond the world: wrapped in longitude, clamped in latitude.
    TRMapPoint far = TRMapPointForCoordinateInProjection(Real, Geographic, 0, 100, 540);
    // 540 - 360 leaves 180, the right edge, and 100 is held at 90, which lies at H / 4.
    EXPECT_DOUBLE_EQ(far.x, W);
    EXPECT_DOUBLE_EQ(far.y, H / 4);

    TRCoordinate2D top = TRCoordinate2DForMapPointInProjection(Geographic, 0, W / 2, H / 4);
    EXPECT_EQ(top, (TRCoordinate2D{{90, 0}, Real}));
    // A y of 10 is far above the pole's H / 4. The linear formula would give nearly 180 degrees,
    // so the latitude has to be clamped on the way back too.
    TRCoordinate2D above = TRCoordinate2DForMapPointInProjection(Geographic, 0, W / 2, 10);
    EXPECT_EQ(above.latlng.latitude, 90);
    // x is a quarter world past the right edge, which wraps to W / 4, or 90 - 180 = -90 degrees.
    TRLocationCoordinate wrapped = TRGeographicCoordinateForMapPoint(Geographic, W + W / 4, H / 2);
    EXPECT_DOUBLE_EQ(wrapped.longitude, -90);
}

// The display coordinate of geographic tiles is where Web Mercator puts the
// geographic map point; it leads back to the stored coordinate.
TEST(TRProjectedCoordinates, GeographicDisplayCoordinate) {
    TRLocationCoordinate display = TRCoordinateForProjection(Real, Geographic, 0, 45, 10);
    TRMapPoint p = TRMapPointForCoordinate(display);
    EXPECT_NEAR(p.x, W * 190 / 360, 1e-6);
    EXPECT_NEAR(p.y, 3 * H / 8, 1e-6);
    // Mercator y of 3H/8 is latitude 2 atan(e^(pi/4)) - pi/2.
    double expectedLatitude = (2 * std::atan(std::exp(M_PI / 4)) - M_PI / 2) * 180 / M_PI;
    // 3H / 8 is H / 8 above the equator. The world's height stands for 2 pi in Mercator units, so
    // an eighth of it is the pi / 4 in the formula.
    EXPECT_NEAR(display.latitude, expectedLatitude, 1e-9);
    EXPECT_NEAR(display.latitude, 40.98, 0.01);
    EXPECT_NEAR(display.longitude, 10, 1e-9);

    // Reverses the step above: Web Mercator turns the display coordinate into a map point, and the
    // geographic rule reads 45 degrees from it.
    TRCoordinate2D back =
        TRCoordinate2DMakeForProjection(Geographic, 0, display.latitude, display.longitude);
    EXPECT_EQ(back.type, Real);
    EXPECT_NEAR(back.latlng.latitude, 45, 1e-9);
    EXPECT_NEAR(back.latlng.longitude, 10, 1e-9);
}

TEST(TRProjectedCoordinates, ProjectionZeroPlacesNothing) {
    // Each kind of result has its own failure value: -1, -1 for a map point, the invalid constants
    // for coordinates and regions, and a null rect. Callers have to test for the one that matches.
    TRMapPoint p = TRMapPointForCoordinateInProjection(Real, Undefined, 0, 10, 20);
    EXPECT_EQ(p, (TRMapPoint{-1, -1}));
    EXPECT_EQ(TRMapPointForGeographicCoordinate(Undefined, 20, 10), (TRMapPoint{-1, -1}));
    EXPECT_EQ(TRCoordinate2DForMapPointInProjection(Undefined, 0, W / 2, H / 2),
              TRCoordinate2DInvalid);
    EXPECT_EQ(TRCoordinate2DMakeForProjection(Undefined, 0, 10, 20), TRCoordinate2DInvalid);
    EXPECT_EQ(TRCoordinateForProjection(Real, Undefined, 0, 10, 20), TRLocationCoordinateInvalid);
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectForCoordinateRegionInProjection(
        Real, Undefined, 0, TRCoordinateRegionMake(0, 0, 10, 10))));
    // The rect itself is valid here, so the invalid region is due to the projection alone.
    TRCoordinateRegionWithType r = TRCoordinateRegionWithTypeForMapRectInProjection(
        Undefined, 0, TRMapRectMake(0, 0, 100, 100));
    EXPECT_EQ(r, TRCoordinateRegionWithTypeInvalid);
    // An infinite map point has no coordinate in any projection.
    EXPECT_EQ(TRCoordinate2DForMapPointInProjection(Mercator, 0, INFINITY, 0),
              TRCoordinate2DInvalid);
}

TEST(TRProjectedCoordinates, UnsupportedIdLogsAndActsAsWebMercator) {
    // The log has to be set up before the first conversion, because the message is looked for in
    // its content afterwards.
    KSSetupApplicationErrorLog(std::string("errors.log"));
    const TRMapProjectionID seven = 7;
    TRMapPoint p = TRMapPointForCoordinateInProjection(Real, seven, 0, 39.9, 116.4);
    EXPECT_EQ(p, TRMapPointForCoordinate(beijing));
    EXPECT_NE(errorLogText().find("Not support projection ID of 7."), std::string::npos);

    // The inverse falls back in the same way, so a point placed under id 7 returns to its
    // coordinate and is typed as WGS-84.
    TRCoordinate2D c = TRCoordinate2DForMapPointInProjection(seven, 0, p.x, p.y);
    EXPECT_EQ(c.type, Real);
    EXPECT_NEAR(c.latlng.latitude, 39.9, 1e-9);
    EXPECT_NEAR(c.latlng.longitude, 116.4, 1e-9);
    // A GCJ-02 coordinate is placed by its WGS-84 value.
    TRLocationCoordinate gcj = TRCoordinateWGS84ToGCJ02(beijing);
    TRMapPoint q = TRMapPointForCoordinateInProjection(GCJ, seven, 0, gcj.latitude, gcj.longitude);
    // The comparison allows 2 map points because the GCJ-02 input must first be turned back into
    // WGS-84, unlike the exact match for the WGS-84 input above.
    EXPECT_NEAR(q.x, p.x, 2);
    EXPECT_NEAR(q.y, p.y, 2);
}

TEST(TRProjectedCoordinates, ChinaProjectionsAndHints) {
    TRLocationCoordinate gcj = TRCoordinateWGS84ToGCJ02(beijing);
    TRLocationCoordinate hongKong{22.3, 114.17};
    struct Case {
        const char* name;
        TRMapProjectionID projection;
        // 0 and 100 leave the place to be tested from the coordinate. 2 passes the wider test but
        // not the mainland one, and 99 passes neither, even for Beijing. Plain Web Mercator never
        // shifts, whatever the hint.
        uint32_t hint;
        TRLocationCoordinate stored;
        // Drives both checks in the loop: the value of the display coordinate and the type it is
        // given when read back.
        bool shownInGCJ02;
    } cases[] = {
        {"Beijing, hint computed", China, 0, beijing, true},
        {"Beijing, hint 100 is computed too", China, 100, beijing, true},
        {"Beijing, hint says near China only", China, 2, beijing, false},
        {"Beijing, on plain Web Mercator", Mercator, 1, beijing, false},
        {"Hong Kong is outside the mainland", China, 0, hongKong, false},
        {"Hong Kong passes the wider test", GrandChina, 0, hongKong, true},
        {"hint 2 is enough for the wider test", GrandChina, 2, hongKong, true},
        {"hint 99 spares the tests", GrandChina, 99, beijing, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRLocationCoordinate display = TRCoordinateForProjection(
            Real, k.projection, k.hint, k.stored.latitude, k.stored.longitude);
        TRLocationCoordinate expected =
            k.shownInGCJ02 ? TRCoordinateWGS84ToGCJ02(k.stored) : k.stored;
        // Exact equality holds because the shift must be the plain WGS-84 to GCJ-02 conversion,
        // and an unshifted coordinate must come back untouched.
        EXPECT_EQ(display, expected);
        // The display coordinate's typed coordinate names its datum.
        TRCoordinate2D typed = TRCoordinate2DMakeForProjection(k.projection, k.hint,
                                                               display.latitude, display.longitude);
        EXPECT_EQ(typed.type, k.shownInGCJ02 ? GCJ : Real);
    }
    // A GCJ-02 coordinate shown on WGS-84 tiles is converted back.
    TRLocationCoordinate shown =
        TRCoordinateForProjection(GCJ, Mercator, 0, gcj.latitude, gcj.longitude);
    // 1e-5 degrees is about a metre, which leaves room for the small error of converting from
    // GCJ-02 back to WGS-84.
    EXPECT_NEAR(shown.latitude, beijing.latitude, 1e-5);
    EXPECT_NEAR(shown.longitude, beijing.longitude, 1e-5);

    // From a map point to the wanted type.
    TRMapPoint p = TRMapPointForCoordinateInProjection(Real, China, 0, 39.9, 116.4);
    // The point lies at Beijing's GCJ-02 position, so asking for the WGS-84 type has to undo the
    // shift and not just the projection.
    TRLocationCoordinate wgs = TRCoordinateOfTypeForMapPointInProjection(China, 0, Real, p.x, p.y);
    EXPECT_NEAR(wgs.latitude, 39.9, 1e-5);
    EXPECT_NEAR(wgs.longitude, 116.4, 1e-5);
    EXPECT_EQ(TRCoordinateOfTypeForMapPointInProjection(Undefined, 0, Real, p.x, p.y),
              TRLocationCoordinateInvalid);
}

TEST(TRProjectedCoordinates, Midpoints) {
    // From 170 east to -170 is 20 degrees across the 180th meridian. Averaging the numbers would
    // give 0, on the far side of the world.
    TRCoordinate2D a{{10, 170}, Real}, b{{30, -170}, Real};
    TRCoordinate2D mid = TRCoordinate2DMidpointInProjection(a, b, Mercator);
    EXPECT_EQ(mid.type, Real);
    // 180 and -180 name the same meridian, so either sign is accepted.
    EXPECT_NEAR(std::fabs(mid.latlng.longitude), 180, 1e-9);
    TRCoordinate2D plain =
        TRCoordinate2DMidpointInProjection({{0, 10}, Real}, {{0, 30}, Real}, Geographic);
    EXPECT_NEAR(plain.latlng.longitude, 20, 1e-9);
    EXPECT_NEAR(plain.latlng.latitude, 0, 1e-9);
    // With one end invalid the other is returned unchanged; the result is not invalid.
    EXPECT_EQ(TRCoordinate2DMidpointInProjection(a, TRCoordinate2DInvalid, Mercator), a);
    EXPECT_EQ(TRCoordinate2DMidpointInProjection(TRCoordinate2DInvalid, b, Mercator), b);

    // Latitude is linear in y under this projection, so the middle of 10 and 30 is 20. On Web
    // Mercator the middle in y would lie a little north of that.
    TRLocationCoordinate m = TRCoordinateMidpointInProjection(Real, Geographic, 10, 0, 30, 0);
    EXPECT_NEAR(m.latitude, 20, 1e-9);
    EXPECT_EQ(TRCoordinateMidpointInProjection(Real, Undefined, 10, 0, 30, 0),
              TRLocationCoordinateInvalid);

    TRCoordinateRegion r = TRCoordinateRegionMake(10, 170, 30, -170);
    // A region whose west is greater than its east crosses the 180th meridian, so its centre is at
    // 180 and not at 0.
    TRLocationCoordinate centre = TRCoordinateRegionGetCenterInProjection(Real, Geographic, r);
    EXPECT_NEAR(centre.latitude, 20, 1e-9);
    EXPECT_NEAR(std::fabs(centre.longitude), 180, 1e-9);
    EXPECT_EQ(TRCoordinate2DCenterOfRegionInProjection(Real, Mercator, TRCoordinateRegionInvalid),
              TRCoordinate2DInvalid);
}

TEST(TRProjectedCoordinates, RegionsAndRects) {
    // West 170 and east -170 describe a strip 20 degrees wide across the 180th meridian.
    TRCoordinateRegion seam = TRCoordinateRegionMake(-10, 170, 10, -170);
    TRMapRect rect = TRMapRectForCoordinateRegionInProjection(Real, Geographic, 0, seam);
    // 170 + 180 = 350 degrees from the left edge. With a width of 20 the rect ends at W * 370 /
    // 360, beyond the world's right edge, and is not split or cut there.
    EXPECT_NEAR(rect.origin.x, W * 350 / 360, 1e-6);
    EXPECT_NEAR(rect.size.width, W * 20 / 360, 1e-6);
    // The origin is the north edge: latitude 10 is 80 degrees below the pole, which lies at H / 4.
    EXPECT_NEAR(rect.origin.y, H / 4 + 80 * H / 360, 1e-6);
    EXPECT_NEAR(rect.size.height, 20 * H / 360, 1e-6);
    EXPECT_TRUE(TRMapRectIsNull(
        TRMapRectForCoordinateRegionInProjection(TRCoordinateTypeInvalid, Mercator, 0, seam)));
    // South above north cannot be drawn and gives a null rect, whereas west above east is taken as
    // a crossing of the meridian.
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectForCoordinateRegionInProjection(
        Real, Mercator, 0, TRCoordinateRegionMake(10, 0, -10, 1))));

    // The right edge at 370 degrees has to wrap to 10, which is longitude -170, to restore the
    // region.
    TRCoordinateRegionWithType back =
        TRCoordinateRegionWithTypeForMapRectInProjection(Geographic, 0, rect);
    EXPECT_EQ(back.type, Real);
    EXPECT_NEAR(back.region.southwest.latitude, -10, 1e-9);
    EXPECT_NEAR(back.region.southwest.longitude, 170, 1e-9);
    EXPECT_NEAR(back.region.northeast.latitude, 10, 1e-9);
    EXPECT_NEAR(back.region.northeast.longitude, -170, 1e-9);

    // A rect a world wide spans every longitude rather than none.
    TRCoordinateRegionWithType world =
        TRCoordinateRegionWithTypeForMapRectInProjection(Mercator, 0, TRMapRectWorld);
    EXPECT_EQ(world.region.southwest.longitude, -180);
    EXPECT_EQ(world.region.northeast.longitude, 180);
    // Web Mercator's square world ends at this latitude, so the region stops short of the pole.
    EXPECT_NEAR(world.region.northeast.latitude, 85.0511287798, 1e-6);
    // Shows that -180 to 180 counts as the full circle and not as a strip of no width.
    EXPECT_TRUE(TRCoordinateRegionContainsCoordinate(world.region, {0, 0}));
    EXPECT_EQ(TRCoordinateRegionWithTypeForMapRectInProjection(Mercator, 0, TRMapRectNull),
              TRCoordinateRegionWithTypeInvalid);

    // Regions from display coordinates.
    TRCoordinateRegionWithType made =
        TRCoordinateRegionWithTypeMakeForProjection(Mercator, 0, 1, 2, 3, 4);
    // The arguments run south, west, north, east, and on plain Web Mercator display and stored
    // coordinates are the same.
    EXPECT_EQ(made, (TRCoordinateRegionWithType{TRCoordinateRegionMake(1, 2, 3, 4), Real}));
    // A single NaN makes the whole region invalid, type included.
    EXPECT_EQ(TRCoordinateRegionWithTypeMakeForProjection(Mercator, 0, NAN, 2, 3, 4),
              TRCoordinateRegionWithTypeInvalid);

    TRCoordinateRegion shown = TRCoordinateRegionForProjection(
        Real, China, 0, TRCoordinateRegionMake(39.9, 116.4, 40, 116.5));
    // The corner gets the same shift as a single coordinate would, so the values match exactly.
    EXPECT_EQ(shown.southwest, TRCoordinateWGS84ToGCJ02(beijing));
    EXPECT_EQ(TRCoordinateRegionForProjection(TRCoordinateTypeInvalid, China, 0,
                                              TRCoordinateRegionMake(1, 2, 3, 4)),
              TRCoordinateRegionInvalid);
}

TEST(TRProjectedCoordinates, CornersJoinInTheSouthWestType) {
    // The two corners come in different datums. The northeast one is converted to the WGS-84 of
    // the southwest one, since a region carries a single type for both.
    TRLocationCoordinate gcjNE = TRCoordinateWGS84ToGCJ02({40, 116.5});
    TRCoordinateRegionWithType r = TRCoordinateRegionWithTypeFromCorners(
        TRCoordinate2D{gcjNE, GCJ}, TRCoordinate2D{beijing, Real}, true);
    EXPECT_EQ(r.type, Real);
    EXPECT_NEAR(r.region.northeast.latitude, 40, 1e-5);
    EXPECT_NEAR(r.region.northeast.longitude, 116.5, 1e-5);
    // Out of order corners are sorted by the coordinate rule.
    TRCoordinateRegionWithType sorted = TRCoordinateRegionWithTypeFromCorners(
        TRCoordinate2D{{10, 170}, Real}, TRCoordinate2D{{20, -170}, Real}, false);
    // 170 stays the west side: eastward from there to -170 is 20 degrees, while swapped sides
    // would span 340.
    EXPECT_EQ(sorted.region, TRCoordinateRegionMake(10, 170, 20, -170));
}

TEST(TRProjectedCoordinates, ConvertRectsBetweenProjections) {
    // The rect's edges at H / 8 and H / 4 are about 79.2 and 66.5 degrees north on Web Mercator.
    // The geographic rule puts those at about 0.280H and 0.315H, so the height shrinks from 0.125H
    // to about 0.035H.
    TRMapRect rect = TRMapRectMake(W / 4, H / 8, W / 8, H / 8);
    // Converting to the same projection must return the rect bit for bit, without a trip through
    // coordinates that could round it.
    EXPECT_EQ(TRMapRectConvertBetweenProjections(Mercator, Mercator, 0, rect), rect);
    EXPECT_TRUE(TRMapRectIsNull(
        TRMapRectConvertBetweenProjections(Mercator, Geographic, 0, TRMapRectNull)));
    TRMapRect geographic = TRMapRectConvertBetweenProjections(Mercator, Geographic, 0, rect);
    // Both projections place longitude linearly, so x and width stay the same and only the
    // vertical values change.
    EXPECT_NEAR(geographic.origin.x, rect.origin.x, 1e-6);
    EXPECT_NEAR(geographic.size.width, rect.size.width, 1e-6);
    // Latitudes are placed linearly in the middle half instead of by Mercator.
    EXPECT_GT(geographic.origin.y, H / 4);
    EXPECT_NE(geographic.size.height, rect.size.height);
    TRMapRect back = TRMapRectConvertBetweenProjections(Geographic, Mercator, 0, geographic);
    EXPECT_NEAR(back.origin.x, rect.origin.x, 1e-3);
    EXPECT_NEAR(back.origin.y, rect.origin.y, 1e-3);
    EXPECT_NEAR(back.size.width, rect.size.width, 1e-3);
    EXPECT_NEAR(back.size.height, rect.size.height, 1e-3);
}

TEST(TRProjectedCoordinates, Compatibility) {
    // France lies outside the area shifted to GCJ-02 and Beijing lies inside it, which decides
    // whether Web Mercator and the China projection agree.
    const TRCoordinateRegionWithType france{TRCoordinateRegionMake(43, -1, 49, 7), Real};
    const TRCoordinateRegionWithType beijingArea{TRCoordinateRegionMake(39.8, 116.3, 40, 116.5),
                                                 Real};
    const TRCoordinateRegionWithType wholeEarth{TRCoordinateRegionWholeEarth, Real};
    // Two projections are compatible when they place the region alike. Both China projections
    // shift Beijing, so they agree there. Geographic spacing differs from Mercator in either
    // region. The whole Earth includes China, which is enough to fail, and an undefined projection
    // is not compatible even with itself.
    struct Case {
        TRMapProjectionID p1;
        // Points at the constants above, which must stay alive while the table is in use.
        const TRCoordinateRegionWithType* region;
        TRMapProjectionID p2;
        bool compatible;
    } cases[] = {
        {Mercator, &france, China, true},
        {Mercator, &beijingArea, China, false},
        {China, &beijingArea, GrandChina, true},
        {Mercator, &france, Geographic, false},
        {Mercator, &beijingArea, Geographic, false},
        {Geographic, &france, Geographic, true},
        {Undefined, &france, Undefined, false},
        {Mercator, &wholeEarth, China, false},
        {China, &beijingArea, China, true},
    };
    // There is no trace in this loop, so a failure is identified by the two ids and the region's
    // south edge, such as 43 for France or 39.8 for Beijing.
    for (const Case& k : cases)
        EXPECT_EQ(TRProjectionsAreCompatibleInRegion(k.p1, *k.region, k.p2), k.compatible)
            << k.p1 << " " << k.p2 << " " << k.region->region.southwest.latitude;
}
