#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's screens of the screen base: a busy screen holding a
// progress panel, and a screen with its left or right panel open.
namespace TRScreenGalleryScreens {

void busyProgress(platform::View& root, platform::TestDriver& driver);
void leftPanel(platform::View& root, platform::TestDriver& driver);
void rightPanel(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryScreens
