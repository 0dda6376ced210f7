/*
 * Drives a tap recogniser, two kinds of button and a description view, partly through simulated
 * touches, and compares the results with worked-out values. The fixture logs the states of a
 * recogniser on a test surface, so a test moves fingers, lets time pass and then reads the log.
 * The button and description tests check frames, caps and heights, and also what happens to blocks
 * and views that are let go around a tap.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/GestureRecognizers.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/controls/KSResizableButton.h"
#include "uikit/controls/KSTapGestureRecognizer.h"
#include "uikit/controls/TRDescriptionView.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "support/WindowSurfaceTest.h"

using platform::EdgeInsets;
using platform::GestureRecognizerState;
using platform::Point;
using platform::Rect;

namespace {

// The surface and the driver come from the base fixture. The states are appended by callbacks
// during a touch, so a test that sends several gestures has to clear them in between.
class KSControlsTest : public WindowSurfaceTest {
protected:
    // A tap recogniser on the surface whose reported states are logged.
    std::shared_ptr<KSTapGestureRecognizer> addTap() {
        auto tap = std::make_shared<KSTapGestureRecognizer>(
            [this](platform::GestureRecognizer& r) { states.push_back(r.state()); });
        surface->addGestureRecognizer(tap);
        return tap;
    }

    std::vector<GestureRecognizerState> states;
};

} // namespace

TEST_F(KSControlsTest, TapCancelsAtItsAllowableMovement) {
    struct Case {
        Point move;
        GestureRecognizerState last;
    } cases[] = {
        {{10, 0}, GestureRecognizerState::Cancelled},
        {{9.9, 0}, GestureRecognizerState::Ended},
        {{0, -10}, GestureRecognizerState::Cancelled},
        {{-9.9, 9.9}, GestureRecognizerState::Ended},
    };
    auto tap = addTap();
    for (const auto& c : cases) {
        states.clear();
        uint64_t finger = driver->touchDown(Point{100, 100});
        EXPECT_EQ(tap->startLocation(), (Point{100, 100}));
        driver->touchMove(finger, Point{100 + c.move.x, 100 + c.move.y});
        driver->touchUp(finger);
        driver->advance(0.1);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), GestureRecognizerState::Began);
        EXPECT_EQ(states.back(), c.last) << c.move.x << "," << c.move.y;
    }
}

// A second finger cancels a tap that has already begun, while a touch on a control that is not
// allowed leaves no state at all, not even Began.
TEST_F(KSControlsTest, SecondFingerOrAControlEndsTheTap) {
    auto tap = addTap();
    uint64_t first = driver->touchDown(Point{100, 100});
    uint64_t second = driver->touchesDown({Point{200, 200}}).front();
    driver->touchesUp({first, second});
    driver->advance(0.1);
    EXPECT_EQ(states,
              (std::vector{GestureRecognizerState::Began, GestureRecognizerState::Cancelled}));

    // On a control the tap fails unless allowed.
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setFrame(Rect{0, 300, 100, 100});
    surface->addSubview(button);
    driver->settle();
    for (bool allowed : {false, true}) {
        states.clear();
        tap->setAllowableUsingOnControls(allowed);
        driver->tap(Point{50, 350});
        driver->advance(0.5);
        if (allowed)
            EXPECT_EQ(states.back(), GestureRecognizerState::Ended);
        else
            EXPECT_TRUE(states.empty());
    }
}

// Made without an action, the recogniser holds back platform taps but not pans. Made with one, it
// lets platform taps through, and setPreventAllOtherGestures then makes it hold back even a pan.
TEST_F(KSControlsTest, TapPreventsPlatformTapsOnlyWhenMadeBare) {
    platform::TapGestureRecognizer platformTap;
    platform::PanGestureRecognizer pan;
    KSTapGestureRecognizer bare;
    KSTapGestureRecognizer withAction([](platform::GestureRecognizer&) {});
    EXPECT_TRUE(bare.canPreventGestureRecognizer(platformTap));
    EXPECT_FALSE(bare.canPreventGestureRecognizer(pan));
    EXPECT_FALSE(withAction.canPreventGestureRecognizer(platformTap));
    withAction.setPreventAllOtherGestures(true);
    EXPECT_TRUE(withAction.canPreventGestureRecognizer(pan));
    EXPECT_EQ(bare.allowableMovement(), 10);
}

// The autoresizing mask decides which part of the old frame, x 50 to 150, stays put when the width
// changes. A flexible left margin keeps the right edge at 150, also when both margins are
// flexible; a flexible right margin alone keeps x at 50; with neither, the centre stays at 100.
TEST_F(KSControlsTest, ResizableButtonFitsItsTitle) {
    struct Case {
        uint32_t mask;
        double expectedX; // of a 100-wide frame at x 50, for the new width w
    };
    auto button = std::make_shared<KSResizableButton>(platform::ButtonType::Custom);
    button->setTitleForState(std::string("Some title"), platform::ControlStateNormal);
    button->setResizeableBackgroundImageWithCapInsets(std::make_shared<KSImage>(20, 20, 1.0),
                                                      EdgeInsets{5, 6, 5, 4});
    for (uint32_t mask : {uint32_t(platform::ViewAutoresizingFlexibleLeftMargin),
                          uint32_t(platform::ViewAutoresizingFlexibleLeftMargin |
                                   platform::ViewAutoresizingFlexibleRightMargin),
                          uint32_t(platform::ViewAutoresizingFlexibleRightMargin),
                          uint32_t(platform::ViewAutoresizingNone)}) {
        // Fitting changes the frame, so it is put back before the next mask is tried.
        button->setFrame(Rect{50, 7, 100, 30});
        button->setAutoresizingMask(mask);
        button->adjustFrameToFitTitle();
        Rect f = button->frame();
        EXPECT_GT(f.width, 6 + 4 + 16) << mask;
        EXPECT_EQ(f.y, 7);
        EXPECT_EQ(f.height, 30);
        if (mask & platform::ViewAutoresizingFlexibleLeftMargin)
            EXPECT_DOUBLE_EQ(f.x + f.width, 150) << mask;
        else if (mask & platform::ViewAutoresizingFlexibleRightMargin)
            EXPECT_EQ(f.x, 50) << mask;
        else
            EXPECT_DOUBLE_EQ(f.x + f.width / 2, 100) << mask;
    }
}

// Without given caps, the bottom and right take half the image and the top and left one less, but
// not below 0: 20 pixels give 10 and 9, 1 pixel gives 0.5 and 0. With 3 given for top and left,
// the far caps are what remains less one, 20 - 3 - 1 = 16, and 0 where 2 - 3 - 1 would be
// negative.
TEST_F(KSControlsTest, ResizableBackgroundCapsNeverNegative) {
    struct Case {
        uint32_t pixels; // square, scale 1
        EdgeInsets middle;
        EdgeInsets topLeft; // with top 3, left 3
    } cases[] = {
        {20, {9, 9, 10, 10}, {3, 3, 16, 16}},
        {2, {0, 0, 1, 1}, {3, 3, 0, 0}},
        {1, {0, 0, 0.5, 0.5}, {3, 3, 0, 0}},
    };
    auto button = std::make_shared<KSResizableButton>(platform::ButtonType::Custom);
    for (const auto& c : cases) {
        auto image = std::make_shared<KSImage>(c.pixels, c.pixels, 1.0);
        button->setResizeableBackgroundImage(image);
        EXPECT_EQ(button->backgroundCapInsets(), c.middle) << c.pixels;
        auto background = button->backgroundImageForState(platform::ControlStateNormal);
        ASSERT_TRUE(background);
        EXPECT_EQ(background->capInsets(),
                  (KSImageCapInsets{c.middle.top, c.middle.left, c.middle.bottom, c.middle.right}));
        button->setResizeableBackgroundImageWithCapInsetTopLeft(image, 3, 3);
        EXPECT_EQ(button->backgroundCapInsets(), c.topLeft) << c.pixels;
    }
}

TEST_F(KSControlsTest, BasicButtonRunsItsBlockOnTouchUpInside) {
    int clicks = 0;
    // Captured by value, this makes the block's lifetime visible: a use count of 2 means the
    // button still holds the block, 1 means the block is gone.
    auto counter = std::make_shared<int>(0);
    auto button = std::make_shared<TRBasicButton>(platform::ButtonType::Custom);
    button->setFrame(Rect{10, 10, 80, 40});
    button->setDidClickBlock([&clicks, counter] { ++clicks; });
    EXPECT_EQ(counter.use_count(), 2);
    surface->addSubview(button);
    // Moved to another superview: still one registration.
    auto holder = std::make_shared<platform::View>(Rect{0, 0, 200, 200});
    // The holder starts at the surface's origin, so the button stays under the same tap point
    // after the move. A second registration would show as two clicks.
    surface->addSubview(holder);
    holder->addSubview(button);
    driver->settle();
    driver->tap(Point{50, 30});
    EXPECT_EQ(clicks, 1);
    // Released outside: nothing.
    uint64_t finger = driver->touchDown(Point{50, 30});
    driver->touchMove(finger, Point{300, 300});
    driver->touchUp(finger);
    EXPECT_EQ(clicks, 1);
    // The block goes with the button.
    button->removeFromSuperview();
    // The superview has already let go, so dropping this pointer destroys the button and its block
    // with it.
    button.reset();
    EXPECT_EQ(counter.use_count(), 1);
}

// The expected height is added up from the parts that show. The insets give 12 + 14 = 26; the
// image, 400 by 100, is scaled to the inner width of 200 and so is 50 high, with 5 below it if
// something follows; label and button are 10 apart, and the button is 38. All three together make
// 26 + 50 + 5 + 10 + 38 = 129 plus the label. An empty text or title counts as absent.
TEST_F(KSControlsTest, DescriptionViewMeasuresItsVisibleParts) {
    EdgeInsets insets{12, 10, 14, 10};
    auto image = std::make_shared<KSImage>(400, 100, 1.0); // wider than the room: halved
    struct Case {
        bool image;
        std::optional<std::string> text;
        std::optional<std::string> title;
    } cases[] = {
        {false, "Some words to explain the empty list", std::nullopt},
        {false, std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt},
        {true, "Words", std::string("")},
        {true, "Words", std::string("Help")},
        {false, std::string(""), std::string("Help")},
    };
    for (const auto& c : cases) {
        auto view = std::make_shared<TRDescriptionView>(c.image ? image : nullptr, c.text, c.title,
                                                        nullptr, insets);
        const double width = 220, inner = 200;
        bool labelShown = c.text && !c.text->empty(), buttonShown = c.title && !c.title->empty();
        // The text height depends on the font, so it is measured on the view's own label instead
        // of being written as a number.
        double label = labelShown ? KSUILabel::heightThatFitsWidth(*view->label(), inner) : 0;
        double expected = 26;
        if (c.image)
            expected += 50 + (labelShown || buttonShown ? 5 : 0);
        if (labelShown)
            expected += label + (buttonShown ? 10 : 0);
        if (buttonShown)
            expected += 38;
        EXPECT_DOUBLE_EQ(view->bestHeightThatFitsWidth(width), expected)
            << c.image << " " << c.text.value_or("-") << " " << c.title.value_or("-");
        EXPECT_EQ(view->label()->isHidden(), !labelShown);
        EXPECT_EQ(view->button()->isHidden(), !buttonShown);

        view->setFrame(Rect{0, 0, width, expected});
        view->layoutIfNeeded();
        double y = 12;
        if (c.image) {
            EXPECT_EQ(view->imageView()->frame(), (Rect{10, 12, 200, 50}));
            y += 55;
        }
        if (labelShown) {
            EXPECT_EQ(view->label()->frame(), (Rect{10, y, 200, label}));
            y += label + 10;
        }
        if (buttonShown)
            EXPECT_EQ(view->button()->frame().y, y);
    }
    // A label alone is the insets plus the label.
    auto only = std::make_shared<TRDescriptionView>(nullptr, std::string("Only a label"),
                                                    std::nullopt, nullptr, insets);
    EXPECT_DOUBLE_EQ(only->bestHeightThatFitsWidth(220),
                     26 + KSUILabel::heightThatFitsWidth(*only->label(), 200));
}

// The button is off during the delegate call and on again once it returns. The flag starts as
// true, so the test also fails if the delegate is never reached.
TEST_F(KSControlsTest, DescriptionButtonIsOffWhileTheDelegateRuns) {
    struct Delegate : TRDescriptionViewDelegate {
        void descriptionViewDidClickButton(TRDescriptionView& view) override {
            enabledDuringCall = view.button()->isEnabled();
            ++calls;
        }
        bool enabledDuringCall = true;
        int calls = 0;
    };
    auto delegate = std::make_shared<Delegate>();
    auto view = std::make_shared<TRDescriptionView>(
        nullptr, std::string("Text"), std::string("Help"), delegate, EdgeInsets{10, 10, 10, 10});
    view->button()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_FALSE(delegate->enabledDuringCall);
    EXPECT_TRUE(view->button()->isEnabled());
}

// The view loses its owners in the middle of its own tap handling, first the superview and then
// the delegate's pointer. The handling still has to run to its end, which shows in the button
// being enabled again.
TEST_F(KSControlsTest, DescriptionViewLetGoByItsDelegateFinishesTheTap) {
    // The delegate drops the view while told of the tap, as a list that
    // fills replaces its empty-list text.
    struct Delegate : TRDescriptionViewDelegate {
        std::shared_ptr<TRDescriptionView> held;
        int calls = 0;
        void descriptionViewDidClickButton(TRDescriptionView& view) override {
            ++calls;
            view.removeFromSuperview();
            held.reset();
        }
    };
    auto delegate = std::make_shared<Delegate>();
    delegate->held = std::make_shared<TRDescriptionView>(
        nullptr, std::string("Text"), std::string("Help"), delegate, EdgeInsets{10, 10, 10, 10});
    std::weak_ptr<TRDescriptionView> weak = delegate->held;
    // This pointer keeps the button alive after the view is gone, so that its state can be read at
    // the end.
    auto button = delegate->held->button();
    delegate->held->setFrame(Rect{0, 0, 300, 200});
    surface->addSubview(delegate->held);
    driver->settle();
    Rect frame = button->convertRectToView(button->bounds(), nullptr);
    driver->tap(Point{frame.x + frame.width / 2, frame.y + frame.height / 2});
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(button->isEnabled());
}
