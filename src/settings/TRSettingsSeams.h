#pragma once

#include <functional>

// What the settings screen needs of the application above it, bound at
// start-up: the latest-version check of the application delegate and the
// width range of the map's info panels. Unbound, the check does nothing and
// the panels may take from none to all of the screen's long side.
struct TRSettingsAppBinding {
    // Whether the user may turn the check off from its alert, and whether
    // an up-to-date program says so.
    std::function<void(bool allowedDisable, bool alertIfLatest)> checkForLatestVersion;
    // Fractions of the screen's long side.
    std::function<double()> minInfoPanelWidthPercentage;
    std::function<double()> maxInfoPanelWidthPercentage;
};

void TRSettingsSetAppBinding(TRSettingsAppBinding binding);
const TRSettingsAppBinding& TRSettingsAppBindingBound();

// The bound answers, or the unbound ones.
double TRSettingsMinInfoPanelWidthPercentage();
double TRSettingsMaxInfoPanelWidthPercentage();
