/*
 * Hands one file at a time to the desktop's program and runs the caller's completion when the
 * opener answers. Both presenting methods store the URL, screen and completion in the shared
 * holder, take a new generation number, and test whether the file can be opened. A refusal clears
 * the holder and completes at once; otherwise the opener's callback does so later, provided its
 * generation is still the current one.
 */
#include "media/share/KSDocumentInteractionController.h"

#include <filesystem>

#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Format.h"
#include "ui/Application.h"

namespace {

// A file URL of the URL's last path component alone.
std::string documentInteractionNameOnlyURL(const std::string& url) {
    std::string name = std::filesystem::path(KSURL::path(url)).filename().string();
    return name.empty() ? std::string() : KSURL::fileURLWithPath("/" + name);
}

} // namespace

KSDocumentInteractionController& KSDocumentInteractionController::shared() {
    static auto* controller = new KSDocumentInteractionController();
    return *controller;
}

bool KSDocumentInteractionController::canPresentPreviewWithURL(const std::string& url) {
    return !url.empty() && platform::Application::shared().canOpenURL(url);
}

bool KSDocumentInteractionController::canPresentOptionsMenuWithURL(const std::string& url) {
    std::string nameOnly = documentInteractionNameOnlyURL(url);
    return !nameOnly.empty() && platform::Application::shared().canOpenURL(nameOnly);
}

bool KSDocumentInteractionController::canPresentOpenInMenuWithURL(const std::string& url) {
    return canPresentOptionsMenuWithURL(url);
}

// The completion is moved out and the member cleared before the call, so a completion that starts
// another presentation can store its own without it being wiped afterwards. The explicit null is
// needed because a moved-from std::function has no specified state.
void KSDocumentInteractionController::runCompletionOnce() {
    if (auto completion = std::move(completion_)) {
        completion_ = nullptr;
        completion();
    }
}

// Leaves the completion in place, so callers can clear the file and screen first and run the
// completion after.
void KSDocumentInteractionController::drop() {
    controllerURL_.reset();
    viewController_ = nullptr;
}

bool KSDocumentInteractionController::presentPreviewWithURLViewControllerAnimatedOnCompletion(
    const std::string& url, platform::ViewController* vc, bool animated, Completion completion) {
    (void)animated;
    auto& self = shared();
    self.controllerURL_ = url;
    self.viewController_ = vc;
    self.completion_ = std::move(completion);
    // Raised before the test, so even a refused call makes earlier callbacks stale. If a first
    // call took 1 and a second takes 2, the first callback compares 2 with 1 and returns.
    const uint64_t generation = ++self.generation_;
    if (!canPresentPreviewWithURL(url)) {
        self.drop();
        self.runCompletionOnce();
        return false;
    }
    // The desktop's program shows the file; its window is the preview, and
    // the hand-over is its end here.
    platform::Application::shared().openURL(url, [generation](bool) {
        auto& holder = shared();
        if (holder.generation_ != generation)
            return;
        holder.drop();
        holder.runCompletionOnce();
    });
    return true;
}

bool KSDocumentInteractionController::
    openInOtherAPPsWithURLFromRectViewControllerAnimatedOnCompletion(const std::string& url,
                                                                     const platform::Rect& rect,
                                                                     platform::ViewController* vc,
                                                                     bool animated,
                                                                     Completion completion) {
    (void)rect;
    (void)animated;
    auto& self = shared();
    self.controllerURL_ = url;
    self.viewController_ = vc;
    self.completion_ = std::move(completion);
    // An earlier transfer may have left this true, and its callback will no longer reset it once
    // the generation changes.
    self.sending_ = false;
    const uint64_t generation = ++self.generation_;
    if (!canPresentOpenInMenuWithURL(url)) {
        self.drop();
        self.runCompletionOnce();
        return false;
    }
    // The only program offered is the desktop's one for the type: choosing
    // it is sending the file there.
    self.sending_ = true;
    std::string name = std::filesystem::path(KSURL::path(url)).filename().string();
    if (self.alert_)
        self.alert_->dismissAnimated(false);
    // The alert is stored before openURL is called, so a callback that runs immediately still
    // finds it to dismiss.
    self.alert_ = KSPopAlertController::showAlertWithMessageInViewController(
        KSFormat(KSLibraryLocalizedString("OpenIn_Sending_File_FMT"), name), vc);
    platform::Application::shared().openURL(url, [generation](bool) {
        auto& holder = shared();
        if (holder.generation_ != generation)
            return;
        // The flag, URL and screen are cleared before the completion, which therefore sees no
        // transfer in progress.
        holder.sending_ = false;
        holder.drop();
        holder.runCompletionOnce();
        if (auto alert = std::move(holder.alert_)) {
            holder.alert_ = nullptr;
            alert->dismissAnimated(true);
        }
    });
    return true;
}
