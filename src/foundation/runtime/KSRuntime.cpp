/*
 * Hands blocks to the main thread, running them directly when already there, and runs a bulk step
 * with its error parameter.
 */
#include "foundation/runtime/KSRuntime.h"

#include "platform/Dispatch.h"
#include "platform/KSError.h"

void KSDispatchAsyncOnMainThread(std::function<void()> block) {
    if (!block)
        return;
    if (platform::isMainThread()) {
        block();
        return;
    }
    platform::DispatchQueue::main()->async(std::move(block));
}

void KSDispatchSyncOnMainThread(std::function<void()> block) {
    if (!block)
        return;
    // Running in place matters here: a synchronous wait on the main queue from the main thread
    // would never end.
    if (platform::isMainThread()) {
        block();
        return;
    }
    platform::DispatchQueue::main()->sync(std::move(block));
}

bool KSPerformInAutoreleasePool(KSError* error, const std::function<bool(KSError*)>& block) {
    if (!block)
        return true;
    return block(error);
}
