#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's map driven by touches: two fingers turn it past the
// threshold, then a tap on a placemark lying on a stored line selects both,
// the callout listing the placemark first.
namespace TRScreenGalleryGestures {

void turnedAndTapped(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryGestures
