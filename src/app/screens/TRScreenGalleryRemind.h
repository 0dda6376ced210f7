#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's arrival-reminder cells: one off, one on with its repeat
// switch, range slider and typed range.
namespace TRScreenGalleryRemind {

void remindCells(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryRemind
