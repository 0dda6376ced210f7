#pragma once

#include <cstdint>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Tile, quadkey, Mercator-metre and zoom arithmetic on the map-point world.
// At zoom level z (0 to 28) the world is 2^z tiles wide and high, a tile's
// side is 2^(28 - z) map points, tile (0, 0) is the north-west corner and
// rows grow south. Zoom scale 1 (screen points per map point) is zoom level
// 20; a high-density screen (scale factor above 1.5, asked once per
// process) doubles it.

// ---- Tiles ----

// Each index is written only when its place is given. An index beyond the
// 64-bit integers is saturated; a NaN coordinate gives -1.
void TRTileIndexForMapPoint(int64_t z, int64_t* column, int64_t* row, double x, double y);
TRMapRect TRMapRectForTile(int64_t z, int64_t column, int64_t row);
// The column in the low 32 bits and the row in the high 32 bits, both signed.
TRMapRect TRMapRectForTileIndex(uint64_t packedIndex, int64_t z);
// The tiles a rect touches; -1 for all four for the null rect. An edge on
// a tile border includes the next tile.
void TRTileRangeForMapRect(int64_t z, int64_t* firstColumn, int64_t* firstRow, int64_t* lastColumn,
                           int64_t* lastRow, const TRMapRect& rect);
// The rect grown outwards to whole tiles.
TRMapRect TRMapRectAlignedToTiles(int64_t z, const TRMapRect& rect);
// z digits 0 to 3 (column bit + 2 row bit, most significant first); the
// column is wrapped first. Empty for zoom 0 and for a zoom outside 0 to 28.
std::string TRTileQuadKey(int64_t z, int64_t column, int64_t row);
// Rewrites a tile address for the tile server of a projection: the column
// wrapped, the row counted from the bottom when `bottomUp`, geographic tiles
// (14326) renumbered from the top of their middle half. Answers whether the
// tile exists; a refusal writes -1 to all three (nothing is written when a
// place is missing or for projection 0). A bottom-up row so far outside the
// world that its flip leaves the 64-bit integers is refused.
bool TRTilePathNormalizeForProjection(int64_t* column, int64_t* row, int64_t* z,
                                      TRMapProjectionID projection, bool bottomUp);

// ---- Spherical Mercator metres ----

double TRMercatorWorldWidthInMeters();
// The north-west corner of a tile, in metres (x east, y north).
TRMapPoint TRMercatorMetersForTileOrigin(int64_t z, int64_t column, int64_t row);
TRMapPoint TRMercatorMetersFromMapPoint(double x, double y);
TRMapPoint TRMapPointFromMercatorMeters(double mx, double my);

// ---- Zoom ----

double TRZoomScaleForZoomLevel(int64_t z);
// Rounded half away from zero; 0 for a scale with no logarithm (0,
// negative, not finite).
int64_t TRZoomLevelForZoomScale(double scale);
double TRZoomScaleOnScreen(double scale);
int64_t TRZoomLevelForZoomScaleOnScreen(double scale);
int64_t TRZoomLevelAdjustedForScreen(int64_t z);
// Map points per screen point: screen lengths (line widths, snap distances)
// times this give map lengths. 0 for scale 0.
double TRMapPointsPerScreenPointAtZoomScale(double scale);
double TRLineWidthFactorAtZoomScale(double scale);
// The width of a line drawn "as wide as a road" (line width 0): a road of
// TRRoadWidthInScreenPoints screen points at every zoom, in map points.
inline constexpr double TRRoadWidthInScreenPoints = 6.0;
double TRRoadWidthAtZoomScale(double scale);

// Whether the main screen is high-density (scale factor above 1.5). Asked
// once per process; the answer is kept.
bool TRScreenIsHighDensity();

namespace tr_detail {
// Forgets the kept answer, so the next use asks the screen again (tests
// that change the device description).
void resetScreenDensity();
} // namespace tr_detail
