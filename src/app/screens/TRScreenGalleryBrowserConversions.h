#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The item browser turning items into other kinds, over a store of the
// gallery's own.
namespace TRScreenGalleryBrowserConversions {

// An empty folder on its way to a GIS layer: the sheet of the geometry
// types at the folder's row.
void geometryTypeSheet(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserConversions
