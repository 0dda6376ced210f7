#pragma once

// Sets up the graphics layer for the program: gives the lower layers what
// they draw through the UI kit but cannot link (the information band that
// fitted photo loads draw under a picture). Called once at launch, before
// the first photo is loaded; further calls install the same again.
void KSUIKitSetUpGraphics();
