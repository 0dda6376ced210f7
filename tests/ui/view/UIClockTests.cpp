/*
 * Checks what views, timers and delayed calls do as time passes, with the clock moved by hand so
 * that each moment can be picked exactly. A test starts an animation, a timer or a delayed call,
 * moves time with driver.advance and then looks at the results. For views it compares the model
 * value (alpha, frame), which changes at once, with the presentation value, which follows the
 * curve. Completions report through locals captured by reference, and they must wait for a later
 * advance, even one of 0. The animation log shows what was requested and from when.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;

namespace {

class UIClockTest : public ::testing::Test {
protected:
    // Must stay declared before driver, which is built from it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<Window> window = Window::makeWindow(Size{320, 480});
    // The clock starts at 500, so an animation requested before any advance has a begin time of
    // exactly 500.
    TestDriver driver{window, 500};
};

TEST_F(UIClockTest, EaseOutAlphaAnimationCompletesAtItsDuration) {
    auto view = View::make(Rect{0, 0, 10, 10});
    window->addSubview(view);
    std::vector<bool> finished;
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, ViewAnimationOptionCurveEaseOut, [&] { view->setAlpha(0); },
        [&](bool f) { finished.push_back(f); });
    EXPECT_EQ(view->alpha(), 0); // the model value at once
    EXPECT_TRUE(finished.empty());
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);
    driver.advance(0.125);
    // Ease-out has done three quarters of the change at half the time.
    EXPECT_NEAR(view->presentationAlpha(), 0.25, 1e-9);
    EXPECT_TRUE(view->hasRunningAnimations());
    // 0.125 + 0.12 = 0.245 s, just short of the duration, so the completion still waits; the next
    // 0.005 s brings it.
    driver.advance(0.12);
    EXPECT_TRUE(finished.empty());
    driver.advance(0.005);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0]);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0);
    EXPECT_FALSE(view->hasRunningAnimations());
    // The log still holds the request after the animation has ended.
    ASSERT_EQ(view->animationLog().size(), 1u);
    const AnimationRecord& record = view->animationLog()[0];
    EXPECT_EQ(record.keyPath, "opacity");
    EXPECT_EQ(record.curve, AnimationCurve::EaseOut);
    EXPECT_DOUBLE_EQ(record.duration, 0.25);
    EXPECT_DOUBLE_EQ(record.beginTime, 500);
}

TEST_F(UIClockTest, InterruptedFromTheCurrentStateFinishesNo) {
    auto view = View::make(Rect{0, 0, 10, 10});
    // Pairs the number of the request with the flag its completion got, so the order of the calls
    // is checked too.
    std::vector<std::pair<int, bool>> calls;
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, ViewAnimationOptionCurveLinear, [&] { view->setAlpha(0); },
        [&](bool f) { calls.emplace_back(1, f); });
    // 0.1 of 0.25 s on a linear curve is 0.4 of the way from 1 to 0, which leaves 0.6 showing.
    driver.advance(0.1);
    double shown = view->presentationAlpha();
    EXPECT_NEAR(shown, 0.6, 1e-9);
    // The model value is already 0 while 0.6 is shown; with BeginFromCurrentState the way back to
    // 1 starts from what is shown.
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, ViewAnimationOptionBeginFromCurrentState | ViewAnimationOptionCurveLinear,
        [&] { view->setAlpha(1); }, [&](bool f) { calls.emplace_back(2, f); });
    EXPECT_TRUE(calls.empty());                          // not inside the call
    EXPECT_NEAR(view->presentationAlpha(), shown, 1e-9); // no jump
    // No time passes, yet this delivers the first completion, with false because its animation was
    // replaced before its end.
    driver.advance(0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(1, false));
    // The second animation takes its full 0.25 s from the interruption, though only 0.4 of the
    // range is left to cover.
    driver.advance(0.25);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::make_pair(2, true));
    EXPECT_EQ(view->alpha(), 1);
    // The second request starts where the first was.
    ASSERT_EQ(view->animationLog().size(), 2u);
    EXPECT_NEAR(view->animationLog()[1].fromValue.doubleValue(), 0.6, 1e-9);
}

// No case leaves an animation running whose end could bring the completion. It must come all the
// same, but only after the call has returned, so that a caller can finish its own work first.
TEST_F(UIClockTest, ACompletionNeverRunsInsideTheCall) {
    auto view = View::make();
    struct Case {
        const char* what;
        double duration;
        std::function<void()> animations;
    };
    const Case cases[] = {
        {"nothing animated", 0.25, [] {}},
        {"zero duration", 0, [&] { view->setAlpha(0.3); }},
        {"no animations block", 0.25, nullptr},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a completion from an earlier one cannot count for this one.
        bool ran = false;
        View::animateWithDurationAnimationsCompletion(c.duration, c.animations,
                                                      [&](bool) { ran = true; });
        EXPECT_FALSE(ran) << c.what;
        driver.advance(0); // nothing moves: the next turn of the clock
        EXPECT_TRUE(ran) << c.what;
    }
}

TEST_F(UIClockTest, DelayedAnimationsWaitAndFrameAnimatesThroughCentreAndBounds) {
    auto view = View::make(Rect{0, 0, 100, 100});
    bool done = false;
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.2, 0.1, ViewAnimationOptionCurveLinear,
        [&] {
            view->setFrame(Rect{100, 0, 200, 100});
        },
        [&](bool f) { done = f; });
    // The model frame is the new one even during the delay; only the presentation values wait.
    EXPECT_EQ(view->frame(), (Rect{100, 0, 200, 100}));
    driver.advance(0.05);
    EXPECT_EQ(view->presentationCenter(), (Point{50, 50}));
    driver.advance(0.15); // half-way through the 0.2 s after the 0.1 s delay
    // The centre's x goes from 50 to 200 and the width from 100 to 200, so half-way gives 125 and
    // 150.
    EXPECT_NEAR(view->presentationCenter().x, 125, 1e-9);
    EXPECT_NEAR(view->presentationBounds().width, 150, 1e-9);
    driver.advance(0.1);
    EXPECT_TRUE(done);
}

TEST_F(UIClockTest, WithoutAnimationsChangesAreImmediate) {
    auto view = View::make();
    bool finished = false;
    // The inner block turns animation off for setAlpha alone: the value shows at once and nothing
    // is logged, yet the outer request still calls its completion.
    View::animateWithDurationAnimationsCompletion(
        1, [&] { View::performWithoutAnimation([&] { view->setAlpha(0.2); }); },
        [&](bool f) { finished = f; });
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.2);
    EXPECT_TRUE(view->animationLog().empty());
    driver.advance(1);
    EXPECT_TRUE(finished);
}

TEST_F(UIClockTest, TimersFireOnTheClockUntilInvalidated) {
    int repeating = 0;
    int once = 0;
    // The block is handed its own timer, so it can stop it from inside a firing without capturing
    // the variable being assigned here.
    auto timer = Timer::scheduledTimerWithTimeIntervalRepeatsBlock(0.5, true, [&](Timer& t) {
        if (++repeating == 3)
            t.invalidate();
    });
    // Held only weakly, so the test can see when the clock drops its own hold.
    std::weak_ptr<Timer> single =
        Timer::scheduledTimerWithTimeIntervalRepeatsBlock(1.0, false, [&](Timer&) { ++once; });
    driver.advance(0.49);
    EXPECT_EQ(repeating, 0);
    driver.advance(0.02);
    EXPECT_EQ(repeating, 1);
    // From 0.51 to 1.51 s: a single advance fires the repeating timer twice, at 1.0 and 1.5, and
    // the other one once, at 1.0.
    driver.advance(1.0);
    EXPECT_EQ(repeating, 3);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(once, 1);
    EXPECT_TRUE(single.expired()); // the clock let go of it after its one firing
    driver.advance(5);
    EXPECT_EQ(repeating, 3);
    EXPECT_EQ(once, 1);
}

TEST_F(UIClockTest, DelayedCallsRunInTimeOrderAndCancelByOwnerAndKey) {
    std::string order;
    // Only the addresses count: they tell the two owners apart.
    int ownerA = 0, ownerB = 0;
    UIClock::performAfterDelay(&ownerA, "x", 0.3, [&] { order += "a3"; });
    UIClock::performAfterDelay(&ownerA, "y", 0.1, [&] { order += "a1"; });
    UIClock::performAfterDelay(&ownerB, "x", 0.2, [&] { order += "b2"; });
    uint64_t id = UIClock::scheduleAfter(0.2, [&] { order += "c2"; });
    UIClock::scheduleAfter(0.15, [&] {
        // Scheduled inside the span, still before its end: runs too.
        UIClock::scheduleAfter(0.01, [&] { order += "n"; });
    });
    // Drops a3 alone: a1 has another key and b2 another owner.
    UIClock::cancelPreviousPerformRequests(&ownerA, "x");
    EXPECT_TRUE(UIClock::cancel(id));
    // The call is already gone, so a second cancel finds nothing and says so.
    EXPECT_FALSE(UIClock::cancel(id));
    driver.advance(1);
    // a1 at 0.1, n at 0.15 + 0.01 = 0.16 and b2 at 0.2, whatever order they were scheduled in.
    EXPECT_EQ(order, "a1nb2");
    UIClock::performAfterDelay(&ownerB, "", 0.1, [&] { order += "!"; });
    // Without a key, the owner alone selects what is dropped.
    UIClock::cancelPreviousPerformRequests(&ownerB);
    driver.advance(1);
    EXPECT_EQ(order, "a1nb2");
}

TEST_F(UIClockTest, KeyedAnimationsReplaceByKeyAndEndWithTheirTime) {
    auto view = View::make();
    AnimationRecord shake;
    shake.keyPath = "transform";
    shake.duration = 0.1;
    shake.repeatCount = 3;
    // Each repeat runs there and back, so the whole takes 0.1 * 2 * 3 = 0.6 s.
    shake.autoreverses = true;
    view->addAnimationForKey(shake, "ks.shake");
    AnimationRecord pulse;
    pulse.keyPath = "opacity";
    pulse.duration = 1;
    pulse.removedOnCompletion = false;
    view->addAnimationForKey(pulse, "ks.pulse");
    EXPECT_EQ(view->animationKeys(), (std::vector<std::string>{"ks.shake", "ks.pulse"}));
    driver.advance(0.5);
    ASSERT_TRUE(view->animationForKey("ks.shake"));
    AnimationRecord again = shake;
    again.duration = 0.05;
    again.repeatCount = 0;
    again.autoreverses = false;
    view->addAnimationForKey(again, "ks.shake"); // replaces: its own time counts
    driver.advance(0.2);                         // past the first one's 0.6 s
    EXPECT_FALSE(view->animationForKey("ks.shake"));
    EXPECT_TRUE(view->animationForKey("ks.pulse")); // stays
    // Replacing an animation does not take its entry out of the log: two shakes and one pulse.
    EXPECT_EQ(view->animationLog().size(), 3u);
    EXPECT_EQ(view->animationLog()[2].key, "ks.shake");
    AnimationRecord endless;
    endless.keyPath = "opacity";
    endless.values = Value(Array{Value(0.0), Value(0.8), Value(0.0)});
    endless.keyTimes = {0, 0.65, 1};
    endless.calculationMode = "paced";
    endless.duration = 1;
    endless.repeatCount = std::numeric_limits<double>::infinity();
    view->addAnimationForKey(endless, "ks.animation.loop.pulse");
    // A hundred rounds of 1 s: with an infinite repeat count the animation stays until it is
    // removed.
    driver.advance(100);
    ASSERT_TRUE(view->animationForKey("ks.animation.loop.pulse"));
    EXPECT_EQ(view->animationForKey("ks.animation.loop.pulse")->keyTimes.size(), 3u);
    view->removeAllAnimations();
    EXPECT_TRUE(view->animationKeys().empty());
}

// A view moved by animation after animation keeps only its last few
// requests: however long it moves, what it holds stays the same size.
TEST_F(UIClockTest, AViewMovedByAnimationsForeverKeepsFewRecords) {
    // The variable only has to be set, to whatever value, to turn on the long run.
    const int moves = std::getenv("TERVIO_STRESS") ? 100000 : 5000;
    auto view = View::make(Rect{0, 0, 40, 40});
    window->addSubview(view);
    int completions = 0;
    size_t mostKept = 0;
    for (int i = 1; i <= moves; ++i) {
        View::animateWithDurationAnimationsCompletion(
            0.25,
            [&] {
                // Both values differ from those of the move before, so each pass requests two
                // animations, the centre first and the opacity last.
                view->setCenter(Point{double(i % 300), double(i % 400)});
                view->setAlpha(i % 2 ? 0.5 : 1);
            },
            [&](bool) { ++completions; });
        // Sixteen moves start at the same clock time before a frame of 1/60 s passes, so a move is
        // replaced long before its 0.25 s are over. 5000 moves make 312 frames, about 5.2 s.
        if (i % 16 == 0)
            driver.advance(1.0 / 60);
        // Measured after each move, so a peak between two frames is seen too.
        mostKept = std::max(mostKept, view->animationLog().size());
    }
    // Longer than one animation, so the last move, which nothing replaces, ends as well.
    driver.advance(1);
    EXPECT_EQ(completions, moves) << "every move ended, none is left waiting";
    EXPECT_LE(mostKept, View::animationLogLimit);
    ASSERT_FALSE(view->animationLog().empty());
    // The newest request is the last kept.
    const AnimationRecord& last = view->animationLog().back();
    EXPECT_EQ(last.keyPath, "opacity");
    EXPECT_DOUBLE_EQ(last.toValue.doubleValue(), moves % 2 ? 0.5 : 1);
    EXPECT_FALSE(view->hasRunningAnimations());
}

} // namespace
