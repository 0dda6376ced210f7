#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's nearby-device transfer panel: the sender still looking, the
// sender with two devices found (one connected), and the receiver with its
// GUID switch.
namespace TRScreenGalleryWireless {

void sendSearching(platform::View& root, platform::TestDriver& driver);
void sendTwoPeers(platform::View& root, platform::TestDriver& driver);
void receive(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryWireless
