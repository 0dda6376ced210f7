/*
 * Checks the fit of a 2D affine transform to pairs of source and target points, and the in-place
 * matrix inversion with its status codes. Tables of small cases go through expectTransform, which
 * compares the six coefficients; the later fit tests also map the source points back through the
 * result, which shows errors where they matter. The cases read a transform as x' = a*x + c*y + tx
 * and y' = b*x + d*y + ty. Matrices are flat arrays stored column by column.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/plane/KSGAffineFit.h"

namespace {

void expectTransform(const KSGAffineTransform2D& t, const KSGAffineTransform2D& e) {
    // The tolerance is absolute, which suits coefficients of everyday size; the test far from the
    // origin sets its own limits instead.
    const double tolerance = 1e-9;
    EXPECT_NEAR(t.a, e.a, tolerance);
    EXPECT_NEAR(t.b, e.b, tolerance);
    EXPECT_NEAR(t.c, e.c, tolerance);
    EXPECT_NEAR(t.d, e.d, tolerance);
    EXPECT_NEAR(t.tx, e.tx, tolerance);
    EXPECT_NEAR(t.ty, e.ty, tolerance);
}

// The number of pairs picks the model: none gives the identity, one a translation, two a turn with
// uniform scale and shift, three a full affine transform. Four pairs give the identity even here,
// where {2, 0, 0, 3, 1, 1} would fit all of them.
TEST(KSGAffineTransform2DFromPointPairs, Cases) {
    struct Case {
        const char* name;
        std::vector<KSGPointPair> pairs;
        KSGAffineTransform2D expected;
    };
    const KSGAffineTransform2D identity = KSGAffineTransform2DIdentity;
    // In the half scale row the sources are 4 apart and the targets 2, so the scale is 0.5 and the
    // shift 5 - 0.5 * 2 = 4. The last collinear row has sources on y = 3x written in decimals that
    // doubles round, so a determinant may miss zero by a hair and must still count as singular.
    const Case cases[] = {
        {"none", {}, identity},
        {"one pair: translation", {{{10, 10}, {110, 60}}}, {1, 0, 0, 1, 100, 50}},
        {"two pairs: quarter turn, scale 2",
         {{{0, 0}, {0, 0}}, {{1, 0}, {0, 2}}},
         {0, 2, -2, 0, 0, 0}},
        {"two pairs: shift and half scale",
         {{{2, 2}, {5, 5}}, {{2, 6}, {5, 7}}},
         {0.5, 0, 0, 0.5, 4, 4}},
        {"two pairs sharing their source", {{{1, 1}, {0, 0}}, {{1, 1}, {5, 5}}}, identity},
        {"three pairs", {{{0, 0}, {1, 1}}, {{1, 0}, {3, 1}}, {{0, 1}, {1, 4}}}, {2, 0, 0, 3, 1, 1}},
        {"three pairs with shear",
         {{{0, 0}, {5, -2}}, {{10, 0}, {25, 8}}, {{0, 10}, {15, 28}}},
         {2, 1, 1, 3, 5, -2}},
        {"three pairs on a line", {{{0, 0}, {1, 1}}, {{1, 1}, {3, 1}}, {{2, 2}, {1, 4}}}, identity},
        {"three pairs on a line, not through the origin",
         {{{0.1, 0.3}, {1, 1}}, {{0.2, 0.6}, {3, 1}}, {{0.7, 2.1}, {1, 4}}},
         identity},
        {"four pairs",
         {{{0, 0}, {1, 1}}, {{1, 0}, {3, 1}}, {{0, 1}, {1, 4}}, {{1, 1}, {3, 4}}},
         identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTransform(KSGAffineTransform2DFromPointPairs(c.pairs), c.expected);
    }
}

// The fitted transform carries every source point onto its target.
TEST(KSGAffineTransform2DFromPointPairs, MapsTheControlPoints) {
    // The sources spread over hundreds of units and the targets over less than half a unit, so the
    // linear coefficients are tiny and any error in them is multiplied by up to 980 on the way
    // back.
    const std::vector<KSGPointPair> pairs = {
        {{120.5, 33.25}, {-73.9, 40.7}}, {{980, 45}, {-73.5, 40.71}}, {{510, 700}, {-73.7, 40.4}}};
    KSGAffineTransform2D t = KSGAffineTransform2DFromPointPairs(pairs);
    for (const auto& [s, target] : pairs) {
        KSGPoint p = KSGPointApplyAffineTransform(s, t);
        EXPECT_NEAR(p.x, target.x, 1e-9);
        EXPECT_NEAR(p.y, target.y, 1e-9);
    }
}

// Control points picked close together far from the origin (map points
// of the 2^28 world, a few hundred apart) fit as well as points near it:
// the known transform comes back to the last digits. All numbers here are
// exact in doubles, so the targets are the transform's own.
TEST(KSGAffineTransform2DFromPointPairs, FarFromTheOriginKeepsItsDigits) {
    const KSGAffineTransform2D known{1.5, -0.25, 0.5, 2.0, -123456.5, 98765.25};
    const KSGPoint origins[] = {{0, 0}, {2.6e8, 2.6e8}, {2.6e8, -1.3e8}, {-2.6e8, 2.6e8 + 0.5}};
    // The offsets span a determinant of 300 * 250 - 40 * 20 = 74200 at any origin, while products
    // of the raw coordinates reach about 6.8e16, past the 2^53 up to which doubles hold every
    // whole number.
    const KSGPoint offsets[] = {{0, 0}, {300, 20}, {40, 250}};
    for (KSGPoint origin : origins) {
        SCOPED_TRACE(testing::Message() << origin.x << ", " << origin.y);
        std::vector<KSGPointPair> pairs;
        for (KSGPoint offset : offsets) {
            KSGPoint s{origin.x + offset.x, origin.y + offset.y};
            pairs.push_back({s, KSGPointApplyAffineTransform(s, known)});
        }
        KSGAffineTransform2D t = KSGAffineTransform2DFromPointPairs(pairs);
        EXPECT_NEAR(t.a, known.a, 1e-12);
        EXPECT_NEAR(t.b, known.b, 1e-12);
        EXPECT_NEAR(t.c, known.c, 1e-12);
        EXPECT_NEAR(t.d, known.d, 1e-12);
        // The translation is as exact as the points it is fitted to allow.
        double scale = std::max(std::fabs(origin.x), std::fabs(origin.y)) + 1;
        // At the origin the limit is 8e-15, finer than the step between doubles near 123456, so
        // the translation must come back exactly; at 2.6e8 it is about 2e-6.
        EXPECT_NEAR(t.tx, known.tx, 1e-15 * scale * 8);
        EXPECT_NEAR(t.ty, known.ty, 1e-15 * scale * 8);
        for (const auto& [s, target] : pairs) {
            KSGPoint p = KSGPointApplyAffineTransform(s, t);
            EXPECT_NEAR(p.x, target.x, 1e-6);
            EXPECT_NEAR(p.y, target.y, 1e-6);
        }
    }
}

// The calibration screens keep their pairs boxed: source as key, target as
// value. A missing point leaves nothing to fit.
TEST(KSGAffineTransform2DFromPointPairs, BoxedPairs) {
    auto pair = [](KSGPoint s, KSGPoint t) {
        return KSGPointValuePair::pairOfKeyValue(KSGPointValue::valueWithData(s),
                                                 KSGPointValue::valueWithData(t));
    };
    std::vector<std::shared_ptr<KSGPointValuePair>> pairs = {
        pair({0, 0}, {1, 1}), pair({1, 0}, {3, 1}), pair({0, 1}, {1, 4})};
    expectTransform(KSGAffineTransform2DFromPointPairs(pairs), {2, 0, 0, 3, 1, 1});

    // The boxed pair at index 3 has a source and no target; fitted alone it must give the
    // identity, not a translation made from (5, 5).
    pairs.push_back(
        KSGPointValuePair::pairOfKeyValue(KSGPointValue::valueWithData({5, 5}), nullptr));
    expectTransform(KSGAffineTransform2DFromPointPairs(
                        std::vector<std::shared_ptr<KSGPointValuePair>>{pairs[3]}),
                    KSGAffineTransform2DIdentity);
}

// The result replaces the input, and the return value tells the outcome: 0 for success, positive
// for a singular matrix, -1 for a negative order.
TEST(KSGMatrixInvert, InvertsAndReportsSingularMatrices) {
    // Column-major: [[4, 7], [2, 6]] has the inverse [[0.6, -0.7], [-0.2, 0.4]].
    double m[4] = {4, 2, 7, 6};
    EXPECT_EQ(KSGMatrixInvert(2, m), 0);
    const double expected[4] = {0.6, -0.2, -0.7, 0.4};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-12);

    // A pivot row swap is needed: [[0, 1, 2], [1, 0, 3], [4, -3, 8]].
    double p[9] = {0, 1, 4, 1, 0, -3, 2, 3, 8};
    // The inversion overwrites p, so the product check needs this copy. The first entry is 0, so
    // elimination that started there without swapping rows would divide by zero.
    const double original[9] = {0, 1, 4, 1, 0, -3, 2, 3, 8};
    EXPECT_EQ(KSGMatrixInvert(3, p), 0);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += original[i + 3 * k] * p[k + 3 * j];
            EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-12);
        }
    }

    // The second column is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0.
    double singular[4] = {1, 2, 2, 4};
    EXPECT_GT(KSGMatrixInvert(2, singular), 0);
    EXPECT_EQ(KSGMatrixInvert(-1, singular), -1);
    // Order 0 succeeds with no matrix at all, so the pointer may be null there.
    EXPECT_EQ(KSGMatrixInvert(0, nullptr), 0);
}

} // namespace
