/*
 * Turns the geometry of markup shapes into paths: boxes, ellipses, polylines, Bézier curves,
 * groups of curves and arrows. A shape without usable geometry yields no path; otherwise the path
 * is built in the shape's own coordinates and the optional transform is applied last. Arrows take
 * a longer way: pathPoints places twelve outline points from the two ends, and both the closed
 * polygon and the placement of text along the shaft read those points by index, so the order must
 * match in all three.
 */
#include <algorithm>
#include <cmath>

#include "geometry/plane/KSGLineShape.h"
#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/geometry/MUBezierGeometry.h"
#include "markup/geometry/MUCollectionGeometry.h"
#include "markup/geometry/MUPolyGeometry.h"

namespace {

constexpr double kMUArrowHeadAngle = 0.4537856055185257; // 26 degrees

platform::Point muPathPoint(KSGPoint p) {
    return platform::Point{p.x, p.y};
}

KSGPoint muPathAdd(KSGPoint a, KSGPoint b) {
    return KSGPoint{a.x + b.x, a.y + b.y};
}

KSGPoint muPathScale(KSGPoint a, double k) {
    return KSGPoint{a.x * k, a.y * k};
}

// The point moved by h to side A of the line from x to y: along
// (-dy, dx) / |(dx, dy)|.
KSGPoint muPathSideA(KSGPoint p, KSGPoint from, KSGPoint to, double h) {
    double dx = to.x - from.x, dy = to.y - from.y;
    double len = std::hypot(dx, dy);
    // Written as a negated test so that a NaN length is caught along with zero; the point then
    // stays where it is.
    if (!(len > 0))
        return p;
    return KSGPoint{p.x - dy / len * h, p.y + dx / len * h};
}

KSGPoint muPathRotate(KSGPoint p, KSGPoint c, double a) {
    double s = std::sin(a), k = std::cos(a);
    return KSGPoint{c.x + (p.x - c.x) * k - (p.y - c.y) * s,
                    c.y + (p.x - c.x) * s + (p.y - c.y) * k};
}

// The crossing of the line through a and b with the line through c and d;
// a when they are parallel.
KSGPoint muPathIntersection(KSGPoint a, KSGPoint b, KSGPoint c, KSGPoint d) {
    double r1x = b.x - a.x, r1y = b.y - a.y, r2x = d.x - c.x, r2y = d.y - c.y;
    double den = r1x * r2y - r1y * r2x;
    if (den == 0)
        return a;
    // The factor t may fall outside 0 to 1, so the crossing may lie beyond either pair of points.
    double t = ((c.x - a.x) * r2y - (c.y - a.y) * r2x) / den;
    return KSGPoint{a.x + t * r1x, a.y + t * r1y};
}

// One end of the arrow at `tip`, the shaft coming from `other`: barbs,
// head base and the two shaft corners (head), or the corners of a round
// cap (no head). Outputs in outline order: barb on side A of
// tip->other... see pathPoints.
struct MUArrowEnd {
    KSGPoint barbA;   // pt1 / pt7
    KSGPoint cornerA; // pt2 / pt8
    KSGPoint base;    // pt3 / pt9
    KSGPoint cornerB; // pt4 / pt10
    KSGPoint barbB;   // pt5 / pt11
};

// Every size follows from w. For tip (100, 0), other (0, 0) and w 10, hp is (44, 0), the barbs are
// about (49.67, 24.55) and (49.67, -24.55), the base is (49.67, 0) and the corners lie 5 to either
// side of it. With a head, tip and other must differ, since their distance is a divisor.
MUArrowEnd muPathArrowEnd(KSGPoint tip, KSGPoint other, bool head, double w) {
    double h = w / 2;
    MUArrowEnd e;
    if (head) {
        double len = std::hypot(other.x - tip.x, other.y - tip.y);
        KSGPoint hp =
            muPathAdd(tip, muPathScale(KSGPoint{other.x - tip.x, other.y - tip.y}, 5.6 * w / len));
        e.barbA = muPathRotate(hp, tip, -kMUArrowHeadAngle);
        e.barbB = muPathRotate(hp, tip, kMUArrowHeadAngle);
        e.base = muPathIntersection(other, tip, e.barbA, e.barbB);
        e.cornerA = muPathSideA(e.base, other, tip, h);
        e.cornerB = muPathSideA(e.base, tip, other, h);
    } else {
        e.base = tip;
        // Without a head the barbs fall on the corners, w / 2 to either side of the end point,
        // where the round cap starts and stops.
        e.barbA = e.cornerA = muPathSideA(tip, other, tip, h);
        e.barbB = e.cornerB = muPathSideA(tip, tip, other, h);
    }
    return e;
}

// A half circle of radius r around the end: from `from` round to `to`,
// through tangent arcs, u pointing out of the shaft.
void muPathRoundCap(platform::Path& path, KSGPoint from, KSGPoint base, KSGPoint to, KSGPoint u,
                    double r) {
    // The path must already stand at `from`. With from (100, -5), base (100, 0), to (100, 5), u
    // (1, 0) and r 5, the first arc rounds the corner (105, -5) to reach (105, 0), and the second
    // rounds (105, 5) to reach (100, 5).
    KSGPoint ru = muPathScale(u, r);
    path.arcTo(muPathPoint(muPathAdd(from, ru)), muPathPoint(muPathAdd(base, ru)), r);
    path.arcTo(muPathPoint(muPathAdd(to, ru)), muPathPoint(to), r);
}

// Needs at least one point, which the callers check. The control points at index i shape the curve
// arriving at point i, so those of the first point are not used.
void muPathAddBezier(platform::Path& path, const MUBezierGeometry& g, bool close) {
    const MUBezierPoint* p = g.bezierPoints();
    path.moveTo(muPathPoint(p[0].point));
    for (uint64_t i = 1; i < g.count(); ++i)
        path.curveTo(muPathPoint(p[i].cp1), muPathPoint(p[i].cp2), muPathPoint(p[i].point));
    if (close)
        path.close();
}

} // namespace

// pathPoints and newPolygonWithTransform both take the width through this clamp, so points and
// caps agree; an infinite width comes out as 1e5.
double MUDrawableLineWidth(double width) {
    return std::clamp(width, -1e5, 1e5);
}

platform::Path MURectOutlinePath(const KSGRect& r) {
    platform::Path path;
    path.addRect(KSPlatformRect(r));
    return path;
}

platform::Path MUPathApplyingTransform(platform::Path path, const KSGAffineTransform2D* t) {
    if (!t)
        return path;
    return path.transformed(platform::AffineTransform{t->a, t->b, t->c, t->d, t->tx, t->ty});
}

std::optional<platform::Path> MUBox::newPathWithTransform(const KSGAffineTransform2D* t) const {
    if (!geometry())
        return std::nullopt;
    return MUPathApplyingTransform(MURectOutlinePath(geometryBounds()), t);
}

std::optional<platform::Path> MUEllipse::newPathWithTransform(const KSGAffineTransform2D* t) const {
    if (!geometry())
        return std::nullopt;
    platform::Path path;
    path.addEllipseInRect(KSPlatformRect(geometryBounds()));
    return MUPathApplyingTransform(std::move(path), t);
}

std::optional<platform::Path>
MUPolyShape::newPathWithTransform(const KSGAffineTransform2D* t) const {
    MUPolyGeometry* g = poly();
    if (!g || g->count() == 0)
        return std::nullopt;
    platform::Path path;
    const KSGPoint* p = g->points();
    path.moveTo(muPathPoint(p[0]));
    for (uint64_t i = 1; i < g->count(); ++i)
        path.lineTo(muPathPoint(p[i]));
    if (isShapeOfArea())
        path.close();
    return MUPathApplyingTransform(std::move(path), t);
}

std::optional<platform::Path>
MUBezierShape::newPathWithTransform(const KSGAffineTransform2D* t) const {
    // The cast gives null both for absent geometry and for geometry of another kind, so one test
    // covers both.
    auto g = dynamic_cast<const MUBezierGeometry*>(geometry().get());
    if (!g || g->count() == 0)
        return std::nullopt;
    platform::Path path;
    muPathAddBezier(path, *g, isShapeOfArea());
    return MUPathApplyingTransform(std::move(path), t);
}

std::optional<platform::Path>
MUBezierLineGroup::newPathWithTransform(const KSGAffineTransform2D* t) const {
    auto c = dynamic_cast<const MUCollectionGeometry*>(geometry().get());
    if (!c)
        return std::nullopt;
    platform::Path path;
    for (const auto& member : c->geometries()) {
        auto g = dynamic_cast<const MUBezierGeometry*>(member.get());
        // Members of another kind and members with fewer than two points add no curve and are
        // skipped; if nothing is left, the group has no path.
        if (g && g->count() >= 2)
            muPathAddBezier(path, *g, false);
    }
    if (path.isEmpty())
        return std::nullopt;
    return MUPathApplyingTransform(std::move(path), t);
}

MUArrowPathPoints MUArrow::pathPoints() const {
    MUArrowPathPoints out;
    double w = MUDrawableLineWidth(lineWidth());
    out.lineWidth = w;
    KSGPoint p0, p1;
    if (!endPoints(&p0, &p1))
        return out;
    // Coinciding ends have no direction and would make the head calculation divide by zero.
    if (p0 == p1) {
        for (KSGPoint& p : out.pt)
            p = p0;
        return out;
    }
    int64_t type = arrowEndType();
    MUArrowEnd end = muPathArrowEnd(p1, p0, type == 0 || type == 2, w);
    // Each end names its sides looking from the other end toward its own tip, so side A of one end
    // lies along side B of the other.
    MUArrowEnd start = muPathArrowEnd(p0, p1, type == 1 || type == 2, w);
    out.pt[0] = p1;
    out.pt[1] = end.barbA;
    out.pt[2] = end.cornerA;
    out.pt[3] = end.base;
    out.pt[4] = end.cornerB;
    out.pt[5] = end.barbB;
    out.pt[6] = p0;
    out.pt[7] = start.barbA;
    out.pt[8] = start.cornerA;
    out.pt[9] = start.base;
    out.pt[10] = start.cornerB;
    out.pt[11] = start.barbB;
    return out;
}

std::optional<platform::Path>
MUArrow::newPolygonWithTransform(const KSGAffineTransform2D* t) const {
    KSGPoint p0, p1;
    if (!endPoints(&p0, &p1))
        return std::nullopt;
    double w = MUDrawableLineWidth(lineWidth());
    platform::Path path;
    if (p0 == p1) {
        // No direction: a round dot of diameter W at the point.
        path.addEllipseInRect(platform::Rect{p0.x - w / 2, p0.y - w / 2, w, w});
        return MUPathApplyingTransform(std::move(path), t);
    }
    MUArrowPathPoints pp = pathPoints();
    const KSGPoint* pt = pp.pt;
    double r = w / 2;
    int64_t type = arrowEndType();
    double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
    KSGPoint u{(p1.x - p0.x) / len, (p1.y - p0.y) / len};
    // Starts at corner B of the end at p1, goes round its head or cap to corner A, along the shaft
    // to corner B of the start, round that, and back by the close. For p0 (0, 0), p1 (100, 0), w
    // 10 and type 0, pt[2] is (49.67, 5) and pt[10] is (0, 5), so the long side stays parallel to
    // the shaft.
    path.moveTo(muPathPoint(pt[4]));
    if (type == 0 || type == 2) {
        for (int i : {5, 0, 1, 2})
            path.lineTo(muPathPoint(pt[i]));
    } else {
        muPathRoundCap(path, pt[4], pt[3], pt[2], u, r);
    }
    path.lineTo(muPathPoint(pt[10]));
    if (type == 1 || type == 2) {
        for (int i : {11, 6, 7, 8})
            path.lineTo(muPathPoint(pt[i]));
    } else {
        muPathRoundCap(path, pt[10], pt[9], pt[8], KSGPoint{-u.x, -u.y}, r);
    }
    path.close();
    return MUPathApplyingTransform(std::move(path), t);
}

KSDrawTextGeoParameter MUArrow::geoParamForDrawingTextAtAnchorPoint() const {
    MUArrowPathPoints pp = pathPoints();
    // The bases of the two ends bound the text, not the tips, so it centres on the bare shaft.
    // With p0 (0, 0), p1 (100, 0), width 4 and type 0 they lie at x 79.87 and 0: the anchor is at
    // x 39.93, maxWidth is 79.87 and offsetY is -6.
    KSGPoint a = pp.pt[3], b = pp.pt[9];
    KSDrawTextGeoParameter g;
    g.x = (a.x + b.x) / 2;
    g.y = (a.y + b.y) / 2;
    g.anchorMode = 6;
    g.angle = KSGPointDirectionAngle(a, b);
    g.offsetX = 0;
    g.offsetY = -1.5 * pp.lineWidth;
    g.maxWidth = std::hypot(b.x - a.x, b.y - a.y);
    return g;
}
