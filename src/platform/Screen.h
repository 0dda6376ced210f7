#pragma once

namespace platform {

// Whether the program asks the screen to stay awake (the phone platform's
// idle-timer-disabled flag). A desktop shell or a test reads it; nothing on
// this machine dims a screen on its own account.
void setScreenKeepAwake(bool keepAwake);
bool isScreenKeepAwake();

} // namespace platform
