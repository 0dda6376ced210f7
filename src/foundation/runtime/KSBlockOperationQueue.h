#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/net/KSOperation.h"

class KSBlockOperationQueue;

enum KSBlockOperationStatus : int32_t {
    KSBlockOperationStatusReady = 0,
    KSBlockOperationStatusExecuting = 1,
    // Cancelled before a worker reached it.
    KSBlockOperationStatusCancelled = 2,
    // Cancelled, then reached (and passed) by a worker.
    KSBlockOperationStatusSkipped = 3,
    KSBlockOperationStatusFinished = 4,
};

// One block run by a KSBlockOperationQueue: ready -> executing -> finished,
// or ready -> cancelled -> skipped. Must be owned by a shared pointer.
class KSBlockOperation : public KSOperation {
public:
    explicit KSBlockOperation(std::function<void()> block);

    // Only a ready operation becomes cancelled; answers whether it did.
    bool cancel() override;
    bool isBusy() const override { return isExecuting(); }

    // Run by a worker: a cancelled operation is skipped, a ready one runs
    // its block; waiters are woken either way.
    void runInQueue(KSBlockOperationQueue* queue);
    // Waits until the operation is finished or skipped; without limit for 0
    // seconds or less. Answers true when the time ran out first.
    bool waitUntilFinishedOrTimeout(double seconds);

    int32_t status() const;
    bool isReady() const { return status() == KSBlockOperationStatusReady; }
    bool isExecuting() const { return status() == KSBlockOperationStatusExecuting; }
    bool isCancelled() const;
    bool isFinished() const { return status() == KSBlockOperationStatusFinished; }
    // Ready or cancelled: a worker may take it (and run or skip it).
    bool canRun() const;
    bool picked() const;
    void setPicked(bool picked);

private:
    bool _picked = false;
    int32_t _status = KSBlockOperationStatusReady;
    std::function<void()> _block;
    std::mutex waitMutex_;
    std::condition_variable _waitLock;
    mutable std::mutex _accessLock;
};

// A small pool of detached worker threads running block operations in the
// order added, at most maxConcurrentOperationCount threads (3 by default).
// A worker that finds no work for the idle time (10 s by default) ends, so
// an idle queue holds no threads. Must be owned by a shared pointer: every
// worker keeps the queue alive while it runs.
class KSBlockOperationQueue : public std::enable_shared_from_this<KSBlockOperationQueue> {
public:
    explicit KSBlockOperationQueue(double idleSeconds = 10);
    ~KSBlockOperationQueue();
    KSBlockOperationQueue(const KSBlockOperationQueue&) = delete;
    KSBlockOperationQueue& operator=(const KSBlockOperationQueue&) = delete;

    int64_t maxConcurrentOperationCount() const;
    // Running workers are not stopped when the limit is lowered.
    void setMaxConcurrentOperationCount(uint64_t count);
    // Worker threads alive.
    int64_t currentConcurrentOperationCount() const;
    std::vector<std::shared_ptr<KSBlockOperation>> operations() const;
    uint64_t operationsCount() const;

    void addOperation(const std::shared_ptr<KSBlockOperation>& operation);
    void removeOperation(const std::shared_ptr<KSBlockOperation>& operation);
    // Cancels every ready operation; executing ones run on.
    void cancelAllOperations();

private:
    void tryToStartNewThread();
    void runOperations();
    std::shared_ptr<KSBlockOperation> pickOperation();

    int64_t _currentConcurrentOperationCount = 0;
    int64_t _maxConcurrentOperationCount = 3;
    const double idleSeconds_;
    std::vector<std::shared_ptr<KSBlockOperation>> _operations;
    mutable std::mutex _accessLock;
    std::condition_variable _threadIdelCondition;
};

// The first element of an ordered set (kept as a vector) equal to the
// object; nil when none.
namespace KSOrderedSet {

template <typename T> std::optional<T> member(const std::vector<T>& orderedSet, const T& object) {
    for (const auto& element : orderedSet)
        if (element == object)
            return element;
    return std::nullopt;
}

} // namespace KSOrderedSet
