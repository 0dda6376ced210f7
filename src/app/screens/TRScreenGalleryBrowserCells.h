#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's item rows, slots and item picker panels, over items of a
// store of the gallery's own.
namespace TRScreenGalleryBrowserCells {

// Item rows (a link, a feature class, an empty folder, a recent search, a
// greyed row, a GIS-layer member, a folder-tree row) over the three slot
// modes of the item picker.
void cellsAndSlots(platform::View& root, platform::TestDriver& driver);
// The item picker panel in icon mode and in row mode.
void pickerPanels(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserCells
