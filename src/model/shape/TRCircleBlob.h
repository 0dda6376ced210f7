#pragma once

#include <cstdint>
#include <span>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Value.h"

// The stored form of a circle (t_shape.coordinates of circle items), 25
// bytes: the version byte 1, then the centre latitude, the centre
// longitude and the radius in metres as little-endian doubles. The
// coordinate type is stored beside the blob.

inline constexpr uint8_t TRCircleEncodedDataVersion = 1;
inline constexpr size_t TRCircleEncodedDataLength = 25;

platform::Bytes TRCircleEncodedData(TRLocationCoordinate centre, double radius);

// Reads a blob of at least 25 bytes whose first byte is 1 (bytes past the
// 25th are ignored). Any other version is logged ("Circle Encode version
// :%d is not supported"), and so is a shorter blob ("Decode circle from
// invalid data: %@"); both leave the centre (-180, -180) and radius 0 and
// answer false.
bool TRCircleDecodeData(std::span<const uint8_t> data, TRLocationCoordinate* centre,
                        double* radius);
