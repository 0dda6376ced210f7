/*
 * Keeps, per thread, the id of the thread it works for; scopes set it and restore the previous
 * one.
 */
#include "foundation/runtime/KSWaitingCaller.h"

namespace {

thread_local std::optional<std::thread::id> waitingCaller;

} // namespace

namespace KSWaitingCaller {

std::optional<std::thread::id> current() {
    return waitingCaller;
}

Scope::Scope(std::optional<std::thread::id> caller) : previous_(waitingCaller) {
    // An empty caller leaves an outer scope's caller standing.
    if (caller)
        waitingCaller = caller;
}

Scope::~Scope() {
    waitingCaller = previous_;
}

} // namespace KSWaitingCaller
