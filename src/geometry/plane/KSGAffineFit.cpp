#include "geometry/plane/KSGAffineFit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

KSGAffineTransform2D translation(const KSGPointPair& pair) {
    const auto& [s, t] = pair;
    return KSGAffineTransform2D{1, 0, 0, 1, t.x - s.x, t.y - s.y};
}

KSGAffineTransform2D similarity(const KSGPointPair& first, const KSGPointPair& last) {
    const auto& [s1, t1] = first;
    const auto& [s2, t2] = last;
    double dx = s2.x - s1.x, dy = s2.y - s1.y;
    double DX = t2.x - t1.x, DY = t2.y - t1.y;
    double n = dx * dx + dy * dy;
    if (n == 0)
        return KSGAffineTransform2DIdentity;
    double a = (dx * DX + dy * DY) / n;
    double b = (dx * DY - dy * DX) / n;
    return KSGAffineTransform2D{
        a, b, -b, a, t1.x - a * s1.x + b * s1.y, t1.y - b * s1.x - a * s1.y};
}

// Three source points on one line (or nearly, for the precision of
// doubles) leave the affine transform undetermined.
bool collinear(KSGPoint s1, KSGPoint s2, KSGPoint s3) {
    double ux = s2.x - s1.x, uy = s2.y - s1.y;
    double vx = s3.x - s1.x, vy = s3.y - s1.y;
    double cross = ux * vy - uy * vx;
    double scale = (ux * ux + uy * uy) + (vx * vx + vy * vy);
    return std::fabs(cross) <= 1e-12 * scale;
}

// The mean of three points.
KSGPoint centroid(KSGPoint p, KSGPoint q, KSGPoint r) {
    return KSGPoint{(p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3};
}

KSGAffineTransform2D affine(const std::vector<KSGPointPair>& pairs) {
    if (collinear(pairs[0].first, pairs[1].first, pairs[2].first))
        return KSGAffineTransform2DIdentity;
    // Control points are often picked close together far from the origin
    // (map points near 2^28): solved as they are, the system mixes columns
    // of 1 with columns of 10^8 and loses half the digits. Solved for the
    // points taken from their centres, and the sources scaled to about 1,
    // it is well conditioned; the translation follows from the centres.
    KSGPoint sc = centroid(pairs[0].first, pairs[1].first, pairs[2].first);
    KSGPoint tc = centroid(pairs[0].second, pairs[1].second, pairs[2].second);
    double scale = 0;
    for (const auto& [s, t] : pairs)
        scale = std::max({scale, std::fabs(s.x - sc.x), std::fabs(s.y - sc.y)});
    if (!(scale > 0) || !std::isfinite(scale))
        return KSGAffineTransform2DIdentity;
    // Two columns per pair: (s.x, s.y, 0, 0, 1, 0) and (0, 0, s.x, s.y, 0, 1).
    double m[36] = {};
    double target[6];
    for (int i = 0; i < 3; ++i) {
        const auto& [s, t] = pairs[i];
        double sx = (s.x - sc.x) / scale, sy = (s.y - sc.y) / scale;
        double* c0 = m + 6 * (2 * i);
        double* c1 = m + 6 * (2 * i + 1);
        c0[0] = sx;
        c0[1] = sy;
        c0[4] = 1;
        c1[2] = sx;
        c1[3] = sy;
        c1[5] = 1;
        target[2 * i] = t.x - tc.x;
        target[2 * i + 1] = t.y - tc.y;
    }
    if (KSGMatrixInvert(6, m) != 0)
        return KSGAffineTransform2DIdentity;
    // The unknowns (a, c, b, d, tx, ty) of the scaled, centred points are
    // the columns of the inverse dotted with the targets; the linear part
    // scales back, and the centres fix the translation (the centred fit's
    // own translation is zero but for rounding).
    double u[6];
    for (int j = 0; j < 6; ++j)
        u[j] = std::inner_product(m + 6 * j, m + 6 * j + 6, target, 0.0);
    double a = u[0] / scale, c = u[1] / scale, b = u[2] / scale, d = u[3] / scale;
    KSGAffineTransform2D r{
        a, b, c, d, tc.x + u[4] - (a * sc.x + c * sc.y), tc.y + u[5] - (b * sc.x + d * sc.y)};
    for (double v : {r.a, r.b, r.c, r.d, r.tx, r.ty})
        if (!std::isfinite(v))
            return KSGAffineTransform2DIdentity;
    return r;
}

} // namespace

KSGAffineTransform2D KSGAffineTransform2DFromPointPairs(const std::vector<KSGPointPair>& pairs) {
    switch (pairs.size()) {
    case 1:
        return translation(pairs[0]);
    case 2:
        return similarity(pairs[0], pairs[1]);
    case 3:
        return affine(pairs);
    default:
        return KSGAffineTransform2DIdentity;
    }
}

KSGAffineTransform2D
KSGAffineTransform2DFromPointPairs(const std::vector<std::shared_ptr<KSGPointValuePair>>& pairs) {
    std::vector<KSGPointPair> points;
    points.reserve(pairs.size());
    for (const auto& pair : pairs) {
        if (!pair || !pair->key() || !pair->value())
            return KSGAffineTransform2DIdentity;
        points.emplace_back(pair->key()->data(), pair->value()->data());
    }
    return KSGAffineTransform2DFromPointPairs(points);
}

int64_t KSGMatrixInvert(int64_t n, double* matrix) {
    if (n < 0 || (n > 0 && !matrix))
        return -1;
    auto size = static_cast<size_t>(n);
    auto at = [matrix, size](size_t row, size_t col) -> double& {
        return matrix[row + col * size];
    };
    std::vector<size_t> pivots(size);
    // LU factorisation in place: L below the diagonal (unit diagonal), U on
    // and above it; rows swapped for the largest pivot of each column.
    for (size_t k = 0; k < size; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < size; ++i)
            if (std::fabs(at(i, k)) > std::fabs(at(p, k)))
                p = i;
        pivots[k] = p;
        if (at(p, k) == 0)
            return static_cast<int64_t>(k + 1);
        if (p != k)
            for (size_t j = 0; j < size; ++j)
                std::swap(at(k, j), at(p, j));
        for (size_t i = k + 1; i < size; ++i) {
            at(i, k) /= at(k, k);
            for (size_t j = k + 1; j < size; ++j)
                at(i, j) -= at(i, k) * at(k, j);
        }
    }
    // Solve A X = I column by column: the permuted identity, then forward
    // and back substitution.
    std::vector<double> inverse(size * size, 0.0);
    std::vector<size_t> order(size);
    std::iota(order.begin(), order.end(), 0);
    for (size_t k = 0; k < size; ++k)
        std::swap(order[k], order[pivots[k]]);
    for (size_t col = 0; col < size; ++col) {
        double* x = inverse.data() + col * size;
        for (size_t i = 0; i < size; ++i)
            x[i] = order[i] == col ? 1.0 : 0.0;
        for (size_t i = 0; i < size; ++i)
            for (size_t j = 0; j < i; ++j)
                x[i] -= at(i, j) * x[j];
        for (size_t i = size; i-- > 0;) {
            for (size_t j = i + 1; j < size; ++j)
                x[i] -= at(i, j) * x[j];
            x[i] /= at(i, i);
        }
    }
    std::copy(inverse.begin(), inverse.end(), matrix);
    return 0;
}
