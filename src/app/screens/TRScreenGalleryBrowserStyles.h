#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The item browser's style menu over a store of the gallery's own.
namespace TRScreenGalleryBrowserStyles {

// The menu for a selected folder of tappable and fixed placemarks, lines
// and areas: every section, the mixed rows as "Enable" / "Disable" choices.
void folderMenu(platform::View& root, platform::TestDriver& driver);
// The menu for one selected placemark with its label shown.
void placemarkMenu(platform::View& root, platform::TestDriver& driver);
// The "Enable" / "Disable" sheet of the folder's tappable row.
void enableSheet(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserStyles
