/*
 * Checks which calls view controllers and navigation controllers send to screens, and in which
 * order, while screens are shown, pushed, presented, contained or resized. Screens and the
 * navigation delegate write into one shared log, so a single list shows how the calls to different
 * objects interleave. Tests usually clear the log after their setup, to compare the calls of one
 * step alone. Animated steps end only when the driver advances time; the log is therefore often
 * compared twice, before and after the advance.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Format.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

using namespace platform;

namespace {

using Log = std::vector<std::string>;

// Writes every call it gets as "<name>.<call>", with the moving flags
// where they are set.
class Screen : public ViewController {
public:
    Screen(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

    void loadView() override {
        log_.push_back(name_ + ".loadView");
        ViewController::loadView();
    }
    void viewDidLoad() override { log_.push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void willMoveToParentViewController(ViewController* parent) override {
        log_.push_back(name_ + (parent ? ".willMove" : ".willMove(nil)"));
    }
    void didMoveToParentViewController(ViewController* parent) override {
        log_.push_back(name_ + (parent ? ".didMove" : ".didMove(nil)"));
    }
    StatusBarStyle preferredStatusBarStyle() const override { return style; }
    void viewWillTransitionToSizeWithTransitionCoordinator(Size size,
                                                           TransitionCoordinator& c) override {
        // The line is written and the blocks are registered before the base class is called, so
        // this screen comes ahead of anything the base class does with the new size.
        log_.push_back(KSFormat("%@.willTransition(%g, %g)", name_, size.width, size.height));
        // Both blocks hold a plain pointer to the screen, which must therefore live until the
        // transition has ended.
        c.animateAlongsideTransitionCompletion(
            [this](TransitionCoordinator&) { log_.push_back(name_ + ".alongside"); },
            [this](TransitionCoordinator&) { log_.push_back(name_ + ".transitioned"); });
        ViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, c);
    }

    StatusBarStyle style = StatusBarStyle::Default;

private:
    // Reads the four flags while the call is running, since they are set only for its duration. A
    // pushed screen logs "B.didAppear movingTo"; a covered one, with no flag set, logs
    // "A.didDisappear". The suffixes have a fixed order, so expected lines must follow it.
    void note(const char* call) {
        std::string s = name_ + "." + call;
        if (isMovingToParentViewController())
            s += " movingTo";
        if (isMovingFromParentViewController())
            s += " movingFrom";
        if (isBeingPresented())
            s += " presented";
        if (isBeingDismissed())
            s += " dismissed";
        log_.push_back(s);
    }
    std::string name_;
    // Refers to the test's own log, which has to outlive the screen.
    Log& log_;
};

class ShowLog : public NavigationControllerDelegate {
public:
    explicit ShowLog(Log& log) : log_(log) {}
    void navigationControllerDidShowViewControllerAnimated(NavigationController&, ViewController& c,
                                                           bool) override {
        // A controller is known here by its title, not its log name; the fixture's screen() sets
        // both to the same text.
        log_.push_back("didShow " + c.title());
    }

private:
    Log& log_;
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::makeWindow(Size{390, 844}, 1);
        driver = std::make_unique<TestDriver>(window);
    }
    void TearDown() override {
        // The root screen leaves while the window, the driver and the log all still exist, so its
        // disappearance calls run against whole objects.
        window->setRootViewController(nullptr);
        driver.reset();
    }
    std::shared_ptr<Screen> screen(const std::string& name) {
        auto s = std::make_shared<Screen>(name, log);
        s->setTitle(name);
        return s;
    }

    // Declared first and so destroyed last: screens refer to it, and the window destroyed before
    // it may still hold some.
    Log log;
    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
};

TEST_F(ControllerTest, TheViewLoadsOnceOnFirstUse) {
    auto a = screen("A");
    EXPECT_FALSE(a->isViewLoaded());
    // Asking whether the view is loaded must not load it. The log below, with one loadView and one
    // viewDidLoad, shows that only view() did, and only the first time.
    EXPECT_FALSE(a->viewIfLoaded());
    auto v = a->view();
    EXPECT_EQ(a->view(), v);
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_EQ(log, (Log{"A.loadView", "A.viewDidLoad"}));
    EXPECT_EQ(v->viewController(), a.get());
    EXPECT_EQ(v->nextResponder(), a.get());
}

TEST_F(ControllerTest, TheRootAppearsAndARootReplacedDisappears) {
    auto a = screen("A");
    auto b = screen("B");
    window->setRootViewController(a);
    EXPECT_EQ(a->view()->frame(), (Rect{0, 0, 390, 844}));
    window->setRootViewController(b);
    // The old root has disappeared completely before the new one even loads its view. Neither has
    // a moving or presented suffix, as becoming the root is not a move into a parent.
    EXPECT_EQ(
        log, (Log{"A.loadView", "A.viewDidLoad", "A.willAppear", "A.didAppear", "A.willDisappear",
                  "A.didDisappear", "B.loadView", "B.viewDidLoad", "B.willAppear", "B.didAppear"}));
    EXPECT_TRUE(b->isAppeared());
    EXPECT_FALSE(a->isAppeared());
    // The chain: root view, its controller, the window.
    EXPECT_EQ(b->view()->nextResponder(), b.get());
    EXPECT_EQ(b->nextResponder(), window.get());
    EXPECT_EQ(b->responderWindow(), window.get());
}

TEST_F(ControllerTest, PushAndPopSendTheAppearanceCallsInOrder) {
    auto a = screen("A");
    auto b = screen("B");
    auto nav = std::make_shared<NavigationController>(a);
    auto shows = std::make_shared<ShowLog>(log);
    nav->setDelegate(shows);
    window->setRootViewController(nav);
    // Drops the calls sent while the first screen appeared, so the lists below hold the push
    // alone.
    log.clear();

    nav->pushViewControllerAnimated(b, true);
    // Before any time passes only the "will" half has been sent. The covered screen hears
    // willDisappear before the new view is loaded.
    EXPECT_EQ(log, (Log{"B.willMove", "A.willDisappear", "B.loadView", "B.viewDidLoad",
                        "B.willAppear movingTo"}));
    // The stack changes at the call itself, not at the end of the slide.
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav.get());
    log.clear();
    // A little more than the slide's length, so that its end is surely passed and the "did" half
    // is sent.
    driver->advance(ViewController::kTransitionDuration + 0.05);
    EXPECT_EQ(log, (Log{"A.didDisappear", "B.didAppear movingTo", "B.didMove", "didShow B"}));
    EXPECT_EQ(b->view()->frame(), (Rect{0, 0, 390, 844}));
    EXPECT_FALSE(a->view()->superview()) << "the covered screen leaves the tree";

    log.clear();
    auto popped = nav->popViewControllerAnimated(false);
    EXPECT_EQ(popped, b);
    // Without animation both halves arrive inside the call. The popped screen is told that its
    // parent is nil first and last, around the appearance calls, and the navigation delegate hears
    // of it after that.
    EXPECT_EQ(log,
              (Log{"B.willMove(nil)", "B.willDisappear movingFrom", "A.willAppear",
                   "B.didDisappear movingFrom", "A.didAppear", "B.didMove(nil)", "didShow A"}));
    EXPECT_FALSE(b->isMovingFromParentViewController()) << "only during the calls";
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(b->parentViewController());
    EXPECT_FALSE(nav->popViewControllerAnimated(false)) << "nothing below the root";

    // The delegate is not retained: once gone it is skipped.
    shows.reset();
    log.clear();
    nav->pushViewControllerAnimated(b, false);
    // With a delegate the last line would be "didShow B".
    EXPECT_EQ(log.back(), "B.didMove");
}

TEST_F(ControllerTest, PopToLeavesTheScreensBetweenWithoutAppearanceCalls) {
    auto a = screen("A"), b = screen("B"), c = screen("C"), d = screen("D");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    for (const auto& s : {b, c, d})
        nav->pushViewControllerAnimated(s, false);
    log.clear();
    // From A, B, C, D back to B: D was on show and gets the full set of disappearance calls, while
    // C was covered and hears only that it leaves its parent. The removed screens come back in
    // stack order, lowest first.
    auto popped = nav->popToViewControllerAnimated(b.get(), false);
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{c, d}));
    EXPECT_EQ(log, (Log{"C.willMove(nil)", "D.willMove(nil)", "C.didMove(nil)",
                        "D.willDisappear movingFrom", "B.willAppear", "D.didDisappear movingFrom",
                        "B.didAppear", "D.didMove(nil)"}));
    // Makes the stack A, B, C, so popping to the root has to return B and C. It also shows that a
    // popped screen can be pushed again.
    nav->pushViewControllerAnimated(c, false);
    EXPECT_EQ(nav->popToRootViewControllerAnimated(false),
              (std::vector<std::shared_ptr<ViewController>>{b, c}));
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_TRUE(nav->popToViewControllerAnimated(d.get(), false).empty()) << "not in the stack";
}

TEST_F(ControllerTest, APushedControllerIsRefusedASecondTime) {
    auto a = screen("A"), b = screen("B");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    nav->pushViewControllerAnimated(b, false);
    nav->pushViewControllerAnimated(b, false);
    // A navigation controller cannot go onto its own stack either, so A and B remain the only two.
    nav->pushViewControllerAnimated(nav, false);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(ControllerTest, StackAndPresentationCallsFromAnotherThreadAreRefused) {
    auto a = screen("A"), b = screen("B"), q = screen("Q");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    log.clear();
    std::thread other([&] {
        nav->pushViewControllerAnimated(b, false);
        nav->presentViewControllerAnimatedCompletion(q, false, {});
        a->addChildViewController(q);
    });
    // Joined before settling, so that anything the calls might have queued runs in settle() and
    // would be seen by the checks below.
    other.join();
    driver->settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_TRUE(a->childViewControllers().empty());
    // Not even a willMove was sent: a refused call stops before it tells any screen.
    EXPECT_TRUE(log.empty());
}

TEST_F(ControllerTest, APushDuringASlideFinishesTheSlideFirst) {
    auto a = screen("A"), b = screen("B"), c = screen("C");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    nav->pushViewControllerAnimated(b, true);
    // Comes while B is still sliding in. B must first get its didAppear, then disappear under C,
    // so each of the counts below has to be exactly one: zero would mean an unfinished slide, two
    // a repeated end.
    nav->pushViewControllerAnimated(c, true);
    driver->advance(1);
    EXPECT_TRUE(c->isAppeared());
    EXPECT_FALSE(b->isAppeared());
    EXPECT_FALSE(a->isAppeared());
    EXPECT_EQ(std::count(log.begin(), log.end(), "B.didAppear movingTo"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "B.didDisappear"), 1);
    EXPECT_EQ(c->view()->frame(), (Rect{0, 0, 390, 844}));
}

TEST_F(ControllerTest, PresentFullScreenCompletesAfterTheTransition) {
    auto a = screen("A"), q = screen("Q");
    window->setRootViewController(a);
    log.clear();
    bool done = false;
    a->presentViewControllerAnimatedCompletion(q, true, [&] {
        log.push_back("completion");
        done = true;
    });
    EXPECT_FALSE(done) << "never inside the call";
    EXPECT_EQ(a->presentedViewController(), q);
    EXPECT_EQ(q->presentingViewController(), a.get());
    driver->advance(ViewController::kTransitionDuration + 0.05);
    // Full screen covers the presenter, so A gets disappearance calls too. The completion runs
    // last, after both screens have had their "did" calls.
    EXPECT_EQ(log, (Log{"Q.loadView", "Q.viewDidLoad", "A.willDisappear", "Q.willAppear presented",
                        "A.didDisappear", "Q.didAppear presented", "completion"}));
    EXPECT_EQ(q->view()->frame(), window->bounds());
    // The presented view hangs directly on the window, not inside the presenter's view.
    EXPECT_EQ(q->view()->superview(), window.get());

    log.clear();
    // The presented controller dismisses itself through its presenter.
    q->dismissViewControllerAnimatedCompletion(false, [&] { log.push_back("gone"); });
    driver->settle();
    // The mirror image of presenting: the leaving screen is named first in each half, and the
    // completion again closes the list.
    EXPECT_EQ(log, (Log{"Q.willDisappear dismissed", "A.willAppear", "Q.didDisappear dismissed",
                        "A.didAppear", "gone"}));
    EXPECT_FALSE(a->presentedViewController());
    EXPECT_FALSE(q->view()->superview());
}

TEST_F(ControllerTest, PresentingIsRefusedOutsideAWindowAndWhilePresenting) {
    auto a = screen("A"), q = screen("Q"), r = screen("R");
    bool ran = false;
    // A is in no window yet, so nothing is presented and the completion is dropped rather than
    // called.
    a->presentViewControllerAnimatedCompletion(q, false, [&] { ran = true; });
    driver->settle();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(a->presentedViewController());
    window->setRootViewController(a);
    a->presentViewControllerAnimatedCompletion(q, false, {});
    // A already presents Q. The second request neither replaces Q nor waits for its turn, and its
    // completion never runs.
    a->presentViewControllerAnimatedCompletion(r, false, [&] { ran = true; });
    driver->settle();
    EXPECT_FALSE(ran);
    EXPECT_EQ(a->presentedViewController(), q);
}

// A controller shown below the presenter would present itself over itself:
// the chain of presentations would loop.
TEST_F(ControllerTest, PresentingAControllerThatShowsThePresenterIsRefused) {
    auto a = screen("A"), c = screen("C"), q = screen("Q");
    window->setRootViewController(a);
    // Makes A the container of C, the first of the two ways in which the controller to present can
    // already be showing the presenter.
    a->addChildViewController(c);
    c->didMoveToParentViewController(a.get());
    c->presentViewControllerAnimatedCompletion(a, false, {}); // its own container
    driver->settle();
    EXPECT_FALSE(a->presentedViewController());
    EXPECT_FALSE(a->presentingViewController());
    a->presentViewControllerAnimatedCompletion(q, false, {});
    driver->settle();
    q->presentViewControllerAnimatedCompletion(a, false, {}); // the one presenting it
    driver->settle();
    // The refusal leaves the earlier presentation as it was: A still presents Q, and nothing
    // presents A.
    EXPECT_FALSE(q->presentedViewController());
    EXPECT_FALSE(a->presentingViewController());
    EXPECT_EQ(a->presentedViewController(), q);
}

TEST_F(ControllerTest, APopoverHangsBesideItsSourceAndLeavesThePresenterShown) {
    auto a = screen("A"), q = screen("Q");
    window->setRootViewController(a);
    auto source = std::make_shared<View>(Rect{300, 100, 40, 40});
    a->view()->addSubview(source);
    q->setModalPresentationStyle(ModalPresentationStyle::Popover);
    q->setPreferredContentSize(Size{200, 300});
    // Loaded ahead of the loop, so that loadView and viewDidLoad stay out of the first case's log
    // and both cases can expect the same two lines.
    q->loadViewIfNeeded();
    // The source covers x 300 to 340 and y 100 to 140; the popover is 200 by 300. Below it, the
    // top is 140 + 13 = 153; centred, x would be 320 - 100 = 220 and end at 420, past the window's
    // 390, so it moves to 180 and ends at 380. To the left, x is 300 - 13 - 200 = 87; centred, y
    // would be 120 - 150 = -30, so it moves down to 10. The arrow names the side facing the
    // source: up when below, right when left of it.
    struct Case {
        uint64_t permitted;
        uint64_t arrow;
        Rect frame;
    } cases[] = {
        // Below the source, pushed in from the right edge.
        {PopoverArrowDirectionAny, PopoverArrowDirectionUp, {180, 153, 200, 300}},
        // Left and right only: to the left of the source.
        {PopoverArrowDirectionLeft | PopoverArrowDirectionRight,
         PopoverArrowDirectionRight,
         {87, 10, 200, 300}},
    };
    for (const auto& c : cases) {
        auto* popover = q->popoverPresentationController();
        ASSERT_TRUE(popover);
        popover->setSourceView(source);
        popover->setSourceRect(source->bounds());
        popover->setPermittedArrowDirections(c.permitted);
        log.clear();
        a->presentViewControllerAnimatedCompletion(q, false, {});
        driver->settle();
        EXPECT_EQ(popover->arrowDirection(), c.arrow);
        EXPECT_EQ(q->view()->frame(), c.frame);
        // No line for A: a popover does not cover its presenter, which stays appeared throughout.
        EXPECT_EQ(log, (Log{"Q.willAppear presented", "Q.didAppear presented"}));
        EXPECT_TRUE(a->isAppeared());
        // The popover has to be gone before the next case, because a presenter refuses a second
        // presentation while one is up.
        a->dismissViewControllerAnimatedCompletion(false, {});
        driver->settle();
    }
}

TEST_F(ControllerTest, ChildCallsArriveOnceEach) {
    auto parent = screen("P"), child = screen("C");
    window->setRootViewController(parent);
    log.clear();
    // Containment takes three steps in this order: addChildViewController() sends willMove,
    // putting the child's view into the shown parent sends the appearance calls, and the container
    // itself reports didMove.
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(log, (Log{"C.willMove", "C.loadView", "C.viewDidLoad", "C.willAppear movingTo",
                        "C.didAppear movingTo", "C.didMove"}));
    EXPECT_EQ(parent->childViewControllers().size(), 1u);
    EXPECT_EQ(child->parentViewController(), parent.get());
    log.clear();
    // Leaving runs the other way: the container announces the nil parent, the view goes, and
    // removeFromParentViewController() sends didMove(nil). Here the disappearance lines carry no
    // movingFrom, unlike those of a pop.
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(log, (Log{"C.willMove(nil)", "C.willDisappear", "C.didDisappear", "C.didMove(nil)"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
    // A controller cannot become a child of its own child.
    parent->addChildViewController(child);
    child->addChildViewController(parent);
    EXPECT_FALSE(parent->parentViewController());
}

TEST_F(ControllerTest, StatusBarValuesComeFromTheShownController) {
    auto a = screen("A"), b = screen("B"), q = screen("Q");
    a->style = StatusBarStyle::LightContent;
    b->style = StatusBarStyle::DarkContent;
    // Differs from B's style, so the checks below can tell whether B or Q supplied the value.
    q->style = StatusBarStyle::Default;
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    // The update is asked of the navigation controller, yet the value is that of its top screen,
    // A.
    nav->setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(ViewController::statusBarStyle(), StatusBarStyle::LightContent);
    nav->pushViewControllerAnimated(b, false);
    b->setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(ViewController::statusBarStyle(), StatusBarStyle::DarkContent);
    q->setModalPresentationStyle(ModalPresentationStyle::Popover);
    b->presentViewControllerAnimatedCompletion(q, false, {});
    // Each change is followed by a request for an update, so the check sees values read after the
    // change.
    b->setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(ViewController::statusBarStyle(), StatusBarStyle::DarkContent) << "not a popover";
    q->dismissViewControllerAnimatedCompletion(false, {});
    // Lets the dismissal finish before Q changes its style and is presented again; B would refuse
    // it while still presenting.
    driver->settle();
    q->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    b->presentViewControllerAnimatedCompletion(q, false, {});
    b->setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(ViewController::statusBarStyle(), StatusBarStyle::Default);
    EXPECT_FALSE(ViewController::isStatusBarHidden());
}

TEST_F(ControllerTest, EditingAndSizeTransitions) {
    auto a = screen("A"), child = screen("C");
    EXPECT_FALSE(a->isEditing());
    a->setEditingAnimated(true, true);
    EXPECT_TRUE(a->isEditing());
    window->setRootViewController(a);
    // The child's view is never added to the parent's: being a child is enough to hear of the size
    // change.
    a->addChildViewController(child);
    log.clear();
    ViewController::transitionWindowToSize(window, Size{844, 390}, 0.3);
    EXPECT_EQ(window->size(), (Size{844, 390}));
    // The parent hears of the new size before its child. The alongside blocks already run inside
    // the call, whereas the completion blocks wait for the 0.3 seconds to pass.
    EXPECT_EQ(log, (Log{"A.willTransition(844, 390)", "C.willTransition(844, 390)", "A.alongside",
                        "C.alongside"}));
    // Just past the 0.3 seconds given above, so both completion blocks have run, the child's last.
    driver->advance(0.35);
    EXPECT_EQ(log.back(), "C.transitioned");
    EXPECT_EQ(a->view()->frame(), (Rect{0, 0, 844, 390}));
}

TEST_F(ControllerTest, APanFromTheLeftEdgePopsUnlessSwitchedOff) {
    auto a = screen("A"), b = screen("B");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    nav->pushViewControllerAnimated(b, false);
    // From the middle: nothing.
    driver->drag(Point{200, 400}, Point{380, 400});
    EXPECT_EQ(nav->topViewController(), b);
    nav->interactivePopGestureRecognizer()->setEnabled(false);
    // The same drag as the one that pops below, so the switched-off recognizer is the only
    // difference between the two outcomes.
    driver->drag(Point{5, 400}, Point{300, 400});
    EXPECT_EQ(nav->topViewController(), b);
    nav->interactivePopGestureRecognizer()->setEnabled(true);
    driver->drag(Point{5, 400}, Point{300, 400});
    // Gives the pop that the drag began time to finish before the stack is read.
    driver->advance(0.5);
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_TRUE(nav->isNavigationBarHidden() == false);
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
}

// A screen ending its editing as it disappears, the way every screen of the
// program does, in a window that is destroyed with it still shown.
class EditingScreen : public ViewController {
public:
    explicit EditingScreen(Log& log) : log_(log) {}
    void viewWillDisappear(bool) override {
        // Needs the window, which knows the first responder. The result tells whether the editing
        // really ended, and the log keeps it for the test to compare.
        bool ended = view()->endEditing(true);
        log_.push_back(ended ? "willDisappear ended" : "willDisappear kept");
    }

private:
    Log& log_;
};

TEST(ViewController, ScreenEndsEditingWhileItsWindowIsDestroyed) {
    Log log;
    // The screen and the field are held outside the block below, so they outlive the window and
    // can be examined after it.
    auto screen = std::make_shared<EditingScreen>(log);
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    {
        // The only owner of the window here, so the end of the block destroys it with its root
        // screen still set and the field still being edited.
        auto window = Window::makeWindow(Size{320, 480}, 2);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        screen->view()->addSubview(field);
        // Without a first responder there would be no editing to end, and the test would prove
        // nothing; hence an assertion that stops it.
        ASSERT_TRUE(field->becomeFirstResponder());
        ASSERT_EQ(window->firstResponder(), field.get());
    }
    // The window was still whole when the screen asked it: the field's
    // editing ended through it (UBSan checks the call's object).
    EXPECT_EQ(log, (Log{"willDisappear ended"}));
    // The surviving view must not keep a pointer to the destroyed window.
    EXPECT_EQ(screen->view()->window(), nullptr);
    EXPECT_FALSE(field->isFirstResponder());
}

} // namespace
