#pragma once

#include <cstdint>

namespace platform {

// Light or dark appearance. Unspecified, as a view's override, follows the
// window.
enum class UserInterfaceStyle : int64_t { Unspecified = 0, Light = 1, Dark = 2 };

// The appearance the window host shows its windows in: the desktop's light
// or dark theme as the host reads it, or what a test sets. Light at start.
// Main thread.
UserInterfaceStyle hostUserInterfaceStyle();
void setHostUserInterfaceStyle(UserInterfaceStyle style);

} // namespace platform
