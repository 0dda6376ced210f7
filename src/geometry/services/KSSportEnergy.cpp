/*
 * Sorts a track into a sport by its speeds and works out the energy of one stretch from sport,
 * grade and duration. Speeds come in as metres per second and are turned into miles per hour
 * first, since the thresholds and rate curves are in that unit.
 */
#include "geometry/services/KSSportEnergy.h"

#include <algorithm>

namespace {

constexpr double milesPerHourPerMetrePerSecond = 2.23693628;

// The three pieces meet at their limits: 130 at 2.5 and 455 at 5.
double walkingRate(double v) {
    if (v <= 2.5)
        return 26 * v + 65;
    if (v <= 5)
        return 52 * v * v - 260 * v + 455;
    return 114 * v - 115;
}

} // namespace

uint32_t KSSportTypeFromSpeeds(double averageSpeed, double maxSpeed) {
    double average = averageSpeed * milesPerHourPerMetrePerSecond;
    double maximum = maxSpeed * milesPerHourPerMetrePerSecond;
    if (average > 20 || maximum > 22)
        return KSSportTypeMotorised;
    // An average of 7 counts as bicycling with a maximum of 12, as running with 11.
    if (average >= 9 || (average > 6 && maximum >= 12))
        return KSSportTypeBicycling;
    if (average > 3.5)
        return KSSportTypeRunning;
    if (average >= 0)
        return KSSportTypeWalking;
    return KSSportTypeUnknown;
}

double KSSportEnergyOfSegment(uint32_t sportType, double grade, double speed, double duration) {
    double v = speed * milesPerHourPerMetrePerSecond;
    double rate = 0;
    double factor = 1;
    switch (sportType) {
    case KSSportTypeWalking:
    case KSSportTypeRunning:
        // A negative speed is replaced by a typical one for the sport.
        if (v < 0)
            v = sportType == KSSportTypeWalking ? 2 : 5;
        rate = walkingRate(v);
        if (grade > 0)
            factor = std::clamp(1 + 4.5 * grade, 1.0, 100.0);
        else
            factor = std::clamp(1 + 0.4 * grade, 0.3, 1.0);
        break;
    case KSSportTypeBicycling:
        if (v < 0)
            v = 11;
        rate = 1.7697 * v * v + 6.4373 * v + 65;
        if (grade > 0)
            factor = std::clamp(1 + 4 * grade, 1.0, 10.0);
        else
            factor = std::clamp(1 + 0.7 * grade, 0.01, 1.0);
        break;
    default:
        return 0;
    }
    return factor * (duration / 3600) * rate * 1000;
}
