#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The one clock of the user interface: animations, timers and delayed calls
// all run on it. By default it reads the host's monotonic clock and runs
// what falls due from the main queue; the test driver takes it over, and
// then time moves only when the driver advances it. Main thread only.
namespace UIClock {

// Seconds on the UI clock.
double now();

// Hands the clock to a test: from here on now() answers `start` until
// advanceTo/advanceBy moves it. endTestTime() returns to the host clock
// (what is still scheduled stays, at its time).
void beginTestTime(double start);
void endTestTime();
bool isTestTime();
// Moves test time forwards, running everything that falls due in time
// order, each at its own time (a task that schedules another inside the
// span sees it run too). Refused (logged) on the host clock or backwards.
void advanceTo(double time);
void advanceBy(double seconds);

// Drops everything still scheduled (the test driver, when its time ends:
// what a test left waiting must not run inside the next one).
void cancelAll();

// Runs what is due now (the host clock's main-queue pump calls this).
void runDue();
// The time of the next scheduled task, or infinity.
double nextDueTime();

// A call at a time on the clock; answers its id (never 0). The task runs
// on the main thread, never inside the call that scheduled it.
uint64_t scheduleAt(double time, std::function<void()> task);
uint64_t scheduleAfter(double delay, std::function<void()> task);
// Answers whether the call was still waiting.
bool cancel(uint64_t id);

// Delayed calls by owner (the platform's perform-after-delay and its
// cancel-previous-requests): a call belongs to an owner (an address, not
// retained) and an optional key; cancelling by owner, or by owner and key,
// drops every waiting call of it.
uint64_t performAfterDelay(const void* owner, std::string key, double delay,
                           std::function<void()> task);
void cancelPreviousPerformRequests(const void* owner);
void cancelPreviousPerformRequests(const void* owner, const std::string& key);

} // namespace UIClock

// A timer on the UI clock: fires once or repeatedly until invalidated. The
// scheduled timer is kept alive by the clock while valid; the block gets
// the timer.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer& timer)>;

    static std::shared_ptr<Timer>
    scheduledTimerWithTimeIntervalRepeatsBlock(double interval, bool repeats, Block block);
    ~Timer();

    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    bool isValid() const { return valid_; }
    // The next firing time on the UI clock.
    double fireDate() const { return fireDate_; }
    void setFireDate(double time);
    // Fires now without changing the schedule (a one-shot timer then ends).
    void fire();
    void invalidate();

    Timer(double interval, bool repeats, Block block);

private:
    void schedule();
    void scheduledFire();

    double interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    double fireDate_ = 0;
    uint64_t scheduled_ = 0;
};

} // namespace platform
