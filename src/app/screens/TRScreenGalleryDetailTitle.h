#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's detail title views, one per style editing mode: nothing to
// open, neither with the short height, the icon chooser while editing (of a
// stored and of an unstored item) and the style screen.
namespace TRScreenGalleryDetailTitle {

void titleViews(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDetailTitle
