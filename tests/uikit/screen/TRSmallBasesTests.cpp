#include <gtest/gtest.h>

#include "uikit/busy/TRCommonMaskView.h"
#include "uikit/navigation/TRBGViewController.h"
#include "uikit/screen/KSCustomLayoutView.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::Rect;
using platform::Size;

namespace {

struct SmallBasesLayouter : KSCustomLayoutViewLayouter {
    int calls = 0;
    bool layoutSubviewsOfView(platform::View& view) override {
        (void)view;
        ++calls;
        return false;
    }
};

struct SmallBasesDismissWatcher : KSViewControllerDelegate {
    int calls = 0;
    void viewControllerDidDismiss(KSViewController&) override { ++calls; }
};

} // namespace

// A custom-layout view runs its block, else its layouter, else the
// platform's layout; a gone layouter leaves it to the platform.
TEST(KSCustomLayoutViewTest, BlockThenLayouterThenPlatform) {
    auto layouter = std::make_shared<SmallBasesLayouter>();
    int blockCalls = 0;
    KSCustomLayoutView view(Rect{0, 0, 100, 100}, layouter);
    EXPECT_TRUE(view.isCustomLayoutSubviewsEnable());
    view.layoutSubviews();
    EXPECT_EQ(layouter->calls, 1);
    view.setLayoutSubviewsBlock([&](KSCustomLayoutView&) { ++blockCalls; });
    view.layoutSubviews();
    EXPECT_EQ(blockCalls, 1);
    EXPECT_EQ(layouter->calls, 1);
    view.setLayoutSubviewsBlock(nullptr);
    layouter.reset();
    EXPECT_FALSE(view.isCustomLayoutSubviewsEnable());
    view.layoutSubviews();
    EXPECT_EQ(view.contentSize(), (Size{0, 0}));
}

// The mask without a colour is a dark blur filling it; with one, that
// colour and no subviews.
TEST(TRCommonMaskViewTest, ColourOrBlur) {
    TRCommonMaskView blurred(std::nullopt, nullptr);
    blurred.setFrame(Rect{0, 0, 200, 300});
    blurred.layoutIfNeeded();
    ASSERT_EQ(blurred.subviews().size(), 1u);
    EXPECT_EQ(blurred.subviews().front()->className(), "VisualEffectView");
    EXPECT_EQ(blurred.subviews().front()->frame(), (Rect{0, 0, 200, 300}));
    TRCommonMaskView coloured(platform::Color{0, 0, 0, 0.5}, nullptr);
    EXPECT_TRUE(coloured.subviews().empty());
    EXPECT_EQ(coloured.backgroundColor(), (platform::Color{0, 0, 0, 0.5}));
}

// The placeholder screen shows its colour; a dismissed small base tells
// its delegate.
TEST_F(TRScreenTest, PlaceholderAndDismissTellingBases) {
    makeWindow(Size{390, 844});
    auto placeholder = TRBGViewController::viewControllerWithBGColor(platform::Color{1, 0, 0, 1});
    EXPECT_EQ(placeholder->view()->backgroundColor(), (platform::Color{1, 0, 0, 1}));
    auto presented = std::make_shared<KSViewController>();
    auto watcher = std::make_shared<SmallBasesDismissWatcher>();
    presented->setDelegate(watcher);
    screen->presentViewControllerAnimatedCompletion(presented, false, nullptr);
    driver->advance(0.5);
    presented->dismissViewControllerAnimatedCompletion(false, nullptr);
    driver->advance(0.5);
    EXPECT_EQ(watcher->calls, 1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

// Tips of a screen stay for their time and then leave by themselves.
TEST_F(TRScreenTest, TipsLeaveByThemselves) {
    makeWindow(Size{390, 844});
    screen->showTipPanelWithTipsAutoDismissAfter("Saved 3 items", 2.0);
    driver->advance(0.5);
    auto tips = screen->tipPanel();
    ASSERT_NE(tips, nullptr);
    EXPECT_NE(tips->superview(), nullptr);
    driver->advance(1.0);
    EXPECT_NE(tips->superview(), nullptr);
    driver->advance(2.0);
    EXPECT_EQ(tips->superview(), nullptr);
    EXPECT_EQ(screen->tipPanel(), nullptr);
}
