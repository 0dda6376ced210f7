#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Dispatch.h"

namespace platform {

// A serial queue for the delegates of sockets: its tasks run one at a time,
// in order, on the shared threads. While it has nothing queued or running,
// the sockets' own thread may run an event of theirs at once as the
// queue's task (runHereIfIdle), sparing the hop to another thread.
class SocketEventQueue final : public DispatchQueue {
public:
    static std::shared_ptr<SocketEventQueue> create(std::string label);

    bool isSerial() const override { return true; }
    void async(Task task) override;
    // From the queue's own task the task runs at once.
    void sync(Task task) override;
    bool isCurrent() const override;

    // Idle: runs the task on the calling thread, hands whatever was queued
    // meanwhile to the shared threads, and answers YES. Busy: answers NO with the task untouched.
    bool runHereIfIdle(Task& task);

    explicit SocketEventQueue(std::string label) : DispatchQueue(std::move(label)) {}

private:
    // Runs the queued tasks until none is left; the queue is running.
    void drain();

    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool running_ = false;
};

} // namespace platform
