/*
 * Reads the steady and system clocks as seconds, and turns seconds into steady-clock ticks and
 * deadlines that stop at the ends of the range. A replacement function, guarded by a mutex, can
 * stand in for the steady clock in monotonicSeconds; wall time and deadlines keep to the real
 * clocks.
 */
#include "platform/Clock.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
std::mutex& clockMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::function<double()>& testClock() {
    static auto* f = new std::function<double()>();
    return *f;
}
// Spares monotonicSeconds the mutex while no replacement is set.
std::atomic<bool> gHasTestClock{false};
} // namespace

double monotonicSeconds() {
    if (gHasTestClock.load(std::memory_order_acquire)) {
        std::lock_guard lock(clockMutex());
        // Asked again under the lock, since the function may have been emptied after the flag was
        // read.
        if (testClock())
            return testClock()();
    }
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void setMonotonicClockForTesting(std::function<double()> clock) {
    std::lock_guard lock(clockMutex());
    gHasTestClock.store(bool(clock), std::memory_order_release);
    testClock() = std::move(clock);
}

std::chrono::steady_clock::duration steadyDurationFromSeconds(double seconds) {
    using Duration = std::chrono::steady_clock::duration;
    // Written as a negation so that NaN, which fails the comparison, takes this branch too.
    if (!(seconds > 0))
        return Duration::zero();
    constexpr double ticksPerSecond = double(Duration::period::den) / double(Duration::period::num);
    double ticks = seconds * ticksPerSecond;
    // The largest tick count rounds up to 2^63 as a double, which no
    // representable count reaches; anything below it fits.
    if (ticks >= double(Duration::max().count()))
        return Duration::max();
    return Duration(Duration::rep(ticks));
}

std::chrono::steady_clock::time_point steadyDeadlineAfter(double seconds) {
    using TimePoint = std::chrono::steady_clock::time_point;
    auto now = std::chrono::steady_clock::now();
    auto delay = steadyDurationFromSeconds(seconds);
    // Compared by subtraction, because now + delay itself could overflow.
    if (delay >= TimePoint::max() - now)
        return TimePoint::max();
    return now + delay;
}

} // namespace platform
