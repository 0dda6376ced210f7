#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's panel screens: a simple table panel of choices and a grid
// panel of symbols, each over a list screen.
namespace TRScreenGalleryPanels {

void simpleTablePanel(platform::View& root, platform::TestDriver& driver);
void gridPanel(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryPanels
