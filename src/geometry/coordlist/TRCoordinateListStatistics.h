#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// The statistics of a recorded track that items, tracks and detail screens
// show. Lengths in metres, grades as rise per horizontal metre, times in
// seconds since 1970, speeds in metres per second.
struct TRCoordinateListStatistics {
    uint64_t pointCount = 0; // invalid points included
    double distance = 0;     // altitude differences included
    double horizontalDistance = 0;
    float maxAltitude = TRCoordinateAltitudeNone;
    float minAltitude = TRCoordinateAltitudeNone;
    float totalClimbUp = 0;   // completed climbing runs
    float totalClimbDown = 0; // completed descending runs, positive
    double averageClimbUpGrade = 0;
    double averageClimbDownGrade = 0;
    double overallGrade = 0; // between the lowest and the highest point
    double maxClimbUpGrade = 0;
    double maxClimbDownGrade = 0; // positive
    double startTime = 0;
    double stopTime = 0;
    double duration = 0; // never negative
    double maxSpeed = 0;
    double averageSpeed = 0;
    uint32_t sportType = 0; // KSSportType*, 5 motorised
    double calorie = 0;
};
