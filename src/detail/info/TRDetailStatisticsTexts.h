#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/shape/TRMapShape.h"

class TRItem;

// What the statistics rows of a line share between their build and their
// in-place updates.

// The item's own time zone when it has one, else 86400 (not set).
int32_t TRDetailTimeZoneOfItem(const TRItem& item);
// Times present, or a track whose duration is above 0.
bool TRDetailStatisticsAreTimed(const TRMapShape& shape, const TRCoordinateStatistics& stats);
bool TRDetailShapeHasAltitudes(const TRMapShape& shape);
bool TRDetailShapeHasTimes(const TRMapShape& shape);
// "N/A" without energy; else the energy and, when the sport has a name,
// the sport in brackets.
std::optional<std::string> TRDetailEnergyText(const TRCoordinateStatistics& stats);
