#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"

namespace {

constexpr double W = TRMapWorldLength;

TRMapPoint P(double x, double y) {
    return TRMapPoint{x, y};
}

TRMapRect R(double x, double y, double w, double h) {
    return TRMapRectMake(x, y, w, h);
}

// A square ring with a square hole, and its bounding rect.
const std::vector<TRMapPoint> squareWithHole = {
    P(100, 100), P(200, 100), P(200, 200), P(100, 200),  // outer ring
    P(140, 140), P(160, 140), P(160, 160), P(140, 160)}; // hole
const uint32_t holeStarts[] = {0, 4};
const TRMapRect squareBounds = R(100, 100, 100, 100);

// A square across the antimeridian, given by normalised points on both
// sides of the seam, and its (normalised) bounding rect.
const std::vector<TRMapPoint> seamSquare = {P(W - 50, 100), P(50, 100), P(50, 200), P(W - 50, 200)};
const TRMapRect seamBounds = R(W - 50, 100, 100, 100);

} // namespace

TEST(TRHitTest, RectContainsPointUnwrapped) {
    struct Case {
        TRMapRect rect;
        TRMapPoint point;
        bool inside;
    } cases[] = {
        {R(0, 0, 10, 10), P(10, 10), true},    {R(0, 0, 10, 10), P(0, 0), true},
        {R(0, 0, 10, 10), P(10.5, 5), false},  {R(W - 5, 0, 10, 10), P(W + 2, 5), true},
        {R(W - 5, 0, 10, 10), P(2, 5), false}, {R(123, 0, W, 10), P(-5e9, 10), true},
        {R(123, 0, W, 10), P(5, 10.5), false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TRMapRectContainsPointUnwrapped(k.rect, k.point), k.inside)
            << k.point.x << ", " << k.point.y;
}

TEST(TRHitTest, SegmentAgainstQuadrilateral) {
    TRMapPoint hit;
    // Edges are tried q1-q2, q2-q3, q3-q4, q4-q1: q3-q4 comes before q4-q1,
    // which the segment crosses too.
    ASSERT_TRUE(TRMapSegmentIntersectsQuadrilateral(&hit, P(0, 0), P(10, 10), P(5, 0), P(15, 0),
                                                    P(15, 10), P(5, 10), TRMapRectNull));
    EXPECT_EQ(hit, P(10, 10));
    EXPECT_FALSE(TRMapSegmentIntersectsQuadrilateral(nullptr, P(0, 0), P(1, 1), P(5, 0), P(15, 0),
                                                     P(15, 10), P(5, 10), TRMapRectNull));
    // Across the seam: everything is moved next to the reference rect.
    ASSERT_TRUE(TRMapSegmentIntersectsQuadrilateral(&hit, P(W - 50, 50), P(50, 50), P(W - 10, 0),
                                                    P(10, 0), P(10, 100), P(W - 10, 100),
                                                    R(W - 100, 0, 200, 100)));
    EXPECT_EQ(hit, P(W + 10, 50));

    TRLocationCoordinate c;
    ASSERT_TRUE(TRCoordinateSegmentIntersectsQuadrilateral(
        &c, {0, -1}, {0, 1}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}, TRMapRectNull));
    EXPECT_NEAR(c.latitude, 0, 1e-9);
    EXPECT_NEAR(c.longitude, 0.5, 1e-9);
}

TEST(TRHitTest, Polylines) {
    const std::vector<TRMapPoint> line = {P(0, 0), P(100, 0), P(100, 100)};
    const TRMapRect bounds = R(0, 0, 100, 100);
    struct Case {
        const char* name;
        uint64_t count;
        bool closed;
        TRMapRect query;
        bool hit;
    } cases[] = {
        {"one point inside", 1, false, R(-5, -5, 10, 10), true},
        {"one point outside", 1, false, R(5, 5, 10, 10), false},
        {"a world-wide query holds its rows", 1, false, R(77, -5, W, 10), true},
        {"the first segment", 3, false, R(40, -5, 10, 10), true},
        {"the second segment", 3, false, R(95, 40, 10, 10), true},
        {"between the ends", 3, false, R(40, 40, 10, 10), false},
        {"the closing segment", 3, true, R(45, 40, 10, 10), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRMapPoint hit{-1, -1};
        EXPECT_EQ(TRMapPolylineIntersectsRect(line.data(), k.count, &hit, false, k.closed, k.query,
                                              bounds),
                  k.hit);
        if (k.hit) {
            EXPECT_TRUE(TRMapRectContainsPointUnwrapped(k.query, hit));
        }
    }
    EXPECT_FALSE(TRMapPolylineIntersectsRect(line.data(), 0, nullptr, false, false,
                                             R(-5, -5, 10, 10), bounds));

    // Parts: a segment and a single point; nothing joins them.
    const uint32_t starts[] = {0, 2};
    struct PartCase {
        TRMapRect query;
        bool hit;
    } parts[] = {{R(40, -5, 10, 10), true}, {R(95, 95, 10, 10), true}, {R(95, 40, 10, 10), false}};
    for (const PartCase& k : parts)
        EXPECT_EQ(TRMapMultiPolylineIntersectsRect(line.data(), 3, nullptr, false, false, 2, starts,
                                                   k.query, bounds),
                  k.hit);
    // Fewer than two parts: one line.
    EXPECT_TRUE(TRMapMultiPolylineIntersectsRect(line.data(), 3, nullptr, false, false, 1, starts,
                                                 R(95, 40, 10, 10), bounds));
    // A part start past the points ends the test.
    const uint32_t beyond[] = {5, 6};
    EXPECT_FALSE(TRMapMultiPolylineIntersectsRect(line.data(), 3, nullptr, false, false, 2, beyond,
                                                  R(95, 95, 10, 10), bounds));
}

// A line across the antimeridian is found from either side of the seam
// with wrap; without it the numbers run the long way round the world.
TEST(TRHitTest, PolylineAcrossTheSeam) {
    const std::vector<TRMapPoint> line = {P(W - 50, 100), P(50, 100)};
    const TRMapRect bounds = R(W - 50, 100, 100, 0);
    struct Case {
        const char* name;
        bool wrap;
        TRMapRect query;
        bool hit;
    } cases[] = {
        {"west of the seam", true, R(W - 30, 95, 10, 10), true},
        {"east of the seam", true, R(20, 95, 10, 10), true},
        {"east of the seam, given past W", true, R(W + 20, 95, 10, 10), true},
        {"far away", true, R(1000, 95, 10, 10), false},
        {"without wrap, east of the seam", false, R(20, 95, 10, 10), false},
        {"without wrap, the long way", false, R(1000, 95, 10, 10), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRMapPoint hit{-1, -1};
        EXPECT_EQ(TRMapPolylineIntersectsRect(line.data(), line.size(), &hit, k.wrap, false,
                                              k.query, bounds),
                  k.hit);
        if (k.hit) {
            EXPECT_TRUE(TRMapRectContainsPointUnwrapped(k.query, hit)) << hit.x;
        }
    }
}

TEST(TRHitTest, PolygonRing) {
    const TRMapPoint* ring = squareWithHole.data();
    struct Case {
        const char* name;
        TRMapRect query;
        bool hit, touches;
        TRMapPoint point;
    } cases[] = {
        {"the bounding rect lies in the query", R(0, 0, 1000, 1000), true, true, P(150, 150)},
        {"in the fill", R(120, 120, 10, 10), true, false, P(125, 125)},
        {"on the outline", R(95, 150, 10, 10), true, true, P(100, 155)},
        {"outside", R(300, 300, 10, 10), false, false, P(-1, -1)},
        {"beside the ring inside its bounds", R(210, 150, 10, 10), false, false, P(-1, -1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRMapPoint hit{-1, -1};
        bool touches = true;
        EXPECT_EQ(TRMapPolygonIntersectsRect(ring, 4, &hit, &touches, false, k.query, squareBounds),
                  k.hit);
        EXPECT_EQ(touches, k.touches);
        EXPECT_EQ(hit, k.point);
        // Without out-places only the answer is given.
        EXPECT_EQ(
            TRMapPolygonIntersectsRect(ring, 4, nullptr, nullptr, false, k.query, squareBounds),
            k.hit);
    }
    // Touching the outline without a hit point wanted: some corners inside.
    bool touches = false;
    EXPECT_TRUE(TRMapPolygonIntersectsRect(ring, 4, nullptr, &touches, false, R(95, 150, 10, 10),
                                           squareBounds));
    EXPECT_TRUE(touches);

    // A query rect across a thin ring with neither its centre nor a corner
    // inside hits through the outline alone.
    const TRMapPoint sliver[] = {P(100, 100), P(200, 100), P(150, 110)};
    const TRMapRect sliverBounds = R(100, 100, 100, 10);
    const TRMapRect strip = R(140, 70, 20, 100);
    TRMapPoint hit{-1, -1};
    touches = false;
    EXPECT_TRUE(
        TRMapPolygonIntersectsRect(sliver, 3, nullptr, &touches, false, strip, sliverBounds));
    EXPECT_TRUE(touches);
    EXPECT_TRUE(TRMapPolygonIntersectsRect(sliver, 3, &hit, nullptr, false, strip, sliverBounds));
    EXPECT_TRUE(TRMapRectContainsPointUnwrapped(strip, hit));
    EXPECT_TRUE(
        TRMapPolygonIntersectsRect(sliver, 3, nullptr, nullptr, false, strip, sliverBounds));
    // With an empty reference rect the outline is not looked at.
    EXPECT_FALSE(
        TRMapPolygonIntersectsRect(sliver, 3, nullptr, nullptr, false, strip, R(100, 100, 100, 0)));
}

TEST(TRHitTest, PolygonContainsPoints) {
    const TRMapPoint* ring = squareWithHole.data();
    struct Case {
        double x, y;
        bool inRing, inShape;
    } cases[] = {
        {150, 120, true, true}, {150, 150, true, false}, {140, 150, true, false},
        {100, 100, true, true}, {99, 150, false, false}, {250, 150, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y);
        EXPECT_EQ(TRMapPolygonContainsPoint(ring, 4, false, k.x, k.y, squareBounds), k.inRing);
        EXPECT_EQ(TRMapPolygonWithHolesContainsPoint(ring, 8, false, 2, holeStarts, k.x, k.y,
                                                     squareBounds),
                  k.inShape);
    }
    EXPECT_FALSE(TRMapPolygonContainsPoint(ring, 2, false, 150, 150, squareBounds));
    // Outside the reference rect nothing is looked at.
    EXPECT_FALSE(TRMapPolygonContainsPoint(ring, 4, false, 150, 150, R(0, 0, 10, 10)));
    EXPECT_TRUE(TRMapPolygonContainsRectCorners(ring, 4, false, R(110, 110, 20, 20), squareBounds));
    EXPECT_FALSE(TRMapPolygonContainsRectCorners(ring, 4, false, R(90, 110, 20, 20), squareBounds));
}

TEST(TRHitTest, PolygonWithHoles) {
    const TRMapPoint* shape = squareWithHole.data();
    struct Case {
        const char* name;
        TRMapRect query;
        bool hit;
    } cases[] = {
        {"in the fill", R(120, 120, 10, 10), true},
        {"inside the hole", R(145, 145, 10, 10), false},
        {"across the hole's outline", R(135, 135, 10, 10), true},
        {"across the outer outline", R(95, 150, 10, 10), true},
        {"outside", R(300, 300, 10, 10), false},
        {"a point query in the hole", R(150, 150, 0, 0), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRMapPoint hit;
        EXPECT_EQ(TRMapPolygonWithHolesIntersectsRect(shape, 8, &hit, false, 2, holeStarts, k.query,
                                                      squareBounds),
                  k.hit);
        EXPECT_EQ(TRMapPolygonWithHolesIntersectsRect(shape, 8, nullptr, false, 2, holeStarts,
                                                      k.query, squareBounds),
                  k.hit);
    }
    // Without parts the whole array is one ring.
    EXPECT_TRUE(TRMapPolygonWithHolesIntersectsRect(shape, 4, nullptr, false, 1, holeStarts,
                                                    R(145, 145, 10, 10), squareBounds));
    const uint32_t beyond[] = {0, 9};
    EXPECT_FALSE(TRMapPolygonWithHolesIntersectsRect(shape, 8, nullptr, false, 2, beyond,
                                                     R(120, 120, 10, 10), squareBounds));
}

TEST(TRHitTest, PolygonAcrossTheSeam) {
    const TRMapPoint* ring = seamSquare.data();
    struct Case {
        const char* name;
        bool wrap;
        TRMapRect query;
        bool hit;
    } cases[] = {
        {"west of the seam, in the fill", true, R(W - 30, 140, 10, 10), true},
        {"east of the seam, in the fill", true, R(20, 140, 10, 10), true},
        {"east of the seam, on the outline", true, R(45, 140, 10, 10), true},
        {"west of the seam, on the outline", true, R(W - 55, 140, 10, 10), true},
        {"outside", true, R(100, 140, 10, 10), false},
        {"without wrap the numbers are far apart", false, R(20, 140, 10, 10), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(
            TRMapPolygonIntersectsRect(ring, 4, nullptr, nullptr, k.wrap, k.query, seamBounds),
            k.hit);
        TRMapPoint hit{-1, -1};
        EXPECT_EQ(TRMapPolygonIntersectsRect(ring, 4, &hit, nullptr, k.wrap, k.query, seamBounds),
                  k.hit);
        if (k.hit) {
            EXPECT_TRUE(TRMapRectContainsPointUnwrapped(k.query, hit)) << hit.x;
        }
    }
    EXPECT_TRUE(TRMapPolygonContainsPoint(ring, 4, true, 10, 150, seamBounds));
    EXPECT_TRUE(TRMapPolygonContainsPoint(ring, 4, true, W - 10, 150, seamBounds));
    EXPECT_FALSE(TRMapPolygonContainsPoint(ring, 4, true, 60, 150, seamBounds));
}

TEST(TRHitTest, NearestPoints) {
    const std::vector<TRMapPoint> line = {P(0, 0), P(10, 0)};
    struct Case {
        double x, y;
        TRMapPoint nearest;
        TRPolylinePosition position;
    } cases[] = {
        {5, 3, P(5, 0), {0, TRPolylinePositionSegment}},
        {12, 1, P(10, 0), {1, TRPolylinePositionVertex}},
        {-3, -4, P(0, 0), {0, TRPolylinePositionVertex}},
    };
    for (const Case& k : cases) {
        TRMapPoint nearest;
        TRPolylinePosition position;
        ASSERT_TRUE(TRMapPolylineNearestPoint(line.data(), line.size(), &nearest, &position, false,
                                              k.x, k.y, R(0, 0, 10, 0)));
        EXPECT_EQ(nearest, k.nearest);
        EXPECT_EQ(position, k.position);
    }
    EXPECT_FALSE(
        TRMapPolylineNearestPoint(line.data(), 0, nullptr, nullptr, false, 0, 0, R(0, 0, 10, 0)));
    // Past a corner the vertex is nearest.
    const std::vector<TRMapPoint> corner = {P(0, 0), P(10, 0), P(10, 10)};
    TRPolylinePosition position;
    TRMapPoint nearest;
    TRMapPolylineNearestPoint(corner.data(), 3, &nearest, &position, false, 12, -1,
                              R(0, 0, 10, 10));
    EXPECT_EQ(nearest, P(10, 0));
    EXPECT_EQ(position, (TRPolylinePosition{1, TRPolylinePositionVertex}));
    // Across the seam the nearest point lies next to the query.
    const std::vector<TRMapPoint> seam = {P(W - 10, 0), P(10, 0)};
    ASSERT_TRUE(TRMapPolylineNearestPoint(seam.data(), 2, &nearest, &position, true, 5, 3,
                                          R(W - 10, 0, 20, 0)));
    EXPECT_EQ(nearest, P(5, 0));
    EXPECT_EQ(position, (TRPolylinePosition{0, TRPolylinePositionSegment}));
}

TEST(TRHitTest, WithinDistance) {
    const std::vector<TRMapPoint> line = {P(0, 0), P(10, 0), P(10, 10)};
    const TRMapRect bounds = R(0, 0, 10, 10);
    struct Case {
        double x, y, distance;
        bool within;
    } cases[] = {
        {5, 3, 3, true},  {5, 3, 2.9, false},  {5, 0, 0, false},     {5, 0, -1, false},
        {13, 5, 3, true}, {14, 14, 5.7, true}, {14, 14, 5.6, false}, {-3, -4, 5, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TRMapPolylineIsWithinDistanceOfPoint(line.data(), line.size(), false, k.x, k.y,
                                                       k.distance, bounds),
                  k.within)
            << k.x << ", " << k.y << " within " << k.distance;
    EXPECT_FALSE(TRMapPolylineIsWithinDistanceOfPoint(line.data(), 0, false, 0, 0, 1, bounds));
    // Across the seam.
    const std::vector<TRMapPoint> seam = {P(W - 10, 0), P(10, 0)};
    EXPECT_TRUE(
        TRMapPolylineIsWithinDistanceOfPoint(seam.data(), 2, true, 2, 1, 1.5, R(W - 10, 0, 20, 0)));
}

TEST(TRHitTest, Ellipses) {
    const TRMapRect circle = R(0, 0, 100, 100);
    struct Case {
        const char* name;
        bool filled;
        TRMapRect query;
        bool hit;
        TRMapPoint point;
    } cases[] = {
        {"holding the ellipse, filled", true, R(-10, -10, 200, 200), true, P(50, 50)},
        {"holding the ellipse, outline", false, R(-10, -10, 200, 200), true, P(50, 0)},
        {"inside, filled", true, R(45, 45, 10, 10), true, P(45, 45)},
        {"inside, outline only", false, R(45, 45, 10, 10), false, P(-1, -1)},
        {"in the box's corner", true, R(0, 0, 10, 10), false, P(-1, -1)},
        {"apart", true, R(200, 0, 10, 10), false, P(-1, -1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRMapPoint hit{-1, -1};
        EXPECT_EQ(TRMapRectIntersectsEllipse(k.filled, &hit, k.query, circle, 50), k.hit);
        EXPECT_EQ(hit, k.point);
    }
    // Across the outline the hit lies on it.
    TRMapPoint hit;
    ASSERT_TRUE(TRMapRectIntersectsEllipse(false, &hit, R(95, 45, 10, 10), circle, 50));
    EXPECT_NEAR(std::hypot(hit.x - 50, hit.y - 50), 50, 1e-9);
    // Across the seam.
    ASSERT_TRUE(TRMapRectIntersectsEllipse(false, &hit, R(W - 5, 45, 10, 10), circle, 50));
    EXPECT_NEAR(hit.x, 50 - std::sqrt(2500.0 - 25), 1e-9);
    EXPECT_EQ(hit.y, 45);

    ASSERT_TRUE(TRMapSegmentIntersectsEllipseInRect(&hit, P(-10, 50), P(10, 50), circle));
    EXPECT_NEAR(hit.x, 0, 1e-9);
    EXPECT_FALSE(TRMapSegmentIntersectsEllipseInRect(nullptr, P(40, 50), P(60, 50), circle));
}

// An ellipse on the earth is drawn as two half-ellipses that meet at the
// split row: here an upper half 30 high and a lower half 70 high.
TEST(TRHitTest, HalfEllipses) {
    const TRMapRect upper = R(0, 0, 100, 60);
    const TRMapRect lower = R(0, -40, 100, 140);
    struct Case {
        const char* name;
        TRMapPoint p1, p2;
        bool hit;
    } cases[] = {
        {"the lower half near the bottom", P(45, 95), P(45, 105), true},
        {"the upper half near the top", P(45, -5), P(45, 5), true},
        {"the upper ellipse below its centre is not drawn", P(45, 55), P(45, 65), false},
        {"the lower ellipse above its centre is not drawn", P(45, -45), P(45, -35), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRMapPoint hit;
        EXPECT_EQ(TRMapSegmentIntersectsHalfEllipses(&hit, k.p1, k.p2, upper, lower), k.hit);
    }
    struct PointCase {
        TRMapPoint p;
        bool inside;
    } points[] = {{P(50, 95), true},
                  {P(50, 62), true},
                  {P(5, 25), true},
                  {P(2, 5), false},
                  {P(50, -20), false}};
    for (const PointCase& k : points)
        EXPECT_EQ(TRMapPointInHalfEllipses(upper, lower, k.p), k.inside) << k.p.x << ", " << k.p.y;

    // The drawn shape as a whole, split at y = 30.
    TRMapPoint hit;
    EXPECT_TRUE(TRMapRectIntersectsEllipse(false, &hit, R(45, 95, 10, 10), R(0, 0, 100, 100), 30));
    EXPECT_TRUE(TRMapRectIntersectsEllipse(true, &hit, R(45, 60, 4, 4), R(0, 0, 100, 100), 30));
    EXPECT_EQ(hit, P(45, 60));
}

TEST(TRHitTest, RegionAgainstCircle) {
    const TRLocationCoordinate centre{0, 0};
    const double radius = 100000;
    const TRCoordinateRegion circleRegion = TRCoordinateRegionMakeWithCenterAndRadius(0, 0, radius);
    struct Case {
        const char* name;
        TRCoordinateRegion region;
        bool filled;
        bool hit;
        TRLocationCoordinate point;
    } cases[] = {
        {"far away", TRCoordinateRegionMake(10, 10, 11, 11), true, false, {-1, -1}},
        {"holding the circle", TRCoordinateRegionMake(-2, -2, 2, 2), false, true, centre},
        {"round the centre, filled", TRCoordinateRegionMake(-0.1, -0.1, 0.1, 0.1), true, true,
         centre},
        {"round the centre, outline only",
         TRCoordinateRegionMake(-0.1, -0.1, 0.1, 0.1),
         false,
         false,
         {-1, -1}},
        {"across the outline",
         TRCoordinateRegionMake(-0.1, 0.85, 0.1, 0.95),
         false,
         true,
         {0, 0.9}},
        {"across the outline, filled",
         TRCoordinateRegionMake(-0.1, 0.85, 0.1, 0.95),
         true,
         true,
         {0, 0.9}},
        {"inside, off centre, filled",
         TRCoordinateRegionMake(0.2, 0.2, 0.3, 0.3),
         true,
         true,
         {0.25, 0.25}},
        {"inside, off centre, outline only",
         TRCoordinateRegionMake(0.2, 0.2, 0.3, 0.3),
         false,
         false,
         {-1, -1}},
        {"in the bounding box's corner",
         TRCoordinateRegionMake(0.75, 0.75, 0.85, 0.85),
         true,
         false,
         {-1, -1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRLocationCoordinate hit{-1, -1};
        EXPECT_EQ(TRCoordinateRegionIntersectsCircle(nullptr, 0, k.filled, &hit, k.region, centre,
                                                     circleRegion, radius),
                  k.hit);
        EXPECT_NEAR(hit.latitude, k.point.latitude, 1e-12);
        EXPECT_NEAR(hit.longitude, k.point.longitude, 1e-12);
    }
    // Ring points inside the region are found first.
    const TRLocationCoordinate ring[] = {{0.9, 0}, {0, 0.9}, {-0.9, 0}};
    TRLocationCoordinate hit;
    ASSERT_TRUE(TRCoordinateRegionIntersectsCircle(ring, 3, false, &hit,
                                                   TRCoordinateRegionMake(-0.1, 0.85, 0.1, 0.95),
                                                   centre, circleRegion, radius));
    EXPECT_EQ(hit, ring[1]);
}
