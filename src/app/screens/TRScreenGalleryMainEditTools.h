#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// What the edit-tool menu opens over the main screen on a phone, on a store
// of its own in a fresh temporary home: the sheet asking which kind of item
// a feature class of shapes should add, and the item browser picking the
// places a new route passes.
namespace TRScreenGalleryMainEditTools {

void featureClassTypeSheet(platform::View& root, platform::TestDriver& driver);
void routePlacePicker(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMainEditTools
