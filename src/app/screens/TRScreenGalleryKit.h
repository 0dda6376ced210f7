#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's screens of the UI kit: header styles, tool bars, badges and
// a description view.
namespace TRScreenGalleryKit {

void headers(platform::View& root, platform::TestDriver& driver);
void toolBars(platform::View& root, platform::TestDriver& driver);
void badges(platform::View& root, platform::TestDriver& driver);
void descriptionView(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryKit
