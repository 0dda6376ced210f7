/*
 * Shows and hides a counted busy screen over the window, with a spinner or a progress panel in its
 * centre, and also shows tips and alerts. The show variants meet in one method that adds to a
 * shared count, and the screen goes away only when that count is back at zero. Callbacks from a
 * long job are moved to the main thread, where they raise the busy screen, update its progress,
 * and at the end clear it whatever the count is. A cancel click goes either to a download's own
 * callback or to the quit flag and the current job.
 */
#include <cmath>

#include "foundation/runtime/KSRuntime.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/busy/KSBusyScreenView.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/screen/TRScreenWindow.h"

// The busy screen with its progress panel, tips, alerts and the delegate
// of long jobs.

namespace {

// Printf style, no decimals and a literal percent sign: 41.6 comes out as "42%". Passing this
// format asks for a panel with progress, passing nullopt for one without.
constexpr const char* kTRBusyPercentFormat = "%.0f%%";
constexpr double kTRBusyFadeDuration = 0.25;

// Looks at alpha and hidden only, not at the superview. The fade-out sets alpha to 0 in its
// animation block, so from then on this is false although the screen is still in the window until
// the fade completes.
bool trBusyIsOnScreen(const platform::View& v) {
    return v.alpha() != 0 && !v.isHidden();
}

} // namespace

void TRBasicViewController::showBusyScreenAnimated(bool animated) {
    showBusyScreenWithProgressPanel(false, "", std::nullopt, false, animated);
}

void TRBasicViewController::showBusyScreenWithTitleCancelButtonAnimated(const std::string& title,
                                                                        bool cancelButton,
                                                                        bool animated) {
    showBusyScreenWithProgressPanel(true, title, std::nullopt, cancelButton, animated);
}

void TRBasicViewController::showBusyScreenWithTitleProgressCancelButtonAnimated(
    const std::string& title, bool progress, bool cancelButton, bool animated) {
    showBusyScreenWithProgressPanel(
        true, title, progress ? std::optional<std::string>(kTRBusyPercentFormat) : std::nullopt,
        cancelButton, animated);
}

void TRBasicViewController::showProgressWithTitleCancelButtonAnimated(const std::string& title,
                                                                      bool cancelButton,
                                                                      bool animated) {
    showBusyScreenWithProgressPanel(true, title, std::string(kTRBusyPercentFormat), cancelButton,
                                    animated);
}

// Each call adds one to the count and needs one hide to match it. The content belongs to the
// latest call: a nested request replaces the spinner or panel of the one before, and hiding the
// inner request doesn't bring the earlier content back.
void TRBasicViewController::showBusyScreenWithProgressPanel(
    bool withPanel, const std::string& title, const std::optional<std::string>& format,
    bool cancelable, bool animated) {
    // Counted before the early returns below, so a request that can't be shown (view not loaded,
    // no window) still pairs with its later hide. Only the step from 0 to 1 clears the old cancel
    // state; a nested request must not wipe a cancel the user has already made.
    if (++busyScreenCount_ == 1) {
        quitFlag_.store(false);
        downloadCancel_ = nullptr;
    }
    if (!isViewLoaded())
        return;
    auto window = TRScreenWindow();
    if (!window)
        return;
    KSScreenAlwaysOnManager::enableForReason(kScreenAlwaysOnReasonBusy);
    // One screen is reused across nested requests. It starts hidden and transparent so that the
    // visibility check further down lets a new screen through to the fade-in.
    if (!busyScreen_) {
        busyScreen_ = std::make_shared<TRBackgroundView>(0.3);
        busyScreen_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                         platform::ViewAutoresizingFlexibleHeight);
        busyScreen_->setFrame(window->bounds());
        busyScreen_->setUserInteractionEnabled(true);
        busyScreen_->setAlpha(0);
        busyScreen_->setHidden(true);
        busyScreen_->setDelegate(selfAs<TRBackgroundViewDelegate>());
        window->addSubview(busyScreen_);
    }
    if (withPanel) {
        progressPanel_ = std::make_shared<TRProgressPanel>(title, format, cancelable);
        progressPanel_->setDelegate(selfAs<TRProgressPanelDelegate>());
        // A block set before this panel existed is handed on here; setDidClickCancelBlock covers
        // the panel that is already up.
        if (didClickCancelBlock_)
            progressPanel_->setDidClickCancelBlock(didClickCancelBlock_);
        busyScreen_->setCenterView(progressPanel_);
    } else {
        // Without a panel the field must be empty, or progress and title updates would go to a
        // panel that is no longer shown.
        progressPanel_.reset();
        auto spinner = KSMakeBusyScreenSpinner();
        busyScreen_->setCenterView(spinner);
        spinner->startAnimating();
    }
    busyScreen_->layoutIfNeeded();
    // When already visible, only the content changes and no second fade runs. A screen that is
    // fading out has alpha 0, so it passes this check and is brought back.
    if (trBusyIsOnScreen(*busyScreen_))
        return;
    busyScreen_->setHidden(false);
    auto screen = busyScreen_;
    auto show = [screen, window] {
        // The frame is set again because a reused screen may have been sized for other window
        // bounds.
        screen->setAlpha(1);
        screen->setFrame(window->bounds());
    };
    if (animated)
        platform::View::animateWithDurationAnimations(kTRBusyFadeDuration, show);
    else
        show();
}

// May be called from any thread: off the main thread it queues itself there and returns at once.
// The weak pointer lets the controller go away in the meantime, and the update is then dropped.
// Without a panel the value is ignored.
void TRBasicViewController::updateProgress(double fraction) {
    if (!platform::isMainThread()) {
        std::weak_ptr<TRBasicViewController> weak = sharedScreen();
        platform::DispatchQueue::main()->async([weak, fraction] {
            if (auto self = weak.lock())
                self->updateProgress(fraction);
        });
        return;
    }
    if (progressPanel_)
        progressPanel_->updateProgress(fraction);
}

// The returned function can outlive the controller, since it holds it weakly and does nothing once
// it is gone.
std::function<void(float)> TRBasicViewController::updateProgressBlock() {
    std::weak_ptr<TRBasicViewController> weak = sharedScreen();
    return [weak](float progress) {
        if (auto self = weak.lock())
            self->updateProgress(progress);
    };
}

void TRBasicViewController::updateProgressTitleCancelButton(const std::string& title,
                                                            bool cancelButton) {
    if (!progressPanel_)
        return;
    progressPanel_->titleLabel()->setText(title);
    // Only shows or hides a button the panel already has; a panel without one stays without it.
    if (progressPanel_->cancelButton())
        progressPanel_->cancelButton()->setHidden(!cancelButton);
    progressPanel_->setNeedsLayout();
    if (busyScreen_)
        busyScreen_->setNeedsLayout();
}

// Takes back one request. After two shows, the first hide goes from 2 to 1 and leaves the screen
// up, and the second reaches 0 and removes it. Extra calls at zero do nothing, so the count can't
// go negative and swallow a later show.
void TRBasicViewController::hideBusyScreenAnimated(bool animated) {
    if (busyScreenCount_ <= 0) {
        busyScreenCount_ = 0;
        return;
    }
    if (--busyScreenCount_ > 0)
        return;
    if (!isViewLoaded())
        return;
    if (busyScreen_) {
        // A screen that isn't visible, for example one already fading out, is removed at once
        // instead of being faded again.
        if (animated && trBusyIsOnScreen(*busyScreen_)) {
            std::weak_ptr<TRBasicViewController> weak = sharedScreen();
            // The fade is kept by the busy screen itself: holding the
            // screen strongly from it would keep both alive for good when
            // the window goes before the fade ends.
            std::weak_ptr<TRBackgroundView> weakScreen = busyScreen_;
            platform::View::animateWithDurationAnimationsCompletion(
                kTRBusyFadeDuration,
                [weakScreen] {
                    if (auto screen = weakScreen.lock())
                        screen->setAlpha(0);
                },
                [weak, weakScreen](bool) {
                    auto screen = weakScreen.lock();
                    if (!screen)
                        return;
                    auto self = weak.lock();
                    // A busy request made during the fade keeps the busy
                    // screen it brought back.
                    if (self && self->busyScreen_ == screen && self->busyScreenCount_ > 0)
                        return;
                    // The screen is taken out of the window even when the controller is gone. The
                    // fields are cleared only if they still refer to this screen, because a newer
                    // one may have taken its place during the fade.
                    screen->removeFromSuperview();
                    if (self && self->busyScreen_ == screen) {
                        self->busyScreen_.reset();
                        self->progressPanel_.reset();
                    }
                });
        } else {
            finishHideBusyScreen();
        }
    }
    KSScreenAlwaysOnManager::disableForReason(kScreenAlwaysOnReasonBusy);
}

// Needs busyScreen_ to be set; the caller checks that first.
void TRBasicViewController::finishHideBusyScreen() {
    busyScreen_->removeFromSuperview();
    busyScreen_.reset();
    progressPanel_.reset();
}

// Setting the count to 1 makes the single hide that follows the last one, so three open requests
// end in one call. Hides that come later for those requests find zero and do nothing.
void TRBasicViewController::hideAllBusyScreenAnimated(bool animated) {
    busyScreenCount_ = 1;
    hideBusyScreenAnimated(animated);
}

// Stays true during an animated hide, since the screen keeps its superview until the fade
// completes.
bool TRBasicViewController::isShowingBusyScreen() const {
    return isViewLoaded() && busyScreen_ && busyScreen_->superview();
}

bool TRBasicViewController::isShowingProgressPanel() const {
    return isViewLoaded() && progressPanel_ && progressPanel_->superview();
}

// Kept for panels made later as well as given to the current one, so it may be set before or after
// the busy screen is shown.
void TRBasicViewController::setDidClickCancelBlock(std::function<void()> block) {
    didClickCancelBlock_ = std::move(block);
    if (progressPanel_)
        progressPanel_->setDidClickCancelBlock(didClickCancelBlock_);
}

// A download callback takes precedence, and then neither the quit flag nor the job is touched.
// Otherwise the flag is raised for code that polls it, and the current job, if there is one, is
// told to cancel.
void TRBasicViewController::progressPanelDidClickCancel(TRProgressPanel& panel) {
    (void)panel;
    if (downloadCancel_) {
        // Called through a copy, because the callback may start a new busy request that clears
        // downloadCancel_ while it is still running.
        auto onCancel = downloadCancel_;
        onCancel();
        return;
    }
    quitFlag_.store(true);
    if (operation_)
        operation_->cancel();
}

void TRBasicViewController::showDownloadingPanelWithTitleOnCancel(const std::string& title,
                                                                  std::function<void()> onCancel) {
    showBusyScreenWithProgressPanel(true, title, std::string(kTRBusyPercentFormat), true, true);
    // Must come after the show call, which clears downloadCancel_ when it is the first request.
    downloadCancel_ = std::move(onCancel);
}

// ---- Tips

void TRBasicViewController::showTipPanelWithTipsAutoDismissAfter(const std::string& tips,
                                                                 double seconds) {
    auto window = TRScreenWindow();
    auto host = window ? std::static_pointer_cast<platform::View>(window) : viewIfLoaded();
    if (!host)
        return;
    // A panel still on show is reused with the new text. One that is being dismissed is replaced,
    // as its end would take the new tip with it.
    if (!tipPanel_ || tipPanel_->isDismissing())
        tipPanel_ = std::make_shared<TRTipsPanel>(tips);
    else
        tipPanel_->setTips(tips);
    std::weak_ptr<TRBasicViewController> weak = sharedScreen();
    // The panel keeps its completion: a strong hold of itself there would
    // keep it (and what it shows in) alive for good.
    std::weak_ptr<TRTipsPanel> weakPanel = tipPanel_;
    tipPanel_->showInViewViewportAutoDismissAfterDismissCompletion(
        *host, host->bounds(), seconds, [weak, weakPanel] {
            auto self = weak.lock();
            auto panel = weakPanel.lock();
            // Clears the field only if it still holds this panel; a newer tip may have replaced it
            // before this one was dismissed.
            if (self && panel && self->tipPanel_ == panel)
                self->tipPanel_.reset();
        });
}

void TRBasicViewController::hideTipsAnimated() {
    if (tipPanel_)
        tipPanel_->dismissWithCompletion(nullptr);
    // Dropped right away rather than at the end of the dismissal, so the next tip gets a new
    // panel.
    tipPanel_.reset();
}

// ---- Alerts

void TRBasicViewController::showAlertWithTitleMessage(const std::optional<std::string>& title,
                                                      const std::string& message) {
    std::weak_ptr<TRBasicViewController> weak = sharedScreen();
    KSDispatchAsyncOnMainThread([weak, title, message] {
        if (auto self = weak.lock())
            self->showAlertWithTitleMessageInViewController(title, message, self.get());
    });
}

void TRBasicViewController::showAlertWithTitleMessageInViewController(
    const std::optional<std::string>& title, const std::string& message,
    platform::ViewController* viewController) {
    KSPopAlertController::showAlertWithTitleMessageInViewController(title, message, viewController);
}

void TRBasicViewController::showGotoTervioSettingAlertWithTitleMessage(
    const std::optional<std::string>& title, const std::string& message) {
    const std::string settings =
        platform::Bundle::main()->localizedStringForKeyValueTable("Settings", "", "");
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            title, message, KSPopAlertController::defaultCancelButtonTitle(), nullptr, settings,
            [] { platform::Application::shared().openURL(kOpenSettingsURL); }, this);
}

// The completion gets the index of the pressed button, or -1 if no button handler has run. With
// "A" and "B", pressing "B" gives 1. An empty list becomes a single default OK button with index
// 0.
void TRBasicViewController::showAlertWithTitleMessageButtonsCompletion(
    const std::optional<std::string>& title, const std::string& message,
    const std::vector<std::string>& buttons, Completion completion) {
    // Shared between the button handlers, which write it, and the completion, which reads it after
    // this method has returned.
    auto pressed = std::make_shared<int64_t>(-1);
    KSPopAlertActions actions;
    std::vector<std::string> titles = buttons;
    if (titles.empty())
        titles.push_back(KSPopAlertController::defaultOKButtonTitle());
    for (size_t i = 0; i < titles.size(); ++i) {
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            titles[i], [pressed, i] { *pressed = int64_t(i); }));
    }
    auto alert = std::make_shared<KSPopAlertController>(
        title, message, actions, KSPopAlertStyleAlert, [pressed, completion] {
            if (completion)
                completion(*pressed);
        });
    alert->showInViewControllerAnimated(this, true);
}

// ---- Long jobs

const KSQuitFlag* TRBasicViewController::operationPointerOfDidClickCancel(KSOperation& op) {
    (void)op;
    // Points into this controller, so it must not be used after the controller is gone. The flag
    // is lowered again by the next first busy request.
    return &quitFlag_;
}

void TRBasicViewController::operationOperatingWithMessageCancelableSupportProgress(
    const std::shared_ptr<KSOperation>& op, const std::string& message, bool cancelable,
    bool supportProgress) {
    std::weak_ptr<TRBasicViewController> weak = sharedScreen();
    KSDispatchSyncOnMainThread([weak, op, message, cancelable, supportProgress] {
        auto self = weak.lock();
        if (!self)
            return;
        // Stored before the panel goes up, so that a cancel click finds the job to cancel.
        self->operation_ = op;
        if (supportProgress)
            self->showProgressWithTitleCancelButtonAnimated(message, cancelable, true);
        else
            self->showBusyScreenWithTitleCancelButtonAnimated(message, cancelable, true);
    });
}

void TRBasicViewController::operationWillStartOperatingMessage(
    const std::shared_ptr<KSOperation>& op, const std::optional<std::string>& message) {
    std::weak_ptr<TRBasicViewController> weak = sharedScreen();
    KSDispatchSyncOnMainThread([weak, op, message] {
        auto self = weak.lock();
        if (!self)
            return;
        self->operation_ = op;
        // With a message the panel is cancelable; without one there is only the spinner and so no
        // cancel button.
        if (message)
            self->showBusyScreenWithTitleCancelButtonAnimated(*message, true, true);
        else
            self->showBusyScreenAnimated(true);
    });
}

namespace {

// Runs on the main queue, also when called there, so that the job's end
// always comes after what it queued before.
void trBusyOnMainQueue(const std::weak_ptr<TRBasicViewController>& weak,
                       std::function<void(TRBasicViewController&)> work) {
    platform::DispatchQueue::main()->async([weak, work] {
        if (auto self = weak.lock())
            work(*self);
    });
}

} // namespace

// Clears every open busy request, not just the job's own, and leaves operation_ as it is.
void TRBasicViewController::operationDidFinishOperating(const std::shared_ptr<KSOperation>& op) {
    (void)op;
    trBusyOnMainQueue(sharedScreen(),
                      [](TRBasicViewController& self) { self.hideAllBusyScreenAnimated(true); });
}

void TRBasicViewController::operationDidChangeProgress(const std::shared_ptr<KSOperation>& op,
                                                       float progress) {
    (void)op;
    // Goes through the same queue as the end callbacks, so progress reported before the end is
    // also applied before it.
    trBusyOnMainQueue(sharedScreen(),
                      [progress](TRBasicViewController& self) { self.updateProgress(progress); });
}

void TRBasicViewController::operationDidCancel(const std::shared_ptr<KSOperation>& op) {
    (void)op;
    trBusyOnMainQueue(sharedScreen(), [](TRBasicViewController& self) {
        self.operation_.reset();
        self.hideAllBusyScreenAnimated(true);
    });
}

void TRBasicViewController::operationDidCancelWithMessage(const std::shared_ptr<KSOperation>& op,
                                                          const std::string& message) {
    (void)op;
    trBusyOnMainQueue(sharedScreen(), [message](TRBasicViewController& self) {
        self.operation_.reset();
        self.hideAllBusyScreenAnimated(true);
        self.showAlertWithTitleMessage(std::nullopt, message);
    });
}

void TRBasicViewController::operationDidCompleteSucceedMessageError(
    const std::shared_ptr<KSOperation>& op, const std::optional<std::string>& succeedMessage,
    const std::optional<KSError>& error) {
    (void)op;
    trBusyOnMainQueue(sharedScreen(), [succeedMessage, error](TRBasicViewController& self) {
        self.operation_.reset();
        // An error that is present but tests false counts as none. A real error wins over the
        // success message, and with neither there is no alert; the busy screen is cleared in each
        // case.
        if (error && *error)
            self.showAlertWithTitleMessage(std::nullopt, error->localizedDescription());
        else if (succeedMessage)
            self.showAlertWithTitleMessage(std::nullopt, *succeedMessage);
        self.hideAllBusyScreenAnimated(true);
    });
}
