#pragma once

#include <functional>
#include <string>

#include "foundation/files/KSFileUtilities.h"

// What a long job needs of the screen that started it: the busy screen with
// its progress panel and cancel button, and the "Downloading" panel whose
// cancel button stops a download. Screens implement it; so does the
// headless host that tests and tools run jobs with. Called on the main
// thread unless a member says otherwise.
class TROperationHost {
public:
    virtual ~TROperationHost() = default;

    // Counts one request for the busy screen and shows it with a panel of the
    // title, a progress bar when asked and a cancel button when asked. The
    // first request clears the cancel flag.
    virtual void showBusyScreenWithTitleProgressCancelButtonAnimated(const std::string& title,
                                                                     bool progress,
                                                                     bool cancelButton,
                                                                     bool animated) = 0;
    // A fraction; the panel clamps it to 0..1. Safe from any thread.
    virtual void updateProgress(double fraction) = 0;
    // Hides the busy screen and every panel on it, whatever the count of
    // requests.
    virtual void hideAllBusyScreenAnimated(bool animated) = 0;
    // The flag the busy screen's cancel button sets, the quit flag of long
    // jobs; it lives as long as the host. Read from any thread.
    virtual const KSQuitFlag* pointerOfDidClickCancel() const = 0;
    bool didClickCancel() const {
        const KSQuitFlag* flag = pointerOfDidClickCancel();
        return flag && flag->load();
    }

    // Shows the busy screen with a progress panel of the title whose cancel
    // button runs onCancel (on the main thread) instead of setting the
    // cancel flag. Hidden by hideAllBusyScreenAnimated.
    virtual void showDownloadingPanelWithTitleOnCancel(const std::string& title,
                                                       std::function<void()> onCancel) = 0;
    // The download panel's fraction. Safe from any thread.
    virtual void updateDownloadingProgress(double fraction) = 0;
};
