#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's screen of the UI kit's table cells: a grouped table with a
// row of every cell class.
namespace TRScreenGalleryCells {

void cells(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryCells
