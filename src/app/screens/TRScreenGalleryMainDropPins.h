#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The main screen on a phone with every drop-pin label in use: a long
// press on the map is refused with the too-many-pins alert.
namespace TRScreenGalleryMainDropPins {

void dropPinMax(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMainDropPins
