#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "uikit/host/TROperationHost.h"

// A host without a screen, for tests, tools and jobs run from a console:
// every call is logged through KSLog (progress values only recorded) and
// recorded in order; the cancel buttons are pressed through members.
class TRHeadlessOperationHost : public TROperationHost {
public:
    enum class CallKind {
        ShowBusyScreen,
        UpdateProgress,
        HideAll,
        ShowDownloadingPanel,
        UpdateDownloadingProgress
    };
    struct Call {
        CallKind kind;
        std::string title;     // the shown panel's title
        bool progress = false; // a progress bar (busy screen) was asked for
        bool cancelButton = false;
        double fraction = 0; // the progress value
    };
    using CallObserver = std::function<void(const Call& call)>;

    TRHeadlessOperationHost() = default;
    TRHeadlessOperationHost(const TRHeadlessOperationHost&) = delete;
    TRHeadlessOperationHost& operator=(const TRHeadlessOperationHost&) = delete;

    void showBusyScreenWithTitleProgressCancelButtonAnimated(const std::string& title,
                                                             bool progress, bool cancelButton,
                                                             bool animated) override;
    void updateProgress(double fraction) override;
    void hideAllBusyScreenAnimated(bool animated) override;
    const KSQuitFlag* pointerOfDidClickCancel() const override { return &didClickCancel_; }
    void showDownloadingPanelWithTitleOnCancel(const std::string& title,
                                               std::function<void()> onCancel) override;
    void updateDownloadingProgress(double fraction) override;

    // The busy screen's cancel button: sets the cancel flag. Any thread.
    void pressCancel();
    // The downloading panel's cancel button: runs its block (once) when the
    // panel is shown; answers whether it ran. Main thread.
    bool pressDownloadingCancel();

    std::vector<Call> calls() const;
    // Requests for the busy screen not yet hidden.
    int64_t busyScreenCount() const;
    // Runs after each call is recorded, on the caller's thread.
    void setCallObserver(CallObserver observer);

private:
    void record(const Call& call);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    int64_t busyCount_ = 0;
    std::function<void()> downloadingCancel_;
    CallObserver observer_;
    KSQuitFlag didClickCancel_{false};
};
