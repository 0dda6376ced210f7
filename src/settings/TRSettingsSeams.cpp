/*
 * Keeps one process-wide binding, replaced as a whole, and asks it for the panel widths at each
 * call; an unbound width answers 0 or 1.
 */
#include "settings/TRSettingsSeams.h"

#include <utility>

namespace {

TRSettingsAppBinding& settingsAppBindingSlot() {
    static auto* binding = new TRSettingsAppBinding;
    return *binding;
}

} // namespace

// A member left empty in the new binding is unbound again.
void TRSettingsSetAppBinding(TRSettingsAppBinding binding) {
    settingsAppBindingSlot() = std::move(binding);
}

const TRSettingsAppBinding& TRSettingsAppBindingBound() {
    return settingsAppBindingSlot();
}

double TRSettingsMinInfoPanelWidthPercentage() {
    const auto& bound = settingsAppBindingSlot().minInfoPanelWidthPercentage;
    return bound ? bound() : 0;
}

double TRSettingsMaxInfoPanelWidthPercentage() {
    const auto& bound = settingsAppBindingSlot().maxInfoPanelWidthPercentage;
    return bound ? bound() : 1;
}
