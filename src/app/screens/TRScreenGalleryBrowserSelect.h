#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The item browser searching, selecting and picking several items, over a
// store of the gallery's own.
namespace TRScreenGalleryBrowserSelect {

// Search results of an expression, returned from the coloured field.
void searchExpression(platform::View& root, platform::TestDriver& driver);
// A folder with two rows selected and the selection menu open.
void selecting(platform::View& root, platform::TestDriver& driver);
// The browser picking several items, with its tips and two rows chosen.
void pickSeveral(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserSelect
