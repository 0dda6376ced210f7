#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The icon library.
namespace TRScreenGalleryIconLibrary {
// Custom icons over the built-in ones, each in its grid.
void iconLibrary(platform::View& root, platform::TestDriver& driver);
// Selecting: the custom grid alone, two icons selected, delete enabled.
void iconLibrarySelecting(platform::View& root, platform::TestDriver& driver);
} // namespace TRScreenGalleryIconLibrary
