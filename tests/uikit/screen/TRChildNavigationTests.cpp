/*
 * Drives a test screen through opening, filling and closing side panels and popovers, popping
 * screens off stacks, asking for the camera and being destroyed. Each test that needs a window
 * builds it first with makeWindow, acts on the fixture's screen or on a stack set as the window's
 * root, then moves the driver's clock before reading results, because presentations and slides
 * finish later. The camera overrides and the shared temporary locator outlive a single test, so
 * the tests that set them put them back at the end.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Bundle.h"
#include "ui/NavigationController.h"
#include "uikit/navigation/TRChildNavigationViewController.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/navigation/TRTemporaryLocating.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::Rect;
using platform::Size;

namespace {

// Counts stop calls even when it is already off, so a needless stop shows up in stops. The on flag
// alone could not reveal that.
class NavigationLocatorStandIn : public TRTemporaryLocating {
public:
    bool on = false;
    int stops = 0;
    bool isOn() const override { return on; }
    void startUpdatingLocationAndHeading() override { on = true; }
    void stopUpdatingLocationAndHeading() override {
        on = false;
        ++stops;
    }
};

// The title is more than a label: the pop cases pick their screen by it, and a pushed screen takes
// the title of the one below as its back title.
std::shared_ptr<TRTestScreen> navigationScreen(const std::string& title) {
    auto s = std::make_shared<TRTestScreen>();
    s->setTitle(title);
    return s;
}

// Returns the side panels among the host's children, in child order, and skips children of other
// types. The result is a snapshot that also keeps the panels alive, so call it again after each
// change instead of reusing an old one.
std::vector<std::shared_ptr<TRChildNavigationViewController>>
navigationPanels(const TRBasicViewController& host) {
    std::vector<std::shared_ptr<TRChildNavigationViewController>> out;
    for (const auto& vc : host.childViewControllers())
        if (auto nav = std::dynamic_pointer_cast<TRChildNavigationViewController>(vc))
            out.push_back(nav);
    return out;
}

} // namespace

// A popover's size follows the window.
TEST_F(TRScreenTest, PopoverSizeFollowsTheWindow) {
    struct Case {
        Size window;
        bool tablet;
        Size popover;
    } cases[] = {
        {{1024, 768}, true, {400, 600}},
        {{1366, 1024}, true, {400, 800}},
        {{375, 667}, false, {320, 567}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width);
        makeWindow(c.window, c.tablet);
        auto root = navigationScreen("Pick");
        screen->showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(
            root, screen->contentView(), false);
        driver->advance(0.5);
        auto nav = std::dynamic_pointer_cast<TRChildNavigationViewController>(
            screen->presentedViewController());
        // Stops the whole test, remaining cases included, since the checks below dereference nav.
        // It fails both when nothing is presented and when something other than a child navigation
        // is.
        ASSERT_NE(nav, nullptr);
        EXPECT_EQ(nav->preferredContentSize(), c.popover);
        EXPECT_EQ(nav->modalPresentationStyle(), platform::ModalPresentationStyle::Popover);
        EXPECT_TRUE(nav->isNavigationBarHidden());
        // The masks must match exactly, so an added up or down arrow fails too.
        EXPECT_EQ(
            nav->popoverPresentationController()->permittedArrowDirections(),
            uint64_t(platform::PopoverArrowDirectionLeft | platform::PopoverArrowDirectionRight));
        // A single space, not an empty string. ToolBarButtonsOfAScreen shows that an empty back
        // title gives a spacer without a button.
        EXPECT_EQ(root->backTitle(), " ");
        EXPECT_TRUE(root->noBackIcon());
        // Popping its root dismisses the popover.
        root->popViewControllerAnimated(false);
        driver->advance(0.5);
        EXPECT_EQ(screen->presentedViewController(), nullptr);
    }
}

// Panels on the right: the same key replaces the content, another key adds
// a panel, the same root refreshes; popping a panel's root closes it.
TEST_F(TRScreenTest, RightPanelsByKey) {
    makeWindow(Size{1024, 768}, true);
    auto first = navigationScreen("First");
    screen->showChildNavigationOnRightWithRootViewControllerKeyAnimated(first, "info", true);
    driver->advance(0.5);
    ASSERT_EQ(navigationPanels(*screen).size(), 1u);
    // Kept across the next calls to prove that the same panel object takes the new root, rather
    // than a new panel taking its place.
    auto panel = navigationPanels(*screen).front();
    EXPECT_TRUE(first->isInRightChildNavigationViewWithKey("info"));
    // The form without a key does not mean "in any right panel": it is false for a panel opened
    // under "info" and true further down for the one opened without a key.
    EXPECT_FALSE(first->isInRightChildNavigationView());
    // The panel is 400 wide and flush with the right edge, so x is 1024 - 400 = 624, at full
    // window height.
    EXPECT_EQ(panel->view()->frame(), (Rect{624, 0, 400, 768}));
    ASSERT_NE(panel->gapLine(), nullptr);
    EXPECT_EQ(panel->gapLine()->frame().width, 1);

    auto second = navigationScreen("Second");
    screen->showChildNavigationOnRightWithRootViewControllerKeyAnimated(second, "info", false);
    ASSERT_EQ(navigationPanels(*screen).size(), 1u);
    // Only second is left: the new root replaces first and is not pushed on top of it.
    EXPECT_EQ(panel->viewControllers(),
              (std::vector<std::shared_ptr<platform::ViewController>>{second}));
    EXPECT_EQ(screen->topViewControllerInRightChildNavigation(), second);

    // Showing second may already have raised the count, so only the difference is checked: a
    // refresh adds exactly one appearance and no stack entry.
    const int appears = second->willAppearCalls;
    screen->showChildNavigationOnRightWithRootViewControllerKeyAnimated(second, "info", false);
    EXPECT_EQ(second->willAppearCalls, appears + 1);
    EXPECT_EQ(panel->viewControllers().size(), 1u);

    auto other = navigationScreen("Other");
    screen->showChildNavigationOnRightWithRootViewControllerAnimated(other, false);
    ASSERT_EQ(navigationPanels(*screen).size(), 2u);
    EXPECT_TRUE(other->isInRightChildNavigationView());
    // With two panels open, the answer comes from the one added last.
    EXPECT_EQ(screen->topViewControllerInRightChildNavigation(), other);

    // Popping a panel's root slides the whole panel out.
    other->popViewControllerAnimated(true);
    // The animated pop keeps the panel as a child until the slide has ended, so the count is still
    // 2 here and falls to 1 only after the clock moves.
    EXPECT_EQ(navigationPanels(*screen).size(), 2u);
    driver->advance(0.5);
    EXPECT_EQ(navigationPanels(*screen).size(), 1u);
    second->popViewControllerAnimated(true);
    driver->advance(0.5);
    EXPECT_TRUE(navigationPanels(*screen).empty());
    // With no panel left the content gets the full width back; an open panel would leave it 1024 -
    // 400 = 624.
    EXPECT_EQ(screen->contentView()->frame().width, 1024);
}

// A screen popping itself takes off itself and what stands above it, never
// a screen below it or beside it; a screen held as the child of a stack
// entry pops that entry; the root pops the top; one off the stack pops
// nothing.
TEST_F(TRScreenTest, AScreenPopsItselfNotTheTop) {
    makeWindow(Size{1024, 768}, true);
    // The title of the screen that pops itself, and the titles then left on the stack, bottom
    // first. Popping Middle also removes Top, leaving only Root.
    struct Case {
        const char* popping;
        std::vector<const char*> left;
    };
    const Case cases[] = {
        {"Top", {"Root", "Middle"}},
        {"Middle", {"Root"}},
        {"Inner", {"Root"}},
        {"Root", {"Root", "Middle"}},
        {"Loose", {"Root", "Middle", "Top"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popping);
        // Each case needs a new stack, because the pop changes it.
        auto root = navigationScreen("Root");
        auto stack = std::make_shared<platform::NavigationController>(root);
        window->setRootViewController(stack);
        auto middle = navigationScreen("Middle");
        auto inner = navigationScreen("Inner");
        // Inner is never pushed. It reaches the stack only through its parent, so its pop must
        // remove Middle and, with it, Top.
        middle->addChildViewController(inner);
        auto top = navigationScreen("Top");
        stack->pushViewControllerAnimated(middle, false);
        stack->pushViewControllerAnimated(top, false);
        auto loose = navigationScreen("Loose");
        driver->settle();
        for (const auto& s : {root, middle, inner, top, loose})
            if (s->title() == c.popping)
                s->popViewControllerAnimated(false);
        driver->advance(1);
        std::vector<std::string> left;
        for (const auto& vc : stack->viewControllers())
            left.push_back(vc->title());
        EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end()));
    }
}

// A full-screen screen is pushed instead of shown in a panel or popover;
// from inside a side panel, the panel's host pushes it.
TEST_F(TRScreenTest, FullScreenScreensArePushed) {
    makeWindow(Size{1024, 768}, true);
    auto host = navigationScreen("Map");
    auto stack = std::make_shared<platform::NavigationController>(host);
    window->setRootViewController(stack);
    driver->settle();

    auto big = navigationScreen("Big");
    big->fullScreen = true;
    host->showChildNavigationOnRightWithRootViewControllerAnimated(big, false);
    driver->advance(1);
    EXPECT_EQ(stack->topViewController(), big);
    EXPECT_EQ(big->backTitle(), "Map");
    EXPECT_TRUE(navigationPanels(*host).empty());
    // Puts the host back on top, so the next push is measured from the same start.
    stack->popViewControllerAnimated(false);
    driver->advance(1);

    auto side = navigationScreen("Side");
    host->showChildNavigationOnRightWithRootViewControllerAnimated(side, false);
    auto bigger = navigationScreen("Bigger");
    bigger->fullScreen = true;
    // Side sits in the panel's own stack, yet the full-screen screen must land on the host's
    // stack. The panel therefore still holds one screen below.
    side->pushViewControllerAnimated(bigger, false);
    driver->advance(1);
    EXPECT_EQ(stack->topViewController(), bigger);
    EXPECT_EQ(navigationPanels(*host).front()->viewControllers().size(), 1u);

    auto popped = navigationScreen("Popover root");
    popped->fullScreen = true;
    // Takes off only the pushed screen; nothing here closes the side panel.
    stack->popViewControllerAnimated(false);
    driver->advance(1);
    host->showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(popped, nullptr,
                                                                                   false);
    driver->advance(1);
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(stack->topViewController(), popped);
}

// The camera: without one its alert, when denied the settings alert; the
// caller gets nothing either way.
TEST_F(TRScreenTest, CameraAlertsWithoutCameraOrPermission) {
    makeWindow(Size{390, 844});
    // No title stands for the plain alert with one button, a title for the settings alert with
    // two. The first case is authorized, so only the missing camera can explain its alert.
    struct Case {
        bool available;
        TRCameraAuthorizationStatus status;
        std::optional<std::string> title;
        std::string message;
    } cases[] = {
        {false, TRCameraAuthorizationAuthorized, std::nullopt,
         "Detail_Operation_AddImage_Error_NoCamera"},
        {true, TRCameraAuthorizationDenied, "Camera_Take_Photo_NotAvailable_TT",
         "Camera_Take_Photo_NotAvailable"},
        {true, TRCameraAuthorizationRestricted, "Camera_Take_Photo_NotAvailable_TT",
         "Camera_Take_Photo_NotAvailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TRSystemCamera::setCameraSourceAvailableForTesting(c.available);
        TRSystemCamera::setVideoAuthorizationStatusForTesting(c.status);
        int calls = 0;
        // Starts as a real screen, so the null check below proves that the callback delivered null
        // and did not merely leave the variable alone.
        std::shared_ptr<platform::ViewController> picker = screen;
        screen
            ->presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
                true, false, true, false, nullptr,
                [&](std::shared_ptr<platform::ViewController> p) {
                    ++calls;
                    picker = p;
                });
        driver->settle();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(picker, nullptr);
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        // Expected texts go through the same bundle lookup, so the test does not depend on the
        // wording of a translation.
        auto localized = [](const std::string& key) {
            return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
        };
        EXPECT_EQ(alert->alertTitle(),
                  c.title ? std::optional<std::string>(localized(*c.title)) : std::nullopt);
        EXPECT_EQ(alert->alertMessage(), std::optional<std::string>(localized(c.message)));
        EXPECT_EQ(alert->actions().size(), c.title ? 2u : 1u);
        // Clears the alert, so the next round's shownAlert cannot find this one.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }
    // Not yet asked: the answer comes on another thread; refused, nil.
    TRSystemCamera::setVideoAuthorizationStatusForTesting(TRCameraAuthorizationNotDetermined);
    TRSystemCamera::setRequestAnswerForTesting(false);
    // Atomic because the request involves another thread; the callback itself must still arrive on
    // the main one.
    std::atomic<int> calls{0};
    screen
        ->presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
            true, false, true, true, nullptr, [&](std::shared_ptr<platform::ViewController> p) {
                EXPECT_TRUE(platform::isMainThread());
                EXPECT_EQ(p, nullptr);
                ++calls;
            });
    // The main loop has to keep running while waiting, or a callback bound for the main thread
    // could never arrive.
    EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return calls.load() == 1; }, 10));
    // The refusal is stored: the status moves from not determined to denied.
    EXPECT_EQ(TRSystemCamera::videoAuthorizationStatus(), TRCameraAuthorizationDenied);
    TRSystemCamera::setCameraSourceAvailableForTesting(false);
    TRSystemCamera::setVideoAuthorizationStatusForTesting(TRCameraAuthorizationNotDetermined);
}

// A screen that goes away stops the temporary locator when it runs.
TEST_F(TRScreenTest, DestroyedScreenStopsTemporaryLocating) {
    auto locator = std::make_shared<NavigationLocatorStandIn>();
    TRSetSharedTemporaryLocating(locator);
    {
        // This is the only reference, so the screen is destroyed at the closing brace. The locator
        // is off in this round, and no stop may be sent.
        auto s = navigationScreen("Camera");
        s->loadViewIfNeeded();
    }
    EXPECT_EQ(locator->stops, 0);
    locator->startUpdatingLocationAndHeading();
    {
        // Same steps with the locator running: now the destruction must send exactly one stop.
        auto s = navigationScreen("Camera");
        s->loadViewIfNeeded();
    }
    EXPECT_EQ(locator->stops, 1);
    EXPECT_FALSE(locator->isOn());
    // Drops the shared locator, so later tests do not reach this one.
    TRSetSharedTemporaryLocating(nullptr);
}
