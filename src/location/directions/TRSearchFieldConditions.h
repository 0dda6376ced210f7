#pragma once

// Lets the search fields of the lower floors turn their item or text into
// a directions condition. Called once at start-up.
void TRGeoQueryBindSearchTextFieldConditions();
