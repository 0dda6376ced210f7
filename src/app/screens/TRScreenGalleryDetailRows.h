#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's detail row taps: the copy menu of a point's latitude row,
// with its value and the two coordinate pairs.
namespace TRScreenGalleryDetailRows {

void copyMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDetailRows
