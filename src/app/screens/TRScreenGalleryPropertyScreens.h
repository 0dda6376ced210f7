#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The property chooser with one property the item already has, and the
// property definition screen for a new property, for a stored one in view
// mode and for one with options.
namespace TRScreenGalleryPropertyScreens {

void chooser(platform::View& root, platform::TestDriver& driver);
void definitionNew(platform::View& root, platform::TestDriver& driver);
void definitionView(platform::View& root, platform::TestDriver& driver);
void definitionOptions(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryPropertyScreens
