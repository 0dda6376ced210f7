#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's track panels over a plain map ground: the realtime panel
// over a recorded track, and the location dashboard with its track row as
// a phone and a large tablet show it.
namespace TRScreenGalleryTrack {

void realtimePanel(platform::View& root, platform::TestDriver& driver);
void dashBoard(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryTrack
