/*
 * Runs tasks on three kinds of queue. Global queues pass each task to a shared thread pool; a
 * serial queue keeps its own list and puts a single draining job on that pool while it has work;
 * the main queue only collects tasks until the main thread runs them through the RunLoop
 * functions. Delayed tasks wait with a timer thread, which hands them to their queue when due. A
 * thread-local pointer records which pool-backed queue the current task belongs to, so that sync
 * on a serial queue can tell when waiting would block itself.
 */
#include "platform/Dispatch.h"
#include "platform/RunLoopSteps.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace platform {

namespace {

// Set during static initialisation, so this code has to be loaded by the thread that is to count
// as the main one.
const std::thread::id gMainThreadId = std::this_thread::get_id();
thread_local const DispatchQueue* tCurrentQueue = nullptr;

using Clock = std::chrono::steady_clock;

// Puts back the earlier value instead of null, because scopes nest: a serial task may call sync on
// a global queue and must afterwards still count as running on its serial queue.
struct CurrentQueueScope {
    const DispatchQueue* saved;
    explicit CurrentQueueScope(const DispatchQueue* q) : saved(tCurrentQueue) { tCurrentQueue = q; }
    ~CurrentQueueScope() { tCurrentQueue = saved; }
};

// Queues the task and blocks until it has run.
void runAndWait(DispatchQueue& queue, const Task& task) {
    std::promise<void> done;
    auto future = done.get_future();
    // The captures are references into this frame, which stays in place until the task has
    // signalled.
    queue.async([&] {
        task();
        done.set_value();
    });
    future.wait();
}

// One pool under all global and serial queues. It keeps a few threads and
// adds one whenever work arrives while none is idle, so tasks that block
// waiting for other tasks cannot starve the pool. Work goes to the thread
// that went idle last: its stack and its allocator arena are still warm,
// while a round-robin over many threads grows a cold arena page by page on
// every task. The threads idle longest are the ones that time out.
class ThreadPool {
public:
    static ThreadPool& shared() {
        static ThreadPool* pool = new ThreadPool(); // lives for the whole process
        return *pool;
    }

    void submit(QueuePriority priority, Task task) {
        std::unique_lock lock(mutex_);
        // The enum value is the index, so High is 0 and is looked at first by nextTask. At the
        // thread limit the task simply stays here, and a worker picks it up before it goes idle.
        queues_[int(priority)].push_back(std::move(task));
        if (!idlers_.empty()) {
            // A woken idler is off the stack, so two submits never count on
            // the same thread.
            Idler* idler = idlers_.back();
            idlers_.pop_back();
            idler->woken = true;
            // Notified with the mutex held: the idler lives on the worker's stack and could be
            // gone as soon as that worker gets the lock.
            idler->cv.notify_one();
        } else if (threads_ < kMaxThreads) {
            // Counted before the thread starts, so that submits following closely cannot pass the
            // limit.
            ++threads_;
            std::thread([this] { work(); }).detach();
        }
    }

private:
    static constexpr int kMaxThreads = 128;
    static constexpr auto kIdleExit = std::chrono::seconds(30);

    struct Idler {
        std::condition_variable cv;
        bool woken = false;
    };

    // Needs mutex_ held. Takes the oldest task of the highest priority that has one; an empty
    // function means there is no work.
    Task nextTask() {
        for (auto& q : queues_) {
            if (!q.empty()) {
                Task task = std::move(q.front());
                q.pop_front();
                return task;
            }
        }
        return nullptr;
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            Task task = nextTask();
            if (!task) {
                Idler idler;
                idlers_.push_back(&idler);
                // The flag, not the notification, decides: an idler woken just as its time runs
                // out still sees true and goes back for the task. A false answer means no submit
                // took it off the list, so it has to remove its own pointer before the stack frame
                // goes.
                if (!idler.cv.wait_for(lock, kIdleExit, [&idler] { return idler.woken; })) {
                    idlers_.erase(std::find(idlers_.begin(), idlers_.end(), &idler));
                    --threads_;
                    return;
                }
                continue;
            }
            lock.unlock();
            task();
            // Destroys what the task captured while the mutex is free, since a destructor may
            // submit work and would otherwise lock it twice.
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::deque<Task> queues_[3];
    std::vector<Idler*> idlers_; // most recently idle last
    int threads_ = 0;
};

class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue(std::string label, QueuePriority p) : DispatchQueue(std::move(label)), priority_(p) {}
    bool isSerial() const override { return false; }
    void async(Task task) override {
        if (!task)
            return;
        // A plain this is enough here, because DispatchQueue::global never frees its queues.
        ThreadPool::shared().submit(priority_, [this, task = std::move(task)] {
            CurrentQueueScope scope(this);
            task();
        });
    }
    void sync(Task task) override {
        if (!task)
            return;
        CurrentQueueScope scope(this);
        task(); // a concurrent queue may run the caller's work on the caller's thread
    }
    bool isCurrent() const override { return tCurrentQueue == this; }

private:
    QueuePriority priority_;
};

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label) : DispatchQueue(std::move(label)) {}
    bool isSerial() const override { return true; }

    void async(Task task) override {
        if (!task)
            return;
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // running_ stays true from the first task until drain finds the list empty, so at most one
        // drain exists at a time. That is what keeps the tasks in order and apart from each other.
        if (!running_) {
            running_ = true;
            // The job owns a reference, so the queue outlives its last outside owner until its
            // tasks have run.
            auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
            ThreadPool::shared().submit(QueuePriority::Default, [self] { self->drain(); });
        }
    }

    void sync(Task task) override {
        if (!task)
            return;
        if (isCurrent())
            task();
        else
            runAndWait(*this, task);
    }

    bool isCurrent() const override { return tCurrentQueue == this; }

private:
    void drain() {
        CurrentQueueScope scope(this);
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) {
                    // Cleared under the same lock as the emptiness check. A task added just before
                    // is seen by this loop, and one added just after finds false and submits a new
                    // drain.
                    running_ = false;
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool running_ = false;
};

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main") {}
    bool isSerial() const override { return true; }

    void async(Task task) override {
        if (!task)
            return;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            cv_.notify_all();
        }
        wakeHost();
    }

    void sync(Task task) override {
        if (!task)
            return;
        if (isMainThread())
            task();
        else
            runAndWait(*this, task);
    }

    bool isCurrent() const override { return isMainThread(); }

    size_t drain() {
        size_t count = 0;
        while (runOne())
            ++count;
        return count;
    }

    // Bounded by the length at entry, so that a host's event loop gets its turn: with three tasks
    // waiting, the first of which posts another, three run and one is left. A stop request ends it
    // early and stays set for takeStop.
    size_t drainQueuedNow() {
        size_t queued;
        {
            std::lock_guard lock(mutex_);
            queued = tasks_.size();
        }
        size_t count = 0;
        while (count < queued && !stopPending() && runOne())
            ++count;
        return count;
    }

    // Each round empties the queue, asks done, then looks at the stop request and the deadline
    // before sleeping. A timeout of zero therefore still runs the waiting tasks and asks done
    // once.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds) {
        auto deadline = steadyDeadlineAfter(timeoutSeconds);
        for (;;) {
            // A stop request is checked after each task: a queue that never
            // empties (work that keeps posting more) must not hold it off.
            while (runOne()) {
                if (stopPending())
                    break;
            }
            if (done && done())
                return true;
            std::unique_lock lock(mutex_);
            if (stop_) {
                // Used up here, so that the request ends this run only and not the next one as
                // well.
                stop_ = false;
                return done ? done() : false;
            }
            if (Clock::now() >= deadline)
                return done ? done() : false;
            // Sleeps 50 ms at most, because done may depend on something that changes without a
            // task being posted; it is asked again after each such pause.
            cv_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)),
                           [this] { return !tasks_.empty() || stop_; });
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            cv_.notify_all();
        }
        wakeHost();
    }

    void setWakeHandler(std::function<void()> wake) {
        std::lock_guard lock(wakeMutex_);
        wake_ = std::move(wake);
    }

    bool hasPending() {
        std::lock_guard lock(mutex_);
        return !tasks_.empty() || stop_;
    }

    bool takeStop() {
        std::lock_guard lock(mutex_);
        bool stop = stop_;
        stop_ = false;
        return stop;
    }

private:
    // Called outside the queue's lock: the handler may look at the queue.
    void wakeHost() {
        // Held during the call, so setWakeHandler returns only when no older handler is still
        // running. The handler must therefore not set a handler or post to the main queue itself.
        std::lock_guard lock(wakeMutex_);
        if (wake_)
            wake_();
    }

    bool stopPending() {
        std::lock_guard lock(mutex_);
        return stop_;
    }

    bool runOne() {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty())
                return false;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the lock released, so the task may post to this queue or ask for a stop.
        task();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    bool stop_ = false;
    std::mutex wakeMutex_;
    std::function<void()> wake_;
};

// Delayed work: one timer thread hands each task to its queue when due.
class Timer {
public:
    static Timer& shared() {
        static Timer* timer = new Timer(); // lives for the whole process
        return *timer;
    }

    void schedule(Clock::time_point when, std::shared_ptr<DispatchQueue> queue, Task task) {
        std::lock_guard lock(mutex_);
        // Entries with the same time keep the order in which they were added.
        entries_.emplace(when, Entry{std::move(queue), std::move(task)});
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        // The new entry may be due before the one the thread is sleeping for, so it has to look
        // again.
        cv_.notify_all();
    }

private:
    struct Entry {
        std::shared_ptr<DispatchQueue> queue;
        Task task;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = entries_.begin();
            if (Clock::now() < first->first) {
                // May wake early for a new entry or for no reason; the loop then starts over with
                // whichever entry is first by now.
                cv_.wait_until(lock, first->first);
                continue;
            }
            Entry e = std::move(first->second);
            entries_.erase(first);
            // async takes the queue's own lock and may call the host's wake handler, so the
            // timer's lock is given up first; other threads can go on scheduling meanwhile.
            lock.unlock();
            e.queue->async(std::move(e.task));
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<Clock::time_point, Entry> entries_;
    bool started_ = false;
};

// Never destroyed, so threads still running at exit can post to it. It is held by a shared pointer
// because main() calls shared_from_this().
MainQueue& mainQueueImpl() {
    static auto* q = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return **q;
}

} // namespace

bool isMainThread() { return std::this_thread::get_id() == gMainThreadId; }

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    return mainQueueImpl().shared_from_this();
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QueuePriority priority) {
    // Listed in the order of the enum, whose value is the index below.
    static auto* queues = new std::shared_ptr<DispatchQueue>[3]{
        std::make_shared<GlobalQueue>("global.high", QueuePriority::High),
        std::make_shared<GlobalQueue>("global.default", QueuePriority::Default),
        std::make_shared<GlobalQueue>("global.background", QueuePriority::Background),
    };
    return queues[int(priority)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

// The timer entry holds a reference to the queue, which keeps it alive until the task is handed
// over. The queue must already be owned by a shared pointer.
void DispatchQueue::after(double seconds, Task task) {
    if (!task)
        return;
    // A delay beyond the clock's range waits for ever instead of wrapping
    // into the past and running at once.
    Timer::shared().schedule(steadyDeadlineAfter(seconds), shared_from_this(), std::move(task));
}

namespace RunLoop {

size_t drainMain() { return mainQueueImpl().drain(); }

size_t drainMainQueuedNow() { return mainQueueImpl().drainQueuedNow(); }

bool runMainUntil(const std::function<bool()>& done, double timeoutSeconds) {
    return mainQueueImpl().runUntil(done, timeoutSeconds);
}

// With no done function and an endless timeout, only a stop request is left to end the loop.
void runMain() { mainQueueImpl().runUntil(nullptr, std::numeric_limits<double>::infinity()); }

void stopMain() { mainQueueImpl().stop(); }

void setWakeHandler(std::function<void()> wake) { mainQueueImpl().setWakeHandler(std::move(wake)); }

bool hasPendingMain() { return mainQueueImpl().hasPending(); }

bool takeStopRequest() { return mainQueueImpl().takeStop(); }

} // namespace RunLoop

} // namespace platform
