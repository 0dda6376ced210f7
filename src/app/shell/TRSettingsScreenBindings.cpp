/*
 * Lets the settings screens start a version check and read the limits of the info panel's width,
 * by filling one binding with a lambda and two function pointers.
 */
#include "app/shell/TRSettingsScreenBindings.h"

#include "app/overlay/TROnMapOverlayPanelViewController.h"
#include "app/shell/TRAppDelegate.h"
#include "settings/TRSettingsSeams.h"

void TRSettingsScreenBindAppParts() {
    TRSettingsAppBinding binding;
    binding.checkForLatestVersion = [](bool allowedDisable, bool alertIfLatest) {
        // The delegate is fetched when the check is asked for; without one the request is dropped
        // silently.
        if (auto app = TRAppDelegate::sharedDelegate())
            app->checkForLatestVersonWhileAllowedDisableAlertIfLatest(allowedDisable,
                                                                      alertIfLatest);
    };
    binding.minInfoPanelWidthPercentage =
        &TROnMapOverlayPanelViewController::minInfoPanelWidthPercentage;
    binding.maxInfoPanelWidthPercentage =
        &TROnMapOverlayPanelViewController::maxInfoPanelWidthPercentage;
    TRSettingsSetAppBinding(std::move(binding));
}
