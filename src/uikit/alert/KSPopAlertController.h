#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ui/ViewController.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertView.h"

// Every alert and action sheet of the program: a title, a message, the
// buttons in order and a completion that runs after any close. Its view is
// laid over the key window; the screen that shows it only has its editing
// ended. A controller is used once: after it closes it is spent and refuses
// to show again. Shown controllers are held by the class-wide visible set
// until they close, so callers need not keep them. Main thread only, except
// showInViewControllerAnimated, which hops to the main thread itself.
class KSPopAlertController : public platform::ViewController, public KSPopAlertViewDelegate {
public:
    using Block = std::function<void()>;
    using VisibleSet = std::set<std::shared_ptr<KSPopAlertController>>;

    KSPopAlertController(const std::optional<std::string>& title,
                         const std::optional<std::string>& message,
                         const KSPopAlertActions& actions, int32_t style, Block completionBlock);
    ~KSPopAlertController() override;

    // The live set of controllers shown and not yet closed.
    static const VisibleSet& currentVisibleAlerts();

    const std::optional<std::string>& alertTitle() const { return alertTitle_; }
    const std::optional<std::string>& alertMessage() const { return alertMessage_; }
    // A new message, also on a view already shown (laid out anew).
    void setAlertMessage(const std::optional<std::string>& message);
    const KSPopAlertActions& actions() const { return actions_; }
    const Block& completionBlock() const { return completionBlock_; }
    int32_t alertStyle() const { return alertStyle_; }
    const std::shared_ptr<platform::View>& targetView() const { return targetView_; }
    void setTargetView(const std::shared_ptr<platform::View>& view) { targetView_ = view; }
    bool expired() const { return expired_; }

    void loadView() override;
    // The view, loaded on first use; null when it cannot be made.
    std::shared_ptr<KSPopAlertView> alertView();
    // Only before the view is loaded.
    void addAction(const std::shared_ptr<KSPopAlertAction>& action);

    void showInViewControllerAtView(platform::ViewController* viewController,
                                    const std::shared_ptr<platform::View>& atView);
    // Any thread: from another one the call is queued on the main queue.
    void showInViewControllerAnimated(platform::ViewController* viewController, bool animated);
    static void dismissAllAlertControllersAnimated(bool animated);
    void dismissAnimated(bool animated);
    void cleanUp();

    void alertViewDidDismissedWithButtonIndex(KSPopAlertView& view, int64_t buttonIndex) override;
    std::shared_ptr<platform::View> targetViewForAlertView(KSPopAlertView& view) override;

    static std::string defaultCancelButtonTitle();
    static std::string defaultOKButtonTitle();

    // --- The convenience family: each builds the actions, makes one
    // controller, shows it (animated) and answers it. A nil title of a
    // cancel, other or destructive button leaves that button out; the cancel
    // button always comes last.
    using Ptr = std::shared_ptr<KSPopAlertController>;
    using VC = platform::ViewController*;
    using Text = std::optional<std::string>;

    static Ptr showAlertWithMessageInViewController(const Text& message, VC viewController);
    static Ptr showAlertWithTitleMessageInViewController(const Text& title, const Text& message,
                                                         VC viewController);
    static Ptr showAlertWithTitleMessageCompletionInViewController(const Text& title,
                                                                   const Text& message,
                                                                   Block completion,
                                                                   VC viewController);
    static Ptr showAlertWithTitleMessageButtonTitleOnClickedInViewController(
        const Text& title, const Text& message, const Text& buttonTitle, Block onClicked,
        VC viewController);
    static Ptr showAlertWithTitleMessageCancelAndButtonTitleOnClickedButtonInViewController(
        const Text& title, const Text& message, const Text& buttonTitle, Block onClickedButton,
        VC viewController);
    static Ptr
    showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
        const Text& title, const Text& message, const Text& cancelTitle,
        const Text& destructiveButtonTitle, Block onClickedDestructiveButton, VC viewController);
    static Ptr
    showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
        const Text& title, const Text& message, const Text& cancelButtonTitle,
        Block onClickedCancelButton, const Text& destructiveButtonTitle,
        Block onClickedDestructiveButton, VC viewController);
    static Ptr
    showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
        const Text& title, const Text& message, const Text& cancelButtonTitle,
        Block onClickedCancelButton, const Text& otherButtonTitle, Block onClickedOtherButton,
        VC viewController);
    static Ptr
    showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
        const Text& title, const Text& message, const Text& cancelButtonTitle,
        Block onClickedCancelButton, const Text& otherButtonTitle, Block onClickedOtherButton,
        Block completion, VC viewController);
    static Ptr
    showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonActionsCompletionInViewController(
        const Text& title, const Text& message, const Text& cancelButtonTitle,
        Block onClickedCancelButton, const KSPopAlertActions& otherButtonActions, Block completion,
        VC viewController);
    static Ptr showAlertWithTitleMessageActionsInViewController(const Text& title,
                                                                const Text& message,
                                                                const KSPopAlertActions& actions,
                                                                VC viewController);

    // Action sheets: the title becomes the message; the view is the target.
    static Ptr showActionSheetWithTitleActionsNoCancelOnCancelOnCompleteInViewControllerAtView(
        const Text& title, const KSPopAlertActions& actions, bool noCancel, Block onCancel,
        Block onComplete, VC viewController, const std::shared_ptr<platform::View>& atView);
    static Ptr showActionSheetWithTitleActionsInViewControllerAtView(
        const Text& title, const KSPopAlertActions& actions, VC viewController,
        const std::shared_ptr<platform::View>& atView);
    static Ptr showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        const Text& title, const KSPopAlertActions& actions, Block onCancel, Block onComplete,
        VC viewController, const std::shared_ptr<platform::View>& atView);
    static Ptr showActionSheetWithTitleActionsNoCancelInViewControllerAtView(
        const Text& title, const KSPopAlertActions& actions, bool noCancel, VC viewController,
        const std::shared_ptr<platform::View>& atView);

    std::string className() const override { return "KSPopAlertController"; }

private:
    static VisibleSet& visibleSet();
    std::shared_ptr<KSPopAlertController> sharedController();
    void leaveVisibleSet();

    std::optional<std::string> alertTitle_;
    std::optional<std::string> alertMessage_;
    KSPopAlertActions actions_;
    Block completionBlock_;
    int32_t alertStyle_ = KSPopAlertStyleAlert;
    std::shared_ptr<platform::View> targetView_;
    bool expired_ = false;
    // Set while the close is handled, so a close report that arrives
    // meanwhile (a handler dismissing every alert) is not handled twice.
    bool closing_ = false;
};
