#pragma once

#include <optional>
#include <thread>

// Work one thread does for another that blocks until it is done: a
// synchronous parse delivers its elements on its connection's queue while
// its caller waits. While a scope stands on the worker, the worker is known
// to act for that caller, so a lock the caller holds may count as the
// worker's: the caller cannot touch what the lock guards while it waits.
namespace KSWaitingCaller {

// The thread this thread works for, when it does.
std::optional<std::thread::id> current();

class Scope {
public:
    explicit Scope(std::optional<std::thread::id> caller);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::optional<std::thread::id> previous_;
};

} // namespace KSWaitingCaller
