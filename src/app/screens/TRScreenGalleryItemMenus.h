#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The edit and more menus of a selected item on the main screen of a phone,
// the map editing, on a store of its own in a fresh temporary home: the
// edit menu of a placemark, a line, a vertex of an edited line and a
// rectangle, and the more menu of a placemark.
namespace TRScreenGalleryItemMenus {

void placemarkEditMenu(platform::View& root, platform::TestDriver& driver);
void placemarkMoreMenu(platform::View& root, platform::TestDriver& driver);
void polylineEditMenu(platform::View& root, platform::TestDriver& driver);
void controlPointEditMenu(platform::View& root, platform::TestDriver& driver);
void rectangleEditMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryItemMenus
