#pragma once

// Gives the detail screen's title icon the item's icon chooser. Called once
// at start-up.
void TRStyleEditingBindAppParts();
