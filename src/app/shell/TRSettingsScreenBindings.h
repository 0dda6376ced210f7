#pragma once

// Gives the settings screen the application delegate's latest-version
// check and the info panels' width range. Called once at start-up.
void TRSettingsScreenBindAppParts();
