#pragma once

// Gives the property value actions what lies above their floor: preview and
// open-in, the share sheet, the photo sheet, the media browser with markup
// and the document picker; binds the note pages' link step. Called once at
// start-up.
void TRPropertyActionsBindAppParts();
