#pragma once

// Gives the icon screens, on a floor below, the album picker of media
// picking and the document picker. Called once at start-up.
void TRDocumentPickerBindIconScreens();
