#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The accurate coordinate picker over a screen: a stored placemark's
// position on the web map, the read-out of the centre and the pick
// button. The page draws only with a display; live in a window a person
// pans it and picks, and the picked position is written to the gallery's
// own store and reported ("picked ...", then "stored ..." as read back).
namespace TRScreenGalleryCoordinatePicker {

void picker(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryCoordinatePicker
