#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's backup screen while it estimates the size of a backup, with
// two backup files in Documents (one in a sub-folder) and no cloud
// container. Its files live in a home of the gallery's own.
namespace TRScreenGalleryBackup {

void estimating(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBackup
