#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Responder.h"
#include "ui/View.h"

namespace platform {

class Window;
class NavigationController;

// How a presented controller is shown (the platform's numbers); full screen
// (0) and popover (7) are used.
enum class ModalPresentationStyle : int32_t {
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    CurrentContext = 3,
    Custom = 4,
    OverFullScreen = 5,
    OverCurrentContext = 6,
    Popover = 7,
};

// Sides a popover's arrow may point to (the platform's bits).
enum PopoverArrowDirection : uint64_t {
    PopoverArrowDirectionUp = 1 << 0,
    PopoverArrowDirectionDown = 1 << 1,
    PopoverArrowDirectionLeft = 1 << 2,
    PopoverArrowDirectionRight = 1 << 3,
    PopoverArrowDirectionAny = 15,
    PopoverArrowDirectionUnknown = ~uint64_t(0),
};

enum class StatusBarStyle : int32_t { Default = 0, LightContent = 1, DarkContent = 3 };

// Orientations a screen supports (bits by InterfaceOrientation number).
enum InterfaceOrientationMask : uint64_t {
    InterfaceOrientationMaskPortrait = 1 << 1,
    InterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    InterfaceOrientationMaskLandscapeRight = 1 << 3,
    InterfaceOrientationMaskLandscapeLeft = 1 << 4,
    InterfaceOrientationMaskAll = 30,
};

// Where a popover points: the source view (not retained) and a rect in it,
// the arrows allowed and, once shown, the arrow chosen and the popover's
// frame in the window.
class PopoverPresentationController {
public:
    View* sourceView() const { return sourceView_.lock().get(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    Rect sourceRect() const { return sourceRect_; }
    void setSourceRect(const Rect& rect) { sourceRect_ = rect; }
    uint64_t permittedArrowDirections() const { return permitted_; }
    void setPermittedArrowDirections(uint64_t directions) { permitted_ = directions; }
    uint64_t arrowDirection() const { return arrow_; }
    Rect frameInWindow() const { return frame_; }

private:
    friend class ViewController;
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
    uint64_t permitted_ = PopoverArrowDirectionAny;
    uint64_t arrow_ = PopoverArrowDirectionUnknown;
    Rect frame_;
};

// What runs along a size change: the alongside blocks run inside the
// change's animation, the completions after it.
class TransitionCoordinator {
public:
    using Block = std::function<void(TransitionCoordinator& context)>;
    double transitionDuration() const { return duration_; }
    bool isAnimated() const { return duration_ > 0; }
    void animateAlongsideTransitionCompletion(Block alongside, Block completion);

private:
    friend class ViewController;
    double duration_ = 0;
    std::vector<Block> alongside_;
    std::vector<Block> completions_;
};

// Manages one screen: loads its root view on first use, hears when it
// appears and disappears, holds child controllers, presents other
// controllers full screen or as popovers, and keeps its editing flag and
// status-bar answers. Main thread only.
class ViewController : public Responder {
public:
    ViewController();
    ~ViewController() override;

    // --- The view. view() loads it (loadView, then viewDidLoad) on first
    // use.
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    virtual bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded();
    void setView(const std::shared_ptr<View>& view);
    // Makes a plain view of the main screen's size.
    virtual void loadView();
    virtual void viewDidLoad() {}

    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title) { title_ = title; }

    // --- Appearance: sent as the view comes into and leaves the window, or
    // by a container or presentation around its transition.
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // Containers that run their own transitions call these around it.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Shown now (did-appear sent and no did-disappear since).
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }

    // During the appearance calls of a move to or from a parent or of a
    // presentation.
    bool isMovingToParentViewController() const { return movingToParent_; }
    virtual bool isMovingFromParentViewController() const { return movingFromParent_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // --- Children. addChildViewController sends the child
    // willMoveToParentViewController(this); the caller adds its view and
    // sends didMoveToParentViewController. removeFromParentViewController
    // sends didMoveToParentViewController(null) after willMove(null) by the
    // caller.
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }
    // The nearest navigation controller among this controller and its
    // ancestors' parents.
    NavigationController* navigationController() const;

    // --- Presentation. Full screen covers the window and the presenter
    // disappears; a popover (7) shows the preferred size beside its
    // source, the presenter staying. The completion runs after the
    // transition on the UI clock, never inside the call. A presenter whose
    // view is in no window, or that presents already, refuses (logged).
    void presentViewControllerAnimatedCompletion(const std::shared_ptr<ViewController>& controller,
                                                 bool animated, std::function<void()> completion);
    // Dismisses what this controller presents, or, presenting nothing, this
    // controller from its presenter.
    void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion);
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    // Present while the style is popover.
    PopoverPresentationController* popoverPresentationController();
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(Size size) { preferredContentSize_ = size; }
    static constexpr double kTransitionDuration = 0.3;

    // --- Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    virtual void setEditingAnimated(bool editing, bool animated);

    // --- Status bar and rotation.
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    // A child that decides the status bar instead of this controller.
    virtual ViewController* childViewControllerForStatusBarStyle() const { return nullptr; }
    virtual ViewController* childViewControllerForStatusBarHidden() const { return nullptr; }
    // Reads the answers again from the key window's shown controller (the
    // root's top presented one, through the deciding children) and keeps
    // them.
    void setNeedsStatusBarAppearanceUpdate();
    static StatusBarStyle statusBarStyle();
    static bool isStatusBarHidden();
    virtual bool shouldAutorotate() const { return true; }
    virtual uint64_t supportedInterfaceOrientations() const { return InterfaceOrientationMaskAll; }
    // A coming size change of the window; the default passes it to the
    // children and the presented controller.
    virtual void
    viewWillTransitionToSizeWithTransitionCoordinator(Size size,
                                                      TransitionCoordinator& coordinator);
    // Resizes the window, telling its root and presented controllers
    // first, then running their alongside blocks in the change's animation
    // and their completions after it (on the UI clock).
    static void transitionWindowToSize(const std::shared_ptr<Window>& window, Size size,
                                       double duration = kTransitionDuration);

    virtual void didReceiveMemoryWarning() {}

    // --- Responder chain: the view's superview (the window for a root),
    // else the presenting controller.
    Responder* nextResponder() const override;
    Window* responderWindow() const override;

    // The root view's window hooks (View calls them).
    void rootViewWillMoveToWindow(Window* window) override;
    void rootViewDidMoveToWindow() override;

    virtual std::string className() const { return "ViewController"; }

protected:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    // Set by containers around a transition they run: the window hooks
    // then leave the appearance calls to them.
    void setAppearanceManaged(bool managed) { appearanceManaged_ = managed; }
    void setMovingToParent(bool v) { movingToParent_ = v; }
    void setMovingFromParent(bool v) { movingFromParent_ = v; }
    void setParent(ViewController* parent) { parent_ = parent; }
    std::vector<std::shared_ptr<ViewController>>& mutableChildren() { return children_; }

private:
    friend class NavigationController;
    void finishPresentation(const std::shared_ptr<ViewController>& presented, bool animated,
                            std::function<void()> completion);
    void finishDismissal(bool animated, std::function<void()> completion, bool immediately);
    void placePopover(const std::shared_ptr<View>& popoverView, Window& window);
    ViewController* statusBarDecider(bool forHidden);

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    std::string title_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearingAnimated_ = false;
    bool appearanceManaged_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    std::unique_ptr<PopoverPresentationController> popover_;
    Size preferredContentSize_;
    bool editing_ = false;
    bool transitioning_ = false;
};

} // namespace platform
