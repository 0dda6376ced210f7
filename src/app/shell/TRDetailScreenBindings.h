#pragma once

// Gives the detail screen what lies above its floor: the photo view of the
// media views, the route step cell, the sport names of the track rows and
// the application's main screen. Called once at start-up.
void TRDetailScreenBindAppParts();
