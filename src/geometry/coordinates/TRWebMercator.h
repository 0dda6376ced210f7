#pragma once

#include "geometry/coordinates/TRCoordinateTypes.h"

// Web Mercator (EPSG:3857) of a WGS-84 coordinate onto the 2^28 map-point
// world, and back. These are the bare projection formulas: wrapping,
// normalising and the poles are handled by TRMapPointForCoordinate and
// TRCoordinateForMapPoint.
//
//   x = (longitude + 180) / 360 W
//   y = (1 - ln(tan(phi) + sec(phi)) / pi) / 2 H

TRMapPoint TRWebMercatorMapPointForCoordinate(TRLocationCoordinate coordinate);
TRLocationCoordinate TRWebMercatorCoordinateForMapPoint(TRMapPoint point);
