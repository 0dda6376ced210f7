#pragma once

#include <cstdint>
#include <optional>

#include "geometry/coordinates/TRCoordinateTypes.h"

// One position of the device as the location service reports it. The
// coordinate is WGS-84. A negative accuracy means the value is not known
// (a negative horizontal accuracy makes the whole fix unusable); a negative
// speed or course is unknown too.
struct TRLocationFix {
    TRLocationCoordinate coordinate = TRLocationCoordinateInvalid;
    double altitude = 0;            // metres above sea level
    double horizontalAccuracy = -1; // metres
    double verticalAccuracy = -1;   // metres
    double speed = -1;              // metres per second
    double course = -1;             // degrees clockwise from north
    double timestamp = 0;           // seconds since 1970; 0 when not known
    // The floor of the building, when the service names one.
    std::optional<int64_t> floorLevel;
};
