#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Coordinates and regions in a map projection. The map display always
// projects by Web Mercator; what differs between projections is where their
// tiles show a stored position. The display coordinate is the one handed to
// the map: converted to the datum of the tiles (ids 2, 3, 13857), or, for
// geographic tiles (14326), the coordinate whose Web Mercator map point is
// the geographic map point.
//
// Every function takes a region-id hint that spares the China tests: 1 in
// mainland China, 2 near China outside the mainland, 99 elsewhere, 0 or 100
// unknown (computed). Unsupported projection ids are logged ("Not support
// projection ID of %ld.") and treated as Web Mercator on WGS-84.

// ---- Map points ----

// Longitude and latitude, clamped to the world, mapped linearly onto the
// projection's world map rect; (-1, -1) for projection 0.
TRMapPoint TRMapPointForGeographicCoordinate(TRMapProjectionID projection, double longitude,
                                             double latitude);
// The inverse: x normalised, the point clamped into the world map rect.
// The invalid coordinate for projection 0.
TRLocationCoordinate TRGeographicCoordinateForMapPoint(TRMapProjectionID projection, double x,
                                                       double y);
// Where the projection's tiles show a typed coordinate.
TRMapPoint TRMapPointForCoordinateInProjection(TRCoordinateType type, TRMapProjectionID projection,
                                               uint32_t hint, double latitude, double longitude);
// The display coordinate of a typed coordinate.
TRLocationCoordinate TRCoordinateForProjection(TRCoordinateType type, TRMapProjectionID projection,
                                               uint32_t hint, double latitude, double longitude);
// The typed coordinate shown at a map point; type 100 for an infinite
// point or projection 0.
TRCoordinate2D TRCoordinate2DForMapPointInProjection(TRMapProjectionID projection, uint32_t hint,
                                                     double x, double y);
// The typed coordinate of a display coordinate.
TRCoordinate2D TRCoordinate2DMakeForProjection(TRMapProjectionID projection, uint32_t hint,
                                               double latitude, double longitude);
// The coordinate shown at a map point, in the wanted type; the invalid
// coordinate when none is shown there.
TRLocationCoordinate TRCoordinateOfTypeForMapPointInProjection(TRMapProjectionID projection,
                                                               uint32_t hint,
                                                               TRCoordinateType wantedType,
                                                               double x, double y);

// ---- Midpoints and centres ----

// The midpoint of the two map points; the usable one when only one is.
TRCoordinate2D TRCoordinate2DMidpointInProjection(const TRCoordinate2D& c1,
                                                  const TRCoordinate2D& c2,
                                                  TRMapProjectionID projection);
TRLocationCoordinate TRCoordinateMidpointInProjection(TRCoordinateType type,
                                                      TRMapProjectionID projection, double lat1,
                                                      double lng1, double lat2, double lng2);
TRCoordinate2D TRCoordinate2DCenterOfRegionInProjection(TRCoordinateType type,
                                                        TRMapProjectionID projection,
                                                        const TRCoordinateRegion& region);
TRLocationCoordinate TRCoordinateRegionGetCenterInProjection(TRCoordinateType type,
                                                             TRMapProjectionID projection,
                                                             const TRCoordinateRegion& region);

// ---- Regions and map rects ----

// The null rect unless the region is well-formed, its type is not 100 and
// the projection is not 0; a region crossing the antimeridian gives a rect
// crossing the seam.
TRMapRect TRMapRectForCoordinateRegionInProjection(TRCoordinateType type,
                                                   TRMapProjectionID projection, uint32_t hint,
                                                   const TRCoordinateRegion& region);
// The region of the two corners' display coordinates.
TRCoordinateRegion TRCoordinateRegionForProjection(TRCoordinateType type,
                                                   TRMapProjectionID projection, uint32_t hint,
                                                   const TRCoordinateRegion& region);
// Joins two typed corners; the north-east corner is converted to the
// south-west corner's type when they differ.
TRCoordinateRegionWithType TRCoordinateRegionWithTypeFromCorners(const TRCoordinate2D& northeast,
                                                                 const TRCoordinate2D& southwest,
                                                                 bool inOrder);
// The region shown by a map rect; a rect at least a world wide spans all
// longitudes.
TRCoordinateRegionWithType
TRCoordinateRegionWithTypeForMapRectInProjection(TRMapProjectionID projection, uint32_t hint,
                                                 const TRMapRect& rect);
// The typed region of display coordinates.
TRCoordinateRegionWithType TRCoordinateRegionWithTypeMakeForProjection(TRMapProjectionID projection,
                                                                       uint32_t hint, double south,
                                                                       double west, double north,
                                                                       double east);
TRMapRect TRMapRectConvertBetweenProjections(TRMapProjectionID from, TRMapProjectionID to,
                                             uint32_t hint, const TRMapRect& rect);

// ---- Compatibility ----

// Whether tiles of both projections show the places of the region at the
// same map points.
bool TRProjectionsAreCompatibleInRegion(TRMapProjectionID p1,
                                        const TRCoordinateRegionWithType& region,
                                        TRMapProjectionID p2);
