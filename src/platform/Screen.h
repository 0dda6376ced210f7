#pragma once

#include "platform/graphics/GraphicsTypes.h"

namespace platform {

// Whether the program asks the screen to stay awake (the phone platform's
// idle-timer-disabled flag). A desktop shell or a test reads it; nothing on
// this machine dims a screen on its own account.
void setScreenKeepAwake(bool keepAwake);
bool isScreenKeepAwake();

// The main screen: its size in points and its scale (pixels per point).
// Kept with the device description, so both answer alike; tests and a
// desktop shell set them.
Size mainScreenSize();
double mainScreenScale();
void setMainScreenSizeScale(Size size, double scale);

} // namespace platform
