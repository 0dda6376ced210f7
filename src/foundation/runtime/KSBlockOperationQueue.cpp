/*
 * Runs blocks on detached threads that start on demand and end when idle. addOperation appends to
 * the list and starts a worker below the limit; a worker picks, runs and removes operations until
 * its idle wait times out. An operation stays listed while it executes. The queue's lock guards
 * the list and the thread count, and may be held while an operation's own lock is taken, never the
 * reverse.
 */
#include "foundation/runtime/KSBlockOperationQueue.h"

#include <algorithm>
#include <thread>

#include "platform/Clock.h"

// ---- operations ----

KSBlockOperation::KSBlockOperation(std::function<void()> block) : _block(std::move(block)) {}

bool KSBlockOperation::cancel() {
    if (!isReady()) // a shortcut; checked again under the lock
        return false;
    std::lock_guard lock(_accessLock);
    if (_status != KSBlockOperationStatusReady)
        return false;
    // The operation stays in its queue; waiters are woken only when a worker reaches it and marks
    // it skipped.
    _status = KSBlockOperationStatusCancelled;
    return true;
}

void KSBlockOperation::runInQueue(KSBlockOperationQueue*) {
    bool run = false;
    {
        std::lock_guard lock(_accessLock);
        if (_status == KSBlockOperationStatusCancelled) {
            _status = KSBlockOperationStatusSkipped;
        } else if (_status == KSBlockOperationStatusReady) {
            // Set in the same locked step as the test, so a cancel() comes either before it, and
            // the block never runs, or too late, and answers false.
            _status = KSBlockOperationStatusExecuting;
            run = true;
        }
    }
    if (run) {
        if (_block)
            _block();
        std::lock_guard lock(_accessLock);
        _status = KSBlockOperationStatusFinished;
    }
    // The block is not needed any more; what it holds goes now.
    {
        std::lock_guard lock(_accessLock);
        // Keeps a second call, made while the block runs, from destroying it.
        if (_status != KSBlockOperationStatusExecuting)
            _block = nullptr;
    }
    // A waiter holds this mutex from its test until it sleeps, so the wake-up cannot slip in
    // between and be lost.
    std::lock_guard lock(waitMutex_);
    _waitLock.notify_all();
}

bool KSBlockOperation::waitUntilFinishedOrTimeout(double seconds) {
    auto ended = [this] {
        int32_t s = status();
        return s == KSBlockOperationStatusSkipped || s == KSBlockOperationStatusFinished;
    };
    std::unique_lock lock(waitMutex_);
    if (seconds <= 0) {
        _waitLock.wait(lock, ended);
        return false;
    }
    // wait_until answers the condition's last value, so an operation that ended right at the
    // deadline does not count as timed out.
    return !_waitLock.wait_until(lock, platform::steadyDeadlineAfter(seconds), ended);
}

int32_t KSBlockOperation::status() const {
    std::lock_guard lock(_accessLock);
    return _status;
}

bool KSBlockOperation::isCancelled() const {
    int32_t s = status();
    return s == KSBlockOperationStatusCancelled || s == KSBlockOperationStatusSkipped;
}

bool KSBlockOperation::canRun() const {
    int32_t s = status();
    return s == KSBlockOperationStatusReady || s == KSBlockOperationStatusCancelled;
}

bool KSBlockOperation::picked() const {
    std::lock_guard lock(_accessLock);
    return _picked;
}

void KSBlockOperation::setPicked(bool picked) {
    std::lock_guard lock(_accessLock);
    _picked = picked;
}

// ---- the queue ----

KSBlockOperationQueue::KSBlockOperationQueue(double idleSeconds) : idleSeconds_(idleSeconds) {
    _operations.reserve(64);
}

KSBlockOperationQueue::~KSBlockOperationQueue() {
    cancelAllOperations();
    std::lock_guard lock(_accessLock);
    _operations.clear();
}

int64_t KSBlockOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(_accessLock);
    return _maxConcurrentOperationCount;
}

// Raising the limit starts no thread by itself; the next addOperation or ending worker does. With
// 0 no new worker starts.
void KSBlockOperationQueue::setMaxConcurrentOperationCount(uint64_t count) {
    std::lock_guard lock(_accessLock);
    _maxConcurrentOperationCount = int64_t(count);
}

int64_t KSBlockOperationQueue::currentConcurrentOperationCount() const {
    std::lock_guard lock(_accessLock);
    return _currentConcurrentOperationCount;
}

std::vector<std::shared_ptr<KSBlockOperation>> KSBlockOperationQueue::operations() const {
    std::lock_guard lock(_accessLock);
    return _operations;
}

uint64_t KSBlockOperationQueue::operationsCount() const {
    std::lock_guard lock(_accessLock);
    return _operations.size();
}

void KSBlockOperationQueue::addOperation(const std::shared_ptr<KSBlockOperation>& operation) {
    if (!operation)
        return;
    {
        std::lock_guard lock(_accessLock);
        _operations.push_back(operation);
        // A busy worker misses this signal but looks through the list again before it waits.
        if (_currentConcurrentOperationCount > 0)
            _threadIdelCondition.notify_one();
    }
    if (!operation->picked())
        tryToStartNewThread();
}

// A ready operation taken out here is not run by the queue; an executing one runs on.
void KSBlockOperationQueue::removeOperation(const std::shared_ptr<KSBlockOperation>& operation) {
    std::lock_guard lock(_accessLock);
    auto it = std::find(_operations.begin(), _operations.end(), operation);
    if (it != _operations.end())
        _operations.erase(it);
}

void KSBlockOperationQueue::cancelAllOperations() {
    std::lock_guard lock(_accessLock);
    for (const auto& operation : _operations)
        if (operation->isReady())
            operation->cancel();
}

void KSBlockOperationQueue::tryToStartNewThread() {
    std::lock_guard lock(_accessLock);
    if (_operations.empty() || _currentConcurrentOperationCount >= _maxConcurrentOperationCount)
        return;
    // Counted under the lock that tested the limit, not in the new thread, so simultaneous callers
    // cannot exceed it.
    ++_currentConcurrentOperationCount;
    auto self = shared_from_this();
    std::thread([self] { self->runOperations(); }).detach();
}

// The caller holds _accessLock, so two workers cannot pick the same operation. Cancelled ones are
// picked too, to be skipped and wake their waiters.
std::shared_ptr<KSBlockOperation> KSBlockOperationQueue::pickOperation() {
    for (const auto& operation : _operations) {
        if (!operation->picked() && operation->canRun()) {
            operation->setPicked(true);
            return operation;
        }
    }
    return nullptr;
}

void KSBlockOperationQueue::runOperations() {
    while (true) {
        std::shared_ptr<KSBlockOperation> operation;
        {
            std::unique_lock lock(_accessLock);
            operation = pickOperation();
            if (!operation) {
                auto deadline = platform::steadyDeadlineAfter(idleSeconds_);
                // Any wake-up, even a spurious one, leads to a new look at the list and a fresh
                // idle time.
                if (_threadIdelCondition.wait_until(lock, deadline) == std::cv_status::timeout)
                    break;
                continue;
            }
        }
        // Runs without the queue's lock, so a block may add operations to this queue.
        operation->runInQueue(this);
        removeOperation(operation);
    }
    {
        std::lock_guard lock(_accessLock);
        // Lowered before the new attempt: with a limit of 1, this ending worker would otherwise
        // still take up the only place.
        --_currentConcurrentOperationCount;
    }
    // An operation added just after the time-out still gets a thread.
    tryToStartNewThread();
}
