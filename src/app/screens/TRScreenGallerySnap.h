#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's snap panels: a bottom sheet of size input (mode 1), a top
// banner (mode 3) and a centred text-input card (mode 4), each shown over a
// screen of a phone.
namespace TRScreenGallerySnap {

void snapPanelSheet(platform::View& root, platform::TestDriver& driver);
void snapPanelBanner(platform::View& root, platform::TestDriver& driver);
void snapPanelCard(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGallerySnap
