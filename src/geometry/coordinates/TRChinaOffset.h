#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Conversion between WGS-84 and the GCJ-02 offset datum that maps of
// mainland China use, and the tests that decide where it applies: a quick
// band test round China, the mainland border with Hong Kong and Macau cut
// out, and the typed-coordinate makers that refuse GCJ-02 elsewhere.
// Every function is safe to call from any thread.

// The GCJ-02 coordinate; unchanged when invalid or outside the quick test.
TRLocationCoordinate TRCoordinateWGS84ToGCJ02(TRLocationCoordinate coordinate);
// The WGS-84 coordinate (one correction step); unchanged when invalid or
// outside the quick test.
TRLocationCoordinate TRCoordinateGCJ02ToWGS84(TRLocationCoordinate coordinate);

// The coordinate in the `to` type; the invalid coordinate when either type
// is 100 or the coordinate is invalid. Pairs other than 0 <-> 1 leave the
// numbers as they are.
TRLocationCoordinate TRCoordinateConvertType(TRCoordinateType from, TRCoordinateType to,
                                             TRLocationCoordinate coordinate);
// The record with its coordinate converted and its type set to `to`.
TRCoordinate2D TRCoordinate2DConvertToType(const TRCoordinate2D& coordinate, TRCoordinateType to);
TRCoordinate3D TRCoordinate3DConvertToType(const TRCoordinate3D& coordinate, TRCoordinateType to);
TRCoordinate4D TRCoordinate4DConvertToType(const TRCoordinate4D& coordinate, TRCoordinateType to);
// Both corners converted; the invalid region when either type is 100 or a
// value is not finite.
TRCoordinateRegion TRCoordinateRegionConvertType(TRCoordinateType from, TRCoordinateType to,
                                                 const TRCoordinateRegion& region);
TRCoordinateRegionWithType
TRCoordinateRegionWithTypeConvertToType(const TRCoordinateRegionWithType& region,
                                        TRCoordinateType to);

// Type 1 becomes 0 when the coordinate fails the quick test.
TRCoordinate2D TRCoordinate2DMake(TRCoordinateType type, double latitude, double longitude);
// Type 1 becomes 0 when neither the north-east nor the south-west corner
// passes the quick test.
TRCoordinateRegionWithType TRCoordinateRegionWithTypeMake(TRCoordinateType type, double south,
                                                          double west, double north, double east);

// Inside the quick-test area (mainland, Hong Kong, Macau, Taiwan and a
// margin of 3 degrees of latitude).
bool TRCoordinateIsNearChina(TRCoordinateType type, TRLocationCoordinate coordinate);
// Inside the mainland border and outside Hong Kong and Macau.
bool TRCoordinateIsInMainlandChina(TRCoordinateType type, TRLocationCoordinate coordinate);
bool TRCoordinateIsInHongKong(TRCoordinateType type, double latitude, double longitude);
bool TRCoordinateIsInMacau(TRCoordinateType type, double latitude, double longitude);

// 1 mainland China, 2 near China outside the mainland, 99 elsewhere.
uint32_t TRRegionIDForCoordinate(TRCoordinateType type, TRLocationCoordinate coordinate);
// The type, except that 1 becomes 0 outside the quick test.
TRCoordinateType TRCoordinateTypeForCoordinate(TRCoordinateType type,
                                               TRLocationCoordinate coordinate);
// The type when both types are equal or the coordinate (in the type) lies
// in mainland China, else the other type.
TRCoordinateType TRCoordinateTypeByMainlandChina(TRCoordinateType type, TRCoordinateType otherType,
                                                 TRLocationCoordinate coordinate);

// Corners tried north-east, south-west, north-west, south-east.
bool TRCoordinateRegionHasCornerInMainlandChina(TRCoordinateType type,
                                                const TRCoordinateRegion& region);
bool TRCoordinateRegionHasCornerNearChina(TRCoordinateType type, const TRCoordinateRegion& region);
// Whether the region meets the box south 4, west 73, north 54, east 135.
bool TRCoordinateRegionIntersectsChinaBounds(TRCoordinateType type,
                                             const TRCoordinateRegion& region);

// A new array of `count` longitude-latitude pairs converted to GCJ-02,
// taken with KSMemoryAlloc: the caller frees it with KSMemoryFree. No array
// answers nullptr (logged).
double* TRGCJ02CoordinatePlainArrayFromReal(const double* array, int64_t count);
