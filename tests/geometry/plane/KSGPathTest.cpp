/*
 * Checks the way from a list of points to evenly spaced samples: points are built into a path, a
 * path is flattened into an array marked with move-to flags, and that array is walked to place
 * samples with a position and an angle. The flattening and sampling calls hand back buffers that
 * the caller frees with KSMemoryFree. The tests cover what happens at ends, corners and sub-path
 * starts, where distance is carried over or reset, and which inputs are refused rather than
 * answered with an empty result.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/runtime/KSMemory.h"
#include "geometry/plane/KSGPathSampling.h"

namespace {

constexpr double pi = std::numbers::pi;
using Type = KSGPathElementType;

std::vector<Type> typesOf(const KSGPath& path) {
    std::vector<Type> types;
    for (const auto& e : path.elements())
        types.push_back(e.type);
    return types;
}

TEST(KSGPathAddPolyline, KeepsEndsAndDropsClosePoints) {
    const KSGPoint two[] = {{0, 0}, {1, 0}};
    KSGPath path;
    // The least distance of 1000 would drop the second point, 1 away, but the end of a polyline is
    // kept whatever its distance.
    KSGPathAddPolyline(&path, two, 2, nullptr, false, 1000);
    EXPECT_EQ(typesOf(path), (std::vector<Type>{Type::MoveToPoint, Type::AddLineToPoint}));
    EXPECT_EQ(path.elements()[1].points[0], (KSGPoint{1, 0}));

    // (1, 0) is too close to (0, 0); (1.5, 0) is too close to (0, 0) as
    // well; (5, 0) is kept, (5.5, 0) is too close to it; the end stays.
    const KSGPoint many[] = {{0, 0}, {1, 0}, {1.5, 0}, {5, 0}, {5.5, 0}, {5.6, 0}};
    KSGPath thinned;
    KSGPathAddPolyline(&thinned, many, 6, nullptr, true, 2);
    // This must stop the test on a mismatch, since the next lines index into the elements.
    ASSERT_EQ(typesOf(thinned), (std::vector<Type>{Type::MoveToPoint, Type::AddLineToPoint,
                                                   Type::AddLineToPoint, Type::CloseSubpath}));
    EXPECT_EQ(thinned.elements()[1].points[0], (KSGPoint{5, 0}));
    EXPECT_EQ(thinned.elements()[2].points[0], (KSGPoint{5.6, 0}));

    KSGPath all;
    KSGPathAddPolyline(&all, many, 6, nullptr, false, 0);
    EXPECT_EQ(all.elements().size(), 6u);

    // The transform is applied as points are added: (1, 0) becomes (2 * 1 + 10, 20).
    const KSGAffineTransform2D shift{2, 0, 0, 2, 10, 20};
    KSGPath moved;
    KSGPathAddPolyline(&moved, two, 2, &shift, false, 0);
    EXPECT_EQ(moved.elements()[0].points[0], (KSGPoint{10, 20}));
    EXPECT_EQ(moved.elements()[1].points[0], (KSGPoint{12, 20}));

    KSGPath single;
    KSGPathAddPolyline(&single, two, 1, nullptr, false, 0);
    EXPECT_EQ(typesOf(single), (std::vector<Type>{Type::MoveToPoint}));
    // Null points, even with a count of 3, and a null path are ignored, so the path keeps its one
    // move-to.
    KSGPathAddPolyline(&single, nullptr, 3, nullptr, false, 0);
    KSGPathAddPolyline(nullptr, two, 2, nullptr, false, 0);
    EXPECT_EQ(single.elements().size(), 1u);
}

TEST(KSGPathCopyPoints, WalksElements) {
    KSGPath path;
    path.moveToPoint({0, 0});
    path.addLineToPoint({1, 0});
    // Curves are not subdivided: just their last argument, the end point, reaches the array.
    // Closing the sub-path adds no point.
    path.addQuadCurveToPoint({5, 5}, {2, 0});
    path.addCurveToPoint({6, 6}, {7, 7}, {3, 0});
    path.closeSubpath();
    path.moveToPoint({10, 10});
    path.moveToPoint({20, 20}); // replaces the move-to before it
    path.addLineToPoint({21, 20});

    KSGPathPoint* points = nullptr;
    size_t count = 0;
    ASSERT_TRUE(KSGPathCopyPoints(&path, &points, &count, 2));
    ASSERT_EQ(count, 6u);
    const double expected[6][3] = {{0, 0, 1}, {1, 0, 0},   {2, 0, 0},
                                   {3, 0, 0}, {20, 20, 1}, {21, 20, 0}};
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].x, expected[i][0]);
        EXPECT_EQ(points[i].y, expected[i][1]);
        EXPECT_EQ(points[i].moveTo, expected[i][2]);
    }
    // The array belongs to the caller after a successful copy.
    KSMemoryFree(points);
}

TEST(KSGPathCopyPoints, GrowsPastItsCapacity) {
    KSGPath path;
    path.moveToPoint({0, 0});
    // Enough points that the buffer must grow on the way; the loop below checks that the earlier
    // ones survive each move.
    for (int i = 1; i < 1000; ++i)
        path.addLineToPoint({double(i), 0});
    KSGPathPoint* points = nullptr;
    size_t count = 0;
    ASSERT_TRUE(KSGPathCopyPoints(&path, &points, &count, 0));
    ASSERT_EQ(count, 1000u);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(points[i].x, double(i));
    KSMemoryFree(points);
}

TEST(KSGPathCopyPoints, Failures) {
    KSGPath startsWithLine;
    startsWithLine.addLineToPoint({1, 1});
    startsWithLine.moveToPoint({2, 2});
    KSGPathPoint* points = nullptr;
    // A recognisable count, to show that a failed copy leaves both outputs as they were.
    size_t count = 77;
    EXPECT_FALSE(KSGPathCopyPoints(&startsWithLine, &points, &count, 0));
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, 77u);

    KSGPath curveFirst;
    curveFirst.addCurveToPoint({0, 0}, {1, 1}, {2, 2});
    EXPECT_FALSE(KSGPathCopyPoints(&curveFirst, &points, &count, 0));
    EXPECT_FALSE(KSGPathCopyPoints(nullptr, &points, &count, 0));

    // An empty path is a success with no points, so a null array alone does not mean failure.
    KSGPath empty;
    EXPECT_TRUE(KSGPathCopyPoints(&empty, &points, &count, 0));
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(KSGPointAlongSegment, Cases) {
    struct Case {
        KSGPoint from, to;
        double distance;
        KSGPoint expected;
        double leftover;
    };
    // Past the end the point runs on along the line and the excess is reported: 10 along (0, 0) to
    // (3, 4), which is 5 long, gives (6, 8) with 5 left over. A distance of zero or less, or a
    // segment of no length, gives the start and nothing left over.
    const Case cases[] = {
        {{0, 0}, {10, 0}, 4, {4, 0}, 0},   {{0, 0}, {10, 0}, 10, {10, 0}, 0},
        {{0, 0}, {10, 0}, 14, {14, 0}, 4}, {{0, 10}, {0, 0}, 15, {0, -5}, 5},
        {{0, 0}, {3, 4}, 10, {6, 8}, 5},   {{0, 0}, {3, 4}, 2.5, {1.5, 2}, 0},
        {{1, 1}, {3, 4}, 0, {1, 1}, 0},    {{1, 1}, {3, 4}, -2, {1, 1}, 0},
        {{1, 1}, {1, 1}, 5, {1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << ", " << c.to.y << " by " << c.distance);
        double leftover = -1;
        KSGPoint p = KSGPointAlongSegment(&leftover, c.from, c.to, c.distance);
        EXPECT_NEAR(p.x, c.expected.x, 1e-12);
        EXPECT_NEAR(p.y, c.expected.y, 1e-12);
        EXPECT_NEAR(leftover, c.leftover, 1e-12);
    }
}

struct Sampled {
    bool ok = false;
    std::vector<KSGPathSample> samples;
};

Sampled sample(const std::vector<KSGPathPoint>& points, double spacing, double offset,
               double margin) {
    Sampled result;
    KSGPathSample* samples = nullptr;
    size_t count = 0;
    result.ok = KSGPolylineSamplePoints(points.data(), points.size(), &samples, &count, 1, spacing,
                                        offset, margin);
    // The samples are copied out before the buffer is freed, so the result owns its data. The
    // pointer is still null when nothing was allocated.
    if (samples)
        result.samples.assign(samples, samples + count);
    KSMemoryFree(samples);
    return result;
}

void expectSamples(const Sampled& s, const std::vector<KSGPathSample>& expected) {
    // A fatal check ends just this helper, which is enough to keep the loop from reading past a
    // short result.
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(s.samples[i].x, expected[i].x, 1e-9);
        EXPECT_NEAR(s.samples[i].y, expected[i].y, 1e-9);
        EXPECT_NEAR(s.samples[i].angle, expected[i].angle, 1e-12);
    }
}

TEST(KSGPolylineSamplePoints, StraightLine) {
    const std::vector<KSGPathPoint> down = {{0, 0, 1}, {0, 100, 0}};
    // The first sample at offset 0 has angle 0; the others point down the line.
    expectSamples(sample(down, 30, 0, 0),
                  {{0, 0, 0}, {0, 30, pi / 2}, {0, 60, pi / 2}, {0, 90, pi / 2}});
    // The end margin drops the sample 10 from the end.
    expectSamples(sample(down, 30, 0, 15), {{0, 0, 0}, {0, 30, pi / 2}, {0, 60, pi / 2}});
    // The samples fall at 10, 40, 70 and 100, and the one exactly at the end is kept.
    expectSamples(sample(down, 30, 10, 0),
                  {{0, 10, pi / 2}, {0, 40, pi / 2}, {0, 70, pi / 2}, {0, 100, pi / 2}});
}

TEST(KSGPolylineSamplePoints, CornersAndSubPaths) {
    const std::vector<KSGPathPoint> corner = {{0, 0, 1}, {10, 0, 0}, {10, 10, 0}};
    // Distance carries on round the corner: the sample at 14 lies 4 past the 10 of the first
    // segment, at (10, 4), and takes the second segment's angle. The next, at 21, is beyond the
    // total of 20.
    expectSamples(sample(corner, 7, 0, 0), {{0, 0, 0}, {7, 0, 0}, {10, 4, pi / 2}});

    // The offset starts again on the second sub-path; repeated move-to
    // points count as their last.
    const std::vector<KSGPathPoint> two = {
        {0, 0, 1}, {100, 0, 0}, {5, 5, 1}, {0, 50, 1}, {100, 50, 0}};
    expectSamples(sample(two, 45, 10, 0),
                  {{10, 0, 0}, {55, 0, 0}, {100, 0, 0}, {10, 50, 0}, {55, 50, 0}, {100, 50, 0}});
}

TEST(KSGPolylineSamplePoints, RepeatedPointsAddNoSamples) {
    // The repeated point makes a segment of no length, which must neither add a sample nor disturb
    // the distance: 15 still falls 5 past it.
    const std::vector<KSGPathPoint> repeated = {{0, 0, 1}, {10, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    expectSamples(sample(repeated, 15, 0, 0), {{0, 0, 0}, {15, 0, 0}});
}

TEST(KSGPolylineSamplePoints, OnePointAndNoPoints) {
    expectSamples(sample({{3, 4, 1}}, 10, 0, 0), {{3, 4, 0}});
    // An offset of 5 lies beyond a single point, so the call succeeds with no samples.
    expectSamples(sample({{3, 4, 1}}, 10, 5, 0), {});
    // An empty vector may hand over a null pointer with a count of 0, which is a success, unlike
    // null with a count of 2.
    expectSamples(sample({}, 10, 0, 0), {});
}

// A sample that falls on the end of a segment is made there, though the
// steps towards it add up to a hair more or less than the segment.
TEST(KSGPolylineSamplePoints, SamplesReachTheEnd) {
    // The count includes both ends: a length of 5 in steps of 1 gives 6 samples, and 7 steps of a
    // seventh give 8.
    struct Case {
        const char* name;
        KSGPoint from, to;
        double spacing;
        size_t count;
    } cases[] = {
        {"3-4-5 by 1", {0, 0}, {3, 4}, 1, 6},
        {"3-4-5 by 0.1", {0, 0}, {0.3, 0.4}, 0.1, 6},
        {"long diagonal", {0, 0}, {300, 400}, 1, 501},
        {"thirds", {1, 1}, {2, 1}, 1.0 / 3, 4},
        {"sevenths", {0, 0}, {0, 1}, 1.0 / 7, 8},
        {"far from the origin", {2.6e8, 2.6e8}, {2.6e8 + 3, 2.6e8 + 4}, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sampled s = sample({{c.from.x, c.from.y, 1}, {c.to.x, c.to.y, 0}}, c.spacing, 0, 0);
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.samples.size(), c.count);
        // The last sample must be the end point itself, compared without tolerance.
        EXPECT_EQ(s.samples.back().x, c.to.x);
        EXPECT_EQ(s.samples.back().y, c.to.y);
        double length = std::hypot(c.to.x - c.from.x, c.to.y - c.from.y);
        for (size_t i = 0; i < c.count; ++i) {
            double along = std::hypot(s.samples[i].x - c.from.x, s.samples[i].y - c.from.y);
            // Steps such as 7 * (1.0 / 7) may add up to slightly more than the length, so the
            // expected distance is capped there.
            EXPECT_NEAR(along, std::min(double(i) * c.spacing, length), 1e-6) << i;
        }
    }
    // The next segment takes over from the end exactly: the corner is one
    // sample, not two.
    Sampled corner = sample({{0, 0, 1}, {3, 4, 0}, {3, 9, 0}}, 1, 0, 0);
    ASSERT_TRUE(corner.ok);
    // Two segments of length 5 give 10 steps and so 11 samples, with the shared corner at index 5.
    ASSERT_EQ(corner.samples.size(), 11u);
    EXPECT_EQ(corner.samples[5].x, 3);
    EXPECT_EQ(corner.samples[5].y, 4);
    EXPECT_NEAR(corner.samples[6].y, 5, 1e-12);
    EXPECT_NEAR(corner.samples[6].angle, pi / 2, 1e-12);
}

// A request for more samples than the limit gets the first ones.
TEST(KSGPolylineSamplePoints, CapsTheSamplesAtTheLimit) {
    const std::vector<KSGPathPoint> line = {{0, 0, 1}, {1000000, 0, 0}};
    // A spacing of 0.001 over a million units would need about a billion samples.
    Sampled s = sample(line, 0.001, 0, 0);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.samples.size(), KSGPolylineSampleCountLimit);
    EXPECT_EQ(s.samples.front().x, 0);
    EXPECT_NEAR(s.samples.back().x, double(KSGPolylineSampleCountLimit - 1) * 0.001, 1e-6);
}

TEST(KSGPolylineSamplePoints, RefusesBadRequests) {
    const std::vector<KSGPathPoint> line = {{0, 0, 1}, {1000000, 0, 0}};
    // A spacing of zero or below would never reach the end, and NAN makes ordinary comparisons
    // false. The cast gives the list a single type, since NAN is a float.
    for (double spacing : {0.0, -5.0, double(NAN)}) {
        SCOPED_TRACE(spacing);
        EXPECT_FALSE(sample(line, spacing, 0, 0).ok);
    }
    EXPECT_FALSE(sample(line, 10, double(NAN), 0).ok);
    // A line without end has no places to sample.
    EXPECT_FALSE(sample({{0, 0, 1}, {double(INFINITY), 0, 0}}, 1, 0, 0).ok);
    EXPECT_FALSE(sample({{0, 0, 1}, {5, double(NAN), 0}}, 1, 0, 0).ok);

    KSGPathSample* samples = nullptr;
    // Without a place for the count the samples could not be used, so the call is refused even
    // though the line is fine.
    EXPECT_FALSE(KSGPolylineSamplePoints(line.data(), 2, &samples, nullptr, 0, 10, 0, 0));
    size_t count = 0;
    EXPECT_FALSE(KSGPolylineSamplePoints(nullptr, 2, &samples, &count, 0, 10, 0, 0));
}

} // namespace
