#pragma once

// Accuracies a location source can be asked for, in metres; the negative
// values select its modes rather than distances. Stored settings hold these
// numbers, so they never change.
inline constexpr double TRLocationAccuracyBestForNavigation = -2.0;
inline constexpr double TRLocationAccuracyBest = -1.0;
inline constexpr double TRLocationAccuracyNearestTenMeters = 10;
inline constexpr double TRLocationAccuracyHundredMeters = 100;
inline constexpr double TRLocationAccuracyKilometer = 1000;
inline constexpr double TRLocationAccuracyThreeKilometers = 3000;
