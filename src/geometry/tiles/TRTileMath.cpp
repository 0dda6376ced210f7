/*
 * Converts between map points, tile indices, quad keys, Mercator metres and zoom scales. A tile at
 * level z is 2^(28 - z) map points wide, so index functions divide by that side and round down,
 * and rect functions multiply by it. Columns wrap round the world for quad keys, normalised paths
 * and metre origins; rows do not wrap. Zoom scale 1 belongs to level 20, and the screen-dependent
 * functions also use a density flag that is read from the device once and then kept until it is
 * reset.
 */
#include "geometry/tiles/TRTileMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "geometry/mappoints/TRMapRect.h"
#include "platform/Device.h"

namespace {

constexpr double mercatorWorldWidth = 40075016.68;
constexpr double mercatorHalfWidth = 20037508.34;
constexpr double metersPerMapPoint = 0.14929107084870338;
constexpr double mapPointsPerMeter = 6.698324248832228; // 2^28 / 40075016.68
constexpr double worldCentre = 134217728;               // 2^27
constexpr int64_t maxZoomLevel = 28;
// 2^z must fit a signed 64-bit integer for the column arithmetic.
constexpr int64_t maxIntegerZoom = 62;

// Exponents past this give 0 or infinity as powers of two.
constexpr int64_t beyondDoubles = 2100;

// 2^n for any zoom level: far beyond the range of a double the answer is 0
// or infinity, without the exponent arithmetic overflowing.
double powerOfTwo(int64_t n) {
    return std::ldexp(1.0, static_cast<int>(std::clamp(n, -beyondDoubles, beyondDoubles)));
}

double tileSide(int64_t z) {
    // Limiting z from below keeps the subtraction inside 64 bits. Level 28 gives a side of 1 map
    // point, level 20 gives 256.
    return powerOfTwo(maxZoomLevel - std::max(z, -beyondDoubles));
}

// A tile index of a quotient: saturated where it leaves the 64-bit integers,
// -1 where there is no number (a NaN coordinate, an infinite tile).
int64_t tileIndex(double quotient) {
    double index = std::floor(quotient);
    if (std::isnan(index))
        return -1;
    // Casting a double outside the integer range is undefined, so both ends are caught before the
    // cast.
    if (index >= 0x1p63)
        return std::numeric_limits<int64_t>::max();
    if (index < -0x1p63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(index);
}

// Column modulo 2^z in [0, 2^z), negative columns included.
int64_t wrapColumn(int64_t z, int64_t column) {
    // Levels without a usable 2^z leave the column as it is.
    if (z < 0 || z > maxIntegerZoom)
        return column;
    int64_t n = int64_t{1} << z;
    int64_t c = column % n;
    // The remainder takes the sign of the column: at level 3, column -1 gives -1 and becomes 7.
    return c < 0 ? c + n : c;
}

void refuse(int64_t* column, int64_t* row, int64_t* z) {
    *column = -1;
    *row = -1;
    *z = -1;
}

// -1 unknown, else 0 or 1.
std::atomic<int> highDensityState{-1};

} // namespace

// ---- Tiles ----

void TRTileIndexForMapPoint(int64_t z, int64_t* column, int64_t* row, double x, double y) {
    // Nothing is wrapped or clamped, so a point left of the world gives a negative column.
    double side = tileSide(z);
    if (column)
        *column = tileIndex(x / side);
    if (row)
        *row = tileIndex(y / side);
}

TRMapRect TRMapRectForTile(int64_t z, int64_t column, int64_t row) {
    double side = tileSide(z);
    return TRMapRectMake(static_cast<double>(column) * side, static_cast<double>(row) * side, side,
                         side);
}

// The low half holds the column and the high half the row. Each is read as a signed 32-bit number,
// so 0xFFFFFFFF means -1.
TRMapRect TRMapRectForTileIndex(uint64_t packedIndex, int64_t z) {
    auto column = static_cast<int32_t>(static_cast<uint32_t>(packedIndex & 0xFFFFFFFFu));
    auto row = static_cast<int32_t>(static_cast<uint32_t>(packedIndex >> 32));
    return TRMapRectForTile(z, column, row);
}

// The last indices are inclusive and name the tile holding the far edge. At level 20, a rect from
// x 0 to 256 spans columns 0 to 1. A null rect gives -1 for all four.
void TRTileRangeForMapRect(int64_t z, int64_t* firstColumn, int64_t* firstRow, int64_t* lastColumn,
                           int64_t* lastRow, const TRMapRect& rect) {
    int64_t fc = -1, fr = -1, lc = -1, lr = -1;
    if (!TRMapRectIsNull(rect)) {
        double side = tileSide(z);
        fc = tileIndex(rect.origin.x / side);
        fr = tileIndex(rect.origin.y / side);
        lc = tileIndex(TRMapRectGetMaxX(rect) / side);
        lr = tileIndex(TRMapRectGetMaxY(rect) / side);
    }
    if (firstColumn)
        *firstColumn = fc;
    if (firstRow)
        *firstRow = fr;
    if (lastColumn)
        *lastColumn = lc;
    if (lastRow)
        *lastRow = lr;
}

// Follows the same edge rule as the tile range, but stays in doubles, so far-off rects are not
// saturated to integer limits.
TRMapRect TRMapRectAlignedToTiles(int64_t z, const TRMapRect& rect) {
    double side = tileSide(z);
    double x0 = std::floor(rect.origin.x / side), y0 = std::floor(rect.origin.y / side);
    double x1 = std::floor(TRMapRectGetMaxX(rect) / side);
    double y1 = std::floor(TRMapRectGetMaxY(rect) / side);
    return TRMapRectMake(x0 * side, y0 * side, (x1 - x0 + 1) * side, (y1 - y0 + 1) * side);
}

// One base-4 digit per level, highest bit first, with the column bit counting 1 and the row bit 2.
// Level 3, column 3 (011), row 5 (101) gives "213". The row is not wrapped; only its low z bits
// count.
std::string TRTileQuadKey(int64_t z, int64_t column, int64_t row) {
    if (z <= 0 || z > maxZoomLevel)
        return std::string();
    int64_t c = wrapColumn(z, column);
    auto r = static_cast<uint64_t>(row);
    std::string key;
    key.reserve(static_cast<size_t>(z));
    for (int64_t k = 1; k <= z; ++k) {
        int64_t bit = z - k;
        int digit = static_cast<int>((c >> bit) & 1) + 2 * static_cast<int>((r >> bit) & 1);
        key.push_back(static_cast<char>('0' + digit));
    }
    return key;
}

bool TRTilePathNormalizeForProjection(int64_t* column, int64_t* row, int64_t* z,
                                      TRMapProjectionID projection, bool bottomUp) {
    // This exit leaves the arguments untouched, whereas the later refusals set all three to -1.
    if (!column || !row || !z || projection == TRMapProjectionIDUndefined)
        return false;
    int64_t level = *z;
    switch (projection) {
    case TRMapProjectionIDWebMercator:
    case TRMapProjectionIDWebMercatorChina:
    case TRMapProjectionIDWebMercatorGrandChina:
        if (level < 0 || level > maxIntegerZoom) {
            refuse(column, row, z);
            return false;
        }
        if (bottomUp) {
            // A row so far outside the world that its flip leaves the
            // integers names no tile.
            int64_t lastRow = (int64_t{1} << level) - 1;
            // The test is rearranged so that it cannot overflow itself: lastRow is never negative.
            if (*row < lastRow - std::numeric_limits<int64_t>::max()) {
                refuse(column, row, z);
                return false;
            }
            *row = lastRow - *row;
        }
        *column = wrapColumn(level, *column);
        return true;
    case TRMapProjectionIDEPSG4326: {
        // The shifts by level - 2 and level - 1 need a level that is high enough.
        if (level < 3 || level > maxIntegerZoom) {
            refuse(column, row, z);
            return false;
        }
        // The geographic world fills the middle half of the rows.
        int64_t quarter = int64_t{1} << (level - 2);
        int64_t r = *row;
        // At level 3 the quarter is 2, so rows 2 to 5 pass and become 0 to 3, or 3 to 0 when
        // bottomUp is set.
        if (r < quarter || r > (int64_t{1} << level) - 1 - quarter) {
            refuse(column, row, z);
            return false;
        }
        *column = wrapColumn(level, *column);
        *row = bottomUp ? ((int64_t{1} << (level - 1)) - 1) - (r - quarter) : r - quarter;
        return true;
    }
    // Other projections keep their path unchanged and count as accepted.
    default:
        return true;
    }
}

// ---- Spherical Mercator metres ----

double TRMercatorWorldWidthInMeters() {
    return mercatorWorldWidth;
}

// The origin is the top left corner: level 1, column 1, row 0 gives x 0 and y 20037508.34.
TRMapPoint TRMercatorMetersForTileOrigin(int64_t z, int64_t column, int64_t row) {
    double t = mercatorWorldWidth / powerOfTwo(z);
    return TRMapPoint{static_cast<double>(wrapColumn(z, column)) * t - mercatorHalfWidth,
                      mercatorHalfWidth - static_cast<double>(row) * t};
}

// Map point y grows downwards and metre y upwards, hence the reversed subtraction.
TRMapPoint TRMercatorMetersFromMapPoint(double x, double y) {
    TRMapPoint p{x, y};
    TRMapPointNormalize(p);
    return TRMapPoint{p.x * metersPerMapPoint - mercatorHalfWidth,
                      mercatorHalfWidth - p.y * metersPerMapPoint};
}

// Unlike the opposite conversion this does not normalise, so metres beyond the world's edge give
// points outside it.
TRMapPoint TRMapPointFromMercatorMeters(double mx, double my) {
    return TRMapPoint{mx * mapPointsPerMeter + worldCentre, worldCentre - my * mapPointsPerMeter};
}

// ---- Zoom ----

bool TRScreenIsHighDensity() {
    int state = highDensityState.load(std::memory_order_acquire);
    if (state < 0) {
        // Racing first calls ask the same screen and store the same answer.
        state = platform::currentDevice().screenScale > 1.5 ? 1 : 0;
        highDensityState.store(state, std::memory_order_release);
    }
    return state == 1;
}

// Makes the next density query ask the device again.
void tr_detail::resetScreenDensity() {
    highDensityState.store(-1, std::memory_order_release);
}

// Each level doubles the scale: level 18 gives 0.25.
double TRZoomScaleForZoomLevel(int64_t z) {
    return std::exp2(static_cast<double>(z) - 20);
}

// Rounds to the nearest level, so 0.3 gives 18. Zero, negative, infinite and NaN scales have no
// finite logarithm and give level 0.
int64_t TRZoomLevelForZoomScale(double scale) {
    double level = std::log2(scale) + 20;
    if (!std::isfinite(level))
        return 0;
    return static_cast<int64_t>(std::llround(level));
}

double TRZoomScaleOnScreen(double scale) {
    return TRScreenIsHighDensity() ? 2 * scale : scale;
}

// Doubling the scale adds one level, so 0.25 gives 19 on a high-density screen and 18 otherwise.
int64_t TRZoomLevelForZoomScaleOnScreen(double scale) {
    return TRZoomLevelForZoomScale(TRZoomScaleOnScreen(scale));
}

int64_t TRZoomLevelAdjustedForScreen(int64_t z) {
    // The lowest level has no level below it.
    return TRScreenIsHighDensity() && z > std::numeric_limits<int64_t>::min() ? z - 1 : z;
}

// Scale 0.25 gives 4 map points, or 8 on a high-density screen. Zero is answered with 0 to avoid
// an infinite width.
double TRMapPointsPerScreenPointAtZoomScale(double scale) {
    if (scale == 0)
        return 0;
    return (TRScreenIsHighDensity() ? 2.0 : 1.0) / scale;
}

double TRLineWidthFactorAtZoomScale(double scale) {
    return TRMapPointsPerScreenPointAtZoomScale(scale);
}

double TRRoadWidthAtZoomScale(double scale) {
    return TRRoadWidthInScreenPoints * TRMapPointsPerScreenPointAtZoomScale(scale);
}
