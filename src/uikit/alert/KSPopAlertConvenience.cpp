// The one-call family of pop-up alerts: each builds its actions, makes one
// controller and shows it.
#include <algorithm>
#include <utility>

#include "uikit/alert/KSPopAlertController.h"

using Ptr = KSPopAlertController::Ptr;
using Text = KSPopAlertController::Text;
using Block = KSPopAlertController::Block;

namespace {

// Each helper below ends here, directly or through another helper. The target view is set before
// the controller is shown, because KSPopAlertView works out the card's frame as part of being
// shown and asks for its target at that moment. A null atView leaves the controller without a
// target, as the plain alerts do by omitting the argument. The returned pointer lets the caller
// keep hold of an alert that is already being presented.
Ptr popConvenienceShow(const Text& title, const Text& message, const KSPopAlertActions& actions,
                       int32_t style, Block completion, platform::ViewController* viewController,
                       const std::shared_ptr<platform::View>& atView = nullptr) {
    auto controller = std::make_shared<KSPopAlertController>(title, message, actions, style,
                                                             std::move(completion));
    if (atView)
        controller->setTargetView(atView);
    controller->showInViewControllerAnimated(viewController, true);
    return controller;
}

// A missing title means no button: nothing is appended and the handler is dropped with it. An
// empty but present string still makes a button. The order of the calls matters, since an action's
// place in the list becomes its button's index in the view.
void popConvenienceAppend(KSPopAlertActions& actions, const Text& title, int32_t style,
                          Block handler) {
    if (title)
        actions.push_back(
            KSPopAlertAction::actionWithTitleStyleHandler(*title, style, std::move(handler)));
}

// The OK action carries an empty handler, so a caller who wants to hear of the closing has to pass
// a completion to the controller instead.
KSPopAlertActions popConvenienceOK() {
    return {KSPopAlertAction::actionWithTitleStyleHandler(
        KSPopAlertController::defaultOKButtonTitle(), KSPopAlertActionStyleDefault, {})};
}

// KSPopAlertView's constructor dereferences each action, so null entries have to go before a list
// reaches it. The order is kept but the indices close up: {A, null, B} becomes {A, B}, and B is
// button 1 rather than 2. The caller's own list stays as it was.
KSPopAlertActions popConvenienceWithoutNull(const KSPopAlertActions& actions) {
    KSPopAlertActions kept;
    std::copy_if(actions.begin(), actions.end(), std::back_inserter(kept),
                 [](const auto& action) { return action != nullptr; });
    return kept;
}

} // namespace

Ptr KSPopAlertController::showAlertWithMessageInViewController(const Text& message,
                                                               VC viewController) {
    // With no title the view's title label gets an empty text, and the message moves up into the
    // room it would have taken.
    return popConvenienceShow(std::nullopt, message, popConvenienceOK(), KSPopAlertStyleAlert, {},
                              viewController);
}

Ptr KSPopAlertController::showAlertWithTitleMessageInViewController(const Text& title,
                                                                    const Text& message,
                                                                    VC viewController) {
    return popConvenienceShow(title, message, popConvenienceOK(), KSPopAlertStyleAlert, {},
                              viewController);
}

// The completion goes to the controller, not to the OK action.
Ptr KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(const Text& title,
                                                                              const Text& message,
                                                                              Block completion,
                                                                              VC viewController) {
    return popConvenienceShow(title, message, popConvenienceOK(), KSPopAlertStyleAlert,
                              std::move(completion), viewController);
}

Ptr KSPopAlertController::showAlertWithTitleMessageButtonTitleOnClickedInViewController(
    const Text& title, const Text& message, const Text& buttonTitle, Block onClicked,
    VC viewController) {
    KSPopAlertActions actions;
    // Without a buttonTitle the list stays empty. The view then leaves tapping the backdrop
    // enabled, so such an alert can still be closed.
    popConvenienceAppend(actions, buttonTitle, KSPopAlertActionStyleDefault, std::move(onClicked));
    return popConvenienceShow(title, message, actions, KSPopAlertStyleAlert, {}, viewController);
}

Ptr KSPopAlertController::
    showAlertWithTitleMessageCancelAndButtonTitleOnClickedButtonInViewController(
        const Text& title, const Text& message, const Text& buttonTitle, Block onClickedButton,
        VC viewController) {
    KSPopAlertActions actions;
    popConvenienceAppend(actions, buttonTitle, KSPopAlertActionStyleDefault,
                         std::move(onClickedButton));
    // Cancel is appended last, which makes it button 1 and puts it in the right half of the
    // two-button row. Its style also turns dismissal by a backdrop tap back on, which the first
    // action alone would leave off. If buttonTitle is missing, Cancel becomes button 0 and fills
    // the row.
    popConvenienceAppend(actions, defaultCancelButtonTitle(), KSPopAlertActionStyleCancel, {});
    return popConvenienceShow(title, message, actions, KSPopAlertStyleAlert, {}, viewController);
}

Ptr KSPopAlertController::
    showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
        const Text& title, const Text& message, const Text& cancelTitle,
        const Text& destructiveButtonTitle, Block onClickedDestructiveButton, VC viewController) {
    // The empty braces are the cancel handler: pressing cancel closes the alert without calling
    // back.
    return showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
        title, message, cancelTitle, {}, destructiveButtonTitle,
        std::move(onClickedDestructiveButton), viewController);
}

Ptr KSPopAlertController::
    showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
        const Text& title, const Text& message, const Text& cancelButtonTitle,
        Block onClickedCancelButton, const Text& destructiveButtonTitle,
        Block onClickedDestructiveButton, VC viewController) {
    KSPopAlertActions actions;
    // The destructive action goes first and so takes index 0 and the left half, with cancel on the
    // right. Either title may be missing, which leaves a single full-width button.
    popConvenienceAppend(actions, destructiveButtonTitle, KSPopAlertActionStyleDestructive,
                         std::move(onClickedDestructiveButton));
    popConvenienceAppend(actions, cancelButtonTitle, KSPopAlertActionStyleCancel,
                         std::move(onClickedCancelButton));
    return popConvenienceShow(title, message, actions, KSPopAlertStyleAlert, {}, viewController);
}

Ptr KSPopAlertController::
    showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
        const Text& title, const Text& message, const Text& cancelButtonTitle,
        Block onClickedCancelButton, const Text& otherButtonTitle, Block onClickedOtherButton,
        VC viewController) {
    // The empty braces before viewController stand for the completion.
    return showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
        title, message, cancelButtonTitle, std::move(onClickedCancelButton), otherButtonTitle,
        std::move(onClickedOtherButton), {}, viewController);
}

Ptr KSPopAlertController::
    showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
        const Text& title, const Text& message, const Text& cancelButtonTitle,
        Block onClickedCancelButton, const Text& otherButtonTitle, Block onClickedOtherButton,
        Block completion, VC viewController) {
    KSPopAlertActions actions;
    // The other button comes before cancel, so with both titles present it is index 0 on the left
    // and cancel is index 1 on the right.
    popConvenienceAppend(actions, otherButtonTitle, KSPopAlertActionStyleDefault,
                         std::move(onClickedOtherButton));
    popConvenienceAppend(actions, cancelButtonTitle, KSPopAlertActionStyleCancel,
                         std::move(onClickedCancelButton));
    return popConvenienceShow(title, message, actions, KSPopAlertStyleAlert, std::move(completion),
                              viewController);
}

Ptr KSPopAlertController::
    showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonActionsCompletionInViewController(
        const Text& title, const Text& message, const Text& cancelButtonTitle,
        Block onClickedCancelButton, const KSPopAlertActions& otherButtonActions, Block completion,
        VC viewController) {
    // Works on a filtered copy, so adding cancel doesn't change the caller's list. With three
    // other actions cancel gets index 3. If the others already include a cancel-styled action, a
    // second one is still added, and the view takes the last one as its cancel button.
    KSPopAlertActions actions = popConvenienceWithoutNull(otherButtonActions);
    popConvenienceAppend(actions, cancelButtonTitle, KSPopAlertActionStyleCancel,
                         std::move(onClickedCancelButton));
    return popConvenienceShow(title, message, actions, KSPopAlertStyleAlert, std::move(completion),
                              viewController);
}

Ptr KSPopAlertController::showAlertWithTitleMessageActionsInViewController(
    const Text& title, const Text& message, const KSPopAlertActions& actions, VC viewController) {
    // No cancel is added here. A non-empty list without a cancel-styled action gives an alert that
    // ignores backdrop taps and Esc.
    return popConvenienceShow(title, message, popConvenienceWithoutNull(actions),
                              KSPopAlertStyleAlert, {}, viewController);
}

Ptr KSPopAlertController::
    showActionSheetWithTitleActionsNoCancelOnCancelOnCompleteInViewControllerAtView(
        const Text& title, const KSPopAlertActions& actions, bool noCancel, Block onCancel,
        Block onComplete, VC viewController, const std::shared_ptr<platform::View>& atView) {
    // Null entries are removed first, because the search below dereferences each action.
    KSPopAlertActions all = popConvenienceWithoutNull(actions);
    bool hasCancel = std::any_of(all.begin(), all.end(), [](const auto& action) {
        return action->style() == KSPopAlertActionStyleCancel;
    });
    // A default cancel is added only if the caller allows it and the list has none. In the other
    // cases onCancel is attached to no action: a caller who supplies a cancel action has to put
    // the handler on that action.
    if (!noCancel && !hasCancel)
        popConvenienceAppend(all, defaultCancelButtonTitle(), KSPopAlertActionStyleCancel,
                             std::move(onCancel));
    // The sheet's title is passed as the message, so it is drawn in the smaller regular font and
    // the bold title stays empty.
    return popConvenienceShow(std::nullopt, title, all, KSPopAlertStyleActionSheet,
                              std::move(onComplete), viewController, atView);
}

Ptr KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
    const Text& title, const KSPopAlertActions& actions, VC viewController,
    const std::shared_ptr<platform::View>& atView) {
    // Passing false for noCancel means a cancel button is added unless the list brings its own.
    return showActionSheetWithTitleActionsNoCancelOnCancelOnCompleteInViewControllerAtView(
        title, actions, false, {}, {}, viewController, atView);
}

Ptr KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
    const Text& title, const KSPopAlertActions& actions, Block onCancel, Block onComplete,
    VC viewController, const std::shared_ptr<platform::View>& atView) {
    return showActionSheetWithTitleActionsNoCancelOnCancelOnCompleteInViewControllerAtView(
        title, actions, false, std::move(onCancel), std::move(onComplete), viewController, atView);
}

Ptr KSPopAlertController::showActionSheetWithTitleActionsNoCancelInViewControllerAtView(
    const Text& title, const KSPopAlertActions& actions, bool noCancel, VC viewController,
    const std::shared_ptr<platform::View>& atView) {
    // With noCancel true and no cancel action in the list, the sheet can still be closed by
    // tapping the backdrop, which reports index -1.
    return showActionSheetWithTitleActionsNoCancelOnCancelOnCompleteInViewControllerAtView(
        title, actions, noCancel, {}, {}, viewController, atView);
}
