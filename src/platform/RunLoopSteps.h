#pragma once

#include <cstddef>

namespace platform::RunLoop {

// Runs only the main-queue tasks queued when called (those they post wait
// for the next call), ending early on a stop request, which it leaves for
// the caller to take. A host loop that runs the queue as one of its sources
// calls this, so work that keeps posting more cannot starve its input,
// redraws and stop.
size_t drainMainQueuedNow();

} // namespace platform::RunLoop
