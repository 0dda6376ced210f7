#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's map container: the platform map with its controls, a
// placemark under the rotate editor, a lifted placemark over its pulsing
// target and the snap marker; once idle, once with the handle held.
namespace TRScreenGalleryMap {

void containerWithEditor(platform::View& root, platform::TestDriver& driver);
void rotateEditorDragging(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMap
