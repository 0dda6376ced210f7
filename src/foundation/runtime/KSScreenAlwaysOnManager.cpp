/*
 * Keeps a set of reasons and derives the platform's keep-awake flag from it. Changes and reads go
 * through the main thread, which stands in for a lock on the shared set.
 */
#include "foundation/runtime/KSScreenAlwaysOnManager.h"

#include "foundation/collections/KSIntegerSet.h"
#include "foundation/runtime/KSRuntime.h"
#include "platform/Screen.h"

namespace {

// The active reasons; touched only on the main thread, so no lock.
KSIntegerSet& reasons() {
    // Allocated once and never deleted, so the set outlives static destruction at exit.
    static auto* set = new KSIntegerSet();
    return *set;
}

} // namespace

void KSScreenAlwaysOnManager::enableForReason(int64_t reason) {
    KSDispatchAsyncOnMainThread([reason] {
        reasons().addInteger(reason);
        platform::setScreenKeepAwake(true);
    });
}

void KSScreenAlwaysOnManager::disableForReason(int64_t reason) {
    // While other reasons remain the flag is left as it is, so this does not undo a pause.
    KSDispatchAsyncOnMainThread([reason] {
        reasons().removeInteger(reason);
        if (reasons().count() == 0)
            platform::setScreenKeepAwake(false);
    });
}

void KSScreenAlwaysOnManager::reset() {
    KSDispatchAsyncOnMainThread([] {
        reasons().removeAllIntegers();
        platform::setScreenKeepAwake(false);
    });
}

void KSScreenAlwaysOnManager::pause() {
    KSDispatchAsyncOnMainThread([] { platform::setScreenKeepAwake(false); });
}

void KSScreenAlwaysOnManager::resume() {
    KSDispatchAsyncOnMainThread([] { platform::setScreenKeepAwake(reasons().count() > 0); });
}

bool KSScreenAlwaysOnManager::isEnable() {
    bool enabled = false;
    // Capturing a local by reference works because the call returns only after the block has run.
    KSDispatchSyncOnMainThread([&enabled] { enabled = platform::isScreenKeepAwake(); });
    return enabled;
}
