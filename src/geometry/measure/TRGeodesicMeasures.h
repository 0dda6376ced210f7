#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Distances, azimuths, destinations, lengths, perimeters and areas on the
// WGS-84 ellipsoid (semi-major axis 6378137 m, flattening 1/298.257223563)
// through PROJ's geodesic routines. Coordinates are degrees, distances
// metres, azimuths radians clockwise from north. Point arrays are packed
// latitude-longitude pairs of doubles; altitude arrays are floats parallel
// to them, -100000 meaning none.

// The geodesic distance.
double TRMetersBetweenCoordinatesOnEllipsoid(TRLocationCoordinate c1, TRLocationCoordinate c2);
double TRMetersBetweenCoodinates(TRLocationCoordinate c1, TRLocationCoordinate c2);
// The initial azimuth from c1 towards c2.
double TRAzimuthBetweenCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2);
// The point reached from `start` along the azimuth (wrapped into [0, 2 pi)).
TRLocationCoordinate TRCoordinateAtDistanceAndAzimuth(TRLocationCoordinate start, double azimuth,
                                                      double metres);

// Typed distances: compared in one type, converted to WGS-84 when the
// types differ. A record of type 100 has no place: the distance is 0.
double TRCoordinate2DDistanceInMeters(const TRCoordinate2D& a, const TRCoordinate2D& b);
// 0 for an invalid coordinate; with two known, different altitudes the
// straight line over the geodesic, hypot(d, dz).
double TRMetersBetweenCoordinatesWithAltitudes(TRLocationCoordinate c1, TRLocationCoordinate c2,
                                               float altitude1, float altitude2);
// The same for points that are usually close together (successive fixes
// of a track): below a kilometre measured from the chord through the
// ellipsoid, within 1e-9 relative (or a few nanometres) of the geodesic at
// a fraction of its cost; farther apart, the geodesic itself.
double TRMetersBetweenNearbyCoordinatesWithAltitudes(TRLocationCoordinate c1,
                                                     TRLocationCoordinate c2, float altitude1,
                                                     float altitude2);
double TRCoordinate3DDistanceInMeters(const TRCoordinate3D& a, const TRCoordinate3D& b);
double TRCoordinate4DDistanceInMeters(const TRCoordinate4D& a, const TRCoordinate4D& b);

// The sum of the geodesic segments (and last to first when closed); 0 for
// fewer than 2 points. Invalid points (NaN, or outside the world) are
// passed over and their neighbours joined, here and in the polygon area
// below, as the track statistics pass them over.
double TRPolylineLengthInMeters(const double* points, uint64_t count, bool closed);
// The same with each segment lifted by its altitude difference where both
// altitudes are known; no altitudes: TRPolylineLengthInMeters.
double TRPolylineLengthWithAltitudes(const double* points, const float* altitudes, uint64_t count,
                                     bool closed);
// The area of a closed ring (its last point repeats the first); 0 for fewer
// than 4 points. Every point is taken as it is.
double ptarray_area_spheroid(const double* points, uint64_t count);
// The area of a ring, closed or not; 0 for fewer than 3 valid points.
double TRPolygonAreaInSquareMeters(const double* points, uint64_t count);

// A region measured as the six-point ring along its edges (the coordinates
// as they are, whatever their type); 0 for a region of no height or width
// or with a value that is not finite.
double TRCoordinateRegionAreaInSquareMeters(TRCoordinateType type,
                                            const TRCoordinateRegion& region);
double TRCoordinateRegionPerimeterInMeters(TRCoordinateType type, const TRCoordinateRegion& region);
// The ellipse inscribed in a region, from its semi-axes measured from the
// region's centre (on WGS-84 numbers).
double TREllipseAreaInSquareMeters(TRCoordinateType type, const TRCoordinateRegion& region);
double TREllipsePerimeterInMeters(TRCoordinateType type, const TRCoordinateRegion& region);

// The direction on the map (radians from +x towards +y) from c1's map
// point to c2's map point taken next to it.
double TRMercatorAngleBetweenCoordinates(TRLocationCoordinate c1, TRLocationCoordinate c2);
