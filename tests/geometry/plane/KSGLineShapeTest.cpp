/*
 * Checks plane geometry on lines, segments, boxes, ellipses and polygons: where they cross,
 * whether a point lies inside, and how points move, project and turn into angles. Most tests run a
 * table of cases under a trace that names the failing row, and compare points within 1e-12 where
 * roots or divisions may round. Many functions answer with a bool and write the point through
 * pointers, so the tests preset those places to see what a call writes. Shapes without extent have
 * cases of their own.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/plane/KSGLineShape.h"

namespace {

constexpr double pi = std::numbers::pi;

// For rows that do not cross, the expected point stays empty and is not compared.
struct SegmentCase {
    const char* name;
    KSGPoint p1, p2, p3, p4;
    bool crosses;
    KSGPoint at;
};

TEST(KSGSegmentIntersection, Cases) {
    // Where collinear segments overlap, the answer is the shared point nearest the start of the
    // first one: (0, 0) to (2, 2) and (1, 1) to (3, 3) give (1, 1). A first segment of no length
    // crosses nothing, even when it lies on the second.
    const SegmentCase cases[] = {
        {"diagonals", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},
        {"T at an end", {0, 0}, {2, 0}, {1, 0}, {1, 5}, true, {1, 0}},
        {"lines cross beyond the segments", {0, 0}, {1, 1}, {3, 0}, {2, 1}, false, {}},
        {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false, {}},
        {"collinear and apart", {0, 0}, {1, 1}, {2, 2}, {3, 3}, false, {}},
        {"collinear and apart, reversed", {3, 3}, {2, 2}, {1, 1}, {0, 0}, false, {}},
        {"collinear, overlapping", {0, 0}, {2, 2}, {1, 1}, {3, 3}, true, {1, 1}},
        {"collinear, second covers the start", {0, 0}, {2, 2}, {3, 3}, {-1, -1}, true, {0, 0}},
        {"collinear, end to end", {0, 0}, {1, 0}, {2, 0}, {1, 0}, true, {1, 0}},
        {"collinear vertical, apart", {0, 0}, {0, 1}, {0, 2}, {0, 5}, false, {}},
        {"degenerate segment", {1, 1}, {1, 1}, {0, 0}, {2, 2}, false, {}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A preset no case can produce, which shows that a miss leaves the caller's point alone.
        KSGPoint point{-99, -99};
        EXPECT_EQ(KSGSegmentIntersection(&point, c.p1, c.p2, c.p3, c.p4), c.crosses);
        if (c.crosses) {
            EXPECT_NEAR(point.x, c.at.x, 1e-12);
            EXPECT_NEAR(point.y, c.at.y, 1e-12);
        } else {
            EXPECT_EQ(point, (KSGPoint{-99, -99})); // untouched
        }
        double x = -1, y = -1;
        // The form with separate coordinates must agree with the one above on every row.
        EXPECT_EQ(KSGSegmentIntersectionPoint(&x, &y, c.p1, c.p2, c.p3, c.p4), c.crosses);
        if (c.crosses) {
            EXPECT_NEAR(x, c.at.x, 1e-12);
        }
    }
    // The point is written only when both places are given.
    double x = -1;
    EXPECT_TRUE(KSGSegmentIntersectionPoint(&x, nullptr, {0, 0}, {2, 2}, {0, 2}, {2, 0}));
    EXPECT_EQ(x, -1);
}

TEST(KSGLineIntersection, ParametersAndLines) {
    double ua = -1, ub = -1;
    // The lines meet at (1, 0), a quarter of the way along the first pair of points and halfway
    // along the second.
    EXPECT_TRUE(KSGLineIntersectionParameters(&ua, &ub, {0, 0}, {4, 0}, {1, -1}, {1, 1}));
    EXPECT_DOUBLE_EQ(ua, 0.25);
    EXPECT_DOUBLE_EQ(ub, 0.5);
    // The same line answers the first point.
    EXPECT_TRUE(KSGLineIntersectionParameters(&ua, &ub, {0, 0}, {1, 1}, {2, 2}, {3, 3}));
    EXPECT_EQ(ua, 0);
    EXPECT_EQ(ub, 0);
    // Parallel lines have no meeting point, and two equal points on the next line give no
    // direction, so both are refused.
    EXPECT_FALSE(KSGLineIntersectionParameters(&ua, &ub, {0, 0}, {1, 0}, {0, 1}, {1, 1}));
    EXPECT_FALSE(KSGLineIntersectionParameters(&ua, &ub, {0, 0}, {0, 0}, {0, 1}, {1, 1}));

    KSGPoint p;
    // Lines run on past their points: y = x and x + y = 3 meet at (1.5, 1.5), though the segments
    // between the same points miss each other in the table above.
    EXPECT_TRUE(KSGLineIntersection(&p, {0, 0}, {1, 1}, {3, 0}, {2, 1}));
    EXPECT_NEAR(p.x, 1.5, 1e-12);
    EXPECT_NEAR(p.y, 1.5, 1e-12);
    EXPECT_FALSE(KSGLineIntersection(&p, {0, 0}, {1, 0}, {0, 1}, {1, 1}));
}

// With outlineOnly the segment must cross the border; without it, touching the inside is enough.
TEST(KSGSegmentIntersectsBox, Cases) {
    struct Case {
        const char* name;
        bool outlineOnly;
        KSGPoint p1, p2;
        bool hits;
        KSGPoint at;
    };
    const KSGPoint c1{10, 10}, c2{0, 0}; // corners in any order
    // For a filled box, an end lying inside is the hit, and otherwise a crossing with a diagonal
    // is: y = x + 9 meets x + y = 10 at (0.5, 9.5). On the outline the same segment crosses at (0,
    // 9) and (1, 10), and the one further along is given. In the last row y is already 13 where x
    // reaches 0, so the segment passes the corner although its ranges overlap those of the box.
    const Case cases[] = {
        {"wholly inside hits at its start", false, {2, 2}, {3, 3}, true, {2, 2}},
        {"wholly inside, outline only", true, {2, 2}, {3, 3}, false, {}},
        {"end inside", false, {-5, 5}, {5, 5}, true, {5, 5}},
        {"end inside, outline only", true, {-5, 5}, {5, 5}, true, {0, 5}},
        {"through the box", false, {-5, 5}, {15, 5}, true, {5, 5}},
        {"through the box, outline only", true, {-5, 5}, {15, 5}, true, {10, 5}},
        {"clips a corner across a diagonal", false, {-1, 8}, {3, 12}, true, {0.5, 9.5}},
        {"clips a corner, outline only", true, {-1, 8}, {3, 12}, true, {1, 10}},
        {"outside", false, {11, 0}, {20, 10}, false, {}},
        {"beside, ranges overlap", false, {-5, 8}, {8, 21}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // NAN fails every near comparison, so a hit that writes no point cannot pass.
        double x = NAN, y = NAN;
        EXPECT_EQ(KSGSegmentIntersectsBox(c.outlineOnly, &x, &y, c.p1, c.p2, c1, c2), c.hits);
        if (c.hits) {
            EXPECT_NEAR(x, c.at.x, 1e-12);
            EXPECT_NEAR(y, c.at.y, 1e-12);
        }
    }
    KSGPoint hit{1, 1};
    EXPECT_FALSE(KSGSegmentIntersectsRect(false, &hit, {11, 0}, {20, 10}, {{0, 0}, {10, 10}}));
    // A miss here sets the point to infinity, unlike KSGSegmentIntersection, which leaves it
    // untouched.
    EXPECT_EQ(hit.x, INFINITY);
    EXPECT_TRUE(KSGSegmentIntersectsRect(true, &hit, {-5, 5}, {5, 5}, {{0, 0}, {10, 10}}));
    EXPECT_EQ(hit, (KSGPoint{0, 5}));

    // The border belongs to the box and the corners may come in either order. The point is the
    // last argument, whereas KSGPointInEllipse takes it first.
    EXPECT_TRUE(KSGPointInBox({0, 0}, {10, 10}, {10, 0}));
    EXPECT_TRUE(KSGPointInBox({10, 10}, {0, 0}, {5, 5}));
    EXPECT_FALSE(KSGPointInBox({0, 0}, {10, 10}, {10.0001, 5}));
}

// The ellipse is given by two opposite corners of its box, and only its outline counts, so a
// segment wholly inside is a miss.
TEST(KSGSegmentIntersectsEllipse, Cases) {
    struct Case {
        const char* name;
        KSGPoint p1, p2, c1, c2;
        bool hits;
        KSGPoint at;
    };
    const KSGPoint c1{0, 0}, c2{4, 2}; // centre (2, 1), semi-axes 2 and 1
    // The horizontal line crosses at x 0 and x 4, and the later crossing along the segment is the
    // answer. The sloped line runs through the centre with slope 1, so u * u / 4 + u * u = 1 gives
    // u = 2 / sqrt(5) from the centre. A flat box turns the ellipse into a segment, which is
    // crossed like any other.
    const Case cases[] = {
        {"horizontal through the centre", {-1, 1}, {5, 1}, c1, c2, true, {4, 1}},
        {"horizontal, only the west crossing", {-1, 1}, {3, 1}, c1, c2, true, {0, 1}},
        {"vertical, lower crossing", {2, -1}, {2, 0.5}, c1, c2, true, {2, 0}},
        {"sloped", {0, -1}, {4, 3}, c1, c2, true, {2 + 2 / std::sqrt(5.0), 1 + 2 / std::sqrt(5.0)}},
        {"inside, no crossing", {1.5, 1}, {2.5, 1}, c1, c2, false, {}},
        {"in the box corner, outside the ellipse", {0, 0}, {0.2, 0.1}, c1, c2, false, {}},
        {"flat box", {2, 0}, {2, 2}, {0, 1}, {4, 1}, true, {2, 1}},
        {"box of no width", {0, 2}, {2, 2}, {1, 0}, {1, 4}, true, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x = NAN, y = NAN;
        EXPECT_EQ(KSGSegmentIntersectsEllipse(&x, &y, c.p1, c.p2, c.c1, c.c2), c.hits);
        if (c.hits) {
            EXPECT_NEAR(x, c.at.x, 1e-12);
            EXPECT_NEAR(y, c.at.y, 1e-12);
        }
    }
}

TEST(KSGPointInEllipse, Cases) {
    EXPECT_TRUE(KSGPointInEllipse({2, 1}, {0, 0}, {4, 2}));
    // The outline counts as inside. The corner point of the next line gives 0.95 squared plus 0.9
    // squared, about 1.71, which is over 1 and so outside.
    EXPECT_TRUE(KSGPointInEllipse({4, 1}, {0, 0}, {4, 2}));
    EXPECT_FALSE(KSGPointInEllipse({0.1, 0.1}, {0, 0}, {4, 2}));
    // A box of no width holds only its own segment.
    EXPECT_TRUE(KSGPointInEllipse({1, 2}, {1, 0}, {1, 4}));
    EXPECT_FALSE(KSGPointInEllipse({1, 10}, {1, 0}, {1, 4}));
    EXPECT_FALSE(KSGPointInEllipse({1.5, 2}, {1, 0}, {1, 4}));
    EXPECT_TRUE(KSGPointInEllipse({3, 0}, {0, 0}, {4, 0}));
}

// The result tells whether the point counted as outside, and the clamped coordinates are written
// either way.
TEST(KSGBoxClampPoint, Cases) {
    double x = 0, y = 0;
    EXPECT_FALSE(KSGBoxClampPoint(&x, &y, {0, 0}, {10, 10}, {5, 5}));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    EXPECT_TRUE(KSGBoxClampPoint(&x, &y, {10, 10}, {0, 0}, {-5, 20}));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 10);
    // The top edge counts as outside, the bottom edge as inside.
    EXPECT_TRUE(KSGBoxClampPoint(&x, &y, {0, 0}, {10, 10}, {5, 0}));
    EXPECT_FALSE(KSGBoxClampPoint(&x, &y, {0, 0}, {10, 10}, {5, 10}));
}

TEST(KSGSegmentFootOfPerpendicular, Cases) {
    double x = 0, y = 0;
    // From (0, 4) the perpendicular meets y = x at (2, 2).
    EXPECT_TRUE(KSGSegmentFootOfPerpendicular(&x, &y, {0, 4}, {0, 0}, {4, 4}));
    EXPECT_NEAR(x, 2, 1e-12);
    EXPECT_NEAR(y, 2, 1e-12);
    // Segments along an axis must give their feet without any rounding, hence the exact
    // comparisons.
    EXPECT_TRUE(KSGSegmentFootOfPerpendicular(&x, &y, {5, 3}, {1, 0}, {1, 10}));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 3);
    EXPECT_TRUE(KSGSegmentFootOfPerpendicular(&x, &y, {5, 3}, {0, 1}, {10, 1}));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 1);
    // The foot would be (20, 1), past the end at x 10, so the segment has none. The next line has
    // no direction to drop a perpendicular on.
    EXPECT_FALSE(KSGSegmentFootOfPerpendicular(&x, &y, {20, 3}, {0, 1}, {10, 1}));
    EXPECT_FALSE(KSGSegmentFootOfPerpendicular(&x, &y, {20, 3}, {1, 1}, {1, 1}));
}

// KSGPointInPolygon asks for its vertices by index through a callback, so this hands out those of
// a vector. The callback refers to the vector, which outlives the call.
bool inPolygon(const std::vector<KSGPoint>& polygon, KSGPoint p) {
    return KSGPointInPolygon(
        polygon.size(),
        [&polygon](uint64_t i, double& x, double& y) {
            x = polygon[i].x;
            y = polygon[i].y;
        },
        p);
}

TEST(KSGPointInPolygon, Cases) {
    struct Case {
        const char* name;
        std::vector<KSGPoint> polygon;
        KSGPoint p;
        bool inside;
    };
    const std::vector<KSGPoint> triangle = {{0, 0}, {2, 1}, {0, 2}};
    const std::vector<KSGPoint> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    // A notch from the top down to the vertex (2, 2).
    const std::vector<KSGPoint> notched = {{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}};
    // Rows level with a vertex guard against counting it wrongly. East of (-1, 1) the triangle is
    // crossed at x 0 and at the vertex (2, 1); taking that vertex once for each of its edges would
    // make three crossings and put the point inside. At the notch vertex both edges go the same
    // way, so it must add none or two. Points on an edge or vertex are inside, and fewer than
    // three points enclose nothing.
    const Case cases[] = {
        {"level with a vertex where the outline goes on", triangle, {-1, 1}, false},
        {"inside the triangle", triangle, {1, 1}, true},
        {"on an edge", triangle, {0, 1}, true},
        {"on a sloped edge", triangle, {1, 0.5}, true},
        {"on a vertex", triangle, {2, 1}, true},
        {"right of the triangle", triangle, {3, 1}, false},
        {"on a horizontal edge", square, {2, 0}, true},
        {"level with a horizontal edge, outside", square, {-1, 0}, false},
        {"level with the top edge, outside", square, {-1, 4}, false},
        {"inside the square", square, {2, 2}, true},
        {"level with the notch vertex, west", notched, {1, 2}, true},
        {"level with the notch vertex, east", notched, {3, 2}, true},
        {"level with the notch vertex, outside", notched, {-1, 2}, false},
        {"in the notch", notched, {2, 3}, false},
        {"too few points", {{0, 0}, {1, 1}}, {0.5, 0.5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inPolygon(c.polygon, c.p), c.inside);
    }
}

// Angles run from 0 up to but not including a full turn, from the x axis towards the y axis, so
// (-1, -1) gives 5 * pi / 4 and not a negative angle. Equal points give 0.
TEST(KSGPointDirectionAngle, EightDirections) {
    const std::pair<KSGPoint, double> cases[] = {
        {{1, 0}, 0},           {{1, 1}, pi / 4},      {{0, 1}, pi / 2},
        {{-1, 1}, 3 * pi / 4}, {{-1, 0}, pi},         {{-1, -1}, 5 * pi / 4},
        {{0, -1}, 3 * pi / 2}, {{1, -1}, 7 * pi / 4}, {{0, 0}, 0},
    };
    for (auto [q, angle] : cases) {
        SCOPED_TRACE(testing::Message() << q.x << ", " << q.y);
        EXPECT_NEAR(KSGPointDirectionAngle({0, 0}, q), angle, 1e-12);
        EXPECT_NEAR(KSGAngleBetweenPoints({5, 5}, {5 + q.x, 5 + q.y}), angle, 1e-12);
    }
}

// The fraction is held between 0 and 1, so points beyond either end answer that end, and a segment
// of no length answers 0.
TEST(KSGSegmentFractionOfPoint, Cases) {
    EXPECT_DOUBLE_EQ(KSGSegmentFractionOfPoint({5, 0}, {0, 0}, {10, 0}), 0.5);
    EXPECT_DOUBLE_EQ(KSGSegmentFractionOfPoint({0, 7.5}, {0, 0}, {0, 10}), 0.75);
    EXPECT_EQ(KSGSegmentFractionOfPoint({-5, 0}, {0, 0}, {10, 0}), 0);
    EXPECT_EQ(KSGSegmentFractionOfPoint({50, 0}, {0, 0}, {10, 0}), 1);
    EXPECT_EQ(KSGSegmentFractionOfPoint({5, 5}, {1, 1}, {1, 1}), 0);
}

TEST(KSGPointMove, AlongAndAcross) {
    struct Case {
        KSGPoint l1, l2;
        KSGPoint along, across; // moving (0, 0) by 1
    };
    const double h = std::sqrt(0.5);
    // The move across is the unit direction (x, y) turned to (-y, x): the line to (3, -4) has
    // direction (0.6, -0.8) and so moves across by (0.8, 0.6). Swapping the line's points reverses
    // both moves.
    const Case cases[] = {
        {{0, 0}, {1, 0}, {1, 0}, {0, 1}},           {{1, 0}, {0, 0}, {-1, 0}, {0, -1}},
        {{0, 0}, {0, 1}, {0, 1}, {-1, 0}},          {{0, 1}, {0, 0}, {0, -1}, {1, 0}},
        {{0, 0}, {1, 1}, {h, h}, {-h, h}},          {{1, 1}, {0, 0}, {-h, -h}, {h, -h}},
        {{0, 0}, {3, -4}, {0.6, -0.8}, {0.8, 0.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l2.x << ", " << c.l2.y);
        KSGPoint a = KSGPointMoveAlongLine({0, 0}, c.l1, c.l2, 1);
        EXPECT_NEAR(a.x, c.along.x, 1e-12);
        EXPECT_NEAR(a.y, c.along.y, 1e-12);
        KSGPoint b = KSGPointMovePerpendicularToLine({0, 0}, c.l1, c.l2, 1);
        EXPECT_NEAR(b.x, c.across.x, 1e-12);
        EXPECT_NEAR(b.y, c.across.y, 1e-12);
    }
    // Without a direction the point stays where it is, whatever the distance.
    EXPECT_EQ(KSGPointMoveAlongLine({3, 3}, {0, 0}, {0, 0}, 5), (KSGPoint{3, 3}));
    EXPECT_EQ(KSGPointMovePerpendicularToLine({3, 3}, {0, 0}, {1, 0}, 0), (KSGPoint{3, 3}));
}

TEST(KSGEllipsePerimeter, Series) {
    EXPECT_DOUBLE_EQ(KSGEllipsePerimeter(5, 1, 1), 2 * pi);
    // The first argument is the number of series terms after the leading pi * (a + b). For axes 2
    // and 1, h is (1 / 3) squared, or 1 / 9, and the first term adds h / 4 = 1 / 36. A circle has
    // h = 0, so more terms change nothing.
    EXPECT_DOUBLE_EQ(KSGEllipsePerimeter(0, 2, 1), 3 * pi);
    EXPECT_DOUBLE_EQ(KSGEllipsePerimeter(1, 2, 1), 3 * pi * (1 + 1.0 / 36));
    EXPECT_NEAR(KSGEllipsePerimeter(40, 2, 1), 9.688448220547675, 1e-12);
    // A billion terms is practical only if the sum stops once further terms no longer change it.
    EXPECT_NEAR(KSGEllipsePerimeter(1000000000, 10, 1), 40.63974180100895, 1e-9);
    EXPECT_EQ(KSGEllipsePerimeter(5, 0, 1), 0);
    EXPECT_EQ(KSGEllipsePerimeter(5, 1, -1), 0);
}

} // namespace
