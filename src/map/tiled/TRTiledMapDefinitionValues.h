#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"

class TRMapOnlineTiledMap;

// The value syntax shared by the tile source definitions (XML, lines,
// scripts).
namespace TRTiledMapDefinitionValue {

// YES when the text in upper case is "YES" or "TRUE".
bool isSwitchOn(const std::optional<std::string>& text);
// The region of a "bounds" text when it is a usable map extent: south at
// least -90 and at most north, north at most 90, longitudes within
// -180..180, neither side of zero size, and a coordinate type other than 100.
std::optional<TRCoordinateRegionWithType> boundsOfString(const std::optional<std::string>& text);
// (-90, -180)-(90, 180) with type 0.
TRCoordinateRegionWithType worldRegion();
// The map takes the bounds of the text when they are usable.
void applyBounds(TRMapOnlineTiledMap& map, const std::optional<std::string>& text);
// Days as seconds: a negative count never expires (-1), otherwise
// ceil(days x 86400), kept within 32 bits.
int32_t secondsOfDays(double days);

} // namespace TRTiledMapDefinitionValue
