#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "geometry/services/KSSportEnergy.h"

// The localised name of a sport type (walking, running, bicycling); none
// for the others.
std::optional<std::string> KSSportTypeTitle(uint32_t sportType);
