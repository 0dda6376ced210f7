#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's detail screens around the edit mode: the stored placemark
// in view mode (live in a window it reports its tool bar after every
// rebuild: each tool's window point, the tool ids and the bar's tree, then
// "tools end"), the same placemark after Edit, and the feature class being
// edited with a change waiting to be applied at Done.
namespace TRScreenGalleryDetailEdit {

void placemark(platform::View& root, platform::TestDriver& driver);
void placemarkEditing(platform::View& root, platform::TestDriver& driver);
void featureClassApply(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDetailEdit
