#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The value editors as a user meets them: the text input screen with a
// coloured expression and its middle button, the options list, the
// suggestion screen, the range and region editors and the time stamp
// editor.
namespace TRScreenGalleryValueInputs {

void textExpression(platform::View& root, platform::TestDriver& driver);
void options(platform::View& root, platform::TestDriver& driver);
void suggestions(platform::View& root, platform::TestDriver& driver);
void range(platform::View& root, platform::TestDriver& driver);
void region(platform::View& root, platform::TestDriver& driver);
void time(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryValueInputs
