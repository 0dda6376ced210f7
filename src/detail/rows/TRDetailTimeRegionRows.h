#pragma once

#include <functional>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"

// The editors of a point's time and time zone and of the extent of area
// items (region bounds, centre, radii, a circle's radius, a text box) are
// members of the detail screen (editTimeOrRegionRowAtIndexPath); what they
// share with the outside is here.

// The refusal message of a region an area row would store: none when
// -90 <= south <= north <= 90 and both longitudes lie in -180..180 (west
// above east is a region across the antimeridian), else the localised
// "InputRegion_Error_Region".
std::optional<std::string> TRDetailRegionRefusalMessage(const TRCoordinateRegion& region);

// Seconds since 1970 at which the time editor opens for a stored point
// without a time. Tests hand in their own clock; an empty one restores the
// wall clock. Main thread.
double TRDetailTimeRowsNow();
void TRDetailSetTimeRowsClockForTesting(std::function<double()> clock);
