#pragma once

// Accuracies a location source can be asked for, in metres. Stored
// settings hold these numbers, so they never change. The two negative
// values, which select modes rather than distances
// (TRLocationAccuracyBestForNavigation -2 and TRLocationAccuracyBest -1),
// are declared beside the settings in store/settings/TRSettingsDAO.h.
inline constexpr double TRLocationAccuracyNearestTenMeters = 10;
inline constexpr double TRLocationAccuracyHundredMeters = 100;
inline constexpr double TRLocationAccuracyKilometer = 1000;
inline constexpr double TRLocationAccuracyThreeKilometers = 3000;
