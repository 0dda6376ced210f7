/*
 * Runs a navigation controller in a test window and checks two things it decides from its stack of
 * screens. The pop gesture must follow the number of screens through pushes, pops and swipes, and
 * the status bar and rotation answers must come from the screen on top. The fixture builds a new
 * window, root and navigation for each test, and the driver moves time on so that animated changes
 * can finish.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/shell/TRNavigationViewController.h"
#include "support/WindowSurfaceTest.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

// A screen whose status bar and rotation answers are plain fields, so a test can change them at
// any moment.
class NavShellScreen : public platform::ViewController {
public:
    platform::StatusBarStyle style = platform::StatusBarStyle::Default;
    bool rotates = true;
    uint64_t orientations = platform::InterfaceOrientationMaskAll;
    platform::StatusBarStyle preferredStatusBarStyle() const override { return style; }
    bool shouldAutorotate() const override { return rotates; }
    uint64_t supportedInterfaceOrientations() const override { return orientations; }
};

class NavigationViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 1);
        root = std::make_shared<NavShellScreen>();
        navigation = std::make_shared<TRNavigationViewController>(root);
        showInTestWindow(window, driver, navigation);
        driver->advance(0.5);
    }
    void TearDown() override {
        // The test's own reference is dropped before the window that shows the navigation is
        // closed.
        navigation.reset();
        closeTestWindow(window, driver);
    }
    bool popGestureOn() const { return navigation->interactivePopGestureRecognizer()->isEnabled(); }
    // A pan from the left edge across the screen.
    void swipeFromEdge() {
        // Moves 325 points in a window 390 wide, over four fifths of the way, so the swipe is long
        // enough to finish a pop.
        driver->drag(platform::Point{5, 400}, platform::Point{330, 400}, 12, 0.25);
        driver->advance(1);
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<NavShellScreen> root;
    std::shared_ptr<TRNavigationViewController> navigation;
};

// The gesture is off while only the root is shown and on above it; a swipe
// pops a pushed screen and cannot take the root away.
TEST_F(NavigationViewControllerTest, PopGestureOnlyAboveTheRoot) {
    // The navigation is its own delegate in both roles; the casts give the base pointer type each
    // comparison needs.
    EXPECT_EQ(navigation->interactivePopGestureRecognizer()->delegate().get(),
              static_cast<platform::GestureRecognizerDelegate*>(navigation.get()));
    EXPECT_EQ(navigation->delegate().get(),
              static_cast<platform::NavigationControllerDelegate*>(navigation.get()));
    EXPECT_FALSE(popGestureOn());
    // With one screen on the stack the swipe must change nothing.
    swipeFromEdge();
    ASSERT_EQ(navigation->viewControllers().size(), 1u);

    auto second = std::make_shared<NavShellScreen>();
    navigation->pushViewControllerAnimated(second, true);
    driver->advance(1);
    EXPECT_TRUE(popGestureOn());
    auto third = std::make_shared<NavShellScreen>();
    // Without animation the gesture is checked at once, with no time passing in between.
    navigation->pushViewControllerAnimated(third, false);
    EXPECT_TRUE(popGestureOn());
    navigation->popViewControllerAnimated(true);
    driver->advance(1);
    EXPECT_TRUE(popGestureOn()); // two left

    // The swipe takes the stack from two screens to one, which must also switch the gesture off.
    swipeFromEdge();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(popGestureOn());
    navigation->pushViewControllerAnimated(std::make_shared<NavShellScreen>(), true);
    driver->advance(1);
    // Returning to the root in one step is another way down to one screen, and the gesture must go
    // off here too.
    navigation->popToRootViewControllerAnimated(false);
    driver->settle();
    EXPECT_FALSE(popGestureOn());
}

// Status bar and rotation are the top screen's.
TEST_F(NavigationViewControllerTest, TopScreenDecides) {
    // All three values differ from the field defaults, so a default answer cannot pass for the
    // root's.
    root->style = platform::StatusBarStyle::DarkContent;
    root->rotates = false;
    root->orientations = platform::InterfaceOrientationMaskPortrait;
    EXPECT_EQ(navigation->preferredStatusBarStyle(), platform::StatusBarStyle::DarkContent);
    EXPECT_FALSE(navigation->shouldAutorotate());
    EXPECT_EQ(navigation->supportedInterfaceOrientations(),
              platform::InterfaceOrientationMaskPortrait);
    // Only the style is set here; rotation and orientations keep their defaults, so the answers
    // must change from false to true and from portrait to all.
    auto second = std::make_shared<NavShellScreen>();
    second->style = platform::StatusBarStyle::LightContent;
    navigation->pushViewControllerAnimated(second, false);
    EXPECT_EQ(navigation->preferredStatusBarStyle(), platform::StatusBarStyle::LightContent);
    EXPECT_TRUE(navigation->shouldAutorotate());
    EXPECT_EQ(navigation->supportedInterfaceOrientations(), platform::InterfaceOrientationMaskAll);
}

} // namespace
