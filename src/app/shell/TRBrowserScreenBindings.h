#pragma once

// Gives the item browser the screens of the floors above it. Called once at
// start-up.
void TRBrowserScreenBindAppParts();
