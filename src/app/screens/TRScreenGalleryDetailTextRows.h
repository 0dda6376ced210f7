#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's tag section of a stored placemark in edit mode, and the
// download rows of a map being downloaded after a progress report.
namespace TRScreenGalleryDetailTextRows {

void tagsEditing(platform::View& root, platform::TestDriver& driver);
void downloadProgress(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDetailTextRows
