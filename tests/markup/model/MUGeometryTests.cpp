/*
 * Exercises the geometry classes directly, without annotations around them: storage growth,
 * insertion and deletion, bounding rectangles, scaling, transforms and copying. After a change the
 * tests read both the points and the bounding rectangle, since the two must stay in step, also
 * when a call is refused. Refusals show as a false or zero result plus a logged message, which an
 * ErrorLogCapture has to be alive to collect before the failing call is made.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "markup/geometry/MUBezierGeometry.h"
#include "markup/geometry/MUCollectionGeometry.h"
#include "markup/geometry/MUPolyGeometry.h"
#include "support/GeometryTestSupport.h"

namespace {

using tervio::test::ErrorLogCapture;

KSGRect geoRect(double x, double y, double w, double h) {
    return KSGRect{{x, y}, {w, h}};
}

// For rectangles that come out of arithmetic; values expected to be exact are compared with == and
// geoRect instead.
void expectRectNear(const KSGRect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.origin.x, x, 1e-9);
    EXPECT_NEAR(r.origin.y, y, 1e-9);
    EXPECT_NEAR(r.size.width, w, 1e-9);
    EXPECT_NEAR(r.size.height, h, 1e-9);
}

std::vector<KSGPoint> pointsOf(const MUPolyGeometry& g) {
    return std::vector<KSGPoint>(g.points(), g.points() + g.count());
}

TEST(MUPolyGeometryTest, GrowsInDoublingStepsUpTo1024AndRefusesThe1025thPoint) {
    ErrorLogCapture log;
    MUPolyGeometry g;
    std::vector<uint64_t> capacities;
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(g.addPoint(KSGPoint{double(i), double(-i)})) << i;
        // Records a capacity just when it changes, so the list shows the growth steps rather than
        // 1024 entries.
        if (capacities.empty() || capacities.back() != g.capacity())
            capacities.push_back(g.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{8, 16, 32, 64, 128, 256, 512, 1024}));
    EXPECT_FALSE(g.addPoint(KSGPoint{5000, 5000}));
    // Doubling is capped at 1024, so the full array asks for the size it already has and the
    // request is refused.
    EXPECT_TRUE(log.contains("Can not resize MUGeometry from 1024 to 1024"));
    EXPECT_EQ(g.count(), 1024u);
    EXPECT_EQ(g.pointAtIndex(1023), (KSGPoint{1023, -1023}));
    // x runs from 0 to 1023 and y from -1023 to 0. The refused (5000, 5000) must not have widened
    // the box.
    expectRectNear(g.boundingRect(), 0, -1023, 1023, 1023);
}

TEST(MUPolyGeometryTest, InsertAtCountAppendsAndPastCountChangesNothing) {
    KSGPoint pts[2] = {{0, 0}, {10, 0}};
    auto g = MUPolyGeometry::initWithPointsCount(pts, 2);
    EXPECT_EQ(g->capacity(), 8u);
    EXPECT_TRUE(g->insertPointAt(KSGPoint{20, 5}, 2));
    EXPECT_EQ(pointsOf(*g), (std::vector<KSGPoint>{{0, 0}, {10, 0}, {20, 5}}));
    expectRectNear(g->boundingRect(), 0, 0, 20, 5);
    ErrorLogCapture log;
    // Index 4 would leave a gap behind the three points. The refusal has to come before the bounds
    // are touched, or (99, 99) would show in them.
    EXPECT_FALSE(g->insertPointAt(KSGPoint{99, 99}, 4));
    EXPECT_EQ(g->count(), 3u);
    expectRectNear(g->boundingRect(), 0, 0, 20, 5);
    EXPECT_TRUE(g->insertPointAt(KSGPoint{-5, -5}, 1));
    EXPECT_EQ(pointsOf(*g), (std::vector<KSGPoint>{{0, 0}, {-5, -5}, {10, 0}, {20, 5}}));
    // The new point pulls the origin to (-5, -5) while the far corner stays at (20, 5), giving a
    // size of 25 by 10.
    expectRectNear(g->boundingRect(), -5, -5, 25, 10);
}

TEST(MUPolyGeometryTest, ClosedRingDeletionsKeepTheRingClosedOnlyWhenAsked) {
    const KSGPoint A{0, 0}, B{10, 0}, C{10, 10}, D{0, 10};
    struct Case {
        uint64_t index;
        bool keepClosed;
        std::vector<KSGPoint> expected;
    } cases[] = {
        {0, true, {B, C, D, B}},
        {4, true, {D, B, C, D}},
        {0, false, {B, C, D, A}},
        {2, true, {A, B, D, A}},
    };
    for (const Case& c : cases) {
        KSGPoint ring[5] = {A, B, C, D, A};
        auto g = MUPolyGeometry::initWithPointsCount(ring, 5);
        EXPECT_TRUE(g->deletePointAtIndexKeepClosed(c.index, c.keepClosed));
        EXPECT_EQ(pointsOf(*g), c.expected) << c.index << " " << c.keepClosed;
    }
    KSGPoint ring[5] = {A, B, C, D, A};
    auto g = MUPolyGeometry::initWithPointsCount(ring, 5);
    ErrorLogCapture log;
    EXPECT_FALSE(g->deletePointAtIndex(5));
    EXPECT_TRUE(log.contains("Delete MUGeometry with index out of range 5/5"));
}

TEST(MUPolyGeometryTest, CapacityNeverShrinksExceptToZero) {
    ErrorLogCapture log;
    auto g = MUPolyGeometry::initWithCapacity(16);
    EXPECT_FALSE(g->setCapacity(8));
    EXPECT_TRUE(log.contains("Can not resize MUGeometry from 16 to 8"));
    EXPECT_EQ(g->capacity(), 16u);
    // Zero is the exception: it drops the storage, and the bounds go back to the null rectangle.
    EXPECT_TRUE(g->setCapacity(0));
    EXPECT_EQ(g->capacity(), 0u);
    EXPECT_TRUE(KSGRectIsNull(g->boundingRect()));
}

TEST(MUGeometryTest, BoundingRects) {
    // The box takes in the control points. A curve from (0, 0) to (10, 0) with both controls at y
    // = 100 rises to just 75, yet the box is 100 high.
    MUBezierPoint bp[2] = {{{0, 0}, {0, 0}, {0, 0}, 0}, {{10, 0}, {5, 100}, {5, 100}, 0}};
    expectRectNear(MUBezierGeometry::initWithBezierPointsCount(bp, 2)->boundingRect(), 0, 0, 10,
                   100);
    // A negative radius counts by its size, so the width is 10 and not -10.
    expectRectNear(MUEllipseGeometry(KSGPoint{0, 0}, -5, 3).boundingRect(), -5, -3, 10, 6);

    MUCollectionGeometry c;
    EXPECT_EQ(c.boundingRect(), KSGRect{});
    // A member without size is left out of the union; otherwise the result would be (0, 0, 15,
    // 15).
    c.addGeometry(MURectGeometry::initWithBoundingRect(geoRect(0, 0, 0, 0)));
    c.addGeometry(MURectGeometry::initWithBoundingRect(geoRect(10, 10, 5, 5)));
    expectRectNear(c.boundingRect(), 10, 10, 5, 5);

    // Empty geometries differ: the point list answers the null rectangle, the bezier one a zero
    // rectangle.
    EXPECT_TRUE(KSGRectIsNull(MUPolyGeometry().boundingRect()));
    EXPECT_EQ(MUBezierGeometry().boundingRect(), KSGRect{});
    EXPECT_EQ(MUPointGeometry(KSGPoint{3, 4}).boundingRect(), geoRect(3, 4, 0, 0));
}

TEST(MUGeometryTest, ScaleToFit) {
    KSGPoint one[1] = {{5, 5}};
    auto single = MUPolyGeometry::initWithPointsCount(one, 1);
    // One point has no extent to scale, so it is left where it was.
    single->scaleToFit(geoRect(0, 0, 100, 100));
    EXPECT_EQ(single->pointAtIndex(0), (KSGPoint{5, 5}));
    expectRectNear(single->boundingRect(), 5, 5, 0, 0);

    KSGPoint flat[2] = {{0, 10}, {20, 10}};
    auto line = MUPolyGeometry::initWithPointsCount(flat, 2);
    // The width doubles from 20 to 40. There is no height to scale, so the points stay on y = 10,
    // the middle of the target, while the bounds still become the whole target.
    line->scaleToFit(geoRect(-10, 0, 40, 20));
    EXPECT_EQ(pointsOf(*line), (std::vector<KSGPoint>{{-10, 10}, {30, 10}}));
    expectRectNear(line->boundingRect(), -10, 0, 40, 20);

    // Two side-by-side curves each fitted to the whole rect.
    MUBezierPoint left[2] = {{{0, 0}, {0, 0}, {0, 0}, 0}, {{10, 10}, {10, 10}, {10, 10}, 0}};
    MUBezierPoint right[2] = {{{20, 0}, {20, 0}, {20, 0}, 0}, {{30, 10}, {30, 10}, {30, 10}, 0}};
    MUCollectionGeometry c;
    c.addGeometry(MUBezierGeometry::initWithBezierPointsCount(left, 2));
    c.addGeometry(MUBezierGeometry::initWithBezierPointsCount(right, 2));
    c.scaleToFit(geoRect(0, 0, 60, 20));
    for (const auto& member : c.geometries()) {
        auto b = std::dynamic_pointer_cast<MUBezierGeometry>(member);
        // Scaled as one group 30 wide, each curve would end up 20 wide; fitted alone, its width of
        // 10 grows to 60.
        EXPECT_NEAR(b->lastPoint().x - b->firstPoint().x, 60, 1e-9);
        EXPECT_NEAR(b->lastPoint().y - b->firstPoint().y, 20, 1e-9);
    }
}

TEST(MUGeometryTest, RotatedEllipseStaysAxisAlignedAroundTheTurnedBox) {
    // A flat ellipse, really a segment from -10 to 10. Turned by 45 degrees its ends lie at 10 *
    // 0.7071 on both axes, and the new radii are half the sides of that box.
    MUEllipseGeometry e(KSGPoint{0, 0}, 10, 0);
    double a = M_PI / 4;
    e.applyTransform(
        KSGAffineTransform2D{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0});
    EXPECT_NEAR(e.radiusX(), 7.0710678, 1e-6);
    EXPECT_NEAR(e.radiusY(), 7.0710678, 1e-6);
    EXPECT_NEAR(e.center().x, 0, 1e-9);
}

TEST(MUGeometryTest, CopyingFromAnotherKindIsRefused) {
    MURectGeometry r(geoRect(1, 2, 3, 4));
    MUPointGeometry p(KSGPoint{9, 9});
    EXPECT_FALSE(r.setWithGeometry(p));
    EXPECT_EQ(r.boundingRect(), geoRect(1, 2, 3, 4));
    // The new object takes the kind of the geometry passed in, unlike setWithGeometry, which needs
    // a match.
    EXPECT_EQ(MUGeometry::initWithGeometry(p)->boundingRect(), geoRect(9, 9, 0, 0));

    MUCollectionGeometry c;
    c.addGeometry(std::make_shared<MURectGeometry>(geoRect(0, 0, 1, 1)));
    auto copy = std::dynamic_pointer_cast<MUCollectionGeometry>(MUGeometry::initWithGeometry(c));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->geometryCount(), 1u);
    // Members are duplicated too, not shared between the two collections.
    EXPECT_NE(copy->geometries()[0].get(), c.geometries()[0].get());
}

TEST(MUBezierGeometryTest, IndexErrorsLogAndAnswerZero) {
    ErrorLogCapture log;
    MUBezierGeometry g;
    EXPECT_EQ(g.lastPoint(), (KSGPoint{}));
    EXPECT_TRUE(log.contains("Access point of a empty MUBezierGeometry"));
    EXPECT_EQ(g.bezierPointAtIndex(3), MUBezierPoint{});
    EXPECT_TRUE(log.contains("Access MUBezierGeometry with index out of range 3/0"));
    EXPECT_FALSE(g.insertBezierPointAt(MUBezierPoint{}, 1));
    EXPECT_TRUE(log.contains("Insert MUBezierGeometry with index out of range 1/0"));
    EXPECT_TRUE(g.addPointWithCp1Cp2({1, 1}, {0, 5}, {2, -1}));
    // The single point (1, 1) lies inside its controls (0, 5) and (2, -1), and these alone set the
    // box.
    EXPECT_EQ(g.boundingRect(), geoRect(0, -1, 2, 6));
    g.offset(10, 10);
    EXPECT_EQ(g.boundingRect(), geoRect(10, 9, 2, 6));
}

} // namespace
