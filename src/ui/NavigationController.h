#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/GestureRecognizer.h"
#include "ui/ViewController.h"

namespace platform {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void
    navigationControllerWillShowViewControllerAnimated(NavigationController& navigation,
                                                       ViewController& controller, bool animated) {
        (void)navigation;
        (void)controller;
        (void)animated;
    }
    virtual void navigationControllerDidShowViewControllerAnimated(NavigationController& navigation,
                                                                   ViewController& controller,
                                                                   bool animated) {
        (void)navigation;
        (void)controller;
        (void)animated;
    }
};

// A stack of controllers, the top one's view filling the navigation's
// view. Pushing slides the new one in from the right, popping slides it out;
// each sends the appearance calls of both screens around the slide. The
// navigation and tool bars are flags only (never drawn). A pan from the
// left edge pops (the interactive pop recogniser). Main thread only.
class NavigationController : public ViewController {
public:
    // A pan that starts this close to the left edge can pop.
    static constexpr double kInteractivePopEdge = 20;

    NavigationController();
    explicit NavigationController(const std::shared_ptr<ViewController>& root);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const {
        return childViewControllers();
    }
    void setViewControllersAnimated(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                    bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Refused (logged) for a controller already in a stack or a child
    // elsewhere. Subclasses may do more before a push.
    virtual void pushViewControllerAnimated(const std::shared_ptr<ViewController>& controller,
                                            bool animated);
    // Nothing at the root. Answers the popped controller.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // Answers the popped controllers, lowest first; nothing when the
    // controller is not in the stack.
    std::vector<std::shared_ptr<ViewController>>
    popToViewControllerAnimated(const ViewController* controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { navigationBarHidden_ = hidden; }
    void setNavigationBarHiddenAnimated(bool hidden, bool animated) {
        (void)animated;
        navigationBarHidden_ = hidden;
    }
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden) { toolbarHidden_ = hidden; }

    // Its delegate may be set (not retained); switching it off keeps
    // pans from popping.
    std::shared_ptr<GestureRecognizer> interactivePopGestureRecognizer() const {
        return interactivePop_;
    }

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NavigationControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // A transition is sliding now.
    bool isTransitioning() const { return static_cast<bool>(pendingFinish_); }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    ViewController* childViewControllerForStatusBarStyle() const override;
    ViewController* childViewControllerForStatusBarHidden() const override;
    std::string className() const override { return "NavigationController"; }

private:
    // Swaps the shown top from `from` to `to` (either may be null), with
    // the appearance calls when the navigation is shown, then runs `after`.
    void transition(const std::shared_ptr<ViewController>& from,
                    const std::shared_ptr<ViewController>& to, bool forward, bool animated,
                    std::function<void()> after);
    void finishPending();
    bool isShown() const;
    void handleInteractivePop(GestureRecognizer& recognizer);

    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    std::shared_ptr<GestureRecognizer> interactivePop_;
    std::function<void()> pendingFinish_;
    // Names the running slide, so a finished one's animation end is
    // ignored.
    std::shared_ptr<int> pendingToken_;
};

} // namespace platform
