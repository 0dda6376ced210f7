#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's shadow menu: the product menu opened from a map screen's
// layer button, with its arrow, check marks, a separator and a switch row.
namespace TRScreenGalleryShadowMenu {

void shadowMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryShadowMenu
