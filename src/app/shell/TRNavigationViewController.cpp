/*
 * Switches the swipe-back gesture according to the depth of the stack and passes screen and
 * keyboard questions on. A push turns the gesture on, and the callback after a transition turns it
 * off when one screen is left. Rotation and status bar questions go to the top screen, key
 * commands to the application's delegate.
 */
#include "app/shell/TRNavigationViewController.h"

#include "app/shell/TRAppDelegate.h"

TRNavigationViewController::TRNavigationViewController(
    const std::shared_ptr<platform::ViewController>& root)
    : platform::NavigationController(root) {}

void TRNavigationViewController::viewDidLoad() {
    platform::NavigationController::viewDidLoad();
    // The delegate setters take a shared pointer, so the object must already be owned by one. If
    // none of this type can be had, both delegates stay unset.
    auto self = std::dynamic_pointer_cast<TRNavigationViewController>(sharedResponder());
    if (!self)
        return;
    interactivePopGestureRecognizer()->setDelegate(self);
    setDelegate(self);
}

void TRNavigationViewController::pushViewControllerAnimated(
    const std::shared_ptr<platform::ViewController>& controller, bool animated) {
    // Looks at the stack before the base class adds to it. Empty means that the new controller
    // becomes the root, so the gesture is left alone; with one screen present the push makes two,
    // and swiping back makes sense.
    if (!viewControllers().empty())
        interactivePopGestureRecognizer()->setEnabled(true);
    platform::NavigationController::pushViewControllerAnimated(controller, animated);
}

void TRNavigationViewController::navigationControllerDidShowViewControllerAnimated(
    platform::NavigationController& navigation, platform::ViewController& controller,
    bool animated) {
    (void)navigation;
    (void)controller;
    (void)animated;
    // Checked after the transition, when the count is settled, so one test serves a single pop and
    // a pop to the root alike.
    if (viewControllers().size() == 1)
        interactivePopGestureRecognizer()->setEnabled(false);
}

bool TRNavigationViewController::shouldAutorotate() const {
    // An empty stack has no top screen; the base class answers then, as in the two methods below.
    auto top = topViewController();
    return top ? top->shouldAutorotate() : platform::NavigationController::shouldAutorotate();
}

uint64_t TRNavigationViewController::supportedInterfaceOrientations() const {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations()
               : platform::NavigationController::supportedInterfaceOrientations();
}

platform::StatusBarStyle TRNavigationViewController::preferredStatusBarStyle() const {
    auto top = topViewController();
    return top ? top->preferredStatusBarStyle()
               : platform::NavigationController::preferredStatusBarStyle();
}

std::vector<platform::KeyCommand> TRNavigationViewController::keyCommands() const {
    auto delegate = TRAppDelegate::sharedDelegate();
    return delegate ? delegate->keyCommands() : std::vector<platform::KeyCommand>{};
}

bool TRNavigationViewController::performKeyCommand(const platform::KeyCommand& command) {
    auto delegate = TRAppDelegate::sharedDelegate();
    // False when there is no delegate, the same answer as for a command the delegate declines.
    return delegate && delegate->performKeyCommand(command);
}
