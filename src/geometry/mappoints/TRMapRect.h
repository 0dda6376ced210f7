#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Map points and rects on the map-point world, which repeats every W = 2^28
// map points in x: the antimeridian is the seam at x = 0 = W. A normalised
// point has x in [0, W); a normalised rect has a non-negative size and
// origin x in [0, W), and may run past x = W, continuing at x = 0. Angles
// are radians from +x towards +y (clockwise on the map).

// ---- Points ----

// Wraps a finite x into [0, W); y is never touched.
void TRMapPointNormalize(TRMapPoint& point);
// The point shifted by whole worlds into [reference x - W/2, reference x + W/2).
TRMapPoint TRMapPointOffsetToNearPoint(TRMapPoint reference, TRMapPoint point);
// The point shifted by whole worlds next to the rect's centre x.
TRMapPoint TRMapPointOffsetToNearRect(const TRMapRect& rect, TRMapPoint point);
// The direction from `from` to the copy of `to` nearest to it.
double TRMapPointAngleToNearPoint(TRMapPoint from, TRMapPoint to);
TRMapPoint TRMapPointRotateAroundPoint(TRMapPoint point, TRMapPoint centre, double angle);
TRMapPoint TRMapPointScaleAroundPoint(TRMapPoint point, TRMapPoint centre, double sx, double sy);

// Web Mercator map point of a WGS-84 coordinate; the longitude is wrapped
// into [-180, 180] first and the poles go to y = 0 and y = H.
TRMapPoint TRMapPointForCoordinate(TRLocationCoordinate coordinate);
// The coordinate of a map point, normalised first.
TRLocationCoordinate TRCoordinateForMapPoint(TRMapPoint point);

// Scale of the map-point world on a sphere of radius 6371000 m.
double TRMapPointsPerMeterAtLatitude(double latitude);
double TRMetersPerMapPointAtLatitude(double latitude);

// ---- Rects: construction ----

// Negative sizes become positive (the rect keeps its span), then the
// origin x is wrapped into [0, W). Nothing for a non-finite origin x.
void TRMapRectNormalize(TRMapRect& rect);
TRMapRect TRMapRectMakeWithMapPoints(TRMapPoint p1, TRMapPoint p2);
// Runs east from the west point to the east point, across the seam when
// the east point lies west of it.
TRMapRect TRMapRectMakeWithWestAndEastPoints(TRMapPoint west, TRMapPoint east);
TRMapRect TRMapRectMakeWithCenterAndSize(TRMapPoint centre, TRMapSize size);
TRMapRect TRMapRectMakeWithCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2);
TRMapRect TRMapRectMakeWithSouthwestAndNortheast(TRLocationCoordinate southwest,
                                                 TRLocationCoordinate northeast);
TRMapRect TRMapRectFromCoordinateRegion(const TRCoordinateRegion& region);
TRMapRect TRMapRectFromMKCoordinateRegion(TRLocationCoordinate centre, double latitudeSpan,
                                          double longitudeSpan);
// A square centred on the coordinate, 2 metres on each side.
TRMapRect TRMapRectMakeWithCoordinateAndRadius(TRLocationCoordinate coordinate, double metres);
TRMapRect TRMapRectScaleAroundPoint(const TRMapRect& rect, TRMapPoint anchor, double sx, double sy);
TRMapRect TRMapRectScale(const TRMapRect& rect, double factor);
// The bounding rect of the rect's corners rotated around the centre.
TRMapRect TRMapRectRotateAroundPoint(const TRMapRect& rect, TRMapPoint centre, double angle);
// The rect mapped by the scale and offset that carry `from` onto `to`.
TRMapRect TRMapRectConvertBetweenRects(const TRMapRect& rect, const TRMapRect& from,
                                       const TRMapRect& to);
// A content size laid into a rect by a fit mode (as KSGRectFitSizeInRect).
TRMapRect TRRectForSizeInRectWithMode(int64_t mode, TRMapSize size, const TRMapRect& rect);

// ---- Rects: relations, across the seam ----

// The union that takes the shorter way round the world.
TRMapRect TRMapRectNearestUnion(const TRMapRect& r1, const TRMapRect& r2);
// Overlapping or touching.
bool TRMapRectIntersectsRect(const TRMapRect& r1, const TRMapRect& r2);
bool TRMapRectContainsRect(const TRMapRect& r1, const TRMapRect& r2);
// Left and top edges inside, right and bottom edges outside; a point beyond
// the seam of a rect that crosses it is found.
bool TRMapRectContainsPoint(const TRMapRect& rect, TRMapPoint point);
