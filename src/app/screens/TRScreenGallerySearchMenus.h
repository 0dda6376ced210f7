#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's search settings menus (place and directions) and the
// sheet that hands a place to other navigation programs, and the
// street-view page.
namespace TRScreenGallerySearchMenus {

void placeMenu(platform::View& root, platform::TestDriver& driver);
void directionMenu(platform::View& root, platform::TestDriver& driver);
void handoffSheet(platform::View& root, platform::TestDriver& driver);
// The street-view page of a China place (a web page: needs a display).
void streetView(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGallerySearchMenus
