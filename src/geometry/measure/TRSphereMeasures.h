#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Measures on a sphere of radius 6371000 m: the central angle, altitude
// interpolation, the longitude width of a distance, circles from their
// latitude span, and the outline of a circle.

// The haversine central angle in radians; 0 when a coordinate is invalid
// or both are the same.
double TRCentralAngleBetweenCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2);
// The altitude at a target on the segment c1-c2, weighted by the central
// angles to each end; an end without altitude (-100000) gives the other.
float TRAltitudeInterpolateAtCoordinate(TRLocationCoordinate c1, float altitude1,
                                        TRLocationCoordinate c2, float altitude2,
                                        TRLocationCoordinate target);
// 111194.92664455873.
double TRMetersPerLatitudeDegree();
// The longitude half-width in degrees of a circle of that radius at that
// latitude; 180 where the circle reaches round the pole, 0 at the poles
// and for no distance.
double TRLongitudeDeltaForDistanceAtLatitude(double metres, double latitude);
// Perimeter and spherical-cap area of a circle whose diameter spans
// `span` degrees of latitude.
double TRCirclePerimeterForLatitudeSpan(double span);
double TRCircleAreaForLatitudeSpan(double span);

// The outline of a circle round `centre`: n > 0 steps per quarter, 4n + 4
// points from the north point down the west side to the south point and up
// the east side (not closed), or three times as many with `band` (two more
// rings just inside and outside each latitude). A radius reaching past
// latitude 85 is shortened there and written back. The array is taken with
// KSMemoryAlloc: the caller frees it with KSMemoryFree. nullptr for a
// missing radius, an invalid centre, a radius <= 0 or n <= 0.
TRLocationCoordinate* TRCirclePointsMake(double* radius, int64_t n, bool band, uint64_t* count,
                                         TRLocationCoordinate centre);
