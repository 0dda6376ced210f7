#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's overlay info rows of a selected item on a phone: a
// placemark while editing (title with the style button, values, coordinate,
// folder and class), a track (title, values, folder) and a photo point
// while editing (title, photo, folder with the offer of a class).
namespace TRScreenGalleryOverlayInfo {

void placemark(platform::View& root, platform::TestDriver& driver);
void track(platform::View& root, platform::TestDriver& driver);
void photo(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryOverlayInfo
