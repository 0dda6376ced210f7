/*
 * Runs one alert from showing to its end. Showing loads the view, puts the controller in the
 * visible set and lays the view over a window. Dismissing only asks the view to close; the view
 * reports back through the delegate method, which runs the button's handler, then the completion,
 * then cleans up and leaves the set. After cleanUp the controller is expired, and further show,
 * dismiss or close calls are logged and ignored.
 */
#include "uikit/alert/KSPopAlertController.h"

#include <utility>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "platform/Dispatch.h"
#include "ui/Application.h"
#include "ui/Window.h"

KSPopAlertController::KSPopAlertController(const std::optional<std::string>& title,
                                           const std::optional<std::string>& message,
                                           const KSPopAlertActions& actions, int32_t style,
                                           Block completionBlock)
    : alertTitle_(title), alertMessage_(message), actions_(actions),
      completionBlock_(std::move(completionBlock)), alertStyle_(style) {}

KSPopAlertController::~KSPopAlertController() {
    // Uses viewIfLoaded so that destruction never creates a view. A view that outlives its
    // controller must not keep it as delegate.
    if (auto view = std::dynamic_pointer_cast<KSPopAlertView>(viewIfLoaded()))
        view->setDelegate(nullptr);
}

KSPopAlertController::VisibleSet& KSPopAlertController::visibleSet() {
    // Lives for the whole process: never destroyed, so no order problem at
    // exit.
    static VisibleSet* set = new VisibleSet();
    return *set;
}

// This is the live set, not a copy: closing an alert erases from it, so copy it before a loop that
// closes alerts.
const KSPopAlertController::VisibleSet& KSPopAlertController::currentVisibleAlerts() {
    return visibleSet();
}

std::shared_ptr<KSPopAlertController> KSPopAlertController::sharedController() {
    // Null when no shared_ptr owns the controller, which includes the time its destructor runs.
    return std::dynamic_pointer_cast<KSPopAlertController>(weak_from_this().lock());
}

void KSPopAlertController::loadView() {
    auto self = sharedController();
    auto view =
        std::make_shared<KSPopAlertView>(alertTitle_, alertMessage_, actions_, alertStyle_,
                                         std::static_pointer_cast<KSPopAlertViewDelegate>(self));
    setView(view);
}

void KSPopAlertController::setAlertMessage(const std::optional<std::string>& message) {
    alertMessage_ = message;
    // A view not loaded yet needs no update, because loadView passes it the stored message.
    if (auto view = std::dynamic_pointer_cast<KSPopAlertView>(viewIfLoaded()))
        view->setMessage(message);
}

std::shared_ptr<KSPopAlertView> KSPopAlertController::alertView() {
    return std::dynamic_pointer_cast<KSPopAlertView>(view());
}

void KSPopAlertController::addAction(const std::shared_ptr<KSPopAlertAction>& action) {
    // The view gets its buttons once, in loadView. A later addition would have no button, so it is
    // dropped, as is a null action.
    if (!isViewLoaded() && action)
        actions_.push_back(action);
}

void KSPopAlertController::showInViewControllerAtView(
    platform::ViewController* viewController, const std::shared_ptr<platform::View>& atView) {
    // Set before showing, so that the view can already get it through targetViewForAlertView.
    targetView_ = atView;
    showInViewControllerAnimated(viewController, true);
}

void KSPopAlertController::showInViewControllerAnimated(platform::ViewController* viewController,
                                                        bool animated) {
    if (expired_) {
        KSLogError("Try to show a expired alert view");
        return;
    }
    if (!platform::isMainThread()) {
        // Keeps this controller until the main thread shows it; the screen
        // is not kept, and one gone by then is simply not asked to end its
        // editing.
        std::weak_ptr<platform::Responder> screen;
        if (viewController)
            screen = viewController->weak_from_this();
        auto self = sharedController();
        platform::DispatchQueue::main()->async([self, screen, animated] {
            auto vc = std::dynamic_pointer_cast<platform::ViewController>(screen.lock());
            self->showInViewControllerAnimated(vc.get(), animated);
        });
        return;
    }
    if (viewController && viewController->isViewLoaded())
        viewController->viewIfLoaded()->endEditing(true);
    // Loads the view on first use. On failure the controller has not joined the visible set yet,
    // so cleanUp alone is enough.
    auto view = alertView();
    if (!view) {
        KSLogError("Can not create alert view to show.");
        cleanUp();
        return;
    }
    auto self = sharedController();
    // From here the set keeps the controller alive until it closes. Showing it again adds no
    // second entry.
    if (self)
        visibleSet().insert(self);
    std::shared_ptr<platform::Window> host = platform::Application::shared().keyWindow();
    if (!host) {
        auto windows = platform::Window::windows();
        // Windows are listed oldest first, so without a key window the newest one hosts the alert.
        // With no window at all, host stays null.
        if (!windows.empty())
            host = windows.back();
    }
    if (!view->showInViewAnimated(host.get(), animated)) {
        // Nothing will ever close an alert that never showed: it must not
        // stay in the visible set (which would read as an alert being up).
        cleanUp();
        leaveVisibleSet();
    }
}

void KSPopAlertController::dismissAllAlertControllersAnimated(bool animated) {
    // Closing an alert can erase it from the set, which would break a loop over the set itself.
    // The copied pointers also keep each controller alive through its turn.
    std::vector<std::shared_ptr<KSPopAlertController>> snapshot(visibleSet().begin(),
                                                                visibleSet().end());
    for (const auto& controller : snapshot)
        controller->dismissAnimated(animated);
}

void KSPopAlertController::dismissAnimated(bool animated) {
    if (expired_) {
        KSLogError("Try to dismiss a not exist alert view");
        return;
    }
    if (auto view = alertView())
        view->dismissAnimated(animated);
}

void KSPopAlertController::cleanUp() {
    // The actions are shared with the caller, so their handlers are emptied there too, and an
    // action reused in another alert needs its handler set again. Dropping the blocks also
    // releases what they captured, which may include this controller.
    for (const auto& action : actions_)
        action->setHandler({});
    actions_.clear();
    completionBlock_ = {};
    targetView_.reset();
    expired_ = true;
}

void KSPopAlertController::leaveVisibleSet() {
    auto self = sharedController();
    if (self)
        visibleSet().erase(self);
}

void KSPopAlertController::alertViewDidDismissedWithButtonIndex(KSPopAlertView&,
                                                                int64_t buttonIndex) {
    if (expired_ || closing_) {
        KSLogError("Can not handle click after dismiss.");
        return;
    }
    closing_ = true;
    // Leaving the set may release the last reference.
    auto self = sharedController();
    // An index outside the list means no button's handler runs, but the completion still does.
    // With two actions, 1 runs the second one's handler, while -1 and 2 run none.
    if (buttonIndex >= 0 && buttonIndex < static_cast<int64_t>(actions_.size())) {
        auto handler = actions_[static_cast<size_t>(buttonIndex)]->handler();
        if (handler)
            handler();
    }
    // Runs from a copy, so the callable survives even if it causes completionBlock_ to be cleared.
    if (auto completion = completionBlock_)
        completion();
    // Comes after both callbacks, since it empties the handlers and the completion.
    cleanUp();
    closing_ = false;
    leaveVisibleSet();
}

std::shared_ptr<platform::View> KSPopAlertController::targetViewForAlertView(KSPopAlertView&) {
    return targetView_;
}

std::string KSPopAlertController::defaultCancelButtonTitle() {
    return KSLibraryLocalizedString("Cancel");
}

std::string KSPopAlertController::defaultOKButtonTitle() {
    return KSLibraryLocalizedString("OK");
}
