#pragma once

#include <functional>
#include <memory>

#include "ui/TestDriver.h"
#include "ui/View.h"

class TRMainViewController;
class TRScriptedLocationSource;

// The main screen itself in the pictures, on a store of its own in a fresh
// temporary home, so that drawing it never touches a person's own items or
// settings.
namespace TRScreenGalleryMainLayout {

// Starts the main screen as the root of the picture's window (phone
// borders, the dashboard on, units km/h, m and km), its items loaded and
// its start settled, located by a scripted source; then `picture` sets the
// scene. The temporary home is the process's until `picture` returns.
using MainPicture =
    std::function<void(TRMainViewController& main, TRScriptedLocationSource& source)>;
void withMainScreen(platform::View& root, platform::TestDriver& driver, const MainPicture& picture);

// A walk being recorded: its position on the map and the dashboard with
// the track row in the top-left corner.
void recordingWithDashboard(platform::View& root, platform::TestDriver& driver);
// The same walk with the realtime panel of the recording at the top.
void recordingWithRealtimePanel(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMainLayout
