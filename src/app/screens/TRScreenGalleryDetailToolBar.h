#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's detail tool bar pictures: the more menu of a stored
// placemark, opened from its button.
namespace TRScreenGalleryDetailToolBar {

void moreMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDetailToolBar
