#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

using Task = std::function<void()>;

// The main thread is the thread that started the process; it runs the main
// run loop, which drains the main queue.
bool isMainThread();

enum class QueuePriority { High, Default, Background };

// Queues of work: the main queue (drained by the main run loop), global
// concurrent queues by priority (on one shared thread pool that grows while
// every worker is blocked) and serial queues (one task at a time, in order).
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    virtual ~DispatchQueue() = default;

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(QueuePriority priority = QueuePriority::Default);
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);

    const std::string& label() const { return label_; }
    virtual bool isSerial() const = 0;

    virtual void async(Task task) = 0;
    // Runs the task and waits for it. A serial queue (or the main queue)
    // asked from its own thread runs the task at once instead of waiting for
    // itself forever.
    virtual void sync(Task task) = 0;
    // Queues the task once the delay has passed; a delay too long for the
    // clock (infinity included) never passes.
    void after(double seconds, Task task);
    // True while the calling thread runs a task of this queue.
    virtual bool isCurrent() const = 0;

protected:
    explicit DispatchQueue(std::string label) : label_(std::move(label)) {}

private:
    std::string label_;
};

// The main run loop. Only the main thread may call these.
namespace RunLoop {
// Runs every task waiting on the main queue (and those they queue); answers
// how many ran.
size_t drainMain();
// Runs main-queue tasks as they arrive until `done` answers true, the
// timeout passes (a timeout too long for the clock never does) or stopMain()
// is called; answers the last answer of `done`.
bool runMainUntil(const std::function<bool()>& done, double timeoutSeconds);
// Runs the main queue until stopMain() is called (from any thread).
void runMain();
void stopMain();

// For a host whose own event loop runs the main queue (a window toolkit's):
// `wake` is called, from whichever thread, each time a task is queued or a
// stop is asked, and must only wake that loop; the loop then drains the
// queue and takes the stop request on the main thread. An empty function
// removes the handler.
void setWakeHandler(std::function<void()> wake);
// Tasks are waiting or a stop was asked.
bool hasPendingMain();
// Answers whether a stop was asked since the last answer, and forgets it.
bool takeStopRequest();
} // namespace RunLoop

} // namespace platform
