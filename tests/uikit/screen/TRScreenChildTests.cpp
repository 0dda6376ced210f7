#include <gtest/gtest.h>

#include "ui/NavigationController.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::Rect;
using platform::Size;

// Showing the screen that is already the last child changes nothing and
// leaves its completion uncalled; an earlier child comes back on top.
TEST_F(TRScreenTest, ShowingTheLastChildAgainIsANoOp) {
    makeWindow(Size{390, 844});
    auto banner = std::make_shared<TRTestScreen>();
    banner->position = TRLayoutPositionTopBanner;
    auto full = std::make_shared<TRTestScreen>();
    full->position = TRLayoutPositionFullWidth;
    int done = 0;
    screen->showChildViewControllerAnimatedCompletion(banner, false, [&] { ++done; });
    screen->showChildViewControllerAnimatedCompletion(banner, false, [&] { ++done; });
    EXPECT_EQ(done, 1);
    screen->showChildViewControllerAnimatedCompletion(full, true, [&] { ++done; });
    driver->advance(0.5);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(full->view()->frame(), (Rect{0, 0, 390, 844}));
    EXPECT_EQ(full->view()->alpha(), 1);
    screen->showChildViewControllerAnimatedCompletion(banner, false, [&] { ++done; });
    EXPECT_EQ(done, 3);
    EXPECT_EQ(screen->childViewControllers().back(), banner);
    // Hiding nothing only runs the completion.
    screen->hideChildViewControllerAnimatedCompletion(nullptr, true, [&] { ++done; });
    EXPECT_EQ(done, 4);
    screen->hideChildViewControllerAnimatedCompletion(full, true, [&] { ++done; });
    driver->advance(0.5);
    EXPECT_EQ(done, 5);
    EXPECT_EQ(full->parentViewController(), nullptr);
    EXPECT_EQ(full->view()->superview(), nullptr);
}

// A hidden header is parked above the screen, not removed; the content
// then starts at the top.
TEST_F(TRScreenTest, HiddenHeaderIsParkedAboveTheScreen) {
    makeWindow(Size{390, 844});
    const Rect shown = screen->headerView()->frame();
    ASSERT_GT(shown.height, 0);
    const double contentTop = screen->contentView()->frame().y;
    EXPECT_GT(contentTop, 0);
    screen->hideHeaderViewAnimated(true);
    driver->advance(0.5);
    EXPECT_EQ(screen->headerView()->frame(), (Rect{0, -shown.height, 390, shown.height}));
    EXPECT_EQ(screen->headerView()->superview(), screen->view().get());
    EXPECT_EQ(screen->contentView()->frame().y, 0);
    screen->showHeaderViewAnimated(false);
    EXPECT_EQ(screen->headerView()->frame(), shown);
    EXPECT_EQ(screen->contentView()->frame().y, contentTop);
}

// Back from deep in a stack: pop-to reaches the target, and the pop block
// follows every pop.
TEST_F(TRScreenTest, PopToAndPopBlock) {
    makeWindow(Size{390, 844});
    auto a = std::make_shared<TRTestScreen>();
    a->setTitle("A");
    auto stack = std::make_shared<platform::NavigationController>(a);
    window->setRootViewController(stack);
    driver->settle();
    auto b = std::make_shared<TRTestScreen>();
    b->setTitle("Bridges");
    b->setShortTitle(std::string("B"));
    auto c = std::make_shared<TRTestScreen>();
    a->pushViewControllerAnimated(b, false);
    b->pushViewControllerAnimated(c, false);
    driver->advance(1);
    // The short title names the next screen's back button.
    EXPECT_EQ(c->backTitle(), "B");
    EXPECT_EQ(b->backTitle(), "A");
    c->popToViewControllerAnimated(a.get(), false);
    driver->advance(1);
    EXPECT_EQ(stack->topViewController(), a);
    int pops = 0;
    a->pushViewControllerAnimated(b, false);
    driver->advance(1);
    b->setPopBlock([&] { ++pops; });
    b->onClickBackOperation();
    driver->advance(1);
    EXPECT_EQ(pops, 1);
    EXPECT_EQ(stack->topViewController(), a);
}
