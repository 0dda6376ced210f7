#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Value.h"

// The stored blob of a coordinate list (either version of
// TRCoordinateList's encoded form) without its points off the earth: a
// latitude outside -90..90 or a longitude outside -180..180, or one that is
// no number. Each part keeps its remaining points; a part left empty is
// dropped. The blob keeps its version, mask and geometry type.
//
// Nothing when every point is on the earth, and for a blob the list reader
// would refuse (it is left for that reader, which logs it). `removed`
// (optional) takes the number of points left out. Reads the points in place
// without making a list: an import checks every shape it copies.
std::optional<platform::Bytes>
TRCoordinateListBlobWithPointsOnTheEarth(std::span<const uint8_t> blob,
                                         uint64_t* removed = nullptr);
