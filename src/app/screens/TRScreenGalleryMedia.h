#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's media views: a photo page of the media browser, the photo
// read from a file as the page loads it and shown whole at its fitting zoom.
namespace TRScreenGalleryMedia {

void photoPage(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMedia
