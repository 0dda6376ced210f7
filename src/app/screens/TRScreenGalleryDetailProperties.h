#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's detail screen of a stored well of a feature class, scrolled
// to its field values: an empty field of the class, the well's own text, a
// photo and a file, and a public value of its own; in view mode and in edit
// mode.
namespace TRScreenGalleryDetailProperties {

void viewing(platform::View& root, platform::TestDriver& driver);
void editing(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDetailProperties
