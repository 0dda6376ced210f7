/*
 * Keeps a table of tasks ordered by due time and runs them on host time or on test time. Plain
 * calls, delayed calls and timers all enter through clockAdd, and clockTakeDue takes them out one
 * at a time for runDue and advanceTo. On host time clockAdd also posts a main-queue pump that
 * calls runDue; in test time no pump is posted. The mutex guards the table and is released before
 * a task runs, as tasks call back into the clock. A Timer keeps one entry at a time and adds the
 * next as it fires.
 */
#include "ui/UIClock.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/Clock.h"
#include "ui/UIThreadCheck.h"

namespace platform {
namespace {

struct ClockEntry {
    uint64_t id = 0;
    std::function<void()> task;
    const void* owner = nullptr;
    std::string key;
};

// Entries in time order; ties keep the order they were scheduled in.
struct ClockState {
    std::mutex mutex;
    bool testTime = false;
    double testNow = 0;
    uint64_t nextId = 1;
    std::map<std::pair<double, uint64_t>, ClockEntry> entries;
    // Leads from an id to its key in entries, so cancel needs no scan; the two maps must gain and
    // lose entries together.
    std::unordered_map<uint64_t, std::pair<double, uint64_t>> byId;
};

ClockState& clockState() {
    static auto* state = new ClockState; // lives for the whole process
    return *state;
}

// The earliest entry due at or before `limit`, taken out of the table.
bool clockTakeDue(double limit, double& time, ClockEntry& out) {
    // An entry leaves both maps before its task runs, so cancelling its own id from inside the
    // task answers false.
    ClockState& s = clockState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.entries.empty())
        return false;
    auto it = s.entries.begin();
    if (it->first.first > limit)
        return false;
    time = it->first.first;
    out = std::move(it->second);
    s.byId.erase(out.id);
    s.entries.erase(it);
    return true;
}

void clockPumpHostLater(double delay) {
    if (clockState().testTime)
        return;
    // Test time may have begun before this runs, so it is checked again. A pump is not tied to one
    // entry: it runs whatever is due, or nothing if that was cancelled.
    DispatchQueue::main()->after(std::max(0.0, delay), [] {
        if (!UIClock::isTestTime())
            UIClock::runDue();
    });
}

} // namespace

namespace UIClock {

double now() {
    ClockState& s = clockState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.testTime)
            return s.testNow;
    }
    return monotonicSeconds();
}

void beginTestTime(double start) {
    ClockState& s = clockState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.testTime = true;
    s.testNow = start;
}

void endTestTime() {
    {
        ClockState& s = clockState();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.testTime = false;
    }
    // Entries added under test time got no pump, and pumps that arrived meanwhile did nothing, so
    // one is posted for the earliest entry. A time already past gives a negative delay, which
    // counts as 0.
    double next = nextDueTime();
    if (std::isfinite(next))
        clockPumpHostLater(next - now());
}

bool isTestTime() {
    ClockState& s = clockState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.testTime;
}

void advanceTo(double time) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    ClockState& s = clockState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!KSExpect(s.testTime) || !KSExpect(time >= s.testNow))
            return;
    }
    double due = 0;
    ClockEntry entry;
    while (clockTakeDue(time, due, entry)) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // An overdue entry must not move time back. From 10, advanceTo(12) runs an entry due
            // at 11 with now() at 11; if that schedules another after 0.5, it runs at 11.5, while
            // one after 2 waits for 13.
            s.testNow = std::max(s.testNow, due);
        }
        if (entry.task)
            entry.task();
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.testNow = time;
}

void advanceBy(double seconds) {
    advanceTo(now() + seconds);
}

void runDue() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // The limit is read once, so tasks that keep scheduling later ones cannot hold the loop for
    // ever; those past the limit wait for their own pump.
    double limit = now();
    double due = 0;
    ClockEntry entry;
    while (clockTakeDue(limit, due, entry)) {
        if (entry.task)
            entry.task();
    }
}

double nextDueTime() {
    ClockState& s = clockState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.entries.empty())
        return std::numeric_limits<double>::infinity();
    return s.entries.begin()->first.first;
}

static uint64_t clockAdd(double time, std::function<void()> task, const void* owner,
                         std::string key) {
    PLATFORM_UI_EXPECT_MAIN_THREAD();
    // NaN has no place in the map's ordering; as infinity it sorts last and gets no pump.
    if (std::isnan(time))
        time = std::numeric_limits<double>::infinity();
    uint64_t id = 0;
    double delay = 0;
    {
        ClockState& s = clockState();
        std::lock_guard<std::mutex> lock(s.mutex);
        id = s.nextId++;
        auto slot = std::make_pair(time, id);
        s.entries.emplace(slot, ClockEntry{id, std::move(task), owner, std::move(key)});
        s.byId.emplace(id, slot);
        if (s.testTime || !std::isfinite(time))
            return id;
    }
    delay = time - monotonicSeconds();
    clockPumpHostLater(delay);
    return id;
}

uint64_t scheduleAt(double time, std::function<void()> task) {
    return clockAdd(time, std::move(task), nullptr, {});
}

uint64_t scheduleAfter(double delay, std::function<void()> task) {
    return clockAdd(now() + std::max(0.0, delay), std::move(task), nullptr, {});
}

bool cancel(uint64_t id) {
    std::function<void()> dropped; // destroyed outside the lock
    ClockState& s = clockState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.byId.find(id);
    if (it == s.byId.end())
        return false;
    auto entry = s.entries.find(it->second);
    if (entry != s.entries.end()) {
        dropped.swap(entry->second.task);
        s.entries.erase(entry);
    }
    s.byId.erase(it);
    return true;
}

uint64_t performAfterDelay(const void* owner, std::string key, double delay,
                           std::function<void()> task) {
    return clockAdd(now() + std::max(0.0, delay), std::move(task), owner, std::move(key));
}

static void clockCancelWhere(const std::function<bool(const ClockEntry&)>& match) {
    // Declared before the lock, so the tasks are destroyed after it is released: one may hold the
    // last reference to a Timer, whose destructor can call cancel and take the same mutex.
    std::vector<std::function<void()>> dropped;
    ClockState& s = clockState();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        if (match(it->second)) {
            dropped.push_back(std::move(it->second.task));
            s.byId.erase(it->second.id);
            it = s.entries.erase(it);
        } else {
            ++it;
        }
    }
}

void cancelAll() {
    clockCancelWhere([](const ClockEntry&) { return true; });
}

void cancelPreviousPerformRequests(const void* owner) {
    // Entries from scheduleAt and scheduleAfter, timers among them, carry a null owner; matching
    // null would drop them all.
    if (!owner)
        return;
    clockCancelWhere([owner](const ClockEntry& e) { return e.owner == owner; });
}

void cancelPreviousPerformRequests(const void* owner, const std::string& key) {
    if (!owner)
        return;
    clockCancelWhere([&](const ClockEntry& e) { return e.owner == owner && e.key == key; });
}

} // namespace UIClock

// ---------------------------------------------------------------------------

std::shared_ptr<Timer>
Timer::scheduledTimerWithTimeIntervalRepeatsBlock(double interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    timer->fireDate_ = UIClock::now() + timer->interval_;
    timer->schedule();
    return timer;
}

Timer::Timer(double interval, bool repeats, Block block)
    // The platform takes intervals below 0.1 ms as 0.1 ms, so a repeating
    // timer of 0 cannot spin.
    : interval_(std::isfinite(interval) ? std::max(interval, 0.0001) : 0.0001), repeats_(repeats),
      block_(std::move(block)) {}

Timer::~Timer() {
    if (scheduled_)
        UIClock::cancel(scheduled_);
}

void Timer::schedule() {
    if (scheduled_)
        UIClock::cancel(scheduled_);
    // The clock holds the timer while it waits: a scheduled timer lives
    // until it fires for the last time or is invalidated.
    auto self = shared_from_this();
    scheduled_ = UIClock::scheduleAt(fireDate_, [self] { self->scheduledFire(); });
}

void Timer::scheduledFire() {
    scheduled_ = 0;
    if (!valid_)
        return;
    if (repeats_) {
        // The next firing keeps to the original grid, skipping missed ones.
        double now = UIClock::now();
        // With interval 1, a firing due at 10 that runs at 13.25 moves to 11, which is past; 2.25
        // leaves a remainder of 0.25, and 13.25 + 1 - 0.25 puts the next one at 14.
        fireDate_ += interval_;
        if (fireDate_ <= now)
            fireDate_ = now + interval_ - std::fmod(now - fireDate_, interval_);
        // Scheduled before the block runs, so the block can still move or cancel the next firing.
        schedule();
    } else {
        // A one-shot timer already reads as invalid inside its block, so setFireDate there does
        // nothing.
        valid_ = false;
    }
    auto keep = shared_from_this();
    Block block = block_; // the block may invalidate the timer
    if (block)
        block(*this);
    if (!valid_)
        block_ = nullptr;
}

void Timer::setFireDate(double time) {
    if (!valid_)
        return;
    fireDate_ = time;
    schedule();
}

void Timer::fire() {
    if (!valid_)
        return;
    auto keep = shared_from_this();
    Block block = block_;
    if (block)
        block(*this);
    if (!repeats_)
        invalidate();
}

void Timer::invalidate() {
    valid_ = false;
    if (scheduled_) {
        UIClock::cancel(scheduled_);
        scheduled_ = 0;
    }
    block_ = nullptr;
}

} // namespace platform
