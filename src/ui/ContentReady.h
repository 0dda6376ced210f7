#pragma once

namespace platform {

// Posted on the main thread once the first screen shows what the program
// opened with (its data loaded and on the screen). The window host can time
// the first frame painted after it (TERVIO_REPORT_FIRST_FRAME).
inline constexpr const char* applicationContentReadyNotification =
    "ApplicationContentReadyNotification";

} // namespace platform
