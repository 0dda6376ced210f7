#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's key bars over the keyboard: coordinates, expressions,
// conditions and HTML, each under a field typed through its keys.
namespace TRScreenGalleryKeyboard {

void keyboardBars(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryKeyboard
