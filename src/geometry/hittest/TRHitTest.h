#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Hit tests of item geometry against a small map rect round a tap (the
// query rect), nearest points of lines, and points in polygons. Geometry
// comes as packed map points; multi-part geometry (a polygon with holes, a
// line of several parts) adds a part count and the index of each part's
// first point. The reference rect is the item's bounding map rect.
//
// With `wrap` the points are moved by whole world widths next to each other
// (the first next to the reference rect), and the reference rect next to
// the query, so a shape across the antimeridian is tested in one piece from
// either side of the seam and hit points lie next to the query. Without it
// the numbers are used as they are.
//
// Hit points are written only when their place is given.

// Where on a polyline a nearest point lies.
struct TRPolylinePosition {
    int64_t index = 0; // the vertex, or the first vertex of the segment
    int64_t kind = 0;  // TRPolylinePositionVertex or TRPolylinePositionSegment
    bool operator==(const TRPolylinePosition&) const = default;
};
inline constexpr int64_t TRPolylinePositionVertex = 1;
inline constexpr int64_t TRPolylinePositionSegment = 2;

// A rect at least a world wide holds every point of its rows; otherwise the
// closed box test on the plain numbers.
bool TRMapRectContainsPointUnwrapped(const TRMapRect& rect, TRMapPoint point);

// The first crossing of the segment p1-p2 with the edges q1-q2, q2-q3,
// q3-q4, q4-q1, all moved next to a non-null reference rect first.
bool TRMapSegmentIntersectsQuadrilateral(TRMapPoint* point, TRMapPoint p1, TRMapPoint p2,
                                         TRMapPoint q1, TRMapPoint q2, TRMapPoint q3, TRMapPoint q4,
                                         const TRMapRect& reference);
bool TRCoordinateSegmentIntersectsQuadrilateral(TRLocationCoordinate* coordinate,
                                                TRLocationCoordinate c1, TRLocationCoordinate c2,
                                                TRLocationCoordinate q1, TRLocationCoordinate q2,
                                                TRLocationCoordinate q3, TRLocationCoordinate q4,
                                                const TRMapRect& reference);

// A line (or a single point) against the query rect; the first segment to
// meet it gives the hit point.
bool TRMapPolylineIntersectsRect(const TRMapPoint* points, uint64_t count, TRMapPoint* point,
                                 bool wrap, bool closed, const TRMapRect& query,
                                 const TRMapRect& reference);
// One polygon ring against the query rect. `touchesOutline` tells whether
// the ring's outline passes through the rect, as opposed to the rect lying
// inside the fill.
bool TRMapPolygonIntersectsRect(const TRMapPoint* points, uint64_t count, TRMapPoint* point,
                                bool* touchesOutline, bool wrap, const TRMapRect& query,
                                const TRMapRect& reference);
// NO for fewer than 3 points or a point outside the reference rect; a point
// on the outline is inside.
bool TRMapPolygonContainsPoint(const TRMapPoint* points, uint64_t count, bool wrap, double x,
                               double y, const TRMapRect& reference);
// All four corners of the query rect inside the polygon.
bool TRMapPolygonContainsRectCorners(const TRMapPoint* points, uint64_t count, bool wrap,
                                     const TRMapRect& query, const TRMapRect& reference);
// The outer ring (part 0) less its holes.
bool TRMapPolygonWithHolesIntersectsRect(const TRMapPoint* points, uint64_t count,
                                         TRMapPoint* point, bool wrap, uint64_t partCount,
                                         const uint32_t* partStarts, const TRMapRect& query,
                                         const TRMapRect& reference);
bool TRMapMultiPolylineIntersectsRect(const TRMapPoint* points, uint64_t count, TRMapPoint* point,
                                      bool wrap, bool closed, uint64_t partCount,
                                      const uint32_t* partStarts, const TRMapRect& query,
                                      const TRMapRect& reference);
bool TRMapPolygonWithHolesContainsPoint(const TRMapPoint* points, uint64_t count, bool wrap,
                                        uint64_t partCount, const uint32_t* partStarts, double x,
                                        double y, const TRMapRect& reference);

// The point of the line nearest to (x, y) and where it lies; a candidate
// replaces the best only when strictly nearer.
bool TRMapPolylineNearestPoint(const TRMapPoint* points, uint64_t count, TRMapPoint* point,
                               TRPolylinePosition* position, bool wrap, double x, double y,
                               const TRMapRect& reference);
// Whether a vertex or a segment of the line lies within the distance
// (inclusive); a distance <= 0 never hits.
bool TRMapPolylineIsWithinDistanceOfPoint(const TRMapPoint* points, uint64_t count, bool wrap,
                                          double x, double y, double distance,
                                          const TRMapRect& reference);

// Ellipses: the one inscribed in a box. On the map an ellipse on the earth
// is two half-ellipses in one bounding rect that meet at the split row.
bool TRMapSegmentIntersectsEllipseInRect(TRMapPoint* point, TRMapPoint p1, TRMapPoint p2,
                                         const TRMapRect& box);
// The upper ellipse at or above its centre row, else the lower ellipse at
// or below its centre row.
bool TRMapSegmentIntersectsHalfEllipses(TRMapPoint* point, TRMapPoint p1, TRMapPoint p2,
                                        const TRMapRect& upperBox, const TRMapRect& lowerBox);
bool TRMapPointInHalfEllipses(const TRMapRect& upperBox, const TRMapRect& lowerBox,
                              TRMapPoint point);
bool TRMapRectIntersectsEllipse(bool filled, TRMapPoint* point, const TRMapRect& query,
                                const TRMapRect& ellipseRect, double splitY);

// A region against a circle (centre, radius in metres and its bounding
// region) on a sphere of radius 6371000 m; `points` (the circle's ring, for
// instance) may be given to find a hit without trigonometry.
bool TRCoordinateRegionIntersectsCircle(const TRLocationCoordinate* points, uint64_t count,
                                        bool filled, TRLocationCoordinate* coordinate,
                                        const TRCoordinateRegion& region,
                                        TRLocationCoordinate centre,
                                        const TRCoordinateRegion& circleRegion, double radius);
