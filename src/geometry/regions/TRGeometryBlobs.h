#pragma once

#include <optional>
#include <span>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Value.h"

// The stored forms of map rects and regions. These layouts are kept in
// databases and files: data written by one version is read by the next.
// Numbers are IEEE-754 doubles, little-endian, with no header or padding:
//   map rect:          x, y, width, height                       (32 bytes)
//   region:            south, west, north, east                  (32 bytes)
//   region with type:  the region, then the type byte            (33 bytes)
// Readers check the length only: a blob of the right length is returned as
// it is, whatever its numbers.

platform::Bytes TRMapRectEncodeBlob(const TRMapRect& rect);
// The null rect for any length but 32.
TRMapRect TRMapRectFromEncodedBlob(std::span<const uint8_t> data);

platform::Bytes TRCoordinateRegionEncodeBlob(const TRCoordinateRegion& region);
// The invalid region for any length but 32.
TRCoordinateRegion TRCoordinateRegionFromEncodedBlob(std::span<const uint8_t> data);

platform::Bytes TRCoordinateRegionEncodeBlobWithType(TRCoordinateType type,
                                                     const TRCoordinateRegion& region);
// The invalid region with type 100 for any length but 33.
TRCoordinateRegionWithType TRCoordinateRegionWithTypeFromEncodedBlob(std::span<const uint8_t> data);

// Region text: "west,south,east,north :type" (each corner longitude first,
// ten decimals); "-" when a value is not finite.
std::string TRCoordinateRegionWithTypeToString(const TRCoordinateRegionWithType& region);
// Four numbers separated by commas, optionally " :type"; four infinities
// with type 0 when the numbers cannot be read.
TRCoordinateRegionWithType
TRCoordinateRegionWithTypeFromString(const std::optional<std::string>& text);
