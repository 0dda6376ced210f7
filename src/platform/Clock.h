#pragma once

#include <functional>

namespace platform {

// Seconds on a clock that never jumps (for intervals and throttling).
double monotonicSeconds();
// Seconds since 1970 (for dates).
double wallSeconds();

// Tests that check throttling by time drive the monotonic clock themselves;
// an empty function restores the real clock.
void setMonotonicClockForTesting(std::function<double()> clock);

} // namespace platform
