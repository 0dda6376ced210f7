/*
 * Attaches a child screen to this screen and takes it out again, with or without animation.
 * Showing adds the child and its view, lays out the start state, then runs a change step and a
 * finish step; hiding goes the same road backwards. For side panels the movement comes from the
 * layout pass: a skip flag decides whether a panel's width counts, and switching it before a
 * layoutSubviews inside the animation block makes the frames slide. The child gets its scenes in
 * the order before, inside, after, the first only when animated.
 */
#include "ui/NavigationController.h"
#include "uikit/navigation/TRBGViewController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRBasicViewController.h"

// Child screens slide in and out at their layout positions.

namespace {

// A controller that does not implement TRChildViewController counts as full width, which matches
// the frame the second layout pass gives it.
int32_t trChildrenPositionOf(platform::ViewController& vc) {
    auto* child = dynamic_cast<TRChildViewController*>(&vc);
    return child ? child->layoutPosition() : TRLayoutPositionFullWidth;
}

void trChildrenScene(platform::ViewController& vc, int32_t scene, bool show) {
    if (auto* child = dynamic_cast<TRChildViewController*>(&vc)) {
        if (show)
            child->handleShowViewInSuperViewAnimationForScene(scene);
        else
            child->handleHideViewFromSuperViewAnimationForScene(scene);
    }
}

void trChildrenSkip(platform::ViewController& vc, bool skip) {
    if (auto* child = dynamic_cast<TRChildViewController*>(&vc))
        child->setSkipWhileLayoutInSuperView(skip);
}

void trChildrenOwnLayout(platform::ViewController& vc) {
    if (auto* child = dynamic_cast<TRChildViewController*>(&vc))
        child->layoutSubviews();
}

} // namespace

void TRBasicViewController::showChildViewControllerAnimatedCompletion(
    const std::shared_ptr<platform::ViewController>& c, bool animated, Block completion) {
    if (!c)
        return;
    auto root = view();
    if (c->parentViewController() == this) {
        // A child that is already the last one stays as it is. One further down is detached first,
        // so that adding it again makes it the last.
        if (childViewControllers().back() != c) {
            c->willMoveToParentViewController(nullptr);
            if (auto v = c->viewIfLoaded())
                v->removeFromSuperview();
            c->removeFromParentViewController();
        }
        if (c->parentViewController() == this)
            return;
    }
    addChildViewController(c);
    auto childView = c->view();
    const int32_t position = trChildrenPositionOf(*c);
    if (position == TRLayoutPositionLeftPanel) {
        trChildrenSkip(*c, true);
        // The left panel lies under the content, which moves aside to uncover it.
        root->insertSubviewBelowSubview(childView, contentView_.get());
        auto panel = std::dynamic_pointer_cast<TRBasicViewController>(c);
        // The mask starts invisible and has the panel as its delegate, so a tap on it reaches the
        // panel's maskViewDidTapped, which hides the panel.
        loadContentMaskViewWithInitAlphaDelegate(
            0, panel ? panel->selfAs<TRCommonMaskViewDelegate>() : nullptr);
        root->insertSubviewBelowSubview(childView, contentView_.get());
        layoutSubviews();
    } else if (position == TRLayoutPositionTopBanner || position == TRLayoutPositionBottomBanner) {
        root->insertSubviewAboveSubview(childView, contentView_.get());
    } else {
        root->addSubview(childView);
    }
    if (position == TRLayoutPositionRightPanel) {
        // While skipped, the right panel claims no width and is placed just past the right edge:
        // in a window and root 1024 wide at x = 1024. Once it counts with its 400, it moves to x =
        // 624.
        trChildrenSkip(*c, true);
        isAnimating_ = animated;
        layoutSubviews();
    }
    trChildrenOwnLayout(*c);

    std::weak_ptr<TRBasicViewController> weak = sharedScreen();
    // The animation is kept by the child's own views: its blocks hold the
    // child weakly, or a window gone before the animation ends would keep
    // child and screen alive for good. The screen holds the child meanwhile.
    std::weak_ptr<platform::ViewController> weakChild = c;
    auto finish = [weak, weakChild, completion, position] {
        auto self = weak.lock();
        auto c = weakChild.lock();
        if (!self || !c)
            return;
        trChildrenSkip(*c, false);
        self->isAnimating_ = false;
        trChildrenScene(*c, TRAnimationSceneAfter, true);
        // The mask is ready for taps only from here on; hiding switches that off again before it
        // starts.
        if (self->contentViewMask_)
            self->contentViewMask_->setReadyForTap(true);
        // The containment protocol wants this call after the transition is over.
        c->didMoveToParentViewController(self.get());
        (void)position;
        if (completion)
            completion();
    };
    auto change = [weak, weakChild, position] {
        auto self = weak.lock();
        auto c = weakChild.lock();
        if (!self || !c)
            return;
        if (position == TRLayoutPositionRightPanel) {
            trChildrenSkip(*c, false);
            // The panel counts now, so this pass yields the end frames; as it runs inside the
            // animation block, the difference is animated.
            self->layoutSubviews();
        } else if (position == TRLayoutPositionLeftPanel) {
            if (self->contentViewMask_)
                self->contentViewMask_->setAlpha(1);
            trChildrenSkip(*c, false);
            self->layoutSubviews();
        }
        trChildrenScene(*c, TRAnimationSceneInside, true);
        self->updateStatusBarStyle();
    };
    if (animated) {
        trChildrenScene(*c, TRAnimationSceneBefore, true);
        // The finished flag is ignored, so an interrupted animation ends in the same state as a
        // complete one.
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            kChildAnimationDuration, 0, platform::ViewAnimationOptionCurveEaseOut, change,
            [finish](bool) { finish(); });
    } else {
        change();
        finish();
    }
}

void TRBasicViewController::hideChildViewControllerAnimatedCompletion(
    const std::shared_ptr<platform::ViewController>& c, bool animated, Block completion) {
    if (!c) {
        if (completion)
            completion();
        return;
    }
    c->willMoveToParentViewController(nullptr);
    if (auto v = c->viewIfLoaded())
        v->endEditing(true);
    // With the flag set, layoutSubviews makes the views lay out their contents at once, within the
    // animation block.
    isAnimating_ = animated;
    if (contentViewMask_)
        contentViewMask_->setReadyForTap(false);
    const int32_t position = trChildrenPositionOf(*c);
    std::weak_ptr<TRBasicViewController> weak = sharedScreen();
    // Held weakly by the animation's blocks, as when showing.
    std::weak_ptr<platform::ViewController> weakChild = c;
    auto removeChild = [weakChild] {
        auto c = weakChild.lock();
        if (!c)
            return;
        if (auto v = c->viewIfLoaded())
            v->removeFromSuperview();
        c->removeFromParentViewController();
    };
    if (animated) {
        trChildrenScene(*c, TRAnimationSceneBefore, false);
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            kChildAnimationDuration, 0,
            platform::ViewAnimationOptionCurveEaseIn |
                platform::ViewAnimationOptionBeginFromCurrentState,
            [weak, weakChild, position] {
                auto self = weak.lock();
                auto c = weakChild.lock();
                if (!self || !c)
                    return;
                if (position == TRLayoutPositionRightPanel ||
                    position == TRLayoutPositionLeftPanel) {
                    // Skipped again, the panel gives back its width, so this layout slides a right
                    // panel out past the edge and moves the content back over a left one.
                    trChildrenSkip(*c, true);
                    if (position == TRLayoutPositionLeftPanel && self->contentViewMask_)
                        self->contentViewMask_->setAlpha(0);
                    self->layoutSubviews();
                }
                trChildrenScene(*c, TRAnimationSceneInside, false);
            },
            [weak, weakChild, position, removeChild, completion](bool) {
                // Locked before removeChild, which drops the parent's hold on the child, so that
                // the after scene below can still reach it.
                auto c = weakChild.lock();
                if (auto self = weak.lock()) {
                    self->isAnimating_ = false;
                    if (position == TRLayoutPositionLeftPanel)
                        self->unloadContentMaskView();
                    removeChild();
                    self->updateStatusBarStyle();
                }
                if (c)
                    trChildrenScene(*c, TRAnimationSceneAfter, false);
                // Called even when the screen or the child is gone by now, so a caller can wait
                // for it.
                if (completion)
                    completion();
            });
        return;
    }
    trChildrenScene(*c, TRAnimationSceneInside, false);
    trChildrenScene(*c, TRAnimationSceneAfter, false);
    isAnimating_ = false;
    unloadContentMaskView();
    removeChild();
    // A navigation taken away at once drops its screens, so that none of
    // them lingers with its observers and jobs.
    if (auto nav = std::dynamic_pointer_cast<platform::NavigationController>(c)) {
        nav->setViewControllersAnimated(
            {TRBGViewController::viewControllerWithBGColor(
                TRUIResourceManager::currentScheme().commonContentBGColor())},
            false);
    }
    if (completion)
        completion();
}
