#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The main screen's buttons over its map on a phone, on a store of their own
// in a fresh temporary home: the bottom row and the zoom buttons, the
// add-point ring open under a finger while the position is tracked, and
// the map display menu.
namespace TRScreenGalleryOnMapButtons {

void phoneButtons(platform::View& root, platform::TestDriver& driver);
void expandRing(platform::View& root, platform::TestDriver& driver);
void mapUIMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryOnMapButtons
