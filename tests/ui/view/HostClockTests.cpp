/*
 * Checks timed work on the main queue with and without a TestDriver, then a window's orientation,
 * the placing of content and the drawing of a view into an image. Without a driver real time
 * passes, and the test runs the main loop itself until a condition holds. With one, the test moves
 * time on by calling advance.
 */
#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Without a driver the clock is the host's monotonic one and the main
// queue runs what falls due; the waits here are a few milliseconds.
TEST(HostClock, TimersAnimationsAndLayoutRunFromTheMainQueue) {
    ASSERT_FALSE(UIClock::isTestTime());
    double start = UIClock::now();
    bool delayed = false;
    UIClock::scheduleAfter(0.005, [&] { delayed = true; });
    int ticks = 0;
    auto timer = Timer::scheduledTimerWithTimeIntervalRepeatsBlock(0.002, true, [&](Timer& t) {
        // Has to stop at exactly 3: a fourth tick before the animation ended would leave the
        // condition below false for good.
        if (++ticks == 3)
            t.invalidate();
    });
    bool finished = false;
    auto view = View::make();
    View::animateWithDurationAnimationsCompletion(
        0.01, [&] { view->setAlpha(0); }, [&](bool f) { finished = f; });
    EXPECT_TRUE(RunLoop::runMainUntil([&] { return delayed && ticks == 3 && finished; }, 5));
    // The animation is the longest of the three: 0.01, against 0.005 for the delay and 3 * 0.002 =
    // 0.006 for the timer.
    EXPECT_GE(UIClock::now() - start, 0.01);

    struct Counting : View {
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto window = Window::makeWindow(Size{100, 100});
    auto counting = std::make_shared<Counting>();
    window->addSubview(counting);
    // Layout is not asked for by hand; adding the view has to be enough to bring one pass from the
    // main queue.
    EXPECT_TRUE(RunLoop::runMainUntil([&] { return counting->layouts == 1; }, 5));
}

TEST(HostClock, ADriverLeavesNothingBehindForTheNext) {
    int ran = 0;
    bool completed = false;
    {
        TestDriver driver(Window::makeWindow(Size{10, 10}));
        UIClock::scheduleAfter(1, [&] { ++ran; });
        auto view = View::make();
        View::animateWithDurationAnimationsCompletion(
            1, [&] { view->setAlpha(0); }, [&](bool) { completed = true; });
        // Both pieces of work fall due at 1, so the driver goes away with them half way.
        driver.advance(0.5);
    }
    TestDriver next(Window::makeWindow(Size{10, 10}));
    // Well past the old due time, so anything carried over would show in ran or completed.
    next.advance(5);
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(completed);
}

TEST(WindowOrientation, ChangesArePostedWithOldAndNew) {
    auto window = Window::makeWindow(Size{390, 844});
    std::vector<std::pair<int32_t, int32_t>> seen;
    int owner = 0;
    NotificationCenter::defaultCenter().addObserver(
        Window::orientationDidChangeNotification, window.get(),
        [&](const Notification& n) {
            seen.emplace_back(static_cast<int32_t>(n.userInfo.at("orientation").int64Value()),
                              static_cast<int32_t>(n.userInfo.at("oldOrientation").int64Value()));
        },
        &owner);
    window->setInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
    window->setInterfaceOrientation(InterfaceOrientation::LandscapeRight); // same shape
    EXPECT_EQ(window->size(), (Size{844, 390}));
    // A plain resize turns the window too, from 4 back to 1, which is the third pair expected
    // below.
    window->setSize(Size{390, 844}); // taller than wide again
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
    window->setInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown);
    EXPECT_EQ(window->size(), (Size{390, 844}));
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {4, 3}, {1, 4}, {2, 1}}));
    // The observer holds a reference to a local and the center outlives the test, so it has to go
    // before the local does.
    NotificationCenter::defaultCenter().removeObserversOfOwner(&owner);
}

TEST(ViewContentModes, ContentIsPlacedInTheBounds) {
    const Rect bounds{0, 0, 100, 50};
    const Size content{20, 10};
    // Content and bounds are both 2:1, so fitting fills the bounds. Centring halves the gap: (100
    // - 20) / 2 = 40 across and (50 - 10) / 2 = 20 down.
    const std::pair<ViewContentMode, Rect> cases[] = {
        {ViewContentMode::ScaleToFill, {0, 0, 100, 50}},
        {ViewContentMode::ScaleAspectFit, {0, 0, 100, 50}},
        {ViewContentMode::Redraw, {0, 0, 100, 50}},
        {ViewContentMode::Center, {40, 20, 20, 10}},
        {ViewContentMode::Top, {40, 0, 20, 10}},
        {ViewContentMode::Bottom, {40, 40, 20, 10}},
        {ViewContentMode::Left, {0, 20, 20, 10}},
        {ViewContentMode::Right, {80, 20, 20, 10}},
        {ViewContentMode::TopLeft, {0, 0, 20, 10}},
        {ViewContentMode::TopRight, {80, 0, 20, 10}},
        {ViewContentMode::BottomLeft, {0, 40, 20, 10}},
        {ViewContentMode::BottomRight, {80, 40, 20, 10}},
    };
    for (const auto& [mode, expected] : cases)
        EXPECT_EQ(contentRectForMode(mode, content, bounds), expected) << static_cast<int>(mode);
    // Aspect fit and fill of a square into the wide bounds.
    EXPECT_EQ(contentRectForMode(ViewContentMode::ScaleAspectFit, Size{10, 10}, bounds),
              (Rect{25, 0, 50, 50}));
    // Fit takes the smaller scale, 50 / 10 = 5, and fill the larger, 100 / 10 = 10, so the filled
    // square starts at (50 - 100) / 2 = -25.
    EXPECT_EQ(contentRectForMode(ViewContentMode::ScaleAspectFill, Size{10, 10}, bounds),
              (Rect{0, -25, 100, 100}));
}

TEST(ViewSnapshot, ATreeDrawsIntoTheCurrentContextScaledToTheRect) {
    // The frame's origin lies outside the 40 by 40 image, so the drawing shows up only if it is
    // placed by the rect passed in and not by the frame.
    auto view = View::make(Rect{50, 50, 20, 20});
    view->setBackgroundColor(Color{0, 1, 0, 1});
    auto context = GraphicsContext::makeImageContext(Size{40, 40}, false, 1);
    ASSERT_TRUE(context);
    EXPECT_FALSE(view->drawViewHierarchyInRect(Rect{0, 0, 40, 40})); // no current context
    {
        CurrentContextGuard guard(context.get());
        EXPECT_TRUE(view->drawViewHierarchyInRect(Rect{20, 20, 20, 20}));
    }
    auto bitmap = context->finishBitmap();
    EXPECT_EQ(pixelAt(*bitmap, 10, 10).a, 0);
    EXPECT_EQ(pixelAt(*bitmap, 30, 30).g, 255);
    EXPECT_EQ(pixelAt(*bitmap, 30, 30).a, 255);
}

} // namespace
