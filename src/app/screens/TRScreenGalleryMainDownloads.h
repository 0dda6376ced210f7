#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The download pages on the main screen of a phone, on a store of their own
// in a fresh temporary home, with a download of a loopback tile server set
// up: the region page with its region menu, a paused download's page and
// its options menu, and a finished download: its page and, with the
// overlay closed, the question whether to show the map.
namespace TRScreenGalleryMainDownloads {

void regionMenu(platform::View& root, platform::TestDriver& driver);
// The shapes of the store offered by the region menu's second row.
void regionPicker(platform::View& root, platform::TestDriver& driver);
void pausedPage(platform::View& root, platform::TestDriver& driver);
void optionsMenu(platform::View& root, platform::TestDriver& driver);
void finishedPage(platform::View& root, platform::TestDriver& driver);
void doneAlert(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMainDownloads
