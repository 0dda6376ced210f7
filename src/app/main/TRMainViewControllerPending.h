#pragma once

#include <atomic>

// Logs, the first time only, that an operation of the main screen belongs to
// a family that is not built yet. The flag is the operation's own.
void TRMainLogPendingOnce(std::atomic<bool>& logged, const char* operation);
