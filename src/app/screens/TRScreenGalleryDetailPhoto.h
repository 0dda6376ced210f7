#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's add menu of a placemark's photo, opened with the photo
// view's add button on the detail screen in edit mode.
namespace TRScreenGalleryDetailPhoto {

void photoMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDetailPhoto
