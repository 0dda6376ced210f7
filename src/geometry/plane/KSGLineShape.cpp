/*
 * Answers hit tests and measures for lines, segments, boxes, ellipses and polygons in the plane.
 * Line and segment crossings share the same cross terms; the segment version also limits both
 * parameters to 0..1 and serves the box tests and flat ellipses. Boxes may be given by any two
 * opposite corners, since they are sorted into minima and maxima first. Borders mostly count as
 * hits, and comparisons are exact, without a tolerance. Result pointers may be null.
 */
#include "geometry/plane/KSGLineShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/math/KSMathHelpers.h"

namespace {

struct Box {
    double minX, maxX, minY, maxY;
};

Box boxOf(KSGPoint c1, KSGPoint c2) {
    return Box{std::min(c1.x, c2.x), std::max(c1.x, c2.x), std::min(c1.y, c2.y),
               std::max(c1.y, c2.y)};
}

// All four borders belong to the box, so a box of no width or height still contains the points on
// it.
bool inBox(const Box& b, KSGPoint p) {
    return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
}

// Whether the segment's x and y ranges overlap those of the box.
bool rangesOverlap(KSGPoint p1, KSGPoint p2, const Box& b) {
    return std::max(p1.x, p2.x) >= b.minX && std::min(p1.x, p2.x) <= b.maxX &&
           std::max(p1.y, p2.y) >= b.minY && std::min(p1.y, p2.y) <= b.maxY;
}

// The denominator and the two numerators of the parameters at which the
// lines p1p2 and p3p4 meet; both are parallel when the denominator is 0.
struct CrossTerms {
    double den, na, nb;
};

// na / den is the position along p1p2 and nb / den the one along p3p4. For (0,0)-(4,0) and
// (1,-1)-(1,1) the terms are 8, 2 and 4, so the lines meet at 0.25 and 0.5, the point (1,0).
CrossTerms crossTerms(KSGPoint p1, KSGPoint p2, KSGPoint p3, KSGPoint p4) {
    return CrossTerms{(p4.y - p3.y) * (p2.x - p1.x) - (p2.y - p1.y) * (p4.x - p3.x),
                      (p4.x - p3.x) * (p1.y - p3.y) - (p4.y - p3.y) * (p1.x - p3.x),
                      (p2.x - p1.x) * (p1.y - p3.y) - (p2.y - p1.y) * (p1.x - p3.x)};
}

// Collinear segments meet where their projections onto p1p2 overlap; the
// meeting point is the first point of that overlap along p1p2.
bool collinearOverlap(KSGPoint p1, KSGPoint p2, KSGPoint p3, KSGPoint p4, KSGPoint& point) {
    // p1 and p2 must differ, or len2 is 0; segmentCrossing checks that first. For p1p2 from (0,0)
    // to (10,0) and p3p4 from (15,0) to (4,0), t3 is 1.5 and t4 is 0.4, so the overlap runs from
    // 0.4 to 1 and the point is (4,0). Segments that only share an end still meet, because lo ==
    // hi passes.
    double dx = p2.x - p1.x, dy = p2.y - p1.y;
    double len2 = dx * dx + dy * dy;
    double t3 = ((p3.x - p1.x) * dx + (p3.y - p1.y) * dy) / len2;
    double t4 = ((p4.x - p1.x) * dx + (p4.y - p1.y) * dy) / len2;
    double lo = std::max(0.0, std::min(t3, t4));
    double hi = std::min(1.0, std::max(t3, t4));
    if (lo > hi)
        return false;
    point = lo == 0 ? p1 : KSGPoint{p1.x + lo * dx, p1.y + lo * dy};
    return true;
}

// Crossing of two segments, ends included. A segment of no length crosses nothing, and `point` is
// written only on success.
bool segmentCrossing(KSGPoint p1, KSGPoint p2, KSGPoint p3, KSGPoint p4, KSGPoint& point) {
    if (p1 == p2 || p3 == p4)
        return false;
    auto [den, na, nb] = crossTerms(p1, p2, p3, p4);
    if (den == 0) {
        // Parallel lines apart from each other have both numerators nonzero. One zero is enough to
        // treat them as the same line, as rounding may leave a trace in the other.
        if (na != 0 && nb != 0)
            return false;
        return collinearOverlap(p1, p2, p3, p4, point);
    }
    double ua = na / den, ub = nb / den;
    if (ua < 0 || ua > 1 || ub < 0 || ub > 1)
        return false;
    point = KSGPoint{p1.x + ua * (p2.x - p1.x), p1.y + ua * (p2.y - p1.y)};
    return true;
}

void writeHit(double* x, double* y, KSGPoint p) {
    if (x)
        *x = p.x;
    if (y)
        *y = p.y;
}

} // namespace

// The lines are unbounded, so parameters below 0 or above 1 are valid answers; 0 is p1 or p3 and 1
// is p2 or p4. Lines that never meet, and pairs of equal points, give false and write nothing.
bool KSGLineIntersectionParameters(double* ua, double* ub, KSGPoint p1, KSGPoint p2, KSGPoint p3,
                                   KSGPoint p4) {
    if (p1 == p2 || p3 == p4)
        return false;
    auto [den, na, nb] = crossTerms(p1, p2, p3, p4);
    if (den == 0) {
        if (na != 0 && nb != 0)
            return false;
        // The same line: every point is shared; the numerators (both 0
        // but for rounding) put the answer at p1.
        if (ua)
            *ua = na;
        if (ub)
            *ub = nb;
        return true;
    }
    if (ua)
        *ua = na / den;
    if (ub)
        *ub = nb / den;
    return true;
}

bool KSGLineIntersection(KSGPoint* point, KSGPoint p1, KSGPoint p2, KSGPoint p3, KSGPoint p4) {
    double ua = 0;
    if (!KSGLineIntersectionParameters(&ua, nullptr, p1, p2, p3, p4))
        return false;
    // ua counts from p1 towards p2, so the point is found from the first line alone.
    if (point)
        *point = KSGPoint{p1.x + ua * (p2.x - p1.x), p1.y + ua * (p2.y - p1.y)};
    return true;
}

bool KSGSegmentIntersectionPoint(double* x, double* y, KSGPoint p1, KSGPoint p2, KSGPoint p3,
                                 KSGPoint p4) {
    KSGPoint hit;
    if (!segmentCrossing(p1, p2, p3, p4, hit))
        return false;
    // Coordinates are written only as a pair: with one pointer null the other is left untouched
    // too, unlike in writeHit.
    if (x && y) {
        *x = hit.x;
        *y = hit.y;
    }
    return true;
}

bool KSGSegmentIntersection(KSGPoint* point, KSGPoint p1, KSGPoint p2, KSGPoint p3, KSGPoint p4) {
    KSGPoint hit;
    if (!segmentCrossing(p1, p2, p3, p4, hit))
        return false;
    if (point)
        *point = hit;
    return true;
}

// Without `outlineOnly` the box is solid and a segment lying inside it counts; with it only a
// crossing of an edge does. The reported point is the first one found in the order of the tests,
// which need not be the one nearest p1.
bool KSGSegmentIntersectsBox(bool outlineOnly, double* x, double* y, KSGPoint p1, KSGPoint p2,
                             KSGPoint c1, KSGPoint c2) {
    Box b = boxOf(c1, c2);
    if (!rangesOverlap(p1, p2, b))
        return false;
    KSGPoint hit;
    if (!outlineOnly) {
        if (inBox(b, p1)) {
            writeHit(x, y, p1);
            return true;
        }
        if (inBox(b, p2)) {
            writeHit(x, y, p2);
            return true;
        }
        // With both ends outside, a segment that passes through the box must cross a diagonal, so
        // two tests replace four. The point then lies on the diagonal: for corners (0,0) and
        // (10,10), the segment (-5,4)-(15,4) reports (4,4), while the outline test reports (0,4).
        if (segmentCrossing(p1, p2, c1, c2, hit) ||
            segmentCrossing(p1, p2, KSGPoint{c2.x, c1.y}, KSGPoint{c1.x, c2.y}, hit)) {
            writeHit(x, y, hit);
            return true;
        }
    }
    const KSGPoint edges[4][2] = {
        {c1, {c2.x, c1.y}}, {c1, {c1.x, c2.y}}, {{c1.x, c2.y}, c2}, {{c2.x, c1.y}, c2}};
    for (const auto& edge : edges) {
        if (segmentCrossing(p1, p2, edge[0], edge[1], hit)) {
            writeHit(x, y, hit);
            return true;
        }
    }
    return false;
}

bool KSGSegmentIntersectsRect(bool outlineOnly, KSGPoint* point, KSGPoint p1, KSGPoint p2,
                              const KSGRect& rect) {
    // On a miss these values stay, so the caller gets an infinite point along with false.
    double x = INFINITY, y = INFINITY;
    KSGPoint opposite{rect.origin.x + rect.size.width, rect.origin.y + rect.size.height};
    bool hit = KSGSegmentIntersectsBox(outlineOnly, &x, &y, p1, p2, rect.origin, opposite);
    if (point)
        *point = KSGPoint{x, y};
    return hit;
}

bool KSGPointInBox(KSGPoint corner1, KSGPoint corner2, KSGPoint p) {
    return inBox(boxOf(corner1, corner2), p);
}

namespace {

// A box of no width or height has a segment (or a point) for its ellipse.
bool degenerateEllipseHit(double* x, double* y, KSGPoint p1, KSGPoint p2, const Box& b) {
    KSGPoint a{b.minX, b.minY}, z{b.maxX, b.maxY};
    KSGPoint hit;
    if (a == z) {
        // Zero means the point lies on the line through p1 and p2. That it also lies between them
        // follows from the range test the caller has already made.
        double cross = (p2.x - p1.x) * (a.y - p1.y) - (p2.y - p1.y) * (a.x - p1.x);
        if (cross != 0)
            return false;
        writeHit(x, y, a);
        return true;
    }
    if (!segmentCrossing(p1, p2, a, z, hit))
        return false;
    writeHit(x, y, hit);
    return true;
}

} // namespace

// Tests the outline of the ellipse inscribed in the box, so a segment wholly inside it gives
// false. Segments parallel to an axis are solved directly, the rest through a quadratic in x.
bool KSGSegmentIntersectsEllipse(double* x, double* y, KSGPoint p1, KSGPoint p2, KSGPoint c1,
                                 KSGPoint c2) {
    Box b = boxOf(c1, c2);
    if (!rangesOverlap(p1, p2, b))
        return false;
    if (b.minX == b.maxX || b.minY == b.maxY)
        return degenerateEllipseHit(x, y, p1, p2, b);
    double cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
    double rx = (b.maxX - b.minX) / 2, ry = (b.maxY - b.minY) / 2;
    double segMinX = std::min(p1.x, p2.x), segMaxX = std::max(p1.x, p2.x);
    double segMinY = std::min(p1.y, p2.y), segMaxY = std::max(p1.y, p2.y);
    // A vertical segment has no slope to divide by. For an ellipse in the box 0..10 by 0..10 and x
    // = 2, u is -0.6 and q is 0.64, so the candidates are y = 9 and y = 1, the larger tried first.
    // A negative q means the line passes beside the ellipse.
    if (p1.x == p2.x) {
        double u = (p1.x - cx) / rx;
        double q = 1 - u * u;
        if (q < 0)
            return false;
        for (double cand : {cy + ry * std::sqrt(q), cy - ry * std::sqrt(q)}) {
            if (cand >= segMinY && cand <= segMaxY) {
                writeHit(x, y, KSGPoint{p1.x, cand});
                return true;
            }
        }
        return false;
    }
    if (p1.y == p2.y) {
        double v = (p1.y - cy) / ry;
        double q = 1 - v * v;
        if (q < 0)
            return false;
        for (double cand : {cx + rx * std::sqrt(q), cx - rx * std::sqrt(q)}) {
            if (cand >= segMinX && cand <= segMaxX) {
                writeHit(x, y, KSGPoint{cand, p1.y});
                return true;
            }
        }
        return false;
    }
    // The line y = k * x + n is put into the ellipse equation, which leaves a quadratic in x.
    // Checking a root against the segment's x range is enough, because its y is taken from the
    // same line and the segment is not vertical here.
    double k = (p2.y - p1.y) / (p2.x - p1.x);
    double n = p1.y - k * p1.x;
    double rx2 = rx * rx, ry2 = ry * ry;
    double qa = 1 / rx2 + k * k / ry2;
    double qb = 2 * (k * (n - cy) / ry2 - cx / rx2);
    double qc = cx * cx / rx2 + (n - cy) * (n - cy) / ry2 - 1;
    double r1 = 0, r2 = 0;
    if (KSSolveQuadraticEquation(&r1, &r2, qa, qb, qc) == 0)
        return false;
    for (double root : {r1, r2}) {
        if (root >= segMinX && root <= segMaxX) {
            writeHit(x, y, KSGPoint{root, k * root + n});
            return true;
        }
    }
    return false;
}

bool KSGPointInEllipse(KSGPoint p, KSGPoint c1, KSGPoint c2) {
    Box b = boxOf(c1, c2);
    // A flat box has a segment for its ellipse: only points on it count.
    if (b.minX == b.maxX || b.minY == b.maxY)
        return inBox(b, p);
    double cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
    // Scaling by the half axes turns the ellipse into the unit circle; its outline counts as
    // inside. The flat boxes returned above would divide by 0 here.
    double u = (p.x - cx) / ((b.maxX - b.minX) / 2);
    double v = (p.y - cy) / ((b.maxY - b.minY) / 2);
    return u * u + v * v <= 1;
}

// Always writes the nearest point of the box, and answers true when p counts as outside. The lower
// y border counts as outside: in a box from 0 to 10, the point (5,0) gives true though it is
// written back unchanged, while (5,10) gives false.
bool KSGBoxClampPoint(double* x, double* y, KSGPoint c1, KSGPoint c2, KSGPoint p) {
    Box b = boxOf(c1, c2);
    double cx = std::clamp(p.x, b.minX, b.maxX);
    double cy = p.y <= b.minY ? b.minY : (p.y > b.maxY ? b.maxY : p.y);
    writeHit(x, y, KSGPoint{cx, cy});
    bool inside = b.minY < p.y && p.y <= b.maxY && p.x >= b.minX && p.x <= b.maxX;
    return !inside;
}

bool KSGSegmentFootOfPerpendicular(double* x, double* y, KSGPoint p, KSGPoint s1, KSGPoint s2) {
    if (s1 == s2)
        return false;
    KSGPoint foot;
    if (s1.x == s2.x) {
        foot = KSGPoint{s1.x, p.y};
    } else if (s1.y == s2.y) {
        foot = KSGPoint{p.x, s1.y};
    } else {
        double k = (s2.y - s1.y) / (s2.x - s1.x);
        // The foot on the unbounded line, from its slope and the perpendicular through p. For s1
        // (0,0), s2 (4,4) and p (0,4), k is 1 and fx is 4 / 2, so the foot is (2,2).
        double fx = (k * k * s1.x + (p.y - s1.y) * k + p.x) / (k * k + 1);
        foot = KSGPoint{fx, k * (fx - s1.x) + s1.y};
    }
    // The foot is already on the line, so the box of the two ends tells whether it falls within
    // the segment. If not, nothing is written.
    if (!inBox(boxOf(s1, s2), foot))
        return false;
    writeHit(x, y, foot);
    return true;
}

// Counts the edges met by a ray from p towards larger x; an odd count is inside, so areas covered
// twice are outside. Points on an edge or vertex count as inside.
bool KSGPointInPolygon(uint64_t count, const KSGPolygonPointFetcher& pointAtIndex, KSGPoint p) {
    if (count < 3 || !pointAtIndex)
        return false;
    double ax = 0, ay = 0;
    // Starting from the last point closes the ring, so the first point need not be repeated at the
    // end. If it is, the extra edge has no length and does not change the answer.
    pointAtIndex(count - 1, ax, ay);
    bool inside = false;
    for (uint64_t i = 0; i < count; ++i) {
        double bx = 0, by = 0;
        pointAtIndex(i, bx, by);
        if (ay == by) {
            if (p.y == ay && p.x >= std::min(ax, bx) && p.x <= std::max(ax, bx))
                return true;
        } else if (p.y >= std::min(ay, by) && p.y <= std::max(ay, by)) {
            double crossX = ax + (p.y - ay) * (bx - ax) / (by - ay);
            if (p.x == crossX)
                return true;
            // Half-open in y: a ray through a vertex is counted by one of
            // the two edges that meet there, never by both.
            bool counts = (ay <= p.y && p.y < by) || (by <= p.y && p.y < ay);
            if (counts && p.x < crossX)
                inside = !inside;
        }
        ax = bx;
        ay = by;
    }
    return inside;
}

// The direction from p to q in radians, from 0 through a full turn, growing from the x axis
// towards the y axis. Equal points give 0.
double KSGPointDirectionAngle(KSGPoint p, KSGPoint q) {
    constexpr double pi = std::numbers::pi;
    if (p.x == q.x) {
        if (p.y > q.y)
            return 3 * pi / 2;
        if (p.y < q.y)
            return pi / 2;
        return 0;
    }
    // The quotient is the same for opposite directions, so the y order picks the half turn. From
    // (0,0) to (-1,1) the arctangent is -pi/4 and the answer 3 * pi / 4.
    double t = std::atan((q.y - p.y) / (q.x - p.x));
    if (t > 0)
        return p.y < q.y ? t : t + pi;
    if (t < 0)
        return p.y < q.y ? t + pi : t + 2 * pi;
    return p.x > q.x ? pi : 0;
}

double KSGAngleBetweenPoints(KSGPoint p, KSGPoint q) {
    return KSGPointDirectionAngle(p, q);
}

// p is not projected: only x is compared, or y for a vertical segment, so the result is meaningful
// for points on the line. For (0,0)-(10,5), both (4,2) and (4,99) give 0.4.
double KSGSegmentFractionOfPoint(KSGPoint p, KSGPoint s1, KSGPoint s2) {
    if (s1 == s2)
        return 0;
    double t = s1.x == s2.x ? (p.y - s1.y) / (s2.y - s1.y) : (p.x - s1.x) / (s2.x - s1.x);
    // Written as a negation so that a NaN also ends up at 0.
    if (!(t >= 0))
        return 0;
    return std::min(t, 1.0);
}

// The line gives only the direction, from l1 to l2; p need not lie on it, and a negative distance
// moves backwards.
KSGPoint KSGPointMoveAlongLine(KSGPoint p, KSGPoint l1, KSGPoint l2, double distance) {
    if (distance == 0 || l1 == l2)
        return p;
    if (l1.x == l2.x)
        return KSGPoint{p.x, p.y + (l1.y < l2.y ? distance : -distance)};
    if (l1.y == l2.y)
        return KSGPoint{p.x + (l1.x < l2.x ? distance : -distance), p.y};
    double k = (l2.y - l1.y) / (l2.x - l1.x);
    // Splits the distance by the slope: along (0,0)-(3,4) a distance of 10 gives dx 6 and a y step
    // of 8. The root is positive, so a line running towards smaller x needs the sign turned.
    double dx = distance / std::sqrt(k * k + 1);
    if (l1.x > l2.x)
        dx = -dx;
    return KSGPoint{p.x + dx, p.y + dx * k};
}

// A positive distance moves towards the side reached by turning the direction l1 to l2 from the x
// axis towards the y axis; swapping l1 and l2 changes the side. For (0,0)-(3,4) and a distance of
// 5, p moves by (-4,3).
KSGPoint KSGPointMovePerpendicularToLine(KSGPoint p, KSGPoint l1, KSGPoint l2, double distance) {
    if (distance == 0 || l1 == l2)
        return p;
    if (l1.x == l2.x)
        return KSGPoint{p.x + (l1.y < l2.y ? -distance : distance), p.y};
    if (l1.y == l2.y)
        return KSGPoint{p.x, p.y + (l1.x < l2.x ? distance : -distance)};
    double k = (l1.x - l2.x) / (l2.y - l1.y);
    double dx = distance / std::sqrt(k * k + 1);
    if (l1.y < l2.y)
        dx = -dx;
    return KSGPoint{p.x + dx, p.y + dx * k};
}

// Sums a power series in h for the half axes a and b, with `terms` as an upper limit on the steps.
// With no terms the result is pi * (a + b). A half axis that is zero, negative or NaN gives 0.
double KSGEllipsePerimeter(int64_t terms, double a, double b) {
    if (!(a > 0) || !(b > 0))
        return 0;
    if (a == b)
        return 2 * std::numbers::pi * a;
    double h = ((a - b) / (a + b)) * ((a - b) / (a + b));
    double sum = 1;
    double binomial = 1; // binomial(1/2, n)
    double power = 1;    // h^n
    for (int64_t n = 1; n <= terms; ++n) {
        // Each coefficient follows from the one before: 1, 0.5, -0.125. For half axes 3 and 1, h
        // is 0.25 and the sum starts 1 + 0.0625 + 0.0009765625.
        binomial *= (1.5 - static_cast<double>(n)) / static_cast<double>(n);
        power *= h;
        double term = binomial * binomial * power;
        sum += term;
        // Further terms no longer change a double.
        if (term <= sum * 1e-17)
            break;
    }
    return std::numbers::pi * (a + b) * sum;
}
