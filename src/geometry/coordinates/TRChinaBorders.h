#pragma once

#include <cstddef>

// The constant tables behind the China tests, WGS-84 degrees. The band
// tables apply to a coordinate's numbers whatever its type; the polygons
// get GCJ-02 copies for GCJ-02 coordinates (see TRChinaOffset.cpp).

// Lowest and highest latitude of an area within one strip of longitude.
struct TRChinaBand {
    double lowest;
    double highest;
};

struct TRChinaVertex {
    double longitude;
    double latitude;
};

// One row per whole degree of longitude from 73 to 134: row k covers
// [73 + k, 74 + k). The quick test widens each row by 3 degrees.
inline constexpr size_t TRChinaQuickTestBandCount = 62;
inline constexpr double TRChinaQuickTestWest = 73;
inline constexpr double TRChinaQuickTestEast = 135;
extern const TRChinaBand TRChinaQuickTestBands[TRChinaQuickTestBandCount];

// The mainland border (Taiwan outside; Hong Kong and Macau inside, cut out
// by their own tests).
inline constexpr size_t TRChinaMainlandBorderCount = 195;
extern const TRChinaVertex TRChinaMainlandBorder[TRChinaMainlandBorderCount];

// Hong Kong: strips of 0.025 degree from 113.8 to 114.45.
inline constexpr double TRChinaHongKongWest = 113.8;
inline constexpr double TRChinaHongKongEast = 114.45;
inline constexpr double TRChinaHongKongStrip = 0.025;
inline constexpr size_t TRChinaHongKongBandCount = 26;
extern const TRChinaBand TRChinaHongKongBands[TRChinaHongKongBandCount];

// Northern limits of the strips from 114.025 to 114.25, below which the
// border polygon decides.
inline constexpr double TRChinaHongKongBorderWest = 114.025;
inline constexpr double TRChinaHongKongBorderEast = 114.25;
inline constexpr size_t TRChinaHongKongNorthernLimitCount = 9;
extern const double TRChinaHongKongNorthernLimits[TRChinaHongKongNorthernLimitCount];

// The northern border of Hong Kong with the mainland.
inline constexpr size_t TRChinaHongKongBorderCount = 42;
extern const TRChinaVertex TRChinaHongKongBorder[TRChinaHongKongBorderCount];

// Macau box: west and south edges inclusive, east and north exclusive.
inline constexpr double TRChinaMacauWest = 113.52764;
inline constexpr double TRChinaMacauEast = 113.600925;
inline constexpr double TRChinaMacauSouth = 22.108558;
inline constexpr double TRChinaMacauNorth = 22.217626;
inline constexpr size_t TRChinaMacauBorderCount = 13;
extern const TRChinaVertex TRChinaMacauBorder[TRChinaMacauBorderCount];
