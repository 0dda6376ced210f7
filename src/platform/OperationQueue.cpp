/*
 * Holds tasks in a first-in, first-out list and hands them to the global dispatch queue while
 * fewer than the allowed number run. Adding a task, changing the limit and finishing a task all
 * lead to pump, the one place that starts work. A started task goes through run, whose Finish
 * counts it out and pumps again. The mutex in State guards the list, the running count and the
 * limit, and idle wakes callers of waitUntilAllOperationsAreFinished.
 */
#include "platform/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {

namespace {
thread_local const OperationQueue* tCurrentOperationQueue = nullptr;
} // namespace

struct OperationQueue::State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::deque<Task> waiting;
    int64_t running = 0;
    int64_t maxConcurrent = 1;
};

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name,
                                                       int64_t maxConcurrentOperationCount) {
    return std::shared_ptr<OperationQueue>(
        new OperationQueue(std::move(name), maxConcurrentOperationCount));
}

OperationQueue::OperationQueue(std::string name, int64_t maxConcurrentOperationCount)
    : name_(std::move(name)), state_(std::make_unique<State>()) {
    // A limit of 0 would leave tasks waiting for ever, so the least is 1.
    state_->maxConcurrent = std::max<int64_t>(1, maxConcurrentOperationCount);
}

// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares that type.
OperationQueue::~OperationQueue() = default;

int64_t OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int64_t count) {
    std::unique_lock lock(state_->mutex);
    state_->maxConcurrent = std::max<int64_t>(1, count);
    pump(lock);
}

void OperationQueue::addOperationWithBlock(Task block) {
    if (!block)
        return;
    std::unique_lock lock(state_->mutex);
    state_->waiting.push_back(std::move(block));
    pump(lock);
}

void OperationQueue::cancelAllOperations() {
    std::deque<Task> dropped; // destroyed outside the lock: their captures may own anything
    {
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->waiting);
        if (state_->running == 0)
            state_->idle.notify_all();
    }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->waiting.empty() && state_->running == 0; });
}

uint64_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size() + uint64_t(state_->running);
}

bool OperationQueue::isCurrent() const {
    return tCurrentOperationQueue == this;
}

// The caller must hold the mutex of state_. With a limit of 2, 1 running and 3 waiting, one task
// starts and 2 stay waiting.
void OperationQueue::pump(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    while (state_->running < state_->maxConcurrent && !state_->waiting.empty()) {
        Task task = std::move(state_->waiting.front());
        state_->waiting.pop_front();
        // Counted at hand-over, not when a worker picks the task up; otherwise this loop would run
        // past the limit.
        ++state_->running;
        // Keeps the queue alive until the task and its Finish are done, even if the last outside
        // owner lets go.
        auto self = shared_from_this();
        DispatchQueue::global()->async(
            [self, task = std::move(task)]() mutable { self->run(std::move(task)); });
    }
}

void OperationQueue::run(Task task) {
    struct Finish {
        OperationQueue* queue;
        const OperationQueue* saved;
        ~Finish() {
            tCurrentOperationQueue = saved;
            std::unique_lock lock(queue->state_->mutex);
            --queue->state_->running;
            // Pump comes before the idle test: a task it starts raises running again, so waiters
            // are woken only when nothing is left.
            queue->pump(lock);
            if (queue->state_->running == 0 && queue->state_->waiting.empty())
                queue->state_->idle.notify_all();
        }
    } finish{this, tCurrentOperationQueue};
    tCurrentOperationQueue = this;
    task();
    // The parameter would otherwise outlive finish, which is a local and is destroyed first.
    task = nullptr; // its captures go before the queue counts it as done
}

} // namespace platform
