/*
 * Moves between screens by picking a container for each one: a popover, a right-hand panel, the
 * enclosing navigation stack or a modal presentation. Showing first sets the new screen's back
 * title, and a screen that needs the full window is pushed instead of being put in a popover or
 * panel. Going back reverses this: popping the single screen of a popover or panel closes the
 * container, while elsewhere the stack is cut below the screen. The camera part checks
 * availability and permission before presenting a picker and reports the outcome through a
 * completion.
 */
#include <algorithm>

#include "foundation/runtime/KSRuntime.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/navigation/TRCameraPickerViewController.h"
#include "uikit/navigation/TRChildNavigationViewController.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/navigation/TRTemporaryLocating.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/screen/TRScreenWindow.h"

// How screens reach other screens: popovers, right-hand panels, push and
// pop, presentation and the camera.

namespace {

bool trNavNeedsFullScreen(const platform::ViewController& vc) {
    auto* screen = dynamic_cast<const TRBasicViewController*>(&vc);
    return screen && screen->needFullScreen();
}

// Affects TRBasicViewController screens and leaves other controllers alone. noIcon can switch the
// icon off but never back on: false keeps whatever the screen had.
void trNavSetBackTitle(platform::ViewController& vc, const std::string& title, bool noIcon) {
    if (auto* screen = dynamic_cast<TRBasicViewController*>(&vc)) {
        screen->setBackTitle(title);
        if (noIcon)
            screen->setNoBackIcon(true);
    }
}

// The style by itself is not enough, as it can be set before anything is presented; a presenter
// must exist too.
bool trNavIsPopover(const platform::ViewController& vc) {
    return vc.presentingViewController() &&
           vc.modalPresentationStyle() == platform::ModalPresentationStyle::Popover;
}

std::string trNavLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

void TRBasicViewController::
    showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(
        const std::shared_ptr<platform::ViewController>& root,
        const std::shared_ptr<platform::View>& targetRectView, bool animated) {
    // A root that already sits in a navigation controller is ignored, because it is about to
    // become the root of a new one.
    if (!root || root->navigationController())
        return;
    if (trNavNeedsFullScreen(*root)) {
        pushViewControllerAnimated(root, animated);
        return;
    }
    // Stays at its default without a target view; otherwise it holds the target's bounds in this
    // screen's coordinates, which match the popover's source view.
    platform::Rect rect;
    if (targetRectView)
        rect = targetRectView->convertRectToView(targetRectView->bounds(), view().get());
    // Pointing at a view, the popover opens to its left or right only.
    showChildNavigationInPopoverWithRootViewControllerTargetRectWithArrowAnimated(
        root, rect, targetRectView != nullptr, animated);
    // The navigation is created inside the call above, so it is fetched back as the presented
    // controller to receive the target view.
    if (auto nav =
            std::dynamic_pointer_cast<TRChildNavigationViewController>(presentedViewController()))
        nav->setTargetRectView(targetRectView);
}

void TRBasicViewController::
    showChildNavigationInPopoverWithRootViewControllerTargetRectWithArrowAnimated(
        const std::shared_ptr<platform::ViewController>& root, const platform::Rect& targetRect,
        bool withArrow, bool animated) {
    if (!root || root->navigationController())
        return;
    if (trNavNeedsFullScreen(*root)) {
        pushViewControllerAnimated(root, animated);
        return;
    }
    trNavSetBackTitle(*root, " ", true);
    auto nav = std::make_shared<TRChildNavigationViewController>(root);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    platform::Size windowSize{platform::currentDevice().screenWidth,
                              platform::currentDevice().screenHeight};
    // The window's size replaces the screen's when there is one, as the window may be smaller.
    if (auto window = TRScreenWindow())
        windowSize = window->size();
    const double w = windowSize.width;
    const double h = windowSize.height;
    // A 1024 by 768 window gives 400 by 600: the width is over 800, and 768 - 100 = 668 is capped
    // at 600. A 300 by 500 window gives 300 by 400. The inner max keeps the height from going
    // negative in windows under 100 high.
    const double width = w > 800 ? 400 : std::min(w, 320.0);
    const double height = h > 1000 ? 800 : std::min(std::max(h - 100, 0.0), 600.0);
    nav->setPreferredContentSize(platform::Size{width, height});
    // The anchor and arrows are set before presenting, so the popover has them when it opens.
    if (auto* popover = nav->popoverPresentationController()) {
        popover->setSourceView(view());
        popover->setSourceRect(targetRect);
        popover->setPermittedArrowDirections(withArrow
                                                 ? uint64_t(platform::PopoverArrowDirectionLeft |
                                                            platform::PopoverArrowDirectionRight)
                                                 : uint64_t(platform::PopoverArrowDirectionAny));
    }
    // Names the base version to bypass this class's override, which would also try to set a back
    // title.
    platform::ViewController::presentViewControllerAnimatedCompletion(nav, animated, nullptr);
}

void TRBasicViewController::showChildNavigationOnRightWithRootViewControllerKeyAnimated(
    const std::shared_ptr<platform::ViewController>& root, const std::optional<std::string>& key,
    bool animated) {
    if (!root)
        return;
    if (trNavNeedsFullScreen(*root)) {
        pushViewControllerAnimated(root, animated);
        return;
    }
    std::shared_ptr<TRChildNavigationViewController> found;
    for (const auto& vc : childViewControllers()) {
        auto nav = std::dynamic_pointer_cast<TRChildNavigationViewController>(vc);
        // Both position and key must match. Two absent keys compare equal, so panels shown without
        // a key share one navigation.
        if (nav && nav->layoutPosition() == TRLayoutPositionRightPanel && nav->key() == key) {
            found = nav;
            break;
        }
    }
    trNavSetBackTitle(*root, " ", true);
    if (found) {
        const auto& stack = found->viewControllers();
        // When the panel already holds just this root, its stack does not change, so the
        // appearance calls are made by hand to let the screen refresh. Any other stack is replaced
        // by the root alone.
        if (stack.size() == 1 && stack.front() == root) {
            root->viewWillAppear(animated);
            root->viewDidAppear(animated);
        } else {
            found->setViewControllersAnimated({root}, false);
        }
        // The reused panel goes through the same show call as a new one, so a hidden panel comes
        // back into view.
        showChildViewControllerAnimatedCompletion(found, animated, nullptr);
        return;
    }
    auto nav = std::make_shared<TRChildNavigationViewController>(root);
    nav->setKey(key);
    nav->setLayoutPosition(TRLayoutPositionRightPanel);
    showChildViewControllerAnimatedCompletion(nav, animated, nullptr);
}

// True for a direct child of the panel's navigation. An absent key matches a panel without a key,
// not any panel.
bool TRBasicViewController::isInRightChildNavigationViewWithKey(
    const std::optional<std::string>& key) const {
    auto* nav = dynamic_cast<TRChildNavigationViewController*>(parentViewController());
    return nav && nav->layoutPosition() == TRLayoutPositionRightPanel && nav->key() == key;
}

std::shared_ptr<TRBasicViewController>
TRBasicViewController::topViewControllerInRightChildNavigation() const {
    const auto& children = childViewControllers();
    // Walks backwards so that the panel added last wins. A panel whose top is not a
    // TRBasicViewController is passed over and the search goes on.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto nav = std::dynamic_pointer_cast<TRChildNavigationViewController>(*it);
        if (!nav || nav->layoutPosition() != TRLayoutPositionRightPanel)
            continue;
        if (auto top = std::dynamic_pointer_cast<TRBasicViewController>(nav->topViewController()))
            return top;
    }
    return nullptr;
}

// ---- Presentation, push and pop

void TRBasicViewController::presentViewControllerAnimatedCompletion(
    const std::shared_ptr<platform::ViewController>& vc, bool animated, Block completion) {
    // The presented screen gets this screen's short title as its back title, without an icon.
    if (vc)
        trNavSetBackTitle(*vc, shortTitle(), true);
    platform::ViewController::presentViewControllerAnimatedCompletion(vc, animated,
                                                                      std::move(completion));
}

void TRBasicViewController::presentViewControllerBackTitleAnimatedCompletion(
    const std::shared_ptr<platform::ViewController>& vc, const std::string& backTitle,
    bool animated, Block completion) {
    if (vc)
        trNavSetBackTitle(*vc, backTitle, true);
    platform::ViewController::presentViewControllerAnimatedCompletion(vc, animated,
                                                                      std::move(completion));
}

void TRBasicViewController::pushViewControllerBackTitleAnimated(
    const std::shared_ptr<platform::ViewController>& vc, const std::string& backTitle,
    bool animated) {
    if (!vc)
        return;
    // Passing false leaves the icon setting as it is, unlike the presenting calls.
    trNavSetBackTitle(*vc, backTitle, false);
    // A full-screen controller must not open inside a popover or panel, so the push is handed to
    // the screen that hosts the child navigation. That screen runs the same test, so nested hosts
    // pass it further out. Without such a host the push stays in this navigation.
    if (trNavNeedsFullScreen(*vc)) {
        if (auto* nav = dynamic_cast<TRChildNavigationViewController*>(parentViewController())) {
            if (auto* host = dynamic_cast<TRBasicViewController*>(nav->parentViewController())) {
                host->pushViewControllerBackTitleAnimated(vc, backTitle, animated);
                return;
            }
        }
    }
    // A screen embedded in another may have no navigation of its own, so its parent's is tried.
    // With neither, nothing is pushed.
    auto* nav = navigationController();
    if (!nav && parentViewController())
        nav = parentViewController()->navigationController();
    if (nav)
        nav->pushViewControllerAnimated(vc, animated);
}

void TRBasicViewController::pushViewControllerAnimated(
    const std::shared_ptr<platform::ViewController>& vc, bool animated) {
    pushViewControllerBackTitleAnimated(vc, shortTitle(), animated);
}

namespace {

// A screen popping itself takes itself off, with what stands above it: when
// it is not on top (a screen whose item was deleted elsewhere), popping the
// top would close another screen and leave this one showing. A screen kept
// as the child of a stack entry pops that entry. The root, which cannot go,
// and a screen the stack does not hold pop the top, as callers that pop
// from the stack's first screen expect.
void popOwnEntryOf(platform::NavigationController& nav, platform::ViewController* screen,
                   bool animated) {
    const auto& stack = nav.viewControllers();
    // Climbs from the screen through its parents until one of them is an entry of the stack, which
    // covers a screen embedded in a stack entry.
    for (platform::ViewController* entry = screen; entry; entry = entry->parentViewController()) {
        auto at = std::find_if(stack.begin(), stack.end(),
                               [entry](const auto& vc) { return vc.get() == entry; });
        if (at == stack.end())
            continue;
        // With the stack A, B, C: popping C is a plain pop, popping B goes back to A and takes C
        // along, and popping A pops C. The begin test also keeps at - 1 from stepping before the
        // first entry.
        if (at + 1 == stack.end() || at == stack.begin())
            nav.popViewControllerAnimated(animated);
        else
            nav.popToViewControllerAnimated((at - 1)->get(), animated);
        return;
    }
    nav.popViewControllerAnimated(animated);
}

} // namespace

void TRBasicViewController::popViewControllerAnimated(bool animated) {
    auto* nav = navigationController();
    if (!nav && parentViewController())
        nav = parentViewController()->navigationController();
    if (!nav)
        return;
    // The last screen of a child navigation cannot leave an empty container behind, so the popover
    // is dismissed or the panel hidden. A child with more screens is popped like an ordinary
    // stack.
    if (auto* child = dynamic_cast<TRChildNavigationViewController*>(nav);
        child && child->viewControllers().size() == 1) {
        if (trNavIsPopover(*child)) {
            child->popViewControllerAnimated(animated);
            child->dismissViewControllerAnimatedCompletion(animated, nullptr);
        } else if (child->layoutPosition() == TRLayoutPositionRightPanel) {
            child->popViewControllerAnimated(animated);
            hideFromParentViewControllerAnimatedCompletion(animated, nullptr);
        }
    } else {
        popOwnEntryOf(*nav, this, animated);
    }
    // Runs after any of the branches above, but not when no navigation was found.
    if (popBlock_) {
        // The copy keeps the running function alive if the block replaces or clears popBlock_.
        auto block = popBlock_;
        block();
    }
}

void TRBasicViewController::popToViewControllerAnimated(platform::ViewController* t,
                                                        bool animated) {
    if (!t)
        return;
    // A target without a navigation controller is taken to be embedded, and its parent stands for
    // it.
    platform::ViewController* target = t->navigationController() ? t : t->parentViewController();
    // The stack to search is this screen's own, or the one around the target's parent when this
    // screen has none.
    platform::NavigationController* n = navigationController();
    if (!n && t->parentViewController())
        n = t->parentViewController()->navigationController();
    if (!target || !n || !target->navigationController())
        return;
    const auto& stack = n->viewControllers();
    auto inStack = [&stack](const platform::ViewController* vc) {
        return std::any_of(stack.begin(), stack.end(),
                           [vc](const auto& s) { return s.get() == vc; });
    };
    if (inStack(target)) {
        n->popToViewControllerAnimated(target, animated);
        return;
    }
    // The target lies outside this child navigation, so the popover or panel is closed first and
    // the target's own stack is then popped down to it.
    if (auto* child = dynamic_cast<TRChildNavigationViewController*>(n)) {
        if (trNavIsPopover(*child)) {
            child->dismissViewControllerAnimatedCompletion(animated, nullptr);
        } else if (child->layoutPosition() == TRLayoutPositionRightPanel) {
            if (auto* host = dynamic_cast<TRBasicViewController*>(child->parentViewController())) {
                auto shared =
                    std::dynamic_pointer_cast<platform::ViewController>(child->sharedResponder());
                // Goes through the host, which keeps the panel among its children.
                host->hideChildViewControllerAnimatedCompletion(shared, animated, nullptr);
            }
        }
        if (auto* own = target->navigationController())
            own->popToViewControllerAnimated(target, animated);
        return;
    }
    // Last case, in an ordinary stack: the target is nested two levels down, so the stack entry is
    // its parent's parent. If that is not in the stack either, nothing happens.
    auto* targetParent = target->parentViewController();
    if (targetParent && targetParent->parentViewController() &&
        inStack(targetParent->parentViewController()))
        n->popToViewControllerAnimated(targetParent->parentViewController(), animated);
}

void TRBasicViewController::hideFromParentViewControllerAnimatedCompletion(bool animated,
                                                                           Block completion) {
    // What gets removed is this screen, or the whole child navigation when this is its single
    // screen. In a navigation with more screens, or one that is not a child navigation, the call
    // returns without running the completion.
    platform::ViewController* acting = this;
    if (auto* nav = dynamic_cast<platform::NavigationController*>(parentViewController())) {
        auto* child = dynamic_cast<TRChildNavigationViewController*>(nav);
        if (!child || child->viewControllers().size() != 1 ||
            child->viewControllers().front().get() != this)
            return;
        acting = child;
    }
    // Without a parent there is nothing to leave, and the completion is not run.
    auto* parent = acting->parentViewController();
    if (!parent)
        return;
    auto shared = std::dynamic_pointer_cast<platform::ViewController>(acting->sharedResponder());
    auto* host = dynamic_cast<TRBasicViewController*>(parent);
    // A host screen hides its own child controllers and takes over the completion. Anything else
    // is detached by hand below, with the completion run straight away.
    if (host && dynamic_cast<TRChildViewController*>(acting)) {
        host->hideChildViewControllerAnimatedCompletion(shared, animated, std::move(completion));
        return;
    }
    // Asks for the loaded view, so that a view is not created just to be removed.
    if (auto v = acting->viewIfLoaded())
        v->removeFromSuperview();
    acting->removeFromParentViewController();
    if (completion)
        completion();
}

// ---- The camera

void TRBasicViewController::
    presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
        bool showsControls, bool allowsEditing, bool photoOnly, bool startTempLocating,
        const std::shared_ptr<TRImagePickerDelegate>& delegate, CameraCompletion completion) {
    // Checked before permission, so a device without a camera shows an alert and never asks for
    // access. A null picker tells the caller that nothing was presented.
    if (!TRSystemCamera::isCameraSourceAvailable()) {
        showAlertWithTitleMessage(std::nullopt,
                                  trNavLocalized("Detail_Operation_AddImage_Error_NoCamera"));
        if (completion)
            completion(nullptr);
        return;
    }
    switch (TRSystemCamera::videoAuthorizationStatus()) {
    case TRCameraAuthorizationRestricted:
    case TRCameraAuthorizationDenied:
        // Asking again would not help after a refusal, so the alert points to the settings
        // instead.
        showGotoTervioSettingAlertWithTitleMessage(
            trNavLocalized("Camera_Take_Photo_NotAvailable_TT"),
            trNavLocalized("Camera_Take_Photo_NotAvailable"));
        if (completion)
            completion(nullptr);
        return;
    case TRCameraAuthorizationAuthorized:
        presentCameraPicker(showsControls, allowsEditing, photoOnly, startTempLocating, delegate,
                            completion);
        return;
    case TRCameraAuthorizationNotDetermined: {
        // Weak, because the user may close the screen before answering. The request then does not
        // keep the screen alive.
        std::weak_ptr<TRBasicViewController> weak = sharedScreen();
        TRSystemCamera::requestVideoAccess([weak, showsControls, allowsEditing, photoOnly,
                                            startTempLocating, delegate, completion](bool granted) {
            // The answer comes on another thread; screens live on the main one.
            platform::DispatchQueue::main()->async([=] {
                auto self = weak.lock();
                // A refusal and a vanished screen end the same way, with a null picker, so a
                // waiting caller still gets its answer.
                if (self && granted) {
                    self->presentCameraPicker(showsControls, allowsEditing, photoOnly,
                                              startTempLocating, delegate, completion);
                } else if (completion) {
                    completion(nullptr);
                }
            });
        });
        return;
    }
    default:
        return;
    }
}

void TRBasicViewController::presentCameraPicker(
    bool showsControls, bool allowsEditing, bool photoOnly, bool startTempLocating,
    const std::shared_ptr<TRImagePickerDelegate>& delegate, const CameraCompletion& completion) {
    (void)showsControls;
    (void)allowsEditing;
    // The camera is available only where a test said so: its stand-in
    // picker is shown, and the test ends it.
    if (startTempLocating) {
        // Started before the picker is presented, so a position can be ready by the time a photo
        // is taken. The dismissing call stops it when asked to.
        if (auto locating = TRSharedTemporaryLocating())
            locating->startUpdatingLocationAndHeading();
    }
    auto picker = std::make_shared<TRCameraPickerViewController>(photoOnly, delegate);
    presentViewControllerAnimatedCompletion(picker, true, nullptr);
    // Called once presentation has been requested, without waiting for the animation to end.
    if (completion)
        completion(picker);
}

void TRBasicViewController::dismissSystemCameraPickerAnimatedStopTempLocating(
    bool animated, bool stopTempLocating) {
    // Comes before the search for a picker, so locating stops even if none is found.
    if (stopTempLocating) {
        if (auto locating = TRSharedTemporaryLocating())
            locating->stopUpdatingLocationAndHeading();
    }
    // The picker may have been presented by the screen's navigation.
    auto presented = presentedViewController();
    if (!presented && navigationController())
        presented = navigationController()->presentedViewController();
    // Another kind of presented controller is left in place.
    if (auto picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(presented))
        picker->dismissViewControllerAnimatedCompletion(animated, nullptr);
}

std::shared_ptr<TRChildNavigationViewController>
TRBasicViewController::childNavigationOfThisScreen() const {
    // The parent is a plain pointer, so the owning one is obtained through sharedResponder. The
    // answer is null unless this screen is a direct child of a child navigation.
    auto* nav = dynamic_cast<TRChildNavigationViewController*>(parentViewController());
    if (!nav)
        return nullptr;
    return std::dynamic_pointer_cast<TRChildNavigationViewController>(nav->sharedResponder());
}
