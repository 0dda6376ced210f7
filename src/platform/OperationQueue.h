#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Dispatch.h"

namespace platform {

// A queue of operations run on the shared worker threads, at most
// maxConcurrentOperationCount at a time (one: strictly one after the other,
// in the order added). Unlike a dispatch queue, operations that have not
// started yet can be cancelled, and a caller can wait until the queue is
// empty. Must be owned by a shared pointer.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create(std::string name,
                                                  int64_t maxConcurrentOperationCount = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    int64_t maxConcurrentOperationCount() const;
    // At least 1; lowering it lets running operations finish.
    void setMaxConcurrentOperationCount(int64_t count);

    void addOperationWithBlock(Task block);
    // Operations still waiting are dropped; running ones go on.
    void cancelAllOperations();
    // Blocks until no operation waits or runs. Never call it from an
    // operation of this queue: it would wait for itself.
    void waitUntilAllOperationsAreFinished();
    // Waiting plus running operations.
    uint64_t operationCount() const;
    // True while the calling thread runs an operation of this queue.
    bool isCurrent() const;

private:
    struct State;
    OperationQueue(std::string name, int64_t maxConcurrentOperationCount);
    void pump(std::unique_lock<std::mutex>& lock);
    void run(Task task);

    std::string name_;
    std::unique_ptr<State> state_;
};

} // namespace platform
