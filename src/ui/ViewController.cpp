/*
 * Runs a controller's life: its view is loaded on first use, appearance callbacks come in will and
 * did steps, and controllers are linked by containment and by presentation. Owning references run
 * downwards through children_ and presented_, while parent_ and presenting_ are plain back
 * pointers, cleared when a link ends. Presenting and dismissing mark controllers as managed, so
 * that moves of their views between windows send no callbacks of their own, then animate through
 * View and settle the state in the completion. Size changes and the choice of status bar follow
 * the same links from the window's root.
 */
#include "ui/ViewController.h"

#include <algorithm>
#include <limits>

#include "platform/Screen.h"
#include "ui/NavigationController.h"
#include "ui/UIThreadCheck.h"
#include "ui/Window.h"

namespace platform {

namespace {

// A popover keeps this far from the window's edges; its arrow is this long.
constexpr double kVcPopoverMargin = 10;
constexpr double kVcPopoverArrow = 13;
constexpr Size kVcPopoverDefaultSize{320, 480};

struct VcStatusBarRecord {
    StatusBarStyle style = StatusBarStyle::Default;
    bool hidden = false;
};

// One record for the whole process. It changes only in setNeedsStatusBarAppearanceUpdate, so the
// getters return the last decision, not a fresh one.
VcStatusBarRecord& vcStatusBar() {
    static auto* record = new VcStatusBarRecord();
    return *record;
}

bool vcFits(const Rect& r, const Rect& area) {
    return r.x >= area.x && r.y >= area.y && r.maxX() <= area.maxX() && r.maxY() <= area.maxY();
}

} // namespace

// Only stores the blocks; transitionWindowToSize runs them. Empty ones are dropped here, so its
// loops call each block without a test.
void TransitionCoordinator::animateAlongsideTransitionCompletion(Block alongside,
                                                                 Block completion) {
    if (alongside)
        alongside_.push_back(std::move(alongside));
    if (completion)
        completions_.push_back(std::move(completion));
}

ViewController::ViewController() = default;

// Children and the presented controller may have other owners and live on, so their back pointers
// are cleared before this object goes.
ViewController::~ViewController() {
    for (auto& child : children_)
        child->parent_ = nullptr;
    if (presented_)
        presented_->presenting_ = nullptr;
}

// --- View

std::shared_ptr<View> ViewController::view() {
    PLATFORM_UI_EXPECT_MAIN_THREAD();
    // The flag stops recursion: a loadView that calls view() before setting one gets null back
    // instead of starting another load.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        loadingView_ = false;
        if (!view_) {
            Size screen = mainScreenSize();
            setView(std::make_shared<View>(Rect{0, 0, screen.width, screen.height}));
        }
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadViewIfNeeded() {
    view();
}

// The old view loses its link before the new one gets it. After passing null, the next view()
// loads again and viewDidLoad runs once more.
void ViewController::setView(const std::shared_ptr<View>& view) {
    if (view == view_)
        return;
    if (view_)
        view_->setViewController(nullptr);
    view_ = view;
    if (view_)
        view_->setViewController(sharedResponder());
}

void ViewController::loadView() {
    Size screen = mainScreenSize();
    auto v = std::make_shared<View>(Rect{0, 0, screen.width, screen.height});
    v->setBackgroundColor(Color::whiteColor());
    setView(v);
}

// --- Appearance

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = sharedResponder();
    if (appearing) {
        // A second begin in the same direction does nothing. Turning round midway is allowed:
        // begin appearing, begin disappearing, end gives viewWillAppear, viewWillDisappear and
        // viewDidDisappear, with no viewDidAppear.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared)
            return;
        loadViewIfNeeded();
        appearance_ = Appearance::Appearing;
        appearingAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared)
            return;
        appearance_ = Appearance::Disappearing;
        appearingAnimated_ = animated;
        viewWillDisappear(animated);
    }
}

// Closes whichever transition is open, with the animated value given at its beginning. With none
// open it returns early and the moving flags stay as they are.
void ViewController::endAppearanceTransition() {
    auto keep = sharedResponder();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearingAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearingAnimated_);
    } else {
        return;
    }
    movingToParent_ = false;
    movingFromParent_ = false;
}

void ViewController::rootViewWillMoveToWindow(Window* window) {
    if (appearanceManaged_ || !view_)
        return;
    // Read before the move, so this is the old window. Only entering or leaving counts: a move
    // from one window straight to another sends nothing.
    bool inWindow = view_->window() != nullptr;
    if (window && !inWindow)
        beginAppearanceTransition(true, false);
    else if (!window && inWindow)
        beginAppearanceTransition(false, false);
}

void ViewController::rootViewDidMoveToWindow() {
    if (appearanceManaged_)
        return;
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Disappearing)
        endAppearanceTransition();
}

// --- Children

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !child || child->parent_ == this)
        return;
    // Walks from here up to the root. If A contains B, adding A to B meets A on the way and is
    // refused; a loop would keep the parent walks from ending.
    for (ViewController* p = this; p; p = p->parent_) {
        if (p == child.get()) {
            KSLogError("ViewController: refused to add a controller as a child of itself or of "
                       "one of its children");
            return;
        }
    }
    auto keep = child;
    if (child->parent_)
        child->removeFromParentViewController();
    // Set after the removal above, which clears the flag. The callback comes before the link is
    // made, so parent_ does not yet point here inside it.
    child->movingToParent_ = true;
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
    if (!parent_)
        return;
    // The erase below may drop the last owning reference, and the object is still used after it.
    auto keep = std::static_pointer_cast<ViewController>(sharedResponder());
    auto& siblings = parent_->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& c) { return c.get() == this; }),
                   siblings.end());
    parent_ = nullptr;
    movingToParent_ = false;
    didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const {
    for (const ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(const_cast<ViewController*>(p)))
            return nav;
    }
    return nullptr;
}

// --- Presentation

PopoverPresentationController* ViewController::popoverPresentationController() {
    if (presentationStyle_ != ModalPresentationStyle::Popover)
        return nullptr;
    if (!popover_)
        popover_ = std::make_unique<PopoverPresentationController>();
    return popover_.get();
}

// Tries the sides of the source that the arrow directions permit, in the order below, above,
// right, left, and takes the first that fits within the margins. The controller must have the
// Popover style, or pop would be null.
void ViewController::placePopover(const std::shared_ptr<View>& popoverView, Window& window) {
    PopoverPresentationController* pop = popoverPresentationController();
    Size size = preferredContentSize_;
    // One missing dimension brings in the whole default: 500 by 0 becomes 320 by 480.
    if (size.width <= 0 || size.height <= 0)
        size = kVcPopoverDefaultSize;
    Rect area = insetRect(window.bounds(), EdgeInsets{kVcPopoverMargin, kVcPopoverMargin,
                                                      kVcPopoverMargin, kVcPopoverMargin});
    // Capping the size keeps the clamp bounds below in order. In a 400 wide window the area runs
    // from 10 to 390, so a width of 500 becomes 380 and x can only be 10.
    size.width = std::min(size.width, area.width);
    size.height = std::min(size.height, area.height);
    Rect src = pop->sourceRect();
    // The source rect is in its view's coordinates and the area in the window's, so it is
    // converted; without a source view it is used unchanged.
    if (View* source = pop->sourceView())
        src = source->convertRectToView(src, nullptr);
    double cx = src.x + src.width / 2, cy = src.y + src.height / 2;
    struct Candidate {
        uint64_t arrow;
        Rect frame;
    };
    // The arrow points at the source: up means the popover hangs below it.
    Candidate candidates[4] = {
        {PopoverArrowDirectionUp,
         Rect{cx - size.width / 2, src.maxY() + kVcPopoverArrow, size.width, size.height}},
        {PopoverArrowDirectionDown,
         Rect{cx - size.width / 2, src.y - kVcPopoverArrow - size.height, size.width, size.height}},
        {PopoverArrowDirectionLeft,
         Rect{src.maxX() + kVcPopoverArrow, cy - size.height / 2, size.width, size.height}},
        {PopoverArrowDirectionRight,
         Rect{src.x - kVcPopoverArrow - size.width, cy - size.height / 2, size.width, size.height}},
    };
    // Slides the frame only along the side it hangs on, so it keeps its distance from the source.
    // With an area from 10 to 390, a source centred at 380 and a width of 320, x moves from 220 to
    // 70.
    auto clampAlong = [&](Rect r, uint64_t arrow) {
        if (arrow == PopoverArrowDirectionUp || arrow == PopoverArrowDirectionDown)
            r.x = std::clamp(r.x, area.x, area.maxX() - r.width);
        else
            r.y = std::clamp(r.y, area.y, area.maxY() - r.height);
        return r;
    };
    const Candidate* chosen = nullptr;
    double bestOverflow = std::numeric_limits<double>::infinity();
    for (auto& c : candidates) {
        if (!(pop->permittedArrowDirections() & c.arrow))
            continue;
        c.frame = clampAlong(c.frame, c.arrow);
        if (vcFits(c.frame, area)) {
            chosen = &c;
            break;
        }
        // If no side fits, the one sticking out least wins. Being 20 too far left and 15 too low
        // counts as 35; on a tie the strict comparison keeps the earlier side.
        double overflow =
            std::max(0.0, area.x - c.frame.x) + std::max(0.0, c.frame.maxX() - area.maxX()) +
            std::max(0.0, area.y - c.frame.y) + std::max(0.0, c.frame.maxY() - area.maxY());
        if (overflow < bestOverflow) {
            bestOverflow = overflow;
            chosen = &c;
        }
    }
    Rect frame;
    if (chosen) {
        pop->arrow_ = chosen->arrow;
        frame = chosen->frame;
        // Now both axes are clamped, so a side that did not fit is pushed back inside, even if
        // that covers the source.
        frame.x = std::clamp(frame.x, area.x, area.maxX() - frame.width);
        frame.y = std::clamp(frame.y, area.y, area.maxY() - frame.height);
    } else {
        pop->arrow_ = PopoverArrowDirectionUnknown;
        frame = Rect{area.x + (area.width - size.width) / 2,
                     area.y + (area.height - size.height) / 2, size.width, size.height};
    }
    pop->frame_ = frame;
    popoverView->setFrame(frame);
    popoverView->setAutoresizingMask(ViewAutoresizingNone);
}

void ViewController::presentViewControllerAnimatedCompletion(
    const std::shared_ptr<ViewController>& controller, bool animated,
    std::function<void()> completion) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !controller || controller.get() == this)
        return;
    // Full-screen presentations come from the root of the containment tree.
    ViewController* host = this;
    while (host->parent_)
        host = host->parent_;
    Window* window = host->view_ ? host->view_->window() : nullptr;
    if (!window) {
        KSLogError("ViewController: cannot present from a view that is in no window");
        return;
    }
    if (host->presented_ || host->transitioning_) {
        KSLogError("ViewController: cannot present while presenting already");
        return;
    }
    if (controller->presenting_ || controller->parent_) {
        KSLogError("ViewController: the controller to present is presented or a child already");
        return;
    }
    // Presenting one that shows the presenter would loop the chain of
    // presentations, which the status bar and dismissals walk.
    for (ViewController* p = host; p; p = p->presenting_) {
        if (p == controller.get()) {
            KSLogError("ViewController: refused to present a controller over itself");
            return;
        }
    }
    bool popover = controller->presentationStyle_ == ModalPresentationStyle::Popover;
    // Linked before the view is loaded and the callbacks are sent, so these already see the
    // presentation.
    host->presented_ = controller;
    controller->presenting_ = host;
    controller->beingPresented_ = true;
    host->transitioning_ = true;
    // From here the window hooks stay silent for this controller, so adding its view below does
    // not send the callbacks a second time.
    controller->appearanceManaged_ = true;
    if (!popover)
        host->appearanceManaged_ = true;
    auto v = controller->view();
    Rect final;
    if (popover) {
        controller->placePopover(v, *window);
        final = v->frame();
    } else {
        final = window->bounds();
        v->setFrame(final);
        v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    }
    if (!popover)
        host->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    window->addSubview(v);
    // Start of the transition: a popover is transparent, a full-screen view sits one height down.
    // In an 800 high window it starts at y 800 and the block below takes it to 0.
    if (animated) {
        if (popover)
            v->setAlpha(0);
        else
            v->setFrame(Rect{final.x, final.y + final.height, final.width, final.height});
    }
    std::weak_ptr<Responder> weakHost = host->sharedResponder();
    // The block runs inside this call, so it can capture locals by reference; the completion runs
    // later and owns what it needs. Without animation the completion still waits for a later clock
    // turn. If the host is gone by then, the caller's completion is not run.
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        animated ? kTransitionDuration : 0, 0, ViewAnimationOptionCurveEaseOut,
        [&] {
            if (animated) {
                v->setAlpha(1);
                v->setFrame(final);
            }
        },
        [weakHost, controller, animated, completion = std::move(completion)](bool) mutable {
            auto h = std::static_pointer_cast<ViewController>(weakHost.lock());
            if (h)
                h->finishPresentation(controller, animated, std::move(completion));
        });
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& presented,
                                        bool animated, std::function<void()> completion) {
    (void)animated;
    if (appearanceManaged_)
        endAppearanceTransition();
    presented->endAppearanceTransition();
    presented->appearanceManaged_ = false;
    presented->beingPresented_ = false;
    appearanceManaged_ = false;
    transitioning_ = false;
    // The flags are cleared by now, so the completion can present or dismiss straight away.
    if (completion)
        completion();
}

void ViewController::dismissViewControllerAnimatedCompletion(bool animated,
                                                             std::function<void()> completion) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    if (!presented_) {
        // Presenting nothing: the presenter of this controller (or of the
        // nearest presented ancestor) dismisses it.
        for (ViewController* p = this; p; p = p->parent_) {
            if (p->presenting_) {
                p->presenting_->dismissViewControllerAnimatedCompletion(animated,
                                                                        std::move(completion));
                return;
            }
        }
        // Neither this controller nor an ancestor is presented: nothing happens and the completion
        // is not run.
        return;
    }
    if (transitioning_) {
        KSLogError("ViewController: cannot dismiss during a presentation transition");
        return;
    }
    // What the presented controller presents goes first, at once.
    if (presented_->presented_)
        presented_->finishDismissal(false, {}, true);
    finishDismissal(animated, std::move(completion), false);
}

void ViewController::finishDismissal(bool animated, std::function<void()> completion,
                                     bool immediately) {
    auto q = presented_;
    if (!q)
        return;
    // Recursion clears the chain from its far end. If this controller shows C and C shows D, D is
    // taken away first, then C.
    if (q->presented_)
        q->finishDismissal(false, {}, true);
    bool popover = q->presentationStyle_ == ModalPresentationStyle::Popover;
    transitioning_ = true;
    q->beingDismissed_ = true;
    q->appearanceManaged_ = true;
    if (!popover)
        appearanceManaged_ = true;
    q->beginAppearanceTransition(false, animated);
    if (!popover)
        beginAppearanceTransition(true, animated);
    auto v = q->viewIfLoaded();
    std::weak_ptr<Responder> weakSelf = sharedResponder();
    // Shared by both ways out. It holds the dismissed controller strongly, so that one survives
    // its last callbacks, and the presenter weakly; with the presenter gone, the view is still
    // removed and the completion still runs.
    auto finish = [weakSelf, q, v, completion = std::move(completion)](bool) mutable {
        auto self = std::static_pointer_cast<ViewController>(weakSelf.lock());
        // Removed while the controller is still managed, so the window hooks stay silent and
        // viewDidDisappear comes from endAppearanceTransition below.
        if (v)
            v->removeFromSuperview();
        q->endAppearanceTransition();
        q->appearanceManaged_ = false;
        q->beingDismissed_ = false;
        q->presenting_ = nullptr;
        if (self) {
            if (self->appearanceManaged_)
                self->endAppearanceTransition();
            self->appearanceManaged_ = false;
            self->transitioning_ = false;
            if (self->presented_ == q)
                self->presented_.reset();
        }
        if (completion)
            completion();
    };
    if (immediately) {
        finish(true);
        return;
    }
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        animated ? kTransitionDuration : 0, 0, ViewAnimationOptionCurveEaseIn,
        [&] {
            // Presenting in reverse: a popover fades, a full-screen view slides down by its own
            // height, from y 0 to 800 when it is 800 high.
            if (animated && v) {
                if (popover) {
                    v->setAlpha(0);
                } else {
                    Rect f = v->frame();
                    v->setFrame(Rect{f.x, f.y + f.height, f.width, f.height});
                }
            }
        },
        std::move(finish));
}

// --- Editing, status bar, sizes

void ViewController::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    editing_ = editing;
}

// Finds who speaks for the status bar: climbs full-screen presentations from the key window's
// root, stopping at a popover, then follows the child hooks. Without a key window or root it
// starts from this controller.
ViewController* ViewController::statusBarDecider(bool forHidden) {
    ViewController* top = this;
    if (auto window = Window::keyWindow(); window && window->rootViewController())
        top = window->rootViewController().get();
    // The topmost full-screen presentation decides.
    while (top->presented_ &&
           top->presented_->presentationStyle_ != ModalPresentationStyle::Popover)
        top = top->presented_.get();
    // Bounds the walk at 64 steps, so child hooks that point at each other cannot loop for ever.
    for (int guard = 0; guard < 64; ++guard) {
        ViewController* child = forHidden ? top->childViewControllerForStatusBarHidden()
                                          : top->childViewControllerForStatusBarStyle();
        if (!child || child == top)
            break;
        top = child;
    }
    return top;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    // Asked separately: style and hiding follow different child hooks and may be settled by
    // different controllers.
    vcStatusBar().style = statusBarDecider(false)->preferredStatusBarStyle();
    vcStatusBar().hidden = statusBarDecider(true)->prefersStatusBarHidden();
}

StatusBarStyle ViewController::statusBarStyle() {
    return vcStatusBar().style;
}

bool ViewController::isStatusBarHidden() {
    return vcStatusBar().hidden;
}

void ViewController::viewWillTransitionToSizeWithTransitionCoordinator(
    Size size, TransitionCoordinator& coordinator) {
    auto children = children_;
    for (const auto& child : children)
        child->viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
    if (presented_)
        presented_->viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
}

void ViewController::transitionWindowToSize(const std::shared_ptr<Window>& window, Size size,
                                            double duration) {
    if (!window)
        return;
    // Shared with the completion, which runs after this function has returned.
    auto coordinator = std::make_shared<TransitionCoordinator>();
    coordinator->duration_ = std::max(0.0, duration);
    if (auto root = window->rootViewController())
        root->viewWillTransitionToSizeWithTransitionCoordinator(size, *coordinator);
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        coordinator->duration_, 0, 0,
        [&] {
            // Size first, so the alongside blocks run after the change; layout last but still
            // within the block, so the changes it makes can be animated too.
            window->setSize(size);
            for (const auto& block : coordinator->alongside_)
                block(*coordinator);
            window->layoutIfNeeded();
        },
        [coordinator](bool) {
            for (const auto& block : coordinator->completions_)
                block(*coordinator);
        });
}

// --- Responder chain

Responder* ViewController::nextResponder() const {
    // An attached view hands on to its superview. Otherwise the parent comes next, then the
    // presenter, which is null for a controller that is not presented.
    if (view_ && view_->superview())
        return view_->superview();
    if (parent_)
        return parent_;
    return presenting_;
}

Window* ViewController::responderWindow() const {
    return view_ ? view_->window() : nullptr;
}

// --- The window's root controller

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    if (controller == root_)
        return;
    // Keeps the old controller alive until its view has been taken out; root_ already names the
    // new one by then.
    auto old = root_;
    root_ = controller;
    if (old) {
        auto v = old->viewIfLoaded();
        if (v && v->superview() == this)
            v->removeFromSuperview();
    }
    if (controller) {
        // Loads the view if needed and sizes it before adding, so it enters the window at full
        // size.
        auto v = controller->view();
        v->setFrame(bounds());
        v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        addSubview(v);
    }
}

} // namespace platform
