#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's settings screen: as the main map opens it on a phone and
// on a tablet (scrolled to its other settings, where the tablet has two
// rows more), and with the distance unit being chosen. Its settings live in
// a home of the gallery's own for the rest of the run; in a window every
// choice is stored and the notifications it posts are reported.
namespace TRScreenGallerySettings {

void phone(platform::View& root, platform::TestDriver& driver);
void tablet(platform::View& root, platform::TestDriver& driver);
void unitsChoice(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGallerySettings
