#pragma once

// Gives the screens that import a file the import option screen. Called
// once at start-up.
void TROptionsBindAppParts();
