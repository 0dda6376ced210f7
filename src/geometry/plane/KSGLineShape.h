#pragma once

#include <cstdint>
#include <functional>

#include "foundation/plane/KSGTypes.h"

// Lines, segments and shapes in the plane. A box is given by two opposite
// corners in any order, its ranges inclusive; the ellipse of a box is the
// one inscribed in it. Absent out-parameters are skipped. Angles are in
// radians from +x towards +y.

// The parameters with p1 + ua (p2 - p1) = p3 + ub (p4 - p3). False for a
// degenerate line and for distinct parallel lines; the same line answers
// true with ua = ub = 0.
bool KSGLineIntersectionParameters(double* ua, double* ub, KSGPoint p1, KSGPoint p2, KSGPoint p3,
                                   KSGPoint p4);
// The crossing of the infinite lines p1p2 and p3p4.
bool KSGLineIntersection(KSGPoint* point, KSGPoint p1, KSGPoint p2, KSGPoint p3, KSGPoint p4);
// The crossing of the segments p1p2 and p3p4. Collinear segments cross only
// where they overlap; the point is then the first point of the overlap
// along p1p2. The point is written only when both places are given.
bool KSGSegmentIntersectionPoint(double* x, double* y, KSGPoint p1, KSGPoint p2, KSGPoint p3,
                                 KSGPoint p4);
// The same; the point is left untouched when there is none.
bool KSGSegmentIntersection(KSGPoint* point, KSGPoint p1, KSGPoint p2, KSGPoint p3, KSGPoint p4);

// Whether a segment meets a box, and where. Unless `outlineOnly`, an end
// inside the box is a hit; with it only a crossing of the outline counts.
bool KSGSegmentIntersectsBox(bool outlineOnly, double* x, double* y, KSGPoint p1, KSGPoint p2,
                             KSGPoint corner1, KSGPoint corner2);
// The same for the rect's box; the point is set to infinity first and
// receives the hit.
bool KSGSegmentIntersectsRect(bool outlineOnly, KSGPoint* point, KSGPoint p1, KSGPoint p2,
                              const KSGRect& rect);
bool KSGPointInBox(KSGPoint corner1, KSGPoint corner2, KSGPoint p);

// Whether the segment meets the outline of the box's ellipse, and where.
bool KSGSegmentIntersectsEllipse(double* x, double* y, KSGPoint p1, KSGPoint p2, KSGPoint corner1,
                                 KSGPoint corner2);
bool KSGPointInEllipse(KSGPoint p, KSGPoint corner1, KSGPoint corner2);

// The nearest point of the box; answers true when p lies outside it.
bool KSGBoxClampPoint(double* x, double* y, KSGPoint corner1, KSGPoint corner2, KSGPoint p);
// The foot of the perpendicular from p onto the segment s1s2; false when
// it falls outside the segment or the segment has no length.
bool KSGSegmentFootOfPerpendicular(double* x, double* y, KSGPoint p, KSGPoint s1, KSGPoint s2);

// Fetches vertex `index` of a polygon into x and y.
using KSGPolygonPointFetcher = std::function<void(uint64_t index, double& x, double& y)>;

// Crossing-number test with half-open edges, so a ray through a vertex is
// counted once. A point on the outline counts as inside. Fewer than three
// vertices contain nothing.
bool KSGPointInPolygon(uint64_t count, const KSGPolygonPointFetcher& pointAtIndex, KSGPoint p);

// Angle in [0, 2 pi) of the vector from p to q; 0 when they coincide.
double KSGPointDirectionAngle(KSGPoint p, KSGPoint q);
double KSGAngleBetweenPoints(KSGPoint p, KSGPoint q);

// Position 0 to 1 of p along the segment.
double KSGSegmentFractionOfPoint(KSGPoint p, KSGPoint s1, KSGPoint s2);
// p moved by the distance in the direction from l1 to l2.
KSGPoint KSGPointMoveAlongLine(KSGPoint p, KSGPoint l1, KSGPoint l2, double distance);
// p moved by the distance in the direction of l2 - l1 turned a quarter from
// +x towards +y.
KSGPoint KSGPointMovePerpendicularToLine(KSGPoint p, KSGPoint l1, KSGPoint l2, double distance);

// Perimeter of an ellipse with semi-axes a and b by the Gauss-Kummer series
// cut after the term of h^terms.
double KSGEllipsePerimeter(int64_t terms, double a, double b);
