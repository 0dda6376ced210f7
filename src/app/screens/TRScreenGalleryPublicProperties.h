#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The public custom properties screen on the gallery's own store: with no
// definitions, listed in their stored order, and in editing mode. The
// listed one is the live window's: its stack lets the definition screen
// open, and adds, deletes and moves are written to that store.
namespace TRScreenGalleryPublicProperties {

void empty(platform::View& root, platform::TestDriver& driver);
void listed(platform::View& root, platform::TestDriver& driver);
void editing(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryPublicProperties
