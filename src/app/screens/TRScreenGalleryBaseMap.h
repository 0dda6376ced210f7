#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's base maps: the platform map drawing a configured offline
// ground with its credit line under a placemark, and the same map with the
// ground switched off under the world layer.
namespace TRScreenGalleryBaseMap {

void configuredGround(platform::View& root, platform::TestDriver& driver);
void groundSwitchedOff(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBaseMap
