#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's overlay rows of a selection and of a followed route, their
// step list and the route style screen. The rows with notes are web pages:
// drawn only with a display (TRScreenGalleryWeb).
namespace TRScreenGalleryOverlayNotes {

void notesRow(platform::View& root, platform::TestDriver& driver);
void directionRoute(platform::View& root, platform::TestDriver& driver);
void directionSteps(platform::View& root, platform::TestDriver& driver);
void routeStyle(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryOverlayNotes
