#include <gtest/gtest.h>

#include "ui/Button.h"
#include "uikit/busy/KSBusyScreenView.h"
#include "uikit/busy/TRBackgroundView.h"
#include "uikit/busy/TRBusyCell.h"
#include "uikit/busy/TRCommonMaskView.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

enum class BusyStep { Show, Hide, HideAll };

// A view that asks for a fixed size.
class BusyFixedSizeView : public platform::View {
public:
    explicit BusyFixedSizeView(Size s) : wanted(s) {}
    Size sizeThatFits(Size) const override { return wanted; }
    Size wanted;
};

} // namespace

// Every show is balanced by one hide; extra hides change nothing and a
// hide-all ends the busy screen whatever the count.
TEST_F(TRScreenTest, BusyScreenCountsRequests) {
    makeWindow(Size{390, 844});
    struct Case {
        BusyStep step;
        int count;
        bool showing;
    };
    const Case sequence[] = {
        {BusyStep::Show, 1, true},  {BusyStep::Show, 2, true}, {BusyStep::Show, 3, true},
        {BusyStep::Hide, 2, true},  {BusyStep::Hide, 1, true}, {BusyStep::Hide, 0, false},
        {BusyStep::Hide, 0, false}, {BusyStep::Show, 1, true}, {BusyStep::Hide, 0, false},
    };
    int i = 0;
    for (const Case& c : sequence) {
        SCOPED_TRACE(i++);
        if (c.step == BusyStep::Show)
            screen->showBusyScreenAnimated(false);
        else
            screen->hideBusyScreenAnimated(false);
        EXPECT_EQ(screen->busyScreenCount(), c.count);
        EXPECT_EQ(screen->isShowingBusyScreen(), c.showing);
        // The device stays awake exactly while the busy screen is up.
        EXPECT_EQ(KSScreenAlwaysOnManager::isEnable(), c.showing);
    }
    for (int shows : {1, 2, 5}) {
        SCOPED_TRACE(shows);
        for (int s = 0; s < shows; ++s)
            screen->showBusyScreenWithTitleProgressCancelButtonAnimated("Working", true, true,
                                                                        true);
        driver->advance(0.3);
        screen->hideAllBusyScreenAnimated(true);
        EXPECT_EQ(screen->busyScreenCount(), 0);
        driver->advance(0.3);
        EXPECT_FALSE(screen->isShowingBusyScreen());
        EXPECT_FALSE(screen->isShowingProgressPanel());
        EXPECT_EQ(screen->busyScreen(), nullptr);
    }
}

// A request before the view loads is only counted, and still needs its hide.
TEST_F(TRScreenTest, BusyRequestsBeforeTheViewLoadsAreOnlyCounted) {
    auto unloaded = std::make_shared<TRTestScreen>();
    unloaded->showBusyScreenAnimated(false);
    EXPECT_EQ(unloaded->busyScreenCount(), 1);
    EXPECT_EQ(unloaded->busyScreen(), nullptr);
    unloaded->hideBusyScreenAnimated(false);
    EXPECT_EQ(unloaded->busyScreenCount(), 0);
}

// A second request while the busy screen shows swaps its centre view at
// once: no fade of the busy screen.
TEST_F(TRScreenTest, SecondShowSwapsTheCentreViewWithoutFade) {
    makeWindow(Size{390, 844});
    screen->showBusyScreenAnimated(true);
    driver->advance(0.5);
    auto busy = screen->busyScreen();
    ASSERT_NE(busy, nullptr);
    auto spinner = busy->centerView();
    EXPECT_NE(std::dynamic_pointer_cast<platform::ActivityIndicatorView>(spinner), nullptr);
    busy->clearAnimationLog();
    screen->showProgressWithTitleCancelButtonAnimated("Copying", true, true);
    EXPECT_EQ(busy, screen->busyScreen());
    EXPECT_EQ(busy->centerView(), screen->progressPanel());
    EXPECT_EQ(spinner->superview(), nullptr);
    EXPECT_EQ(busy->alpha(), 1);
    EXPECT_TRUE(busy->animationLog().empty());
    EXPECT_FALSE(busy->hasRunningAnimations());
}

// Taps on the busy screen never reach the screen underneath.
TEST_F(TRScreenTest, TapOnBusyScreenReachesNothingBelow) {
    auto root = std::make_shared<TRTestScreen>();
    auto button = std::make_shared<platform::Button>();
    int presses = 0;
    button->addTargetActionForControlEvents(
        nullptr, [&](platform::Control&, const platform::Event*) { ++presses; },
        platform::ControlEventTouchUpInside);
    root->makeContent = [button] {
        auto content = std::make_shared<platform::View>();
        button->setFrame(Rect{100, 300, 120, 60});
        content->addSubview(button);
        return content;
    };
    makeWindow(Size{390, 844}, false, root);
    const Point target = middle(inWindow(*button));
    driver->tap(target);
    EXPECT_EQ(presses, 1);
    screen->showBusyScreenAnimated(false);
    driver->tap(target);
    driver->advance(0.5);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(screen->isShowingBusyScreen());
}

// The centre view takes its fitting size, each side capped at the busy
// screen, centred; a larger one fills it from its origin.
TEST(TRBackgroundViewTest, CentreViewIsCappedAndCentred) {
    struct Case {
        Size wanted;
        Rect frame;
    } cases[] = {
        {{100, 40}, {50, 80, 100, 40}},
        {{500, 500}, {0, 0, 200, 200}},
        {{500, 20}, {0, 90, 200, 20}},
    };
    for (const Case& c : cases) {
        TRBackgroundView busy(0.3);
        busy.setFrame(Rect{0, 0, 200, 200});
        busy.setCenterView(std::make_shared<BusyFixedSizeView>(c.wanted));
        busy.layoutIfNeeded();
        EXPECT_EQ(busy.centerView()->frame(), c.frame) << c.wanted.width << "x" << c.wanted.height;
    }
    // A missing image falls back to black at 0.7.
    TRBackgroundView pictured(std::shared_ptr<KSImage>{});
    EXPECT_EQ(pictured.backgroundColor(), (platform::Color{0, 0, 0, 0.7}));
    KSBusyScreenView common(0.4, true);
    ASSERT_NE(common.indicator(), nullptr);
    EXPECT_TRUE(common.indicator()->isAnimating());
    common.setFrame(Rect{0, 0, 300, 100});
    common.layoutIfNeeded();
    EXPECT_EQ(common.indicator()->center(), (Point{150, 50}));
    EXPECT_EQ(KSBusyScreenView(0.4, false).indicator(), nullptr);
}

// The mask over the content ignores taps while the left panel slides in;
// once it is open a tap closes the panel.
TEST_F(TRScreenTest, MaskClosesTheLeftPanelOnceReady) {
    makeWindow(Size{390, 844});
    auto panel = std::make_shared<TRTestScreen>();
    panel->position = TRLayoutPositionLeftPanel;
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    auto mask = screen->contentViewMask();
    ASSERT_NE(mask, nullptr);
    EXPECT_FALSE(mask->readyForTap());
    const Point onMask{350, 400};
    driver->tap(onMask);
    EXPECT_EQ(panel->parentViewController(), screen.get());
    driver->advance(0.5);
    EXPECT_TRUE(mask->readyForTap());
    // The content slid right by the panel's width.
    EXPECT_EQ(screen->contentView()->frame().x, 256);
    EXPECT_EQ(panel->view()->frame().width, 256);
    driver->tap(onMask);
    driver->advance(0.5);
    EXPECT_EQ(panel->parentViewController(), nullptr);
    EXPECT_EQ(screen->contentViewMask(), nullptr);
    EXPECT_EQ(screen->contentView()->frame().x, 0);
}

// A busy cell centres its spinner and text as a pair 5 points apart.
TEST(TRBusyCellTest, SpinnerAndTextAreCentredAsAPair) {
    struct Case {
        bool spinner;
        std::string text;
    } cases[] = {{true, "Loading more items"}, {true, ""}, {false, "Nothing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TRBusyCell cell;
        cell.setFrame(Rect{0, 0, 320, 44});
        cell.setInfomationText(c.text);
        if (c.spinner)
            cell.setBusyIndicatorStyleColor(platform::ActivityIndicatorViewStyle::Medium,
                                            std::nullopt);
        cell.layoutIfNeeded();
        const double width = cell.contentView()->bounds().width;
        const double textWidth = cell.infomationLabel()->bounds().width;
        if (c.spinner && !c.text.empty()) {
            const double spinnerWidth = cell.busyIndicator()->bounds().width;
            EXPECT_DOUBLE_EQ(cell.busyIndicator()->center().x, (width - textWidth - 5) / 2);
            EXPECT_DOUBLE_EQ(cell.infomationLabel()->center().x, (width + 5 + spinnerWidth) / 2);
            EXPECT_GT(textWidth, 0);
        } else if (c.spinner) {
            EXPECT_DOUBLE_EQ(cell.busyIndicator()->center().x, width / 2);
        } else {
            EXPECT_DOUBLE_EQ(cell.infomationLabel()->center().x, width / 2);
        }
    }
}
