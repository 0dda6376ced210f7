/*
 * Moves between the screens of a stack kept as the child controllers, the last one on top. Push,
 * pop and set hand the outgoing and incoming controllers to transition, which swaps the views,
 * reports to the controllers and the delegate, and stores the closing steps in pendingFinish_.
 * Those steps run at once without animation, or when the slide ends. Push, pop and set first call
 * finishPending, so at most one transition is open. An outgoing top controller remains a child
 * until the closing steps.
 */
#include "ui/NavigationController.h"

#include <algorithm>

#include "platform/Screen.h"
#include "ui/GestureRecognizers.h"
#include "ui/UIThreadCheck.h"
#include "ui/Window.h"

namespace platform {

namespace {

// The pan of the interactive pop: only from the left edge, only with a
// screen to go back to.
class NavEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;
    // Not owned. The navigation controller's destructor clears it, because its view shares the
    // recognizer and may outlive the controller.
    NavigationController* navigation = nullptr;

    void touchesBegan(const TouchList& touches, const Event& event) override {
        // Must come first: the state and the number of touches tested next are those the base
        // class has just updated.
        PanGestureRecognizer::touchesBegan(touches, event);
        // Goes on only if the touches that just began are all there are, so the edge is judged at
        // the start and not again when another finger lands.
        if (state() != GestureRecognizerState::Possible || numberOfTouches() != touches.size())
            return;
        bool canPop = navigation && navigation->viewControllers().size() > 1 &&
                      !navigation->isTransitioning();
        if (!canPop || locationInView(view()).x > NavigationController::kInteractivePopEdge)
            setState(GestureRecognizerState::Failed);
    }
};

} // namespace

NavigationController::NavigationController() {
    auto pan = std::make_shared<NavEdgePanGestureRecognizer>();
    pan->navigation = this;
    pan->setMaximumNumberOfTouches(1);
    pan->addTargetAction([this](GestureRecognizer& r) { handleInteractivePop(r); });
    interactivePop_ = pan;
}

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root)
    : NavigationController() {
    if (root) {
        // No transition is needed, as there is no view yet; loadView puts the root's view in
        // place.
        addChildViewController(root);
        root->didMoveToParentViewController(this);
    }
}

NavigationController::~NavigationController() {
    if (auto* pan = dynamic_cast<NavEdgePanGestureRecognizer*>(interactivePop_.get())) {
        pan->navigation = nullptr;
        // The action holds a plain pointer to this controller, so it must not stay on a recognizer
        // that lives on.
        pan->removeAllTargetActions();
    }
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return viewControllers().empty() ? nullptr : viewControllers().back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

// Asks without loading the view, so a controller not yet on screen stays unloaded.
bool NavigationController::isShown() const {
    auto v = viewIfLoaded();
    return v && v->window() != nullptr;
}

void NavigationController::loadView() {
    Size screen = mainScreenSize();
    auto v = std::make_shared<View>(Rect{0, 0, screen.width, screen.height});
    v->setBackgroundColor(Color::whiteColor());
    setView(v);
    // Only the top screen's view is loaded here. Stack changes made before this point moved no
    // views, since transition skips them while the view is not loaded.
    if (auto top = topViewController()) {
        auto tv = top->view();
        tv->setFrame(v->bounds());
        tv->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        v->addSubview(tv);
    }
    v->addGestureRecognizer(interactivePop_);
}

void NavigationController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Covers the navigation controller itself coming on screen; for changes within the stack,
    // transition tells the delegate.
    auto top = topViewController();
    if (auto d = delegate(); d && top)
        d->navigationControllerWillShowViewControllerAnimated(*this, *top, animated);
}

void NavigationController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    auto top = topViewController();
    if (auto d = delegate(); d && top)
        d->navigationControllerDidShowViewControllerAnimated(*this, *top, animated);
}

ViewController* NavigationController::childViewControllerForStatusBarStyle() const {
    return topViewController().get();
}

ViewController* NavigationController::childViewControllerForStatusBarHidden() const {
    return topViewController().get();
}

void NavigationController::finishPending() {
    if (!pendingFinish_)
        return;
    // Moved out and cleared before the call, so that closing steps that lead back here do not run
    // twice. Dropping the token makes the slide's own completion do nothing.
    auto finish = std::move(pendingFinish_);
    pendingFinish_ = nullptr;
    pendingToken_.reset();
    finish();
}

// Either controller may be null: from is null for the first push, and both are null when
// setViewControllersAnimated keeps the top. Then, or without a loaded view, only the after step
// runs.
void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool forward,
                                      bool animated, std::function<void()> after) {
    if (!isViewLoaded() || from == to) {
        if (after)
            after();
        return;
    }
    auto navView = view();
    Rect b = navView->bounds();
    bool shown = isShown();
    // Outside a window there is no slide to see, so the change finishes at once.
    animated = animated && shown;
    // Each begin here is matched by an end in the closing steps, which use this captured value
    // even if the view has left its window by then.
    if (shown) {
        if (from) {
            from->setAppearanceManaged(true);
            from->beginAppearanceTransition(false, animated);
        }
        if (to) {
            to->setAppearanceManaged(true);
            to->beginAppearanceTransition(true, animated);
        }
        if (auto d = delegate(); d && to)
            d->navigationControllerWillShowViewControllerAnimated(*this, *to, animated);
    }
    std::shared_ptr<View> toView = to ? to->view() : nullptr;
    // The incoming view is loaded if need be; the outgoing one is not loaded merely to be removed.
    std::shared_ptr<View> fromView = from ? from->viewIfLoaded() : nullptr;
    if (toView) {
        toView->setFrame(b);
        toView->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        // Going back, the new view lies under the old one, which uncovers it as it slides off.
        // That works only while the old view is still a subview here.
        if (!forward && fromView && fromView->superview() == navView.get())
            navView->insertSubviewBelowSubview(toView, fromView.get());
        else
            navView->addSubview(toView);
    }
    // The closing steps are stored in this controller, so a strong reference to it would form a
    // cycle. The two screens are held strongly and so last until the slide ends.
    std::weak_ptr<Responder> weakSelf = sharedResponder();
    pendingFinish_ = [weakSelf, from, to, fromView, shown, animated, after = std::move(after)] {
        auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        // Left in place when both screens share one view, which has to stay visible.
        if (fromView && (!to || fromView != to->viewIfLoaded()))
            fromView->removeFromSuperview();
        if (shown) {
            if (from) {
                from->endAppearanceTransition();
                from->setAppearanceManaged(false);
            }
            if (to) {
                to->endAppearanceTransition();
                to->setAppearanceManaged(false);
            }
        }
        // Runs before the delegate hears did-show, so the delegate finds the stack already
        // settled.
        if (after)
            after();
        if (self && shown && to) {
            if (auto d = self->delegate())
                d->navigationControllerDidShowViewControllerAnimated(*self, *to, animated);
        }
    };
    if (!animated) {
        finishPending();
        return;
    }
    // The new screen slides over from the right; going back, the old one
    // slides off to the right.
    if (toView)
        toView->setFrame(forward ? Rect{b.x + b.width, b.y, b.width, b.height}
                                 : Rect{b.x - b.width * 0.3, b.y, b.width, b.height});
    // Marks this transition. Once this method returns, pendingToken_ holds the only strong
    // reference, so finishing early makes the completion's weak copy expire.
    auto finishToken = std::make_shared<int>(0);
    pendingToken_ = finishToken;
    // With a width of 400, a push moves the new screen from x 400 to 0 and the old one from 0 to
    // -120; a pop moves the new one from -120 to 0 and the old one from 0 to 400. The animations
    // block refers to local variables, so it must run before this call returns.
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        kTransitionDuration, 0, ViewAnimationOptionCurveEaseOut,
        [&] {
            if (toView)
                toView->setFrame(b);
            if (fromView)
                fromView->setFrame(forward ? Rect{b.x - b.width * 0.3, b.y, b.width, b.height}
                                           : Rect{b.x + b.width, b.y, b.width, b.height});
        },
        [weakSelf, weakToken = std::weak_ptr<int>(finishToken)](bool) {
            auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
            // Only this transition's end: one finished early by a later push
            // or pop has left.
            if (self && weakToken.lock() && self->pendingToken_ == weakToken.lock())
                self->finishPending();
        });
}

void NavigationController::pushViewControllerAnimated(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !controller)
        return;
    if (controller->parentViewController() || controller->presentingViewController() ||
        controller.get() == this) {
        KSLogError("NavigationController: refused to push a controller that is already in a "
                   "stack, a child or presented");
        return;
    }
    // Has to precede reading the top: during a pop's slide the leaving controller is still last in
    // the stack.
    finishPending();
    auto from = topViewController();
    // Added before the transition, so topViewController already answers the new screen when the
    // delegate hears will-show.
    addChildViewController(controller);
    std::weak_ptr<Responder> weakSelf = sharedResponder();
    transition(from, controller, true, animated, [weakSelf, controller] {
        auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        // Told only when the slide is over; the parent passed is null if the navigation controller
        // has gone by then.
        controller->didMoveToParentViewController(self.get());
    });
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return nullptr;
    // Finishing first makes the count true: with two screens, a second pop during the first one's
    // slide finds one left and answers null.
    finishPending();
    if (viewControllers().size() < 2)
        return nullptr;
    auto top = viewControllers().back();
    auto below = viewControllers()[viewControllers().size() - 2];
    top->setMovingFromParent(true);
    top->willMoveToParentViewController(nullptr);
    transition(top, below, false, animated, [top] {
        top->removeFromParentViewController();
        top->setMovingFromParent(false);
    });
    return top;
}

// Answers the controllers taken off, in stack order with the former top last. The result is empty
// if the target is already on top or not in the stack.
std::vector<std::shared_ptr<ViewController>>
NavigationController::popToViewControllerAnimated(const ViewController* controller, bool animated) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return {};
    finishPending();
    const auto& stack = viewControllers();
    auto it = std::find_if(stack.begin(), stack.end(),
                           [controller](const auto& c) { return c.get() == controller; });
    if (it == stack.end()) {
        KSLogError("NavigationController: cannot pop to a controller that is not in the stack");
        return {};
    }
    // Copied out, since the stack is a reference to the live children, which the removals below
    // change.
    std::shared_ptr<ViewController> target = *it;
    // Going from A, B, C, D to B gives C and D: C leaves at once, D after its slide.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack.end());
    if (popped.empty())
        return {};
    auto top = popped.back();
    for (const auto& c : popped) {
        c->setMovingFromParent(true);
        c->willMoveToParentViewController(nullptr);
    }
    // The screens between leave at once; only the top one is seen going.
    for (size_t i = 0; i + 1 < popped.size(); ++i) {
        popped[i]->removeFromParentViewController();
        popped[i]->setMovingFromParent(false);
    }
    transition(top, target, false, animated, [top] {
        top->removeFromParentViewController();
        top->setMovingFromParent(false);
    });
    return popped;
}

std::vector<std::shared_ptr<ViewController>>
NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (viewControllers().empty())
        return {};
    return popToViewControllerAnimated(viewControllers().front().get(), animated);
}

void NavigationController::setViewControllersAnimated(
    const std::vector<std::shared_ptr<ViewController>>& controllers, bool animated) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    finishPending();
    auto oldTop = topViewController();
    auto newTop = controllers.empty() ? nullptr : controllers.back();
    auto inNew = [&](const std::shared_ptr<ViewController>& c) {
        return std::find(controllers.begin(), controllers.end(), c) != controllers.end();
    };
    // Leaving: all old ones not in the new stack (the shown one after its
    // slide).
    auto old = viewControllers();
    for (const auto& c : old) {
        if (inNew(c))
            continue;
        c->setMovingFromParent(true);
        c->willMoveToParentViewController(nullptr);
        // The old top must stay a child for now, as its view is still needed for the slide.
        if (c != oldTop) {
            c->removeFromParentViewController();
            c->setMovingFromParent(false);
        }
    }
    std::vector<std::shared_ptr<ViewController>> added;
    for (const auto& c : controllers) {
        if (c && c->parentViewController() != this) {
            if (c->parentViewController() || c->presentingViewController()) {
                KSLogError("NavigationController: skipped a controller that is elsewhere");
                continue;
            }
            addChildViewController(c);
            added.push_back(c);
        }
    }
    // The stack in the given order (the outgoing top stays last until its
    // slide ends).
    auto& children = mutableChildren();
    std::vector<std::shared_ptr<ViewController>> ordered;
    for (const auto& c : controllers) {
        // Skips null entries and refused controllers, and keeps the first of any duplicates: A, B,
        // A becomes A, B.
        if (c && c->parentViewController() == this &&
            std::find(ordered.begin(), ordered.end(), c) == ordered.end())
            ordered.push_back(c);
    }
    bool oldTopLeaving = oldTop && !inNew(oldTop);
    if (oldTopLeaving)
        ordered.push_back(oldTop);
    // Replacing A, B, C by A, D gives A, D, C while C slides away, then A, D.
    children = ordered;
    std::weak_ptr<Responder> weakSelf = sharedResponder();
    // An old top that stays in the stack is covered as by a push; one that leaves slides off as in
    // a pop. So going from A, B to A, C looks like going back.
    bool forward = !oldTop || inNew(oldTop);
    // With the same top before and after, both are null, so no view moves and the closing steps
    // run at once.
    transition(oldTop == newTop ? nullptr : oldTop, oldTop == newTop ? nullptr : newTop, forward,
               animated, [weakSelf, added, oldTop, oldTopLeaving] {
                   auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
                   if (oldTopLeaving) {
                       oldTop->removeFromParentViewController();
                       oldTop->setMovingFromParent(false);
                   }
                   for (const auto& c : added)
                       c->didMoveToParentViewController(self.get());
               });
}

// Acts only when the pan ends; the screens do not follow the finger. With a width of 390, a drag
// of more than 130 pops, as does a shorter one released faster than 500. The pop checks the stack
// again and does nothing if only one screen is left.
void NavigationController::handleInteractivePop(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizerState::Ended)
        return;
    auto* pan = dynamic_cast<PanGestureRecognizer*>(&recognizer);
    auto v = viewIfLoaded();
    if (!pan || !v)
        return;
    // A release past a third of the width, or a flick, completes the pop.
    if (pan->translationInView(v.get()).x > v->bounds().width / 3 ||
        pan->velocityInView(v.get()).x > 500)
        popViewControllerAnimated(true);
}

} // namespace platform
