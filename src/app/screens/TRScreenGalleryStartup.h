#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The panels a start can stop at, over a map-coloured screen: the start-up
// repair panel with every repair offered, one ticked and its footer, and
// the malformed-database panel. Taken choices go to TRScreenGallery::report.
namespace TRScreenGalleryStartup {

void repairPanel(platform::View& root, platform::TestDriver& driver);
void malformedDatabasePanel(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryStartup
