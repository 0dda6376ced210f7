#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The icon editor and the style preview rows.
namespace TRScreenGalleryIconEditor {
// A custom map pin under the crosshair with its hot-spot label; in a live
// window a drag and Save report the hot spot the store then holds.
void iconEditor(platform::View& root, platform::TestDriver& driver);
// A placemark's icon and label at scale 1.5, turned by 30 degrees.
void placemarkPreview(platform::View& root, platform::TestDriver& driver);
// A shape's thumbnail row.
void shapePreview(platform::View& root, platform::TestDriver& driver);
} // namespace TRScreenGalleryIconEditor
