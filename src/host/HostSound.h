#pragma once

#include <memory>
#include <string>

#include "platform/UserNotificationCenter.h"
#include "platform/audio/SoundPlayer.h"

// The desktop's sound output and notification service, installed by
// installServices (HostApplication.h).
namespace platform::host {

// A player of sound files through GStreamer; `sinkDescription` (a GStreamer
// bin description such as "wavenc ! filesink location=out.wav") replaces
// the desktop's sound output when not empty. Null when the program was built
// without GStreamer.
std::shared_ptr<SoundPlayer> makeSoundPlayer(const std::string& sinkDescription = "");

// Local notifications as GIO notifications of the application registered on
// the session bus (registerOnSessionBus). Authorised while the bus has an
// owner of "org.freedesktop.Notifications" and the application is
// registered, else denied. A shown request plays its sound (a file of the
// main bundle) through the process's sound player.
std::shared_ptr<UserNotificationPresenter> makeNotificationPresenter();

// Makes both the process's: SoundPlayer::setShared (when GStreamer is
// there) and the notification centre's presenter.
void installSoundAndNotifications();

} // namespace platform::host
