#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's turned map: a line running from south to north between two
// placemarks, the map turned and tilted through the camera, so the compass
// shows the turn, and the snap marker on the northern placemark found by a
// snap test near it.
namespace TRScreenGalleryCamera {

void turnedMapWithSnap(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryCamera
