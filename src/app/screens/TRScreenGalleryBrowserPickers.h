#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's hierarchy headers, tree pickers and tag chips, over folders
// and tags of a store of the gallery's own.
namespace TRScreenGalleryBrowserPickers {

// A header at the root and one four levels deep, and a deep breadcrumb
// scrolled to its end.
void hierarchyHeader(platform::View& root, platform::TestDriver& driver);
// The item tree picker listing places, the initial one checked.
void treePicker(platform::View& root, platform::TestDriver& driver);
// The category picker moving a folder, which is greyed. Live in a window it
// reports each pick, each alert and, after every open or close, the rows
// with the window point of their nodes and the table's tree dump.
void categoryPicker(platform::View& root, platform::TestDriver& driver);
// An item's tag chips, and the same chips while editing.
void tagChips(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserPickers
