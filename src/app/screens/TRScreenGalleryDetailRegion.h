#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's editor of a region's bounds, opened from the north row of
// a rectangle's detail screen in edit mode.
namespace TRScreenGalleryDetailRegion {

void regionInput(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDetailRegion
