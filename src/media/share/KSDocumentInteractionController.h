#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/ViewController.h"
#include "uikit/alert/KSPopAlertController.h"

// Preview and open-in of one file at a time. This platform has no preview
// or open-in menu of its own: both hand the file to the desktop's program
// for its type through the application's URL opener, which answers whether
// such a program exists. The holder keeps at most one current file, screen,
// completion and alert; a new call replaces them. Main thread only.
class KSDocumentInteractionController {
public:
    using Completion = std::function<void()>;

    static KSDocumentInteractionController& shared();

    // Each answers whether the file was handed on; the completion runs
    // once either way (at once when nothing was shown).
    static bool presentPreviewWithURLViewControllerAnimated(const std::string& url,
                                                            platform::ViewController* vc,
                                                            bool animated) {
        return presentPreviewWithURLViewControllerAnimatedOnCompletion(url, vc, animated, nullptr);
    }
    static bool presentPreviewWithURLViewControllerAnimatedOnCompletion(
        const std::string& url, platform::ViewController* vc, bool animated, Completion completion);
    static bool openInOtherAPPsWithURLFromRectViewControllerAnimatedOnCompletion(
        const std::string& url, const platform::Rect& rect, platform::ViewController* vc,
        bool animated, Completion completion);

    // Capability tests: a preview needs a program for the file; the menus
    // are asked with the file's name alone, so only its name and type count.
    static bool canPresentPreviewWithURL(const std::string& url);
    static bool canPresentOptionsMenuWithURL(const std::string& url);
    static bool canPresentOpenInMenuWithURL(const std::string& url);

    bool sending() const { return sending_; }
    const std::optional<std::string>& currentURL() const { return controllerURL_; }
    platform::ViewController* viewController() const { return viewController_; }
    const std::shared_ptr<KSPopAlertController>& alertController() const { return alert_; }

private:
    KSDocumentInteractionController() = default;
    void runCompletionOnce();
    void drop();

    bool sending_ = false;
    std::optional<std::string> controllerURL_;
    platform::ViewController* viewController_ = nullptr;
    Completion completion_;
    std::shared_ptr<KSPopAlertController> alert_;
    uint64_t generation_ = 0;
};
