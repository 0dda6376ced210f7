/*
 * Checks how tap, long press, pan, pinch and rotation recognisers move through their states, how
 * they hold each other back, and which touches the view beneath still gets. The fixture puts a
 * view that records touch phases over the whole window, and add() hangs a recogniser on it whose
 * reports go to a StateLog. Tests then send fingers through the driver and let time pass with
 * advance(). Much of the outcome depends on those steps in time, because recognisers waiting on a
 * timer settle only when the clock moves on. Recognisers left on the surface take part in later
 * gestures of the same test, so loops that build one per case also remove it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/GestureRecognizers.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

using namespace platform;

namespace {

using State = GestureRecognizerState;

// Every state a recogniser reported to its action, in order.
struct StateLog {
    std::vector<State> states;
    // Reads the state while the action runs, which is the moment it is meaningful, because the
    // recogniser returns to Possible afterwards. The action points at this log, so the log must
    // outlive the recogniser's reports.
    GestureRecognizer::Action action() {
        return [this](GestureRecognizer& r) { states.push_back(r.state()); };
    }
    size_t count(State s) const { return size_t(std::count(states.begin(), states.end(), s)); }
};

// A view that writes down the touch phases it gets.
class PhaseView : public View {
public:
    using View::View;
    // One entry per call, not per finger. The overrides do not call the base class, so the touches
    // go no further than this view.
    std::vector<std::string> phases;
    void touchesBegan(const TouchList&, const Event&) override { phases.push_back("began"); }
    void touchesMoved(const TouchList&, const Event&) override { phases.push_back("moved"); }
    void touchesEnded(const TouchList&, const Event&) override { phases.push_back("ended"); }
    void touchesCancelled(const TouchList&, const Event&) override {
        phases.push_back("cancelled");
    }
};

class GestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::makeWindow(Size{390, 844}, 1);
        driver = std::make_unique<TestDriver>(window);
        surface = std::make_shared<PhaseView>(Rect{0, 0, 390, 844});
        window->addSubview(surface);
        // Lets the new view settle in the window before a test sends its first touch.
        driver->settle();
    }
    void TearDown() override {
        // The driver goes before the views, the reverse of the order in which SetUp made them.
        driver.reset();
        surface->removeFromSuperview();
    }

    // Works for recogniser types that can be built from an action alone. The surface holds the
    // recogniser, and the returned pointer is for configuring it or removing it later.
    template <typename T> std::shared_ptr<T> add(StateLog& log) {
        auto r = std::make_shared<T>(log.action());
        surface->addGestureRecognizer(r);
        return r;
    }

    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
    std::shared_ptr<PhaseView> surface;
};

TEST_F(GestureTest, SingleTapWaitingForDoubleTapFiresOnlyAfterTheDoubleTapFails) {
    StateLog single, twice;
    auto one = add<TapGestureRecognizer>(single);
    auto two = add<TapGestureRecognizer>(twice);
    two->setNumberOfTapsRequired(2);
    // This makes the single tap hold back its result until the double has failed. Without it the
    // single would fire at the first lift.
    one->requireGestureRecognizerToFail(two);
    Point where;
    one->addTargetAction([&](GestureRecognizer& r) { where = r.locationInView(surface.get()); });

    uint64_t f = driver->touchDown(Point{100, 100});
    driver->advance(0.05);
    driver->touchUp(f);
    // Lifted: the single tap is recognised but must wait for the double.
    EXPECT_TRUE(single.states.empty());
    // Time since the lift is now 0.1 short of the interval in which a second tap may come; the
    // next step carries it 0.1 past.
    driver->advance(TapGestureRecognizer::kMaximumTapInterval - 0.1);
    EXPECT_TRUE(single.states.empty());
    driver->advance(0.2);
    EXPECT_EQ(single.states, std::vector<State>{State::Ended});
    EXPECT_EQ(where, (Point{100, 100})) << "where the finger lifted";
    EXPECT_TRUE(twice.states.empty());

    // A real double tap: the double fires, the single never does.
    single.states.clear();
    // The pause keeps the taps that follow from being counted together with the one before.
    driver->advance(1);
    driver->tap(Point{100, 100}, 2);
    driver->advance(1);
    EXPECT_EQ(twice.states, std::vector<State>{State::Ended});
    EXPECT_TRUE(single.states.empty());
}

TEST_F(GestureTest, AChainOfWaitingTapsReportsTheWinnerInItsEndedState) {
    // Single waits for double, double for triple: when the triple gives up
    // on its timer, the double is recognised and the single fails in turn;
    // the double's action still sees it ended, not already reset.
    StateLog single, twice, thrice;
    auto one = add<TapGestureRecognizer>(single);
    auto two = add<TapGestureRecognizer>(twice);
    auto three = add<TapGestureRecognizer>(thrice);
    two->setNumberOfTapsRequired(2);
    three->setNumberOfTapsRequired(3);
    // The links form a chain, and there is none from the single tap straight to the triple: it
    // learns of the triple's outcome through the double.
    one->requireGestureRecognizerToFail(two);
    two->requireGestureRecognizerToFail(three);
    struct Case {
        // The number of taps made, followed by what each log must hold. Exactly one of the three
        // recognisers reports in each case, and it does so once.
        uint64_t taps;
        std::vector<State> single, twice, thrice;
    };
    const std::vector<Case> cases = {
        {1, {State::Ended}, {}, {}},
        {2, {}, {State::Ended}, {}},
        {3, {}, {}, {State::Ended}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taps);
        single.states.clear();
        twice.states.clear();
        thrice.states.clear();
        driver->tap(Point{100, 100}, c.taps);
        // The triple cannot give up before its timer runs out, and after one or two taps the
        // others wait on it, so results are read after a full second.
        driver->advance(1);
        EXPECT_EQ(single.states, c.single);
        EXPECT_EQ(twice.states, c.twice);
        EXPECT_EQ(thrice.states, c.thrice);
    }
}

// The cases close in on the limit from both sides: a finger held 0.45 seconds still makes a tap
// and one held 0.55 does not.
TEST_F(GestureTest, AFingerHeldAsLongAsAPressMakesNoTap) {
    StateLog taps;
    add<TapGestureRecognizer>(taps);
    const struct {
        double held;
        bool fires;
    } cases[] = {{0.05, true}, {0.45, true}, {0.55, false}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        taps.states.clear();
        uint64_t f = driver->touchDown(Point{100, 100});
        driver->advance(c.held);
        driver->touchUp(f);
        driver->advance(1);
        EXPECT_EQ(taps.count(State::Ended), c.fires ? 1u : 0u);
    }
    // A second finger coming down late keeps the first one's clock: the
    // pair held past the press time is no two-finger tap either.
    StateLog pairTaps;
    auto pair = add<TapGestureRecognizer>(pairTaps);
    pair->setNumberOfTouchesRequired(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        pairTaps.states.clear();
        uint64_t f = driver->touchDown(Point{100, 100});
        // The second finger comes down halfway. In the 0.55 case it is held for just 0.275
        // seconds, well within the limit, so the failure can only come from the first finger's
        // clock.
        driver->advance(c.held / 2);
        uint64_t g = driver->touchDown(Point{110, 100});
        driver->advance(c.held / 2);
        driver->touchUp(g);
        driver->touchUp(f);
        driver->advance(1);
        EXPECT_EQ(pairTaps.count(State::Ended), c.fires ? 1u : 0u);
    }
}

// Both sides of the count are covered: as many taps as required fires once, fewer does not fire at
// all.
TEST_F(GestureTest, TapsOfOneToThreeAndTheirFailures) {
    struct Case {
        uint64_t required;
        uint64_t tapped;
        bool fires;
    } cases[] = {{1, 1, true}, {2, 2, true}, {3, 3, true}, {2, 1, false}, {3, 2, false}};
    for (const auto& c : cases) {
        StateLog log;
        auto r = add<TapGestureRecognizer>(log);
        r->setNumberOfTapsRequired(c.required);
        driver->tap(Point{200, 300}, c.tapped);
        // With fewer taps than required the recogniser is still waiting for the next one. The
        // second lets that wait run out, so the state check below finds it reset.
        driver->advance(1);
        EXPECT_EQ(log.count(State::Ended), c.fires ? 1u : 0u)
            << c.required << " required, " << c.tapped << " tapped";
        EXPECT_EQ(r->state(), State::Possible) << "reset after the gesture";
        // The log is local to the loop body and the recogniser points at it, so the recogniser
        // comes off before the log goes. It also leaves one recogniser per case.
        surface->removeGestureRecognizer(r);
    }
}

TEST_F(GestureTest, TapFailsWhenTheFingerMovesTooFar) {
    StateLog log;
    add<TapGestureRecognizer>(log);
    uint64_t f = driver->touchDown(Point{100, 100});
    // One point beyond the allowance is enough, however quickly the finger lifts afterwards.
    driver->touchMove(f, Point{100 + TapGestureRecognizer::kAllowableMovement + 1, 100});
    driver->touchUp(f);
    driver->advance(1);
    // The log is empty, not holding a Failed entry: a failure is not reported to actions.
    EXPECT_TRUE(log.states.empty());
}

TEST_F(GestureTest, LongPressAllowsItsMovementAndFailsBeyondIt) {
    struct Case {
        // The two distances lie just either side of the allowance of 10 set below, and the move is
        // made while the press is still pending.
        double move;
        bool fires;
    } cases[] = {{9.9, true}, {10.1, false}};
    for (const auto& c : cases) {
        StateLog log;
        auto r = add<LongPressGestureRecognizer>(log);
        r->setAllowableMovement(10);
        uint64_t f = driver->touchDown(Point{150, 150});
        driver->advance(0.1);
        driver->touchMove(f, Point{150 + c.move, 150});
        // This brings the hold to 0.4 seconds, still too short for a press. The next step takes it
        // to 0.6, which is long enough.
        driver->advance(0.3);
        EXPECT_TRUE(log.states.empty()) << "nothing before the minimum duration";
        driver->advance(0.2);
        EXPECT_EQ(log.count(State::Began), c.fires ? 1u : 0u) << c.move;
        driver->touchUp(f);
        driver->advance(0.1);
        // A press that began ends with the lift. One that moved too far reports neither state.
        EXPECT_EQ(log.count(State::Ended), c.fires ? 1u : 0u) << c.move;
        surface->removeGestureRecognizer(r);
    }
}

TEST_F(GestureTest, PanReportsTheTranslationInTheAskingViewsCoordinates) {
    StateLog log;
    auto pan = add<PanGestureRecognizer>(log);
    auto scaled = std::make_shared<View>(Rect{0, 0, 100, 100});
    // Drawn at twice its size, this view sees window distances halved: 60 by 40 in the window is
    // 30 by 20 in its own coordinates.
    scaled->setTransform(affineTransformMakeScale(2, 2));
    surface->addSubview(scaled);
    std::vector<Point> seen;
    // A second action beside the log, called for the same reports, so that seen[0] is the
    // translation at the moment the pan began.
    pan->addTargetAction([&](GestureRecognizer& r) {
        seen.push_back(static_cast<PanGestureRecognizer&>(r).translationInView(nullptr));
    });

    uint64_t f = driver->touchDown(Point{100, 100});
    // The steps in time between the moves give the velocity checked below something to divide by.
    driver->advance(0.02);
    driver->touchMove(f, Point{105, 100}); // inside the hysteresis
    EXPECT_TRUE(log.states.empty());
    driver->advance(0.02);
    driver->touchMove(f, Point{130, 120});
    driver->advance(0.02);
    driver->touchMove(f, Point{160, 140});
    Point inWindow = pan->translationInView(nullptr);
    EXPECT_DOUBLE_EQ(inWindow.x, 60);
    EXPECT_DOUBLE_EQ(inWindow.y, 40);
    Point inScaled = pan->translationInView(scaled.get());
    EXPECT_NEAR(inScaled.x, 30, 1e-9);
    EXPECT_NEAR(inScaled.y, 20, 1e-9);
    EXPECT_GT(pan->velocityInView(nullptr).x, 0);
    // Makes the current position the new zero. The next move from x 160 to 170 then reads 10, not
    // 70.
    pan->setTranslationInView(Point{0, 0}, nullptr);
    driver->touchMove(f, Point{170, 140});
    EXPECT_DOUBLE_EQ(pan->translationInView(nullptr).x, 10);
    driver->touchUp(f);
    EXPECT_EQ(log.states.front(), State::Began);
    EXPECT_EQ(log.states.back(), State::Ended);
    // The move to x 130 began the pan, the moves to 160 and 170 are the two changes, and the lift
    // is reported as Ended.
    EXPECT_EQ(log.count(State::Changed), 2u);
    // The translation counts from the touch-down at x 100, so the distance covered inside the
    // hysteresis is not lost.
    EXPECT_DOUBLE_EQ(seen[0].x, 30) << "began with the move that passed the hysteresis";
}

// The speed is the centroid's way over the last 100 ms of events up to the
// one asked about: at a lift after a rest it is 0, during a steady move it
// is the move's speed, and a second finger joining is no jump.
TEST_F(GestureTest, PanSpeedCountsOnlyTheLastTenthOfASecond) {
    StateLog log;
    auto pan = add<PanGestureRecognizer>(log);
    struct Case {
        const char* name;
        double rest;
        // With 40 ms of rest, the last 100 ms hold 60 ms of movement: 60 points in a tenth of a
        // second is 600. After a whole second no movement is left in that span, so 0.
        double liftSpeed;
    };
    const Case cases[] = {
        {"lifted moving", 0, 1000}, {"rested 40 ms", 0.04, 600}, {"rested 1 s", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t f = driver->touchDown(Point{50, 400});
        // 10 points every 10 ms: 1000 points a second.
        for (int i = 1; i <= 20; ++i) {
            driver->advance(0.01);
            driver->touchMove(f, Point{50 + 10.0 * i, 400});
        }
        EXPECT_NEAR(pan->velocityInView(nullptr).x, 1000, 1e-3);
        driver->advance(c.rest);
        driver->touchUp(f);
        EXPECT_EQ(log.states.back(), State::Ended);
        // Read in the Ended action: the recogniser is reset after it.
        log.states.clear();
    }
    // The speed as the Ended action sees it.
    std::vector<double> seen;
    // Added after the first loop, so it collects values from the second loop on, one per lift and
    // in the order of the cases.
    pan->addTargetAction([&](GestureRecognizer& r) {
        if (r.state() == State::Ended)
            seen.push_back(static_cast<PanGestureRecognizer&>(r).velocityInView(nullptr).x);
    });
    for (const Case& c : cases) {
        uint64_t f = driver->touchDown(Point{50, 400});
        for (int i = 1; i <= 20; ++i) {
            driver->advance(0.01);
            driver->touchMove(f, Point{50 + 10.0 * i, 400});
        }
        driver->advance(c.rest);
        driver->touchUp(f);
    }
    // Has to be an assertion that stops the test, since the loop below indexes three entries.
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(seen[i], cases[i].liftSpeed, 1e-3) << cases[i].name;

    // A second finger lands 200 points away while the first rests: the
    // centroid jumps 100 points, the speed stays 0.
    seen.clear();
    uint64_t first = driver->touchDown(Point{50, 400});
    for (int i = 1; i <= 5; ++i) {
        driver->advance(0.01);
        driver->touchMove(first, Point{50 + 10.0 * i, 400});
    }
    // The first finger stopped at x 100. A rest of 0.2 seconds lets all its movement drop out of
    // the span, so any speed seen later would come from the second finger.
    driver->advance(0.2);
    uint64_t second = driver->touchesDown({Point{300, 400}}).front();
    driver->advance(0.01);
    // The finger is sent to the place where it already is. That delivers an event with both
    // fingers down but without any real movement.
    driver->touchMove(first, Point{100, 400});
    EXPECT_NEAR(pan->velocityInView(nullptr).x, 0, 1e-3);
    driver->touchesUp({first, second});
    // Both fingers lift together and end one pan, so there is a single value.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0], 0, 1e-3);
}

TEST_F(GestureTest, PinchScaleAndRotationFollowTwoFingers) {
    StateLog pinchLog, rotationLog;
    auto pinch = add<PinchGestureRecognizer>(pinchLog);
    auto rotation = add<RotationGestureRecognizer>(rotationLog);
    // The delegate is set on the pinch alone, and its yes is enough for both recognisers to run
    // side by side.
    struct Both : GestureRecognizerDelegate {
        bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
            GestureRecognizer&, GestureRecognizer&) override {
            return true;
        }
    };
    // The test holds this pointer for the whole gesture, because a recogniser does not keep its
    // delegate alive.
    auto both = std::make_shared<Both>();
    pinch->setDelegate(both);

    auto fingers = driver->touchesDown({Point{150, 400}, Point{250, 400}});
    for (int i = 1; i <= 4; ++i) {
        driver->advance(0.02);
        // Half the distance between the fingers. It grows from 50 to 100 about the fixed middle at
        // x 200, so the scale ends at exactly 2.
        double half = 50 + 12.5 * i; // 62.5 ... 100
        driver->touchesMove(
            {{fingers[0], Point{200 - half, 400}}, {fingers[1], Point{200 + half, 400}}});
    }
    EXPECT_DOUBLE_EQ(pinch->scale(), 2);
    EXPECT_EQ(pinchLog.states.front(), State::Began);
    EXPECT_TRUE(rotationLog.states.empty()) << "the line has not turned";
    // A quarter turn about the middle.
    driver->touchesMove({{fingers[0], Point{200, 300}}, {fingers[1], Point{200, 500}}});
    EXPECT_NEAR(rotation->rotation(), M_PI / 2, 1e-9);
    EXPECT_EQ(rotationLog.states.front(), State::Began);
    driver->touchesUp(fingers);
    EXPECT_EQ(pinchLog.states.back(), State::Ended);
    EXPECT_EQ(rotationLog.states.back(), State::Ended);
}

// A recogniser of the kind the kit subclasses: began at touch-down,
// recognised at touch-up, cancelled by a second finger.
class OneFingerRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    void touchesBegan(const TouchList&, const Event&) override {
        // The count includes the finger just arriving, so the second one ends the gesture here.
        // The test on Possible in the next branch lets it begin only from a fresh state.
        if (numberOfTouches() > 1)
            cancelOrFail();
        else if (state() == GestureRecognizerState::Possible)
            setState(GestureRecognizerState::Began);
    }
    void touchesEnded(const TouchList&, const Event&) override {
        // A lift counts as success only for a gesture that is under way; from any other state it
        // becomes a failure.
        if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
            setState(GestureRecognizerState::Ended);
        else
            setState(GestureRecognizerState::Failed);
    }
};

TEST_F(GestureTest, ASecondFingerCancelsAOneFingerSubclass) {
    StateLog log;
    add<OneFingerRecognizer>(log);
    uint64_t first = driver->touchDown(Point{100, 100});
    EXPECT_EQ(log.states, std::vector<State>{State::Began});
    // The first finger has already made the recogniser begin, so the outcome is Cancelled, which
    // is reported, and not a silent failure.
    uint64_t second = driver->touchDown(Point{200, 200});
    EXPECT_EQ(log.states, (std::vector<State>{State::Began, State::Cancelled}));
    driver->touchesUp({first, second});
    EXPECT_EQ(log.states.size(), 2u) << "nothing after the cancel";
    // The next gesture starts over.
    driver->tap(Point{100, 100});
    EXPECT_EQ(log.states.back(), State::Ended);
}

TEST_F(GestureTest, DelegateAnswersSteerTheRecognisers) {
    // Gives fixed answers and counts how often it is asked whether to begin, which shows how far a
    // touch got.
    struct Answers : GestureRecognizerDelegate {
        bool begin = true, receive = true;
        int asked = 0;
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
            ++asked;
            return begin;
        }
        bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) override {
            return receive;
        }
    };
    struct Case {
        bool begin, receive;
        // Refusing to begin stops the tap after one question. Refusing the touch stops it earlier:
        // the recogniser never gets a finger, so the question of beginning does not come up.
        size_t fired, asked;
    } cases[] = {{true, true, 1, 1}, {false, true, 0, 1}, {true, false, 0, 0}};
    for (const auto& c : cases) {
        StateLog log;
        auto r = add<TapGestureRecognizer>(log);
        auto answers = std::make_shared<Answers>();
        answers->begin = c.begin;
        answers->receive = c.receive;
        r->setDelegate(answers);
        driver->tap(Point{50, 50});
        driver->advance(0.5);
        EXPECT_EQ(log.count(State::Ended), c.fired);
        EXPECT_EQ(size_t(answers->asked), c.asked);
        surface->removeGestureRecognizer(r);
    }
}

// The same waiting as with an explicit requirement, but asked for by the delegate of the
// recogniser that is to be waited for.
TEST_F(GestureTest, RequiredToFailByTheDelegateAndAGoneDelegateIsSkipped) {
    // The double tap's delegate makes every other recogniser wait for it.
    struct WaitForMe : GestureRecognizerDelegate {
        bool
        gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(GestureRecognizer&,
                                                                   GestureRecognizer&) override {
            return true;
        }
    };
    StateLog single, twice;
    auto one = add<TapGestureRecognizer>(single);
    auto two = add<TapGestureRecognizer>(twice);
    two->setNumberOfTapsRequired(2);
    auto delegate = std::make_shared<WaitForMe>();
    two->setDelegate(delegate);
    // The lone tap is recognised by the single tap but held back, since the double may still be
    // completed.
    driver->tap(Point{60, 60});
    EXPECT_TRUE(single.states.empty());
    driver->advance(0.5);
    EXPECT_EQ(single.count(State::Ended), 1u);

    // Without it (destroyed, not retained) the single tap fires at once.
    delegate.reset();
    single.states.clear();
    driver->advance(1);
    driver->tap(Point{60, 60});
    // Checked without advancing the clock after the tap: there is nothing left to wait for.
    EXPECT_EQ(single.count(State::Ended), 1u);
}

TEST_F(GestureTest, TouchesReachTheViewDelayedOrCancelledAsTheRecognisersDecide) {
    // A long press that delays touch-began: a quick tap reaches the view
    // only once the press failed; a held press takes the touch away.
    StateLog log;
    auto press = add<LongPressGestureRecognizer>(log);
    press->setDelaysTouchesBegan(true);
    uint64_t f = driver->touchDown(Point{80, 80});
    // The finger is down, but the view is not told yet, because the press may still claim it.
    EXPECT_TRUE(surface->phases.empty());
    driver->touchUp(f);
    // The early lift makes the press fail. The held-back "began" is then delivered first, so the
    // view still gets a complete sequence in the right order.
    EXPECT_EQ(surface->phases, (std::vector<std::string>{"began", "ended"}));

    surface->phases.clear();
    f = driver->touchDown(Point{80, 80});
    driver->advance(0.6);
    driver->touchUp(f);
    EXPECT_EQ(log.count(State::Began), 1u);
    // The press began while the touch was still held back, so the view sees nothing of it, not
    // even a cancel.
    EXPECT_TRUE(surface->phases.empty());
    // Taken off so that its delay does not affect the tap recogniser tested next.
    surface->removeGestureRecognizer(press);

    // A tap that cancels touches in its view: began, then cancelled.
    StateLog tapLog;
    add<TapGestureRecognizer>(tapLog);
    surface->phases.clear();
    // This recogniser does not delay the start, so the view hears of the touch at once. When the
    // tap is recognised at the lift, "cancelled" replaces "ended".
    driver->tap(Point{80, 80});
    EXPECT_EQ(tapLog.count(State::Ended), 1u);
    EXPECT_EQ(surface->phases, (std::vector<std::string>{"began", "cancelled"}));
}

// Both could claim the same touch: the button lies inside the view that carries the recogniser.
// The button's click takes precedence there.
TEST_F(GestureTest, ASingleTapOnTheSuperviewLeavesAButtonsTapToTheButton) {
    StateLog log;
    add<TapGestureRecognizer>(log);
    auto button = std::make_shared<Button>(Rect{100, 100, 80, 40});
    surface->addSubview(button);
    int clicks = 0;
    button->addTargetActionForControlEvents(
        nullptr, [&](Control&, const Event*) { ++clicks; }, ControlEventTouchUpInside);
    driver->tap(Point{140, 120});
    // Time for a late tap to show up, so that the empty log below means it was refused and not
    // merely pending.
    driver->advance(0.5);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(log.states.empty());
    // Elsewhere the recogniser has the tap.
    driver->tap(Point{300, 600});
    EXPECT_EQ(log.count(State::Ended), 1u);
}

// Two pans run at once without any delegate allowing it, because they have no finger in common.
TEST_F(GestureTest, GesturesOfDifferentFingersOnDifferentViewsDoNotStopEachOther) {
    // The halves meet at x 195, so the fingers at 100 and 300 land on different views.
    auto left = std::make_shared<View>(Rect{0, 0, 195, 844});
    auto right = std::make_shared<View>(Rect{195, 0, 195, 844});
    surface->addSubview(left);
    surface->addSubview(right);
    StateLog leftLog, rightLog;
    left->addGestureRecognizer(std::make_shared<PanGestureRecognizer>(leftLog.action()));
    right->addGestureRecognizer(std::make_shared<PanGestureRecognizer>(rightLog.action()));
    auto fingers = driver->touchesDown({Point{100, 400}, Point{300, 400}});
    // Both fingers move in one call, 100 points up, so both pans have cause to begin together.
    driver->touchesMove({{fingers[0], Point{100, 300}}, {fingers[1], Point{300, 300}}});
    EXPECT_EQ(leftLog.count(State::Began), 1u);
    EXPECT_EQ(rightLog.count(State::Began), 1u);
    driver->touchesUp(fingers);
    EXPECT_EQ(leftLog.states.back(), State::Ended);
    EXPECT_EQ(rightLog.states.back(), State::Ended);
}

TEST_F(GestureTest, DisablingOrRemovingARunningRecogniserCancelsIt) {
    StateLog log;
    auto pan = add<PanGestureRecognizer>(log);
    // Switched off and on while idle: it still works.
    pan->setEnabled(false);
    pan->setEnabled(true);
    EXPECT_EQ(pan->state(), State::Possible);
    uint64_t f = driver->touchDown(Point{100, 100});
    driver->touchMove(f, Point{150, 100});
    EXPECT_EQ(log.states.back(), State::Began);
    // The finger is still down and the pan has begun, so its action gets a final Cancelled and is
    // not left waiting for an end.
    pan->setEnabled(false);
    EXPECT_EQ(log.states.back(), State::Cancelled);
    driver->touchMove(f, Point{200, 100});
    driver->touchUp(f);
    // Began and Cancelled, and nothing more: the rest of that touch is ignored by the disabled
    // recogniser.
    EXPECT_EQ(log.states.size(), 2u);
    pan->setEnabled(true);
    f = driver->touchDown(Point{100, 100});
    driver->touchMove(f, Point{150, 100});
    EXPECT_EQ(log.states.back(), State::Began);
    // Removal in the middle of a gesture reports the cancel as disabling does, and the recogniser
    // then no longer names a view.
    surface->removeGestureRecognizer(pan);
    EXPECT_EQ(log.states.back(), State::Cancelled);
    EXPECT_EQ(pan->view(), nullptr);
    // Lifts the finger still down, after its recogniser is gone, so that the test ends without an
    // open touch.
    driver->touchUp(f);
}

} // namespace
