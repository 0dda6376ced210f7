#include "platform/Clock.h"

#include <atomic>
#include <chrono>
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
std::atomic<bool> gHasTestClock{false};
} // namespace

double monotonicSeconds() {
    if (gHasTestClock.load(std::memory_order_acquire)) {
        std::lock_guard lock(clockMutex());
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

} // namespace platform
