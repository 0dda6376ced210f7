#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Longitudes, midpoints and coordinate regions: the makers, the
// conversions to and from centre-and-span regions and map rects, unions
// that take the shorter way round the antimeridian, growth, containment
// and intersection. Regions are (south, west, north, east); a well-formed
// region with west > east crosses the antimeridian. Every operation tests
// the four values for finiteness first.

// The platform map's centre-and-span region.
struct TRMKCoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    bool operator==(const TRMKCoordinateSpan&) const = default;
};

struct TRMKCoordinateRegion {
    TRLocationCoordinate center;
    TRMKCoordinateSpan span;
    bool operator==(const TRMKCoordinateRegion&) const = default;
};

// ---- Longitudes and midpoints ----

// Wraps a finite longitude into [-180, 180), or [-180, 180] when inclusive.
void TRCoordinateNormalizeLongitude(TRLocationCoordinate& coordinate, bool inclusive);
// The coordinate with its longitude shifted by whole turns into
// [reference - 180, reference + 180]; unchanged when a longitude is not finite.
TRLocationCoordinate TRCoordinateOffsetToNearCoordinate(TRLocationCoordinate reference,
                                                        TRLocationCoordinate coordinate);
// The midpoint taking the shorter way round; the other coordinate when one
// is invalid.
TRLocationCoordinate TRCoordinateNearestCenterOf(TRLocationCoordinate c1, TRLocationCoordinate c2);
// The midpoint of a west and an east edge: across the antimeridian when
// west lies east of east.
TRLocationCoordinate TRCoordinateCenterOfWestAndEast(TRLocationCoordinate west,
                                                     TRLocationCoordinate east);

// ---- Makers and conversions ----

// The smallest region holding both; across the antimeridian when the
// longitudes lie more than 180 degrees apart.
TRCoordinateRegion TRCoordinateRegionMakeWithCoordinates(TRLocationCoordinate c1,
                                                         TRLocationCoordinate c2);
// Corners centre -/+ span / 2, longitudes wrapped, latitudes clamped.
TRCoordinateRegion TRCoordinateRegionMakeWithCenterAndSpan(TRLocationCoordinate centre,
                                                           double latitudeSpan,
                                                           double longitudeSpan);
TRCoordinateRegion TRCoordinateRegionMakeWithCenterAndRadius(double latitude, double longitude,
                                                             double metres);
// Degrees per metre on a sphere of radius 6371000 m.
double TRLongitudeDegreesPerMeterAtLatitude(double latitude);
double TRLatitudeDegreesPerMeter();

TRMKCoordinateRegion TRMKCoordinateRegionFromRegion(const TRCoordinateRegion& region);
TRCoordinateRegion TRCoordinateRegionFromMKRegion(const TRMKCoordinateRegion& region);
// North and west from the top-left corner, south and east from the
// bottom-right; the whole earth for the world rect.
TRCoordinateRegion TRCoordinateRegionFromMapRect(const TRMapRect& rect);
TRMKCoordinateRegion TRMKCoordinateRegionFromMapRect(const TRMapRect& rect);

// The invalid coordinate unless the region is well-formed.
TRLocationCoordinate TRCoordinateRegionGetGeographicCenter(const TRCoordinateRegion& region);
TRLocationCoordinate TRCoordinateRegionGetCenter(const TRCoordinateRegion& region);
// Latitude and longitude extent; (0, 0) when a value is not finite.
TRMKCoordinateSpan TRCoordinateRegionGetSpan(const TRCoordinateRegion& region);
// The closed ring north-west, south-west, south middle, south-east,
// north-east, north middle, north-west into `ring` (7 coordinates).
bool TRCoordinateRegionGetRectangleRing(const TRCoordinateRegion& region,
                                        TRLocationCoordinate* ring);

// ---- Unions and growth ----

TRCoordinateRegion TRCoordinateRegionNearestUnion(const TRCoordinateRegion& r1,
                                                  const TRCoordinateRegion& r2);
TRCoordinateRegion TRCoordinateRegionNearestUnionCoordinate(const TRCoordinateRegion& region,
                                                            TRLocationCoordinate coordinate);
// Grows each edge by a margin in degrees, within the poles; a region that
// crosses the antimeridian grows across it.
TRCoordinateRegion TRCoordinateRegionExpand(const TRCoordinateRegion& region, double latitudeMargin,
                                            double longitudeMargin);
// The bounding region of `count` latitude-longitude pairs. With `chain`
// each longitude is taken next to the one before, so a path across the
// antimeridian yields west > east; a path winding round the earth reports
// the whole turns it spills past each side (at most 255).
TRCoordinateRegion TRCoordinateRegionOfCoordinates(const double* coordinates, uint64_t count,
                                                   bool chain, uint8_t* westTurns,
                                                   uint8_t* eastTurns);

// ---- Tests ----

bool TRCoordinateRegionContainsCoordinate(const TRCoordinateRegion& region,
                                          TRLocationCoordinate coordinate);
// The coordinate is first converted to the region's type.
bool TRCoordinateRegionWithTypeContainsCoordinate(const TRCoordinateRegionWithType& region,
                                                  TRCoordinateType type,
                                                  TRLocationCoordinate coordinate);
bool TRCoordinateRegionContainsRegion(const TRCoordinateRegion& r1, const TRCoordinateRegion& r2);
bool TRCoordinateRegionIntersectsRegion(const TRCoordinateRegion& r1, const TRCoordinateRegion& r2);
