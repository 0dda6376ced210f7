#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's media presentation screen: three photos this program took,
// the first shown with its info panel, captions and bars. Live in a window
// ("--window media-present") it pages, zooms and shares, and reports what
// its footer hands on ("deleted N", "located N", "markup PATH").
namespace TRScreenGalleryMediaPresent {

void screen(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMediaPresent
