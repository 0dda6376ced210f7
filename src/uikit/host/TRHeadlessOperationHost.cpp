/*
 * Stands in for a screen by turning each request into a Call record. State changes happen under
 * the mutex first; then record appends the call and tells the observer. Callbacks run with the
 * mutex released, because they may call back into the host and the mutex is not recursive.
 */
#include "uikit/host/TRHeadlessOperationHost.h"

#include <algorithm>
#include <utility>

#include "foundation/log/KSFileLog.h"

namespace {

// Gives 0 for -0.2 and 1 for 1.7. The negated test matters because NaN fails every comparison and
// would otherwise pass through std::min.
double clampedFraction(double fraction) {
    if (!(fraction >= 0)) // NaN too
        return 0;
    return std::min(fraction, 1.0);
}

} // namespace

void TRHeadlessOperationHost::showBusyScreenWithTitleProgressCancelButtonAnimated(
    const std::string& title, bool progress, bool cancelButton, bool) {
    {
        std::lock_guard lock(mutex_);
        // Only the step from 0 to 1 clears the flag, so a nested request does not wipe out a
        // cancel already pressed.
        if (busyCount_++ == 0)
            didClickCancel_ = false;
    }
    KSLog("Busy screen shown: %@ (progress %@, cancel button %@)", title, progress ? "YES" : "NO",
          cancelButton ? "YES" : "NO");
    record({CallKind::ShowBusyScreen, title, progress, cancelButton, 0});
}

void TRHeadlessOperationHost::updateProgress(double fraction) {
    record({CallKind::UpdateProgress, {}, false, false, clampedFraction(fraction)});
}

void TRHeadlessOperationHost::hideAllBusyScreenAnimated(bool) {
    {
        std::lock_guard lock(mutex_);
        busyCount_ = 0;
        // With the block dropped, a later pressDownloadingCancel answers false.
        downloadingCancel_ = nullptr;
    }
    KSLog("Busy screen hidden");
    record({CallKind::HideAll, {}, false, false, 0});
}

void TRHeadlessOperationHost::showDownloadingPanelWithTitleOnCancel(
    const std::string& title, std::function<void()> onCancel) {
    {
        std::lock_guard lock(mutex_);
        // Shares the busy screen's count, so one hide ends both. A second panel replaces the first
        // one's cancel block.
        ++busyCount_;
        downloadingCancel_ = std::move(onCancel);
    }
    KSLog("Busy screen shown: %@ (progress YES, cancel button YES)", title);
    record({CallKind::ShowDownloadingPanel, title, true, true, 0});
}

void TRHeadlessOperationHost::updateDownloadingProgress(double fraction) {
    record({CallKind::UpdateDownloadingProgress, {}, false, false, clampedFraction(fraction)});
}

void TRHeadlessOperationHost::pressCancel() {
    didClickCancel_ = true;
}

bool TRHeadlessOperationHost::pressDownloadingCancel() {
    std::function<void()> cancel;
    {
        std::lock_guard lock(mutex_);
        // Taking the block out under the lock lets only one press run it, even when two arrive
        // together.
        cancel = std::exchange(downloadingCancel_, nullptr);
    }
    if (!cancel)
        return false;
    cancel();
    return true;
}

std::vector<TRHeadlessOperationHost::Call> TRHeadlessOperationHost::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int64_t TRHeadlessOperationHost::busyScreenCount() const {
    std::lock_guard lock(mutex_);
    return busyCount_;
}

void TRHeadlessOperationHost::setCallObserver(CallObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void TRHeadlessOperationHost::record(const Call& call) {
    CallObserver observer;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        // The copy lets the observer replace itself or read calls(), which already holds this
        // call.
        observer = observer_;
    }
    if (observer)
        observer(call);
}
