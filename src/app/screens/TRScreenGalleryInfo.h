#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's info rows: the row of the track being recorded in the
// on-map panel of a phone.
namespace TRScreenGalleryInfo {

void trackRecording(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryInfo
