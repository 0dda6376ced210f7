/*
 * Decides whether polylines, polygons with holes, ellipses and circles meet a point, a segment or
 * a rectangle, and can hand out a place of the hit. The map repeats sideways, so with wrap a
 * shape's reference rect is first moved beside the query and the shape's points are chained from
 * it; plane geometry from the KSG functions then does the rest. Multi-part shapes are cut by
 * partAt and passed to the single-part tests. The circle test stands apart: it works on
 * coordinates and compares haversines. Nothing is kept between calls.
 */
#include "geometry/hittest/TRHitTest.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/regions/TRCoordinateRegion.h"

namespace {

constexpr double W = TRMapWorldLength;

KSGPoint ks(TRMapPoint p) {
    return KSGPoint{p.x, p.y};
}

TRMapPoint tr(KSGPoint p) {
    return TRMapPoint{p.x, p.y};
}

TRMapPoint centreOf(const TRMapRect& r) {
    return TRMapPoint{TRMapRectGetMidX(r), TRMapRectGetMidY(r)};
}

TRMapPoint farCorner(const TRMapRect& r) {
    return TRMapPoint{TRMapRectGetMaxX(r), TRMapRectGetMaxY(r)};
}

// Places are optional: a null pointer means the caller wants only the yes or no.
void put(TRMapPoint* place, TRMapPoint p) {
    if (place)
        *place = p;
}

// Left squared, since squares order distances the same way and need no root.
double squaredDistance(TRMapPoint a, TRMapPoint b) {
    double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The platform's emptiness test: null, or no width or no height.
bool isEmptyRect(const TRMapRect& r) {
    return TRMapRectIsNull(r) || r.size.width == 0 || r.size.height == 0;
}

// With wrap, the reference rect moved by whole worlds so that its centre
// lies next to `anchor` (a point of the query): the shape is then tested in
// the query's own frame, whichever side of the seam the query was taken on.
TRMapRect anchoredReference(const TRMapRect& reference, TRMapPoint anchor, bool wrap) {
    if (!wrap || TRMapRectIsNull(reference))
        return reference;
    TRMapPoint centre = centreOf(reference);
    // An infinite or NaN value would turn the shift into NaN and spoil the origin.
    if (!std::isfinite(centre.x) || !std::isfinite(anchor.x))
        return reference;
    TRMapRect r = reference;
    r.origin.x += TRMapPointOffsetToNearPoint(anchor, centre).x - centre.x;
    return r;
}

// The points of one part, each next to the one before, the first next to
// the reference rect; or the points as they are.
class PartPoints {
public:
    // Without wrap the caller's array is read in place and must outlive this object. With wrap the
    // moved points fill the object's own vector and points_ aims into it, so hand the object on by
    // reference.
    PartPoints(const TRMapPoint* points, uint64_t count, bool wrap, const TRMapRect& reference)
        : points_(points), count_(count) {
        if (!wrap || count == 0)
            return;
        chained_.resize(count);
        TRMapPoint previous = TRMapPointOffsetToNearRect(reference, points[0]);
        chained_[0] = previous;
        // Each point follows the one before, not the rect, so an edge across the seam stays short:
        // 0.9, 0.98 and 0.05 of the world's width become 0.9, 0.98 and 1.05. The chain may leave
        // the world's range.
        for (uint64_t i = 1; i < count; ++i) {
            previous = TRMapPointOffsetToNearPoint(previous, points[i]);
            chained_[i] = previous;
        }
        points_ = chained_.data();
    }
    TRMapPoint operator[](uint64_t i) const { return points_[i]; }
    uint64_t count() const { return count_; }

private:
    const TRMapPoint* points_;
    uint64_t count_;
    std::vector<TRMapPoint> chained_;
};

bool segmentMeetsBox(TRMapPoint* point, TRMapPoint p1, TRMapPoint p2, const TRMapRect& box) {
    double x = 0, y = 0;
    if (!KSGSegmentIntersectsBox(false, &x, &y, ks(p1), ks(p2), ks(box.origin), ks(farCorner(box))))
        return false;
    put(point, TRMapPoint{x, y});
    return true;
}

// Takes the edges in order and stops at the first hit, so the place is on the earliest edge met,
// not the nearest one. A single point is tested for lying in the rect.
bool polylineMeetsRect(const PartPoints& pts, TRMapPoint* point, bool closed,
                       const TRMapRect& query) {
    uint64_t count = pts.count();
    if (count == 0)
        return false;
    if (count == 1) {
        if (!TRMapRectContainsPointUnwrapped(query, pts[0]))
            return false;
        put(point, pts[0]);
        return true;
    }
    for (uint64_t i = 1; i < count; ++i)
        if (segmentMeetsBox(point, pts[i - 1], pts[i], query))
            return true;
    // The closing edge runs from the last point to the first and is tried only when the others
    // miss.
    return closed && segmentMeetsBox(point, pts[count - 1], pts[0], query);
}

// A part of multi-part geometry: [start, end) clipped to the points.
struct Part {
    uint64_t start;
    uint64_t count;
};

// The last part ends at count, the others where the next one begins: starts 0 and 5 with 9 points
// give parts of 5 and 4. Starts that do not ascend give an empty part instead of an unsigned
// wrap-around. The start is not clipped; the loops over parts compare it with count beforehand.
Part partAt(uint64_t index, uint64_t count, uint64_t partCount, const uint32_t* starts) {
    uint64_t start = starts[index];
    uint64_t end = index + 1 < partCount ? starts[index + 1] : count;
    end = std::min(end, count);
    return Part{start, end > start ? end - start : 0};
}

// The haversine of the angle between two coordinates.
double haversine(TRLocationCoordinate a, TRLocationCoordinate b) {
    constexpr double toRadians = std::numbers::pi / 180;
    double sLat = std::sin((b.latitude - a.latitude) * toRadians / 2);
    double sLng = std::sin((b.longitude - a.longitude) * toRadians / 2);
    return sLat * sLat +
           std::cos(a.latitude * toRadians) * std::cos(b.latitude * toRadians) * sLng * sLng;
}

// The part of a segment on one side of the row y: at or above it (smaller
// y) for the upper half, at or below it otherwise. False when none is.
bool clipToHalf(TRMapPoint& a, TRMapPoint& b, double y, bool upper) {
    auto outside = [&](TRMapPoint p) { return upper ? p.y > y : p.y < y; };
    bool outA = outside(a), outB = outside(b);
    if (outA && outB)
        return false;
    if (!outA && !outB)
        return true;
    TRMapPoint& out = outA ? a : b;
    const TRMapPoint& in = outA ? b : a;
    // Just one end is outside, so the two y values differ and the divisor is not zero. From y 2
    // inside to y 10 outside with the row at 4, t is 2 / 8 = 0.25.
    double t = (y - in.y) / (out.y - in.y);
    out = TRMapPoint{in.x + t * (out.x - in.x), y};
    return true;
}

// box encloses a full ellipse of which one half counts. Cutting the segment at the box's middle
// row first keeps out hits on the other half. The points come by value, so the caller's segment
// keeps its length.
bool halfEllipseHit(TRMapPoint* point, TRMapPoint p1, TRMapPoint p2, const TRMapRect& box,
                    bool upper) {
    if (!clipToHalf(p1, p2, TRMapRectGetMidY(box), upper))
        return false;
    double x = 0, y = 0;
    if (!KSGSegmentIntersectsEllipse(&x, &y, ks(p1), ks(p2), ks(box.origin), ks(farCorner(box))))
        return false;
    put(point, TRMapPoint{x, y});
    return true;
}

} // namespace

bool TRMapRectContainsPointUnwrapped(const TRMapRect& rect, TRMapPoint point) {
    bool inRows = point.y >= rect.origin.y && point.y <= TRMapRectGetMaxY(rect);
    // A rect as wide as the world covers every column, so x no longer matters. In a narrower one
    // the borders count as inside, and the point must already be in the rect's frame.
    if (rect.size.width >= W)
        return inRows;
    return inRows && point.x >= rect.origin.x && point.x <= TRMapRectGetMaxX(rect);
}

// Tries the four edges from q1 on and reports the first crossing. Only edges are tested, so a
// segment lying wholly inside the quadrilateral is no hit. A null reference leaves the points as
// given.
bool TRMapSegmentIntersectsQuadrilateral(TRMapPoint* point, TRMapPoint p1, TRMapPoint p2,
                                         TRMapPoint q1, TRMapPoint q2, TRMapPoint q3, TRMapPoint q4,
                                         const TRMapRect& reference) {
    if (!TRMapRectIsNull(reference)) {
        TRMapRect ref = reference;
        if (ref.origin.x < 0 || ref.origin.x >= W || ref.size.width < 0 || ref.size.height < 0)
            TRMapRectNormalize(ref);
        p1 = TRMapPointOffsetToNearRect(ref, p1);
        for (TRMapPoint* q : {&q1, &q2, &q3, &q4})
            *q = TRMapPointOffsetToNearRect(ref, *q);
        // p2 follows p1 and not the rect, so a segment across the seam keeps its short course.
        p2 = TRMapPointOffsetToNearPoint(p1, p2);
    }
    const TRMapPoint edges[4][2] = {{q1, q2}, {q2, q3}, {q3, q4}, {q4, q1}};
    for (const auto& edge : edges) {
        KSGPoint hit;
        if (KSGSegmentIntersection(&hit, ks(p1), ks(p2), ks(edge[0]), ks(edge[1]))) {
            put(point, tr(hit));
            return true;
        }
    }
    return false;
}

// Projects the coordinates, asks the map-point test and converts its hit back; coordinate is left
// alone on a miss.
bool TRCoordinateSegmentIntersectsQuadrilateral(TRLocationCoordinate* coordinate,
                                                TRLocationCoordinate c1, TRLocationCoordinate c2,
                                                TRLocationCoordinate q1, TRLocationCoordinate q2,
                                                TRLocationCoordinate q3, TRLocationCoordinate q4,
                                                const TRMapRect& reference) {
    TRMapPoint hit;
    if (!TRMapSegmentIntersectsQuadrilateral(
            &hit, TRMapPointForCoordinate(c1), TRMapPointForCoordinate(c2),
            TRMapPointForCoordinate(q1), TRMapPointForCoordinate(q2), TRMapPointForCoordinate(q3),
            TRMapPointForCoordinate(q4), reference))
        return false;
    if (coordinate)
        *coordinate = TRCoordinateForMapPoint(hit);
    return true;
}

bool TRMapPolylineIntersectsRect(const TRMapPoint* points, uint64_t count, TRMapPoint* point,
                                 bool wrap, bool closed, const TRMapRect& query,
                                 const TRMapRect& reference) {
    if (!points || count == 0)
        return false;
    // The query's centre is the anchor, so a place handed out is in the query's frame and, with
    // wrap, may lie outside the world's range.
    TRMapRect ref = anchoredReference(reference, centreOf(query), wrap);
    return polylineMeetsRect(PartPoints(points, count, wrap, ref), point, closed, query);
}

// reference has to enclose the polygon: a point outside it is refused before the edges are looked
// at. Fewer than three points enclose nothing.
bool TRMapPolygonContainsPoint(const TRMapPoint* points, uint64_t count, bool wrap, double x,
                               double y, const TRMapRect& reference) {
    if (!points || count < 3)
        return false;
    TRMapPoint p{x, y};
    TRMapRect ref = anchoredReference(reference, p, wrap);
    if (!TRMapRectContainsPointUnwrapped(ref, p))
        return false;
    if (!wrap)
        return KSGPointInPolygon(
            count,
            [points](uint64_t i, double& px, double& py) {
                px = points[i].x;
                py = points[i].y;
            },
            ks(p));
    // The test fetches the last point first and then runs from the first:
    // the chain of moved points follows the order of fetching.
    bool first = true;
    TRMapPoint previous;
    return KSGPointInPolygon(
        count,
        [&](uint64_t i, double& px, double& py) {
            previous = first ? TRMapPointOffsetToNearRect(ref, points[i])
                             : TRMapPointOffsetToNearPoint(previous, points[i]);
            first = false;
            px = previous.x;
            py = previous.y;
        },
        ks(p));
}

// Looks at the corners only. An edge between them may still leave a concave polygon, so the hole
// test tries the hole's outline before it comes here.
bool TRMapPolygonContainsRectCorners(const TRMapPoint* points, uint64_t count, bool wrap,
                                     const TRMapRect& query, const TRMapRect& reference) {
    double x0 = query.origin.x, y0 = query.origin.y;
    double x1 = TRMapRectGetMaxX(query), y1 = TRMapRectGetMaxY(query);
    return TRMapPolygonContainsPoint(points, count, wrap, x0, y0, reference) &&
           TRMapPolygonContainsPoint(points, count, wrap, x1, y1, reference) &&
           TRMapPolygonContainsPoint(points, count, wrap, x0, y1, reference) &&
           TRMapPolygonContainsPoint(points, count, wrap, x1, y0, reference);
}

// What the caller wants decides the order of the tests: a place asks for the outline first, the
// flag asks for all four corners to be counted, and with neither the first proof of contact ends
// the work.
bool TRMapPolygonIntersectsRect(const TRMapPoint* points, uint64_t count, TRMapPoint* point,
                                bool* touchesOutline, bool wrap, const TRMapRect& query,
                                const TRMapRect& reference) {
    if (touchesOutline)
        *touchesOutline = false;
    if (!points || count == 0)
        return false;
    auto touch = [&] {
        if (touchesOutline)
            *touchesOutline = true;
    };
    TRMapRect ref = anchoredReference(reference, centreOf(query), wrap);
    // One or two points have no inside and are tested as an open line, so a hit is always an
    // outline hit.
    if (count < 3) {
        bool hit = polylineMeetsRect(PartPoints(points, count, wrap, ref), point, false, query);
        if (hit)
            touch();
        return hit;
    }
    // The whole shape lies in the query, its outline included, so no points need to be read.
    if (TRMapRectContainsRect(query, reference)) {
        put(point, centreOf(ref));
        touch();
        return true;
    }
    auto outlineCrosses = [&](TRMapPoint* hit) {
        return polylineMeetsRect(PartPoints(points, count, wrap, ref), hit, true, query);
    };
    bool referenceEmpty = isEmptyRect(reference);
    // A place on the outline is preferred to one in the fill, so this comes before the centre and
    // corner tests.
    if (point && !referenceEmpty && outlineCrosses(point)) {
        touch();
        return true;
    }
    auto inside = [&](TRMapPoint p) {
        return TRMapPolygonContainsPoint(points, count, wrap, p.x, p.y, reference);
    };
    TRMapPoint centre = centreOf(query);
    bool centreInside = inside(centre);
    // The centre alone proves a hit but not whether the outline runs through the query, so with
    // the flag wanted the corners are still counted.
    if (centreInside && !touchesOutline) {
        put(point, centre);
        return true;
    }
    const TRMapPoint corners[4] = {query.origin,
                                   farCorner(query),
                                   {query.origin.x, TRMapRectGetMaxY(query)},
                                   {TRMapRectGetMaxX(query), query.origin.y}};
    int insideCount = 0;
    const TRMapPoint* firstInside = nullptr;
    for (const TRMapPoint& corner : corners) {
        if (!inside(corner))
            continue;
        ++insideCount;
        if (!firstInside)
            firstInside = &corner;
        if (!touchesOutline)
            break;
    }
    // Corners on both sides mean that the outline passes through the query; all four or none leave
    // the flag as it is.
    if (touchesOutline && insideCount > 0 && insideCount < 4)
        *touchesOutline = true;
    if (centreInside || firstInside) {
        put(point, centreInside ? centre : *firstInside);
        return true;
    }
    // With a place wanted the outline was already tried above, and a second try could not change
    // the answer.
    if (point || referenceEmpty)
        return false;
    // Finds shapes that cross the query but miss its centre and corners, such as a thin strip.
    if (!outlineCrosses(nullptr))
        return false;
    touch();
    return true;
}

// The outer ring decides first; after that a hole that holds all four corners of the query turns
// the hit into a miss. Read point only on true, since the outer test may have filled it before a
// hole denies the hit.
bool TRMapPolygonWithHolesIntersectsRect(const TRMapPoint* points, uint64_t count,
                                         TRMapPoint* point, bool wrap, uint64_t partCount,
                                         const uint32_t* partStarts, const TRMapRect& query,
                                         const TRMapRect& reference) {
    if (partCount < 2 || !partStarts)
        return TRMapPolygonIntersectsRect(points, count, point, nullptr, wrap, query, reference);
    Part outer = partAt(0, count, partCount, partStarts);
    bool touches = false;
    if (!TRMapPolygonIntersectsRect(points + outer.start, outer.count, point, &touches, wrap, query,
                                    reference))
        return false;
    // Holes lie within the outer ring, so a query that reaches the ring is not swallowed by one.
    if (touches)
        return true;
    // The query rect lies in the fill: it misses only inside a hole.
    bool hasSize = query.size.width > 0 && query.size.height > 0;
    for (uint64_t h = 1; h < partCount; ++h) {
        if (partStarts[h] >= count)
            return false;
        Part hole = partAt(h, count, partCount, partStarts);
        // Crossing a hole's outline puts part of the query in the fill. A query without area skips
        // this and is judged by its corners alone.
        if (hasSize && TRMapPolylineIntersectsRect(points + hole.start, hole.count, point, wrap,
                                                   true, query, reference))
            return true;
        if (TRMapPolygonContainsRectCorners(points + hole.start, hole.count, wrap, query,
                                            reference))
            return false;
    }
    return true;
}

// The parts are separate lines, or rings when closed, and the first one hit ends the search. A
// start at or past count ends it too, with false, even if parts are left.
bool TRMapMultiPolylineIntersectsRect(const TRMapPoint* points, uint64_t count, TRMapPoint* point,
                                      bool wrap, bool closed, uint64_t partCount,
                                      const uint32_t* partStarts, const TRMapRect& query,
                                      const TRMapRect& reference) {
    if (partCount < 2 || !partStarts)
        return TRMapPolylineIntersectsRect(points, count, point, wrap, closed, query, reference);
    for (uint64_t p = 0; p < partCount; ++p) {
        if (partStarts[p] >= count)
            return false;
        Part part = partAt(p, count, partCount, partStarts);
        if (TRMapPolylineIntersectsRect(points + part.start, part.count, point, wrap, closed, query,
                                        reference))
            return true;
    }
    return false;
}

// Inside means in the outer ring and in no hole. One reference rect serves all rings, so holes are
// moved to the same world as the outer ring.
bool TRMapPolygonWithHolesContainsPoint(const TRMapPoint* points, uint64_t count, bool wrap,
                                        uint64_t partCount, const uint32_t* partStarts, double x,
                                        double y, const TRMapRect& reference) {
    if (!points || count < 3)
        return false;
    if (partCount < 2 || !partStarts)
        return TRMapPolygonContainsPoint(points, count, wrap, x, y, reference);
    Part outer = partAt(0, count, partCount, partStarts);
    if (!TRMapPolygonContainsPoint(points + outer.start, outer.count, wrap, x, y, reference))
        return false;
    for (uint64_t h = 1; h < partCount; ++h) {
        if (partStarts[h] >= count)
            return false;
        Part hole = partAt(h, count, partCount, partStarts);
        if (TRMapPolygonContainsPoint(points + hole.start, hole.count, wrap, x, y, reference))
            return false;
    }
    return true;
}

// Each segment offers one candidate: the foot of the perpendicular if it has one, else its end
// point. Its start need not be offered, as the step before gave that vertex or a nearer foot. The
// place is in the target's frame.
bool TRMapPolylineNearestPoint(const TRMapPoint* points, uint64_t count, TRMapPoint* point,
                               TRPolylinePosition* position, bool wrap, double x, double y,
                               const TRMapRect& reference) {
    if (!points || count == 0)
        return false;
    TRMapPoint target{x, y};
    PartPoints pts(points, count, wrap, anchoredReference(reference, target, wrap));
    TRMapPoint best = pts[0];
    TRPolylinePosition bestPosition{0, TRPolylinePositionVertex};
    double bestDistance = squaredDistance(best, target);
    for (uint64_t i = 1; i < count; ++i) {
        double fx = 0, fy = 0;
        TRMapPoint candidate;
        TRPolylinePosition at;
        // For points (0,0), (10,0), (10,10) and target (4,3) the first foot is (4,0) with squared
        // distance 9, on segment 0; the second is (10,3) with 36 and loses.
        if (KSGSegmentFootOfPerpendicular(&fx, &fy, ks(target), ks(pts[i - 1]), ks(pts[i]))) {
            candidate = TRMapPoint{fx, fy};
            at = TRPolylinePosition{static_cast<int64_t>(i - 1), TRPolylinePositionSegment};
        } else {
            candidate = pts[i];
            at = TRPolylinePosition{static_cast<int64_t>(i), TRPolylinePositionVertex};
        }
        double d = squaredDistance(candidate, target);
        // Strictly nearer, so of equal candidates the earliest stays.
        if (d < bestDistance) {
            best = candidate;
            bestPosition = at;
            bestDistance = d;
        }
    }
    put(point, best);
    if (position)
        *position = bestPosition;
    return true;
}

// Uses the same candidates as TRMapPolylineNearestPoint, but the first one within reach ends the
// search. distance is in the unit of the map points; zero, negative and NaN distances never hit.
bool TRMapPolylineIsWithinDistanceOfPoint(const TRMapPoint* points, uint64_t count, bool wrap,
                                          double x, double y, double distance,
                                          const TRMapRect& reference) {
    if (!points || count == 0 || !(distance > 0))
        return false;
    TRMapPoint target{x, y};
    PartPoints pts(points, count, wrap, anchoredReference(reference, target, wrap));
    // Squared once for the whole loop. A candidate at exactly the distance counts as within.
    double limit = distance * distance;
    if (squaredDistance(pts[0], target) <= limit)
        return true;
    for (uint64_t i = 1; i < count; ++i) {
        double fx = 0, fy = 0;
        TRMapPoint candidate = pts[i];
        if (KSGSegmentFootOfPerpendicular(&fx, &fy, ks(target), ks(pts[i - 1]), ks(pts[i])))
            candidate = TRMapPoint{fx, fy};
        if (squaredDistance(candidate, target) <= limit)
            return true;
    }
    return false;
}

// Takes segment and box as they stand, without moving either by worlds, so the caller must bring
// both into one frame.
bool TRMapSegmentIntersectsEllipseInRect(TRMapPoint* point, TRMapPoint p1, TRMapPoint p2,
                                         const TRMapRect& box) {
    double x = 0, y = 0;
    if (!KSGSegmentIntersectsEllipse(&x, &y, ks(p1), ks(p2), ks(box.origin), ks(farCorner(box))))
        return false;
    put(point, TRMapPoint{x, y});
    return true;
}

// The upper half is tried first, so a segment that crosses both reports its upper hit.
bool TRMapSegmentIntersectsHalfEllipses(TRMapPoint* point, TRMapPoint p1, TRMapPoint p2,
                                        const TRMapRect& upperBox, const TRMapRect& lowerBox) {
    return halfEllipseHit(point, p1, p2, upperBox, true) ||
           halfEllipseHit(point, p1, p2, lowerBox, false);
}

// The two boxes are expected to share their middle row, which splits the shape: a point on or
// above it is tested against the upper ellipse, others against the lower. Moving the point beside
// the box changes only x, so the choice made before still holds.
bool TRMapPointInHalfEllipses(const TRMapRect& upperBox, const TRMapRect& lowerBox,
                              TRMapPoint point) {
    const TRMapRect& box = point.y <= TRMapRectGetMidY(upperBox) ? upperBox : lowerBox;
    TRMapPoint p = TRMapPointOffsetToNearRect(box, point);
    return KSGPointInEllipse(ks(p), ks(box.origin), ks(farCorner(box)));
}

// The shape is two half ellipses joined at splitY, so it may be higher on one side than on the
// other. Containment is settled first, then the query's edges against the outline, then its
// corners against the fill.
bool TRMapRectIntersectsEllipse(bool filled, TRMapPoint* point, const TRMapRect& query,
                                const TRMapRect& ellipseRect, double splitY) {
    if (!TRMapRectIntersectsRect(query, ellipseRect))
        return false;
    const double x = ellipseRect.origin.x, y = ellipseRect.origin.y;
    const double w = ellipseRect.size.width, h = ellipseRect.size.height;
    if (TRMapRectContainsRect(query, ellipseRect)) {
        // The place must belong to the shape tested: the topmost point for an outline, the middle
        // of the split row when filled.
        put(point, TRMapPoint{x + w / 2, filled ? splitY : y});
        return true;
    }
    // Each box is twice as high as its half, which puts both middle rows on splitY. With y 0, h 10
    // and splitY 4, upper runs from 0 to 8 and lower from -2 to 10.
    TRMapRect upper = TRMapRectMake(x, y, w, 2 * (splitY - y));
    TRMapRect lower = TRMapRectMake(x, y + h - 2 * (y + h - splitY), w, 2 * (y + h - splitY));
    // The query's edges are taken on the ellipse's side of the seam.
    TRMapRect q = query;
    TRMapPoint qc = centreOf(q);
    q.origin.x += TRMapPointOffsetToNearRect(ellipseRect, qc).x - qc.x;
    double qx0 = q.origin.x, qy0 = q.origin.y, qx1 = TRMapRectGetMaxX(q), qy1 = TRMapRectGetMaxY(q);
    const TRMapPoint edges[4][2] = {{{qx0, qy0}, {qx1, qy0}},  // top
                                    {{qx1, qy0}, {qx1, qy1}},  // right
                                    {{qx0, qy1}, {qx1, qy1}},  // bottom
                                    {{qx0, qy0}, {qx0, qy1}}}; // left
    for (const auto& edge : edges)
        if (TRMapSegmentIntersectsHalfEllipses(point, edge[0], edge[1], upper, lower))
            return true;
    // No edge met the outline, so an unfilled ellipse has nothing left to hit; a filled one may
    // still hold the whole query.
    if (!filled)
        return false;
    const TRMapPoint corners[4] = {{qx0, qy0}, {qx1, qy1}, {qx1, qy0}, {qx0, qy1}};
    for (const TRMapPoint& corner : corners) {
        if (TRMapPointInHalfEllipses(upper, lower, corner)) {
            put(point, corner);
            return true;
        }
    }
    return false;
}

// Runs from the region tests through the given points to the haversine comparisons, and stops at
// the first proof.
bool TRCoordinateRegionIntersectsCircle(const TRLocationCoordinate* points, uint64_t count,
                                        bool filled, TRLocationCoordinate* coordinate,
                                        const TRCoordinateRegion& region,
                                        TRLocationCoordinate centre,
                                        const TRCoordinateRegion& circleRegion, double radius) {
    auto hit = [&](TRLocationCoordinate c) {
        if (coordinate)
            *coordinate = c;
        return true;
    };
    if (!TRCoordinateRegionIntersectsRegion(region, circleRegion))
        return false;
    if (TRCoordinateRegionContainsRegion(region, circleRegion) ||
        (filled && TRCoordinateRegionContainsCoordinate(region, centre)))
        return hit(centre);
    // The points are taken as places on the circle, so one inside the region is a hit even when
    // not filled. They may be null.
    if (points)
        for (uint64_t i = 0; i < count; ++i)
            if (TRCoordinateRegionContainsCoordinate(region, points[i]))
                return hit(points[i]);

    // The divisor acts as the sphere's diameter in the unit of radius, so the quotient is half the
    // angle and its squared sine is the haversine of the radius. A radius of 1000000 gives about
    // 0.0785 and r about 0.00615.
    double s = std::sin(radius / 12742000);
    double r = s * s;
    TRLocationCoordinate regionCentre = TRCoordinateRegionGetGeographicCenter(region);
    double hc = haversine(regionCentre, centre);
    if (hc == r)
        return hit(regionCentre);
    // For a filled circle this settles the matter; for an outline it only fixes the side that the
    // corners are compared with.
    bool centreInside = hc < r;
    if (filled && centreInside)
        return hit(regionCentre);
    const TRLocationCoordinate& sw = region.southwest;
    const TRLocationCoordinate& ne = region.northeast;
    const TRLocationCoordinate corners[4] = {
        ne, sw, {ne.latitude, sw.longitude}, {sw.latitude, ne.longitude}};
    for (const TRLocationCoordinate& corner : corners) {
        double hk = haversine(corner, centre);
        if (hk == r)
            return hit(corner);
        // Not filled: the outline runs between the centre and a corner on
        // its other side. Filled (centre outside): a corner inside.
        bool found = filled ? hk < r : (hk < r) != centreInside;
        // The crossing itself is not worked out; the region's centre stands in for the place.
        if (found)
            return hit(regionCentre);
    }
    return false;
}
