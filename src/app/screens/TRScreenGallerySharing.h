#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's sharing and media picking: our share sheet over a screen,
// the source sheet for adding a photo, the album list of a photo library
// with its thumbnails, and an album's grid with several photos chosen.
namespace TRScreenGallerySharing {

void shareSheet(platform::View& root, platform::TestDriver& driver);
void mediaSourceSheet(platform::View& root, platform::TestDriver& driver);
void albumList(platform::View& root, platform::TestDriver& driver);
void albumGridSeveral(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGallerySharing
