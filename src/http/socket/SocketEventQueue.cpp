/*
 * Runs tasks one at a time, either through drain() on the global queue or on the caller's thread
 * through runHereIfIdle(). Both paths claim the queue by turning running_ true under mutex_, and
 * it turns false only once tasks_ is found empty. A thread-local pointer tells which queue the
 * thread is working for, so that sync() doesn't wait for itself.
 */
#include "http/socket/SocketEventQueue.h"

#include <future>

namespace platform {

namespace {

thread_local const SocketEventQueue* tRunningSocketQueue = nullptr;

struct RunningSocketQueueScope {
    // Restored rather than cleared, because a task may run another queue's task inline on the same
    // thread.
    const SocketEventQueue* saved;
    explicit RunningSocketQueueScope(const SocketEventQueue* queue) : saved(tRunningSocketQueue) {
        tRunningSocketQueue = queue;
    }
    ~RunningSocketQueueScope() { tRunningSocketQueue = saved; }
};

} // namespace

std::shared_ptr<SocketEventQueue> SocketEventQueue::create(std::string label) {
    return std::make_shared<SocketEventQueue>(std::move(label));
}

void SocketEventQueue::async(Task task) {
    if (!task)
        return;
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // The current runner will find this task: it checks tasks_ under the same mutex before
    // clearing running_.
    if (running_)
        return;
    running_ = true;
    auto self = std::static_pointer_cast<SocketEventQueue>(shared_from_this());
    DispatchQueue::global()->async([self] { self->drain(); });
}

void SocketEventQueue::sync(Task task) {
    if (!task)
        return;
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    async([&] {
        task();
        done.set_value();
    });
    future.wait();
}

bool SocketEventQueue::isCurrent() const {
    return tRunningSocketQueue == this;
}

bool SocketEventQueue::runHereIfIdle(Task& task) {
    if (!task)
        return false;
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return false;
        running_ = true;
    }
    Task first = std::move(task);
    {
        RunningSocketQueueScope scope(this);
        first();
    }
    // What was queued meanwhile (by this task or other connections) runs on
    // the shared threads: the socket thread goes back to every socket's bytes.
    std::lock_guard lock(mutex_);
    // With tasks left, running_ stays true and ownership passes to drain(), so no other thread can
    // start a task in between.
    if (tasks_.empty()) {
        running_ = false;
        return true;
    }
    auto self = std::static_pointer_cast<SocketEventQueue>(shared_from_this());
    DispatchQueue::global()->async([self] { self->drain(); });
    return true;
}

void SocketEventQueue::drain() {
    RunningSocketQueueScope scope(this);
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                running_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so the task may itself call async() on this queue.
        task();
    }
}

} // namespace platform
