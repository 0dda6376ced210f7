#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The icon chooser.
namespace TRScreenGalleryIconChooser {
// A shape's content thumbnail (selected), the default icon, custom icons
// and the built-in icons in one grid.
void iconChooser(platform::View& root, platform::TestDriver& driver);
} // namespace TRScreenGalleryIconChooser
