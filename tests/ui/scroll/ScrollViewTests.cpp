/*
 * Plays scripted touches against a scroll view on a clock that moves only when a test advances it,
 * then checks where the offset and zoom scale come to rest and what the delegate heard. The
 * fixture gives every test a fresh window, driver, scroll view and recording delegate. A test sets
 * the content size and modes, performs a gesture, and advances the clock far enough for gliding,
 * bouncing or animation to end before it reads the result. The delegate's lists keep growing, so
 * loops that count events clear them at the start of each round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Writes down what the scroll view told it and every offset it saw.
class RecordingDelegate : public ScrollViewDelegate {
public:
    // Event names in the order they arrived. Scroll reports go to offsets instead, since one
    // gesture produces many of them.
    std::vector<std::string> calls;
    // One entry per scroll report, so the difference between neighbours is how far the content
    // moved in that step.
    std::vector<Point> offsets;
    // Stays null until a test sets it, and the scroll view is then told that there is nothing to
    // zoom. The shared pointer keeps the view alive behind the raw pointer handed out.
    std::shared_ptr<View> zoomView;
    double endZoomScale = 0;

    void scrollViewDidScroll(ScrollView& sv) override { offsets.push_back(sv.contentOffset()); }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
    // The flag becomes part of the name, so a lift that leads to a glide and a lift at rest are
    // counted separately.
    void scrollViewDidEndDraggingWillDecelerate(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override {
        calls.push_back("didEndDecelerating");
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
        calls.push_back("didEndScrollingAnimation");
    }
    View* viewForZoomingInScrollView(ScrollView&) override { return zoomView.get(); }
    void scrollViewDidEndZoomingWithViewAtScale(ScrollView&, View*, double scale) override {
        calls.push_back("didEndZooming");
        endZoomScale = scale;
    }
    // Compares whole names: asking for "didEndDragging" does not count
    // "didEndDragging+decelerate".
    size_t count(const std::string& name) const {
        return size_t(std::count(calls.begin(), calls.end(), name));
    }
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::makeWindow(Size{390, 844}, 1);
        driver = std::make_unique<TestDriver>(window);
        scroll = std::make_shared<ScrollView>(Rect{0, 0, 390, 844});
        delegate = std::make_shared<RecordingDelegate>();
        scroll->setDelegate(delegate);
        window->addSubview(scroll);
        driver->settle();
    }
    void TearDown() override {
        driver.reset();
        scroll->removeFromSuperview();
    }
    // A slow drag that ends at rest: the finger holds still for longer than
    // the 100 ms the lifting speed is measured over, so that speed is zero.
    void dragAndHold(Point from, Point to) {
        uint64_t f = driver->touchDown(from);
        // Twenty moves 20 ms apart, 0.4 s in all, evenly spaced on a straight line. The last one,
        // i = 20, lands exactly on the end point.
        for (int i = 1; i <= 20; ++i) {
            driver->advance(0.02);
            driver->touchMove(
                f, Point{from.x + (to.x - from.x) * i / 20, from.y + (to.y - from.y) * i / 20});
        }
        driver->advance(0.15);
        // The finger is already here, so this move adds no distance and only reports the position
        // again after the pause.
        driver->touchMove(f, to);
        driver->touchUp(f);
    }

    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(ScrollViewTest, AFlickDeceleratesAndEndsOnceInsideTheContent) {
    struct Case {
        const char* name;
        double contentHeight;
        bool expectEdge; // thrown hard enough to reach the far end
    };
    for (const Case& c : {Case{"long content", 100000, false}, Case{"short content", 1500, true}}) {
        SCOPED_TRACE(c.name);
        // The offset is reset before the lists are cleared, so a scroll report caused by the reset
        // cannot end up among the drag's own.
        scroll->setContentOffset(Point{0, 0});
        scroll->setContentSize(Size{390, c.contentHeight});
        delegate->calls.clear();
        delegate->offsets.clear();
        driver->drag(Point{200, 700}, Point{200, 300}, 10, 0.1);
        // Read before the clock moves again, so whatever is added later comes from the glide and
        // not from the finger.
        double released = scroll->contentOffset().y;
        EXPECT_TRUE(scroll->isDecelerating());
        driver->advance(10);
        EXPECT_FALSE(scroll->isDecelerating());
        EXPECT_EQ(delegate->count("didEndDecelerating"), 1u);
        EXPECT_EQ(delegate->count("didEndDragging+decelerate"), 1u);
        // The furthest resting offset is content height less view height: 99156 for the long
        // content and 656 for the short. The drag covers 400 points, so the short content has
        // little more than 256 left to glide through.
        double maxY = c.contentHeight - 844;
        double end = scroll->contentOffset().y;
        EXPECT_GT(end, released + 100) << "it kept moving after the finger lifted";
        EXPECT_GE(end, 0);
        EXPECT_LE(end, maxY);
        if (c.expectEdge)
            EXPECT_EQ(end, maxY);
        // Slowing down: each step moves less than the one before (until a
        // bounce at the edge).
        if (!c.expectEdge) {
            size_t n = delegate->offsets.size();
            // The count is unsigned, so n - 16 would wrap round to a huge index if there were too
            // few reports. The assertion ends the test before that can happen.
            ASSERT_GT(n, 20u);
            double early = delegate->offsets[n - 15].y - delegate->offsets[n - 16].y;
            double late = delegate->offsets[n - 1].y - delegate->offsets[n - 2].y;
            EXPECT_LT(late, early);
        }
        // The content is exactly as wide as the view, which leaves no horizontal range to move in.
        EXPECT_EQ(scroll->contentOffset().x, 0);
    }
}

TEST_F(ScrollViewTest, PulledPastAnEdgeItBouncesBack) {
    struct Case {
        const char* name;
        bool bounces;
    };
    scroll->setContentSize(Size{390, 3000});
    for (const Case& c : {Case{"bounces", true}, Case{"no bounce", false}}) {
        SCOPED_TRACE(c.name);
        scroll->setBounces(c.bounces);
        scroll->setContentOffset(Point{0, 0});
        delegate->calls.clear();
        delegate->offsets.clear();
        dragAndHold(Point{200, 200}, Point{200, 400});
        // Starts at the resting offset, so only positions above the top lower it. If no scroll is
        // reported at all it stays 0, which is what the case without bouncing expects.
        double lowest = 0;
        for (Point p : delegate->offsets)
            lowest = std::min(lowest, p.y);
        if (c.bounces) {
            EXPECT_LT(lowest, -50) << "pulled down past the top";
            EXPECT_GT(lowest, -200) << "but less than the finger's way";
        } else {
            EXPECT_EQ(lowest, 0);
        }
        driver->advance(3);
        EXPECT_EQ(scroll->contentOffset().y, 0);
        // The finger lifts at rest, yet the way back to the edge counts as one deceleration.
        // Without bouncing the content never left the edge, so there is nothing to finish.
        EXPECT_EQ(delegate->count("didEndDecelerating"), c.bounces ? 1u : 0u);
    }
}

TEST_F(ScrollViewTest, PagingEndsOnAPageMultiple) {
    // A page is as wide as the view. At 300 points the 1500 points of content make five pages, 0
    // to 4, and the equal heights rule out vertical movement.
    scroll->setFrame(Rect{0, 0, 300, 400});
    scroll->setContentSize(Size{1500, 400});
    scroll->setPagingEnabled(true);
    struct Case {
        const char* name;
        double startPage;
        double dx; // finger's way (negative: to the left, next page)
        bool flick;
        double endPage;
    };
    // A slow drag goes by distance: 100 of 300 points falls back, while 200 of 300 turns the page.
    // A flick goes by direction, so 60 points are enough. Page 4 starts at 1200, the largest
    // offset, so a flick onwards has nowhere to go.
    const Case cases[] = {
        {"short slow drag returns", 1, -100, false, 1},
        {"long slow drag turns", 1, -200, false, 2},
        {"short flick turns", 1, -60, true, 2},
        {"flick backwards", 2, 60, true, 1},
        {"flick at the last page stays", 4, -80, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(Point{c.startPage * 300, 0});
        delegate->calls.clear();
        if (c.flick)
            driver->drag(Point{150, 200}, Point{150 + c.dx, 200}, 4, 0.04);
        else
            dragAndHold(Point{150, 200}, Point{150 + c.dx, 200});
        driver->advance(2);
        // Compared exactly: coming to rest a fraction beside the page boundary would fail.
        EXPECT_EQ(scroll->contentOffset().x, c.endPage * 300);
        EXPECT_EQ(scroll->contentOffset().y, 0);
        EXPECT_FALSE(scroll->isDecelerating());
    }
}

// The speed a list glides with is the finger's over its last 100 ms: a
// finger that rested before it lifted lifts without speed, however fast
// it moved before.
TEST_F(ScrollViewTest, AFingerThatRestsBeforeItLiftsLeavesTheListWhereItIs) {
    scroll->setContentSize(Size{390, 10000});
    struct Case {
        const char* name;
        double rest; // seconds between the last move and the lift
        bool glides;
    };
    // The window is 100 ms long. After a rest of 50 ms about half of the ten moves still lie
    // inside it, so some speed is left; after exactly 100 ms none do, which puts the limit itself
    // on the resting side.
    const Case cases[] = {
        {"lifted while moving", 0, true},
        {"rested 50 ms", 0.05, true},
        {"rested 100 ms", 0.1, false},
        {"rested 0.5 s", 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(Point{0, 0});
        delegate->calls.clear();
        // 380 points up in 0.1 s, as a quick drag (the content follows from
        // the first move, which passes the recogniser's hysteresis).
        uint64_t f = driver->touchDown(Point{200, 710});
        driver->advance(0.01);
        driver->touchMove(f, Point{200, 700});
        for (int i = 1; i <= 10; ++i) {
            driver->advance(0.01);
            driver->touchMove(f, Point{200, 700 - 38.0 * i});
        }
        double held = scroll->contentOffset().y;
        // The finger went from 710 to 320, which is 390 points, but the 10 points of the first
        // move only start the drag and are not passed on to the content.
        EXPECT_EQ(held, 380);
        driver->advance(c.rest);
        driver->touchUp(f);
        driver->advance(5);
        double end = scroll->contentOffset().y;
        if (c.glides) {
            EXPECT_GT(end, held + 50);
            EXPECT_EQ(delegate->count("didEndDragging+decelerate"), 1u);
        } else {
            EXPECT_EQ(end, held);
            EXPECT_EQ(delegate->count("didEndDragging"), 1u);
            EXPECT_EQ(delegate->count("didEndDecelerating"), 0u);
        }
    }
}

TEST_F(ScrollViewTest, APagingViewReleasedAtRestSettlesOnTheNearestPage) {
    scroll->setContentSize(Size{390 * 5, 844});
    scroll->setPagingEnabled(true);
    // Dragged 500 points to the left quickly, held still half a second,
    // lifted: 500 is nearer page 1 (390) than page 2 (780).
    uint64_t f = driver->touchDown(Point{385, 400});
    driver->advance(0.01);
    driver->touchMove(f, Point{375, 400}); // passes the hysteresis
    // The finger ends at x = -125, outside the window, and the drag still follows it. While it is
    // down the offset may stop between pages; only the lift picks one.
    for (int i = 1; i <= 10; ++i) {
        driver->advance(0.01);
        driver->touchMove(f, Point{375 - 50.0 * i, 400});
    }
    EXPECT_EQ(scroll->contentOffset().x, 500);
    driver->advance(0.5);
    driver->touchUp(f);
    driver->advance(2);
    EXPECT_EQ(scroll->contentOffset().x, 390);
    EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, DirectionalLockKeepsADiagonalDragOnOneAxis) {
    scroll->setContentSize(Size{3000, 3000});
    struct Case {
        const char* name;
        bool lock;
        Point to;
        bool movesX;
        bool movesY;
    };
    // From (300, 350) the horizontal cases travel 200 points across and 110 up, the vertical one
    // 40 across and 250 up. The larger part decides the axis, and the free case shows that the
    // same path moves both without the lock.
    const Case cases[] = {
        {"mostly horizontal, locked", true, Point{100, 240}, true, false},
        {"mostly vertical, locked", true, Point{260, 100}, false, true},
        {"mostly horizontal, free", false, Point{100, 240}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setDirectionalLockEnabled(c.lock);
        // Starts far from every edge, so neither clamping nor a bounce can hide or undo a
        // movement.
        scroll->setContentOffset(Point{1000, 1000});
        dragAndHold(Point{300, 350}, c.to);
        driver->advance(2);
        Point o = scroll->contentOffset();
        // Exact comparison with the start: a locked axis may not drift even by a fraction of a
        // point.
        EXPECT_EQ(o.x != 1000, c.movesX) << o.x;
        EXPECT_EQ(o.y != 1000, c.movesY) << o.y;
    }
}

TEST_F(ScrollViewTest, ZoomClampsToItsLimits) {
    auto image = std::make_shared<View>(Rect{0, 0, 200, 200});
    scroll->addSubview(image);
    // Has to be set before the first zoom, because the scroll view gets the view to scale from the
    // delegate.
    delegate->zoomView = image;
    scroll->setMinimumZoomScale(0.5);
    scroll->setMaximumZoomScale(3);
    scroll->setContentSize(Size{200, 200});

    struct Case {
        double asked;
        double got;
    };
    for (Case c : {Case{10, 3}, Case{0.1, 0.5}, Case{2, 2}}) {
        scroll->setZoomScale(c.asked);
        EXPECT_EQ(scroll->zoomScale(), c.got) << c.asked;
        // The content size follows the clamped scale, measured from the size at scale 1: 600, then
        // 100, then 400. Each request is absolute and does not multiply the one before.
        EXPECT_EQ(scroll->contentSize().width, 200 * c.got);
        // Scaling a view about its middle would shift its left edge, so this checks that the view
        // stays at the content's origin.
        EXPECT_EQ(image->frame().x, 0);
    }

    // Pinched beyond the maximum it goes past for a moment, then returns.
    scroll->setZoomScale(1);
    // The fingers start 100 points apart and end 600 apart, which asks for a scale of 6, twice the
    // maximum.
    auto fingers = driver->touchesDown({Point{150, 300}, Point{250, 300}});
    for (int i = 1; i <= 10; ++i) {
        driver->advance(0.02);
        driver->touchesMove(
            {{fingers[0], Point{150 - 25.0 * i, 300}}, {fingers[1], Point{250 + 25.0 * i, 300}}});
    }
    EXPECT_GT(scroll->zoomScale(), 3);
    driver->touchesUp(fingers);
    // Cleared after the lift but before the clock moves, so the single didEndZooming counted below
    // has to come with the return to 3 and not with the lift.
    delegate->calls.clear();
    driver->advance(1);
    EXPECT_EQ(scroll->zoomScale(), 3);
    EXPECT_EQ(delegate->count("didEndZooming"), 1u);
    EXPECT_EQ(delegate->endZoomScale, 3);

    // Zoom to a rect: a 50 x 50 corner would need 7.8, the maximum wins.
    scroll->zoomToRectAnimated(Rect{0, 0, 50, 50}, true);
    // 7.8 is 390 / 50, the smaller of the two ratios; the height alone would allow 844 / 50, about
    // 16.9.
    driver->advance(1);
    EXPECT_EQ(scroll->zoomScale(), 3);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
}

TEST_F(ScrollViewTest, ADelayedTapStillReachesTheChildButADragDoesNot) {
    scroll->setContentSize(Size{390, 3000});
    // The rest of the test depends on this default, so it stops here if the default is different.
    ASSERT_TRUE(scroll->delaysContentTouches());
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect{100, 100, 150, 60});
    scroll->addSubview(button);
    int taps = 0;
    button->addTargetActionForControlEvents(
        this, [&](Control&, const Event*) { ++taps; }, ControlEventTouchUpInside);
    driver->settle();

    driver->tap(Point{170, 130});
    driver->advance(0.5);
    EXPECT_EQ(taps, 1);

    // Starts on the button and moves 110 points up without resting, so the scroll view takes the
    // touch and the tap count must not change.
    driver->drag(Point{170, 130}, Point{170, 20}, 10, 0.3);
    driver->advance(3);
    EXPECT_EQ(taps, 1);
    EXPECT_GT(scroll->contentOffset().y, 50);

    // A finger that rests on the button first: the button has it by the
    // next event and keeps it when the finger moves on (no scrolling).
    scroll->setContentOffset(Point{0, 0});
    driver->settle();
    uint64_t f = driver->touchDown(Point{170, 130});
    // Longer than the delay for content touches. The one-point move that follows is the event by
    // which the button receives its touch, and it is too short to start a drag.
    driver->advance(0.2);
    driver->touchMove(f, Point{171, 130});
    EXPECT_TRUE(button->isHighlighted());
    // Ends at y = 30, above the button's 100 to 160 range, so the lift is no tap even though the
    // button kept the touch.
    for (int i = 1; i <= 5; ++i) {
        driver->advance(0.02);
        driver->touchMove(f, Point{171, 130 - 20.0 * i});
    }
    EXPECT_EQ(scroll->contentOffset().y, 0);
    driver->touchUp(f);
    driver->advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(taps, 1) << "lifted outside the button";

    // A plain view with the finger gives it up to the scroll view.
    auto plain = std::make_shared<View>(Rect{0, 300, 390, 100});
    scroll->addSubview(plain);
    driver->settle();
    f = driver->touchDown(Point{170, 350});
    driver->advance(0.2);
    driver->touchMove(f, Point{171, 350});
    // The same rest and the same 100 points as on the button, with the opposite result: here the
    // content scrolls.
    for (int i = 1; i <= 5; ++i) {
        driver->advance(0.02);
        driver->touchMove(f, Point{171, 350 - 20.0 * i});
    }
    driver->touchUp(f);
    driver->advance(2);
    EXPECT_GT(scroll->contentOffset().y, 50);
}

TEST_F(ScrollViewTest, AnimatedOffsetAndScrollToVisibleEndOnTheClock) {
    scroll->setContentSize(Size{390, 5000});
    scroll->setContentOffsetAnimated(Point{0, 1000}, true);
    EXPECT_EQ(scroll->contentOffset().y, 0) << "nothing moves inside the call";
    // Partway through the animation, where the offset must lie strictly between both ends. The
    // next second is enough for it to finish.
    driver->advance(0.15);
    double mid = scroll->contentOffset().y;
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 1000);
    driver->advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 1000);
    EXPECT_EQ(delegate->count("didEndScrollingAnimation"), 1u);

    // Scrolls only as far as needed. From 1000 the view shows up to 1844, so the row's lower edge
    // at 2044 is brought to the view's bottom, giving 1200.
    scroll->scrollRectToVisibleAnimated(Rect{0, 2000, 390, 44}, false);
    EXPECT_EQ(scroll->contentOffset().y, 2044 - 844);
    // This row lies above the visible part, so its top edge is aligned with the view's top
    // instead.
    scroll->scrollRectToVisibleAnimated(Rect{0, 500, 390, 44}, false);
    EXPECT_EQ(scroll->contentOffset().y, 500);
    // Insets widen the range the offset may rest in.
    scroll->setContentInset(EdgeInsets{64, 0, 100, 0});
    // The top inset lowers the smallest offset to -64, and the bottom inset raises the largest
    // from 4156 to 4256.
    EXPECT_EQ(scroll->minimumContentOffset().y, -64);
    EXPECT_EQ(scroll->maximumContentOffset().y, 5000 + 100 - 844);
}

} // namespace
