#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Seconds on a clock that never jumps (for intervals and throttling).
double monotonicSeconds();
// Seconds since 1970 (for dates).
double wallSeconds();

// Tests that check throttling by time drive the monotonic clock themselves;
// an empty function restores the real clock.
void setMonotonicClockForTesting(std::function<double()> clock);

// Seconds as steady-clock ticks, held inside the tick range: NaN and
// negative counts give zero, counts beyond the range (infinity included)
// give the longest duration. A plain conversion of "wait for ever" overflows
// the 64-bit tick count and wraps into the past.
std::chrono::steady_clock::duration steadyDurationFromSeconds(double seconds);
// The steady-clock instant that many seconds from now, clamped the same way:
// a delay too far to represent waits until the end of the clock.
std::chrono::steady_clock::time_point steadyDeadlineAfter(double seconds);

} // namespace platform
