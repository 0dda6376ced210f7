#pragma once

#include <cstdint>

// The sport type of a track from its speeds and the energy of one stretch
// of it, as the track statistics show them. The track manager's own
// formulas take these over; until then the statistics call these.
//
// Sport types: 1 unknown, 2 walking, 3 running, 4 bicycling, 5 motorised.

inline constexpr uint32_t KSSportTypeUnknown = 1;
inline constexpr uint32_t KSSportTypeWalking = 2;
inline constexpr uint32_t KSSportTypeRunning = 3;
inline constexpr uint32_t KSSportTypeBicycling = 4;
inline constexpr uint32_t KSSportTypeMotorised = 5;

// Speeds in metres per second.
uint32_t KSSportTypeFromSpeeds(double averageSpeed, double maxSpeed);

// The energy (shown as calories) of moving `duration` seconds at `speed`
// metres per second on a `grade` (rise per horizontal metre, positive
// uphill). 0 for sport types other than walking, running and bicycling.
double KSSportEnergyOfSegment(uint32_t sportType, double grade, double speed, double duration);
