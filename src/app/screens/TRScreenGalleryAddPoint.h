#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's point and picture panels: the picture panel with a QR code,
// the voice-note panel, and the add-point screen. In a window ("--window
// add-point") saving reports "saved: <title>".
namespace TRScreenGalleryAddPoint {

void imagePanel(platform::View& root, platform::TestDriver& driver);
void audioPanel(platform::View& root, platform::TestDriver& driver);
void addPoint(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryAddPoint
