#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The custom-property rows' own pictures: the accessory menu of a field
// whose value differs from its class's (Edit, Reset, Clear), and file
// property cells of a public and of a class's field.
namespace TRScreenGalleryPropertyRows {

void accessoryMenu(platform::View& root, platform::TestDriver& driver);
void fileCells(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryPropertyRows
