/*
 * Checks the looping, shake and bubble animations of views against a clock that the tests move by
 * hand. Each test plays an animation on the fixture's view and then reads the record stored under
 * its key, the log of animations added, or the state shown at that moment. Time passes only
 * through the driver, so what is read right after a play call is the state at its start. The shake
 * draws on a random generator, which is seeded before the plays whose frames are examined closely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/extension/KSUIViewExtension.h"

using platform::AnimationRecord;
using platform::Rect;
using platform::View;

namespace {

// Gives each test a fresh window at scale 2, a driver for its clock and one view already on the
// screen. The driver is dropped before the view is taken off the window.
class KSUIViewAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        view = std::make_shared<View>(Rect{20, 20, 100, 40});
        window->addSubview(view);
        // Lets the first display finish, so that later records and times belong to the test's own
        // animation.
        driver->settle();
    }
    void TearDown() override {
        driver.reset();
        view->removeFromSuperview();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    // Its frame puts the centre at 70, 40 in points, which is 140, 80 in pixels.
    std::shared_ptr<View> view;
};

} // namespace

TEST_F(KSUIViewAnimationTest, LoopsRepeatForTheirTimeUnderTheirKeys) {
    struct Case {
        bool pulse;
        double duration;
        double stopAfter;
        // The stop time divided by the duration, rounded up: 2.5 / 1 gives 3 and 4 / 2 gives 2. A
        // stop time of 0 or less means without end.
        double repeats;
    } cases[] = {
        {true, 1, 2.5, 3},
        {true, 1, 0, std::numeric_limits<double>::infinity()},
        {true, 0.5, -1, std::numeric_limits<double>::infinity()},
        {false, 2, 4, 2},
        {false, 1, 0, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        const char* key =
            c.pulse ? KSUIView::kKSPulseAnimationKey : KSUIView::kKSRotateAnimationKey;
        if (c.pulse)
            KSUIView::playLoopPulseAnimateWithDurationStopAfter(*view, c.duration, c.stopAfter);
        else
            KSUIView::playLoopRotateAnimateWithDurationStopAfter(*view, c.duration, c.stopAfter);
        auto record = view->animationForKey(key);
        ASSERT_TRUE(record) << key;
        EXPECT_EQ(record->repeatCount, c.repeats) << key << " " << c.stopAfter;
        EXPECT_EQ(record->duration, c.duration);
        EXPECT_EQ(record->calculationMode, "paced");
        EXPECT_EQ(record->keyPath, c.pulse ? "opacity" : "transform.rotation");
        // Each value needs its own key time, and the last one must fall at the end of the cycle.
        ASSERT_EQ(record->values.array().size(), record->keyTimes.size());
        EXPECT_EQ(record->keyTimes.back(), 1);
    }
    // The pulse's frames are single precision.
    auto pulse = view->animationForKey(KSUIView::kKSPulseAnimationKey);
    EXPECT_EQ(pulse->keyTimes, (std::vector<double>{0, 0.65, 1}));
    // The values are compared as floats, as 0.8f and 0.8 are different numbers once widened, while
    // the key times above match double literals.
    EXPECT_EQ(pulse->values.array()[1], platform::Value(0.8f));
    // Playing again replaces; a bounded loop removes itself after its repeats.
    KSUIView::playLoopPulseAnimateWithDurationStopAfter(*view, 1, 2.5);
    // The second pulse takes the place of the first under its key; the other key is the rotation
    // left by the loop above.
    EXPECT_EQ(view->animationKeys().size(), 2u);
    // Three repeats of 1 s end at 3 s, not at the 2.5 asked for: the record is there at 2.9 and
    // gone at 3.1.
    driver->advance(2.9);
    EXPECT_TRUE(view->animationForKey(KSUIView::kKSPulseAnimationKey));
    driver->advance(0.2);
    EXPECT_FALSE(view->animationForKey(KSUIView::kKSPulseAnimationKey));
    EXPECT_TRUE(view->animationForKey(KSUIView::kKSRotateAnimationKey)); // endless
}

TEST_F(KSUIViewAnimationTest, ShakeAlternatesFromTheLeftAndReturns) {
    // A scale other than 1 shows whether the shake keeps the view's own transform or replaces it.
    view->setTransform(platform::affineTransformMakeScale(2, 2));
    for (uint64_t seed : {1u, 7u, 12345u}) {
        KSUIView::seedShakeRandomGenerator(seed);
        KSUIView::playShakeAnimateWithShakeCountDuration(*view, 4, 0.3);
        auto record = view->animationForKey(KSUIView::kKSShakeAnimationKey);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->keyPath, "transform");
        EXPECT_EQ(record->duration, 0.3);
        const auto& frames = record->values.array();
        // Four shakes give four offset frames and a closing one equal to the first.
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_EQ(frames.back(), frames.front());
        for (size_t i = 0; i < 4; ++i) {
            // The six numbers are a matrix with the x scale at 0 and the x shift at 4. An offset
            // of -3 under the scale of 2 is stored as -6.
            const auto& t = frames[i].array();
            ASSERT_EQ(t.size(), 6u);
            EXPECT_EQ(t[0].doubleValue(), 2); // the scale stays
            // Translated after the current transform: the offset is scaled.
            double offset = t[4].doubleValue() / 2;
            EXPECT_EQ(offset, std::round(offset));
            EXPECT_GE(std::abs(offset), 3) << seed << " " << i;
            EXPECT_LE(std::abs(offset), 6) << seed << " " << i;
            // Even frames go left and odd ones right, each by a whole number from 3 to 6.
            EXPECT_EQ(offset < 0, i % 2 == 0) << seed << " " << i;
        }
    }
    // The same seed gives the same frames.
    KSUIView::seedShakeRandomGenerator(99);
    KSUIView::playShakeAnimateWithShakeCountDuration(*view, 3, 0.3);
    // A copy, because the next play replaces the record under the same key.
    auto first = view->animationForKey(KSUIView::kKSShakeAnimationKey)->values;
    KSUIView::seedShakeRandomGenerator(99);
    KSUIView::playShakeAnimateWithShakeCountDuration(*view, 3, 0.3);
    EXPECT_EQ(view->animationForKey(KSUIView::kKSShakeAnimationKey)->values, first);
}

TEST_F(KSUIViewAnimationTest, ShakeBelowOneFramePlaysNothing) {
    for (int32_t count : {0, -1, -5}) {
        view->removeAllAnimations();
        view->clearAnimationLog();
        KSUIView::playShakeAnimateWithShakeCountDuration(*view, count, 0.3);
        EXPECT_FALSE(view->animationForKey(KSUIView::kKSShakeAnimationKey)) << count;
        // The log is checked too, as an animation added and removed at once would leave no record
        // under the key.
        EXPECT_TRUE(view->animationLog().empty()) << count;
    }
    KSUIView::playShakeAnimateWithShakeCountDuration(*view, 1, 0.3);
    // The smallest shake: one offset frame and its closing copy.
    EXPECT_EQ(view->animationForKey(KSUIView::kKSShakeAnimationKey)->values.array().size(), 2u);
}

TEST_F(KSUIViewAnimationTest, BubbleEndsAtOnePointFiveDurations) {
    // An alpha other than 1 shows that the end restores the view's own value.
    view->setAlpha(0.8);
    // Empty until the completion runs, which tells "not called yet" from "called with false".
    std::optional<bool> finished;
    double finishedAt = 0;
    KSUIView::playBubbleAnimationWithDurationCompletion(*view, 0.4, [&](bool f) {
        finished = f;
        finishedAt = driver->now();
    });
    double start = driver->now();
    // Half-way through the first stage it is swelling and fading.
    driver->advance(0.1);
    EXPECT_GT(view->presentationTransform().a, 1);
    EXPECT_LT(view->presentationAlpha(), 0.8);
    // This brings the clock to 0.55 s, just short of the end at 3 * 0.2 = 0.6; the next step
    // passes it at 0.65.
    driver->advance(0.45);
    EXPECT_FALSE(finished);
    driver->advance(0.1);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(*finished);
    // The completion can come up to one frame late, so 1/60 s is allowed.
    EXPECT_NEAR(finishedAt - start, 0.6, 1.0 / 60 + 1e-9);
    EXPECT_DOUBLE_EQ(view->alpha(), 0.8);
    EXPECT_TRUE(platform::affineTransformIsIdentity(view->transform()));
    // Three stages of 0.2 s each: 1.15 and half alpha, then 0.95 and 0.7.
    std::vector<double> scales;
    // The finished stages are read from the log, in the order they were added.
    for (const AnimationRecord& r : view->animationLog())
        if (r.keyPath == "transform") {
            EXPECT_NEAR(r.duration, 0.2, 1e-12);
            scales.push_back(r.toValue.array()[0].doubleValue());
        }
    EXPECT_EQ(scales, (std::vector<double>{1.15, 0.95, 1}));

    // From scale 0: the view starts invisible-small.
    view->clearAnimationLog();
    // The completion may be null.
    KSUIView::playBubbleAnimationWithInitialScaleDurationCompletion(*view, 0, 0.2, nullptr);
    const auto& log = view->animationLog();
    auto firstTransform = std::find_if(
        log.begin(), log.end(), [](const AnimationRecord& r) { return r.keyPath == "transform"; });
    ASSERT_NE(firstTransform, log.end());
    EXPECT_EQ(firstTransform->fromValue.array()[0].doubleValue(), 0);
    // Three stages of 0.1 s are over by 0.3 s, so 0.4 leaves some room.
    driver->advance(0.4);
    EXPECT_TRUE(platform::affineTransformIsIdentity(view->transform()));
}

// A bubble from scale 0 starts with nothing on the screen, not with the
// view at full size.
TEST_F(KSUIViewAnimationTest, BubbleFromScaleZeroStartsInvisible) {
    // White behind a red view makes the two cases plain: the centre pixel is pure red only where
    // the view is drawn.
    window->setBackgroundColor(platform::Color::whiteColor());
    view->setBackgroundColor(platform::Color{1, 0, 0, 1});
    auto redAtCentre = [&] {
        auto picture = driver->render();
        platform::PixelRGBA p = platform::pixelAt(*picture, 140, 80); // the view's centre
        return p.r == 255 && p.g == 0 && p.b == 0;
    };
    ASSERT_TRUE(redAtCentre());
    KSUIView::playBubbleAnimationWithInitialScaleDurationCompletion(*view, 0, 0.2, nullptr);
    // The clock has not moved yet, so this is the first picture of the animation.
    EXPECT_FALSE(redAtCentre()) << "scale 0 at the start";
    driver->advance(0.4);
    EXPECT_TRUE(redAtCentre()) << "grown to its size";
    // Hit testing takes points, not pixels, so the same centre is 70, 40 here.
    EXPECT_EQ(window->hitTest(platform::Point{70, 40}, nullptr), view.get());
}
