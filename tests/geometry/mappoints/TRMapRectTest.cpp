/*
 * Checks map point and map rect geometry on a flat world W units wide whose x axis wraps round, so
 * that x and x + W are the same place, while y runs from the north pole at 0 to the south pole at
 * W and is not wrapped. The tests start with single points, then normalise, join, build and
 * transform rects, and end with intersection and containment across the seam at x = 0. A rect over
 * the seam keeps its origin inside the world and lets its right edge pass W. The tests share only
 * constants and expectRect, so they run in any order.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "geometry/mappoints/TRMapRect.h"

namespace {

// W is 2 to the power 28, so values such as 3 * W / 4 or 5 * W + 50 are exact doubles and the
// exact comparisons below don't suffer from rounding.
constexpr double W = 268435456.0;
constexpr double pi = std::numbers::pi;

// The tolerance is absolute and applies to each component by itself. Near W neighbouring doubles
// lie about 6e-8 apart, so 1e-6 leaves room for a few rounding steps but not for a wrong wrap.
void expectRect(const TRMapRect& actual, const TRMapRect& expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

TEST(TRMapPoint, OffsetToNearPoint) {
    struct Case {
        double referenceX;
        TRMapPoint point;
        double expectedX;
    };
    // The result lies in [referenceX - W/2, referenceX + W/2). With reference 3W/4, x = 0 moves to
    // W, a distance of W/4 instead of 3W/4. With reference 100, 5W + 50 drops five whole widths
    // and gives 50.
    const Case cases[] = {
        {0, {3 * W / 4, W / 2}, -W / 4}, {3 * W / 4, {0, 0}, W},   {0, {W / 4, W / 4}, W / 4},
        {0, {W / 2, 0}, -W / 2}, // the upper bound belongs to the west side
        {100, {5 * W + 50, 7}, 50},      {NAN, {W / 4, 0}, W / 4}, // no reference: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x);
        // The reference's y of 123 matches no case, so a y taken from the reference instead of the
        // point would show up.
        TRMapPoint p = TRMapPointOffsetToNearPoint({c.referenceX, 123}, c.point);
        EXPECT_DOUBLE_EQ(p.x, c.expectedX);
        EXPECT_EQ(p.y, c.point.y);
    }
    // The rect spans W - 100 to W - 50. Seen from there, x = 10 is nearest as W + 10. The null
    // rect offers no reference, so the point keeps its x.
    TRMapRect nearSeam = TRMapRectMake(W - 100, 0, 50, 50);
    EXPECT_DOUBLE_EQ(TRMapPointOffsetToNearRect(nearSeam, {10, 0}).x, W + 10);
    EXPECT_DOUBLE_EQ(TRMapPointOffsetToNearRect(TRMapRectNull, {10, 0}).x, 10);
}

TEST(TRMapPoint, NormalizeAndAngles) {
    // Normalised x lies in [0, W), so W itself becomes 0. An infinite x has no place in the world
    // and is left as it is; y is not touched, even when negative.
    TRMapPoint p{W, 5};
    TRMapPointNormalize(p);
    EXPECT_EQ(p, (TRMapPoint{0, 5}));
    TRMapPoint q{-W - 1, -7};
    TRMapPointNormalize(q);
    EXPECT_EQ(q, (TRMapPoint{W - 1, -7}));
    TRMapPoint inf{INFINITY, 0};
    TRMapPointNormalize(inf);
    EXPECT_EQ(inf.x, INFINITY);

    // Eastwards across the seam is the short way.
    EXPECT_DOUBLE_EQ(TRMapPointAngleToNearPoint({W - 10, 0}, {10, 0}), 0);
    // W - 10 is first moved to -10, so the direction from 10 is due west, which is pi.
    EXPECT_DOUBLE_EQ(TRMapPointAngleToNearPoint({10, 0}, {W - 10, 0}), pi);
    // Since y grows southwards, pi / 2 points south. North comes out as 3 * pi / 2, not -pi / 2,
    // because angles are given from 0 upwards.
    EXPECT_DOUBLE_EQ(TRMapPointAngleToNearPoint({0, 0}, {0, 10}), pi / 2);
    EXPECT_DOUBLE_EQ(TRMapPointAngleToNearPoint({0, 10}, {0, 0}), 3 * pi / 2);

    // The offset (1, 0) from the centre turns into (0, 1), giving (1, 2). The cosine of the double
    // nearest pi / 2 is not exactly zero, hence the tolerance.
    TRMapPoint r = TRMapPointRotateAroundPoint({2, 1}, {1, 1}, pi / 2);
    EXPECT_NEAR(r.x, 1, 1e-12);
    EXPECT_NEAR(r.y, 2, 1e-12);
    // Each axis has its own factor: (3 - 1) * 2 + 1 = 5 and (5 - 1) * 3 + 1 = 13.
    EXPECT_EQ(TRMapPointScaleAroundPoint({3, 5}, {1, 1}, 2, 3), (TRMapPoint{5, 13}));
}

TEST(TRMapPoint, CoordinatesAndPoles) {
    // The Mercator formula has no finite value at the poles, so they must land exactly on the
    // world's edges.
    EXPECT_EQ(TRMapPointForCoordinate({90, 0}).y, 0);
    EXPECT_EQ(TRMapPointForCoordinate({-90, 0}).y, W);
    EXPECT_DOUBLE_EQ(TRMapPointForCoordinate({0, 540}).x, W); // placed as longitude 180
    EXPECT_DOUBLE_EQ(TRMapPointForCoordinate({0, -540}).x, 0);
    EXPECT_DOUBLE_EQ(TRMapPointForCoordinate({0, 0}).x, W / 2);

    // x wraps to W/4, a quarter turn east of longitude -180, which is -90.
    TRLocationCoordinate c = TRCoordinateForMapPoint({W + W / 4, W / 2});
    EXPECT_NEAR(c.longitude, -90, 1e-9);
    EXPECT_NEAR(c.latitude, 0, 1e-9);

    // The scale shrinks with the cosine of the latitude, which is 0.5 at 60 degrees, so a map
    // point there covers half as many metres as at the equator.
    EXPECT_NEAR(TRMetersPerMapPointAtLatitude(0), 0.14912401732817718, 1e-12);
    EXPECT_NEAR(TRMetersPerMapPointAtLatitude(60), 0.14912401732817718 / 2, 1e-12);
    EXPECT_NEAR(TRMapPointsPerMeterAtLatitude(60) * TRMetersPerMapPointAtLatitude(60), 1, 1e-12);
}

TEST(TRMapRect, Normalize) {
    struct Case {
        TRMapRect rect, expected;
    };
    // Negative sizes are turned positive before the origin wraps: origin -1000000 with width
    // -2000000 starts at -3000000, which becomes W - 3000000. The y origin may stay negative.
    const Case cases[] = {
        {TRMapRectMake(-1000000, -1000000, 2000000, 2000000),
         TRMapRectMake(W - 1000000, -1000000, 2000000, 2000000)},
        {TRMapRectMake(-1000000, 1000000, -2000000, -2000000),
         TRMapRectMake(W - 3000000, -1000000, 2000000, 2000000)},
        {TRMapRectMake(W, 0, 10, 10), TRMapRectMake(0, 0, 10, 10)},
        {TRMapRectMake(5, 5, 10, -20), TRMapRectMake(5, -15, 10, 20)},
    };
    for (const Case& c : cases) {
        TRMapRect r = c.rect;
        TRMapRectNormalize(r);
        expectRect(r, c.expected);
    }
    TRMapRect null = TRMapRectNull;
    TRMapRectNormalize(null);
    EXPECT_TRUE(TRMapRectIsNull(null));
}

TEST(TRMapRect, NearestUnion) {
    struct Case {
        TRMapRect r1, r2, expected;
    };
    // a spans 1 to 4 million and b spans W - 5 to W - 3 million. Going over the seam from b to a's
    // right edge takes 9 million, while the plain union would need almost the whole world.
    const TRMapRect a = TRMapRectMake(1000000, 2000000, 3000000, 1000000);
    const TRMapRect b = TRMapRectMake(W - 5000000, 5000000, 2000000, 1000000);
    const Case cases[] = {
        // Across the seam is shorter, in either order.
        {a, b, TRMapRectMake(W - 5000000, 2000000, 9000000, 4000000)},
        {b, a, TRMapRectMake(W - 5000000, 2000000, 9000000, 4000000)},
        // Plain union when the rects lie close inside the world.
        {TRMapRectMake(10, 10, 10, 10), TRMapRectMake(100, 0, 10, 5),
         TRMapRectMake(10, 0, 100, 20)},
        // A rect as wide as the world spans it.
        {TRMapRectMake(5, 0, W, 10), TRMapRectMake(100, 20, 10, 10), TRMapRectMake(0, 0, W, 30)},
    };
    for (const Case& c : cases)
        expectRect(TRMapRectNearestUnion(c.r1, c.r2), c.expected);
    // A null rect is the neutral operand, so the other one comes back exactly.
    EXPECT_EQ(TRMapRectNearestUnion(a, TRMapRectNull), a);
    EXPECT_EQ(TRMapRectNearestUnion(TRMapRectNull, b), b);
    // Null operands are returned as given, without normalising.
    TRMapRect raw = TRMapRectMake(-5, 0, 1, 1);
    EXPECT_EQ(TRMapRectNearestUnion(raw, TRMapRectNull), raw);
}

TEST(TRMapRect, Makers) {
    // An east x below the west x means the rect crosses the seam: from W - 1000000 to W + 1000000.
    // The y values may come in either order.
    expectRect(TRMapRectMakeWithWestAndEastPoints({W - 1000000, 5000000}, {1000000, 2000000}),
               TRMapRectMake(W - 1000000, 2000000, 2000000, 3000000));
    expectRect(TRMapRectMakeWithMapPoints({10, 50}, {-10, 20}), TRMapRectMake(W - 10, 20, 20, 30));
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectMakeWithMapPoints({NAN, 0}, {1, 1})));
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectMakeWithWestAndEastPoints({0, 0}, {INFINITY, 1})));
    expectRect(TRMapRectMakeWithCenterAndSize({0, 0}, {10, 20}), TRMapRectMake(W - 5, -10, 10, 20));

    // Exact equality holds only if longitude 180 stays at W; wrapped to 0, it would leave a rect
    // without width.
    EXPECT_EQ(TRMapRectFromCoordinateRegion(TRCoordinateRegionWholeEarth), TRMapRectWorld);
    EXPECT_TRUE(
        TRMapRectIsNull(TRMapRectFromCoordinateRegion(TRCoordinateRegionMake(0, NAN, 1, 1))));
    // A region across the antimeridian becomes a rect across the seam.
    TRMapRect crossing = TRMapRectFromCoordinateRegion(TRCoordinateRegionMake(-10, 170, 10, -170));
    // Longitude 170 lies 350 degrees east of the world's left edge at -180, and 20 degrees
    // separate 170 from -170.
    EXPECT_NEAR(crossing.origin.x, W * 350 / 360, 1e-6);
    EXPECT_NEAR(crossing.size.width, W * 20 / 360, 1e-6);

    TRMapRect centred = TRMapRectFromMKCoordinateRegion({0, 180}, 20, 20);
    EXPECT_NEAR(centred.origin.x, W * 350 / 360, 1e-6);
    EXPECT_NEAR(centred.size.width, W * 20 / 360, 1e-6);
    // A latitude beyond the pole or a span that is not a number gives the null rect, not a clamped
    // one.
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectFromMKCoordinateRegion({91, 0}, 1, 1)));
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectFromMKCoordinateRegion({0, 0}, NAN, 1)));

    // The side is twice the radius, converted with the scale at the centre's latitude. Both sides
    // use that one scale, so they are exactly equal.
    TRMapRect square = TRMapRectMakeWithCoordinateAndRadius({60, 10}, 1000);
    EXPECT_NEAR(square.size.width, 2000 * TRMapPointsPerMeterAtLatitude(60), 1e-6);
    EXPECT_EQ(square.size.width, square.size.height);
    TRMapPoint centre = TRMapPointForCoordinate({60, 10});
    EXPECT_NEAR(TRMapRectGetMidX(square), centre.x, 1e-6);
    EXPECT_NEAR(TRMapRectGetMidY(square), centre.y, 1e-6);
    // A negative radius gives a rect of no width, whereas an invalid coordinate gives the null
    // rect.
    EXPECT_EQ(TRMapRectMakeWithCoordinateAndRadius({60, 10}, -5).size.width, 0);
    EXPECT_TRUE(TRMapRectIsNull(TRMapRectMakeWithCoordinateAndRadius({-180, -180}, 5)));
}

TEST(TRMapRect, ScaleRotateAndConvert) {
    // Without a given point the rect scales about its own centre, here (20, 20), so the half side
    // grows from 10 to 20.
    expectRect(TRMapRectScale(TRMapRectMake(10, 10, 20, 20), 2), TRMapRectMake(0, 0, 40, 40));
    expectRect(TRMapRectScaleAroundPoint(TRMapRectMake(10, 10, 20, 20), {0, 0}, 0.5, 2),
               TRMapRectMake(5, 20, 10, 40));
    // The result is the upright box round the turned rect. The centre (10, 5) stays put while
    // width and height swap, so the origin is (5, -5).
    expectRect(TRMapRectRotateAroundPoint(TRMapRectMake(0, 0, 20, 10), {10, 5}, pi / 2),
               TRMapRectMake(5, -5, 10, 20), 1e-9);
    // The position is kept as a fraction of the source rect: 10 of 100 is a tenth, which is 5 of
    // 50 across and 20 of 200 down.
    expectRect(TRMapRectConvertBetweenRects(TRMapRectMake(10, 10, 10, 10),
                                            TRMapRectMake(0, 0, 100, 100),
                                            TRMapRectMake(0, 0, 50, 200)),
               TRMapRectMake(5, 20, 5, 20));
    // Mode 1 keeps the proportions and fits the whole size inside: 200 by 100 halves to 100 by 50,
    // centred with 25 above and below.
    expectRect(TRRectForSizeInRectWithMode(1, {200, 100}, TRMapRectMake(0, 0, 100, 100)),
               TRMapRectMake(0, 25, 100, 50));
}

TEST(TRMapRect, IntersectsAcrossTheSeam) {
    struct Case {
        TRMapRect r1, r2;
        bool expected;
    };
    const TRMapRect crossing = TRMapRectMake(W - 100, 0, 200, 100); // [W-100, W+100]
    // Edges count as part of both rects, so a shared corner intersects. The rect at 50 meets the
    // crossing one as W + 50, but 150 would be W + 150, beyond the right edge at W + 100.
    const Case cases[] = {
        {crossing, TRMapRectMake(50, 10, 10, 10), true},
        {crossing, TRMapRectMake(150, 10, 10, 10), false},
        {crossing, TRMapRectMake(W - 150, 10, 60, 10), true},
        {TRMapRectMake(50, 10, 10, 10), crossing, true},
        {crossing, TRMapRectMake(W - 10, 0, 30, 10), true},               // both cross
        {TRMapRectMake(0, 0, 10, 10), TRMapRectMake(10, 10, 5, 5), true}, // touching corner
        {TRMapRectMake(0, 0, 10, 10), TRMapRectMake(0, 11, 5, 5), false},
        {TRMapRectMake(0, 0, 10, 10), TRMapRectNull, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r1.origin.x << " / " << c.r2.origin.x);
        EXPECT_EQ(TRMapRectIntersectsRect(c.r1, c.r2), c.expected);
    }
}

TEST(TRMapRect, ContainsRectAcrossTheSeam) {
    struct Case {
        TRMapRect r1, r2;
        bool expected;
    };
    const TRMapRect crossing = TRMapRectMake(W - 100, 0, 200, 100);
    // The second rect must lie wholly inside the first, and equal rects qualify. One from 50 to
    // 150 fails because the crossing rect ends at 100 past the seam. A rect as wide as the world
    // holds any x range, even one that leaves its own right edge.
    const Case cases[] = {
        {crossing, TRMapRectMake(10, 10, 50, 10), true},
        {crossing, TRMapRectMake(W - 90, 10, 50, 10), true},
        {crossing, TRMapRectMake(W - 50, 10, 100, 10), true}, // both cross
        {crossing, TRMapRectMake(50, 10, 100, 10), false},
        {crossing, TRMapRectMake(10, 10, 50, 200), false}, // too tall
        {TRMapRectMake(0, 0, 100, 100), crossing, false},
        {TRMapRectMake(0, 0, W, 100), crossing, true}, // the whole width
        {TRMapRectMake(0, 0, 100, 100), TRMapRectMake(0, 0, 100, 100), true},
        {TRMapRectNull, TRMapRectMake(0, 0, 1, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r1.origin.x << " / " << c.r2.origin.x);
        EXPECT_EQ(TRMapRectContainsRect(c.r1, c.r2), c.expected);
    }
}

TEST(TRMapRect, ContainsPointBeyondTheSeam) {
    const TRMapRect crossing = TRMapRectMake(W - 1000, 0, 2000, 100);
    // Points are compared modulo W, so 500, W + 500 and -500 all fall inside the span from W -
    // 1000 to W + 1000. Unlike the intersection test, the right edge is excluded.
    const std::pair<TRMapPoint, bool> cases[] = {
        {{500, 50}, true}, // beyond the seam
        {{W + 500, 50}, true}, {{-500, 50}, true},    {{W - 500, 50}, true}, {{1500, 50}, false},
        {{500, 150}, false},   {{W - 1000, 0}, true}, // the left and top edges are inside
        {{1000, 50}, false},                          // the right edge is outside
    };
    for (const auto& [point, expected] : cases) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        EXPECT_EQ(TRMapRectContainsPoint(crossing, point), expected);
    }
    // The rect needn't be normalised first: -10 to 10 still holds x = 5.
    EXPECT_TRUE(TRMapRectContainsPoint(TRMapRectMake(-10, 0, 20, 10), {5, 5}));
    // x = W is the excluded right edge of the world, but it is also x = 0, which is inside.
    EXPECT_TRUE(TRMapRectContainsPoint(TRMapRectWorld, {W, 5}));
    EXPECT_FALSE(TRMapRectContainsPoint(TRMapRectNull, {0, 0}));
}

} // namespace
