#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the information rows need of the folders above them, bound by the
// program at start-up. Unbound, the energy row names no sport.

// The localised name of a track's sport type; none for unnamed types.
using TRDetailSportTypeTitleProvider = std::function<std::optional<std::string>(uint32_t)>;
void TRDetailSetSportTypeTitleProvider(TRDetailSportTypeTitleProvider provider);
std::optional<std::string> TRDetailSportTypeTitle(uint32_t sportType);
