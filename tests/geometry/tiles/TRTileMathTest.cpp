/*
 * Checks the conversions between map points, tiles, quad keys, Mercator metres and zoom scales.
 * Map points run from 0 to W across the world with y growing downwards, and a tile at zoom z is W
 * / 2^z of them wide, so at zoom 28 it is a single point. Tests that depend on the screen's
 * density put a ScreenScale in place before their first call. The last test feeds these functions
 * the limits of int64_t and double.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/tiles/TRTileMath.h"
#include "platform/Device.h"
#include "support/GeometryTestSupport.h"

namespace {

constexpr double W = TRMapWorldLength;

using tervio::test::ScreenScale;

} // namespace

TEST(TRTileMath, TileIndexesAndRects) {
    int64_t column = 0, row = 0;
    TRTileIndexForMapPoint(0, &column, &row, W - 1, W - 1);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
    // Tiles are W / 4 wide here: x on the border already belongs to column 1, while y one point
    // short of 3 * W / 4 is still in row 2.
    TRTileIndexForMapPoint(2, &column, &row, W / 4, 3 * W / 4 - 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 2);
    // Indexes round down, not towards zero, so -0.5 lies in column -1. A caller that wants only
    // the column may pass null for the row.
    TRTileIndexForMapPoint(28, &column, nullptr, -0.5, 0);
    EXPECT_EQ(column, -1);

    EXPECT_EQ(TRMapRectForTile(0, 0, 0), TRMapRectWorld);
    EXPECT_EQ(TRMapRectForTile(3, 2, 5), TRMapRectMake(2 * W / 8, 5 * W / 8, W / 8, W / 8));
    // Column in the low 32 bits, row in the high 32 bits, both signed.
    uint64_t packed = (uint64_t{5} << 32) | uint32_t(-1);
    EXPECT_EQ(TRMapRectForTileIndex(packed, 3), TRMapRectForTile(3, -1, 5));

    int64_t fc = 0, fr = 0, lc = 0, lr = 0;
    TRTileRangeForMapRect(3, &fc, &fr, &lc, &lr, TRMapRectNull);
    EXPECT_EQ((std::vector<int64_t>{fc, fr, lc, lr}), (std::vector<int64_t>{-1, -1, -1, -1}));
    // An edge exactly on a tile border takes in the next tile.
    TRTileRangeForMapRect(3, &fc, &fr, &lc, &lr, TRMapRectMake(W / 8, 0, W / 8, W / 16));
    EXPECT_EQ((std::vector<int64_t>{fc, fr, lc, lr}), (std::vector<int64_t>{1, 0, 2, 0}));

    // The rect spans 0.5 to 1.5 and so touches the one-point tiles 0 and 1; aligned, it covers 0
    // to 2.
    EXPECT_EQ(TRMapRectAlignedToTiles(28, TRMapRectMake(0.5, 0.5, 1, 1)),
              TRMapRectMake(0, 0, 2, 2));
    EXPECT_EQ(TRMapRectAlignedToTiles(1, TRMapRectMake(10, W / 2 + 10, 20, 20)),
              TRMapRectMake(0, W / 2, W / 2, W / 2));
}

// A digit is the column's bit plus twice the row's bit, highest level first. At zoom 3, column 3
// (011) and row 5 (101) give 0+2, 1+0, 1+2, or 213. Only the lowest z bits count, so column -1
// reads as 111 and -8 as 000.
TEST(TRTileMath, QuadKeys) {
    struct Case {
        int64_t z, column, row;
        const char* key;
    } cases[] = {
        {0, 0, 0, ""},     {3, 3, 5, "213"},
        {3, -1, 0, "111"}, {3, 7, 0, "111"},
        {3, -8, 7, "222"}, {1, 1, 1, "3"},
        {2, 1, 2, "21"},   {24, 0xFFFFFF, 0, "111111111111111111111111"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TRTileQuadKey(k.z, k.column, k.row), k.key)
            << k.z << "/" << k.column << "/" << k.row;
    // One digit per level, down to the deepest level.
    EXPECT_EQ(TRTileQuadKey(28, 0, 0).size(), 28u);
    EXPECT_EQ(TRTileQuadKey(-1, 0, 0), "");
}

// Columns wrap and bottom-up rows are flipped, so at zoom 2 column -1 and row 0 both become 3.
// Geographic tiles fill only the middle half of the rows: at zoom 3 rows 2 to 5 become 0 to 3, or
// 3 to 0 when bottom-up. A tile that does not exist sets all three numbers to -1; an unknown
// projection leaves them as they are.
TEST(TRTileMath, TilePathNormalize) {
    struct Case {
        const char* name;
        int64_t column, row, z;
        TRMapProjectionID projection;
        bool bottomUp;
        bool exists;
        int64_t outColumn, outRow, outZ;
    } cases[] = {
        {"Mercator bottom-up", -1, 0, 2, TRMapProjectionIDWebMercator, true, true, 3, 3, 2},
        {"Mercator top-down", 9, 1, 3, TRMapProjectionIDWebMercatorChina, false, true, 1, 1, 3},
        {"negative zoom", 0, 0, -1, TRMapProjectionIDWebMercator, false, false, -1, -1, -1},
        {"geographic row 2", 0, 2, 3, TRMapProjectionIDEPSG4326, false, true, 0, 0, 3},
        {"geographic row 5", -1, 5, 3, TRMapProjectionIDEPSG4326, false, true, 7, 3, 3},
        {"geographic row 2 bottom-up", 0, 2, 3, TRMapProjectionIDEPSG4326, true, true, 0, 3, 3},
        {"geographic row 5 bottom-up", 0, 5, 3, TRMapProjectionIDEPSG4326, true, true, 0, 0, 3},
        {"geographic row 1", 0, 1, 3, TRMapProjectionIDEPSG4326, false, false, -1, -1, -1},
        {"geographic row 6", 0, 6, 3, TRMapProjectionIDEPSG4326, false, false, -1, -1, -1},
        {"geographic zoom 2", 0, 1, 2, TRMapProjectionIDEPSG4326, false, false, -1, -1, -1},
        {"unknown projection", -5, 9, 1, 12345, true, true, -5, 9, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int64_t column = k.column, row = k.row, z = k.z;
        EXPECT_EQ(TRTilePathNormalizeForProjection(&column, &row, &z, k.projection, k.bottomUp),
                  k.exists);
        EXPECT_EQ(column, k.outColumn);
        EXPECT_EQ(row, k.outRow);
        EXPECT_EQ(z, k.outZ);
    }
    // An undefined projection or a null pointer is refused without writing anything, unlike a tile
    // that does not exist, so the numbers keep their 4.
    int64_t column = 4, row = 4, z = 4;
    EXPECT_FALSE(
        TRTilePathNormalizeForProjection(&column, &row, &z, TRMapProjectionIDUndefined, false));
    EXPECT_FALSE(TRTilePathNormalizeForProjection(&column, nullptr, &z,
                                                  TRMapProjectionIDWebMercator, false));
    EXPECT_EQ(column, 4);
    EXPECT_EQ(z, 4);
}

TEST(TRTileMath, MercatorMeters) {
    EXPECT_EQ(TRMercatorWorldWidthInMeters(), 40075016.68);
    EXPECT_EQ(TRMercatorMetersForTileOrigin(0, 0, 0), (TRMapPoint{-20037508.34, 20037508.34}));
    // A column outside the world wraps back in, so x is the world's left edge and not a value
    // beyond it.
    EXPECT_EQ(TRMercatorMetersForTileOrigin(1, -2, 0).x, -20037508.34);
    TRMapPoint m = TRMercatorMetersForTileOrigin(1, 1, 1);
    EXPECT_NEAR(m.x, 0, 1e-6);
    EXPECT_NEAR(m.y, 0, 1e-6);

    EXPECT_EQ(TRMapPointFromMercatorMeters(0, 0), (TRMapPoint{134217728, 134217728}));
    TRMapPoint corner = TRMercatorMetersFromMapPoint(0, 0);
    EXPECT_NEAR(corner.x, -20037508.34, 1e-6);
    EXPECT_NEAR(corner.y, 20037508.34, 1e-6);
    // Map points wrap before conversion; metres and map points round-trip.
    TRMapPoint wrapped = TRMercatorMetersFromMapPoint(W + W / 4, W / 2);
    // W + W / 4 wraps to W / 4, a quarter of the way across, which is half the negative limit.
    EXPECT_NEAR(wrapped.x, -20037508.34 / 2, 1e-3);
    EXPECT_NEAR(wrapped.y, 0, 1e-3);
    TRMapPoint back = TRMapPointFromMercatorMeters(wrapped.x, wrapped.y);
    EXPECT_NEAR(back.x, W / 4, 1e-3);
    EXPECT_NEAR(back.y, W / 2, 1e-3);
}

TEST(TRTileMath, ZoomOnAScaleOneScreen) {
    ScreenScale screen(1.0);
    EXPECT_FALSE(TRScreenIsHighDensity());
    // Scale 1 is zoom 20 and each halving goes one level down, so level 18 has scale 0.25.
    EXPECT_EQ(TRZoomLevelForZoomScale(1), 20);
    EXPECT_EQ(TRZoomScaleForZoomLevel(18), 0.25);
    EXPECT_EQ(TRZoomLevelForZoomScaleOnScreen(1), 20);
    EXPECT_EQ(TRZoomLevelAdjustedForScreen(18), 18);
    EXPECT_EQ(TRMapPointsPerScreenPointAtZoomScale(0.5), 2);
    EXPECT_EQ(TRLineWidthFactorAtZoomScale(0), 0);
}

TEST(TRTileMath, ZoomOnAScaleTwoScreen) {
    ScreenScale screen(2.0);
    EXPECT_TRUE(TRScreenIsHighDensity());
    // A scale two screen doubles the zoom scale, which is one level deeper: 21 for scale 1. The
    // adjusted level moves the other way, from 18 to 17.
    EXPECT_EQ(TRZoomLevelForZoomScaleOnScreen(1), 21);
    EXPECT_EQ(TRZoomScaleOnScreen(0.25), 0.5);
    EXPECT_EQ(TRZoomLevelAdjustedForScreen(18), 17);
    EXPECT_EQ(TRMapPointsPerScreenPointAtZoomScale(0.5), 4);
    EXPECT_EQ(TRLineWidthFactorAtZoomScale(2), 1);
    // Scale 0 answers 0 instead of an infinite number of map points.
    EXPECT_EQ(TRMapPointsPerScreenPointAtZoomScale(0), 0);
}

TEST(TRTileMath, ScreenScaleOneAndAHalfIsNotDoubled) {
    ScreenScale screen(1.5);
    EXPECT_FALSE(TRScreenIsHighDensity());
    EXPECT_EQ(TRZoomLevelForZoomScaleOnScreen(1), 20);
}

// The density is remembered after the first question, so lowering the device's scale from 3 to 1
// afterwards changes nothing.
TEST(TRTileMath, DensityIsAskedOnce) {
    ScreenScale screen(3.0);
    EXPECT_TRUE(TRScreenIsHighDensity());
    platform::DeviceDescription d = platform::currentDevice();
    d.screenScale = 1.0;
    platform::setCurrentDevice(d);
    EXPECT_TRUE(TRScreenIsHighDensity());
}

TEST(TRTileMath, ZoomLevelsFromScales) {
    struct Case {
        double scale;
        int64_t level;
    } cases[] = {
        {1, 20},
        {0.25, 18},
        {std::exp2(-2.5), 18}, // 17.5 rounds away from zero
        {std::exp2(-2.49), 18},
        {std::exp2(-2.51), 17},
        {std::exp2(-20.5), -1}, // -0.5 rounds away from zero too
        {0, 0},
        {-1, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TRZoomLevelForZoomScale(k.scale), k.level) << k.scale;
}

// Imported paths and tile requests from the network reach these with any
// numbers: far zoom levels, rows and coordinates answer the documented values
// instead of overflowing the integer arithmetic.
TEST(TRTileMath, ExtremeNumbers) {
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    // NaN answers -1 and values too large for int64_t stop at its limits. At the highest zoom
    // tiles have width 0, so 1 and -1 land on the two limits, while the origin has no defined
    // quotient and answers -1 like NaN.
    struct IndexCase {
        const char* name;
        int64_t z;
        double x, y;
        int64_t column, row;
    } indexes[] = {
        {"NaN point", 28, NAN, 5, -1, 5},
        {"infinite point", 28, INFINITY, -INFINITY, max, min},
        {"far point", 28, 1e300, -1e300, max, min},
        {"just past the integers", 28, 0x1p63, -0x1p63, max, min},
        {"lowest zoom: one infinite tile", min, 12345, -12345, 0, 0},
        {"highest zoom: tiles of no size", max, 1, -1, max, min},
        {"highest zoom at the origin", max, 0, 0, -1, -1},
    };
    for (const IndexCase& k : indexes) {
        SCOPED_TRACE(k.name);
        int64_t column = 0, row = 0;
        TRTileIndexForMapPoint(k.z, &column, &row, k.x, k.y);
        EXPECT_EQ(column, k.column);
        EXPECT_EQ(row, k.row);
    }

    int64_t fc = 0, fr = 0, lc = 0, lr = 0;
    TRTileRangeForMapRect(3, &fc, &fr, &lc, &lr, TRMapRectMake(-1e300, NAN, 2e300, 10));
    EXPECT_EQ((std::vector<int64_t>{fc, fr, lc, lr}), (std::vector<int64_t>{min, -1, max, -1}));
    TRTileRangeForMapRect(min, &fc, &fr, &lc, &lr, TRMapRectMake(0, 0, W, W));
    EXPECT_EQ((std::vector<int64_t>{fc, fr, lc, lr}), (std::vector<int64_t>{0, 0, 0, 0}));

    EXPECT_EQ(TRMapRectForTile(min, 0, 0).size.width, INFINITY);
    EXPECT_EQ(TRMapRectForTile(max, 1, 1).size.width, 0);
    EXPECT_EQ(TRZoomScaleForZoomLevel(min), 0);
    EXPECT_EQ(TRZoomScaleForZoomLevel(max), INFINITY);
    // The result is the smallest positive double. Computing it as 1 / 2^1074 would give 0, because
    // the divisor overflows to infinity.
    EXPECT_EQ(TRZoomScaleForZoomLevel(-1074 + 20), std::ldexp(1.0, -1074));
    EXPECT_TRUE(std::isfinite(TRMercatorMetersForTileOrigin(max, 0, 0).x));
    {
        ScreenScale screen(2.0);
        EXPECT_EQ(TRZoomLevelAdjustedForScreen(min), min);
        EXPECT_EQ(TRZoomLevelAdjustedForScreen(max), max - 1);
    }

    // At zoom 2 a bottom-up row becomes 3 - row. For min + 4 that is exactly max; for min + 3 it
    // would be one more than int64_t holds, so the tile is reported as not existing. Top-down rows
    // need no arithmetic and pass even at min.
    struct PathCase {
        const char* name;
        int64_t row;
        bool bottomUp;
        bool exists;
        int64_t outRow;
    } paths[] = {
        {"lowest row top-down", min, false, true, min},
        {"lowest row bottom-up", min, true, false, -1},
        {"lowest flippable row", min + 4, true, true, max},
        {"first row that cannot flip", min + 3, true, false, -1},
        {"highest row bottom-up", max, true, true, 3 - max},
    };
    for (const PathCase& k : paths) {
        SCOPED_TRACE(k.name);
        int64_t column = -1, row = k.row, z = 2;
        EXPECT_EQ(TRTilePathNormalizeForProjection(&column, &row, &z, TRMapProjectionIDWebMercator,
                                                   k.bottomUp),
                  k.exists);
        EXPECT_EQ(row, k.outRow);
        EXPECT_EQ(column, k.exists ? 3 : -1);
        // The column starts at -1 and looks the same after a refusal, so the zoom going from 2 to
        // -1 is what shows that the outputs were reset.
        EXPECT_EQ(z, k.exists ? 2 : -1);
    }
}
