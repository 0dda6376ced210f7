#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The item browser's add menu, over a store of the gallery's own.
namespace TRScreenGalleryBrowserAdd {

// The folder list with the add menu open above the add button.
void addMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserAdd
