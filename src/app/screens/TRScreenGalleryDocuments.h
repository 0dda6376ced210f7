#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The document picker over the home's real Documents folder (a file its
// filter refuses shown disabled) and over a cloud folder with transfers
// under way, the file web share's panel, and the QR code scanner.
namespace TRScreenGalleryDocuments {

void localDocuments(platform::View& root, platform::TestDriver& driver);
void iCloudProgress(platform::View& root, platform::TestDriver& driver);
void webSharePanel(platform::View& root, platform::TestDriver& driver);
void qrScanner(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDocuments
