#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The item browser's operation menus, over a store of the gallery's own.
namespace TRScreenGalleryBrowserMenus {

// The sheet of a link row in the folder tree.
void linkRowSheet(platform::View& root, platform::TestDriver& driver);
// The sheet of a GIS-layer member found by a search, its layer on the map.
void layerMemberRowSheet(platform::View& root, platform::TestDriver& driver);
// Two placemarks selected in a folder and the selection-tool menu open.
void selectionToolMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserMenus
