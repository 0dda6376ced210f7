/*
 * Checks geometry functions on points, sizes, rects, edge insets and affine transforms against
 * literal expected values. Functions that take a numeric mode are driven by tables, so the rows
 * double as a list of what the mode numbers mean. Results that pass through trigonometry are
 * compared with a tolerance, and many others must match exactly. The y axis points down: a top
 * edge has the smaller y. Apart from pi and expectRect the tests share nothing, so their order
 * does not matter.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "geometry/plane/KSGPointSizeRect.h"

namespace {

constexpr double pi = std::numbers::pi;

// Compares the four components one by one, so a failure names the component that is off. The
// tolerance is absolute and absorbs rounding from division and rotation. Failures are reported at
// these lines, which is why table loops add a SCOPED_TRACE.
void expectRect(const KSGRect& actual, const KSGRect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

TEST(KSGRectFitSizeInRect, FitModes) {
    struct Case {
        int64_t mode;
        KSGSize content;
        KSGRect rect, expected;
    };
    const KSGRect box = KSGRectMake(0, 0, 100, 100);
    // Content of 200 x 100 in a 100 x 100 box has the ratios 0.5 and 1. Aspect fit takes the
    // smaller, giving 100 x 50 centred at y = 25; aspect fill takes the larger, giving 200 x 100
    // centred at x = -50. The centre and corner modes keep the content's size, so a right-aligned
    // 200 wide content starts at 100 - 200 = -100.
    const Case cases[] = {
        {KSGFitModeFill, {200, 100}, box, box},
        {KSGFitModeAspectFit, {200, 100}, box, KSGRectMake(0, 25, 100, 50)},
        {KSGFitModeAspectFill, {200, 100}, box, KSGRectMake(-50, 0, 200, 100)},
        {KSGFitModeCenter, {200, 100}, box, KSGRectMake(-50, 0, 200, 100)},
        {KSGFitModeTopLeft, {200, 100}, box, KSGRectMake(0, 0, 200, 100)},
        {KSGFitModeTopRight, {200, 100}, box, KSGRectMake(-100, 0, 200, 100)},
        {KSGFitModeBottomLeft, {20, 10}, box, KSGRectMake(0, 90, 20, 10)},
        {KSGFitModeBottomRight, {200, 100}, box, KSGRectMake(-100, 0, 200, 100)},
        {9, {200, 100}, box, box}, // unknown modes fill
        {-1, {200, 100}, box, box},
        // Negative dimensions give a zero rect at the rect's centre.
        {KSGFitModeAspectFit, {-1, 100}, box, KSGRectMake(50, 50, 0, 0)},
        {KSGFitModeFill, {10, 10}, KSGRectMake(0, 0, 100, -100), KSGRectMake(50, -50, 0, 0)},
        // Zero content dimensions scale by the other one.
        {KSGFitModeAspectFit, {0, 0}, box, KSGRectMake(50, 50, 0, 0)},
        {KSGFitModeAspectFit, {0, 50}, box, KSGRectMake(50, 0, 0, 100)},
        {KSGFitModeAspectFill, {50, 0}, box, KSGRectMake(0, 50, 100, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " content " << c.content.width
                                        << " x " << c.content.height);
        // Both functions have to give the same rect for a row, so a change to one must be carried
        // over to the other.
        expectRect(KSGRectFitSizeInRect(c.mode, c.content, c.rect), c.expected);
        expectRect(KSGRectLayoutSizeInRect(c.mode, c.content, c.rect), c.expected);
    }
    EXPECT_EQ(KSGSizeFitInSize(KSGFitModeAspectFit, {200, 100}, {100, 100}), (KSGSize{100, 50}));
    // The starting value -1 differs from both expected results, so an output left unwritten would
    // fail. A null pointer is accepted for an output that is not wanted.
    double x = -1, h = -1;
    KSGFitContentSize(KSGFitModeAspectFill, {200, 100}, box, &x, nullptr, nullptr, &h);
    EXPECT_EQ(x, -50);
    EXPECT_EQ(h, 100);
}

TEST(KSGRectMakeAnchoredAtPoint, Modes) {
    // The modes say which part of the 20 x 10 rect lies on the point (50, 50). Mode 0 puts its top
    // left corner there, mode 3 its bottom right corner, (50 - 20, 50 - 10) = (30, 40), and mode 8
    // its centre, (40, 45). An unknown mode such as 99 acts like mode 0.
    const std::pair<int64_t, KSGPoint> cases[] = {
        {0, {50, 50}}, {1, {30, 50}}, {2, {50, 40}}, {3, {30, 40}}, {4, {40, 50}},
        {5, {50, 45}}, {6, {40, 40}}, {7, {30, 45}}, {8, {40, 45}}, {99, {50, 50}},
    };
    for (auto [mode, origin] : cases) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(KSGRectMakeAnchoredAtPoint(mode, {50, 50}, {20, 10}),
                  (KSGRect{origin, {20, 10}}));
    }
}

TEST(KSGPointAlignSizeToRect, Modes) {
    // Modes 0 to 8 place the 10 x 10 size inside the 100 x 50 rect, for example mode 8 at its
    // centre, (45, 20). Modes 9 to 12 place it outside, touching the top, left, bottom and right
    // edge in turn: mode 9 sits at y = 0 - 10 and mode 12 at x = 100.
    const std::pair<int64_t, KSGPoint> cases[] = {
        {0, {0, 0}},     {1, {90, 0}},   {2, {0, 40}},    {3, {90, 40}}, {4, {45, 0}},
        {5, {0, 20}},    {6, {45, 40}},  {7, {90, 20}},   {8, {45, 20}}, {9, {45, -10}},
        {10, {-10, 20}}, {11, {45, 50}}, {12, {100, 20}},
    };
    const KSGRect rect = KSGRectMake(0, 0, 100, 50);
    for (auto [mode, origin] : cases) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(KSGPointAlignSizeToRect(mode, {10, 10}, rect), origin);
        EXPECT_EQ(KSGRectAlignSizeToRect(mode, {10, 10}, rect), (KSGRect{origin, {10, 10}}));
    }
}

TEST(KSGRectIntegral, OutwardAndInside) {
    struct Case {
        KSGRect rect, integral, inside;
    };
    // Edges are rounded, not origin and size. The second row spans x from -0.5 to 2.5 and y from
    // 1.2 to 3.7: outwards that is -1 to 3 and 1 to 4, inwards 0 to 2 and 2 to 3. Rounding inwards
    // may leave a width or height of zero, as in the first row.
    const Case cases[] = {
        {KSGRectMake(0.5, 0.5, 1, 1), KSGRectMake(0, 0, 2, 2), KSGRectMake(1, 1, 0, 0)},
        {KSGRectMake(-0.5, 1.2, 3, 2.5), KSGRectMake(-1, 1, 4, 3), KSGRectMake(0, 2, 2, 1)},
        {KSGRectMake(2, 3, 4, 5), KSGRectMake(2, 3, 4, 5), KSGRectMake(2, 3, 4, 5)},
        // Single precision: a right edge a hair below 10 still counts as 10.
        {KSGRectMake(0, 0, 9.99999999999999, 1), KSGRectMake(0, 0, 10, 1),
         KSGRectMake(0, 0, 10, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KSGRectIntegral(c.rect), c.integral);
        expectRect(KSGRectIntegralInside(c.rect), c.inside);
    }
}

TEST(KSGRect, InsetsAndEdges) {
    // Insets are ordered top, left, bottom, right. The origin moves by left and top, to (20, 10),
    // and the size loses both sides: 100 - 20 - 30 = 50 and 50 - 10 - 5 = 35.
    expectRect(KSGRectInsetByEdgeInsets(KSGRectMake(0, 0, 100, 50), {10, 20, 5, 30}),
               KSGRectMake(20, 10, 50, 35));
    // Insets larger than the rect stop the size at zero instead of making it negative, while the
    // origin still moves by the full left and top inset.
    expectRect(KSGRectInsetByEdgeInsets(KSGRectMake(0, 0, 10, 10), {20, 20, 20, 20}),
               KSGRectMake(20, 20, 0, 0));
    EXPECT_EQ(KSGSizeInsetByEdgeInsets({100, 50}, {10, 20, 5, 30}), (KSGSize{50, 35}));
    EXPECT_EQ(KSGSizeInsetByEdgeInsets({10, 10}, {20, 20, 20, 20}), (KSGSize{0, 0}));
    // The result holds the distances from the outer rect's edges to the inner one's. The inner
    // rect ends at x = 40 and y = 60, so 60 is left on the right and 40 at the bottom.
    EXPECT_EQ(KSGEdgeInsetsBetweenRects(KSGRectMake(10, 20, 30, 40), KSGRectMake(0, 0, 100, 100)),
              (KSGEdgeInsets{20, 10, 40, 60}));
    EXPECT_EQ(KSGEdgeInsetsMax({1, 5, 2, 8}, {3, 4, 6, 7}), (KSGEdgeInsets{3, 5, 6, 8}));
}

TEST(KSGRect, UnionAndBounds) {
    const KSGRect r = KSGRectMake(10, 10, 10, 10);
    // Only the edges the point lies beyond move: the left edge goes from 10 to 5 and the bottom
    // from 20 to 25, while the top and right edges stay.
    expectRect(KSGRectUnionPoint(r, {5, 25}), KSGRectMake(5, 10, 15, 15));
    expectRect(KSGRectUnionPoint(r, {30, 0}), KSGRectMake(10, 0, 20, 20));
    expectRect(KSGRectUnionPoint(r, {15, 15}), r);

    // No points give the null rect, which differs from the zero-sized rect that a single point
    // gives below.
    EXPECT_TRUE(KSGRectIsNull(KSGRectBoundingPoints(nullptr, 0)));
    const KSGPoint one[] = {{3, 4}};
    EXPECT_EQ(KSGRectBoundingPoints(one, 1), KSGRectMake(3, 4, 0, 0));
    const KSGPoint many[] = {{3, 4}, {-1, 10}, {7, 2}, {0, 0}};
    EXPECT_EQ(KSGRectBoundingPoints(many, 4), KSGRectMake(-1, 0, 8, 10));
}

TEST(KSGRect, KeepInside) {
    const KSGRect bounds = KSGRectMake(0, 0, 100, 100);
    // The second argument is an offset added before clamping. Here 90 + 5 = 95 would end at 115,
    // so the origin is pulled back to 100 - 20 = 80.
    EXPECT_EQ(KSGRectKeepInsideRect({90, 90}, {5, 5}, {20, 20}, bounds), (KSGPoint{80, 80}));
    EXPECT_EQ(KSGRectKeepInsideRect({-10, 40}, {0, 0}, {20, 20}, bounds), (KSGPoint{0, 40}));
    EXPECT_EQ(KSGRectKeepInsideRect({10, 10}, {1, 2}, {20, 20}, bounds), (KSGPoint{11, 12}));
    // Too large to fit: the left and top edges win.
    EXPECT_EQ(KSGRectKeepInsideRect({50, 50}, {0, 0}, {200, 200}, bounds), (KSGPoint{0, 0}));
}

TEST(KSGRect, RotationsAndConversions) {
    KSGSize rotated = KSGSizeRotatedBoundingSize({20, 10}, pi / 2);
    EXPECT_NEAR(rotated.width, 10, 1e-12);
    EXPECT_NEAR(rotated.height, 20, 1e-12);
    KSGSize diagonal{10, 10};
    KSGSizeRotateInPlace(diagonal, pi / 4);
    EXPECT_NEAR(diagonal.width, 10 * std::sqrt(2.0), 1e-12);

    // The rect turns about its own centre (10, 5) and is updated through the four variables. A
    // quarter turn swaps the sides, so the origin becomes (10 - 5, 5 - 10) = (5, -5).
    double x = 0, y = 0, w = 20, h = 10;
    KSGRectRotatedBoundingRect(x, y, w, h, pi / 2);
    expectRect(KSGRectMake(x, y, w, h), KSGRectMake(5, -5, 10, 20));
    expectRect(KSGRectRotateAroundPoint(KSGRectMake(0, 0, 20, 10), {0, 0}, pi / 2),
               KSGRectMake(-10, 0, 10, 20));

    // The point keeps its relative place: (15 - 10) / 10 of the width 100 is 50, and (30 - 10) /
    // 40 of the height 20 is 10.
    double px = 15, py = 30;
    KSGPointConvertBetweenRects(px, py, KSGRectMake(10, 10, 10, 40), KSGRectMake(0, 0, 100, 20));
    EXPECT_DOUBLE_EQ(px, 50);
    EXPECT_DOUBLE_EQ(py, 10);
    // A source of no width gives factor 0 on that axis, never infinity.
    double zx = 15, zy = 30;
    KSGPointConvertBetweenRects(zx, zy, KSGRectMake(10, 10, 0, 40), KSGRectMake(7, 0, 100, 20));
    // With factor 0 only the target's origin x, 7, is left.
    EXPECT_EQ(zx, 7);
    double rx = 15, ry = 30, rw = 5, rh = 20;
    KSGRectConvertBetweenRects(rx, ry, rw, rh, KSGRectMake(10, 10, 10, 40),
                               KSGRectMake(0, 0, 100, 20));
    expectRect(KSGRectMake(rx, ry, rw, rh), KSGRectMake(50, 10, 50, 10));

    // The same mapping as a transform must agree with the direct conversion above, and must take
    // the source's far corner (20, 50) to the target's far corner (100, 20).
    KSGAffineTransform2D t =
        KSGAffineTransformFromRectToRect(KSGRectMake(10, 10, 10, 40), KSGRectMake(0, 0, 100, 20));
    EXPECT_EQ(KSGPointApplyAffineTransform({15, 30}, t), (KSGPoint{50, 10}));
    EXPECT_EQ(KSGPointApplyAffineTransform({20, 50}, t), (KSGPoint{100, 20}));
    KSGAffineTransform2D flat =
        KSGAffineTransformFromRectToRect(KSGRectMake(10, 10, 0, 0), KSGRectMake(5, 6, 100, 20));
    EXPECT_EQ(KSGPointApplyAffineTransform({99, 99}, flat), (KSGPoint{5, 6}));
}

TEST(KSGAffineTransformForDeviceOrientation, Table) {
    // Orientation 2 negates both axes, 3 and 4 are quarter turns that undo each other, and 0, 1
    // and the out-of-table value 5 leave points where they are.
    const std::pair<int64_t, KSGAffineTransform2D> cases[] = {
        {0, KSGAffineTransform2DIdentity}, {1, KSGAffineTransform2DIdentity},
        {2, {-1, 0, 0, -1, 0, 0}},         {3, {0, 1, -1, 0, 0, 0}},
        {4, {0, -1, 1, 0, 0, 0}},          {5, KSGAffineTransform2DIdentity},
    };
    for (auto [orientation, expected] : cases)
        EXPECT_EQ(KSGAffineTransformForDeviceOrientation(orientation), expected);
}

TEST(KSGPoint, Basics) {
    EXPECT_EQ(KSGPointMidpoint({0, 0}, {4, 6}), (KSGPoint{2, 3}));
    // The first point is subtracted from the second, so swapping the arguments flips the sign.
    EXPECT_EQ(KSGPointDifference({1, 1}, {4, 6}), (KSGPoint{3, 5}));
    EXPECT_EQ(KSGPointAdd({1, 1}, {4, 6}), (KSGPoint{5, 7}));
    EXPECT_EQ(KSGPointScale(KSGPoint{1, 2}, 3), (KSGPoint{3, 6}));
    EXPECT_EQ(KSGPointScale(KSGSize{1, 2}, 3), (KSGSize{3, 6}));
    EXPECT_EQ(KSGPointDistance({0, 0}, {3, 4}), 5);
    EXPECT_EQ(KSGVectorLength({3, 4}), 5);
    EXPECT_EQ(KSGPointRelativeToRect(KSGRectMake(10, 20, 5, 5), {15, 22}), (KSGPoint{5, 2}));
    // Distances from the fixed point (1, 1) are doubled: 1 + 2 * 2 = 5 and 1 + 4 * 2 = 9.
    EXPECT_EQ(KSGPointScaleUniformAroundPoint({3, 5}, {1, 1}, 2), (KSGPoint{5, 9}));
    KSGPoint r = KSGPointRotateAroundPoint({2, 1}, {1, 1}, pi / 2);
    EXPECT_NEAR(r.x, 1, 1e-12);
    EXPECT_NEAR(r.y, 2, 1e-12);
    EXPECT_EQ(KSGSizeMakeSquare(4), (KSGSize{4, 4}));

    // Passing true makes the function repeat the first corner at the end to close the outline, so
    // the array needs five slots. The corners run from the top left through the top right.
    KSGPoint corners[5];
    KSGPoint first = KSGRectGetCornerPoints(corners, true, KSGRectMake(1, 2, 3, 4));
    EXPECT_EQ(first, (KSGPoint{1, 2}));
    EXPECT_EQ(corners[1], (KSGPoint{4, 2}));
    EXPECT_EQ(corners[2], (KSGPoint{4, 6}));
    EXPECT_EQ(corners[3], (KSGPoint{1, 6}));
    EXPECT_EQ(corners[4], (KSGPoint{1, 2}));
    const KSGRect rect = KSGRectMake(0, 0, 10, 20);
    EXPECT_EQ(KSGRectGetCenter(rect), (KSGPoint{5, 10}));
    EXPECT_EQ(KSGRectGetTopCenter(rect), (KSGPoint{5, 0}));
    EXPECT_EQ(KSGRectGetRightCenter(rect), (KSGPoint{10, 10}));
    EXPECT_EQ(KSGRectGetBottomCenter(rect), (KSGPoint{5, 20}));
    EXPECT_EQ(KSGRectGetLeftCenter(rect), (KSGPoint{0, 10}));
    EXPECT_EQ(KSGRectScale(rect, 2), KSGRectMake(0, 0, 20, 40));
    // The two factors apply to x and y separately: 10 + (0 - 10) * 2 = -10 and 10 + (0 - 10) * 0.5
    // = 5.
    EXPECT_EQ(KSGRectScaleAroundPoint(rect, {10, 10}, 2, 0.5), KSGRectMake(-10, 5, 20, 10));
    EXPECT_EQ(KSGRectOffset(rect, 1, -1), KSGRectMake(1, -1, 10, 20));
    // The points are opposite corners in no fixed order; the smaller x and y make the origin.
    EXPECT_EQ(KSGRectMakeWithPoints({5, 1}, {1, 5}), KSGRectMake(1, 1, 4, 4));
    EXPECT_EQ(KSGRectMakeWithCenterAndSize({5, 5}, {4, 2}), KSGRectMake(3, 4, 4, 2));

    auto boxed = KSGPointValue::valueWithData({1, 2});
    EXPECT_EQ(boxed->data(), (KSGPoint{1, 2}));
}

} // namespace
