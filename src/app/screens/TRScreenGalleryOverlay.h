#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The on-map overlay itself over a map, in a plain card that stacks its
// rows, its tool buttons and its close button: a placemark with its photo
// and note, the same placemark while editing, a followed route and a
// control point of a line being edited. The items live in a store the
// gallery makes in a temporary home. Rows with notes are web pages, drawn
// only with a display (TRScreenGalleryWeb).
namespace TRScreenGalleryOverlay {

void placemark(platform::View& root, platform::TestDriver& driver);
void placemarkEditing(platform::View& root, platform::TestDriver& driver);
void followedRoute(platform::View& root, platform::TestDriver& driver);
void controlPointEditing(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryOverlay
