#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The item style editor on items of the gallery's own store, editing, at
// the root of a stack so that the live window opens the rows' inputs.
namespace TRScreenGalleryItemStyle {
// A placemark with its icon and label shown.
void placemark(platform::View& root, platform::TestDriver& driver);
// A dashed line: no edge or arrow switch.
void lineDashed(platform::View& root, platform::TestDriver& driver);
// An area drawn by its fill alone.
void areaNoStroke(platform::View& root, platform::TestDriver& driver);
// A text overlay with a border.
void textOverlay(platform::View& root, platform::TestDriver& driver);
// The current-position marker, whose values live in the settings.
void marker(platform::View& root, platform::TestDriver& driver);
} // namespace TRScreenGalleryItemStyle
